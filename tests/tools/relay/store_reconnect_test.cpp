// The store client library against the relay program's store service when the relay goes away:
// killed and started again on its port, and stopped (SIGSTOP) for 4 s. The client makes its link
// again by itself, as the same user, holding no frame past the reply limit; a lobby being made when the link
// went fails to its caller; and standard error says once that it is reconnecting. A stop shorter than
// the poll's patience costs no link at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "store_api.h"
#include "support/relay_process.h"
#include "support/tcp_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kUser = "76561197960265731";

struct Creator {
  void created(LobbyCreated_t* r, bool ioFailure) {
    done = true;
    result = r->result;
    lobby = r->lobbyId;
    failedOnTheWay = ioFailure;
  }
  CCallResult<Creator, LobbyCreated_t> call;
  bool done = false, failedOnTheWay = false;
  int32_t result = 0;
  uint64_t lobby = 0;
};

class StoreReconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the client says on standard error goes to a file the test reads.
    std::fflush(stderr);
    savedStderr_ = ::dup(2);
    const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(log, 2);
    ::close(log);
    relay_ = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM);
    ASSERT_TRUE(relay_->ok());
    port_ = std::to_string(relay_->storePort());
    ::setenv("VARNOK_STORE_SERVICE", relay_->storeAddress().c_str(), 1);
    ::setenv("VARNOK_STORE_USER_ID", kUser, 1);
    ::setenv("VARNOK_STORE_PERSONA", "Ann", 1);
    ASSERT_TRUE(SteamAPI_Init());
  }
  void TearDown() override {
    SteamAPI_Shutdown();
    relay_.reset();
    std::fflush(stderr);
    ::dup2(savedStderr_, 2);
    ::close(savedStderr_);
    std::remove(logPath_.c_str());
  }

  // Frames of 16 ms until the condition holds or ms pass; the longest frame is kept.
  template <typename F>
  bool frames(F holds, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      const auto start = Clock::now();
      SteamAPI_RunCallbacks();
      longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return false;
  }
  // A lobby made through the client, as the game's agent makes one.
  void create(Creator* c) {
    c->call.Set(SteamMatchmaking()->CreateLobby(k_ELobbyTypePrivate, 2), c, &Creator::created);
  }
  bool makesALobby() {
    Creator c;
    create(&c);
    return frames([&] { return c.done; }, 3000) && c.result == 1 && c.lobby != 0;
  }
  // The link is back once a lobby can be made; each try fails at once while it is down.
  bool comesBack(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline)
      if (makesALobby()) return true;
    return false;
  }
  std::string log() {
    std::fflush(stderr);
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<testsupport::RelayProcess> relay_;
  std::string port_;
  std::string logPath_ = "store_reconnect_" + std::to_string(::getpid()) + ".log";
  int savedStderr_ = -1;
  int64_t longest_ = 0;
};

TEST_F(StoreReconnect, ARestartedRelayIsReachedAgainAsTheSameUserAndTheLobbyBeingMadeFails) {
  ASSERT_TRUE(makesALobby());
  // The relay is killed between the request and its record: the creation fails to its caller.
  Creator pending;
  create(&pending);
  ASSERT_TRUE(pending.call.IsActive());
  ::kill(relay_->pid(), SIGKILL);
  relay_.reset();
  ASSERT_TRUE(frames([&] { return pending.done; }, 1000)) << log();
  EXPECT_NE(pending.result, 1);
  EXPECT_TRUE(pending.failedOnTheWay);
  EXPECT_TRUE(SteamAPI_IsSteamRunning()) << "the store runs on while its link is made again";
  // While the link is down a new creation fails on the next frame, not after a silent wait.
  Creator meanwhile;
  create(&meanwhile);
  ASSERT_TRUE(frames([&] { return meanwhile.done; }, 200));
  EXPECT_NE(meanwhile.result, 1);

  // Attempts go on without a service for a while (backing off), then one comes on the same port.
  frames([] { return false; }, 2500);
  relay_ = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM, 300,
                                                       std::vector<std::string>{"--store-port", port_});
  ASSERT_TRUE(relay_->ok());
  ASSERT_TRUE(comesBack(10000)) << log();
  SteamFriends()->ActivateGameOverlay("Friends");
  EXPECT_EQ(relay_->control("store overlays " + std::string(kUser)), "ok Friends") << "the same user id";
  EXPECT_LT(longest_, 100) << "a frame waited for the link";
  const std::string text = log();
  EXPECT_EQ(count(text, "store client: reconnecting to the service as user 0110000100000003"), 1u) << text;
  EXPECT_EQ(count(text, "store client: reconnected to the service"), 1u) << text;
}

