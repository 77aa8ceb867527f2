/*
 * Turns a pointer drag into height changes of target voxels, grouped in up to three sets with a
 * full-drag distance each. Start and Continue choose the targets and choose again while the drag
 * may still turn; GetDragProgress makes a fraction per cell from the drag's length; EndSculpt
 * decides from the land's speed, the drag and the fractions reached which sets finish and which go
 * back. Voxels, set starts, averages, heights and patch belong together, so they are replaced
 * together and in order. Reset clears the choice between sculpts.
 */
#include "terrain/voxel_snapper.h"

#include <algorithm>
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "render/sound.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/camera.h"
#include "terrain/land_adjust.h"
#include "terrain/landsculpt.h"
#include "terrain/sculpt_cost.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_raiser.h"
#include "terrain/voxel_map.h"

// Nonzero measures progress against each set's own screen distance; zero takes SCULP_MAX_DRAG_DIST
// itself as the full distance of every set.
AUTOREG(SCULPT_DRAG_DIST_BY_SCREEN_COORDS, 1.0f);
AUTOREG(SCULP_MAX_DRAG_DIST, 1.0f);
// Multiplied by the camera zoom, this gives the least full drag for a cliff, before the set's
// factor.
AUTOREG(SculptMinDragDistPerZoomLevel, 50.0f);
AUTOREG(SculptReqDragDistanceFactorSet1, 1.0f);
// Shared by the sets at index 1 and 2; the factor above belongs to index 0.
AUTOREG(SculptReqDragDistanceFactorSet2, 1.5f);
AUTOREG(ALLOW_INCREMENTAL_DRAG, 1.0f);
// Read only when ALLOW_INCREMENTAL_DRAG is 0: past this share of the full drag a set jumps to
// done.
AUTOREG(DRAG_TRESHOLD_COMPLETE_NON_INCREMENTAL_DRAG, 0.4f);
AUTOREG(ALLOW_DIRECTION_CHANGING, 1.0f);
AUTOREG(SCULPT_MAX_SCREEN_DRAG_FRAC_TO_SWITCH_DIR, 0.8f);
// Reaching either this height change or the drag share above stops the drag from choosing new
// targets.
AUTOREG(SCULPT_MAX_VOX_HDIFF_TO_SWITCH_DIR, 0.45f);
AUTOREG(SCULPT_DIRECTION_LOCKED_AFTER_MAX_DRAG_FRAC_REACHED, 1.0f);
// Dead band of the turn-back test, so that a trembling pointer does not flip the direction.
AUTOREG(ROTATIONAL_MULTI_SWITCH_DIRECTION_THRESHOLD, 0.002f);
AUTOREG(MULIT_VOX_DISABLED_IF_REV_BEFORE_SET_REACHES_FRAC, 0.5f);
AUTOREG(DRAG_COMPLETE_PULL_THRESHOLD, 0.3f);
AUTOREG(MIN_LAND_MOVE_VEL_EFFECT_SETTLE_DIRECTION, 0.005f);
// A later set goes forward only after a nearly finished earlier one, while the 0.85 below is
// enough to keep a set when the rest goes back.
AUTOREG(VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_FWD, 0.99f);
AUTOREG(VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_REV, 0.85f);
AUTOREG(VOX_SETTLE_EPSILON, 0.0001f);
AUTOREG(SCULPT_SCREEN_DRAG_DIST_FORCE_CONSTANT, 1.0f);
AUTOREG(ROT_MULTI_CHOSEN_VERT_REQ_NON_DIAG_ADJAC_VERTS_AT_TARGET_HEIGHT, 1.0f);
AUTOREG(ROT_MULTI_DISTANCE_FAVOURING, 0.0f);
AUTOREG(ROT_MULTI_DIRECTION_FAVOURING, 1.0f);
AUTOREG(ROT_MULTI_DIST_TO_CURR_FAVOURING, 0.0f);
AUTOREG(ROT_MULTI_ANGLE_FAVOURING, 0.0f);
AUTOREG(ROTATIONAL_MULTI_DRAG_SETTLE_FWD_MIN_DECELL_VEL, 0.005f);

namespace {

double d(float v) { return static_cast<double>(v); }

float length2(float x, float y) { return std::sqrt(x * x + y * y); }

// The three drag tools of the shipped game; the drag control resets them whenever it binds them.
RotationalMultiVoxelSnapper gSnappers[LANDSCULPT_DRAG_TOOLS];

}  // namespace

// ---- helpers ---------------------------------------------------------------------------------------------

