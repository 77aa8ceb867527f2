/*
 * Picks the voxels that a sculpting drag should move, starting from the cell the drag began on.
 * SetTargetVerts checks the request and hands it to a Chooser, which turns the drag into a unit
 * direction, scores the four corners and four edge neighbours against it, settles the from and
 * target heights, may widen the choice to a block or to further sets, and then removes voxels that
 * fail the rules. The steps run in that order because they share one list, its set starts and the
 * heights in the caller's choice, and each reads what the one before left there. The free
 * functions hold the height, validity and shape rules and read the live voxel map, preferring a
 * patch's original heights where it has them. The cliff level is the one piece of state kept here
 * between calls.
 */
#include "terrain/target_verts.h"

#include <algorithm>
#include <cmath>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "settlements/wallet.h"
#include "terrain/land_adjust.h"
#include "terrain/sculpt_cost.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

AUTOREG(ROT_MULTI_LOCK_VECTOR, 1.0f);
AUTOREG(SCREEN_SET_TARGET_VOXELS, 0.0f);
// Read only while SCREEN_SET_TARGET_VOXELS is on; it picks whether the screen point is measured
// from the start vertex or from where the pointer went down.
AUTOREG(SCREEN_SET_TARGET_VOXELS_VERT_FROM, 0.0f);
AUTOREG(SET_TARGET_VERT_RELAX_FAC, 0.7f);
AUTOREG(c_minDiagonalDotProduct, 0.85f);
// Score lost for each layer of wrong height: a neighbour 4 layers off loses 0.4.
AUTOREG(SET_TARGET_VOXELS_WRONG_HEIGHT_DP_FAC, 0.1f);
AUTOREG(TARGET_HEIGHT_SCULPTING, 1.0f);
AUTOREG(ALLOW_SET_TARGETS_TO_CHOOSE_BEST_ADJACENT, 0.0f);
AUTOREG(CLIFFS_CHOOSE_ALL_3x3, 1.0f);
// With this at 0 pullOutSets never runs, so the set 3, shave and chunk switches below have no
// effect either.
AUTOREG(EXTRA_VOX_PULLOUT_SET_2, 0.0f);
AUTOREG(EXTRA_VOX_PULLOUT_SET_3, 0.0f);
AUTOREG(SHAVE_VOX_OFF_DIAG_SET_2, 1.0f);
AUTOREG(CHUNKY_DRAG, 1.0f);
// Read only inside the CHUNKY_DRAG branch, which itself needs a third set.
AUTOREG(DOUBLE_CHUNK, 1.0f);
AUTOREG(EXTRA_VOXEL_CAN_BE_CLIFF, 1.0f);
AUTOREG(EXTRA_VOXEL_CAN_CREATE_CLIFF, 1.0f);
// Favours a neighbour that keeps the given heights: a dot product of 0.7 counts as 0.91, ahead of
// a 0.9 that would change them and so drops to 0.7.
AUTOREG(VOX_ADJUST_STAY_AS_INPUT_FAC, 1.3f);
AUTOREG(VOX_ADJUST_AVOID_CLIFF_DP_NEGATE, 0.2f);
AUTOREG(RIVAL_HOUSE_AVOID_PADDING, 3.0f);
AUTOREG(c_minAdjacentDotProduct, 0.70710677f);
AUTOREG(c_minOutsideDotProduct, 0.95f);
AUTOREG(c_dotProductPadding, 0.05f);
AUTOREG(SET_TARGET_VERT_OUTSIDES, 0.0f);
AUTOREG(FORCE_SET_3_CENTRE, 1.0f);

namespace {

struct TargetVertsState {
  int32_t cliffLevel = 1;
};
TargetVertsState gTargetVerts;

// Assigning a fresh value puts the cliff level back to its default of 1, so a field added to the
// struct is reset without further work here.
void resetTargetVerts() { gTargetVerts = TargetVertsState{}; }
GAME_RESET_HOOK(TargetVerts, resetTargetVerts);

// Lower than kOffGridScore, so an empty candidate loses to anything measured, even a cell with no
// direction.
constexpr float kNoScore = -99999.0f;
constexpr float kOffGridScore = -9999.0f;

double d(float v) { return static_cast<double>(v); }

// Halves go up, also below zero: -0.5 becomes 0 and -1.5 becomes -1, where std::round would give
// -1 and -2.
float roundHalfUp(float v) { return std::floor(v + 0.5f); }

// A neighbour's score against the chosen one's by their step classes: a one-layer move is taken
// over a cliff move whenever it points forward at all, a cliff move never over a one-layer move;
// otherwise the scores decide.
enum class ClassRule { Take, Never, ByScore };
// Class 1 is a move of more than one layer, class 2 a move of one layer at most. Class 0 marks a
// slot not filled yet; it matches neither test, so the first candidate is judged by score alone.
ClassRule classRule(int32_t candidateClass, int32_t chosenClass, float score) {
  if (candidateClass == 2 && chosenClass == 1 && score >= 0.0f) return ClassRule::Take;
  if (candidateClass == 1 && chosenClass == 2) return ClassRule::Never;
  return ClassRule::ByScore;
}

// Where the pulled-out pair goes relative to the pair before it.
enum class Side { Left, Centre, Right };
const char* sideName(Side s) { return s == Side::Left ? "LEFT" : (s == Side::Centre ? "CENTRE" : "RIGHT"); }

struct Candidate {
  // -1 means no candidate; test it before using the other fields.
  int32_t cell = -1;
  float score = kNoScore;  // the dot product, adjusted where the pass says so
  float height = 0.0f;
  // From WrongHeightDiff: 0 fits, a positive value is how far off the height is, and -1 means the
  // cell cannot be used at all.
  float wrong = 0.0f;
  int32_t stepClass = 0;
  bool diagonal = false;
};

// One choice run: the request, the grid arithmetic and the list with its bookkeeping.
class Chooser {
 public:
  // Both arguments are held by reference, so they must outlive the chooser, and the caller's
  // choice changes while run works.
  Chooser(const TargetVertsRequest& q, TargetVertsChoice& io) : q_(q), io_(io) {}

  int32_t run();

