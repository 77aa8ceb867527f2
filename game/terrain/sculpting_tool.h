// The base of the sculpting tools (the drag's snapper and the smart sculpt's raiser): what both
// keep while a sculpt runs, the start steps they share, the charging of the sculpt's belief cost
// and its refunds, the settle forward or back after the drag, the sculpt loop's sounds, the checks
// that stop a sculpt (no belief; lowering land into water near an enemy follower: the land then
// springs back and everything is refunded) and the per-frame update that moves the land through the
// tool's patch.
//
// A tool lives in the drag control's pool (terrain/landsculpt.h) for the whole run and is bound
// there once to its own VertexAdjustmentPatch. Its per-cell arrays are part of the record, so a
// sculpt allocates nothing.
//
// A sculpt is charged as it grows unless the tool carries the free flag, which the automatic test
// players set for the sculpts they drive; which pointer drove the sculpt does not matter.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/vertex_patch.h"

constexpr int SCULPT_TOOL_CELLS_MAX = 49;  // the snapper's 7 x 7 grid is the largest
constexpr int SCULPT_HOLES = 3;
constexpr int SCULPT_TARGET_VOXELS = 10;

// Sound ids of the sculpt (events, the direction switch and the velocity parameter).
constexpr uint32_t SOUND_SCULPT_LOOP = 0x08A07C60u;
constexpr uint32_t SOUND_SCULPT_PAUSE = 0x0341AB1Eu;
constexpr uint32_t SOUND_SCULPT_RESUME = 0x40872FDFu;
constexpr uint32_t SOUND_SCULPT_STOP = 0xF77071E9u;
constexpr uint32_t SOUND_SCULPT_NO_BELIEF = 0x388B2BF6u;
constexpr uint32_t SOUND_SCULPT_ELASTIC_CANCEL = 0x588FE890u;
constexpr uint32_t SOUND_SCULPT_TREASURE = 0x93F91DE1u;
constexpr uint32_t SOUND_SCULPT_DIRECTION_GROUP = 0x319A3C5Eu;
constexpr uint32_t SOUND_SCULPT_DIRECTION_UP = 0x3C7ADD0Du;
constexpr uint32_t SOUND_SCULPT_DIRECTION_DOWN = 0x55E32391u;
constexpr uint32_t SOUND_SCULPT_VELOCITY = 0x2CE2B736u;

constexpr float SCULPT_WATER_LEVEL = 19.0f;  // layers
constexpr int32_t FOLLOWER_STATE_WORKING_LAND = 20;  // the followers an enemy sculpt must not drown

