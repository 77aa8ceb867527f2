/*
 * Gathers mouse and touch events into pointer state and a batch of press records, then lets the
 * gesture recognisers work through them once per frame. The Handle methods store events as they
 * arrive; Update settles the states, runs the recognisers the kind mask asks for, and clears the
 * frame flags. batchConsumed joins the two sides: Update sets it, and the first button or touch
 * event afterwards drops the old batch and clears it. The mouse has one recogniser per kind, while
 * touch has a tap family for each finger and single recognisers for the other gestures.
 */
#include "input/controllers.h"

#include "frame/game_log.h"
#include "qxcrt/zyr_api.h"

namespace {

uint64_t nowMs() { return static_cast<uint64_t>(zyrTimerGetMs()); }

CQxSVec2 screenPosition(int32_t x, int32_t y) { return CQxSVec2{ClampCoordinate(x), ClampCoordinate(y)}; }

const char* pressedText(bool pressed) { return pressed ? "Pressed" : "Not Pressed"; }

// The kinds whose cancelling resets a pointer's tap family.
bool resetsTapFamily(int32_t kind) {
  // Pinch, double drag and wheel fall to false; TouchController::ResetGestures treats double drag
  // separately.
  switch (kind) {
    case GESTURE_TAP:
    case GESTURE_DOUBLE_TAP:
    case GESTURE_HOLD:
    case GESTURE_DRAG:
    case GESTURE_TAP_IMMEDIATE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- InputControllerBase -----------------------------------------------------------------------

bool InputControllerBase::Init(int32_t mask, bool mouse) {
  // The mask and the mouse flag are stored even when the device is missing, but the pointers are
  // restarted only when it is there.
  pointersDown = 0;
  isMouse = mouse ? 1 : 0;
  kindMask = mask;
  deviceAvailable = zyrPointerGetInt(0) != 0 ? 1 : 0;
  if (!deviceAvailable) return false;
  for (int32_t i = 0; i < MaxPointers(); ++i)
    if (Pointer* p = GetPointer(i)) p->Restart();
  return true;
}

// The order matters. BeginFrame reads the moved and changed flags left by the handlers, the
// recognisers run on the settled states, and only then are the flags cleared. If batchConsumed is
// still set on entry, no button or touch event has come since the last call; motion alone does not
// clear it.
void InputControllerBase::Update() {
  pointersDown = 0;
  BeginFrame();
  if (batchConsumed) {
    // Nothing arrived since the last step: last frame's batch is over.
    pressRecordCount = 0;
    for (int32_t i = 0; i < MaxPointers(); ++i)
      if (Pointer* p = GetPointer(i)) p->ClearEvents();
  }
  // Zeroed before the recognisers run, which were given the addresses of these counters at Bind,
  // so the counts cover a single frame.
  tapCount = 0;
  immediateTapCount = 0;
  doubleTapCount = 0;
  ProcessPressEvents();
  ClearFrameFlags();
  batchConsumed = 1;
}

// The pointer leads into the array itself, so its contents change with the next batch.
const PressRecord* InputControllerBase::GetPressRecord(int32_t index) const {
  return index >= 0 && index < pressRecordCount ? &pressRecords[index] : nullptr;
}

// Null marks a kind that is not counted; each controller then chooses its own answer in
// GetGestureCount.
int32_t* InputControllerBase::TapCounter(int32_t kind) {
  switch (kind) {
    case GESTURE_TAP:
      return &tapCount;
    case GESTURE_DOUBLE_TAP:
      return &doubleTapCount;
    case GESTURE_TAP_IMMEDIATE:
      return &immediateTapCount;
    default:
      return nullptr;
  }
}

// When the array is full the new record is dropped and false returned. HandleButton makes room
// beforehand, while HandleTouch lets the record go.
bool InputControllerBase::AddPressRecord(const PressRecord& record) {
  if (pressRecordCount < 0 || pressRecordCount >= PRESS_RECORDS_MAX) return false;
  pressRecords[pressRecordCount++] = record;
  return true;
}

// ---- MouseController ---------------------------------------------------------------------------

MouseController::MouseController() {
  // Each tap recogniser gets the counter that TapCounter later reads. The double tap is also given
  // the single tap it builds on.
  immediateTap.Bind(&mouse, &immediateTapCount, this, true);
  tap.Bind(&mouse, &tapCount, this, true);
  doubleTap.Bind(&mouse, &doubleTapCount, &tap, this, true);
  drag.Bind(this, true);
  hold.Bind(this, true);
  doubleDrag.Bind(this, true);
  wheel.Bind(this, true);
  wheel.BindMouse(&mouse);
}

// The index has no effect, since the mouse has a single recogniser of each kind.
PointerEvent* MouseController::GetGesture(int32_t kind, int32_t index) {
  switch (kind) {
    case GESTURE_TAP:
      return &tap;
    case GESTURE_DOUBLE_TAP:
      return &doubleTap;
    case GESTURE_HOLD:
      return &hold;
    case GESTURE_DRAG:
      return &drag;
    case GESTURE_MOUSE_WHEEL_ROLLED:
      return &wheel;
    case GESTURE_TAP_IMMEDIATE:
      return &immediateTap;
    case GESTURE_DOUBLE_DRAG:
      return &doubleDrag;
    default:
      return nullptr;
  }
}

// Kinds without a counter report 1 whether or not the gesture is under way, so a caller must look
// at the gesture itself.
int32_t MouseController::GetGestureCount(int32_t kind) {
  const int32_t* counter = TapCounter(kind);
  return counter ? *counter : 1;
}

void MouseController::AcknowledgeGestures() {
  if (Wants(GESTURE_MOUSE_WHEEL_ROLLED)) wheel.Acknowledge();
  if (Wants(GESTURE_DRAG)) drag.Acknowledge();
  if (Wants(GESTURE_HOLD)) hold.Acknowledge();
  if (Wants(GESTURE_DOUBLE_DRAG)) doubleDrag.Acknowledge();
  if (Wants(GESTURE_TAP_IMMEDIATE)) immediateTap.Acknowledge();
  if (Wants(GESTURE_TAP)) tap.Acknowledge();
  if (Wants(GESTURE_DOUBLE_TAP)) doubleTap.Acknowledge();
}

Pointer* MouseController::GetPrimaryPointer(int32_t index) { return mouse.IsDown() ? &mouse : nullptr; }

// The pointer id is not consulted, as there is one mouse. Drag, hold, double drag and wheel are
// left running.
void MouseController::ResetGestures(int32_t kind, int32_t pointerId) {
  if (!resetsTapFamily(kind)) return;
  immediateTap.Reset();
  tap.Reset();
  doubleTap.Reset();
}

void MouseController::BeginFrame() {
  pointersDown = mouse.IsDown() ? 1 : 0;
  // A button that changed since the last frame keeps its fresh state for this one; the others pass
  // to their settled state.
  for (int b = 0; b < MOUSE_BUTTONS; ++b)
    if (!mouse.buttonChanged[b]) mouse.buttonState[b] = SettledState(mouse.buttonState[b]);
  // Without a move the previous position catches up, so the difference between the two is zero and
  // last frame's motion is not counted again.
  if (!mouse.movedThisFrame) mouse.SetPreviousPosition(mouse.currentPosition);
  if (!mouse.wheelMoved) mouse.wheelCount = 0;
}

void MouseController::ClearFrameFlags() {
  mouse.movedThisFrame = 0;
  for (uint8_t& changed : mouse.buttonChanged) changed = 0;
  mouse.wheelMoved = 0;
}

// Each pass updates the recognisers and then advances the mouse's queued events, repeating while
// more are waiting. Several events from one frame are thus worked through in steps instead of
// being seen only as their final state. The tap is updated before the double tap that is bound to
// it.
void MouseController::ProcessPressEvents() {
  for (;;) {
    if (Wants(GESTURE_MOUSE_WHEEL_ROLLED)) wheel.Update();
    if (Wants(GESTURE_DRAG)) drag.Update();
    if (Wants(GESTURE_HOLD)) hold.Update();
    if (Wants(GESTURE_DOUBLE_DRAG)) doubleDrag.Update();
    if (Wants(GESTURE_TAP_IMMEDIATE)) immediateTap.Update();
    if (Wants(GESTURE_TAP)) tap.Update();
    if (Wants(GESTURE_DOUBLE_TAP)) doubleTap.Update();
    mouse.AdvanceEvents();
    if (!mouse.HasMoreEvents()) return;
    LogPrint(LOG_INPUT, "Processing the next batch of press events for this frame");
  }
}

void MouseController::HandleButton(int32_t button, bool pressed, int32_t x, int32_t y) {
  // The arrays hold three buttons; the wheel comes as buttons 3 and 4; any other is no mouse's.
  if (button < 0 || button > MOUSE_WHEEL_DOWN) return;
  // The first event after an Update opens a new batch, so records, wheel count and queued events
  // of the old one go here and not at the end of Update, where callers can still read them.
  if (batchConsumed) {
    pressRecordCount = 0;
    batchConsumed = 0;
    mouse.wheelCount = 0;
    mouse.ClearEvents();
  }
  if (button == MOUSE_WHEEL_UP || button == MOUSE_WHEEL_DOWN) {
    // Wheel steps add up over the batch: three up and one down leave 2. The wheel's release is
    // ignored, and neither makes a press record.
    if (pressed) {
      mouse.wheelMoved = 1;
      mouse.wheelCount += button == MOUSE_WHEEL_UP ? 1 : -1;
    }
    return;
  }
  const CQxSVec2 position = screenPosition(x, y);
  // A full batch keeps its first nine and the latest event.
  if (pressRecordCount == PRESS_RECORDS_MAX) pressRecordCount = PRESS_RECORDS_MAX - 1;
  // Taken before the state is rewritten below. A repeated press or a release of a button already
  // up therefore adds no record.
  const bool wasDown = mouse.IsButtonDown(button);
  if (!wasDown && pressed) AddPressRecord(PressRecord{1, -1, button, position, PRESS_KIND_PRESS});
  if (wasDown && !pressed) AddPressRecord(PressRecord{1, -1, button, position, PRESS_KIND_RELEASE});
  const uint64_t now = nowMs();
  LogPrint(LOG_INPUT, " mousebutton %d, %s at time %llu", button, pressedText(pressed),
           static_cast<unsigned long long>(now));
  // A second button pressed while one is held leaves the tracking on the first.
  if (mouse.buttonState[mouse.currentButton] == POINTER_UP || button == mouse.currentButton) {
    // Reached when the tracked button is up or the event belongs to it. With the left button held,
    // a right click changes its own state and queue but does not move the tracked position.
    mouse.lastEventTime = now;
    mouse.SetCurrentPosition(position);
    if (!mouse.IsDown() && pressed) {
      mouse.BeginPress(position, now);
      mouse.currentButton = button;
    }
  }
  // Has to come after the checks above, which need the state from before the event. The flag
  // passed by address is the one that keeps BeginFrame from settling the new state too early.
  mouse.buttonState[button] = StateAfterEvent(pressed, wasDown, &mouse.buttonChanged[button]);
  mouse.PushEvent(button, pressed, now);
}

void MouseController::HandleMotion(int32_t x, int32_t y) { mouse.MoveTo(screenPosition(x, y), nowMs()); }

// ---- TouchController ---------------------------------------------------------------------------

TouchController::TouchController() {
  // The fingers have recognisers of their own but share one counter per kind, so a count is the
  // total over all fingers.
  for (int i = 0; i < TOUCH_POINTERS; ++i) {
    taps[i].Bind(&touches[i], &tapCount, this, false);
    immediateTaps[i].Bind(&touches[i], &immediateTapCount, this, false);
    doubleTaps[i].Bind(&touches[i], &doubleTapCount, &taps[i], this, false);
  }
  pinch.Bind(this, false);
  drag.Bind(this, false);
  hold.Bind(this, false);
  doubleDrag.Bind(this, false);
}

// For the tap kinds the index counts the successes, not the fingers: if fingers 2 and 5 tapped,
// index 0 gives taps[2] and index 1 gives taps[5]. Entries beyond the frame's successes are left
// over from earlier, so the index should stay below GetGestureCount. An index of -1 means the
// first.
PointerEvent* TouchController::GetGesture(int32_t kind, int32_t index) {
  if (index == -1) index = 0;
  const bool listed = index >= 0 && index < TOUCH_POINTERS;
  switch (kind) {
    case GESTURE_TAP:
      return listed ? &taps[tapSuccesses[index]] : nullptr;
    case GESTURE_DOUBLE_TAP:
      return listed ? &doubleTaps[doubleTapSuccesses[index]] : nullptr;
    case GESTURE_TAP_IMMEDIATE:
      return listed ? &immediateTaps[immediateTapSuccesses[index]] : nullptr;
    case GESTURE_HOLD:
      return &hold;
    case GESTURE_DRAG:
      return &drag;
    case GESTURE_PINCH:
      return &pinch;
    case GESTURE_DOUBLE_DRAG:
      return &doubleDrag;
    default:
      return nullptr;
  }
}

// A kind not listed gives 0 here, where the mouse gives 1.
int32_t TouchController::GetGestureCount(int32_t kind) {
  if (const int32_t* counter = TapCounter(kind)) return *counter;
  switch (kind) {
    case GESTURE_HOLD:
    case GESTURE_DRAG:
    case GESTURE_PINCH:
    case 64:
      return 1;
    default:
      return 0;
  }
}

void TouchController::AcknowledgeGestures() {
  for (int i = 0; i < TOUCH_POINTERS; ++i) {
    if (Wants(GESTURE_TAP)) taps[i].Acknowledge();
    if (Wants(GESTURE_TAP_IMMEDIATE)) immediateTaps[i].Acknowledge();
    if (Wants(GESTURE_DOUBLE_TAP)) doubleTaps[i].Acknowledge();
  }
  if (Wants(GESTURE_PINCH)) pinch.Acknowledge();
  if (Wants(GESTURE_DRAG)) drag.Acknowledge();
  if (Wants(GESTURE_HOLD)) hold.Acknowledge();
  if (Wants(GESTURE_DOUBLE_DRAG)) doubleDrag.Acknowledge();
}

// The index runs over the fingers found down by the last BeginFrame, not over the touches array.
Pointer* TouchController::GetPrimaryPointer(int32_t index) {
  if (index < 0 || index >= pointersDown || index >= TOUCH_POINTERS) return nullptr;
  return GetPointer(primarySlots[index]);
}

// For the tap kinds, hold and drag, a recogniser is reset when its first pointer is the given one;
// a double drag also matches the second pointer. Any other kind resets nothing.
void TouchController::ResetGestures(int32_t kind, int32_t pointerId) {
  const bool firstIds = resetsTapFamily(kind) || kind == GESTURE_DOUBLE_DRAG;
  for (int i = 0; i < TOUCH_POINTERS; ++i) {
    Gesture* family[3] = {&taps[i], &immediateTaps[i], &doubleTaps[i]};
    for (Gesture* g : family) {
      if (kind == GESTURE_DOUBLE_DRAG && g->secondPointerId == pointerId) g->Reset();
      if (firstIds && g->pointerId == pointerId) g->Reset();
    }
  }
}

void TouchController::BeginFrame() {
  pointersDown = 0;
  for (int i = 0; i < TOUCH_POINTERS; ++i) {
    Touch& t = touches[i];
    // Packs the fingers that are down in array order, not in order of pressing: touches 1 and 4
    // down give slots 1, 4 and a count of 2.
    if (t.IsDown()) primarySlots[pointersDown++] = i;
    if (!t.movedThisFrame) t.SetPreviousPosition(t.currentPosition);
    if (!t.changed) t.state = SettledState(t.state);
  }
}

void TouchController::ClearFrameFlags() {
  for (Touch& t : touches) {
    t.movedThisFrame = 0;
    t.changed = 0;
  }
}

// Writes the numbers of the fingers whose recogniser has just ended to the front of successes,
// which is the list GetGesture reads. Entries behind them are not cleared.
template <typename T>
void TouchController::UpdateTapFamily(T* recognisers, int32_t* successes) {
  int32_t issued = 0;
  for (int i = 0; i < TOUCH_POINTERS; ++i) {
    recognisers[i].Update();
    if (recognisers[i].phase == GESTURE_PHASE_ENDED) successes[issued++] = i;
  }
}

void TouchController::ProcessPressEvents() {
  for (;;) {
    if (Wants(GESTURE_PINCH)) pinch.Update();
    if (Wants(GESTURE_DRAG)) drag.Update();
    if (Wants(GESTURE_DOUBLE_DRAG)) doubleDrag.Update();
    if (Wants(GESTURE_HOLD)) hold.Update();
    if (Wants(GESTURE_TAP_IMMEDIATE)) UpdateTapFamily(immediateTaps, immediateTapSuccesses);
    if (Wants(GESTURE_TAP)) UpdateTapFamily(taps, tapSuccesses);
    if (Wants(GESTURE_DOUBLE_TAP)) UpdateTapFamily(doubleTaps, doubleTapSuccesses);
    bool more = false;
    for (Touch& t : touches) {
      // Called for each finger in each pass, even once another is known to have more events, so
      // all queues move in step and the loop ends when the longest is done.
      t.AdvanceEvents();
      more = more || t.HasMoreEvents();
    }
    if (!more) return;
  }
}

Pointer* TouchController::GetPointer(int32_t index) {
  return index >= 0 && index < TOUCH_POINTERS ? &touches[index] : nullptr;
}

int32_t TouchController::GetPrimaryPointerSlot(int32_t index) const {
  return index >= 0 && index < TOUCH_POINTERS ? primarySlots[index] : -1;
}

// Numbers out of range are ignored. For fingers that are down the entry lasts only until
// BeginFrame rebuilds the list.
void TouchController::SetPrimaryPointerSlot(int32_t index, int32_t touchIndex) {
  if (index < 0 || index >= TOUCH_POINTERS || touchIndex < 0 || touchIndex >= TOUCH_POINTERS) return;
  primarySlots[index] = touchIndex;
}

// A finger keeps the Touch bound to its id, even after lifting, until another id takes it over. A
// new id searches from the last Touch downward for one that is up and has been quiet for
// TOUCH_ID_REUSE_MS. Finding one binds it at once, so a lookup here can change state;
// FindTouchById only looks. Null means that none is free.
Touch* TouchController::FindTouch(int32_t id) {
  if (Touch* bound = FindTouchById(id)) return bound;
  const uint64_t now = nowMs();
  for (int i = TOUCH_POINTERS - 1; i >= 0; --i) {
    Touch& t = touches[i];
    // A Touch that never had an event is idle however young the clock is.
    const bool idle = t.lastEventTime == 0 || now - t.lastEventTime >= TOUCH_ID_REUSE_MS;
    if (!t.IsDown() && idle) {
      t.id = id;
      return &t;
    }
  }
  return nullptr;
}

Touch* TouchController::FindTouchById(int32_t id) {
  for (Touch& t : touches)
    if (t.id == id) return &t;
  return nullptr;
}

void TouchController::HandleTouch(int32_t id, bool pressed, int32_t x, int32_t y) {
  if (batchConsumed) {
    pressRecordCount = 0;
    batchConsumed = 0;
    for (Touch& t : touches) t.ClearEvents();
  }
  Touch* t = FindTouch(id);
  if (!t) return;  // an eleventh finger, or every idle Touch was lifted within the last second
  const uint64_t now = nowMs();
  const bool wasDown = t->IsDown();
  // A release for a finger that is not down leaves position, time and records alone, but still
  // passes through the state and queue steps below.
  if (pressed || wasDown) {
    LogPrint(LOG_INPUT, " nIndex %d, %s", id, pressedText(pressed));
    t->lastEventTime = now;
    t->SetCurrentPosition(screenPosition(x, y));
    // A batch beyond its ten records drops the record; the Touch still follows the finger.
    if (!wasDown && pressed) {
      // Reads the position stored just above, so SetCurrentPosition has to come first.
      t->BeginPress(t->currentPosition, now);
      AddPressRecord(PressRecord{0, id, 0, t->pressPosition, PRESS_KIND_PRESS});
    } else if (wasDown && !pressed) {
      // Carries the place where the finger went down, not where it was lifted; the mouse's release
      // record carries the position of the release.
      AddPressRecord(PressRecord{0, id, 0, t->pressPosition, PRESS_KIND_RELEASE});
    }
  }
  // Uses wasDown from the top of the method, before any change, and sets the flag that makes
  // BeginFrame keep this state for a frame.
  t->state = StateAfterEvent(pressed, wasDown, &t->changed);
  t->PushEvent(pressed, now);
}

void TouchController::HandleMotion(int32_t id, int32_t x, int32_t y) {
  // Motion goes through the same lookup as a press, so an id not yet bound takes a free Touch
  // here. It adds no record and does not open a new batch.
  Touch* t = FindTouch(id);
  if (!t) return;
  t->MoveTo(screenPosition(x, y), nowMs());
}
