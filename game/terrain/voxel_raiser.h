// The smart sculpt's tool: when the player double-clicks the land, a raiser takes a 2 x 2 block of
// columns near the click and moves it one layer up or down so that it joins land already at the new
// level. It searches the block under the click and its edge neighbours first (for one or two
// candidate levels), then the blocks of a diamond round the click, nearest first; each block is
// judged on the land round it, houses, gems and lone spikes or pits. A search that finds only
// blocks that houses, gems or spikes stop lets the first of them spring up and back (a bounce).
//
// The drag control (terrain/landsculpt.h) keeps seven raisers beside its three snappers.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/sculpting_tool.h"

constexpr int RAISER_CELLS = 4;
constexpr int RAISER_MAX_RETRIES = 64;  // every retry moves the level one layer; the map has 64
constexpr uint32_t SOUND_SMART_SCULPT = 0x8c656ef5u;
constexpr uint32_t SOUND_SMART_SCULPT_BOUNCE = 0x388b2bf6u;

// Why a block does not move.
enum RaiseBlockCode : int32_t {
  RAISE_OK = 0,
  RAISE_LAND_SHAPE = 1,  // a column of the block or its ring lies more than one layer beyond the target
  RAISE_HOUSE = 2,       // every moving column lies on a house
  RAISE_GEM = 3,         // every remaining moving column has a gem at its surface
  RAISE_NIPPLE = 4,      // every remaining moving column would become a lone spike or pit
  RAISE_NOTHING = 5,     // nothing to move
};

struct RaiseBlockResult {
  int32_t code = RAISE_OK;
  float distance = 999.0f;  // of the nearest obstacle from the click
  int32_t x = 0, y = 0;     // that obstacle's column
};

// Judges the block whose lower corner is floor(block position) for a move to the target (in/out:
// a retry moves it). The move fractions of its four cells (row by row from the lower corner), the
// corner and the cost (the layers moved; 0 on failure) come out; true when the block moves.
bool EvaluateRaiseBlock(bool up, float inputX, float inputY, float blockX, float blockY, float* target, float* cost,
                        RaiseBlockResult* result, float* fractions, int32_t* corner, bool retry);

class VoxelRaiser : public SculptingTool {
 public:
  VoxelRaiser() = default;
  ~VoxelRaiser() = default;

  bool Start(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY, const float* startMap,
             float currentScreenX, float currentScreenY, const float* currentMap, float fromX, float fromY,
             float startTime, bool delay, float startHeight) override;
  bool Continue(const float* currentMap, float screenX, float screenY, uint8_t* secondary) override;
  void EndSculpt(float mapX, float mapY) override;
  void Reset() override;
  int32_t GetNumCells() const override { return RAISER_CELLS; }
  int32_t GetGridWidth() const override { return 2; }
  // The first call runs the smart sculpt; the next ends it.
  bool GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t* cellSets, int32_t nudge) override;
  float GetSetSpeed(int32_t set) override;
  float GetSetDecel(int32_t set) override;
  float GetSetAccel(int32_t set) override;

  // The search; true when a block moves (up and full success say how).
  bool RunSmartSculpt(uint8_t* up, uint8_t* fullSuccess);
  void DrawDebugBlock();

  uint8_t m_smartSculptDone = 0;
  float m_sculptPos[2] = {};
};

// The seven raisers of the shipped game (BindSculptingTools binds them).
VoxelRaiser* GetRaiser(int32_t i);

// ---- tunables -------------------------------------------------------------------------------------------
extern float VOXEL_RAISER_DEBUG, DOUBLE_CLICK_ADJACENCY_ITERATIONS, SMART_CHECK_SIZE, NEW_SMART_ACCU,
    NEW_SMART_ACCU_DIFF_FOR_SECOND_ITERATION, SMART_SCULPT_MAX_SPEED, SMART_SCULPT_ACCEL_PER_SEC,
    SMART_SCULPT_DECEL_SPEED_INTEGER, SMART_SCULPT_NEVER_RAISE;
// Registered for the designers' files; nothing reads it.
extern float SMART_USE_NEAREST_CHUNK_HEIGHT;
