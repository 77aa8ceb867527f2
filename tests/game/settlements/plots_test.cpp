// Plots: how the rebuild carves flat free land into squares, grows them, repairs or dissolves them
// when their land is spoiled, and keeps every cell in at most one plot; the per-frame timers and
// the overlay timer; the surroundings ratings.
#include "settlements/plots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "building_fixture.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "qxcrt/qxcrt.h"
#include "settlements/building.h"
#include "settlements/unlocks.h"
#include "frame/svc_multiplayer.h"
#include "terrain/data_chunk.h"

namespace {

using testsupport::PlotWorld;

constexpr uint32_t kSizeParameter = 0x4F7BE98Cu;
constexpr uint32_t kGrowSound = 0x9BC07E98u;
constexpr uint32_t kVanishSound = 0xC54BB728u;
constexpr uint32_t kAppearSound = 0x31905B87u;

class Plots : public PlotWorld {};

TEST_F(Plots, FlatLandTakesTheLargestPlotsFirstFromLowYAndLowX) {
  island(64, 64, 20, 20);
  rebuild();
  struct Expect {
    int32_t x, y, size;
  };
  for (const Expect& e : {Expect{64, 64, 8}, Expect{72, 64, 8}, Expect{64, 72, 8}, Expect{72, 72, 8},
                          Expect{80, 64, 4}, Expect{80, 76, 4}, Expect{64, 80, 4}, Expect{76, 80, 4},
                          Expect{80, 80, 4}}) {
    const Plot* p = plotWithCorner(e.x, e.y);
    ASSERT_NE(p, nullptr) << e.x << "," << e.y;
    EXPECT_EQ(p->size, e.size) << e.x << "," << e.y;
  }
  EXPECT_EQ(livePlots().size(), 4u + 5u + 4u);
  EXPECT_TRUE(cellsConsistent());
  EXPECT_EQ(eventCount(kAppearSound), 13);
  for (Plot* p : livePlots()) {
    EXPECT_EQ(p->transition, 0.0f);
    EXPECT_EQ(p->prevSize, 0);
    EXPECT_EQ(p->entry.type, PARTITION_PLOT);
    EXPECT_GT(p->rotation, -1.5707964f);
    EXPECT_LT(p->rotation, 1.5707964f);
  }
  EXPECT_FALSE(IsPlotGridCellDirty(2, 2)) << "the rebuild takes the block's mark";
}

TEST_F(Plots, APlotGrowsByTwoWhileItCanThenByOne) {
  setPlotSizes(4, 8);
  island(100, 100, 20, 20);
  // Only a 5 x 5 square is free at first.
  for (int32_t y = 100; y < 120; ++y)
    for (int32_t x = 100; x < 120; ++x)
      if (x < 105 || x > 109 || y < 105 || y > 109) occupy(x, y);
  rebuild();
  ASSERT_EQ(livePlots().size(), 1u);
  Plot* p = livePlots()[0];
  ASSERT_EQ(p->size, 5);
  sound_ = {};
  for (int32_t y = 100; y < 120; ++y)
    for (int32_t x = 100; x < 120; ++x) occupy(x, y, false);
  rebuild();
  EXPECT_EQ(p->size, 8);
  EXPECT_EQ(p->x, 103.0f) << "by 2 to (104, 104) size 7, then by 1 toward low x and high y";
  EXPECT_EQ(p->y, 104.0f);
  EXPECT_EQ(eventCount(kGrowSound), 2);
  const std::vector<float> sizes = parameterValues(kSizeParameter);
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 7.0f);
  EXPECT_EQ(sizes[1], 8.0f);
  EXPECT_EQ(p->transition, 0.0f);
  float cx, cy;
  p->GetCentre(&cx, &cy);
  EXPECT_EQ(p->entry.x, cx);
  EXPECT_EQ(p->entry.radius, 4.0f);
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, AGrowingPlotTakesTheCellsOfASmallerNeighbourWhichThenVanishes) {
  setPlotSizes(4, 8);
  island(90, 90, 30, 30);
  for (int32_t y = 90; y < 120; ++y)
    for (int32_t x = 90; x < 120; ++x) occupy(x, y);
  for (int32_t y = 99; y <= 106; ++y)
    for (int32_t x = 99; x <= 106; ++x) occupy(x, y, false);
  for (int32_t y = 100; y <= 103; ++y)
    for (int32_t x = 106; x <= 109; ++x) occupy(x, y, false);
  // Flat and free: a 6 at (100, 100) with room to grow by 2, and a boxed 4 at (106, 100) beside it.
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  ClearPlotGridDirtyMask();
  Plot* a = placePlot(100, 100, 6);
  Plot* b = placePlot(106, 100, 4);
  MarkPlotGridDirty(100, 100);
  rebuild();
  EXPECT_EQ(a->size, 8);
  EXPECT_EQ(a->x, 99.0f);
  EXPECT_EQ(b->size, 0) << "shrunk below the smallest size, it vanished";
  EXPECT_EQ(b->x, 106.0f) << "where it was last shown";
  EXPECT_EQ(PlotAtCell(106, 101), a);
  EXPECT_EQ(PlotAtCell(107, 101), nullptr);
  EXPECT_EQ(eventCount(kVanishSound), 1);
  EXPECT_TRUE(cellsConsistent());
}

