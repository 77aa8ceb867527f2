// A store purchase end to end, as a player meets it: the game's own code in-process with the real
// store extension behind its table, the store service and the game-server peer on 127.0.0.1. The
// player buys a bundle, the store authorises it, the server finalises it, the panel awards the
// gems and the order is confirmed only once a save holds them; a game killed between that save
// and the confirmation awards nothing twice when it starts again, and one killed before any save
// held the award gets it once from the order the server sends again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/save/file_faults.h"
#include "multiplayer/session.h"
#include "online/transactions.h"
#include "room_client/room_client.h"
#include "save/save_file.h"
#include "store_api.h"
#include "real_store.h"
#include "store_fixture.h"
#include "store_wire.h"
#include "support/store_host.h"
#include "vantlet.h"

namespace {

using storetest::FakeStorePanel;
using storetest::realExtGetHash;

constexpr uint64_t kUser = 0x0110000100000123ull;
constexpr uint64_t kGuest = 0x0110000100000456ull;

// Postings of a type: runs of one type merge into one record that counts them.
int countType(int32_t type) {
  int n = 0;
  for (const Transaction& t : GetTransactionChain())
    if (t.type == type) n += t.count;
  return n;
}

class StoreEndToEnd : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(store_.ok());
    storetest::UseStoreService(store_.address(), kUser, "Ann");
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &realExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    startGame();

    gsp::Options options;
    options.certFile = linktest::caFile("localhost.pem");
    options.keyFile = linktest::caFile("localhost.key");
    options.login = {{"off", "true"}};
    options.maxSeconds = 60;
    options.storeService = store_.address();
    options.storeAppId = StoreAppId();
    options.purchaseItems = {{gsp::ItemHash("GENERIC_GEM"), 2}};
    ASSERT_TRUE(peer_.Start(options));
    harness::g_settings["ZYR/GameServerPort"] = std::to_string(peer_.Port());
  }
  void TearDown() override {
    storetest::EndRealStore();
    LinkTest::TearDown();
  }

  // A start of the game and of the store extension beside it, as the loader makes them, up to
  // boot step 0.
  void startGameBeforeBoot() {
    VantletReset();
    ASSERT_EQ(VantletInit(), 0);
    ASSERT_NE(VantletAgent(), nullptr);
    RegisterChunkLoader("currencyDatav1", LoadCurrencyData);
    RegisterChunkSaver("currencyDatav1", SaveCurrencyData);
    RegisterChunkLoader(IAP_ORDERS_CHUNK, LoadIapOrders);
    RegisterChunkSaver(IAP_ORDERS_CHUNK, SaveIapOrders);
  }
  void startGame() {
    startGameBeforeBoot();
    StartStoreService();
  }
  // As the game starts: the link logs in while the boot is loading, the server sends its
  // unconfirmed order again at once, and only then do boot step 0 and the first level's save read
  // come. The resent order has arrived and waits for the save.
  bool restartLoggingInBeforeTheSaveIsRead(uint64_t order) {
    startGameBeforeBoot();
    if (!pumpOnline() || !peer_.WaitFor("IAP resend " + std::to_string(order), 5000)) return false;
    if (!pumpUntil([this] { return printed("calling callbacks for 26."); })) return false;
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_FALSE(HasAwardedIapItem()) << "nothing is awarded before the save is read";
    StartStoreService();
    ReadSaveFile();
    return true;
  }
  // The process ends without a goodbye: nothing of the game or the extension survives but files.
  void killGame() {
    VantletTerminate();
    SteamAPI_Shutdown();
    peer_.DropClient();
    GameResetAll();
    harness::g_output.clear();
  }

  void pump(int64_t stepMs = 1) {
    SteamUpdate(0);
    linktest::g_utcMs += stepMs;
  }
  bool pumpUntil(const std::function<bool()>& done, int realMs = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }
  bool pumpOnline() {
    restoreOnlineFlags();
    StartGameServerLink();
    return pumpUntil([] { return GetGameServerLinkState() == LINK_ONLINE && GameServerSettingsReceived(); });
  }
  // The player buys bundle 7 and the panel awards what the server finalised; the order's id.
  uint64_t buyAndAward(FakeStorePanel& panel) {
    int32_t bundle = 7, count = 1;
    SendIapPurchaseRequest(1, &bundle, &count);
    EXPECT_TRUE(pumpUntil([] { return HasAwardedIapItem(); }));
    panel.update();
    return peer_.Orders().empty() ? 0 : peer_.Orders().back();
  }
  // After a restart whose save holds none of the order's gems: the server sends the order again as
  // the game logs in, and the panel awards it once.
  void restartAndAwardTheResentOrderOnce(uint64_t order) {
    FakeStorePanel after;
    ASSERT_TRUE(restartLoggingInBeforeTheSaveIsRead(order));
    EXPECT_EQ(GetGems(), 0) << "the save holds no gems of the order";
    ASSERT_TRUE(pumpUntil([&] {
      after.update();
      return after.gems != 0;
    }));
    for (int i = 0; i < 50; ++i) {
      pump();
      after.update();
    }
    EXPECT_EQ(after.gems, 2) << "awarded once";
    EXPECT_EQ(GetGems(), 2);
    EXPECT_EQ(countType(TRT_IAP), 1);
  }
  // The room session on an in-memory network of the test's, connected as a search needs it.
  static void connectSession(room::MemoryNetwork* network) {
    room::UseMemoryNetwork(network);
    CreateNetwork();
    for (int i = 0; i < 10 && !SessionIsConnected(); ++i) {
      NetworkGetState();
      NetworkUpdate();
    }
    ASSERT_TRUE(SessionIsConnected());
  }
  bool confirmed(uint64_t order) const {
    for (uint64_t id : peer_.ConfirmedOrders())
      if (id == order) return true;
    return false;
  }

  testsupport::StoreHost store_;
};

