// The landscape mesher: turns the columns of one 16 x 16-cell chunk into its vertex lists.
//
// The land is a terrace landscape: each column has a whole number of layers (0.3 map units each).
// For every layer the fill of the columns (1 where the column reaches the layer, or the fraction a
// sculpt in progress has moved it) is smoothed so that terrace edges run as curves rather than
// along the grid, then each cell is meshed per layer with the marching-squares case tables
// (render/mesh_case_tables.h): terrace tops, one-layer walls with the edge normals of the smoothed
// heights, a shadow ribbon (skirt) at the foot of each wall, a smooth contour surface over the cell
// corners, and the sea where a cell reaches below layer 20.
//
// The post effect, which follows the beauty, blight, influence and gem layers without touching the
// geometry, writes shading A (a0: distance of a terrace-top corner to its terrace's edge, only when
// the chunk holds blight or beauty; a1 = 256 + the beauty/blight shade; a2 = the offset code +
// half the influence), the colour's alpha (the gem overlay) and the skirt's u.
//
// A list that would grow past MAX_VERTICES logs "FatalAssert:" once for the regeneration (Terrain
// channel and console) and takes no further triangles; the chunk is completed with what fits and
// its counts say what was written.
//
// Working grids live in the module's state (the application's stack is small), so a regeneration
// allocates nothing.
//
// Reads: the voxel map (heights, layer fill with the sculpting patches, gem byte layer), the
// data-chunk grid (beauty, blight, influence, gems), the world's land colours (G; black without a
// world), the tunables SMOOTHING_ON and TerrainShadowDepth. Logs on channels 14 and 39.
// Application thread only.
#pragma once
#include <cstdint>

#include "render/landscape_chunk.h"

constexpr float LANDSCAPE_LAYER_HEIGHT = 0.3f;
constexpr float LANDSCAPE_SEA_HEIGHT = 5.8500004f;         // layer 19.5, the float just above 5.85
constexpr float LANDSCAPE_EDGE_DISTANCE_FLOOR = 5.7000003f;  // tops at or below carry no edge distance
constexpr int32_t LANDSCAPE_SEA_LAYER = 20;                  // a cell reaching below it gets sea
constexpr float LANDSCAPE_EDGE_DISTANCE_MAX = 100.0f;
constexpr float LANDSCAPE_SKIRT_U = 256.0f;

// Regenerates the chunk's lists from the land under (chunk->x, chunk->y). The chunk's arrays must
// have room for MAX_VERTICES each (the scratch chunk). 1 when it also worked out the edge distances
// (some blight or beauty above 0.01 under the chunk), else 0. Logs "Generate : FULL_REGEN".
int32_t GenerateFullRegen(LandscapeChunk* chunk);
// Rewrites the post-effect values of the chunk's existing land and skirt vertices. Logs
// "Generate : SKIP_VERTS".
void GenerateSkipVerts(LandscapeChunk* chunk);
