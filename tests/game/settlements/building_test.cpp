// The building part: footprints in the occupancy bitmap, the turned square followers bump into,
// the walkable points around a building, belief and its collection, damage, and the building pass's
// removals and attacker decay.
#include "settlements/building.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "building_fixture.h"
#include "frame/world.h"
#include "population/nav_map.h"
#include "settlements/house_values.h"
#include "settlements/wallet.h"

namespace {

using testsupport::BuildingWorld;

// The navigation map finds an abode through the spatial partition, which the abode's own placement
// joins; temples it finds by their pool, so the walkable-point tests stand on temples.
class BuildingPart : public BuildingWorld {};

// One placement and the low corner expected from it; the footprint covers size cells from there on
// both axes.
struct FootprintCase {
  const char* name;
  float x, y;
  int32_t size;
  int32_t x0, y0;  // the expected low cell
};

TEST_F(BuildingPart, FootprintsRoundHalvesUpAndSkipCellsOffTheMap) {
  const std::vector<FootprintCase> cases = {
      {"size 3 at a cell centre", 10.5f, 20.5f, 3, 9, 19},
      {"size 4 hanging over the origin", 0.2f, 0.2f, 4, -2, -2},
      {"size 3 on a whole number: round(-0.5) is 0", 1.0f, 1.0f, 3, 0, 0},
  };
  for (const FootprintCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts set bits, so it has to start from an empty bitmap.
    std::fill(G->occupancyBitmap, G->occupancyBitmap + MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS, 0u);
    Abode* a = abodeAt(c.x, c.y, c.size);
    Building& b = a->building;
    EXPECT_EQ(b.FootprintX0(), c.x0);
    EXPECT_EQ(b.FootprintY0(), c.y0);
    // The part of the square that lies on the map: the size 4 case starts at -2, which leaves 2 x
    // 2 = 4 of its 16 cells.
    const int32_t onMap = (std::min(c.x0 + c.size, 1024) - std::max(c.x0, 0)) *
                          (std::min(c.y0 + c.size, 1024) - std::max(c.y0, 0));
    EXPECT_EQ(occupiedCount(0, 0, 40, 40), onMap);
    // Starts at 0 because the occupied helper indexes the bitmap without a range check.
    for (int32_t y = std::max(c.y0, 0); y < c.y0 + c.size; ++y)
      for (int32_t x = std::max(c.x0, 0); x < c.x0 + c.size; ++x) EXPECT_TRUE(occupied(x, y)) << x << "," << y;
    // The last cell of the footprint is inside and the one after it is outside: the high end is
    // exclusive.
    EXPECT_TRUE(b.FootprintContainsCell(static_cast<uint16_t>(c.x0 + c.size - 1), static_cast<uint16_t>(c.y0 + c.size - 1)));
    EXPECT_FALSE(b.FootprintContainsCell(static_cast<uint16_t>(c.x0 + c.size), static_cast<uint16_t>(c.y0)));
    b.ClearFootprint();
    EXPECT_EQ(occupiedCount(0, 0, 40, 40), 0);
    G->abodes.Free(a);
  }
}

TEST_F(BuildingPart, AFootprintMarksTheNavigationMapUnwalkable) {
  // Builds the cells from the flat land first. Nothing refreshes them by hand afterwards, so the
  // two later answers show that placing and clearing a footprint update the navigation map
  // themselves.
  refreshNav(90, 90, 110, 110);
  ASSERT_TRUE(gNavMap.IsWalkable(100.0f, 100.0f));
  Temple* t = templeAt(100.0f, 100.0f, 4);
  EXPECT_FALSE(gNavMap.IsWalkable(100.0f, 100.0f));
  t->building.ClearFootprint();
  EXPECT_TRUE(gNavMap.IsWalkable(100.0f, 100.0f));
}

TEST_F(BuildingPart, ContainsPointTurnsTheSquareByTheHeadingModuloAQuarterTurn) {
  Building& a = abodeAt(50.0f, 50.0f, 4, 0.1f)->building;
  // The same square turned a further quarter turn covers the same ground, so both buildings must
  // agree at each of the 25 x 25 sampled offsets.
  Building& b = abodeAt(200.0f, 200.0f, 4, 0.1f + 1.5707964f)->building;
  for (float dx = -3.0f; dx <= 3.0f; dx += 0.25f)
    for (float dy = -3.0f; dy <= 3.0f; dy += 0.25f)
      EXPECT_EQ(a.ContainsPoint(50.0f + dx, 50.0f + dy), b.ContainsPoint(200.0f + dx, 200.0f + dy)) << dx << "," << dy;
  EXPECT_TRUE(a.ContainsPoint(50.0f, 50.0f));
  EXPECT_TRUE(a.ContainsPoint(51.9f, 50.0f + 0.19f)) << "just inside the turned edge";
  // At heading 0.1 this offset is 2.1 x cos 0.1 = 2.09 along the building's own axis, past the
  // half side of 2.
  EXPECT_FALSE(a.ContainsPoint(52.1f, 50.0f));
  // The half side shrinks from 2 to 1.5: an offset of 1.7 measures 1.69 along the turned axis and
  // falls outside, while 1.4 measures 1.39 and stays in.
  a.m_footprintMargin = 0.5f;
  EXPECT_FALSE(a.ContainsPoint(51.7f, 50.0f)) << "the margin insets every side";
  EXPECT_TRUE(a.ContainsPoint(51.4f, 50.0f));
}

TEST_F(BuildingPart, PushToWalkableStepsOutTowardThePointOrLeavesItAlone) {
  // The search asks the navigation map, so the cells around the temple are built before it is
  // placed.
  refreshNav(80, 80, 120, 120);
  Building& b = templeAt(100.0f, 100.0f, 4)->building;
  CQxVec3 out{-1, -1, -1};
  // The footprint covers cells 98 to 101, so its edge toward the target is x = 102. The 7 is the
  // target's height and the 4 is how far the search may go.
  ASSERT_TRUE(b.PushToWalkable(&out, 110.0f, 100.0f, 7.0f, 4.0f));
  EXPECT_GT(out.x, 101.5f);
  EXPECT_LE(out.x, 103.5f);
  EXPECT_FLOAT_EQ(out.y, 100.0f);
  EXPECT_FLOAT_EQ(out.z, b.Z()) << "the building's own height, not the target's";
  EXPECT_TRUE(gNavMap.IsWalkable(out.x, out.y));

  // On failure the output must be left as it was, which the -1 values make visible.
  CQxVec3 kept{-1, -1, -1};
  EXPECT_FALSE(b.PushToWalkable(&kept, 110.0f, 100.0f, 0.0f, 0.5f)) << "the footprint edge lies beyond 0.5";
  EXPECT_EQ(kept.x, -1.0f);
  EXPECT_EQ(kept.y, -1.0f);
}

TEST_F(BuildingPart, WithoutLocatorsTheEntryFallsBackToTheFirstCornerPushedOut) {
  refreshNav(80, 80, 120, 120);
  Building& b = templeAt(100.0f, 100.0f, 4)->building;
  // Called by hand here, once the cells around the temple and its footprint are in place, because
  // the fallback looks for walkable ground.
  b.ComputeEntryPoint();
  // Corner A is (-h, +h) turned with the building: (98, 102) at heading 0; it lies on the edge of
  // the footprint, so it is pushed out along the diagonal to a walkable cell.
  EXPECT_LT(b.m_entryX, 98.5f);
  EXPECT_GT(b.m_entryY, 101.5f);
  EXPECT_TRUE(gNavMap.IsWalkable(b.m_entryX, b.m_entryY));
  const CQxVec3 door = b.GetDoorPoint();
  EXPECT_EQ(door.x, b.m_entryX) << "without a door locator the door is the entry point";
  EXPECT_EQ(door.z, 0.0f);
}

TEST_F(BuildingPart, TheApproachPositionWrapsRoundTheOutline) {
  refreshNav(80, 80, 120, 120);
  Building& b = templeAt(100.0f, 100.0f, 4)->building;
  // The position runs from 0 to 1 round the four sides, a quarter for each, and is passed in and
  // out: 0.98 + 0.05 = 1.03 wraps to 0.03.
  float t = 0.98f;
  CQxVec3 out{};
  b.GetApproachPoint(&out, 0.0f, 0.0f, &t, 0.05f);
  EXPECT_NEAR(t, 0.03f, 1e-5f);
  // On side A (98, 102) to B (102, 102), pushed out to the first walkable cell at the edge.
  EXPECT_GT(out.y, 101.5f);
  // 0.03 of the outline is 0.12 of the first side, which is 4 long, so x is about 98.48; the
  // tolerance leaves room for the push outward.
  EXPECT_NEAR(out.x, 98.0f + 0.12f * 4.0f, 0.8f);

  // A negative position means none has been chosen yet. The walker at (110, 90) is nearest to
  // corner C at (102, 98), two sides along, hence 0.5; the bounds allow half a side either way.
  float fresh = -1.0f;
  b.GetApproachPoint(&out, 110.0f, 90.0f, &fresh, 0.05f);
  EXPECT_GE(fresh, 0.5f - 0.125f) << "starts around corner C, the nearest to the walker";
  EXPECT_LT(fresh, 0.5f + 0.125f);
}

TEST_F(BuildingPart, TheBeliefFractionOfAnEmptyRangeIsOneOnlyAtItsValue) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.m_belief = 5.0f;
  // With both ends at 5 there is no width to divide by, so the answer is a plain test: 1 at the
  // value and 0 just below it.
  EXPECT_EQ(b.GetBeliefFraction(true, 5.0f, 5.0f), 1.0f);
  b.m_belief = 4.999f;
  EXPECT_EQ(b.GetBeliefFraction(true, 5.0f, 5.0f), 0.0f);
  b.m_belief = 7.5f;
  EXPECT_FLOAT_EQ(b.GetBeliefFraction(true, 5.0f, 10.0f), 0.5f);
  EXPECT_EQ(b.GetBeliefFraction(false, 5.0f, 10.0f), 0.0f);
  // Halfway between the defaults: 0.25 + (0.5 - 0.25) x 0.5 = 0.375.
  EXPECT_FLOAT_EQ(GetCollectEffectScale(0.5f, 0.0f, 0.0f), 0.375f) << "0 picks the defaults 0.25 and 0.5";
}

