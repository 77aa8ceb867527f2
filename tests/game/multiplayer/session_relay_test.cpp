// Two game processes meet through the relay over TCP on 127.0.0.1: this test is the host, and it
// starts this test program again as the guest (the environment variable VARNOK_SESSION_GUEST
// holds the relay's address and makes the same test play the guest). Both see the other join,
// events arrive once and in order each way, a dropped guest and a relay restart come back through
// NETWORKDROPPED and INITIALIZED to CONNECTED, and a new session reaches JOINED again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qxcrt/sockets.h"
#include "qxcrt/zyr_api.h"
#include "session_fixture.h"
#include "sockets_loader_side.h"
#include "support/relay_process.h"

extern char** environ;

namespace {

using sessiontest::logged;
using sessiontest::loggedCount;

constexpr uint64_t kSessionId = 42;
const char* kRoom = "000000000000002a";

// Steps the session a frame at a time until the condition holds or twenty seconds pass (a bound for
// a broken run, not a timing the test relies on). Like the HUD, it asks for the state each frame,
// so a closed connection is opened again.
bool runUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    NetworkGetState();
    NetworkUpdate();
    zyrDeviceYield(0);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool inState(NetworkLogicState s) { return GetSessionObject() && sessiontest::logic().GetState() == s; }

void raise(const char* name) {
  room::Hashtable t;
  t.put(L"event", room::Value(room::Widen(name)));
  EXPECT_TRUE(RaiseNetworkEvent(t)) << name;
}

// Whether the log holds the lines in this order.
bool inOrder(const std::vector<std::string>& wanted) {
  size_t next = 0;
  for (const std::string& line : sessiontest::networkLines())
    if (next < wanted.size() && line == wanted[next]) ++next;
  return next == wanted.size();
}

class SessionRelay : public sessiontest::SessionOnSockets {
 protected:

  void connectTo(const std::string& address) {
    harness::g_settings["ZYR/SessionServer"] = address;
    CreateNetwork();
    logic().AddListener(&recorder_);
    ASSERT_TRUE(runUntil([] { return inState(CONNECTED); }));
    EXPECT_TRUE(logged("[0] Connecting to \"" + address + "\""));
    SetSessionId(kSessionId);
  }

  void guest(const std::string& address);
  static NetworkLogic& logic() { return sessiontest::logic(); }

  sessiontest::StateRecorder recorder_;
};

void SessionRelay::guest(const std::string& address) {
  connectTo(address);
  JoinSession();
  ASSERT_TRUE(runUntil([] { return inState(JOINED); }));
  EXPECT_EQ(GetLocalPlayerNr(), 2);
  EXPECT_FALSE(IsHost());
  raise("guest-1a");
  raise("guest-1b");
  ASSERT_TRUE(runUntil([] { return logged("[2] Received event 100 from 1: host-1b"); }));
  EXPECT_TRUE(inOrder({"[2] player 1  has joined the game", "[2] player 2  has joined the game",
                       "[2] Received event 100 from 1: host-1a", "[2] Received event 100 from 1: host-1b"}));
  raise("guest-ack");

  // The host has the relay drop this guest: back to CONNECTED through NETWORKDROPPED, INITIALIZED.
  recorder_.take();
  ASSERT_TRUE(runUntil([] { return inState(CONNECTED); }));
  const std::vector<NetworkLogicState> states = recorder_.take();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], NETWORKDROPPED);
  EXPECT_EQ(states[1], INITIALIZED);
  EXPECT_EQ(states.back(), CONNECTED);
  JoinSession();
  ASSERT_TRUE(runUntil([] { return inState(JOINED); }));
  raise("guest-2");
  ASSERT_TRUE(runUntil([] { return logged("[3] Received event 100 from 1: host-2"); }));
  EXPECT_EQ(loggedCount("Received event 100 from 1: host-1a"), 1u);
}

TEST_F(SessionRelay, TwoGameProcessesMeetAndComeBackAfterADropAndARestart) {
  if (const char* address = std::getenv("VARNOK_SESSION_GUEST")) return guest(address);

  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  connectTo(relay.roomAddress());
  StartSession();
  ASSERT_TRUE(runUntil([] { return inState(JOINED); }));
  EXPECT_TRUE(IsHost());

  // The guest: this test again, in a process of its own.
  const std::string variable = "VARNOK_SESSION_GUEST=" + relay.roomAddress();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  const std::string filter = "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::vector<std::string> args = {"/proc/self/exe", filter};
  std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), env.data()), 0);

  ASSERT_TRUE(runUntil([] { return logged("[1] Received event 100 from 2: guest-1b"); }));
  EXPECT_TRUE(inOrder({"[1] player 1  has joined the game", "[1] player 2  has joined the game",
                       "[1] Received event 100 from 2: guest-1a", "[1] Received event 100 from 2: guest-1b"}));
  raise("host-1a");
  raise("host-1b");
  ASSERT_TRUE(runUntil([] { return logged("[1] Received event 100 from 2: guest-ack"); }));

  // Drop the guest; it comes back as player 3.
  EXPECT_EQ(relay.control(std::string("room drop ") + kRoom + " 2"), std::string("ok dropped player 2 of room ") + kRoom);
  ASSERT_TRUE(runUntil([] { return logged("[1] Received event 100 from 3: guest-2"); }));
  EXPECT_TRUE(logged("[1] player 2 has left the game"));
  raise("host-2");

  int status = -1;
  ASSERT_TRUE(runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the guest process failed";
  EXPECT_EQ(loggedCount("Received event 100 from 2: guest-1a"), 1u);

  // A relay restart is a lost connection: back to CONNECTED, and a new session is JOINED.
  recorder_.take();
  EXPECT_EQ(relay.control("room restart"), "ok restarted");
  ASSERT_TRUE(runUntil([] { return inState(CONNECTED); }));
  const std::vector<NetworkLogicState> states = recorder_.take();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], NETWORKDROPPED);
  EXPECT_EQ(states[1], INITIALIZED);
  StartSession();
  ASSERT_TRUE(runUntil([] { return inState(JOINED); }));
}

}  // namespace
