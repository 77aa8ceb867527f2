/*
 * Runs the gesture recognisers as small state machines: Gesture::Update hands the current state to
 * one handler, and the state that handler returns decides what the next step runs. Begin and Track
 * copy pointer positions and a value into the published record, and SetPhase decides whether the
 * phase may change with them. Taps and double taps stay with the pointer given at Bind, while
 * holds, drags and two-pointer gestures pick theirs from the controller when they start. A double
 * tap starts from its linked tap's waiting state and resets that tap when it succeeds, so the two
 * must be bound to the same pointer. Results outlive the state that made them, until the reader
 * acknowledges them or Reset drops them.
 */
#include "input/gestures.h"

#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/tunables.h"
#include "input/controllers.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "qxcrt/zyr_api.h"

// With these values a pinch reports the change of the squared separation, and the small-movement
// filter is off, so its threshold of 100 has no effect.
AUTOREG(PINCH_GESTURE_SQRD_DIST, 1.0f);
AUTOREG(MIN_PINCH_ON, 0.0f);
AUTOREG(MIN_PINCH_DELTA_MOVEMENT, 100.0f);
AUTOREG(PINCH_FRAMES_TO_AVERAGE, 10.0f);

namespace {

uint64_t nowMs() { return static_cast<uint64_t>(zyrTimerGetMs()); }

// The limit is inclusive and squared: 24 pixels along one axis gives 576 and is near, 25 gives 625
// and is not.
bool isNear(CQxSVec2 a, CQxSVec2 b) { return SquaredDistance(a, b) <= GESTURE_NEAR_SQUARED; }

// Needed for one extreme: 16-bit differences of -32768 on both axes square and add to 2^31, one
// more than INT32_MAX.
int32_t saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Differences of 16-bit positions stay 16-bit vectors, as the engine's vectors are.
CQxSVec2 difference(CQxSVec2 a, CQxSVec2 b) {
  // The subtraction runs in int and is narrowed back, so the result is exact only while the two
  // positions lie within the 16-bit range of each other on each axis.
  return CQxSVec2{static_cast<int16_t>(a.x - b.x), static_cast<int16_t>(a.y - b.y)};
}

}  // namespace

// A tap in progress must not be acted on, since it may still fail or become a double tap. The
// continuous gestures are reported along the way, their failure included.
bool PointerEvent::IsActionable() const {
  switch (kind) {
    case GESTURE_TAP:
    case GESTURE_DOUBLE_TAP:
    case GESTURE_MOUSE_WHEEL_ROLLED:
    case GESTURE_TAP_IMMEDIATE:
      return phase == GESTURE_PHASE_ENDED;
    default:
      return phase >= GESTURE_PHASE_FAILED && phase <= GESTURE_PHASE_ENDED;
  }
}

// Positive when the pointers move apart. If the separation goes from (30, 40) to (60, 80), the
// squared form gives 10000 - 2500 = 7500 and the length form 100 - 50 = 50, so thresholds on the
// value depend on the mode.
int32_t PinchDelta(CQxSVec2 firstCurrent, CQxSVec2 firstPrevious, CQxSVec2 secondCurrent, CQxSVec2 secondPrevious) {
  const CQxSVec2 c = difference(firstCurrent, secondCurrent);
  const CQxSVec2 p = difference(firstPrevious, secondPrevious);
  if (PINCH_GESTURE_SQRD_DIST != 0) {
    const int64_t now = int64_t(c.x) * c.x + int64_t(c.y) * c.y;
    const int64_t before = int64_t(p.x) * p.x + int64_t(p.y) * p.y;
    return saturate(now - before);
  }
  return c.GetLength() - p.GetLength();
}

// ---- Gesture -----------------------------------------------------------------------------------

void Gesture::Update() {
  // The handler's result is stored after it returns, so a handler that called Reset on its own
  // gesture would have the state overwritten. Failed and ended last one step each, because OnEnded
  // goes back to possible.
  switch (state_) {
    case GESTURE_STATE_POSSIBLE:
      state_ = UpdatePossible();
      break;
    case GESTURE_STATE_FAILED:
      state_ = OnFailed();
      break;
    case GESTURE_STATE_ACTIVE:
    case GESTURE_STATE_ACTIVE_TOO:
      state_ = UpdateActive();
      break;
    case GESTURE_STATE_ENDED:
      state_ = OnEnded();
      break;
    default:
      state_ = GESTURE_STATE_POSSIBLE;
      break;
  }
}

