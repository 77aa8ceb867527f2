// The keyboard's state, the key bindings and the keyboard actions of a frame.
//
// Keys are asked for by the system layer's key codes through a gate that the GUI closes while a text
// field has the focus. Named actions (camera moves, rotation, zoom, go-to keys, god powers) are each
// bound to up to four key combinations read from "keyboard.txt" ("MoveLeft,A", "ZoomIn,Shift+Up");
// a combination matches only with exactly its modifiers held, so Shift+A and A never both act.
// Lines add bindings and nothing removes them: a reloaded file fills free slots again.
//
// Code in input/keyboard_state.cpp. Application thread only.
#pragma once
#include <cstdint>

// A binding word: the key code in the low 24 bits and the modifier bits; 0 is an empty slot.
using KeyBinding = uint32_t;
constexpr KeyBinding KEY_BINDING_SHIFT = 0x80000000u;
constexpr KeyBinding KEY_BINDING_CTRL = 0x40000000u;
constexpr KeyBinding KEY_BINDING_ALT = 0x20000000u;
constexpr KeyBinding KEY_BINDING_CODE_MASK = 0x00FFFFFFu;

constexpr int KEY_ACTIONS_MAX = 128;
constexpr int KEY_BINDING_SLOTS = 4;
constexpr int KEY_CODE_MAX = 210;  // the system layer's last key code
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

enum KeyAction : int32_t {
  KEY_ACTION_MOVE_LEFT = 0,
  KEY_ACTION_MOVE_RIGHT,
  KEY_ACTION_MOVE_UP,
  KEY_ACTION_MOVE_DOWN,
  KEY_ACTION_ROTATE_LEFT,
  KEY_ACTION_ROTATE_RIGHT,
  KEY_ACTION_ZOOM_IN,
  KEY_ACTION_ZOOM_OUT,
  KEY_ACTION_GO_TO_FIGHT,
  KEY_ACTION_GO_TO_TOTEM,
  KEY_ACTION_GO_TO_BUILD,
  KEY_ACTION_GO_TO_LAST_EVENT,
  KEY_ACTION_GO_HOME,
  KEY_ACTION_OPEN_BOOK,
  KEY_ACTION_GOD_POWER_FIRST,  // GodPowerSculpt; the god power keys run to the last action
  KEY_ACTION_NAMED_COUNT = 28,  // with the god power keys; keyboard_state.cpp checks it against their table
};

// Tunables.
extern float ZoomSpeedKeys;        // zoom per frame of a held zoom key
extern float MAX_WASD_MOVE_SPEED;  // the largest keyboard camera velocity

// Keys count when the system layer reports a keyboard (capability 0 or 1).
void InitKeyboardState();
// Closes (1) or opens (0) the gate; it stays closed without a keyboard.
void SetKeyboardBlocked(int32_t block);
// Held, went down this frame, went up this frame; false while the gate is closed.
bool IsKeyDown(int key);
bool WasKeyPressed(int key);
bool WasKeyReleased(int key);

// A binding of the action is held (or went down) with exactly its modifiers.
bool IsActionDown(int32_t action);
bool WasActionPressed(int32_t action);
// The options screen's name of a named action, or null.
const char* GetKeyActionName(int32_t action);
// "Shift+", "Ctrl+", "Alt+" as set, then the key's name; empty for an empty slot. out holds at least
// 3 x 6 + KEY_NAME_SIZE characters.
void FormatKeyBinding(int32_t action, char* out, int32_t slot);

// Binds a text such as "Ctrl-Left" to the action (-1: the next free action number); the action
// number, or -1 when the key is not named or the action is out of range or full.
int32_t ParseKeyBinding(const char* text, int32_t action);
int32_t AddKeyBinding(int32_t key, bool shift, bool ctrl, bool alt, int32_t action);
int32_t AddKeyBindingNewAction(int32_t key, bool shift, bool ctrl, bool alt);
// The development shortcuts: a binding of its own (modifiers shift, ctrl, alt), matched like the
// named actions; its id, or -1 when the action table is full. Pressed: true on the frame it went down.
int32_t RegisterDebugKey(int32_t key, bool first, bool second, bool third);
bool IsDebugKeyPressed(int32_t id);
// The line handler of "keyboard.txt": "Action,Binding". Lines naming no action or no key, and
// bindings beyond an action's four, are dropped with a log line.
int OnKeyboardFileLine(int lineIndex, const char* line);
// The bindings held, of every action.
int32_t CountKeyBindings();
// With no binding held once the file is read, says so in the log and on standard error (the keys
// would otherwise do nothing without a word); true when it did.
bool ReportMissingKeyBindings();

// The frame's keyboard actions; true when a key acted. Called first by the world input.
bool HandleKeyboardActions();
// The keyboard's camera velocity; a pan by drag stops it.
void GetKeyPanVelocity(float* out);
void StopKeyPanVelocity();
// The camera's go-to services over the fights and the standing abodes, each remembering where it
// left off.
void CameraToNextFight();
void CameraToNextAbode();
