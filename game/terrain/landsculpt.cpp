/*
 * Turns pointer gestures into sculpts and runs the pool of tools that move the land. StartDrag
 * filters a gesture and passes it to BeginNewDrag, which takes a free tool and slot and has
 * ChooseSculptHeightAndPos pick the step to move. UpdateDrag and ReleaseDrag then find the tool by
 * pointer id among the slots, while Update advances the busy tools and EndFrame the patches.
 * SmartSculpt starts a tool of its own without a slot. All share gSculpt, and EndFrame belongs
 * after the frame's drag calls, because it forgets a refused gesture unless one was refused that
 * frame.
 */
#include "terrain/landsculpt.h"

#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "frame/world_input_state.h"
#include "hud/refusal_line.h"
#include "input/camera.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "terrain/last_sculpt.h"
#include "terrain/sculpting_tool.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

AUTOREG(START_SCULPT_SCREEN_DIST, 0.1f);
// A drag can turn into a pan while its age lies between this and SCULPT_TIME_NO_REVERT_TO_PAN,
// both ends included.
AUTOREG(SCULPT_MIN_TIME_REVERT_TO_PAN, 0.05f);
AUTOREG(SCULPT_TIME_NO_REVERT_TO_PAN, 1.0f);
AUTOREG(SCULPT_SWIPE_MIN_DIST, 2.5f);
AUTOREG(SCULPT_SWIPE_MAX_DIST, 8.0f);
AUTOREG(SCULPT_SWIPE_MIN_SPEED, 2.0f);
AUTOREG(SCULPT_SWIPE_MAX_SPEED, 40.0f);
// StartDrag compares this with 0 and does not use it as a length of time: any other value makes
// drags faster than SCULPT_DELAY_SPEED_THRESHOLD start with the delay flag.
AUTOREG(SCULPT_FLICK_DELAY, 0.0f);
AUTOREG(SCULPT_DELAY_SPEED_THRESHOLD, 5.0f);
AUTOREG(SCULPT_BEGIN_TIMEOUT, 0.2f);
AUTOREG(SCULPT_BEGIN_DIST_FAIL_IF_NOT_BEGUN, 0.5f);
AUTOREG(SCULPTS_BEFORE_TILT, 3.0f);
AUTOREG(SCULPTS_BEFORE_ROTATE, 1.0f);
AUTOREG(STEP_CHOICE_PREV_STEP_PRIORITISE_TIME, 2.0f);
AUTOREG(STEP_CHOICE_PREV_STEP_PRIORITISE_MAX_DIST, 5.0f);
// Squared before use, because the step choice compares squared distances. At 0.1, an edge in the
// favoured direction can win from up to ten times as far away.
AUTOREG(STEP_CHOICE_HEIGHT_DIR_PRIORITY_FAC, 0.1f);
AUTOREG(DISABLE_ALL_DRAGS_WHEN_CLIFF_DRAG_SETTLING, 1.0f);
AUTOREG(STEP_CHOICE_NUM_LINES, 5.0f);
AUTOREG(STEP_CHOICE_MAX_PERP_OFFSET, 1.0f);
AUTOREG(CHOOSE_SCULPT_HEIGHTS_SCAN_ITERATIONS, 50.0f);
AUTOREG(CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM, 1.5f);
AUTOREG(CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MAX_ZOOM, 0.5f);
AUTOREG(STEP_CHOICE_CEIL_EPSILON, 0.1f);
AUTOREG(STEP_CHOICE_DIST_TO_CENTRE_PREVENT_EDGE_DETECTION_IF_BK_FWD_NOT_CONVERGING, 0.4f);
AUTOREG(STEP_CHOICE_RAKE_LINE_OVERRIDE_CENTRE_FAC, 2.0f);
AUTOREG(STEP_CHOICE_MAX_DIST_PULL_FOUND_TO_APPLY_OVERRIDE, 1.0f);
AUTOREG(STEP_CHOICE_PUSH_IN_OVERRIDE_PULL_OUT_FAC, 0.5f);
AUTOREG(STEP_CHOICE_REQ_FAC_PUSHINTO_REPLACES_PULL, 3.0f);
AUTOREG(ATTEMPT_TO_FIX_INCORRECT_HEIGHT_FIR_SCULPTING, 0.0f);
AUTOREG(VERT_FROM_START_POS_RAISE_HEIGHT_CLICKED, 0.0f);
AUTOREG(VERT_FROM_START_POS_LOWER_HEIGHT_NOT_CLICKED, 0.0f);
AUTOREG(CLAMP_DRAG_START_TO_VOX, 1.0f);
AUTOREG(CLAMP_VERT_FROM_PERP_FAC, 0.5f);
AUTOREG(INFLUENCE_MAP_BLOCKS_SCULPT, 1.0f);
AUTOREG(DEBUG_STEP_CHOICE_LINES, 0.0f);
AUTOREG(Sculpting_requires_building_on_screen, 0.0f);
AUTOREG(Sculpting_requires_peeps_on_screen, 0.0f);
AUTOREG(Sculpting_requires_no_enemy_buildings_on_screen, 0.0f);
AUTOREG(Sculpting_requires_no_enemy_peeps_on_screen, 0.0f);
AUTOREG(bConstraintSculptingToInfluence, 0.0f);

namespace {

constexpr float kLayer = 0.3f;
constexpr float kEdgeTolerance = 0.01f;
// Stands for no edge found yet, so it must exceed the squared probe distances it is compared with.
constexpr float kNoBest = 1e8f;
constexpr int32_t kRefundReason = 2;
constexpr uint32_t kSoundSmartSculptOutsideInfluence = 0xF36C353Au;
constexpr int32_t kMaxProbeIterations = 4096;  // keeps a mistyped tunable from stalling a frame
constexpr float kProbeMarkerSize = 0.1f;
constexpr float kProbeMarkerHalfWidth = 1.0f;  // pixels
constexpr uint32_t kProbeColour = 0xFF00FFFFu;

struct LandsculptState {
  // Drags begun and not yet released or cancelled. BeginNewDrag raises it; ReleaseDrag and the
  // swipe branch of UpdateDrag lower it.
  int32_t numDragSculpting = 0;
  // One bit a pointer id modulo 32, so ids 1 and 33 share a bit.
  uint32_t pointerMask = 0;
  float lastSculptTime = -1.0f;
  float dragStartTime = 0.0f;
  float lastSculptPos[2] = {-1.0f, -1.0f};
  // Start position on the screen of the last refused gesture; -1, -1 when there is none.
  float failPosition[2] = {-1.0f, -1.0f};
  // The start time of the refused gesture, not the moment of refusal; StartDrag compares it with a
  // new gesture's start time.
  float lastRefusalTime = -1.0f;
  uint8_t refused = 0;
  // Frame time added up over the calls in which BeginNewDrag failed. It returns to 0 on a start or
  // a refusal.
  float timeSculptAttempting = 0.0f;
  // Height in steps that the last drag aimed at; -1 means no earlier drag counts for the step
  // choice.
  float prevTargetHeight = -1.0f;
  uint8_t prevDirectionUp = 1;
  // Set when a drag goes the same way as the remembered one before it, so the preference needs two
  // in a row.
  uint8_t engagePrevDirPrioritisation = 0;
  SculptingTool* dragTools[LANDSCULPT_DRAG_TOOLS] = {};
  SculptingTool* smartTools[LANDSCULPT_SMART_TOOLS] = {};
  bool bound = false;
  // Borrowed pointers to entries of dragTools. A slot is free when it is null or its tool's
  // m_pointerId is -1.
  SculptingTool* dragSlots[LANDSCULPT_DRAG_SLOTS] = {};

