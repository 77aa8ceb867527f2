// The controllers: press records, queues and the per-event stepping of the recognisers, the wheel
// count's one frame, release positions, the current button, touch-id binding with its one-second
// reuse rule, and input that does not fit (an unknown button, too many fingers, a full batch).
#include <cstring>

#include "input_fixture.h"
#include "frame/frame_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"

namespace inputtest {
namespace {

// Feeds raw button, wheel and finger events into the two pointer controllers and checks what they
// expose. Events sent between two step() calls gather as press records and in per-pointer queues.
// step() then runs the recognisers over them and moves the pointer states on, and a further step()
// without input clears whatever lasts one frame. So the tests read records and queues before
// step(), and states, gestures and counters after it. Touches are also bound to ids by the test
// clock, which advance() moves and step() leaves alone.
TEST_F(Input, APressAndReleaseInOneFrameGiveTwoRecordsTwoEventsAndATapThatSawBoth) {
  press(0, 100, 120);
  release(0, 100, 120);
  ASSERT_EQ(mouse().GetPressRecordCount(), 2);
  EXPECT_EQ(mouse().GetPressRecord(0)->kind, PRESS_KIND_PRESS);
  EXPECT_EQ(mouse().GetPressRecord(1)->kind, PRESS_KIND_RELEASE);
  EXPECT_EQ(mouse().mouse.queue[0].count, 2);
  step();
  // By the end of the batch the button is up again, so a recogniser shown only the final state
  // would find nothing. One tap means both queued events were handed on in turn.
  EXPECT_EQ(immediateTaps, 1) << "the immediate tap saw the press, then the release";
  EXPECT_EQ(mouse().GetGesture(GESTURE_TAP_IMMEDIATE, 0)->phase, GESTURE_PHASE_ENDED);
  EXPECT_EQ(mouse().tap.GetState(), GESTURE_STATE_ACTIVE) << "the delayed tap waits for a second one";
  EXPECT_EQ(mouse().GetPressRecordCount(), 2) << "the batch stays visible for the frame that processed it";
  step();
  EXPECT_EQ(mouse().GetPressRecordCount(), 0) << "and only for that frame";
  EXPECT_EQ(mouse().GetGesture(GESTURE_TAP_IMMEDIATE, 0)->phase, GESTURE_PHASE_NONE);
}

// Each up notch adds one and each down notch takes one away. One of each sums to 0, and then no
// roll is reported at all.
TEST_F(Input, AWheelNotchCountsForExactlyTheNextFrame) {
  struct Case {
    int notchesUp;
    int notchesDown;
    float value;
  };
  for (const Case c : {Case{1, 0, 1}, Case{2, 0, 2}, Case{0, 1, -1}, Case{1, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.notchesUp << " up, " << c.notchesDown << " down");
    for (int i = 0; i < c.notchesUp; ++i) {
      press(MOUSE_WHEEL_UP, 5, 5);
      // Up notches are sent with a release and down notches without. The count of 2 for two full
      // pairs shows that the release adds nothing.
      release(MOUSE_WHEEL_UP, 5, 5);
    }
    for (int i = 0; i < c.notchesDown; ++i) press(MOUSE_WHEEL_DOWN, 5, 5);
    EXPECT_EQ(mouse().GetPressRecordCount(), 0) << "notches are no presses";
    step();
    // The pointer is fetched once and read again after the second step, so it shows the
    // controller's own gesture being cleared rather than a saved result.
    const PointerEvent* roll = mouse().GetGesture(GESTURE_MOUSE_WHEEL_ROLLED, 0);
    EXPECT_EQ(mouse().mouse.wheelCount, static_cast<int32_t>(c.value));
    if (c.value != 0) {
      EXPECT_EQ(roll->phase, GESTURE_PHASE_ENDED);
      EXPECT_EQ(roll->value, c.value);
      EXPECT_TRUE(roll->IsActionable());
    } else {
      EXPECT_EQ(roll->phase, GESTURE_PHASE_NONE);
    }
    step();
    EXPECT_EQ(mouse().mouse.wheelCount, 0);
    EXPECT_EQ(roll->phase, GESTURE_PHASE_NONE);
  }
}

TEST_F(Input, AMouseReleaseReportsItsOwnPositionATouchReleaseThePressPosition) {
  press(0, 10, 20);
  // Moving between press and release makes the two positions differ, so the record shows which of
  // them it took: 40,50 for the mouse, but 100,200 for the finger lifted at 130,240.
  moveMouse(40, 50);
  release(0, 40, 50);
  touchDown(3, 100, 200);
  moveTouch(3, 130, 240);
  touchUp(3, 130, 240);
  ASSERT_EQ(mouse().GetPressRecordCount(), 2);
  const PressRecord* mouseUp = mouse().GetPressRecord(1);
  EXPECT_EQ(mouseUp->isMouse, 1);
  EXPECT_EQ(mouseUp->pointerId, -1);
  EXPECT_EQ(mouseUp->button, 0);
  EXPECT_EQ(mouseUp->position.x, 40);
  EXPECT_EQ(mouseUp->position.y, 50);
  ASSERT_EQ(touch().GetPressRecordCount(), 2);
  const PressRecord* touchUp = touch().GetPressRecord(1);
  EXPECT_EQ(touchUp->isMouse, 0);
  EXPECT_EQ(touchUp->pointerId, 3);
  EXPECT_EQ(touchUp->kind, PRESS_KIND_RELEASE);
  EXPECT_EQ(touchUp->position.x, 100);
  EXPECT_EQ(touchUp->position.y, 200);
  // With two records the valid indices are 0 and 1. One past the end and one before the start both
  // give null, so callers can loop until null.
  EXPECT_EQ(touch().GetPressRecord(2), nullptr);
  EXPECT_EQ(touch().GetPressRecord(-1), nullptr);
}

TEST_F(Input, ASecondButtonWhileTheFirstIsHeldLeavesTrackingOnTheFirst) {
  press(0, 10, 10);
  step();
  // Button 1 goes down and up within one frame and at other coordinates, so tracking that followed
  // the latest event would show 50 or 70 instead of 10.
  press(1, 50, 60);
  release(1, 70, 80);
  step();
  const Mouse& m = mouse().mouse;
  EXPECT_EQ(m.GetButton(), 0);
  EXPECT_EQ(m.currentPosition.x, 10) << "the other button's events move nothing";
  EXPECT_EQ(m.pressPosition.x, 10);
  EXPECT_TRUE(m.IsDown());
  EXPECT_EQ(m.GetButtonState(1), POINTER_RELEASED) << "its own state still follows it";
  release(0, 15, 15);
  // The first step reports button 0 as released and the second brings it to up, so the next press
  // finds no button being tracked.
  step();
  step();
  press(1, 90, 90);
  step();
  EXPECT_EQ(m.GetButton(), 1) << "once the first is up the next press takes over";
  EXPECT_EQ(m.currentPosition.x, 90);
}

TEST_F(Input, ButtonStatesRunPressedHeldReleasedUp) {
  const Mouse& m = mouse().mouse;
  press(0, 1, 1);
  step();
  EXPECT_EQ(m.GetState(), POINTER_PRESSED);
  EXPECT_EQ(mouse().GetPrimaryPointer(0), &mouse().mouse);
  step();
  EXPECT_EQ(m.GetState(), POINTER_HELD);
  release(0, 1, 1);
  step();
  EXPECT_EQ(m.GetState(), POINTER_RELEASED);
  // The primary pointer is already gone in the frame that reports the release. Code that needs to
  // see the release has to ask the mouse for its state, not wait for a primary pointer.
  EXPECT_EQ(mouse().GetPrimaryPointer(0), nullptr);
  step();
  EXPECT_EQ(m.GetState(), POINTER_UP);
}

// ---- touch ids -------------------------------------------------------------------------------------

TEST_F(Input, TouchIdsKeepTheirTouchForASecondAndNewIdsTakeTheLastIdleTouch) {
  TouchController& t = touch();
  touchDown(7, 10, 10);
  Touch* first = t.FindTouchById(7);
  ASSERT_EQ(first, &t.touches[TOUCH_POINTERS - 1]) << "a new id takes the last idle Touch";
  touchUp(7, 10, 10);
  step();
  // One millisecond short of the reuse time, so the Touch that id 7 left still belongs to it and
  // id 8 has to take the next one down.
  advance(999);
  touchDown(8, 20, 20);
  EXPECT_EQ(t.FindTouchById(8), &t.touches[TOUCH_POINTERS - 2]) << "the Touch lifted 999 ms ago is not idle";
  touchDown(7, 30, 30);
  EXPECT_EQ(t.FindTouchById(7), first) << "a returning id keeps its Touch";
  EXPECT_EQ(InputSystem::GetTouchById(7), first);
  touchUp(7, 30, 30);
  step();
  // Id 7 was lifted again just before this, so its second starts anew. Id 8 is still down on its
  // own Touch and cannot be displaced.
  advance(1000);
  touchDown(9, 40, 40);
  EXPECT_EQ(t.FindTouchById(9), first) << "a second after its release the Touch is idle again";
  // A Touch holds one id at a time, so binding id 9 to it ends the old binding of id 7.
  EXPECT_EQ(t.FindTouchById(7), nullptr);
}

TEST_F(Input, AnEleventhIdAndANewIdWhileEveryIdleTouchWasJustUsedAreDropped) {
  TouchController& t = touch();
  // Ten ids occupy all ten Touches, which leaves none for id 200. The count of ten records below
  // shows that a dropped finger leaves no press behind either.
  for (int32_t id = 100; id < 110; ++id) touchDown(id, id, 5);
  touchDown(200, 1, 1);
  EXPECT_EQ(t.FindTouchById(200), nullptr);
  EXPECT_EQ(t.GetPressRecordCount(), 10);
  step();
  EXPECT_EQ(t.GetPointersDown(), 10);
  for (int32_t id = 100; id < 110; ++id) touchUp(id, id, 5);
  step();
  advance(500);
  touchDown(201, 1, 1);
  EXPECT_EQ(t.FindTouchById(201), nullptr) << "every Touch was lifted half a second ago";
  // The refused press adds no record, and the ten releases handled by the last step are no longer
  // counted.
  EXPECT_EQ(t.GetPressRecordCount(), 0);
  // Together with the first 500 ms this makes the full second, so the same id that was refused is
  // now accepted, again on the last Touch.
  advance(500);
  touchDown(201, 1, 1);
  EXPECT_EQ(t.FindTouchById(201), &t.touches[TOUCH_POINTERS - 1]);
}

// ---- input that does not fit -------------------------------------------------------------------------

TEST_F(Input, UnknownButtonsAndIdsAndOverfullBatchesChangeNothingOutsideTheArrays) {
  // A held button gives the controller live state, so a stray write has something to disturb.
  press(0, 10, 10);
  step();
  // The controller's bytes to compare with (the controller itself cannot be copied).
  uint8_t snapshot[sizeof(MouseController)];
  // Comparing raw bytes covers every member at once, including those without a getter, so a bad
  // button index that wrote anywhere inside the controller would show.
  std::memcpy(snapshot, static_cast<void*>(&mouse()), sizeof snapshot);
  for (int32_t button : {5, 7, -1, 1000}) {
    press(button, 99, 99);
    release(button, 99, 99);
  }
  EXPECT_EQ(std::memcmp(snapshot, static_cast<void*>(&mouse()), sizeof snapshot), 0)
      << "buttons the mouse does not have are ignored";

  // Twelve fingers down in one frame: ten are taken, two dropped.
  for (int32_t id = 0; id < 12; ++id) touchDown(1000 + id, 10 * id, 10);
  EXPECT_EQ(touch().GetPressRecordCount(), 10);
  EXPECT_EQ(touch().FindTouchById(1010), nullptr);
  EXPECT_EQ(touch().FindTouchById(1011), nullptr);
  // A move of a finger nobody holds finds no Touch to bind while all ten are down.
  moveTouch(5555, 300, 300);
  EXPECT_EQ(touch().FindTouchById(5555), nullptr);
  step();
  EXPECT_EQ(touch().GetPointersDown(), 10);
  EXPECT_EQ(touch().GetPrimaryPointer(10), nullptr);
  EXPECT_EQ(touch().GetPrimaryPointer(-1), nullptr);
  EXPECT_EQ(touch().GetPointer(10), nullptr);
  // Index 10 is one past the last finger. The lowest index tried is -2 because -1 is accepted and
  // stands for the first gesture.
  EXPECT_EQ(touch().GetGesture(GESTURE_TAP, 10), nullptr);
  EXPECT_EQ(touch().GetGesture(GESTURE_TAP, -2), nullptr);
  // The wheel belongs to the mouse, so the touch controller has no such gesture even at a valid
  // index.
  EXPECT_EQ(touch().GetGesture(GESTURE_MOUSE_WHEEL_ROLLED, 0), nullptr);
  // The first call has a pointer index out of range and the second a slot out of range. Both are
  // ignored, so entry 0 keeps slot 0.
  touch().SetPrimaryPointerSlot(10, 3);
  touch().SetPrimaryPointerSlot(0, 99);
  EXPECT_EQ(touch().GetPrimaryPointerSlot(0), 0);

  // One finger tapping twelve times in one frame: the queue keeps the latest ten events, the batch
  // its first ten records.
  for (int32_t id = 1000; id < 1010; ++id) touchUp(id, 0, 0);
  step();
  // Two seconds after the release all Touches are idle again. Without the wait, the new id 1 would
  // find none to bind.
  advance(2000);
  step();
  for (int i = 0; i < 12; ++i) {
    touchDown(1, i, 0);
    touchUp(1, i, 0);
  }
  Touch* finger = touch().FindTouchById(1);
  ASSERT_NE(finger, nullptr);
  // Twenty-four events go in and the last ten stay, which are the press and release pairs of i = 7
  // to 11. The newest is therefore the release at x = 11.
  EXPECT_EQ(finger->queue.count, POINTER_QUEUE_EVENTS);
  EXPECT_EQ(finger->queue.events[POINTER_QUEUE_EVENTS - 1].position.x, 11) << "the newest event is kept";
  EXPECT_EQ(finger->queue.events[POINTER_QUEUE_EVENTS - 1].pressed, 0);
  EXPECT_EQ(touch().GetPressRecordCount(), PRESS_RECORDS_MAX);
  // The batch drops the newest instead of the oldest: its ten records are the pairs of i = 0 to 4,
  // so the last one has x = 4.
  EXPECT_EQ(touch().GetPressRecord(PRESS_RECORDS_MAX - 1)->position.x, 4) << "records past the tenth are dropped";

  // The mouse's batch writes an eleventh record over its tenth.
  step();
  for (int i = 0; i < 6; ++i) {
    press(2, 200 + i, 0);
    release(2, 200 + i, 0);
  }
  EXPECT_EQ(mouse().GetPressRecordCount(), PRESS_RECORDS_MAX);
  EXPECT_EQ(mouse().GetPressRecord(PRESS_RECORDS_MAX - 1)->position.x, 205);
  EXPECT_EQ(mouse().GetPressRecord(PRESS_RECORDS_MAX - 1)->kind, PRESS_KIND_RELEASE);
  // Twelve events arrive and the eleventh and twelfth land on the tenth record in turn, leaving
  // the release at 205 there. The ninth, the press of i = 4, is untouched.
  EXPECT_EQ(mouse().GetPressRecord(PRESS_RECORDS_MAX - 2)->position.x, 204);
}

// The values are clamped, not cut to 16 bits. Cutting would turn 70000 into 4464 and put the
// pointer back on the screen at a wrong place.
TEST_F(Input, CoordinatesBeyondSixteenBitsStickAtTheEdge) {
  press(0, 70000, -70000);
  EXPECT_EQ(mouse().mouse.currentPosition.x, INT16_MAX);
  EXPECT_EQ(mouse().mouse.currentPosition.y, INT16_MIN);
}

TEST_F(Input, NormalisedPositionsSpanTheSurface) {
  // On the 1280 by 720 surface x = 0 maps to -1 and y = 720 to +1. The vertical axis keeps growing
  // downwards and is not flipped.
  moveMouse(0, 720);
  EXPECT_FLOAT_EQ(mouse().mouse.normalisedCurrent[0], -1.0f);
  EXPECT_FLOAT_EQ(mouse().mouse.normalisedCurrent[1], 1.0f);
  float out[2];
  const float centre[2] = {640, 360};
  ScreenToNormalised(centre, out);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  PackedScreenToNormalised(PackPosition(CQxSVec2{1280, 0}), out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
}

// ---- start and use -----------------------------------------------------------------------------------

TEST_F(Input, WithoutAPointerDeviceTheControllerRefusesToStart) {
  world().setPointerInt(0, 0);
  EXPECT_FALSE(mouse().Init(GESTURE_ALL_KINDS, true));
  EXPECT_EQ(mouse().deviceAvailable, 0);
  // A refused start is not final: once a device is reported, the same controller starts normally.
  world().setPointerInt(0, 1);
  EXPECT_TRUE(mouse().Init(GESTURE_ALL_KINDS, true));
}

TEST_F(Input, ControllersNotInUseAreNeitherSteppedNorHandedOut) {
  // The second argument puts the touch controller in use and the third the mouse, so only the
  // mouse runs here.
  InputSystem::Init(GESTURE_ALL_KINDS, false, true);
  EXPECT_EQ(InputSystem::GetTouchController(), nullptr);
  EXPECT_EQ(InputSystem::GetMouseController(), &mouse());
  EXPECT_EQ(InputSystem::GetMousePointer(), &mouse().mouse);
  touchDown(1, 5, 5);
  step();
  EXPECT_EQ(touch().GetPointersDown(), 0) << "the touch controller took the event but is not stepped";
  EXPECT_EQ(InputSystem::GetTouchById(1), nullptr);
}

TEST_F(Input, DebugMarkersSitOnEveryPointerDownColouredByButtonOrId) {
  press(1, 100, 100);
  touchDown(3, 200, 200);
  touchDown(12345, 300, 300);  // a system id beyond the ten colours
  touchDown(-7, 400, 400);
  step();
  gFrame.ScreenWidth = 1280;
  gFrame.ScreenHeight = 720;
  ResetQuadBatch();
  InputSystem::DrawDebugPointers();
  ASSERT_EQ(GetQuadBatchCounts().quads, 4);
  const QuadVertex* v = GetQuadVertices();
  // The top-left corner back in pixels: centred on the pointer.
  EXPECT_FLOAT_EQ((v[0].x + 1) * 640, 100 - DEBUG_POINTER_MARKER / 2);
  EXPECT_FLOAT_EQ((v[1].x - v[0].x) * 640, DEBUG_POINTER_MARKER);
  EXPECT_EQ(v[0].colour, MouseButtonMarkerColours[1]);
  std::vector<uint32_t> colours;
  // Each quad has four vertices and the mouse's quad comes first, so vertex 4 * i is the first
  // corner of the touch quads 1 to 3.
  for (int i = 1; i < 4; ++i) colours.push_back(v[4 * i].colour);
  // Touches in index order: the last idle Touch was taken first.
  EXPECT_EQ(colours, (std::vector<uint32_t>{TouchMarkerColours[3], TouchMarkerColours[5], TouchMarkerColours[3]}));
}

TEST_F(Input, AResetPutsEveryPointerAndRecogniserBack) {
  press(0, 10, 10);
  step();
  // The button is still held here, so the reset has to bring it to up without any release event.
  // It also takes the controllers out of use, which is why Init is called again below.
  GameResetAll();
  EXPECT_EQ(gInputSystem.useMouse, 0);
  EXPECT_EQ(mouse().mouse.GetState(), POINTER_UP);
  EXPECT_EQ(mouse().GetPressRecordCount(), 0);
  InputSystem::Init(GESTURE_ALL_KINDS, true, true);
  press(0, 10, 10);
  release(0, 10, 10);
  step();
  EXPECT_EQ(immediateTaps, 1) << "the recognisers are bound to the rebuilt controller";
}

}  // namespace
}  // namespace inputtest

namespace inputtest {
namespace {

// Builds on the plain game fixture and starts the input itself, because the case depends on the
// clock still being under the reuse time.
class InputAtStart : public testsupport::GameTest {};

TEST_F(InputAtStart, AFingerInTheClocksFirstSecondFindsATouch) {
  InputSystem::Init(GESTURE_ALL_KINDS, true, false);
  // If an unused Touch counted as lifted at time zero, all of them would seem just used during
  // this first second and the finger would be dropped.
  ASSERT_LT(world().nowMs(), TOUCH_ID_REUSE_MS);
  InputSystem::HandleTouch(5, 1, 1, 1);
  EXPECT_EQ(InputSystem::GetTouchById(5), &gInputSystem.touchController.touches[TOUCH_POINTERS - 1]);
}

}  // namespace
}  // namespace inputtest
