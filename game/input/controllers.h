// The input controllers: the mouse controller (one Mouse) and the touch controller (ten Touches),
// behind one interface that the world input reads once a frame. Each turns the system layer's
// pointer events into pointer state, a batch of press records and per-pointer event queues, and
// steps its gesture recognisers once for every queued event of the frame.
//
// A batch is the set of events that arrived since the previous per-frame step; that step processes
// it and marks it consumed, so it is visible to the world input for exactly one frame. A pointer's
// queue holds 10 events, and a touch id is kept for a second after its release. The events come
// live from the X11 window's pointer; on the desktop only the mouse controller runs, and the touch
// controller is built and tested with injected events.
// Application thread only; nothing is allocated.
#pragma once
#include <cstdint>

#include "input/gestures.h"
#include "input/pointers.h"

constexpr int PRESS_RECORDS_MAX = 10;  // press records of one batch
constexpr int TOUCH_POINTERS = 10;     // simultaneous touches
constexpr uint64_t TOUCH_ID_REUSE_MS = 1000;  // a Touch keeps a lifted id this long

enum PressKind : int32_t { PRESS_KIND_PRESS = 0, PRESS_KIND_RELEASE = 1 };

struct PressRecord {
  uint8_t isMouse;    // 1 mouse, 0 touch
  int32_t pointerId;  // the touch id; -1 for the mouse
  int32_t button;     // the mouse button; 0 for touches
  CQxSVec2 position;  // a mouse release's own position, a touch release's press position
  int32_t kind;       // PressKind
};

class InputControllerBase {
 public:
  virtual PointerEvent* GetGesture(int32_t kind, int32_t index) = 0;
  virtual int32_t GetGestureCount(int32_t kind) = 0;
  virtual void AcknowledgeGestures() = 0;
  virtual Pointer* GetPrimaryPointer(int32_t index) = 0;
  virtual void ResetGestures(int32_t kind, int32_t pointerId) = 0;
  virtual void BeginFrame() = 0;
  virtual void ClearFrameFlags() = 0;
  virtual void ProcessPressEvents() = 0;
  virtual int32_t MaxPointers() const = 0;
  virtual Pointer* GetPointer(int32_t index) = 0;
  virtual int32_t GetPrimaryPointerSlot(int32_t index) const = 0;
  virtual void SetPrimaryPointerSlot(int32_t index, int32_t touchIndex) = 0;

  // Starts the controller for the gesture kinds of the mask; false (nothing is ever down) when the
  // system layer has no pointer device.
  bool Init(int32_t kindMask, bool mouse);
  // The per-frame step: settle the pointers, feed the recognisers every queued event, consume the
  // batch.
  void Update();

  int32_t GetPressRecordCount() const { return pressRecordCount; }
  // Null at or past the count.
  const PressRecord* GetPressRecord(int32_t index) const;
  bool IsMouse() const { return isMouse != 0; }
  int32_t GetPointersDown() const { return pointersDown; }
  int32_t GetKindMask() const { return kindMask; }

  uint8_t deviceAvailable = 0;
  uint8_t isMouse = 0;
  int32_t kindMask = 0;
  int32_t pointersDown = 0;  // this frame
  uint8_t batchConsumed = 0;
  int32_t pressRecordCount = 0;
  PressRecord pressRecords[PRESS_RECORDS_MAX]{};
  int32_t tapCount = 0;  // gestures issued in this frame's processing
  int32_t immediateTapCount = 0;
  int32_t doubleTapCount = 0;

 protected:
  InputControllerBase() = default;
  ~InputControllerBase() = default;
  // Appends a record; false (nothing written) when the batch is full.
  bool AddPressRecord(const PressRecord& record);
  bool Wants(int32_t kind) const { return (kindMask & kind) != 0; }
  // The counter of a tap kind (1, 2, 256), else null.
  int32_t* TapCounter(int32_t kind);
};

