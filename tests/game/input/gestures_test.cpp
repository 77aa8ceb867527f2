// The recognisers on the stepped clock: tap time and travel limits, double taps against two single
// taps, when delayed and immediate taps are issued, drags, holds, pinches and double drags, the
// phase rule that keeps a "began" visible, and cancelling a pointer's taps.
#include <ostream>
#include <string>

#include "frame/game_log.h"
#include "frame/tunables.h"
#include "input_fixture.h"

namespace inputtest {
namespace {

// Plays timed presses, moves and releases to the recognisers and checks the phase, position or
// value each one shows. advance() only moves the clock and a recogniser reacts at the next step(),
// so each time limit is tested by an advance followed by a step. The counters taps, doubleTaps and
// immediateTaps add up over a whole test, while an ended phase shows for one frame. Limits are
// tried with values just inside and just outside, many of them as parameter tables.
struct TapCase {
  const char* name;
  double heldMs;
  int32_t travel;  // pixels along x between press and release
  bool tap;
  const char* logged;  // the line that says what happened
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class TapLimits : public Input, public testing::WithParamInterface<TapCase> {};

TEST_P(TapLimits, TimeAndTravelDecideATap) {
  const TapCase& c = GetParam();
  // The log has to be open before the first press, since the expected line is written while the
  // gestures run.
  ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
  press(0, 200, 200);
  step();
  step();
  advance(c.heldMs);
  moveMouse(200 + c.travel, 200);
  release(0, 200 + c.travel, 200);
  step();
  EXPECT_EQ(immediateTaps, c.tap ? 1 : 0);
  // Breaking a limit does not give the immediate tap a failed phase: in the release frame it still
  // reads as in progress.
  EXPECT_EQ(mouse().immediateTap.phase, c.tap ? GESTURE_PHASE_ENDED : GESTURE_PHASE_IN_PROGRESS);
  // The delayed tap is held back for a possible second tap. Waiting this long makes a count of 0
  // mean that no tap is coming, not that one is still pending.
  advance(TAP_TIMEOUT_MS);
  step();
  EXPECT_EQ(taps, c.tap ? 1 : 0) << "the delayed tap follows the same limits";
  EXPECT_EQ(doubleTaps, 0);
  LogClose();
  // The counters only tell that no tap came. The logged line tells which limit stopped it, time or
  // travel.
  EXPECT_NE(world().logText().find(std::string("Input: ") + c.logged), std::string::npos) << world().logText();
}

// These texts are searched for letter by letter, double spaces included, so a change to the logged
// wording has to be repeated here.
constexpr const char* kIssued = "*** ISSUING  DELAYED  TAP at screen pos";
constexpr const char* kTooLong = "Tap Failed due to not releasing in time !!";
constexpr const char* kTooFar = "Tap Failed due to moving too far since down state !!";
// Each case breaks at most one limit, so the logged reason is unambiguous. The names become part
// of the test names and must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Limits, TapLimits,
                         testing::Values(TapCase{"Held500ms", 500, 0, true, kIssued},
                                         TapCase{"Held501ms", 501, 0, false, kTooLong},
                                         TapCase{"Moved24px", 100, 24, true, kIssued},
                                         TapCase{"Moved25px", 100, 25, false, kTooFar}),
                         [](const testing::TestParamInfo<TapCase>& info) { return info.param.name; });

TEST_F(Input, TwoQuickTapsAtOneSpotGiveOneDoubleTapAndNoSingle) {
  press(0, 300, 300);
  step();
  release(0, 300, 300);
  step();
  advance(50);
  step();
  advance(50);
  // The second press comes 100 ms after the first release and 3 and 2 pixels away, close enough in
  // time and place to pair with the first tap.
  press(0, 303, 302);
  step();
  advance(100);
  release(0, 303, 302);
  step();
  EXPECT_EQ(doubleTaps, 1);
  EXPECT_EQ(mouse().doubleTap.phase, GESTURE_PHASE_ENDED);
  // The double tap keeps the place of the first press, 300, not that of the second at 303.
  EXPECT_EQ(mouse().doubleTap.startPosition.x, 300);
  // Three seconds in small steps go far past the 500 ms delay, so a single tap left pending would
  // be issued within the loop.
  for (int i = 0; i < 30; ++i) {
    advance(100);
    step();
  }
  EXPECT_EQ(taps, 0) << "the single tap the double grew from is never reported";
  EXPECT_EQ(doubleTaps, 1);
  EXPECT_EQ(immediateTaps, 2) << "immediate taps come at each release regardless";
}

TEST_F(Input, TwoTapsThirtyPixelsApartGiveTwoSinglesTheFirstAtTheSecondPress) {
  press(0, 300, 300);
  step();
  release(0, 300, 300);
  step();
  advance(50);
  step();
  advance(50);
  // The gap is 100 ms as in the double tap test, so the 30 pixels alone prevent the pairing. The
  // waiting tap can then be issued at once, as this press can no longer complete it.
  press(0, 330, 300);
  step();
  EXPECT_EQ(taps, 1) << "issued as the far press arrives";
  EXPECT_EQ(mouse().tap.phase, GESTURE_PHASE_ENDED);
  EXPECT_EQ(mouse().tap.position.x, 300);
  release(0, 330, 300);
  step();
  advance(TAP_TIMEOUT_MS);
  step();
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(mouse().tap.position.x, 330);
  EXPECT_EQ(doubleTaps, 0);
}

TEST_F(Input, TheDelayedTapComes500msAfterTheReleaseTheImmediateOneAtIt) {
  press(0, 50, 50);
  step();
  release(0, 50, 50);
  step();
  EXPECT_EQ(immediateTaps, 1);
  EXPECT_EQ(taps, 0);
  // The wait is split into 499 ms and 1 ms to show that the tap comes at exactly 500 ms and not a
  // step earlier.
  advance(499);
  step();
  EXPECT_EQ(taps, 0);
  advance(1);
  step();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(mouse().GetGesture(GESTURE_TAP, 0)->IsActionable());
  step();
  EXPECT_FALSE(mouse().GetGesture(GESTURE_TAP, 0)->IsActionable()) << "seen for one frame only";
}

TEST_F(Input, TouchTapsOfTwoFingersAreListedByIssue) {
  touchDown(4, 100, 100);
  touchDown(9, 500, 500);
  step();
  touchUp(4, 100, 100);
  touchUp(9, 500, 500);
  step();
  ASSERT_EQ(touch().GetGestureCount(GESTURE_TAP_IMMEDIATE), 2);
  const PointerEvent* a = touch().GetGesture(GESTURE_TAP_IMMEDIATE, 0);
  const PointerEvent* b = touch().GetGesture(GESTURE_TAP_IMMEDIATE, 1);
  EXPECT_NE(a, b);
  // The ids 4 and 9 add up to 13 in either order, so this proves that both fingers are listed
  // without fixing who comes first.
  EXPECT_EQ(a->pointerId + b->pointerId, 13);
  EXPECT_EQ(touch().GetGesture(GESTURE_TAP_IMMEDIATE, -1), a) << "-1 counts as the first";
  InputSystem::CancelTapGestures(GESTURE_TAP_IMMEDIATE, 4, false);
  // Which entry belongs to which finger is looked up by id for the same reason.
  const PointerEvent* finger4 = a->pointerId == 4 ? a : b;
  const PointerEvent* finger9 = a->pointerId == 4 ? b : a;
  EXPECT_EQ(finger4->phase, GESTURE_PHASE_NONE) << "cancelled";
  EXPECT_EQ(finger9->phase, GESTURE_PHASE_ENDED) << "another finger's tap stays";
}

TEST_F(Input, CancellingTheMousesTapsResetsTheWholeTapFamily) {
  press(0, 10, 10);
  step();
  release(0, 10, 10);
  step();
  // The mouse is addressed with id -1 and true, a finger with its own id and false. Only the
  // immediate kind is named, yet the waiting delayed tap is dropped too.
  InputSystem::CancelTapGestures(GESTURE_TAP_IMMEDIATE, -1, true);
  EXPECT_EQ(mouse().immediateTap.phase, GESTURE_PHASE_NONE);
  EXPECT_EQ(mouse().tap.GetState(), GESTURE_STATE_POSSIBLE) << "no delayed tap follows";
  advance(TAP_TIMEOUT_MS);
  step();
  EXPECT_EQ(taps, 0);
}

// ---- drag ------------------------------------------------------------------------------------------

struct DragCase {
  int16_t dx, dy;
  bool begins;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << "move " << c.dx << "," << c.dy; }

class DragStart : public Input, public testing::WithParamInterface<DragCase> {};

TEST_P(DragStart, ADragBeginsAtTwoSquaredPixels) {
  const DragCase& c = GetParam();
  press(0, 300, 300);
  step();
  moveMouse(300 + c.dx, 300 + c.dy);
  step();
  EXPECT_EQ(mouse().drag.phase, c.begins ? GESTURE_PHASE_BEGAN : GESTURE_PHASE_NONE);
}

// The squared travel of these moves is 1, 1, 2, 2 and 4. One pixel along an axis is not enough,
// one pixel along both is, and the direction plays no part.
INSTANTIATE_TEST_SUITE_P(Moves, DragStart,
                         testing::Values(DragCase{1, 0, false}, DragCase{0, -1, false}, DragCase{1, 1, true},
                                         DragCase{-1, 1, true}, DragCase{2, 0, true}));

TEST_F(Input, ADragRunsAndEndsOrFailsByItsTravel) {
  struct Case {
    int16_t endX;
    int32_t phase;
  };
  // The end is measured from the press point at 300, not along the path. Ending at 340 is a real
  // drag, but ending at 301 leaves a squared travel of 1, under the starting limit of 2, although
  // the pointer had been at 320.
  for (const Case c : {Case{340, GESTURE_PHASE_ENDED}, Case{301, GESTURE_PHASE_FAILED}}) {
    press(0, 300, 300);
    step();
    moveMouse(301, 301);
    step();
    ASSERT_EQ(mouse().drag.phase, GESTURE_PHASE_BEGAN);
    moveMouse(320, 300);
    step();
    EXPECT_EQ(mouse().drag.phase, GESTURE_PHASE_IN_PROGRESS);
    EXPECT_EQ(mouse().drag.position.x, 320);
    EXPECT_EQ(mouse().drag.previousPosition.x, 301);
    moveMouse(c.endX, 300);
    release(0, c.endX, 300);
    step();
    EXPECT_EQ(mouse().drag.phase, c.phase);
    EXPECT_TRUE(mouse().drag.IsActionable());
    // The end or failure shows for one frame. This step clears it so that the next case starts
    // from an idle recogniser.
    step();
    EXPECT_EQ(mouse().drag.phase, GESTURE_PHASE_NONE);
  }
}

TEST_F(Input, LiftingOneOfTwoFingersStartsADragAtOnce) {
  touchDown(1, 100, 100);
  touchDown(2, 300, 300);
  step();
  EXPECT_EQ(touch().GetPointersDown(), 2);
  EXPECT_EQ(touch().drag.phase, GESTURE_PHASE_NONE);
  // With two fingers down there is no single drag. The remaining finger takes over without having
  // to cover the starting distance.
  touchUp(2, 300, 300);
  step();
  EXPECT_EQ(touch().drag.phase, GESTURE_PHASE_BEGAN) << "without the finger moving";
  EXPECT_EQ(touch().drag.pointerId, 1);
}

// ---- hold --------------------------------------------------------------------------------------------

TEST_F(Input, AHoldBeginsAfterMoreThan150msOfGameTimeAndCompletesOnRelease) {
  press(0, 400, 400);
  step();
  advance(149);
  step();
  EXPECT_NE(mouse().hold.phase, GESTURE_PHASE_BEGAN);
  // The total is now 151 ms, just past the limit that 149 ms did not reach.
  advance(2);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_BEGAN);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_IN_PROGRESS);
  moveMouse(424, 400);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_IN_PROGRESS) << "24 pixels is near";
  release(0, 424, 400);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_ENDED);
}

