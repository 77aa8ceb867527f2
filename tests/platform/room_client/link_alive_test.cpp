// A room link that knows whether it is alive. On the in-memory network with the test's clock: a
// client keeps its link alive, and one that hears nothing for seven seconds of the time it was
// serviced ends it as lost, while time it was not serviced (a stopped process) counts a second at
// most and what waited is read first; a relay that welcomes as the first version did gets no
// keep-alive and no time-out. Through the relay program and a proxy of the test's own between one
// client and it: the relay closes a client that sends nothing, whose room hears it leave; a link
// silent towards the client ends lost there; stalls of 3 and 5 s end nothing; the relay and its
// clients stopped together for 20 s end nothing; and the keep-alives go only to a relay whose
// welcome says it takes them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recording_listener.h"
#include "room_fixture.h"
#include "support/tcp_proxy.h"

namespace {

using roomtest::Peer;
using roomtest::saw;
using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const Calls kLost = {"connectionError 1040", "disconnect"};

bool sawLoss(const roomtest::RecordingListener& l) { return saw(l, "connectionError 1040"); }

// The frame kinds in a stretch of one direction's bytes (from the stream's start).
std::vector<room::FrameKind> kindsIn(const std::string& bytes) {
  room::FrameStream stream;
  stream.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<room::FrameKind> kinds;
  room::Bytes body;
  const char* why = nullptr;
  while (stream.next(&body, &why) == room::FrameStream::Result::Frame) kinds.push_back(static_cast<room::FrameKind>(body[0]));
  return kinds;
}

size_t countOf(const std::vector<room::FrameKind>& kinds, room::FrameKind kind) {
  size_t n = 0;
  for (room::FrameKind k : kinds) n += k == kind;
  return n;
}

class RoomLinkMemory : public roomtest::BoundRuntime {
 protected:
  void SetUp() override {
    BoundRuntime::SetUp();
    network_ = std::make_unique<room::MemoryNetwork>();
    room::UseMemoryNetwork(network_.get());
  }
  void TearDown() override {
    host_.reset();
    guest_.reset();
    room::UseMemoryNetwork(nullptr);
    network_.reset();
    BoundRuntime::TearDown();
  }
  // Both clients connected and in room "r".
  void meet() {
    host_ = std::make_unique<Peer>();
    guest_ = std::make_unique<Peer>();
    for (Peer* p : {host_.get(), guest_.get()}) {
      ASSERT_TRUE(p->client.connect());
      p->client.service();
    }
    host_->client.opCreateRoom(L"r", false, true, 2, {}, {});
    guest_->client.opJoinRoom(L"r");
    both();
    host_->listener.take();
    guest_->listener.take();
  }
  // The host says something and the guest takes it: the guest has just heard the relay.
  void guestHears() {
    room::Hashtable t;
    t.put(L"n", room::Value(int32_t{1}));
    host_->client.opRaiseEvent(true, t, 100);
    host_->client.service();
    guest_->client.service();
    ASSERT_EQ(guest_->listener.take(), Calls{"event 1 100 n=1"});
  }
  // Both serviced once, the clock moved by ms first.
  void both(int64_t ms = 0) {
    roomtest::g_clockMs += ms;
    for (Peer* p : {host_.get(), guest_.get()})
      if (p) p->client.service();
  }
  // The guest alone serviced every 100 ms for ms.
  void guestFor(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) {
      roomtest::g_clockMs += 100;
      guest_->client.service();
    }
  }

  std::unique_ptr<room::MemoryNetwork> network_;
  std::unique_ptr<Peer> host_, guest_;
};

TEST_F(RoomLinkMemory, AKeptLinkStaysUpAndOneThatCarriesNothingForSevenSecondsEndsLost) {
  meet();
  EXPECT_EQ(guest_->client.getRelayVersion(), room::kProtocolVersion);
  // A minute of a quiet room: each side hears the relay answer its keep-alives.
  for (int i = 0; i < 600; ++i) both(100);
  EXPECT_TRUE(host_->listener.take().empty());
  EXPECT_TRUE(guest_->listener.take().empty());
  ASSERT_TRUE(guest_->client.isConnected());

  // Held open and silent: nothing comes; the link is taken for lost at seven seconds, not before.
  guestHears();
  network_->silent = true;
  guestFor(6800);
  EXPECT_TRUE(guest_->listener.calls.empty()) << "a stall that may still recover ends nothing";
  guestFor(300);
  EXPECT_EQ(guest_->listener.take(), kLost);
  ASSERT_FALSE(guest_->listener.debug.empty());
  EXPECT_EQ(guest_->listener.debug.back(), "no word from the relay for 7 s: the link is lost");
  EXPECT_FALSE(guest_->client.isConnected());
}

