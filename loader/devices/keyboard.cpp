// The keyboard device: see keyboard.h.
#include "keyboard.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

// The subsystem's number for its globals: the zeroing in keyboardStart and keyboardStop must both
// use it.
constexpr int kSubsystemIndex = 5;  // the keyboard's globals id
constexpr int32_t kCodes = zyrKeyCount;  // 0 .. 210
constexpr int32_t kFirstAbstract = 200;
constexpr int32_t kRealCodes = 200;  // 0 .. 199
constexpr uint8_t kHasNumpad = 1, kHasAlpha = 2, kHasDirection = 4;

// One abstract key may fill several pairs, and one real key may serve several abstract keys. A
// pair of two zeros marks a free slot.
struct AbstractPair {
  int32_t abstractKey;
  int32_t code;
};

// Key events change only live, and zyrKeyboardUpdate copies it to snapshot, so the application
// sees one steady state between updates. The characters form a ring: head is the oldest one and
// the next goes to (head + count) % KEYBOARD_CHAR_QUEUE.
struct KeyboardGlobals {
  uint8_t live[kCodes];      // written by key events
  uint8_t snapshot[kCodes];  // read by the application
  AbstractPair pairs[KEYBOARD_ABSTRACT_PAIRS];
  uint16_t chars[KEYBOARD_CHAR_QUEUE];
  uint8_t head;
  uint8_t count;
  uint8_t hasKnown;
  uint8_t hasValue;
  uint8_t dpadRotates;
  uint8_t charInput;
};
KeyboardGlobals g_kb;
bool g_tablesBuilt;  // the platform key tables, kept across restarts until the stop

// Guards the states and the queue between the UI thread and the application's threads. Never held
// while events are raised.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

