// A whole game as a player starts it: the loader program on an instance folder of the demo data,
// with a game server on 127.0.0.1 named by its settings (and only that, with the test CA), its
// store identity from its environment and a test script. A fresh game reads its tunables from its
// own balance folder and stays offline, as nothing it does needs the server; the script's taps
// reach the HUD movie's clips as a pointer's would; a clean quit ends the program with 0, and the
// instance's watchdog would end it had it hung.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "peer.h"
#include "support/demo_data.h"
#include "support/game_instance.h"
#include "support/store_host.h"

namespace {

constexpr uint64_t kUser = 0x0110000100000123ull;
constexpr uint32_t kStoreApp = 271828;
constexpr int kLimitMs = 90000;   // any one wait
constexpr int kRunSeconds = 180;  // the run; the instance's watchdog kills it past this

std::string caFile(const char* name) {
  std::string path = VARNOK_TEST_CA_DIR;
  path += "/";
  path += name;
  return path;
}

// The fresh home world shows its first card, which the player takes once it takes a click; then
// the gems counter.
const char kScript[] =
    "# a fresh home world's first steps\n"
    "hud root.mov_CardExaminer.obj_CardGet\n"
    "after 3 hud root.mov_Gems\n";

// Card animations short, so that the script's taps find each step finished.
const char kTunables[] = "Scaleform_IsFastCardAnims,1\n";

size_t after(const std::string& text, const std::string& what, size_t from = 0) {
  const size_t at = text.find(what, from);
  return at == std::string::npos ? std::string::npos : at + what.size();
}

TEST(ScriptedGame, AFreshGameReadsItsOwnTunablesAndTheScriptsTapsReachTheHud) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  gsp::Peer peer;
  gsp::Options options;
  options.certFile = caFile("localhost.pem");
  options.keyFile = caFile("localhost.key");
  options.login = {{"off", "true"}, {"shop", "true"}, {"sta", "false"}};
  options.maxSeconds = kRunSeconds;
  options.storeService = store.address();
  options.storeAppId = kStoreApp;
  ASSERT_TRUE(peer.Start(options));
  // The server has a tunables file too; a fresh game reads its own and does not fetch it.
  peer.SetFile("config.csv", gsp::Bytes(kTunables, kTunables + sizeof kTunables - 1));

  testsupport::GameInstance game;
  game.append("app.qcf", "\n[ZYR]\nGameServerHost = \"localhost\"\nGameServerPort = " + std::to_string(peer.Port()) +
                             "\nGameServerCaFile = \"raw://" + caFile("test-ca.pem") +
                             "\"\nTestScript = \"script.txt\"\n[Vantlet]\nStoreAppId = " + std::to_string(kStoreApp) +
                             "\n[connection]\nusehttpproxy = 0\n");
  game.write("script.txt", kScript);
  game.write(testsupport::kDemoTunablesFile, kTunables);
  ASSERT_TRUE(game.start({"VARNOK_STORE_SERVICE=" + store.address(), "VARNOK_STORE_USER_ID=" + std::to_string(kUser),
                          "VARNOK_STORE_PERSONA=Ann", "VARNOK_STORE_RUNNING=1"},
                         kRunSeconds));

  ASSERT_TRUE(game.waitFor("TestScript: line 3 ran hud root.mov_Gems", kLimitMs)) << game.output() << game.log();
  EXPECT_FALSE(peer.Saw("ASSET_GET")) << "the tunables file is the instance's own";
  EXPECT_EQ(game.output().find("Asset written"), std::string::npos) << game.output();

  // Each tap went through the movie's pointer handling to the clip's call.
  const std::string log = game.log();
  EXPECT_NE(log.find("TestScript: script.txt: 2 lines"), std::string::npos);
  const size_t card = after(log, "Recieved Flash Callback: CardGet_ClickEvent");
  ASSERT_NE(card, std::string::npos) << log;
  EXPECT_NE(log.find("TestScript: line 2 ran hud root.mov_CardExaminer.obj_CardGet", card), std::string::npos);
  const size_t gems = after(log, "Recieved Flash Callback: OBJ_Gems", card);
  ASSERT_NE(gems, std::string::npos);
  EXPECT_NE(log.find("TestScript: line 3 ran hud root.mov_Gems", gems), std::string::npos);

  game.signal(SIGTERM);
  EXPECT_EQ(game.waitExit(kLimitMs), 0) << "a clean quit";
  EXPECT_FALSE(game.timedOut());
  EXPECT_NE(game.log().find("SAVING: AcquisitionsV1"), std::string::npos) << "the quit saves the home world";
  // Nothing of this run needed the server, and a fresh game connects only when something does.
  EXPECT_FALSE(peer.Saw("accepted")) << "a fresh game stays offline";
}

}  // namespace
