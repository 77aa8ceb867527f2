#include "frame/svc_null.h"
#include "online/store_neighbours.h"

void StartMultiplayerHubSession(bool host, uint64_t lobbyId) {
  SeamNote("StartMultiplayerHubSession", host, lobbyId);
}
bool IsMultiplayerLobbyRequested() { return SeamAnswer("IsMultiplayerLobbyRequested", false); }
void ClearMultiplayerLobbyRequest() { SeamNote("ClearMultiplayerLobbyRequest"); }
