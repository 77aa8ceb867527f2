/*
 * Keeps the height changes of the sculpts in progress and settles which patch may move a vertex.
 * Init fixes the square and the height range, VertAdjusted records each move through
 * storeDifference, and the getters rebuild heights as original plus difference. A patch becomes
 * active with its first recorded move, not in Init. UpdateExtents derives the progress figures
 * from the entries, while FrameUpdate closes the frame's largest change, which GetHeldTarget then
 * reads.
 */
#include "terrain/vertex_patch.h"

#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "frame/world_draw.h"
#include "frame/world_tunables.h"
#include "terrain/voxel_map.h"

AUTOREG(SCULPT_MAX_SPEED_SET_1, 3.0f);

namespace {

constexpr float kDebugLineHalfWidth = 5.0f;  // a line 10 pixels wide
constexpr uint32_t kDebugLineColour = 0xFFFFFFFFu;

// Being constexpr, this lets the global array be built at compile time. Unmoved entries need the
// marker value because a difference of 0 is a real state: a vertex moved and brought back.
constexpr VertexAdjustmentPatch inactivePatch() {
  VertexAdjustmentPatch p{};
  p.m_inactive = 1;
  for (float& d : p.m_hDiffApplied) d = VERTEX_NOT_ADJUSTED;
  return p;
}

void resetPatches() {
  for (VertexAdjustmentPatch& p : gVertexAdjustmentPatches) p = inactivePatch();
}

// Leaves the square, heights, stamp and id alone, so Reset keeps the sculpt's setup and drops only
// its moves.
void clearEntries(VertexAdjustmentPatch& p) {
  for (int i = 0; i < VERTEX_PATCH_ENTRIES; ++i) {
    p.m_hDiffApplied[i] = VERTEX_NOT_ADJUSTED;
    p.m_fracRangeApplied[i] = 0.0f;
    p.m_originalHeight[i] = 0.0f;
  }
  p.m_inactive = 1;
  p.m_lastFrameMaxDiff = 0.0f;
  p.m_frameMaxDiff = 0.0f;
}

// The levels between the two heights: bit L for each whole L from min up to (not including)
// maxExcl. Levels outside the mask's 64 bits are left out, and a height that is not a number
// changes no level.
uint64_t layerMaskBetween(float min, float maxExcl) {
  // A comparison with NaN is false, so without this test a bad bound could slip through the loop's
  // conditions unnoticed.
  if (!std::isfinite(min) || !std::isfinite(maxExcl)) return 0;
  uint64_t mask = 0;
  // Negative levels have no bit, so counting starts at 0 at the lowest. Bounds 4 and 7 set bits 4,
  // 5 and 6.
  const float first = std::trunc(std::fmax(min, 0.0f));
  for (float level = first; level < maxExcl && level < 64.0f; level += 1.0f)
    mask |= uint64_t{1} << static_cast<int>(level);
  return mask;
}

// The fraction of the sculpt's range a difference covers; the original height's own entry keeps
// what it had when the vertex starts at the target.
void storeDifference(VertexAdjustmentPatch& p, int32_t entry, float difference) {
  p.m_hDiffApplied[entry] = difference;
  const float original = p.m_originalHeight[entry];
  // The fraction keeps the sign of the move: from 6 towards 3, a difference of -1.5 gives -0.5.
  // The test avoids dividing by zero.
  if (original != p.m_targetHeight) p.m_fracRangeApplied[entry] = difference / std::fabs(p.m_targetHeight - original);
  p.m_inactive = 0;
}

}  // namespace

// Constant initialisation means the patches are already inactive before any start-up code can look
// at them.
constinit VertexAdjustmentPatch gVertexAdjustmentPatches[VERTEX_PATCH_COUNT] = {
    inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(),
    inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch(), inactivePatch()};

GAME_RESET_HOOK(VertexPatches, resetPatches);

void RegisterVertexAdjustmentPatches() {
  for (int i = 0; i < VERTEX_PATCH_COUNT; ++i) gVertexAdjustmentPatches[i].m_id = static_cast<uint32_t>(i);
  SetAdjustmentPatches(gVertexAdjustmentPatches, VERTEX_PATCH_COUNT);
}

// The comparison is strict, so a patch with an equal stamp does not count as newer. A stamp of 0
// asks whether any other active patch with a positive stamp holds a move of the vertex.
bool IsVertInNewerPatch(int32_t x, int32_t y, float stamp, uint32_t excludeId) {
  for (const VertexAdjustmentPatch& p : gVertexAdjustmentPatches)
    if (!p.m_inactive && p.m_id != excludeId && p.GetStampIfAdjusted(x, y) > stamp) return true;
  return false;
}