bool RotationalMultiVoxelSnapper::voxelColumn(int32_t cell, int32_t* x, int32_t* y) const {
  // Empty target slots hold -1 and are refused here, so callers can pass a slot's value without
  // testing it.
  if (cell < 0 || cell >= SNAPPER_CELLS) return false;
  GridIndexToCell(m_gridOrigin[0], m_gridOrigin[1], cell, x, y, SNAPPER_GRID_WIDTH);
  return true;
}

// The share of its way that the patch has moved this cell, without sign. No patch or an invalid
// cell gives 0, which reads as not begun.
float RotationalMultiVoxelSnapper::fracRangeOf(int32_t cell) const {
  int32_t x = 0, y = 0;
  if (!m_patch || !voxelColumn(cell, &x, &y)) return 0.0f;
  return std::fabs(m_patch->FracRangeAt(x, y));
}

// Packs the sculpt's state for SetTargetVerts. patchInitialised is false for the first choice and
// true for a change during the drag; relaxed marks the second try, after a strict one found
// nothing.
TargetVertsRequest RotationalMultiVoxelSnapper::targetRequest(float screenX, float screenY, float mapX, float mapY,
                                                              bool patchInitialised, bool relaxed) const {
  TargetVertsRequest q{};
  q.currentMap[0] = mapX;
  q.currentMap[1] = mapY;
  q.startMap[0] = m_startMap[0];
  q.startMap[1] = m_startMap[1];
  q.fromVertex[0] = m_fromVertex[0];
  q.fromVertex[1] = m_fromVertex[1];
  q.currentScreen[0] = screenX;
  q.currentScreen[1] = screenY;
  q.startScreen[0] = m_startScreen[0];
  q.startScreen[1] = m_startScreen[1];
  q.fromVertexScreen[0] = m_fromVertexScreen[0];
  q.fromVertexScreen[1] = m_fromVertexScreen[1];
  q.screenDragDir[0] = m_screenDragDir[0];
  q.screenDragDir[1] = m_screenDragDir[1];
  q.width = SNAPPER_GRID_WIDTH;
  q.cells = SNAPPER_CELLS;
  q.cellDirs = m_cellMapDir;
  q.origin[0] = m_gridOrigin[0];
  q.origin[1] = m_gridOrigin[1];
  q.fromIndex = m_fromIndex;
  // The first set is never barred; the other two follow the tool's own flags.
  q.setAllowed[0] = 1;
  q.setAllowed[1] = m_set2Allowed;
  q.setAllowed[2] = m_set3Allowed;
  q.patchInitialised = patchInitialised;
  q.patch = m_patch;
  q.relaxed = relaxed;
  return q;
}

// A working copy for the search, so that a new choice that fails during the drag leaves the
// running sculpt as it was.
TargetVertsChoice RotationalMultiVoxelSnapper::currentChoice() const {
  TargetVertsChoice c{};
  std::copy(std::begin(m_targetVoxels), std::end(m_targetVoxels), c.voxels);
  // Copies the x, y pairs of all sets as one flat run of 2 * SCULPT_VOXEL_SETS floats.
  std::copy(&m_setAverage[0][0], &m_setAverage[0][0] + 2 * SCULPT_VOXEL_SETS, &c.setAverage[0][0]);
  std::copy(std::begin(m_setStart), std::end(m_setStart), c.setStart);
  c.targetHeight = m_targetHeight;
  c.fromHeight = m_fromHeight;
  c.up = m_up;
  return c;
}

// ---- start -----------------------------------------------------------------------------------------------

bool RotationalMultiVoxelSnapper::Start(int32_t pointerId, float target, bool up, float startScreenX,
                                        float startScreenY, const float* startMap, float currentScreenX,
                                        float currentScreenY, const float* currentMap, float fromX, float fromY,
                                        float startTime, bool delay, float startHeight) {
  if (!BeginSculpt(pointerId, target, up, startScreenX, startScreenY, startMap, currentScreenX, currentScreenY,
                   currentMap, fromX, fromY, startTime, delay, startHeight))
    return false;
  // The last sculpt's choice is dropped first, as currentChoice would hand its voxels on to the
  // new search.
  m_targetsChosen = 0;
  for (int32_t& v : m_targetVoxels) v = -1;
  // The direction comes before the choice, whose request carries it.
  SetDragDirection(startScreenX, startScreenY, startMap[0], startMap[1], currentScreenX, currentScreenY, currentMap[0],
                   currentMap[1], fromX, fromY);
  // Continue runs at once, so stretch and cost are worked out already at the start. Without
  // targets Start still returns true, and each later Continue that gets past the stretch tries to
  // choose again.
  if (ChooseTargets(currentScreenX, currentScreenY, currentMap[0], currentMap[1])) {
    uint8_t scratch = 0;
    Continue(currentMap, currentScreenX, currentScreenY, &scratch);
    return true;
  }
  LogPrint(LOG_SCULPTING, "Sculpt noSuitableTargetVoxel failed");
  TrackMetric("progress:sculpt:failed:noSuitableTargetVoxel", GetGameTime() * 1000.0f, 0);
  return true;
}

