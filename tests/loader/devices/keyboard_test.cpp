// The keyboard: the X11 key symbols and the key table, press, down and release across updates,
// abstract keys from configuration, the character queue (also under a writer and a reader running
// at once), key and character callbacks, display names, and the errors of a stopped device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "device.h"
#include "entries.h"
#include "devices/keyboard.h"
#include "window_support.h"

namespace {

using testsupport::DeviceWorld;

// Goes the whole way from an X key symbol through the virtual key to the key code. Just one code
// is a good answer; otherwise the result is minus the count, so no code gives 0 and two codes give
// -2, which no expected value matches.
int32_t codeOfKeysym(unsigned long keysym) {
  int32_t codes[4] = {};
  const int n = keyCodesOfVirtualKey(keyVirtualKeyOfKeysym(keysym), codes, 4);
  return n == 1 ? codes[0] : -n;
}

struct SymCase {
  const char* name;
  unsigned long keysym;
  int32_t code;
};

class KeysymTable : public ::testing::TestWithParam<SymCase> {};

TEST_P(KeysymTable, MapsOntoTheKeyCode) { EXPECT_EQ(codeOfKeysym(GetParam().keysym), GetParam().code); }

// Pairs that differ in X may share a code: the keypad's 7 is the same key with and without Num
// Lock. Others that look alike must stay apart, such as the two Enter keys and the left and right
// modifiers. A symbol without a key gives 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysymTable,
    ::testing::Values(SymCase{"LowerA", XK_a, zyrKeyA}, SymCase{"UpperZ", XK_Z, zyrKeyZ},
                      SymCase{"Digit0", XK_0, zyrKey0}, SymCase{"Digit9", XK_9, zyrKey9},
                      SymCase{"F1", XK_F1, zyrKeyF1}, SymCase{"F10", XK_F10, zyrKeyF10},
                      SymCase{"F11", XK_F11, zyrKeyF11}, SymCase{"F12", XK_F12, zyrKeyF12},
                      SymCase{"KeypadDigit", XK_KP_7, zyrKeyNumPad7},
                      SymCase{"KeypadWithoutNumLock", XK_KP_Home, zyrKeyNumPad7},
                      SymCase{"KeypadPlus", XK_KP_Add, zyrKeyNumPadPlus},
                      SymCase{"KeypadMinus", XK_KP_Subtract, zyrKeyNumPadMinus},
                      SymCase{"KeypadStar", XK_KP_Multiply, zyrKeyStar},
                      SymCase{"KeypadEnter", XK_KP_Enter, zyrKeyNumPadEnter},
                      SymCase{"Enter", XK_Return, zyrKeyEnter}, SymCase{"LeftShift", XK_Shift_L, zyrKeyShift},
                      SymCase{"RightShift", XK_Shift_R, zyrKeyRShift},
                      SymCase{"LeftControl", XK_Control_L, zyrKeyControl},
                      SymCase{"RightControl", XK_Control_R, zyrKeyRControl},
                      SymCase{"LeftAlt", XK_Alt_L, zyrKeyAlt}, SymCase{"RightAlt", XK_Alt_R, zyrKeyRAlt},
                      SymCase{"Escape", XK_Escape, zyrKeyEsc}, SymCase{"Space", XK_space, zyrKeySpace},
                      SymCase{"ArrowLeft", XK_Left, zyrKeyLeft}, SymCase{"ArrowDown", XK_Down, zyrKeyDown},
                      SymCase{"PcEnd", XK_End, zyrKeyPcEnd}, SymCase{"PcHome", XK_Home, zyrKeyHome},
                      SymCase{"Hash", XK_numbersign, zyrKeyHash}, SymCase{"Minus", XK_minus, zyrKeyMinus},
                      SymCase{"VolumeUp", XF86XK_AudioRaiseVolume, zyrKeyVolUp},
                      SymCase{"Unknown", XK_Hyper_L, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTable, NamesAndDisplayNames) {
  struct NameCase {
    const char* name;
    int32_t code;
  };
  // A single letter is taken in either case, but longer names are exact, so "esc" gives 0. A
  // leading zero may be written: "F01" is 49, and "F9" is 49 + 8 = 57. Number 0 is no key, so
  // "F00" gives 0, the answer for every unknown name here.
  const NameCase names[] = {{"Esc", 1},        {"A", 23},          {"a", 23},         {"z", 48},
                            {"F01", 49},       {"F9", 57},         {"F10", 58},       {"NumPad05", 64},
                            {"NumPad9", 68},   {"Button01", 89},   {"Button8", 96},   {"End", 87},
                            {"Home", 119},     {"Comma", 104},     {"esc", 0},        {"F00", 0},
                            {"Nonsense", 0},   {"", 0}};
  for (const NameCase& c : names) EXPECT_EQ(keyCodeOfName(c.name), c.code) << c.name;
  EXPECT_STREQ(keyDisplayName(zyrKeyNumPad3), "NP3");
  EXPECT_STREQ(keyDisplayName(zyrKeyButton2), "BT2");
  EXPECT_STREQ(keyDisplayName(zyrKeyPcEnd), "End");
  EXPECT_STREQ(keyDisplayName(zyrKeyBackslash), "\\");
  EXPECT_STREQ(keyDisplayName(zyrKeyAt), "@");
  // Codes that have no name of their own get this text and not a null pointer.
  EXPECT_STREQ(keyDisplayName(129), "###");
  EXPECT_STREQ(keyDisplayName(7), "###");
}

// The second argument is laid out like the key data of a Windows key message: the scan code from
// bit 16 and the extended flag in bit 24. Shift (16) is split by scan code, 0x2A for left and 0x36
// for right; Control (17), Alt (18) and Enter (13) are split by the flag. Other keys, such as 65,
// ignore it.
TEST(KeyTable, RefinesVirtualKeysByTheirKeyData) {
  EXPECT_EQ(keyboardMapVirtualKey(13, 0), 13);
  EXPECT_EQ(keyboardMapVirtualKey(13, 1u << 24), VK_EXTENDED_ENTER);
  EXPECT_EQ(keyboardMapVirtualKey(16, 0x2Au << 16), 160);
  EXPECT_EQ(keyboardMapVirtualKey(16, 0x36u << 16), 161);
  EXPECT_EQ(keyboardMapVirtualKey(17, 0), 162);
  EXPECT_EQ(keyboardMapVirtualKey(17, 1u << 24), 163);
  EXPECT_EQ(keyboardMapVirtualKey(18, 1u << 24), 165);
  EXPECT_EQ(keyboardMapVirtualKey(65, 1u << 24), 65);
}

TEST(KeyTable, CharactersOfKeySymbols) {
  EXPECT_EQ(keyCharOfKeysym(XK_a), 'a');
  EXPECT_EQ(keyCharOfKeysym(XK_eacute), 0xE9);
  // A Unicode key symbol is 0x01000000 plus the code point, so this one is U+20AC. The next is
  // U+1F600, which does not fit in 16 bits.
  EXPECT_EQ(keyCharOfKeysym(0x010020AC), 0x20AC) << "a Unicode key symbol";
  EXPECT_EQ(keyCharOfKeysym(0x0101F600), 0xFFFD) << "beyond one UTF-16 unit: the replacement character";
  EXPECT_EQ(keyCharOfKeysym(XK_scaron), 0xFFFD) << "an older character set's symbol";
  EXPECT_EQ(keyCharOfKeysym(XK_Return), 13);
  EXPECT_EQ(keyCharOfKeysym(XK_KP_5), '5');
  // The value for no character is also what zyrKeyboardGetChar returns for an empty queue.
  EXPECT_EQ(keyCharOfKeysym(XK_Shift_L), 0xFFFF);
}

// ---- the device -----------------------------------------------------------------------------------

struct KeyLog {
  // The key code first, then 1 for a press or 0 for a release.
  std::vector<std::pair<int32_t, int32_t>> keys;
  std::vector<uint16_t> chars;
};

// The callbacks copy what they need out of the event at once and reach the log through the user
// pointer given at registration, so the log must live until the last delivery of the test.
int32_t logKey(void* data, void* user) {
  const auto* event = static_cast<zyrKeyboardKeyEvent*>(data);
  static_cast<KeyLog*>(user)->keys.emplace_back(event->key, event->pressed);
  return 0;
}

int32_t logChar(void* data, void* user) {
  static_cast<KeyLog*>(user)->chars.push_back(*static_cast<uint16_t*>(data));
  return 0;
}

// The device is started by each test and not in SetUp, because it takes its settings at the start:
// every call of set has to come before start.
class Keyboard : public DeviceWorld {
 protected:
  void start() { startDevices(SUBSYS_KEYBOARD); }
  // The cast lets a test ask for codes outside the key enumeration, such as 211 or -1.
  static int state(int32_t key) { return zyrKeyboardGetState(static_cast<zyrKey>(key)); }
};

TEST_F(Keyboard, PressDownAndReleaseEachShowInOneFrame) {
  start();
  // Events are collected as they come and turn into a state at the next update. The pressed and
  // released bits last for one update, while the down bit stays as long as the key is held.
  keyboardKeyEvent(65, true);  // A
  ASSERT_EQ(zyrKeyboardUpdate(), 0);
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  keyboardKeyEvent(65, true);  // auto-repeat
  keyboardKeyEvent(65, true);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_DOWN) << "repeats change nothing";
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_DOWN);
  keyboardKeyEvent(65, false);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_RELEASED);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), 0);
  // A tap between two updates shows pressed and released in one frame, and a release of a key that
  // is not down changes nothing.
  keyboardKeyEvent(66, true);
  keyboardKeyEvent(66, false);
  keyboardKeyEvent(67, false);
  zyrKeyboardUpdate();
  // The down bit is missing, as the key was up again by the time of the update.
  EXPECT_EQ(state(zyrKeyB), KEY_STATE_PRESSED | KEY_STATE_RELEASED);
  EXPECT_EQ(state(zyrKeyC), 0);
  // B is no longer held, but its press in this frame is enough to be found.
  EXPECT_EQ(zyrKeyboardAnyKey(), zyrKeyB);
}

