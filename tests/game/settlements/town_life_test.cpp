// Town life: the village confidence level, market stalls and their hashed limit, villagers stepping
// out and walking to stalls, standing, going on or home, their removal away from the camera focus,
// the scares (none before the level's first sculpt), villagers never counted as followers, and
// what the world's object passes draw of a villager's body.
#include "settlements/town_life.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "abode_fixture.h"
#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/hashes.h"
#include "frame/world.h"
#include "population/spatial_partition.h"
#include "population/follower_agent.h"
#include "population/wolf.h"
#include "render/object_neighbours.h"
#include "settlements/abode.h"
#include "settlements/settlement.h"
#include "settlements/temple.h"
#include "terrain/last_sculpt.h"

namespace {

using testsupport::AbodeWorld;
using testsupport::kGroundZ;

// Ten frames make a second here, so 600 frames are one minute.
constexpr float kDt = 0.1f;

// Each test builds abodes in settlement 0 near the camera focus and drives only the abode it hands
// to frames(). Villagers belong to their abode's list, while G->villagerCount counts them for the
// whole world.
class TownLife : public testsupport::GameTest {
 protected:
  // Settlement 0 is bound by hand to a settlement temple, without waiting for the temple's own
  // update. The camera focus lies beside the homes, as villagers away from it would be removed.
  void SetUp() override {
    gBootTables.villageLife[0] = VillageLifeRow{0, 8, 20.0f, 6.0f, 6.0f, 6.0f};
    Temple* t = AllocTemple();
    t->Init(90, 100, kGroundZ, 0, TEMPLE_SETTLEMENT, 0, 0, 1, 0);
    BindSettlement(0, t, 40, 90, 100, 0);
    G->cameraFocusX = 100;
    G->cameraFocusY = 100;
  }

  // A complete abode of the settlement with residents, past its start-up times.
  Abode* home(float x, float y, int32_t residents = 3) {
    // EXPECT is used for the road because a gtest ASSERT cannot stand in a function that returns a
    // value. The road runs from the abode to a point three units lower in y.
    Abode* a = w.found(x, y, 2, residents);
    AbodeWorld::complete(a);
    a->building.ComputeEntryPoint();
    a->m_workTime = 10;
    std::vector<RoadPoint> points = {{x, y, 1}, {x, y - 3, 1}};
    EXPECT_TRUE(BuildRoad(points, 0, GetSettlement(0), a));
    a->m_settlement = 0;
    return a;
  }
  // An abode with one stall standing.
  Abode* market(float x, float y) {
    // Has no residents, so no villager comes from the market itself. Bit 0 of the mask stands for
    // the only pair, and its walk point, one unit off in x and y, is what a villager's target is
    // compared with.
    Abode* b = home(x, y, 0);
    b->building.m_marketPairCount = 1;
    b->building.m_stallMask = 1;
    b->building.m_stallWalkX[0] = x + 1;
    b->building.m_stallWalkY[0] = y + 1;
    return b;
  }
  // The partition is rebuilt after the clock moves and before the abode's updates, so searches by
  // position find this frame's bodies. Town life goes first, then the villagers already out are
  // moved on.
  void frames(Abode* a, int n) {
    for (int i = 0; i < n; ++i) {
      world().advance(kDt * 1000);
      UpdateSpatialPartition();
      a->UpdateTownLife(kDt);
      a->UpdateVillagers(kDt);
    }
  }
  // Copies the pointers into a vector, so the result stays as it was while later frames change the
  // abode's list.
  static std::vector<Villager*> villagers(Abode* a) {
    std::vector<Villager*> out;
    for (AbodeSlot* s = a->m_villagers.First(); s; s = a->m_villagers.Next(s)) out.push_back(GetVillager(a, s));
    return out;
  }
  // Runs frames until the abode's first villager is out.
  Villager* firstVillager(Abode* a) {
    // Waits at most a minute and stops on the very frame a villager appears, so the tests see its
    // first state. Null means none came, which the callers assert against.
    for (int i = 0; i < 600 && villagers(a).empty(); ++i) frames(a, 1);
    return villagers(a).empty() ? nullptr : villagers(a)[0];
  }