// Turns the screen direction by the camera's yaw into a map direction and gives the patch the
// start vertex plus one quantised step along it. It reads m_up and both heights, so those must be
// stored first. The holes are gathered in ChooseTargets, not here.
void RotationalMultiVoxelSnapper::setUpPatchAndHoles() {
  float dir[2];
  RotateByCameraYaw(m_screenDragDir[0], m_screenDragDir[1], dir);
  if (m_patch)
    m_patch->Init(static_cast<int32_t>(m_fromVertex[0] + static_cast<float>(QuantiseDirection(dir[0]))),
                  static_cast<int32_t>(m_fromVertex[1] + static_cast<float>(QuantiseDirection(dir[1]))), m_up != 0,
                  m_fromHeight, m_targetHeight);
}

bool RotationalMultiVoxelSnapper::ChooseTargets(float screenX, float screenY, float mapX, float mapY) {
  // Kept as the reference for Continue, which compares later drags with this first direction.
  m_initialScreenDragDir[0] = m_screenDragDir[0];
  m_initialScreenDragDir[1] = m_screenDragDir[1];
  // Has to come before the request, which copies m_fromVertexScreen.
  GroundToScreen(m_fromVertexScreen, m_fromVertex[0], m_fromVertex[1]);

  TargetVertsChoice c = currentChoice();
  int32_t n = SetTargetVerts(targetRequest(screenX, screenY, mapX, mapY, false, false), c);
  // The relaxed rules are tried only when the strict ones find nothing.
  if (n == 0) n = SetTargetVerts(targetRequest(screenX, screenY, mapX, mapY, false, true), c);
  m_targetVoxelCount = n;
  std::copy(std::begin(c.voxels), std::end(c.voxels), m_targetVoxels);
  std::copy(std::begin(c.setStart), std::end(c.setStart), m_setStart);
  m_targetHeight = c.targetHeight;
  m_fromHeight = c.fromHeight;
  m_up = c.up;
  // Until this is set, GetDragProgress leaves every target at 0 and Continue keeps coming back
  // here.
  m_targetsChosen = n > 0 ? 1 : 0;
  if (n <= 0) return false;

  setUpPatchAndHoles();
  m_patchSetUp = 1;
  std::copy(&c.setAverage[0][0], &c.setAverage[0][0] + 2 * SCULPT_VOXEL_SETS, &m_setAverage[0][0]);
  // Effects sit halfway between the start vertex and the first set's average.
  m_effectPos[0] = (m_fromVertex[0] + m_setAverage[0][0]) * 0.5f;
  m_effectPos[1] = (m_fromVertex[1] + m_setAverage[0][1]) * 0.5f;
  // Runs after the patch has been set up, because the patch is handed to it; a key of -1 marks an
  // unused hole slot.
  CollectSpikesAndPits(static_cast<int32_t>(m_gridOrigin[0]), static_cast<int32_t>(m_gridOrigin[1]),
                       SNAPPER_GRID_WIDTH, m_holeKeys, m_holeHeights, m_patch);
  for (int32_t i = 0; i < SCULPT_HOLES; ++i)
    if (m_holeKeys[i] != -1) LogPrint(LOG_SCULPTING, "Hole to remove %d to height %f", m_holeKeys[i], d(m_holeHeights[i]));
  ComputeMaxDragDistances(true);
  return true;
}

// Gives each set the pointer distance that counts as a full drag: the screen distance from the
// start vertex, taken at the target height, to the set's average on the ground. It reads the
// averages and heights, so a change of targets must store those before calling it.
void RotationalMultiVoxelSnapper::ComputeMaxDragDistances(bool logZoom) {
  const float zoom = G ? G->cameraZoom : 1.0f;
  const float zoomLevel = G ? G->cameraZoomRatio : 1.0f;
  float q[2];
  WorldToScreen(q, m_fromVertex[0], m_fromVertex[1], m_targetHeight * TERRAIN_LEVEL_HEIGHT);
  for (int32_t s = 0; s < SCULPT_VOXEL_SETS; ++s) {
    float p[2];
    GroundToScreen(p, m_setAverage[s][0], m_setAverage[s][1]);
    float m = length2(p[0] - q[0], p[1] - q[1]) * SCULP_MAX_DRAG_DIST;
    // At zoom 2 the least is 100. A cliff's set at index 1 that measures 60 is raised to 100 and
    // then needs 150 after its factor of 1.5.
    const float least = zoom * SculptMinDragDistPerZoomLevel;
    // A cliff shows little on screen for its size; it is never completed by a flick.
    if (std::fabs(m_fromHeight - m_targetHeight) > 1.0f && m < least) {
      LogPrint(LOG_SCULPTING, "min clamp reached %d %f ", s, d(least));
      m = least;
    }
    m *= s == 0 ? SculptReqDragDistanceFactorSet1 : SculptReqDragDistanceFactorSet2;
    m_maxDragScreenDist[s] = m;
    if (logZoom)
      LogPrint(LOG_SCULPTING, "m_maxDragScreenDist %d is %f fzm %f ondiv %f", s, d(m), d(zoom), d(zoomLevel));
    else
      LogPrint(LOG_SCULPTING, "m_maxDragScreenDist %d is %f", s, d(m));
  }
}