struct SpoilCase {
  const char* name;
  int32_t islandWidth;  // flat cells from x = 200; 6 rows from y = 200
  int32_t expectX, expectSize;
  int vanishSounds;
};

TEST_F(Plots, ASpoiledBorderCellShiftsOrShrinksThePlotOrMakesItVanish) {
  const std::vector<SpoilCase> cases = {
      {"room beyond the far edge: shifts away", 7, 201, 6, 0},
      {"boxed in: loses the spoiled edge", 6, 201, 5, 0},
  };
  for (const SpoilCase& c : cases) {
    SCOPED_TRACE(c.name);
    setPlotSizes(4, 6);
    island(200, 200, c.islandWidth, 6);
    rebuild();
    Plot* p = plotWithCorner(200, 200);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->size, 6);
    sound_ = {};
    bump(200, 202);  // cells (200, 201) and (200, 202) of the low-x edge stop being flat
    rebuild();
    EXPECT_EQ(p->x, static_cast<float>(c.expectX));
    EXPECT_EQ(p->size, c.expectSize);
    EXPECT_EQ(eventCount(kVanishSound), c.vanishSounds);
    EXPECT_TRUE(cellsConsistent());
    // Back to sea for the next case.
    testsupport::FillLand(190, 190, 30, 30, testsupport::kSeaHeight);
    MarkPlotGridDirty(200, 200);
    rebuild();
  }
}

