// What the game frame uses of the Flash HUD: the HUD manager (one object, made and deleted by
// GameMain, hud/hud_manager.h), its movie, its per-frame update and its drawing.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"
#include "hud/hud_manager.h"
#include "hud/new_cards.h"
#include "hud/shop_catalogue.h"

constexpr const char* HUD_MOVIE_PATH = "Scaleform/hud.swf";

// Writes "Scaleform/hud.swf" into the buffer (at least 18 bytes); true.
bool GetHudMoviePath(char* buffer);
// The HUD's frame (with no HUD nothing); RenderHud (hud/hud_manager.h) draws it.
void UpdateHud(HudManager* hud, float seconds);
// Queues an event on the HUD's multiplayer panel (4: the network is being lost).
void MultiplayerPanelQueueEvent(int32_t event);

// ---- what settlements and the world actions use of the HUD ------------------------------------
// The award queue is the new card flow's (GetNewCardController, hud/new_cards.h). Null forms until
// the HUD's other panels are built: no card can be picked (0), the gem-boost offer and the hub
// request take nothing, and no mission is open (-1).
// A card id of that kind for the level offset; 0 when none can be given.
uint32_t PickRandomCard(int32_t kind, int32_t levelOffset);
// Targets: kind 0 temple, 1 abode, 7 plot (the object then the plot's pool index), any other
// clears; mode 1 a click, 2 a hold.
class GemBoostOffer {
 public:
  static void SetTarget(int32_t kind, void* object, int32_t mode);
  static void ClearHold();
};
// MinPlotSize (hud/hud_manager.h) from the enabled house-value rows; every frame and at level start.
void ComputeLowestActiveValue();
int32_t FindCurrentMission();
const char* GetCurrentMissionTitle();
int32_t GetMissionCount();
// Asks the HUD to open the multiplayer hub (a complete match temple was tapped).
void RequestMultiplayerHubOpen();

// ---- what the purchase analytics read of the store front ----------------------------------------
// FindShopBundle and GetStoreBundleKeyText: the shop catalogue (hud/shop_catalogue.h).
