// What the game frame uses of the Flash HUD: the HUD manager (one object, made and deleted by
// GameMain, hud/hud_manager.h), its movie, its per-frame update and its drawing.
#pragma once
#include <cstdint>

#include "frame/svc_graphics.h"
#include "hud/hud_manager.h"

constexpr const char* HUD_MOVIE_PATH = "Scaleform/hud.swf";

// Writes "Scaleform/hud.swf" into the buffer (at least 18 bytes); true.
bool GetHudMoviePath(char* buffer);
// The HUD's frame (with no HUD nothing); RenderHud (hud/hud_manager.h) draws it.
void UpdateHud(HudManager* hud, float seconds);
// Queues an event on the HUD's multiplayer panel (4: the network is being lost).
void MultiplayerPanelQueueEvent(int32_t event);

// ---- what settlements and the world actions use of the HUD ------------------------------------
// Null forms until the HUD's panels are built: no card can be picked (0), the award queue, the
// gem-boost offer and the hub request take nothing, and no mission is open (-1).
// A card id of that kind for the level offset; 0 when none can be given.
uint32_t PickRandomCard(int32_t kind, int32_t levelOffset);
class NewCardController {
 public:
  // Queues the card for the award animation.
  void QueueCard(uint32_t cardId);
};
NewCardController* GetNewCardController();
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
// Null forms until the store front is built: no catalogue is loaded, so no bundle is found, and the
// key text is empty.
struct ShopBundleItem {
  int32_t type;  // 1 a card, 2 an unlock
  uint32_t hash;
};
struct ShopBundle {
  int32_t id;
  uint32_t cardHash;
  int32_t maxAvailable;  // 0x0FFFFFFF: unlimited
  int32_t cost;          // in the player's store currency
  const ShopBundleItem* items;
  int32_t itemCount;
};
// The first bundle of the loaded catalogue with that id; null when none.
const ShopBundle* FindShopBundle(int32_t bundleId);
// The key the store front formatted last ("BUNDLE_%d" or "BUNDLE_%d_%s").
const char* GetStoreBundleKeyText();
