// The level's content: dirty marks of the plot grid at corners, edges and inside; flat land and
// the free-square map; listed objects with their footprint rules; the scatter that comes back the
// same after a clear; trees and rocks reacting to moved ground with the 12-slot raise list; and
// the temple table creating a temple and then logging only what changed.
#include "level/level_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"
#include "zyr/zyr_table.h"

namespace {

using Args = std::vector<double>;

// Runs the steps that fill a level on small pieces of ground laid out by each case. SetUp creates
// a world with a one-cell footprint for every tree and rock type; a case then shapes the land,
// writes table rows or densities, and calls the code under test. Results are read back from the
// state shared through G, where a tree or rock shows up both as a pool node and as that node's
// index in the id grid. The flat-land and settling cases mark the plot grid before they run their
// updates.
class LevelContent : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    // Mode 0 is the home world. The temple case depends on it, because the sync leaves the table
    // alone in a match.
    G->gameMode = 0;
    // One cell each, with the centre half a cell in, so a tree listed at 100 stands at 100.5.
    // Cases that need a larger footprint overwrite their rows afterwards.
    for (int type = 0; type < ROCK_TYPE_END; ++type)
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 1, 1, 0.5f, 0.5f, 1.0f, 0};
    gBootTables.currentMapObjects = gBootTables.maps[0].mapObjects;
    // The land height is the column's, so a centre's height in map units is 0.3 a step.
    fakes().answerWith("GetLandHeightBilinear", [](const Args& a) {
      // The casts drop the fraction, so a point anywhere in a cell gets that column's height: x
      // 10.5 reads column 10, and level 25 gives 7.5.
      return GetVoxelHeight(static_cast<int32_t>(a.at(0)), static_cast<int32_t>(a.at(1)));
    });
    fakes().quiet("GetLandHeightBilinear");
  }
  void TearDown() override { LogClose(); }

  testsupport::GameFakes& fakes() { return world().fakes(); }
  // Counts occurrences, not lines: the search resumes one character after each hit, so a text
  // found twice in one line counts twice.
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  static uint16_t idAt(int x, int y) { return G->treeRockIdGrid[y * MAP_CELL_SIDE + x]; }
  // Each word holds 32 cells of a row, lowest bit first: x 40 is bit 8 of the row's second word.
  static bool occupied(int x, int y) { return (G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + x / 32] >> (x % 32)) & 1u; }
  static void occupy(int x, int y) { G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + x / 32] |= 1u << (x % 32); }
  // Layer 0 holds the tree density and layer 1 the rock density. The area is a corner and a size
  // here, while PlaceScenery and ClearSceneryInRect take two corners.
  static void densities(int x0, int y0, int w, int h, uint8_t tree, uint8_t rock) {
    testsupport::QuietSeams quiet;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        SetVoxelLayerValue(0, x, y, tree);
        SetVoxelLayerValue(1, x, y, rock);
      }
  }
  using Placed = std::tuple<int, float, float, float, float>;  // type, x, y, z, angle
  // Sorting makes two scatters comparable whatever pool slots their nodes landed in. The floats
  // are compared exactly, so even a tiny shift in place or angle counts as a difference.
  static std::vector<Placed> placed() {
    std::vector<Placed> out;
    for (TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t))
      out.emplace_back(t->type, t->x, t->y, t->z, t->angle);
    std::sort(out.begin(), out.end());
    return out;
  }
};

int dirtyCount() {
  int n = 0;
  for (uint32_t word : GetLevelGrids().plotDirtyMask) n += __builtin_popcount(word);
  return n;
}

TEST_F(LevelContent, MarkingACellMarksItsPlotGridCellAndTheNeighboursInsideTheGrid) {
  // A plot grid cell covers 32 map cells a side. A corner keeps 2 x 2 of the 3 x 3 block and an
  // edge 3 x 2; (31, 33) lies in grid cell (0, 1), so it loses one column and marks 6. Cells off
  // the map mark nothing.
  const struct {
    int x, y, marked;
  } cases[] = {{0, 0, 4}, {1023, 1023, 4}, {0, 1023, 4}, {500, 0, 6}, {1023, 500, 6}, {500, 500, 9}, {31, 33, 6},
               {-1, 5, 0}, {5, 1024, 0}};
  for (const auto& c : cases) {
    // Marks accumulate, so without the clear each count would include the cases before it.
    ClearLevelGrids();
    MarkPlotGridDirty(c.x, c.y);
    EXPECT_EQ(dirtyCount(), c.marked) << c.x << "," << c.y;
  }
  ClearLevelGrids();
  // 40 / 32 is 1 and 70 / 32 is 2, so columns 0 to 2 and rows 1 to 3 are marked; column 3 is the
  // first one outside.
  MarkPlotGridDirty(40, 70);
  EXPECT_TRUE(IsPlotGridCellDirty(1, 2));
  EXPECT_TRUE(IsPlotGridCellDirty(0, 1));
  EXPECT_TRUE(IsPlotGridCellDirty(2, 3));
  EXPECT_FALSE(IsPlotGridCellDirty(3, 2));
}

