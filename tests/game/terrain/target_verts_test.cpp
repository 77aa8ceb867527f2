// The choice of a drag's target voxels on land laid in the voxel map: the edge neighbour and corner
// taken along the drag (and the relaxed second try), what is never chosen (gems, rival houses,
// outside influence) and why a lone column is refused, cliffs and their 3 x 3 block, the extra
// sets and the belief they need, the height rules, the grid helpers, and the sculpt's belief cost.
#include "terrain/target_verts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/world.h"
#include "settlements/wallet.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/sculpt_cost.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

namespace {

// Flat land at 20 leaves one layer up or down as the smallest sculpt, so most cases below go from
// 20 to 21.
constexpr int32_t kLand = 20;
// A cell's index is its column plus 7 times its row, so F + 1 is the next column in x and F + kW
// the next row in y.
constexpr int32_t kW = 7;
constexpr float kGrab[2] = {100.0f, 100.0f};  // the grab point, on a whole column

// A drag from the grab point along a map direction (yaw 0, so screen and map directions agree),
// with the tool grid placed and its cell directions filled as the snapper does.
struct Drag {
  // The request and the choice belong to one drag. choose() writes its result into c, so a second
  // try on the same land builds a new Drag.
  TargetVertsRequest q{};
  TargetVertsChoice c{};
  float dirs[kW * kW][2] = {};
  int32_t F = 0;

  Drag(float dx, float dy, float from, float target, float length = 1.0f, const float* kFrom = kGrab) {
    const float n = std::sqrt(dx * dx + dy * dy);
    dx /= n;
    dy /= n;
    const int32_t qx = QuantiseDirection(dx), qy = QuantiseDirection(dy);
    // The grid is pushed up to two cells along the drag, so it covers more land ahead of the grab
    // point than behind. For a drag along x, qx is 2 and qy is 0: the origin is (99, 97) and the
    // columns run from 99 to 105.
    q.origin[0] = kFrom[0] + static_cast<float>(qx - 3);
    q.origin[1] = kFrom[1] + static_cast<float>(qy - 3);
    // F is the grab point's own cell. 24 is the middle of the 7 x 7 grid and the push is taken off
    // again: along x, F is 24 - 2 = 22, which is column 1 of row 3, so (99 + 1, 97 + 3) gives
    // (100, 100).
    F = 24 - qx - kW * qy;
    for (int32_t i = 0; i < kW * kW; ++i) {
      const float vx = q.origin[0] + static_cast<float>(i % kW) - kFrom[0];
      const float vy = q.origin[1] + static_cast<float>(i / kW) - kFrom[1];
      const float s = std::sqrt(vx * vx + vy * vy);
      // The grab point's own cell has no direction. It gets zeros instead of a division by zero.
      dirs[i][0] = s > 0 ? vx / s : 0.0f;
      dirs[i][1] = s > 0 ? vy / s : 0.0f;
    }
    for (int k = 0; k < 2; ++k) q.startMap[k] = q.fromVertex[k] = kFrom[k];
    // The length scales only the current point, not screenDragDir. A length of 0 is a still drag,
    // and a negative one puts the pointer behind the start.
    q.currentMap[0] = kFrom[0] + dx * length;
    q.currentMap[1] = kFrom[1] + dy * length;
    q.screenDragDir[0] = dx;
    q.screenDragDir[1] = dy;
    q.width = kW;
    q.cells = kW * kW;
    // This points into the Drag itself, so a copy's request would still read the first object's
    // array. Pass a Drag by reference, or copy out only c.
    q.cellDirs = dirs;
    q.fromIndex = F;
    q.setAllowed[0] = 1;
    q.patch = &gVertexAdjustmentPatches[0];
    c.fromHeight = from;
    c.targetHeight = target;
    c.up = target > from ? 1 : 0;
    // 0 is a valid cell index, so -1 has to mark an empty slot. The tests read the slot after the
    // last voxel to see that nothing more was written.
    std::fill(std::begin(c.voxels), std::end(c.voxels), -1);
  }
  int32_t choose(bool relaxed = false) {
    q.relaxed = relaxed;
    return SetTargetVerts(q, c);
  }
  std::vector<int32_t> chosen(int32_t n) const { return std::vector<int32_t>(c.voxels, c.voxels + n); }
  // The cell of a map column.
  int32_t cell(int32_t x, int32_t y) const { return CellToGridIndex(q.origin[0], q.origin[1], x, y, kW); }
};

class TargetVerts : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    G->cameraYaw = 0.0f;
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 300, 300, kLand);
    // Every cell counts as inside influence unless a test answers otherwise, so a refusal
    // elsewhere has another cause.
    world().fakes().answer("IsInInfluence", 1);
    world().fakes().quiet("IsInInfluence");
  }
};

