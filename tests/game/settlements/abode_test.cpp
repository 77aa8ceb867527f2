// Abodes: founding (location level, rank, refused values), building up to completion and with
// gems, collapse when the land under it changes (and its undoing), the doomed collapse floor by
// floor, burning down, the once-a-second "House" updates of a match, and fertility temples.
#include "settlements/abode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "abode_fixture.h"
#include "app/game_loop_services.h"
#include "frame/temple_kinds.h"
#include "frame/svc_multiplayer.h"
#include "multiplayer/session.h"
#include "util/hash.h"

namespace {

using testsupport::AbodeWorld;
using testsupport::kGround;
using testsupport::kGroundZ;

// The world is built as a member, so it stands before a test's body runs, and every test starts
// with its own pools, flat land and house table.
class Abodes : public testsupport::GameTest {
 protected:
  AbodeWorld w{world()};
  testsupport::GameFakes& fakes() { return world().fakes(); }
  // Counts the marked cells of the whole map, so a footprint added or removed anywhere shows up,
  // not just one near the abode under test.
  static int32_t occupiedCells() {
    int32_t n = 0;
    for (int i = 0; i < MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS; ++i) n += __builtin_popcount(G->occupancyBitmap[i]);
    return n;
  }
};

TEST_F(Abodes, TheFoundingHeightGivesTheLocationLevelAndTheRankIsHeldToSix) {
  const struct {
    float z;
    int32_t level;
  } cases[] = {{23 * 0.3f, 2}, {23 * 0.3f - 0.01f, 1}, {26 * 0.3f + 0.01f, 3}, {2.0f, 1}, {20.0f, 3}};
  // The lower bound belongs to level 2: 23 steps of 0.3 are 6.9, and a hundredth less is level 1.
  // A hundredth above 26 steps, 7.81, is already level 3.
  for (const auto& c : cases) {
    Abode* a = CreateAbode(100.5f, 100.5f, c.z, 0.0f, 2, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_locationLevel, c.level) << c.z;
    a->Release();
    // Released first, then its slot goes back to the pool, so the next case founds on the same
    // spot with nothing left of this one.
    G->abodes.Free(a);
  }
  // The fixture's table has house rows up to rank 9, so the 6 comes from the limit on the rank and
  // not from a row that does not exist.
  Abode* big = CreateAbode(200.5f, 200.5f, kGroundZ, 0.0f, 9, 0, 0, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->m_rank, 6);
  EXPECT_EQ(big->building.m_size, w.house(6).baseSize);
  EXPECT_EQ(big->building.m_state, ABODE_BUILDING);
  EXPECT_NE(big->m_id, 0u);
  EXPECT_FLOAT_EQ(big->building.m_footprintMargin, 36.0f / 50.0f + 0.05f);
  EXPECT_FLOAT_EQ(big->building.m_scale, 1.0f) << "a heading on the grid keeps the full size";
  Abode* turned = CreateAbode(300.5f, 300.5f, kGroundZ, 0.785398f, 1, 0, 0, 0);
  ASSERT_NE(turned, nullptr);
  // A square turned by 45 degrees needs a box √2 times as wide, so the model shrinks to 1 / √2 =
  // 0.7071.
  EXPECT_NEAR(turned->building.m_scale, 0.7071f, 1e-3f) << "an eighth turn must fit the square";
  EXPECT_GT(turned->m_id, big->m_id);
}

TEST_F(Abodes, BadValuesFromAFileOrAPeerAreRefusedAndChangeNothing) {
  Abode* kept = w.found(100.5f, 100.5f, 2);
  ASSERT_NE(kept, nullptr);
  // Without this frame there would be no marked cells, and the comparison of the occupied count
  // below would prove little.
  kept->Update(0.1f);  // registered: its footprint is marked
  const int32_t occupied = occupiedCells();
  const int32_t active = G->abodes.activeCount;
  // Mostly one bad value to a row: floors, owner, a NAN, a place off the map. A mudhut of rank 0
  // has no row, as mudhut rows start at rank 1. The last two heights are finite, so a check for
  // NAN alone would let them through.
  const struct {
    float x, y, z;
    int32_t rank, owner, floors, mudhut;
  } bad[] = {{200.5f, 200.5f, kGroundZ, 2, 0, 5, 0},   {200.5f, 200.5f, kGroundZ, 2, 3, 0, 0},
             {-4.0f, NAN, kGroundZ, 2, 0, 0, 0},       {200.5f, 200.5f, NAN, 2, 0, 0, 0},
             {200.5f, 200.5f, kGroundZ, 2, -1, -1, 0}, {2000.0f, 10.0f, kGroundZ, 2, 1, 0, 0},
             {200.5f, 200.5f, kGroundZ, 0, 0, 0, 1},   {200.5f, 200.5f, 3e30f, 2, 0, 0, 0},
             {200.5f, 200.5f, -1e12f, 2, 0, 0, 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(CreateAbode(b.x, b.y, b.z, 0.0f, b.rank, b.owner, b.floors, b.mudhut), nullptr)
        << b.x << " " << b.y << " " << b.rank << " " << b.owner << " " << b.floors;
    // The same values go to a living abode too: Init must check them all before it writes
    // anything, or the checks after the loop would find kept half changed.
    EXPECT_FALSE(kept->Init(b.x, b.y, b.z, 0.0f, b.rank, b.owner, b.floors, b.mudhut));
  }
  // A refused founding must not keep a slot of the pool.
  EXPECT_EQ(G->abodes.activeCount, active);
  EXPECT_EQ(occupiedCells(), occupied);
  EXPECT_EQ(kept->m_rank, 2) << "a refused Init leaves the abode as it was";
  EXPECT_FLOAT_EQ(kept->X(), 100.5f);
  EXPECT_EQ(kept->building.m_Allegiance, 0);
}

TEST_F(Abodes, WithHalfTheBuildTimeAnAbodeOfSixtySecondsAndOneResidentCompletesAfterThirty) {
  // The upgrade factor multiplies the row's 60 s, giving 30.
  G->upgradeFactors[UPGRADE_BUILD_TIME] = 0.5f;
  Abode* a = w.found(100.5f, 100.5f, 2, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->GetBuildTime(), 30.0f);
  w.run(a, 10.0f);
  const float left = a->GetBuildSecondsLeft();
  EXPECT_NEAR(left, 20.0f, 1e-3f);
  w.run(a, 1.0f);
  EXPECT_NEAR(a->GetBuildSecondsLeft(), left - 1.0f, 1e-3f) << "one second of building a second";
  // About 19 s are left. Adding 0.9 before the cut to an integer rounds up a rest of a tenth of a
  // second or more, and 19.9 gives 19.
  EXPECT_EQ(a->GetGemsToFinishBuild(), static_cast<int32_t>(19.0f + 0.9f));
  // This brings the total to 29.9 s, a frame short of the build time; the next 0.3 s carry it past
  // 30.
  w.run(a, 18.9f);
  EXPECT_EQ(a->building.m_state, ABODE_BUILDING);
  w.run(a, 0.3f);
  EXPECT_EQ(a->building.m_state, ABODE_COMPLETE);
  EXPECT_EQ(a->GetBuildSecondsLeft(), 0.0f);
  EXPECT_EQ(a->m_influenceDirty, 1);

  // Nobody inside: nothing is built.
  Abode* empty = w.found(200.5f, 200.5f, 2);
  w.run(empty, 5.0f);
  EXPECT_EQ(empty->m_buildProgress, 0.0f);
}

TEST_F(Abodes, AGemFinishLeavesHalfASecondSoCompletionRunsInTheNextFrames) {
  Abode* a = w.found(100.5f, 100.5f, 2, 1);
  ASSERT_NE(a, nullptr);
  w.run(a, 1.0f);
  EXPECT_EQ(a->GetGemsToFinishBuild(), static_cast<int32_t>(59.0f + 0.9f));
  // The gems do not set the complete state themselves; they move the progress on, so that the
  // normal update does the completion and its side effects.
  ASSERT_TRUE(a->FinishBuildWithGems());
  EXPECT_EQ(a->building.m_state, ABODE_BUILDING) << "not complete yet";
  EXPECT_FLOAT_EQ(a->GetBuildSecondsLeft(), 0.5f);
  // Half a second still counts as one gem: 0.5 + 0.9 = 1.4, cut to 1.
  EXPECT_EQ(a->GetGemsToFinishBuild(), 1);
  w.run(a, 0.6f);
  EXPECT_EQ(a->building.m_state, ABODE_COMPLETE);
  EXPECT_FALSE(a->FinishBuildWithGems()) << "only while building";
  EXPECT_EQ(a->GetGemsToFinishBuild(), 0);
}

TEST_F(Abodes, OneSculptedCellCollapsesAFloorlessAbodeOfSizeFourInSixteenSecondsUnlessTheLandIsRestored) {
  Abode* a = w.found(100.5f, 100.5f, 3, 1);  // base size 4: cells 99..102
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->building.m_size, 4);
  AbodeWorld::complete(a);
  // A frame on flat land comes first, so the abode is registered before the land under it changes.
  w.run(a, 0.1f);
  // Raises a single cell by one terrain step, the smallest unevenness there is.
  testsupport::FillLand(100, 100, 1, 1, kGround + 1);
  w.run(a, 0.1f);
  EXPECT_EQ(a->building.m_state, ABODE_COLLAPSING);
  EXPECT_EQ(a->m_collapseProgress, 0.0f) << "a complete abode starts its collapse at 0";
  EXPECT_FALSE(a->m_doomed);

  // Eight seconds at 1/16 a second make 0.5.
  w.run(a, 8.0f);
  EXPECT_NEAR(a->m_collapseProgress, 0.5f, 0.01f) << "one uneven cell of sixteen: 1/16 a second";
  testsupport::FillLand(100, 100, 1, 1, kGround);
  w.run(a, 0.1f);
  EXPECT_EQ(a->building.m_state, ABODE_BUILDING) << "flattened: saved";
  // Saving turns the collapse back into construction: what had collapsed is now the unbuilt share,
  // so a collapse of 0.5 leaves about 30 of the 60 s built.
  EXPECT_NEAR(1.0f - a->m_buildProgress / a->GetBuildTime(), a->m_collapseProgress, 1e-4f);
  EXPECT_EQ(a->m_collapseEffect, -1);
  // One resident builds the missing 30 s in 30 s; the extra second leaves room for rounding.
  w.run(a, 31.0f);
  EXPECT_EQ(a->building.m_state, ABODE_COMPLETE) << "its resident finished it again";

  testsupport::FillLand(100, 100, 1, 1, kGround + 1);
  w.run(a, 0.1f);
  ASSERT_EQ(a->building.m_state, ABODE_COLLAPSING);
  // 15.8 / 16 is just under 1, so the abode still stands; the next 0.4 s bring it to 16.2 / 16 and
  // destroy it.
  w.run(a, 15.8f);
  EXPECT_EQ(a->m_destroyed, 0);
  w.run(a, 0.4f);
  EXPECT_EQ(a->m_destroyed, 1);
  EXPECT_EQ(a->Residents(), 0) << "its residents fled";
}

TEST_F(Abodes, AnAbodeUnderConstructionCollapsesFromItsUnbuiltShare) {
  Abode* a = w.found(100.5f, 100.5f, 3, 1);
  w.run(a, 15.0f);  // a quarter of 60 s
  // Lowered this time, where the test above raised a cell: either way the footprint is uneven.
  testsupport::FillLand(101, 101, 1, 1, kGround - 1);
  w.run(a, 0.1f);
  EXPECT_EQ(a->building.m_state, ABODE_COLLAPSING);
  // 15 of 60 s are built, so the collapse starts at 1 - 0.25 = 0.75 and has only the last quarter
  // to go.
  EXPECT_NEAR(a->m_collapseProgress, 0.75f, 0.01f);
  EXPECT_GE(G->disasters.activeCount, 1);
}

TEST_F(Abodes, ADoomedAbodeIsNeverSavedAndATwoFloorAbodeNeedsThreeSteps) {
  Abode* a = w.found(100.5f, 100.5f, 3, 2, 0, 2);
  ASSERT_NE(a, nullptr);
  AbodeWorld::complete(a);
  w.run(a, 0.1f);
  a->StartCollapse(1);
  EXPECT_EQ(a->building.m_state, ABODE_COLLAPSING);
  EXPECT_TRUE(a->m_doomed);
  // Asks for no rubble, so had the second call been obeyed, m_leaveRubble would have dropped to 0.
  a->StartCollapse(0);
  EXPECT_EQ(a->m_leaveRubble, 1) << "a second start changes nothing";

  std::vector<int32_t> floorsSeen{a->m_floors};
  // A step of 1 at 5 a second takes 0.2 s, two frames, so three steps need about six. The limit of
  // 20 only keeps a failure from looping for ever.
  for (int frame = 0; frame < 20 && !a->m_destroyed; ++frame) {
    w.run(a, 0.1f);
    EXPECT_EQ(a->building.m_state, ABODE_COLLAPSING) << "flat land does not save a doomed abode";
    // Notes a floor count only when it changes, so a skipped or repeated floor would show in the
    // list.
    if (a->m_floors != floorsSeen.back()) floorsSeen.push_back(a->m_floors);
  }
  EXPECT_EQ(floorsSeen, (std::vector<int32_t>{2, 1, 0})) << "one floor less after each step";
  EXPECT_EQ(a->m_destroyed, 1) << "after three steps of 1 at 5 a second";

  a->Release();
  // The rock is placed by Release and not when the collapse ends, which is why the test releases
  // the abode before it counts.
  EXPECT_EQ(fakes().calls("GodFinger::PlaceRuinRock"), 1) << "it leaves rubble";
  EXPECT_EQ(a->m_id, 0u);
}

TEST_F(Abodes, ABurningAbodeWithoutHealthBurnsDownReleasingItsResidentsEachFrame) {
  Abode* a = w.found(100.5f, 100.5f, 2, 3);
  AbodeWorld::complete(a);
  int burnNode = 0;
  // Only a pointer that is not null is needed to mark the abode as on fire; it is taken away again
  // below, before the local it points to goes out of scope.
  a->m_burnNode = reinterpret_cast<BurnNode*>(&burnNode);
  a->building.m_health = 0.0f;
  w.run(a, 0.1f);
  EXPECT_EQ(a->building.m_state, ABODE_BURNING);
  EXPECT_EQ(a->Residents(), 0);
  a->building.AddResident(100.0f, 0);
  w.run(a, 0.1f);
  EXPECT_EQ(a->Residents(), 0) << "released again the next frame";
  // 9.8 s since the fire took hold, so it still stands; the next 0.4 s pass the ten.
  w.run(a, 9.6f);
  EXPECT_EQ(a->m_destroyed, 0);
  w.run(a, 0.4f);
  EXPECT_EQ(a->m_destroyed, 1) << "ten seconds per ExplosionTime";
  a->m_burnNode = nullptr;

  // Without fire a house at no health collapses, unless it is conquerable.
  Abode* b = w.found(200.5f, 200.5f, 2, 1);
  AbodeWorld::complete(b);
  b->building.m_health = 0.0f;
  w.run(b, 0.1f);
  EXPECT_EQ(b->building.m_state, ABODE_COLLAPSING);
  EXPECT_TRUE(b->m_doomed);
  // Set in the row of rank 4 before c is founded; b has rank 2 and is not touched by it.
  w.house(4).conquerable = 1;
  Abode* c = w.found(300.5f, 300.5f, 4, 1);
  AbodeWorld::complete(c);
  c->building.m_health = 0.0f;
  w.run(c, 0.1f);
  EXPECT_EQ(c->building.m_state, ABODE_COMPLETE) << "waits for the fight rules";
}

TEST_F(Abodes, AnOwnAbodeSendsItsChangesAtMostOnceASecondButANewResidentCountAtOnce) {
  SetMultiplayerGameRunning(true);
  fakes().setMatchRunning(true);
  Abode* a = w.found(100.5f, 100.5f, 2, 1);  // under construction: a change every frame
  // Thirty frames, each with a change to tell, may yet send only three updates.
  w.run(a, 3.0f);
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 3) << "one update a second";