void VertexAdjustmentPatch::Init(int32_t x, int32_t y, bool raise, float heightA, float heightB) {
  // With a width of 6 the square runs from x - 3 to x + 2, so (x, y) is not exactly in the middle.
  m_x = x - 3;
  m_y = y - 3;
  m_width = 6;
  m_raise = raise ? 1 : 0;
  const float low = std::fmin(heightA, heightB), high = std::fmax(heightA, heightB);
  // The lower height's own level does not change, hence the + 1. Heights 3 and 6, in either order,
  // give levels 4 to 6; raising goes from 3 to 6 and lowering from 6 to 3.
  m_layerMin = low + 1.0f;
  m_layerMaxExcl = high + 1.0f;
  m_targetHeight = raise ? high : low;
  m_fromHeight = raise ? low : high;
  m_layerMask = layerMaskBetween(m_layerMin, m_layerMaxExcl);
  clearEntries(*this);
}

void VertexAdjustmentPatch::Reset(bool force) {
  if (m_inactive && !force) return;
  clearEntries(*this);
}

bool VertexAdjustmentPatch::VertAdjusted(int32_t x, int32_t y, float currentHeight, float newHeight, bool force) {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (entry < 0) {
    LogPrint(LOG_TERRAIN,
             "ERROR in VertexAdjustmentPatch.VertAdjusted: attempting to adjust vert m_x %d m_y %d  outside of patch at "
             "m_x %d m_y %d and width %d",
             x, y, m_x, m_y, m_width);
    return false;
  }
  const float d = newHeight - currentHeight;
  // The frame's largest change counts even a move refused below: the tool asked for it.
  if (std::fabs(d) > std::fabs(m_frameMaxDiff)) m_frameMaxDiff = d;

  if (m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) {
    if (d == 0.0f || (!force && IsVertInNewerPatch(x, y, 0.0f, m_id))) return false;
    // The base is rounded to a whole step, so 4.3 is kept as 4. It is set once, on the first move,
    // and later moves are measured from it.
    m_originalHeight[entry] = std::floor(currentHeight + 0.5f);
    storeDifference(*this, entry, d);
    // The stamp belongs to the whole patch, so a first move of one vertex also renews the claim on
    // those already moved. Later moves leave it unchanged.
    m_stamp = GetGameTime();
    return true;
  }
  // Force has no effect here: once the vertex has an entry, a newer patch wins regardless.
  if (IsVertInNewerPatch(x, y, m_stamp, m_id)) {
    LogPrint(LOG_SCULPTING, "Newer patch contains this vert x %d y %d ", x, y);
    return false;
  }
  // Replaces the stored difference instead of adding to it: with an original of 4, a new height of
  // 5.5 stores 1.5 however many steps led there.
  const float d2 = newHeight - m_originalHeight[entry];
  if (d2 == m_hDiffApplied[entry]) return false;
  storeDifference(*this, entry, d2);
  return true;
}

// On false, here and in the two getters below, the output is left untouched, so the caller must
// check the result.
bool VertexAdjustmentPatch::TryGetCurrentHeight(int32_t x, int32_t y, float* out) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (m_inactive || entry < 0 || m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) return false;
  *out = m_originalHeight[entry] + m_hDiffApplied[entry];
  return true;
}

bool VertexAdjustmentPatch::GetOriginalHeight(int32_t x, int32_t y, float* out) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (m_inactive || entry < 0 || m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) return false;
  *out = m_originalHeight[entry];
  return true;
}

bool VertexAdjustmentPatch::GetHeldTarget(int32_t x, int32_t y, float* out) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (m_inactive || entry < 0 || m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) return false;
  const float original = m_originalHeight[entry];
  *out = m_lastFrameMaxDiff >= 0.0f ? std::fmax(m_targetHeight, original) : std::fmin(m_targetHeight, original);
  return true;
}

float VertexAdjustmentPatch::GetStampIfAdjusted(int32_t x, int32_t y) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (m_inactive || entry < 0) return 0.0f;
  const float d = m_hDiffApplied[entry];
  // A vertex brought back to its original height has difference 0 and gives up its claim, so other
  // patches may take it.
  return d != VERTEX_NOT_ADJUSTED && d != 0.0f ? m_stamp : 0.0f;
}

