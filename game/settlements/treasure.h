// Buried treasure chests (the treasure pool of G, frame/world.h: Treasure). A level places chests
// of four types some terrain steps under the land; a saved world restores them ("TreasuresV1").
// While buried a chest now and then sparkles at the surface. Once the player has lowered the land
// to it, it rises with the land; a tap opens it: the lid swings open, it gives its card (its reward
// card, else a random card of kind 3, else "Card_Belief_1000"), then shrinks away and is removed.
// The lid turns about its animation's current bone (one playing instance per lid animation, moved
// on once a drawn frame); a lid model that keeps no animation turns about its own origin.
//
// The sparkle's timer is drawn from the cosmetic random stream (settlements/cosmetic_random.h) because
// only the drawing pass runs it: a headless run takes the same simulation numbers as a drawn one.
//
// Tunables: TimeBetweenBuriedTreasureVFXMin, TimeBetweenBuriedTreasureVFXMax,
// TreasureEffectHeightThreshold, timeToOpenChest, timeToDisappearChest.
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_settlements.h"

struct Treasure;
class CQxGxShaderTechnique;

enum TreasureState : int32_t {
  TREASURE_BURIED = 0,
  TREASURE_OPENING = 1,
  TREASURE_OPENED = 2,  // disappearing
};

constexpr float TREASURE_TAP_MARGIN = 0.1f;  // the land may lie this much above a chest that opens
constexpr float TREASURE_DEPTH_STEP = 0.3f;   // map units a terrain step

// Once a frame after the buildings: chests rise with lowered land, open and go.
void UpdateTreasure(float seconds);
// The two drawing passes, in this order; the first holds its query for the second.
void DrawTreasure();
void DrawTreasureMarks(CQxGxShaderTechnique* technique);

// Whether the chest can be tapped open: buried, and the land at it no more than 0.1 above it.
bool IsTreasureTappable(const Treasure* chest);
// The map cell the chest lies in.
// TreasureCell: declared once, in frame/svc_settlements.h, for its callers below.