// A client that talks all the time into a room it is alone in hears no event back: it asks the
// relay for its answer all the same, and its link lives.
TEST_F(RoomLinkMemory, AClientTalkingIntoARoomNobodyElseIsInKeepsItsLink) {
  meet();
  guest_->client.opLeaveRoom();
  both();
  guest_.reset();
  for (int i = 0; i < 300; ++i) {
    room::Hashtable t;
    t.put(L"n", room::Value(int32_t{i}));
    host_->client.opRaiseEvent(true, t, 100);
    roomtest::g_clockMs += 100;
    host_->client.service();
  }
  EXPECT_FALSE(sawLoss(host_->listener));
  EXPECT_TRUE(host_->client.isConnected());
}

TEST_F(RoomLinkMemory, TimeTheClientWasNotServicedCountsASecondAndWhatWaitedIsReadFirst) {
  meet();
  // A stop of the whole process (as a closed lid holds it) with the link silent as well: the
  // stop counts one second, so five more seconds of a silent link still end nothing.
  guestHears();
  network_->silent = true;
  guestFor(100);
  roomtest::g_clockMs += 20000;
  guestFor(5500);
  EXPECT_TRUE(guest_->listener.calls.empty());
  network_->silent = false;
  guestFor(100);
  ASSERT_TRUE(guest_->client.isConnected());

  // Stopped while the other side talked: what waited is read before the silence is judged.
  room::Hashtable t;
  t.put(L"event", room::Value(L"Keepalive"));
  host_->client.opRaiseEvent(true, t, 100);
  host_->client.service();
  roomtest::g_clockMs += 30000;
  guest_->client.service();
  EXPECT_EQ(guest_->listener.take(), Calls{"event 1 100 event=\"Keepalive\""});
  guestFor(6000);
  EXPECT_TRUE(guest_->listener.calls.empty());
  EXPECT_TRUE(guest_->client.isConnected());
}

TEST_F(RoomLinkMemory, ARelayThatWelcomesAsTheFirstVersionDidIsNotTimedOut) {
  network_->hub.answerFirstVersionWelcome(true);
  Peer p;
  ASSERT_TRUE(p.client.connect());
  p.client.service();
  ASSERT_EQ(p.listener.take(), Calls{"connect 0"});
  EXPECT_EQ(p.client.getRelayVersion(), room::kFirstProtocolVersion);
  // Such a relay answers no keep-alive: its silence is an empty room's, and ends nothing.
  network_->silent = true;
  for (int i = 0; i < 300; ++i) {
    roomtest::g_clockMs += 100;
    p.client.service();
  }
  EXPECT_TRUE(p.listener.calls.empty());
  EXPECT_TRUE(p.client.isConnected());
}

TEST_F(RoomLinkMemory, AConnectThatBringsNoWelcomeFailsAfterTheSameSilence) {
  network_->silent = true;
  Peer p;
  ASSERT_TRUE(p.client.connect());
  for (int i = 0; i < 69; ++i) {
    roomtest::g_clockMs += 100;
    p.client.service();
  }
  EXPECT_TRUE(p.listener.calls.empty());
  roomtest::g_clockMs += 200;
  p.client.service();
  EXPECT_EQ(p.listener.take(), (Calls{"connectionError 1030", "disconnect"}));
}

// ---- through the relay program -------------------------------------------------------------------

class RoomLinkRelay : public roomtest::RelayRuntime {
 protected:
  void SetUp() override {
    RelayRuntime::SetUp();
    proxy_ = std::make_unique<testsupport::TcpProxy>(relay_->roomPort());
    ASSERT_TRUE(proxy_->ok());
  }
  void TearDown() override {
    host_.reset();
    guest_.reset();
    proxy_.reset();
    RelayRuntime::TearDown();
  }