TEST_F(Keyboard, LeftAndRightModifiersAndTheTwoEntersStayApart) {
  start();
  // Virtual keys in the same order as the key codes checked below: left and right Shift, Control
  // and Alt, then the two Enters.
  const int32_t vks[] = {160, 161, 162, 163, 164, 165, 13, VK_EXTENDED_ENTER};
  for (int32_t vk : vks) keyboardKeyEvent(vk, true);
  zyrKeyboardUpdate();
  for (int32_t code : {zyrKeyShift, zyrKeyRShift, zyrKeyControl, zyrKeyRControl, zyrKeyAlt, zyrKeyRAlt,
                       zyrKeyEnter, zyrKeyNumPadEnter})
    EXPECT_EQ(state(code) & KEY_STATE_DOWN, KEY_STATE_DOWN) << code;
  // Letting go of the right Shift must not touch the left one, which stays down without being
  // pressed anew.
  keyboardKeyEvent(161, false);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyRShift), KEY_STATE_RELEASED);
  EXPECT_EQ(state(zyrKeyShift), KEY_STATE_DOWN);
}

TEST_F(Keyboard, EventsGoToTheRegisteredThreadAndAbstractKeysFollowTheirRealKeys) {
  start();
  KeyLog log;
  ASSERT_EQ(zyrKeyboardRegister(0, logKey, &log), 0);
  keyboardKeyEvent(38, true);  // Up: abstract 204 by default
  // A repeat while the key is held adds no event, so three calls make four entries: a press and a
  // release, each for the real key and then for its abstract key.
  keyboardKeyEvent(38, true);
  keyboardKeyEvent(38, false);
  EXPECT_TRUE(log.keys.empty()) << "delivered in the thread's next yield";
  // No zyrKeyboardUpdate is needed for this; the callbacks have a queue of their own.
  callbacksDeliverQueued();
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {zyrKeyUp, 1}, {zyrKeyAbsUp, 1}, {zyrKeyUp, 0}, {zyrKeyAbsUp, 0}};
  EXPECT_EQ(log.keys, expected);
}