TEST_F(TargetVerts, AlongXTheLoneEdgeNeighbourIsRefusedAndTheRelaxedTryTakesItWithItsCorner) {
  Drag drag(1, 0, kLand, kLand + 1);
  EXPECT_EQ(drag.choose(), 0) << "F+1 alone would stand above all four neighbours";
  EXPECT_EQ(logLines("becaues it would create a nipple"), 1);
  EXPECT_EQ(drag.c.setStart[0], -1);

  Drag relaxed(1, 0, kLand, kLand + 1);
  ASSERT_EQ(relaxed.choose(true), 2);
  // F is 22 here, so these are cells 23 and 30, the columns (101, 100) and (101, 101). Their mean
  // is the (101, 100.5) expected below.
  EXPECT_EQ(relaxed.chosen(2), (std::vector<int32_t>{relaxed.F + 1, relaxed.F + kW + 1}));
  EXPECT_EQ(relaxed.c.voxels[2], -1);
  EXPECT_EQ(relaxed.c.targetHeight, kLand + 1);
  EXPECT_EQ(relaxed.c.fromHeight, kLand);
  EXPECT_EQ(relaxed.c.up, 1);
  EXPECT_EQ(relaxed.c.setStart[1], -1) << "both voxels are set 1";
  EXPECT_FLOAT_EQ(relaxed.c.setAverage[0][0], 101.0f);
  EXPECT_FLOAT_EQ(relaxed.c.setAverage[0][1], 100.5f);
}

TEST_F(TargetVerts, ADiagonalDragTakesItsCornerAndTheFirstForwardEdgeNeighbour) {
  Drag drag(1, 1, kLand, kLand + 1);
  // Both components are about 0.707 and quantise to 2, so F is 24 - 2 - 14 = 8 and the corner is
  // cell 16. The edge neighbour is stored first and the corner second.
  ASSERT_EQ(drag.choose(), 2);
  EXPECT_EQ(drag.c.voxels[1], drag.F + kW + 1) << "the corner along the drag";
  EXPECT_EQ(drag.c.voxels[0], drag.F + 1) << "F+W, with the same dot product, does not replace it";
}

TEST_F(TargetVerts, ALoneColumnIsTakenWhenANeighbourAlreadyStandsAtTheTarget) {
  // Column (101, 99) touches (101, 100), so raising the latter to 21 no longer leaves it standing
  // alone. The raised column is at the target already and is not chosen itself.
  SetStreamedColumnHeight(101, 99, kLand + 1);
  Drag drag(1, 0, kLand, kLand + 1);
  ASSERT_EQ(drag.choose(), 1);
  EXPECT_EQ(drag.c.voxels[0], drag.cell(101, 100));
  EXPECT_EQ(drag.c.setStart[0], 0);
}