// The belief bubble of a big building rides 1.0 higher in the versus modes while the castle
// override's tunable is above 0, and only then.
TEST_F(BuildingPart, TheFloaterOfABigBuildingRisesWithTheCastleOverrideInVersusModes) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  // Size 7 rises and size 6 does not; modes 1 and 2 count as versus and mode 0 does not. The last
  // case shows that the tunable is a switch and no factor: 0.5 still adds the full 1.0.
  const struct {
    int32_t size, mode;
    float override_, height;
  } cases[] = {{7, 1, 1.0f, 3.7f}, {7, 1, 0.0f, 2.7f}, {7, 0, 1.0f, 2.7f}, {6, 2, 1.0f, 2.7f}, {9, 2, 0.5f, 3.7f}};
  for (const auto& c : cases) {
    b.m_size = c.size;
    G->gameMode = c.mode;
    OverrideHousesWithCastles = c.override_;
    EXPECT_FLOAT_EQ(b.GetFloaterHeight(1.0f, 2.0f), c.height) << c.size << " " << c.mode << " " << c.override_;
  }
}

TEST_F(BuildingPart, CollectingCreditsTheWholePointsAndDropsTheFraction) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  // Only the difference is compared, so the test does not depend on the balance the world starts
  // with.
  const int64_t before = GetBelief();
  b.m_belief = 7.9f;
  // Of the 7.9 points 7 are credited; the 0.9 is not kept for the next collection, as the belief
  // goes to 0.
  b.CollectBelief(true, 0.0f, 10.0f, 0.0f, 0.0f, true, 1.0f);
  EXPECT_EQ(GetBelief() - before, 7);
  EXPECT_EQ(b.m_belief, 0.0f);
  const std::vector<double> shown = world().fakes().lastArgs("SpawnFloatingNumber");
  ASSERT_EQ(shown.size(), 6u);
  // Argument 4 is the amount shown and argument 2 the height, 1.5 above the building.
  EXPECT_EQ(shown[4], 7.0);
  EXPECT_FLOAT_EQ(static_cast<float>(shown[2]), b.Z() + 1.5f);
  EXPECT_FLOAT_EQ(G->lastBeliefCollectPos[0], 100.0f);
}

