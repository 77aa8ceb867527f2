// The entries of the store extension's table over a store service on loopback: the start, the
// hand-over to the UI thread, the extension log, join requests, orders, lobbies and their failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "store_world.h"

namespace {

using storetest::kFriend;
using storetest::kUser;
using storetest::StoreWorld;

std::string hex16(uint64_t v, bool upper) {
  char text[17];
  std::snprintf(text, sizeof text, upper ? "%016" PRIX64 : "%016" PRIx64, v);
  return text;
}

// ---- start ----------------------------------------------------------------------------------------

TEST_F(StoreWorld, WithoutAServiceInitFailsAndTheEntriesGiveTheirNoAgentValues) {
  storetest::setIdentity("", kUser, "Ann");
  EXPECT_EQ(VantletInit(), 1);
  EXPECT_EQ(VantletAgent(), nullptr);
  EXPECT_EQ(takeLog(), "Vantlet : Init\nVantlet : Steam must be running to play the game \n");
  EXPECT_EQ(runCallbacks(), 1);
  EXPECT_EQ(entry<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID)(), 1);
  EXPECT_EQ(entry<VantletGetLobbyIdFn>(STORE_SLOT_GET_LOBBY_ID)(), 0u);
  EXPECT_EQ(entry<VantletGetLobbyMemberCountFn>(STORE_SLOT_GET_LOBBY_MEMBER_COUNT)(), 0);
  EXPECT_EQ(entry<VantletLobbyJoinFailedFn>(STORE_SLOT_LOBBY_JOIN_FAILED)(), 0);
  EXPECT_EQ(entry<VantletGetAuthTicketFn>(STORE_SLOT_GET_AUTH_TICKET)(), nullptr);
  EXPECT_EQ(entry<VantletGetAuthTicketSizeFn>(STORE_SLOT_GET_AUTH_TICKET_SIZE)(), 0u);
  EXPECT_EQ(entry<VantletGetUserIdFn>(STORE_SLOT_GET_USER_ID)(), 0u);
  EXPECT_EQ(entry<VantletGetPersonaNameFn>(STORE_SLOT_GET_PERSONA_NAME)(), nullptr);
  EXPECT_EQ(entry<VantletActivateOverlayFn>(STORE_SLOT_ACTIVATE_OVERLAY)("LobbyInvite"), 0);
  EXPECT_EQ(entry<VantletJoinLobbyFn>(STORE_SLOT_JOIN_LOBBY)(0x0000000200000001ull), 1);
  EXPECT_EQ(takeLog(), "Vantlet : cannot join lobby, no steam\n");
  EXPECT_EQ(entry<VantletNoOpFn>(STORE_SLOT_NO_OP)(1, 2, 3, 4), 1);
}

