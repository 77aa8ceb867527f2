#include "frame/svc_hud.h"
#include "frame/svc_null.h"

void MultiplayerPanelQueueEvent(int32_t event) { SeamNote("MultiplayerPanelQueueEvent", event); }

uint32_t PickRandomCard(int32_t kind, int32_t levelOffset) {
  return SeamAnswer<uint32_t>("PickRandomCard", 0, kind, levelOffset);
}
void GemBoostOffer::SetTarget(int32_t kind, void*, int32_t mode) { SeamNote("GemBoostOffer::SetTarget", kind, mode); }
void GemBoostOffer::ClearHold() { SeamNote("GemBoostOffer::ClearHold"); }
int32_t FindCurrentMission() { return SeamAnswer<int32_t>("FindCurrentMission", -1); }
const char* GetCurrentMissionTitle() { return ""; }
int32_t GetMissionCount() { return SeamAnswer<int32_t>("GetMissionCount", 0); }
void RequestMultiplayerHubOpen() { SeamNote("RequestMultiplayerHubOpen"); }
