// The start of a drag sculpt (cliff level, grid placement, snap grid) and the pacing of its voxel
// sets.
#include <cmath>

#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/tunables.h"
#include "settlements/unlocks.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_snapper.h"

AUTOREG(CLIFF_SCULPTING_LEVEL_1, 3.0f);
AUTOREG(CLIFF_SCULPTING_LEVEL_2, 6.0f);
AUTOREG(CLIFF_SCULPTING_LEVEL_3, 9.0f);
AUTOREG(TURN_OFF_CLIFF_SCULPTING, 0.0f);
AUTOREG(VOXEL_SNAP_REQ_DIST_CONST, 0.0f);
AUTOREG(VOXEL_SNAP_REQ_DIST_FAC, 1.0f);
AUTOREG(SCREEN_POS_CHOOSE_VERTS, 1.0f);
AUTOREG(FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW, 0.8f);
AUTOREG(FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW_REV, 0.4f);
AUTOREG(PREVENT_EXTRA_VOXELS_IF_DRAG_SPEED_LOW, 0.0f);
AUTOREG(PREVENT_EXTRA_VOXELS_MIN_DRAG_SPEED_EXTRA_SET, 1.0f);
AUTOREG(SCULPT_MAX_SPEED_SET_2, 3.0f);
AUTOREG(SCULPT_MAX_SPEED_SET_3, 3.0f);
AUTOREG(SCULPT_ACCEL_PER_SEC_SET_1, 0.1f);
AUTOREG(SCULPT_ACCEL_PER_SEC_SET_2, 0.1f);
AUTOREG(SCULPT_ACCEL_PER_SEC_SET_3, 0.1f);
AUTOREG(SCULPT_DECEL_SPEED_INTEGER_SET_1, 1.0f);
AUTOREG(SCULPT_DECEL_SPEED_INTEGER_SET_2, 1.0f);
AUTOREG(SCULPT_DECEL_SPEED_INTEGER_SET_3, 1.0f);

namespace {

struct SnapperPacingState {
  float stretchNoteStep = 0.0f;
};
SnapperPacingState gPacing;

void resetSnapperPacing() { gPacing = SnapperPacingState{}; }
GAME_RESET_HOOK(SnapperPacing, resetSnapperPacing);

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2. A cast to int would instead drop
// the fraction toward zero.
float roundHalfUp(float v) { return std::floor(v + 0.5f); }

// The cliff level the player's unlocks allow.
int32_t unlockedCliffLevel() {
  // The highest unlock is tested first, so holding level 3 wins whatever is held below it. The
  // tunables are floats and lose their fraction, so 6.9 counts as 6.
  float level = 1.0f;
  if (IsUnlocked("CliffSculptingLevel3"))
    level = std::trunc(CLIFF_SCULPTING_LEVEL_3);
  else if (IsUnlocked("CliffSculptingLevel2"))
    level = std::trunc(CLIFF_SCULPTING_LEVEL_2);
  else if (IsUnlocked("CliffSculptingLevel1"))
    level = std::trunc(CLIFF_SCULPTING_LEVEL_1);
  // Comes after the unlock tests so that the switch overrides them.
  if (TURN_OFF_CLIFF_SCULPTING != 0.0f) level = 1.0f;
  return static_cast<int32_t>(level);
}

}  // namespace

float GetStretchNoteStep() { return gPacing.stretchNoteStep; }