TEST_F(StoreWorld, TheServiceCanRefuseTheStartAndBadSettingsAreRefused) {
  EXPECT_EQ(host_.control("refuse-init on"), "ok refuse-init on");
  EXPECT_EQ(VantletInit(), 1);
  EXPECT_EQ(host_.control("refuse-init off"), "ok refuse-init off");
  for (const char* address : {"10.0.0.1:80", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:99999", "localhost:80"}) {
    storetest::setIdentity(address, kUser, "Ann");
    EXPECT_EQ(VantletInit(), 1) << address;
  }
  storetest::setIdentity(host_.address(), kUser, "Ann");
  ::setenv("VARNOK_STORE_USER_ID", "not a number", 1);
  EXPECT_EQ(VantletInit(), 1);
  storetest::setIdentity(host_.address(), kUser, "Ann");
  EXPECT_EQ(VantletInit(), 0);
}

TEST_F(StoreWorld, TheStartGivesIdentityAndATicketTheGameServerCanVerify) {
  start();
  EXPECT_EQ(entry<VantletGetUserIdFn>(STORE_SLOT_GET_USER_ID)(), kUser);
  EXPECT_STREQ(entry<VantletGetPersonaNameFn>(STORE_SLOT_GET_PERSONA_NAME)(), "Ann");
  const uint32_t size = entry<VantletGetAuthTicketSizeFn>(STORE_SLOT_GET_AUTH_TICKET_SIZE)();
  const auto* ticket = static_cast<const uint8_t*>(entry<VantletGetAuthTicketFn>(STORE_SLOT_GET_AUTH_TICKET)());
  ASSERT_GT(size, 0u);
  ASSERT_NE(ticket, nullptr);
  // The client made the ticket and gave it to the service without waiting for the reply: the
  // service answers for it once its own thread has read the line.
  storewire::Request verify;
  verify.op = storewire::Op::VerifyTicket;
  verify.ticket.assign(reinterpret_cast<const char*>(ticket), size);
  storewire::Reply reply;
  std::string error;
  EXPECT_TRUE(pumpUntil([&] {
    return storewire::ParseReply(host_.request(900, storewire::WriteRequest(verify)), &reply, &error) && reply.ok;
  })) << error << reply.error;
  EXPECT_EQ(reply.user, kUser);
  verify.ticket[0] ^= 1;
  ASSERT_TRUE(storewire::ParseReply(host_.request(900, storewire::WriteRequest(verify)), &reply, &error));
  EXPECT_FALSE(reply.ok) << "a ticket the service did not issue";

  EXPECT_EQ(entry<VantletActivateOverlayFn>(STORE_SLOT_ACTIVATE_OVERLAY)("LobbyInvite"), 0);
  EXPECT_TRUE(pumpUntil([this] { return host_.control("overlays " + std::to_string(kUser)) == "ok LobbyInvite"; }));
}

TEST_F(StoreWorld, WithoutAUserInterfaceThereIsNoTicketNoIdAndNoPersona) {
  host_.control("null-user on");
  start();
  EXPECT_EQ(entry<VantletGetAuthTicketSizeFn>(STORE_SLOT_GET_AUTH_TICKET_SIZE)(), 0u);
  EXPECT_EQ(entry<VantletGetUserIdFn>(STORE_SLOT_GET_USER_ID)(), 0u);
  EXPECT_EQ(entry<VantletGetPersonaNameFn>(STORE_SLOT_GET_PERSONA_NAME)(), nullptr);
  // A lobby still works; its room id is the unknown user's.
  const uint64_t lobby = createLobby();
  EXPECT_STREQ(SteamMatchmaking()->GetLobbyData(lobby, "PhotonRoom"), "0000000000000000");
}

TEST_F(StoreWorld, TerminateEndsTheSessionAndLogsTheShutdown) {
  start();
  VantletTerminate();
  EXPECT_EQ(VantletAgent(), nullptr);
  EXPECT_EQ(takeLog(), "Vantlet : Shutdown for MacOSX\n");
  EXPECT_FALSE(SteamAPI_IsSteamRunning());
}

// ---- the UI thread --------------------------------------------------------------------------------

std::atomic<bool> g_onUiThread{false};
struct ThreadProbe {
  void onRequest(GameLobbyJoinRequested_t*) { g_onUiThread = uiThreadIsCurrent(); }
};

TEST_F(StoreWorld, CallbacksRunOnTheUiThreadAndTheJoinRequestCrossesAsTwo64BitValues) {
  start();
  ThreadProbe probe;
  CCallback<ThreadProbe, GameLobbyJoinRequested_t> binder;
  binder.Register(&probe, &ThreadProbe::onRequest);

  uint64_t friendId = 0x1111, lobbyId = 0x2222;
  auto take = entry<VantletTakeJoinRequestFn>(STORE_SLOT_TAKE_JOIN_REQUEST);
  EXPECT_EQ(take(&friendId, &lobbyId), 1);
  EXPECT_EQ(friendId, 0x1111u);
  EXPECT_EQ(lobbyId, 0x2222u) << "nothing written while nothing is pending";

  const uint64_t lobby = 0xFEDCBA9876543210ull;
  EXPECT_EQ(host_.control("invite " + std::to_string(kUser) + " " + std::to_string(kFriend) + " " +
                          std::to_string(lobby)),
            "ok invited " + std::to_string(kUser));
  EXPECT_TRUE(pumpUntil([] { return g_onUiThread.load(); })) << "entry 0 delivers on the UI thread";
  takeLog();
  EXPECT_EQ(take(&friendId, &lobbyId), 0);
  EXPECT_EQ(friendId, kFriend);
  EXPECT_EQ(lobbyId, lobby) << "all 64 bits, written through the pointers on the UI thread";
  EXPECT_EQ(takeLog(), "Vantlet : request pending\n");
  friendId = lobbyId = 7;
  EXPECT_EQ(take(&friendId, &lobbyId), 1) << "taken once";
  EXPECT_EQ(friendId, 7u);
  EXPECT_EQ(lobbyId, 7u);
}

// ---- the extension log ------------------------------------------------------------------------------

TEST_F(StoreWorld, TheLogHandsOutTheLinesSinceTheLastTakeOrTheSameTextAgain) {
  VantletLog("one\n");
  VantletLog("two %d\n", 2);
  EXPECT_EQ(takeLog(), "one\ntwo 2\n");
  EXPECT_EQ(takeLog(), "one\ntwo 2\n") << "nothing logged in between: the same text";
  VantletLog("three\n");
  EXPECT_EQ(takeLog(), "three\n");
}

TEST_F(StoreWorld, AnOverlongLineIsCutAndTheLogStaysTerminatedInItsBuffer) {
  const std::string big(3000, 'x');
  VantletLog("%s", big.c_str());
  const char* text = entry<VantletTakeLogFn>(STORE_SLOT_TAKE_LOG)(0, 0, 0);
  EXPECT_EQ(std::string(text), big.substr(0, VANTLET_LOG_SIZE - 1));
  // Lines after a full buffer are cut to nothing, then a take starts over.
  VantletLog("%s", big.c_str());
  VantletLog("more\n");
  EXPECT_EQ(std::string(entry<VantletTakeLogFn>(STORE_SLOT_TAKE_LOG)(0, 0, 0)).size(), VANTLET_LOG_SIZE - 1);
  VantletLog("after\n");
  EXPECT_EQ(takeLog(), "after\n");
}

// ---- orders ---------------------------------------------------------------------------------------

TEST_F(StoreWorld, OnlyAuthorisedOrdersOfThisApplicationQueueAndTheyLeaveInArrivalOrder) {
  start();
  auto pop = entry<VantletPopAuthorizedOrderFn>(STORE_SLOT_POP_AUTHORIZED_ORDER);
  EXPECT_EQ(pop(), 0u);
  const std::string user = std::to_string(kUser);
  const std::string app = std::to_string(StoreAppId());
  for (const std::string& line : {"order " + user + " " + app + " 11 authorize", "order " + user + " 9 12 authorize",
                                  "order " + user + " " + app + " 13 decline",
                                  "order " + user + " " + app + " 18446744073709551615 authorize",
                                  "order " + user + " " + app + " 15 authorize"})
    ASSERT_EQ(host_.control(line).substr(0, 3), "ok ") << line;
  storewire::Request peer;  // the game-server peer answers an order too
  peer.op = storewire::Op::AuthorizeOrder;
  peer.user = kUser;
  peer.app = StoreAppId();
  peer.order = 16;
  peer.authorized = true;
  host_.request(901, storewire::WriteRequest(peer));
  // The service queued everything at once; the client takes it with the reply to a poll of a
  // later frame.
  uint64_t first = 0;
  EXPECT_TRUE(pumpUntil([&] { return (first = pop()) != 0; }));
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(pop(), 18446744073709551615ull);
  EXPECT_EQ(pop(), 15u);
  EXPECT_EQ(pop(), 16u);
  EXPECT_EQ(pop(), 0u);
  EXPECT_EQ(takeLog(), "Vantlet : Init\n") << "orders log nothing: the last text again";
}

TEST_F(StoreWorld, TheApplicationIdComesFromTheSettings) {
  EXPECT_EQ(StoreAppId(), VANTLET_DEFAULT_APP_ID);
  const std::string settings = "[Vantlet]\nStoreAppId = 4242\n";
  ASSERT_EQ(configParseText(settings.data(), settings.size(), "app.qcf"), 0);
  start();
  EXPECT_EQ(StoreAppId(), 4242u);
}

// ---- lobbies --------------------------------------------------------------------------------------

TEST_F(StoreWorld, CreatingTwiceBeforeTheResultMakesOneLobbyNamedForThePersona) {
  start();
  auto create = entry<VantletCreateLobbyFn>(STORE_SLOT_CREATE_LOBBY);
  EXPECT_EQ(create(0x100, 2), 0) << "only the low byte of the flag counts: private";
  EXPECT_EQ(create(1, 2), 0);
  EXPECT_EQ(takeLog(), "Starting a private lobby...\n");
  EXPECT_EQ(entry<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID)(), 1) << "still creating";
  ASSERT_TRUE(pumpUntil([] { return VantletAgent()->inLobby(); }));
  settle();
  EXPECT_EQ(host_.control("lobbies"), "ok 1") << "one lobby asked for";
  const uint64_t lobby = entry<VantletGetLobbyIdFn>(STORE_SLOT_GET_LOBBY_ID)();
  EXPECT_TRUE(IsValidLobbyId(lobby));
  EXPECT_EQ(entry<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID)(), 0);
  EXPECT_EQ(entry<VantletGetLobbyMemberCountFn>(STORE_SLOT_GET_LOBBY_MEMBER_COUNT)(), 1);
  EXPECT_STREQ(SteamMatchmaking()->GetLobbyData(lobby, "name"), "Ann's lobby");
  EXPECT_STREQ(SteamMatchmaking()->GetLobbyData(lobby, "PhotonRoom"), hex16(kUser, true).c_str());
  EXPECT_EQ(hex16(kUser, true), "00000000000ABCDE");
  settle();  // the data updates queued while the creation was handled
  const std::string log = takeLog();
  EXPECT_EQ(log.rfind("Created a lobby and set lobbydata\n", 0), 0u) << log;
  EXPECT_NE(log.find("Vantlet : LobbyDataUpdate\n\tIDLobby " + hex16(lobby, false) + "\n"), std::string::npos) << log;
}

