// The relay's store service under local processes that are not games, over plain sockets: silent
// connections, a session that fills its lobbies and goes, probing joins, a second hello as a
// connected user, and the lobby rooms of the room service that only the lobby's members enter.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "store_service.h"
#include "store_wire.h"
#include "support/loopback_socket.h"
#include "support/relay_process.h"
#include "support/wait.h"

namespace {

// The sanitizers hold freed memory back (their quarantine), so the relay's resident memory says
// nothing of its own bounds there: the plain run, which builds this file too, checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

using Clock = std::chrono::steady_clock;
using storewire::Op;
using storewire::Reply;
using storewire::Request;

// A store connection speaking the client's lines.
struct Line {
  explicit Line(uint16_t port) : fd(testsupport::ConnectLoopback(port)) {}
  ~Line() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  Reply ask(const Request& q) {
    Reply r;
    const std::string text = storewire::WriteRequest(q) + "\n";
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return r;
    size_t newline;
    while ((newline = in.find('\n')) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      char buffer[65536];
      if (::poll(&p, 1, 5000) <= 0) return r;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return r;
      in.append(buffer, static_cast<size_t>(n));
    }
    std::string error;
    storewire::ParseReply(in.substr(0, newline), &r, &error);
    in.erase(0, newline + 1);
    return r;
  }
  Reply hello(uint64_t user, const char* persona, const std::string& secret = "") {
    Request q;
    q.op = Op::Hello;
    q.user = user;
    q.persona = persona;
    q.secret = secret;
    return ask(q);
  }
  Reply op(Op o, uint64_t lobby = 0) {
    Request q;
    q.op = o;
    q.lobby = lobby;
    q.lobbyType = 1;
    q.maxMembers = 2;
    return ask(q);
  }
  // A lobby made and its id taken from the creation's record (0 when refused). A reply carries
  // what fits a line, so the record may come a few polls later.
  uint64_t createLobby() {
    if (!op(Op::CreateLobby).ok) return 0;
    for (int i = 0; i < 100; ++i) {
      const Reply polled = op(Op::Poll);
      for (const storewire::Record& r : polled.records)
        if (r.id == 513) return r.code == 1 ? r.lobby : 0;
      if (!polled.ok) return 0;
    }
    return 0;
  }
  // Polls until nothing more waits.
  void drain() {
    for (int i = 0; i < 1000 && !op(Op::Poll).records.empty(); ++i) {
    }
  }
  bool enter(uint64_t lobby) {
    if (!op(Op::JoinLobby, lobby).ok) return false;
    for (const storewire::Record& r : op(Op::Poll).records)
      if (r.id == 504) return r.code == 1;
    return false;
  }

  int fd;
  std::string in;
};

constexpr uint64_t kHost = 0x0110000100000001ull, kGuest = 0x0110000100000002ull, kStranger = 0x0110000100000066ull;

class StoreLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_ = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM);
    ASSERT_TRUE(relay_->ok());
    ASSERT_NE(relay_->storePort(), 0);
  }
  std::unique_ptr<testsupport::RelayProcess> relay_;
};

TEST_F(StoreLimits, SilentConnectionsOnBothPortsLockNoGameOutAndCloseAfterTenSeconds) {
  std::vector<int> silent;
  for (int i = 0; i < 300; ++i) {
    silent.push_back(testsupport::ConnectLoopback(relay_->storePort()));
    silent.push_back(testsupport::ConnectLoopback(relay_->roomPort()));
    ASSERT_GE(silent[silent.size() - 1], 0);
    ASSERT_GE(silent[silent.size() - 2], 0);
  }
  const auto held = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Line game(relay_->storePort());
  ASSERT_GE(game.fd, 0);
  EXPECT_TRUE(game.hello(kHost, "Ann").ok);
  EXPECT_NE(game.createLobby(), 0u);
  // Each silent one goes once its 10 s have passed (the store's oldest sooner, making room).
  std::this_thread::sleep_until(held + std::chrono::seconds(11));
  for (size_t i = 0; i < silent.size(); ++i)
    EXPECT_TRUE(testsupport::ClosedWithin(silent[i], 3000)) << (i % 2 ? "room " : "store ") << i / 2;
  for (int fd : silent) ::close(fd);
  EXPECT_FALSE(testsupport::ClosedWithin(game.fd, 100)) << "the game said hello and stays";
}

