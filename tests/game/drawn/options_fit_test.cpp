// The options menu in an 800 x 600 window as a person meets it: the shipped loader and game module
// on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the world's seed
// fixed and the clock stepped a quarter second a frame. The first card is put into the book by the
// test-script aid; from then on the loader holds every frame until the test has sent that frame's
// keys and clicks through the X server: Escape for the pause menu, a click on its Options row, a
// click on the left arrow of each of the three option rows, then Back.
//
// Every text of the options menu, the rows and their arrows, is drawn inside the menu panel's
// frame (before, the arrows stood 80 px out from rows laid out for a 16:9 screen's height, past the
// panel's frame and over the land, and the first and last rows lay on the frame), and each arrow
// click steps its row's value (read from the drawn rows and the settings file the game writes);
// Back leaves for the pause menu.
//
// Time budget: one run of some 400 frames, under two minutes on a loaded two-core machine; killed
// after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kHoldFirst = 296, kLast = 420;
// The menu panel's frame in the 800 x 600 window: its dark inside, within the brown rim.
constexpr Box kPanel{219, 214, 581, 390};
// The rows' arrows as the menu draws them here: SFX and dialogue volume at Max, music On.
struct Arrow {
  const char* row;
  int x, y;
  const char* after;  // the row as drawn once its left arrow is clicked
};
constexpr Arrow kArrows[] = {{"Set SFX Volume", 249, 241, "Set SFX Volume: 4"},
                             {"Set Dialogue Volume", 227, 259, "Set Dialogue Volume: 4"},
                             {"Music", 306, 276, "Music: Off"}};
constexpr int kFirstArrow = 8, kArrowEvery = 8, kBack = kFirstArrow + 3 * kArrowEvery + 4;

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

bool drawn(const TextBoxReports& texts, int from, int to, const std::string& text) {
  for (int f = from; f <= to; ++f)
    for (const TextBox& t : texts.at(f))
      if (t.text == text && t.alpha >= 64) return true;
  return false;
}

TEST(OptionsFit, At800x600EveryOptionAndArrowStandsInThePanelAndTheArrowsStepTheirRows) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  std::string settings = heldRunSettings("", std::to_string(kLast), kHoldFirst, kLast);
  settings += "WinWidth = 800\nWinHeight = 600\nTestScript = \"book.txt\"\n";
  instance.settings(settings);
  std::ofstream(instance.file("book.txt"), std::ios::binary) << DRAWN_FIRST_CARD_INTO_THE_BOOK;
  instance.prepare();

  std::vector<PointerStep> options;
  for (int i = 0; i < 3; ++i) append(options, tapAt(kFirstArrow + kArrowEvery * i, kArrows[i].x, kArrows[i].y));
  append(options, tapAt(kBack, 400, 381));
  CuedInput input(instance, display,
                  {{"", keyTap(4, XK_Escape, 400, 450)}, {"Options", tapCue(6)}, {"Set SFX Volume", options}});
  input.windowSize(800, 600);
  parkPointer();
  const GameRun run = runGame(instance, input.options(kBack + 20));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const int shown = input.phases()[2].cueFrame;
  ASSERT_GE(shown, 0) << "the options menu never showed\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);

  // Once faded in: every row and arrow inside the panel.
  const int settled = shown + kFirstArrow - 1;
  int counted = 0;
  for (const TextBox& t : texts.at(settled)) {
    if (t.movie || t.alpha < 64 || t.text.rfind("Belief", 0) == 0 || t.text.rfind("Varnok", 0) == 0) continue;
    ++counted;
    EXPECT_TRUE(t.box.left >= kPanel.left && t.box.right <= kPanel.right && t.box.top >= kPanel.top &&
                t.box.bottom <= kPanel.bottom)
        << "\"" << t.text << "\" at " << t.box.left << "," << t.box.top << ".." << t.box.right << "," << t.box.bottom
        << " is not inside the panel";
  }
  EXPECT_EQ(counted, 14) << "eight rows and three pairs of arrows\n" << tail(log);

  // Each left arrow stepped its row, and the settings file holds the three values.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(drawn(texts, input.at(2, kFirstArrow + kArrowEvery * i) + 2, input.at(2, kBack), kArrows[i].after))
        << kArrows[i].row << "'s arrow did not step it";
  std::ifstream in(instance.file("gameconfig.txt"));
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), "SFXVolume=4\nDialogVolume=4\nMusicVolume=0\n");
  EXPECT_TRUE(drawn(texts, input.at(2, kBack) + 2, input.at(2, kBack) + 20, "Continue")) << "Back did not leave\n"
                                                                                            << tail(log);
}

}  // namespace