TEST_F(LevelContent, FlatLandAboveTheWaterGivesFreeSquaresUpToSixteenAndOneBesideAnOccupiedCell) {
  testsupport::FlatLand(25);
  testsupport::FillLand(40, 0, 1, 20, 26);  // a one-step wall: its cells and the ones before it are not flat
  testsupport::FillLand(0, 60, 70, 10, 19);  // water
  ClearLevelGrids();
  // Marks grid cells 0 and 1 both ways, which is map cells 0 to 63. That is enough for the squares
  // below, the furthest of which ends at x 53.
  MarkPlotGridDirty(5, 5);
  occupy(21, 5);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  EXPECT_TRUE(IsFlatLand(0, 0));
  EXPECT_FALSE(IsFlatLand(39, 0)) << "its right neighbour is higher";
  EXPECT_FALSE(IsFlatLand(40, 0));
  EXPECT_FALSE(IsFlatLand(5, 60)) << "under water";
  // A square grows from its lowest corner towards higher x and y. From (24, 0) it can use columns
  // 24 to 38, giving 15, because 39 is not flat. From (10, 50) it gets rows 50 to 58, giving 9,
  // because row 59 borders the water. (38, 25) starts beyond the wall's last row, 19, and reaches
  // the cap of 16.
  const struct {
    int x, y, side;
  } cases[] = {{0, 0, 16}, {20, 5, 1}, {21, 5, 0}, {22, 5, 16}, {24, 0, 15}, {38, 5, 1},
               {39, 5, 0}, {38, 25, 16}, {10, 50, 9}, {10, 59, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetFreeSquare(c.x, c.y), c.side) << c.x << "," << c.y;
  EXPECT_EQ(GetFreeSquare(200, 200), 0) << "a block not marked is not computed";
}

TEST_F(LevelContent, ListedObjectsSkipTypeZeroRowsAndPlaceNothingOnWaterTakenOrOccupiedCells) {
  testsupport::FlatLand(25);
  testsupport::FillLand(300, 300, 4, 4, 19);
  // Gives type 15 a 2 x 2 footprint with its centre one cell in, which is why the rock listed at
  // 200 stands at 201.
  gBootTables.mapObjectValues[15] = MapObjectValueRow{15, 2, 2, 1, 1, 1, 0};
  occupy(400, 400);
  InitialMapObjectRow* rows = gBootTables.currentMapObjects;
  const uint32_t tree1 = zyrHashNameFolded("tree1"), rock1 = zyrHashNameFolded("rock1");
  // The empty row comes first on purpose: the rows after it are still placed, so type 0 is skipped
  // and does not end the list.
  rows[0] = InitialMapObjectRow{0, 10, 10, 0, 0, 0, 0};
  rows[1] = InitialMapObjectRow{tree1, 100, 100, 1.5f, 1, 0, 0};
  rows[2] = InitialMapObjectRow{rock1, 299, 299, 0, 0, 0, 0};  // its 2 x 2 footprint reaches the water
  rows[3] = InitialMapObjectRow{tree1, 400, 400, 0, 0, 0, 0};  // occupied
  rows[4] = InitialMapObjectRow{tree1, 100, 100, 0, 0, 0, 0};  // already holds a tree
  rows[5] = InitialMapObjectRow{rock1, 200, 200, 0, 0, 0, 0};
  rows[6] = InitialMapObjectRow{zyrHashNameFolded("wolf1"), 50, 60, 2.0f, 0, 0, 0};
  rows[7] = InitialMapObjectRow{zyrHashNameFolded("treasure3"), 70, 80, 0.5f, 0, 4.0f, 0xABCD};
  PlaceInitialMapObjects();

  // Trees and rocks share one pool: the tree at 100 and the rock at 200 are the only two of the
  // five listed that fit.
  ASSERT_EQ(G->treeRocks.activeCount, 2);
  const uint16_t tree = idAt(100, 100);
  ASSERT_NE(tree, TREE_ROCK_NONE);
  const TreeRock& t = G->treeRocks.nodes[tree];
  EXPECT_EQ(t.type, 5) << "tree1 in the middle band (level 25)";
  EXPECT_EQ(t.tapsLeft, static_cast<int>(tapsToDestroyTree));
  EXPECT_FLOAT_EQ(t.x, 100.5f);
  EXPECT_FLOAT_EQ(t.z, 25 * 0.3f);
  // The angle 1.5 also shows that row 1's tree survived, since row 4 asked for angle 0 on the same
  // cell.
  EXPECT_NEAR(t.transform[0], std::cos(1.5f) * 0.003f, 1e-7);
  EXPECT_NEAR(t.transform[1], -std::sin(1.5f) * 0.003f, 1e-7);
  EXPECT_EQ(G->rememberedTreeNode, &t) << "the row marked To Be Hit";
  const TreeRock& rock = G->treeRocks.nodes[idAt(200, 200)];
  EXPECT_EQ(rock.type, 15);
  EXPECT_FLOAT_EQ(rock.x, 201.0f);
  EXPECT_EQ(idAt(201, 201), idAt(200, 200));
  EXPECT_EQ(idAt(299, 299), TREE_ROCK_NONE);
  EXPECT_EQ(idAt(400, 400), TREE_ROCK_NONE);
  ASSERT_EQ(G->wolves.activeCount, 1);
  const Wolf* wolf = G->wolves.First();
  // A wolf stands exactly at the row's coordinates, without the half cell a tree gets.
  EXPECT_FLOAT_EQ(wolf->position[0], 50);
  EXPECT_FLOAT_EQ(wolf->position[1], 60);
  EXPECT_FLOAT_EQ(wolf->heading, 2);
  ASSERT_EQ(G->treasure.activeCount, 1);
  EXPECT_EQ(G->treasure.First()->cardHash, 0xABCDu);
  EXPECT_EQ(fakes().argsOf("Treasure::Init").at(0).back(), 3) << "treasure3 is type 3";
}

TEST_F(LevelContent, TheScatterComesBackTheSameAfterAClearAndSkipsLowAndTakenCells) {
  testsupport::FlatLand(25);
  testsupport::FillLand(0, 48, 64, 16, 19);  // sea: nothing grows at 5.7 or lower
  densities(0, 0, 64, 64, 200, 60);
  PlaceScenery(0, 0, 64, 64);
  const std::vector<Placed> first = placed();
  // Without a good number of objects the comparisons below could pass on an empty scatter.
  ASSERT_GT(first.size(), 100u);
  int rocks = 0;
  for (const Placed& p : first) {
    rocks += std::get<0>(p) >= ROCK_TYPE_FIRST;
    EXPECT_LT(std::get<2>(p), 48.0f) << "nothing on the sea";
  }
  EXPECT_GT(rocks, 0);

  ClearSceneryInRect(0, 0, 64, 64);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  // The grid is checked as well as the pool, because a leftover id would point at a freed node and
  // make its cell look taken.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(idAt(x, y), TREE_ROCK_NONE);
  PlaceScenery(0, 0, 64, 64);
  EXPECT_EQ(placed(), first);

  // The far corner lies before the near one. Read as a size, 5 x 5 would have cleared cells.
  ClearSceneryInRect(10, 10, 5, 5);
  EXPECT_EQ(placed(), first) << "an empty rectangle clears nothing";
}

TEST_F(LevelContent, ARockThatDoesNotFitStillLetsATreeGrowOnItsCell) {
  testsupport::FlatLand(25);
  testsupport::FillLand(101, 0, 1, 1024, 19);  // the rock's second column is water
  // Every rock type gets the two-cell footprint, so whichever one the cell picks cannot fit.
  for (int type = ROCK_TYPE_FIRST; type < ROCK_TYPE_END; ++type)
    gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 2, 1, 1, 1, 1, 0};
  densities(100, 100, 1, 1, 255, 255);
  PlaceScenery(100, 100, 101, 101);
  ASSERT_EQ(G->treeRocks.activeCount, 1);
  EXPECT_LT(G->treeRocks.First()->type, TREE_TYPES);

  ClearSceneryInRect(100, 100, 101, 101);
  ASSERT_EQ(G->treeRocks.activeCount, 0);
  // The density is unchanged from the run that grew a tree, so the occupied bit alone accounts for
  // the empty result.
  occupy(100, 100);
  PlaceScenery(100, 100, 101, 101);
  EXPECT_EQ(G->treeRocks.activeCount, 0) << "an occupied cell grows nothing";
}