TEST_F(StoreReconnect, ARelayStoppedForFourSecondsHoldsNoFrameAndIsReachedAgain) {
  ASSERT_TRUE(makesALobby());
  ::kill(relay_->pid(), SIGSTOP);
  frames([] { return false; }, 4000);
  ::kill(relay_->pid(), SIGCONT);
  EXPECT_LT(longest_, 100) << "a frame waited for the stopped relay";
  ASSERT_TRUE(comesBack(15000)) << log();
  EXPECT_EQ(relay_->control("store users"), "ok 1") << "one session, the same user's";
  EXPECT_EQ(relay_->control("store lobbies"), "ok 2") << "the session resumed with its lobby, and one more made";
  EXPECT_EQ(count(log(), "store client: reconnected to the service\n"), 1u) << "the same session, resumed\n" << log();
  EXPECT_LT(longest_, 100);
  EXPECT_EQ(count(log(), "store client: reconnecting"), 1u) << log();
}

// A service that answers a frame's poll late, as a loaded machine's does, costs the link nothing:
// a later frame takes the reply, and no frame waits for it.
TEST_F(StoreReconnect, ARelayStoppedForASecondKeepsTheLinkAndHoldsNoFrame) {
  ASSERT_TRUE(makesALobby());
  longest_ = 0;
  ::kill(relay_->pid(), SIGSTOP);
  frames([] { return false; }, 1000);
  ::kill(relay_->pid(), SIGCONT);
  frames([] { return false; }, 500);
  EXPECT_LT(longest_, 100) << "a frame waited for the stopped relay";
  EXPECT_TRUE(makesALobby());
  EXPECT_EQ(count(log(), "store client: reconnecting"), 0u) << log();
  EXPECT_EQ(relay_->control("store lobbies"), "ok 2") << "the first lobby's session lives on";
}

}  // namespace

namespace {

struct Joiner {
  void entered(LobbyEnter_t* r, bool ioFailure) {
    done = true;
    response = r->response;
    failedOnTheWay = ioFailure;
  }
  CCallResult<Joiner, LobbyEnter_t> call;
  bool done = false, failedOnTheWay = false;
  uint32_t response = 0;
};

// The link through a proxy of the test's own that delays every reply by 300 ms each way, then
// holds the service's replies for 2 s: a late reply is no lost link. The calls that must answer
// within the frame (a lobby's member count and data) answer from what the client keeps, those with
// a result hand back a handle at once, and no frame waits; the lobby is made and entered all the
// same, and the link is never made again.
TEST_F(StoreReconnect, ASlowLinkOrARepliesHeldTwoSecondsCostNoLinkAndHoldNoFrame) {
  SteamAPI_Shutdown();
  testsupport::TcpProxy proxy(relay_->storePort());
  ASSERT_TRUE(proxy.ok());
  ::setenv("VARNOK_STORE_SERVICE", proxy.address().c_str(), 1);
  ::setenv("VARNOK_STORE_USER_ID", "76561197960265732", 1);  // a game of a user of its own
  ASSERT_TRUE(SteamAPI_Init());
  proxy.delay(300);
  longest_ = 0;
  Creator c;
  create(&c);
  ASSERT_TRUE(frames([&] { return c.done; }, 5000)) << log();
  ASSERT_EQ(c.result, 1);
  const auto asking = Clock::now();
  EXPECT_EQ(SteamMatchmaking()->GetNumLobbyMembers(c.lobby), 1);
  EXPECT_TRUE(SteamMatchmaking()->SetLobbyData(c.lobby, "name", "Ann's lobby"));
  EXPECT_STREQ(SteamMatchmaking()->GetLobbyData(c.lobby, "name"), "Ann's lobby");
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asking).count(), 50)
      << "the getters waited for the service";

  proxy.hold(testsupport::TcpProxy::kToClient, true);
  Joiner j;
  j.call.Set(SteamMatchmaking()->JoinLobby(c.lobby), &j, &Joiner::entered);
  frames([] { return false; }, 2000);
  EXPECT_FALSE(j.done) << "the entry's result waits with the held replies";
  proxy.hold(testsupport::TcpProxy::kToClient, false);
  ASSERT_TRUE(frames([&] { return j.done; }, 5000)) << log();
  EXPECT_EQ(j.response, 1u) << "a member entering its own lobby";
  EXPECT_FALSE(j.failedOnTheWay);
  EXPECT_LT(longest_, 50) << "a frame waited for the service";
  const std::string text = log();
  EXPECT_EQ(count(text, "no reply"), 0u) << text;
  EXPECT_EQ(count(text, "reconnecting"), 0u) << text;
  EXPECT_EQ(proxy.accepted(), 1) << "one link all along";
  SteamAPI_Shutdown();
}

}  // namespace
