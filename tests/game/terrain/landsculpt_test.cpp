// The drag sculpting control on land laid in the voxel map, with stand-in tools in its pool: start
// attempts and their refusals (no edge, outside influence, a gesture refused once stays refused,
// three drags at most), the probe lines and the step they choose with and without the favoured
// direction of the last two drags, the smart sculpt's target, release and undo (also across a level
// change and over a column changed after the sculpt).
#include "terrain/landsculpt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/world.h"
#include "frame/world_input_state.h"
#include "input/camera.h"
#include "settlements/unlocks.h"
#include "settlements/wallet.h"
#include "support/fake_sculpt_tools.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "terrain/last_sculpt.h"
#include "terrain/sculpting_tool.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kHigh = 20;
constexpr int32_t kLow = 19;

class LandsculptTest : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    G->cameraZoomRatio = MIN_ZOOM;  // the probes reach CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM
    G->cameraYaw = 0.0f;
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 300, 300, kHigh);
    rig = std::make_unique<testsupport::LandsculptRig>(world().fakes());
  }
  void TearDown() override {
    rig.reset();
    SculptTest::TearDown();
  }

  // A gesture pressed at (400, 300) on the map point (x, y) of land at the height, now at (420, 300)
  // and 0.2 units further along x on the map.
  struct Gesture {
    int32_t pointer;
    float startTime;
    float startScreen[2];
    float startMap[4];
  };
  Gesture press(int32_t pointer, float x, float y, int32_t layers = kHigh, float screenX = 400.0f) {
    return Gesture{pointer, GetGameTime(), {screenX, 300.0f}, {x, y, 0.3f * static_cast<float>(layers), 0.0f}};
  }
  bool attempt(const Gesture& g, uint8_t* refused = nullptr) {
    uint8_t r = 0, unused = 0;
    const float current[4] = {g.startMap[0] + 0.2f, g.startMap[1], g.startMap[2], 0.0f};
    const bool begun = Landsculpt::StartDrag(g.pointer, g.startScreen[0], g.startScreen[1], g.startScreen[0] + 20.0f,
                                             g.startScreen[1], g.startMap, current, g.startTime, &r, &unused);
    if (refused) *refused = r;
    return begun;
  }
  // Frames of the sculpting as the loop runs them.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      Landsculpt::Update();
      Landsculpt::EndFrame();
      world().advance(1000.0 / 30.0);
    }
  }
  // The running tool of a pointer.
  SculptingTool* toolOf(int32_t pointer) {
    for (int s = 0; s < LANDSCULPT_DRAG_SLOTS; ++s)
      if (SculptingTool* t = Landsculpt::GetDragSlot(s); t && t->m_pointerId == pointer) return t;
    return nullptr;
  }

  static void unlockSmartSculpt() {
    AddUnlockRuleByName("DoubleClickSculpt", "SmartSculptCard");
    ClaimKeyByName("SmartSculptCard");
  }

  std::unique_ptr<testsupport::LandsculptRig> rig;
};

// ---- start attempts ----------------------------------------------------------------------------------

TEST_F(LandsculptTest, AFourthDragAtOnceIsRefusedAndTheThreeRunningKeepTheirTools) {
  testsupport::FillLand(103, 0, 200, 300, kLow);  // an edge a column ahead of every start
  for (int32_t pointer = 1; pointer <= 3; ++pointer)
    ASSERT_TRUE(attempt(press(pointer, 101.5f, 20.0f * static_cast<float>(pointer))));
  EXPECT_EQ(Landsculpt::NumDragSculpting(), 3);
  EXPECT_FALSE(attempt(press(4, 101.5f, 90.0f)));
  EXPECT_EQ(logLines("BeginNewDrag: No free tools, m_NumDragSculpting is 3 "), 1);
  for (int32_t pointer = 1; pointer <= 4; ++pointer)
    EXPECT_EQ(Landsculpt::IsPointerDragging(pointer), pointer <= 3) << pointer;
  // The slots fill from the last; each running drag has its own tool.
  EXPECT_NE(toolOf(1), toolOf(2));
  EXPECT_EQ(Landsculpt::GetDragSlot(2), toolOf(1));
}

