#include "frame/svc_null.h"
#include "online/store_neighbours.h"

int32_t GetActivePlayerCount() { return SeamAnswer<int32_t>("GetActivePlayerCount", 0); }
int32_t GetSessionPlayerCount() { return SeamAnswer<int32_t>("GetSessionPlayerCount", 0); }
bool IsPlayerActive(int32_t playerNr) { return SeamAnswer("IsPlayerActive", false, playerNr); }
void StartMultiplayerHubSession(bool host, uint64_t lobbyId) {
  SeamNote("StartMultiplayerHubSession", host, lobbyId);
}
bool IsMultiplayerLobbyRequested() { return SeamAnswer("IsMultiplayerLobbyRequested", false); }
void ClearMultiplayerLobbyRequest() { SeamNote("ClearMultiplayerLobbyRequest"); }
