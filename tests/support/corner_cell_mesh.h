// A stand-in for the landscape's cell meshes, for picking tests and benchmarks: a cell's top is two
// triangles through its four corner columns (x 0.3), made at the layer of its highest corner only.
// Enough of a landscape to show where a voxel-surface walk finds the land.
#pragma once
#include <algorithm>
#include <cstdint>

#include "frame/landscape_queries.h"
#include "terrain/voxel_map.h"

namespace testsupport {

inline void CornerCellMesh(const float*, int32_t cx, int32_t cy, int32_t layer, CellMesh* mesh) {
  mesh->layer = static_cast<float>(layer);
  mesh->topCount = mesh->wallCount = 0;
  static constexpr int kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float corner[4][4];
  float highest = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t x = cx + kCorners[i][0], y = cy + kCorners[i][1];
    const float h = GetVoxelHeight(x, y);
    corner[i][0] = static_cast<float>(x);
    corner[i][1] = static_cast<float>(y);
    corner[i][2] = h * TERRAIN_LEVEL_HEIGHT;
    corner[i][3] = 0;
    highest = std::max(highest, h);
  }
  if (highest != static_cast<float>(layer)) return;
  static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) std::copy(corner[kOrder[i]], corner[kOrder[i]] + 4, mesh->top[i]);
  mesh->topCount = 6;
}

}  // namespace testsupport