TEST_F(LandsculptTest, AStartWithNoEdgeInReachIsRefusedOnceAndTheSameGestureIsNotTriedAgain) {
  const Gesture g = press(1, 150.5f, 150.5f);  // flat land all round
  uint8_t refused = 0;
  EXPECT_FALSE(attempt(g, &refused));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(logLines("sbrResp 1 "), 1);
  EXPECT_EQ(logLines(" no edge found at "), 1);

  world().advance(100);
  refused = 0;
  EXPECT_FALSE(attempt(g, &refused));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(logLines("m_lastCanSculptFailPosition == start Screen pos, reject drag"), 1);
  EXPECT_EQ(logLines(" no edge found at "), 1) << "the land was not probed again";
  EXPECT_EQ(rig->drag(0).starts + rig->drag(1).starts + rig->drag(2).starts, 0);
}

TEST_F(LandsculptTest, OutsideTheInfluenceNoDragStartsUnlessTheLevelAllowsIt) {
  testsupport::FillLand(103, 0, 200, 300, kLow);
  world().fakes().answer("IsInInfluence", 0);
  const float point[4] = {101.5f, 50.0f, 6.0f, 0.0f};
  EXPECT_EQ(Landsculpt::CanSculptAt(point, 0, 0), SBR_OUTSIDE_INFLUENCE);
  EXPECT_EQ(Landsculpt::CanSculptAt(point, 0, 1), SBR_SUCCESS) << "the influence test skipped";
  uint8_t refused = 0;
  EXPECT_FALSE(attempt(press(1, 101.5f, 50.0f), &refused));
  EXPECT_EQ(logLines("sbrResp 2 "), 1);

  G->objectOfInterestFlags = 1;  // "OOI Sculpt"
  EXPECT_EQ(Landsculpt::CanSculptAt(point, 0, 0), SBR_SUCCESS);
  EXPECT_TRUE(attempt(press(2, 101.5f, 60.0f, kHigh, 500.0f)));
}

TEST_F(LandsculptTest, FailedBeginsTimeTheGestureOut) {
  testsupport::FillLand(103, 0, 200, 300, kLow);
  for (int i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) rig->drag(i).refuseStart = true;
  gFrame.FrameTime = 0.03f;
  const Gesture g = press(1, 101.5f, 50.0f);
  uint8_t refused = 0;
  int attempts = 0;
  while (!refused && attempts < 30) {
    EXPECT_FALSE(attempt(g, &refused));
    ++attempts;
  }
  EXPECT_EQ(refused, 1);
  // Failed begins of 0.03 s each: the eighth attempt finds 0.21 s spent, more than 0.2 s.
  EXPECT_EQ(attempts, 8);
  EXPECT_EQ(logLines("sbrResp 4 "), 1);
}

TEST_F(LandsculptTest, AFastDragThatTurnsIntoASwipeEndsItsSculptAndFreesThePointer) {
  SWIPE_TO_PAN = 1;
  testsupport::FillLand(103, 0, 200, 300, kLow);
  const Gesture g = press(1, 101.5f, 50.0f);
  ASSERT_TRUE(attempt(g));
  SculptingTool* tool = toolOf(1);
  ASSERT_NE(tool, nullptr);
  uint8_t ended = 0, secondary = 0;
  const float near[4] = {101.9f, 50.0f, 6.0f, 0.0f};
  world().advance(200);
  EXPECT_TRUE(Landsculpt::UpdateDrag(1, 430, 300, near, &ended, &secondary)) << "not yet moving early";
  tool->m_earlyMove = 1;  // the tool's stretch says the land moves early
  EXPECT_TRUE(Landsculpt::UpdateDrag(1, 430, 300, near, &ended, &secondary)) << "too short for a swipe";
  const float far[4] = {111.5f, 50.0f, 6.0f, 0.0f};  // 10 units in 0.2 s
  EXPECT_FALSE(Landsculpt::UpdateDrag(1, 600, 300, far, &ended, &secondary));
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(tool->m_cancelled);
  EXPECT_EQ(tool->m_pointerId, -1);
  EXPECT_FALSE(Landsculpt::IsPointerDragging(1));
  EXPECT_EQ(Landsculpt::NumDragSculpting(), 0);
  EXPECT_EQ(logLines("Update Drag: drag too fast"), 1);
}

