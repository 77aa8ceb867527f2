// The navigation map's bits: vertex, edge and centre rules over small fixtures of heights, trees,
// rocks and building footprints; the map's edges; and refreshing a changed rectangle against
// rebuilding the whole map.
#include "population/nav_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "nav_fixture.h"
#include "support/test_land.h"
#include "support/test_world.h"

namespace {

using testsupport::FillLand;
using testsupport::NavWorld;

// The tests set up heights, trees, rocks and buildings, have the navigation map work out its
// cells, and compare walkability, building look-ups and whole bit arrays. Two routes are used:
// ComputeCellWalkable judges one cell straight from the world's grids, while RebuildCells and
// RefreshArea store results in the bits that IsWalkableCell and FindBuildingAt then rely on, so
// these must run after the world is set up. Cell coordinates are twice the map units: even values
// lie on grid lines, odd ones halfway between. The last tests cover the totem's target, the step
// rule and the search distance of each kind.
class NavGrid : public testsupport::GameTest {
 protected:
  NavWorld nav{world()};

  // Passing null asks for the verdict alone, without the building. No rebuild is needed before
  // this call, as it doesn't read the stored bits.
  static bool walkable(int32_t cx, int32_t cy) { return gNavMap.ComputeCellWalkable(cx, cy, nullptr); }
};

// The parity of cx and cy picks the rule: (100, 100) is the vertex at unit (50, 50), (100, 101)
// the edge from there to (50, 51), (101, 100) the edge to (51, 50), and (101, 101) the centre of
// the unit cell. A null setUp leaves the land flat.
struct CellCase {
  const char* name;
  std::function<void(NavWorld&)> setUp;  // on dry land of height 25 around unit cell (50, 50)
  int32_t cx, cy;
  bool walkable;
};

TEST_F(NavGrid, EachKindOfCellIsJudgedByItsOwnRule) {
  // Sets a single height, which is shared by every edge and centre that touches that corner.
  // Heights up to 19 count as water in these cases and 20 as land.
  const auto land = [](int32_t u, int32_t v, int32_t h) { FillLand(u, v, 1, 1, h); };
  const std::vector<CellCase> cases = {
      {"flat: vertex", nullptr, 100, 100, true},
      {"flat: vertical edge", nullptr, 100, 101, true},
      {"flat: horizontal edge", nullptr, 101, 100, true},
      {"flat: centre", nullptr, 101, 101, true},
      {"vertex on the water line", [&](NavWorld&) { land(50, 50, 19); }, 100, 100, false},
      // A two-step climb along x = 50 blocks the edge between its ends, not the vertex at one end
      // nor the centre beside it, whose other side is level.
      {"edge over a two-step climb", [&](NavWorld&) { land(50, 51, 27); }, 100, 101, false},
      {"vertex below the climb", [&](NavWorld&) { land(50, 51, 27); }, 100, 100, true},
      {"centre beside the climb", [&](NavWorld&) { land(50, 51, 27); }, 101, 101, true},
      {"edge from the water line up one step", [&](NavWorld&) { land(50, 50, 19), land(50, 51, 20); }, 100, 101, true},
      {"edge wholly under water", [&](NavWorld&) { land(50, 50, 19), land(50, 51, 19); }, 100, 101, false},
      {"horizontal edge over a two-step climb", [&](NavWorld&) { land(51, 50, 23); }, 101, 100, false},
      {"centre with water on both diagonals", [&](NavWorld&) { land(50, 50, 15), land(51, 51, 15); }, 101, 101,
       false},
      {"centre with one corner under water", [&](NavWorld&) { land(50, 50, 15); }, 101, 101, true},
      {"centre climbing one step", [&](NavWorld&) { land(50, 51, 26), land(51, 51, 26); }, 101, 101, true},
      {"four rocks round a vertex",
       [](NavWorld& n) { n.rock(49, 49), n.rock(50, 49), n.rock(49, 50), n.rock(50, 50); }, 100, 100, false},
      {"three rocks and a tree round a vertex",
       [](NavWorld& n) { n.rock(49, 49), n.rock(50, 49), n.rock(49, 50), n.tree(50, 50); }, 100, 100, true},
      {"an edge between two rocks", [](NavWorld& n) { n.rock(49, 50), n.rock(50, 50); }, 100, 101, false},
      {"an edge beside one rock", [](NavWorld& n) { n.rock(50, 50); }, 100, 101, true},
      {"the centre of a rock", [](NavWorld& n) { n.rock(50, 50); }, 101, 101, false},
      {"the centre of a tree", [](NavWorld& n) { n.tree(50, 50); }, 101, 101, true},
  };
  for (const CellCase& c : cases) {
    // The cases share one world, so each starts by levelling the land and emptying the occupancy
    // and tree grids. Otherwise the rocks of one case would still block the cells of the next.
    FillLand(40, 40, 20, 20, 25);
    std::fill_n(G->occupancyBitmap, MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS, 0u);
    std::fill_n(G->treeRockIdGrid, MAP_CELL_SIDE * MAP_CELL_SIDE, TREE_ROCK_NONE);
    if (c.setUp) c.setUp(nav);
    EXPECT_EQ(walkable(c.cx, c.cy), c.walkable) << c.name;
  }
}

// The outline itself counts as outside. For the square 98..102, cell 196 is unit 98.0, on the
// outline and walkable, while cell 197 is 98.5 and blocked when both coordinates are inside.
TEST_F(NavGrid, InsideABuildingOnlyPointsOutsideItsTurnedFootprintAreWalkable) {
  FillLand(0, 0, 400, 400, 25);
  auto& square = nav.abode(100.0f, 100.0f, 4);  // cells 98..101, the square 98..102
  auto& turned = nav.abode(200.0f, 200.0f, 4);
  // Half the side is 2, so the turned corners reach 2 x 1.414 = 2.83 along the axes. Cell (397,
  // 397) is unit 198.5, where 1.5 + 1.5 = 3 falls outside; cell (399, 399) gives 0.5 + 0.5 = 1,
  // inside.
  turned.heading = 0.7853982f;  // a diamond: |dx| + |dy| < 2.83
  auto& temple = nav.temple(300.0f, 300.0f, 3);  // cells 299..301
  const struct {
    const char* name;
    int32_t cx, cy;
    bool walkable;
  } cases[] = {
      {"square: inner vertex", 200, 200, false},
      {"square: centre of a corner cell", 197, 197, false},
      {"square: edge inside", 198, 197, false},
      {"square: outer corner vertex", 196, 196, true},
      {"square: edge on the outline", 196, 197, true},
      {"diamond: centre of a corner cell, outside the turned square", 397, 397, true},
      {"diamond: centre of an inner cell", 399, 399, false},
      {"diamond: inner vertex", 400, 400, false},
      {"diamond: centre of the far corner cell", 403, 403, true},
      {"temple: centre", 601, 601, false},
      {"temple: inner vertex", 600, 600, false},
      {"temple: outer corner vertex", 598, 598, true},
  };
  for (const auto& c : cases) EXPECT_EQ(walkable(c.cx, c.cy), c.walkable) << c.name;

  NavBuilding reported;
  gNavMap.ComputeCellWalkable(199, 199, &reported);
  EXPECT_EQ(reported.kind, NAV_BUILDING_ABODE);
  EXPECT_EQ(reported.record, square.record);
  gNavMap.ComputeCellWalkable(601, 601, &reported);
  EXPECT_EQ(reported.record, temple.record);
  // The variable still holds the temple from the call before, so this also shows that a cell
  // without a building clears the output.
  gNavMap.ComputeCellWalkable(21, 21, &reported);
  EXPECT_FALSE(reported.IsSet());

  // The abode answers for the points it covers; the look-up works only on blocked points.
  gNavMap.RebuildCells(190, 190, 210, 210);
  void* record = nullptr;
  EXPECT_EQ(gNavMap.FindBuildingAt(100.0f, 100.0f, 0.0f, &record), NAV_BUILDING_ABODE);
  EXPECT_EQ(record, square.record);
  // Unit 97 is cell 194, inside the rebuilt range but outside the footprint, so its bit is
  // walkable and the look-up has no building to give.
  EXPECT_EQ(gNavMap.FindBuildingAt(97.0f, 97.0f, 0.0f, &record), 0);
  // The point is the one found above; without a place for the record the answer is 0 even there.
  EXPECT_EQ(gNavMap.FindBuildingAt(100.0f, 100.0f, 0.0f, nullptr), 0);
  gNavMap.RebuildCells(596, 596, 606, 606);
  EXPECT_EQ(gNavMap.FindBuildingAt(300.0f, 300.0f, 0.0f, &record), NAV_BUILDING_TEMPLE);
  // The same point answers as a temple above, so the abode look-up must tell the kinds apart and
  // not just report any building.
  EXPECT_EQ(gNavMap.FindAbodeAt(300.0f, 300.0f, 0.0f, &record), 0);
}

TEST_F(NavGrid, TheMapEdgesReadNothingOutsideTheGrids) {
  FillLand(0, 0, 8, 8, 25);
  FillLand(1016, 1016, 8, 8, 25);
  nav.abode(1023.5f, 1023.5f, 4);  // half of it off the map
  nav.rock(0, 0);
  // Both rectangles reach far past the map and must be cut to it, before any grid is read or bit
  // written. The two corners are rebuilt separately because only they have land.
  gNavMap.RebuildCells(-100, -100, 20, 20);
  gNavMap.RebuildCells(2030, 2030, 5000, 5000);
  EXPECT_FALSE(gNavMap.IsWalkableCell(0, 0)) << "a vertex whose only cell on the map is a rock";
  EXPECT_TRUE(gNavMap.IsWalkableCell(2, 2));
  EXPECT_TRUE(gNavMap.IsWalkableCell(0, 5)) << "the left edge of dry land";
  // Cell 2040 is unit 1020, on the filled land but short of the abode, whose side of 4 round
  // 1023.5 begins at about 1021.5.
  EXPECT_TRUE(gNavMap.IsWalkableCell(2040, 2040));
  for (int32_t i = 2040; i <= NAV_MAX_CELL; ++i) {
    EXPECT_FALSE(gNavMap.IsWalkableCell(NAV_MAX_CELL, i)) << "the far edge has water beyond it";
    EXPECT_FALSE(gNavMap.IsWalkableCell(i, NAV_MAX_CELL));
  }
  EXPECT_FALSE(gNavMap.IsWalkableCell(-1, 4));
  EXPECT_FALSE(gNavMap.IsWalkableCell(4, NAV_GRID_SIDE));
  EXPECT_FALSE(gNavMap.IsWalkable(-1.0f, 2.0f));
  EXPECT_FALSE(gNavMap.IsWalkable(2.0f, 1024.5f));
  // Every ordered comparison with NaN is false, so a range check that only looks for values too
  // small or too large would let it through to the cell index.
  EXPECT_FALSE(gNavMap.IsWalkable(std::nanf(""), 2.0f));
  EXPECT_TRUE(gNavMap.IsWalkable(2.0f, 2.0f));
  void* record = nullptr;
  // The far corner was just shown to be blocked, so being walkable can't end this look-up early;
  // it has to cope with there being no unit cell beyond the edge.
  EXPECT_EQ(gNavMap.FindBuildingAt(1024.0f, 1024.0f, 0.0f, &record), 0);
  EXPECT_EQ(gNavMap.FindBuildingAt(-3.0f, 5.0f, 0.0f, &record), 0);
}

TEST_F(NavGrid, RebuildingPausesStreamingSoNoLandIsRequested) {
  gNavMap.RebuildCells(0, 0, 300, 300);
  // No land is filled in this test, so every height read meets absent land. An empty list means
  // the fake recorded no chunk request during the rebuild.
  EXPECT_TRUE(world().fakes().argsOf("StreamedTerrain::LoadChunk").empty());
  EXPECT_FALSE(gNavMap.IsWalkableCell(100, 100)) << "land that is not there reads as water";
}

TEST_F(NavGrid, RefreshingAChangedRectangleGivesTheBitsOfAWholeRebuild) {
  FillLand(0, 0, 200, 200, 25);
  testsupport::TextMap(40, 40, "24 25 26 27 28\n25 26 22 27 19\n21 25 29 25 25");
  nav.abode(30.0f, 30.0f, 4);
  gNavMap.RebuildCells(0, 0, NAV_MAX_CELL, NAV_MAX_CELL);

  // The bits are an array inside NavMap, which the memcmp with sizeof depends on, so the second
  // map goes on the heap rather than the stack.
  auto fresh = std::make_unique<NavMap>();
  // Rebuilds the second map from the world as it stands and compares all the bits, so a refresh
  // that misses a bordering cell, or disturbs a distant one, fails alike.
  const auto sameAsFresh = [&] {
    fresh->Clear();
    fresh->RebuildCells(0, 0, NAV_MAX_CELL, NAV_MAX_CELL);
    return std::memcmp(fresh->bits, gNavMap.bits, sizeof gNavMap.bits) == 0;
  };

  auto& placed = nav.abode(42.5f, 41.5f, 5);
  placed.heading = 0.4f;
  // RefreshArea takes map units with the end excluded, unlike RebuildCells, which takes cells. The
  // heading has to be set first, since it decides which cells the footprint blocks.
  gNavMap.RefreshArea(placed.x0(), placed.y0(), placed.x0() + placed.size, placed.y0() + placed.size);
  nav.rock(60, 61);
  gNavMap.RefreshArea(60, 61, 61, 62);
  EXPECT_TRUE(sameAsFresh()) << "after placing a turned abode on uneven land, and a rock";

  for (int32_t v = placed.y0(); v < placed.y0() + placed.size; ++v)
    for (int32_t u = placed.x0(); u < placed.x0() + placed.size; ++u) NavWorld::occupy(u, v, false);
  gNavMap.RefreshArea(placed.x0(), placed.y0(), placed.x0() + placed.size, placed.y0() + placed.size);
  EXPECT_TRUE(sameAsFresh()) << "after clearing the footprint";
}

TEST_F(NavGrid, HeldRefreshesLeaveTheBitsOfRefreshesMadeOneByOne) {
  FillLand(0, 0, 200, 200, 25);
  testsupport::TextMap(40, 40, "24 25 26 27 28\n25 26 22 27 19\n21 25 29 25 25");
  gNavMap.RebuildCells(0, 0, NAV_MAX_CELL, NAV_MAX_CELL);
  auto oneByOne = std::make_unique<NavMap>();
  // All three maps start from equal bits: one takes each refresh at once, one keeps the starting
  // state, and the global one holds its refreshes.
  std::memcpy(oneByOne->bits, gNavMap.bits, sizeof gNavMap.bits);
  const auto before = std::make_unique<NavMap>();
  std::memcpy(before->bits, gNavMap.bits, sizeof gNavMap.bits);

  // A wood whose refresh areas overlap, on flat and on uneven land, and one at the map's corner.
  const std::vector<std::pair<int32_t, int32_t>> wood = {{41, 40}, {42, 41}, {43, 40}, {44, 42}, {60, 61},
                                                         {61, 61}, {62, 63}, {0, 0},   {1, 2}};
  gNavMap.HoldRefreshes();
  gNavMap.HoldRefreshes();  // holds nest
  for (size_t i = 0; i < wood.size(); ++i) {
    const auto [u, v] = wood[i];
    if (i % 2) nav.rock(u, v);
    else nav.tree(u, v);
    // This map is refreshed while later trees and rocks are still absent; the held one is worked
    // out with all of them in place. Equal bits at the end show that overlapping areas don't
    // depend on that order.
    oneByOne->RefreshArea(u, v, u + 1, v + 1);
    gNavMap.RefreshArea(u, v, u + 1, v + 1);
  }
  // Two holds were taken, so the first release still leaves one and the bits must not move.
  gNavMap.ReleaseRefreshes();
  EXPECT_EQ(std::memcmp(before->bits, gNavMap.bits, sizeof gNavMap.bits), 0) << "nothing is worked out while held";
  gNavMap.ReleaseRefreshes();
  // Guards the next comparison: without any change, two untouched maps would be equal too.
  EXPECT_NE(std::memcmp(before->bits, gNavMap.bits, sizeof gNavMap.bits), 0) << "the wood blocks some cells";
  EXPECT_EQ(std::memcmp(oneByOne->bits, gNavMap.bits, sizeof gNavMap.bits), 0);
  EXPECT_TRUE(gNavMap.heldCells.empty());
  gNavMap.ReleaseRefreshes();  // a release without a hold does nothing
  nav.rock(100, 100);
  gNavMap.RefreshArea(100, 100, 101, 101);
  // The centre of unit cell (100, 100) is cell 2 x 100 + 1 = 201 on both axes.
  EXPECT_FALSE(gNavMap.IsWalkableCell(201, 201)) << "refreshes work at once again";
}

TEST_F(NavGrid, TheRaisedTotemKnowsTheBuildingUnderIt) {
  FillLand(80, 80, 40, 40, 25);
  auto& abode = nav.abode(100.0f, 100.0f, 4);
  auto& temple = nav.temple(110.0f, 100.0f, 3);
  gNavMap.RebuildCells(160, 160, 240, 240);
  G->playerAllegiance = 1;
  // The allegiance chooses the totem, and bit 1 of the raised mask below belongs to the same
  // index; they have to agree for the look-up to happen.
  PlayerTotem& totem = G->totems[1];
  totem.position[0] = 100.2f, totem.position[1] = 99.7f;

  UpdateTotemTarget();
  EXPECT_EQ(totem.buildingKind, 0) << "a lowered totem looks nothing up";
  G->totemRaisedMask = 1u << 1;
  UpdateTotemTarget();
  EXPECT_EQ(totem.buildingKind, NAV_BUILDING_ABODE);
  EXPECT_EQ(totem.building, abode.record);
  EXPECT_TRUE(IsTotemTarget(abode.record));
  EXPECT_FALSE(IsTotemTarget(temple.record));

  // Clearing goes by record, so naming another building leaves the target alone.
  ClearTotemTarget(temple.record);
  EXPECT_EQ(totem.building, abode.record);
  ClearTotemTarget(abode.record);
  EXPECT_EQ(totem.buildingKind, 0);
  EXPECT_EQ(totem.building, nullptr);
  EXPECT_FALSE(IsTotemTarget(abode.record));

  totem.position[0] = 90.0f;  // open land
  UpdateTotemTarget();
  EXPECT_EQ(totem.buildingKind, 0);
}

// The same rise of 2 passes with 1.0 as first argument and fails with 0.5. The drop from 25 to 22
// is refused as well, so descents are limited like climbs.
TEST(NavMapRules, CanStepRefusesClimbsSteeperThanTheTunable) {
  EXPECT_TRUE(NavMap::CanStep(0.5f, 20.0f, 21.0f)) << "one step is always allowed";
  EXPECT_TRUE(NavMap::CanStep(1.0f, 20.0f, 22.0f));
  EXPECT_FALSE(NavMap::CanStep(0.5f, 20.0f, 22.0f));
  EXPECT_FALSE(NavMap::CanStep(1.0f, 25.0f, 22.0f));
}

TEST_F(NavGrid, EachKindSearchesAsFarAsItsTunableAndFollowersFartherInArmageddon) {
  const struct {
    int32_t kind;
    float limit, inArmageddon;
  } cases[] = {{NAV_KIND_FOLLOWER, 100, 200}, {NAV_KIND_VILLAGER, 20, 20}, {NAV_KIND_CHAMPION, 200, 200},
               {NAV_KIND_WOLF, 10, 10},       {NAV_KIND_ARMAGEDDON, 200, 200}, {7, 100, 100}, {-1, 100, 100}};
  // Both states are set for each kind, so no row depends on the one before. Kinds 7 and -1 fall
  // back to 100 and, unlike followers, don't double in Armageddon.
  for (const auto& c : cases) {
    G->armageddon = 0;
    EXPECT_EQ(GetNavAgentMaxDist(c.kind), c.limit) << c.kind;
    G->armageddon = 1;
    EXPECT_EQ(GetNavAgentMaxDist(c.kind), c.inArmageddon) << c.kind;
  }
}

}  // namespace
