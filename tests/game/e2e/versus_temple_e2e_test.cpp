// The host's first step into a match, as a player takes it: in the home world the player clicks the
// finished versus temple, the multiplayer panel opens, and once the game's room session (the relay
// on 127.0.0.1) is connected the game asks the store service for a lobby of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "game/e2e/first_card.h"
#include "game/e2e/sockets_servers.h"
#include "peer.h"
#include "support/game_instance.h"
#include "support/relay_process.h"
#include "support/store_host.h"

namespace {

constexpr int kStartLimitMs = 180000;  // the start-up and the first card's steps to the temple click
constexpr int kLimitMs = 90000;        // any other one wait
constexpr int kRunSeconds = 300;       // the run; the instance's watchdog kills it past this

// A fresh home world shows its first card, which covers the world until it is taken; it is taken as
// soon as it takes a click, put in the card book it opens, and the book shut. Then the bare land
// beside the demo's versus temple is clicked, and then the temple itself: in the opening view the
// temple (467, 546) stands under pixel (640, 508). The land click follows the book's close at once:
// it waits for the book to leave the world rather than landing on it. The temple click pauses after
// it: within the double-tap window the second click would make only a delayed tap, which no temple
// answers.
const std::string kScript = e2e::firstCardIntoTheBook() + "world 900 508\nafter 2 world 640 508\n";

bool waitUntil(const std::function<bool()>& holds, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(VersusTemple, ClickingTheHomeWorldsVersusTempleOpensTheMultiplayerPanelAndTheHostAsksForALobby) {
#if defined(__SANITIZE_ADDRESS__)
  // As the two-game match: a sanitized game is slow enough that the HUD still covers the world when
  // the script's temple click is due, past the test's limits. The release run plays it.
  GTEST_SKIP() << "not under the sanitizers: the scripted click's timing cannot hold there";
#endif
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  gsp::Peer peer;
  ASSERT_TRUE(peer.Start(e2e::PeerOptions(store.address(), {{"off", "true"}, {"shop", "true"}, {"sta", "false"}})));
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM, kRunSeconds);
  ASSERT_TRUE(relay.ok());

  testsupport::GameInstance game;
  game.append("app.qcf", e2e::GameServerSettings(peer.Port()) + "TestScript = \"script.txt\"\nRoomRelay = \"" +
                             relay.roomAddress() + "\"\n[connection]\nusehttpproxy = 0\n");
  game.write("script.txt", kScript);
  ASSERT_TRUE(game.start(e2e::StoreEnvironment(store.address()), kRunSeconds));

  ASSERT_TRUE(game.waitFor("ran world 640 508", kStartLimitMs)) << game.output() << game.log();
  // The service's lobby count is the request as the store saw it; the host is its one member.
  const bool asked = waitUntil([&] { return store.control("lobbies") == "ok 1"; }, 30000);
  const std::string log = game.log();
  EXPECT_TRUE(asked) << game.output() << log;
  EXPECT_EQ(store.control("members 0x0184000000000001"), "ok 1");

  // The land click opened nothing: the panel opened after the temple's click, and only once.
  const std::string opened = "MultiplayerController: Requested new State of 2";
  const size_t land = log.find("ran world 900 508");
  const size_t temple = log.find("ran world 640 508");
  ASSERT_NE(land, std::string::npos) << log;
  ASSERT_NE(temple, std::string::npos) << log;
  const size_t open = log.find(opened, land);
  ASSERT_NE(open, std::string::npos) << log;
  EXPECT_GT(open, temple) << log;
  EXPECT_EQ(log.find(opened, open + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Creating lobby", open), std::string::npos) << log;

  game.signal(SIGTERM);
  EXPECT_EQ(game.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_FALSE(game.timedOut());
}

}  // namespace
