// The drag's sculpting tool: the rotational multi-voxel snapper. When a drag begins it places a
// 7 x 7 tool grid round the grab point (the from-voxel), reaching further in the drag direction,
// chooses up to ten target voxels in up to three sets along the drag (terrain/target_verts.h), and
// from then on turns the drag's progress along the sculpt direction into a fraction of the move for
// every target voxel. A drag that turns back reverses the sculpt; one that turns sideways early may
// switch the sculpt direction; at the release each set settles forward or back.
//
// The pacing of the sets: a set waits (speed 0) until the set before it in drag order is 80 %
// there. The cliff level that the unlocks allow ("CliffSculptingLevel") is fixed at each start
// (target_verts.h). Pulling far beyond the sculpt pans elastically and cancels at the release; with
// SculptingLine set a line shows the stretch and snaps (5 belief).
//
// The drag control (terrain/landsculpt.h) keeps three snappers; they come to it through its tool
// source (BindSculptingTools). Each is bound for the run to one of the ten patches.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/sculpting_tool.h"
#include "terrain/target_verts.h"

constexpr int SNAPPER_GRID_WIDTH = 7;
constexpr int SNAPPER_CELLS = SNAPPER_GRID_WIDTH * SNAPPER_GRID_WIDTH;
constexpr int STRETCH_NOTE_COUNT = 8;
constexpr float ELASTIC_PAN_NOT_STARTED = 1e10f;

// Sound ids of the drag's elastic stretch.
constexpr uint32_t SOUND_STRETCH_NOTES[STRETCH_NOTE_COUNT] = {0xb5971386u, 0xb5971385u, 0xb5971384u, 0xb5971383u,
                                                               0xb5971382u, 0xb5971381u, 0xb5971380u, 0xb597138fu};
constexpr uint32_t SOUND_STRETCH_PAUSE = 0x64aa5c58u;
constexpr uint32_t SOUND_STRETCH_RESUME = 0x7da6d7b3u;
constexpr uint32_t SOUND_STRETCH_START = 0x81062f5eu;
constexpr uint32_t SOUND_STRETCH_RELAX = 0x588fe890u;
constexpr uint32_t SOUND_STRETCH_SNAP = 0x4e077f1au;
constexpr uint32_t SOUND_CLIFF_SCULPT = 0x43ef8afau;

// A tool that sculpts by snapping whole voxels; adds nothing to the base.
class VoxelSnapper : public SculptingTool {
 protected:
  VoxelSnapper() = default;
  ~VoxelSnapper() = default;
};

class RotationalMultiVoxelSnapper : public VoxelSnapper {
 public:
  RotationalMultiVoxelSnapper() = default;
  ~RotationalMultiVoxelSnapper() = default;

