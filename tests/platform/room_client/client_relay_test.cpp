// Room clients meeting through the relay program over TCP on 127.0.0.1, with the engine runtime's
// sockets on the loader's real socket device: meeting and ordered events, the relay's test
// controls (drop, restart, refuse, pause), failed connects, malformed input and the relay's
// loopback-only listening socket and time bound.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "qxcrt/sockets.h"
#include "recording_listener.h"
#include "room_fixture.h"
#include "sockets_loader_side.h"
#include "support/relay_process.h"

namespace {

using roomtest::Peer;
using roomtest::saw;
using roomtest::serviceUntil;
using Calls = std::vector<std::string>;

// These tests run the peers against a relay process over TCP, so an answer takes an unknown time.
// Where the memory tests service once and compare, these call serviceUntil with a condition on the
// recorded lines and compare afterwards. Peers that should receive something must be in its list,
// since their callbacks come from being serviced. The relay's own behaviour is steered through
// relay_->control(), whose reply line is checked too.
class RoomClientRelay : public roomtest::RelayRuntime {
 protected:
  // The peers go first, so that no client outlives what the base class set up.
  void TearDown() override {
    peers_.clear();
    RelayRuntime::TearDown();
  }

  room::Text address() const { return room::Widen(relay_->roomAddress().c_str()); }

  Peer& connected() {
    peers_.push_back(std::make_unique<Peer>());
    Peer& p = *peers_.back();
    EXPECT_TRUE(p.client.connect(address()));
    // Waits for any first callback, not for "connect 0": a failed connect then shows its code in
    // the comparison below instead of running into the time limit.
    EXPECT_TRUE(serviceUntil({&p}, [&] { return !p.listener.calls.empty(); }));
    EXPECT_EQ(p.listener.take(), Calls{"connect 0"});
    return p;
  }

  // A host and a guest in room "r".
  void meet(Peer& host, Peer& guest) {
    host.client.opCreateRoom(L"r", false, true, 2, {}, {});
    // The two clients have separate connections, and nothing orders their requests at the relay.
    // Without this wait the join could arrive before the create and fail for want of a room.
    ASSERT_TRUE(serviceUntil({&host}, [&] { return saw(host.listener, "joined 1"); }));
    guest.client.opJoinRoom(L"r");
    // saw() leaves the lines in the log, so the callers empty both listeners themselves. A log
    // that still held an old "joined 1" or "joined 2" would end these waits too early.
    ASSERT_TRUE(serviceUntil({&host, &guest},
                             [&] { return saw(host.listener, "joined 2") && saw(guest.listener, "joined 2"); }));
  }

  std::vector<std::unique_ptr<Peer>> peers_;
};

// Counts the recorded lines that start with "event ". rfind with position 0 looks at the start of
// the line alone, and the comparison adds 1 or 0.
size_t events(const roomtest::RecordingListener& l) {
  size_t n = 0;
  for (const std::string& c : l.calls) n += c.rfind("event ", 0) == 0;
  return n;
}

TEST_F(RoomClientRelay, TwoClientsMeetAndEveryEventArrivesOnceAndInOrder) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);
  EXPECT_EQ(host.listener.take(), (Calls{"create 1 0 ", "joined 1", "joined 2"}));
  EXPECT_EQ(guest.listener.take(), (Calls{"join 2 0", "joined 1", "joined 2"}));

  constexpr int kEach = 50;
  for (int i = 0; i < kEach; ++i) {
    room::Hashtable a, b;
    a.put(L"n", room::Value(i));
    // Quarters are exact in binary, so the value prints the same after the trip: i = 3 gives 0.75
    // and the line "event 2 100 m=0.750000f". The guest's floats and the host's ints also tell the
    // two directions apart.
    b.put(L"m", room::Value(static_cast<float>(i) / 4));
    host.client.opRaiseEvent(true, a, 100);
    guest.client.opRaiseEvent(true, b, 100);
  }
  ASSERT_TRUE(serviceUntil({&host, &guest}, [&] { return events(host.listener) == kEach && events(guest.listener) == kEach; }));
  // More rounds bring nothing twice.
  for (int i = 0; i < 50; ++i) {
    host.client.service();
    guest.client.service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The whole log is counted, not just its events, so a stray callback fails here as well. The
  // assertion also guards the indexing in the loop below.
  ASSERT_EQ(guest.listener.calls.size(), static_cast<size_t>(kEach));
  ASSERT_EQ(host.listener.calls.size(), static_cast<size_t>(kEach));
  for (int i = 0; i < kEach; ++i) {
    // Line i must hold value i, which proves order and completeness at once: a lost, doubled or
    // swapped event would shift the values.
    EXPECT_EQ(guest.listener.calls[i], "event 1 100 n=" + std::to_string(i));
    EXPECT_EQ(host.listener.calls[i], "event 2 100 m=" + std::to_string(static_cast<float>(i) / 4) + "f");
  }
}

