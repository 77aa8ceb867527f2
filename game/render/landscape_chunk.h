// One chunk of landscape mesh: 16 x 16 map cells with the vertex lists the mesher made for it
// (land, skirt, sea, contour surface) and the elastic outline, each a non-indexed triangle list
// (three consecutive vertices to a triangle). The chunk owns its arrays; they come from the
// runtime's allocator, a list at a time, never a vertex at a time.
//
// The mesher writes a full regeneration into one scratch chunk whose lists have room for
// MAX_VERTICES each (MakeScratchChunk), and the chunk then takes a copy of what was made, growing
// its arrays only when a list outgrows them.
//
// Vertex layouts: land position, normal, shading A and shading B are 3 floats a vertex, the land
// colour one 32-bit word (byte 0 red, 1 green, 2 blue, 3 the overlay alpha); skirt and sea carry a
// 3-float position and a 2-float UV; the contour surface and the elastic outline a 3-float
// position.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int32_t MAX_VERTICES = 32768;  // vertices a list of the scratch chunk
constexpr int LANDSCAPE_CHUNK_SIDE = 16;  // cells along a chunk's side

struct LandscapeChunk {
  uint8_t queued;    // waits for a job slot
  uint8_t top;       // full regeneration requested
  uint8_t post;      // post-effect update requested
  uint8_t tweak;     // vertex tweak requested
  uint8_t outline;   // elastic outline regeneration requested
  uint8_t inJob;     // sits in a job slot
  uint8_t postDone;  // the last full regeneration also wrote the post-effect values
  int32_t x, y;      // map cell of the lower corner, multiples of 16

  float* landPositions;
  float* landNormals;
  uint32_t* landColours;
  float* landShadingA;  // a0 edge distance, a1 256 + beauty/blight shade, a2 offset code + influence
  float* landShadingB;  // slope x, slope y, a third float the mesher leaves alone
  int32_t newVertCount;
  float* skirtPositions;
  float* skirtUVs;
  int32_t newSkirtVertCount;
  float* seaPositions;
  float* seaUVs;
  int32_t newSeaVertCount;
  float* contourPositions;
  int32_t contourVertCount;
  float* outlinePositions;
  int32_t outlineVertCount;

  // Sets x and y; every flag, array and count cleared (whatever it held is not freed).
  void Init(int32_t chunkX, int32_t chunkY);
  // Allocates the arrays for the current counts (logging them on the TerrainGen channel): land
  // always, skirt always, sea and contour only for counts above 0; the outline is not touched.
  // False, with everything it took freed and the counts kept, when memory runs out.
  bool Allocate();
  // Frees the arrays of all five lists and zeroes their pointers and counts.
  void Free();
  // Takes a copy of the source's four mesh lists, first freeing everything (the outline too) and
  // reallocating when one of its counts is below the source's. False (the chunk then empty) when
  // memory runs out.
  bool CopyFrom(const LandscapeChunk& source);
  // Replaces the elastic outline with a copy of count vertices (3 floats each). False (no outline
  // then) when memory runs out.
  bool ReplaceElasticOutline(const float* positions, int32_t count);
};

// Makes the scratch chunk: at (0, 0), every one of the four mesh lists allocated for MAX_VERTICES.
// False when memory runs out.
bool MakeScratchChunk(LandscapeChunk* chunk);
