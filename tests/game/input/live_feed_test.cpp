// The live feed: a real pointer press and release on the loader's main window under Xvfb, delivered
// by the loader's pointer device to callbacks that hand them to the input system as the game's do,
// reach the mouse controller as one tap.
#include <gtest/gtest.h>

#include "entries.h"
#include "input/input_system.h"
#include "live_feed_world.h"
#include "loader/devices/window_support.h"

namespace inputtest {
namespace {

int32_t onButton(void* data, void*) {
  const auto* e = static_cast<const zyrPointerButtonEvent*>(data);
  InputSystem::HandleMouseButton(e->button, e->pressed ? 1 : 0, e->x, e->y);
  return 0;
}

int32_t onMotion(void* data, void*) {
  const auto* e = static_cast<const zyrPointerMotionEvent*>(data);
  InputSystem::HandleMouseMotion(e->x, e->y);
  return 0;
}

class LiveFeed : public testsupport::DeviceWorld {
 protected:
  void SetUp() override {
    game_ = startGameWorld();
    DeviceWorld::SetUp();
  }
  void TearDown() override {
    DeviceWorld::TearDown();
    stopGameWorld(game_);
  }

  bool setUpWindow() {
    if (!startUiWithDisplay()) return false;
    EXPECT_EQ(windowCreateAndShow(), 0);
    startDevices(SUBSYS_POINTER);
    EXPECT_EQ(zyrPointerRegister(0, onButton, nullptr), 0);
    EXPECT_EQ(zyrPointerRegister(1, onMotion, nullptr), 0);
    return pointer_.attach();
  }

  GameWorld* game_ = nullptr;
  testsupport::WindowPointerDriver pointer_;
};

TEST_F(LiveFeed, APressAndReleaseOnTheWindowReachTheMouseControllerAsOneTap) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  InputSystem::Init(GESTURE_ALL_KINDS, false, true);
  pointer_.moveTo(30, 40);
  pointer_.button(1, true);
  pointer_.button(1, false);
  zyrPointerUpdate();
  callbacksDeliverQueued();
  MouseController* mouse = InputSystem::GetMouseController();
  ASSERT_NE(mouse, nullptr);
  ASSERT_EQ(mouse->GetPressRecordCount(), 2);
  EXPECT_EQ(mouse->GetPressRecord(0)->kind, PRESS_KIND_PRESS);
  EXPECT_EQ(mouse->GetPressRecord(1)->kind, PRESS_KIND_RELEASE);
  EXPECT_EQ(mouse->GetPressRecord(1)->position.x, 30);
  EXPECT_EQ(mouse->GetPressRecord(1)->position.y, 40);
  InputSystem::Update();
  EXPECT_EQ(mouse->GetGestureCount(GESTURE_TAP_IMMEDIATE), 1);
  const PointerEvent* tap = mouse->GetGesture(GESTURE_TAP_IMMEDIATE, 0);
  EXPECT_EQ(tap->phase, GESTURE_PHASE_ENDED);
  EXPECT_EQ(tap->position.x, 30);
  EXPECT_EQ(tap->position.y, 40);
  EXPECT_EQ(tap->button, 0);
}

}  // namespace
}  // namespace inputtest
