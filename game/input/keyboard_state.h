// The keyboard's state, the key bindings and the keyboard actions of a frame.
//
// Keys are asked for by the system layer's key codes through a gate that the GUI closes while a text
// field has the focus. Named actions (camera moves, rotation, zoom, go-to keys, god powers) are each
// bound to up to four key combinations read from "keyboard.txt" ("MoveLeft,A", "ZoomIn,Shift+Up");
// a combination matches only with exactly its modifiers held, so Shift+A and A never both act. Keys
// are named by the loader's key display names ("Spc", "NPPlus", "PageUp"); a fifth binding or an
// unknown name is dropped with a log line. Lines add bindings and nothing removes them: a reloaded
// file fills free slots again.
//
// What the other folders use of it (the key codes and keys, the gate, the options screen's names,
// the development shortcuts, the file's line handler) is in frame/keyboard.h.
//
// Code in input/keyboard_state.cpp. Application thread only.
#pragma once
#include <cstdint>

#include "gui/god_power_table.h"

// A binding word: the key code in the low 24 bits and the modifier bits; 0 is an empty slot.
using KeyBinding = uint32_t;
constexpr KeyBinding KEY_BINDING_SHIFT = 0x80000000u;
constexpr KeyBinding KEY_BINDING_CTRL = 0x40000000u;
constexpr KeyBinding KEY_BINDING_ALT = 0x20000000u;
constexpr KeyBinding KEY_BINDING_CODE_MASK = 0x00FFFFFFu;

constexpr int KEY_ACTIONS_MAX = 128;
constexpr int KEY_BINDING_SLOTS = 4;
constexpr int KEY_CODE_MAX = 210;  // the system layer's last key code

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
  KEY_ACTION_NAMED_COUNT = KEY_ACTION_GOD_POWER_FIRST + GOD_POWER_KEY_COUNT,  // a god power key a keyed row
};

// Tunables.
extern float ZoomSpeedKeys;        // zoom per frame of a held zoom key
extern float MAX_WASD_MOVE_SPEED;  // the largest keyboard camera velocity

// Keys count when the system layer reports a keyboard (capability 0 or 1).
void InitKeyboardState();
// Went up this frame; false while the gate is closed (held and went down: frame/keyboard.h).
bool WasKeyReleased(int key);

// A binding of the action is held (or went down) with exactly its modifiers.
bool IsActionDown(int32_t action);
bool WasActionPressed(int32_t action);

// Binds a text such as "Ctrl-Left" to the action (-1: the next free action number); the action
// number, or -1 when the key is not named or the action is out of range or full.
int32_t ParseKeyBinding(const char* text, int32_t action);
int32_t AddKeyBinding(int32_t key, bool shift, bool ctrl, bool alt, int32_t action);
int32_t AddKeyBindingNewAction(int32_t key, bool shift, bool ctrl, bool alt);
// The bindings held, of every action.
int32_t CountKeyBindings();

// The frame's keyboard actions; true when a key acted. Called first by the world input.
bool HandleKeyboardActions();
// The keyboard's camera velocity; a pan by drag stops it.
void GetKeyPanVelocity(float* out);
void StopKeyPanVelocity();
// The camera's go-to services over the fights and the standing abodes, each remembering where it
// left off.
void CameraToNextFight();
void CameraToNextAbode();