// Drops even a result nobody has acknowledged, which SetPhase would refuse without force. A
// successful double tap relies on this to silence its single tap.
void Gesture::Reset() {
  state_ = GESTURE_STATE_POSSIBLE;
  if (phase != GESTURE_PHASE_NONE) {
    phase = GESTURE_PHASE_NONE;
    acknowledged = 0;
  }
}

// An unacknowledged ended (4) refuses a later none (0), so a result reached early in a frame
// survives the remaining steps. Failed (1) likewise replaces in progress (2) only once that was
// acknowledged. Setting the same phase again returns early and keeps the acknowledgement, so a
// later drop is still allowed.
void Gesture::SetPhase(int32_t newPhase, bool force) {
  if (newPhase == phase) return;
  if (!(acknowledged || phase < newPhase || force)) return;
  phase = newPhase;
  acknowledged = 0;
}

void Gesture::Bind(InputControllerBase* controller, bool isMouse) {
  controller_ = controller;
  isMouse_ = isMouse ? 1 : 0;
}

// Both end states clear a published result only once the world input has seen it.
int32_t Gesture::OnEnded() {
  // The state returns to possible either way. A result still unread stays published, and the
  // SetPhase to none in the possible handlers clears it after the acknowledgement.
  if (phase != GESTURE_PHASE_NONE && (acknowledged || phase < 0)) {
    phase = GESTURE_PHASE_NONE;
    acknowledged = 0;
  }
  return GESTURE_STATE_POSSIBLE;
}

int32_t Gesture::OnFailed() { return OnEnded(); }

// Start, current and previous position begin equal, so the record shows no movement until Track
// runs. Positions and value are written even when SetPhase refuses the phase.
void Gesture::Begin(int32_t newPhase, float newValue) {
  startTime = nowMs();
  if (first_) {
    startPosition = position = previousPosition = first_->GetPosition();
    button = first_->GetButton();
    pointerId = first_->GetId();
  }
  value = newValue;
  if (PointersNeeded() >= 2 && second_) {
    secondStartPosition = secondPosition = secondPreviousPosition = second_->GetPosition();
    secondPointerId = second_->GetId();
  }
  SetPhase(newPhase);
}

// The previous position is the one from the last Begin or Track, not from the last frame: two
// calls within one step leave previous and current equal.
void Gesture::Track(int32_t newPhase, float newValue) {
  if (first_) {
    previousPosition = position;
    position = first_->GetCurrentPosition();
  }
  value = newValue;
  if (PointersNeeded() >= 2 && second_) {
    secondPreviousPosition = secondPosition;
    secondPosition = second_->GetCurrentPosition();
  }
  SetPhase(newPhase);
}

// Without a controller the count is 0, which keeps holds, drags and two-pointer gestures in
// possible.
int32_t Gesture::Count() const { return controller_ ? controller_->GetPointersDown() : 0; }

Pointer* Gesture::PrimaryPointer(int32_t index) const {
  return controller_ ? controller_->GetPrimaryPointer(index) : nullptr;
}

// ---- Taps --------------------------------------------------------------------------------------

void TapGestureBase::Bind(Pointer* pointer, int32_t* counter, InputControllerBase* controller, bool isMouse) {
  // The counter is borrowed and may be null; Issue raises it once for each tap.
  Gesture::Bind(controller, isMouse);
  first_ = pointer;
  counter_ = counter;
}

bool TapGestureBase::IsAwaitingSecondTap() const {
  // An immediate tap is in the ended state for a single step, so a caller has to ask during that
  // step. A delayed one answers yes over the whole wait, as long as the pointer stays near the
  // start.
  if (IsImmediate()) return state_ == GESTURE_STATE_ENDED;
  return state_ == GESTURE_STATE_ACTIVE && awaitingSecondTap_ && first_ &&
         isNear(first_->GetPosition(), startPosition);
}