TEST_F(Input, AHoldFailsOnA25PixelMove) {
  press(0, 400, 400);
  step();
  advance(200);
  step();
  ASSERT_EQ(mouse().hold.phase, GESTURE_PHASE_BEGAN);
  moveMouse(425, 400);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_FAILED);
  // The button stays down and far more than the hold time passes, so only the block from the
  // failure keeps a new hold from beginning.
  advance(1000);
  step();
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_NONE) << "blocked until the button is up";
  release(0, 425, 400);
  step();
  press(0, 400, 400);
  step();
  advance(200);
  step();
  EXPECT_EQ(mouse().hold.phase, GESTURE_PHASE_BEGAN) << "and possible again after";
}

TEST_F(Input, ABeganPhaseIsNotOverwrittenBeforeItIsAcknowledged) {
  Gesture& g = mouse().drag;
  g.SetPhase(GESTURE_PHASE_BEGAN);
  // This is ignored, because a start replaced before anyone had read it would go unnoticed.
  g.SetPhase(GESTURE_PHASE_IN_PROGRESS);
  EXPECT_EQ(g.phase, GESTURE_PHASE_BEGAN);
  g.SetPhase(GESTURE_PHASE_IN_PROGRESS, true);
  EXPECT_EQ(g.phase, GESTURE_PHASE_IN_PROGRESS) << "unless forced";
  g.Acknowledge();
  g.SetPhase(GESTURE_PHASE_NONE);
  EXPECT_EQ(g.phase, GESTURE_PHASE_NONE);
  // Going back to none also clears the acknowledgement, so the next start is protected again.
  EXPECT_EQ(g.acknowledged, 0);
}