 private:
  // The cell (dx, dy) columns from the cell, or -1 when that leaves the grid or wraps a row.
  int32_t offsetCell(int32_t cell, int32_t dx, int32_t dy) const {
    // Works on column and row apart, because adding to the index alone would wrap: with width 10,
    // cell 59 moved one column right gives -1 and not 60, the start of the next row.
    const int32_t w = q_.width;
    if (cell < 0 || w <= 0 || cell >= q_.cells) return -1;
    const int32_t col = cell % w + dx, row = cell / w + dy;
    if (col < 0 || col >= w || row < 0) return -1;
    const int32_t out = row * w + col;
    return out < q_.cells ? out : -1;
  }
  void column(int32_t cell, int32_t* x, int32_t* y) const {
    GridIndexToCell(q_.origin[0], q_.origin[1], cell, x, y, q_.width);
  }
  float dot(int32_t cell) const {
    // An off-grid cell gets a very low score instead of an error, so callers can pass offsetCell's
    // -1 straight in and compare the results.
    if (cell < 0 || cell >= q_.cells || !q_.cellDirs) return kOffGridScore;
    return dir_[0] * q_.cellDirs[cell][0] + dir_[1] * q_.cellDirs[cell][1];
  }
  Candidate measure(int32_t cell, bool diagonal) const {
    Candidate c;
    c.cell = cell;
    c.diagonal = diagonal;
    int32_t x = 0, y = 0;
    column(cell, &x, &y);
    // Height, wrong height and class are all taken against io_'s heights, which must still be the
    // given ones; that is why both passes run before chooseHeights changes them.
    c.height = SculptColumnHeight(x, y, q_.patch);
    c.wrong = WrongHeightDiff(c.height, io_.fromHeight, io_.targetHeight, q_.patchInitialised);
    c.stepClass = SculptStepClass(io_.targetHeight, c.height);
    c.score = dot(cell);
    return c;
  }
  float penalised(const Candidate& c, float* penalty) const {
    float p = c.wrong * SET_TARGET_VOXELS_WRONG_HEIGHT_DP_FAC;
    // Keeps a forward-pointing neighbour above zero: with a score of 0.3 and a penalty of 0.4 the
    // penalty shrinks to 0.29 and 0.01 is left, still ahead of one pointing backwards.
    if (c.score > 0.0f && p > c.score) p = c.score - 0.01f;
    *penalty = p;
    return c.score - p;
  }
  bool contains(int32_t cell) const {
    for (int32_t i = 0; i < count_; ++i)
      if (list()[i] == cell) return true;
    return false;
  }
  // Appends a cell that is on the grid and not yet listed, while there is room.
  void append(int32_t cell) {
    // Dropping -1 and duplicates here lets the pull-out code append overlapping rows and off-grid
    // cells without checks of its own.
    if (cell < 0 || count_ >= SCULPT_TARGET_VOXELS || contains(cell)) return;
    list()[count_++] = cell;
  }
  void removeAt(int32_t i) {
    // The list stays packed, so the next voxel moves into slot i and a loop that removes must not
    // advance. With set starts 0, 2, 4, removing entry 1 leaves 0, 1, 3.
    for (int32_t j = i; j + 1 < count_; ++j) list()[j] = list()[j + 1];
    list()[--count_] = -1;
    // Every later set begins one entry earlier, so no voxel changes its set.
    for (int32_t s = 1; s < SCULPT_VOXEL_SETS; ++s)
      if (io_.setStart[s] != -1 && i < io_.setStart[s]) --io_.setStart[s];
  }
  bool hasEdgeNeighbourInList(int32_t i) const {
    int32_t x = 0, y = 0;
    column(list()[i], &x, &y);
    for (int32_t j = 0; j < count_; ++j) {
      if (j == i) continue;
      int32_t ox = 0, oy = 0;
      column(list()[j], &ox, &oy);
      // A distance below 2 means the two share an edge; a corner neighbour is at distance 2 and
      // does not count.
      if (std::abs(ox - x) + std::abs(oy - y) < 2) return true;
    }
    return false;
  }
  // The drag's step from F to the best edge neighbour: (dx, dy), one of them 0.
  bool dragStep(int32_t* dx, int32_t* dy) const {
    if (bestEdge_.cell < 0) return false;
    // With width 10 and a start cell of 55, edge cell 56 gives a step of (1, 0) and cell 65 a
    // difference of 10, so (0, 1).
    const int32_t diff = bestEdge_.cell - q_.fromIndex;
    *dx = *dy = 0;
    if (std::abs(diff) == 1)
      *dx = diff;
    else
      *dy = diff / q_.width;
    return true;
  }
  // A lone voxel gets a partner: beside a corner the cell beyond it (or the best edge neighbour),
  // beside an edge neighbour the best corner.
  void completeSingle(const char* prefix, bool needForward);
  bool heightsAreCliff() const { return std::fabs(io_.targetHeight - io_.fromHeight) > 1.0f; }
  // Below the from height when raising, above it when lowering: such a voxel has further to go
  // than the one the drag started with.
  bool wrongSideOfFrom(float h) const { return io_.up ? h < io_.fromHeight : h > io_.fromHeight; }

  bool choosePoint();
  void diagonalPass();
  void edgePass();
  void settleSlots();
  void chooseHeights();
  void cliffBlock();
  void pullOutSets();
  void firstCheck();
  void secondCheck();

  int32_t* list() { return io_.voxels; }
  const int32_t* list() const { return io_.voxels; }