  AbodeWorld w{world()};
};

// Unlocks rows 1 and 3 first. The count has to stop at the gap, giving 1, and to jump straight to
// 3 in one update once row 2 fills it.
TEST_F(TownLife, TheConfidenceLevelIsTheLastOfTheUnbrokenRunOfUnlockedRows) {
  gBootTables.villageLife[1].unlock = HashStringId("Village1");
  gBootTables.villageLife[2].unlock = HashStringId("Village2");
  gBootTables.villageLife[3].unlock = HashStringId("Village3");
  UpdateVillageConfidence(kDt);
  EXPECT_EQ(G->confidenceLevel, 0);
  testsupport::Unlock("Village1");
  testsupport::Unlock("Village3");
  UpdateVillageConfidence(kDt);
  EXPECT_EQ(G->confidenceLevel, 1) << "row 2 breaks the run";
  testsupport::Unlock("Village2");
  UpdateVillageConfidence(kDt);
  EXPECT_EQ(G->confidenceLevel, 3);
}

TEST_F(TownLife, StallsNeverComeWithoutMarketPairsOrWhereTheHashedLimitIsZero) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  // Positions whose hashed limit for four pairs is 0 and is 4.
  auto limitAt = [](float x, float y) {
    // The position is the key, so a place has the same limit every time. The range 0 to 5 leaves 5
    // out and gives limits of 0 to 4 for four pairs; it has to match the game's own draw, or the
    // wrong places are picked.
    const float key[2] = {x, y};
    return HashRandomInt(key, 1, 0, 5);
  };
  float none = -1, full = -1;
  // Tries ten places, 100.5 to 136.5 in steps of 4, and keeps the first with each limit. The
  // assertions after it catch a hash that offers neither among them.
  for (float x = 100.5f; x < 140 && (none < 0 || full < 0); x += 4.0f) {
    if (limitAt(x, 100.5f) == 0 && none < 0) none = x;
    if (limitAt(x, 100.5f) == 4 && full < 0) full = x;
  }
  ASSERT_GE(none, 0);
  ASSERT_GE(full, 0);
  G->cameraFocusX = 500;  // no villagers in the way

  Abode* open = home(full, 100.5f);
  Abode* zero = home(none, 100.5f);
  Abode* noPairs = home(full, 108.5f);
  zero->building.m_marketPairCount = 4;
  open->building.m_marketPairCount = 4;
  // A minute is far more than the four intervals of a second that a full row of stalls needs, so
  // an empty mask means refused, not late.
  for (int i = 0; i < 600; ++i) {
    world().advance(kDt * 1000);
    for (Abode* a : {noPairs, zero, open}) a->UpdateTownLife(kDt);
  }
  EXPECT_EQ(noPairs->building.m_stallMask, 0u);
  EXPECT_EQ(zero->building.m_stallMask, 0u);
  // Four pairs set bits 0 to 3, which is 0xF. Without this abode the two empty masks could also
  // come from stalls that never work.
  EXPECT_EQ(open->building.m_stallMask, 0xFu) << "the control: every pair its limit allows";
  for (int k = 0; k < 4; ++k)
    EXPECT_LT(open->building.m_stallType[k], 3) << k;

  // Without a settlement nothing stands up.
  Abode* alone = w.found(200.5f, 200.5f, 2, 3);
  alone->m_workTime = 10;
  alone->building.m_marketPairCount = 4;
  for (int i = 0; i < 600; ++i) alone->UpdateTownLife(kDt);
  EXPECT_EQ(alone->building.m_stallMask, 0u);
}

