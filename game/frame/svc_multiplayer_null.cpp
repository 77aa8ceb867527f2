#include "frame/svc_multiplayer.h"
#include "frame/svc_null.h"

void UpdateMultiplayerSession() { SeamNote("UpdateMultiplayerSession"); }
void ServiceNetworkSession() { SeamNote("ServiceNetworkSession"); }
void ShutdownMultiplayer() { SeamNote("ShutdownMultiplayer"); }
void SendLandUpdateEvent(int32_t x, int32_t y, int32_t oldHeight, int32_t newHeight) {
  SeamNote("SendLandUpdateEvent", x, y, oldHeight, newHeight);
}
void HandleDebugCommandLine(const char*) { SeamNote("HandleDebugCommandLine"); }