  const TargetVertsRequest& q_;
  TargetVertsChoice& io_;
  // Number of entries in use at the front of the list; between the two passes a corner can sit in
  // entry 1 with entry 0 still empty, until settleSlots closes the gap.
  int32_t count_ = 0;
  float dir_[2] = {};
  // The score to reach. It starts as the minimum dot product and becomes the taken corner's
  // adjusted score, which the edge pass then measures against.
  float threshold_ = 0.0f;
  bool diagonalFound_ = false;
  // Details for list entries 0 and 1: the edge neighbour goes in 0 and the corner in 1 until
  // settleSlots. They are not kept up to date once cliffBlock or the checks rearrange the list.
  Candidate slot_[2];
  // The best of each kind whether or not it was chosen; they supply partners for a lone voxel and
  // the axis of the drag.
  Candidate bestCorner_, bestEdge_;
  // The heights as the caller gave them. io_'s heights may follow a chosen voxel, so later tests
  // that need the original request use these.
  float givenFrom_ = 0.0f, givenTarget_ = 0.0f;
  bool cliff_ = false;
};

bool Chooser::choosePoint() {
  const float* sd = q_.screenDragDir;
  float r[2] = {0.0f, 0.0f};
  float p = 0.0f;
  float point[2] = {q_.currentMap[0], q_.currentMap[1]};
  if (ROT_MULTI_LOCK_VECTOR != 0.0f) {
    RotateByCameraYaw(sd[0], sd[1], r);
    LogPrint(LOG_SCULPTING_TARGET_VERTS,
             " SetTargetVerts: m_screenDragDirection %f %f rotatedDragDir %f %f vertFromIndex %d", d(sd[0]), d(sd[1]),
             d(r[0]), d(r[1]), q_.fromIndex);
    // The pointer's movement projected on the locked direction, so sideways drift adds nothing and
    // only progress along the drag counts.
    p = r[0] * (q_.currentMap[0] - q_.startMap[0]) + r[1] * (q_.currentMap[1] - q_.startMap[1]);
    if (SCREEN_SET_TARGET_VOXELS != 0.0f)
      p = sd[0] * (q_.currentScreen[0] - q_.startScreen[0]) - sd[1] * (q_.currentScreen[1] - q_.startScreen[1]);
    // Dragging backwards counts as no distance, which ends in a false return below instead of a
    // reversed direction.
    if (p < 0.0f) p = 0.0f;
    point[0] = q_.fromVertex[0] + p * r[0];
    point[1] = q_.fromVertex[1] + p * r[1];
    if (SCREEN_SET_TARGET_VOXELS != 0.0f) {
      const float* base = SCREEN_SET_TARGET_VOXELS_VERT_FROM != 0.0f ? q_.fromVertexScreen : q_.startScreen;
      const float screen[2] = {base[0] + p * sd[0], base[1] - p * sd[1]};
      float hit[2];
      // If the screen point does not hit the landscape, the map point worked out above stays in
      // use.
      if (ScreenToLandscapeXY(screen, hit, -1.0f)) {
        point[0] = hit[0];
        point[1] = hit[1];
      }
    }
  } else {
    // Without the locked vector the drag point is where the pointer is.
    const float dx = q_.currentMap[0] - q_.startMap[0], dy = q_.currentMap[1] - q_.startMap[1];
    p = std::sqrt(dx * dx + dy * dy);
  }
  const float vx = point[0] - q_.fromVertex[0], vy = point[1] - q_.fromVertex[1];
  const float length = std::sqrt(vx * vx + vy * vy);
  // Dividing by a zero length would make the direction useless, so nothing is chosen until the
  // drag has moved forward.
  if (!(p > 0.0f) || !(length > 0.0f)) {
    LogPrint(LOG_SCULPTING_TARGET_VERTS, " No distance, cannot get vector, will try again next frame");
    return false;
  }
  dir_[0] = vx / length;
  dir_[1] = vy / length;
  return true;
}

void Chooser::diagonalPass() {
  static constexpr int32_t kCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& o : kCorners) {
    const int32_t cell = offsetCell(q_.fromIndex, o[0], o[1]);
    if (cell < 0) continue;
    Candidate c = measure(cell, true);
    int32_t x = 0, y = 0;
    column(cell, &x, &y);
    if (c.wrong == -1.0f || !IsValidSculptTarget(x, y)) continue;
    float penalty = 0.0f;
    const float a = penalised(c, &penalty);
    // The first corner has the penalty taken off the bar too, so only its plain dot product must
    // reach the minimum; the penalty then ranks corners against each other. A score of 0.9 with a
    // penalty of 0.4 gives 0.5 against a bar of 0.45 and is taken, and the next corner of the same
    // class must reach 0.5.
    const float bar = diagonalFound_ ? threshold_ : threshold_ - penalty;
    const ClassRule rule = classRule(c.stepClass, slot_[1].stepClass, a);
    if (rule == ClassRule::Take || (rule == ClassRule::ByScore && a >= bar)) {
      slot_[1] = c;
      slot_[1].score = a;
      list()[1] = cell;
      threshold_ = a;
      diagonalFound_ = true;
      count_ = 1;
      LogPrint(LOG_SCULPTING_TARGET_VERTS, " corner %d taken with dp %f wrongHeightDiff %f class %d", cell, d(a),
               d(c.wrong), c.stepClass);
    }
    // Kept apart from the slot and without a minimum, so even a corner that misses the threshold
    // can serve later as a partner.
    const ClassRule best = classRule(c.stepClass, bestCorner_.stepClass, a);
    if (best == ClassRule::Take || (best == ClassRule::ByScore && a >= bestCorner_.score)) {
      bestCorner_ = c;
      bestCorner_.score = a;
      bestCorner_.wrong = std::trunc(c.wrong);
    }
  }
}