  AbodeWorld::complete(a);
  // Lets the update owed for the completion go out, so that the count cleared next starts from a
  // quiet abode.
  w.run(a, 1.0f);
  fakes().clear();
  w.run(a, 1.0f);
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 0) << "nothing changed, nothing sent";
  a->building.m_residentsChanged = 1;
  w.run(a, 0.1f);
  const int64_t sentAt = world().utcMs();
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 1);
  a->building.m_residentsChanged = 1;
  // Only 0.5 s have passed since the last update, so the change waits instead of being sent.
  w.run(a, 0.5f);
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 1) << "held: less than 1,000 ms since the last";
  // The peer counts the residents: a follower going in is announced now, and so is the new count.
  a->building.AddResident(100.0f, 0);
  w.run(a, 0.1f);
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 2) << "a new count is not held";
  // Shows that the second update really went out early, about 0.6 s after the first, and not
  // because the second had run out.
  EXPECT_LT(world().utcMs() - sentAt, 1000);
  a->building.m_residentsChanged = 1;
  w.run(a, 0.3f);
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 2) << "held again from the count's update";
  w.run(a, 0.8f);
  // 1.1 s after the count's update the waiting change goes out, and as one update only.
  EXPECT_EQ(fakes().calls("SendHouseUpdateEvent"), 3);
  // Switched off again so that the running match does not reach into later tests.
  SetMultiplayerGameRunning(false);
}

