// Two processes with two identities meet in one lobby through the store service: the host creates
// and invites, the guest (a child process) takes the invitation, joins, sees both members and the
// lobby's data, and leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "store_world.h"

namespace {

using storetest::kUser;
using storetest::StoreWorld;

constexpr uint64_t kGuest = 0x0110000100000042ull;

// The guest's whole part; its exit code says which step failed (0: all held).
int guest(const std::string& address, uint64_t host, uint64_t lobby) {
  // What the child inherited of the host's session is dropped, not closed for the host.
  VantletReset();
  SteamAPI_Shutdown();
  storetest::setIdentity(address, kGuest, "Bo");
  if (VantletInit() != 0) return 10;
  zyrFn table[STORE_SLOT_COUNT];
  VantletBuildTable(table);
  auto run = reinterpret_cast<VantletRunCallbacksFn>(table[STORE_SLOT_RUN_CALLBACKS]);
  auto take = reinterpret_cast<VantletTakeJoinRequestFn>(table[STORE_SLOT_TAKE_JOIN_REQUEST]);
  uint64_t friendId = 0, lobbyId = 0;
  if (!testsupport::eventually([&] { return run() == 0 && take(&friendId, &lobbyId) == 0; })) return 11;
  if (friendId != host || lobbyId != lobby) return 12;
  if (reinterpret_cast<VantletJoinLobbyFn>(table[STORE_SLOT_JOIN_LOBBY])(lobbyId) != 0)
    return 13;
  if (!testsupport::eventually([&] { return run() == 0 && VantletAgent()->inLobby(); })) return 14;
  if (reinterpret_cast<VantletGetLobbyIdFn>(table[STORE_SLOT_GET_LOBBY_ID])() != lobby) return 15;
  if (reinterpret_cast<VantletGetLobbyMemberCountFn>(table[STORE_SLOT_GET_LOBBY_MEMBER_COUNT])() != 2) return 16;
  const std::string log = reinterpret_cast<VantletTakeLogFn>(table[STORE_SLOT_TAKE_LOG])(0, 0, 0);
  if (log.find("Joined a Steam Lobby from EDK (PhotonRoom=00000000000ABCDE)\n") == std::string::npos) return 17;
  if (std::string(SteamMatchmaking()->GetLobbyData(lobby, "name")) != "Ann's lobby") return 18;
  reinterpret_cast<VantletLeaveLobbyFn>(table[STORE_SLOT_LEAVE_LOBBY])();
  VantletTerminate();
  return 0;
}

TEST_F(StoreWorld, TwoProcessesShareALobbyThroughTheService) {
  start();
  const uint64_t lobby = createLobby();
  ASSERT_TRUE(IsValidLobbyId(lobby));
  ASSERT_EQ(host_.control("invite " + std::to_string(kGuest) + " " + std::to_string(kUser) + " " +
                          std::to_string(lobby)).substr(0, 3),
            "ok ");
  takeLog();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(guest(host_.address(), kUser, lobby));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the guest's failed step";

  // The host saw the guest come and go.
  settle();
  const std::string log = takeLog();
  const std::string guest = "\tIDUserChanged 0110000100000042\n";
  const size_t entered = log.find(guest + "\tIDMakingChange 0110000100000042\n\tChatMemberStateChange 00000001\n");
  const size_t left = log.find(guest + "\tIDMakingChange 0110000100000042\n\tChatMemberStateChange 00000002\n");
  EXPECT_NE(entered, std::string::npos) << log;
  EXPECT_NE(left, std::string::npos) << log;
  EXPECT_LT(entered, left);
  EXPECT_EQ(entry<VantletGetLobbyMemberCountFn>(STORE_SLOT_GET_LOBBY_MEMBER_COUNT)(), 1);
  EXPECT_EQ(host_.control("members " + std::to_string(lobby)), "ok 1");
}

}  // namespace