TEST_F(TownLife, AVillagerWalksToAStallStandsAndWithNoChanceOfGoingOnGoesHome) {
  // Whatever the name suggests, the value works as the chance of going on to a stall: 0 sends the
  // villager home after its first one, 1 sends it to a stall again.
  ChanceOfGoingBackHome = 0.0f;
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  market(104.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(G->villagerCount, 1);
  EXPECT_EQ(v->state, VILLAGER_TO_STALL);
  EXPECT_FLOAT_EQ(v->speed, VillagerSpeedMultiplier);
  // The stall's walk point: the market's x of 104.5 plus 1.
  EXPECT_FLOAT_EQ(v->stallWalkPoint[0], 105.5f);
  // A body points back either to its villager or to an agent. This is what tells the two apart
  // when both use the same body type.
  EXPECT_EQ(v->body.villager, v);
  EXPECT_EQ(v->body.agent, nullptr);
  EXPECT_FLOAT_EQ(VillagerSpeed(v), 0.8f);

  // The arrival is set by hand, so the test depends on the change of state and not on the length
  // of the walk.
  v->body.action = ACTION_ARRIVED;
  frames(a, 1);
  EXPECT_EQ(v->state, VILLAGER_AT_STALL);
  EXPECT_GE(v->standTime, TimeToStandAtStallMin);
  EXPECT_LE(v->standTime, TimeToStandAtStallMax);
  // The longest standing time in frames, with two more for the fraction cut off by the cast and
  // for the frame that changes the state.
  frames(a, static_cast<int>(TimeToStandAtStallMax / kDt) + 2);
  EXPECT_EQ(v->state, VILLAGER_HOME) << "no chance of going on: home after the first stall";

  v->body.action = ACTION_ARRIVED;
  frames(a, 1);
  // Another villager may have stepped out in the same frame, so the test looks for this one by
  // address instead of expecting an empty list. The address is only compared, as the villager
  // behind it is gone.
  const std::vector<Villager*> left = villagers(a);
  EXPECT_TRUE(std::find(left.begin(), left.end(), v) == left.end()) << "home: removed";
  EXPECT_EQ(G->villagerCount, static_cast<int32_t>(left.size()));
}

TEST_F(TownLife, WithEveryChanceAVillagerGoesOnToAnotherStall) {
  ChanceOfGoingBackHome = 1.0f;
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  market(104.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  v->body.action = ACTION_ARRIVED;
  frames(a, 1);
  ASSERT_EQ(v->state, VILLAGER_AT_STALL);
  frames(a, static_cast<int>(TimeToStandAtStallMax / kDt) + 2);
  // The market's stall is the only one standing, so the villager may be sent to the same stall it
  // has just left.
  EXPECT_EQ(v->state, VILLAGER_TO_STALL);
}

TEST_F(TownLife, WithoutAStallAVillagerStepsOutStandsAndGoesBackIn) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->state, VILLAGER_STEP_OUT);
  // Stepping out to the door uses the scared villagers' multiplier, not the one for a walk to a
  // stall.
  EXPECT_FLOAT_EQ(v->speed, ScaredVillagerSpeedMultiplier);
  v->body.action = ACTION_ARRIVED;
  frames(a, 1);
  EXPECT_EQ(v->state, VILLAGER_AT_DOOR);
  // Once the longest time at the door is over the villager turns back by itself. It is still in
  // the list on its way in, which holds back a second one.
  frames(a, static_cast<int>(VillagerMaxTimeStandDoorway / kDt) + 2);
  EXPECT_EQ(v->state, VILLAGER_HOME_FROM_DOOR);
  EXPECT_EQ(villagers(a).size(), 1u) << "no second villager while one stands at the door";
}

TEST_F(TownLife, VillagersAwayFromTheFocusGoAtOnceAndComeBackWithIt) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  ASSERT_NE(firstVillager(a), nullptr);
  // Puts the focus 39.5 units from the home. One frame must remove the villager where it stands,
  // without a walk home.
  G->cameraFocusX = 100 + 40;
  frames(a, 1);
  EXPECT_TRUE(villagers(a).empty());
  EXPECT_EQ(G->villagerCount, 0);
  // Ten seconds, many times the interval of one second set above, so an empty list is not just a
  // matter of waiting.
  frames(a, 100);
  EXPECT_TRUE(villagers(a).empty()) << "none while the abode is out of the focus area";
  G->cameraFocusX = 100;
  EXPECT_NE(firstVillager(a), nullptr);
}

TEST_F(TownLife, NothingScaresAVillageBeforeTheLevelsFirstSculpt) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  market(104.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->state, VILLAGER_TO_STALL);
  // Both scares happen now and right beside the home, so only the missing sculpt can keep the
  // villager calm.
  G->lastBeliefCollectTime = GetGameTime();
  G->lastBeliefCollectPos[0] = 101;
  G->lastBeliefCollectPos[1] = 101;
  G->lastTreeTapTime = GetGameTime();
  G->lastTreeTapPos[0] = 101;
  G->lastTreeTapPos[1] = 101;
  frames(a, 1);
  EXPECT_EQ(v->state, VILLAGER_TO_STALL);

  // Once the land was sculpted somewhere far away, a belief collection next door scares them.
  Landsculpt::RecordLastSculpt(0.5f, 600, 600);
  // The tap is taken out of play and the collection given the present time again, so the scare can
  // only come from the collection, whose position is still 101, 101.
  G->lastTreeTapTime = 0;
  G->lastBeliefCollectTime = GetGameTime();
  frames(a, 1);
  EXPECT_EQ(v->state, VILLAGER_SCARED_HOME);
}

