// The keyboard as the other folders use it: the system layer's key codes, keys held or pressed
// through the gate the GUI closes while a text field has the focus, the options screen's names of
// the bindings, the development shortcuts, and the line handler of "keyboard.txt". The bindings,
// the named actions and the frame's keyboard actions are the input's (input/keyboard_state.h).
//
// Code in input/keyboard_state.cpp. Application thread only.
#pragma once
#include <cstdint>

constexpr int KEY_NAME_SIZE = 32;

// The system layer's key codes that the game names.
enum KeyCode : int32_t {
  KEY_SHIFT = 5,
  KEY_CTRL = 6,
  KEY_Z = 48,
  KEY_F9 = 57,
  KEY_ALT = 99,
  KEY_RIGHT_CTRL = 100,
  KEY_RIGHT_ALT = 101,
  KEY_RIGHT_SHIFT = 102,
};

// Closes (1) or opens (0) the gate; it stays closed without a keyboard.
void SetKeyboardBlocked(int32_t block);
// Held, went down this frame; false while the gate is closed.
bool IsKeyDown(int key);
bool WasKeyPressed(int key);

// The options screen's name of a named action, or null.
const char* GetKeyActionName(int32_t action);
// "Shift+", "Ctrl+", "Alt+" as set, then the key's name; empty for an empty slot. out holds at least
// 3 x 6 + KEY_NAME_SIZE characters.
void FormatKeyBinding(int32_t action, char* out, int32_t slot);

// The development shortcuts: a binding of its own (modifiers shift, ctrl, alt), matched like the
// named actions; its id, or -1 when the action table is full. Pressed: true on the frame it went down.
int32_t RegisterDebugKey(int32_t key, bool first, bool second, bool third);
bool IsDebugKeyPressed(int32_t id);

// The line handler of "keyboard.txt": "Action,Binding". Lines naming no action or no key, and
// bindings beyond an action's four, are dropped with a log line.
int OnKeyboardFileLine(int lineIndex, const char* line);
// With no binding held once the file is read, says so in the log and on standard error (the keys
// would otherwise do nothing without a word); true when it did.
bool ReportMissingKeyBindings();