TEST_F(StoreEndToEnd, APurchaseIsAuthorisedFinalisedAwardedAndConfirmedAfterTheNextSave) {
  ASSERT_TRUE(pumpOnline());
  EXPECT_TRUE(peer_.Saw("LOGIN_V2 0110000100000123 Ann"));
  ASSERT_TRUE(peer_.WaitFor("TICKET", 5000));
  EXPECT_TRUE(peer_.Saw("TICKET verified 0110000100000123")) << "the store service issued the ticket to this player";

  FakeStorePanel panel;
  const uint64_t order = buyAndAward(panel);
  ASSERT_NE(order, 0u);
  EXPECT_TRUE(peer_.Saw("IAP purchase 0110000100000123 7x1 order " + std::to_string(order)));
  EXPECT_TRUE(printed("awaiting our auth"));
  EXPECT_TRUE(peer_.Saw("STORE authorised " + std::to_string(order)));
  EXPECT_TRUE(peer_.Saw("IAP authorized " + std::to_string(order)));
  EXPECT_EQ(panel.gems, 2);
  EXPECT_EQ(GetGems(), 2);
  EXPECT_EQ(countType(TRT_IAP), 1);
  // The wallet books no record for a store reward: the next checkpoint's state carries the gems.
  MarkTransactionCheckpoint();
  EXPECT_EQ(GetLastPostedTransactionState().gems, 2);

  for (int i = 0; i < 100; ++i) pump();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(confirmed(order)) << "not before a save holds the gems";
  WriteSaveFile();
  ASSERT_TRUE(pumpUntil([&] { return confirmed(order); }));
  EXPECT_EQ(peer_.ConfirmedOrders().size(), 1u);
}

struct RestartCase {
  const char* name;
  gsp::PurchaseFault fault;
  bool loginBeforeTheSaveIsRead;
};