void Chooser::edgePass() {
  static constexpr int32_t kEdges[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
  float lastEdgeScore = 0.0f;
  for (const auto& o : kEdges) {
    const int32_t cell = offsetCell(q_.fromIndex, o[0], o[1]);
    if (cell < 0) continue;
    const Candidate c = measure(cell, false);
    const ClassRule best = classRule(c.stepClass, bestEdge_.stepClass, c.score);
    // Done before the validity test and with the unpenalised score, so the drag has an axis even
    // when its edge cell cannot be sculpted. If that cell is later listed as a partner, firstCheck
    // still tests it.
    if (best == ClassRule::Take || (best == ClassRule::ByScore && c.score >= bestEdge_.score)) bestEdge_ = c;
    int32_t x = 0, y = 0;
    column(cell, &x, &y);
    if (c.wrong == -1.0f || !IsValidSculptTarget(x, y)) continue;
    float penalty = 0.0f;
    const float a = penalised(c, &penalty);
    const float bar = list()[0] == -1 ? threshold_ - penalty : threshold_;
    const ClassRule rule = classRule(c.stepClass, slot_[0].stepClass, a);
    // Once a corner has been taken, an edge neighbour may also get in by pointing forward and
    // beating the edge taken before it, without reaching the corner's score.
    const bool take = rule == ClassRule::Take ||
                      (rule == ClassRule::ByScore && (a >= bar || (diagonalFound_ && a > lastEdgeScore)));
    if (!take) continue;
    slot_[0] = c;
    slot_[0].score = a;
    list()[0] = cell;
    lastEdgeScore = a;
    count_ = diagonalFound_ ? 2 : 1;
    LogPrint(LOG_SCULPTING_TARGET_VERTS, " adjacent %d taken with dp %f wrongHeightDiff %f class %d", cell, d(a),
             d(c.wrong), c.stepClass);
  }
}

void Chooser::settleSlots() {
  // The chosen edge sets the drag axis from here on, even where another edge had a higher plain
  // score.
  if (list()[0] != -1) bestEdge_ = slot_[0];
  const bool edge = list()[0] != -1, corner = list()[1] != -1;
  if (!edge && corner) {
    // A lone corner moves to entry 0 because everything after this expects the list to have no gap
    // at the front.
    list()[0] = list()[1];
    slot_[0] = slot_[1];
    list()[1] = -1;
    slot_[1] = Candidate{};
    count_ = 1;
    io_.setStart[1] = 1;
  } else if (edge && corner) {
    LogPrint(LOG_SCULPTING_TARGET_VERTS,
             " voxelsFound == 2 targetVoxelWillBeCliff[0] %d targetVoxelWillBeCliff[1] %d: ", slot_[0].stepClass,
             slot_[1].stepClass);
    // A one-layer move and a cliff move are not mixed: the cliff one is dropped, whichever slot it
    // is in.
    if (slot_[0].stepClass == 1 && slot_[1].stepClass == 2) {
      list()[0] = list()[1];
      slot_[0] = slot_[1];
      list()[1] = -1;
      slot_[1] = Candidate{};
      count_ = 1;
    } else if (slot_[1].stepClass == 1 && slot_[0].stepClass == 2) {
      list()[1] = -1;
      slot_[1] = Candidate{};
      count_ = 1;
    }
    // Set 1 would begin just past the last voxel. If nothing is added there, run sees a start at
    // or beyond the count and turns it into -1.
    io_.setStart[1] = count_;
  } else if (edge) {
    io_.setStart[1] = 1;
  } else if (ALLOW_SET_TARGETS_TO_CHOOSE_BEST_ADJACENT != 0.0f) {
    // Last resort when neither pass took anything: the best of each kind is used in spite of its
    // low score, unless its height rules it out.
    if (bestEdge_.cell != -1 && bestEdge_.wrong != -1.0f) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "No voxels found, attempt to use bestAdjacent %d with heightDiff %d ",
               bestEdge_.cell, static_cast<int32_t>(bestEdge_.wrong));
      slot_[count_] = bestEdge_;
      list()[count_++] = bestEdge_.cell;
    }
    if (bestCorner_.cell != -1 && bestCorner_.wrong != -1.0f) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS,
               "No voxels found, attempt to use bestCorner %d with bestCornerWrongHeightDiff %d ", bestCorner_.cell,
               static_cast<int32_t>(bestCorner_.wrong));
      slot_[count_] = bestCorner_;
      list()[count_++] = bestCorner_.cell;
    }
    io_.setStart[1] = count_;
  }
}

void Chooser::chooseHeights() {
  LogPrint(LOG_SCULPTING_TARGET_VERTS, " Setting fromHeight and target Heights ");
  // Saved before the loop because each accepted candidate overwrites io_'s heights, while every
  // candidate must be judged against the same request.
  givenFrom_ = io_.fromHeight;
  givenTarget_ = io_.targetHeight;
  // Shared by all the calls below, so a later voxel changes the heights only by outscoring the
  // earlier one.
  float best = 0.0f;
  for (int32_t i = 0; i < 2 && i < count_; ++i) {
    if (list()[i] == -1) continue;
    LogPrint(LOG_SCULPTING_TARGET_VERTS,
             " targetVoxels[i] %d patchalreadyinit %d and sculpting upwards %d and targetVoxelHeights[i] %f fromHeight "
             "%f targetHeight %f targetVoxelDotProducts[i] %f bestDp %f targetVoxelsWillBeSculpt %d ",
             list()[i], q_.patchInitialised ? 1 : 0, io_.up, d(slot_[i].height), d(io_.fromHeight),
             d(io_.targetHeight), d(slot_[i].score), d(best), slot_[i].stepClass);
    ChooseFromAndTargetHeights(givenFrom_, givenTarget_, slot_[i].score, slot_[i].height, q_.patchInitialised,
                               &io_.fromHeight, &io_.targetHeight, &io_.up, &best);
  }
  if (count_ != 1 || !heightsAreCliff()) return;
  // One voxel alone would drag a cliff; a second one beside it spreads the move.
  const bool corner = slot_[0].diagonal;
  // The partner is of the other kind: an edge neighbour for a corner, a corner for an edge
  // neighbour.
  const Candidate& extra = corner ? bestEdge_ : bestCorner_;
  if (extra.cell < 0 || extra.cell == list()[0]) return;
  LogPrint(LOG_SCULPTING_TARGET_VERTS,
           corner ? "Considering adding bestAdjcent %d to stop cliff drag, with dp %f "
                  : "Considering adding bestCorner %d to stop cliff drag, with dp %f ",
           extra.cell, d(extra.score));
  // The partner joins only if it wins the height choice too; from then on the heights are its own.
  if (!ChooseFromAndTargetHeights(givenFrom_, givenTarget_, extra.score, extra.height, q_.patchInitialised,
                                  &io_.fromHeight, &io_.targetHeight, &io_.up, &best))
    return;
  LogPrint(LOG_SCULPTING_TARGET_VERTS,
           corner ? "Adding bestAdjcent %d to stop cliff drag. " : " Adding bestCorner %d to stop cliff drag.",
           extra.cell);
  slot_[1] = extra;
  list()[1] = extra.cell;
  count_ = 2;
  io_.setStart[1] = 2;
}