float VertexAdjustmentPatch::GetHeightDiff(int32_t x, int32_t y) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  if (entry < 0 || m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) return 0.0f;
  return m_hDiffApplied[entry];
}

float VertexAdjustmentPatch::OriginalHeightAt(int32_t x, int32_t y) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  return entry < 0 ? 0.0f : m_originalHeight[entry];
}

float VertexAdjustmentPatch::FracRangeAt(int32_t x, int32_t y) const {
  const int32_t entry = VertexPatchEntry(*this, x, y);
  return entry < 0 ? 0.0f : m_fracRangeApplied[entry];
}

float VertexAdjustmentPatch::GetSpeedFraction() const {
  // At 0.05 s a frame and 3 steps a second, full speed is 0.15, so a change of 0.075 gives 0.5.
  // Lowering gives a negative result. Read it before FrameUpdate, which zeroes the change.
  const float fullSpeed = GetFrameTime() * SCULPT_MAX_SPEED_SET_1;
  return fullSpeed != 0.0f ? m_frameMaxDiff / fullSpeed : 0.0f;
}

void VertexAdjustmentPatch::UpdateExtents() {
  m_fractionTargetReached = 0.0f;
  m_maxHDiff = 0.0f;
  for (int i = 0; i < VERTEX_PATCH_ENTRIES; ++i) {
    if (m_hDiffApplied[i] == VERTEX_NOT_ADJUSTED) continue;
    // Progress is that of the furthest vertex, not an average: fractions 0.2 and -0.5 give 0.5.
    m_fractionTargetReached = std::fmax(m_fractionTargetReached, std::fabs(m_fracRangeApplied[i]));
    m_maxHDiff = std::fmax(m_maxHDiff, std::fabs(m_hDiffApplied[i]));
  }
}

void VertexAdjustmentPatch::FrameUpdate() {
  // This hand-over comes before the early return, so it happens for inactive patches and with the
  // debug outline off.
  m_lastFrameMaxDiff = m_frameMaxDiff;
  m_frameMaxDiff = 0.0f;
  if (DEBUG_VERT_PATCH == 0.0f || m_inactive) return;
  const float near = 0.0f, far = static_cast<float>(m_width - 1);
  // The corners go round the square in order, so joining each to the next, and the last to the
  // first, closes the outline.
  const float corners[4][2] = {{near, near}, {far, near}, {far, far}, {near, far}};
  float points[4][4];
  for (int i = 0; i < 4; ++i)
    GetSurfacePoint(static_cast<float>(m_x) + corners[i][0], static_cast<float>(m_y) + corners[i][1], points[i]);
  for (int i = 0; i < 4; ++i)
    DrawWorldLine(points[i], points[(i + 1) % 4], kDebugLineHalfWidth, nullptr, kDebugLineColour, 0);
}

void VertexAdjustmentPatch::DumpContents() const {
  if (m_inactive) return;
  LogPrint(LOG_SCULPTING, "\n********************************    PATCH %d CONTENTS   *****************************", m_id);
  for (int n = 0; n < 48 && m_width > 0; ++n) {
    // Entries are stored row by row: at width 6, entry 13 is column 1, row 2. The loop condition
    // rules out a zero width before this division.
    const int32_t column = n % m_width, row = n / m_width;
    if (row >= m_width || n >= VERTEX_PATCH_ENTRIES || m_hDiffApplied[n] == VERTEX_NOT_ADJUSTED) continue;
    const float current = m_originalHeight[n] + m_hDiffApplied[n];
    if (current < -1000.0f) LogPrint(LOG_SCULPTING, "woah!");
    LogPrint(LOG_SCULPTING,
             "* \t m_x %d m_y %d index %d m_layerMask %llu m_layerMin %f m_layerMaxExcl %f m_originalHeight %f "
             "m_hDiffApplied %f m_fracRangeApplied %f TryGetCurrentHeight %f m_targetHeight %f m_fromHeight %f "
             "deltaTime %f  \t *",
             m_x + column, m_y + row, n, static_cast<unsigned long long>(m_layerMask), m_layerMin, m_layerMaxExcl,
             m_originalHeight[n], m_hDiffApplied[n], m_fracRangeApplied[n], current, m_targetHeight, m_fromHeight,
             GetFrameTime());
  }
  LogPrint(LOG_SCULPTING, "********************************    END PATCH CONTENTS    *************************\n");
}
