// The store lobby through which two players meet, run by the store pump in the test world with a
// scripted store extension and the session on the in-memory room network: the host creates a
// lobby, invites and hands over to the hub; the guest takes an invitation, joins and joins the
// session again until both players are active; and every way the lobby ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/game_log.h"
#include "multiplayer/session.h"
#include "room_client/room_client.h"
#include "store_fixture.h"
#include "support/demo_data.h"
#include "support/test_world.h"

namespace {

using storetest::g_store;

// The upper 32 bits are set in both ids, so an id cut to 32 bits on its way through the pump fails
// the comparisons below. The log prints them as 16 hex digits with leading zeros.
constexpr uint64_t kLobby = 0x0184000000000031ull;
constexpr uint64_t kFriend = 0x0110000100000777ull;

// Each test plays the store by writing g_store, answers the game's questions through
// world().fakes(), and then runs frames with pump(). Nothing happens between frames, so a changed
// answer shows its effect only after the next pump().
class StoreLobby : public testsupport::GameTest {
 protected:
  void SetUp() override {
    // g_store is one global for the whole test program. Without a fresh one, the call counts and
    // lobby answers of the previous test would leak into this one.
    g_store = storetest::FakeStore{};
    network_ = std::make_unique<room::MemoryNetwork>();
    room::UseMemoryNetwork(network_.get());
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &storetest::fakeExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
  }
  void TearDown() override {
    // The order matters: the session is reset while its network still exists, then the room client
    // lets go of the raw pointer, and only then is the network destroyed.
    SessionReset();
    room::UseMemoryNetwork(nullptr);
    network_.reset();
    LogClose();
  }
  // Gives the session at most ten rounds to connect and leaves the world clock alone, so no lobby
  // wait runs down here. A failed ASSERT returns from this helper only; the calling test carries
  // on.
  void connectSession() {
    if (!GetSessionObject()) CreateNetwork();
    for (int i = 0; i < 10 && !SessionIsConnected(); ++i) {
      NetworkGetState();
      NetworkUpdate();
    }
    ASSERT_TRUE(SessionIsConnected());
  }
  // One frame of the pump; the clock moves on by ms.
  void pump(double ms = 100) {
    // The update runs before the clock moves, so the first frame sees the starting time and frame
    // n sees (n - 1) * ms after it.
    SteamUpdate(0);
    world().advance(ms);
  }
  // Counts every occurrence in the game log, even several on one line, whereas printedCount()
  // counts debug lines and takes a line once however often the text is in it.
  int logged(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  int printedCount(const std::string& text) {
    int n = 0;
    for (const std::string& line : world().debugLines()) n += line.find(text) != std::string::npos;
    return n;
  }

  std::unique_ptr<room::MemoryNetwork> network_;
};

TEST_F(StoreLobby, TheHostCreatesALobbyInvitesOnceAndHandsOverToTheHubWhenTheGuestIsIn) {
  connectSession();
  world().fakes().answer("IsMultiplayerLobbyRequested", 1);
  // The fake answer stays 1 until someone changes it. Turning it to 0 when the pump clears the
  // request makes it a single request, as otherwise later frames would find it still standing.
  world().fakes().onCall("ClearMultiplayerLobbyRequest",
                         [this] { world().fakes().answer("IsMultiplayerLobbyRequested", 0); });
  pump();
  EXPECT_EQ(g_store.createLobby, 1);
  EXPECT_EQ(g_store.leaveLobby, 1) << "an earlier lobby is left first";
  EXPECT_STREQ(GetStoreLobbyStatus(), "FLHND[0]000000{00000");
  EXPECT_EQ(logged("Steam: Creating lobby 0 (leave may be called before this)"), 1);
  pump();
  EXPECT_TRUE(world().saw("Steam: waiting for lobby create"));
  EXPECT_EQ(g_store.overlays, 0);

  // Until here the fake reported an invalid lobby, which held the host in its wait. Now the lobby
  // exists with the host as its only member, and two frames are run so that a repeated overlay or
  // count line would be noticed.
  g_store.lobbyInvalid = false;
  g_store.lobbyId = kLobby;
  g_store.memberCount = 1;
  pump();
  pump();
  EXPECT_EQ(GetStoreCurrentLobby(), kLobby);
  EXPECT_EQ(g_store.overlays, 1) << "the invitation overlay opens once";
  EXPECT_EQ(printedCount("LOBBYCOUNT: 1"), 1);

  // The second member starts the hub, but only one player is active yet. The 50 frames cover 5
  // seconds, longer than the guest's two-second rejoin interval, so a host that wrongly rejoined
  // would show up in the log.
  g_store.memberCount = 2;
  world().fakes().answer("GetActivePlayerCount", 1);
  for (int i = 0; i < 50; ++i) pump();
  EXPECT_EQ(world().fakes().calls("StartMultiplayerHubSession"), 1);
  EXPECT_EQ(world().fakes().lastArgs("StartMultiplayerHubSession")[0], 1.0) << "as the host";
  EXPECT_EQ(logged("Starting Lobby as HOST"), 1);
  EXPECT_EQ(logged("Attempting to JOIN again"), 0) << "the host waits";
  EXPECT_TRUE(IsStoreLobbyActive());

  world().fakes().answer("GetActivePlayerCount", 2);
  world().fakes().answer("GetSessionPlayerCount", 2);
  // Creating the lobby has already counted one leave, so the check is made against the count just
  // before the closing frame.
  const int leaves = g_store.leaveLobby;
  pump();
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_EQ(g_store.leaveLobby, leaves + 1);
  EXPECT_EQ(logged("Got enough players, leave steam Lobby. 2/2"), 1);
}

// A start the store cannot serve ends in the panel's connection error, once, instead of a search
// without end: at once when the store is off, after the wait when the session never connects.
class StoreLobbyRefused : public StoreLobby {
 protected:
  void startAndExpectOneConnectionError(bool storeOff) {
    // With present off, fakeExtGetHash refuses the table, so the pump gets no store functions at
    // all. It must be set before the first pump().
    g_store.present = !storeOff;
    world().fakes().answer("IsMultiplayerLobbyRequested", 1);
    world().fakes().onCall("ClearMultiplayerLobbyRequest",
                           [this] { world().fakes().answer("IsMultiplayerLobbyRequested", 0); });
    pump();
    if (!storeOff) {
      EXPECT_EQ(world().fakes().calls("MultiplayerPanelQueueEvent"), 0) << "the session may still connect";
      // Ten frames of 100 ms make one second, so this runs the full wait plus 2 seconds. No test
      // of this class calls connectSession(), which is why the session stays unconnected.
      for (int i = 0; i < 10 * STORE_LOBBY_CREATE_WAIT_S + 20; ++i) pump();
    }
    EXPECT_EQ(world().fakes().calls("MultiplayerPanelQueueEvent"), 1);
    EXPECT_EQ(world().fakes().lastArgs("MultiplayerPanelQueueEvent")[0], 4.0);
    EXPECT_EQ(g_store.createLobby, 0);
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_EQ(world().fakes().calls("MultiplayerPanelQueueEvent"), 1) << "the request was taken";
  }
};

TEST_F(StoreLobbyRefused, AStartWithTheStoreOffEndsInOneConnectionErrorAtOnce) {
  startAndExpectOneConnectionError(true);
}

TEST_F(StoreLobbyRefused, AStartWhoseSessionNeverConnectsEndsInOneConnectionErrorAfterTheWait) {
  startAndExpectOneConnectionError(false);
}

TEST_F(StoreLobby, TheGuestJoinsOnceLoadedAndJoinsTheSessionAgainEveryTwoSecondsUntilBothAreActive) {
  testsupport::CopyDemoData(world().folder().path());
  g_store.joinRequestPending = true;
  g_store.requestFriend = kFriend;
  g_store.requestLobby = kLobby;
  pump();
  EXPECT_EQ(logged("Have a friend request waiting... lobbyID 0184000000000031 (friend 0110000100000777)"), 1);
  EXPECT_TRUE(world().saw("waiting to finish loading"));
  EXPECT_EQ(g_store.joins, 0);

  // The first frame already took the invitation out of the fake, which hands it over only once.
  // The join below therefore proves that the pump kept the lobby id while the world was loading.
  ASSERT_TRUE(world().bootWorld());
  connectSession();
  pump();
  EXPECT_EQ(g_store.joins, 1);
  EXPECT_EQ(g_store.joinedLobby, kLobby);
  EXPECT_TRUE(IsStoreLobbyActive());

  g_store.lobbyInvalid = false;
  g_store.lobbyId = kLobby;
  g_store.memberCount = 2;
  world().fakes().answer("GetActivePlayerCount", 1);
  pump();
  EXPECT_EQ(world().fakes().lastArgs("StartMultiplayerHubSession")[0], 0.0) << "as the guest";
  EXPECT_EQ(logged("Starting Lobby as JOIN"), 1);
  // 10 seconds: a new join after more than 2 seconds each time, so three of them.
  for (int i = 0; i < 100; ++i) pump(100);
  EXPECT_EQ(logged("Attempting to JOIN again"), 3);
  EXPECT_TRUE(IsSessionJoinRequested());

  world().fakes().answer("GetActivePlayerCount", 2);
  pump();
  EXPECT_FALSE(IsStoreLobbyActive());
}

TEST_F(StoreLobby, AnInvitationDuringASessionIsLoggedAndDropped) {
  // Being in a session already is what makes the pump refuse. The second frame shows that the
  // invitation is gone and not reported again.
  connectSession();
  JoinSession();
  g_store.joinRequestPending = true;
  g_store.requestFriend = kFriend;
  g_store.requestLobby = kLobby;
  pump();
  pump();
  EXPECT_EQ(logged("But can't join as I am already in game "), 1);
  EXPECT_EQ(GetStorePendingJoinLobby(), 0u);
  EXPECT_EQ(g_store.joins, 0);
}

TEST_F(StoreLobby, ALobbyThatIsNeverCreatedIsGivenUpAfterThirtySeconds) {
  connectSession();
  world().fakes().answer("IsMultiplayerLobbyRequested", 1);
  world().fakes().onCall("ClearMultiplayerLobbyRequest",
                         [this] { world().fakes().answer("IsMultiplayerLobbyRequested", 0); });
  pump();
  // The lobby was requested at 0 s, so the last of these frames runs at 29.0 s, just inside the
  // wait. The 30 frames further down reach 32.0 s, past its end.
  for (int i = 0; i < 290; ++i) pump(100);
  EXPECT_TRUE(IsStoreLobbyActive()) << "still within the wait";
  EXPECT_EQ(printedCount("Steam: waiting for lobby create"), 1) << "a wait of every frame is said once";
  for (int i = 0; i < 30; ++i) pump(100);
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_STREQ(GetStoreLobbyStatus(), "-_H_D[0]000000{00000");
  EXPECT_EQ(world().fakes().calls("MultiplayerPanelQueueEvent"), 1);
  EXPECT_EQ(world().fakes().lastArgs("MultiplayerPanelQueueEvent")[0], 4.0);
}

TEST_F(StoreLobby, AFailedJoinClearsTheLobby) {
  testsupport::CopyDemoData(world().folder().path());
  SetPendingJoinLobby(kLobby);
  ASSERT_TRUE(world().bootWorld());
  connectSession();
  pump();
  // Makes sure the join really began; otherwise the inactive lobby expected below would prove
  // nothing.
  ASSERT_TRUE(IsStoreLobbyActive());
  g_store.joinFailed = true;
  pump();
  EXPECT_FALSE(IsStoreLobbyActive());
  EXPECT_TRUE(world().saw("Steam: Join failed"));
}

}  // namespace

namespace {

TEST_F(StoreLobby, ALobbyGivenOnTheCommandLineIsJoinedAsTheGuestAfterTheFirstLevelStart) {
  testsupport::CopyDemoData(world().folder().path());
  // Set before the boot on purpose: the pending id has to outlive the level start, and so does the
  // guest role that goes with it.
  SetPendingJoinLobby(kLobby);
  ASSERT_TRUE(world().bootWorld());  // its level start clears every lobby mark
  connectSession();
  pump();
  ASSERT_EQ(g_store.joinedLobby, kLobby);
  g_store.lobbyInvalid = false;
  g_store.lobbyId = kLobby;
  g_store.memberCount = 2;
  pump();
  // Must hold before the arguments are read, since lastArgs has a first element to look at only if
  // the call was made.
  ASSERT_EQ(world().fakes().calls("StartMultiplayerHubSession"), 1);
  EXPECT_EQ(world().fakes().lastArgs("StartMultiplayerHubSession")[0], 0.0) << "as the guest, never a second host";
}

}  // namespace