// ---- two fingers ---------------------------------------------------------------------------------

struct PinchCase {
  float minPinchOn;
  float value;
};

void PrintTo(const PinchCase& c, std::ostream* os) { *os << "MIN_PINCH_ON " << c.minPinchOn; }

class PinchValue : public Input, public testing::WithParamInterface<PinchCase> {};

TEST_P(PinchValue, ASmallChangeCountsAsNothingOnlyWithTheThresholdOn) {
  SetConstant("MIN_PINCH_ON", GetParam().minPinchOn);
  touchDown(1, 100, 100);
  touchDown(2, 102, 100);
  step();
  // The separation goes from 2 to 1, which begins the pinch and leaves 1 as the base for the next
  // change.
  moveTouch(2, 101, 100);
  step();
  ASSERT_EQ(touch().pinch.phase, GESTURE_PHASE_BEGAN);
  moveTouch(2, 110, 100);  // squared separation 1 -> 100
  step();
  EXPECT_EQ(touch().pinch.phase, GESTURE_PHASE_IN_PROGRESS);
  // The value is the change of the squared separation, 100 - 1 = 99. With the threshold on that
  // counts as 0, yet the pinch goes on.
  EXPECT_EQ(touch().pinch.value, GetParam().value);
  touchUp(2, 110, 100);
  step();
  EXPECT_EQ(touch().pinch.phase, GESTURE_PHASE_ENDED);
}

