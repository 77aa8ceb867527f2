// The sculpting tool base under a stand-in tool on land in the voxel map: what the hold before a
// drag allows, the slowest pace of a cliff, the settle lists, charging as the sculpt grows and the
// bounce when belief runs out (wallet back where it started), who is charged, the enemy-near-water
// check's pace and its bounce, the sculpt loop's pause and resume, and the progress flags kept from
// the frame before.
#include "terrain/sculpting_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/game_clock.h"
#include "frame/world.h"
#include "population/spatial_partition.h"
#include "settlements/wallet.h"
#include "support/fake_sculpt_tools.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "terrain/data_chunk.h"
#include "terrain/landsculpt.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kLand = 20;
constexpr float kX = 100.0f, kY = 100.0f;  // the grab point; the stand-in moves column (101, 100)

class ToolBase : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 300, 300, kLand);
    rig = std::make_unique<testsupport::LandsculptRig>(world().fakes());
  }
  void TearDown() override {
    rig.reset();
    SculptTest::TearDown();
  }
  testsupport::FakeSculptTool& tool() { return rig->drag(0); }
  // Starts the stand-in towards the target, pressed `held` seconds before.
  void start(float target, bool up, int32_t pointer = 1, float held = 0.0f) {
    const float map[4] = {kX + 0.5f, kY + 0.5f, 0.3f * kLand, 0.0f};
    ASSERT_TRUE(tool().Start(pointer, target, up, 400, 300, map, 420, 300, map, kX, kY, GetGameTime() - held, false,
                             static_cast<float>(kLand)));
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      Landsculpt::Update();
      Landsculpt::EndFrame();
      world().advance(1000.0 / 30.0);
    }
  }
  // How far the moved column is from its height before the sculpt.
  float moved() { return GetVoxelHeightPatched(tool().columnX(), tool().columnY()) - static_cast<float>(kLand); }

  std::unique_ptr<testsupport::LandsculptRig> rig;
};

TEST_F(ToolBase, TheHoldBeforeTheDragDecidesWhichVoxelSetsMayMove) {
  struct Case {
    float held;
    uint8_t set2, set3;
  };
  for (const Case& c : {Case{0.1f, 0, 0}, Case{0.25f, 1, 1}}) {
    start(kLand + 1, true, 1, c.held);
    EXPECT_EQ(tool().m_set2Allowed, c.set2) << c.held;
    EXPECT_EQ(tool().m_set3Allowed, c.set3) << c.held;
    EXPECT_EQ(tool().m_fromHeight, kLand);
    EXPECT_TRUE(tool().m_engaged);
  }
}

TEST_F(ToolBase, ACliffMovesAtLeastTheSlowestPacePerLayer) {
  struct Case {
    float layers, speed, step;  // the first frame's step, frame time x speed
  };
  for (const Case& c : {Case{3, 0.4f, 0.6f / 30}, Case{3, 1.2f, 1.2f / 30}, Case{1, 0.1f, 0.2f / 30},
                        Case{1, 0.4f, 0.4f / 30}}) {
    tool().speed = c.speed;
    start(kLand + c.layers, true);
    tool().m_fromHeight = kLand;  // a cliff sculpt spans several layers
    tool().progress = 1.0f;
    frames(1);
    EXPECT_NEAR(moved(), c.step, 1e-4f) << c.layers << " layers at " << c.speed;
    tool().Reset();
    testsupport::FillLand(0, 0, 300, 300, kLand);
  }
}

TEST_F(ToolBase, SettleListsCompleteTheFirstKVoxelsAndReturnTheRest) {
  const int32_t list[SCULPT_TARGET_VOXELS] = {3, 10, -1, 24, -1, -1, -1, -1, -1, -1};
  struct Case {
    bool forward;
    int32_t k;
    int32_t count;
    float t3, t10, t24;
  };
  for (const Case& c : {Case{false, -1, 3, 1, 1, 1}, Case{false, 2, 2, 1, 1, 0}, Case{false, 0, 0, 0, 0, 0},
                        Case{true, -1, 3, 1, 1, 1}, Case{true, 1, 1, 1, 0, 0}}) {
    start(kLand + 1, true);
    const int32_t n = c.forward ? tool().StartSettleVertsFwd(list, SCULPT_TARGET_VOXELS, c.k)
                                : tool().StartSettleVertsRev(list, SCULPT_TARGET_VOXELS, c.k);
    EXPECT_EQ(n, c.count) << c.forward << " k " << c.k;
    EXPECT_EQ(tool().m_targets[3], c.t3);
    EXPECT_EQ(tool().m_targets[10], c.t10);
    EXPECT_EQ(tool().m_targets[24], c.t24);
    EXPECT_EQ(tool().m_settlingFwd, c.forward ? 1 : 0);
    EXPECT_EQ(tool().m_settlingBack, c.forward ? 0 : 1);
  }
  // A cell outside the grid is named in the log and left alone.
  const int32_t bad[2] = {49, 3};
  start(kLand + 1, true);
  EXPECT_EQ(tool().StartSettleVertsRev(bad, 2, -1), 1);
  EXPECT_EQ(logLines("cell 49 is outside the tool's 49 cells"), 1);
}