int32_t TapGestureBase::UpdatePossible() {
  // The null test here also protects the active handlers, which use the pointer unchecked and are
  // entered only through this branch.
  if (first_ && first_->NextEventState() == POINTER_PRESSED) {
    LogPrint(LOG_INPUT, "Tap Begun !!!");
    pressTime_ = nowMs();
    awaitingSecondTap_ = 0;
    begunLogged_ = 0;
    return GESTURE_STATE_ACTIVE;
  }
  SetPhase(GESTURE_PHASE_NONE);
  return GESTURE_STATE_POSSIBLE;
}

int32_t TapGestureBase::UpdateActive() {
  // The flag guards Begin as well as the log line: the record is started once, on the first step
  // after the press, while the timeout already counts from the press. Starting it again would move
  // the start position that the distance tests use.
  if (!begunLogged_) {
    Begin(GESTURE_PHASE_IN_PROGRESS, 0);
    LogPrint(LOG_INPUT, "Tap Begun at position %d %d !!!", position.x, position.y);
    begunLogged_ = 1;
  }
  return awaitingSecondTap_ ? WaitForSecondTap() : WaitForRelease();
}

int32_t TapGestureBase::WaitForRelease() {
  // Tested before the release, so a pointer first seen released 501 ms after the press fails,
  // while one at exactly 500 ms still counts.
  if (nowMs() - pressTime_ > TAP_TIMEOUT_MS) {
    LogPrint(LOG_INPUT, "Tap Failed due to not releasing in time !!");
    return GESTURE_STATE_FAILED;
  }
  if (!isNear(first_->GetCurrentPosition(), startPosition)) {
    LogPrint(LOG_INPUT, "Tap Failed due to moving too far since down state !!");
    return GESTURE_STATE_FAILED;
  }
  const int32_t next = first_->NextEventState();
  // Up counts as well as released, so a step that finds the pointer already up still completes the
  // tap.
  if (next == POINTER_RELEASED || next == POINTER_UP) {
    Track(GESTURE_PHASE_IN_PROGRESS, 0);
    if (IsImmediate()) return Issue();
    LogPrint(LOG_INPUT, "Tap Succeeded, waiting for double tap before completing !!");
    awaitingSecondTap_ = 1;
    releaseTime_ = nowMs();
    return GESTURE_STATE_ACTIVE;
  }
  return GESTURE_STATE_ACTIVE;
}

int32_t TapGestureBase::WaitForSecondTap() {
  // With a release at 1000 ms, the tap is issued by the first step at or after 1500 ms, unless a
  // double tap has reset it by then.
  if (nowMs() - releaseTime_ >= TAP_TIMEOUT_MS) return Issue();
  if (first_->NextEventState() == POINTER_PRESSED) {
    if (!isNear(first_->GetPosition(), startPosition)) {
      // The new press starts the next tap at once.
      Issue();
      // Reads the same queued press again and returns active. Returning Issue's ended state
      // instead would spend the next step on OnEnded, and this press would start no tap.
      return UpdatePossible();
    }
    LogPrint(LOG_INPUT,
             "Tap gesture: finger returned to inital tap up location. Will issue single Tap completion event if "
             "double tap delay wait is complete");
    return GESTURE_STATE_ACTIVE;
  }
  return GESTURE_STATE_ACTIVE;
}

int32_t TapGestureBase::Issue() {
  LogPrint(LOG_INPUT, "*** ISSUING %s TAP at screen pos %d %d", IsImmediate() ? " IMMEDIATE " : " DELAYED ",
           position.x, position.y);
  const int16_t screen[2] = {position.x, position.y};
  float world[4] = {0, 0, 0, 0};
  // The world position serves only the log line; the published record keeps screen positions.
  ScreenToLandscapeS16(screen, world, -1.0f);
  LogPrint(LOG_INPUT, "World pos %f %f %f ", world[0], world[1], world[2]);
  if (counter_) ++*counter_;
  SetPhase(GESTURE_PHASE_ENDED);
  return GESTURE_STATE_ENDED;
}

// ---- Double tap --------------------------------------------------------------------------------

void DoubleTapGesture::Bind(Pointer* pointer, int32_t* counter, TapGesture* linkedTap,
                            InputControllerBase* controller, bool isMouse) {
  // Without a linked tap the gesture never leaves possible, as the tap's wait is the only thing
  // that starts it.
  Gesture::Bind(controller, isMouse);
  first_ = pointer;
  counter_ = counter;
  linkedTap_ = linkedTap;
}

