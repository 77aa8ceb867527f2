// The keyboard's state and key bindings.
#pragma once

void InitKeyboardState();
// The line handler of "keyboard.txt".
int OnKeyboardFileLine(int lineIndex, const char* line);
