// The store lobby as the session's tests see it, without the store pump: no lobby, no status.
#include "multiplayer/neighbours.h"

uint64_t VantletGetLobbyId() { return 0; }
const char* GetStoreLobbyStatus() { return ""; }
