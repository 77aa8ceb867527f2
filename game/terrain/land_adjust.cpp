/*
 * Moves land vertices towards a sculpt's target in small steps, removes lone bumps and holes,
 * raises land inside a disc and answers some placement and point tests. AdjustVertexSquare drives
 * the sculpt: AdjustVertex reads a vertex's height, ComputeVertexStep turns the distance left into
 * a step bounded by speed, acceleration and range, and the patch takes the new height before
 * whole-layer columns are written. The step is remembered per vertex so that the next one can
 * build on it; AgePrevSpeeds must run regularly, or the fixed pool fills with vertices that have
 * stopped. The steps and the debris timing live in gAdjust, which the game reset replaces.
 */
#include "terrain/land_adjust.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/object_pool.h"
#include "frame/picking.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "terrain/voxel_map.h"

AUTOREG(DE_SMOOTH_RADIUS, 2.0f);
AUTOREG(DE_SMOOTH_WHEN_DRAGGING, 1.0f);
AUTOREG(SCULPT_VFX_DELAY, 0.05f);
AUTOREG(SCULPT_VFX_LENGTH, 1.0f);
AUTOREG(SCULPT_VFX_POS_AT_CURSOR, 1.0f);
AUTOREG(SCULPT_VFX_POS_ALONG_VEC, 1.0f);
AUTOREG(SCULPT_VFX_MIN_VELOCITY_FRAC, 0.2f);
AUTOREG(SCULPT_ACCEL_CONST_FAC, 30.0f);
// At zero isSpike compares a column with its four sides only. Otherwise the diagonals count too,
// so a column that meets an equally high one at a corner is no spike and is kept.
AUTOREG(DIAGONAL_SNAKES_ALLOWED, 0.0f);
AUTOREG(CHECK_PATCHES, 1.0f);
AUTOREG(SCULPT_SPEED_VERBOSE_LOGGING, 0.0f);
// While the player still drags (held), the easing near the target is switched off and the step
// runs at full speed; the slow-down then shows only once the sculpt is settling.
AUTOREG(SCULPT_IGNORE_DECEL_WHEN_STILL_DRAGGING, 1.0f);
AUTOREG(VERT_ADJUST_DIFF_TO_APPLY_MIN, 0.02f);
AUTOREG(VERT_ADJUST_DIFF_TO_APPLY_PER_FRAME_FAILSAFE_MAX, 0.2f);
AUTOREG(SCULPT_DECEL_ON, 1.0f);

AUTOREG(Belief_required_per_sculpt_at_water_level, 4.0f);
AUTOREG(Belief_required_per_sculpt_at_ocean_floor, 1.0f);
AUTOREG(Belief_required_per_sculpt_at_highest_mountain, 6.0f);
AUTOREG(Belief_required_per_SMART_sculpt_at_water_level, 4.0f);
AUTOREG(Belief_required_per_SMART_sculpt_at_ocean_floor, 1.0f);
AUTOREG(Belief_required_per_SMART_sculpt_at_highest_mountain, 6.0f);
AUTOREG(BELIEF_FREE_SCULPTING, 0.0f);
AUTOREG(SMOOTHING_ON, 1.0f);
AUTOREG(FINGER_RADIUS, 0.8f);
AUTOREG(TerrainShadowDepth, 1.0f);
AUTOREG(SHOW_ELASTIC, 0.0f);
AUTOREG(ELASTIC_TAUTNESS, 5.0f);