TEST_F(RoomClientRelay, DropRestartAndRefuseEndConnectionsAsTheClientsReportThem) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);
  host.listener.take();
  guest.listener.take();

  EXPECT_EQ(relay_->control("room drop r 2"), "ok dropped player 2 of room r");
  // Number 2 has left the room, so the same command now gets a reply that starts with "error".
  EXPECT_EQ(relay_->control("room drop r 2").rfind("error", 0), 0u);
  // Waits for both sides, as the guest's two lines and the host's one travel over different
  // connections.
  ASSERT_TRUE(serviceUntil({&host, &guest}, [&] { return guest.listener.calls.size() == 2 && saw(host.listener, "left 2"); }));
  EXPECT_EQ(guest.listener.take(), (Calls{"connectionError 1040", "disconnect"}));
  EXPECT_EQ(host.listener.take(), Calls{"left 2"});

  // The guest is already disconnected, so the host's link is the one to be cut. The restart also
  // empties the relay of rooms, which is what lets "r" be created again at the end.
  EXPECT_EQ(relay_->control("room restart"), "ok restarted");
  ASSERT_TRUE(serviceUntil({&host}, [&] { return host.listener.calls.size() == 2; }));
  EXPECT_EQ(host.listener.take(), (Calls{"connectionError 1040", "disconnect"}));
  EXPECT_EQ(relay_->control("room rooms"), "ok 0");

  EXPECT_EQ(relay_->control("room refuse 1"), "ok refusing 1");
  ASSERT_TRUE(guest.client.connect(address()));
  // A refused connect also gives two lines; stopping at the first could miss the disconnect.
  ASSERT_TRUE(serviceUntil({&guest}, [&] { return guest.listener.calls.size() == 2; }));
  EXPECT_EQ(guest.listener.take(), (Calls{"connect 2007", "disconnect"}));

  // After all of it both connect and meet again.
  ASSERT_TRUE(host.client.connect(address()));
  ASSERT_TRUE(guest.client.connect(address()));
  ASSERT_TRUE(serviceUntil({&host, &guest}, [&] { return host.client.isConnected() && guest.client.isConnected(); }));
  // The connect lines are cleared so that meet() starts from empty logs.
  host.listener.take();
  guest.listener.take();
  meet(host, guest);
}

TEST_F(RoomClientRelay, APauseHoldsDeliveryUntilItEnds) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);
  guest.listener.take();

  // The pause is far longer than the loop below, which lasts a fraction of a second (100 rounds
  // with 2 ms of sleep in each). An empty log there cannot be due to the pause having run out.
  EXPECT_EQ(relay_->control("room pause 60"), "ok paused for 60 seconds");
  room::Hashtable t;
  t.put(L"event", L"KeepAlive");
  host.client.opRaiseEvent(true, t, 100);
  for (int i = 0; i < 100; ++i) {
    host.client.service();
    guest.client.service();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(guest.listener.calls.empty());
  // Setting the pause to 0 ends it at once, and the event held meanwhile is delivered, not
  // dropped.
  EXPECT_EQ(relay_->control("room pause 0"), "ok paused for 0 seconds");
  ASSERT_TRUE(serviceUntil({&host, &guest}, [&] { return !guest.listener.calls.empty(); }));
  EXPECT_EQ(guest.listener.take(), Calls{"event 1 100 event=\"KeepAlive\""});
}