void Chooser::completeSingle(const char* prefix, bool needForward) {
  if (count_ != 1) return;
  if (slot_[0].diagonal) {
    if (bestEdge_.cell < 0 || (needForward && !(bestEdge_.score > 0.0f))) return;
    const int32_t corner = list()[0], edge = bestEdge_.cell, w = q_.width;
    // The corner lies midway between the edge cell and the one wanted. With width 10 and corner
    // 66, edge 56 gives 76 and edge 65 gives 67.
    const int32_t beyond = 2 * corner - edge;
    const bool sameColumn = corner % w == edge % w;
    // When the two share a row, the result must stay in it: corner 69 and edge 68 would give 70,
    // which is on the next row, so the edge cell is added instead.
    const bool fits = sameColumn ? (beyond > 0 && beyond < q_.cells)
                                 : (beyond >= 0 && beyond < q_.cells && beyond / w == corner / w);
    if (fits) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "%s: single corner found, adding voxOnOtherSideOfCorner  %d  ", prefix,
               beyond);
      append(beyond);
    } else {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "%s: single corner found, adding best adjacent  %d with dp %f ", prefix,
               edge, d(bestEdge_.score));
      append(edge);
    }
  } else {
    // The pull-out asks for a partner that points forward; the cliff case takes the best corner
    // whatever its score.
    if (bestCorner_.cell < 0 || (needForward && !(bestCorner_.score > 0.0f))) return;
    LogPrint(LOG_SCULPTING_TARGET_VERTS, "%s: single adjacent found adding best corner  %d bestCornerDP %f  ", prefix,
             bestCorner_.cell, d(bestCorner_.score));
    append(bestCorner_.cell);
  }
}

void Chooser::cliffBlock() {
  if (CLIFFS_CHOOSE_ALL_3x3 != 0.0f) {
    for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) list()[i] = -1;
    count_ = 0;
    for (int32_t dx = -1; dx <= 1; ++dx)
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const int32_t cell = offsetCell(q_.fromIndex, dx, dy);
        if (cell < 0) continue;
        LogPrint(LOG_SCULPTING_TARGET_VERTS, "CLIFF, adding %d as voxel num %d", cell, count_);
        // Written without append's room check, so the list must hold nine entries. The start cell
        // itself is one of them, and firstCheck then removes those whose height does not fit.
        list()[count_++] = cell;
      }
    // A cliff move is a single set: all its voxels go together.
    io_.setStart[1] = io_.setStart[2] = -1;
    return;
  }
  completeSingle("CLIFF", false);
  int32_t dx = 0, dy = 0;
  if (dragStep(&dx, &dy)) {
    const int32_t lo = std::min(list()[0], count_ > 1 ? list()[1] : list()[0]);
    const int32_t hi = std::max(list()[0], count_ > 1 ? list()[1] : list()[0]);
    // Swapping the step's parts gives the direction across the drag, so a and b are the cells on
    // either end of the pair, and the one nearer the drag direction is added.
    const int32_t a = offsetCell(lo, -std::abs(dy), -std::abs(dx));
    const int32_t b = offsetCell(hi, std::abs(dy), std::abs(dx));
    const int32_t third = dot(a) > dot(b) ? a : b;
    LogPrint(LOG_SCULPTING_TARGET_VERTS, "CLIFF: Third vox fro cliff:   %d  ", third);
    append(third);
  }
  io_.setStart[1] = io_.setStart[2] = -1;
}

