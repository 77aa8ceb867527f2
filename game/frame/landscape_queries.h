// What picking and the land's geometric tests ask of the drawn landscape: the geometry of one cell
// of the mesh at one layer, the layer of the meshed top surface under a point, and the ray cast
// that finds the land (or a plane) under a ray.
// The landscape's heights build them (render/landscape_heights.cpp).
#pragma once
#include <cstdint>

constexpr int CELL_MESH_VERTICES = 12;  // four triangles a list

// The triangles of one cell at one layer: top triangles and wall triangles, three consecutive
// vertices (x, y, z, 0) to a triangle.
struct CellMesh {
  float layer;  // -1 before it is filled
  int32_t topCount;
  int32_t wallCount;
  float top[CELL_MESH_VERTICES][4];
  float wall[CELL_MESH_VERTICES][4];
};

// Fills the mesh of cell (cellX, cellY) at the layer; point is a map point inside the cell.
void BuildCellMesh(const float* point, int32_t cellX, int32_t cellY, int32_t layer, CellMesh* mesh);
// The layer of the meshed top surface under (point[0], point[1]); 0 when none covers it.
float GetMeshHeight(const float* point);
// 1 with out = (x, y, z, 0) where the ray meets the land, or the plane z = fixedHeight when that is
// not -1; 0 when the ray does not point down or reaches no land.
int32_t RaycastLandscape(const float* origin, const float* direction, float* out, float fixedHeight);