INSTANTIATE_TEST_SUITE_P(Threshold, PinchValue, testing::Values(PinchCase{1, 0}, PinchCase{0, 99}));

TEST_F(Input, PinchDeltaMeasuresSquaredOrPlainSeparation) {
  const CQxSVec2 a{0, 0}, b{30, 40}, b2{60, 80};
  // The arguments are each finger's current and then previous position. The separations are 100
  // now and 50 before, so the squares differ by 7500.
  EXPECT_EQ(PinchDelta(a, a, b2, b), 10000 - 2500);
  EXPECT_EQ(PinchDelta(a, a, b, b2), 2500 - 10000) << "together is negative";
  SetConstant("PINCH_GESTURE_SQRD_DIST", 0);
  EXPECT_NEAR(PinchDelta(a, a, b2, b), 50, 2);
  SetConstant("PINCH_GESTURE_SQRD_DIST", 1);
  const CQxSVec2 corner{-32768, -32768};
  // The squared separation is 2 * 32768 * 32768 = 2147483648, one more than a signed 32-bit
  // integer holds. Wrapping would turn the widest spread into a negative change.
  EXPECT_EQ(PinchDelta(corner, a, a, a), INT32_MAX) << "a separation beyond 32 bits saturates";
}

TEST_F(Input, ADoubleDragReportsTwiceTheMidpointsMove) {
  touchDown(1, 100, 100);
  touchDown(2, 200, 100);
  step();
  moveTouch(1, 100, 110);
  step();
  ASSERT_EQ(touch().doubleDrag.phase, GESTURE_PHASE_BEGAN);
  // The midpoint goes from y = 105 to 140, a move of 35, and the reported value is twice that.
  moveTouch(1, 100, 140);
  moveTouch(2, 200, 140);
  step();
  EXPECT_EQ(touch().doubleDrag.phase, GESTURE_PHASE_IN_PROGRESS);
  EXPECT_NEAR(touch().doubleDrag.value, 70, 2);  // (30 + 40) along y
  touchUp(2, 200, 140);
  step();
  EXPECT_EQ(touch().doubleDrag.phase, GESTURE_PHASE_ENDED) << "lifting a finger completes it";
}

}  // namespace
}  // namespace inputtest
