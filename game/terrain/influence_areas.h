// The players' influence: circles kept under 64-bit keys (an abode's id, or an id another player
// sent) and painted as soft-edged discs into data-chunk layer 4, where the influence tests, the
// land shading and the mesher read them. A disc is full strength within radius - 2 of its centre
// and falls linearly in the squared distance to nothing at radius + 2; painting keeps the larger
// of what the layer holds and the disc, so overlapping areas never weaken each other.
//
// The key map only grows: an area is updated in place and forgotten only when a map's tables
// are set up again (ClearInfluenceAreas). Clearing an area zeroes its whole square box, whatever
// another area painted there: the callers repaint what remains on the following frames.
//
// This file also registers the tunables of the land's influence and landscape queries that no
// other file owns (the find-step and ray tunables of picking.cpp and "LOGGING" live with their
// readers).
//
// Application thread only.
#pragma once
#include <cstdint>

// A cell counts as inside influence when layer 4 holds at least this much.
extern float INFLUENCE_CLICKABLE_SCALE;
extern float InfluenceRadiusMultiplier;
extern float InfluenceMapFromHouses;
extern float LandscapeColumnOverride;
extern float RAYCAST_ITERATIONS;
extern float RAYCAST_CLIFF_THRESHOLD;
extern float RAYCAST_PUSH_IN;
extern float RAYCAST_START_RESOLUTION;

// The circle the key map holds for one area (map units).
struct InfluenceArea {
  float x, y;
  float radius;
};

// Stores the area under the key and paints its disc (paint != 0) or zeroes its square box
// (paint == 0). 0 when force is 0 and the key already held exactly this circle (nothing is
// logged or painted then), 1 otherwise.
int32_t SetInfluenceArea(uint64_t key, float x, float y, float radius, int32_t paint, int32_t force);
// Every stored area, in key order, repainted (not forced) with its radius times scale, which it
// keeps. The frame update calls it when the influence upgrade changes.
void UpdateInfluenceAreas(float scale);
// Forgets every area; the layer keeps what was painted.
void ClearInfluenceAreas();

// The key map as it stands: its size, and the area stored under a key (false when absent).
int32_t InfluenceAreaCount();
bool FindInfluenceArea(uint64_t key, InfluenceArea* out);

// An abode's release marks the influence map changed; the per-frame influence effects take the
// mark (true once per marking).
void SetInfluenceMapDirty();
bool TakeInfluenceMapDirty();
