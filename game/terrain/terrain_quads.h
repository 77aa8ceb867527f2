// Flat quads on the land (water cells, swamp puddles) drawn as one triangle strip: each quad's
// four vertices go to the frame's vertex memory with normals, one or two texture sets and a colour
// each, and indices 4i, 4i, 4i + 1, 4i + 2, 4i + 3, 4i + 3 join the quads through degenerate
// triangles. Nothing is drawn while the graphics module has not started (a headless run).
//
// Application thread only, inside the frame's drawing.
#pragma once
#include <cstdint>

constexpr int32_t TERRAIN_QUADS_MAX = 16384;  // 16-bit indices reach 65,536 vertices
// The shader table's techniques of the quads: the swamp's mud and the running water.
constexpr int32_t TERRAIN_QUADS_SWAMP_TECHNIQUE = 29;
constexpr int32_t TERRAIN_QUADS_WATER_TECHNIQUE = 30;

// Vertex data of `quads` quads in frame memory; every array holds 4 x quads entries (positions
// and normals 3 floats, texture sets 2 floats). uv1 is null unless asked for.
struct TerrainQuads {
  int32_t quads;
  float* positions;
  float* normals;
  float* uv0;
  float* uv1;
  uint32_t* colours;
  uint16_t* indices;
};

// False (nothing to fill) when nothing can be drawn: no graphics module, no quads, too many quads
// or no frame memory left. The normals come filled as (0, 0, 1), the indices as the joined strip.
bool BeginTerrainQuads(int32_t quads, bool secondTextureSet, TerrainQuads* out);
// Makes the shader table's technique current, with the game time, for the quads that follow. The
// quads carry their own colours: drawn with whatever technique the passes before left current,
// they took that technique's look (an opaque white sheet over the water's cells). False when the
// table has no such technique.
bool UseTerrainQuadTechnique(int32_t shaderEnum);
// Draws the filled quads with the current render state (the caller sets textures and blending).
void DrawTerrainQuads(const TerrainQuads& q);