TEST_F(Keyboard, TwoRealKeysOnOneAbstractKey) {
  set("KeyAbsOk", "Space");
  set("KeyAbsOk2", "Enter");
  set("KeyAbsGameA", "NoSuchKey");
  start();
  // Enter alone presses the abstract key, through the second of its two settings.
  keyboardKeyEvent(13, true);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyAbsOk), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  // Space goes down and Enter up within one frame. Both changes show, and the down bit stays
  // because Space still holds the abstract key.
  keyboardKeyEvent(32, true);
  keyboardKeyEvent(13, false);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyAbsOk), KEY_STATE_DOWN | KEY_STATE_PRESSED | KEY_STATE_RELEASED)
      << "down while either is down";
  keyboardKeyEvent(32, false);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyAbsOk), KEY_STATE_RELEASED);

  char name[16];
  // The filling makes every byte visible that the call writes, or leaves alone.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, zyrKeyAbsOk, 1), 0);
  EXPECT_STREQ(name, "Spc") << "the first pair names it";
  // An unknown name maps the abstract key to code 0: it never fires and has no name.
  keyboardKeyEvent(53, true);  // "5", the default it replaced
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyAbsGameA), 0);
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, zyrKeyAbsGameA, 1), 1);
  EXPECT_EQ(name[0], 'x') << "nothing written";
}

