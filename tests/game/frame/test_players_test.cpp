// The automatic test players on the living world's synthetic land: they act only in game mode 1
// and only under the development setting, choose nothing with their tunables at the defaults,
// load the "AIGo" preset once, approach a far target by a jump and then single steps, and place,
// then give up for good, the totem on a target point that their followers can reach.
#include <gtest/gtest.h>

#include <cmath>

#include "app/test_players.h"
#include "frame/game_reset.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/nav_map.h"
#include "support/fake_sculpt_tools.h"
#include "support/living_world.h"
#include "terrain/landsculpt.h"

namespace {

class TestPlayers : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    harness::g_settings["ZYR/DevLinkHost"] = "127.0.0.1";
    G->gameMode = 1;
    ResetTestPlayers();
  }
  // One think per call: the step is longer than the longest think time.
  static void think(int times = 1) {
    for (int i = 0; i < times; ++i) RunBotPlayers(0.5f);
  }
  static float handDistanceTo(float x, float y) {
    const TestPlayer* p = GetTestPlayer(0);
    return std::hypot(x - p->handX, y - p->handY);
  }
  // A follower of player 1 at (x, y) on the dry land: the path source of a player without abodes.
  static void followerAt(float x, float y) {
    FollowerAgent* a = G->followers.Allocate();
    ASSERT_NE(a, nullptr);
    a->allegiance = 1;
    a->body.position[0] = x;
    a->body.position[1] = y;
  }
};

TEST_F(TestPlayers, NothingHappensOutsideModeOne) {
  SetConstant("AIEnableTreesAndRocks", 1);
  SetConstant("AIEnableBuildToPoint", 1);
  SetConstant("AIBuildToPoint.x", 170);
  SetConstant("AIBuildToPoint.y", 150);
  followerAt(150, 150);
  for (int mode : {0, 2}) {
    G->gameMode = mode;
    think(10);
    EXPECT_EQ(GetTestPlayer(0)->handX, 0.0f) << mode;
  }
}

TEST_F(TestPlayers, NothingHappensWithoutTheDevelopmentSetting) {
  harness::g_settings.erase("ZYR/DevLinkHost");
  SetConstant("AIEnableBuildToPoint", 1);
  followerAt(150, 150);
  SetConstant("AIGo", 1);
  think(10);
  EXPECT_EQ(GetConstant("AIGo"), 1.0f) << "not even the preset loads";
}

TEST_F(TestPlayers, AtTheDefaultsNothingIsChosen) {
  followerAt(150, 150);
  think(20);
  EXPECT_EQ(GetTestPlayer(0)->handX, 0.0f);
  EXPECT_EQ(GetTestPlayer(0)->handY, 0.0f);
  EXPECT_EQ(world().fakes().calls("PlaceTotem"), 0);
}

TEST_F(TestPlayers, AIGoLoadsThePresetAndIsClearedAfterTheFrame) {
  SetConstant("AIBuildToPointDisableTime4", 7);  // a value the preset does not name stays
  SetConstant("AIGo", 1);
  RunBotPlayers(0.01f);
  EXPECT_EQ(GetConstant("AIGo"), 0.0f);
  EXPECT_EQ(GetConstant("AIEnableBuildToPoint"), 1.0f);
  EXPECT_EQ(GetConstant("AIBuildToPoint.x"), 181.0f);
  EXPECT_EQ(GetConstant("AIBuildToPoint.y"), 127.0f);
  EXPECT_EQ(GetConstant("AIBuildToPointDisableCount"), 20.0f);
  EXPECT_EQ(GetConstant("AIBuildToPoint2.x"), 192.0f);
  EXPECT_EQ(GetConstant("AIBuildToPointEnableAfterTime3"), 120.0f);
  EXPECT_EQ(GetConstant("AIEnableBuildToPoint4"), 1.0f);
  EXPECT_EQ(GetConstant("AIBuildToPointDisableTime4"), 7.0f);
  EXPECT_EQ(GetConstant("AIEnableTreesAndRocks"), 1.0f);
}

TEST_F(TestPlayers, AFarTargetIsReachedByAJumpThenSingleSteps) {
  // No path is known (no cell is walkable), so the player sculpts towards the point: the first
  // sample in water is the lake's shore, west of its centre (300, 300), where it raises land.
  gNavMap.Clear();
  followerAt(200.25f, 300.25f);
  SetConstant("AIEnableBuildToPoint", 1);
  SetConstant("AIBuildToPoint.x", 400);
  SetConstant("AIBuildToPoint.y", 300.25f);
  think();
  const TestPlayer* p = GetTestPlayer(0);
  const float shoreX = 300.0f - 40.0f;
  ASSERT_GT(p->handX, 0.0f) << "the hand moves";
  const float targetX = std::floor(p->handX + 40.0f * (p->handX - 0) / std::hypot(p->handX, p->handY) + 0.5f);
  EXPECT_NEAR(targetX, shoreX, 2.0f);
  const float first = handDistanceTo(targetX, 300);
  EXPECT_NEAR(first, 40.0f, 0.01f) << "a jump to the jump distance";
  think();
  EXPECT_NEAR(handDistanceTo(targetX, 300), 39.0f, 0.01f);
  think();
  EXPECT_NEAR(handDistanceTo(targetX, 300), 38.0f, 0.01f);
  EXPECT_EQ(p->state, 0);
}

TEST_F(TestPlayers, TheirSculptsCarryTheFreeFlag) {
  testsupport::LandsculptRig rig(world().fakes());
  gNavMap.Clear();
  followerAt(200.25f, 300.25f);
  SetConstant("AIEnableBuildToPoint", 1);
  SetConstant("AIBuildToPoint.x", 400);
  SetConstant("AIBuildToPoint.y", 300.25f);
  SetConstant("AIThinkMoveSpeed", 100);
  think(3);
  int started = -1;
  for (int i = 0; i < LANDSCULPT_SMART_TOOLS; ++i)
    if (rig.smart(i).starts > 0) started = i;
  ASSERT_GE(started, 0) << "a smart sculpt began at the shore";
  EXPECT_EQ(rig.smart(started).m_free, 1);
  EXPECT_FALSE(Landsculpt::IsFreeSculpting()) << "the flag is set only around the test player's own sculpt";
}

TEST_F(TestPlayers, AReachablePointGetsTheTotemUntilTheWorshipCountPassesItsLimit) {
  // Half-unit cells walkable over the stretch between the follower and the point.
  gNavMap.Clear();
  for (int y = 280; y < 320; ++y)
    for (int x = 280; x < 360; ++x) gNavMap.SetCell(x, y, true);
  followerAt(150.5f, 150.5f);
  SetConstant("AIEnableBuildToPoint", 1);
  SetConstant("AIBuildToPoint.x", 170.5f);
  SetConstant("AIBuildToPoint.y", 150.5f);
  SetConstant("AIBuildToPointDisableCount", 3);
  world().fakes().answer("GetPlayerWorshipCount", 2);
  think();
  ASSERT_EQ(world().fakes().calls("PlaceTotem"), 1);
  EXPECT_EQ(world().fakes().lastArgs("PlaceTotem")[0], 1.0) << "player 1's totem";
  world().fakes().answer("GetPlayerWorshipCount", 4);
  think();
  EXPECT_EQ(world().fakes().calls("RemoveTotem"), 1);
  think(5);
  EXPECT_EQ(world().fakes().calls("PlaceTotem"), 1) << "a point given up is never used again";
  EXPECT_EQ(world().fakes().calls("RemoveTotem"), 1);
}

}  // namespace
