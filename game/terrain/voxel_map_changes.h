// What a reader needs to keep answers worked out from the voxel map: a count that moves on every
// change a height or occupancy read could see, and whether reading a region is free of effects.
// Kept apart from voxel_map.h so that its few users do not rebuild the map's many includers.
#pragma once
#include <cstdint>

// Grows on every column write, every block made, requested, emptied, restored or released; never
// goes back, so an answer stamped with it holds while it stays the same.
uint64_t VoxelMapChangeCount();
// True when every block holding a column of the region on the map has flat data or is empty:
// reading the region then requests nothing and traces nothing, and answers only from the count's
// changes. Columns off the map read 0 and never matter.
bool VoxelRegionReadsQuietly(int32_t x0, int32_t y0, int32_t w, int32_t h);
