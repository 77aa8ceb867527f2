// A store purchase as a player makes it: the loader program runs the game on the demo data in the
// home world, a test script presses the gems counter and then the store panel's buy and confirm
// buttons, the store extension and the store service authorise the order, the game-server peer
// finalises it with two "GENERIC_GEM" and the panel awards them.
//
// The HUD lets the store take its focus only in its gem-spending mode, which a home world reaches
// once it has been saved and loaded again (only the start of a loaded world marks the level as
// started); so the test first plays a fresh world up to its first card and quits, which saves it,
// and buys in the next run. The save that holds the award is the buying run's quit save, written
// after the goodbye, so the order is confirmed by the run after it from the orders that save holds.
// A game killed with SIGKILL once that save is in place does the same, without a second award.
// A game killed after the award and before any save lost the gems with the process: the server,
// still waiting for the confirmation, sends the finalised order again right after the next login,
// and that run awards it once. A fresh game stays offline until something needs the server (the
// buy does), so that test's player is a returning one, whose save has the link connect at start.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "peer.h"
#include "saves_file.h"
#include "support/game_instance.h"
#include "support/store_host.h"

namespace {

constexpr uint64_t kUser = 0x0110000100000123ull;
constexpr uint32_t kStoreApp = 271828;
constexpr int kLimitMs = 60000;  // any one wait
constexpr int kRunSeconds = 150;  // any one run; the instance's watchdog kills it past this

std::string caFile(const char* name) { return std::string(VARNOK_TEST_CA_DIR) + "/" + name; }

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// A fresh home world first shows its first card, which the player takes.
const char kFirstCardScript[] =
    "# a fresh home world's first card\n"
    "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n";

// In the loaded world the gems counter opens the store, the first slot's buy selects its bundle and
// confirm buys it. The counter is pressed as soon as it takes the press, however long start-up
// took; the pauses after it leave each step's animation room to finish: a confirm pressed in the
// frame after the buy is not taken.
const char kBuyScript[] =
    "# the home world's store, bought from as a player would\n"
    "hud root.mov_Gems\n"
    "after 3 hud root.mov_Store.mov_Wrapper.mov_StoreSlot01.mov_BubbleWrapper.btn_WrapperBuy.btn_Buy\n"
    "after 2 hud root.mov_Store.mov_Wrapper.mov_StoreSlot01.mov_BubbleWrapper.btn_WrapperConfirm.btn_Confirm\n";

// Card animations short, so that the script's taps find each step finished.
const char kTunables[] = "Scaleform_IsFastCardAnims,1\n";

class PurchaseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    gsp::Options options;
    options.certFile = caFile("localhost.pem");
    options.keyFile = caFile("localhost.key");
    // The server keeps the link up ("sta" false) and has its shop open.
    options.login = {{"off", "true"}, {"shop", "true"}, {"sta", "false"}};
    options.maxSeconds = 300;
    options.storeService = store_.address();
    options.storeAppId = kStoreApp;
    options.purchaseItems = {{gsp::ItemHash("GENERIC_GEM"), 2}};
    // A server sends a finalised order that was never confirmed again after each login.
    options.purchaseFault = gsp::PurchaseFault::ResendUnconfirmed;
    ASSERT_TRUE(peer_.Start(options));
  }

  std::unique_ptr<testsupport::GameInstance> makeGame() {
    auto game = std::make_unique<testsupport::GameInstance>();
    game->write(testsupport::kDemoTunablesFile, kTunables);
    // Only loopback and the test CA; the script of this test; the store's application id.
    game->append("app.qcf", "\n[ZYR]\nGameServerHost = \"localhost\"\nGameServerPort = " + std::to_string(peer_.Port()) +
                                "\nGameServerCaFile = \"raw://" + caFile("test-ca.pem") +
                                "\"\nTestScript = \"purchase.txt\"\n[Vantlet]\nStoreAppId = " +
                                std::to_string(kStoreApp) + "\n[connection]\nusehttpproxy = 0\n");
    return game;
  }
  bool start(testsupport::GameInstance& game) {
    return game.start({"VARNOK_STORE_SERVICE=" + store_.address(), "VARNOK_STORE_USER_ID=" + std::to_string(kUser),
                       "VARNOK_STORE_PERSONA=Ann", "VARNOK_STORE_RUNNING=1"},
                      kRunSeconds);
  }

  // A fresh home world played up to its first card and quit, which saves it; a returning
  // player's save has the link connect at every start.
  bool prepareHomeWorld(testsupport::GameInstance& game, bool returningPlayer) {
    game.write("purchase.txt", kFirstCardScript);
    if (!start(game) || !game.waitFor("TestScript: line 2 ran", kLimitMs)) return false;
    if (quit(game) != 0 || !std::filesystem::exists(game.file("state.bin"))) return false;
    return !returningPlayer || e2e::MarkReturningPlayer(game.file("state.bin"));
  }

  // On a prepared home world, runs the buying script up to the award; the order's id (0 when it
  // did not get there).
  uint64_t buyAndAward(testsupport::GameInstance& game, bool returningPlayer = false) {
    if (!prepareHomeWorld(game, returningPlayer)) return 0;
    game.write("purchase.txt", kBuyScript);
    // Each step gets a wait of its own, so a slow start-up on a busy machine cannot use up the
    // wait for the order.
    if (!start(game) || !game.waitFor("TestScript: line 2 ran", kLimitMs)) return 0;
    if (!game.waitFor("TestScript: line 4 ran", kLimitMs)) return 0;
    if (!peer_.WaitFor("IAP authorized", kLimitMs)) return 0;
    if (!game.waitFor("Gem award of", kLimitMs)) return 0;
    return peer_.Orders().empty() ? 0 : peer_.Orders().back();
  }
  bool confirmed(uint64_t order) const {
    for (uint64_t id : peer_.ConfirmedOrders())
      if (id == order) return true;
    return false;
  }
  std::string peerLog() const {
    std::string text = "peer:\n";
    for (const std::string& line : peer_.Log()) text += "  " + line + "\n";
    return text;
  }
  // The next run, with nothing to buy.
  bool restart(testsupport::GameInstance& game) {
    game.write("purchase.txt", "");
    return start(game);
  }
  // A clean quit: SIGTERM asks the game to quit, and it saves on its way out. Its exit code.
  static int quit(testsupport::GameInstance& game) {
    game.signal(SIGTERM);
    return game.waitExit(kLimitMs);
  }

  testsupport::StoreHost store_;
  gsp::Peer peer_;
};