  // The host straight to the relay, the guest through the proxy; both in the room.
  void meet(const wchar_t* roomName = L"r") {
    host_ = std::make_unique<Peer>();
    guest_ = std::make_unique<Peer>();
    ASSERT_TRUE(host_->client.connect(room::Widen(relay_->roomAddress().c_str())));
    ASSERT_TRUE(guest_->client.connect(room::Widen(proxy_->address().c_str())));
    ASSERT_TRUE(run(5000, [&] { return saw(host_->listener, "connect 0") && saw(guest_->listener, "connect 0"); }));
    host_->client.opCreateRoom(roomName, false, true, 2, {}, {});
    ASSERT_TRUE(run(5000, [&] { return saw(host_->listener, "joined 1"); }));
    guest_->client.opJoinRoom(roomName);
    ASSERT_TRUE(run(5000, [&] { return saw(host_->listener, "joined 2") && saw(guest_->listener, "joined 2"); }));
    host_->listener.take();
    guest_->listener.take();
  }
  // Services both every 10 ms until the condition holds or ms pass; whether it held.
  bool run(int ms, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      for (Peer* p : {host_.get(), guest_.get()})
        if (p) p->client.service();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // One event each way arrives: the room still works.
  void eventsPass() {
    room::Hashtable t;
    t.put(L"n", room::Value(int32_t{1}));
    host_->client.opRaiseEvent(true, t, 100);
    guest_->client.opRaiseEvent(true, t, 100);
    EXPECT_TRUE(run(5000, [&] { return saw(host_->listener, "event 2 100 n=1") && saw(guest_->listener, "event 1 100 n=1"); }));
  }
  bool quiet() const { return host_->listener.calls.empty() && guest_->listener.calls.empty(); }

  std::unique_ptr<testsupport::TcpProxy> proxy_;
  std::unique_ptr<Peer> host_, guest_;
};

TEST_F(RoomLinkRelay, TheRelayClosesAClientThatSendsNothingAndItsRoomHearsItLeave) {
  meet();
  proxy_->hold(testsupport::TcpProxy::kToService, true);
  // The host talks every half second, so the guest hears the relay throughout: only the relay can
  // find the guest silent. The guest's keep-alives wait in the proxy: for five seconds nothing
  // ends...
  auto lastTalk = Clock::now();
  const auto hostTalks = [&] {
    if (Clock::now() - lastTalk < std::chrono::milliseconds(500)) return;
    lastTalk = Clock::now();
    room::Hashtable t;
    t.put(L"n", room::Value(int32_t{2}));
    host_->client.opRaiseEvent(true, t, 100);
  };
  EXPECT_FALSE(run(5000, [&] {
    hostTalks();
    return saw(host_->listener, "left 2") || sawLoss(guest_->listener);
  }));
  // ...and within the silence limit and a little the relay gives the guest's seat up.
  EXPECT_TRUE(run(7000, [&] {
    hostTalks();
    return saw(host_->listener, "left 2");
  }));
  // Its close passes to the guest, whose link ends as lost.
  EXPECT_TRUE(run(3000, [&] { return sawLoss(guest_->listener); }));
  EXPECT_FALSE(sawLoss(host_->listener));
}

TEST_F(RoomLinkRelay, ALinkSilentTowardsTheClientEndsLostThereAndTheRoomHearsTheLeave) {
  meet();
  proxy_->hold(testsupport::TcpProxy::kToClient, true);
  EXPECT_FALSE(run(5000, [&] { return !quiet(); }));
  EXPECT_TRUE(run(7000, [&] { return sawLoss(guest_->listener); }));
  EXPECT_TRUE(run(3000, [&] { return saw(host_->listener, "left 2"); }));
  EXPECT_FALSE(sawLoss(host_->listener));
}

TEST_F(RoomLinkRelay, StallsOfThreeAndFiveSecondsEndNothing) {
  meet();
  for (int seconds : {3, 5}) {
    SCOPED_TRACE(seconds);
    proxy_->holdBoth(true);
    EXPECT_FALSE(run(seconds * 1000, [&] { return !quiet(); }));
    proxy_->holdBoth(false);
    eventsPass();
    host_->listener.take();
    guest_->listener.take();
  }
  EXPECT_EQ(proxy_->accepted(), 1) << "the guest's one connection carried the whole time";
}

TEST_F(RoomLinkRelay, TheRelayAndItsClientsStoppedTogetherForTwentySecondsEndNothing) {
  meet();
  // The relay stopped, and this process (both clients) not serviced, for 20 s: a whole machine's
  // stop. Neither side counts it as silence.
  ::kill(relay_->pid(), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  ::kill(relay_->pid(), SIGCONT);
  EXPECT_FALSE(run(3000, [&] { return !quiet(); }));
  eventsPass();
  EXPECT_FALSE(sawLoss(guest_->listener));
  EXPECT_FALSE(sawLoss(host_->listener));
}

TEST_F(RoomLinkRelay, KeepAlivesGoOnlyToARelayWhoseWelcomeSaysItTakesThem) {
  meet();
  run(3000, [] { return false; });
  EXPECT_EQ(guest_->client.getRelayVersion(), room::kProtocolVersion);
  const std::vector<room::FrameKind> sent = kindsIn(proxy_->passed(testsupport::TcpProxy::kToService));
  EXPECT_GE(countOf(sent, room::FrameKind::KeepAlive), 2u);
  EXPECT_GE(countOf(kindsIn(proxy_->passed(testsupport::TcpProxy::kToClient)), room::FrameKind::KeepAliveAnswer), 2u);

  // A relay answering with the first version's welcome: the next connection sends none, and its
  // room works as before.
  EXPECT_EQ(relay_->control("room first-version-welcome on"), "ok first-version welcome on");
  host_.reset();
  guest_.reset();
  proxy_ = std::make_unique<testsupport::TcpProxy>(relay_->roomPort());
  ASSERT_TRUE(proxy_->ok());
  meet(L"first-version");
  EXPECT_EQ(guest_->client.getRelayVersion(), room::kFirstProtocolVersion);
  run(3000, [] { return false; });
  EXPECT_EQ(countOf(kindsIn(proxy_->passed(testsupport::TcpProxy::kToService)), room::FrameKind::KeepAlive), 0u);
  eventsPass();
  // Nor does such a relay close a link that says nothing.
  run(8000, [] { return false; });
  EXPECT_FALSE(sawLoss(guest_->listener));
  EXPECT_FALSE(saw(host_->listener, "left 2"));
}

}  // namespace