TEST_F(BuildingPart, DamageThatIsNotAFiniteNonNegativeAmountIsRefused) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  // Subtracting a NaN would make the health NaN, and subtracting -5 would raise it. Infinity is
  // refused as well, although a large finite amount is accepted and stops at 0.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -5.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(b.TakeDamage(bad)) << bad;
    EXPECT_EQ(b.m_health, 1.0f) << bad;
  }
  EXPECT_TRUE(b.TakeDamage(0.25f));
  EXPECT_FLOAT_EQ(b.m_health, 0.75f);
  EXPECT_TRUE(b.TakeDamage(5.0f));
  EXPECT_EQ(b.m_health, 0.0f) << "health stops at 0";
}

TEST_F(BuildingPart, AttackersFallByOneEveryTwoSeconds) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.m_attackers = 3;
  UpdateBuildings(0.033f);
  EXPECT_EQ(b.m_attackers, 2) << "the first pass is due at once";
  // The interval follows the world's clock and not the step given to UpdateBuildings: 1000 is half
  // of it, and the next 1000 makes the pass due exactly at two seconds.
  world().advance(1000);
  UpdateBuildings(0.033f);
  EXPECT_EQ(b.m_attackers, 2);
  world().advance(1000);
  UpdateBuildings(0.033f);
  EXPECT_EQ(b.m_attackers, 1);
  world().advance(2000);
  UpdateBuildings(0.033f);
  world().advance(2000);
  // The pass before this one brought the count from 1 to 0; this one is due as well and must not
  // take it to -1.
  UpdateBuildings(0.033f);
  EXPECT_EQ(b.m_attackers, 0) << "never below 0";
}