TEST_F(ToolBase, SettlingForwardDriesASwampIntoBlightOrClearsItByChance) {
  constexpr int32_t kSwamp = 3, kBlight = 2;
  struct Case {
    float clearChance;
    bool bouncing;
    float swamp, blight;  // after the settle, from swamp 0.5 over blight 0.25
  };
  // A chance of 1 always clears, -1 never does (the swamp leaves blight); a bounce touches nothing.
  for (const Case& c : {Case{1.0f, false, 0.0f, 0.0f}, Case{-1.0f, false, 0.0f, 0.5f},
                        Case{1.0f, true, 0.5f, 0.25f}}) {
    SWAMP_PROB_REMOVE_BLIGHT_ON_SCULPT = c.clearChance;
    start(kLand + 1, true);
    tool().m_bouncingBack = c.bouncing ? 1 : 0;
    const int32_t x = tool().columnX(), y = tool().columnY();
    DataChunkSet(kSwamp, x, y, 0.5f);
    DataChunkSet(kBlight, x, y, 0.25f);
    const int32_t list[1] = {tool().centre()};
    EXPECT_EQ(tool().StartSettleVertsFwd(list, 1, 1), 1);
    EXPECT_EQ(tool().m_targets[tool().centre()], c.bouncing ? SCULPT_BOUNCE_BACK_FRACTION_COMPLETE : 1.0f);
    EXPECT_EQ(DataChunkGet(kSwamp, x, y), c.swamp) << c.clearChance << " " << c.bouncing;
    EXPECT_EQ(DataChunkGet(kBlight, x, y), c.blight) << c.clearChance << " " << c.bouncing;
  }
}

TEST_F(ToolBase, RunningOutOfBeliefBouncesTheLandAndGivesEverythingBack) {
  ChangeBeliefRaw(1);
  start(kLand + 1, true);
  tool().progress = 1.0f;
  tool().costPerFrame = 1.0f;
  frames(1);
  EXPECT_EQ(GetBelief(), 0) << "the first part of the cost is charged";
  float highest = 0.0f;
  for (int i = 0; i < 90 && tool().m_engaged; ++i) {
    frames(1);
    highest = std::max(highest, moved());
  }
  EXPECT_EQ(logLines("Sculpt no belief"), 1);
  EXPECT_FALSE(tool().m_engaged) << "the bounce finished";
  EXPECT_NEAR(highest, SCULPT_BOUNCE_BACK_FRACTION_COMPLETE, 0.02f);
  EXPECT_EQ(GetVoxelHeight(tool().columnX(), tool().columnY()), kLand);
  EXPECT_EQ(GetBelief(), 1);
  EXPECT_EQ(Landsculpt::GetSculptCount(), 0) << "a bounced sculpt does not count";
}

TEST_F(ToolBase, EverySculptIsChargedUnlessItsToolCarriesTheFreeFlag) {
  struct Case {
    int32_t pointer;
    bool free;
    int64_t belief;
  };
  for (const Case& c : {Case{11, false, 7}, Case{1, false, 7}, Case{1, true, 10}, Case{11, true, 10}}) {
    ResetWallet();
    ChangeBeliefRaw(10);
    Landsculpt::SetFreeSculpting(c.free);
    start(kLand + 1, true, c.pointer);
    tool().progress = 1.0f;
    tool().costPerFrame = 1.0f;
    frames(3);
    EXPECT_EQ(GetBelief(), c.belief) << "pointer " << c.pointer << " free " << c.free;
    tool().Reset();
    tool().costPerFrame = 0.0f;
    testsupport::FillLand(0, 0, 300, 300, kLand);
  }
  // A free sculpt never fails for belief, however much it grows.
  ResetWallet();
  Landsculpt::SetFreeSculpting(true);
  start(kLand + 1, true, 11);
  tool().progress = 1.0f;
  tool().costPerFrame = 100.0f;
  frames(5);
  EXPECT_EQ(logLines("Sculpt no belief"), 0);
  EXPECT_FALSE(tool().m_bouncingBack);
}

