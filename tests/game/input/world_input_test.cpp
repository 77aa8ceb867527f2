// The world input on a test world with injected pointer events: which role a drag takes (camera,
// sculpt, god power, GUI), the GUI's hold on a press, the wheel's zoom, double drags, the wait
// after a tree tap and picks off the land. The sculpting control, god powers and GUI answer
// through their seams; the landscape pick hits wherever RaycastLandscape answers 1.
#include <algorithm>
#include <string>
#include <vector>

#include "frame/game_clock.h"
#include "frame/game_main.h"
#include "frame/keyboard_state.h"
#include "frame/svc_hud.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_input.h"
#include "input/camera.h"
#include "input/input_system.h"
#include "input_fixture.h"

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
  }
  void land(bool hit) { world().fakes().answer("RaycastLandscape", hit ? 1 : 0); }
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
};

TEST_F(WorldInput, AMiddleDragAlwaysPansAndGivesTheCameraBackAtTheRelease) {
  dragFrom(kMiddle, 4);
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_CAMERA);
  EXPECT_GT(calls("Landsculpt::ResetSculptIntro"), 0) << "the pan moved the camera";
  EXPECT_EQ(calls("Landsculpt::StartDrag"), 0) << "a middle drag is never offered to the sculpting";
  release(kMiddle, 480, 300);
  frame();
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE);
}

struct LeftDragCase {
  const char* name;
  std::vector<std::pair<const char*, double>> answers;
  bool pans;
};

void PrintTo(const LeftDragCase& c, std::ostream* os) { *os << c.name; }

class LeftDrag : public WorldInput, public testing::WithParamInterface<LeftDragCase> {};

TEST_P(LeftDrag, PansOnlyWhenTheSculptRefusedItTurnedItIntoASwipeOrAskedToFollow) {
  for (const auto& [name, value] : GetParam().answers) world().fakes().answer(name, value);
  dragFrom(kLeft, 5);
  EXPECT_EQ(calls("Landsculpt::ResetSculptIntro") > 0, GetParam().pans);
  release(kLeft, 500, 300);
  frame();
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_NONE) << "the owner returns to none at the release";
}

INSTANTIATE_TEST_SUITE_P(
    Roles, LeftDrag,
    testing::Values(LeftDragCase{"RefusedAtItsStart", {}, true},
                    LeftDragCase{"NotYetBegun", {{"Landsculpt::StartDragRefused", 0}}, false},
                    LeftDragCase{"Sculpting",
                                 {{"Landsculpt::StartDrag", 1},
                                  {"Landsculpt::IsPointerDragging", 1},
                                  {"Landsculpt::HasActiveTool", 1}},
                                 false},
                    LeftDragCase{"TurnedIntoASwipe",
                                 {{"Landsculpt::StartDrag", 1},
                                  {"Landsculpt::IsPointerDragging", 1},
                                  {"Landsculpt::UpdateDrag", 0},
                                  {"Landsculpt::UpdateDragEnded", 1}},
                                 true},
                    LeftDragCase{"SculptAsksToFollow",
                                 {{"Landsculpt::StartDrag", 1},
                                  {"Landsculpt::IsPointerDragging", 1},
                                  {"Landsculpt::HasActiveTool", 1},
                                  {"Landsculpt::UpdateDragSecondary", 1}},
                                 true}),
    [](const testing::TestParamInfo<LeftDragCase>& info) { return std::string(info.param.name); });

TEST_F(WorldInput, ASculptingDragKeepsItsOwnerAndIsReleasedAtTheEnd) {
  world().fakes().answer("Landsculpt::StartDrag", 1);
  world().fakes().answer("Landsculpt::IsPointerDragging", 1);
  world().fakes().answer("Landsculpt::HasActiveTool", 1);
  world().fakes().answer("GodPowerDragBegin", 1);
  dragFrom(kLeft, 3);
  EXPECT_EQ(GetGestureOwner(), GESTURE_OWNER_SCULPT);
  EXPECT_GT(calls("Landsculpt::UpdateDrag"), 0);
  EXPECT_EQ(calls("GodPowerDragBegin"), 0) << "no god power takes a drag while a sculpt runs";
  release(kLeft, 460, 300);
  frame();
  EXPECT_EQ(calls("Landsculpt::ReleaseDrag"), 1);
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
    world().fakes().answerWith("HandleWorldClickGui", [guiTakes](const std::vector<double>& a) {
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
      if (call.name == "HandleWorldClickGui") states.push_back(call.args.at(2));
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
  for (const Case& c : {Case{"free", nullptr, notch}, Case{"HUD", "HudManager::BlocksWorldInput", 0},
                        Case{"GUI", "HandleWorldClickGui", 0}}) {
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
  world().fakes().answer("Landsculpt::StartDragRefused", 0);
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
    EXPECT_EQ(calls("Landsculpt::StartDrag") > 0, !recentTree);
    EXPECT_EQ(calls("Landsculpt::SmartSculptUp"), recentTree ? 0 : 1);
    advance(1000);
    frame();
  }
}

TEST_F(WorldInput, APickOffTheLandStartsNoSculpt) {
  world().fakes().answer("Landsculpt::StartDragRefused", 0);
  world().fakes().answer("Landsculpt::SmartSculptUp", 1);
  for (bool onLand : {false, true}) {
    SCOPED_TRACE(onLand);
    land(onLand);
    world().fakes().clear();
    dragFrom(kLeft, 3);
    release(kLeft, 460, 300);
    frame();
    doubleClick(300, 300);
    EXPECT_EQ(calls("Landsculpt::StartDrag") > 0, onLand);
    EXPECT_EQ(calls("Landsculpt::SmartSculptUp"), onLand ? 1 : 0);
    EXPECT_EQ(IsSmartSculpting(), onLand);
    advance(1000);
    frame();
  }
}

TEST_F(WorldInput, ADoubleDragKeepsSculptingWithBothPointersOnlyWhenSwitchedOn) {
  world().fakes().answer("Landsculpt::StartDrag", 1);
  world().fakes().answer("Landsculpt::IsPointerDragging", 1);
  world().fakes().answer("Landsculpt::HasActiveTool", 1);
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
    bool secondSculpts = false;
    for (const auto& call : world().fakes().log())
      if (call.name == "Landsculpt::UpdateDrag" && call.args.at(0) == 2) secondSculpts = true;
    EXPECT_EQ(secondSculpts, sculpting != 0);
    bool held = false;
    for (const auto& call : world().fakes().log())
      if (call.name == "Landsculpt::SetDragHeld" && call.args.at(0) == 1) held = true;
    EXPECT_EQ(held, sculpting != 0);
    touchUp(2, 630, 310);
    touchUp(1, 470, 310);
    frame();
    advance(2000);
    frame();
  }
}

}  // namespace
}  // namespace inputtest
