// The pointer: publishing once a frame, motion and button events, negative and repeated positions,
// the touch-area cap, wheel notches, releasing when the mouse leaves, touch emulation, properties
// and a stopped device; then the same paths driven by real X events under Xvfb.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <ostream>
#include <vector>

#include "devices/pointer.h"
#include "entries.h"
#include "window_support.h"

// The event records compare field by field (found by lookup on the records' own namespace).
inline bool operator==(const zyrPointerButtonEvent& a, const zyrPointerButtonEvent& b) {
  return a.button == b.button && a.pressed == b.pressed && a.x == b.x && a.y == b.y;
}
inline bool operator==(const zyrPointerMotionEvent& a, const zyrPointerMotionEvent& b) {
  return a.x == b.x && a.y == b.y;
}
// GoogleTest picks these printers up when a comparison fails, so a mismatched event list shows its
// fields instead of raw bytes.
inline void PrintTo(const zyrPointerButtonEvent& e, std::ostream* os) {
  *os << "{button " << e.button << ", pressed " << e.pressed << ", " << e.x << ", " << e.y << "}";
}
inline void PrintTo(const zyrPointerMotionEvent& e, std::ostream* os) { *os << "{" << e.x << ", " << e.y << "}"; }

namespace {

using testsupport::DeviceWorld;
using testsupport::eventually;

// Each list keeps the order in which its callback ran. Moves and buttons are logged apart, so the
// order of a move relative to a button cannot be read from here.
struct PointerLog {
  std::vector<zyrPointerButtonEvent> buttons;
  std::vector<zyrPointerMotionEvent> moves;
};

int32_t logButton(void* data, void* user) {
  // The record is copied out during the call, so the log does not depend on how long `data` stays
  // valid.
  static_cast<PointerLog*>(user)->buttons.push_back(*static_cast<zyrPointerButtonEvent*>(data));
  return 0;
}

int32_t logMove(void* data, void* user) {
  static_cast<PointerLog*>(user)->moves.push_back(*static_cast<zyrPointerMotionEvent*>(data));
  return 0;
}

class Pointer : public DeviceWorld {
 protected:
  // Starts the device and hooks both callbacks up to log_: id 0 is the button event, id 1 the
  // motion event. A failed ASSERT here leaves only this helper, and the test body still carries
  // on.
  void start() {
    startDevices(SUBSYS_POINTER);
    ASSERT_EQ(zyrPointerRegister(0, logButton, &log_), 0);
    ASSERT_EQ(zyrPointerRegister(1, logMove, &log_), 0);
  }
  // Events wait in a queue until this runs, so a test has to call it before it looks at log_.
  void deliver() { callbacksDeliverQueued(); }
  PointerLog log_;
};

TEST_F(Pointer, MovesPublishOncePerFrameAndRaiseMotionOnlyOnChange) {
  start();
  pointerMouseMove(30, 40);
  EXPECT_EQ(zyrPointerGetX(), 30) << "before the first update the mouse shows at once";
  ASSERT_EQ(zyrPointerUpdate(), 0);
  pointerMouseMove(31, 41);
  EXPECT_EQ(zyrPointerGetX(), 30) << "after it, only the next update publishes";
  // A repeated position raises no event, and a negative coordinate becomes 0. Six moves therefore
  // give five candidates here: (30, 40), (31, 41) once for its two calls, (0, 10) from (-5, 10),
  // and (0, 12) from (-1, 12).
  pointerMouseMove(31, 41);
  pointerMouseMove(-5, 10);
  pointerMove(-1, 12);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetX(), 0);
  EXPECT_EQ(zyrPointerGetY(), 12);
  EXPECT_EQ(zyrPointerGetTouchX(0), 0);
  EXPECT_EQ(zyrPointerGetTouchY(0), 12);
  // The mouse stands in for touch 0 alone; touch 1 has no position and reads 0.
  EXPECT_EQ(zyrPointerGetTouchY(1), 0);
  deliver();
  const std::vector<zyrPointerMotionEvent> expected = {{30, 40}, {31, 41}, {0, 10}, {0, 12}};
  EXPECT_EQ(log_.moves, expected);
}

TEST_F(Pointer, ButtonsPressHoldAndReleaseAcrossFrames) {
  start();
  pointerButtonEvent(0, true, 5, 6);
  pointerButtonEvent(0, true, 5, 6);  // already down: nothing
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_DOWN | POINTER_STATE_PRESSED);
  EXPECT_EQ(zyrPointerGetTouchState(0), POINTER_STATE_DOWN | POINTER_STATE_PRESSED);
  // A second update with no new event drops the pressed bit and leaves the down bit, so a press is
  // visible for exactly one frame.
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_DOWN);
  pointerButtonEvent(0, false, 7, 8);
  // In a button event, -1, -1 stands for the current position, not for a coordinate to be clamped.
  // The event therefore carries (7, 8), left there by the release just before it.
  pointerButtonEvent(1, false, -1, -1);  // released though never down
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_RELEASED);
  EXPECT_EQ(zyrPointerGetState(1), POINTER_STATE_RELEASED);
  deliver();
  const std::vector<zyrPointerButtonEvent> expected = {{0, 1, 5, 6}, {0, 0, 7, 8}, {1, 0, 7, 8}};
  EXPECT_EQ(log_.buttons, expected);
}

