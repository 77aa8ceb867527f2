// The session agent on its own: handlers fed records directly, with no store client started (so
// every platform interface is absent and must be checked before use).
#include <gtest/gtest.h>

#include <string>

#include "steam_agent.h"
#include "store/store_slots.h"
#include "vantlet.h"

namespace {

class StoreAgent : public ::testing::Test {
 protected:
  void SetUp() override { VantletReset(); }
  void TearDown() override { VantletReset(); }
  std::string takeLog() {
    zyrFn table[STORE_SLOT_COUNT];
    VantletBuildTable(table);
    return reinterpret_cast<VantletTakeLogFn>(table[STORE_SLOT_TAKE_LOG])(0, 0, 0);
  }
};

struct LobbyIdCase {
  uint64_t id;
  bool valid;
};

TEST(StoreLobbyId, ValidIdsHaveType8AndTheLobbyFlag) {
  const LobbyIdCase cases[] = {
      {0, false},
      {0x0184000000000001ull, true},   // universe 1, type 8, lobby flag
      {0x0084000000000000ull, true},   // the low word and the universe do not matter
      {0x0180000000000001ull, false},  // type 8 with bit 50 clear
      {0x0174000000000001ull, false},  // type 7
      {0x0194000000000001ull, false},  // type 9
      {0x0110000100000001ull, false},  // an individual account
      {0xFFFFFFFFFFFFFFFFull, false},  // type 15
  };
  for (const LobbyIdCase& c : cases) EXPECT_EQ(IsValidLobbyId(c.id), c.valid) << std::hex << c.id;
}

TEST(StoreLobbyId, EveryEntryResponseCodeHasItsName) {
  EXPECT_STREQ(EnterResponseName(1), "k_EChatRoomEnterResponseSuccess");
  EXPECT_STREQ(EnterResponseName(4), "k_EChatRoomEnterResponseFull");
  EXPECT_STREQ(EnterResponseName(11), "k_EChatRoomEnterResponseYouBlockedMember");
  for (uint32_t code : {0u, 12u, 0xFFFFFFFFu}) EXPECT_STREQ(EnterResponseName(code), "unknown chat response") << code;
}

TEST_F(StoreAgent, AnEnteredLobbyWithoutTheLobbyFlagCountsAsInvalid) {
  SteamAgent agent;
  LobbyEnter_t entered{0x0180000000000001ull, 1};
  agent.OnLobbyEnter(&entered, false);
  EXPECT_TRUE(agent.inLobby());
  EXPECT_EQ(agent.currentLobby(), entered.lobbyId);
  EXPECT_EQ(agent.GetLobbyMemberCount(), 0) << "not asked for an invalid id";
  EXPECT_EQ(takeLog(), "Joined a Steam Lobby from EDK (PhotonRoom=)\n");
}

TEST_F(StoreAgent, ResponseCodesOutsideTheTableAreNamedUnknown) {
  SteamAgent agent;
  LobbyEnter_t refused{0x0184000000000001ull, 12};
  agent.OnLobbyEnter(&refused, true);
  EXPECT_TRUE(agent.joinFailed());
  EXPECT_FALSE(agent.inLobby());
  EXPECT_EQ(takeLog(), "Unable to Join a Steam Lobby 12 unknown chat response\n");
}

TEST_F(StoreAgent, WithoutPlatformInterfacesTheAgentKeepsItsStateAndCallsNothing) {
  SteamAgent agent;
  EXPECT_EQ(agent.ticketLength(), 0u);
  LobbyCreated_t created{1, 0x0184000000000002ull};
  agent.OnLobbyCreated(&created, false);
  EXPECT_EQ(agent.currentLobby(), created.lobbyId);
  EXPECT_EQ(takeLog(), "Created a lobby and set lobbydata\n");
  agent.CreateLobby(true, 2);
  EXPECT_FALSE(agent.creating()) << "no matchmaking interface: nothing pending";
  agent.JoinLobby(created.lobbyId);
  agent.LeaveLobby();
  EXPECT_EQ(takeLog(), "Starting a public lobby...\nVantlet : join lobby called for 0184000000000002\n");
}

// A creation result's code alone says whether the lobby came: the I/O-failure flag is not read.
TEST_F(StoreAgent, ACreationResultIsJudgedByItsCodeAlone) {
  const struct Case {
    int32_t code;
    bool ioFailure;
    bool inLobby;
    const char* log;
  } cases[] = {
      {1, false, true, "Created a lobby and set lobbydata\n"},
      {1, true, true, "Created a lobby and set lobbydata\n"},
      {2, false, false, "Failed to create lobby (lost connection to Steam back-end servers."},
      {2, true, false, "Failed to create lobby (lost connection to Steam back-end servers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.ioFailure ? " with an I/O failure" : ""));
    VantletReset();
    SteamAgent agent;
    LobbyCreated_t created{c.code, 0x0184000000000002ull};
    agent.OnLobbyCreated(&created, c.ioFailure);
    EXPECT_EQ(agent.inLobby(), c.inLobby);
    EXPECT_EQ(agent.currentLobby(), c.inLobby ? created.lobbyId : 0u);
    EXPECT_EQ(takeLog(), c.log);
  }
}

TEST_F(StoreAgent, ANewerJoinRequestReplacesOneNotYetTaken) {
  SteamAgent agent;
  GameLobbyJoinRequested_t first{0x0184000000000001ull, 10}, second{0x0184000000000002ull, 20};
  agent.OnGameLobbyJoinRequested(&first);
  agent.OnGameLobbyJoinRequested(&second);
  uint64_t friendId = 0, lobbyId = 0;
  EXPECT_TRUE(agent.TakeJoinRequest(&friendId, &lobbyId));
  EXPECT_EQ(friendId, 20u);
  EXPECT_EQ(lobbyId, second.lobbyId);
  EXPECT_FALSE(agent.TakeJoinRequest(&friendId, &lobbyId));
}

TEST_F(StoreAgent, UpdatesAreLoggedWithTheirIdsAndMask) {
  SteamAgent agent;
  LobbyDataUpdate_t data{0x0184000000000001ull, 0x0110000100000005ull, 1};
  agent.OnLobbyDataUpdate(&data);
  LobbyChatUpdate_t chat{0x0184000000000001ull, 0x11, 0x22, 0x2};
  agent.OnLobbyChatUpdate(&chat);
  EXPECT_EQ(takeLog(),
            "Vantlet : LobbyDataUpdate\n\tIDLobby 0184000000000001\n\tIDMember 0110000100000005\n\tsuccess 1\n"
            "Vantlet : LobbyChatUpdate\n\tIDLobby 0184000000000001\n\tIDUserChanged 0000000000000011\n"
            "\tIDMakingChange 0000000000000022\n\tChatMemberStateChange 00000002\n");
}

}  // namespace
