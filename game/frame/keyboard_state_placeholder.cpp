// Stands in until the key bindings are built: no binding, no keyboard action.
#include "frame/keyboard_state.h"
#include "frame/svc_null.h"

void InitKeyboardState() { SeamNote("InitKeyboardState"); }
int OnKeyboardFileLine(int lineIndex, const char*) { return SeamAnswer("OnKeyboardFileLine", 0, lineIndex); }
bool WasKeyPressed(int key) { return SeamAnswer("WasKeyPressed", false, key); }