void Chooser::pullOutSets() {
  completeSingle("EXTRA_VOX", true);
  // Everything listed so far is the first set; what is appended next belongs to the second.
  io_.setStart[1] = count_;
  int32_t dx = 0, dy = 0;
  if (count_ < 2 || !dragStep(&dx, &dy)) return;
  const int32_t adx = std::abs(dx), ady = std::abs(dy);
  // The pair one further along the drag, flanked by a cell on either side.
  struct Row {
    int32_t outerLo, lo, hi, outerHi;  // e f g h (or i j k l)
    int32_t lo2, hi2;
    Side side;
  };
  const auto pullOut = [&](int32_t a, int32_t b, const char* format) {
    Row r{};
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    r.lo = offsetCell(lo, dx, dy);
    r.hi = offsetCell(hi, dx, dy);
    // If one of the pair left the grid, the other stands in for both, so the flanking cells are
    // still worked out from a real cell.
    const int32_t x = r.lo < 0 ? r.hi : r.lo, y = r.hi < 0 ? r.lo : r.hi;
    r.lo2 = std::min(x, y);
    r.hi2 = std::max(x, y);
    r.outerLo = offsetCell(r.lo2, -ady, -adx);
    r.outerHi = offsetCell(r.hi2, ady, adx);
    LogPrint(LOG_SCULPTING_TARGET_VERTS, format, r.outerLo, d(dot(r.outerLo)), r.lo, d(dot(r.lo)), r.hi,
             d(dot(r.hi)), r.outerHi, d(dot(r.outerHi)));
    const float de = dot(r.outerLo), df = dot(r.lo), dg = dot(r.hi), dh = dot(r.outerHi);
    // Picks two neighbouring cells out of four by dropping the weaker end. Scores of 0.9, 0.8, 0.6
    // and 0.3 give the left pair; 0.5, 0.8, 0.9 and 0.7 give the centre.
    r.side = (dg <= de && dg <= df) ? Side::Left : (df >= dh ? Side::Centre : Side::Right);
    return r;
  };

  const Row set2 = pullOut(list()[0], list()[1], "\n e %d dp %f \n f %d dp %f \n g %d dp %f \n h %d dp %f");
  LogPrint(LOG_SCULPTING_TARGET_VERTS, " voxDragDirSet1 %s ", sideName(set2.side));
  // With shaving on, a set that leans to one side adds just its inner cell, so the second set may
  // hold one voxel instead of two.
  const bool shave = SHAVE_VOX_OFF_DIAG_SET_2 != 0.0f;
  switch (set2.side) {
    case Side::Left:
      if (!shave) append(set2.outerLo);
      append(set2.lo);
      break;
    case Side::Centre:
      append(set2.lo);
      append(set2.hi);
      break;
    case Side::Right:
      append(set2.hi);
      if (!shave) append(set2.outerHi);
      break;
  }
  // The third set is built from the second, so there is nothing to pull out if every cell of the
  // second was off the grid or already listed.
  if (!q_.setAllowed[2] || EXTRA_VOX_PULLOUT_SET_3 == 0.0f || count_ <= io_.setStart[1]) return;

  const int32_t set3Begin = count_;
  // A second set of one voxel is used as both halves of the pair.
  const int32_t a = list()[io_.setStart[1]], b = count_ > io_.setStart[1] + 1 ? list()[io_.setStart[1] + 1] : a;
  const Row set3 = pullOut(a, b, "\n i %d dp %f \n j %d dp %f \n k %d dp %f \n l %d dp %f");
  LogPrint(LOG_SCULPTING_TARGET_VERTS, " voxDragDirSet2 %s ", sideName(set3.side));
  switch (set3.side) {
    case Side::Left:
      append(set3.outerLo);
      append(set3.lo);
      break;
    case Side::Centre:
      append(set3.lo);
      append(set3.hi);
      break;
    case Side::Right:
      append(set3.hi);
      append(set3.outerHi);
      break;
  }
  // The sides of the first two sets fill in behind the third, so the raised land is a block.
  if (CHUNKY_DRAG != 0.0f && bestEdge_.cell >= 0 && bestCorner_.cell >= 0) {
    const int32_t lo = std::min(bestEdge_.cell, bestCorner_.cell), hi = std::max(bestEdge_.cell, bestCorner_.cell);
    const int32_t below = offsetCell(lo, -ady, -adx), above = offsetCell(hi, ady, adx);
    // Where the second set leaned to one side, its unused inner cell is the filler on the other
    // side; otherwise the cell beside the first pair is used.
    const int32_t baseLeft = set2.side == Side::Right ? set2.lo : below;
    const int32_t baseRight = set2.side == Side::Left ? set2.hi : above;
    LogPrint(LOG_SCULPTING_TARGET_VERTS, "\n baseLeft %d baseRight %d from bestAdjacent %d and bestCorner %d", baseLeft,
             baseRight, bestEdge_.cell, bestCorner_.cell);
    append(baseLeft);
    append(baseRight);
    if (DOUBLE_CHUNK != 0.0f) {
      // Fills beside the second row: its two outer cells by default. When that row leaned left or
      // right, one filler lies a step further out on that side and the other is the inner cell
      // left over.
      int32_t midLeft = set2.outerLo, midRight = set2.outerHi;
      if (set2.side == Side::Left) {
        midLeft = offsetCell(set2.lo2, -2 * ady, -2 * adx);
        midRight = set2.hi;
      } else if (set2.side == Side::Right) {
        midLeft = set2.lo;
        midRight = offsetCell(set2.hi2, 2 * ady, 2 * adx);
      }
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "\n midLeft %d midRight %d ", midLeft, midRight);
      append(midLeft);
      append(midRight);
    }
  }
  // The filler cells were appended after the third row, so they count as part of the third set and
  // are lost with it.
  if (count_ > set3Begin) io_.setStart[2] = set3Begin;
}

void Chooser::firstCheck() {
  for (int32_t i = 0; i < count_;) {
    int32_t x = 0, y = 0;
    column(list()[i], &x, &y);
    const float h = SculptColumnHeight(x, y, q_.patch);
    // Measured against the given heights, not the chosen ones, and anything but 0 removes the
    // voxel: those past the target as well as those more than a cliff level short of it.
    bool remove = !IsValidSculptTarget(x, y) ||
                  WrongHeightDiff(h, givenFrom_, givenTarget_, q_.patchInitialised) != 0.0f;
    if (!remove && !cliff_ && EXTRA_VOXEL_CAN_BE_CLIFF == 0.0f && wrongSideOfFrom(h)) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "Voxel %d would cause cliff sculpt, needs removing", list()[i]);
      remove = true;
    }
    if (remove) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS,
               "removing voxel %d because not valid target or voxtargetWrongHeightDiff != 0", list()[i]);
      removeAt(i);
      continue;
    }
    if (wrongSideOfFrom(h)) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "Changing fromHeight %f to voxelHeight %f", d(io_.fromHeight), d(h));
      // The from height stretches to the furthest voxel kept: raising from 4 with a voxel at 3
      // makes it 3.
      io_.fromHeight = h;
    }
    ++i;
  }
}

void Chooser::secondCheck() {
  float cost = 0.0f;
  bool trouble = false;
  const float belief = static_cast<float>(GetBelief());
  for (int32_t i = 0; i < count_;) {
    int32_t x = 0, y = 0;
    column(list()[i], &x, &y);
    cost += SculptBeliefCost(SculptColumnHeight(x, y, q_.patch), io_.targetHeight, 0);
    if (!trouble && io_.setStart[1] != -1 && i >= io_.setStart[1]) {
      if (EXTRA_VOXEL_CAN_CREATE_CLIFF == 0.0f && WouldCreateCliff(x, y, io_.targetHeight, q_.patch)) trouble = true;
      // The cost runs up from the first voxel, but it is tested only from the second set on, so
      // too little belief here costs the player the extra sets and not the first.
      if (belief < cost) trouble = true;
    }
    // A lone voxel is judged on its own below.
    if (count_ > 1 && WouldCreateNipple(x, y, io_.up != 0, io_.targetHeight, q_.patch) && !hasEdgeNeighbourInList(i)) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "removing voxel because it would create a nipple/hole or a cliff %d",
               list()[i]);
      // Reached only for a voxel with no listed neighbour beside it; one that has a neighbour
      // rises or sinks together with it and leaves no lone spike or pit.
      removeAt(i);
      continue;
    }
    ++i;
  }
  // The extra sets go as a whole, back to where the second one began, even if just one of their
  // voxels caused the trouble.
  if (trouble && io_.setStart[1] != -1) {
    while (count_ > io_.setStart[1]) list()[--count_] = -1;
    io_.setStart[1] = io_.setStart[2] = -1;
  }
}