// A session that makes lobbies to its cap, each with data to its cap, is refused the next with a
// reply; once its connection ends its lobbies and its user go, and the memory with them.
TEST_F(StoreLimits, ASessionsLobbiesAreCappedAndFreedWithItsConnection) {
  const std::string value(storewire::kMaxValue, 'v');
  auto fill = [&](Line& line) {
    for (size_t i = 0; i < StoreService::kMaxLobbiesPerSession; ++i) {
      const uint64_t lobby = line.createLobby();
      ASSERT_NE(lobby, 0u) << i;
      for (size_t k = 0; k < StoreService::kMaxLobbyKeys; ++k) {
        Request set;
        set.op = Op::SetLobbyData;
        set.lobby = lobby;
        set.key = "key" + std::to_string(k);
        set.value = value;
        ASSERT_TRUE(line.ask(set).ok);
      }
      line.drain();
    }
    const Reply refused = line.op(Op::CreateLobby);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "the session holds as many lobbies as it may");
  };
  // A session whose connection ended is kept for its client for the grace time, then goes.
  const int64_t graceAndSome = StoreService::kSessionGraceMs + 3000;
  {
    // A first round brings the relay's heap to its working size.
    Line warm(relay_->storePort());
    ASSERT_TRUE(warm.hello(kHost, "Ann").ok);
    fill(warm);
  }
  ASSERT_TRUE(testsupport::eventually([&] { return relay_->control("store lobbies") == "ok 0"; }, graceAndSome));
  const long before = relay_->residentKiB();
  {
    Line session(relay_->storePort());
    ASSERT_TRUE(session.hello(kHost, "Ann").ok);
    fill(session);
    EXPECT_EQ(relay_->control("store lobbies"), "ok " + std::to_string(StoreService::kMaxLobbiesPerSession));
  }
  ASSERT_TRUE(testsupport::eventually([&] { return relay_->control("store lobbies") == "ok 0"; }, graceAndSome));
  EXPECT_EQ(relay_->control("store users"), "ok 0") << "no entry for a user nobody is connected as";
  if (kMemoryMeasured) {
    EXPECT_LE(relay_->residentKiB() - before, 1024);
  }
}

