// The drag's snapper on land laid in the voxel map under a camera looking straight down: a start
// that finds no target yet, progress against each set's drag length (and the jump without
// incremental drag), reversal locking a later set, the release rules set by set, the running cost,
// the cliff level from the unlocks, the grid placement and snap grid, and the pacing of the sets.
#include "terrain/voxel_snapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "input/camera.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "terrain/landsculpt.h"
#include "terrain/sculpt_cost.h"
#include "terrain/voxel_map.h"

namespace {

// The grab point lies exactly on a whole column, which makes it the from-voxel without rounding
// and gives that column a distance of zero.
constexpr int32_t kLand = 20;
constexpr float kGrab[2] = {100.0f, 100.0f};

class Snapper : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    G->cameraYaw = 0.0f;
    G->cameraZoom = 1.0f;
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    // Straight down on the grab point: screen x grows with map x, screen y shrinks as map y grows.
    const float eye[4] = {kGrab[0], kGrab[1], 40.0f, 0.0f}, focus[4] = {kGrab[0], kGrab[1], 0.0f, 0.0f};
    const float up[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    SetCameraView(eye, focus, up, 800.0f, 1.0f, 300.0f);
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 300, 300, kLand);
    testsupport::GameFakes& f = world().fakes();
    f.answerWith("GetLandHeight", [](const std::vector<double>& a) {
      return 0.3 * GetVoxelHeight(static_cast<int32_t>(std::floor(a.at(0))), static_cast<int32_t>(std::floor(a.at(1))));
    });
    // The whole map counts as inside the player's influence, so no start is turned down for its
    // place.
    f.answer("IsInInfluence", 1);
    for (const char* name : {"GetLandHeight", "IsInInfluence", "DirtyChunkVertsAround"}) f.quiet(name);
    ChangeBeliefRaw(1000);
    BindSculptingTools();
  }
  void TearDown() override {
    Landsculpt::BindTools(nullptr, nullptr);
    SculptTest::TearDown();
  }

  static RotationalMultiVoxelSnapper& tool(int i = 0) { return *GetSnapper(i); }
  // The point is projected at the height of the flat land, 6.0, whatever the land there has become
  // since.
  static void screenOf(float x, float y, float* out) { WorldToScreen(out, x, y, 0.3f * kLand); }

  // A raise by one at the grab point; the pointer pressed `held` seconds ago on the map point
  // (100.2, 100.5) and now `along` map units further along +x.
  bool start(RotationalMultiVoxelSnapper& t, float along, float held = 0.0f) {
    // The press is slightly off the grab point: 0.2 along the drag, and halfway between rows 100
    // and 101.
    const float startMap[4] = {kGrab[0] + 0.2f, kGrab[1] + 0.5f, 0.3f * kLand, 0.0f};
    const float current[4] = {startMap[0] + along, startMap[1], startMap[2], 0.0f};
    // The press is remembered on screen because drag and stretchTo measure from it; they must
    // follow a start.
    screenOf(startMap[0], startMap[1], startScreen_);
    // The pointer is always 10 pixels right of the press on screen, even when along is 0. The drag
    // thus has a screen direction before the map point has moved. Subtracting held makes the press
    // that much older.
    return t.Start(1, kLand + 1, true, startScreen_[0], startScreen_[1], startMap, startScreen_[0] + 10.0f,
                   startScreen_[1], current, kGrab[0], kGrab[1], GetGameTime() - held, false, kLand);
  }
  // The pointer `pixels` right of the press, the map point that far along +x.
  bool drag(RotationalMultiVoxelSnapper& t, float pixels) {
    // Pixels are turned into map units with the camera's own scale, so that the screen and map
    // positions handed to Continue describe one pointer. Both count from the press, not from the
    // previous move.
    const float map[4] = {kGrab[0] + 0.2f + pixels / pixelsPerUnit(), kGrab[1] + 0.5f, 0.3f * kLand, 0.0f};
    uint8_t secondary = 0;
    return t.Continue(map, startScreen_[0] + pixels, startScreen_[1], &secondary);
  }
  // Measures one map unit on screen. Looking straight down, the scale is the same everywhere at
  // one height, so any two neighbouring points serve.
  static float pixelsPerUnit() {
    float a[2], b[2];
    screenOf(0.0f, 0.0f, a);
    screenOf(1.0f, 0.0f, b);
    return b[0] - a[0];
  }
  // The progress of the cell (all cells cleared first).
  static float progressOf(RotationalMultiVoxelSnapper& t, int32_t cell) {
    uint8_t a = 0, b = 0;
    int32_t sets[SNAPPER_CELLS] = {};
    // GetDragProgress writes its results into the tool's m_targets, from which the cell is then
    // read; the other outputs are not needed here.
    EXPECT_TRUE(t.GetDragProgress(&a, &b, sets, 0));
    return t.m_targets[cell];
  }
  static int32_t cellOf(const RotationalMultiVoxelSnapper& t, int32_t x, int32_t y) {
    // Cells are numbered row by row in a grid seven wide. With the origin at (99, 97), column
    // (100, 100) is one across and three up: 3 x 7 + 1 = 22.
    return CellToGridIndex(t.m_gridOrigin[0], t.m_gridOrigin[1], x, y, SNAPPER_GRID_WIDTH);
  }
  // Marks the column of a cell as moved by the tool's patch, the fraction of its range as given.
  static void moved(RotationalMultiVoxelSnapper& t, int32_t cell, float fraction) {
    int32_t x = 0, y = 0;
    GridIndexToCell(t.m_gridOrigin[0], t.m_gridOrigin[1], cell, &x, &y, SNAPPER_GRID_WIDTH);
    // The patch keeps its own numbering, so the cell goes back to map coordinates before its entry
    // is looked up. A negative entry would mean a column outside the patch and must not be used as
    // an index.
    const int32_t e = VertexPatchEntry(*t.m_patch, x, y);
    ASSERT_GE(e, 0);
    t.m_patch->m_hDiffApplied[e] = fraction;
    t.m_patch->m_fracRangeApplied[e] = fraction;
  }

  float startScreen_[2] = {};
};

