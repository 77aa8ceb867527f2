// The world input on a test world with injected pointer events: which role a drag takes (camera,
// sculpt, god power, GUI), the GUI's hold on a press, the wheel's zoom, double drags, the wait
// after a tree tap and picks off the land. The god powers and GUI answer through their seams; the
// sculpting control is the real one with stand-in tools, on land that has an edge in reach of
// every pick when a test makes it sculptable; the landscape pick hits wherever RaycastLandscape
// answers 1. A pan shows by the sculpt intro it resets.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/svc_hud.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/world_input.h"
#include "frame/world_input_state.h"
#include "input/camera.h"
#include "input/input_system.h"
#include "input_fixture.h"
#include "settlements/unlocks.h"
#include "support/fake_sculpt_tools.h"
#include "terrain/landsculpt.h"

extern float DOUBLE_DRAG_SCULPTING;

namespace inputtest {
namespace {

constexpr int32_t kLeft = 0, kMiddle = 2;

class WorldInput : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    ASSERT_TRUE(WorldCreate());
    ResetCameraState();
    gFrame.FrameTime = 1.0f / 30;
    CacheInputControllers();
    InitKeyboardState();
    land(true);
    // One sculpt done: a pan starts the camera's sculpt intro again, which clears the count.
    const float direction[2] = {1, 0};
    Landsculpt::NoteSculptFinished(0, 0, direction);
  }
  void TearDown() override { rig_.reset(); }
  void land(bool hit) { world().fakes().answer("RaycastLandscape", hit ? 1 : 0); }
  // The land under every pick can be sculpted: an edge in reach, drag tools that begin and the
  // smart sculpt unlocked.
  testsupport::LandsculptRig& sculptable() {
    rig_ = std::make_unique<testsupport::LandsculptRig>(world().fakes());
    world().fakes().answer("GetMeshWorldHeight", 0.3);
    world().fakes().answer("GetLandHeightQuantised", 0.3);
    AddUnlockRuleByName("DoubleClickSculpt", "SmartSculptCard");
    ClaimKeyByName("SmartSculptCard");
    return *rig_;
  }
  int dragStarts() {
    int n = 0;
    for (int i = 0; rig_ && i < LANDSCULPT_DRAG_TOOLS; ++i) n += rig_->drag(i).starts;
    return n;
  }
  int smartStarts() {
    int n = 0;
    for (int i = 0; rig_ && i < LANDSCULPT_SMART_TOOLS; ++i) n += rig_->smart(i).starts;
    return n;
  }
  // The running drag tool of a pointer, or null.
  testsupport::FakeSculptTool* toolOf(int32_t pointer) {
    for (int i = 0; rig_ && i < LANDSCULPT_DRAG_TOOLS; ++i)
      if (rig_->drag(i).m_pointerId == pointer) return &rig_->drag(i);
    return nullptr;
  }
  testsupport::FakeSculptTool* runningTool() {
    for (int i = 0; rig_ && i < LANDSCULPT_DRAG_TOOLS; ++i)
      if (rig_->drag(i).m_pointerId != -1) return &rig_->drag(i);
    return nullptr;
  }
  static bool panned() { return Landsculpt::GetSculptCount() == 0; }
  // One frame as the loop runs it: the controllers' step, the world input, the acknowledgement.
  void frame() {
    InputSystem::Update();
    UpdateWorldInput();
    InputSystem::AcknowledgeGestures();
    advance(1000.0 / 30);
  }
  // A left (or other button's) drag from (400, 300) to the right, a frame a move, still held.
  void dragFrom(int32_t button, int moves) {
    press(button, 400, 300);
    frame();
    for (int i = 1; i <= moves; ++i) {
      moveMouse(400 + 20 * i, 300);
      frame();
    }
  }
  void doubleClick(int32_t x, int32_t y) {
    for (int i = 0; i < 2; ++i) {
      press(kLeft, x, y);
      frame();
      release(kLeft, x, y);
      frame();
    }
  }
  int calls(const std::string& name) { return world().fakes().calls(name); }

  std::unique_ptr<testsupport::LandsculptRig> rig_;
};