int32_t Chooser::run() {
  io_.setStart[0] = 0;
  io_.setStart[1] = io_.setStart[2] = -1;
  list()[0] = list()[1] = -1;
  if (!choosePoint()) return 0;
  // 0.85 normally and 0.595 for a relaxed request with the default tunables, which lets a drag
  // between two neighbours still find one.
  threshold_ = c_minDiagonalDotProduct * (q_.relaxed ? SET_TARGET_VERT_RELAX_FAC : 1.0f);
  slot_[0].stepClass = slot_[1].stepClass = 0;
  for (int32_t i = 2; i < SCULPT_TARGET_VOXELS; ++i) list()[i] = -1;

  diagonalPass();
  edgePass();
  settleSlots();
  chooseHeights();
  // Decided once, before firstCheck can stretch the from height; that check relies on this value
  // and not on a fresh comparison.
  cliff_ = count_ > 0 && heightsAreCliff();
  if (cliff_)
    cliffBlock();
  else if (q_.setAllowed[1] && EXTRA_VOX_PULLOUT_SET_2 != 0.0f && count_ > 0)
    pullOutSets();
  firstCheck();
  secondCheck();

  if (count_ == 1) {
    int32_t x = 0, y = 0;
    column(list()[0], &x, &y);
    // The case secondCheck passes over: a voxel alone in the list has no neighbour moving with it,
    // so the shape test alone decides.
    if (WouldCreateNipple(x, y, io_.up != 0, io_.targetHeight, q_.patch)) {
      LogPrint(LOG_SCULPTING_TARGET_VERTS, "removing voxel %d becaues it would create a nipple", list()[0]);
      list()[0] = -1;
      io_.setStart[0] = io_.setStart[1] = -1;
      count_ = 0;
    }
  }
  // Starts at or past the end mark empty sets and become -1, which VoxelSetOf and the averages
  // below rely on.
  for (int32_t s = 1; s < SCULPT_VOXEL_SETS; ++s)
    if (io_.setStart[s] >= count_) io_.setStart[s] = -1;
  float sum[SCULPT_VOXEL_SETS][2] = {};
  int32_t members[SCULPT_VOXEL_SETS] = {};
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t set = VoxelSetOf(io_.setStart, i);
    LogPrint(LOG_SCULPTING_TARGET_VERTS, "i %u setSTartIndex %u setIndex %d", static_cast<uint32_t>(i),
             static_cast<uint32_t>(io_.setStart[set]), set);
    int32_t x = 0, y = 0;
    column(list()[i], &x, &y);
    sum[set][0] += static_cast<float>(x);
    sum[set][1] += static_cast<float>(y);
    ++members[set];
  }
  // A set without voxels is skipped, which avoids dividing by zero and leaves its average as the
  // caller passed it in.
  for (int32_t s = 0; s < SCULPT_VOXEL_SETS; ++s)
    if (members[s] > 0) {
      io_.setAverage[s][0] = sum[s][0] / static_cast<float>(members[s]);
      io_.setAverage[s][1] = sum[s][1] / static_cast<float>(members[s]);
    }
  for (int32_t i = count_; i < SCULPT_TARGET_VOXELS; ++i) list()[i] = -1;
  LogPrint(LOG_SCULPTING_TARGET_VERTS,
           "Num target verts found %d targetHeight %f fromHeight %f setstartIndices 0 1 2 %d %d %d avg target pos 0 1 2 "
           "%f %f, %f %f, %f %f ",
           count_, d(io_.targetHeight), d(io_.fromHeight), io_.setStart[0], io_.setStart[1], io_.setStart[2],
           d(io_.setAverage[0][0]), d(io_.setAverage[0][1]), d(io_.setAverage[1][0]), d(io_.setAverage[1][1]),
           d(io_.setAverage[2][0]), d(io_.setAverage[2][1]));
  return count_;
}

}  // namespace

// ---- the choice --------------------------------------------------------------------------------------

int32_t SetTargetVerts(const TargetVertsRequest& request, TargetVertsChoice& choice) {
  // Without a patch or a usable grid the choice is still left in a defined state, with every voxel
  // -1 and the later sets absent, so a caller can read it after a 0.
  if (!request.patch || request.width <= 0 || request.cells <= 0 || request.cells > SCULPT_TOOL_CELLS_MAX) {
    LogPrint(LOG_SCULPTING, "SetTargetVerts: no patch or a grid of %d cells (width %d); nothing chosen", request.cells,
             request.width);
    for (int32_t& v : choice.voxels) v = -1;
    choice.setStart[0] = 0;
    choice.setStart[1] = choice.setStart[2] = -1;
    return 0;
  }
  Chooser chooser(request, choice);
  return chooser.run();
}

float SculptColumnHeight(int32_t x, int32_t y, const VertexAdjustmentPatch* patch) {
  float h = TARGET_HEIGHT_SCULPTING != 0.0f ? GetVoxelTargetHeight(x, y) : GetVoxelHeight(x, y);
  float original = 0.0f;
  // Where the patch knows the column, its original height replaces the map's, so land already
  // moved by the current drag does not alter what is chosen next.
  if (patch && patch->GetOriginalHeight(x, y, &original)) h = original;
  return h;
}

float WrongHeightDiff(float h, float from, float target, bool patchInitialised) {
  const float c = static_cast<float>(GetCliffLevel());
  // At the target already, or on its far side from the from height, so moving the column would
  // undo the drag's direction. Raising from 4 to 6, a column at 7 gives -1.
  if (h == target || (from < target && h > target) || (from > target && h < target)) return -1.0f;
  if (h < target) {
    // Within one cliff level of the target is a fit: with level 1 and target 6, a height of 5
    // gives 0. A height of 3 is out once the patch is set up, and before that it counts as a
    // distance that lowers the score.
    if (h + c >= target) return 0.0f;
    return patchInitialised ? -1.0f : (target - h) + c;
  }
  if (h - c <= target) return 0.0f;
  return patchInitialised ? -1.0f : (h - c) - target;
}

int32_t SculptStepClass(float target, float height) {
  const float c = static_cast<float>(GetCliffLevel());
  // The move is limited to one cliff level first. With level 3, target 5 and height 2 it is 3
  // layers, class 1; from height 4 it is 1 layer, class 2. At cliff level 1 the answer is
  // therefore 2 for any height.
  const float t = std::clamp(target, height - c, height + c);
  return std::fabs(roundHalfUp(t - height)) > 1.0f ? 1 : 2;
}