TEST_F(Snapper, TheCameraShowsMapXToTheRightAndMapYUpTheScreen) {
  float o[2], x[2], y[2];
  screenOf(100, 100, o);
  screenOf(101, 100, x);
  screenOf(100, 101, y);
  EXPECT_GT(x[0], o[0] + 1.0f);
  EXPECT_NEAR(x[1], o[1], 1e-3f);
  EXPECT_LT(y[1], o[1] - 1.0f);
}

TEST_F(Snapper, AStartWithoutTargetsStillEngagesAndALaterMoveFindsThem) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 0.0f)) << "the map point has not moved along the drag yet";
  EXPECT_TRUE(t.m_engaged);
  EXPECT_FALSE(t.m_targetsChosen);
  // Finding no target is logged but does not fail the start; the tool stays engaged and looks
  // again on later moves.
  EXPECT_EQ(logLines("Sculpt noSuitableTargetVoxel failed"), 1);
  EXPECT_EQ(t.m_gridOrigin[0], 99.0f) << "the grid reaches two cells along the drag";
  EXPECT_EQ(t.m_fromIndex, 22);

  ASSERT_TRUE(drag(t, 20.0f));
  ASSERT_TRUE(t.m_targetsChosen);
  // The first set is the next pair of columns along +x, one on each side of the press at y 100.5.
  EXPECT_EQ(t.m_targetVoxelCount, 2);
  EXPECT_EQ(t.m_targetVoxels[0], cellOf(t, 101, 100));
  EXPECT_EQ(t.m_targetVoxels[1], cellOf(t, 101, 101));
  EXPECT_GT(t.m_maxDragScreenDist[0], 0.0f);

  // A second drag released before any move found targets settles nothing.
  RotationalMultiVoxelSnapper& other = tool(1);
  ASSERT_TRUE(start(other, 0.0f));
  other.EndSculpt(kGrab[0], kGrab[1]);
  EXPECT_EQ(other.m_targetVoxelCount, 0);
  for (float target : other.m_targets) EXPECT_EQ(target, 0.0f);
  // With no land to settle, the tool must free itself within a few updates.
  for (int i = 0; i < 10 && !other.IsFree(); ++i) other.Update();
  EXPECT_TRUE(other.IsFree());
  EXPECT_EQ(GetVoxelHeight(101, 100), kLand);
}

TEST_F(Snapper, ASetCompletesAtItsDragLengthOrJumpsWithoutIncrementalDrag) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 1.0f));
  ASSERT_TRUE(t.m_targetsChosen);
  const int32_t cell = t.m_targetVoxels[0];
  const float m = t.m_maxDragScreenDist[0];
  struct Case {
    float incremental, fraction, progress;
  };
  // With incremental drag, progress is the dragged share of the length, capped at 1: 1.6 lengths
  // still give 1. Without it, the set stays at 0 and then jumps to 1 somewhere between 0.39 and
  // 0.41 of the length.
  for (const Case& c : {Case{1, 0.5f, 0.5f}, Case{1, 1.0f, 1.0f}, Case{1, 1.6f, 1.0f}, Case{0, 0.39f, 0.0f},
                        Case{0, 0.41f, 1.0f}}) {
    ALLOW_INCREMENTAL_DRAG = c.incremental;
    // Each drag counts from the press, so the cases do not add up.
    ASSERT_TRUE(drag(t, c.fraction * m));
    EXPECT_NEAR(progressOf(t, cell), c.progress, 1e-3f) << c.fraction << " of the length, incremental " << c.incremental;
  }
}

