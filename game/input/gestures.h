// The gesture recognisers: taps (delayed ones that wait for a double tap, and immediate ones),
// double taps, holds, one-pointer drags, two-pointer drags, pinches and mouse-wheel rolls. Each is
// a small state machine that its controller steps once for every queued event of the frame and at
// least once a frame; what it recognised is published in its PointerEvent, which the world input
// reads in place and acknowledges after use.
//
// Thresholds are fixed in screen pixels and milliseconds (the system layer's timer), the hold's in
// game seconds, so the gestures feel the same at any frame rate.
#pragma once
#include <cstdint>

#include "input/pointers.h"

class InputControllerBase;

// Gesture kinds; also the bits of a controller's kind mask.
enum GestureKind : int32_t {
  GESTURE_TAP = 1,
  GESTURE_DOUBLE_TAP = 2,
  GESTURE_HOLD = 4,
  GESTURE_DRAG = 16,
  GESTURE_PINCH = 32,
  GESTURE_MOUSE_WHEEL_ROLLED = 128,
  GESTURE_TAP_IMMEDIATE = 256,
  GESTURE_DOUBLE_DRAG = 512,
};
constexpr int32_t GESTURE_ALL_KINDS = 0x3FF;

// A recogniser's internal state.
enum GestureState : int32_t {
  GESTURE_STATE_POSSIBLE = 0,
  GESTURE_STATE_FAILED = 1,
  GESTURE_STATE_ACTIVE = 2,
  GESTURE_STATE_ACTIVE_TOO = 3,  // handled as 2
  GESTURE_STATE_ENDED = 4,
};

// The published progress.
enum GesturePhase : int32_t {
  GESTURE_PHASE_NONE = 0,
  GESTURE_PHASE_FAILED = 1,
  GESTURE_PHASE_IN_PROGRESS = 2,
  GESTURE_PHASE_BEGAN = 3,
  GESTURE_PHASE_ENDED = 4,  // ended, or recognised
};

constexpr int64_t GESTURE_NEAR_SQUARED = 600;   // "near": at most this squared pixel distance
constexpr uint64_t TAP_TIMEOUT_MS = 500;        // press to release, release to second tap
constexpr float HOLD_BEGIN_SECONDS = 0.15f;     // game time held still before a hold begins
constexpr int64_t DRAG_BEGIN_SQUARED = 2;       // a one-pixel diagonal step starts a drag
constexpr int64_t DRAG_FAIL_SQUARED = 5;        // a drag that ends nearer its start than this failed

// Tunables.
extern float PINCH_GESTURE_SQRD_DIST;   // not 0: a pinch's value is the change of the squared separation
extern float MIN_PINCH_ON;              // not 0: pinch values below the threshold count as 0
extern float MIN_PINCH_DELTA_MOVEMENT;  // that threshold, in the value's unit
extern float PINCH_FRAMES_TO_AVERAGE;   // kept for configuration files that set it

// What a recogniser publishes; GetGesture hands out a pointer to it.
struct PointerEvent {
  int32_t pointerId = 0;
  int32_t secondPointerId = 0;
  int32_t kind = 0;
  uint64_t startTime = 0;  // ms
  int32_t phase = GESTURE_PHASE_NONE;
  int32_t button = 0;
  CQxSVec2 startPosition{};
  CQxSVec2 position{};
  CQxSVec2 secondStartPosition{};
  CQxSVec2 secondPosition{};
  CQxSVec2 previousPosition{};
  CQxSVec2 secondPreviousPosition{};
  float value = 0;  // a double drag's length, a pinch's separation change, a roll's wheel count
  uint8_t acknowledged = 0;

  // Worth acting on: the tap kinds and the roll once recognised, the others from failed to ended.
  bool IsActionable() const;
};

class Gesture : public PointerEvent {
 public:
  // One step: the state's handler runs and its result is the new state.
  void Update();
  void Acknowledge() { acknowledged = 1; }
  void Reset();
  // Changes the phase when it differs and the old one was acknowledged, is lower, or force is set,
  // so that within a frame a phase only rises.
  void SetPhase(int32_t newPhase, bool force = false);
  void Bind(InputControllerBase* controller, bool isMouse);

  virtual int32_t PointersNeeded() const = 0;
  int32_t GetState() const { return state_; }

 protected:
  explicit Gesture(int32_t gestureKind) { kind = gestureKind; }
  ~Gesture() = default;

  virtual int32_t UpdatePossible() { return GESTURE_STATE_POSSIBLE; }
  virtual int32_t UpdateActive() { return GESTURE_STATE_POSSIBLE; }
  virtual int32_t OnEnded();
  virtual int32_t OnFailed();

  // Starts the record at the queued event's position of each pointer needed.
  void Begin(int32_t newPhase, float newValue);
  // Follows the pointers' live positions.
  void Track(int32_t newPhase, float newValue);
  // The controller's pointers down this frame.
  int32_t Count() const;
  Pointer* PrimaryPointer(int32_t index) const;