// ---- the drag ----------------------------------------------------------------------------------------------

bool RotationalMultiVoxelSnapper::Continue(const float* currentMap, float screenX, float screenY, uint8_t* secondary) {
  // A false here ends the call at once: no new targets, no turn-back test and no new cost.
  if (!UpdateElasticStretch(currentMap, screenX, screenY, secondary)) return false;
  float u[2] = {screenX - m_startScreen[0], screenY - m_startScreen[1]};
  const float ul = length2(u[0], u[1]);
  // A pointer still on its start leaves u at zero, which makes dp zero below and keeps the
  // direction.
  if (ul > 0.0f) {
    u[0] /= ul;
    u[1] /= ul;
  }
  if (!m_targetsChosen) {
    ChooseTargets(screenX, screenY, currentMap[0], currentMap[1]);
  } else if (!m_directionLocked && ALLOW_DIRECTION_CHANGING != 0.0f) {
    // Without a patch both values are 0 and stay under the limits, so the direction can still
    // change.
    const float f = m_patch ? m_patch->GetFractionTargetReached() : 0.0f;
    const float h = m_patch ? std::fabs(m_patch->m_maxHDiff) : 0.0f;
    LogPrint(LOG_SCULPTING,
             "Potentially switching the drag direction from %f %f to %f %f fracDragComplete %f currScreenPos %f %f "
             "startScreenPos %f %f maxHDiff %f",
             d(m_initialScreenDragDir[0]), d(m_initialScreenDragDir[1]), d(u[0]), d(-u[1]), d(f), d(screenX),
             d(screenY), d(m_startScreen[0]), d(m_startScreen[1]), d(h));
    if (h >= SCULPT_MAX_VOX_HDIFF_TO_SWITCH_DIR || f >= SCULPT_MAX_SCREEN_DRAG_FRAC_TO_SWITCH_DIR) {
      // With the tunable at 0 the choice is skipped for this call only, and becomes possible again
      // once both values fall back under their limits.
      m_directionLocked = SCULPT_DIRECTION_LOCKED_AFTER_MAX_DRAG_FRAC_REACHED != 0.0f ? 1 : 0;
      LogPrint(LOG_SCULPTING,
               "switching the drag direction has been locked fracDragComplete %f currScreenPos %f %f startScreenPos "
               "%f %f",
               d(f), d(screenX), d(screenY), d(m_startScreen[0]), d(m_startScreen[1]));
    } else {
      // Screen y and the stored direction's y run opposite ways, hence the minus: direction (0, 1)
      // against a drag of (0, -1) gives 1. Exactly zero means a right angle or no movement, and
      // neither leads to a new choice.
      const float dp = m_initialScreenDragDir[0] * u[0] - m_initialScreenDragDir[1] * u[1];
      LogPrint(LOG_SCULPTING, " dpToOriginalDir %f", d(dp));
      if (dp != 0.0f) {
        LogPrint(LOG_SCULPTING,
                 "Switching the drag direction from %f %f to %f %f fracDragComplete %f currScreenPos %f %f "
                 "startScreenPos %f %f",
                 d(m_screenDragDir[0]), d(m_screenDragDir[1]), d(u[0]), d(-u[1]), d(f), d(screenX), d(screenY),
                 d(m_startScreen[0]), d(m_startScreen[1]));
        // SetDragDirection replaces the direction; ResetTargetVerts puts this one back if no
        // targets fit the new one.
        const float previous[2] = {m_screenDragDir[0], m_screenDragDir[1]};
        SetDragDirection(m_startScreen[0], m_startScreen[1], m_startMap[0], m_startMap[1], screenX, screenY,
                         currentMap[0], currentMap[1], m_fromVertex[0], m_fromVertex[1]);
        // Direction and targets have changed since the stretch was worked out above, so it is
        // worked out again.
        if (ResetTargetVerts(screenX, screenY, currentMap[0], currentMap[1], previous[0], previous[1]))
          UpdateElasticStretch(currentMap, screenX, screenY, secondary);
      }
    }
  }
  if (!m_targetsChosen) return true;

  // The change in drag length, negative when the pointer goes back. m_directionSwitched remembers
  // the present way: going forward it takes a drop of more than 0.002 to flip, going back a rise
  // of more than 0.002.
  const float v = m_dragDist - m_prevDragDist;
  const bool switched = m_directionSwitched != 0;
  if ((!switched && v < -ROTATIONAL_MULTI_SWITCH_DIRECTION_THRESHOLD) ||
      (switched && v > ROTATIONAL_MULTI_SWITCH_DIRECTION_THRESHOLD)) {
    m_directionSwitched = switched ? 0 : 1;
    // A later set that had hardly begun when the drag turned stays where it is for this sculpt.
    for (int32_t s = 1; s < SCULPT_VOXEL_SETS; ++s)
      if (m_setMaxProgress[s] < MULIT_VOX_DISABLED_IF_REV_BEFORE_SET_REACHES_FRAC) m_setLocked[s] = 1;
    // Stays set until Reset even if the drag turns forward again, so from now on
    // ComputeCost(false) charges only for nearly finished columns.
    m_reversed = 1;
    // Unequal flags mean the land goes up: an upward sculpt still going forward, or a downward one
    // being pulled back.
    SoundSetSwitch(SOUND_SCULPT_DIRECTION_GROUP,
                   m_up != m_directionSwitched ? SOUND_SCULPT_DIRECTION_UP : SOUND_SCULPT_DIRECTION_DOWN, 0);
  }
  ComputeCost(false);
  return true;
}