TEST_F(Snapper, ReversingEarlyLocksTheLaterSetWhileSetOneFollows) {
  EXTRA_VOX_PULLOUT_SET_2 = 1.0f;
  RotationalMultiVoxelSnapper& t = tool();
  // The press is a quarter of a second old and the extra pull-out setting is on; the next lines
  // check that a second set was allowed and found before the test relies on it.
  ASSERT_TRUE(start(t, 1.0f, 0.25f));
  ASSERT_TRUE(t.m_set2Allowed);
  ASSERT_EQ(t.m_setStart[1], 2);
  ASSERT_GT(t.m_targetVoxelCount, 2);
  // m_setStart holds each set's first position in the target list, so with set 2 starting at 2,
  // entries 0 and 1 are set 1.
  const int32_t first = t.m_targetVoxels[0], second = t.m_targetVoxels[2];
  const float m1 = t.m_maxDragScreenDist[1];
  ASSERT_TRUE(drag(t, 0.3f * m1));
  EXPECT_NEAR(progressOf(t, second), 0.3f, 1e-3f);
  // Two pixels back are enough to count as a reversal. Set 2 drops from 0.3 to 0 at once, while
  // set 1 keeps following the pointer.
  ASSERT_TRUE(drag(t, 0.3f * m1 - 2.0f));
  EXPECT_TRUE(t.m_directionSwitched);
  EXPECT_TRUE(t.m_setLocked[1]);
  EXPECT_EQ(progressOf(t, second), 0.0f);
  EXPECT_NEAR(progressOf(t, first), std::fmin(1.0f, (0.3f * m1 - 2.0f) / t.m_maxDragScreenDist[0]), 1e-3f);
  // This is set 2's full length, which would give it a progress of 1 were it not locked.
  ASSERT_TRUE(drag(t, m1));
  EXPECT_FALSE(t.m_directionSwitched) << "forward again";
  EXPECT_EQ(progressOf(t, second), 0.0f) << "locked for the rest of the sculpt";
}

TEST_F(Snapper, TheReleaseSettlesEachSetForwardOrBack) {
  struct Case {
    const char* name;
    float along, previous;  // drag length now and one move before (set 1 completes at 100)
    float velocity;         // of the land
    float frac1, frac2;     // first voxels of sets 1 and 2
    bool lockSet3;
    float set1, set2, set3;  // settled: 1 forward, 0 back
  };
  // Set 1's length is 100, so drag lengths read as percentages. A pointer at rest keeps set 1 at
  // 40 and gives it up at 20; going back by as little as 0.0015 gives it up even at 50, but not at
  // 120, beyond 110. A set that is done takes the next one with it, and a nearly done one stays
  // despite a move back. Moving land overrules the pointer in both directions.
  const Case cases[] = {
      {"still after a move forward", 50, 40, 0, 0.5f, 0, false, 1, 0, 0},
      {"moved back", 50, 50.0015f, 0, 0.5f, 0, false, 0, 0, 0},
      {"moved back beyond 1.1 x set 1's length", 120, 120.5f, 0, 0.5f, 0, false, 1, 0, 0},
      {"still, beyond the pull threshold", 40, 40, 0, 0.5f, 0, false, 1, 0, 0},
      {"still, short of the pull threshold", 20, 20, 0, 0.5f, 0, false, 0, 0, 0},
      {"forward with set 2 done", 50, 40, 0, 1, 0.99f, false, 1, 1, 1},
      {"forward with set 2 done but set 3 locked", 50, 40, 0, 1, 0.99f, true, 1, 1, 0},
      {"forward with set 1 done", 50, 40, 0, 0.99f, 0.5f, false, 1, 1, 0},
      {"back with set 1 nearly done", 50, 60, 0, 0.9f, 0.5f, false, 1, 0, 0},
      {"back with sets 1 and 2 nearly done", 50, 60, 0, 0.9f, 0.9f, false, 1, 1, 0},
      {"land still rising", 20, 60, 0.5f, 0.5f, 0, false, 1, 0, 0},
      {"land falling on a raise", 50, 40, -0.5f, 0.5f, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts slot 0 again and then replaces its targets, fractions and drag state, so
    // what the start itself chose has no bearing on the outcome.
    RotationalMultiVoxelSnapper& t = tool();
    ASSERT_TRUE(start(t, 1.0f));
    ASSERT_TRUE(t.m_targetsChosen);
    const int32_t F = t.m_fromIndex;
    // Adding 1 goes one column along the drag and adding 7 one row up. From cell 22 the sets are
    // {23, 30}, {24, 31} and {25}.
    const int32_t list[5] = {F + 1, F + 8, F + 2, F + 9, F + 3};  // sets {0, 1} {2, 3} {4}
    // -1 marks an unused place in the list.
    for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) t.m_targetVoxels[i] = i < 5 ? list[i] : -1;
    t.m_setStart[0] = 0;
    t.m_setStart[1] = 2;
    t.m_setStart[2] = 4;
    t.m_targetVoxelCount = 5;
    t.m_setLocked[2] = c.lockSet3 ? 1 : 0;
    // Marking the first voxel of a set is enough: the expectations below show its second voxel
    // settling the same way.
    moved(t, list[0], c.frac1);
    moved(t, list[2], c.frac2);
    t.m_startScreen[0] = 500;
    t.m_startScreen[1] = 300;
    // The screen points, the direction and m_dragDist are set to agree: from 500 to 500 + along on
    // a unit vector is exactly along pixels.
    t.m_currentScreen[0] = 500 + c.along;
    t.m_currentScreen[1] = 300;
    t.m_screenDragDir[0] = 1;
    t.m_screenDragDir[1] = 0;
    t.m_dragDist = c.along;
    t.m_prevDragDist = c.previous;
    t.m_maxDragScreenDist[0] = 100;
    t.m_landMoveVelocity = c.velocity;
    t.EndSculpt(kGrab[0], kGrab[1]);
    EXPECT_TRUE(t.m_ended) << c.name;
    EXPECT_EQ(t.m_targets[list[0]], c.set1) << c.name;
    EXPECT_EQ(t.m_targets[list[1]], c.set1) << c.name;
    EXPECT_EQ(t.m_targets[list[2]], c.set2) << c.name;
    EXPECT_EQ(t.m_targets[list[4]], c.set3) << c.name;
  }
}

