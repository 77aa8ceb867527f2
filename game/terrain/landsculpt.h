// The drag sculpting control: the one object that decides whether and where a drag may begin
// sculpting, chooses the one-layer step the drag performs (raise or lower, at which map point) by
// probing the land ahead of and behind the start along a few lines, hands the drag to a free tool
// of its pool, follows up to three drags at once, performs the smart (double-click) sculpt, runs
// every engaged tool once a frame, undoes the last sculpt, and keeps the counters with which the
// camera brings in tilt, zoom-out and rotation over the first sculpts.
//
// A left drag begins a sculpt only near a height change and inside the player's influence; a
// refused gesture stays refused, a fourth drag at once is refused, and a start that keeps failing
// times out. The step's probes run along up to seven lines and favour the direction of the last two
// drags for 2 s within 5 units. Ctrl+Z undoes the last sculpt and refunds its cost once; a level
// change leaves nothing to undo, and an undo leaves a column that something else changed after the
// sculpt finished.
//
// What the world input, the keys and the camera call is declared with the other world-input
// services (frame/svc_world_input.h); the rest of the control is here.
//
// The pool: 3 drag tools (snappers) and 7 smart-sculpt tools (raisers), each bound for the run to
// one of the ten patches (patch i serves tool i, drag tools first). The tools themselves come from
// their own modules, which hand them over through a tool source; until a source is set (and in
// tests, which bind tools of their own) a missing tool is never free.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/svc_world_input.h"

class SculptingTool;

constexpr int LANDSCULPT_DRAG_TOOLS = 3;
constexpr int LANDSCULPT_SMART_TOOLS = 7;
constexpr int LANDSCULPT_DRAG_SLOTS = 3;
constexpr int STEP_CHOICE_LINES_MAX = 7;

// Why a drag start was refused (sbrResp).
enum SculptBeginResponse : int32_t {
  SBR_SUCCESS = 0,
  SBR_NO_EDGE = 1,
  SBR_OUTSIDE_INFLUENCE = 2,
  SBR_SWIPE = 3,
  SBR_TIME_OUT = 4,
};

namespace Landsculpt {

// ---- the pool ------------------------------------------------------------------------------------
// Binds the tools (null entries stay empty) to their patches and resets them.
void BindTools(SculptingTool* const* dragTools, SculptingTool* const* smartTools);
// Called whenever the pool is wanted and empty (after start-up or a reset): the tools' modules
// bind their tools there.
using ToolSource = void (*)();
void SetToolSource(ToolSource source);
SculptingTool* GetDragTool(int32_t i);
SculptingTool* GetSmartTool(int32_t i);
SculptingTool* GetDragSlot(int32_t slot);

// ---- starting ------------------------------------------------------------------------------------
bool BeginNewDrag(int32_t pointerId, float startScreenX, float startScreenY, const float* startMap,
                  float currentScreenX, float currentScreenY, const float* currentMap, float startTime, bool delay);
// The step of a drag: target and from heights (layers), the start height H and the grab position.
bool ChooseSculptHeightAndPos(float startScreenX, float startScreenY, const float* startMap, float currentScreenX,
                              float currentScreenY, const float* currentMap, float* targetHeight, float* fromHeight,
                              float* startHeight, float* positionX, float* positionY);
float IsSwipeToPan(float currentMapX, float currentMapY, float currentScreenX, float currentScreenY,
                   const float* startMap, float startTime);
bool SmartSculpt(int32_t pointerId, float screenX, float screenY, const float* map, bool up, bool forced);
// The probe lines' offsets across the drag (STEP_CHOICE_NUM_LINES of them, at most 7) and the
// probe reach at the camera's zoom.
void StepChoiceOffsets(float* out, int32_t* count);
float SculptProbeReach();

// ---- what the tools and other modules read or tell -------------------------------------------------
float GetBeliefBeforeDrags();
// The last sculpt's time and place are recorded for its readers in terrain/last_sculpt.h.
bool IsDragHeld();
void SetLastSculptTool(SculptingTool* tool);
// A completed sculpt: the count grows, the largest start offset from the screen centre and the
// last map drag direction are kept for the camera.
void NoteSculptFinished(float startScreenX, float startScreenY, const float* mapDirection);
int32_t GetSculptCount();
// While set, the sculpts begun carry the tool's free flag (the automatic test players set it).
void SetFreeSculpting(bool free);
bool IsFreeSculpting();
// A new level: no sculpt of the last one may be undone, and every tool and patch starts afresh.
void OnLevelStart();
// Once a frame in the world's drawing: the running drags' sculpting lines and debug dots (the drag
// tool's, terrain/voxel_snapper.h).
void DrawSculptingLines();

}  // namespace Landsculpt

// ---- tunables ------------------------------------------------------------------------------------
extern float START_SCULPT_SCREEN_DIST, SCULPT_MIN_TIME_REVERT_TO_PAN, SCULPT_TIME_NO_REVERT_TO_PAN,
    SCULPT_SWIPE_MIN_DIST, SCULPT_SWIPE_MAX_DIST, SCULPT_SWIPE_MIN_SPEED, SCULPT_SWIPE_MAX_SPEED, SCULPT_FLICK_DELAY,
    SCULPT_DELAY_SPEED_THRESHOLD, SCULPT_BEGIN_TIMEOUT, SCULPT_BEGIN_DIST_FAIL_IF_NOT_BEGUN, SCULPTS_BEFORE_TILT,
    SCULPTS_BEFORE_ROTATE, STEP_CHOICE_PREV_STEP_PRIORITISE_TIME, STEP_CHOICE_PREV_STEP_PRIORITISE_MAX_DIST,
    STEP_CHOICE_HEIGHT_DIR_PRIORITY_FAC, DISABLE_ALL_DRAGS_WHEN_CLIFF_DRAG_SETTLING, STEP_CHOICE_NUM_LINES,
    STEP_CHOICE_MAX_PERP_OFFSET, CHOOSE_SCULPT_HEIGHTS_SCAN_ITERATIONS, CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM,
    CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MAX_ZOOM, STEP_CHOICE_CEIL_EPSILON,
    STEP_CHOICE_DIST_TO_CENTRE_PREVENT_EDGE_DETECTION_IF_BK_FWD_NOT_CONVERGING, STEP_CHOICE_RAKE_LINE_OVERRIDE_CENTRE_FAC,
    STEP_CHOICE_MAX_DIST_PULL_FOUND_TO_APPLY_OVERRIDE, STEP_CHOICE_PUSH_IN_OVERRIDE_PULL_OUT_FAC,
    STEP_CHOICE_REQ_FAC_PUSHINTO_REPLACES_PULL, ATTEMPT_TO_FIX_INCORRECT_HEIGHT_FIR_SCULPTING,
    VERT_FROM_START_POS_RAISE_HEIGHT_CLICKED, VERT_FROM_START_POS_LOWER_HEIGHT_NOT_CLICKED, CLAMP_DRAG_START_TO_VOX,
    CLAMP_VERT_FROM_PERP_FAC, INFLUENCE_MAP_BLOCKS_SCULPT, DEBUG_STEP_CHOICE_LINES;
// Registered for the designers' files; nothing reads them.
extern float Sculpting_requires_building_on_screen, Sculpting_requires_peeps_on_screen,
    Sculpting_requires_no_enemy_buildings_on_screen, Sculpting_requires_no_enemy_peeps_on_screen,
    bConstraintSculptingToInfluence;