// Nothing here is changed when StartCommon refuses the drag. After that the order matters:
// PlaceGrid turns the camera-rotated drag direction into m_gridOrigin, and InitSnapGrid measures
// its cells from that origin. Both map pointers are read at [0] and [1].
bool RotationalMultiVoxelSnapper::BeginSculpt(int32_t pointerId, float target, bool up, float startScreenX,
                                              float startScreenY, const float* startMap, float currentScreenX,
                                              float currentScreenY, const float* currentMap, float fromX, float fromY,
                                              float startTime, bool delay, float startHeight) {
  if (!StartCommon(pointerId, target, up, startScreenX, startScreenY, startMap, currentScreenX, currentScreenY,
                   currentMap, fromX, fromY, startTime, delay, startHeight))
    return false;
  for (float& t : m_targets) t = 0.0f;
  SetCliffLevel(unlockedCliffLevel());
  // The stretch between the two line distances is cut into STRETCH_NOTES equal steps. A count of
  // zero or less gives a step of 0 instead of a division by zero.
  gPacing.stretchNoteStep = STRETCH_NOTES > 0.0f ? (SculptingLineOffDist - SculptingLineStartDist) / STRETCH_NOTES : 0.0f;
  SetDragDirection(startScreenX, startScreenY, startMap[0], startMap[1], currentScreenX, currentScreenY, currentMap[0],
                   currentMap[1], fromX, fromY);
  float dir[2];
  RotateByCameraYaw(m_screenDragDir[0], m_screenDragDir[1], dir);
  PlaceGrid(fromX, fromY, dir[0], dir[1], &m_fromIndex);
  InitSnapGrid(fromX, fromY);
  return true;
}

void SculptingTool::PlaceGrid(float x, float y, float dirX, float dirY, int32_t* fromIndex) {
  const int32_t w = GetGridWidth();
  const float px = roundHalfUp(x), py = roundHalfUp(y);
  if (w == 2) {
    // A grid of width 2 takes the whole-number points on either side of the position. For (3.3,
    // 5.8) the rounded point is (3, 6) and its partner (4, 5), so the origin is (3, 5). fromIndex
    // is not written on this path.
    const float qx = x > px ? px + 1.0f : px - 1.0f, qy = y > py ? py + 1.0f : py - 1.0f;
    m_gridOrigin[0] = std::fmin(px, qx);
    m_gridOrigin[1] = std::fmin(py, qy);
    return;
  }
  // Wider grids are centred on the rounded position and then moved by the quantised direction, so
  // more cells lie ahead of the drag. fromIndex takes the same shift back out to find the start
  // cell. With w = 5, c = 1 and d = 0 the origin is (px - 1, py - 2) and fromIndex is 11: row 2,
  // column 1, which is (px, py).
  const int32_t c = QuantiseDirection(dirX), d = QuantiseDirection(dirY), half = w / 2;
  m_gridOrigin[0] = px + static_cast<float>(c - half);
  m_gridOrigin[1] = py + static_cast<float>(d - half);
  if (fromIndex) *fromIndex = half * w + half - c - w * d;
}

// Fills in each cell's required drag distance and its direction from (x, y). Cells are numbered
// row by row, as PlaceGrid numbers fromIndex, so the two must change together.
void RotationalMultiVoxelSnapper::InitSnapGrid(float x, float y) {
  const int32_t w = GetGridWidth();
  float centre[2] = {};
  if (SCREEN_POS_CHOOSE_VERTS != 0.0f) GroundToScreen(centre, x, y);
  for (int32_t r = 0; r < w; ++r)
    for (int32_t k = 0; k < w; ++k) {
      const int32_t i = r * w + k;
      const float cx = m_gridOrigin[0] + static_cast<float>(k), cy = m_gridOrigin[1] + static_cast<float>(r);
      const float vx = cx - x, vy = cy - y;
      const float s = std::sqrt(vx * vx + vy * vy);
      // With the constant at 0 and the factor at 1 this is the plain map distance: a cell 3 across
      // and 4 up needs a drag of 5.
      SetCellReqDragDist(i, (VOXEL_SNAP_REQ_DIST_CONST + s) * VOXEL_SNAP_REQ_DIST_FAC);
      // The cell under the position itself has no direction from it.
      if (s > 0.0f)
        SetCellMapDir(i, vx / s, vy / s);
      else
        SetCellMapDir(i, 0.0f, 0.0f);
      if (SCREEN_POS_CHOOSE_VERTS == 0.0f) continue;
      float p[2];
      GroundToScreen(p, cx, cy);
      const float sx = p[0] - centre[0], sy = p[1] - centre[1];
      const float sl = std::sqrt(sx * sx + sy * sy);
      // The y part changes sign between the projected offset and the stored direction. A cell that
      // projects onto the same point as the position gets a zero direction, which avoids dividing
      // by zero.
      if (sl > 0.0f)
        SetCellScreenDir(i, sx / sl, -sy / sl);
      else
        SetCellScreenDir(i, 0.0f, 0.0f);
    }
}