TEST_F(LevelContent, TreesSinkAndStandWithTheirGroundAndAThirteenthMovedRockTakesTheFirstSlot) {
  testsupport::FlatLand(25);
  std::vector<TreeRock*> rocks;
  for (int i = 0; i < 13; ++i) {
    TreeRock* r = G->treeRocks.Allocate();
    r->type = 15;
    r->x = 10.5f + i;
    r->y = 10.5f;
    r->z = 5.0f;  // not the ground's 7.5
    // The node is entered in the id grid by hand, since Allocate alone does not tie it to a map
    // cell.
    G->treeRockIdGrid[10 * MAP_CELL_SIDE + 10 + i] = static_cast<uint16_t>(G->treeRocks.IndexOf(r));
    rocks.push_back(r);
  }
  TreeRock* tree = G->treeRocks.Allocate();
  tree->type = 3;
  tree->x = 40.5f;
  tree->y = 10.5f;
  tree->z = 25 * 0.3f;
  tree->standing = 1;
  G->treeRockIdGrid[10 * MAP_CELL_SIDE + 40] = static_cast<uint16_t>(G->treeRocks.IndexOf(tree));
  ClearLevelGrids();
  MarkPlotGridDirty(10, 10);
  SettleTreesRocksInDirtyCells();
  EXPECT_EQ(G->treeSettling.activeCount, 12);
  // The rocks lie in one row at x 10 to 22. The first twelve fill the slots, and the one at x 22
  // takes slot 0.
  EXPECT_EQ(G->treeSettling.nodes[0].treeRock, G->treeRocks.IndexOf(rocks[12])) << "the first slot taken over";
  EXPECT_EQ(tree->standing, 1) << "its ground is where it was";

  // Level 27 puts the ground at 8.1 while the tree was set at 7.5.
  testsupport::FillLand(40, 10, 1, 1, 27);
  SettleTreesRocksInDirtyCells();
  EXPECT_EQ(tree->standing, 0);
  EXPECT_FALSE(occupied(40, 10)) << "a sunk tree leaves its cell";
  EXPECT_EQ(G->treeSettling.activeCount, 12) << "a rock keeps its own entry";
  testsupport::FillLand(40, 10, 1, 1, 25);
  tree->raised = 1;
  SettleTreesRocksInDirtyCells();
  EXPECT_EQ(tree->standing, 1);
  EXPECT_EQ(tree->raised, 0);
  EXPECT_TRUE(occupied(40, 10));
}