class SculptingTool {
 public:
  // ---- the thirteen slots, in their order -----------------------------------------------------
  // 0: begins a sculpt; true when it began.
  virtual bool Start(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY,
                     const float* startMap, float currentScreenX, float currentScreenY, const float* currentMap,
                     float fromX, float fromY, float startTime, bool delay, float startHeight) = 0;
  // 1: one frame of the drag; true when the drag still sculpts. secondary is in/out.
  virtual bool Continue(const float* currentMap, float screenX, float screenY, uint8_t* secondary) = 0;
  // 2: the drag ended; the tool settles by itself from now on.
  virtual void EndSculpt(float mapX, float mapY) = 0;
  // 3: once a frame while the tool is engaged.
  virtual void Update();
  // 4: the camera's follow of a drag; the base does nothing.
  virtual void ContinueSecondary(float* panTarget, uint8_t largePan, uint8_t* withinPanBand);
  // 5: back to free; derived resets call this one.
  virtual void Reset();
  // 6, 7: the tool grid (cells and side).
  virtual int32_t GetNumCells() const = 0;
  virtual int32_t GetGridWidth() const = 0;
  // 8: the base draws nothing.
  virtual void DebugDraw();
  // 9: fills the targets from the drag; true when the land should move this frame. The two flags
  // are the raise flag and the drag flag handed to the move step.
  virtual bool GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t* cellSets, int32_t nudge) = 0;
  // 10, 11, 12: per voxel set 0..2 its speed (layers a second), ease exponent and acceleration.
  virtual float GetSetSpeed(int32_t set) = 0;
  virtual float GetSetDecel(int32_t set) = 0;
  virtual float GetSetAccel(int32_t set) = 0;

  // ---- shared operations ----------------------------------------------------------------------
  // Gives the tool its patch and resets it; once, when the pool binds the tool.
  void Init(VertexAdjustmentPatch* patch);
  bool StartCommon(int32_t pointerId, float requestedTarget, bool up, float startScreenX, float startScreenY,
                   const float* startMap, float currentScreenX, float currentScreenY, const float* currentMap,
                   float fromX, float fromY, float startTime, bool delay, float startHeight);
  bool IsFree() const { return m_engaged == 0; }
  bool IsSettling() const { return m_settlingFwd != 0 || m_settlingBack != 0; }
  // Takes the part of the cost not yet charged (or gives back what is charged beyond it); false,
  // with nothing charged, when the wallet cannot pay.
  bool ChargeCost();
  void EndSculptBase(float mapX, float mapY);
  void SetDragDirection(float startScreenX, float startScreenY, float startMapX, float startMapY,
                        float currentScreenX, float currentScreenY, float currentMapX, float currentMapY,
                        float fromX, float fromY);
  // The first k entries of the list (all for k = -1) settle forward, the rest back. The count set
  // to settle forward.
  int32_t StartSettleVertsFwd(const int32_t* list, int32_t n, int32_t k);
  int32_t StartSettleVertsRev(const int32_t* list, int32_t n, int32_t k);
  void SettleAllFwd();
  void SettleAllBack();
  bool TrackDrag(const float* currentMap, float screenX, float screenY);
  bool GetDraggedPoint(float x, float y, float* outX, float* outY);
  bool MoveVerts(bool flagA, bool flagB, bool reverse, int32_t cell);
  bool UpdateSettle();
  // The land returns and everything charged comes back; the tool finishes through its update.
  bool CancelSculpt(float mapX, float mapY);
  void OnSculptFinished();
  void RefreshGrid();
  // The tool grid round a position: its origin, and the from-voxel's cell. A grid wider than 2
  // reaches up to two cells further along the (quantised) direction; a 2 x 2 grid is the block of
  // columns round the position.
  void PlaceGrid(float x, float y, float dirX, float dirY, int32_t* fromIndex);
  // An undo of this finished sculpt leaves the columns that something else changed since it
  // finished: their patch entries are let go, so the settle back does not move them.
  void ReleaseColumnsChangedSinceFinish();

  // ---- the record -----------------------------------------------------------------------------
  int32_t m_pointerId = -1;
  uint8_t m_earlyMove = 0;
  float m_startMap[4] = {};
  float m_startScreen[2] = {};
  float m_planePoint[4] = {};
  uint8_t m_engaged = 0;
  uint8_t m_ended = 0;
  uint8_t m_cancelled = 0;
  float m_fromHeight = 0;
  float m_targetHeight = 0;
  float m_startHeight = 0;
  uint8_t m_up = 0;
  uint8_t m_directionSwitched = 0;
  uint8_t m_bouncingBack = 0;
  float m_cost = 0;
  float m_charged = 0;
  float m_targets[SCULPT_TOOL_CELLS_MAX] = {};
  float m_finalCost = 0;
  float m_lastFrameMap[4] = {};
  float m_fromVertex[2] = {};
  float m_latestMap[4] = {};
  float m_currentScreen[2] = {};
  float m_gridOrigin[2] = {};
  float m_audioPauseFraction = 0;
  uint8_t m_movedLand = 0;
  VertexAdjustmentPatch* m_patch = nullptr;
  uint8_t m_settlingFwd = 0;
  uint8_t m_settlingBack = 0;
  float m_settleStartTime = 0;
  uint8_t m_audioPaused = 0;
  float m_effectPos[2] = {};
  float m_startTime = 0;
  uint8_t m_set2Allowed = 0;
  uint8_t m_set3Allowed = 0;
  int32_t m_cellSets[SCULPT_TOOL_CELLS_MAX] = {};
  float m_screenDragDir[2] = {};
  float m_setAverage[3][2] = {};
  float m_landMoveVelocity = 0;
  float m_dragStep = 0;
  float m_elastic = 0;
  uint8_t m_stretchStarted = 0;
  int32_t m_holeKeys[SCULPT_HOLES] = {-1, -1, -1};
  float m_holeHeights[SCULPT_HOLES] = {};
  float m_lastEnemyCheck = 0;
  float m_draggedPoint[2] = {};
  // Set for the sculpts of the automatic test players: nothing is charged and belief never runs out.
  uint8_t m_free = 0;
  // The progress flags of the last frame, passed on when the progress leaves them unset.
  uint8_t m_progressFlags[2] = {};
  // The column heights the patch's entries held when the sculpt finished (-1: not moved).
  int32_t m_resultHeights[VERTEX_PATCH_ENTRIES] = {};
  uint8_t m_hasResult = 0;

 protected:
  SculptingTool() = default;
  ~SculptingTool() = default;
  SculptingTool(const SculptingTool&) = delete;
  SculptingTool& operator=(const SculptingTool&) = delete;

 private:
  void failAndBounce(const char* logText, const char* metric, bool playNoBelief);
  bool enemyFollowerNearWater();
};

// ---- tool grid and direction helpers -------------------------------------------------------------
// Cell index of a grid of the width at the origin (truncated) -> its map column.
void GridIndexToCell(float originX, float originY, int32_t index, int32_t* outX, int32_t* outY, int32_t width);
// (x, y) turned by the camera's yaw, or by its negative.
void RotateByCameraYaw(float x, float y, float* out);
void RotateByInverseCameraYaw(float x, float y, float* out);

// ---- tunables ------------------------------------------------------------------------------------
extern float MULTI_VOX_SET_2_HOLD_TIME, MULTI_VOX_SET_3_HOLD_TIME, DontAllowSculptEnemyFollowerIntoWater,
    SculptEnemyFollowerRadius, c_enemyFollowerCheckTime, SCULPT_FRAC_DIFF_TO_RESUME_AUDIO_LOOP,
    SCULPT_VELOCITY_FRAC_TO_PAUSE_AUDIO_LOOP, SCULPT_BOUNCE_BACK_SPEED_INCREASE_FACTOR,
    SCULPT_CLIFF_SPEED_SLOWEST_PER_LAYER, SCULPT_BOUNCE_BACK_FRACTION_COMPLETE, VOXEL_DRAG_MAX_DIST,
    SWAMP_PROB_REMOVE_BLIGHT_ON_SCULPT;
// Registered for the designers' files; nothing reads them.
extern float SCULPT_DELAY_TIMEOUT, VOXEL_DRAG_SETTLING_TIME, VOXEL_DRAG_SETTLE_PER_FRAME;