class EnemyNearWater : public ToolBase {
 protected:
  void SetUp() override {
    ToolBase::SetUp();
    InitSpatialPartition();
    G->playerAllegiance = 0;
    agent.body.agent = &agent;
    body.Init(&agent.body, PARTITION_FOLLOWER, kX + 2.0f, kY, 0.5f);
    UpdateSpatialPartition();
    agent.allegiance = 1;  // another player's
  }
  void TearDown() override {
    body.Remove();
    ToolBase::TearDown();
  }
  FollowerAgent agent{};
  PartitionEntry body{};
};

TEST_F(EnemyNearWater, TheFollowersAreAskedAtMostOnceEveryTenSeconds) {
  world().fakes().answer("FollowerStateCode", 0);  // not working the land
  start(static_cast<float>(kLand - 1), false);
  tool().progress = 0.0f;  // the land stays; the tool keeps checking
  const float begin = GetGameTime();
  while (GetGameTime() - begin < 25.0f) frames(1);
  EXPECT_EQ(world().fakes().calls("FollowerStateCode"), 2);
  EXPECT_EQ(logLines("Sculpting land into water near enemy follower"), 0);
}

TEST_F(EnemyNearWater, LoweringIntoWaterNearAWorkingEnemyBouncesBack) {
  world().fakes().answer("FollowerStateCode", FOLLOWER_STATE_WORKING_LAND);
  world().advance(11000);  // the first check is due
  ChangeBeliefRaw(10);
  start(static_cast<float>(kLand - 1), false);
  tool().progress = 1.0f;
  tool().costPerFrame = 1.0f;
  frames(90);
  EXPECT_EQ(logLines("Sculpting land into water near enemy follower"), 1);
  EXPECT_FALSE(tool().m_engaged);
  EXPECT_EQ(GetVoxelHeight(tool().columnX(), tool().columnY()), kLand);
  EXPECT_EQ(GetBelief(), 10);
}

TEST_F(ToolBase, TheSculptLoopPausesWhenTheLandStopsAndResumesAfterATenthMore) {
  start(kLand + 1, true);
  tool().speed = 1.5f;  // 0.05 of the layer a frame
  tool().progress = 1.0f;
  frames(1);
  EXPECT_EQ(logLines("PAUSE_SCULPT_LOOP"), 1) << "the land was still before the first move";
  const float pausedAt = tool().m_audioPauseFraction;
  int framesToResume = 0;
  while (logLines("RESUME_SCULPT_LOOP") == 0 && framesToResume < 30) {
    EXPECT_LE(std::fabs(tool().m_patch->GetFractionTargetReached() - pausedAt), 0.1f + 0.051f);
    frames(1);
    ++framesToResume;
  }
  EXPECT_GT(std::fabs(tool().m_patch->GetFractionTargetReached() - pausedAt), 0.1f);
  EXPECT_EQ(framesToResume, 3) << "0.05 a frame: more than 0.1 after the third";
  // Held where it is, the land stops and the loop pauses again.
  tool().progress = tool().m_patch->GetFractionTargetReached();
  frames(3);
  EXPECT_EQ(logLines("PAUSE_SCULPT_LOOP"), 2);
}

TEST_F(ToolBase, ProgressThatLeavesItsFlagsUnsetPassesOnTheFrameBefore) {
  start(kLand + 1, true);
  tool().progress = 0.5f;
  frames(1);
  EXPECT_EQ(tool().seenFlags[0], 0) << "nothing before the first frame";
  tool().fillFlags = false;
  frames(2);
  EXPECT_EQ(tool().seenFlags[0], 1) << "the raise flag the first frame filled";
  EXPECT_EQ(tool().seenFlags[1], 1);
}

TEST_F(ToolBase, TheDraggedPointMovesAlongTheDragAtMostItsLongestMove) {
  start(kLand + 1, true);  // the drag runs along +x on the screen and the map
  float x = 0, y = 0;
  struct Case {
    float along;
    bool ahead;
    float x;
  };
  for (const Case& c : {Case{0.5f, true, kX + 0.5f}, Case{3.0f, true, kX + 1.0f}, Case{-1.0f, false, kX}}) {
    EXPECT_EQ(tool().GetDraggedPoint(kX + 0.5f + c.along, kY + 0.5f, &x, &y), c.ahead) << c.along;
    EXPECT_NEAR(x, c.x, 1e-5f) << c.along;
    EXPECT_NEAR(y, kY, 1e-5f);
  }
}

}  // namespace
