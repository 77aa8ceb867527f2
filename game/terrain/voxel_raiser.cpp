/*
 * Finds and starts the one-layer block move of a double click. RunSmartSculpt proposes blocks and
 * levels, EvaluateRaiseBlock judges each through repeated calls of evaluateOnce, and the winning
 * fractions, corner and level are copied into the tool's fields and its vertex patch. The
 * evaluator writes to its out parameters on failure too, so a search has to stop at its first
 * success or copy what it wants to keep. Start comes before GetDragProgress, whose first call
 * searches and whose second ends the sculpt.
 */
#include "terrain/voxel_raiser.h"

#include <algorithm>
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/quad_batch.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "hud/refusal_line.h"
#include "terrain/landsculpt.h"
#include "terrain/sculpt_cost.h"
#include "terrain/target_verts.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_2x2_patch.h"
#include "terrain/voxel_map.h"

AUTOREG(VOXEL_RAISER_DEBUG, 0.0f);
// Rounds of the wide search beyond the first: 20 gives 21, and the sum is held to
// 0..kMaxWideRounds.
AUTOREG(DOUBLE_CLICK_ADJACENCY_ITERATIONS, 20.0f);
AUTOREG(SMART_CHECK_SIZE, 4.0f);
AUTOREG(SMART_USE_NEAREST_CHUNK_HEIGHT, 1.0f);
// Zero skips the close search, so the click goes straight to the wide one.
AUTOREG(NEW_SMART_ACCU, 1.0f);
AUTOREG(NEW_SMART_ACCU_DIFF_FOR_SECOND_ITERATION, 0.25f);
AUTOREG(SMART_SCULPT_MAX_SPEED, 3.0f);
AUTOREG(SMART_SCULPT_ACCEL_PER_SEC, 0.1f);
AUTOREG(SMART_SCULPT_DECEL_SPEED_INTEGER, 1.0f);
// Nonzero makes an upward move need land already at the new level; zero judges it by the same
// shape rule as a downward move.
AUTOREG(SMART_SCULPT_NEVER_RAISE, 1.0f);