// Searches along the new direction and swaps the targets in only when voxels or heights differ.
// True means averages and full-drag distances have changed, so the caller must redo the stretch;
// false leaves voxels, heights and patch alone.
bool RotationalMultiVoxelSnapper::ResetTargetVerts(float screenX, float screenY, float mapX, float mapY,
                                                   float prevDirX, float prevDirY) {
  TargetVertsChoice c = currentChoice();
  int32_t n = SetTargetVerts(targetRequest(screenX, screenY, mapX, mapY, true, false), c);
  LogPrint(LOG_SCULPTING, "Reset TargetVerts: Set TargetVoxels num verts %d ", n);
  if (n == 0) {
    // The strict search may have written to c, so the relaxed one starts from a fresh copy.
    c = currentChoice();
    n = SetTargetVerts(targetRequest(screenX, screenY, mapX, mapY, true, true), c);
    LogPrint(LOG_SCULPTING, "Reset TargetVerts: Set TargetVerts relaxed num verts %d ", n);
  }
  if (n == 0) {
    // The caller has already stored the new direction. The old one has to return, or progress
    // would be measured along a direction that has no targets.
    if (m_screenDragDir[0] != prevDirX || m_screenDragDir[1] != prevDirY) {
      LogPrint(LOG_SCULPTING,
               "Reset TargetVerts: m_screenDragDirection != prevScreenDragDir, resetting to original ");
      m_screenDragDir[0] = prevDirX;
      m_screenDragDir[1] = prevDirY;
    }
    return false;
  }
  m_targetVoxelCount = n;
  bool changed = false;
  for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) changed = changed || c.voxels[i] != m_targetVoxels[i];
  LogPrint(LOG_SCULPTING,
           "try change dir targetVoxDiff %d m_fTargetHeight %f targetHeight %f m_fFromHeight %f fromHeight %f "
           "m_bScultpingUpwards %d sculptDirection %d \n",
           changed ? 1 : 0, d(m_targetHeight), d(c.targetHeight), d(m_fromHeight), d(c.fromHeight), m_up, c.up);
  // The same voxels with other heights still count as a change.
  const bool heightsChanged = c.targetHeight != m_targetHeight || c.fromHeight != m_fromHeight || c.up != m_up;
  if (!changed && !heightsChanged) {
    LogPrint(LOG_SCULPTING, "Reset TargetVerts: m_avgTargetWorldPos == avgTargetWorldPos, skipping ");
    return false;
  }
  if (heightsChanged) {
    m_targetHeight = c.targetHeight;
    m_fromHeight = c.fromHeight;
    // The land moves the way the new heights say, whichever way the sculpt went before.
    m_up = m_targetHeight > m_fromHeight ? 1 : 0;
    // The patch is set up again only for new heights; when just the voxels differ, the running
    // patch goes on with what it has moved.
    setUpPatchAndHoles();
  }
  std::copy(std::begin(c.voxels), std::end(c.voxels), m_targetVoxels);
  std::copy(&c.setAverage[0][0], &c.setAverage[0][0] + 2 * SCULPT_VOXEL_SETS, &m_setAverage[0][0]);
  std::copy(std::begin(c.setStart), std::end(c.setStart), m_setStart);
  m_effectPos[0] = (m_fromVertex[0] + m_setAverage[0][0]) * 0.5f;
  m_effectPos[1] = (m_fromVertex[1] + m_setAverage[0][1]) * 0.5f;
  LogPrint(LOG_SCULPTING, "Reset TargetVerts: targetvertsFound and prevTarget != avgTargetWorldPos ");
  ComputeMaxDragDistances(false);
  return true;
}

