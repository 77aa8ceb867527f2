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