int32_t DoubleTapGesture::UpdatePossible() {
  if (linkedTap_ && linkedTap_->IsAwaitingSecondTap()) {
    firstReleaseTime_ = nowMs();
    LogPrint(LOG_INPUT, "Double Tap Begun, finger up time %llu  !!!",
             static_cast<unsigned long long>(firstReleaseTime_));
    Begin(GESTURE_PHASE_IN_PROGRESS, 0);
    awaitingSecondPress_ = 1;
    LogPrint(LOG_INPUT, "Double tap onWaiting start position %d %d", startPosition.x, startPosition.y);
    return GESTURE_STATE_ACTIVE;
  }
  Track(GESTURE_PHASE_NONE, 0);
  return GESTURE_STATE_POSSIBLE;
}

int32_t DoubleTapGesture::UpdateActive() {
  const uint64_t now = nowMs();
  // This limit covers the whole second tap, release included. With the first release noted at 1000
  // ms, a press at 1200 and a release at 1400 succeed, but a pointer still down at 1501 sends the
  // gesture back to possible.
  if (now - firstReleaseTime_ > TAP_TIMEOUT_MS) {
    LogPrint(LOG_INPUT, "Double tap didn't occur in time. Curr time %llu finger up time %llu",
             static_cast<unsigned long long>(now), static_cast<unsigned long long>(firstReleaseTime_));
    Track(GESTURE_PHASE_NONE, 0);
    return GESTURE_STATE_POSSIBLE;
  }
  if (!isNear(first_->GetPosition(), startPosition)) {
    LogPrint(LOG_INPUT, "Double Tap Failed due to moving too far since down state !!");
    return GESTURE_STATE_FAILED;
  }
  const int32_t next = first_->NextEventState();
  if (awaitingSecondPress_) {
    // Held is accepted too, so the second press counts even if the step that carried the pressed
    // event was missed. The release is looked for from the next step on.
    if (next == POINTER_PRESSED || next == POINTER_HELD) {
      LogPrint(LOG_INPUT, "Double tap finger down again!");
      awaitingSecondPress_ = 0;
      secondPressTime_ = now;
    }
    return GESTURE_STATE_ACTIVE;
  }
  if (now - secondPressTime_ > TAP_TIMEOUT_MS) {
    LogPrint(LOG_INPUT, "Double tap Failed due to not releasing in time !!");
    return GESTURE_STATE_FAILED;
  }
  if (next == POINTER_RELEASED || next == POINTER_UP) {
    LogPrint(LOG_INPUT, "*** ISSUING DOUBLE TAP: Double tap Succeeded at screen position %d %d !!", startPosition.x,
             startPosition.y);
    // The single tap it grew from is not reported as well.
    if (linkedTap_) linkedTap_->Reset();
    if (counter_) ++*counter_;
    Track(GESTURE_PHASE_ENDED, 0);
    return GESTURE_STATE_ENDED;
  }
  return GESTURE_STATE_ACTIVE;
}

// ---- Hold --------------------------------------------------------------------------------------

int32_t HoldGesture::UpdatePossible() {
  const int32_t count = Count();
  // After a failed or interrupted hold, a finger that stays down must not start another one. The
  // step that sees no pointers only lifts the block, so a new hold starts on a later step.
  if (blocked_) {
    if (count == 0) blocked_ = 0;
    SetPhase(GESTURE_PHASE_NONE);
    return GESTURE_STATE_POSSIBLE;
  }
  if (count == 1) {
    first_ = PrimaryPointer(0);
    if (!first_) {
      SetPhase(GESTURE_PHASE_NONE);
      return GESTURE_STATE_POSSIBLE;
    }
    startSeconds_ = GetGameTime();
    Begin(GESTURE_PHASE_NONE, 0);
    return GESTURE_STATE_ACTIVE;
  }
  SetPhase(GESTURE_PHASE_NONE);
  return GESTURE_STATE_POSSIBLE;
}

