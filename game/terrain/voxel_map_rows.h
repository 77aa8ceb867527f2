// A row of column heights in one call, for the per-frame walks over many columns (the dynamic
// water reads its box row by row). Kept apart from voxel_map.h so that its few users do not
// rebuild the map's many includers.
#pragma once
#include <cstdint>

// Heights of columns x0..x1 of row y into out[0..x1 - x0], as GetVoxelHeight gives them column by
// column, requests and traces included; a column off the map reads 0. Nothing when x1 < x0.
void ReadHeightRow(float* out, int32_t x0, int32_t x1, int32_t y);
