/*
 * Routes pointer input to the one mouse controller and the one touch controller inside
 * gInputSystem, and hands those controllers out to callers. Init sets the two use flags; Update,
 * AcknowledgeGestures, the debug drawing of touches aside, and the getters then consult them. The
 * Handle entries do not look at the flags, so events reach a controller even when it is not being
 * stepped. Between frames the callbacks feed events in, Update steps the controllers, and
 * AcknowledgeGestures has to follow once the gestures have been read.
 */
#include "input/input_system.h"

#include <new>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"

InputSystem gInputSystem;

const uint32_t MouseButtonMarkerColours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFF00FF};
const uint32_t TouchMarkerColours[10] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFF00FF, 0xFF00FFFF,
                                         0xFFFFFFFF, 0xFF000000, 0xFFF0F0F0, 0xFFFF0808, 0xFF080808};

namespace {

// The recognisers hold pointers into the object itself, so it is made again in place rather than
// assigned.
void resetInputSystem() {
  // The object keeps its address, so a controller pointer fetched before the reset still points at
  // it, but everything behind that pointer starts afresh.
  gInputSystem.~InputSystem();
  new (&gInputSystem) InputSystem();
}
GAME_RESET_HOOK(InputSystemState, resetInputSystem);

void drawMarker(CQxSVec2 position, uint32_t colour) {
  // Half a side is taken off both coordinates to centre the quad: a pointer at (100, 60) gets a
  // quad starting at (95, 55).
  const float half = DEBUG_POINTER_MARKER * 0.5f;
  DrawQuad(position.x - half, position.y - half, DEBUG_POINTER_MARKER, DEBUG_POINTER_MARKER, 0.0f, colour, nullptr, 0,
           0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

void InputSystem::Init(int32_t kindMask, bool useTouch, bool useMouse) {
  InputSystem& s = gInputSystem;
  // The flags are written on each call, so a later Init with false takes that controller out of
  // the frame step and makes its getters return null.
  s.useTouch = useTouch ? 1 : 0;
  s.useMouse = useMouse ? 1 : 0;
  if (useMouse) s.mouseController.Init(kindMask, true);
  if (useTouch) s.touchController.Init(kindMask, false);
}

void InputSystem::Update() {
  InputSystem& s = gInputSystem;
  if (s.useMouse) s.mouseController.Update();
  if (s.useTouch) s.touchController.Update();
}

void InputSystem::AcknowledgeGestures() {
  InputSystem& s = gInputSystem;
  if (s.useMouse) s.mouseController.AcknowledgeGestures();
  if (s.useTouch) s.touchController.AcknowledgeGestures();
}

void InputSystem::DrawDebugPointers() {
  InputSystem& s = gInputSystem;
  const Mouse& mouse = s.mouseController.mouse;
  // The colour comes from currentButton, which need not be the button found down, and it must be 0
  // to 3 to index the table.
  if (mouse.AnyButtonDown()) drawMarker(mouse.currentPosition, MouseButtonMarkerColours[mouse.currentButton]);
  TouchController& touch = s.touchController;
  for (int32_t i = 0; i < touch.MaxPointers(); ++i) {
    const Touch& t = touch.touches[i];
    if (!t.IsDown()) continue;
    // Touch ids are the system's and may be any number; the colours repeat every ten.
    const int32_t colour = ((t.id % 10) + 10) % 10;
    // The second remainder keeps negative ids in the table: -3 gives -3, then 7, and 27 also gives
    // 7.
    drawMarker(t.currentPosition, TouchMarkerColours[colour]);
  }
}

void InputSystem::HandleMouseButton(int32_t button, int32_t pressed, int32_t x, int32_t y) {
  gInputSystem.mouseController.HandleButton(button, pressed != 0, x, y);
}

void InputSystem::HandleMouseMotion(int32_t x, int32_t y) { gInputSystem.mouseController.HandleMotion(x, y); }

void InputSystem::HandleTouch(int32_t id, int32_t pressed, int32_t x, int32_t y) {
  LogPrint(LOG_INPUT, " InputSystem: nIndex %d, %s", id, pressed ? "Pressed" : "Not Pressed");
  gInputSystem.touchController.HandleTouch(id, pressed != 0, x, y);
}

void InputSystem::HandleTouchMotion(int32_t id, int32_t x, int32_t y) {
  gInputSystem.touchController.HandleMotion(id, x, y);
}

MouseController* InputSystem::GetMouseController() {
  return gInputSystem.useMouse ? &gInputSystem.mouseController : nullptr;
}

TouchController* InputSystem::GetTouchController() {
  return gInputSystem.useTouch ? &gInputSystem.touchController : nullptr;
}

Mouse* InputSystem::GetMousePointer() { return gInputSystem.useMouse ? &gInputSystem.mouseController.mouse : nullptr; }

Touch* InputSystem::GetTouchById(int32_t id) {
  return gInputSystem.useTouch ? gInputSystem.touchController.FindTouchById(id) : nullptr;
}

void InputSystem::CancelTapGestures(int32_t kind, int32_t pointerId, bool isMouse) {
  InputSystem& s = gInputSystem;
  if (isMouse && s.useMouse)
    s.mouseController.ResetGestures(kind, pointerId);
  else if (s.useTouch)
    s.touchController.ResetGestures(kind, pointerId);
}
