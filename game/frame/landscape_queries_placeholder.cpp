// Placeholders for the landscape queries (landscape_queries.h): no mesh, no surface and no hit
// until the landscape's owner lands.
#include "frame/landscape_queries.h"

#include "frame/svc_null.h"

void BuildCellMesh(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh) {
  mesh->layer = static_cast<float>(layer);
  mesh->topCount = mesh->wallCount = 0;
  SeamNote("BuildCellMesh", point ? point[0] : 0, point ? point[1] : 0, cellX, cellY, layer);
}

float GetMeshHeight(const float* point) { return SeamAnswer("GetMeshHeight", 0.0f, point[0], point[1]); }

int32_t RaycastLandscape(const float* origin, const float* direction, float* out, float fixedHeight) {
  out[0] = out[1] = out[2] = out[3] = 0;
  return SeamAnswer<int32_t>("RaycastLandscape", 0, origin[0], origin[1], origin[2], direction[0], direction[1],
                             direction[2], fixedHeight);
}
