// What followers, settlements and the god powers use of the terrain: voxel column heights and
// byte layers, the data-chunk layers, influence, water, swamps, wind and the last sculpt. The
// land grids, the levelling of spikes, influence, water and the last sculpt are the terrain's own
// (terrain/data_chunk.h, terrain/voxel_map.h, terrain/land_adjust.h, terrain/influence_areas.h,
// terrain/dynamic_water.h, terrain/last_sculpt.h, terrain/wind.h). Until the rest is built its
// null forms (svc_terrain_null.cpp) stand in: no swamp starts.
#pragma once
#include <cstdint>

#include "terrain/data_chunk.h"
#include "terrain/dynamic_water.h"
#include "terrain/influence_areas.h"
#include "terrain/land_adjust.h"
#include "terrain/last_sculpt.h"
#include "terrain/voxel_map.h"
#include "terrain/wind.h"

// Swamp::Init (world.h) starts a swamp on a puddle taken from the puddle pool: the swamp marks
// SwampBitmap over its square while it lasts. Its null form starts none, so the bitmap stays clear.