TEST_F(Plots, BelowTheSmallestSizeAPlotVanishesWhereItWasLastShown) {
  setPlotSizes(4, 4);
  island(300, 300, 4, 4);
  rebuild();
  Plot* p = plotWithCorner(300, 300);
  ASSERT_NE(p, nullptr);
  bump(300, 302);
  rebuild();
  EXPECT_EQ(p->size, 0);
  EXPECT_EQ(p->x, 300.0f);
  EXPECT_EQ(eventCount(kVanishSound), 1);
  const std::vector<float> sizes = parameterValues(kSizeParameter);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), 3.0f) << "the size it would have had";
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, AnInnerCellSpoiledDissolvesThePlotSilentlyAndNewOnesFormAround) {
  setPlotSizes(4, 8);
  island(400, 400, 8, 8);
  rebuild();
  Plot* p = plotWithCorner(400, 400);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->size, 8);
  sound_ = {};
  occupy(403, 404);  // a tree inside
  rebuild();
  EXPECT_EQ(p->size, 0);
  EXPECT_EQ(eventCount(kVanishSound), 0);
  EXPECT_GT(eventCount(kAppearSound), 0) << "smaller plots take the land around the tree";
  for (Plot* q : livePlots()) {
    EXPECT_FALSE(q->x <= 403 && 403 < q->x + q->size && q->y <= 404 && 404 < q->y + q->size);
    EXPECT_GE(q->size, 4);
  }
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, ATreeOnTheBorderMakesThePlotVanishAndNewPlotsFormAroundIt) {
  setPlotSizes(4, 8);
  island(500, 500, 8, 8);
  rebuild();
  Plot* p = plotWithCorner(500, 500);
  ASSERT_NE(p, nullptr);
  sound_ = {};
  occupy(500, 503);  // border cell: edges look only at flatness, so nothing can be repaired
  rebuild();
  EXPECT_EQ(p->size, 0);
  EXPECT_EQ(eventCount(kVanishSound), 1);
  EXPECT_FALSE(livePlots().empty());
  EXPECT_EQ(PlotAtCell(500, 503), nullptr);
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, ALockedPlotNeitherGrowsNorIsTakenAndShedsTwoASideWhenItsBorderIsSpoiled) {
  setPlotSizes(4, 10);
  island(600, 600, 20, 20);
  for (int32_t y = 600; y < 620; ++y)
    for (int32_t x = 600; x < 620; ++x) occupy(x, y);
  for (int32_t y = 600; y < 620; ++y)
    for (int32_t x = 600; x < 620; ++x)
      if (!(y >= 606 && y < 612 && x >= 600 && x < 615)) continue;
      else occupy(x, y, false);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  ClearPlotGridDirtyMask();
  Plot* locked = placePlot(600, 606, 6);
  locked->locked = 1;
  Plot* bigger = placePlot(606, 606, 6);  // same size: it may not take a locked plot's cells
  (void)bigger;
  MarkPlotGridDirty(606, 606);
  rebuild();
  EXPECT_EQ(locked->size, 6);
  EXPECT_EQ(locked->x, 600.0f);
  EXPECT_EQ(PlotAtCell(605, 608), locked);

  // Free land all round: still no growth.
  for (int32_t y = 600; y < 620; ++y)
    for (int32_t x = 600; x < 620; ++x) occupy(x, y, false);
  rebuild();
  EXPECT_EQ(locked->size, 6);
  EXPECT_EQ(locked->locked, 1);

  setPlotSizes(4, 4);  // so that the repaired plot does not grow back at once
  bump(600, 608);  // only border cells of the low-x edge
  rebuild();
  EXPECT_EQ(locked->size, 4) << "every edge fails (its own cells are a locked plot's): 2 less";
  EXPECT_EQ(locked->x, 601.0f);
  EXPECT_EQ(locked->y, 607.0f);
  EXPECT_EQ(locked->locked, 0);
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, UnlockingAHigherRankDirtiesEveryBlockAndPlotsGrowToTheNewSize) {
  setPlotSizes(4, 4);
  island(700, 700, 8, 8);
  rebuild();
  EXPECT_EQ(livePlots().size(), 4u);
  setPlotSizes(4, 8);
  GetPlotGrid().rankSeen = GetMaxUnlockedRank() - 1;  // as though the rank had just gone up
  UpdatePlots();
  for (int32_t by = 0; by < PLOT_GRID_SIDE; ++by)
    for (int32_t bx = 0; bx < PLOT_GRID_SIDE; ++bx) ASSERT_FALSE(IsPlotGridCellDirty(bx, by));
  int32_t largest = 0;
  for (Plot* p : livePlots()) largest = std::max(largest, p->size);
  EXPECT_EQ(largest, 8) << "one plot grew over its neighbours";
  EXPECT_EQ(livePlots().size(), 1u);
  EXPECT_TRUE(cellsConsistent());
}

TEST_F(Plots, AVanishedPlotIsFreedOnlyWhenItsTransitionEnds) {
  setPlotSizes(4, 8);
  island(800, 800, 8, 8);
  rebuild();
  Plot* p = plotWithCorner(800, 800);
  ASSERT_NE(p, nullptr);
  occupy(803, 803);
  rebuild();
  ASSERT_EQ(p->size, 0);
  const int32_t before = G->plots.activeCount;
  TickPlots(0.1f);
  EXPECT_EQ(G->plots.activeCount, before) << "still fading";
  EXPECT_NE(p->entry.node, nullptr);
  TickPlots(0.3f);
  EXPECT_EQ(p->transition, 1.0f);
  EXPECT_EQ(G->plots.activeCount, before) << "freed by the tick after its transition ended";
  TickPlots(0.01f);
  EXPECT_EQ(G->plots.activeCount, before - 1);
}

TEST_F(Plots, TickingRefreshesTheOverlayOnceAChangeHasFadedIn) {
  Plot* p = placePlot(10, 10, 6);
  p->transition = 0.0f;
  p->prevSize = 4;
  p->overlayTimer = 0.0f;
  TickPlots(0.2f);
  EXPECT_FLOAT_EQ(p->transition, 0.61f);
  EXPECT_EQ(p->overlayTimer, 0.0f);
  TickPlots(0.2f);
  EXPECT_EQ(p->transition, 1.0f);
  TickPlots(0.01f);
  EXPECT_FLOAT_EQ(p->overlayTimer, 3.0f) << "fade in + stay + fade out";
  EXPECT_EQ(p->prevSize, 6);
}