namespace {

constexpr int32_t kVertexMax = VOXEL_MAP_SIDE - 2;  // a vertex's cell must lie on the map
// A step this small or smaller counts as no move: the patch is not told and no previous step is
// stored, so the vertex's record ages out.
constexpr float kStepIgnored = 0.00002f;
constexpr const char* kDebrisScript = "VFX/Scripts/scrubbling.txt";

// The last step one vertex took, in layers, looked up by its column. SetPrevSpeed sets touched and
// AgePrevSpeeds clears it; -1 in x and y marks a record that belongs to no vertex.
struct PrevSpeedRecord {
  PoolLinks links;
  int32_t x = -1;
  int32_t y = -1;
  float step = 0.0f;
  uint8_t touched = 0;
};
static_assert(sizeof(PrevSpeedRecord) == 20);

// The step-edge segment the last debris effect was placed along; kept for the frames in which
// the vertex moves against the sculpt and no new segment is looked for.
struct DebrisSegment {
  float forward[4];
  float backward[4];
  bool valid;
};

// The pool works on the two arrays beside it, so they must live as long as it does and stay at the
// same address while it is attached.
struct LandAdjustState {
  PrevSpeedRecord prevSpeedNodes[PREV_SPEED_RECORDS];
  uint64_t prevSpeedActive[1];
  ObjectPool<PrevSpeedRecord> prevSpeeds;
  DebrisSegment debris;
  float lastDebrisTime;
};
LandAdjustState gAdjust;

void resetLandAdjust() { gAdjust = LandAdjustState{}; }

GAME_RESET_HOOK(LandAdjust, resetLandAdjust);

ObjectPool<PrevSpeedRecord>& prevSpeeds() {
  ObjectPool<PrevSpeedRecord>& pool = gAdjust.prevSpeeds;
  // Attached on first use, and again after a reset, because resetLandAdjust puts a fresh,
  // unattached pool in place. Reach the pool through this function, not through gAdjust directly.
  if (pool.nodes) return pool;
  pool.name = "previous vertex steps";
  pool.Attach(gAdjust.prevSpeedNodes, gAdjust.prevSpeedActive, PREV_SPEED_RECORDS);
  return pool;
}

PrevSpeedRecord* findPrevSpeed(int32_t x, int32_t y) {
  ObjectPool<PrevSpeedRecord>& pool = prevSpeeds();
  for (PrevSpeedRecord* r = pool.First(); r; r = pool.Next(r))
    if (r->x == x && r->y == y) return r;
  return nullptr;
}

// The set indexes the speed, acceleration and easing arrays of VertexMotionParams, so it has to be
// checked before any of them is read.
bool validSet(int32_t set) { return set >= 0 && set < VOXEL_SET_COUNT; }

bool verboseSpeedLog(float d, float scale) {
  return SCULPT_SPEED_VERBOSE_LOGGING != 0.0f && (d != 0.0f || std::fabs(scale) > 0.1f);
}

// ---- debris ------------------------------------------------------------------------------------

void normalise2(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  // A zero vector stays zero, as when the vertex is the drag's own origin; dividing would give
  // values that are not numbers.
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
  }
}

// The land step along the direction from the vertex, or the vertex itself at height z when the
// search finds none.
void stepEnd(int32_t x, int32_t y, float dirX, float dirY, float z, const VertexAdjustmentPatch* patch, float* out) {
  if (FindStepEdge(static_cast<float>(x), static_cast<float>(y), dirX, dirY, out, patch, 0, z)) return;
  out[0] = static_cast<float>(x);
  out[1] = static_cast<float>(y);
  out[2] = z;
  out[3] = 0.0f;
}

