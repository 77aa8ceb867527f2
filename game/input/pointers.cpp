/*
 * Keeps the position, press state and queued events of the mouse and of single touches. Raw
 * presses enter a PointerEventQueue; the NextEvent queries and GetPosition answer from the next
 * queued event and fall back to the live state when there is none. StateAfterEvent and
 * SettledState form the button cycle of up, pressed, held and released. Screen positions are
 * stored together with a normalised copy, so they should be changed through the two setters.
 */
#include "input/pointers.h"

#include "frame/game_log.h"
#include "frame/picking.h"
#include "qxcrt/qxcrt.h"

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn negative.
int16_t ClampCoordinate(int32_t value) {
  if (value < INT16_MIN) return INT16_MIN;
  if (value > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(value);
}

int64_t SquaredDistance(CQxSVec2 a, CQxSVec2 b) {
  // Widened before subtracting: 16-bit coordinates can lie 65535 apart, and that squared,
  // 4294836225, overflows a signed 32-bit value. Callers compare the result with a squared limit.
  const int64_t dx = int64_t(a.x) - b.x;
  const int64_t dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

void PackedScreenToNormalised(uint32_t packed, float* out) {
  const CQxSVec2 p = UnpackPosition(packed);
  const float screen[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
  ScreenToNormalised(screen, out);
}

void PointerEventQueue::Push(bool pressed, CQxSVec2 position, uint64_t time) {
  if (count >= POINTER_QUEUE_EVENTS) {
    // Full: the oldest goes, the newest is kept; the count stays.
    for (int i = 1; i < POINTER_QUEUE_EVENTS; ++i) events[i - 1] = events[i];
    count = POINTER_QUEUE_EVENTS;
    if (cursor > count) cursor = count;
    events[POINTER_QUEUE_EVENTS - 1] = PointerEventRecord{uint8_t(pressed ? 1 : 0), time, position};
    return;
  }
  events[count] = PointerEventRecord{uint8_t(pressed ? 1 : 0), time, position};
  ++count;
  LogPrint(LOG_INPUT, "numPress events %d", count);
}

// ---- Pointer -----------------------------------------------------------------------------------

void Pointer::GetMoveDelta(float* out) const {
  out[0] = static_cast<float>(currentPosition.x - previousPosition.x);
  out[1] = static_cast<float>(currentPosition.y - previousPosition.y);
}

void Pointer::SetCurrentPosition(CQxSVec2 position) {
  currentPosition = position;
  PackedScreenToNormalised(PackPosition(position), normalisedCurrent);
}

void Pointer::SetPreviousPosition(CQxSVec2 position) {
  previousPosition = position;
  PackedScreenToNormalised(PackPosition(position), normalisedPrevious);
}

void Pointer::MoveTo(CQxSVec2 position, uint64_t now) {
  // The old position must be saved before it is overwritten, or GetMoveDelta would give zero for
  // every move.
  SetPreviousPosition(currentPosition);
  SetCurrentPosition(position);
  movedSincePress = 1;
  movedThisFrame = 1;
  lastEventTime = now;
}

void Pointer::BeginPress(CQxSVec2 position, uint64_t now) {
  pressTime = now;
  pressPosition = position;
  // Starting the previous position at the press keeps the jump from the pointer's last place out
  // of the movement. currentPosition is not changed here.
  SetPreviousPosition(position);
  movedSincePress = 0;
}

// Positions survive a restart; only the times, the id and the movement flags are cleared.
void Pointer::Restart() {
  lastEventTime = 0;
  pressTime = 0;
  id = 0;
  movedSincePress = 0;
  movedThisFrame = 0;
}

// A change gives an edge state (up, then pressed: POINTER_PRESSED), a repeat gives the steady one.
// The flag is only ever set, so the caller must clear it beforehand.
int32_t StateAfterEvent(bool pressed, bool wasDown, uint8_t* changed) {
  if (pressed == wasDown) return pressed ? POINTER_HELD : POINTER_UP;
  *changed = 1;
  return pressed ? POINTER_PRESSED : POINTER_RELEASED;
}

// Lets an edge state last a single step; steady states pass through, so settling twice does no
// more than once.
int32_t SettledState(int32_t state) {
  if (state == POINTER_PRESSED) return POINTER_HELD;
  if (state == POINTER_RELEASED) return POINTER_UP;
  return state;
}

// ---- Mouse -------------------------------------------------------------------------------------

bool Mouse::IsDown() const { return IsButtonDown(currentButton); }

bool Mouse::IsButtonDown(int32_t button) const {
  const int32_t state = GetButtonState(button);
  return state == POINTER_PRESSED || state == POINTER_HELD;
}

int32_t Mouse::GetButtonState(int32_t button) const {
  // An unknown button reads as up, so the queries built on this need no range check.
  return button >= 0 && button < MOUSE_BUTTONS ? buttonState[button] : POINTER_UP;
}

bool Mouse::AnyButtonDown() const {
  for (int b = 0; b < MOUSE_BUTTONS; ++b)
    if (IsButtonDown(b)) return true;
  return false;
}

bool Mouse::NextEventPressed() const {
  // Unlike GetButtonState, the queue is indexed unchecked, so currentButton must be a valid button
  // here.
  const PointerEventRecord* e = queue[currentButton].Next();
  return e ? e->pressed != 0 : IsDown();
}

int32_t Mouse::NextEventState() const {
  const PointerEventRecord* e = queue[currentButton].Next();
  if (!e) return GetState();
  // A queued event is always an edge, never held or up; those come only from the live state.
  return e->pressed ? POINTER_PRESSED : POINTER_RELEASED;
}

CQxSVec2 Mouse::GetPosition() const {
  const PointerEventRecord* e = queue[currentButton].Next();
  // Gives where the queued event happened, which may differ from where the pointer is now.
  return e ? e->position : currentPosition;
}

void Mouse::ClearEvents() {
  for (PointerEventQueue& q : queue) q.Clear();
}

// ---- Touch -------------------------------------------------------------------------------------

bool Touch::NextEventPressed() const {
  const PointerEventRecord* e = queue.Next();
  return e ? e->pressed != 0 : IsDown();
}

int32_t Touch::NextEventState() const {
  const PointerEventRecord* e = queue.Next();
  if (!e) return GetState();
  return e->pressed ? POINTER_PRESSED : POINTER_RELEASED;
}

CQxSVec2 Touch::GetPosition() const {
  const PointerEventRecord* e = queue.Next();
  return e ? e->position : currentPosition;
}

void FreeOwnedBuffer(void** buffer) {
  // Takes the address of the owner's pointer so that it can be nulled after the free and no stale
  // address remains. The buffer must come from the matching qxcrt allocator.
  if (!buffer) return;
  qxcrt::free(*buffer);
  *buffer = nullptr;
}
