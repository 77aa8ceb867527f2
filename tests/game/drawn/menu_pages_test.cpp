// The pages the pause menu opens, reached as a player reaches them: the shipped loader and game
// module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), driven by the
// test-script aid with a player's inputs only (the first card taken and put in the book, Escape for the
// menu, a click on its row, Escape to leave the page), the world's seed fixed and the clock stepped
// by the system layer (a quarter second a frame). Each script line waits for the state it acts on
// (the card taking a click, the menu's row reachable); the pauses between lines are a player's.
//
// Each page is compared with its stored reference (tests/fixtures/screens/menu_*.png, made by the
// game itself with VARNOK_UPDATE_SCREENS=1, three runs that must agree, and looked at). A failed
// comparison leaves the capture and a difference image in build/screens_output.
//
// Time budget: one run of 360 frames, about 25 s on an idle two-core machine (three when updating);
// the run is killed after 280 s.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The first card opens the card book, where two clicks on the page's corner put it on its page and
// the book's close button shuts it. "How to Play" is the pause menu's action 84, "Design Notes" 85
// and "Quit" 86; the system layer's Escape is key 1. A page shown by the menu holds until the player leaves it: the first Escape
// fades it out (two seconds of stepped frames), the second opens the menu again.
constexpr const char* kScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    "after 2 key 1\n"
    "after 3 menu 84\n"
    "after 5 key 1\n"
    "after 5 key 1\n"
    "after 3 menu 85\n"
    "after 5 key 1\n";

// Frames of the run: the tips page and the design-notes page, each well inside its hold.
constexpr int kHowToPlay = 296;
constexpr int kDesignNotes = 346;
constexpr int kLastFrame = 356;

struct PagesRun {
  GameRun run;
  std::string log;
  Image howToPlay, designNotes;
};

PagesRun runPages() {
  PagesRun r;
  Instance instance;
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFrames = " +
                    std::to_string(kHowToPlay) + "," + std::to_string(kDesignNotes) +
                    "\nCaptureQuitFrame = " + std::to_string(kLastFrame) + "\nTestScript = \"pages.txt\"\n");
  std::ofstream(instance.file("pages.txt"), std::ios::binary) << kScript;
  instance.prepare();
  parkPointer();
  r.run = runGame(instance);
  r.log = gameLog(instance);
  r.howToPlay = readPng(instance.file(captureName(kHowToPlay)));
  r.designNotes = readPng(instance.file(captureName(kDesignNotes)));
  return r;
}

// The share of a picture's pixels that are bright (a page's white text on its dark ground).
double brightShare(const Image& image) {
  long bright = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
    }
  return image.empty() ? 0.0 : static_cast<double>(bright) / (static_cast<double>(image.width) * image.height);
}

TEST(MenuPages, HowToPlayAndDesignNotesShowTheirPagesUntilThePlayerLeavesThem) {
  DRAWN_NEED_DISPLAY();
  const PagesRun first = runPages();
  EXPECT_TRUE(first.run.exitedWithZero()) << "status " << first.run.status << "\n" << first.run.output;
  const size_t eighty = first.log.find("TestScript: line 7 ran menu 84");
  const size_t eightyFive = first.log.find("TestScript: line 10 ran menu 85");
  ASSERT_NE(eighty, std::string::npos) << "the menu's How to Play row was never pressed\n"
                                       << first.log.substr(first.log.size() > 4000 ? first.log.size() - 4000 : 0);
  ASSERT_NE(eightyFive, std::string::npos) << "the page did not let the menu come back for Design Notes";

  // Both pages are up at their frames: a dark page with lines of white text, not the world.
  for (const auto& [name, image] : {std::pair{"how to play", &first.howToPlay}, {"design notes", &first.designNotes}}) {
    ASSERT_FALSE(image->empty()) << name << ": no capture";
    const double share = brightShare(*image);
    EXPECT_GT(share, 0.005) << name << ": no text on the page; kept in " << keepScreen("menu_page_missing", *image);
    EXPECT_LT(share, 0.2) << name << ": not a page; kept in " << keepScreen("menu_page_missing", *image);
  }
  EXPECT_GT(compare(first.howToPlay, first.designNotes).differing, 10000) << "the two pages look alike";

  if (updatingScreens()) {
    // The references are written only when two more runs give the same pictures.
    for (int i = 0; i < 2; ++i) {
      const PagesRun again = runPages();
      EXPECT_EQ(compare(again.howToPlay, first.howToPlay).differing, 0) << "run " << i + 2;
      EXPECT_EQ(compare(again.designNotes, first.designNotes).differing, 0) << "run " << i + 2;
    }
    if (::testing::Test::HasFailure()) return;
  }
  expectScreenReference("menu_how_to_play", first.howToPlay);
  expectScreenReference("menu_design_notes", first.designNotes);
  expectTextsApart("menu_how_to_play", first.log, kHowToPlay, kScreenOverlays);
  expectTextsApart("menu_design_notes", first.log, kDesignNotes, kScreenOverlays);
}

}  // namespace