TEST_F(Keyboard, DisplayNamesAreTerminatedOnlyWhenAsked) {
  start();
  char name[16];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, zyrKeyF12, 0), 0);
  // Three characters and then the filling: with 0 as the last argument no terminator is added, and
  // the caller has to know the length.
  EXPECT_EQ(std::string(name, 4), "F12x");
  // A code outside the table still succeeds and gives "###", unlike an abstract key mapped to
  // nothing, which returns 1 and leaves the buffer as it was.
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, static_cast<zyrKey>(-4), 1), 0);
  EXPECT_STREQ(name, "###");
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, static_cast<zyrKey>(500), 1), 0);
  EXPECT_STREQ(name, "###");
  // An abstract key shows the name of the real key it is mapped to.
  EXPECT_EQ(zyrKeyboardGetDisplayName(name, zyrKeyAbsLeft, 1), 0);
  EXPECT_STREQ(name, "Left");
  EXPECT_EQ(zyrKeyboardGetDisplayName(nullptr, zyrKeyA, 1), 1) << "no buffer, nothing written";
}

TEST_F(Keyboard, TheSeventeenthCharacterDropsTheOldestAndAnEmptyQueueGivesFFFF) {
  set("KeyCharDisable", "0");
  start();
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
  // Seventeen characters, 'a' to 'q', go into a queue of 16. The 'a' is lost, and 'b' to 'q' come
  // out in order.
  for (uint16_t c = 'a'; c < 'a' + 17; ++c) keyboardCharInput(c);
  for (uint16_t c = 'b'; c < 'a' + 17; ++c) EXPECT_EQ(zyrKeyboardGetChar(), c);
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
  zyrKeyboardUpdate();
  // If it were queued, a reader could not tell it from an empty queue and would stop too early.
  keyboardCharInput(0xFFFF);
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF) << "0xFFFF is no character";
  keyboardCharInput('q');
  // Clearing the state empties the character queue too, not only the keys.
  zyrKeyboardClearState();
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
}

TEST_F(Keyboard, CharacterInputStartsOffAndTakesOnlyZeroOrOne) {
  start();
  // Thrown away because character input is still off.
  keyboardCharInput('x');
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
  EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_CHAR_INPUT), 0);
  std::string text;
  // Both neighbours of the allowed range are tried. Each must return 1, record the parameter error
  // and leave the old value in place.
  for (int32_t bad : {2, -1}) {
    EXPECT_EQ(zyrKeyboardSetInt(ZYR_KEYBOARD_CHAR_INPUT, bad), 1);
    EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD, &text), ZYR_ERR_PARAM);
    EXPECT_THAT(text, ::testing::EndsWith(" - Keyboard character input can only be set to on (1) or off (0)"));
    EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_CHAR_INPUT), 0) << "a refused value changes nothing";
  }
  ASSERT_EQ(zyrKeyboardSetInt(ZYR_KEYBOARD_CHAR_INPUT, 1), 0);
  KeyLog log;
  // Registration number 1 is for characters and 0 for keys.
  ASSERT_EQ(zyrKeyboardRegister(1, logChar, &log), 0);
  // One character goes both ways: into the queue for zyrKeyboardGetChar and to the registered
  // callback.
  keyboardCharInput(0x20AC);
  EXPECT_EQ(zyrKeyboardGetChar(), 0x20AC);
  callbacksDeliverQueued();
  EXPECT_EQ(log.chars, std::vector<uint16_t>{0x20AC});
  // This property can be read but not set.
  EXPECT_EQ(zyrKeyboardSetInt(ZYR_KEYBOARD_HAS_ALPHA, 1), 1);
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD), ZYR_ERR_PARAM);
}