// Holds g_lock until the end of its scope. The mutex is not recursive, so code holding a Guard
// must not call a function that takes another.
struct Guard {
  Guard() { pthread_mutex_lock(&g_lock); }
  ~Guard() { pthread_mutex_unlock(&g_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

bool started() { return subsystemIsStarted(SUBSYS_KEYBOARD); }

void unavailable() { errorRaise(ZYR_DEV_KEYBOARD, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr); }

struct AbstractDefault {
  const char* key;
  int32_t code;
};
// Abstract keys 200 .. 210 in order.
constexpr AbstractDefault kAbstract[] = {
    {"KeyAbsGameA", zyrKey5},  {"KeyAbsGameB", zyrKey6},  {"KeyAbsGameC", zyrKey8},
    {"KeyAbsGameD", zyrKey9},  {"KeyAbsUp", zyrKeyUp},     {"KeyAbsDown", zyrKeyDown},
    {"KeyAbsLeft", zyrKeyLeft}, {"KeyAbsRight", zyrKeyRight}, {"KeyAbsOk", zyrKeyOk},
    {"KeyAbsASK", zyrKeyLSK},  {"KeyAbsBSK", zyrKeyRSK},
};

// Takes the first free slot; with the table full the pair is dropped. The 11 abstract keys need
// one slot each, which leaves 5 of the 16 for further pairs. An unknown key name arrives as code 0
// and still uses a slot, since abstractKey is not 0.
void storePair(int32_t abstractKey, int32_t code) {
  for (AbstractPair& pair : g_kb.pairs) {
    if (pair.abstractKey == 0 && pair.code == 0) {
      pair = {abstractKey, code};
      return;
    }
  }
}

void loadAbstractKeys() {
  std::memset(g_kb.pairs, 0, sizeof g_kb.pairs);
  // Handsets with their soft keys the other way round swap the two; the device tells.
  const bool swapSoftKeys = zyrDeviceGetInt(11) != 0;
  for (int i = 0; i < static_cast<int>(sizeof kAbstract / sizeof kAbstract[0]); ++i) {
    const int32_t abstractKey = kFirstAbstract + i;
    int32_t fallback = kAbstract[i].code;
    // The swap touches the defaults only: a configured name is taken as written.
    if (swapSoftKeys && abstractKey == zyrKeyAbsASK) fallback = zyrKeyRSK;
    if (swapSoftKeys && abstractKey == zyrKeyAbsBSK) fallback = zyrKeyLSK;
    char value[CONFIG_VALUE_MAX];
    storePair(abstractKey, configFind("ZYR", kAbstract[i].key, value) == 0 ? keyCodeOfName(value) : fallback);
    // Further keys are read as suffix 2, 3 and so on up to the first gap: with KeyAbsOk2 and
    // KeyAbsOk4 set but not KeyAbsOk3, the last is not read.
    for (int n = 2;; ++n) {
      char key[64];
      std::snprintf(key, sizeof key, "%s%d", kAbstract[i].key, n);
      if (configFind("ZYR", key, value) != 0) break;
      storePair(abstractKey, keyCodeOfName(value));
    }
  }
}

// The first real key paired with an abstract key; -1 when no pair holds it.
int32_t firstPairedCode(int32_t abstractKey) {
  for (const AbstractPair& pair : g_kb.pairs)
    if (pair.abstractKey == abstractKey) return pair.code;
  return -1;
}

void raiseKeyEvent(int32_t code, bool down) {
  zyrKeyboardKeyEvent event{code, down ? 1 : 0};
  callbacksEnqueueEvent(ZYR_DEV_KEYBOARD, 0, &event, sizeof event, nullptr, false, nullptr, nullptr);
}

}  // namespace

// ---- subsystem ----------------------------------------------------------------------------------------

int keyboardStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_kb, sizeof g_kb);
  g_kb.charInput = configGetBool("KeyCharDisable", true) ? 0 : 1;
  g_kb.dpadRotates = configGetBool("KeyDpadRotWithSur", false) ? 1 : 0;
  const bool builtNow = !g_tablesBuilt;
  // A start without a stop before it keeps the pairs already loaded, because only keyboardStop
  // clears g_tablesBuilt.
  if (builtNow) {
    g_tablesBuilt = true;
    loadAbstractKeys();
  }
  int32_t* softKeys = deviceSoftKeys();  // properties 17 and 18
  // Two zeros count as not set yet, and any other values stay. The pair becomes 1, 0 when the
  // tables were just built and the first key of zyrKeyAbsASK is zyrKeyLSK, otherwise 0, 1.
  if (softKeys[0] == 0 && softKeys[1] == 0) {
    if (builtNow && firstPairedCode(zyrKeyAbsASK) == zyrKeyLSK) {
      softKeys[1] = 0;
      softKeys[0] = 1;
    } else {
      softKeys[1] = 1;
      softKeys[0] = 0;
    }
  }
  struct Has {
    const char* key;
    uint8_t bit;
  };
  // A setting that is absent leaves its hasKnown bit clear, which zyrKeyboardGetInt reports as 1,
  // so only an explicit 0 denies a group of keys.
  static constexpr Has kHas[] = {
      {"KeyHasDirnKeys", kHasDirection}, {"KeyHasAlphaKeys", kHasAlpha}, {"KeyHasKeypad", kHasNumpad}};
  for (const Has& has : kHas) {
    int value = 0;
    if (configGetIntOut(has.key, &value) == 0) {
      g_kb.hasKnown |= has.bit;
      if (value != 0) g_kb.hasValue |= has.bit;
    }
  }
  return 0;
}

void keyboardStop() {
  g_tablesBuilt = false;
  Guard guard;
  zeroGlobals(kSubsystemIndex, &g_kb, sizeof g_kb);
}

// ---- the window's side ---------------------------------------------------------------------------------

int32_t keyboardMapVirtualKey(int32_t virtualKey, uint32_t keyData) {
  const bool extended = (keyData >> 24) & 1;
  switch (virtualKey) {
    // The separate value lets the key table give the number pad's Enter code 71 instead of 4.
    case 13: return extended ? VK_EXTENDED_ENTER : 13;
    case 16: {
      // The right Shift's scan code is 0x36 on every PC keyboard; the left one's 0x2A.
      const uint32_t scan = (keyData >> 16) & 0xFF;
      return scan == 0x36 ? 161 : 160;
    }
    case 17: return extended ? 163 : 162;
    case 18: return extended ? 165 : 164;
    default: return virtualKey;
  }
}