// Where along the moving step edge the debris goes: between the land steps found forwards and
// backwards along the drag, as far as the patch has come. False when no effect is due.
bool debrisAlongStep(int32_t x, int32_t y, const VertexAdjustmentPatch& patch, bool raise, float* v, float* position) {
  float c = 0.0f;
  // The height from before the sculpt is preferred, so the search height and the effect's level do
  // not drift while the vertex moves.
  if (!patch.GetOriginalHeight(x, y, &c)) c = GetVoxelHeight(x, y);
  const float fraction = patch.FracRangeAt(x, y);
  const float z = c * TERRAIN_LEVEL_HEIGHT;
  // True when the vertex lies on the side of its original height that the sculpt pushes towards.
  // Only then is a new segment searched; otherwise the drag vector is turned round in the caller's
  // array and the last segment is used again, if there is one.
  if ((fraction >= 0.0f) == raise) {
    float dir[2] = {v[0], v[1]};
    normalise2(dir);
    stepEnd(x, y, dir[0], dir[1], z, &patch, gAdjust.debris.forward);
    stepEnd(x, y, -dir[0], -dir[1], z, &patch, gAdjust.debris.backward);
    gAdjust.debris.valid = true;
  } else {
    v[0] = -v[0];
    v[1] = -v[1];
    if (!gAdjust.debris.valid) return false;
  }
  const float f = patch.GetFractionTargetReached();
  // Nothing is thrown at the very start or end of the movement: fractions within 0.01 of 0 or 1,
  // and those from 1 upwards, are refused.
  if (!(f < 1.0f && std::fabs(f) > 0.01f && std::fabs(1.0f - f) > 0.01f)) return false;
  const float* a = gAdjust.debris.forward;
  const float* b = gAdjust.debris.backward;
  // f runs from the forward step to the backward one: at 0.25 the effect sits a quarter of the way
  // from forward to backward.
  position[0] = a[0] + f * (b[0] - a[0]);
  position[1] = a[1] + f * (b[1] - a[1]);
  // With c at 4, raising a vertex with a positive fraction puts the effect at layer 5, and
  // lowering one with a negative fraction at layer 3. A vertex on the opposite side of its
  // original height gets layer 4 in both cases.
  position[2] = ((raise ? 1.0f : 0.0f) - (fraction <= 0.0f ? 1.0f : 0.0f) + c) * TERRAIN_LEVEL_HEIGHT;
  return true;
}

// At most one effect every SCULPT_VFX_DELAY seconds, and only while the land moves fast enough to
// throw debris.
void startDebris(int32_t x, int32_t y, float target, const VertexAdjustmentPatch& patch, bool raise, bool settling,
                 float originX, float originY, float pointX, float pointY) {
  const float now = GetGameTime();
  // The time is shared by all vertices, so the first one in a square to start an effect silences
  // the rest until the delay has passed. The time is stored only after a start, so a vertex
  // refused further down does not use up the turn.
  if (now - gAdjust.lastDebrisTime < SCULPT_VFX_DELAY) return;
  if (!(std::fabs(patch.GetSpeedFraction()) > SCULPT_VFX_MIN_VELOCITY_FRAC)) return;
  const int32_t script = GetBootVfx(kDebrisScript);
  if (script <= 0) return;
  const float sign = raise ? 1.0f : -1.0f;
  // Points from the drag's origin to the vertex when raising and the other way when lowering; its
  // length is kept, since the last branch below scales it by the vertex's fraction.
  float v[2] = {sign * (static_cast<float>(x) - originX), sign * (static_cast<float>(y) - originY)};
  float position[4] = {0, 0, 0, 0};
  // A settling sculpt uses the step edge whatever the tunable says, so the cursor is followed only
  // while the drag goes on.
  if (SCULPT_VFX_POS_ALONG_VEC != 0.0f || settling) {
    if (!debrisAlongStep(x, y, patch, raise, v, position)) return;
  } else if (SCULPT_VFX_POS_AT_CURSOR != 0.0f) {
    position[0] = pointX;
    position[1] = pointY;
    position[2] = target * TERRAIN_LEVEL_HEIGHT;
  } else {
    const float fraction = patch.FracRangeAt(x, y);
    position[0] = originX + fraction * v[0];
    position[1] = originY + fraction * v[1];
    position[2] = GetLandHeight(static_cast<float>(x), static_cast<float>(y), 0);
  }
  // Scattered sideways across the drag so a run of effects does not stack on one line.
  float side[2] = {v[1], -v[0]};
  normalise2(side);
  const float jitter = RandomRange(-0.5f, 0.5f) * SCULPT_VFX_LENGTH;
  position[0] += side[0] * jitter;
  position[1] += side[1] * jitter;
  GetSequencer().StartInstance(script, position, nullptr);
  gAdjust.lastDebrisTime = now;
}