namespace {

// Equals the default distance of RaiseBlockResult, so a success leaves the distance as in a fresh
// result.
constexpr float kNoObstacle = 999.0f;
constexpr int32_t kHighestLayer = 63;
constexpr int32_t kSmallRegion = 3;  // a pit or peak of at most four columns
constexpr int32_t kMaxWideRounds = 64;  // keeps a mistyped tunable from stalling a frame
constexpr float kDotSize = 7.0f;
constexpr uint32_t kDotColour = 0xff00ffffu;

double d(float v) { return static_cast<double>(v); }
// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
float roundHalfUp(float v) { return std::floor(v + 0.5f); }
bool inBlock(int32_t o) { return o == 0 || o == 1; }

// One evaluation of the block at its target: it moves, it fails for good, or it is not finished
// (the land round it does not fit this level), which a retry at another level may mend.
enum class Outcome { Moves, Fails, NotFinished };

// Scans the block and the eight columns along its edges, then takes away movers that houses, gems
// or the lone-spike rule hold back. Going up to level 6, a column at 5 moves, one at 6 or more can
// connect, and one under 5 is an obstacle. The result carries over from earlier levels, so its
// obstacle is the nearest of all the levels tried so far.
Outcome evaluateOnce(bool up, float inputX, float inputY, const int32_t* c, float target, float* cost,
                     RaiseBlockResult* result, float* fractions, bool* pit, float* pitOrPeak, int32_t* obstaclesOut) {
  for (int32_t i = 0; i < RAISER_CELLS; ++i) fractions[i] = 0.0f;
  float sum = 0.0f;
  int32_t obstacles = 0, moving = 0;
  bool connected = false;
  *pit = false;
  for (int32_t ox = -1; ox <= 2; ++ox)
    for (int32_t oy = -1; oy <= 2; ++oy) {
      if (!inBlock(ox) && !inBlock(oy)) continue;  // the ring's corners
      const int32_t x = c[0] + ox, y = c[1] + oy;
      const float h = GetVoxelHeight(x, y);
      if (up ? h < target - 1.0f : h > target + 1.0f) {
        ++obstacles;
        // A small pit (going up) or peak (going down) is remembered because the caller can aim the
        // next level at it; with several, the last one scanned counts.
        if (up ? IsSmallPit(x, y, kSmallRegion) : IsSmallPeak(x, y, kSmallRegion)) {
          *pit = true;
          *pitOrPeak = h;
        }
        const float dx = static_cast<float>(x) + 0.5f - inputX, dy = static_cast<float>(y) + 0.5f - inputY;
        const float dist = std::sqrt(dx * dx + dy * dy);
        // Distance runs from the click to the column's centre. The code turns to land shape here,
        // and only a success puts it back to RAISE_OK.
        if (dist < result->distance) *result = RaiseBlockResult{RAISE_LAND_SHAPE, dist, x, y};
      }
      if (up ? h >= target : h <= target) {
        if (inBlock(ox) && inBlock(oy)) {
          connected = true;
        } else {
          // A ring column at the level joins only through the block column it touches: clamping ox
          // from -1 to 0 or from 2 to 1 finds that one. It must lie within a layer of the target,
          // or it could not reach the target in this move.
          const float beside = GetVoxelHeight(c[0] + std::clamp(ox, 0, 1), c[1] + std::clamp(oy, 0, 1));
          if (up ? beside >= target - 1.0f : beside <= target + 1.0f) connected = true;
        }
      }
      // Only a block column exactly one rounded layer from the target moves: going up to 6,
      // heights from 4.5 to just under 5.5 do. Ring columns are judged but never move.
      if (inBlock(ox) && inBlock(oy) && roundHalfUp(target) - roundHalfUp(h) == (up ? 1.0f : -1.0f) &&
          std::fabs(h - target) < 2.0f) {
        // Cells run row by row: (1, 0) is cell 1 and (0, 1) is cell 2. The loops below undo this
        // order with i % 2 and i / 2.
        fractions[oy * 2 + ox] = 1.0f;
        ++moving;
        sum += target - h;
      }
    }

  if (moving > 0) {
    // Houses: the own ones keep their footprint, the others' a margin round it too.
    const int32_t local = G ? G->playerAllegiance : 0;
    for (const Abode* a = G ? G->abodes.First() : nullptr; a && moving > 0; a = G->abodes.Next(a)) {
      const int32_t pad = AbodeOwner(a) == local ? 0 : static_cast<int32_t>(RIVAL_HOUSE_AVOID_PADDING);
      const float half = AbodeFootprintSize(a) * 0.5f, ax = AbodeBuildingX(a), ay = AbodeBuildingY(a);
      // The quarter column keeps an edge that only just reaches a column from claiming it. A
      // footprint of 1 centred on 10 gives 9.75 and 10.25, both column 10; without the quarter the
      // upper edge of 10.5 would round to 11.
      const int32_t x0 = static_cast<int32_t>(roundHalfUp(ax - half + 0.25f)) - pad;
      const int32_t x1 = static_cast<int32_t>(roundHalfUp(ax + half - 0.25f)) + pad;
      const int32_t y0 = static_cast<int32_t>(roundHalfUp(ay - half + 0.25f)) - pad;
      const int32_t y1 = static_cast<int32_t>(roundHalfUp(ay + half - 0.25f)) + pad;
      if (x1 < c[0] || x0 > c[0] + 1 || y1 < c[1] || y0 > c[1] + 1) continue;
      for (int32_t i = 0; i < RAISER_CELLS; ++i) {
        const int32_t x = c[0] + i % 2, y = c[1] + i / 2;
        // A cell already cleared is passed over, so two overlapping footprints cannot lower the
        // count twice for it.
        if (fractions[i] == 0.0f || x < x0 || x > x1 || y < y0 || y > y1) continue;
        LogPrint(LOG_SCULPTING, "sculpting into house blocked at position %f %f ", d(static_cast<float>(x)),
                 d(static_cast<float>(y)));
        fractions[i] = 0.0f;
        --moving;
      }
    }
    // Each filter returns its own code once it takes the last mover; the caller's metric and
    // refusal line need the house case kept apart.
    if (moving == 0) {
      result->code = RAISE_HOUSE;
      *cost = 0.0f;
      return Outcome::Fails;
    }
    for (int32_t i = 0; i < RAISER_CELLS; ++i) {
      const int32_t x = c[0] + i % 2, y = c[1] + i / 2;
      // The gem is looked up at the whole layer of the column's present surface, so a height of
      // 5.8 asks for layer 5.
      if (fractions[i] != 0.0f && IsGemAtLevel(x, y, static_cast<int32_t>(GetVoxelHeight(x, y)))) {
        fractions[i] = 0.0f;
        --moving;
      }
    }
    if (moving == 0) {
      result->code = RAISE_GEM;
      *cost = 0.0f;
      return Outcome::Fails;
    }
    // Cells 0 and 3, or 1 and 2, touch only at a corner. Two movers along an edge, or three of
    // them, each have another mover beside them, so they need no check for a lone spike.
    const bool diagonalPair = moving == 2 && ((fractions[0] != 0.0f && fractions[3] != 0.0f) ||
                                               (fractions[1] != 0.0f && fractions[2] != 0.0f));
    if (moving == 1 || diagonalPair) {
      static constexpr int32_t kEdges[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
      for (int32_t i = 0; i < RAISER_CELLS; ++i) {
        if (fractions[i] == 0.0f) continue;
        const int32_t x = c[0] + i % 2, y = c[1] + i / 2;
        LogPrint(LOG_SCULPTING, "Checking for nipple at %d %d ", x, y);
        bool held = false;
        // One edge neighbour already at or past the target is enough; the land is read as it
        // stands, before the move.
        for (const auto& o : kEdges) {
          const float n = GetVoxelHeight(x + o[0], y + o[1]);
          if (up ? n >= target : n <= target) {
            held = true;
          } else {
            LogPrint(LOG_SCULPTING, "adjacent pos %d %d has height %f which does not allow nipple heigth %f ",
                     x + o[0], y + o[1], d(n), d(target));
          }
        }
        if (!held) {
          LogPrint(LOG_SCULPTING, "sculpting attempting to create nipple at %d %d ", x, y);
          // In a diagonal pair one column can be dropped here while the other still moves.
          fractions[i] = 0.0f;
          --moving;
        }
      }
      if (moving == 0) {
        result->code = RAISE_NIPPLE;
        *cost = 0.0f;
        return Outcome::Fails;
      }
    }
  }

  // An upward move under SMART_SCULPT_NEVER_RAISE rests on the connection alone. Otherwise land
  // without obstacles passes even when unconnected, while exactly one obstacle fails even when
  // connected.
  const bool shapeOk = (up && SMART_SCULPT_NEVER_RAISE != 0.0f) ? connected
                                                                : ((obstacles == 0 || connected) && obstacles != 1);
  *obstaclesOut = obstacles;
  // Obstacles without any movers also count as unfinished, as another level may find movers. No
  // movers and no obstacles goes on to fail below.
  if (!(shapeOk && !*pit && (sum != 0.0f || obstacles == 0))) return Outcome::NotFinished;
  *cost = sum;
  // Each gap is positive going up and negative going down, so the sum is nonzero exactly when the
  // scan found movers.
  if (sum != 0.0f) {
    *result = RaiseBlockResult{RAISE_OK, kNoObstacle, result->x, result->y};
    return Outcome::Moves;
  }
  // A land-shape code left by an earlier level survives, which sends the wide search sideways and
  // not to its fallback.
  if (result->code == RAISE_OK) result->code = RAISE_NOTHING;
  return Outcome::Fails;
}

}  // namespace

// Tries the target and, when allowed, further levels until the block moves or fails for good. Each
// retry goes back toward the land, lower when raising and higher when lowering. The target keeps
// the last level tried, so the caller must read it back after a success.
bool EvaluateRaiseBlock(bool up, float inputX, float inputY, float blockX, float blockY, float* target, float* cost,
                        RaiseBlockResult* result, float* fractions, int32_t* corner, bool retry) {
  const int32_t c[2] = {static_cast<int32_t>(std::floor(blockX)), static_cast<int32_t>(std::floor(blockY))};
  corner[0] = c[0];
  corner[1] = c[1];
  // True when the click lies in the block's corner column; a pit or peak then earns retries even
  // if the caller asked for none.
  const bool sameColumn = static_cast<int32_t>(std::floor(inputX)) == c[0] &&
                          static_cast<int32_t>(std::floor(inputY)) == c[1];
  // Inconsistent land could keep moving the level for ever; 64 retries cover every height.
  for (int32_t attempt = 0; attempt <= RAISER_MAX_RETRIES; ++attempt) {
    // No column can stand below the sea floor or above the highest mountain.
    if (*target < 0.0f || *target > static_cast<float>(kHighestLayer)) {
      LogPrint(LOG_SMART_SCULPTING, "EvaluateRaiseBlock: level %f is off the map's heights at %d %d", d(*target), c[0],
               c[1]);
      // An earlier, unfinished level may have left movers in the fractions.
      for (int32_t i = 0; i < RAISER_CELLS; ++i) fractions[i] = 0.0f;
      *cost = 0.0f;
      if (result->code == RAISE_OK) result->code = RAISE_NOTHING;
      return false;
    }
    bool pit = false;
    float pitOrPeak = 0.0f;
    int32_t obstacles = 0;
    *cost = 0.0f;
    const Outcome o =
        evaluateOnce(up, inputX, inputY, c, *target, cost, result, fractions, &pit, &pitOrPeak, &obstacles);
    if (o == Outcome::Moves) return true;
    if (o == Outcome::Fails) return false;
    // Without retries the level stands as asked. The close search depends on this, because it
    // picks its neighbour blocks by that level's from height.
    if (!retry && !(pit && sameColumn)) {
      *cost = 0.0f;
      result->code = obstacles > 0 ? RAISE_LAND_SHAPE : RAISE_NOTHING;
      return false;
    }
    // Down to just above the pit (up to just below the peak), else one layer back.
    if (pit)
      *target = up ? pitOrPeak + 1.0f : pitOrPeak - 1.0f;
    else
      *target = up ? *target - 1.0f : *target + 1.0f;
    // One pit or peak opens the way to all further retries. Raising to 6 over a pit at 3 tries 4
    // next, where the pit lies just one layer short and is no longer an obstacle.
    retry = true;
  }
  LogPrint(LOG_SMART_SCULPTING, "EvaluateRaiseBlock: no level found after %d retries at %d %d", RAISER_MAX_RETRIES,
           c[0], c[1]);
  *cost = 0.0f;
  if (result->code == RAISE_OK) result->code = RAISE_NOTHING;
  return false;
}

// ---- the tool ------------------------------------------------------------------------------------------

namespace {

VoxelRaiser gRaisers[LANDSCULPT_SMART_TOOLS];

// Plays at the land's own height under the point; only x and y of the position are read.
void postOneShot(uint32_t event, const float* at) {
  const float p[4] = {at[0], at[1], GetLandHeight(at[0], at[1], 0), 0.0f};
  SoundPostEvent(event, p, 0, SoundNextOneShotObject(), 0);
}

// The close search's neighbour blocks: which columns face the click's block and which far column
// must stand at the from height, per side (-3 below, -1 left, 1 right, 3 above).
struct SideColumns {
  // Worked out as 3 * dy + dx from the click's block, which gives each of the four edges its own
  // number.
  int32_t side;
  int32_t facing[2];
  // One row per far column, since either of the two may be the one that stands at the from height.
  int32_t pass[2][3];  // far column, other far column, facing column next to the far one
};
// Columns of a block: 0 = A (x, y), 1 = B (x + 1, y), 2 = C (x, y + 1), 3 = D (x + 1, y + 1).
constexpr SideColumns kSides[4] = {
    {-3, {2, 3}, {{0, 1, 2}, {1, 0, 3}}},
    {-1, {1, 3}, {{0, 2, 1}, {2, 0, 3}}},
    {1, {0, 2}, {{1, 3, 0}, {3, 1, 2}}},
    {3, {0, 1}, {{2, 3, 0}, {3, 2, 1}}},
};

}  // namespace

bool VoxelRaiser::Start(int32_t pointerId, float target, bool up, float startScreenX, float startScreenY,
                        const float* startMap, float currentScreenX, float currentScreenY, const float* currentMap,
                        float fromX, float fromY, float startTime, bool delay, float startHeight) {
  if (!StartCommon(pointerId, target, up, startScreenX, startScreenY, startMap, currentScreenX, currentScreenY,
                   currentMap, fromX, fromY, startTime, delay, startHeight))
    return false;
  // Cleared only once the base has accepted the start, so that the next GetDragProgress runs the
  // search.
  m_smartSculptDone = 0;
  return true;
}

// The pointer's motion is ignored: the search works from the values given to Start.
bool VoxelRaiser::Continue(const float*, float, float, uint8_t*) { return true; }

void VoxelRaiser::EndSculpt(float mapX, float mapY) {
  SettleAllFwd();
  EndSculptBase(mapX, mapY);
}

void VoxelRaiser::Reset() {
  SculptingTool::Reset();
  m_smartSculptDone = 0;
}

bool VoxelRaiser::GetDragProgress(uint8_t* flagA, uint8_t* flagB, int32_t*, int32_t) {
  if (m_smartSculptDone) {
    EndSculpt(m_fromVertex[0], m_fromVertex[1]);
    return false;
  }
  // Set before the search, so a search that finds nothing is not run again on the next call.
  m_smartSculptDone = 1;
  return RunSmartSculpt(flagA, flagB);
}

// The set number is ignored here and in the two methods below: all four cells share one motion.
float VoxelRaiser::GetSetSpeed(int32_t) { return SMART_SCULPT_MAX_SPEED; }
// The fraction is cut off, so 1.9 counts as 1.
float VoxelRaiser::GetSetDecel(int32_t) { return std::trunc(SMART_SCULPT_DECEL_SPEED_INTEGER); }
float VoxelRaiser::GetSetAccel(int32_t) { return SMART_SCULPT_ACCEL_PER_SEC; }

// Tries the close search, then the wide one, and turns the outcome into the tool's state. It
// returns true for a found block and also for a bounce, told apart by fullSuccess; on false
// neither output is written.
bool VoxelRaiser::RunSmartSculpt(uint8_t* upOut, uint8_t* fullSuccess) {
  const bool up = m_up != 0;
  const float dir = up ? 1.0f : -1.0f;
  const float p[2] = {m_fromVertex[0], m_fromVertex[1]};
  const float r = roundHalfUp(m_startHeight);
  float levels[2] = {r + dir, 0.0f};
  int32_t levelCount = 1;
  // A start height well off its layer may belong to the layer on either side. Raising from 4.6
  // tries 6 (from 5) and then 5 (from 4); raising from 4.4 tries 5 and then 6.
  if (std::fabs(r - m_startHeight) > NEW_SMART_ACCU_DIFF_FOR_SECOND_ITERATION)
    levels[levelCount++] = r > m_startHeight ? (r + dir) - 1.0f : (r + dir) + 1.0f;

  float fractions[RAISER_CELLS] = {};
  int32_t corner[2] = {};
  float level = m_targetHeight, cost = 0.0f;
  bool found = false;
  // Loads the level afresh for each block, since a retry changes it. Fractions, corner and cost
  // are shared by all calls and hold the last block judged.
  const auto evaluate = [&](float bx, float by, float t, bool retry, RaiseBlockResult* result) {
    level = t;
    return EvaluateRaiseBlock(up, p[0], p[1], bx, by, &level, &cost, result, fractions, corner, retry);
  };

  if (NEW_SMART_ACCU != 0.0f) {
    const Voxel2x2SortedPatch close(1, p[0], p[1]);
    const int32_t cx = static_cast<int32_t>(p[0]), cy = static_cast<int32_t>(p[1]);
    for (int32_t l = 0; l < levelCount && !found; ++l) {
      const float t = levels[l], from = t - dir;
      // Results of the close search are dropped: a refusal only leads to the next candidate, and
      // the reason shown to the player comes from the wide search.
      RaiseBlockResult result;
      found = evaluate(p[0], p[1], t, false, &result);
      // Entry 0 is the click's own block, which has just been judged.
      for (int32_t e = 1; e < close.Count() && !found; ++e) {
        const int32_t x = close.At(e).x, y = close.At(e).y;
        const int32_t side = 3 * (y - cy) + (x - cx);
        const SideColumns* sc = nullptr;
        for (const SideColumns& s : kSides)
          if (s.side == side) sc = &s;
        if (!sc) {
          LogPrint(LOG_SMART_SCULPTING, "ERROR: unhandled ix %d iy %d from input pos %f %f for VoxelRaiser dir %d \n",
                   x - cx, y - cy, d(p[0]), d(p[1]), static_cast<int32_t>(dir));
          continue;
        }
        const float h[4] = {GetVoxelHeight(x, y), GetVoxelHeight(x + 1, y), GetVoxelHeight(x, y + 1),
                            GetVoxelHeight(x + 1, y + 1)};
        // The from height must lie between the two facing heights or equal one of them. From 5,
        // facing heights 4 and 6 give 1 * -1 and pass, while 6 and 7 give 2 and do not.
        const bool facingSpans = (from - h[sc->facing[0]]) * (from - h[sc->facing[1]]) <= 0.0f;
        for (int32_t pass = 0; pass < 2 && !found; ++pass) {
          const int32_t* cols = sc->pass[pass];
          // The far column must match exactly, so a height between layers rules this reading out.
          // The other far column and the facing one must span the from height as well.
          if (h[cols[0]] != from || !facingSpans || (from - h[cols[1]]) * (from - h[cols[2]]) > 0.0f) continue;
          RaiseBlockResult neighbour;
          found = evaluate(static_cast<float>(x), static_cast<float>(y), t, false, &neighbour);
        }
      }
    }
  }

  bool houseBlocked = false, shapeBlocked = false;
  bool haveFallback = false;
  float fallbackFractions[RAISER_CELLS] = {};
  int32_t fallbackCorner[2] = {};
  float fallbackLevel = 0.0f;
  if (!found) {
    for (float& t : m_targets) t = 0.0f;
    Voxel2x2SortedPatch wide(static_cast<int32_t>(SMART_CHECK_SIZE), p[0], p[1]);
    float b[2] = {p[0], p[1]};
    int32_t next = 1;  // the next wide entry not yet tried
    // Moves b to the centre of the next unused entry's column; false once the patch has none left.
    const auto nextEntry = [&]() {
      for (; next < wide.Count(); ++next) {
        const Voxel2x2SortedPatch::Entry& e = wide.At(next);
        if (!wide.IsAvailable(e.x, e.y)) continue;
        b[0] = static_cast<float>(e.x) + 0.5f;
        b[1] = static_cast<float>(e.y) + 0.5f;
        ++next;
        return true;
      }
      return false;
    };
    const int32_t rounds =
        std::clamp(static_cast<int32_t>(DOUBLE_CLICK_ADJACENCY_ITERATIONS) + 1, 0, kMaxWideRounds);
    for (int32_t round = 0; round < rounds; ++round) {
      RaiseBlockResult result;
      const int32_t bx = static_cast<int32_t>(std::floor(b[0])), by = static_cast<int32_t>(std::floor(b[1]));
      if (wide.IsAvailable(bx, by)) {
        // With retries on, the level may slide away from m_targetHeight; the one that worked is
        // left in level.
        found = evaluate(b[0], b[1], m_targetHeight, true, &result);
        // Marked whether it moved or not, so no block is judged twice.
        wide.MarkUsed(bx, by);
      } else {
        result.code = RAISE_NOTHING;
      }
      if (found || result.code == RAISE_OK) break;
      if (result.code == RAISE_LAND_SHAPE) {
        shapeBlocked = true;
        // Steps start from the click, not from b, and lean toward the obstacle. With the click at
        // (10.5, 10.5) and the obstacle at column (12, 10), the step to (11.5, 10.5) scores 0.5
        // and beats the next best, 2.5. Once the four neighbours are used, the sorted entries take
        // over.
        static constexpr float kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        float best = 0.0f;
        bool stepped = false;
        for (const auto& s : kSteps) {
          const float qx = p[0] + s[0], qy = p[1] + s[1];
          if (!wide.IsAvailable(static_cast<int32_t>(std::floor(qx)), static_cast<int32_t>(std::floor(qy)))) continue;
          const float dx = qx - static_cast<float>(result.x), dy = qy - static_cast<float>(result.y);
          const float dist = dx * dx + dy * dy;
          if (!stepped || dist < best) {
            best = dist;
            b[0] = qx;
            b[1] = qy;
            stepped = true;
          }
        }
        if (!stepped && !nextEntry()) break;
        // A land-shape refusal stores no fallback, so a search that meets nothing else ends
        // without a bounce.
        continue;
      }
      if (result.code == RAISE_HOUSE) houseBlocked = true;
      // Only the first is kept, and by copy, because later rounds overwrite fractions, corner and
      // level.
      if (!haveFallback) {
        haveFallback = true;
        std::copy(fractions, fractions + RAISER_CELLS, fallbackFractions);
        fallbackCorner[0] = corner[0];
        fallbackCorner[1] = corner[1];
        fallbackLevel = level;
      }
      if (!nextEntry()) break;
    }
  }

  if (found) {
    m_targetHeight = level;
    // Derived from the level that worked, which retries may have moved away from the one first
    // asked for.
    m_fromHeight = level - dir;
    m_gridOrigin[0] = static_cast<float>(corner[0]);
    m_gridOrigin[1] = static_cast<float>(corner[1]);
    if (m_patch) m_patch->Init(corner[0], corner[1], up, m_fromHeight, m_targetHeight);
    LogPrint(LOG_SMART_SCULPTING, "Success, m_fFromHeight %f m_fTargetHeight %f bottomLeftPatchWorld %f %f ",
             d(m_fromHeight), d(m_targetHeight), d(m_gridOrigin[0]), d(m_gridOrigin[1]));
    m_cost = 0.0f;
    // Belief is charged per moving column, so three movers cost three times one column's layer;
    // the evaluator's own cost is not used.
    for (int32_t i = 0; i < RAISER_CELLS; ++i) {
      m_targets[i] = fractions[i];
      m_cost += SculptBeliefCost(m_fromHeight, m_targetHeight, 1) * fractions[i];
    }
    *upOut = up ? 1 : 0;
    *fullSuccess = 1;
    m_sculptPos[0] = m_effectPos[0] = m_gridOrigin[0] + 0.5f;
    m_sculptPos[1] = m_effectPos[1] = m_gridOrigin[1] + 0.5f;
    // The sound comes from the clicked vertex, though the block may lie beside it.
    postOneShot(SOUND_SMART_SCULPT, m_fromVertex);
    if (VOXEL_RAISER_DEBUG != 0.0f) DrawDebugBlock();
    return true;
  }

  const float totalMs = G ? G->totalTime * 1000.0f : 0.0f;
  // One click can report both reasons, but the line on screen puts houses first.
  if (houseBlocked) {
    LogPrint(LOG_SMART_SCULPTING, "Sculpt progress:smartsculpt:failed:houseblocked");
    TrackMetric("progress:smartsculpt:failed:houseblocked", totalMs, 0);
  }
  if (shapeBlocked) {
    LogPrint(LOG_SMART_SCULPTING, "Sculpt progress:smartsculpt:failed:landshapeblocked");
    TrackMetric("progress:smartsculpt:failed:landshapeblocked", totalMs, 0);
  }
  // The block springs back (or nothing moves at all): a double click that shapes nothing says why,
  // since the bounce alone reads as a click the game did not take.
  ShowRefusalLine(houseBlocked ? REFUSAL_SMART_HOMES : REFUSAL_SMART_NO_STEP);
  // On this way out the patch, the grid origin and m_targetHeight stay as they were.
  if (!haveFallback) return false;
  // Nothing may move for good: the first blocked block springs part of the way and back.
  m_targetHeight = fallbackLevel;
  m_gridOrigin[0] = static_cast<float>(fallbackCorner[0]);
  m_gridOrigin[1] = static_cast<float>(fallbackCorner[1]);
  // The from height is not worked out again here: the bounce keeps the value it had before the
  // search.
  if (m_patch) m_patch->Init(fallbackCorner[0], fallbackCorner[1], up, m_fromHeight, m_targetHeight);
  for (int32_t i = 0; i < RAISER_CELLS; ++i) m_targets[i] = fallbackFractions[i];
  *upOut = up ? 1 : 0;
  *fullSuccess = 0;
  if (VOXEL_RAISER_DEBUG != 0.0f) DrawDebugBlock();
  m_bouncingBack = 1;
  postOneShot(SOUND_SMART_SCULPT_BOUNCE, m_fromVertex);
  m_sculptPos[0] = m_effectPos[0] = m_gridOrigin[0] + 0.5f;
  m_sculptPos[1] = m_effectPos[1] = m_gridOrigin[1] + 0.5f;
  return true;
}

void VoxelRaiser::DrawDebugBlock() {
  static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t i = 0; i < 4; ++i) {
    const float x = m_gridOrigin[0] + kCorners[i][0], y = m_gridOrigin[1] + kCorners[i][1];
    float s[2];
    WorldToScreen(s, x, y, GetLandHeight(x, y, 0));
    DrawQuad(s[0] + kCorners[i][0], s[1] + kCorners[i][1], kDotSize, kDotSize, 0.0f, kDotColour, nullptr, 0, 0.0f, 0.0f,
             1.0f, 1.0f, 0.0f, 0.0f);
  }
}

// Null outside 0..LANDSCULPT_SMART_TOOLS - 1. The objects are static, so the caller does not own
// them.
VoxelRaiser* GetRaiser(int32_t i) { return i >= 0 && i < LANDSCULPT_SMART_TOOLS ? &gRaisers[i] : nullptr; }