TEST_F(StoreEndToEnd, AGameKilledBetweenTheSaveAndTheConfirmationConfirmsOnRestartAndAwardsOnce) {
  const RestartCase cases[] = {
      {"the server waits", gsp::PurchaseFault::None, false},
      {"the server sends the finalised order again", gsp::PurchaseFault::ResendUnconfirmed, false},
      {"the server sends it again before the save is read", gsp::PurchaseFault::ResendUnconfirmed, true},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool serverSendsAgain = c.fault == gsp::PurchaseFault::ResendUnconfirmed;
    std::remove((folder_.path() + "/state.bin").c_str());
    std::remove((folder_.path() + "/state.back").c_str());
    peer_.SetPurchase(true, {{gsp::ItemHash("GENERIC_GEM"), 2}}, c.fault);
    ASSERT_TRUE(pumpOnline());
    FakeStorePanel panel;
    const uint64_t order = buyAndAward(panel);
    ASSERT_EQ(GetGems(), 2);
    WriteSaveFile();  // the save is written; the process dies before the next pump
    killGame();

    FakeStorePanel after;
    if (c.loginBeforeTheSaveIsRead) {
      ASSERT_TRUE(restartLoggingInBeforeTheSaveIsRead(order));
      EXPECT_EQ(GetGems(), 2);
    } else {
      startGame();
      ReadSaveFile();
      EXPECT_EQ(GetGems(), 2);
      EXPECT_EQ(IapUnconfirmedOrderCount(), 1);
      ASSERT_TRUE(pumpOnline());
    }
    if (serverSendsAgain) {
      ASSERT_TRUE(pumpUntil([&] {
        after.update();
        return confirmed(order);
      }));
      EXPECT_TRUE(printed("was awarded before"));
    } else {
      for (int i = 0; i < 50; ++i) pump();
      EXPECT_FALSE(confirmed(order)) << "restored orders wait for this run's first save";
      WriteSaveFile();
      ASSERT_TRUE(pumpUntil([&] { return confirmed(order); }));
    }
    for (int i = 0; i < 50; ++i) {
      pump();
      after.update();
    }
    EXPECT_EQ(after.gems, 0) << "nothing awarded twice";
    EXPECT_EQ(GetGems(), 2);
    EXPECT_EQ(IapUnconfirmedOrderCount(), 0);
    killGame();
    startGame();
  }
}

TEST_F(StoreEndToEnd, AGameKilledAfterTheAwardAndBeforeAnySaveAwardsTheOrderTheServerSendsAgainOnce) {
  peer_.SetPurchase(true, {{gsp::ItemHash("GENERIC_GEM"), 2}}, gsp::PurchaseFault::ResendUnconfirmed);
  ASSERT_TRUE(pumpOnline());
  WriteSaveFile();  // the world as saved before the purchase
  FakeStorePanel panel;
  const uint64_t order = buyAndAward(panel);
  ASSERT_EQ(GetGems(), 2);
  killGame();  // the award dies with the process

  ASSERT_NO_FATAL_FAILURE(restartAndAwardTheResentOrderOnce(order));
  EXPECT_FALSE(confirmed(order)) << "not before a save holds the gems";

  WriteSaveFile();
  ASSERT_TRUE(pumpUntil([&] { return confirmed(order); }));
  EXPECT_EQ(peer_.ConfirmedOrders().size(), 1u);
}

