// Geometric tests over the triangles of the landscape mesh, used by picking, placement and
// sculpting: whether a ray meets a cell's triangles, and whether a map point lies in a list of
// triangles.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/landscape_queries.h"

// Tests the ray against each top triangle of the mesh, then each wall triangle; true at the first
// hit, with its distance along the ray (in direction lengths) in distanceOut. Counts beyond the
// mesh's room are read as full.
bool RayHitsTriangles(const CellMesh& mesh, const float* rayStart, const float* rayDir, float* distanceOut);