// ---- spikes ----------------------------------------------------------------------------------------

constexpr int32_t kNeighbours[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

bool onMap(int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < VOXEL_MAP_SIDE && y < VOXEL_MAP_SIDE; }

// A column above every neighbour on the map: h is the highest of them.
bool isSpike(int32_t x, int32_t y, float v, float* h) {
  const int count = DIAGONAL_SNAKES_ALLOWED != 0.0f ? 8 : 4;
  bool any = false;
  float highest = 0.0f;
  for (int k = 0; k < count; ++k) {
    const int32_t nx = x + kNeighbours[k][0], ny = y + kNeighbours[k][1];
    if (!onMap(nx, ny)) continue;
    const float n = GetVoxelHeight(nx, ny);
    // An equal neighbour is enough to refuse, so flat ground and ridges two columns wide are left
    // alone. A column at 6 with sides 4, 5, 3 and 2 is a spike, and h becomes 5.
    if (n >= v) return false;
    highest = any ? std::fmax(highest, n) : n;
    any = true;
  }
  *h = highest;
  // Without a single neighbour on the map there is nothing to level to, and the answer is false.
  return any;
}

// A column below its four sides on the map: h is the lowest of them.
bool isPit(int32_t x, int32_t y, float v, float* h) {
  bool any = false;
  float lowest = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const int32_t nx = x + kNeighbours[k][0], ny = y + kNeighbours[k][1];
    if (!onMap(nx, ny)) continue;
    const float n = GetVoxelHeight(nx, ny);
    if (n <= v) return false;
    lowest = any ? std::fmin(lowest, n) : n;
    any = true;
  }
  *h = lowest;
  return any;
}

// A float coordinate held to a range around the map before it becomes a whole column, so that
// far-off or huge values neither overflow nor walk the whole number range.
int32_t mapColumn(float v) {
  // Both ends of the range lie off the map, so a coordinate that is clamped still fails the
  // callers' map checks instead of landing on an edge column.
  return static_cast<int32_t>(std::trunc(std::clamp(v, -2.0f, static_cast<float>(VOXEL_MAP_SIDE + 2))));
}

}  // namespace

// ---- the speed law -------------------------------------------------------------------------------

float SculptSpeedForDiff(float a, float speed, int32_t easeExponent, bool held) {
  // A remainder this small is returned whole, so the vertex can arrive at its target instead of
  // creeping towards it in ever smaller steps.
  if (std::fabs(a) < VERT_ADJUST_DIFF_TO_APPLY_MIN) return a;
  const float sign = a < 0.0f ? -1.0f : 1.0f;
  // Past one step the curve would overshoot: a remainder of more than a step moves at full speed.
  float rest = 1.0f - std::fmin(std::fabs(a), 1.0f);
  // Squares the rest once per exponent, so a larger exponent brakes later. For a difference of 0.5
  // and an exponent of 2 the rest goes 0.5, 0.25, 0.0625 and the speed factor g is 0.9375; with an
  // exponent of 0 it is 0.5.
  for (int32_t i = 0; i < easeExponent && rest > 0.0f; ++i) rest *= rest;
  float g = 1.0f - rest;
  if (SCULPT_DECEL_ON == 0.0f || (SCULPT_IGNORE_DECEL_WHEN_STILL_DRAGGING != 0.0f && held)) g = 1.0f;
  const float step = GetFrameTime() * speed * g * sign;
  if (SCULPT_SPEED_VERBOSE_LOGGING != 0.0f)
    LogPrint(LOG_SCULPTING, "adjust limit per frame is %f and desired speed is %f deltatime %f ",
             VERT_ADJUST_DIFF_TO_APPLY_PER_FRAME_FAILSAFE_MAX, step, GetFrameTime());
  // Holds the step down after a long frame, when frame time times speed could carry the vertex too
  // far at once.
  if (std::fabs(step) > VERT_ADJUST_DIFF_TO_APPLY_PER_FRAME_FAILSAFE_MAX)
    return VERT_ADJUST_DIFF_TO_APPLY_PER_FRAME_FAILSAFE_MAX * sign;
  return step;
}

