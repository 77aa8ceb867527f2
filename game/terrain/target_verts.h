// The choice of the columns ("voxels") a drag sculpt moves next: inside the tool grid round the
// from-voxel it picks, by how well each neighbour lies along the drag, up to ten target voxels in up
// to three sets, with the heights they move from and to. It never picks a column with a gem at its
// surface, near a rival's house or outside the player's influence; keeps a lone column from
// becoming a spike or a pit (a "nipple"); and turns a sculpt of several layers (a cliff) into a
// 3 x 3 block. Also here: the small grid and direction helpers the tools and the camera share, and
// the cliff level (how many layers one column may move in one sculpt), which the snapper fixes at
// the start of each sculpt.
//
// Heights are in layers (terrain steps). A column's height as the choice sees it is where live
// sculpts are taking it (TARGET_HEIGHT_SCULPTING), or, where the tool's own patch has moved it, its
// height before this sculpt.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/sculpting_tool.h"

struct VertexAdjustmentPatch;

constexpr int SCULPT_VOXEL_SETS = 3;

// What the choice is given. Map points and directions are (x, y); screen points are pixels.
struct TargetVertsRequest {
  float currentMap[2];        // the drag's current map point
  float startMap[2];          // the drag's start map point
  float fromVertex[2];        // the from-vertex (grab point)
  float currentScreen[2];
  float startScreen[2];
  float fromVertexScreen[2];
  float screenDragDir[2];     // unit, y pointing up the screen
  int32_t width;              // tool grid side W
  int32_t cells;              // W x W
  const float (*cellDirs)[2];  // per cell the unit map direction from the grab point
  float origin[2];            // the grid's lower corner (truncated to whole columns)
  int32_t fromIndex;          // F, the from-voxel's cell
  uint8_t setAllowed[SCULPT_VOXEL_SETS];  // {1, set 2 allowed, set 3 allowed}
  bool patchInitialised;
  const VertexAdjustmentPatch* patch;  // the tool's; required
  bool relaxed;               // the second try, with a lower bar
};

// What it chooses; the heights and the up flag are also read as the sculpt's current ones.
struct TargetVertsChoice {
  int32_t voxels[SCULPT_TARGET_VOXELS];  // cell indices, -1 = none
  float setAverage[SCULPT_VOXEL_SETS][2];  // mean column of each non-empty set (others untouched)
  int32_t setStart[SCULPT_VOXEL_SETS];    // list index where each set begins, -1 = no such set
  float targetHeight;
  float fromHeight;
  uint8_t up;
};

// The number of target voxels chosen (0 to 10). 0 with nothing else changed when the drag has no
// length along its direction yet.
int32_t SetTargetVerts(const TargetVertsRequest& request, TargetVertsChoice& choice);

// -1 when the column (height h) is already at the target or beyond it; 0 when it can reach the
// target within the cliff level; otherwise how far it misses (-1 once the patch is initialised).
float WrongHeightDiff(float h, float from, float target, bool patchInitialised);
// False (with a log line on channel 29) for a column with a gem at its surface, within
// RIVAL_HOUSE_AVOID_PADDING columns of another player's abode, or outside the player's influence.
bool IsValidSculptTarget(int32_t x, int32_t y);
// Whether moving the column to the target would leave it above (raising) or below (lowering) all
// four edge neighbours.
bool WouldCreateNipple(int32_t x, int32_t y, bool up, float target, const VertexAdjustmentPatch* patch);
// Whether the move would deepen the step to an edge neighbour that is already a step away.
bool WouldCreateCliff(int32_t x, int32_t y, float target, const VertexAdjustmentPatch* patch);
// 1 when the column's move to the target (within the cliff level) is more than one layer, else 2.
int32_t SculptStepClass(float target, float height);
// Scores a voxel of height h as the one that fixes the sculpt's heights; true (with the heights, up
// flag and best score set) when it beats the best score.
bool ChooseFromAndTargetHeights(float givenFrom, float givenTarget, float dotProduct, float h, bool patchInitialised,
                                float* from, float* target, uint8_t* up, float* bestScore);
// The height of a column as the choice sees it (see above).
float SculptColumnHeight(int32_t x, int32_t y, const VertexAdjustmentPatch* patch);

// ---- grid and direction helpers ----------------------------------------------------------------------
// -2..2: twice the sign from a magnitude of 0.707, the sign from 0.1, else 0.
int32_t QuantiseDirection(float component);
int32_t CellToGridIndex(float originX, float originY, int32_t x, int32_t y, int32_t width);
// The voxel set (0..2) of list entry i under the set starts: the last existing set it has reached.
int32_t VoxelSetOf(const int32_t* setStart, int32_t i);

// ---- the cliff level ---------------------------------------------------------------------------------
int32_t GetCliffLevel();
void SetCliffLevel(int32_t level);

// ---- tunables ----------------------------------------------------------------------------------------
extern float ROT_MULTI_LOCK_VECTOR, SCREEN_SET_TARGET_VOXELS, SCREEN_SET_TARGET_VOXELS_VERT_FROM,
    SET_TARGET_VERT_RELAX_FAC, c_minDiagonalDotProduct, SET_TARGET_VOXELS_WRONG_HEIGHT_DP_FAC, TARGET_HEIGHT_SCULPTING,
    ALLOW_SET_TARGETS_TO_CHOOSE_BEST_ADJACENT, CLIFFS_CHOOSE_ALL_3x3, EXTRA_VOX_PULLOUT_SET_2, EXTRA_VOX_PULLOUT_SET_3,
    SHAVE_VOX_OFF_DIAG_SET_2, CHUNKY_DRAG, DOUBLE_CHUNK, EXTRA_VOXEL_CAN_BE_CLIFF, EXTRA_VOXEL_CAN_CREATE_CLIFF,
    VOX_ADJUST_STAY_AS_INPUT_FAC, VOX_ADJUST_AVOID_CLIFF_DP_NEGATE, RIVAL_HOUSE_AVOID_PADDING;
// Registered for the designers' files; nothing reads them.
extern float c_minAdjacentDotProduct, c_minOutsideDotProduct, c_dotProductPadding, SET_TARGET_VERT_OUTSIDES,
    FORCE_SET_3_CENTRE;