int32_t HoldGesture::UpdateActive() {
  const int32_t count = Count();
  const float elapsed = GetGameTime() - startSeconds_;
  if (count != 1) {
    // A press lifted before the hold began, say after 0.1 s, leaves without publishing ended or
    // failed.
    if (!began_) {
      blocked_ = 1;
      return GESTURE_STATE_POSSIBLE;
    }
    if (count > 1) {
      LogPrint(LOG_INPUT, "Too many finger for hold !!!");
      SetPhase(GESTURE_PHASE_FAILED);
      began_ = 0;
      blocked_ = 1;
      return GESTURE_STATE_FAILED;
    }
    LogPrint(LOG_INPUT, " Hold Complete !!!");
    began_ = 0;
    Track(GESTURE_PHASE_ENDED, 0);
    return GESTURE_STATE_ENDED;
  }
  if (!began_ && elapsed > HOLD_BEGIN_SECONDS) {
    LogPrint(LOG_INPUT, " Hold Begun !!!");
    began_ = 1;
    Track(GESTURE_PHASE_BEGAN, 0);
  }
  if (first_ && isNear(first_->GetCurrentPosition(), startPosition)) {
    // On the step that begins the hold, this phase is refused because began is higher and not yet
    // acknowledged. The reader therefore gets to see began before the phase falls back to in
    // progress.
    Track(GESTURE_PHASE_IN_PROGRESS, 0);
    return GESTURE_STATE_ACTIVE;
  }
  // Moving away before the hold began publishes no failure, but it blocks further holds just the
  // same.
  if (began_) {
    LogPrint(LOG_INPUT, " Hold finger moved outside range after starting !!!");
    SetPhase(GESTURE_PHASE_FAILED);
  }
  began_ = 0;
  blocked_ = 1;
  return GESTURE_STATE_FAILED;
}

// ---- Drag --------------------------------------------------------------------------------------

int32_t DragGesture::UpdatePossible() {
  const int32_t count = Count();
  if (count != 1) {
    captured_ = 0;
    // Remembered for when the count returns to one. From 0, a move of (1, 0) gives 1 and waits,
    // and (1, 1) gives 2 and begins; from 2, the distance test is skipped.
    lastCount_ = count;
    SetPhase(GESTURE_PHASE_NONE);
    return GESTURE_STATE_POSSIBLE;
  }
  // The pointer and start position are taken once and kept over the following steps, so slow
  // movement adds up to the threshold instead of being measured afresh each step.
  if (!captured_) {
    first_ = PrimaryPointer(0);
    if (!first_) {
      SetPhase(GESTURE_PHASE_NONE);
      return GESTURE_STATE_POSSIBLE;
    }
    captured_ = 1;
    Begin(GESTURE_PHASE_NONE, 0);
  }
  // A finger lifted from a two-pointer gesture goes on dragging at once.
  if (lastCount_ <= 1 && SquaredDistance(first_->GetCurrentPosition(), startPosition) < DRAG_BEGIN_SQUARED) {
    SetPhase(GESTURE_PHASE_NONE);
    return GESTURE_STATE_POSSIBLE;
  }
  // Cleared so that the next drag captures its own pointer and start position.
  captured_ = 0;
  Track(GESTURE_PHASE_BEGAN, 0);
  LogPrint(LOG_INPUT, " Drag HAS BEGUN , pointer ID %d !!!", pointerId);
  return GESTURE_STATE_ACTIVE_TOO;
}

int32_t DragGesture::UpdateActive() {
  const int32_t count = Count();
  if (count == 1 && first_->NextEventPressed()) {
    Track(GESTURE_PHASE_IN_PROGRESS, 0);
    return GESTURE_STATE_ACTIVE;
  }
  int32_t result;
  // Measures from start to end, not along the path: a long drag that returns to its start fails.
  // Ending at (2, 0) gives 4 and fails, at (2, 1) gives 5 and ends normally.
  if (SquaredDistance(first_->GetCurrentPosition(), startPosition) < DRAG_FAIL_SQUARED) {
    LogPrint(LOG_INPUT, " Drag failed, pointer ID %d !!!", pointerId);
    Track(GESTURE_PHASE_FAILED, 0);
    result = GESTURE_STATE_FAILED;
  } else {
    LogPrint(LOG_INPUT, " Drag ENDED , pointer ID %d !!!", pointerId);
    Track(GESTURE_PHASE_ENDED, 0);
    result = GESTURE_STATE_ENDED;
  }
  // When a second finger ended the drag this stores 2, so lifting one of them resumes dragging
  // without the distance test.
  lastCount_ = count;
  return result;
}

// ---- Two pointers ------------------------------------------------------------------------------

