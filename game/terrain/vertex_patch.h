// The record of one sculpt in progress: how far each vertex of a small square of the landscape has
// moved from its original height towards the sculpt's target. Ten exist for the whole run, one for
// each sculpting tool; the voxel map reads them to answer heights of land that is still moving.
// Heights are in terrain steps.
//
// A vertex belongs to the newest sculpt that moves it: a patch refuses a vertex that a patch with a
// later stamp has moved (with a log line once the vertex is its own, silently on its first move
// unless forced). The tool reads back the height the land is held at while it still moves.
//
// Application thread only.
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

  // A fresh sculpt of the 6 x 6 square whose first vertex is (x - 3, y - 3), moving between the two
  // heights (the higher is the target when raising); every entry not adjusted, the patch inactive.
  // The stamp and the id stay.
  void Init(int32_t x, int32_t y, bool raise, float heightA, float heightB);
  // Clears the entries as Init does; an inactive patch only when forced.
  void Reset(bool force);
  // Records that the vertex moved from currentHeight to newHeight; false when the patch refuses
  // (outside the square, no change, or a newer patch owns the vertex).
  bool VertAdjusted(int32_t x, int32_t y, float currentHeight, float newHeight, bool force);
  // The moved vertex's height now, before the sculpt, and where it is held: at the target, but
  // never past the original height on the side the land last moved away from.
  bool TryGetCurrentHeight(int32_t x, int32_t y, float* out) const;
  bool GetOriginalHeight(int32_t x, int32_t y, float* out) const;
  bool GetHeldTarget(int32_t x, int32_t y, float* out) const;
  // The stamp when the patch holds a non-zero move of the vertex, else 0.
  float GetStampIfAdjusted(int32_t x, int32_t y) const;
  // Raw entries whatever the patch's state (the difference 0 while not adjusted); 0 for a vertex
  // outside the square.
  float GetHeightDiff(int32_t x, int32_t y) const;
  float OriginalHeightAt(int32_t x, int32_t y) const;
  float FracRangeAt(int32_t x, int32_t y) const;
  float GetFractionTargetReached() const { return m_fractionTargetReached; }
  // This frame's largest change against the fastest set's speed; 0 while no frame time has passed.
  float GetSpeedFraction() const;
  // Recomputes the fraction reached and the largest difference over the adjusted entries.
  void UpdateExtents();
  // Once a frame: this frame's largest change becomes the last frame's; the debug outline.
  void FrameUpdate();
  // The adjusted entries to the log (channel 29) while active.
  void DumpContents() const;
};

// The ten patches of the sculpting tools, inactive with every entry not adjusted until a tool
// starts a sculpt.
extern VertexAdjustmentPatch gVertexAdjustmentPatches[VERTEX_PATCH_COUNT];

// Numbers the ten patches 0..9 and registers them with the voxel map; once at start-up, after the
// module is bound.
void RegisterVertexAdjustmentPatches();

// True when some other active patch (id not excludeId) moved the vertex after the stamp.
bool IsVertInNewerPatch(int32_t x, int32_t y, float stamp, uint32_t excludeId);

// Speed of the fastest voxel set in steps a second; the speed fraction is measured against it.
extern float SCULPT_MAX_SPEED_SET_1;

// The entry of vertex (x, y) in the patch, or -1 when the vertex lies outside its square.
inline int32_t VertexPatchEntry(const VertexAdjustmentPatch& p, int32_t x, int32_t y) {
  const int64_t dx = int64_t{x} - p.m_x, dy = int64_t{y} - p.m_y;
  if (dx < 0 || dy < 0 || dx >= p.m_width || dy >= p.m_width) return -1;
  const int64_t entry = dy * p.m_width + dx;
  return entry < VERTEX_PATCH_ENTRIES ? static_cast<int32_t>(entry) : -1;
}