// Works in layers. The scale sets what share of the way from original to target this vertex should
// cover, and the step is what is still missing from that. The limits apply in order: speed, then
// acceleration, then the span between original and target. An unknown set gives no step.
float ComputeVertexStep(int32_t x, int32_t y, float target, float scale, float original, float current,
                        const VertexMotionParams& params, int32_t set, bool settling) {
  if (!validSet(set)) return 0.0f;
  const float hdiff = (target - original) * scale;
  // With original 3, target 5, scale 0.5 and current 3.4, the vertex should stand 1 layer up and
  // has moved 0.4, so d is 0.6. A scale of 0 leads it back to its original height.
  float d = hdiff - (current - original);
  const float a = SculptSpeedForDiff(d, params.speed[set], params.easeExponent[set], !settling);
  if (a != 0.0f && std::fabs(d) > std::fabs(a)) d = a;

  float prev = GetPrevSpeed(x, y);
  if (verboseSpeedLog(d, scale))
    LogPrint(LOG_SCULPTING,
             " xn %d yn %d prevSpeed %f diffToApply %f scaleFac %f originalHeight %f currentHeight %f targetHeight %f "
             "hdiff %f voxelSet %d  ",
             x, y, prev, d, scale, original, current, target, hdiff, set);
  const float frame = GetFrameTime();
  // The frame time counts twice: once for the gain in speed, once to turn speed into a step. A
  // frame of 0.02 and an acceleration of 10, with the factor at 30, allow a change of 0.12 layers.
  const float maxAccel = frame * (frame * params.acceleration[set]) * SCULPT_ACCEL_CONST_FAC;
  if (verboseSpeedLog(d, scale))
    LogPrint(LOG_SCULPTING, "  diffToApply %f  prevSpeed %f maxAccelThisFrame  %f", d, prev, maxAccel);
  if (prev * d < 0.0f) prev = 0.0f;  // a change of direction starts from rest
  if (d - prev > maxAccel) d = prev + maxAccel;
  // Braking is limited as well: after a step of 0.1, a wanted 0.02 with a limit of 0.05 becomes
  // 0.05.
  if (d - prev < -maxAccel) d = prev - maxAccel;

  const float toTarget = target - current, toOriginal = original - current;
  const float maxDiff = std::fmax(toTarget, toOriginal), minDiff = std::fmin(toTarget, toOriginal);
  // Comes last so that momentum cannot carry the vertex beyond target or original. With original
  // 3, target 5 and current 4.9 the step is held to between -1.9 and 0.1; a vertex already outside
  // the span is brought back to its nearer end at least.
  d = std::clamp(d, minDiff, maxDiff);
  if (verboseSpeedLog(d, scale))
    LogPrint(LOG_SCULPTING, "  diffToApply %f  maxDiff %f minDiff %f toTarget %f toOriginal %f ", d, maxDiff, minDiff,
             toTarget, toOriginal);
  return d;
}

// ---- moving the land ---------------------------------------------------------------------------------