// A save that fails once its savers have run (a full disk at the flush, a rename refused) holds no
// award: the order stays unconfirmed, so a game that then dies gets the order again from the server
// and awards it once; only the next save that is put in place confirms it.
TEST_F(StoreEndToEnd, AFailedSaveConfirmsNothingAndAfterACrashTheOrderIsAwardedOnceAndConfirmedByTheNextGoodSave) {
  testsupport::TestTable faulty(false);
  filefaults::addEntries(faulty);
  ASSERT_EQ(QxAppBindLoaderTable(faulty.table()), nullptr);
  peer_.SetPurchase(true, {{gsp::ItemHash("GENERIC_GEM"), 2}}, gsp::PurchaseFault::ResendUnconfirmed);
  ASSERT_TRUE(pumpOnline());
  ASSERT_TRUE(WriteSaveFile());  // the world as saved before the purchase
  FakeStorePanel panel;
  const uint64_t order = buyAndAward(panel);
  ASSERT_NE(order, 0u);
  ASSERT_EQ(GetGems(), 2);

  using filefaults::Fault;
  const std::pair<const char*, filefaults::Plan> failures[] = {
      {"the disk is full at the flush", {Fault::FlushTemporary}},
      {"state.bin cannot become state.back", {Fault::Replace, "state.bin", "state.back"}},
  };
  for (const auto& [name, plan] : failures) {
    SCOPED_TRACE(name);
    filefaults::arm(plan);
    EXPECT_FALSE(WriteSaveFile());
    filefaults::disarm();
    for (int i = 0; i < 100; ++i) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_FALSE(confirmed(order)) << "no save holds the gems";
    EXPECT_EQ(IapUnconfirmedOrderCount(), 1);
  }
  killGame();

  ASSERT_NO_FATAL_FAILURE(restartAndAwardTheResentOrderOnce(order));
  EXPECT_FALSE(confirmed(order));

  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(pumpUntil([&] { return confirmed(order); }));
  for (int i = 0; i < 50; ++i) pump();
  EXPECT_EQ(peer_.ConfirmedOrders(), std::vector<uint64_t>{order}) << "confirmed once";
}

// A save whose folder could not be synced stands, but a power cut may still take its rename back
// and with it the award: the order stays unconfirmed, also when the save held it from the run
// before, and the next save whose folder sync succeeds confirms it once.
TEST_F(StoreEndToEnd, ASaveWhoseFolderSyncFailedConfirmsNothingAndTheNextSyncedSaveConfirms) {
  testsupport::TestTable faulty(false);
  filefaults::addEntries(faulty);
  ASSERT_EQ(QxAppBindLoaderTable(faulty.table()), nullptr);
  ASSERT_TRUE(pumpOnline());
  FakeStorePanel panel;
  const uint64_t order = buyAndAward(panel);
  ASSERT_NE(order, 0u);
  ASSERT_EQ(GetGems(), 2);
  const auto unsyncedSaveConfirmsNothing = [&] {
    filefaults::arm({filefaults::Fault::SyncFolder});
    EXPECT_TRUE(WriteSaveFile()) << "the save stands";
    filefaults::disarm();
    for (int i = 0; i < 100; ++i) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_FALSE(confirmed(order));
    EXPECT_EQ(IapUnconfirmedOrderCount(), 1);
  };
  {
    SCOPED_TRACE("the order awarded in this run");
    unsyncedSaveConfirmsNothing();
  }
  // The unsynced save is on disk: the next start reads the gems and the order from it.
  killGame();
  startGame();
  ReadSaveFile();
  EXPECT_EQ(GetGems(), 2);
  ASSERT_TRUE(pumpOnline());
  {
    SCOPED_TRACE("the order restored from the save");
    unsyncedSaveConfirmsNothing();
  }

  ASSERT_TRUE(WriteSaveFile());
  ASSERT_TRUE(pumpUntil([&] { return confirmed(order); }));
  for (int i = 0; i < 50; ++i) pump();
  EXPECT_EQ(peer_.ConfirmedOrders(), std::vector<uint64_t>{order}) << "confirmed once";
  EXPECT_EQ(IapUnconfirmedOrderCount(), 0);
}