TEST_F(TargetVerts, GemsRivalHousesAndLandOutsideInfluenceAreNeverChosen) {
  testsupport::GameFakes& fakes = world().fakes();
  struct Case {
    const char* line;
    // The hazards stay in place for the cases after them, which is why each case has its own row.
    void (*hazard)(testsupport::GameFakes&);
  };
  // Each case on a row of its own (y = 40, 80, 120), the hazard on the column ahead of the grab point.
  const Case cases[] = {
      {"Set target verts Sculpt avoided gem",
       [](testsupport::GameFakes&) {
         // The gem is laid in both the voxel layer and the data layer, at the height of the
         // ground.
         SetVoxelLayerValue(VOXEL_GEM, 101, 40, kLand);
         DataChunkSet(LAYER_GEMS, 101, 40, 1.0f);
       }},
      {"Set target verts Sculpt avoided rival house",
       [](testsupport::GameFakes& f) {
         // A rival's 2 x 2 house four columns ahead: the padding of 3 reaches column 101.
         ASSERT_NE(G->abodes.Allocate(), nullptr);
         f.answer("AbodeOwner", 1);
         f.answer("AbodeFootprintSize", 2);
         f.answer("AbodeBuildingX", 105.0);
         f.answer("AbodeBuildingY", 80.0);
       }},
      {"Set target verts Sculpt avoided outside influence",
       [](testsupport::GameFakes& f) {
         // The limit at y = 110 keeps the two earlier rows inside influence. In row 120 the corner
         // (101, 121) is refused together with (101, 120).
         f.answerWith("IsInInfluence", [](const std::vector<double>& a) {
           return a.at(0) == 101 && a.at(1) >= 110 ? 0.0 : 1.0;
         });
       }},
  };
  float row = 40.0f;
  for (const Case& c : cases) {
    const float grab[2] = {100.0f, row};
    const int32_t y = static_cast<int32_t>(row);
    row += 40.0f;
    SetStreamedColumnHeight(101, y - 1, kLand + 1);  // F+1 alone would otherwise be taken
    // The control has to run before the hazard is laid. It shows that the column is taken without
    // it, so the later 0 comes from the hazard and not from the land.
    Drag control(1, 0, kLand, kLand + 1, 1.0f, grab);
    ASSERT_EQ(control.choose(), 1) << c.line;
    c.hazard(fakes);
    Drag drag(1, 0, kLand, kLand + 1, 1.0f, grab);
    const int32_t n = drag.choose();
    const int32_t relaxedN = Drag(1, 0, kLand, kLand + 1, 1.0f, grab).choose(true);
    for (int32_t i = 0; i < n; ++i) EXPECT_NE(drag.c.voxels[i], drag.cell(101, y)) << c.line;
    EXPECT_EQ(n, 0) << c.line;
    EXPECT_EQ(relaxedN, 0) << c.line << ": the corners left are lone or refused too";
    EXPECT_GE(logLines(c.line), 1) << c.line;
  }
}

TEST_F(TargetVerts, CliffsNeedACliffLevelAndThenTakeTheWholeBlock) {
  Drag low(1, 0, kLand, kLand + 2);
  EXPECT_EQ(low.choose(), 0) << "cliff level 1: two layers away is too far for every neighbour";
  EXPECT_EQ(Drag(1, 0, kLand, kLand + 2).choose(true), 0);

  // A cliff level of 6 leaves room for the three layers from 20 to 23, where the level of 1 above
  // did not allow two.
  SetCliffLevel(6);
  Drag cliff(1, 0, kLand, kLand + 3);
  ASSERT_EQ(cliff.choose(), 9);
  // The comparison includes the order: dx is the outer loop and dy the inner. With F = 22 the
  // block is 14, 21, 28, 15, 22, 29, 16, 23, 30, so the grab cell itself is part of it.
  std::vector<int32_t> block;
  for (int32_t dx = -1; dx <= 1; ++dx)
    for (int32_t dy = -1; dy <= 1; ++dy) block.push_back(cliff.F + dx + kW * dy);
  EXPECT_EQ(cliff.chosen(9), block);
  EXPECT_EQ(cliff.c.setStart[1], -1);
  EXPECT_EQ(cliff.c.setStart[2], -1);
  EXPECT_EQ(cliff.c.targetHeight, kLand + 3);
  EXPECT_EQ(cliff.c.fromHeight, kLand);
}