int32_t AdjustVertex(float scale, int32_t x, int32_t y, float target, VertexAdjustmentPatch* patch, bool raise,
                     const VertexMotionParams& params, int32_t set, bool settling, float originX, float originY,
                     float pointX, float pointY, float* stepOut, float* newHeightOut) {
  if (x < 0 || y < 0 || x > kVertexMax || y > kVertexMax || !patch) return ADJUST_NOTHING_MOVED;
  if (!validSet(set)) {
    LogPrint(LOG_SCULPTING, "Vertex %d %d names voxel set %d; only sets 0 to 2 move", x, y, set);
    return ADJUST_NOTHING_MOVED;
  }
  // Columns are written in whole layers, so a move from 4 to 4.1 would be lost in the column
  // alone; the patch is handed the exact height.
  const float current = GetVoxelHeightPatched(x, y);
  float original = current;
  if (!patch->GetOriginalHeight(x, y, &original)) original = current;
  const float d = ComputeVertexStep(x, y, target, scale, original, current, params, set, settling);
  if (std::fabs(d) <= kStepIgnored) return ADJUST_NOTHING_MOVED;
  const float moved = current + d;
  // The patch has to accept the move first. If it refuses, no debris starts, no step is remembered
  // and the two outputs stay unwritten, so callers may read them only after ADJUST_MOVED.
  if (!patch->VertAdjusted(x, y, current, moved, scale != 0.0f)) return ADJUST_NOTHING_MOVED;
  startDebris(x, y, target, *patch, raise, settling, originX, originY, pointX, pointY);
  *newHeightOut = moved;
  *stepOut = d;
  SetPrevSpeed(x, y, d);
  return ADJUST_MOVED;
}

// Moves n by n vertices from the first column x0, y0, with scales and vertex sets in row order.
// The result is the highest one any vertex gave, so a single moved vertex makes the whole square
// count as moved.
int32_t AdjustVertexSquare(const float* scales, int32_t n, float x0, float y0, float target,
                           VertexAdjustmentPatch* patch, bool raise, const VertexMotionParams& params, float originX,
                           float originY, float pointX, float pointY, bool settling) {
  if (n < 1 || n > ADJUST_SQUARE_MAX || !scales || !patch) {
    LogPrint(LOG_SCULPTING, "AdjustVertexSquare: a square of %d vertices %s; nothing moved", n,
             scales && patch ? "is outside 1 to 7" : "without scales or patch");
    return ADJUST_NOTHING_MOVED;
  }
  struct Queued {
    int32_t x, y, height;
  };
  Queued queue[ADJUST_SQUARE_MAX * ADJUST_SQUARE_MAX];
  int32_t queued = 0;
  int32_t result = ADJUST_NOTHING_MOVED;
  for (int32_t row = 0; row < n; ++row)
    for (int32_t column = 0; column < n; ++column) {
      const int32_t index = row * n + column;
      const int32_t x = mapColumn(x0 + static_cast<float>(column));
      const int32_t y = mapColumn(y0 + static_cast<float>(row));
      // Without a list of sets the vertices all use set 0.
      const int32_t set = params.vertexSets ? params.vertexSets[index] : 0;
      float step = 0.0f, moved = 0.0f;
      const int32_t r = AdjustVertex(scales[index], x, y, target, patch, raise, params, set, settling, originX,
                                     originY, pointX, pointY, &step, &moved);
      result = std::max(result, r);
      // Rounds to the nearest layer: 4.4 is written as 4, 4.6 as 5. Only moved vertices are
      // queued, and these have passed the map check in AdjustVertex.
      if (r == ADJUST_MOVED) queue[queued++] = {x, y, static_cast<int32_t>(std::trunc(moved + 0.5f))};
    }
  // Written only once the whole square has moved, so every vertex read the land as it stood.
  for (int32_t i = 0; i < queued; ++i) SetColumnHeight(queue[i].x, queue[i].y, queue[i].height);
  patch->UpdateExtents();
  return result;
}

// ---- the previous steps ------------------------------------------------------------------------------

float GetPrevSpeed(int32_t x, int32_t y) {
  const PrevSpeedRecord* r = findPrevSpeed(x, y);
  return r ? r->step : 0.0f;
}