// The window's thread types while the application's reads: every character arrives once, in order.
TEST_F(Keyboard, CharactersCrossThreadsWithoutLossOrDoubling) {
  set("KeyCharDisable", "0");
  start();
  // Well below 0xFFF0, so the values sent are simply 0 to 4999, all different. The remainder keeps
  // 0xFFFF out should the count ever be raised.
  constexpr int kCount = 5000;
  std::atomic<int> consumed{0};
  std::atomic<bool> readerDone{false};
  // The writer waits while 12 or more characters are not yet counted as read, so at most 12 are
  // outstanding, below the 16 that fit. The reader raises its count only after taking a character,
  // so the writer can think the queue fuller than it is, but not emptier.
  std::thread writer([&] {
    for (int i = 0; i < kCount && !readerDone.load(); ++i) {
      // Stay within the queue's 16 so that nothing is dropped by design.
      while (i - consumed.load() >= 12 && !readerDone.load()) std::this_thread::yield();
      keyboardCharInput(static_cast<uint16_t>(i % 0xFFF0));
    }
  });
  std::vector<uint16_t> seen;
  seen.reserve(kCount);
  const auto started = testsupport::Clock::now();
  // The time limit ends the loop if a character is lost, which would otherwise leave it waiting
  // for ever.
  while (static_cast<int>(seen.size()) < kCount && testsupport::msSince(started) < 60000) {
    const uint16_t c = zyrKeyboardGetChar();
    if (c == 0xFFFF) continue;
    seen.push_back(c);
    consumed.store(static_cast<int>(seen.size()));
  }
  // Set before the join: after a timeout the writer may be waiting for a reader that has stopped,
  // and this lets it leave.
  readerDone = true;
  writer.join();
  ASSERT_EQ(static_cast<int>(seen.size()), kCount);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i % 0xFFF0) << "at " << i;
  // Nothing may be left over; a character delivered twice would show here or in the order above.
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
}

TEST_F(Keyboard, ResetReleasesWhatTheApplicationSawDown) {
  start();
  KeyLog log;
  ASSERT_EQ(zyrKeyboardRegister(0, logKey, &log), 0);
  keyboardKeyEvent(87, true);  // W, seen down
  zyrKeyboardUpdate();
  keyboardKeyEvent(88, true);  // X, not yet seen
  callbacksDeliverQueued();
  // Drops the two presses already delivered, so that the log holds only what the reset itself
  // causes.
  log.keys.clear();
  keyboardResetKeys(true);
  callbacksDeliverQueued();
  const std::vector<std::pair<int32_t, int32_t>> expected = {{zyrKeyW, 0}};
  // W was shown as down by an update and so gets a release event. X was not, and is forgotten
  // without one, although its press had reached the callback.
  EXPECT_EQ(log.keys, expected);
  zyrKeyboardUpdate();
  // The reset leaves no released bit behind for the next update.
  EXPECT_EQ(state(zyrKeyW), 0);
  EXPECT_EQ(state(zyrKeyX), 0);
  keyboardKeyEvent(88, true);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyX), KEY_STATE_DOWN | KEY_STATE_PRESSED) << "a cleared key goes down again";
}