bool IsValidSculptTarget(int32_t x, int32_t y) {
  // Without a game state the time and allegiance are taken as 0 and the influence test below
  // applies.
  const float totalMs = G ? G->totalTime * 1000.0f : 0.0f;
  if (IsGemAtLevel(x, y, static_cast<int32_t>(GetVoxelHeight(x, y)))) {
    LogPrint(LOG_SCULPTING, "Set target verts Sculpt avoided gem");
    TrackMetric("progress:sculpt::sculptAvoidedGem", totalMs, 0);
    return false;
  }
  const int32_t local = G ? G->playerAllegiance : 0;
  if (IsNearRivalAbode(x, y, static_cast<int32_t>(RIVAL_HOUSE_AVOID_PADDING), local)) {
    LogPrint(LOG_SCULPTING, "Set target verts Sculpt avoided rival house");
    TrackMetric("progress:sculpt::sculptAvoidedRivalHouse", totalMs, 0);
    return false;
  }
  // The low flag bit lifts the influence limit only; gems and rival houses have been ruled out by
  // then.
  const bool ooiSculpt = G && (G->objectOfInterestFlags & 1) != 0;
  if (!ooiSculpt && !IsInInfluence(x, y)) {
    LogPrint(LOG_SCULPTING, "Set target verts Sculpt avoided outside influence");
    return false;
  }
  return true;
}

// True only if all four edge neighbours are strictly on the near side of the target. Raising to 5
// among neighbours at 4, 4, 4 and 4 leaves a spike; one neighbour at 5 is enough to prevent it.
bool WouldCreateNipple(int32_t x, int32_t y, bool up, float target, const VertexAdjustmentPatch* patch) {
  static constexpr int32_t kEdges[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const auto& o : kEdges) {
    const int32_t nx = x + o[0], ny = y + o[1];
    float n = GetVoxelHeight(nx, ny);
    float original = 0.0f;
    if (patch && patch->GetOriginalHeight(nx, ny, &original)) n = original;
    if (up ? !(n < target) : !(n > target)) return false;
  }
  return true;
}

bool WouldCreateCliff(int32_t x, int32_t y, float target, const VertexAdjustmentPatch* patch) {
  static constexpr int32_t kEdges[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  const float s = SculptColumnHeight(x, y, patch);
  for (const auto& o : kEdges) {
    const float n = SculptColumnHeight(x + o[0], y + o[1], patch);
    const float now = roundHalfUp(std::fabs(n - s)), after = roundHalfUp(std::fabs(n - target));
    // Counts only a step that is there already and would grow: moving 3 to 4 beside a 2 takes it
    // from 1 to 2. A level neighbour is ignored, and beside a 5 the step shrinks.
    if (now != 0.0f && now < after) return true;
  }
  return false;
}

bool ChooseFromAndTargetHeights(float givenFrom, float givenTarget, float dotProduct, float h, bool patchInitialised,
                                float* from, float* target, uint8_t* up, float* bestScore) {
  const float c = static_cast<float>(GetCliffLevel());
  // The target is pulled to within one cliff level of this column: height 3, target 6 and level 1
  // give 4.
  const float level = std::clamp(givenTarget, h - c, h + c);
  const bool candidateUp = h < givenTarget;
  float score = (h == givenFrom && level == givenTarget) ? dotProduct * VOX_ADJUST_STAY_AS_INPUT_FAC
                                                          : dotProduct - VOX_ADJUST_AVOID_CLIFF_DP_NEGATE;
  // A negative score is lifted to 0.01, so against a best score of 0 the first candidate is still
  // accepted by score, while any better one replaces it.
  if (score < 0.0f) score = 0.01f;
  LogPrint(LOG_SCULPTING_TARGET_VERTS, " effectiveHeightAdjustDP  %f and bestDp %f", d(score), d(*bestScore));
  if (!(score > *bestScore)) return false;
  // Once the patch is set up, a column behind the given from height is refused: lower when
  // raising, higher when lowering. The outputs are then left untouched.
  if (patchInitialised && (*up ? h < givenFrom : givenFrom < h)) return false;
  *from = h;
  *up = candidateUp ? 1 : 0;
  *target = level;
  *bestScore = score;
  LogPrint(LOG_SCULPTING_TARGET_VERTS, " setting fromHeight %f and targetHeight %f", d(*from), d(*target));
  return true;
}

// ---- grid and direction helpers ----------------------------------------------------------------------

int32_t QuantiseDirection(float component) {
  const int32_t sign = component < 0.0f ? -1 : 1;
  const float magnitude = std::fabs(component);
  // Gives each axis a weight from -2 to 2: 0.95 becomes 2, -0.3 becomes -1 and 0.05 becomes 0.
  if (magnitude >= 0.707f) return 2 * sign;
  if (magnitude >= 0.1f) return sign;
  return 0;
}

int32_t CellToGridIndex(float originX, float originY, int32_t x, int32_t y, int32_t width) {
  // Row by row from the origin: with origin (10, 5) and width 9, cell (12, 7) is 9 * 2 + 2 = 20.
  // No range test is made, so a cell outside the grid must be caught by the caller.
  return width * static_cast<int32_t>(static_cast<float>(y) - originY) +
         static_cast<int32_t>(static_cast<float>(x) - originX);
}

int32_t VoxelSetOf(const int32_t* setStart, int32_t i) {
  // The last set is tested first, because an index past its start is past the earlier start too.
  // With starts 0, 2, 4, index 3 is in set 1 and index 4 in set 2.
  if (setStart[2] != -1 && i >= setStart[2]) return 2;
  if (setStart[1] != -1 && i >= setStart[1]) return 1;
  return 0;
}

int32_t GetCliffLevel() { return gTargetVerts.cliffLevel; }
// Kept at 1 or more: 0 would pin each clamped target to the column's own height, and a negative
// level would hand std::clamp its bounds the wrong way round.
void SetCliffLevel(int32_t level) { gTargetVerts.cliffLevel = level < 1 ? 1 : level; }