TEST_F(Abodes, OnlyACompleteOwnFertilityTempleInReachSetsTheFertilityFactor) {
  TempleTypeRow& row = gBootTables.templeTypes[0];
  row.type = QxStringHash(TempleKindNames[3]);
  row.radius = 10.0f;
  row.effect = 2.5f;
  // Must follow the filling of the row: the type is found by the hash of the kind's name, and
  // radius and effect are taken over here.
  ApplyTempleTypes();
  Abode* a = w.found(100.5f, 100.5f, 2, 1);
  AbodeWorld::complete(a);
  auto temple = [](float dx, int32_t side, int32_t state, int32_t kind = 3) {
    Temple* t = G->temples.Allocate();
    t->building.m_kind = kind;
    t->building.m_state = state;
    t->building.m_Allegiance = side;
    t->building.m_transform.tx = 100.5f + dx;
    t->building.m_transform.ty = 100.5f;
    t->building.m_transform.tz = kGroundZ;
    return t;
  };
  const struct {
    float dx;
    int32_t side, state, kind;
    float factor;
  } cases[] = {{9.9f, 1, 7, 3, 1.0f}, {9.9f, 0, 6, 3, 1.0f}, {9.9f, 0, 7, 4, 1.0f},
               {10.1f, 0, 7, 3, 1.0f}, {9.9f, 0, 7, 3, 2.5f}};
  // Four cases each miss one condition of the last: the side, the state, the kind, and the reach,
  // 10.1 against a radius of 10. A factor of 1 means no effect.
  for (const auto& c : cases) {
    Temple* t = temple(c.dx, c.side, c.state, c.kind);
    w.run(a, 0.1f);
    EXPECT_FLOAT_EQ(a->m_fertilityFactor, c.factor) << c.dx << " side " << c.side << " state " << c.state;
    // Freed before the next case, which would otherwise find this temple in reach as well.
    G->temples.Free(t);
  }
  temple(5.0f, 0, 7);
  temple(-5.0f, 0, 7);
  w.run(a, 0.1f);
  // Adding the two effects would give 5, multiplying them 6.25.
  EXPECT_FLOAT_EQ(a->m_fertilityFactor, 2.5f) << "two in reach do not stack";
}

}  // namespace
