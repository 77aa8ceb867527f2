// The record of one sculpt in progress: how far each vertex of a small square of the landscape has
// moved from its original height towards the sculpt's target. Ten exist for the whole run, one for
// each sculpting tool; the voxel map reads them to answer heights of land that is still moving.
// Heights are in terrain steps.
//
// Depends on nothing. Application thread only.
#pragma once
#include <cstdint>

constexpr int VERTEX_PATCH_ENTRIES = 49;       // 7 x 7; a square of side 6 uses the first 36
constexpr float VERTEX_NOT_ADJUSTED = 99999.0f;  // an entry of m_hDiffApplied with no move yet
constexpr int VERTEX_PATCH_COUNT = 10;         // one for each sculpting tool

struct VertexAdjustmentPatch {
  uint32_t m_id;        // 0..9
  uint8_t m_inactive;   // 1 while the patch holds no adjustment
  int32_t m_x, m_y;     // the square's first vertex
  int32_t m_width;      // side of the square in vertices
  uint8_t m_raise;      // 1 raises the land, 0 lowers it
  float m_targetHeight;
  float m_fromHeight;
  uint64_t m_layerMask;  // bit L for every level L the move changes
  float m_layerMin;
  float m_layerMaxExcl;
  float m_hDiffApplied[VERTEX_PATCH_ENTRIES];      // VERTEX_NOT_ADJUSTED until moved
  float m_fracRangeApplied[VERTEX_PATCH_ENTRIES];  // difference / abs(target - original)
  float m_originalHeight[VERTEX_PATCH_ENTRIES];    // whole steps
  float m_stamp;  // game time of the latest first adjustment of a vertex
  float m_lastFrameMaxDiff;
  float m_frameMaxDiff;
  float m_fractionTargetReached;
  float m_maxHDiff;
};

// The ten patches of the sculpting tools, inactive with every entry not adjusted until a tool
// starts a sculpt.
extern VertexAdjustmentPatch gVertexAdjustmentPatches[VERTEX_PATCH_COUNT];

// The entry of vertex (x, y) in the patch, or -1 when the vertex lies outside its square.
inline int32_t VertexPatchEntry(const VertexAdjustmentPatch& p, int32_t x, int32_t y) {
  const int64_t dx = int64_t{x} - p.m_x, dy = int64_t{y} - p.m_y;
  if (dx < 0 || dy < 0 || dx >= p.m_width || dy >= p.m_width) return -1;
  const int64_t entry = dy * p.m_width + dx;
  return entry < VERTEX_PATCH_ENTRIES ? static_cast<int32_t>(entry) : -1;
}