TEST_F(PurchaseEndToEnd, TheStoreBuyIsAuthorisedFinalisedAwardedSavedAndConfirmedOnce) {
  auto game = makeGame();
  const uint64_t order = buyAndAward(*game);
  ASSERT_NE(order, 0u) << game->log() << game->output() << peerLog();
  const std::string id = std::to_string(order);
  EXPECT_TRUE(peer_.Saw("LOGIN_V2 " + hex(kUser) + " Ann")) << "the store's identity, from the environment";
  EXPECT_TRUE(peer_.Saw("TICKET verified " + hex(kUser))) << "the store service issued the ticket";
  EXPECT_TRUE(peer_.Saw("IAP purchase " + hex(kUser) + " 1x1 order " + id)) << "kind 0 with the first bundle";
  EXPECT_TRUE(peer_.Saw("STORE authorised " + id)) << "the store service authorised it for the buyer";
  EXPECT_TRUE(peer_.Saw("IAP authorized " + id)) << "kind 1 from the extension's queued order";
  EXPECT_NE(game->output().find("awaiting our auth"), std::string::npos) << "state 0 first";
  EXPECT_NE(game->log().find("Gem award of"), std::string::npos);
  EXPECT_NE(game->log().find(" / 2 gems"), std::string::npos) << "two GENERIC_GEM, one gem each";

  EXPECT_EQ(quit(*game), 0) << game->output();
  const std::string first = game->log();
  EXPECT_NE(first.find("SAVING: AcquisitionsV1", first.find("Gem award of")), std::string::npos)
      << "the quit's save holds the award";
  EXPECT_NE(first.find("Gain Gems : 2\n", first.find("Gem award of")), std::string::npos) << "the counter rose by two";
  EXPECT_FALSE(confirmed(order)) << "never before a save holds the gems";

  ASSERT_TRUE(restart(*game));
  ASSERT_TRUE(peer_.WaitFor("IAP confirm " + id, kLimitMs)) << game->log() << game->output();
  EXPECT_NE(game->log().find("1 store orders from the save wait for their confirmation"), std::string::npos);
  EXPECT_EQ(count(game->log(), "Gem award of"), 0) << "the saved award is not made again";
  EXPECT_EQ(peer_.ConfirmedOrders().size(), 1u);
  EXPECT_EQ(quit(*game), 0);
}

