#include "frame/svc_multiplayer.h"
#include "frame/svc_null.h"

bool IsMultiplayerGameRunning() { return SeamAnswer("IsMultiplayerGameRunning", false); }
bool SessionIsConnected() { return SeamAnswer("SessionIsConnected", false); }
bool IsSessionJoinRequested() { return SeamAnswer("IsSessionJoinRequested", false); }
int32_t GetLocalPlayerNr() { return SeamAnswer<int32_t>("GetLocalPlayerNr", 0); }
void UpdateMultiplayerSession() { SeamNote("UpdateMultiplayerSession"); }
void ServiceNetworkSession() { SeamNote("ServiceNetworkSession"); }
void LeaveSession() { SeamNote("LeaveSession"); }
void ShutdownMultiplayer() { SeamNote("ShutdownMultiplayer"); }
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight) {
  SeamNote("SendLandUpdateEvent", x, y, oldHeight, newHeight);
}
void HandleDebugCommandLine(const char*) { SeamNote("HandleDebugCommandLine"); }
