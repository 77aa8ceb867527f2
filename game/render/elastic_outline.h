// The elastic outline: while the player stretches land with the elastic sculpting gesture, a thin
// curtain hangs from the edge of the terrace layer the stretch aims at, wraps around the player's
// finger like a rubber band and grows from nothing to one full layer over 100 calls.
//
// Each call (one a chunk whose outline is due) finds the stretch: the last elastic record that is
// not finished and either pulls hard enough (strength above 0.5) or belongs to a stretch already
// showing. Its square of columns (at most 16 on a side, so it stays inside the working grids) is
// meshed at the target layer with the case tables' segments; the finger touches the outline at its
// nearest point on land a sculpt is still moving, the chain of segments through that point is
// pulled around the finger, and every segment becomes a curtain from the layer's top down by the
// ramp. A chunk builds the whole outline when it lies at or before the square's corner in both
// axes (the drawing of the chunks then shows it once per such chunk).
//
// A stretch is counted (the world's playStats.elasticStretches) once it has ended: at the second call
// without an active record.
//
// Reads: the elastic records (terrain/elastic_records.h), the finger point and the smart
// sculpt flag of the world input (frame/world_input_state.h), the voxel map's heights and patched fill,
// the tunables SHOW_ELASTIC, FINGER_RADIUS and SMOOTHING_ON. Logs on channel 14. Application thread
// only.
#pragma once
#include <cstdint>

#include "terrain/elastic_records.h"

constexpr int32_t ELASTIC_REGION_MAX = 16;     // columns a side of the square the outline follows
constexpr int32_t ELASTIC_CHAIN_PASSES = 100;  // passes over the segments before a chain is given up
constexpr int32_t ELASTIC_RAMP_CALLS = 100;    // calls for the curtain to reach a full layer
constexpr int32_t ELASTIC_RELAX_PASSES = 6;

// What one call reads of its neighbours.
struct ElasticOutlineInput {
  const ElasticRecord* records;  // ELASTIC_RECORD_COUNT records, or null for none
  float fingerX, fingerY;        // (-1, -1) when no finger is down
  bool suppressed;               // a smart sculpt runs: no outline
};

// Writes the outline's triangles (3 floats a vertex, room for MAX_VERTICES) for the chunk at
// (x0, y0) and their vertex count (0 when there is no outline).
void GenerateElasticOutline(int32_t x0, int32_t y0, float* out, int32_t* count);
// The same with the inputs given.
void GenerateElasticOutlineFrom(const ElasticOutlineInput& input, int32_t x0, int32_t y0, float* out,
                                int32_t* count);
// The curtain's growth, 0..1.
float GetElasticOutlineRamp();