TEST_F(LevelContent, TheTempleTableCreatesATempleAndThenLogsOnlyItsChangedTitle) {
  char oldTitle[] = "Old shrine", newTitle[] = "New shrine", desc[] = "By the sea";
  TemplePositionRow& row = gBootTables.templePositions[0];
  // The row gives its angle in degrees and its height as a land level: 90 becomes about 1.571
  // radians, and level 25 becomes 7.5 plus a lift of 0.01.
  row = TemplePositionRow{TEMPLE_KIND_HASHES[4], 7, 300, 310, 25, 90.0f, 0, oldTitle, desc, 30.0f, 0x1234};
  gBootTables.templePositions[1] = TemplePositionRow{zyrHashNameFolded("nokind"), 8, 5, 5, 0, 0, 0, nullptr, nullptr, 0, 0};

  SyncTemplesWithLevelData();
  ASSERT_EQ(G->temples.activeCount, 1);
  // The reference is kept across the later syncs, so the new title must reach this same node.
  Temple& t = *G->temples.First();
  EXPECT_EQ(t.Kind(), 4);
  EXPECT_EQ(t.m_id, 7);
  EXPECT_STREQ(t.m_name, "Old shrine");
  EXPECT_EQ(t.m_rewardCard, 0x1234u);
  EXPECT_FLOAT_EQ(t.m_buildTime, 30.0f) << "the row's build time";
  EXPECT_EQ(t.X(), 300.0f);
  EXPECT_EQ(t.Y(), 310.0f);
  EXPECT_FLOAT_EQ(t.Z(), 25 * 0.3f + 0.01f);
  EXPECT_FLOAT_EQ(t.building.m_heading, 90.0f * 3.14159265f / 180.0f);
  EXPECT_EQ(logLines("Found new temple, so creating."), 1);

  row.title = newTitle;
  SyncTemplesWithLevelData();
  EXPECT_EQ(G->temples.activeCount, 1);
  EXPECT_STREQ(t.m_name, "New shrine");
  EXPECT_EQ(logLines("Found change in title."), 1);
  // The shorter text matches a message about any field, so a count of one means the title was the
  // only change logged.
  EXPECT_EQ(logLines("Found change in"), 1) << world().logText();
  EXPECT_EQ(t.X(), 300.0f);

  G->gameMode = 2;
  // A new id and place give a sync that ignored the mode something to act on.
  row.uid = 9;
  row.x = 600;
  SyncTemplesWithLevelData();
  EXPECT_EQ(G->temples.activeCount, 1) << "a match leaves the table alone";
}

}  // namespace
