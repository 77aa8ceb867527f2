// Mining regions: the rebuild groups gem cells 4-connected with each cell once, whatever shape the
// fill has to sweep; the upkeep moves the cells of one region a frame between buried and exposed as
// the land and the gem layer change, and keeps the box, centre and extent of the exposed cells.
#include "population/mining_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/svc_boot.h"
#include "population/nav_map.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

class MiningRegions : public testsupport::GameTest {
 protected:
  // '#' is a gem cell; rows from y0 down, columns from x0.
  static void gems(int32_t x0, int32_t y0, const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (rows[r][c] == '#') DataChunkSet(LAYER_GEMS, x0 + int32_t(c), y0 + int32_t(r), 1.0f);
  }
  // Land at the height over the rectangle with every column's gem lying at gemLevel.
  static void landWithGemsAt(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t height, int32_t gemLevel) {
    testsupport::Plateau(x0, y0, w, h, height);
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x) SetVoxelLayerValue(VOXEL_GEM, x, y, uint8_t(gemLevel));
  }
  static std::set<std::pair<int, int>> cellsOf(const std::vector<MiningCell>& cells) {
    std::set<std::pair<int, int>> out;
    for (const MiningCell& c : cells) out.insert({c.x, c.y});
    return out;
  }
};

TEST_F(MiningRegions, GemCellsGroupFourConnectedAndEachCellJoinsItsRegionOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    std::vector<size_t> sizes;  // cells of each region in id order
  };
  const std::vector<Case> cases = {
      {"corner touch", {"#.", ".#"}, {1, 1}},
      {"bar", {"####"}, {4}},
      // The fill reaches the middle of the bottom row from both arms and the run sweeps cells
      // already pushed: each must still count once.
      {"cup", {"#.#.#", "#.#.#", "#####"}, {11}},
      {"comb over a bar", {"#####", "#.#.#", "#####"}, {13}},
      {"ring", {"####", "#..#", "####"}, {10}},
      {"two bars", {"###", "...", "###"}, {3, 3}},
  };
  for (const Case& c : cases) {
    DataChunkClearAll();
    gems(100, 200, c.picture);
    RegionList list;
    list.Rebuild();
    ASSERT_EQ(list.regions.size(), c.sizes.size()) << c.name;
    size_t cellsSeen = 0;
    for (size_t i = 0; i < list.regions.size(); ++i) {
      const MiningRegion& region = list.regions[i];
      EXPECT_EQ(region.id, i) << c.name;
      EXPECT_EQ(region.buried.size(), c.sizes[i]) << c.name << " region " << i;
      EXPECT_EQ(cellsOf(region.buried).size(), region.buried.size()) << c.name << " repeats a cell";
      EXPECT_TRUE(region.exposed.empty()) << c.name;
      EXPECT_EQ(region.hasCells, 1) << c.name;
      cellsSeen += region.buried.size();
    }
    size_t gemCells = 0;
    for (const std::string& row : c.picture) gemCells += size_t(std::count(row.begin(), row.end(), '#'));
    EXPECT_EQ(cellsSeen, gemCells) << c.name;
  }
}

TEST_F(MiningRegions, RegionsAreNumberedColumnByColumnAndTheMapEdgesAreFilledWithoutStraying) {
  gems(1020, 0, {"####"});    // along the top edge into the last column
  gems(0, 1023, {"##"});      // on the bottom row
  gems(1023, 1020, {"#", "#", "#", "#"});  // down the last column
  RegionList list;
  list.Rebuild();
  ASSERT_EQ(list.regions.size(), 3u);
  EXPECT_EQ(cellsOf(list.regions[0].buried), (std::set<std::pair<int, int>>{{0, 1023}, {1, 1023}}));
  EXPECT_EQ(list.regions[1].buried.size(), 4u);
  EXPECT_EQ(list.regions[1].buried.front(), (MiningCell{1020, 0}));
  EXPECT_EQ(cellsOf(list.regions[2].buried),
            (std::set<std::pair<int, int>>{{1023, 1020}, {1023, 1021}, {1023, 1022}, {1023, 1023}}));

  // A rebuild replaces the list and a cleared layer leaves none.
  DataChunkClearAll();
  list.Rebuild();
  EXPECT_TRUE(list.regions.empty());
}

