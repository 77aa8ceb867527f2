// The input system: the one mouse controller and the one touch controller, fed by the pointer
// callbacks that GameMain registers and stepped once a frame by the frame loop (Update right after
// the sound update, AcknowledgeGestures right after the world input). The world input and the
// sprite GUI reach the controllers through the queries below.
//
// One global object (gInputSystem) holds everything, made by a static initialiser (which only binds
// the recognisers to their pointers and counters) and put back by the game's reset hooks; nothing
// is allocated.
#pragma once
#include <cstdint>

#include "input/controllers.h"

class InputSystem {
 public:
  // Starts the mouse controller when the mouse is used and the touch controller when touch is, each
  // for the gesture kinds of the mask.
  static void Init(int32_t kindMask, bool useTouch, bool useMouse);
  // The per-frame step of each controller in use, the mouse's first.
  static void Update();
  // Marks every published gesture as seen, so that finished ones clear at the next step.
  static void AcknowledgeGestures();
  // A 10 x 10 marker at each pointer that is down: the mouse coloured by its button, each touch by
  // its id. The frame loop calls it only while DEBUG_DRAW_POINTER_POSITIONS is not 0.
  static void DrawDebugPointers();

  // The pointer callbacks' entries. The touch entries reach the touch controller whether or not
  // touch is in use.
  static void HandleMouseButton(int32_t button, int32_t pressed, int32_t x, int32_t y);
  static void HandleMouseMotion(int32_t x, int32_t y);
  static void HandleTouch(int32_t id, int32_t pressed, int32_t x, int32_t y);
  static void HandleTouchMotion(int32_t id, int32_t x, int32_t y);

  // The controller when in use, else null.
  static MouseController* GetMouseController();
  static TouchController* GetTouchController();
  // The Mouse when the mouse is in use, else null.
  static Mouse* GetMousePointer();
  // The Touch bound to a touch id when touch is in use, else null.
  static Touch* GetTouchById(int32_t id);
  // Resets the tap gestures of a pointer (the world input acted on its press in another way).
  static void CancelTapGestures(int32_t kind, int32_t pointerId, bool isMouse);

  uint8_t useMouse = 0;
  uint8_t useTouch = 0;
  MouseController mouseController;
  TouchController touchController;
};
extern InputSystem gInputSystem;

// The colours of the debug markers.
constexpr int DEBUG_POINTER_MARKER = 10;  // pixels a side
extern const uint32_t MouseButtonMarkerColours[4];
extern const uint32_t TouchMarkerColours[10];