TEST_F(RoomClientRelay, ConnectsThatCannotSucceedReportAFailedConnect) {
  struct Case {
    const char* name;
    std::string address;
    // Text expected in the one debug line, or null where the address itself is usable and the
    // debug log is not checked.
    const char* debug;
  };
  // The first case has a valid address and fails at the TCP connect. The others fail on the
  // address text: a port that is no number, one above 65535, and an empty host.
  const std::vector<Case> cases = {
      {"nothing listens", "127.0.0.1:" + std::to_string(socketside::closedPort()), nullptr},
      {"not a port", "127.0.0.1:port", "cannot use the relay address"},
      {"port out of range", "127.0.0.1:70000", "cannot use the relay address"},
      {"no host", ":46200", "cannot use the relay address"},
  };
  for (const Case& c : cases) {
    Peer p;
    // Even an address that cannot be used makes connect() return true; the failure is reported
    // through service() like any other.
    ASSERT_TRUE(p.client.connect(room::Widen(c.address.c_str()))) << c.name;
    ASSERT_TRUE(serviceUntil({&p}, [&] { return p.listener.calls.size() == 2; })) << c.name;
    // A link that never came up gives 1030, where one lost after the connect gives 1040.
    EXPECT_EQ(p.listener.take(), (Calls{"connectionError 1030", "disconnect"})) << c.name;
    if (c.debug) {
      ASSERT_EQ(p.listener.debug.size(), 1u) << c.name;
      EXPECT_NE(p.listener.debug[0].find(c.debug), std::string::npos) << c.name;
    }
  }
}

TEST_F(RoomClientRelay, AConnectionThatSendsAMalformedFrameIsEndedAndTheOthersGoOn) {
  Peer& host = connected();
  Peer& guest = connected();
  meet(host, guest);
  host.listener.take();
  guest.listener.take();

  // A plain socket is used because these bytes have to reach the relay without passing through a
  // client's encoder.
  const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(relay_->roomPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The first four bytes are the body's length, lowest byte first: 5, which matches the five bytes
  // after them (99, 1, 2, 3, 4). The frame is complete, so it is the kind that gets it rejected
  // and not a wait for more bytes.
  const uint8_t garbage[] = {5, 0, 0, 0, 99, 1, 2, 3, 4};  // a frame of an unknown kind
  ASSERT_TRUE(socketside::sendAll(raw, garbage, sizeof garbage));
  EXPECT_EQ(socketside::receiveAll(raw, 1, 5000), 0u);  // the relay closed it without a word
  socketside::closeFd(raw);

  room::Hashtable t;
  t.put(L"n", room::Value(1));
  host.client.opRaiseEvent(true, t, 100);
  // The host and guest had connections open all along; the event shows that their room still
  // works.
  ASSERT_TRUE(serviceUntil({&host, &guest}, [&] { return !guest.listener.calls.empty(); }));
  EXPECT_EQ(guest.listener.take(), Calls{"event 1 100 n=1"});
}

TEST_F(RoomClientRelay, TheRelayListensOnLoopbackOnly) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, and the list holds other address
    // families too.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a;
    std::memcpy(&a, i->ifa_addr, sizeof a);
    if ((ntohl(a.sin_addr.s_addr) >> 24) == 127) continue;
    a.sin_port = htons(relay_->roomPort());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An expectation, not an assertion, so that a failure still closes the socket and frees the
    // list.
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i->ifa_name;
    ::close(fd);
    ++tried;
  }
  ::freeifaddrs(list);
  // With no other address nothing was tried, so the test is marked as skipped instead of passing
  // without having checked anything.
  if (tried == 0) GTEST_SKIP() << "this machine has no address besides loopback";
}

TEST_F(RoomClientRelay, EveryRunOfTheRelayEndsAtItsTimeBound) {
  // A second relay, apart from the fixture's, started with a time bound of 1. It is given no
  // clients and no stop command, so its exit comes from the bound; the wait is generous to allow
  // for a slow machine.
  testsupport::RelayProcess shortLived(VARNOK_RELAY_PROGRAM, 1);
  ASSERT_TRUE(shortLived.ok());
  EXPECT_TRUE(shortLived.waitExit(20000));
}

}  // namespace