TEST(PlotOverlay, TheFadeInResumesWhereTheFadeOutWas) {
  struct Case {
    float before, after;
  };
  for (const Case& c : {Case{0.0f, 3.0f}, Case{-1.0f, 3.0f}, Case{2.5f, 2.5f}, Case{2.0f, 2.0f}, Case{1.5f, 2.0f},
                        Case{1.0f, 2.0f}, Case{0.25f, 2.75f}}) {
    Plot p{};
    p.overlayTimer = c.before;
    p.RefreshOverlay();
    EXPECT_FLOAT_EQ(p.overlayTimer, c.after) << c.before;
  }
}

TEST_F(Plots, HoldTimersFillForTheSelectedPlotAndDrainForTheOthers) {
  Plot* held = placePlot(10, 10, 6);
  Plot* other = placePlot(20, 20, 6);
  other->holdTimer = 0.3f;
  GetPlotGrid().selectedPlot = held;
  for (int i = 0; i < 10; ++i) TickPlots(0.1f);
  EXPECT_FLOAT_EQ(held->holdTimer, 0.5f);
  EXPECT_EQ(other->holdTimer, 0.0f);
  held->dragging = 1;
  EXPECT_EQ(StopMovingPlot(), held);
  EXPECT_EQ(held->dragging, 0);
  EXPECT_EQ(StopMovingPlot(), nullptr);
}

TEST_F(Plots, RatingsFollowTheirThresholds) {
  Plot* p = placePlot(30, 30, 6);
  struct Case {
    float scorched, beautified, trees;
    int32_t rating;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 0.8f, 0, 3}, Case{0, 0.6f, 0, 2}, Case{0, 0.3f, 0, 1},
                        Case{0.1f, 0, 0, -1}, Case{0.5f, 0, 0, -2}, Case{0.8f, 0, 0, -3}, Case{0, 0, 0.6f, 0}}) {
    p->scorchedFraction = c.scorched;
    p->beautifiedFraction = c.beautified;
    p->treeRockBeauty = c.trees;
    EXPECT_EQ(p->GetSurroundingsRating(), c.rating) << c.scorched << " " << c.beautified;
  }
}

TEST_F(Plots, SurroundingsCountCellsStrictlyInsideTheBeautyRadius) {
  Plot* p = placePlot(100, 100, 4);
  world().fakes().answer("HouseBeautyRadiusForSize", 3.0);
  for (int32_t y = 96; y < 108; ++y)
    for (int32_t x = 96; x < 108; ++x) DataChunkSet(LAYER_BEAUTY, x, y, x < 102 ? 1.0f : 0.0f);
  p->MeasureSurroundings();
  // Centre (102, 102); offsets with i^2 + j^2 < 9: 25 cells, of which those with x < 102 are the
  // 10 with j < 0.
  EXPECT_FLOAT_EQ(p->beautifiedFraction, 10.0f / 25.0f);
  EXPECT_EQ(p->scorchedFraction, 0.0f);
  EXPECT_GT(p->overlayTimer, 0.0f) << "measuring shows the overlay again";

  world().fakes().answer("HouseBeautyRadiusForSize", 0.0);
  p->MeasureSurroundings();
  EXPECT_EQ(p->beautifiedFraction, 0.0f) << "no radius: nothing counted, no division by zero";
}

TEST_F(Plots, TreesAndRocksNearThePlotAddTheirBeauty) {
  Plot* p = placePlot(100, 100, 4);
  world().fakes().answer("HouseBeautyRadiusForSize", 5.0);
  const auto place = [](float x, float y, int32_t type) {
    TreeRock* t = G->treeRocks.Allocate();
    t->x = x, t->y = y, t->type = type;
  };
  place(103.0f, 102.0f, 2);   // a tree 1 away
  place(102.0f, 106.0f, 3);   // a tree 4 away
  place(102.0f, 107.0f, 3);   // exactly on the radius: outside
  place(100.0f, 100.0f, 16);  // a rock
  p->MeasureTreeRockBeauty();
  EXPECT_FLOAT_EQ(p->treeRockBeauty, 0.3f + 0.3f - 0.3f);
}