// ---- progress and cost -------------------------------------------------------------------------------------

bool RotationalMultiVoxelSnapper::GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t* cellSets, int32_t nudge) {
  // Cells that no slot names must read 0, since targets of an earlier direction may have left
  // values here.
  for (float& t : m_targets) t = 0.0f;
  // On this way out the two flags and cellSets are not written, and all targets stay 0.
  if ((DRAG_ELASTIC_PANNING_BOUNCING != 0.0f && m_elasticPanActive && !Landsculpt::IsDragHeld()) || !m_targetsChosen)
    return true;
  for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) {
    const int32_t c = m_targetVoxels[i];
    if (c < 0 || c >= SNAPPER_CELLS) continue;
    // The set follows from the slot's place among the set starts, and it picks the full-drag
    // distance below.
    const int32_t s = VoxelSetOf(m_setStart, i);
    if (cellSets) cellSets[c] = s;
    const float m = SCULPT_DRAG_DIST_BY_SCREEN_COORDS != 0.0f ? m_maxDragScreenDist[s] : SCULP_MAX_DRAG_DIST;
    // A drag of 50 against a full distance of 200 gives 0.25. A distance of 0 gives no progress,
    // which also avoids the division.
    const float f = m > 0.0f ? m_alignedDragDist / m : 0.0f;
    float p = 0.0f;
    if (ALLOW_INCREMENTAL_DRAG == 0.0f)
      p = f > DRAG_TRESHOLD_COMPLETE_NON_INCREMENTAL_DRAG ? 1.0f : 0.0f;
    else
      p = f < 0.0f ? 0.0f : std::min(f, 1.0f);
    // The peak is kept when the pointer goes back; Continue reads it to decide which later sets a
    // reversal locks.
    m_setMaxProgress[s] = std::max(m_setMaxProgress[s], p);
    // Comes after the peak is noted, and sends the cells of a locked set back to 0.
    if (m_setLocked[s]) p = 0.0f;
    // A nudge replaces the drag's share with a hundredth, whatever the share was.
    m_targets[c] = nudge ? (p < 0.0f ? -0.01f : 0.01f) : p;
  }
  *flagA = (m_up != 0) != (m_directionSwitched != 0) ? 1 : 0;
  *flagB = m_directionSwitched ? 0 : 1;
  return true;
}

// Sums the belief cost from each column's original height to the target, from zero on every call,
// so repeated calls do not add up. With all set, unfinished columns count too, which EndSculpt
// wants when they are about to settle forward. A cancelled sculpt keeps the cost it had.
void RotationalMultiVoxelSnapper::ComputeCost(bool all) {
  if (m_cancelled) return;
  float cost = 0.0f;
  // The voxel count limits the sum, so EndSculpt stores the count returned by the settling call
  // before it asks for the cost.
  for (int32_t i = 0; i < m_targetVoxelCount && i < SCULPT_TARGET_VOXELS; ++i) {
    int32_t x = 0, y = 0;
    if (!m_patch || !voxelColumn(m_targetVoxels[i], &x, &y)) continue;
    const int32_t entry = VertexPatchEntry(*m_patch, x, y);
    // A column counts once the patch has moved it, whatever height it started at.
    if (entry < 0 || m_patch->m_hDiffApplied[entry] == VERTEX_NOT_ADJUSTED) continue;
    const float r = std::fabs(m_patch->FracRangeAt(x, y));
    // Before any reversal a column is charged in full from its first movement; afterwards only one
    // past 0.99 of its way is.
    if (all || !m_reversed || r > VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_FWD)
      cost += SculptBeliefCost(m_patch->OriginalHeightAt(x, y), m_targetHeight, 0);
  }
  m_cost = cost;
}

// ---- release ----------------------------------------------------------------------------------------------