  // ---- the base's slots -------------------------------------------------------------------------
  // A start that finds no target voxel yet still engages: later moves choose again.
  bool Start(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY, const float* startMap,
             float currentScreenX, float currentScreenY, const float* currentMap, float fromX, float fromY,
             float startTime, bool delay, float startHeight) override;
  bool Continue(const float* currentMap, float screenX, float screenY, uint8_t* secondary) override;
  void EndSculpt(float mapX, float mapY) override;
  void Update() override;
  void ContinueSecondary(float* panTarget, uint8_t largePan, uint8_t* withinPanBand) override;
  void Reset() override;
  int32_t GetNumCells() const override { return SNAPPER_CELLS; }
  int32_t GetGridWidth() const override { return SNAPPER_GRID_WIDTH; }
  bool GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t* cellSets, int32_t nudge) override;
  // 0 while the set is held back (IsSetHeld), else the set's tunable.
  float GetSetSpeed(int32_t set) override;
  float GetSetDecel(int32_t set) override;
  float GetSetAccel(int32_t set) override;
  // ---- the snapper's own slots --------------------------------------------------------------------
  virtual void SetCellReqDragDist(int32_t cell, float value);
  virtual void SetCellMapDir(int32_t cell, float x, float y);
  virtual void SetCellScreenDir(int32_t cell, float x, float y);

  // ---- choosing the targets ------------------------------------------------------------------------
  bool ChooseTargets(float screenX, float screenY, float mapX, float mapY);
  // After a sideways switch of the drag: true when the choice changed and was taken.
  bool ResetTargetVerts(float screenX, float screenY, float mapX, float mapY, float prevDirX, float prevDirY);
  // The belief cost of the columns moved so far (all: also those that will settle back).
  void ComputeCost(bool all);

  // ---- the start, the grid and the pacing -----------------------------------------------------------
  bool BeginSculpt(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY,
                   const float* startMap, float currentScreenX, float currentScreenY, const float* currentMap,
                   float fromX, float fromY, float startTime, bool delay, float startHeight);
  // Per cell the distance from (x, y), its map direction and its screen direction.
  void InitSnapGrid(float x, float y);
  // Whether the set waits for the set before it in drag order.
  bool IsSetHeld(int32_t set);
  // Per set the drag length (pixels) that completes it, from where its voxels show on screen.
  void ComputeMaxDragDistances(bool logZoom);

  // ---- the elastic stretch ---------------------------------------------------------------------------
  bool UpdateElasticStretch(const float* currentMap, float screenX, float screenY, uint8_t* elasticPan);
  void ResetElastic();
  void EndElastic(float mapX, float mapY);
  void DrawSculptingLine();
  void DrawDebug();
  void DrawSnappingDots();

  // ---- the record -------------------------------------------------------------------------------------
  float m_prevDragDist = 0;
  float m_dragDist = 0;
  float m_alignedDragDist = 0;
  float m_smoothedDragSpeed = 0;
  float m_alignment = 0;
  float m_maxDragScreenDist[SCULPT_VOXEL_SETS] = {};
  float m_initialScreenDragDir[2] = {};
  float m_stretchNote = 0;
  uint8_t m_elasticPanActive = 0;
  float m_elasticPanStartTime = ELASTIC_PAN_NOT_STARTED;
  int32_t m_fromIndex = 0;
  uint8_t m_cliffSoundPlayed = 0;
  uint8_t m_lineSnapped = 0;
  uint8_t m_lineSnapping = 0;
  float m_lineStart[4] = {};
  float m_lineEnd[4] = {};
  float m_lineVisibility = 0;
  float m_lineThickness = 0;
  int32_t m_targetVoxels[SCULPT_TARGET_VOXELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t m_setStart[SCULPT_VOXEL_SETS] = {0, -1, -1};
  int32_t m_stillFrames = 0;
  uint8_t m_stretchPaused = 0;
  uint8_t m_targetsChosen = 0;
  uint8_t m_directionLocked = 0;
  uint8_t m_setLocked[SCULPT_VOXEL_SETS] = {};
  uint8_t m_reversed = 0;
  uint8_t m_patchSetUp = 0;
  int32_t m_targetVoxelCount = 0;
  float m_setMaxProgress[SCULPT_VOXEL_SETS] = {};
  float m_cellMapDir[SNAPPER_CELLS][2] = {};
  float m_cellReqDragDist[SNAPPER_CELLS] = {};
  float m_cellScreenDir[SNAPPER_CELLS][2] = {};
  float m_illegality = 0;
  float m_moveVelocitySq = 0;

 private:
  // The choice's request from the tool's state now.
  TargetVertsRequest targetRequest(float screenX, float screenY, float mapX, float mapY, bool patchInitialised,
                                   bool relaxed) const;
  // The choice as it stands: the starting point of a new one.
  TargetVertsChoice currentChoice() const;
  // The column of a list entry's cell, false for none.
  bool voxelColumn(int32_t cell, int32_t* x, int32_t* y) const;
  float fracRangeOf(int32_t cell) const;
  void setUpPatchAndHoles();
  float m_fromVertexScreen[2] = {};
};

// ---- the drag tools of the control -------------------------------------------------------------------
// Binds the three snappers and the seven smart-sculpt raisers (voxel_raiser.h) into the drag
// control's pool: the tool source of the shipped game.
void BindSculptingTools();
RotationalMultiVoxelSnapper* GetSnapper(int32_t i);

// The step between two stretch notes in illegality, fixed at each sculpt's start.
float GetStretchNoteStep();

// A square root from the float's bit pattern (halved exponent); within about 6 % of the true one,
// enough for the drag angle the stretch sound follows.
float FastSqrt(float v);
// Notes 1 to 8 of the stretch at the map point (sound object 2); others play nothing.
void PlayStretchNote(const float* position, int32_t note);

// The length of the pointer's move from the start when it goes along the direction (y negated with
// flip, so a direction with y up the screen measures screen moves), else 0.
float DragAlongDistance(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY, bool flip);
// How far the pointer strays from the drag the sculpt allows, in units of the required distance.
float StretchIllegality(float startX, float startY, float pointerX, float pointerY, float dirX, float dirY,
                        float dragDist, float requiredDist, bool flip);

