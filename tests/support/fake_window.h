// The loader's window extension as a fake display for game tests: the display modes a test
// chooses, and a record of what the game asked of the window (sizes, the full-screen mode, the
// title). offerExtension answers the game's look-up of "zyrWindow"; other extensions get 1.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qxcrt/bind.h"
#include "qxcrt/extensions.h"
#include "zyr/zyr_types.h"

namespace testsupport {

struct FakeWindow {
  std::vector<zyrWindowDisplayMode> modes;
  int listCalls = 0;
  int width = 0, height = 0;               // the last size the window was given
  std::vector<std::pair<int, int>> sizes;  // every size, in order
  zyrWindowDisplayMode fullscreen{};
  int fullscreenCalls = 0;
  std::string title;

  static FakeWindow& current() {
    static FakeWindow window;
    return window;
  }
  // Starts afresh with the modes.
  static void offer(std::vector<zyrWindowDisplayMode> modes) {
    current() = FakeWindow{};
    current().modes = std::move(modes);
  }

  static int32_t getModes(zyrWindowDisplayMode* buffer, int32_t* count) {
    FakeWindow& w = current();
    ++w.listCalls;
    if (!buffer) {
      *count = static_cast<int32_t>(w.modes.size());
      return 0;
    }
    int32_t n = 0;
    for (; n < *count && n < static_cast<int32_t>(w.modes.size()); ++n) buffer[n] = w.modes[n];
    *count = n;
    return 0;
  }
  static int32_t setFullscreen(const zyrWindowDisplayMode* mode) {
    current().fullscreen = *mode;
    ++current().fullscreenCalls;
    return 0;
  }
  static int32_t setSize(int32_t width, int32_t height) {
    current().width = width;
    current().height = height;
    current().sizes.emplace_back(width, height);
    return 0;
  }
  static int32_t setTitle(const char* text) {
    current().title = text;
    return 0;
  }
  static bool isWindowExtension(uint32_t hash) { return hash == zyrHashNameFolded("zyrWindow"); }
  static int32_t offerExtension(uint32_t hash, void* target, uint32_t size) {
    constexpr uint32_t kSlots = 14;
    if (!isWindowExtension(hash) || size < kSlots * sizeof(zyrFn)) return 1;
    auto* slots = static_cast<zyrFn*>(target);
    slots[6] = reinterpret_cast<zyrFn>(&getModes);
    slots[8] = reinterpret_cast<zyrFn>(&setFullscreen);
    slots[9] = reinterpret_cast<zyrFn>(&setSize);
    slots[12] = reinterpret_cast<zyrFn>(&setTitle);
    return 0;
  }
};

inline zyrWindowDisplayMode DisplayMode(int width, int height) { return zyrWindowDisplayMode{width, height, 32, 60, 0}; }

}  // namespace testsupport
