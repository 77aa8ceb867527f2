// What the game frame and the land use of multiplayer: the session's state and per-frame step,
// the replicated land update and the typed debug command line. The session's state comes from the
// session (multiplayer/session.cpp); the calls below it still have null forms
// (svc_multiplayer_null.cpp): nothing is sent and a debug command line does nothing.
#pragma once
#include <cstdint>

// Defined by the session.
bool IsMultiplayerGameRunning();
bool SessionIsConnected();
bool IsSessionJoinRequested();
int32_t GetLocalPlayerNr();
void LeaveSession();

// Null forms until their owners land.
void UpdateMultiplayerSession();
void ServiceNetworkSession();
void ShutdownMultiplayer();
// The replicated "Land" update of one column: x and y 0..1023, heights 0..63.
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight);
// A typed debug command line ("card,", "filter,", "nametest,", "name," and tunable lines).
void HandleDebugCommandLine(const char* line);
