// A key press made by the test-script aid (gui/test_script.h) instead of the system layer: the key
// reads as held and just pressed for one whole frame (from one step of the script to the next), so
// that every reader of the frame meets it (the keyboard actions with their bindings, modifiers and
// gate, and the frame's own keys such as Escape, read before the actions of the next frame run),
// as they meet a player's press.
// Code in input/keyboard_state.cpp. Application thread only.
#pragma once

// Whether keys are read at all: a keyboard is present and no text field holds the gate.
bool KeyboardTakesKeys();
// The key (a system-layer key code) is pressed until ReleaseScriptedKey.
void PressScriptedKey(int key);
// Up again: the script calls it at its next step, a frame after the press.
void ReleaseScriptedKey();