// The game waits for a lobby it asked for until the store says it failed: a failed creation is
// told as a failed join is, so the game stops waiting at once.
TEST_F(StoreWorld, AFailedCreationLeavesNoLobbyAndIsToldAsAFailedJoin) {
  start();
  host_.control("fail-create on");
  entry<VantletCreateLobbyFn>(STORE_SLOT_CREATE_LOBBY)(1, 2);
  ASSERT_TRUE(pumpUntil([] { return !VantletAgent()->creating(); }));
  EXPECT_EQ(takeLog(),
            "Starting a public lobby...\nFailed to create lobby (lost connection to Steam back-end servers.");
  EXPECT_EQ(entry<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID)(), 1);
  EXPECT_EQ(entry<VantletLobbyJoinFailedFn>(STORE_SLOT_LOBBY_JOIN_FAILED)(), 1);
  EXPECT_EQ(host_.control("lobbies"), "ok 0");
}

struct EntryFailure {
  uint32_t code;
  const char* name;
};

TEST_F(StoreWorld, RefusedEntriesLogTheirCodeAndNameAndMarkTheJoinFailed) {
  start();
  const uint64_t lobby = createLobby();
  settle();  // the creator's own data updates
  entry<VantletLeaveLobbyFn>(STORE_SLOT_LEAVE_LOBBY)();
  const EntryFailure cases[] = {{2, "k_EChatRoomEnterResponseDoesntExist"},
                                {4, "k_EChatRoomEnterResponseFull"},
                                {11, "k_EChatRoomEnterResponseYouBlockedMember"}};
  for (const EntryFailure& c : cases) {
    ASSERT_EQ(host_.control("fail-join " + std::to_string(c.code)).substr(0, 3), "ok ");
    takeLog();
    EXPECT_EQ(entry<VantletJoinLobbyFn>(STORE_SLOT_JOIN_LOBBY)(lobby), 0);
    ASSERT_TRUE(pumpUntil([] { return VantletAgent()->joinFailed(); })) << c.code;
    EXPECT_EQ(takeLog(), "Vantlet : joining lobby id " + hex16(lobby, false) + "\nVantlet : join lobby called for " +
                             hex16(lobby, false) + "\nUnable to Join a Steam Lobby " + std::to_string(c.code) + " " +
                             c.name + "\n");
    EXPECT_EQ(entry<VantletLobbyJoinFailedFn>(STORE_SLOT_LOBBY_JOIN_FAILED)(), 1);
    EXPECT_EQ(entry<VantletGetLobbyIdFn>(STORE_SLOT_GET_LOBBY_ID)(), 0u);
    // Leaving outside a lobby calls nothing and keeps the mark.
    entry<VantletLeaveLobbyFn>(STORE_SLOT_LEAVE_LOBBY)();
    EXPECT_EQ(takeLog(), "Vantlet : Calling LeaveLobby\n");
    EXPECT_EQ(entry<VantletLobbyJoinFailedFn>(STORE_SLOT_LOBBY_JOIN_FAILED)(), 1);
  }
  // A lobby that does not exist is refused by the service itself.
  entry<VantletJoinLobbyFn>(STORE_SLOT_JOIN_LOBBY)(12345);
  EXPECT_TRUE(pumpUntil([] { return VantletAgent()->joinFailed(); }));
  EXPECT_NE(takeLog().find("Unable to Join a Steam Lobby 2 k_EChatRoomEnterResponseDoesntExist\n"), std::string::npos);
  EXPECT_EQ(host_.control("fail-join 12"), "error fail-join takes a code from 2 to 11");
}