// Two store identities: this game hosts, and a second player (the test's own connection to the
// store service) joins the lobby from the invitation.
TEST_F(StoreEndToEnd, TwoStoreIdentitiesMeetInALobbyAndTheHostHandsOverToTheHub) {
  room::MemoryNetwork network;
  ASSERT_NO_FATAL_FAILURE(connectSession(&network));
  fakes_.answer("IsMultiplayerLobbyRequested", 1);
  fakes_.onCall("ClearMultiplayerLobbyRequest", [this] { fakes_.answer("IsMultiplayerLobbyRequested", 0); });
  ASSERT_TRUE(pumpUntil([] { return GetStoreCurrentLobby() != 0; }));
  const uint64_t lobby = GetStoreCurrentLobby();
  // The overlay's request goes out on the game's store link without waiting for its reply, so the
  // service records it once its own thread has read the line.
  EXPECT_TRUE(pumpUntil([this] {
    return store_.control("overlays " + std::to_string(kUser)).find("LobbyInvite") != std::string::npos;
  })) << "the host's game asked for the invitation overlay";
  EXPECT_EQ(fakes_.calls("StartMultiplayerHubSession"), 0) << "alone in the lobby";

  storewire::Request hello;
  hello.op = storewire::Op::Hello;
  hello.user = kGuest;
  hello.persona = "Bob";
  store_.request(77, storewire::WriteRequest(hello));
  storewire::Request join;
  join.op = storewire::Op::JoinLobby;
  join.lobby = lobby;
  store_.request(77, storewire::WriteRequest(join));
  ASSERT_TRUE(pumpUntil([this] { return fakes_.calls("StartMultiplayerHubSession") == 1; }));
  EXPECT_EQ(fakes_.lastArgs("StartMultiplayerHubSession")[0], 1.0) << "as the host";
  EXPECT_EQ(store_.control("members " + std::to_string(lobby)), "ok 2");
  EXPECT_TRUE(printed("LOBBYCOUNT: 2"));
  for (int i = 0; i < 20; ++i) pump();
  EXPECT_EQ(printedCount("Created a lobby and set lobbydata"), 1) << "the extension's news is printed once";
  SessionReset();
  room::UseMemoryNetwork(nullptr);
}

// Two other players connected to the store: the service cannot tell which one is the friend, so it
// invites nobody and refuses the overlay with its reason, which the host's game writes in its log;
// neither other player is invited, and the overlay's own result stays the 0 the panel reads.
TEST_F(StoreEndToEnd, WithTwoOtherPlayersConnectedTheInvitationIsRefusedAndTheHostsLogSaysWhy) {
  room::MemoryNetwork network;
  ASSERT_NO_FATAL_FAILURE(connectSession(&network));
  const uint32_t others[] = {77, 78};
  for (uint32_t connection : others) {
    storewire::Request hello;
    hello.op = storewire::Op::Hello;
    hello.user = kGuest + connection;
    hello.persona = "Other";
    ASSERT_EQ(store_.request(connection, storewire::WriteRequest(hello)).rfind("{\"ok\":true", 0), 0u);
  }
  fakes_.answer("IsMultiplayerLobbyRequested", 1);
  fakes_.onCall("ClearMultiplayerLobbyRequest", [this] { fakes_.answer("IsMultiplayerLobbyRequested", 0); });
  const std::string reason = "the invitation was not sent: 2 other players are connected to the store";
  ASSERT_TRUE(pumpUntil([&] { return logText().find("store client: request refused: " + reason) != std::string::npos; }))
      << logText();
  EXPECT_NE(GetStoreCurrentLobby(), 0u) << "the lobby stands, waiting for a friend";
  EXPECT_TRUE(printed("Steam: ActiviteFriendsDialog 0"));
  EXPECT_NE(store_.control("overlays " + std::to_string(kUser)).find("LobbyInvite"), std::string::npos)
      << "the host's game asked for the invitation overlay";
  storewire::Request poll;
  poll.op = storewire::Op::Poll;
  for (uint32_t connection : others) {
    const std::string records = store_.request(connection, storewire::WriteRequest(poll));
    EXPECT_EQ(records.find("333"), std::string::npos) << "nobody is invited: " << records;
  }
  SessionReset();
  room::UseMemoryNetwork(nullptr);
}

}  // namespace