TEST_F(TargetVerts, ExtraSetsNeedTheBeliefTheyWouldCost) {
  EXTRA_VOX_PULLOUT_SET_2 = 1.0f;
  EXTRA_VOX_PULLOUT_SET_3 = 1.0f;
  const auto choose = [](int64_t belief) {
    // The wallet is emptied first, so the second run has exactly 10 and not what the first one
    // left.
    ResetWallet();
    ChangeBeliefRaw(belief);
    Drag drag(1, 0, kLand, kLand + 1);
    drag.q.setAllowed[1] = drag.q.setAllowed[2] = 1;
    const int32_t n = drag.choose();
    return std::make_pair(n, drag.c);
  };
  const auto [rich, ample] = choose(1000);
  ASSERT_GT(rich, 3);
  // setStart holds the index in voxels where a set begins. Set 1 fills slots 0 and 1, so set 2
  // begins at 2.
  EXPECT_EQ(ample.setStart[1], 2) << "set 1 is the edge neighbour and its corner";
  EXPECT_GT(ample.setStart[2], ample.setStart[1]) << "set 3 follows set 2";
  EXPECT_LT(ample.setStart[2], rich);
  EXPECT_GT(ample.setAverage[1][0], ample.setAverage[0][0]) << "set 2 lies further along the drag";

  const auto [poor, cut] = choose(10);  // set 1 costs about 8, the first voxel of set 2 takes it past 10
  EXPECT_EQ(poor, 2);
  // A set that gets no voxel keeps no start, and set 3 is not laid without set 2 even though it is
  // allowed.
  EXPECT_EQ(cut.setStart[1], -1);
  EXPECT_EQ(cut.setStart[2], -1);
  EXPECT_EQ(cut.voxels[2], -1);
}

TEST_F(TargetVerts, AVoxelBeyondTheTargetOrTooFarFromItIsTheWrongHeight) {
  struct Case {
    float h, from, target;
    bool initialised;
    // -1 means the voxel can't be used, 0 that its height fits, and a positive value how badly it
    // misses. With cliff level 1, a height of 19 for target 21 gives (21 - 19) + 1 = 3, and 23
    // gives (23 - 1) - 21 = 1. Once initialised, those two misses become -1.
    float wrong;
  };
  const Case cases[] = {
      {21, 20, 21, false, -1}, {22, 20, 21, false, -1}, {18, 21, 20, false, -1},  // there, or beyond it
      {20, 20, 21, false, 0},  {22, 22, 21, false, 0},                            // within the cliff level
      {19, 20, 21, false, 3},  {19, 20, 21, true, -1},                            // (t - h) + c
      {23, 22, 21, false, 1},  {23, 22, 21, true, -1},                            // (h - c) - t
  };
  for (const Case& c : cases)
    EXPECT_EQ(WrongHeightDiff(c.h, c.from, c.target, c.initialised), c.wrong)
        << c.h << " from " << c.from << " to " << c.target;
  // In these cases 2 stands for a move of one layer and 1 for a longer one, judged after the clamp
  // to the cliff level and the rounding.
  EXPECT_EQ(SculptStepClass(21, 20), 2);
  EXPECT_EQ(SculptStepClass(23, 20), 2) << "cliff level 1 clamps the move to one layer";
  SetCliffLevel(3);
  EXPECT_EQ(SculptStepClass(23, 20), 1);
  EXPECT_EQ(SculptStepClass(18.5f, 20), 2) << "halves round up: -1.5 is -1";
  EXPECT_EQ(SculptStepClass(18.4f, 20), 1) << "-1.6 is -2";
}

TEST_F(TargetVerts, FromAndTargetFollowTheBestScoredVoxel) {
  SetCliffLevel(3);
  // These values carry over from call to call, so the order of the calls matters: each candidate
  // has to beat the best score left by the one before.
  float from = 20, target = 21, best = 0;
  uint8_t up = 1;
  EXPECT_TRUE(ChooseFromAndTargetHeights(20, 21, 0.8f, 20, false, &from, &target, &up, &best));
  EXPECT_FLOAT_EQ(best, 0.8f * 1.3f) << "keeping the given heights earns the stay factor";
  EXPECT_FALSE(ChooseFromAndTargetHeights(20, 21, 0.9f, 19, false, &from, &target, &up, &best))
      << "0.9 - 0.2 does not beat it";
  // 1.5 - 0.2 = 1.3 beats the 1.04 from the first call, so the from height moves to 19 while the
  // target stays at 21.
  EXPECT_TRUE(ChooseFromAndTargetHeights(20, 21, 1.5f, 19, false, &from, &target, &up, &best));
  EXPECT_EQ(from, 19);
  EXPECT_EQ(target, 21);
  // With best back at 0 any positive score would win, so the refusal below can only come from the
  // height rule.
  best = 0;
  EXPECT_FALSE(ChooseFromAndTargetHeights(20, 21, 1.0f, 19, true, &from, &target, &up, &best))
      << "once the patch runs, a voxel below the from height is not taken when raising";
  best = 0;
  EXPECT_TRUE(ChooseFromAndTargetHeights(20, 26, -0.5f, 20, false, &from, &target, &up, &best));
  EXPECT_FLOAT_EQ(best, 0.01f) << "a negative score still counts as a little";
  // 26 is six layers above 20, and the cliff level of 3 stops it at 20 + 3.
  EXPECT_EQ(target, 23) << "the cliff level clamps the target";
}