int32_t TwoPointerGesture::UpdatePossible() {
  Pointer* a = PrimaryPointer(0);
  Pointer* b = PrimaryPointer(1);
  // Two resting fingers start nothing. Pinch and double drag share this test, so both can begin on
  // the same step and run side by side.
  if (Count() == 2 && a && b && (a->HasMovedSincePress() || b->HasMovedSincePress())) {
    first_ = a;
    second_ = b;
    Begin(GESTURE_PHASE_BEGAN, 0);
    LogPrint(LOG_INPUT, "%s", begunLine_);
    return GESTURE_STATE_ACTIVE_TOO;
  }
  SetPhase(GESTURE_PHASE_NONE);
  return GESTURE_STATE_POSSIBLE;
}

bool TwoPointerGesture::Continues() const {
  // A third pointer alone does not stop the gesture, since the count may exceed two while both
  // original pointers stay pressed.
  return first_->NextEventPressed() && second_->NextEventPressed() && Count() >= 2;
}

int32_t TwoPointerGesture::Finish(float endValue) {
  if (Count() > 2) {
    LogPrint(LOG_INPUT, " %s HAS FAILED !!!", name_);
    return GESTURE_STATE_FAILED;
  }
  LogPrint(LOG_INPUT, " %s HAS COMPLETED !!!", name_);
  Track(GESTURE_PHASE_ENDED, endValue);
  return GESTURE_STATE_ENDED;
}

int32_t PinchGesture::UpdateActive() {
  // Uses the pointers' own previous positions, not the record's, and is computed before the end
  // test so that the final event carries the last change too.
  const int32_t delta = PinchDelta(first_->GetCurrentPosition(), first_->GetPreviousPosition(),
                                   second_->GetCurrentPosition(), second_->GetPreviousPosition());
  if (!Continues()) return Finish(static_cast<float>(delta));
  float v = static_cast<float>(delta);
  // In squared mode the same threshold means less movement at wider separations: 50 to 51 pixels
  // changes the value by 101 and passes 100, while 5 to 10 changes it by 75 and becomes 0.
  if (MIN_PINCH_ON != 0 && std::fabs(v) < MIN_PINCH_DELTA_MOVEMENT) v = 0;
  Track(GESTURE_PHASE_IN_PROGRESS, v);
  return GESTURE_STATE_ACTIVE;
}

int32_t DoubleDragGesture::UpdateActive() {
  if (!Continues()) return Finish(0);
  // The sum of the two moves: twice the midpoint's movement this frame.
  const CQxSVec2 a = first_->GetCurrentPosition(), b = second_->GetCurrentPosition();
  const CQxSVec2 pa = first_->GetPreviousPosition(), pb = second_->GetPreviousPosition();
  const CQxSVec2 now{static_cast<int16_t>(a.x + b.x), static_cast<int16_t>(a.y + b.y)};
  const CQxSVec2 before{static_cast<int16_t>(pa.x + pb.x), static_cast<int16_t>(pa.y + pb.y)};
  // Opposite moves cancel: two pointers each moving 3 pixels right give 6, while one moving 3
  // right and the other 3 left give 0, which keeps a pure pinch from reading as a drag. The value
  // is a length and carries no direction.
  Track(GESTURE_PHASE_IN_PROGRESS, static_cast<float>(difference(now, before).GetLength()));
  return GESTURE_STATE_ACTIVE;
}

// ---- Wheel -------------------------------------------------------------------------------------

void MouseWheelRolledGesture::BindMouse(Mouse* mouse) {
  // Begin copies the position of any first pointer that is set, even though this gesture needs
  // none.
  mouse_ = mouse;
  // The roll carries the mouse's position too, for whoever zooms towards it.
  first_ = mouse;
}

int32_t MouseWheelRolledGesture::UpdatePossible() {
  // The count is only read here. If it is still not 0 two steps later, after the ended state has
  // passed, the roll is recognised again.
  if (mouse_ && mouse_->wheelCount != 0) {
    LogPrint(LOG_INPUT, "MouseWheelRolled Gesture!!!");
    Begin(GESTURE_PHASE_ENDED, static_cast<float>(mouse_->wheelCount));
    // Recognised at once; the next step makes it possible again.
    return GESTURE_STATE_ENDED;
  }
  SetPhase(GESTURE_PHASE_NONE);
  return GESTURE_STATE_POSSIBLE;
}
