#include <cstring>

#include "frame/svc_hud.h"
#include "frame/svc_null.h"

HudManager::HudManager() = default;
HudManager::~HudManager() = default;
void HudManager::InitMovie(CQxScaleformPlayer*, const char*) { SeamNote("HudManager::InitMovie"); }
bool HudManager::BlocksWorldInput() const { return SeamAnswer("HudManager::BlocksWorldInput", false); }

bool GetHudMoviePath(char* buffer) {
  std::memcpy(buffer, HUD_MOVIE_PATH, std::strlen(HUD_MOVIE_PATH) + 1);
  return true;
}
void DisplayHudMovie(CQxScaleformPlayer*) { SeamNote("DisplayHudMovie"); }
void UpdateHud(HudManager*, float seconds) { SeamNote("UpdateHud", seconds); }
void MultiplayerPanelQueueEvent(int32_t event) { SeamNote("MultiplayerPanelQueueEvent", event); }

uint32_t PickRandomCard(int32_t kind, int32_t levelOffset) {
  return SeamAnswer<uint32_t>("PickRandomCard", 0, kind, levelOffset);
}
void NewCardController::QueueCard(uint32_t cardId) { SeamNote("NewCardController::QueueCard", cardId); }
NewCardController* GetNewCardController() {
  static constinit NewCardController controller;
  return &controller;
}
void GemBoostOffer::SetTarget(int32_t kind, void*, int32_t mode) { SeamNote("GemBoostOffer::SetTarget", kind, mode); }
void GemBoostOffer::ClearHold() { SeamNote("GemBoostOffer::ClearHold"); }
void ComputeLowestActiveValue() { SeamNote("ComputeLowestActiveValue"); }
int32_t FindCurrentMission() { return SeamAnswer<int32_t>("FindCurrentMission", -1); }
const char* GetCurrentMissionTitle() { return ""; }
int32_t GetMissionCount() { return SeamAnswer<int32_t>("GetMissionCount", 0); }
void RequestMultiplayerHubOpen() { SeamNote("RequestMultiplayerHubOpen"); }
const ShopBundle* FindShopBundle(int32_t bundleId) { return SeamObject<ShopBundle>("FindShopBundle", nullptr, bundleId); }
const char* GetStoreBundleKeyText() { return SeamObject<char>("GetStoreBundleKeyText", ""); }
