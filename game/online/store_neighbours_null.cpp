/*
 * Routes the lobby-request query and its clearing to seam calls, keeping no request flag itself.
 */
#include "frame/svc_null.h"
#include "online/store_neighbours.h"

bool IsMultiplayerLobbyRequested() { return SeamAnswer("IsMultiplayerLobbyRequested", false); }
void ClearMultiplayerLobbyRequest() { SeamNote("ClearMultiplayerLobbyRequest"); }