class MouseController final : public InputControllerBase {
 public:
  MouseController();
  MouseController(const MouseController&) = delete;
  MouseController& operator=(const MouseController&) = delete;

  PointerEvent* GetGesture(int32_t kind, int32_t index) override;
  int32_t GetGestureCount(int32_t kind) override;
  void AcknowledgeGestures() override;
  Pointer* GetPrimaryPointer(int32_t index) override;
  void ResetGestures(int32_t kind, int32_t pointerId) override;
  void BeginFrame() override;
  void ClearFrameFlags() override;
  void ProcessPressEvents() override;
  int32_t MaxPointers() const override { return 1; }
  Pointer* GetPointer(int32_t index) override { return &mouse; }
  int32_t GetPrimaryPointerSlot(int32_t index) const override { return 0; }
  void SetPrimaryPointerSlot(int32_t index, int32_t touchIndex) override {}

  // A button (0 left, 1 right, 2 middle; 3 and 4 the wheel's notches) went down or up at (x, y).
  // Any other button number is ignored.
  void HandleButton(int32_t button, bool pressed, int32_t x, int32_t y);
  void HandleMotion(int32_t x, int32_t y);
  Mouse* GetMouse() { return &mouse; }

  Mouse mouse;
  TapGestureImmediate immediateTap;
  TapGesture tap;
  DoubleTapGesture doubleTap;
  DragGesture drag;
  HoldGesture hold;
  DoubleDragGesture doubleDrag;
  MouseWheelRolledGesture wheel;
};

class TouchController final : public InputControllerBase {
 public:
  TouchController();
  TouchController(const TouchController&) = delete;
  TouchController& operator=(const TouchController&) = delete;

  PointerEvent* GetGesture(int32_t kind, int32_t index) override;
  int32_t GetGestureCount(int32_t kind) override;
  void AcknowledgeGestures() override;
  Pointer* GetPrimaryPointer(int32_t index) override;
  void ResetGestures(int32_t kind, int32_t pointerId) override;
  void BeginFrame() override;
  void ClearFrameFlags() override;
  void ProcessPressEvents() override;
  int32_t MaxPointers() const override { return TOUCH_POINTERS; }
  // Null for an index outside the ten.
  Pointer* GetPointer(int32_t index) override;
  int32_t GetPrimaryPointerSlot(int32_t index) const override;
  void SetPrimaryPointerSlot(int32_t index, int32_t touchIndex) override;

  // A touch went down or up at (x, y); dropped when no Touch can take its id.
  void HandleTouch(int32_t id, bool pressed, int32_t x, int32_t y);
  // Dropped when no Touch can take the id.
  void HandleMotion(int32_t id, int32_t x, int32_t y);
  // The Touch bound to the id, else the last Touch that is up and idle for a second, which takes the
  // id; null when there is none.
  Touch* FindTouch(int32_t id);
  // The Touch bound to the id, or null; binds nothing.
  Touch* FindTouchById(int32_t id);

  Touch touches[TOUCH_POINTERS];
  int32_t primarySlots[TOUCH_POINTERS]{};  // the Touch index of each pointer down, in index order
  TapGesture taps[TOUCH_POINTERS];
  int32_t tapSuccesses[TOUCH_POINTERS]{};  // indices of the taps issued in the last pass
  TapGestureImmediate immediateTaps[TOUCH_POINTERS];
  int32_t immediateTapSuccesses[TOUCH_POINTERS]{};
  DoubleTapGesture doubleTaps[TOUCH_POINTERS];
  int32_t doubleTapSuccesses[TOUCH_POINTERS]{};
  PinchGesture pinch;
  DragGesture drag;
  HoldGesture hold;
  DoubleDragGesture doubleDrag;

 private:
  // One pass over a tap family: each recogniser steps; the issued ones are listed from the start.
  template <typename T>
  void UpdateTapFamily(T* recognisers, int32_t* successes);
};