TEST_F(WorldInput, AMiddleDragAlwaysPansAndGivesTheCameraBackAtTheRelease) {
  sculptable();
  dragFrom(kMiddle, 4);
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_CAMERA);
  EXPECT_TRUE(panned()) << "the pan moved the camera";
  EXPECT_EQ(dragStarts(), 0) << "a middle drag is never offered to the sculpting";
  release(kMiddle, 480, 300);
  frame();
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE);
}

// How the sculpting control meets a left drag.
enum class Land { Flat, ToolsRefuse, Sculpts, SculptFollows };
struct LeftDragCase {
  const char* name;
  Land land;
  bool pans;
};

void PrintTo(const LeftDragCase& c, std::ostream* os) { *os << c.name; }

class LeftDrag : public WorldInput, public testing::WithParamInterface<LeftDragCase> {};

TEST_P(LeftDrag, PansOnlyWhenTheSculptRefusedItTurnedItIntoASwipeOrAskedToFollow) {
  const Land land = GetParam().land;
  if (land != Land::Flat) {
    testsupport::LandsculptRig& rig = sculptable();
    for (int i = 0; i < LANDSCULPT_DRAG_TOOLS; ++i) {
      rig.drag(i).refuseStart = land == Land::ToolsRefuse;
      rig.drag(i).askToFollow = land == Land::SculptFollows;
    }
  }
  dragFrom(kLeft, 5);
  EXPECT_EQ(panned(), GetParam().pans);
  EXPECT_EQ(Landsculpt::HasActiveTool(), land == Land::Sculpts || land == Land::SculptFollows);
  release(kLeft, 500, 300);
  frame();
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE) << "the owner returns to none at the release";
}

INSTANTIATE_TEST_SUITE_P(
    Roles, LeftDrag,
    testing::Values(LeftDragCase{"RefusedAtItsStart", Land::Flat, true},
                    LeftDragCase{"NotYetBegun", Land::ToolsRefuse, false},
                    LeftDragCase{"Sculpting", Land::Sculpts, false},
                    LeftDragCase{"SculptAsksToFollow", Land::SculptFollows, true}),
    [](const testing::TestParamInfo<LeftDragCase>& info) { return std::string(info.param.name); });

TEST_F(WorldInput, ASculptingDragKeepsItsOwnerAndIsReleasedAtTheEnd) {
  sculptable();
  dragFrom(kLeft, 1);
  ASSERT_TRUE(Landsculpt::HasActiveTool());
  // A god power that would take any drag, from the moment the sculpt runs.
  world().fakes().answer("GodPowerDragBegin", 1);
  world().fakes().clear();
  for (int i = 2; i <= 3; ++i) {
    moveMouse(400 + 20 * i, 300);
    frame();
  }
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_SCULPT);
  testsupport::FakeSculptTool* tool = runningTool();
  ASSERT_NE(tool, nullptr);
  EXPECT_GT(tool->continues, 0);
  EXPECT_EQ(calls("GodPowerDragBegin"), 0) << "no god power takes a drag while a sculpt runs";
  release(kLeft, 460, 300);
  frame();
  EXPECT_EQ(tool->ends, 1);
  EXPECT_FALSE(Landsculpt::HasActiveTool());
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE);
}

TEST_F(WorldInput, AGodPowerThatTakesADragOwnsItUntilItEnds) {
  world().fakes().answer("GodPowerDragBegin", 1);
  world().fakes().answer("GodPowerDragUpdate", 1);
  dragFrom(kLeft, 3);
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_WORLD_ACTION);
  EXPECT_EQ(calls("Landsculpt::StartDrag"), 0);
  EXPECT_GT(calls("GodPowerDragUpdate"), 0);
  release(kLeft, 460, 300);
  frame();
  EXPECT_EQ(calls("GodPowerDragEnd"), 1);
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE);
}

TEST_F(WorldInput, APressTheGuiTakesBlocksTheWorldAndCancelsThatPointersTap) {
  for (bool guiTakes : {false, true}) {
    SCOPED_TRACE(guiTakes);
    world().fakes().clear();
    world().fakes().answerWith("HandleGuiElementTouch", [guiTakes](const std::vector<double>& a) {
      return guiTakes && a.at(2) == double(HUD_PTR_STATE_DOWN) ? 1.0 : 0.0;
    });
    press(kLeft, 200, 200);
    frame();
    EXPECT_EQ(calls("GodPowersOnPress"), 1) << "every press reaches the god powers";
    release(kLeft, 200, 200);
    frame();
    EXPECT_EQ(calls("WorldTap"), guiTakes ? 0 : 1);
    std::vector<double> states;
    for (const auto& call : world().fakes().log())
      if (call.name == "HandleGuiElementTouch") states.push_back(call.args.at(2));
    const bool sawUp = std::find(states.begin(), states.end(), double(HUD_PTR_STATE_UP)) != states.end();
    EXPECT_EQ(sawUp, guiTakes) << "only a held press is released to the GUI";
    advance(1000);
    frame();
  }
}