TEST(PlotRotation, TheRotationLayerByteGivesAnAngleWithinAQuarterTurnEitherWay) {
  for (int v = 0; v < 256; ++v) {
    const float r = PlotRotationFromByte(static_cast<uint8_t>(v));
    EXPECT_GT(r, -1.5707964f) << v;
    EXPECT_LT(r, 1.5707964f) << v;
  }
  EXPECT_FLOAT_EQ(PlotRotationFromByte(0), std::fmod(-3.1415927f, 1.5707964f));
}

// Random land, footprint and tree edits, each followed by a rebuild: every cell stays in at most
// one plot, and every live plot holds all its cells.
TEST_F(Plots, RandomEditsNeverLeaveACellInTwoPlots) {
  setPlotSizes(2, 8);
  island(128, 128, 64, 64);
  rebuild();
  ASSERT_TRUE(cellsConsistent());
  for (int step = 0; step < 200; ++step) {
    const int32_t x = 128 + qxcrt::rand() % 64, y = 128 + qxcrt::rand() % 64;
    switch (qxcrt::rand() % 4) {
      case 0:
        bump(x, y);
        break;
      case 1:
        testsupport::FillLand(x, y, 1, 1, testsupport::kBuildingLandHeight);
        MarkPlotGridDirty(x, y);
        break;
      case 2:
        occupy(x, y, !occupied(x, y));
        break;
      default: {
        // A footprint of 3 to 5 cells, placed or cleared.
        const int32_t s = 3 + qxcrt::rand() % 3;
        const bool on = qxcrt::rand() % 2;
        for (int32_t v = y; v < y + s && v < 192; ++v)
          for (int32_t u = x; u < x + s && u < 192; ++u) occupy(u, v, on);
      }
    }
    if (step % 40 == 17) setPlotSizes(2 + qxcrt::rand() % 3, 6 + qxcrt::rand() % 5);
    rebuild();
    ASSERT_TRUE(cellsConsistent(256)) << "after step " << step;
  }
}

// A side with more plots than a growth may take at once stops the growth that way.
TEST_F(Plots, ASideCrowdedWithMoreThanSixPlotsIsNotTaken) {
  for (int32_t neighbours : {6, 7}) {
    SCOPED_TRACE(neighbours);
    setPlotSizes(4, 8);
    island(100, 100, 20, 20);
    for (int32_t y = 100; y < 120; ++y)
      for (int32_t x = 100; x < 120; ++x) {
        const bool square = x < 107 && y < 107, column = x == 107 && y < 107, row = y == 107 && x <= 107;
        occupy(x, y, !(square || column || row));
      }
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
    ClearPlotGridDirtyMask();
    Plot* p = placePlot(100, 100, 7);
    for (int32_t k = 0; k < neighbours; ++k) placePlot(107, 100 + k, 1);
    MarkPlotGridDirty(100, 100);
    rebuild();
    EXPECT_EQ(p->size, neighbours <= PLOT_SIDE_LIST ? 8 : 7);
    EXPECT_TRUE(cellsConsistent());
    for (Plot* q : livePlots()) {
      q->UnregisterCells();
      q->RemoveEntry();
      G->plots.Free(q);
    }
  }
}

// Many small plots along one side and more candidates than the work stack holds: the rebuild stays
// within its lists and stack and leaves the cells consistent.
TEST_F(Plots, ACrowdedWindowEndsWithoutOverrun) {
  setPlotSizes(1, 16);
  island(32, 32, 64, 64);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  ClearPlotGridDirtyMask();
  // A 10 beside eight 1s along its high-x side, and a 1 on every other cell of the window: more
  // than the work stack holds.
  Plot* big = placePlot(40, 40, 10);
  for (int32_t y = 33; y < 64; ++y)
    for (int32_t x = 33; x < 64; ++x)
      if (!PlotAtCell(x, y)) placePlot(x, y, 1);
  ASSERT_GT(G->plots.activeCount, PLOT_WORK_STACK);
  MarkPlotGridDirty(48, 48);
  rebuild();
  EXPECT_TRUE(cellsConsistent());
  (void)big;
  // The window's block may need more frames; it settles without losing a cell.
  for (int i = 0; i < 5; ++i) rebuild();
  EXPECT_TRUE(cellsConsistent());
}

}  // namespace