TEST_F(Pointer, AWheelNotchShowsPressedAndReleasedForOneFrame) {
  start();
  pointerMouseMove(9, 9);
  for (int notch = 0; notch < 3; ++notch) {
    // Press and release both land between two updates. The state has to remember both changes, or
    // a notch would be lost to code that looks once a frame.
    pointerButtonEvent(3, true, -1, -1);
    pointerButtonEvent(3, false, -1, -1);
  }
  zyrPointerUpdate();
  // 6 is the pressed and released bits together without the down bit, the same answer the X wheel
  // test below writes out by name.
  EXPECT_EQ(zyrPointerGetState(3), 6) << "several notches show as one";
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(3), 0);
  deliver();
  ASSERT_EQ(log_.buttons.size(), 6u) << "every notch raises its press and release";
  EXPECT_EQ(log_.buttons[0], (zyrPointerButtonEvent{3, 1, 9, 9}));
}

TEST_F(Pointer, LeavingWithAButtonHeldReleasesItAtTheOrigin) {
  start();
  pointerButtonEvent(2, true, 50, 60);
  pointerButtonEvent(0, true, 50, 60);
  zyrPointerUpdate();
  deliver();
  // Clears the two presses and the move to (50, 60), so that the log holds just what the release
  // raises.
  log_ = {};
  pointerReleaseAll();
  deliver();
  const std::vector<zyrPointerMotionEvent> moves = {{0, 0}};
  // Button 2 went down first, yet button 0 is released first: the releases go by button number,
  // not by the order of the presses.
  const std::vector<zyrPointerButtonEvent> buttons = {{0, 0, 0, 0}, {2, 0, 0, 0}};
  EXPECT_EQ(log_.moves, moves) << "one move to (0, 0), not one per button";
  EXPECT_EQ(log_.buttons, buttons);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_RELEASED);
  // The update above has moved button 0 from down to released, so this second call has no held
  // button left to work on.
  log_ = {};
  pointerReleaseAll();
  deliver();
  EXPECT_TRUE(log_.buttons.empty()) << "nothing shown down, nothing to release";
}

TEST_F(Pointer, TheTouchAreaCapHoldsPositionsInsideTheSurface) {
  set("PointCapTouchArea", "1");
  start();
  pointerSetDeviceSizeSource([](int32_t* w, int32_t* h) {
    *w = 320;
    *h = 480;
  });
  pointerMouseMove(400, 700);
  zyrPointerUpdate();
  // The last valid coordinate is the size less one: 400 on a width of 320 is held at 319, and 700
  // on a height of 480 at 479.
  EXPECT_EQ(zyrPointerGetX(), 319);
  EXPECT_EQ(zyrPointerGetY(), 479);
  // The size source is set through a free function and not through the fixture, so it is taken out
  // here to keep it from reaching later tests.
  pointerSetDeviceSizeSource(nullptr);
}

TEST_F(Pointer, TouchAndPropertyAnswers) {
  start();
  // Touch emulation offers touch 0 only, and buttons run from 0 to 4, so touch 1, button 5 and
  // button -1 lie just outside the ranges.
  EXPECT_EQ(zyrPointerGetTouchState(1), POINTER_NO_SUCH);
  EXPECT_EQ(zyrPointerGetState(5), POINTER_NO_SUCH);
  EXPECT_EQ(zyrPointerGetState(-1), POINTER_NO_SUCH);
  // The expected answers are indexed by property number, 0 to 4.
  const int32_t answers[] = {1, 0, 1, 1, 0};
  for (int32_t property = 0; property < 5; ++property) EXPECT_EQ(zyrPointerGetInt(property), answers[property]);
  for (int32_t property : {5, -1}) {
    EXPECT_EQ(zyrPointerGetInt(property), -1);
    EXPECT_EQ(errorOf(ZYR_DEV_POINTER), ZYR_ERR_PARAM);
    // Reading the error with errorGet also clears it, so the next pass cannot succeed on an error
    // left by this one.
    errorGet(ZYR_DEV_POINTER);
  }
  EXPECT_EQ(zyrPointerSetInt(0, 1), 1);
  EXPECT_EQ(errorOf(ZYR_DEV_POINTER), ZYR_ERR_PARAM);
}