  // What the camera reads of the first sculpts, and what the tools report.
  int32_t sculptCount = 0;
  float largestStartOffset = 0.0f;
  float tiltUnlocked = 0.0f;
  // -1 until it is worked out, then 0..1 for normal screen sizes. Update computes it only while it
  // is -1.
  float zoomOutFraction = -1.0f;
  float rotateDirection[2] = {};
  float lastSculptDirection[2] = {};
  uint8_t zoomOutSuppressed = 0;
  uint8_t dragHeld = 0;
  uint8_t freeSculpting = 0;
  SculptingTool* lastSculptTool = nullptr;

  float probeForward[STEP_CHOICE_LINES_MAX][2] = {};
  float probeBackward[STEP_CHOICE_LINES_MAX][2] = {};
  int32_t probeLines = 0;
};
LandsculptState gSculpt;

// Set by the tools' modules once; not part of the state a reset puts back.
Landsculpt::ToolSource gToolSource = nullptr;

// This also drops the bound tools, so the next ensurePool asks the tool source for them again.
void resetLandsculpt() { gSculpt = LandsculptState{}; }

GAME_RESET_HOOK(Landsculpt, resetLandsculpt);

void ensurePool() {
  // The source has to call BindTools, which sets bound; otherwise it would be asked again on every
  // use.
  if (!gSculpt.bound && gToolSource) gToolSource();
}

// The cast makes a negative id usable: -1 maps to bit 31 instead of giving a negative shift.
uint32_t pointerBit(int32_t pointerId) { return 1u << (static_cast<uint32_t>(pointerId) % 32u); }

float elapsedMs() { return GetGameTime() * 1000.0f; }

bool slotFree(const SculptingTool* tool) { return !tool || tool->m_pointerId == -1; }

// The current screen position on the plane at the start's height (the current map point when the
// ray misses it), and its 3-D distance from the start.
float planeDragDistance(float screenX, float screenY, float mapX, float mapY, const float* startMap) {
  float plane[4] = {mapX, mapY, startMap[2], 0.0f};
  const float screen[2] = {screenX, screenY};
  float hit[4];
  if (ScreenToLandscape(screen, hit, startMap[2]))
    for (int i = 0; i < 4; ++i) plane[i] = hit[i];
  const float dx = plane[0] - startMap[0], dy = plane[1] - startMap[1], dz = plane[2] - startMap[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t lineCount() {
  // The negated test also sends NaN to one line, so the centre line is always probed.
  const float n = std::floor(STEP_CHOICE_NUM_LINES);
  if (!(n >= 1.0f)) return 1;
  return n > static_cast<float>(STEP_CHOICE_LINES_MAX) ? STEP_CHOICE_LINES_MAX : static_cast<int32_t>(n);
}

// Map units to the nearest whole step: 1.5 gives 5.
float quantisedLayer(float x, float y) { return std::floor(GetLandHeightQuantised(x, y, 0) / kLayer + 0.5f); }

}  // namespace

namespace Landsculpt {

// ---- the pool --------------------------------------------------------------------------------------

void BindTools(SculptingTool* const* dragTools, SculptingTool* const* smartTools) {
  LandsculptState& s = gSculpt;
  // Patches are dealt out by position, the drag tools first and the smart tools after them, so no
  // two tools share one. A null array, or a null entry in it, leaves the tool empty, and the loops
  // over the pool skip it.
  for (int i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) {
    s.dragTools[i] = dragTools ? dragTools[i] : nullptr;
    if (s.dragTools[i]) s.dragTools[i]->Init(&gVertexAdjustmentPatches[i]);
  }
  for (int i = 0; i < LANDSCULPT_SMART_TOOLS; ++i) {
    s.smartTools[i] = smartTools ? smartTools[i] : nullptr;
    if (s.smartTools[i]) s.smartTools[i]->Init(&gVertexAdjustmentPatches[LANDSCULPT_DRAG_TOOLS + i]);
  }
  // The old slots point at tools of the previous binding.
  for (SculptingTool*& slot : s.dragSlots) slot = nullptr;
  s.bound = true;
}

void SetToolSource(ToolSource source) { gToolSource = source; }

SculptingTool* GetDragTool(int32_t i) { return i >= 0 && i < LANDSCULPT_DRAG_TOOLS ? gSculpt.dragTools[i] : nullptr; }
SculptingTool* GetSmartTool(int32_t i) {
  return i >= 0 && i < LANDSCULPT_SMART_TOOLS ? gSculpt.smartTools[i] : nullptr;
}
SculptingTool* GetDragSlot(int32_t slot) {
  return slot >= 0 && slot < LANDSCULPT_DRAG_SLOTS ? gSculpt.dragSlots[slot] : nullptr;
}

// ---- start attempts --------------------------------------------------------------------------------

float SculptProbeReach() {
  // Without a world the reach is that of the closest-in setting, MIN_ZOOM. Halfway between the
  // zoom limits it is 1.5 + (0.5 - 1.5) x 0.5 = 1.0 map units.
  const float ratio = G ? G->cameraZoomRatio : MIN_ZOOM;
  const float range = MAX_ZOOM - MIN_ZOOM;
  const float zf = range != 0.0f ? (ratio - MIN_ZOOM) / range : 0.0f;
  return CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM +
         (CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MAX_ZOOM - CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM) * zf;
}

int32_t CanSculptAt(const float* map, uint8_t skipEdgeTest, int32_t skipInfluenceTest) {
  const float x = map[0], y = map[1], z = map[2];
  const bool ooiSculpt = G && (G->objectOfInterestFlags & 1) != 0;
  // Three things lift the influence test: the caller's flag, bit 0 of objectOfInterestFlags, and
  // the tunable at 0. It comes before the edge search, so a point outside influence is reported as
  // such even if it has no edge either.
  if (!skipInfluenceTest && !ooiSculpt && INFLUENCE_MAP_BLOCKS_SCULPT != 0.0f &&
      !IsInInfluence(static_cast<int32_t>(x), static_cast<int32_t>(y))) {
    LogPrint(LOG_SCULPTING, " Outside influence at %f %f %f ", static_cast<double>(x), static_cast<double>(y),
             static_cast<double>(z));
    return SBR_OUTSIDE_INFLUENCE;
  }
  if (!skipEdgeTest) {
    const float reach = SculptProbeReach();
    for (int k = 0; k < 4; ++k) {
      // Probes four rings from the outside in. With a reach of 1.5 they lie 1.5, 1.125, 0.75 and
      // 0.375 from the point, along the map axes.
      const float l = (1.0f - static_cast<float>(k) / 4.0f) * reach;
      const float probes[4][2] = {{x + l, y}, {x - l, y}, {x, y + l}, {x, y - l}};
      for (const auto& p : probes) {
        // Compares with the z the caller passed, not with the mesh height at the point, so map[2]
        // has to be the height of the clicked surface.
        if (std::fabs(GetMeshWorldHeight(p[0], p[1]) - z) > kEdgeTolerance) {
          LogPrint(LOG_SCULPTING, " edge found at %f %f %f ", static_cast<double>(x), static_cast<double>(y),
                   static_cast<double>(z));
          return SBR_SUCCESS;
        }
      }
    }
    LogPrint(LOG_SCULPTING, " no edge found at %f %f %f ", static_cast<double>(x), static_cast<double>(y),
             static_cast<double>(z));
    return SBR_NO_EDGE;
  }
  return SBR_SUCCESS;
}

// Returns 1 for a swipe and 0 for a sculpt. The faster the drag, the longer it must be to count as
// a swipe: 6.3 units in 0.3 s is 21 units a second, halfway from 2 to 40, so the limit is 2.5 +
// 5.5 x 0.5 = 5.25 and the drag is a swipe.
float IsSwipeToPan(float currentMapX, float currentMapY, float currentScreenX, float currentScreenY,
                   const float* startMap, float startTime) {
  const float d = planeDragDistance(currentScreenX, currentScreenY, currentMapX, currentMapY, startMap);
  const float t = GetGameTime() - startTime;
  if (!(t >= SCULPT_MIN_TIME_REVERT_TO_PAN && t <= SCULPT_TIME_NO_REVERT_TO_PAN)) return 0.0f;
  const float speed = t > 0.0f ? d / t : 0.0f;
  const float span = SCULPT_SWIPE_MAX_SPEED - SCULPT_SWIPE_MIN_SPEED;
  float f = span != 0.0f ? (speed - SCULPT_SWIPE_MIN_SPEED) / span : 1.0f;
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  const float threshold = SCULPT_SWIPE_MIN_DIST + (SCULPT_SWIPE_MAX_DIST - SCULPT_SWIPE_MIN_DIST) * f;
  return d > threshold ? 1.0f : 0.0f;
}

bool StartDrag(int32_t pointerId, float startX, float startY, float currentX, float currentY, const float* startMap,
               const float* currentMap, float startTime, uint8_t* refused, uint8_t*) {
  LandsculptState& s = gSculpt;
  // Recognises a gesture that was already refused by its exact start time and position, and
  // refuses it without running the tests again. Setting refused here also stops EndFrame from
  // clearing the position, so the refusal lasts as long as the caller keeps trying.
  if (startTime == s.lastRefusalTime && startX == s.failPosition[0] && startY == s.failPosition[1]) {
    s.refused = 1;
    if (refused) *refused = 1;
    LogPrint(LOG_SCULPTING, "Start Drag: m_lastCanSculptFailPosition == start Screen pos, reject drag");
    return false;
  }
  // The checks below overwrite this response, so when several fail the last one is what gets
  // logged.
  int32_t response = CanSculptAt(startMap, 0, 0);
  const float d = planeDragDistance(currentX, currentY, currentMap[0], currentMap[1], startMap);
  const float now = GetGameTime();
  bool delay = false;
  if (SCULPT_FLICK_DELAY != 0.0f && d / (now - startTime) > SCULPT_DELAY_SPEED_THRESHOLD) {
    LogPrint(LOG_SCULPTING, "Start Drag: sculpt speed over threshold. Sculpt will be delayed \n");
    delay = true;
  }
  if (SWIPE_TO_PAN != 0.0f && IsSwipeToPan(currentMap[0], currentMap[1], currentX, currentY, startMap, startTime) != 0) {
    LogPrint(LOG_SCULPTING, "Start Drag: drag too far \n");
    response = SBR_SWIPE;
  }
  // Applies only after an earlier call failed to begin the drag: once the pointer is more than
  // half a unit away, a late start would no longer match the place that was touched.
  if (s.timeSculptAttempting > 0.0f && d > SCULPT_BEGIN_DIST_FAIL_IF_NOT_BEGUN) {
    LogPrint(LOG_SCULPTING,
             "Start Drag: TIME_OUT m_timeSculptAttempting %f dragDist %f SCULPT_BEGIN_DIST_FAIL_IF_NOT_BEGUN %f ",
             static_cast<double>(s.timeSculptAttempting), static_cast<double>(d),
             static_cast<double>(SCULPT_BEGIN_DIST_FAIL_IF_NOT_BEGUN));
    response = SBR_TIME_OUT;
  }
  // Frames of 0.06 s add up to 0.24 after four failed calls, so the fifth is refused even if the
  // pointer has hardly moved.
  if (s.timeSculptAttempting > SCULPT_BEGIN_TIMEOUT) {
    LogPrint(LOG_SCULPTING, "Start Drag: TIME_OUT m_timeSculptAttempting %f ",
             static_cast<double>(s.timeSculptAttempting));
    response = SBR_TIME_OUT;
  }
  // Clears the attempt time so that the next gesture starts with a full allowance, and records
  // this gesture for the test at the top.
  if (response != SBR_SUCCESS) {
    s.timeSculptAttempting = 0.0f;
    s.lastRefusalTime = startTime;
    s.failPosition[0] = startX;
    s.failPosition[1] = startY;
    s.refused = 1;
    if (refused) *refused = 1;
    LogPrint(LOG_SCULPTING, " Can sculpt Fail startWorldPos.x %f startWorldPos.y  %f sbrResp %d ",
             static_cast<double>(startMap[0]), static_cast<double>(startMap[1]), response);
    return false;
  }
  LogPrint(LOG_SCULPTING, "Start Drag: sbrResp == SBR_SUCCESS \n");
  const float sx = currentX - startX, sy = currentY - startY;
  // Too short a movement is no refusal: refused stays unset, and the same gesture may start on a
  // later call.
  if (!(std::sqrt(sx * sx + sy * sy) > START_SCULPT_SCREEN_DIST)) return false;
  LogPrint(LOG_SCULPTING, "START_SCULPT_WORLD_DIST reached !");
  if (BeginNewDrag(pointerId, startX, startY, startMap, currentX, currentY, currentMap, startTime, delay)) {
    LogPrint(LOG_SCULPTING, "Start Drag: BeginNewDrag returned true \n");
    s.timeSculptAttempting = 0.0f;
    s.lastSculptTime = now;
    s.dragStartTime = startTime;
    s.lastSculptPos[0] = currentMap[0];
    s.lastSculptPos[1] = currentMap[1];
    RecordLastSculpt(now, currentMap[0], currentMap[1]);
    s.failPosition[0] = s.failPosition[1] = -1.0f;
    return true;
  }
  // Counted here alone, so time spent below the screen distance does not use up the timeout.
  s.timeSculptAttempting += GetFrameTime();
  return false;
}

bool BeginNewDrag(int32_t pointerId, float startScreenX, float startScreenY, const float* startMap,
                  float currentScreenX, float currentScreenY, const float* currentMap, float startTime, bool delay) {
  LandsculptState& s = gSculpt;
  ensurePool();
  if (s.numDragSculpting >= LANDSCULPT_DRAG_SLOTS) {
    LogPrint(LOG_SCULPTING, "BeginNewDrag: No free tools, m_NumDragSculpting is %d ", s.numDragSculpting);
    return false;
  }
  // One tool in this state blocks new drags for every pointer, not just for its own.
  for (SculptingTool* tool : s.dragTools) {
    if (!tool) continue;
    // An engaged tool counts as a cliff drag when its heights differ by anything but one step:
    // from 4 to 5 does not block, from 4 to 8 does.
    const bool cliffSettling = DISABLE_ALL_DRAGS_WHEN_CLIFF_DRAG_SETTLING != 0.0f && tool->m_engaged &&
                               std::fabs(tool->m_fromHeight - tool->m_targetHeight) != 1.0f;
    if (tool->m_bouncingBack || cliffSettling) {
      LogPrint(LOG_SCULPTING,
               "BeginNewDrag: Existing drag is bouncing back after belief failure OR, cliff sculpting stil settling ");
      return false;
    }
  }
  int32_t slot = -1;
  // Searches from the last slot down, so the highest free one is taken.
  for (int32_t i = LANDSCULPT_DRAG_SLOTS - 1; i >= 0 && slot < 0; --i)
    if (slotFree(s.dragSlots[i])) slot = i;
  if (slot < 0) {
    LogPrint(LOG_SCULPTING, "BeginNewDrag: Could not find a null m_dragToolInUse tool to use");
    return false;
  }
  SculptingTool* tool = nullptr;
  for (SculptingTool* candidate : s.dragTools)
    if (candidate && candidate->IsFree()) {
      tool = candidate;
      break;
    }
  // The slot takes the tool before the start is known to succeed. If the step choice then fails,
  // the slot still counts as free as long as the tool's m_pointerId is -1.
  s.dragSlots[slot] = tool;
  if (!tool) return false;

  float target = 0, from = 0, startHeight = 0, px = 0, py = 0;
  if (!ChooseSculptHeightAndPos(startScreenX, startScreenY, startMap, currentScreenX, currentScreenY, currentMap,
                                &target, &from, &startHeight, &px, &py)) {
    LogPrint(LOG_SCULPTING, "BeginNewDrag: Could not choose height and pos");
    return false;
  }
  const bool up = from < target;
  if (tool->Start(pointerId, target, up, startScreenX, startScreenY, startMap, currentScreenX, currentScreenY,
                  currentMap, px, py, startTime, delay, startHeight)) {
    LogPrint(LOG_SCULPTING, "Sculpt begin");
    TrackMetric("progress:sculpt:begun", elapsedMs(), 0);
    ++s.numDragSculpting;
    s.pointerMask |= pointerBit(pointerId);
    // Compares with the previous drag, so it has to run before the two lines below overwrite that
    // record.
    if (s.prevTargetHeight != -1.0f && (s.prevDirectionUp != 0) == up) s.engagePrevDirPrioritisation = 1;
    s.prevTargetHeight = target;
    s.prevDirectionUp = up ? 1 : 0;
  } else {
    LogPrint(LOG_SCULPTING, "Sculpt failed");
    TrackMetric("progress:sculpt:failed", elapsedMs(), 0);
  }
  return s.numDragSculpting != 0;
}

// ---- the step choice -------------------------------------------------------------------------------

void StepChoiceOffsets(float* out, int32_t* count) {
  // Spreads the lines to alternating sides of the centre, nearest first. Five lines with a maximum
  // of 1 give 0, 0.2, -0.2, 0.4 and -0.4. The centre line must stay at index 0, because the step
  // choice treats i > 0 as a side line. The array needs room for STEP_CHOICE_LINES_MAX values.
  const int32_t n = lineCount();
  const float g = STEP_CHOICE_MAX_PERP_OFFSET / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) {
    const float sign = (i % 2 == 0) ? -1.0f : 1.0f;
    // +0.0f: the centre line's offset is 0, not -0.
    out[i] = sign * g * static_cast<float>((i + 1) / 2) + 0.0f;
  }
  *count = n;
}

// Finds which height step the drag should move. Points on several lines along the drag close in on
// the start from ahead and behind, and each is compared with the start's step h. Lower land ahead
// is raised to h, lower land behind takes the clicked level down to h - 1, higher land behind
// raises it to h + 1, and higher land ahead is lowered to h. The nearest edge wins, subject to the
// weights below. The outputs are written even when it returns false, with both heights then equal
// to h.
bool ChooseSculptHeightAndPos(float startScreenX, float startScreenY, const float* startMap, float currentScreenX,
                              float currentScreenY, const float*, float* targetHeight, float* fromHeight,
                              float* startHeight, float* positionX, float* positionY) {
  LandsculptState& s = gSculpt;
  const float lx = startMap[0] - s.lastSculptPos[0], ly = startMap[1] - s.lastSculptPos[1];
  // The preference for the previous direction holds only near the last sculpt; farther off, the
  // drag is taken as new work.
  if (std::sqrt(lx * lx + ly * ly) > STEP_CHOICE_PREV_STEP_PRIORITISE_MAX_DIST) {
    LogPrint(LOG_SCULPT_RAISE_PRIORITISE, "STEP_CHOICE_PREV_STEP_PRIORITISE_TIME too distant, resetting \n");
    s.prevTargetHeight = -1.0f;
    s.engagePrevDirPrioritisation = 0;
  }
  float p = 1.0f;
  // p weighs squared distances: a raise competes with d2 x p and a lowering with best x p. After
  // two raises p is 0.01, so a raise may be ten times farther than the best lowering, and a
  // lowering must be ten times nearer than the best raise. After two lowerings p is 100 and the
  // roles swap.
  if (s.prevTargetHeight != -1.0f && s.engagePrevDirPrioritisation) {
    const float fac2 = STEP_CHOICE_HEIGHT_DIR_PRIORITY_FAC * STEP_CHOICE_HEIGHT_DIR_PRIORITY_FAC;
    if (s.prevDirectionUp) {
      p = fac2;
      LogPrint(LOG_SCULPT_RAISE_PRIORITISE, "Prioritise Up \n");
    } else {
      p = fac2 != 0.0f ? 1.0f / fac2 : 1.0f;
      LogPrint(LOG_SCULPT_RAISE_PRIORITISE, "Prioritise Down \n");
    }
  } else {
    LogPrint(LOG_SCULPT_RAISE_PRIORITISE,
             "No prioritsing raise direction, m_prevTargetHeight %f m_engagePrevDirPrioritisation %d\n ",
             static_cast<double>(s.prevTargetHeight), s.engagePrevDirPrioritisation);
  }

  float iterations = std::floor(CHOOSE_SCULPT_HEIGHTS_SCAN_ITERATIONS);
  // Catches NaN and values under 1 before the division and the cast below.
  if (!(iterations >= 1.0f)) iterations = 1.0f;
  if (iterations > static_cast<float>(kMaxProbeIterations)) iterations = static_cast<float>(kMaxProbeIterations);
  const int32_t n = static_cast<int32_t>(iterations);
  const float step = SculptProbeReach() / iterations;
  // Rounds up, so a click partway up a wall belongs to the upper level: 5.2 steps gives 6. Up to a
  // tenth of a step above a level is ignored, so 5.07 still gives 5.
  const float h = std::ceil(startMap[2] / kLayer - STEP_CHOICE_CEIL_EPSILON);
  float target = h, from = h;

  float v[2] = {currentScreenX - startScreenX, currentScreenY - startScreenY};
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  // Without any movement the direction stays 0 rather than dividing by zero.
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
  }
  v[1] = -v[1];
  float dir[2];
  RotateByCameraYaw(v[0], v[1], dir);
  const float perp[2] = {v[1], -v[0]};

  float offsets[STEP_CHOICE_LINES_MAX];
  int32_t lines = 0;
  StepChoiceOffsets(offsets, &lines);
  float fwd[STEP_CHOICE_LINES_MAX][2], back[STEP_CHOICE_LINES_MAX][2];
  // Starts one step beyond the first test, since the loop moves the points in before it reads
  // them. With 50 iterations and a reach of 1.5 a step is 0.03 and the first test is at t = 1.53,
  // the last at 0.03.
  const float reachOut = static_cast<float>(n + 2) * step;
  for (int32_t i = 0; i < lines; ++i) {
    const float cx = startMap[0] + offsets[i] * perp[0], cy = startMap[1] + offsets[i] * perp[1];
    fwd[i][0] = cx + reachOut * dir[0];
    fwd[i][1] = cy + reachOut * dir[1];
    back[i][0] = cx - reachOut * dir[0];
    back[i][1] = cy - reachOut * dir[1];
  }
  // Kept for the debug markers that EndFrame draws; the choice itself does not read them back.
  s.probeLines = lines;
  for (int32_t i = 0; i < lines; ++i)
    for (int c = 0; c < 2; ++c) {
      s.probeForward[i][c] = fwd[i][c];
      s.probeBackward[i][c] = back[i][c];
    }

  float best = kNoBest, pullOut = kNoBest;
  bool raise = false, stepDown = false, lowerAhead = false, found = false;
  float px = startMap[0], py = startMap[1];
  // All factors are squared once here so the loop can compare squared distances without roots.
  const float overrideFac2 = STEP_CHOICE_RAKE_LINE_OVERRIDE_CENTRE_FAC * STEP_CHOICE_RAKE_LINE_OVERRIDE_CENTRE_FAC;
  const float pullDist2 =
      STEP_CHOICE_MAX_DIST_PULL_FOUND_TO_APPLY_OVERRIDE * STEP_CHOICE_MAX_DIST_PULL_FOUND_TO_APPLY_OVERRIDE;
  const float pushFac2 = STEP_CHOICE_PUSH_IN_OVERRIDE_PULL_OUT_FAC * STEP_CHOICE_PUSH_IN_OVERRIDE_PULL_OUT_FAC;
  const float replaceFac2 = STEP_CHOICE_REQ_FAC_PUSHINTO_REPLACES_PULL * STEP_CHOICE_REQ_FAC_PUSHINTO_REPLACES_PULL;
  // Works from far to near, so a closer edge found later can replace an earlier one.
  for (int32_t k = 0; k <= n; ++k) {
    const float t = static_cast<float>(n + 1 - k) * step;
    for (int32_t i = 0; i < lines; ++i) {
      fwd[i][0] -= step * dir[0];
      fwd[i][1] -= step * dir[1];
      back[i][0] += step * dir[0];
      back[i][1] += step * dir[1];
      const float d2 = offsets[i] * offsets[i] + t * t;
      // A side line must find its edge at half the best distance or less. With a best of 0.8 (0.64
      // squared), it needs d2 of at most 0.16, a distance of 0.4.
      if (i > 0 && !(overrideFac2 * d2 <= best)) continue;
      const float hA = quantisedLayer(fwd[i][0], fwd[i][1]);
      const float hB = quantisedLayer(back[i][0], back[i][1]);
      // Close to the start, land that is higher on both sides or lower on both sides does not tell
      // which edge the drag means, so the pair is skipped.
      if (t < STEP_CHOICE_DIST_TO_CENTRE_PREVENT_EDGE_DETECTION_IF_BK_FWD_NOT_CONVERGING &&
          ((hA > h && hB > h) || (hA < h && hB < h))) {
        LogPrint(LOG_SCULPTING_INIT_STEP_CHOICE,
                 "Inner edge detection skipped because bk %f and fwd %f on same side of heightAtStartPoint %f ",
                 static_cast<double>(hB), static_cast<double>(hA), static_cast<double>(h));
        continue;
      }
      // Lower land on either side rules out the two cases for higher land at this pair of points.
      if (hA < h || hB < h) {
        // Once the best is a raise, later raises replace it without comparing distances. pullOut
        // keeps this distance for the test on the land behind.
        if (h - hA > 0 && (raise || d2 * p < best)) {  // raise the land ahead
          target = h;
          from = h - 1;
          px = VERT_FROM_START_POS_RAISE_HEIGHT_CLICKED != 0.0f ? startMap[0] : fwd[i][0];
          py = VERT_FROM_START_POS_RAISE_HEIGHT_CLICKED != 0.0f ? startMap[1] : fwd[i][1];
          raise = true;
          stepDown = true;
          pullOut = best = d2;
          found = true;
          lowerAhead = false;
        }
        // If a raise ahead was found within 1 unit, lowering behind must be at less than half its
        // distance: with pullOut 0.64, d2 has to be under 0.16. When both sides are lower at the
        // same distance, the raise ahead therefore keeps its place.
        if (h - hB > 0 && (!raise || d2 < best * p) && (pullOut > pullDist2 || d2 / pullOut < pushFac2)) {
          target = h - 1;  // lower the land behind
          from = h;
          px = back[i][0];
          py = back[i][1];
          raise = false;
          stepDown = true;
          best = d2;
          found = true;
          lowerAhead = false;
        }
      } else {
        const bool fix = ATTEMPT_TO_FIX_INCORRECT_HEIGHT_FIR_SCULPTING != 0.0f;
        const float rA = fix ? hA : h, rB = fix ? hB : h;
        // Replacing an edge with lower land takes a point more than three times nearer: a best of
        // 0.81 gives way only to a d2 under 0.09.
        if (hB - rA > 0 && (raise || d2 * p < best) && (!stepDown || best / d2 > replaceFac2)) {
          target = h + 1;  // raise the land behind
          from = h;
          px = back[i][0];
          py = back[i][1];
          raise = true;
          stepDown = false;
          best = d2;
          found = true;
          lowerAhead = false;
        }
        // Only marks the case; the heights are set after the loop, and a later win by another case
        // clears the mark.
        if (hA - rB > 0 && (!raise || d2 < best * p) && (!stepDown || best / d2 > replaceFac2)) {
          px = VERT_FROM_START_POS_LOWER_HEIGHT_NOT_CLICKED != 0.0f ? startMap[0] : fwd[i][0];  // lower ahead
          py = VERT_FROM_START_POS_LOWER_HEIGHT_NOT_CLICKED != 0.0f ? startMap[1] : fwd[i][1];
          lowerAhead = true;
          raise = false;
          stepDown = false;
          best = d2;
          found = true;
        }
      }
    }
  }
  if (lowerAhead) {
    target = h;
    from = h + 1;
  }

  // Moves the position to a column that is already on the target's side: one at or above it for a
  // raise, at or below it for a lowering. If none of the 5 x 5 columns around qualifies, the
  // position stays as found.
  if (CLAMP_DRAG_START_TO_VOX != 0.0f) {
    const int32_t fx = static_cast<int32_t>(std::floor(px + 0.5f)), fy = static_cast<int32_t>(std::floor(py + 0.5f));
    float bestCost = 0.0f;
    bool snapped = false;
    float sx = px, sy = py;
    for (int32_t dx = -2; dx <= 2; ++dx)
      for (int32_t dy = -2; dy <= 2; ++dy) {
        const int32_t cx = fx + dx, cy = fy + dy;
        const float height = GetVoxelHeight(cx, cy);
        if (target > from ? !(height >= target) : !(height <= target)) continue;
        const float wx = static_cast<float>(cx) - px, wy = static_cast<float>(cy) - py;
        // Distance across the drag costs half as much again, which favours columns along it. With
        // the drag along x, a column one step ahead costs 1 and one step to the side 1.5. On a tie
        // the first one scanned stays.
        const float cost = std::fabs(wx * dir[1] - wy * dir[0]) * CLAMP_VERT_FROM_PERP_FAC + std::sqrt(wx * wx + wy * wy);
        if (!snapped || cost < bestCost) {
          bestCost = cost;
          snapped = true;
          sx = static_cast<float>(cx);
          sy = static_cast<float>(cy);
        }
      }
    px = sx;
    py = sy;
  }
  *targetHeight = target;
  *fromHeight = from;
  *startHeight = h;
  *positionX = px;
  *positionY = py;
  return found;
}

// ---- running drags ---------------------------------------------------------------------------------

bool UpdateDrag(int32_t pointerId, float currentX, float currentY, const float* currentMap, uint8_t* ended,
                uint8_t* secondary) {
  LandsculptState& s = gSculpt;
  for (SculptingTool* tool : s.dragSlots) {
    if (!tool || tool->m_pointerId != pointerId) continue;
    // An early drag that has become a swipe is undone and given back to the camera: ended tells
    // the caller, and false is returned. The slot keeps its tool, and setting m_pointerId to -1 is
    // what frees it.
    if (SINGLE_POINTER_PANNING != 0.0f && SWIPE_TO_PAN != 0.0f && tool->m_earlyMove &&
        IsSwipeToPan(currentMap[0], currentMap[1], currentX, currentY, tool->m_startMap, s.dragStartTime) != 0) {
      LogPrint(LOG_SCULPTING, "Update Drag: drag too fast \n");
      if (ended) *ended = 1;
      s.failPosition[0] = tool->m_startScreen[0];
      s.failPosition[1] = tool->m_startScreen[1];
      s.refused = 1;
      tool->CancelSculpt(currentMap[0], currentMap[1]);
      s.pointerMask &= ~pointerBit(pointerId);
      tool->m_pointerId = -1;
      --s.numDragSculpting;
      return false;
    }
    // The time and place move on only when Continue returns true. Update and the step choice
    // measure from them when they decide to drop the preferred direction.
    if (tool->Continue(currentMap, currentX, currentY, secondary)) {
      s.lastSculptTime = GetGameTime();
      s.lastSculptPos[0] = currentMap[0];
      s.lastSculptPos[1] = currentMap[1];
      RecordLastSculpt(s.lastSculptTime, currentMap[0], currentMap[1]);
    }
    s.prevDirectionUp = tool->m_up;
    // A drag that turned around says nothing reliable about the next one, so the preference starts
    // over.
    if (tool->m_directionSwitched) {
      s.engagePrevDirPrioritisation = 0;
      s.prevTargetHeight = -1.0f;
    }
  }
  return true;
}

bool ReleaseDrag(int32_t pointerId, float, float, float mapX, float mapY) {
  LandsculptState& s = gSculpt;
  LogPrint(LOG_SCULPTING, "Landsculpt: Release Drag pointer id %d \n", pointerId);
  // Taken by reference so that the slot itself can be emptied. The tool stays in dragTools, where
  // Update keeps advancing it until it is free.
  for (SculptingTool*& slot : s.dragSlots) {
    if (!slot || slot->m_pointerId != pointerId) continue;
    LogPrint(LOG_SCULPTING, "Landsculpt: Release Drag. Found a non null tool with pointer id %d to end \n", pointerId);
    slot->EndSculpt(mapX, mapY);
    s.pointerMask ^= pointerBit(pointerId);
    slot->m_pointerId = -1;
    --s.numDragSculpting;
    slot = nullptr;
  }
  return true;
}

void ContinueSecondary(int32_t pointerId, float* panTarget, uint8_t largePan, uint8_t* withinPanBand) {
  for (SculptingTool* tool : gSculpt.dragSlots)
    if (tool && tool->m_pointerId == pointerId) tool->ContinueSecondary(panTarget, largePan, withinPanBand);
}

bool IsPointerDragging(int32_t pointerId) { return (gSculpt.pointerMask & pointerBit(pointerId)) != 0; }
bool HasActiveTool() { return gSculpt.numDragSculpting != 0; }
int32_t NumDragSculpting() { return gSculpt.numDragSculpting; }
void SetDragHeld(uint8_t held) { gSculpt.dragHeld = held; }
bool IsDragHeld() { return gSculpt.dragHeld != 0; }

// ---- smart sculpt ----------------------------------------------------------------------------------

bool SmartSculpt(int32_t pointerId, float screenX, float screenY, const float* map, bool up, bool forced) {
  // A double click moves a level without pulling an edge, so the edge test is skipped. A forced
  // call skips the influence test here and the unlock test below.
  const int32_t r = CanSculptAt(map, 1, forced ? 1 : 0);
  if (r == SBR_OUTSIDE_INFLUENCE) {
    LogPrint(LOG_SMART_SCULPTING, "progress:smartsculpt:failed:notpossibleoutsideInfluence");
    TrackMetric("progress:smartsculpt:failed:notpossibleOutsideInfluence", elapsedMs(), 0);
    const float p[4] = {map[0], map[1], map[2], 0.0f};
    SoundPostEvent(kSoundSmartSculptOutsideInfluence, p, 0, SoundNextOneShotObject(), 0);
    ShowRefusalLine(REFUSAL_OUTSIDE_INFLUENCE);
    return false;
  }
  if (r != SBR_SUCCESS) return false;
  if (!forced && !IsUnlocked("DoubleClickSculpt")) {
    LogPrint(LOG_SMART_SCULPTING, "progress:smartsculpt:failed:locked");
    TrackMetric("progress:smartsculpt:failed:locked", elapsedMs(), 0);
    ShowRefusalLine(REFUSAL_DOUBLE_CLICK_LOCKED);
    return false;
  }
  ensurePool();
  SculptingTool* tool = nullptr;
  for (SculptingTool* candidate : gSculpt.smartTools)
    if (candidate && candidate->IsFree()) {
      tool = candidate;
      break;
    }
  // Running out of tools shows the player no line; it is only counted in the metrics.
  if (!tool) {
    TrackMetric("progress:smartsculpt:failed:technical", elapsedMs(), 0);
    return false;
  }
  // Rounds to the nearest step, unlike the drag's step choice, which rounds up. A z of 1.5 is step
  // 5, so an upward sculpt aims at 6.
  const float h = std::floor(map[2] / kLayer + 0.5f);
  const float target = up ? h + 1.0f : h - 1.0f;
  const float now = GetGameTime();
  // Start and current positions are the same because nothing was dragged. No slot, pointer bit or
  // drag count is taken, so ReleaseDrag does not find this tool.
  if (!tool->Start(pointerId, target, up, screenX, screenY, map, screenX, screenY, map, map[0], map[1], now, false,
                   map[2] / kLayer))
    return false;
  LogPrint(LOG_SMART_SCULPTING, up ? "Sculpt progress:smartsculpt:up" : "Sculpt progress:smartsculpt:down");
  TrackMetric(up ? "progress:smartsculpt:up" : "progress:smartsculpt:down", elapsedMs(), 0);
  gSculpt.lastSculptTime = now;
  gSculpt.lastSculptPos[0] = map[0];
  gSculpt.lastSculptPos[1] = map[1];
  RecordLastSculpt(now, map[0], map[1]);
  return true;
}

bool SmartSculptUp(int32_t pointerId, float screenX, float screenY, const float* map) {
  return SmartSculpt(pointerId, screenX, screenY, map, true, false);
}
bool SmartSculptDown(int32_t pointerId, float screenX, float screenY, const float* map) {
  return SmartSculpt(pointerId, screenX, screenY, map, false, false);
}

// ---- per frame -------------------------------------------------------------------------------------

void Update() {
  LandsculptState& s = gSculpt;
  ensurePool();
  // Goes through the pool and not the slots, so that tools whose pointer has been released still
  // finish their movement.
  for (SculptingTool* tool : s.dragTools)
    if (tool && !tool->IsFree()) tool->Update();
  for (SculptingTool* tool : s.smartTools)
    if (tool && !tool->IsFree()) tool->Update();
  const float count = static_cast<float>(s.sculptCount);
  if (count >= SCULPTS_BEFORE_TILT) s.tiltUnlocked = 1.0f;
  // Computed once and then held until ResetSculptIntro or StopSculptZoomOut sets it back to -1.
  if (SCULPTS_BEFORE_ZOOM > 0.0f && !s.zoomOutSuppressed && s.zoomOutFraction == -1.0f &&
      count >= SCULPTS_BEFORE_ZOOM) {
    const float side = 0.5f * std::fmin(gFrame.ScreenWidth, gFrame.ScreenHeight);
    // On a 1920 x 1080 screen the side is 540, so a largest offset of 270 gives 0.5. Offsets
    // beyond the side are capped at 1.
    const float f = side > 0.0f ? s.largestStartOffset / side : 1.0f;
    s.zoomOutFraction = std::fmin(1.0f, f);
  }
  if (count >= SCULPTS_BEFORE_ROTATE) {
    // Compared before the copy below, so the camera is told once for each new direction and not
    // every frame.
    if (s.rotateDirection[0] != s.lastSculptDirection[0] || s.rotateDirection[1] != s.lastSculptDirection[1])
      NotifyCameraOfSculpt();
    s.rotateDirection[0] = s.lastSculptDirection[0];
    s.rotateDirection[1] = s.lastSculptDirection[1];
  }
  // A pause longer than this drops the preferred direction, just as a distant start does in the
  // step choice.
  if (GetGameTime() - s.lastSculptTime > STEP_CHOICE_PREV_STEP_PRIORITISE_TIME) {
    if (s.prevTargetHeight != -1.0f)
      LogPrint(LOG_SCULPT_RAISE_PRIORITISE, "STEP_CHOICE_PREV_STEP_PRIORITISE_TIME too long, resetting \n");
    s.engagePrevDirPrioritisation = 0;
    s.prevTargetHeight = -1.0f;
  }
}

void EndFrame() {
  LandsculptState& s = gSculpt;
  for (VertexAdjustmentPatch& patch : gVertexAdjustmentPatches) patch.FrameUpdate();
  // Must read the flag before the next line clears it for the coming frame.
  if (!s.refused) s.failPosition[0] = s.failPosition[1] = -1.0f;
  s.refused = 0;
  if (DEBUG_STEP_CHOICE_LINES != 0.0f) {
    for (int32_t i = 0; i < s.probeLines; ++i) {
      const float* ends[2] = {s.probeForward[i], s.probeBackward[i]};
      for (const float* e : ends) {
        const float z = GetLandHeight(e[0], e[1], 0);
        // Each probe end gets a cross 0.2 map units wide, laid at the height of the land there.
        const float a[4] = {e[0] - kProbeMarkerSize, e[1], z, 0.0f}, b[4] = {e[0] + kProbeMarkerSize, e[1], z, 0.0f};
        const float c[4] = {e[0], e[1] - kProbeMarkerSize, z, 0.0f}, d[4] = {e[0], e[1] + kProbeMarkerSize, z, 0.0f};
        DrawWorldLine(a, b, kProbeMarkerHalfWidth, nullptr, kProbeColour, 0);
        DrawWorldLine(c, d, kProbeMarkerHalfWidth, nullptr, kProbeColour, 0);
      }
    }
  }
}

// ---- the camera's intro counters ---------------------------------------------------------------------

void ResetSculptIntro() {
  LandsculptState& s = gSculpt;
  s.sculptCount = 0;
  s.largestStartOffset = 0.0f;
  s.zoomOutSuppressed = 0;
  s.rotateDirection[0] = s.rotateDirection[1] = 0.0f;
  NotifyCameraOfSculpt();
  s.tiltUnlocked = 0.0f;
  s.zoomOutFraction = -1.0f;
}

void StopSculptZoomOut() {
  // Stays set until ResetSculptIntro, so further sculpts do not bring the zoom back.
  gSculpt.zoomOutSuppressed = 1;
  gSculpt.largestStartOffset = 0.0f;
  gSculpt.zoomOutFraction = -1.0f;
}

float GetZoomOutFraction() { return gSculpt.zoomOutFraction; }
float GetTiltUnlocked() { return gSculpt.tiltUnlocked; }
void GetRotateDirection(float* out) {
  out[0] = gSculpt.rotateDirection[0];
  out[1] = gSculpt.rotateDirection[1];
}

void NoteSculptFinished(float startScreenX, float startScreenY, const float* mapDirection) {
  LandsculptState& s = gSculpt;
  ++s.sculptCount;
  s.largestStartOffset = std::fmax(s.largestStartOffset, startScreenX - gFrame.ScreenWidth / 2.0f);
  s.largestStartOffset = std::fmax(s.largestStartOffset, startScreenY - gFrame.ScreenHeight / 2.0f);
  s.lastSculptDirection[0] = mapDirection[0];
  s.lastSculptDirection[1] = mapDirection[1];
}

int32_t GetSculptCount() { return gSculpt.sculptCount; }

// ---- undo, belief and the rest -------------------------------------------------------------------------

bool UndoLastSculpt() {
  LandsculptState& s = gSculpt;
  SculptingTool* tool = s.lastSculptTool;
  if (!tool) return false;
  // A sculpt still under way is only cancelled. The refund below is for finished ones, and the
  // tool stays recorded as the last.
  if (tool->m_engaged) {
    tool->CancelSculpt(tool->m_startMap[0], tool->m_startMap[1]);
    return true;
  }
  // The finished sculpt's land comes back, but not over a column something else has changed since.
  tool->ReleaseColumnsChangedSinceFinish();
  // The patch is made active again before the cancel, which relies on it to move the finished land
  // back.
  if (tool->m_patch) tool->m_patch->m_inactive = 0;
  tool->CancelSculpt(tool->m_startMap[0], tool->m_startMap[1]);
  if (tool->m_charged > 0.0f) GainBelief(tool->m_charged, kRefundReason);
  // Only one sculpt can be undone: a second call finds no tool and returns false.
  s.lastSculptTool = nullptr;
  return true;
}

// Adds back the cost held by each tool in a slot: a belief of 100 with drags costing 20 and 5
// gives 125.
float GetBeliefBeforeDrags() {
  float belief = static_cast<float>(GetBelief());
  for (const SculptingTool* tool : gSculpt.dragSlots)
    if (tool) belief += tool->m_cost;
  return belief;
}

void SetLastSculptTool(SculptingTool* tool) { gSculpt.lastSculptTool = tool; }
void SetFreeSculpting(bool free) { gSculpt.freeSculpting = free ? 1 : 0; }
bool IsFreeSculpting() { return gSculpt.freeSculpting != 0; }

void OnLevelStart() {
  LandsculptState& s = gSculpt;
  // Binds the pool first, so that the tools exist when they are reset below.
  ensurePool();
  s.lastSculptTool = nullptr;
  for (SculptingTool* tool : s.dragTools)
    if (tool) tool->Reset();
  for (SculptingTool* tool : s.smartTools)
    if (tool) tool->Reset();
  for (VertexAdjustmentPatch& patch : gVertexAdjustmentPatches) patch.Reset(true);
  // Emptied together with the count and the mask below; the three describe the same running drags
  // and must agree.
  for (SculptingTool*& slot : s.dragSlots) slot = nullptr;
  s.numDragSculpting = 0;
  s.pointerMask = 0;
  s.timeSculptAttempting = 0.0f;
}

}  // namespace Landsculpt
