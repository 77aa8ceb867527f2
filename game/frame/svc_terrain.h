// What followers, settlements and the god powers use of the terrain: voxel column heights and
// byte layers, the data-chunk layers, influence, water, swamps, wind and the last sculpt. The
// land grids and the levelling of spikes are the terrain's own (terrain/data_chunk.h,
// terrain/voxel_map.h, terrain/land_adjust.h). Until the rest is built its null forms
// (svc_terrain_null.cpp) stand in: no water flows, no wind blows and nothing was sculpted.
#pragma once
#include <cstdint>

#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

void SetInfluenceArea(uint64_t key, float x, float y, float radius, int32_t a, int32_t b);
void SetInfluenceMapDirty();
float GetWaterDepth(float x, float y);
float GetWaterFlowSpeedSquared(float x, float y);
// The flow vector (x, y) into flow.
void GetWaterFlow(float x, float y, float* flow);
// Swamp::Init (world.h) starts a swamp on a puddle taken from the puddle pool: the swamp marks
// SwampBitmap over its square while it lasts. Its null form starts none, so the bitmap stays clear.
// The normalised wind direction (x, y) into direction and its strength.
void GetWindAt(float x, float y, float* direction, float* strength);

// Game time of the last sculpt, 0 before any in this level, and its map position.
float GetLastSculptTime();
void GetLastSculptPos(float* position);