TEST_F(Pointer, AStoppedPointerDropsInputAndAnswersQuietlyOrWithUnavailable) {
  start();
  subsystemsStop(SUBSYS_POINTER);
  pointerButtonEvent(0, true, 3, 3);
  // An update on a stopped device reports failure with 1, while the state queries below return 0
  // and leave no error. The position queries also return 0 but do set one.
  EXPECT_EQ(zyrPointerUpdate(), 1);
  EXPECT_EQ(zyrPointerGetInt(0), 0);
  EXPECT_EQ(zyrPointerGetState(0), 0);
  EXPECT_EQ(zyrPointerGetTouchState(0), 0);
  EXPECT_EQ(errorOf(ZYR_DEV_POINTER), 0u) << "state queries answer silently";
  for (auto get : {zyrPointerGetX, zyrPointerGetY}) {
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(errorOf(ZYR_DEV_POINTER), ZYR_ERR_UNAVAIL);
    errorGet(ZYR_DEV_POINTER);
  }
  EXPECT_EQ(zyrPointerGetTouchX(0), 0);
  EXPECT_EQ(errorOf(ZYR_DEV_POINTER), ZYR_ERR_UNAVAIL);
  // After the restart the state must begin empty; a press kept from the stopped time would show up
  // in this first update.
  startDevices(SUBSYS_POINTER);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), 0) << "a press while stopped never arrives";
}

// ---- through the X server --------------------------------------------------------------------------

class PointerOnX : public Pointer {
 protected:
  // Returns false when there is no display or the driver cannot attach, and the tests then skip.
  // The window check is an EXPECT because a fatal ASSERT needs a function that returns void.
  bool setUpWindow() {
    if (!startUiWithDisplay()) return false;
    EXPECT_EQ(windowCreateAndShow(), 0);
    start();
    return driver_.attach();
  }
  void moveTo(int x, int y) { driver_.moveTo(x, y); }
  // Takes X button numbers, which start at 1, unlike the device's: X button 1 arrives as button 0,
  // 3 as 1, and the wheel's 4 and 5 as 3 and 4.
  void button(unsigned b, bool down) { driver_.button(b, down); }
  testsupport::WindowPointerDriver driver_;
};

TEST_F(PointerOnX, MotionAndButtonsArriveInClientCoordinates) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  moveTo(20, 30);
  button(1, true);
  // Moving between press and release tells the two positions apart: the press must keep (20, 30),
  // while the release is logged at (25, 35).
  moveTo(25, 35);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetX(), 25);
  EXPECT_EQ(zyrPointerGetY(), 35);
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_DOWN | POINTER_STATE_PRESSED);
  button(1, false);
  button(3, true);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_RELEASED);
  EXPECT_EQ(zyrPointerGetState(1), POINTER_STATE_DOWN | POINTER_STATE_PRESSED) << "X button 3 is the right one";
  button(3, false);
  deliver();
  // Four button events are sent, but the last release has no update after it, so the test asks for
  // just the first three.
  ASSERT_GE(log_.buttons.size(), 3u);
  EXPECT_EQ(log_.buttons[0], (zyrPointerButtonEvent{0, 1, 20, 30}));
  EXPECT_EQ(log_.buttons[1], (zyrPointerButtonEvent{0, 0, 25, 35}));
}

TEST_F(PointerOnX, WheelNotchesBecomeButtonsThreeAndFour) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  moveTo(10, 10);
  button(4, true);
  button(4, false);
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(3), POINTER_STATE_PRESSED | POINTER_STATE_RELEASED);
  EXPECT_EQ(zyrPointerGetState(4), 0);
  button(5, true);
  button(5, false);
  zyrPointerUpdate();
  // The first notch lasted one frame, so button 3 is back at 0 by the time the opposite direction
  // shows on button 4.
  EXPECT_EQ(zyrPointerGetState(3), 0);
  EXPECT_EQ(zyrPointerGetState(4), POINTER_STATE_PRESSED | POINTER_STATE_RELEASED);
}

TEST_F(PointerOnX, DraggingOutOfTheWindowReleasesTheButtonAtTheOrigin) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  moveTo(40, 50);
  button(1, true);
  zyrPointerUpdate();
  ASSERT_EQ(zyrPointerGetState(0), POINTER_STATE_DOWN | POINTER_STATE_PRESSED);
  deliver();
  log_ = {};
  // X still holds the button down here. The release seen below comes from leaving the window, not
  // from a button event.
  moveTo(-30, 50);  // left of the window
  zyrPointerUpdate();
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_RELEASED);
  deliver();
  bool releasedAtOrigin = false;
  // Searches the whole log for the release and does not fix its place or the number of other
  // events.
  for (const auto& b : log_.buttons) releasedAtOrigin = releasedAtOrigin || (b == zyrPointerButtonEvent{0, 0, 0, 0});
  EXPECT_TRUE(releasedAtOrigin);
  // Lets go of the button on the X server too, so that it is not still held when the next test
  // starts.
  button(1, false);
}

}  // namespace