// ---- the step choice -------------------------------------------------------------------------------

TEST_F(LandsculptTest, ProbeLinesSpreadAlternatelyToEachSideOfTheDrag) {
  float offsets[STEP_CHOICE_LINES_MAX];
  int32_t n = 0;
  Landsculpt::StepChoiceOffsets(offsets, &n);
  ASSERT_EQ(n, 5);
  const float expected[5] = {0.0f, 0.2f, -0.2f, 0.4f, -0.4f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(offsets[i], expected[i], 1e-6f) << i;
  STEP_CHOICE_NUM_LINES = 12;  // no more than the seven the lines have room for
  Landsculpt::StepChoiceOffsets(offsets, &n);
  EXPECT_EQ(n, STEP_CHOICE_LINES_MAX);
}

// Two bands of land along x, 4 units apart across: in the first a drag from x = 100.5 finds a
// step down 0.5 behind and another 1.5 ahead (the nearer lowering wins); in the second the step
// down lies 0.5 ahead and 1.5 behind (the nearer raise wins).
class StepChoice : public LandsculptTest {
 protected:
  static constexpr float kLowerBand = 104.5f, kRaiseBand = 100.5f;
  void SetUp() override {
    LandsculptTest::SetUp();
    CHOOSE_SCULPT_HEIGHTS_SCAN_DISTANCE_MIN_ZOOM = 3.0f;
    testsupport::FillLand(80, 102, 20, 5, kLow);   // lower band: x < 100 low
    testsupport::FillLand(102, 102, 20, 5, kLow);  //             x >= 102 low
    testsupport::FillLand(80, 98, 19, 4, kLow);    // raise band: x < 99 low
    testsupport::FillLand(101, 98, 20, 4, kLow);   //             x >= 101 low
  }
  // The direction of a begun drag at (100.5, y): 1 up, 0 down.
  int drag(int32_t pointer, float y) {
    const Gesture g = press(pointer, 100.5f, y);
    EXPECT_TRUE(attempt(g));
    const SculptingTool* t = toolOf(pointer);
    const int up = t ? t->m_up : -1;
    const float end = g.startMap[0] + 0.2f;
    Landsculpt::ReleaseDrag(pointer, 420, 300, end, y);
    world().advance(100);
    return up;
  }
};

TEST_F(StepChoice, TheNearestEdgeDecidesWhenNoDirectionIsFavoured) {
  EXPECT_EQ(drag(1, kLowerBand), 0);
  const SculptingTool& t = *Landsculpt::GetDragTool(0);
  EXPECT_EQ(t.m_targetHeight, kLow);
  EXPECT_EQ(t.m_fromHeight, kHigh);
  EXPECT_EQ(drag(2, kRaiseBand), 1);
}

TEST_F(StepChoice, AfterTwoRaisesARaiseWinsUnlessALoweringIsAHundredTimesNearer) {
  EXPECT_EQ(drag(1, kRaiseBand), 1);
  EXPECT_EQ(drag(2, kRaiseBand), 1);
  EXPECT_EQ(drag(3, kLowerBand), 1) << "the lowering behind is not 100 times nearer than the raise ahead";
  EXPECT_GE(logLines("Prioritise Up"), 1);
}

TEST_F(StepChoice, AfterTwoLoweringsALoweringWinsUnlessARaiseIsAHundredTimesNearer) {
  EXPECT_EQ(drag(1, kLowerBand), 0);
  EXPECT_EQ(drag(2, kLowerBand), 0);
  EXPECT_EQ(drag(3, kRaiseBand), 0);
  EXPECT_GE(logLines("Prioritise Down"), 1);
}

TEST_F(StepChoice, TheFavouredDirectionLapsesFarFromOrLongAfterTheLastSculpt) {
  EXPECT_EQ(drag(1, kRaiseBand), 1);
  EXPECT_EQ(drag(2, kRaiseBand), 1);
  world().advance(2500);
  Landsculpt::Update();
  EXPECT_EQ(drag(3, kLowerBand), 0);
  EXPECT_EQ(logLines("STEP_CHOICE_PREV_STEP_PRIORITISE_TIME too long, resetting"), 1);
}

// ---- smart sculpt, release --------------------------------------------------------------------------

TEST_F(LandsculptTest, ASmartSculptAsksItsRaiserForOneLayerAboveTheRoundedHeight) {
  unlockSmartSculpt();
  const float map[4] = {50.5f, 50.5f, 3.0f, 0.0f};
  ASSERT_TRUE(Landsculpt::SmartSculptUp(1, 300, 200, map));
  EXPECT_EQ(rig->smart(0).m_targetHeight, 11.0f);
  EXPECT_EQ(rig->smart(0).m_fromHeight, 10.0f);
  ASSERT_TRUE(Landsculpt::SmartSculptDown(1, 300, 200, map));
  EXPECT_EQ(rig->smart(1).m_targetHeight, 9.0f);
  EXPECT_EQ(Landsculpt::GetLastSculptTime(), GetGameTime());
}

TEST_F(LandsculptTest, ASmartSculptNeedsItsUnlockAndTheInfluenceUnlessForced) {
  const float map[4] = {50.5f, 50.5f, 6.0f, 0.0f};
  EXPECT_FALSE(Landsculpt::SmartSculptUp(1, 300, 200, map));
  EXPECT_EQ(logLines("progress:smartsculpt:failed:locked"), 1);
  world().fakes().answer("IsInInfluence", 0);
  unlockSmartSculpt();
  EXPECT_FALSE(Landsculpt::SmartSculptUp(1, 300, 200, map));
  EXPECT_EQ(logLines("progress:smartsculpt:failed:notpossibleoutsideInfluence"), 1);
  EXPECT_TRUE(Landsculpt::SmartSculpt(11, 300, 200, map, true, true)) << "forced, as the test players do";
}

TEST_F(LandsculptTest, ReleasingAPointerWithoutADragOnlyLogs) {
  EXPECT_TRUE(Landsculpt::ReleaseDrag(7, 10, 10, 5, 5));
  EXPECT_EQ(logLines("Landsculpt: Release Drag pointer id 7"), 1);
  EXPECT_EQ(logLines("Found a non null tool"), 0);
  EXPECT_EQ(Landsculpt::NumDragSculpting(), 0);
  EXPECT_FALSE(Landsculpt::IsPointerDragging(7));
}

TEST_F(LandsculptTest, AReleasedDragSettlesAndCountsForTheCameraIntro) {
  testsupport::FillLand(103, 0, 200, 300, kLow);
  ASSERT_TRUE(attempt(press(1, 101.5f, 50.0f)));
  SculptingTool* tool = toolOf(1);
  ASSERT_NE(tool, nullptr);
  static_cast<testsupport::FakeSculptTool*>(tool)->progress = 1.0f;
  frames(5);
  Landsculpt::ReleaseDrag(1, 420, 300, 101.7f, 50.0f);
  EXPECT_FALSE(Landsculpt::HasActiveTool());
  EXPECT_FALSE(Landsculpt::IsPointerDragging(1));
  frames(60);
  EXPECT_TRUE(tool->IsFree());
  EXPECT_EQ(Landsculpt::GetSculptCount(), 1);
  EXPECT_EQ(GetVoxelHeight(static_cast<testsupport::FakeSculptTool*>(tool)->columnX(), 50),
            tool->m_targetHeight);
}

// ---- undo --------------------------------------------------------------------------------------------

class Undo : public LandsculptTest {
 protected:
  // A raise of the low column at (103, 50) by one layer, charged 3 of the wallet's 10 belief, still
  // held by the drag.
  testsupport::FakeSculptTool& runningSculpt() {
    testsupport::FillLand(103, 0, 200, 300, kLow);
    ChangeBeliefRaw(10);
    EXPECT_TRUE(attempt(press(1, 101.5f, 50.0f)));
    auto& tool = *static_cast<testsupport::FakeSculptTool*>(toolOf(1));
    tool.progress = 1.0f;
    tool.costPerFrame = 1.0f;
    frames(3);
    tool.costPerFrame = 0.0f;
    return tool;
  }
  // The same, released, settled and finished.
  testsupport::FakeSculptTool& finishedSculpt() {
    auto& tool = runningSculpt();
    Landsculpt::ReleaseDrag(1, 420, 300, 101.7f, 50.0f);
    frames(60);
    EXPECT_TRUE(tool.IsFree());
    EXPECT_EQ(GetBelief(), 7);
    return tool;
  }
};

TEST_F(Undo, TwoUndosGiveTheLandAndTheCostBackOnce) {
  auto& tool = finishedSculpt();
  const int32_t x = tool.columnX(), y = tool.columnY();
  EXPECT_EQ(GetVoxelHeight(x, y), tool.m_targetHeight);
  EXPECT_TRUE(Landsculpt::UndoLastSculpt());
  EXPECT_EQ(GetBelief(), 10);
  EXPECT_FALSE(Landsculpt::UndoLastSculpt()) << "nothing is left to undo";
  frames(60);
  EXPECT_FALSE(Landsculpt::UndoLastSculpt());
  EXPECT_EQ(GetVoxelHeight(x, y), tool.m_fromHeight);
  EXPECT_EQ(GetBelief(), 10);
}

TEST_F(Undo, UndoingARunningSculptCancelsItAndRefundsWhatWasCharged) {
  auto& tool = runningSculpt();
  EXPECT_EQ(GetBelief(), 7);
  EXPECT_EQ(Landsculpt::GetBeliefBeforeDrags(), 10.0f) << "the wallet as it was before the running drag";
  EXPECT_TRUE(Landsculpt::UndoLastSculpt());
  EXPECT_EQ(GetBelief(), 10);
  EXPECT_TRUE(tool.m_cancelled);
  Landsculpt::ReleaseDrag(1, 420, 300, 101.7f, 50.0f);
  frames(60);
  EXPECT_EQ(GetVoxelHeight(tool.columnX(), tool.columnY()), kLow);
  EXPECT_EQ(GetBelief(), 10);
}

TEST_F(Undo, AfterALevelChangeUndoTouchesNeitherLandNorWallet) {
  auto& tool = finishedSculpt();
  const int32_t x = tool.columnX(), y = tool.columnY();
  const float sculpted = GetVoxelHeight(x, y);
  Landsculpt::OnLevelStart();
  EXPECT_FALSE(Landsculpt::UndoLastSculpt());
  frames(60);
  EXPECT_EQ(GetVoxelHeight(x, y), sculpted);
  EXPECT_EQ(GetBelief(), 7);
}

TEST_F(Undo, AColumnChangedAfterTheSculptIsLeftWhereItIs) {
  auto& tool = finishedSculpt();
  const int32_t x = tool.columnX(), y = tool.columnY();
  // A land event after the sculpt finished lifts the column and its neighbour behind (no spike).
  SetColumnHeight(x, y, 22);
  SetColumnHeight(x - 1, y, 22);
  EXPECT_TRUE(Landsculpt::UndoLastSculpt());
  frames(60);
  EXPECT_EQ(GetVoxelHeight(x, y), 22.0f);
  EXPECT_EQ(GetBelief(), 10) << "the cost still comes back";
}

TEST_F(LandsculptTest, UndoWithoutASculptDoesNothing) { EXPECT_FALSE(Landsculpt::UndoLastSculpt()); }

}  // namespace
