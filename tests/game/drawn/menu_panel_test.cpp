// The pause menu and the quit question as a player meets them: the shipped loader and game module
// on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), driven by the
// test-script aid with a player's inputs only (the first card taken and closed, Escape for the
// menu, a click on its Quit row), the world's seed fixed and the clock stepped a quarter second a
// frame. Each script line waits for the state it acts on.
//
// Each screen is compared with its stored reference (tests/fixtures/screens/menu_*.png, made by the
// game itself with VARNOK_UPDATE_SCREENS=1, three runs that must agree, and looked at); a failed
// comparison leaves the capture and a difference image in build/screens_output.
//
// Time budget: one run of 295 frames, about 20 s on an idle two-core machine (three when updating);
// the run is killed after 280 s.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The first card opens the card book, where two clicks on the page's corner put it on its page and
// the book's close button shuts it. The system layer's Escape is key 1; "Quit" is the pause menu's
// action 86.
constexpr const char* kScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    "after 2 key 1\n"
    "after 10 menu 86\n";

constexpr int kPauseMenu = 301;
constexpr int kQuitQuestion = 341;
constexpr int kLastFrame = 351;

struct MenuRun {
  GameRun run;
  std::string log;
  Image pauseMenu, quitQuestion;
};

MenuRun runMenu() {
  MenuRun r;
  Instance instance;
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFrames = " +
                    std::to_string(kPauseMenu) + "," + std::to_string(kQuitQuestion) +
                    "\nCaptureQuitFrame = " + std::to_string(kLastFrame) + "\nTestScript = \"menu.txt\"\n");
  std::ofstream(instance.file("menu.txt"), std::ios::binary) << kScript;
  instance.prepare();
  parkPointer();
  r.run = runGame(instance);
  r.log = gameLog(instance);
  r.pauseMenu = readPng(instance.file(captureName(kPauseMenu)));
  r.quitQuestion = readPng(instance.file(captureName(kQuitQuestion)));
  return r;
}

// The mean colour of a block of the picture.
struct Mean {
  double r = 0, g = 0, b = 0;
};
Mean meanOf(const Image& image, int x0, int y0, int x1, int y1) {
  Mean m;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = image.at(x, y);
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      ++n;
    }
  if (n) m.r /= n, m.g /= n, m.b /= n;
  return m;
}

TEST(MenuPanel, ThePauseMenuAndTheQuitQuestionStandOnTheirPanel) {
  DRAWN_NEED_DISPLAY();
  const MenuRun first = runMenu();
  EXPECT_TRUE(first.run.exitedWithZero()) << "status " << first.run.status << "\n" << first.run.output;
  ASSERT_NE(first.log.find("TestScript: line 7 ran menu 86"), std::string::npos)
      << "the menu's Quit row was never pressed\n"
      << first.log.substr(first.log.size() > 4000 ? first.log.size() - 4000 : 0);

  // Both screens have the menu panel behind their texts: a dark panel across the middle of the
  // window (the bare scene there is bright grass), its rim and its margin clear of any text.
  for (const auto& [name, image] : {std::pair{"pause menu", &first.pauseMenu}, {"quit question", &first.quitQuestion}}) {
    ASSERT_EQ(image->width, 1280) << name;
    ASSERT_EQ(image->height, 720) << name;
    for (const auto& block : {std::array{380, 200, 430, 520}, std::array{850, 200, 900, 520}}) {
      const Mean m = meanOf(*image, block[0], block[1], block[2], block[3]);
      EXPECT_LT(m.r + m.g + m.b, 3 * 110.0) << name << ": no panel behind the menu at x " << block[0] << "; kept in "
                                             << keepScreen("menu_panel_missing", *image);
    }
  }
  EXPECT_GT(compare(first.pauseMenu, first.quitQuestion).differing, 1000) << "the two screens look alike";

  if (updatingScreens()) {
    // The references are written only when two more runs give the same pictures.
    for (int i = 0; i < 2; ++i) {
      const MenuRun again = runMenu();
      EXPECT_EQ(compare(again.pauseMenu, first.pauseMenu).differing, 0) << "run " << i + 2;
      EXPECT_EQ(compare(again.quitQuestion, first.quitQuestion).differing, 0) << "run " << i + 2;
    }
    if (::testing::Test::HasFailure()) return;
  }
  expectScreenReference("menu_pause", first.pauseMenu);
  expectScreenReference("menu_quit_question", first.quitQuestion);
  expectTextsApart("menu_pause", first.log, kPauseMenu, kScreenOverlays);
  expectTextsApart("menu_quit_question", first.log, kQuitQuestion, kScreenOverlays);
}

}  // namespace