TEST_F(StoreWorld, WhenTheClientIsNotRunningTheEntriesSaySoWithoutTouchingTheAgent) {
  storetest::setIdentity(host_.address(), kUser, "Ann", false);
  start();
  EXPECT_EQ(runCallbacks(), 1);
  EXPECT_EQ(entry<VantletJoinLobbyFn>(STORE_SLOT_JOIN_LOBBY)(0x0000000200000001ull), 1);
  EXPECT_EQ(takeLog(), "Vantlet : cannot join lobby, no steam\n");
  EXPECT_EQ(entry<VantletLobbyIdInvalidFn>(STORE_SLOT_LOBBY_ID_INVALID)(), 1);
  uint64_t a = 5, b = 6;
  EXPECT_EQ(entry<VantletTakeJoinRequestFn>(STORE_SLOT_TAKE_JOIN_REQUEST)(&a, &b), 1);
  EXPECT_EQ(entry<VantletGetLobbyMemberCountFn>(STORE_SLOT_GET_LOBBY_MEMBER_COUNT)(), 0);
  entry<VantletLeaveLobbyFn>(STORE_SLOT_LEAVE_LOBBY)();
  EXPECT_EQ(takeLog(), "Vantlet : cannot join lobby, no steam\n") << "leave logged nothing: the last text again";
  // Entries that do not test it still answer.
  EXPECT_EQ(entry<VantletGetUserIdFn>(STORE_SLOT_GET_USER_ID)(), kUser);
  EXPECT_GT(entry<VantletGetAuthTicketSizeFn>(STORE_SLOT_GET_AUTH_TICKET_SIZE)(), 0u);
}

}  // namespace
