// The land's per-frame movement under a sculpt: each frame a sculpting tool hands over a square of
// landscape vertices with a target height, and every vertex moves a little towards it under a
// speed law (an ease curve near the target, an acceleration from rest, a failsafe largest step of
// 0.2 steps a frame), is recorded in the tool's patch (ten patches, the newest owning a vertex)
// and, once the square is done, written to the voxel map rounded to
// whole steps, so land, navigation and the other players only ever see whole steps. Debris effects
// follow the moving edge. Also here: the levelling of one-column spikes and pits, the god finger's
// round raise, and the point-in-triangles and rival-abode tests.
//
// Heights are in terrain steps (0.3 map units). Vertices with x or y outside 0..1,022 are never
// moved. A bad square, set or patch is refused with a log line and moves nothing.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "terrain/vertex_patch.h"

constexpr int VOXEL_SET_COUNT = 3;
constexpr int ADJUST_SQUARE_MAX = 7;  // the largest square a tool moves (its 7 x 7 grid)
constexpr int ADJUST_NOTHING_MOVED = 1;
constexpr int ADJUST_MOVED = 4;
constexpr int PREV_SPEED_RECORDS = 10;
constexpr int SPIKE_COLLECT_MAX = 3;  // spikes and pits a collecting scan returns

// What a tool passes for its three voxel sets; each vertex of the square moves with its set's.
struct VertexMotionParams {
  float speed[VOXEL_SET_COUNT];         // steps a second
  float acceleration[VOXEL_SET_COUNT];
  int32_t easeExponent[VOXEL_SET_COUNT];  // the ease curve squares its remainder this many times
  const int32_t* vertexSets;            // per vertex (row x n + column) its set 0..2; null: all set 0
};

// ---- the speed law ------------------------------------------------------------------------------
// The step towards a remaining difference a: a remainder under VERT_ADJUST_DIFF_TO_APPLY_MIN is
// applied whole; otherwise frame time x speed, eased near the target unless easing is off or the
// drag is still held, and never more than the failsafe a frame.
float SculptSpeedForDiff(float a, float speed, int32_t easeExponent, bool held);
// The step of one vertex this frame: the speed law, then the acceleration limit against the step
// it took last frame (a reversal starts from rest), kept between the target and the original.
float ComputeVertexStep(int32_t x, int32_t y, float target, float scale, float original, float current,
                        const VertexMotionParams& params, int32_t set, bool settling);

// ---- moving the land ------------------------------------------------------------------------------
// Moves one vertex by its step and records it in the patch; ADJUST_MOVED with the new height and
// the step, or ADJUST_NOTHING_MOVED (off the map, no step, or refused by the patch). The voxel map
// is not written here.
int32_t AdjustVertex(float scale, int32_t x, int32_t y, float target, VertexAdjustmentPatch* patch, bool raise,
                     const VertexMotionParams& params, int32_t set, bool settling, float originX, float originY,
                     float pointX, float pointY, float* stepOut, float* newHeightOut);
// The tools' per-frame entry: moves every vertex of the n x n square at (x0, y0) (scales[row x n +
// column]; a scale of 0 moves the vertex back to its original height), then writes each moved
// column rounded to whole steps in the order it moved, and updates the patch's extents. Debris
// directions are measured from (originX, originY); (pointX, pointY) is the dragged point. The
// largest result; ADJUST_NOTHING_MOVED, with a log line, for an n outside 1..7 or no patch.
int32_t AdjustVertexSquare(const float* scales, int32_t n, float x0, float y0, float target,
                           VertexAdjustmentPatch* patch, bool raise, const VertexMotionParams& params, float originX,
                           float originY, float pointX, float pointY, bool settling);

// ---- the step each vertex took last frame ---------------------------------------------------------
// Ten records; a vertex moving while all ten are in use gets none and starts from rest next frame.
float GetPrevSpeed(int32_t x, int32_t y);
void SetPrevSpeed(int32_t x, int32_t y, float step);
// Once a frame: records not touched this frame are released.
void AgePrevSpeeds();

// ---- spikes and pits -----------------------------------------------------------------------------
// Scans the 2r x 2r columns from (x + 1 - r, y + 1 - r) to (x + r, y + r) that lie on the map for
// a column higher than all its neighbours (the four sides, and the diagonals unless
// DIAGONAL_SNAKES_ALLOWED) or lower than its four sides. Levelling mode writes it to the highest
// (lowest) neighbour; collecting mode returns the first three in positionsOut (y x 1,024 + x) and
// heightsOut and sets the other position slots to -1. With a patch, a column it moves is judged at
// its held target.
void FindSpikesAndPits(int32_t x, int32_t y, int32_t r, int32_t* positionsOut, float* heightsOut, bool collect,
                       const VertexAdjustmentPatch* patch);
void FlattenSpikesAround(int32_t x, int32_t y, int32_t r);
void CollectSpikesAndPits(int32_t x, int32_t y, int32_t r, int32_t* positionsOut, float* heightsOut,
                          const VertexAdjustmentPatch* patch);

// The god finger's strike on a rock: every column of the circle (map units; position z in map
// units) below position z / 0.3 + heightOffset rises towards it by at most maxRaise, then the
// spikes around are levelled.
void RaiseLandInCircle(const float* position, float radius, float heightOffset, float maxRaise);

// ---- geometric tests -------------------------------------------------------------------------------
// Whether (px, py) lies in one of the triangles, three consecutive (x, y, z, w) vertices each.
// A triangle counts only when it runs counter-clockwise seen from above (x right, y up), as the
// landscape's top triangles do.
bool PointInTriangles(const float (*vertices)[4], int32_t count, float px, float py);
// Whether (x, y) lies within margin columns of the footprint of an abode that owner does not own.
bool IsNearRivalAbode(int32_t x, int32_t y, int32_t margin, int32_t owner);

// ---- tunables ---------------------------------------------------------------------------------------
extern float SCULPT_VFX_DELAY, SCULPT_VFX_LENGTH, SCULPT_VFX_POS_AT_CURSOR, SCULPT_VFX_POS_ALONG_VEC,
    SCULPT_VFX_MIN_VELOCITY_FRAC, SCULPT_ACCEL_CONST_FAC, DIAGONAL_SNAKES_ALLOWED, SCULPT_SPEED_VERBOSE_LOGGING,
    SCULPT_IGNORE_DECEL_WHEN_STILL_DRAGGING, VERT_ADJUST_DIFF_TO_APPLY_MIN,
    VERT_ADJUST_DIFF_TO_APPLY_PER_FRAME_FAILSAFE_MAX, SCULPT_DECEL_ON;
// Registered for the designers' files; nothing reads them.
extern float DE_SMOOTH_RADIUS, DE_SMOOTH_WHEN_DRAGGING, CHECK_PATCHES;
// Per-step belief cost of a sculpt at heights 0, 19 and 63, for drag and smart sculpts; not 0 in
// BELIEF_FREE_SCULPTING makes sculpting free. Read by the sculpt's pricing.
extern float Belief_required_per_sculpt_at_water_level, Belief_required_per_sculpt_at_ocean_floor,
    Belief_required_per_sculpt_at_highest_mountain, Belief_required_per_SMART_sculpt_at_water_level,
    Belief_required_per_SMART_sculpt_at_ocean_floor, Belief_required_per_SMART_sculpt_at_highest_mountain,
    BELIEF_FREE_SCULPTING;
// Read by the landscape mesher and the sculpting tools.
extern float SMOOTHING_ON, FINGER_RADIUS, TerrainShadowDepth, SHOW_ELASTIC, ELASTIC_TAUTNESS;
