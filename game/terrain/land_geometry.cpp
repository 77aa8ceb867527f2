/*
 * Tests a ray against a cell mesh's top triangles and then its walls, stopping at the first hit in
 * list order, which need not be the nearest.
 */
#include "terrain/land_geometry.h"

#include <algorithm>

#include "frame/picking.h"

namespace {
bool rayHitsList(const float (*vertices)[4], int32_t count, const float* start, const float* dir, float* distance) {
  const int32_t n = std::clamp(count, 0, CELL_MESH_VERTICES);
  // Vertices left over after the last full triangle are ignored.
  for (int32_t i = 0; i + 2 < n; i += 3)
    if (RayIntersectsTriangle(vertices[i], vertices[i + 1], vertices[i + 2], start, dir, distance)) return true;
  return false;
}
}  // namespace

bool RayHitsTriangles(const CellMesh& mesh, const float* rayStart, const float* rayDir, float* distanceOut) {
  return rayHitsList(mesh.top, mesh.topCount, rayStart, rayDir, distanceOut) ||
         rayHitsList(mesh.wall, mesh.wallCount, rayStart, rayDir, distanceOut);
}
