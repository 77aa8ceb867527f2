// The menus' tests: the GUI's test world with a fake display (the window extension with the modes a
// test chooses, recording size and full-screen changes), a keyboard whose character queue the test
// fills, and the menu panel open on a 1,280 x 720 screen. Pointer events are fed as the world input
// hands them over: (x, y, kind, argument, wheel).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/boot_data.h"
#include "gui/gui_tables.h"
#include "gui/menu_state.h"
#include "gui/menus.h"
#include "gui_fixture.h"
#include "qxcrt/extensions.h"
#include "render/sound.h"
#include "support/fake_window.h"

namespace menutest {

using testsupport::FakeWindow;
inline FakeWindow& g_display = FakeWindow::current();
inline std::deque<uint16_t> g_chars;
inline std::vector<std::pair<int32_t, int32_t>> g_keyboardInts;

inline int32_t offerExtensions(uint32_t hash, void* target, uint32_t size) {
  if (FakeWindow::isWindowExtension(hash)) return FakeWindow::offerExtension(hash, target, size);
  return guitest::soundExtGetHash(hash, target, size);
}
inline uint16_t keyboardGetChar() {
  if (g_chars.empty()) return KEYBOARD_NO_CHAR;
  const uint16_t c = g_chars.front();
  g_chars.pop_front();
  return c;
}
inline int32_t keyboardSetInt(int32_t property, int32_t value) {
  g_keyboardInts.emplace_back(property, value);
  return 0;
}

inline zyrWindowDisplayMode mode(int width, int height) { return testsupport::DisplayMode(width, height); }

class MenuTest : public guitest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    FakeWindow::offer({});
    g_chars.clear();
    g_keyboardInts.clear();
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &offerExtensions)
        .set("zyrKeyboardGetChar", &keyboardGetChar)
        .set("zyrKeyboardSetInt", &keyboardSetInt);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    QxCrtExtensionsReset();
    gBootTables.hudConfig[0].coreSize = 1.0f;
    gBootTables.hudConfig[0].fontSize = 1.0f;
    gFrame.ScreenWidth = 1280.0f;
    gFrame.ScreenHeight = 720.0f;
    openMenu(MENU_PAUSE_HOME);
  }

  // The display offers these modes and the menus list them.
  void offerModes(std::vector<zyrWindowDisplayMode> modes) {
    FakeWindow::offer(std::move(modes));
    RefreshDisplayModes();
  }
  // n modes of at least 1,024 x 768, each a different width.
  void offerModeCount(int n) {
    std::vector<zyrWindowDisplayMode> modes;
    for (int i = 0; i < n; ++i) modes.push_back(mode(1024 + 64 * i, 768));
    offerModes(modes);
  }

  // The panel open on the menu, as an action or the main draw leaves it.
  void openMenu(int32_t menu) {
    GuiGroups[GUI_GROUP_MENU_PANEL].target = 1.0f;
    GuiGroups[GUI_GROUP_MENU_PANEL].visibility = 1.0f;
    gMenu.CurrentMenu = menu;
  }
  // The row's centre under the current layout.
  static std::pair<float, float> centre(int32_t row) {
    const MenuRowRect r = LayOutMenuRow(CurrentMenuList(), row);
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
  }
  static int32_t rowOf(const char* label) {
    const MenuItem* list = CurrentMenuList();
    for (int32_t i = 0; list[i].label; ++i)
      if (std::string(list[i].label) == label) return i;
    ADD_FAILURE() << "no row " << label << " in menu " << gMenu.CurrentMenu;
    return -1;
  }
  static bool pointer(float x, float y, int32_t kind, float wheel = 0.0f) {
    return HandleWorldClickGui(x, y, kind, 0, wheel);
  }
  // Press and release on the row's centre with a frame between (the arrows are found as drawn).
  static void click(int32_t row) {
    const auto [x, y] = centre(row);
    clickAt(x, y);
  }
  static void clickAt(float x, float y) {
    pointer(x, y, MENU_POINTER_MOVE);
    DrawMenus();
    pointer(x, y, MENU_POINTER_PRESS);
    pointer(x, y, MENU_POINTER_RELEASE);
  }
  int clicks() const {
    int n = 0;
    for (uint32_t e : sound_.events) n += e == SOUND_MENU_CLICK;
    return n;
  }
};

}  // namespace menutest