TEST_F(TargetVerts, NipplesAndCliffsAreJudgedOnTheHeightsBeforeTheSculpt) {
  EXPECT_TRUE(WouldCreateNipple(50, 50, true, kLand + 1, nullptr));
  // The flag gives the direction of the sculpt. When lowering, only a column left below its
  // neighbours counts, so 21 passes and the pit at 19 does not.
  EXPECT_FALSE(WouldCreateNipple(50, 50, false, kLand + 1, nullptr));
  EXPECT_TRUE(WouldCreateNipple(50, 50, false, kLand - 1, nullptr));
  SetStreamedColumnHeight(50, 51, kLand + 1);
  EXPECT_FALSE(WouldCreateNipple(50, 50, true, kLand + 1, nullptr));
  // While the tool's patch moves the neighbour, its height before the sculpt counts.
  VertexAdjustmentPatch& patch = gVertexAdjustmentPatches[0];
  patch.Init(50, 50, true, kLand, kLand + 1);
  patch.m_inactive = 0;
  // The patch now remembers 20 as the height of (50, 51) before the sculpt. The map still says 21,
  // which on its own would allow the raise, as the check above shows.
  ASSERT_TRUE(patch.VertAdjusted(50, 51, kLand, kLand + 0.5f, true));
  EXPECT_TRUE(WouldCreateNipple(50, 50, true, kLand + 1, &patch)) << "the neighbour stood at 20 before the sculpt";
  // The patch is a global that the drags use as well, so it is cleared before the cliff checks.
  patch.Reset(true);

  SetStreamedColumnHeight(60, 61, kLand + 1);
  EXPECT_TRUE(WouldCreateCliff(60, 60, kLand - 1, nullptr)) << "a step of 1 would become 2";
  EXPECT_FALSE(WouldCreateCliff(60, 60, kLand + 1, nullptr));
  // Lowering to 19 only turns a step of 0 into a step of 1. At (60, 60) there was a step of 1
  // already.
  EXPECT_FALSE(WouldCreateCliff(70, 70, kLand - 1, nullptr)) << "flat neighbours are no step yet";
}

TEST_F(TargetVerts, AStillDragChoosesNothingAndChangesNothing) {
  Drag drag(1, 0, kLand, kLand + 1, 0.0f);
  // The 7 is a marker: it survives only if the call returns before it clears or writes the voxel
  // list.
  drag.c.voxels[5] = 7;
  EXPECT_EQ(drag.choose(), 0);
  EXPECT_EQ(drag.c.voxels[5], 7);
  EXPECT_EQ(logLines("No distance, cannot get vector"), 1);
  // The pointer lies at (99, 100) while the drag direction still points to +x, so the length
  // measured along the drag is -1.
  Drag back(1, 0, kLand, kLand + 1, -1.0f);
  EXPECT_EQ(back.choose(), 0) << "a drag behind the start has no length along it";

  Drag broken(1, 0, kLand, kLand + 1);
  broken.q.patch = nullptr;
  EXPECT_EQ(broken.choose(), 0);
  EXPECT_EQ(broken.c.voxels[0], -1);
}