void RotationalMultiVoxelSnapper::EndSculpt(float mapX, float mapY) {
  // From here the cost counts only nearly finished columns, unless all of them are asked for.
  m_reversed = 1;
  const float v = m_landMoveVelocity;
  bool moving = false, forward = false;
  // Land that moves fast enough settles the way it is going, and that is forward when it matches
  // the sculpt: a velocity of -0.02 is forward for a downward sculpt and back for an upward one.
  if (std::fabs(v) > MIN_LAND_MOVE_VEL_EFFECT_SETTLE_DIRECTION) {
    moving = true;
    forward = (v > 0.0f && m_up) || (v <= 0.0f && !m_up);
  } else {
    // Slow land is judged by the drag below, unless this tunable is nonzero: moving is then true
    // while forward stays false, and the land settles back.
    moving = EXTRA_VOX_PULLOUT_SET_2 != 0.0f;
  }
  LogPrint(LOG_SCULPTING, "EndSculpt: landMoving %d landMoveVel %f ", moving ? 1 : 0, d(v));

  // Land that is already settling keeps the decision made earlier; only the elastic part is ended
  // below.
  if (!IsSettling()) {
    if (!moving) {
      const float drag = DragAlongDistance(m_startScreen[0], m_startScreen[1], m_currentScreen[0], m_currentScreen[1],
                                           m_screenDragDir[0], m_screenDragDir[1], true);
      const float r = m_maxDragScreenDist[0] > 0.0f ? drag / m_maxDragScreenDist[0] : 0.0f;
      const float e = drag - m_prevDragDist;
      // Growth since the last drag distance, or a loss under 0.001, goes forward. With no change
      // the share decides: of a full 200, a drag of 80 gives 0.4 and passes 0.3, while 50 does
      // not. A clear pull back goes forward only if m_dragDist is above 220.
      if (e > -0.001f && e != 0.0f)
        forward = true;
      else if (e == 0.0f)
        forward = r > DRAG_COMPLETE_PULL_THRESHOLD;
      else
        forward = m_dragDist > 1.1f * m_maxDragScreenDist[0];
    }
    // The first voxel stands for its whole set; -1 when the set is absent or its start lies
    // outside the slots.
    const auto firstOf = [&](int32_t set) {
      const int32_t start = m_setStart[set];
      return start >= 0 && start < SCULPT_TARGET_VOXELS ? m_targetVoxels[start] : -1;
    };
    if (forward) {
      bool settled = false;
      // The farthest set is tried first. It is finished only if the set before it is nearly
      // complete and no reversal has locked it.
      for (int32_t s = 2; s >= 1 && !settled; --s) {
        if (m_setStart[s] == -1 || m_setStart[s - 1] == -1) continue;
        LogPrint(LOG_SCULPTING, "setToSettleTo %d \n", s);
        const int32_t a = firstOf(s - 1), c = firstOf(s);
        LogPrint(LOG_SCULPTING, "ivertSettleToSet %d ivertPrevSet %d \n", c, a);
        if (a == -1) continue;
        const float g = fracRangeOf(a);
        LogPrint(LOG_SCULPTING, "fracComplete %f for set %d \n", d(g), s - 1);
        if (g >= VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_FWD && c != -1 && !m_setLocked[s]) {
          LogPrint(LOG_SCULPTING, "Settle fwd to set index  %d ", s);
          const float level = fracRangeOf(c) - VOX_SETTLE_EPSILON;
          // The slot where the set after s begins, or -1 when there is none; sets 0 to s lie
          // before it.
          const int32_t k = s + 1 < SCULPT_VOXEL_SETS ? m_setStart[s + 1] : -1;
          LogPrint(LOG_SCULPTING, "settleFwdAllVoxelsWithThisFracCompletionLevel %f numTargetVoxelsToSettle %d ",
                   d(level), k);
          m_targetVoxelCount = StartSettleVertsFwd(m_targetVoxels, SCULPT_TARGET_VOXELS, k);
          settled = true;
        }
      }
      if (!settled) {
        LogPrint(LOG_SCULPTING, "Settle to first set because nothing else found ");
        // With no later set ready, the limit is the start of set 1, so only the first set's slots
        // lie before it.
        m_targetVoxelCount = StartSettleVertsFwd(m_targetVoxels, SCULPT_TARGET_VOXELS, m_setStart[1]);
      }
      // Columns still on their way are charged as well, since they are now settling toward the
      // target.
      ComputeCost(true);
    } else {
      // The further the sculpt got, the more slots still go forward. With set 1 starting at slot
      // 2, a first set at 0.5 sends everything back; 0.9 with a second set at 0.4 keeps two slots;
      // a second set at 0.9 moves the limit to the start of set 2.
      const int32_t first = firstOf(0), second = firstOf(1);
      const float g0 = first != -1 ? fracRangeOf(first) : 0.0f;
      if (first != -1 && g0 < VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_REV) {
        LogPrint(LOG_SCULPTING, "fracComplete %f for set %d\n", d(g0), 0);
        LogPrint(LOG_SCULPTING, "Settle EVERYTHING back numTargetVoxelsToSettleFwd %d ", 0);
        m_targetVoxelCount = StartSettleVertsRev(m_targetVoxels, SCULPT_TARGET_VOXELS, 0);
      } else if (second != -1 && fracRangeOf(second) < VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_REV) {
        LogPrint(LOG_SCULPTING, "Settle back to set index %d numTargetVoxelsToSettleFwd %d ", 1, m_setStart[1]);
        m_targetVoxelCount = StartSettleVertsRev(m_targetVoxels, SCULPT_TARGET_VOXELS, m_setStart[1]);
      } else if (second != -1) {
        LogPrint(LOG_SCULPTING,
                 "set 1 and 2 checked, Settle back to set 2, set index 1, target completion level %f "
                 "numTargetVoxelsToSettleFwd %d ",
                 d(fracRangeOf(second)), m_setStart[2]);
        m_targetVoxelCount = StartSettleVertsRev(m_targetVoxels, SCULPT_TARGET_VOXELS, m_setStart[2]);
      } else {
        LogPrint(LOG_SCULPTING, "only set 1 exist, settle back to it, numTargetVoxelsToSettleFwd %d ", m_setStart[1]);
        m_targetVoxelCount = StartSettleVertsRev(m_targetVoxels, SCULPT_TARGET_VOXELS, m_setStart[1]);
      }
      ComputeCost(false);
    }
  }
  // Runs even when the land was already settling, as the elastic stretch has to end with the drag
  // either way.
  EndElastic(mapX, mapY);
  m_elastic = 0.0f;
}