TEST_F(TownLife, AWolfNearbyKeepsVillagersInAndSendsThoseOutHome) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  market(104.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  Wolf* wolf = G->wolves.Allocate();
  ASSERT_NE(wolf, nullptr);
  // Exactly at the limit, which still counts as near. The check 0.1 units farther away fixes the
  // edge from the other side.
  wolf->position[0] = v->body.position[0] + VILLAGER_RUN_FROM_WOLF_DIST;
  wolf->position[1] = v->body.position[1];
  EXPECT_TRUE(IsWolfNear(v->body.position[0], v->body.position[1]));
  EXPECT_FALSE(IsWolfNear(v->body.position[0] - 0.1f, v->body.position[1]));
  frames(a, 1);
  EXPECT_EQ(v->state, VILLAGER_SCARED_HOME);
  v->body.action = ACTION_ARRIVED;
  frames(a, 1);
  EXPECT_TRUE(villagers(a).empty());
  // The earlier spot was measured from the villager, so the wolf is moved to the door, the point
  // that decides whether anyone comes out.
  wolf->position[0] = a->building.GetDoorPoint().x;
  wolf->position[1] = a->building.GetDoorPoint().y;
  frames(a, 100);
  EXPECT_TRUE(villagers(a).empty()) << "a wolf at the door keeps them in";
}

TEST_F(TownLife, VillagersAreNeitherFollowersNorFoundAsFollowers) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(G->followers.activeCount, 0);
  EXPECT_EQ(v->body.partition.type, PARTITION_VILLAGER);
  // Files the villager under its present position first, so that the empty search for followers is
  // not due to a missing entry.
  UpdateSpatialPartition();
  SpatialQueryResult* followers =
      SpatialQueryCircle(PARTITION_MASK_FOLLOWERS, v->body.position[0], v->body.position[1], 5, nullptr, nullptr, 1);
  // A search that finds nothing gives null. The search with the villagers' mask at the same place
  // and radius shows that the body is there to be found.
  EXPECT_EQ(followers, nullptr);
  ReleaseSpatialQueryRing(followers);
  SpatialQueryResult* found =
      SpatialQueryCircle(PARTITION_MASK_VILLAGERS, v->body.position[0], v->body.position[1], 5, nullptr, nullptr, 1);
  EXPECT_NE(found, nullptr);
  ReleaseSpatialQueryRing(found);

  // The abode's release takes its villagers with it.
  a->ReleaseVillagers();
  EXPECT_TRUE(villagers(a).empty());
  EXPECT_EQ(G->villagerCount, 0);
}

// The object passes draw a villager's body with its villager's kind, sex and side; a body of an
// agent is not theirs to draw, and its shadow is the followers' own pass's.
TEST_F(TownLife, AVillagersBodyLooksLikeItsVillagerAndAnAgentsBodyHasNoLookThere) {
  TimeBetweenMarketStallsMin = TimeBetweenMarketStallsMax = 1.0f;
  Abode* a = home(100.5f, 100.5f);
  // The side is set on the abode, not on the villager: the look takes the player from there and
  // only kind and sex from the villager itself.
  a->building.m_Allegiance = 1;
  Villager* v = firstVillager(a);
  ASSERT_NE(v, nullptr);
  v->kind = KIND_BEARDY;
  v->sex = 1;
  int32_t kind = -1, flag = -1, player = -1;
  ASSERT_TRUE(VillagerBodyLook(&v->body, &kind, &flag, &player));
  EXPECT_EQ(kind, KIND_BEARDY);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(player, 1) << "the side of its abode";

  Follower agentBody;
  FollowerAgent agent{};
  agentBody.agent = &agent;
  // A value the calls would not produce, so any write to the outputs on the refused path shows up.
  kind = flag = player = -7;
  EXPECT_FALSE(VillagerBodyLook(&agentBody, &kind, &flag, &player));
  EXPECT_EQ(kind, -7) << "nothing written for a body that has no look";
  EXPECT_EQ(world().fakes().calls("VillagerSecondDraw"), 0);
  // The draw may move the body's height to put the shadow on the land, but has to restore it, or
  // each draw would shift the villager.
  const float z = v->body.transform.tz;
  VillagerSecondDraw(&agentBody);
  VillagerSecondDraw(&v->body);
  EXPECT_EQ(world().fakes().calls("VillagerSecondDraw"), 2);
  EXPECT_EQ(v->body.transform.tz, z) << "the shadow lies on the land for its draw only";
}

}  // namespace
