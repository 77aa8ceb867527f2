// The population bar while a rank's tiny card waits, and once it is collected, as a person meets
// it: the shipped loader and game module on the home world saved with ranks reached whose cards
// wait (tests/fixtures/saves/home_world_rank23.bin, see rank_cards_test.cpp: its town has grown past
// the Growth Period's first rank, 25 followers, with the first era's card not yet collected), in a
// window (Xvfb when DISPLAY is unset), the world's seed fixed, the camera held over the town and the
// clock stepped a quarter second a frame; the loader holds every frame until the test has sent that
// frame's click through the X server. No scripted aid takes part.
//
// Two ranks' cards wait there, the first era's Kinship (10) and Village (25). While they wait the bar
// stands full and reads the count against the threshold of the lower one, whose card comes first
// (it read the higher rank's, 25, and before that the next rank's, 50, under the same full fill); a
// click on the tiny card gives both cards, Kinship's goes on show and Village's waits in the deck,
// and the bar stands full against Village's 25. Read from the game's text box report (the bar's
// count, "/" and threshold, as the movie drew them) and from the bar's fill in
// the window's pictures.
//
// Time budget: one run of 220 frames, under a minute on an idle two-core machine; it is killed after
// 600 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The tiny card is out from about frame 110; the bar at rest with it, the click, the bar after.
constexpr int kWaiting = 150, kCollect = 160, kCollected = 215, kLast = 220;
constexpr int kTinyCardX = 270, kTinyCardY = 126;
// The bar's fill, window pixels: it runs from x 20 to 240 at full (the movie's mov_Fill, 220 wide),
// its texts on its left half; below them, a row of it alone.
constexpr int kFillLeft = 20, kFillWidth = 220, kFillY = 49;

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

struct BarReading {
  int count = -1;
  int threshold = -1;
};

// The bar's count, "/" and threshold on its row, left to right (-1 where one is not drawn).
BarReading readBar(const TextBoxReports& texts, int frame) {
  BarReading r;
  const TextBox* slash = nullptr;
  for (const TextBox& t : texts.at(frame))
    if (t.movie && t.text == "/" && readable(t, 1280, 720) && t.box.left < kFillLeft + kFillWidth) slash = &t;
  if (!slash) return r;
  for (const TextBox& t : texts.at(frame)) {
    if (!t.movie || !readable(t, 1280, 720) || t.text.empty() || t.text.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (t.box.bottom < slash->box.top || t.box.top > slash->box.bottom) continue;  // another row
    if (t.box.right <= slash->box.left && r.count < 0) r.count = std::stoi(t.text);
    if (t.box.left >= slash->box.right && t.box.right < kFillLeft + kFillWidth && r.threshold < 0)
      r.threshold = std::stoi(t.text);
  }
  return r;
}

// How far the fill reaches along the bar, 0 to 1: the share of the row's pixels in the fill's
// light green (the bar behind it is a darker green).
double fillShare(const Image& shot) {
  int lit = 0;
  for (int x = kFillLeft; x < kFillLeft + kFillWidth; ++x) {
    const uint8_t* p = shot.at(x, kFillY);
    lit += p[1] > 170 && p[0] > 90 && p[0] < 160;
  }
  return static_cast<double>(lit) / kFillWidth;
}

TEST(PopulationWait, WhileTwoRanksCardsWaitTheBarStandsFullAgainstTheLowerAndMovesOnAsItsCardIsDrawn) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  const std::string captured = std::to_string(kWaiting) + "," + std::to_string(kCollected) + "," + std::to_string(kLast);
  instance.settings(heldRunSettings("CaptureFocus = 452,552,1.25\n", captured, 100, kLast));
  instance.startFrom("home_world_rank23.bin");
  instance.prepare();
  const GameRun run = playThroughTheXServer(instance, display, click(kCollect, kTinyCardX, kTinyCardY), kLast);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const TextBoxReports texts = readTextBoxReports(log);

  // Both cards wait: the count past the Growth Period's first rank, against Kinship's 10, full.
  ASSERT_FALSE(framesShowing(log, "New card!").empty()) << "no tiny card came out\n" << tail(log);
  const BarReading waiting = readBar(texts, kWaiting);
  EXPECT_GE(waiting.count, 25) << tail(log);
  EXPECT_EQ(waiting.threshold, 10) << "the threshold of the lowest rank whose card waits";
  const Image before = readPng(instance.file(captureName(kWaiting)));
  ASSERT_EQ(before.width, 1280);
  EXPECT_GT(fillShare(before), 0.97) << "the bar stands full while the card waits; kept in "
                                    << keepScreen("population_waiting", before);

  // Collected: Kinship's card on show, Village's in the deck: the count against Village's 25, full.
  const BarReading collected = readBar(texts, kCollected);
  EXPECT_GE(collected.count, waiting.count) << tail(log);
  EXPECT_EQ(collected.threshold, 25) << "the threshold of the rank whose card still waits in the deck";
  const Image after = readPng(instance.file(captureName(kCollected)));
  ASSERT_EQ(after.width, 1280);
  EXPECT_GT(fillShare(after), 0.97) << "the bar stands full while Village's card waits; kept in "
                                    << keepScreen("population_collected", after);
}

}  // namespace