// ---- reset and the per-cell slots ------------------------------------------------------------------------

void RotationalMultiVoxelSnapper::Reset() {
  ResetElastic();
  m_targetsChosen = 0;
  for (int32_t& v : m_targetVoxels) v = -1;
  m_targetVoxelCount = 0;
  m_patchSetUp = 0;
  LogPrint(LOG_SCULPTING, "Clearing prevTargetVertMask");
  m_directionSwitched = 0;
  // The first set begins at slot 0; -1 marks the later sets as absent, which EndSculpt tests
  // before it settles to them.
  m_setStart[0] = 0;
  m_setStart[1] = m_setStart[2] = -1;
  m_directionLocked = 0;
  // Nothing of the last sculpt's sets carries over to the next.
  for (int32_t s = 0; s < SCULPT_VOXEL_SETS; ++s) {
    m_setLocked[s] = 0;
    m_setMaxProgress[s] = 0.0f;
    m_maxDragScreenDist[s] = 0.0f;
    m_setAverage[s][0] = m_setAverage[s][1] = 0.0f;
  }
  m_reversed = 0;
}

// Cells outside the grid are ignored, here and in the two setters below.
void RotationalMultiVoxelSnapper::SetCellReqDragDist(int32_t cell, float value) {
  if (cell >= 0 && cell < SNAPPER_CELLS) m_cellReqDragDist[cell] = value;
}
void RotationalMultiVoxelSnapper::SetCellMapDir(int32_t cell, float x, float y) {
  if (cell < 0 || cell >= SNAPPER_CELLS) return;
  m_cellMapDir[cell][0] = x;
  m_cellMapDir[cell][1] = y;
}
void RotationalMultiVoxelSnapper::SetCellScreenDir(int32_t cell, float x, float y) {
  if (cell < 0 || cell >= SNAPPER_CELLS) return;
  m_cellScreenDir[cell][0] = x;
  m_cellScreenDir[cell][1] = y;
}

void RotationalMultiVoxelSnapper::DrawDebug() { DrawSnappingDots(); }

// ---- the drag control's tools ------------------------------------------------------------------------------

void BindSculptingTools() {
  SculptingTool* drag[LANDSCULPT_DRAG_TOOLS];
  SculptingTool* smart[LANDSCULPT_SMART_TOOLS];
  for (int32_t i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) drag[i] = &gSnappers[i];
  // The index stays inside the raisers' range, so GetRaiser gives no null here.
  for (int32_t i = 0; i < LANDSCULPT_SMART_TOOLS; ++i) smart[i] = GetRaiser(i);
  Landsculpt::BindTools(drag, smart);
}

RotationalMultiVoxelSnapper* GetSnapper(int32_t i) {
  // Null for an index outside the drag tools; otherwise a static object that the caller does not
  // own.
  return i >= 0 && i < LANDSCULPT_DRAG_TOOLS ? &gSnappers[i] : nullptr;
}