TEST_F(Snapper, RaisingFromTheSeaFloorIsCharged) {
  // A square of sea floor from 80 to 119 surrounds the grab point, so the whole grid starts at
  // level 0.
  testsupport::FillLand(80, 80, 40, 40, 0);
  RotationalMultiVoxelSnapper& t = tool();
  const float startMap[4] = {kGrab[0] + 0.2f, kGrab[1] + 0.5f, 0.0f, 0.0f};
  const float current[4] = {startMap[0] + 1.0f, startMap[1], 0.0f, 0.0f};
  screenOf(startMap[0], startMap[1], startScreen_);
  // The fixture's start assumes kLand, so this one is written out with target level 1, map heights
  // of 0 and a from-height of 0.
  ASSERT_TRUE(t.Start(1, 1, true, startScreen_[0], startScreen_[1], startMap, startScreen_[0] + 10.0f,
                      startScreen_[1], current, kGrab[0], kGrab[1], GetGameTime(), false, 0));
  ASSERT_TRUE(t.m_targetsChosen);
  t.ComputeCost(true);
  EXPECT_EQ(t.m_cost, 0.0f) << "nothing has moved yet";
  int32_t x = 0, y = 0;
  GridIndexToCell(t.m_gridOrigin[0], t.m_gridOrigin[1], t.m_targetVoxels[0], &x, &y, SNAPPER_GRID_WIDTH);
  // Adjusting a single target column is what makes the cost appear. A starting level of 0 must
  // count as a real level here, not as a column that has not been set.
  ASSERT_TRUE(t.m_patch->VertAdjusted(x, y, 0, 0.2f, true));
  t.ComputeCost(true);
  EXPECT_GT(t.m_cost, 0.5f);
  // One column is charged the price of going from level 0 to 1.
  EXPECT_FLOAT_EQ(t.m_cost, SculptBeliefCost(0, 1, 0));
}

TEST_F(Snapper, TheCliffLevelFollowsTheUnlocks) {
  struct Case {
    const char* unlock;  // claimed before the start, on top of the ones before
    float turnOff;
    int32_t level;
  };
  // Unlocks are never taken back between cases, so the levels climb 1, 3, 6, 9. The last case has
  // all three claimed and still falls to 1, because the switch overrides them.
  const Case cases[] = {{nullptr, 0, 1},
                        {"CliffSculptingLevel1", 0, 3},
                        {"CliffSculptingLevel2", 0, 6},
                        {"CliffSculptingLevel3", 0, 9},
                        {nullptr, 1, 1}};
  for (const Case& c : cases) {
    if (c.unlock) {
      const std::string card = std::string(c.unlock) + "Card";
      // The rule ties the unlock to its card, so it has to exist before the card is claimed.
      AddUnlockRuleByName(c.unlock, card.c_str());
      ClaimKeyByName(card.c_str());
      ASSERT_TRUE(IsUnlocked(c.unlock));
    }
    TURN_OFF_CLIFF_SCULPTING = c.turnOff;
    ASSERT_TRUE(start(tool(), 1.0f));
    EXPECT_EQ(GetCliffLevel(), c.level) << (c.unlock ? c.unlock : "") << " off " << c.turnOff;
  }
  // The step is the range from 2.5 to 15 divided into eight notes: 12.5 / 8.
  EXPECT_FLOAT_EQ(GetStretchNoteStep(), 1.5625f);
}