TEST_F(PurchaseEndToEnd, KilledAfterTheSaveAndBeforeTheConfirmationItConfirmsOnRestartWithoutASecondAward) {
  auto game = makeGame();
  const uint64_t order = buyAndAward(*game);
  ASSERT_NE(order, 0u) << game->log() << game->output() << peerLog();
  // The quit's save is watched on disk: once a new "state.bin" has been put in place the game dies.
  // While the save rotates, the name is briefly missing.
  const std::string state = game->file("state.bin");
  const auto written = [&state] {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(state, error);
    return error ? std::filesystem::file_time_type::min() : time;
  };
  const auto before = written();
  game->signal(SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  while ((written() == before || written() == std::filesystem::file_time_type::min()) &&
         game->waitExit(0) == testsupport::GameInstance::kStillRunning && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  game->kill();
  const auto after = written();
  ASSERT_TRUE(after != before && after != std::filesystem::file_time_type::min()) << game->output();
  EXPECT_FALSE(confirmed(order));

  ASSERT_TRUE(restart(*game));
  ASSERT_TRUE(peer_.WaitFor("IAP confirm " + std::to_string(order), kLimitMs)) << game->log() << peerLog();
  EXPECT_EQ(count(game->log(), "Gem award of"), 0) << "the saved award is not made again";
  EXPECT_EQ(peer_.ConfirmedOrders().size(), 1u);
}

TEST_F(PurchaseEndToEnd, KilledAfterTheAwardAndBeforeAnySaveItAwardsOnceOnRestartAndConfirms) {
  auto game = makeGame();
  const uint64_t order = buyAndAward(*game, true);
  ASSERT_NE(order, 0u) << game->log() << game->output() << peerLog();
  ASSERT_TRUE(game->waitFor("Gain Gems : 2", kLimitMs)) << game->log();
  EXPECT_EQ(game->kill(), 128 + SIGKILL);
  const std::string bought = game->log();
  ASSERT_EQ(bought.find("SAVING: ", bought.find("Gem award of")), std::string::npos) << "killed before any save";
  EXPECT_FALSE(confirmed(order));
  const std::string id = std::to_string(order);

  ASSERT_TRUE(restart(*game));
  ASSERT_TRUE(game->waitFor("Gem award of", kLimitMs)) << game->log() << game->output() << peerLog();
  EXPECT_TRUE(peer_.Saw("IAP resend " + id));
  EXPECT_NE(game->output().find("Order " + id + " waits until the save has been read"), std::string::npos)
      << "the server's repeat came right after the login, before the save was read";
  EXPECT_NE(game->log().find(" / 2 gems"), std::string::npos);
  EXPECT_EQ(quit(*game), 0);
  const std::string awarded = game->log();
  EXPECT_EQ(count(awarded, "Gem award of"), 1);
  EXPECT_NE(awarded.find("SAVING: AcquisitionsV1", awarded.find("Gem award of")), std::string::npos)
      << "the quit's save holds the award";

  // Confirmed once a save holds the gems: by a save of that run, or else by the next run from the
  // orders the quit's save holds.
  ASSERT_TRUE(restart(*game));
  ASSERT_TRUE(peer_.WaitFor("IAP confirm " + id, kLimitMs)) << game->log() << peerLog();
  EXPECT_EQ(count(game->log(), "Gem award of"), 0) << "the saved award is not made again";
  EXPECT_EQ(peer_.ConfirmedOrders().size(), 1u);
  EXPECT_EQ(quit(*game), 0);
}

}  // namespace
