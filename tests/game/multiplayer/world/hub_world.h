// The devices the hub, the prompts and the match state talk to, as recording stand-ins bound over the
// test world's table: the sound extension (posted events), the OS-exec extension (the addresses it
// is asked to open) and the keyboard (a character queue the test fills, the character-input
// switch).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/menu_state.h"
#include "qxcrt/bind.h"
#include "qxcrt/extensions.h"
#include "sound/sound_slots.h"
#include "support/test_table.h"

namespace hubtest {

struct Devices {
  std::vector<uint32_t> soundEvents;
  std::vector<std::string> opened;
  std::deque<uint16_t> chars;
  std::vector<std::pair<int32_t, int32_t>> keyboardInts;
};
inline Devices* g_devices = nullptr;

inline int32_t soundOk() { return 0; }
inline uint32_t soundPost(uint32_t event, uint32_t) {
  g_devices->soundEvents.push_back(event);
  return 1;
}
inline int32_t osExecute(const char* command, int32_t exitAfterwards) {
  g_devices->opened.push_back(std::string(command) + (exitAfterwards ? " (exit)" : ""));
  return 0;
}
inline int32_t offerExtensions(uint32_t hash, void* target, uint32_t size) {
  if (hash == zyrHashNameFolded("zyrOSExec") && size >= sizeof(zyrFn)) {
    static_cast<zyrFn*>(target)[0] = reinterpret_cast<zyrFn>(&osExecute);
    return 0;
  }
  if (hash != SOUND_EXTENSION_ID || size > SOUND_SLOT_COUNT * sizeof(zyrFn)) return 1;
  zyrFn slots[SOUND_SLOT_COUNT];
  for (zyrFn& s : slots) s = reinterpret_cast<zyrFn>(&soundOk);
  slots[SOUND_SLOT_POST_EVENT] = reinterpret_cast<zyrFn>(&soundPost);
  if (target) std::memcpy(target, slots, size);
  return 0;
}
inline uint16_t keyboardGetChar() {
  if (g_devices->chars.empty()) return KEYBOARD_NO_CHAR;
  const uint16_t c = g_devices->chars.front();
  g_devices->chars.pop_front();
  return c;
}
inline int32_t keyboardSetInt(int32_t property, int32_t value) {
  g_devices->keyboardInts.emplace_back(property, value);
  return 0;
}

// Binds the stand-ins for the life of the object.
class DeviceScope {
 public:
  DeviceScope() {
    g_devices = &devices;
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &offerExtensions)
        .set("zyrKeyboardGetChar", &keyboardGetChar)
        .set("zyrKeyboardSetInt", &keyboardSetInt);
    EXPECT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    QxCrtExtensionsReset();
  }
  ~DeviceScope() { g_devices = nullptr; }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

  int posted(uint32_t event) const {
    int n = 0;
    for (uint32_t e : devices.soundEvents) n += e == event;
    return n;
  }
  void type(const std::string& text) {
    for (unsigned char c : text) devices.chars.push_back(c);
  }

  Devices devices;
};

}  // namespace hubtest