// Creates the vertex's record at its first step and marks it touched, which carries it through the
// next AgePrevSpeeds.
void SetPrevSpeed(int32_t x, int32_t y, float step) {
  PrevSpeedRecord* r = findPrevSpeed(x, y);
  if (!r) {
    ObjectPool<PrevSpeedRecord>& pool = prevSpeeds();
    // All ten in use: the vertex keeps no step and starts from rest next frame.
    if (pool.activeCount >= pool.capacity) return;
    r = pool.Allocate();
    r->x = x;
    r->y = y;
  }
  r->step = step;
  r->touched = 1;
}

// Drops the vertices that took no step since the last call: the first pass after a step clears the
// mark, and a second one without a new step frees the record. Called between two squares of the
// same frame, it would lose steps that are still needed.
void AgePrevSpeeds() {
  ObjectPool<PrevSpeedRecord>& pool = prevSpeeds();
  for (PrevSpeedRecord* r = pool.First(); r;) {
    if (r->touched) {
      r->touched = 0;
      r = pool.Next(r);
      continue;
    }
    r->x = r->y = -1;
    r->step = 0.0f;
    r = pool.Free(r);
  }
}

// ---- spikes and pits ---------------------------------------------------------------------------------

void FindSpikesAndPits(int32_t x, int32_t y, int32_t r, int32_t* positionsOut, float* heightsOut, bool collect,
                       const VertexAdjustmentPatch* patch) {
  int32_t found = 0;
  // The box is 2 * r columns wide and reaches one further on the high side: x 10 with r 3 covers 8
  // to 13, and r 0 covers nothing. The sums are done in 64 bits so that extreme arguments cannot
  // overflow before they are clipped to the map.
  const int64_t x0 = std::max<int64_t>(int64_t{x} + 1 - r, 0), x1 = std::min<int64_t>(int64_t{x} + r, VOXEL_MAP_SIDE - 1);
  const int64_t y0 = std::max<int64_t>(int64_t{y} + 1 - r, 0), y1 = std::min<int64_t>(int64_t{y} + r, VOXEL_MAP_SIDE - 1);
  for (int64_t cx64 = x0; cx64 <= x1; ++cx64)
    for (int64_t cy64 = y0; cy64 <= y1; ++cy64) {
      const auto cx = static_cast<int32_t>(cx64), cy = static_cast<int32_t>(cy64);
      float v = 0.0f;
      // Only the column itself is judged by the target the patch holds for it; its neighbours are
      // read from the voxel map.
      if (!patch || !patch->GetHeldTarget(cx, cy, &v)) v = GetVoxelHeight(cx, cy);
      float h = 0.0f;
      if (!isSpike(cx, cy, v, &h) && !isPit(cx, cy, v, &h)) continue;
      if (!collect) {
        // Written at once, so columns visited later are compared with the levelled land, and the
        // order of the loops can affect the result.
        SetColumnHeight(cx, cy, static_cast<int32_t>(std::trunc(h)));
      } else if (found < SPIKE_COLLECT_MAX && positionsOut && heightsOut) {
        // Packs the column as y * VOXEL_MAP_SIDE + x, so a reader gets y by division and x by
        // remainder. Finds beyond SPIKE_COLLECT_MAX are dropped.
        positionsOut[found] = cy * VOXEL_MAP_SIDE + cx;
        heightsOut[found] = h;
        ++found;
      }
    }
  if (collect && positionsOut)
    for (int32_t i = found; i < SPIKE_COLLECT_MAX; ++i) positionsOut[i] = -1;
}

void FlattenSpikesAround(int32_t x, int32_t y, int32_t r) { FindSpikesAndPits(x, y, r, nullptr, nullptr, false, nullptr); }

void CollectSpikesAndPits(int32_t x, int32_t y, int32_t r, int32_t* positionsOut, float* heightsOut,
                          const VertexAdjustmentPatch* patch) {
  FindSpikesAndPits(x, y, r, positionsOut, heightsOut, true, patch);
}