TEST_F(Keyboard, AVolumeKeyStepsTheVolumeBeforeItsKeyEvent) {
  start();
  std::vector<int> order;
  // Callbacks are plain function pointers, so these are static functions that write to the shared
  // list through the user pointer: 1 for the volume step, 2 for the key.
  struct Recorder {
    static int32_t volume(void*, void* user) {
      static_cast<std::vector<int>*>(user)->push_back(1);
      return 0;
    }
    static int32_t key(void* data, void* user) {
      if (static_cast<zyrKeyboardKeyEvent*>(data)->key == zyrKeyVolUp) static_cast<std::vector<int>*>(user)->push_back(2);
      return 0;
    }
  };
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_VOLUME_UP, Recorder::volume, &order), 0);
  ASSERT_EQ(zyrKeyboardRegister(0, Recorder::key, &order), 0);
  keyboardKeyEvent(keyVirtualKeyOfKeysym(XF86XK_AudioRaiseVolume), true);
  callbacksDeliverQueued();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(Keyboard, HasPropertiesFollowTheirSettings) {
  set("KeyHasKeypad", "0");
  set("KeyHasDirnKeys", "1");
  start();
  EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_HAS_NUMPAD), 0);
  EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_HAS_DIRECTION), 1);
  EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_HAS_ALPHA), 1) << "absent: 1";
  EXPECT_EQ(zyrKeyboardGetInt(ZYR_KEYBOARD_NUMPAD_ORIENTATION), 0);
  // For a property that does not exist the answer is -1 and not 0, since 0 is a proper value.
  EXPECT_EQ(zyrKeyboardGetInt(9), -1);
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD), ZYR_ERR_PARAM);
}

TEST_F(Keyboard, BadKeysAndAStoppedDeviceAreReported) {
  start();
  std::string text;
  // The state of an unknown key is 0, the same as that of a key at rest; only the recorded error
  // tells them apart.
  EXPECT_EQ(state(211), 0);
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD, &text), ZYR_ERR_PARAM);
  EXPECT_THAT(text, ::testing::EndsWith(" - unknown key: 211"));
  EXPECT_EQ(state(-1), 0);
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD, &text), ZYR_ERR_PARAM);
  EXPECT_THAT(text, ::testing::EndsWith(" - unknown key: -1"));

  // Stops the keyboard alone, so that errors can still be recorded and read.
  subsystemsStop(SUBSYS_KEYBOARD);
  EXPECT_EQ(zyrKeyboardUpdate(), 1);
  keyboardKeyEvent(65, true);  // dropped silently
  // The plus sign turns each lambda into a plain function pointer, which gives the three one
  // common type to loop over.
  for (auto call : {+[] { return zyrKeyboardGetState(zyrKeyA); }, +[] { return int32_t(zyrKeyboardAnyKey()); },
                    +[] { return zyrKeyboardGetInt(0); }}) {
    // Takes away the error of the previous call, so that each call has to record its own.
    errorGet(ZYR_DEV_KEYBOARD);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD), ZYR_ERR_UNAVAIL);
  }
  errorGet(ZYR_DEV_KEYBOARD);
  zyrKeyboardClearState();
  EXPECT_EQ(errorOf(ZYR_DEV_KEYBOARD), ZYR_ERR_UNAVAIL);
  start();
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), 0) << "a key sent while stopped never arrives";
}

TEST_F(Keyboard, SoftKeyPositionsFollowTheAbstractSoftKey) {
  // Set to 0 first, so that the 1 found afterwards must come from the start of the device.
  deviceSoftKeys()[0] = deviceSoftKeys()[1] = 0;
  start();
  EXPECT_EQ(deviceSoftKeys()[0], 1) << "ASK on the left soft key";
  EXPECT_EQ(deviceSoftKeys()[1], 0);
}

}  // namespace

// ---- through the X server --------------------------------------------------------------------------