void keyboardKeyChange(int32_t code, bool down) {
  if (!started() || code < 1 || code >= kCodes) return;
  if (g_kb.dpadRotates && code >= zyrKeyLeft && code <= zyrKeyDown) {
    const int32_t orientation = 0;  // ZYR_KEYBOARD_NUMPAD_ORIENTATION on this platform
    // Turns the key within the four consecutive direction codes; with orientation 0 each keeps its
    // own code.
    code = zyrKeyLeft + ((code - zyrKeyLeft + orientation) % 4);
  }
  // A copy of the pairs, so that the events below can be raised after the lock is released.
  AbstractPair pairs[KEYBOARD_ABSTRACT_PAIRS];
  {
    Guard guard;
    uint8_t& state = g_kb.live[code];
    if (down) {
      if (state & KEY_STATE_DOWN) return;  // auto-repeat
      state |= KEY_STATE_DOWN | KEY_STATE_PRESSED;
    } else {
      if (!(state & KEY_STATE_DOWN)) return;
      // PRESSED stays set beside RELEASED, so a tap between two updates is not lost: down gives 1
      // | 2 = 3, then up gives (3 & ~1) | 4 = 6.
      state = static_cast<uint8_t>((state & ~KEY_STATE_DOWN) | KEY_STATE_RELEASED);
    }
    std::memcpy(pairs, g_kb.pairs, sizeof pairs);
  }
  raiseKeyEvent(code, down);
  for (const AbstractPair& pair : pairs)
    if (pair.code == code && pair.abstractKey != 0) raiseKeyEvent(pair.abstractKey, down);
}

void keyboardKeyEvent(int32_t virtualKey, bool down) {
  if (!started()) return;
  int32_t codes[4];
  const int n = keyCodesOfVirtualKey(virtualKey, codes, 4);
  for (int i = 0; i < n; ++i) {
    // This comes before keyboardKeyChange filters out repeats, so holding a volume key keeps
    // stepping the volume.
    if (down && (codes[i] == zyrKeyVolUp || codes[i] == zyrKeyVolDown)) volumeStep(codes[i] == zyrKeyVolUp);
    keyboardKeyChange(codes[i], down);
  }
}

void keyboardCharInput(uint16_t character) {
  // 0xFFFF stands for no character and is what zyrKeyboardGetChar returns for an empty queue, so
  // it must not be stored.
  if (character == 0xFFFF || !g_kb.charInput) return;
  callbacksEnqueueEvent(ZYR_DEV_KEYBOARD, 1, &character, sizeof character, nullptr, false, nullptr, nullptr);
  Guard guard;
  // A full queue gives up its oldest character. With head 15 and count 16, head becomes 0 and
  // count 15, and the new character goes to (0 + 15) % 16 = 15, the slot just freed.
  if (g_kb.count == KEYBOARD_CHAR_QUEUE) {
    g_kb.head = (g_kb.head + 1) % KEYBOARD_CHAR_QUEUE;
    --g_kb.count;
  }
  g_kb.chars[(g_kb.head + g_kb.count) % KEYBOARD_CHAR_QUEUE] = character;
  ++g_kb.count;
}

void keyboardResetKeys(bool sendEvents) {
  if (!started()) {
    unavailable();
    return;
  }
  if (sendEvents) {
    // Works on a copy because keyboardKeyChange takes the lock itself. Real codes are enough: it
    // also raises the releases of the paired abstract keys.
    uint8_t shown[kRealCodes];
    {
      Guard guard;
      std::memcpy(shown, g_kb.snapshot, sizeof shown);
    }
    for (int32_t code = 0; code < kRealCodes; ++code)
      if (shown[code] & KEY_STATE_DOWN) keyboardKeyChange(code, false);
  }
  Guard guard;
  // This also wipes the RELEASED bits set just above, so the releases reach the application as
  // events and not through polling.
  std::memset(g_kb.live, 0, sizeof g_kb.live);
  std::memset(g_kb.snapshot, 0, sizeof g_kb.snapshot);
  g_kb.head = 0;
  g_kb.count = 0;
}

// ---- entries --------------------------------------------------------------------------------------------

int32_t zyrKeyboardUpdate(void) {
  if (!started()) return 1;
  zyrDeviceCheckQuitRequest();
  Guard guard;
  for (int32_t code = 0; code < kCodes; ++code) {
    // The copy must come before the clearing. A new press, 3, is shown for one update and leaves 1
    // in live, so the next update shows the key as merely held.
    g_kb.snapshot[code] = g_kb.live[code];
    g_kb.live[code] &= static_cast<uint8_t>(~(KEY_STATE_PRESSED | KEY_STATE_RELEASED));
  }
  return 0;
}

