// What the level start and the content placement use of their neighbours: the match invitations,
// the god finger and power prices, the intro flight and the zoom of the camera, the plot map, the
// influence effects, the terrain image, the totem flags and totem placing, wonder events,
// followers' fields, the settlements, the player's game state, statistics and story messages, the
// test players, the altitude bands.
#pragma once
#include <cstdint>

#include "input/camera.h"

struct FollowerAgent;

// ---- the match and analytics ----
// The store pump's (online/store_pump.h).
void BailOnInvites();
void SetSessionLevelTime(float seconds);

// ---- god powers, totems and progression ----
namespace GodFinger {
void Stop();  // the finger's own (settlements/god_finger.h includes this header)
}  // namespace GodFinger
void ResetPowerPriceStep();  // the god-power bar's own (gui/god_powers.cpp)
void ClearTotemFlags();
// Places the player's totem at the point (x, y, z); raised or lowered, quiet without its effects.
void PlaceTotem(int32_t player, const float* point, int32_t raised, int32_t quiet);
// SetWonderEventsSuppressed: population/disasters.h.
#include "population/disasters.h"
void ClearPlotMap();
// ResetSettlements: settlements/settlement.h.

// The camera (its intro flight and zoom) is input/camera.h.

// ---- world rendering ----
// PrintImage, SetLandColourImage and SetInfluenceEffectsRefresh: render/landscape_draw.h.
#include "render/landscape_draw.h"

// ---- the save and the player's records ----
void SendPlayerGameState();
// The story clock and message state back to the start (the story map's; gui/story_map.h includes
// this header).
void ResetStoryState();

// ---- followers ----
int32_t FollowerOwner(const FollowerAgent* agent);
void FollowerPosition(const FollowerAgent* agent, float* out);  // x, y, z
void FollowerSetLife(FollowerAgent* agent, float life);
void FollowerSetSex(FollowerAgent* agent, int32_t sex);
void FollowerSetNetworkId(FollowerAgent* agent, uint64_t id);
void FollowerSetOwner(FollowerAgent* agent, int32_t player);

// The dynamic water's source list is terrain/dynamic_water.h.
#include "terrain/dynamic_water.h"