namespace {

// The same device fed by a real window: keys go through the X server and the window's thread
// before they reach the keyboard. Each step ends with a sync, so an update sees all that was sent
// before it.
class KeyboardOnX : public Keyboard {
 protected:
  // Returns false if there is no display or no second connection, and the test then skips. The
  // window comes before the device, and the focus last, because it needs a window that is shown.
  bool setUpWindow() {
    set("KeyCharDisable", "0");
    if (!startUiWithDisplay()) return false;
    EXPECT_EQ(windowCreateAndShow(), 0);
    start();
    peer_ = std::make_unique<testsupport::Peer>();
    if (!*peer_) return false;
    windowSetActiveChild(windowChildCreate(WINDOW_CHILD_GL), nullptr);
    // Keys made by XTest go to the window with the focus, so without this line they would not
    // reach the main window.
    XSetInputFocus(peer_->get(), windowMainId(), RevertToParent, CurrentTime);
    sync();
    return true;
  }
  void key(unsigned long keysym, bool down) {
    // XTest acts like the real keyboard, so the server keeps track of held modifiers and puts them
    // into later key events.
    XTestFakeKeyEvent(peer_->get(), XKeysymToKeycode(peer_->get(), keysym), down ? True : False, CurrentTime);
    sync();
  }
  // A key event sent to the window as another client would send it.
  XEvent sent(unsigned long keysym, int type, Time time) {
    // Unlike a key made by XTest, this event carries a time stamp of the test's choosing, which
    // the repeat test depends on.
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = peer_->get();
    e.xkey.window = windowMainId();
    e.xkey.root = DefaultRootWindow(peer_->get());
    e.xkey.time = time;
    e.xkey.keycode = XKeysymToKeycode(peer_->get(), keysym);
    e.xkey.same_screen = True;
    return e;
  }
  void sync() { peer_->syncWithUi(); }
  // Empties the queue as it reads, so a second call returns only what was typed since.
  std::vector<uint16_t> typed() {
    std::vector<uint16_t> chars;
    for (uint16_t c; (c = zyrKeyboardGetChar()) != 0xFFFF;) chars.push_back(c);
    return chars;
  }
  std::unique_ptr<testsupport::Peer> peer_;
};

TEST_F(KeyboardOnX, KeysAndCharactersArriveThroughTheWindow) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  key(XK_a, true);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  key(XK_a, false);
  // Held while B is typed, so the character is a capital although the key code is the same. Only
  // the right Shift may show as down.
  key(XK_Shift_R, true);
  key(XK_b, true);
  key(XK_b, false);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyA), KEY_STATE_RELEASED);
  EXPECT_EQ(state(zyrKeyRShift), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  EXPECT_EQ(state(zyrKeyShift), 0);
  key(XK_Shift_R, false);
  key(XK_KP_Enter, true);
  key(XK_Return, true);
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyNumPadEnter), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  EXPECT_EQ(state(zyrKeyEnter), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  key(XK_KP_Enter, false);
  key(XK_Return, false);
  // Four characters from six keys: Shift types nothing, and both Enter keys give 13.
  EXPECT_EQ(typed(), (std::vector<uint16_t>{'a', 'B', 13, 13}));
}

TEST_F(KeyboardOnX, AutoRepeatKeepsTheKeyDownAndTypesAgain) {
  if (!setUpWindow()) GTEST_SKIP() << "no display";
  Display* p = peer_->get();
  XEvent press = sent(XK_g, KeyPress, 1000);
  ASSERT_TRUE(XSendEvent(p, windowMainId(), False, KeyPressMask, &press));
  sync();
  zyrKeyboardUpdate();
  ASSERT_EQ(state(zyrKeyG), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  // What a repeating key sends: a release and a press with one time stamp.
  for (Time t : {1500, 1530}) {
    // The release and the press share one time stamp, which marks the pair as a repeat, so the
    // release must not reach the key's state.
    XEvent release = sent(XK_g, KeyRelease, t), again = sent(XK_g, KeyPress, t);
    XSendEvent(p, windowMainId(), False, KeyReleaseMask, &release);
    XSendEvent(p, windowMainId(), False, KeyPressMask, &again);
  }
  sync();
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyG), KEY_STATE_DOWN) << "neither released nor pressed again";
  // No press with the same time follows this release, so it counts as a real one.
  XEvent up = sent(XK_g, KeyRelease, 1600);
  XSendEvent(p, windowMainId(), False, KeyReleaseMask, &up);
  sync();
  zyrKeyboardUpdate();
  EXPECT_EQ(state(zyrKeyG), KEY_STATE_RELEASED);
  // One character for the first press and one for each of the two repeats: a repeat types again
  // although the key's state does not change.
  EXPECT_EQ(typed(), (std::vector<uint16_t>{'g', 'g', 'g'}));
}

}  // namespace