// Raises columns strictly inside the circle that stand below the wanted level, then levels the
// spikes and pits this may leave. Position and radius are in map units, while heightOffset and
// maxRaise are in layers. Input that is not finite changes nothing.
void RaiseLandInCircle(const float* position, float radius, float heightOffset, float maxRaise) {
  if (!position || !std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]) ||
      !std::isfinite(radius) || !std::isfinite(heightOffset) || !std::isfinite(maxRaise))
    return;
  const int32_t xa = mapColumn(position[0] - radius), xb = mapColumn(position[0] + radius + 0.999f);
  const int32_t ya = mapColumn(position[1] - radius), yb = mapColumn(position[1] + radius + 0.999f);
  const float t = position[2] / TERRAIN_LEVEL_HEIGHT + heightOffset;
  for (int32_t x = xa; x <= xb; ++x)
    for (int32_t y = ya; y <= yb; ++y) {
      if (!onMap(x, y)) continue;
      const float dx = position[0] - static_cast<float>(x), dy = position[1] - static_cast<float>(y);
      if (!(dx * dx + dy * dy < radius * radius)) continue;
      const float height = GetVoxelHeight(x, y);
      if (!(height < t)) continue;
      // The voxel map's columns hold at most the highest mountain.
      const float raised = std::clamp(std::trunc(std::fmin(t, height + maxRaise)), 0.0f, 63.0f);
      SetVoxelHeight(x, y, static_cast<int32_t>(raised));
    }
  FlattenSpikesAround(xa - 1, ya - 1, xb - xa + 2);
}

// ---- geometric tests -------------------------------------------------------------------------------------

bool PointInTriangles(const float (*vertices)[4], int32_t count, float px, float py) {
  if (!vertices) return false;
  // Takes the vertices three at a time; one or two left over at the end are ignored.
  for (int32_t i = 0; i + 2 < count; i += 3) {
    const float* A = vertices[i];
    const float* B = vertices[i + 1];
    const float* C = vertices[i + 2];
    const float s = C[0] * A[1] - C[1] * A[0] + px * (C[1] - A[1]) + py * (A[0] - C[0]);
    const float t = A[0] * B[1] - A[1] * B[0] + px * (A[1] - B[1]) + py * (B[0] - A[0]);
    const float area = A[1] * (C[0] - B[0]) - C[0] * B[1] + A[0] * (B[1] - C[1]) + C[1] * B[0];
    // s, t and area are all scaled by twice the triangle's area, which avoids a division. For
    // (0,0), (1,0), (0,1) and the point (0.25,0.25) they are 0.25, 0.25 and 1, so the point is
    // inside; points on an edge count too. The winding must be the one that makes area positive,
    // as here: with the last two vertices swapped area is -1 and nothing matches.
    if (s >= 0.0f && t >= 0.0f && s + t <= area) return true;
  }
  return false;
}

// Tests whether a column lies within margin columns of the footprint of an abode that owner does
// not hold. Without a world the answer is false.
bool IsNearRivalAbode(int32_t x, int32_t y, int32_t margin, int32_t owner) {
  if (!G) return false;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), m = static_cast<float>(margin);
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    if (AbodeOwner(a) == owner) continue;
    const float half = AbodeFootprintSize(a) * 0.5f;
    const float ax = AbodeBuildingX(a), ay = AbodeBuildingY(a);
    // The quarter unit keeps an edge that falls exactly on a column border from claiming the next
    // column. A footprint of 3 centred at 10.5 ends at 12 but covers columns 9 to 11, and a margin
    // of 1 widens that to 8 to 12.
    if (std::floor(ax - half + 0.25f) - m <= fx && fx <= std::floor(ax + half - 0.25f) + m &&
        std::floor(ay - half + 0.25f) - m <= fy && fy <= std::floor(ay + half - 0.25f) + m)
      return true;
  }
  return false;
}