TEST_F(WorldInput, AWheelNotchZoomsInTheNextFrameUnlessTheGuiOrTheHudTookThePointer) {
  struct Case {
    const char* name;
    const char* taker;
    float change;
  };
  const float notch = 1.0f / 30 * 0.1f;
  for (const Case& c : {Case{"free", nullptr, notch}, Case{"HUD", "GetDialogFadeSum", 0},
                        Case{"GUI", "HandleGuiElementTouch", 0}}) {
    SCOPED_TRACE(c.name);
    world().fakes().clear();
    if (c.taker) world().fakes().answer(c.taker, 1);
    HudManager hud;
    gFrame.Hud = &hud;
    G->cameraZoomRatio = 1;
    InputSystem::HandleMouseButton(MOUSE_WHEEL_UP, 1, 300, 300);
    frame();
    frame();
    EXPECT_NEAR(1 - G->cameraZoomRatio, c.change, 1e-6);
    gFrame.Hud = nullptr;
    if (c.taker) world().fakes().forget(c.taker);
  }
}

TEST_F(WorldInput, WithinHalfASecondOfATreeTapNeitherADragNorADoubleTapSculpts) {
  sculptable();
  for (bool recentTree : {true, false}) {
    SCOPED_TRACE(recentTree);
    world().fakes().clear();
    const float treeAge = recentTree ? 0.3f : 0.6f;
    G->lastTreeTapTime = GetGameTime() - treeAge;
    dragFrom(kLeft, 2);
    release(kLeft, 440, 300);
    frame();
    G->lastTreeTapTime = GetGameTime() - treeAge + 4 / 30.0f;  // as old at the double tap's end
    doubleClick(300, 300);
    EXPECT_EQ(dragStarts() > 0, !recentTree);
    EXPECT_EQ(smartStarts(), recentTree ? 0 : 1);
    advance(1000);
    frame();
  }
}

TEST_F(WorldInput, APickOffTheLandStartsNoSculpt) {
  sculptable();
  for (bool onLand : {false, true}) {
    SCOPED_TRACE(onLand);
    land(onLand);
    world().fakes().clear();
    dragFrom(kLeft, 3);
    release(kLeft, 460, 300);
    frame();
    doubleClick(300, 300);
    EXPECT_EQ(dragStarts() > 0, onLand);
    EXPECT_EQ(smartStarts(), onLand ? 1 : 0);
    EXPECT_EQ(IsSmartSculpting(), onLand);
    advance(1000);
    frame();
  }
}

TEST_F(WorldInput, ADoubleDragKeepsSculptingWithBothPointersOnlyWhenSwitchedOn) {
  sculptable();
  for (float sculpting : {0.0f, 1.0f}) {
    SCOPED_TRACE(sculpting);
    DOUBLE_DRAG_SCULPTING = sculpting;
    world().fakes().clear();
    touchDown(1, 400, 300);
    frame();
    moveTouch(1, 420, 300);
    frame();
    moveTouch(1, 440, 300);
    frame();
    ASSERT_EQ(GetGestureOwner(), GESTURE_OWNER_SCULPT);
    touchDown(2, 600, 300);
    frame();
    for (int i = 1; i <= 3; ++i) {
      moveTouch(1, 440 + 10 * i, 310);
      moveTouch(2, 600 + 10 * i, 310);
      frame();
    }
    const testsupport::FakeSculptTool* second = toolOf(2);
    EXPECT_EQ(second && second->continues > 0, sculpting != 0);
    EXPECT_EQ(Landsculpt::IsDragHeld(), sculpting != 0);
    touchUp(2, 630, 310);
    touchUp(1, 470, 310);
    frame();
    advance(2000);
    frame();
  }
}

}  // namespace
}  // namespace inputtest