TEST_F(BuildingPart, DestroyedBuildingsAreReleasedAfterEveryUpdateRan) {
  Abode* doomed = abodeAt(100.0f, 100.0f, 3);
  Abode* standing = abodeAt(200.0f, 200.0f, 3);
  Temple* temple = templeAt(300.0f, 300.0f, 4);
  temple->building.m_kind = BUILDING_KIND_SETTLEMENT_TEMPLE;
  doomed->m_destroyed = 1;
  temple->m_destroyed = 1;
  // Forgets the calls made while the buildings were placed, so the counts below belong to the
  // single update.
  world().fakes().clear();
  UpdateBuildings(0.033f);

  EXPECT_EQ(G->abodes.activeCount, 1);
  EXPECT_EQ(G->abodes.First(), standing);
  EXPECT_EQ(G->temples.activeCount, 0);
  EXPECT_FALSE(occupied(100, 100)) << "the destroyed abode's footprint is cleared";
  EXPECT_TRUE(occupied(200, 200));
  EXPECT_FALSE(occupied(300, 300));
  const std::vector<std::string> names = world().fakes().names();
  // The position of a name in the call log, or the log's length when it is absent; a result below
  // the length therefore proves the call was made.
  const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("RemoveAbodeRoads"), static_cast<long>(names.size()));
  EXPECT_EQ(world().fakes().calls("RemoveAbodeRoads"), 1) << "only the destroyed abode's roads go";
  EXPECT_EQ(world().fakes().calls("ReleaseSettlementPowerUse"), 1);
}

// The abode is still freed, but its bits are left alone. Nothing cleared them in this test, so
// they must still be set; clearing a second time could wipe bits that something else has set there
// since.
TEST_F(BuildingPart, ADoomedAbodeKeepsTheFootprintItsCollapseAlreadyCleared) {
  Abode* a = abodeAt(100.0f, 100.0f, 3);
  a->m_destroyed = 1;
  a->m_doomed = 1;
  UpdateBuildings(0.033f);
  EXPECT_TRUE(occupied(100, 100)) << "a doomed abode's footprint is left to its collapse";
  EXPECT_EQ(G->abodes.activeCount, 0);
}

