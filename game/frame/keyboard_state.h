// The keyboard's state and key bindings.
#pragma once

void InitKeyboardState();
// The line handler of "keyboard.txt".
int OnKeyboardFileLine(int lineIndex, const char* line);
// True when the key went down this frame.
bool WasKeyPressed(int key);
