// What the game frame and the land use of multiplayer: the session's state and per-frame step,
// the replicated land update and the typed debug command line. Until multiplayer is built its null
// forms (svc_multiplayer_null.cpp) stand in: no session, no networked game, the local player is
// number 0, nothing is sent and a debug command line does nothing.
#pragma once
#include <cstdint>

bool IsMultiplayerGameRunning();
bool SessionIsConnected();
bool IsSessionJoinRequested();
int32_t GetLocalPlayerNr();
void UpdateMultiplayerSession();
void ServiceNetworkSession();
void LeaveSession();
void ShutdownMultiplayer();
// The replicated "Land" update of one column: x and y 0..1023, heights 0..63.
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight);
// A typed debug command line ("card,", "filter,", "nametest,", "name," and tunable lines).
void HandleDebugCommandLine(const char* line);