TEST_F(Snapper, TheGridReachesAlongTheQuantisedDirection) {
  struct Case {
    float dx, dy;
    float originX, originY;
    int32_t from;
  };
  // Without a direction the from-voxel sits in the middle, three cells from the origin on both
  // axes. A direction moves the grid by up to two cells an axis: (1, 0) puts the origin at 99
  // instead of 97, and (0.3, 0.95) moves it one cell in x and two in y.
  const Case cases[] = {{1, 0, 99, 97, 22},           {-1, 0, 95, 97, 26},      {0, 1, 97, 99, 10},
                        {0.7071f, 0.7071f, 99, 99, 8}, {0.3f, 0.95f, 98, 99, 9}, {0, 0, 97, 97, 24}};
  RotationalMultiVoxelSnapper& t = tool();
  for (const Case& c : cases) {
    int32_t from = -1;
    // 100.4 rounds down and 99.6 rounds up, so both land on 100.
    t.PlaceGrid(100.4f, 99.6f, c.dx, c.dy, &from);
    EXPECT_EQ(t.m_gridOrigin[0], c.originX) << c.dx << " " << c.dy;
    EXPECT_EQ(t.m_gridOrigin[1], c.originY) << c.dx << " " << c.dy;
    EXPECT_EQ(from, c.from) << c.dx << " " << c.dy;
    int32_t x = 0, y = 0;
    GridIndexToCell(t.m_gridOrigin[0], t.m_gridOrigin[1], from, &x, &y, SNAPPER_GRID_WIDTH);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100) << "the from-voxel is the rounded position";
  }
}

TEST_F(Snapper, TheSnapGridHasNoDirectionUnderAWholeColumn) {
  RotationalMultiVoxelSnapper& t = tool();
  t.PlaceGrid(100, 100, 1, 0, &t.m_fromIndex);
  t.InitSnapGrid(100, 100);
  // Cell 22 is the column exactly under the point, at distance zero. Normalising that offset would
  // divide by zero and spread NaN, so each direction is checked to be finite and the cell itself
  // keeps 0.
  for (int32_t i = 0; i < SNAPPER_CELLS; ++i) {
    EXPECT_TRUE(std::isfinite(t.m_cellMapDir[i][0]) && std::isfinite(t.m_cellMapDir[i][1])) << i;
    EXPECT_TRUE(std::isfinite(t.m_cellScreenDir[i][0]) && std::isfinite(t.m_cellScreenDir[i][1])) << i;
  }
  EXPECT_EQ(t.m_cellMapDir[22][0], 0.0f);
  EXPECT_EQ(t.m_cellReqDragDist[22], 0.0f);
  // Cell 23 is one column along x, cell 29 one row up and cell 30 the diagonal of the two. The
  // required drag distance is in map units, hence the square root of 2.
  EXPECT_FLOAT_EQ(t.m_cellMapDir[23][0], 1.0f);
  EXPECT_FLOAT_EQ(t.m_cellScreenDir[23][0], 1.0f) << "map x is screen right";
  EXPECT_FLOAT_EQ(t.m_cellScreenDir[29][1], 1.0f) << "map y is up the screen, y negated";
  EXPECT_FLOAT_EQ(t.m_cellReqDragDist[30], std::sqrt(2.0f));
}

TEST_F(Snapper, ALaterSetWaitsForTheSetBeforeIt) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 1.0f));
  const int32_t F = t.m_fromIndex;
  const int32_t list[3] = {F + 1, F + 8, F + 2};
  for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) t.m_targetVoxels[i] = i < 3 ? list[i] : -1;
  t.m_setStart[1] = 2;
  // -1 says there is no third set.
  t.m_setStart[2] = -1;
  struct Case {
    bool reversing;
    float frac1, frac2;
    float speed1, speed2;  // of sets 1 and 2
  };
  // Going forward, set 2 stands still until set 1 has reached 0.8. Reversing turns the order
  // round: set 1 waits while set 2 is still at 0.61 or above, and both move once it is down to
  // 0.5.
  const Case cases[] = {{false, 0.79f, 0, 3, 0}, {false, 0.8f, 0, 3, 3},   {true, 1, 0.7f, 0, 3},
                        {true, 1, 0.5f, 3, 3},   {true, 0.1f, 0.61f, 0, 3}};
  for (const Case& c : cases) {
    t.m_directionSwitched = c.reversing ? 1 : 0;
    moved(t, list[0], c.frac1);
    moved(t, list[2], c.frac2);
    EXPECT_EQ(t.GetSetSpeed(0), c.speed1) << c.reversing << " " << c.frac1 << " " << c.frac2;
    EXPECT_EQ(t.GetSetSpeed(1), c.speed2) << c.reversing << " " << c.frac1 << " " << c.frac2;
    // A waiting set gets no acceleration either, so it cannot build up speed before its turn.
    EXPECT_EQ(t.GetSetAccel(1), c.speed2 == 0 ? 0.0f : 0.1f);
  }
  t.m_directionSwitched = 0;
  // Set 1 at 0.1 would hold set 2 back in a forward drag, so the speed of 3 below comes from
  // m_ended alone.
  moved(t, list[0], 0.1f);
  t.m_ended = 1;
  EXPECT_EQ(t.GetSetSpeed(1), 3.0f) << "an ended sculpt only settles: nothing waits";
}