// Tells whether a voxel set must wait for the one before it. On a reversed drag the sets run
// backwards, so the one before is set + 1. A set with no predecessor, or whose predecessor has not
// started (-1), is not held.
bool RotationalMultiVoxelSnapper::IsSetHeld(int32_t set) {
  if (m_ended) return false;
  const bool reversing = m_directionSwitched != 0;
  const int32_t previous = reversing ? set + 1 : set - 1;
  if (previous < 0 || previous >= SCULPT_VOXEL_SETS || m_setStart[previous] == -1) return false;
  const int32_t start = m_setStart[previous];
  const int32_t first = start < SCULPT_TARGET_VOXELS ? m_targetVoxels[start] : -1;
  // These starting values stand when the previous set has no usable first voxel or there is no
  // patch. With the default fractions that holds the set on a forward drag and lets it go on a
  // reversed one.
  float progress = reversing ? 1.0f : 0.0f;
  int32_t x = 0, y = 0;
  if (first >= 0 && first < SNAPPER_CELLS && m_patch) {
    GridIndexToCell(m_gridOrigin[0], m_gridOrigin[1], first, &x, &y, SNAPPER_GRID_WIDTH);
    progress = std::fabs(m_patch->FracRangeAt(x, y));
    // Reversed progress is the part already undone: a voxel still at 0.7 of its range counts as
    // 0.3 and holds the next set at the default 0.4, while one at 0.5 lets it go.
    if (reversing) progress = 1.0f - progress;
  }
  const float needed =
      reversing ? FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW_REV : FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW;
  if (progress < needed) return true;
  return PREVENT_EXTRA_VOXELS_IF_DRAG_SPEED_LOW != 0.0f && !reversing &&
         m_smoothedDragSpeed < PREVENT_EXTRA_VOXELS_MIN_DRAG_SPEED_EXTRA_SET;
}

// A held set and an index out of range both give 0, so a caller cannot tell them apart.
// GetSetDecel and GetSetAccel answer the same way.
float RotationalMultiVoxelSnapper::GetSetSpeed(int32_t set) {
  if (set < 0 || set >= SCULPT_VOXEL_SETS || IsSetHeld(set)) return 0.0f;
  const float speeds[SCULPT_VOXEL_SETS] = {SCULPT_MAX_SPEED_SET_1, SCULPT_MAX_SPEED_SET_2, SCULPT_MAX_SPEED_SET_3};
  return speeds[set];
}

float RotationalMultiVoxelSnapper::GetSetDecel(int32_t set) {
  if (set < 0 || set >= SCULPT_VOXEL_SETS || IsSetHeld(set)) return 0.0f;
  const float decels[SCULPT_VOXEL_SETS] = {SCULPT_DECEL_SPEED_INTEGER_SET_1, SCULPT_DECEL_SPEED_INTEGER_SET_2,
                                           SCULPT_DECEL_SPEED_INTEGER_SET_3};
  // The tunable is a float but only its whole part counts: 1.9 gives 1, and a value below 1 gives
  // no deceleration.
  return std::trunc(decels[set]);
}

float RotationalMultiVoxelSnapper::GetSetAccel(int32_t set) {
  if (set < 0 || set >= SCULPT_VOXEL_SETS || IsSetHeld(set)) return 0.0f;
  const float accels[SCULPT_VOXEL_SETS] = {SCULPT_ACCEL_PER_SEC_SET_1, SCULPT_ACCEL_PER_SEC_SET_2,
                                           SCULPT_ACCEL_PER_SEC_SET_3};
  return accels[set];
}