TEST_F(BuildingPart, TheFightSoundStartsOnceAndStopsWithTheSideItStartedFor) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  b.StartAmbientSound();
  // The pointer doubles as the playing flag: a start does nothing while it is set, and a stop
  // hands it back and nulls it, so a second stop returns null.
  int32_t* object = b.m_soundObject;
  ASSERT_NE(object, nullptr);
  b.StartAmbientSound();
  EXPECT_EQ(b.m_soundObject, object) << "a second start keeps the loop";
  EXPECT_EQ(b.StopAmbientSound(), object);
  EXPECT_EQ(b.m_soundObject, nullptr);
  EXPECT_EQ(b.StopAmbientSound(), nullptr);
}

TEST_F(BuildingPart, TheTransformScalesTurnsAndPlacesModelPoints) {
  Building& b = abodeAt(100.0f, 50.0f, 3, 1.5707964f)->building;
  b.m_scale = 2.0f;
  // The abodeAt helper fixes the height at 0 and the scale at 1, so the part is set up again with
  // height 4 and scale 2.
  b.Init(0, 100.0f, 50.0f, 4.0f, 1.5707964f, 3, 2.0f, nullptr, nullptr, 0, 0.0f);
  // A quarter turn by -heading: local +x goes to world +y; the model scale is 0.003 x 2.
  const CQxVec3 p = b.TransformPoint(1000.0f, 0.0f, 1000.0f);
  // Across the ground 1000 x 0.003 x 2 = 6, all of it on y after the quarter turn; upward 1000 x
  // 0.003 = 3 is added to the base height of 4.
  EXPECT_NEAR(p.x, 100.0f, 1e-4f);
  EXPECT_NEAR(p.y, 50.0f + 6.0f, 1e-4f);
  EXPECT_NEAR(p.z, 4.0f + 3.0f, 1e-4f) << "height is scaled by 0.003 only";
}

TEST_F(BuildingPart, AMarketTargetStandsBesideAStallAndThereIsNoneWithoutOne) {
  Building& b = abodeAt(100.0f, 100.0f, 3)->building;
  CQxVec3 out{-1, -1, -1};
  int32_t slot = -1;
  EXPECT_FALSE(b.PickMarketTarget(&out, &slot)) << "no stall";
  // The mask is not 0, so a test for an empty mask alone would let this through; the output and
  // the slot must stay untouched.
  b.m_stallMask = 1u << 5;
  EXPECT_FALSE(b.PickMarketTarget(&out, &slot)) << "a bit past the four stall slots names no stall";
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(out.x, -1.0f);

  // Stall 1: its first market point at the building's centre, its walk point 3 units along +x.
  b.m_stallMask = 1u << 1;
  // The market points come two to a stall, so the first one of stall 1 has index 2.
  b.m_marketPoints[2][0] = b.m_marketPoints[2][1] = b.m_marketPoints[2][2] = 0.0f;
  b.m_stallWalkX[1] = 103.0f;
  b.m_stallWalkY[1] = 100.0f;
  ASSERT_TRUE(b.PickMarketTarget(&out, &slot));
  EXPECT_EQ(slot, 1);
  EXPECT_NEAR(out.x, 103.0f + 0.2f - 1.0f / 12.0f, 1e-4f);
  EXPECT_NEAR(out.y, 100.5f, 1e-4f) << "half a unit to the side of the walk point";
  EXPECT_EQ(out.z, 0.0f);
  // With three in the queue x loses its 1/12 setback and becomes 103.2, while y moves 0.6 to the
  // side, from 100.5 to 99.9.
  b.m_stallQueue[1] = 3;
  ASSERT_TRUE(b.PickMarketTarget(&out, &slot));
  EXPECT_NEAR(out.x, 103.2f, 1e-4f);
  EXPECT_NEAR(out.y, 100.5f - 0.6f, 1e-4f) << "the queue spreads sideways";
}

TEST_F(BuildingPart, SharedRoutines) {
  EXPECT_EQ(CountBits(0u), 0);
  EXPECT_EQ(CountBits(0xF0F0u), 8);
  EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
  for (int i = 0; i < 200; ++i) {
    // The upper bound is exclusive: 3 to 6 can be drawn, 7 cannot.
    const int32_t v = RandomIntRange(3, 7);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 7);
  }
  float out[2];
  const float v[2] = {3.0f, 4.0f};
  // The vector (3, 4) has length 5, which gives 3/5 and 4/5.
  Normalise2(out, v);
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
}

}  // namespace
