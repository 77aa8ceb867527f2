// The pointers the input controllers own: the mouse (three buttons and the wheel) and one touch,
// each with its positions, press and event times and the queue of this frame's presses and
// releases that the gesture recognisers step through one event at a time.
//
// Positions are screen pixels as two signed 16-bit values; times are the system layer's millisecond
// timer, so a test that steps that clock drives every threshold.
// Application thread only.
#pragma once
#include <cstdint>

#include "util/geometry.h"

// Pointer (and button) states.
enum PointerState : int32_t {
  POINTER_UP = 0,
  POINTER_PRESSED = 1,   // went down since the last frame
  POINTER_HELD = 2,
  POINTER_RELEASED = 3,  // went up since the last frame
};

constexpr int POINTER_QUEUE_EVENTS = 10;  // a frame's presses and releases of one pointer (or button)
constexpr int MOUSE_BUTTONS = 3;          // left, right, middle
constexpr int MOUSE_WHEEL_UP = 3;         // the system layer's button numbers of the wheel's notches
constexpr int MOUSE_WHEEL_DOWN = 4;

// A 16-bit position packed into one word, x in the low half.
inline uint32_t PackPosition(CQxSVec2 p) { return uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16; }
inline CQxSVec2 UnpackPosition(uint32_t packed) {
  return CQxSVec2{int16_t(uint16_t(packed & 0xFFFF)), int16_t(uint16_t(packed >> 16))};
}
// A system-layer coordinate as a 16-bit position component; one beyond the range sticks at its end
// rather than wrapping to the far side of the screen.
int16_t ClampCoordinate(int32_t value);
// The squared pixel distance of two positions, without the 32-bit overflow of far-apart ones.
int64_t SquaredDistance(CQxSVec2 a, CQxSVec2 b);

// A packed position in the surface's (-1..1, -1..1) form (ScreenToNormalised, frame/picking.h).
void PackedScreenToNormalised(uint32_t packed, float* out);

struct PointerEventRecord {
  uint8_t pressed;
  uint64_t time;  // ms
  CQxSVec2 position;
};

// Ten events; a push onto a full queue drops the oldest. The read cursor runs from 0 to the count.
struct PointerEventQueue {
  PointerEventRecord events[POINTER_QUEUE_EVENTS]{};
  int32_t count = 0;
  int32_t cursor = 0;

  void Push(bool pressed, CQxSVec2 position, uint64_t time);
  void Clear() {
    count = 0;
    cursor = 0;
  }
  void Advance() {
    if (cursor < count) ++cursor;
  }
  bool HasMore() const { return cursor < count; }
  // The event under the cursor, or null when the queue is drained.
  const PointerEventRecord* Next() const { return cursor < count ? &events[cursor] : nullptr; }
};

class Pointer {
 public:
  virtual bool IsDown() const = 0;
  virtual int32_t GetState() const = 0;
  // The next queued event's pressed flag; IsDown when the queue is drained.
  virtual bool NextEventPressed() const = 0;
  // The next queued event as a state (1 pressed, 3 released); GetState when drained.
  virtual int32_t NextEventState() const = 0;
  // The next queued event's position; the current position when drained.
  virtual CQxSVec2 GetPosition() const = 0;
  virtual int32_t GetButton() const = 0;
  virtual void ClearEvents() = 0;
  virtual void AdvanceEvents() = 0;
  virtual bool HasMoreEvents() const = 0;

  CQxSVec2 GetCurrentPosition() const { return currentPosition; }
  CQxSVec2 GetPreviousPosition() const { return previousPosition; }
  bool HasMovedSincePress() const { return movedSincePress != 0; }
  int32_t GetId() const { return id; }
  // Current minus previous position, in pixels.
  void GetMoveDelta(float* out) const;

  // The controllers' writes.
  void SetCurrentPosition(CQxSVec2 position);
  void SetPreviousPosition(CQxSVec2 position);
  // A move: the current position becomes the previous one, both moved bytes are set.
  void MoveTo(CQxSVec2 position, uint64_t now);
  // A press from up: the press begins here and now.
  void BeginPress(CQxSVec2 position, uint64_t now);
  // The start state of a controller's start: no times, no id, not moved.
  void Restart();

  CQxSVec2 currentPosition{};
  CQxSVec2 pressPosition{};     // where the last press began
  CQxSVec2 previousPosition{};  // the current position of the last frame, or before the last move
  float normalisedCurrent[2]{};
  float normalisedPrevious[2]{};
  uint64_t pressTime = 0;
  uint64_t lastEventTime = 0;
  int32_t id = 0;  // the system layer's touch id; 0 for the mouse
  uint8_t movedSincePress = 0;
  uint8_t movedThisFrame = 0;

 protected:
  Pointer() = default;
  ~Pointer() = default;
};

class Mouse final : public Pointer {
 public:
  Mouse() = default;
  bool IsDown() const override;
  int32_t GetState() const override { return buttonState[currentButton]; }
  bool NextEventPressed() const override;
  int32_t NextEventState() const override;
  CQxSVec2 GetPosition() const override;
  int32_t GetButton() const override { return currentButton; }
  void ClearEvents() override;
  // The cursor and the drain test follow the current button's queue: the recognisers watch only it.
  void AdvanceEvents() override { queue[currentButton].Advance(); }
  bool HasMoreEvents() const override { return queue[currentButton].HasMore(); }

  // False for a button the arrays do not hold.
  bool IsButtonDown(int32_t button) const;
  int32_t GetButtonState(int32_t button) const;
  bool AnyButtonDown() const;
  void PushEvent(int32_t button, bool pressed, uint64_t now) { queue[button].Push(pressed, currentPosition, now); }

  int32_t buttonState[MOUSE_BUTTONS]{};
  uint8_t buttonChanged[MOUSE_BUTTONS]{};  // this frame
  int32_t wheelCount = 0;                   // +1 a notch up, -1 a notch down, since the last batch
  uint8_t wheelMoved = 0;                   // this frame
  int32_t currentButton = 0;                // the button the recognisers and the positions follow
  PointerEventQueue queue[MOUSE_BUTTONS]{};
};

class Touch final : public Pointer {
 public:
  Touch() = default;
  bool IsDown() const override { return state == POINTER_PRESSED || state == POINTER_HELD; }
  int32_t GetState() const override { return state; }
  bool NextEventPressed() const override;
  int32_t NextEventState() const override;
  CQxSVec2 GetPosition() const override;
  int32_t GetButton() const override { return 0; }
  void ClearEvents() override { queue.Clear(); }
  void AdvanceEvents() override { queue.Advance(); }
  bool HasMoreEvents() const override { return queue.HasMore(); }
  void PushEvent(bool pressed, uint64_t now) { queue.Push(pressed, currentPosition, now); }

  int32_t state = POINTER_UP;
  uint8_t changed = 0;  // this frame
  PointerEventQueue queue{};
};

// The state after a press or release event: 1 or 3 when it changed down/up (changed is set), else
// 2 or 0 directly.
int32_t StateAfterEvent(bool pressed, bool wasDown, uint8_t* changed);
// A state with no change this frame settles: pressed becomes held, released becomes up.
int32_t SettledState(int32_t state);

// Frees an owned buffer and forgets it.
void FreeOwnedBuffer(void** buffer);
