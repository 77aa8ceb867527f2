// The keyboard device: key messages of the main window become the engine's key codes (zyrKey), a
// per-key state that the application polls once a frame, a queue of typed characters, key and
// character callbacks, abstract game keys mapped onto real keys by configuration, and display names.
//
// Key messages arrive on the UI thread; the application reads from its own thread. The state and
// the character queue are guarded by one small lock, so a press that lands while an update
// publishes the frame is never lost and a character is never lost or read twice.
//
// The X11 side: each key symbol maps onto the virtual-key code of the fixed key table (keycodes.cpp),
// and the virtual key onto the key codes it produces.
//
// Settings read: [ZYR] KeyCharDisable, KeyDpadRotWithSur, KeyHasDirnKeys, KeyHasAlphaKeys,
// KeyHasKeypad, KeyAbsGameA ... KeyAbsBSK (and each with the suffix 2, 3, ...).
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

// Key state bits.
enum : uint8_t { KEY_STATE_DOWN = 1, KEY_STATE_PRESSED = 2, KEY_STATE_RELEASED = 4 };

constexpr int KEYBOARD_CHAR_QUEUE = 16;
constexpr int KEYBOARD_ABSTRACT_PAIRS = 16;
// The virtual key of the number pad's Enter (the extended Enter).
constexpr int32_t VK_EXTENDED_ENTER = 65535;

enum : int32_t {
  ZYR_KEYBOARD_HAS_NUMPAD = 0,
  ZYR_KEYBOARD_HAS_ALPHA = 1,
  ZYR_KEYBOARD_HAS_DIRECTION = 2,
  ZYR_KEYBOARD_NUMPAD_ORIENTATION = 3,
  ZYR_KEYBOARD_CHAR_INPUT = 4,
};

// ---- for the main window ------------------------------------------------------------------------

// Refines a key message's virtual key by its key data (extended flag bit 24, scan code in 16..23):
// extended Enter, left or right Shift, Control and Alt.
int32_t keyboardMapVirtualKey(int32_t virtualKey, uint32_t keyData);
// A key went down (also auto-repeat) or up. Unknown virtual keys do nothing.
void keyboardKeyEvent(int32_t virtualKey, bool down);
// One typed character (one UTF-16 unit).
void keyboardCharInput(uint16_t character);
// Focus changes and resume: with sendEvents, every key shown down gets its release; then the states
// and the character queue are cleared.
void keyboardResetKeys(bool sendEvents);
// The state change of one key code (also used by tests that drive codes directly).
void keyboardKeyChange(int32_t code, bool down);

// ---- the key tables (keycodes.cpp) ------------------------------------------------------------------

// The code of a configuration name ("Esc", "A", "F01", "NumPad7" ...), compared with case; 0 when
// no key has that name.
int32_t keyCodeOfName(const char* name);
// The display name of a real key code; "###" for codes without one.
const char* keyDisplayName(int32_t code);
// Up to max codes produced by a virtual key; the number found.
int keyCodesOfVirtualKey(int32_t virtualKey, int32_t* codes, int max);
// The virtual key of an X11 key symbol, 0 when it has none.
int32_t keyVirtualKeyOfKeysym(unsigned long keysym);
// The character a key symbol types (Latin-1 and the Unicode key symbols), 0xFFFF for none.
uint16_t keyCharOfKeysym(unsigned long keysym);
