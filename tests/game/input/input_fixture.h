// The input system on a test world: a 1280 x 720 surface, the clock moved past its first seconds (a
// Touch counts as idle only a second after its last event) and both controllers started for every
// gesture kind. A step is one frame of the loop: the previous frame's gestures are acknowledged, as
// the world input does after reading them, then the controllers take this frame's events.
#pragma once
#include <gtest/gtest.h>

#include "frame/frame_state.h"
#include "gui/menu_state.h"
#include "input/input_system.h"
#include "support/test_world.h"

namespace inputtest {

class Input : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    world().advance(5000);
    InputSystem::Init(GESTURE_ALL_KINDS, true, true);
    // The game's first frame closes the start menu (its panel is shut); until then the menu would
    // keep every pointer event from the world.
    gMenu.CurrentMenu = MENU_NONE;
  }

  static MouseController& mouse() { return gInputSystem.mouseController; }
  static TouchController& touch() { return gInputSystem.touchController; }

  static void press(int32_t button, int32_t x, int32_t y) { InputSystem::HandleMouseButton(button, 1, x, y); }
  static void release(int32_t button, int32_t x, int32_t y) { InputSystem::HandleMouseButton(button, 0, x, y); }
  static void moveMouse(int32_t x, int32_t y) { InputSystem::HandleMouseMotion(x, y); }
  static void touchDown(int32_t id, int32_t x, int32_t y) { InputSystem::HandleTouch(id, 1, x, y); }
  static void touchUp(int32_t id, int32_t x, int32_t y) { InputSystem::HandleTouch(id, 0, x, y); }
  static void moveTouch(int32_t id, int32_t x, int32_t y) { InputSystem::HandleTouchMotion(id, x, y); }

  // One frame; the mouse's tap counts of the frame are added to the running totals.
  void step() {
    InputSystem::AcknowledgeGestures();
    InputSystem::Update();
    taps += mouse().GetGestureCount(GESTURE_TAP);
    immediateTaps += mouse().GetGestureCount(GESTURE_TAP_IMMEDIATE);
    doubleTaps += mouse().GetGestureCount(GESTURE_DOUBLE_TAP);
  }
  void advance(double ms) { world().advance(ms); }

  int taps = 0;
  int immediateTaps = 0;
  int doubleTaps = 0;
};

}  // namespace inputtest
