#include "frame/svc_hud.h"
#include "frame/svc_null.h"

void MultiplayerPanelQueueEvent(int32_t event) { SeamNote("MultiplayerPanelQueueEvent", event); }

int32_t FindCurrentMission() { return SeamAnswer<int32_t>("FindCurrentMission", -1); }
const char* GetCurrentMissionTitle() { return ""; }
int32_t GetMissionCount() { return SeamAnswer<int32_t>("GetMissionCount", 0); }
void RequestMultiplayerHubOpen() { SeamNote("RequestMultiplayerHubOpen"); }