TEST(GridHelpers, QuantiseDirectionAndTheGridIndexRoundTrip) {
  // The pairs lie close to both limits: 0.7 gives 1 but 0.707 gives 2, so a 45 degree drag pushes
  // the grid by two on both axes. Negative values mirror this.
  const std::pair<float, int32_t> quantised[] = {{1.0f, 2},   {0.707f, 2},  {0.7f, 1},   {0.1f, 1}, {0.09f, 0},
                                                 {0.0f, 0},   {-0.05f, 0},  {-0.1f, -1}, {-0.7f, -1},
                                                 {-0.707f, -2}, {-1.0f, -2}};
  for (const auto& [component, q] : quantised) EXPECT_EQ(QuantiseDirection(component), q) << component;

  const float origin[2] = {97.0f, 51.0f};
  for (int32_t i = 0; i < 49; ++i) {
    int32_t x = 0, y = 0;
    GridIndexToCell(origin[0], origin[1], i, &x, &y, 7);
    EXPECT_EQ(CellToGridIndex(origin[0], origin[1], x, y, 7), i);
  }
  int32_t x = 0, y = 0;
  // Index 8 is column 1 of row 1, so 97 + 1 = 98 and 51 + 1 = 52. Rounding the origin would give
  // 99 and 53.
  GridIndexToCell(97.9f, 51.9f, 8, &x, &y, 7);
  EXPECT_EQ(x, 98) << "the origin is truncated to whole columns";
  EXPECT_EQ(y, 52);

  const int32_t starts[3] = {0, 2, 4};
  const int32_t noSet3[3] = {0, 3, -1};
  EXPECT_EQ(VoxelSetOf(starts, 1), 0);
  EXPECT_EQ(VoxelSetOf(starts, 3), 1);
  EXPECT_EQ(VoxelSetOf(starts, 5), 2);
  // The -1 has to be read as a missing set. Compared as a plain number, index 9 would lie past it
  // and land in set 3.
  EXPECT_EQ(VoxelSetOf(noSet3, 9), 1);
}

// The price comes from the two heights and the tunables, so these tests lay no land and create no
// world.
class SculptCost : public testsupport::GameTest {};

TEST_F(SculptCost, AStepCostsItsHeightsPriceAndMultiStepMovesCostMore) {
  // Raising from the water level by one: the above-water price line integrated over the step.
  EXPECT_NEAR(SculptBeliefCost(19, 20, 0), 4.0f + 2.0f / 44.0f, 1e-3f);
  EXPECT_EQ(SculptBeliefCost(20, 19, 0), SculptBeliefCost(19, 20, 0)) << "either direction";
  EXPECT_NEAR(SculptBeliefCost(0, 1, 0), 1.0f, 0.01f) << "the ocean floor's price";
  EXPECT_GT(SculptBeliefCost(0, 1, 0), 0.0f);
  // A move of three layers in one go is priced 1.375 times higher, which is divided out again
  // before the comparison with the single steps.
  const float three = SculptBeliefCost(30, 33, 0);
  const float steps = SculptBeliefCost(30, 31, 0) + SculptBeliefCost(31, 32, 0) + SculptBeliefCost(32, 33, 0);
  // The single steps each carry their half-step term; the whole move carries one.
  EXPECT_NEAR(three / 1.375f, steps - 2.0f / 44.0f, 1e-3f);

  Belief_required_per_SMART_sculpt_at_water_level = 8.0f;
  // The last argument picks the SMART price, now 8 at the water level against about 4 for the
  // ordinary one.
  EXPECT_GT(SculptBeliefCost(19, 20, 1), SculptBeliefCost(19, 20, 0));
  // Equal prices at both ends make a flat line: the plain sum, not infinity minus infinity.
  Belief_required_per_sculpt_at_highest_mountain = Belief_required_per_sculpt_at_water_level;
  // Heights below the water level use a price line of their own, so both ends are levelled: 30 to
  // 31 tests the upper line and 5 to 6 the lower.
  Belief_required_per_sculpt_at_ocean_floor = Belief_required_per_sculpt_at_water_level;
  EXPECT_FLOAT_EQ(SculptBeliefCost(30, 31, 0), 4.0f);
  EXPECT_FLOAT_EQ(SculptBeliefCost(5, 6, 0), 4.0f);
  // This comes last because it brings the price to 0, which would hide what the checks above
  // compare.
  BELIEF_FREE_SCULPTING = 1.0f;
  EXPECT_EQ(SculptBeliefCost(19, 20, 0), 0.0f);
}

}  // namespace
