// What the game frame uses of the Flash HUD: the HUD manager (one object, made and deleted by
// GameMain), its movie and its per-frame update. Until the HUD is built its null forms
// (svc_hud_null.cpp) stand in: a manager that loads no movie, draws nothing and never blocks the
// world's input.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"

constexpr const char* HUD_MOVIE_PATH = "Scaleform/hud.swf";

class HudManager {
 public:
  HudManager();
  ~HudManager();
  // Registers the movie's callback and loads the movie.
  void InitMovie(CQxScaleformPlayer* player, const char* path);
  // True while the HUD holds the pointer: the world then takes no action this frame.
  bool BlocksWorldInput() const;
};

// Writes "Scaleform/hud.swf" into the buffer (at least 18 bytes); true.
bool GetHudMoviePath(char* buffer);
void DisplayHudMovie(CQxScaleformPlayer* player);
void UpdateHud(HudManager* hud, float seconds);
// Queues an event on the HUD's multiplayer panel (4: the network is being lost).
void MultiplayerPanelQueueEvent(int32_t event);
