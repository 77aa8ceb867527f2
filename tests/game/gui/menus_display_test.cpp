// The full-screen switch and its revert on the loader's real window under an X server.
#include "loader_window.h"
#include "menu_fixture.h"

namespace {

// Window requests go to the loader's real window instead of the fixture's fake display; sound
// stays with its fake.
int32_t realWindowOrSound(uint32_t hash, void* target, uint32_t size) {
  if (loaderwindow::isWindowExtension(hash)) return loaderwindow::windowExtGetHash(hash, target, size);
  return guitest::soundExtGetHash(hash, target, size);
}

class MenusOnDisplay : public menutest::MenuTest {
 protected:
  void TearDown() override {
    // googletest runs TearDown after a skipped test body too, so the window is also stopped when
    // no full-screen mode was found.
    loaderwindow::stop();
    MenuTest::TearDown();
  }
};

TEST_F(MenusOnDisplay, AFullScreenSwitchAndItsRevertLeaveTheWindowAtItsFirstSize) {
  if (!loaderwindow::start()) GTEST_SKIP() << "no display";
  testsupport::TestTable table(false);
  table.set("zyrExtGetHash", &realWindowOrSound);
  ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
  QxCrtExtensionsReset();
  unsigned width = 0, height = 0;
  ASSERT_TRUE(loaderwindow::mainWindowSize(&width, &height));
  // The frame takes the real window's size in place of the fixture's 1280 x 720, so menu rows are
  // laid out for that window.
  gFrame.ScreenWidth = static_cast<float>(width);
  gFrame.ScreenHeight = static_cast<float>(height);

  openMenu(MENU_OPTIONS);
  click(rowOf("Toggle Full Screen"));
  if (!IsFullscreen()) GTEST_SKIP() << "the display offers no full-screen mode";
  // The click changes only the game's own state, which IsFullscreen reports. The window follows
  // when the loader applies the request, so the test makes that call itself, here and after the
  // revert.
  ASSERT_EQ(loaderwindow::applyFullscreen(), 0) << "the next frame's swap enters it";
  EXPECT_TRUE(loaderwindow::isFullscreen());
  ASSERT_EQ(gMenu.CurrentMenu, MENU_CONFIRM_RESOLUTION);

  click(rowOf("Revert Resolution"));
  loaderwindow::applyFullscreen();
  EXPECT_FALSE(IsFullscreen());
  EXPECT_FALSE(loaderwindow::isFullscreen());
  unsigned after = 0, afterHeight = 0;
  ASSERT_TRUE(loaderwindow::mainWindowSize(&after, &afterHeight));
  EXPECT_EQ(after, width);
  EXPECT_EQ(afterHeight, height);
  EXPECT_EQ(gMenu.CurrentMenu, MENU_OPTIONS);
}

}  // namespace