  Pointer* first_ = nullptr;
  Pointer* second_ = nullptr;
  InputControllerBase* controller_ = nullptr;
  uint8_t isMouse_ = 0;
  int32_t state_ = GESTURE_STATE_POSSIBLE;
};

class TapGestureBase : public Gesture {
 public:
  void Bind(Pointer* pointer, int32_t* counter, InputControllerBase* controller, bool isMouse);
  int32_t PointersNeeded() const override { return 1; }
  virtual bool IsImmediate() const = 0;
  // Whether a second press may now become a double tap.
  bool IsAwaitingSecondTap() const;

 protected:
  using Gesture::Gesture;
  ~TapGestureBase() = default;
  int32_t UpdatePossible() override;
  int32_t UpdateActive() override;
  int32_t WaitForRelease();
  int32_t WaitForSecondTap();
  int32_t Issue();

  uint64_t pressTime_ = 0;
  uint64_t releaseTime_ = 0;
  uint8_t awaitingSecondTap_ = 0;
  uint8_t begunLogged_ = 0;
  int32_t* counter_ = nullptr;
};

// Recognised a while after the release, unless a second press near it turns it into a double tap.
class TapGesture final : public TapGestureBase {
 public:
  TapGesture() : TapGestureBase(GESTURE_TAP) {}
  bool IsImmediate() const override { return false; }
};

// Recognised at the release.
class TapGestureImmediate final : public TapGestureBase {
 public:
  TapGestureImmediate() : TapGestureBase(GESTURE_TAP_IMMEDIATE) {}
  bool IsImmediate() const override { return true; }
};

class DoubleTapGesture final : public Gesture {
 public:
  DoubleTapGesture() : Gesture(GESTURE_DOUBLE_TAP) {}
  void Bind(Pointer* pointer, int32_t* counter, TapGesture* linkedTap, InputControllerBase* controller,
            bool isMouse);
  int32_t PointersNeeded() const override { return 1; }

 private:
  int32_t UpdatePossible() override;
  int32_t UpdateActive() override;

  uint64_t firstReleaseTime_ = 0;
  uint64_t secondPressTime_ = 0;
  uint8_t awaitingSecondPress_ = 0;
  TapGesture* linkedTap_ = nullptr;
  int32_t* counter_ = nullptr;
};

class HoldGesture final : public Gesture {
 public:
  HoldGesture() : Gesture(GESTURE_HOLD) {}
  int32_t PointersNeeded() const override { return 1; }

 private:
  int32_t UpdatePossible() override;
  int32_t UpdateActive() override;

  uint8_t began_ = 0;
  uint8_t blocked_ = 0;  // until every pointer is up again
  float startSeconds_ = 0;
};

class DragGesture final : public Gesture {
 public:
  DragGesture() : Gesture(GESTURE_DRAG) {}
  int32_t PointersNeeded() const override { return 1; }

 private:
  int32_t UpdatePossible() override;
  int32_t UpdateActive() override;

  uint8_t captured_ = 0;
  int32_t lastCount_ = 0;
};

// The two-pointer gestures begin alike, when two pointers are down and one of them has moved, and
// end alike, when one of the two lifts.
class TwoPointerGesture : public Gesture {
 public:
  int32_t PointersNeeded() const override { return 2; }

 protected:
  TwoPointerGesture(int32_t gestureKind, const char* name, const char* begunLine)
      : Gesture(gestureKind), name_(name), begunLine_(begunLine) {}
  ~TwoPointerGesture() = default;
  int32_t UpdatePossible() override;
  // Whether both pointers are still down with two or more pointers down.
  bool Continues() const;
  // Failed when more than two pointers are down, else ended with the value.
  int32_t Finish(float endValue);

 private:
  const char* name_;  // as the log names it
  const char* begunLine_;
};

class PinchGesture final : public TwoPointerGesture {
 public:
  PinchGesture() : TwoPointerGesture(GESTURE_PINCH, "PINCH", " PINCH HAS BEGUN !!!") {}

 private:
  int32_t UpdateActive() override;
};

class DoubleDragGesture final : public TwoPointerGesture {
 public:
  DoubleDragGesture() : TwoPointerGesture(GESTURE_DOUBLE_DRAG, "DOUBLE DRAG", " DOUBLE-DRAG HAS BEGUN !!!") {}

 private:
  int32_t UpdateActive() override;
};

class MouseWheelRolledGesture final : public Gesture {
 public:
  MouseWheelRolledGesture() : Gesture(GESTURE_MOUSE_WHEEL_ROLLED) {}
  void BindMouse(Mouse* mouse);
  int32_t PointersNeeded() const override { return 0; }

 private:
  int32_t UpdatePossible() override;

  Mouse* mouse_ = nullptr;
};

// The change of two pointers' separation between their previous and current positions: of the
// squared separation when PINCH_GESTURE_SQRD_DIST is not 0, else of the integer length.
int32_t PinchDelta(CQxSVec2 firstCurrent, CQxSVec2 firstPrevious, CQxSVec2 secondCurrent, CQxSVec2 secondPrevious);
