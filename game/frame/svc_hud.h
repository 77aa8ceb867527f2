// What the game frame uses of the Flash HUD: the HUD manager (one object, made and deleted by
// GameMain, hud/hud_manager.h), its movie, its per-frame update and its drawing.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"
#include "hud/card_picks.h"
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
// The award queue is the new card flow's (GetNewCardController, hud/new_cards.h); card picks are
// hud/card_picks.h; the gem-boost offer (GemBoostOffer::SetTarget) is hud/gem_boost.h; the mission
// list's current mission, its title and the mission count are hud/results_panel.h's.
// MinPlotSize (hud/hud_manager.h) from the enabled house-value rows; every frame and at level start.
void ComputeLowestActiveValue();
int32_t FindCurrentMission();
// The mission record listed at a place of the mission list; -1 for a place outside it.
int32_t GetListedMission(int32_t position);
const char* GetCurrentMissionTitle();
int32_t GetMissionCount();
// Asks the HUD to open the multiplayer hub (a complete match temple was tapped).
void RequestMultiplayerHubOpen();

// ---- what the purchase analytics read of the store front ----------------------------------------
// FindShopBundle and GetStoreBundleKeyText: the shop catalogue (hud/shop_catalogue.h).