int32_t zyrKeyboardGetState(zyrKey key) {
  if (!started()) {
    unavailable();
    return 0;
  }
  if (key < 0 || key >= kCodes) {
    errorRaise(ZYR_DEV_KEYBOARD, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "unknown key: %d", static_cast<int>(key));
    return 0;
  }
  Guard guard;
  if (key < kFirstAbstract) return g_kb.snapshot[key];
  int32_t state = 0;
  // An abstract key's state is the union of its real keys: one held (1) and one just released (4)
  // give 5. Pairs with code 0, from unknown names, are skipped.
  for (const AbstractPair& pair : g_kb.pairs)
    if (pair.abstractKey == key && pair.code > 0 && pair.code < kCodes) state |= g_kb.snapshot[pair.code];
  return state;
}

uint8_t zyrKeyboardAnyKey(void) {
  if (!started()) {
    unavailable();
    return 0;
  }
  Guard guard;
  // The lowest code wins when several keys were pressed in the same update; 0 means none. Codes
  // below 200 fit the 8-bit result.
  for (int32_t code = 0; code < kRealCodes; ++code)
    if (g_kb.snapshot[code] & KEY_STATE_PRESSED) return static_cast<uint8_t>(code);
  return 0;
}

uint16_t zyrKeyboardGetChar(void) {
  Guard guard;
  if (g_kb.count == 0) return 0xFFFF;
  const uint16_t character = g_kb.chars[g_kb.head];
  g_kb.head = (g_kb.head + 1) % KEYBOARD_CHAR_QUEUE;
  --g_kb.count;
  return character;
}

void zyrKeyboardClearState(void) {
  if (!started()) {
    unavailable();
    return;
  }
  Guard guard;
  // No releases are raised here. A key still held counts as up from now on: its next repeat is
  // taken as a new press, and its release without one is ignored.
  std::memset(g_kb.live, 0, sizeof g_kb.live);
  std::memset(g_kb.snapshot, 0, sizeof g_kb.snapshot);
  g_kb.head = 0;
  g_kb.count = 0;
}

int32_t zyrKeyboardGetInt(int32_t property) {
  if (!started()) {
    unavailable();
    return 0;
  }
  auto has = [](uint8_t bit) { return (g_kb.hasKnown & bit) ? ((g_kb.hasValue & bit) ? 1 : 0) : 1; };
  switch (property) {
    case ZYR_KEYBOARD_HAS_NUMPAD: return has(kHasNumpad);
    case ZYR_KEYBOARD_HAS_ALPHA: return has(kHasAlpha);
    case ZYR_KEYBOARD_HAS_DIRECTION: return has(kHasDirection);
    case ZYR_KEYBOARD_NUMPAD_ORIENTATION: return 0;
    case ZYR_KEYBOARD_CHAR_INPUT: return g_kb.charInput;
    default:
      errorRaise(ZYR_DEV_KEYBOARD, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrKeyboardSetInt(int32_t property, int32_t value) {
  if (property != ZYR_KEYBOARD_CHAR_INPUT) {
    errorRaise(ZYR_DEV_KEYBOARD, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  // Unsigned, so that a negative value is refused like any other above 1.
  if (static_cast<uint32_t>(value) > 1) {
    errorRaise(ZYR_DEV_KEYBOARD, ZYR_ERR_PARAM, ZYR_PRI_FAILURE,
               "Keyboard character input can only be set to on (1) or off (0)");
    return 1;
  }
  // Turning input off stops both the events and the queueing of new characters; those already
  // queued can still be read.
  g_kb.charInput = static_cast<uint8_t>(value);
  return 0;
}

// The buffer's size is not checked: the caller provides room for the name, plus one byte when
// terminate is set.
int32_t zyrKeyboardGetDisplayName(char* buffer, zyrKey key, int32_t terminate) {
  if (!buffer) return 1;
  // Negative keys become code 0, which has no table row and so displays "###".
  int32_t code = key < 0 ? 0 : key;
  if (code >= kFirstAbstract && code < kCodes) {
    Guard guard;
    code = firstPairedCode(code);
    // An abstract key with no pair, or whose first pair has an unknown name, fails here with the
    // buffer untouched.
    if (code <= 0) return 1;
  }
  const char* name = keyDisplayName(code);
  const size_t length = std::strlen(name);
  std::memcpy(buffer, name, length);
  if (terminate) buffer[length] = 0;
  return 0;
}