// ---- tunables -------------------------------------------------------------------------------------------
extern float SCULPT_DRAG_DIST_BY_SCREEN_COORDS, SCULP_MAX_DRAG_DIST, SculptMinDragDistPerZoomLevel,
    SculptReqDragDistanceFactorSet1, SculptReqDragDistanceFactorSet2, ALLOW_INCREMENTAL_DRAG,
    DRAG_TRESHOLD_COMPLETE_NON_INCREMENTAL_DRAG, ALLOW_DIRECTION_CHANGING, SCULPT_MAX_SCREEN_DRAG_FRAC_TO_SWITCH_DIR,
    SCULPT_MAX_VOX_HDIFF_TO_SWITCH_DIR, SCULPT_DIRECTION_LOCKED_AFTER_MAX_DRAG_FRAC_REACHED,
    ROTATIONAL_MULTI_SWITCH_DIRECTION_THRESHOLD, MULIT_VOX_DISABLED_IF_REV_BEFORE_SET_REACHES_FRAC,
    DRAG_COMPLETE_PULL_THRESHOLD, MIN_LAND_MOVE_VEL_EFFECT_SETTLE_DIRECTION,
    VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_FWD, VOXEL_SET_FRAC_COMPLETE_REQ_TO_SETTLE_LAND_REV,
    VOX_SETTLE_EPSILON;
extern float CLIFF_SCULPTING_LEVEL_1, CLIFF_SCULPTING_LEVEL_2, CLIFF_SCULPTING_LEVEL_3, TURN_OFF_CLIFF_SCULPTING,
    VOXEL_SNAP_REQ_DIST_CONST, VOXEL_SNAP_REQ_DIST_FAC, SCREEN_POS_CHOOSE_VERTS,
    FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW, FRAC_PREV_VOX_SET_COMPLETE_BEFORE_STARTING_NEW_REV,
    PREVENT_EXTRA_VOXELS_IF_DRAG_SPEED_LOW, PREVENT_EXTRA_VOXELS_MIN_DRAG_SPEED_EXTRA_SET, SCULPT_MAX_SPEED_SET_2,
    SCULPT_MAX_SPEED_SET_3, SCULPT_ACCEL_PER_SEC_SET_1, SCULPT_ACCEL_PER_SEC_SET_2, SCULPT_ACCEL_PER_SEC_SET_3,
    SCULPT_DECEL_SPEED_INTEGER_SET_1, SCULPT_DECEL_SPEED_INTEGER_SET_2, SCULPT_DECEL_SPEED_INTEGER_SET_3;
extern float SculptReqDragDistanceFactorSet3, ELASTIC_SFX, STRETCH_NOTES, STRETCH_MAX_ILLEGALITY, SculptingLine,
    SculptingLineHeight, SculptingLineOffDist, SculptingLineStartDist, SculptingLineMaxVisibleDist,
    SculptingLineMaxThickness, SculptingLineExtraVoxFracFromFirstSet, SculptingLineLowerFracCompIncr,
    SculptingLineAvgTarget, SculptingLineSnapDist, SculptingLineRapidStretchDist,
    SculptingLineRapidStretchStartThickFac, SculptingLineSnapRate, SculptingLineSnapBelief,
    SCULPT_HOLD_RADIUS_DISABLE_PAN, SCULPT_HOLD_PAN_DISABLE_TIME, SCULPT_ILLEGALITY_CAUSES_PAN,
    SCULPT_ILLEGALITY_SNAP_BACK_PADDING, TIME_TO_RETURN_SHORTER_THRESHOLD, SCULPT_ELAST_PAN_INNER_THRESHOLD_FAC,
    ELASTIC_PAUSE_FRAMES_NO_DRAG, ELASTIC_DRAG_SPEED_SCALE, DRAG_SPEED_SMOOTHNESS,
    ELASTIC_BAND_PAUSE_AT_DRAG_VELOCITY, FRACTION_MOVED_BEFORE_CLIFF_SCULPT_SOUND_IF_NOT_IMMEDIATE,
    DEBUG_SNAPPING_DOTS;
// Registered for the designers' files; nothing reads them.
extern float SCULPT_SCREEN_DRAG_DIST_FORCE_CONSTANT, ROT_MULTI_CHOSEN_VERT_REQ_NON_DIAG_ADJAC_VERTS_AT_TARGET_HEIGHT,
    ROT_MULTI_DISTANCE_FAVOURING, ROT_MULTI_DIRECTION_FAVOURING, ROT_MULTI_DIST_TO_CURR_FAVOURING,
    ROT_MULTI_ANGLE_FAVOURING, ROTATIONAL_MULTI_DRAG_SETTLE_FWD_MIN_DECELL_VEL;
