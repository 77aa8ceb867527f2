// What followers, settlements and the god powers use of the terrain: voxel column heights and
// byte layers, the data-chunk layers, influence, water, swamps, wind and the last sculpt, each
// from the terrain's own header (terrain/data_chunk.h, terrain/voxel_map.h, terrain/land_adjust.h,
// terrain/influence_areas.h, terrain/dynamic_water.h, terrain/swamps.h with the records in
// frame/world.h, terrain/last_sculpt.h, terrain/wind.h).
#pragma once
#include <cstdint>

#include "terrain/data_chunk.h"
#include "terrain/dynamic_water.h"
#include "terrain/influence_areas.h"
#include "terrain/land_adjust.h"
#include "terrain/last_sculpt.h"
#include "terrain/swamps.h"
#include "terrain/voxel_map.h"
#include "terrain/wind.h"