TEST_F(Snapper, ADragThroughTheControlPullsTheEdgeOfAPlateauOutByOneColumn) {
  // A plateau one layer high west of x = 100; the press on its edge, the drag east (screen right).
  testsupport::FillLand(0, 0, 100, 300, kLand + 1);
  testsupport::GameFakes& f = world().fakes();
  const auto land = [](const std::vector<double>& a) {
    return 0.3 * GetVoxelHeight(static_cast<int32_t>(std::floor(a.at(0))), static_cast<int32_t>(std::floor(a.at(1))));
  };
  // The drag control reads heights through these two calls as well, so they must follow the same
  // voxel map as GetLandHeight.
  f.answerWith("GetMeshWorldHeight", land);
  f.answerWith("GetLandHeightQuantised", land);
  for (const char* name : {"GetMeshWorldHeight", "GetLandHeightQuantised"}) f.quiet(name);
  G->cameraZoomRatio = MIN_ZOOM;  // the control's probes reach 1.5 columns
  const float startMap[4] = {99.6f, 100.5f, 0.3f * (kLand + 1), 0.0f};
  float startScreen[2];
  WorldToScreen(startScreen, startMap[0], startMap[1], startMap[2]);
  const float ppu = pixelsPerUnit();
  // The press time is taken before any frame runs and stays the same for every attempt to start.
  const float startTime = GetGameTime();
  // One frame is the update, the end of the frame and then a thirtieth of a second on the clock;
  // 90 of them give the sculpt three seconds to settle.
  const auto frames = [this](int n) {
    for (int i = 0; i < n; ++i) {
      Landsculpt::Update();
      Landsculpt::EndFrame();
      world().advance(1000.0 / 30.0);
    }
  };
  bool begun = false;
  // The control may need more movement before it begins a drag, so the pointer goes out 0.3 of a
  // column at a time, up to 0.9. Not begun yet is fine; refused is not.
  for (int step = 1; step <= 3 && !begun; ++step) {
    const float along = 0.3f * static_cast<float>(step);
    const float current[4] = {startMap[0] + along, startMap[1], startMap[2], 0.0f};
    uint8_t refused = 0, unused = 0;
    begun = Landsculpt::StartDrag(1, startScreen[0], startScreen[1], startScreen[0] + along * ppu, startScreen[1],
                                  startMap, current, startTime, &refused, &unused);
    ASSERT_FALSE(refused);
    frames(1);
  }
  ASSERT_TRUE(begun);
  // The control hands out its slot as a general tool, so the cast is confirmed by comparing it
  // with the first snapper of the pool.
  RotationalMultiVoxelSnapper& t = *static_cast<RotationalMultiVoxelSnapper*>(Landsculpt::GetDragSlot(2));
  ASSERT_TRUE(&t == GetSnapper(0));
  // Up to a little past set 1's drag length (about one column here), then held there: further
  // would overstretch the drag, which pans and cancels.
  for (int step = 4; step <= 40; ++step) {
    // Steps 4 to 12 move from 0.4 to 1.2 columns, and the remaining steps hold at 1.2 while the
    // land catches up.
    const float along = 0.1f * static_cast<float>(std::min(step, 12));
    const float current[4] = {startMap[0] + along, startMap[1], 0.3f * kLand, 0.0f};
    uint8_t ended = 0, secondary = 0;
    ASSERT_TRUE(Landsculpt::UpdateDrag(1, startScreen[0] + along * ppu, startScreen[1], current, &ended, &secondary));
    frames(1);
  }
  ASSERT_TRUE(t.m_targetsChosen);
  EXPECT_EQ(t.m_up, 1);
  EXPECT_EQ(t.m_targetHeight, kLand + 1);
  // Still below 1, so the release settles the sculpt and does not cancel it.
  EXPECT_LT(t.m_illegality, 1.0f);
  Landsculpt::ReleaseDrag(1, startScreen[0] + 1.2f * ppu, startScreen[1], startMap[0] + 1.2f, startMap[1]);
  frames(90);
  EXPECT_TRUE(t.IsFree());
  EXPECT_EQ(Landsculpt::GetSculptCount(), 1);
  int raised = 0;
  for (int32_t i = 0; i < SCULPT_TARGET_VOXELS; ++i) {
    int32_t x = 0, y = 0;
    // Unused places in the target list hold -1 and have no column to check.
    if (t.m_targetVoxels[i] < 0) continue;
    GridIndexToCell(t.m_gridOrigin[0], t.m_gridOrigin[1], t.m_targetVoxels[i], &x, &y, SNAPPER_GRID_WIDTH);
    EXPECT_EQ(GetVoxelHeight(x, y), kLand + 1) << x << " " << y;
    EXPECT_GE(x, 100) << "the land east of the edge rose";
    ++raised;
  }
  // The count keeps the loop above from passing on an empty list.
  EXPECT_GE(raised, 2);
  EXPECT_LT(GetBelief(), 1000) << "the sculpt was paid for";
}

// ---- the elastic stretch --------------------------------------------------------------------------------