TEST_F(MiningRegions, TheUpkeepExposesCellsWhoseGemLiesWithinTwoStepsAboveTheSurface) {
  // Land at 30 over two regions; the gems of the left one lie at 31, of the right one at 34.
  landWithGemsAt(100, 100, 3, 5, 30, 31);
  landWithGemsAt(110, 100, 2, 2, 30, 34);
  gems(100, 100, {"###", "#..", "#.."});  // five cells; the box is 2 x 2 wide and high
  gems(110, 100, {"##"});
  RegionList list;
  uint16_t cursor = 0;
  list.Rebuild();
  ASSERT_EQ(list.regions.size(), 2u);

  list.UpdateOne(cursor);
  EXPECT_EQ(cursor, 1);
  const MiningRegion& left = list.regions[0];
  EXPECT_TRUE(left.buried.empty());
  EXPECT_EQ(left.exposed.size(), 5u);
  EXPECT_EQ(left.hasCells, 1);
  EXPECT_EQ((std::vector<int>{left.minX, left.maxX, left.minY, left.maxY}), (std::vector<int>{100, 102, 100, 102}));
  EXPECT_EQ(left.extent, 2);
  EXPECT_FLOAT_EQ(left.centreX, 101.0f);
  EXPECT_FLOAT_EQ(left.centreY, 101.0f);

  // Too deep under the right one: nothing moves, so the new region keeps its flag.
  list.UpdateOne(cursor);
  const MiningRegion& right = list.regions[1];
  EXPECT_TRUE(right.exposed.empty());
  EXPECT_EQ(right.hasCells, 1);
  EXPECT_EQ(right.extent, 0);
  EXPECT_EQ(cursor, 2);
  list.UpdateOne(cursor);  // past the end: back to the start and nothing else
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(right.hasCells, 1);

  // Sculpted down to 32 one right gem comes in reach; a single row has extent 1, not 0.
  testsupport::Plateau(110, 100, 1, 1, 32);
  list.UpdateOne(cursor);
  list.UpdateOne(cursor);
  EXPECT_EQ(cellsOf(right.exposed), (std::set<std::pair<int, int>>{{110, 100}}));
  EXPECT_EQ(right.extent, 1);
  EXPECT_FLOAT_EQ(right.centreX, 110.0f);
}

TEST_F(MiningRegions, AMinedOrCoveredGemGoesBackToBuriedAndAnEmptyRegionHasNoCells) {
  landWithGemsAt(300, 300, 2, 1, 30, 30);
  gems(300, 300, {"##"});
  RegionList list;
  uint16_t cursor = 0;
  list.Rebuild();
  list.UpdateOne(cursor);
  ASSERT_EQ(list.regions[0].exposed.size(), 2u);
  EXPECT_EQ(list.regions[0].extent, 1);

  DataChunkClear(LAYER_GEMS, 300, 300);  // collected
  list.UpdateOne(cursor);                      // wraps
  list.UpdateOne(cursor);
  const MiningRegion& region = list.regions[0];
  EXPECT_EQ(cellsOf(region.exposed), (std::set<std::pair<int, int>>{{301, 300}}));
  EXPECT_EQ(cellsOf(region.buried), (std::set<std::pair<int, int>>{{300, 300}}));
  EXPECT_FLOAT_EQ(region.centreX, 301.0f);

  testsupport::Plateau(301, 300, 1, 1, 33);  // raised over the gem
  list.UpdateOne(cursor);
  list.UpdateOne(cursor);
  EXPECT_TRUE(region.exposed.empty());
  EXPECT_EQ(region.buried.size(), 2u);
  EXPECT_EQ(region.hasCells, 0);
  EXPECT_EQ(region.extent, 0);
}

TEST_F(MiningRegions, WithNoRegionsTheUpkeepOnlyReturnsTheCursor) {
  RegionList list;
  uint16_t cursor = 7;
  list.UpdateOne(cursor);
  EXPECT_EQ(cursor, 0);
  EXPECT_TRUE(list.regions.empty());
  list.regions.resize(1);
  cursor = 1;
  list.Reset();
  EXPECT_TRUE(list.regions.empty());
  list.UpdateOne(cursor);  // a cursor left past an emptied list comes back
  EXPECT_EQ(cursor, 0);
}

// The boot, level start, the level editor and land events rebuild the list the mining job reads,
// and the per-frame upkeep then brings its regions up to date.
TEST_F(MiningRegions, TheRebuildCallRenewsTheNavigationMapsListThatTheUpkeepWorksOn) {
  gNavMap.regions.regions.resize(5);  // stale regions from before a land change
  DataChunkClearAll();
  gems(400, 400, {"##...#"});
  landWithGemsAt(400, 400, 6, 1, 30, 31);
  RebuildRegionList();
  ASSERT_EQ(gNavMap.regions.regions.size(), 2u);
  EXPECT_EQ(gNavMap.regions.regions[0].buried.size(), 2u);
  UpdateNavMap();
  UpdateNavMap();
  EXPECT_EQ(gNavMap.regions.regions[0].exposed.size(), 2u);
  EXPECT_EQ(gNavMap.regions.regions[1].exposed.size(), 1u);
}

}  // namespace
