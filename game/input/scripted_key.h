// A key press made by the test-script aid (gui/test_script.h) instead of the system layer: the key
// reads as held and just pressed until the frame's keyboard actions have run once with it, then as
// up again, so the bindings, modifiers and gate that judge a player's press judge it alike.
// Code in input/keyboard_state.cpp. Application thread only.
#pragma once

// Whether keys are read at all: a keyboard is present and no text field holds the gate.
bool KeyboardTakesKeys();
// The key (a system-layer key code) is pressed for the next run of the keyboard actions.
void PressScriptedKey(int key);