TEST_F(Snapper, StretchNotesRiseOneAFrameWithTheIllegalityAndFallInReverse) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 1.0f));
  ASSERT_FLOAT_EQ(GetStretchNoteStep(), 1.5625f);
  // Sets the illegality again before each update and records the note after it, so the list shows
  // the path frame by frame and not just where it ends.
  const auto settleAt = [&](float illegality, int frames) {
    std::vector<int> notes;
    for (int i = 0; i < frames; ++i) {
      t.m_illegality = illegality;
      t.Update();
      notes.push_back(static_cast<int>(t.m_stretchNote));
    }
    return notes;
  };
  EXPECT_EQ(settleAt(16.0f, 10), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8})) << "one note a frame";
  EXPECT_EQ(settleAt(17.0f, 2), (std::vector<int>{8, 8})) << "above the top of the range nothing plays";
  // 5.0 is 2.5 above the start of the range, 1.6 steps, so the descent stops at note 1.
  EXPECT_EQ(settleAt(5.0f, 8), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 1})) << "back down, in reverse";
  // Note n needs more than 2.5 + 1.5625 n.
  struct Case {
    float illegality;
    int note;
  };
  // The cases sit close to the thresholds: note 1 needs more than 4.0625, note 2 more than 5.625
  // and note 8 more than 15, so exactly 15.0 still gives 7.
  for (const Case& c : {Case{4.0f, 0}, Case{4.1f, 1}, Case{5.6f, 1}, Case{5.7f, 2}, Case{15.0f, 7}, Case{15.1f, 8}}) {
    // Ten frames at 2.6, below the first note's threshold, bring any note back to 0, since the
    // highest is 8 and one is dropped each frame.
    settleAt(2.6f, 10);
    EXPECT_EQ(settleAt(c.illegality, 10).back(), c.note) << c.illegality;
  }
  EXPECT_GE(logLines("PLAY_ELASTIC_STRETCH_NOTE_0?"), 8);
}

TEST_F(Snapper, TheStretchLoopPausesOnTheTwelfthStillFrameAndResumesOnAMove) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 1.0f));
  // The pause must fall on exactly the twelfth still frame, and the log then shows that it was
  // sent once.
  for (int frame = 1; frame <= 12; ++frame) {
    t.Update();
    EXPECT_EQ(t.m_stretchPaused, frame == 12 ? 1 : 0) << "still frame " << frame;
  }
  EXPECT_EQ(logLines("PAUSE_ELASTIC_STRETCH_LOOP"), 1);
  // Moving the latest map point is what counts as a move; the still frames then start again from
  // zero.
  t.m_latestMap[0] += 0.1f;
  t.Update();
  EXPECT_EQ(t.m_stretchPaused, 0);
  EXPECT_EQ(t.m_stillFrames, 0);
  EXPECT_EQ(logLines("RESUME_ELASTIC_STRETCH_LOOP"), 1);
}

TEST_F(Snapper, ACliffsDragLengthIsAtLeastFiftyPixelsAZoomUnit) {
  RotationalMultiVoxelSnapper& t = tool();
  ASSERT_TRUE(start(t, 1.0f));
  // At zoom 2 the minimum becomes 2 x 50 = 100 pixels.
  G->cameraZoom = 2.0f;
  t.ComputeMaxDragDistances(false);
  EXPECT_LT(t.m_maxDragScreenDist[0], 100.0f) << "a one-layer sculpt keeps its length on screen";
  // Three layers make this a cliff, so the minimum now applies.
  t.m_targetHeight = kLand + 3;
  t.m_setAverage[1][0] = kGrab[0] + 2.0f;  // a second set two columns ahead
  t.m_setAverage[1][1] = kGrab[1];
  t.ComputeMaxDragDistances(false);
  EXPECT_FLOAT_EQ(t.m_maxDragScreenDist[0], 100.0f);
  // 150 is the clamped 100 times 1.5, so the clamp comes before the factor.
  EXPECT_FLOAT_EQ(t.m_maxDragScreenDist[1], 150.0f) << "then the factor of the later sets";
  EXPECT_GE(logLines("min clamp reached"), 1);
}

class SculptingLineTest : public Snapper {
 protected:
  // A drag straight up the screen from the press, the map point far away (an early move): the
  // illegality is the length over set 1's drag length of 10 pixels.
  void stretchTo(RotationalMultiVoxelSnapper& t, float illegality) {
    // The short length makes the stretch easy to set: an illegality of 8 is a pointer 80 pixels up
    // the screen. That is square to the drag along x, so all of it counts as straying.
    t.m_maxDragScreenDist[0] = 10.0f;
    const float map[4] = {kGrab[0], kGrab[1] + 3.0f, 0.3f * kLand, 0.0f};
    uint8_t pan = 0;
    t.Continue(map, startScreen_[0], startScreen_[1] - illegality * 10.0f, &pan);
  }
};

