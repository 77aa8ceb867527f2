// Stands in until the input system is built: pointer events are taken and make no gestures.
#include "frame/input_system.h"
#include "frame/svc_null.h"

// Keeps none of its arguments; they only go to SeamNote, so the other methods here act the same
// whether or not Init ran.
void InputSystem::Init(int32_t maxEvents, bool multiTouch, bool mouse) {
  SeamNote("InputSystem::Init", maxEvents, multiTouch, mouse);
}
void InputSystem::Update() { SeamNote("InputSystem::Update"); }
void InputSystem::DrawDebugPointers() { SeamNote("InputSystem::DrawDebugPointers"); }
void InputSystem::AcknowledgeGestures() { SeamNote("InputSystem::AcknowledgeGestures"); }
// The name passed on is a plain string that the compiler does not tie to the method, so a rename
// must change both. The arguments follow in declaration order.
void InputSystem::HandleMouseButton(int32_t button, int32_t pressed, int32_t x, int32_t y) {
  SeamNote("InputSystem::HandleMouseButton", button, pressed, x, y);
}
void InputSystem::HandleMouseMotion(int32_t x, int32_t y) { SeamNote("InputSystem::HandleMouseMotion", x, y); }
void InputSystem::HandleTouch(int32_t touchId, int32_t pressed, int32_t x, int32_t y) {
  SeamNote("InputSystem::HandleTouch", touchId, pressed, x, y);
}
void InputSystem::HandleTouchMotion(int32_t touchId, int32_t x, int32_t y) {
  SeamNote("InputSystem::HandleTouchMotion", touchId, x, y);
}