// A user connects once: a hello naming the connected guest is refused, and the guest's place in
// its lobby is kept. While the guest's link is being made again (its connection gone) its session
// is its own client's alone: a hello as the guest without the session's secret is refused with
// the time left, and gets neither the guest's invitation nor its place; the guest's own hello with
// the secret resumes the session, its invitation waiting for it. Once the grace passes without the
// guest, its place goes and the id is free again. (The lobby rooms of the room service:
// tests/platform/room_client.)
TEST_F(StoreLimits, AHelloNamingAConnectedOrReconnectingUserIsRefused) {
  Line host(relay_->storePort()), guest(relay_->storePort());
  ASSERT_TRUE(host.hello(kHost, "Ann").ok);
  const Reply welcomed = guest.hello(kGuest, "Bo");
  ASSERT_TRUE(welcomed.ok);
  ASSERT_EQ(welcomed.secret.size(), storewire::kSecretBytes);
  EXPECT_FALSE(welcomed.resumed);
  const uint64_t lobby = host.createLobby();
  ASSERT_TRUE(guest.enter(lobby));
  Line impostor(relay_->storePort());
  const Reply twice = impostor.hello(kGuest, "Bo");
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.error, "the user is connected already");
  EXPECT_EQ(impostor.op(Op::Poll).error, "no session: say hello first");
  EXPECT_EQ(relay_->control("store members " + std::to_string(lobby)), "ok 2");

  guest.close();
  EXPECT_EQ(relay_->control("store invite " + std::to_string(kGuest) + " " + std::to_string(kHost) + " 7"),
            "ok invited " + std::to_string(kGuest));
  ASSERT_TRUE(testsupport::eventually([&] {
    const Reply held = impostor.hello(kGuest, "Bo");
    return !held.ok && held.error.rfind("the user's last session is kept for its game for ", 0) == 0 && held.heldMs > 0;
  }));
  EXPECT_EQ(impostor.op(Op::Poll).error, "no session: say hello first") << "no invitation for a stranger";
  EXPECT_EQ(relay_->control("store members " + std::to_string(lobby)), "ok 2") << "the guest's place is kept";
  Line back(relay_->storePort());
  const Reply resumed = back.hello(kGuest, "Bo", welcomed.secret);
  ASSERT_TRUE(resumed.ok) << resumed.error;
  EXPECT_TRUE(resumed.resumed);
  EXPECT_EQ(resumed.secret, welcomed.secret);
  const Reply polled = back.op(Op::Poll);
  ASSERT_EQ(polled.records.size(), 1u) << "the invitation waited for the guest's own client";
  EXPECT_EQ(polled.records[0].id, 333);

  back.close();
  ASSERT_TRUE(testsupport::eventually([&] { return relay_->control("store members " + std::to_string(lobby)) == "ok 1"; },
                                      StoreService::kSessionGraceMs + 3000));
  Line later(relay_->storePort());
  EXPECT_TRUE(later.hello(kGuest, "Bo").ok) << "once the guest has gone its id is free again";
}

TEST_F(StoreLimits, AConnectionThatKeepsFailingLobbyEntriesIsClosed) {
  Line prober(relay_->storePort());
  ASSERT_TRUE(prober.hello(kStranger, "Mallory").ok);
  for (uint32_t i = 0; i < StoreService::kMaxFailedJoins; ++i) ASSERT_FALSE(prober.enter(storewire::MakeLobbyId(i + 7)));
  prober.op(Op::JoinLobby, storewire::MakeLobbyId(99));
  EXPECT_TRUE(testsupport::ClosedWithin(prober.fd, 2000));
}

TEST(StoreLobbySeed, TheSeedMakesTheFirstLobbyTheOneTestsNameAndBadSeedsAreRefused) {
  testsupport::RelayProcess seeded(VARNOK_RELAY_PROGRAM, 60, {"--store-lobby-seed", "1"});
  ASSERT_TRUE(seeded.ok());
  Line line(seeded.storePort());
  ASSERT_TRUE(line.hello(kHost, "Ann").ok);
  EXPECT_EQ(line.createLobby(), 0x0184000000000001ull);
  EXPECT_EQ(line.createLobby(), 0x0184000000000002ull);

  testsupport::RelayProcess drawn(VARNOK_RELAY_PROGRAM, 60);
  ASSERT_TRUE(drawn.ok());
  Line other(drawn.storePort());
  ASSERT_TRUE(other.hello(kHost, "Ann").ok);
  const uint64_t a = other.createLobby(), b = other.createLobby();
  EXPECT_EQ(a >> 32, 0x01840000ull) << "the high word keeps the lobby id's form";
  EXPECT_NE(a, 0x0184000000000001ull);
  EXPECT_NE(a + 1, b) << "serials are drawn, not counted";

  for (const char* bad : {"0", "-1", "4294967296", "x"}) {
    testsupport::RelayProcess refused(VARNOK_RELAY_PROGRAM, 60, {"--store-lobby-seed", bad});
    EXPECT_FALSE(refused.ok()) << bad;
  }
}

}  // namespace