TEST_F(SculptingLineTest, WithoutTheLineNothingSnapsButThePanAndTheEndOfDragCancelWork) {
  RotationalMultiVoxelSnapper& t = tool();
  // SculptingLine is not switched on here, so the same stretch that snaps the line in the next
  // test must leave the tool running.
  ASSERT_TRUE(start(t, 1.0f));
  stretchTo(t, 8.0f);
  EXPECT_NEAR(t.m_illegality, 8.0f, 0.1f);
  EXPECT_FALSE(t.m_lineSnapped);
  EXPECT_FALSE(t.m_cancelled);
  EXPECT_TRUE(t.m_earlyMove);
  EXPECT_TRUE(t.m_elasticPanActive);
  EXPECT_FLOAT_EQ(t.m_elastic, t.m_illegality) << "the patch's outline reads it";
  t.Update();
  EXPECT_GT(t.m_stretchNote, 0.0f);
  uint8_t a = 0, b = 0;
  int32_t sets[SNAPPER_CELLS] = {};
  EXPECT_TRUE(t.GetDragProgress(&a, &b, sets, 0));
  for (float target : t.m_targets) EXPECT_EQ(target, 0.0f) << "the pan holds the land back";
  // The release decides: the stretch alone did not cancel, but letting go while overstretched
  // does, and nothing is paid.
  t.EndSculpt(kGrab[0], kGrab[1]);
  EXPECT_TRUE(t.m_cancelled) << "released overstretched";
  EXPECT_EQ(GetBelief(), 1000);
}

TEST_F(SculptingLineTest, TheLineSnapsPaysFiveBeliefAndCancelsEvenWhenThatCannotBePaid) {
  SculptingLine = 1.0f;
  for (const int64_t belief : {1000, 3}) {
    // The wallet is emptied first because ChangeBeliefRaw adds to what is there, and SetUp has
    // already put in 1000.
    ResetWallet();
    ChangeBeliefRaw(belief);
    RotationalMultiVoxelSnapper& t = tool();
    ASSERT_TRUE(start(t, 1.0f));
    // At 5 the line is visible and already thinner but holds; 8 is past its breaking point.
    stretchTo(t, 5.0f);
    EXPECT_FALSE(t.m_lineSnapped);
    EXPECT_GT(t.m_lineVisibility, 0.0f);
    EXPECT_LT(t.m_lineThickness, 1.0f);
    stretchTo(t, 8.0f);
    EXPECT_TRUE(t.m_lineSnapped) << belief;
    EXPECT_TRUE(t.m_cancelled) << belief;
    // 1000 becomes 995, while 3 stays 3: the payment is taken whole or not at all, and the cancel
    // happens either way.
    EXPECT_EQ(GetBelief(), belief >= 5 ? belief - 5 : belief) << "a wallet that cannot pay keeps what it has";
    Landsculpt::DrawSculptingLines();  // the snap animation runs without a tool in the pool's slots
  }
}

TEST(SnapperDrag, TheFastSquareRootIsItsBitFormulaAndClose) {
  for (float v : {1e-05f, 0.001f, 0.01f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.3f, 1.7f, 2.0f}) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // Halving the bits of a float roughly halves its exponent, and the constants restore the bias.
    // For 1.0, 0x3F800000 comes back unchanged. For 2.0 the result is 0x3FC00000, which is 1.5
    // against a true 1.4142, about 6.1 percent high and just inside the tolerance.
    bits = (bits - 0x800000u) / 2u + 0x20000000u;
    float reference = 0.0f;
    std::memcpy(&reference, &bits, sizeof reference);
    // The comparison is exact: FastSqrt must give this very bit pattern, not merely a good root.
    EXPECT_EQ(FastSqrt(v), reference) << v;
    EXPECT_NEAR(FastSqrt(v) / std::sqrt(v), 1.0f, 0.061f) << v;
  }
}

TEST(SnapperDrag, DragLengthAndIllegality) {
  EXPECT_FLOAT_EQ(DragAlongDistance(0, 0, 3, -4, 1, 1, true), 5.0f) << "screen y down is up the drag";
  // A pointer on the far side of the press has no length along the drag, so the result is 0 and
  // never negative.
  EXPECT_EQ(DragAlongDistance(0, 0, -3, 4, 1, 1, true), 0.0f);
  EXPECT_FLOAT_EQ(StretchIllegality(0, 0, 0, -20, 1, 0, 0, 10, true), 2.0f) << "no length yet: all of it strays";
  // The offset (3, -4) has a part of 4 across a drag along x, and 4 / 10 is 0.4.
  EXPECT_FLOAT_EQ(StretchIllegality(0, 0, 3, -4, 1, 0, 5, 10, true), 0.4f) << "the part across the drag";
  // Straight along the drag nothing strays, so what counts is the excess: (15 - 10) / 10.
  EXPECT_FLOAT_EQ(StretchIllegality(0, 0, 15, 0, 1, 0, 15, 10, true), 0.5f) << "beyond the length";
  EXPECT_EQ(StretchIllegality(0, 0, 15, 0, 1, 0, 15, 0, true), 0.0f) << "no required length: nothing to measure";
}

}  // namespace
