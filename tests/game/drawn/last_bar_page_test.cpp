// The god-power bar's last page as a person scrolls to it with belief to spare: the shipped loader
// and game module on a fresh copy of the demo data, the wallet given 40,000 belief at the start (more
// than the dearest power the demo never unlocks, Tidal Wave at 20,000), in a window (Xvfb when
// DISPLAY is unset), the world's seed fixed and the clock stepped a quarter second a frame; the loader
// holds every frame until the test has sent that frame's input through the X server. Four drags up
// the bar's pictures take it to the scroll's end.
//
// There the powers the demo's cards never unlock read as locked whatever the belief: each picture
// half transparent under its lock marker (Tidal Wave, Tornado, Volcano, Armageddon). Checked in the
// text box report (the page's names and prices, the wallet's belief) and in a picture of the page
// compared with its stored reference (tests/fixtures/screens/bar_last_page.png, written with
// VARNOK_UPDATE_SCREENS=1 and looked at). The GUI test over every page gives the tints and markers
// (GuiFrame's locked-slot test); this one shows what a player sees.
//
// Time budget: one run of 420 frames, about a minute on an idle two-core machine; it is killed
// after 600 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kDragFrom = 200, kDragEvery = 40, kLast = 420;
// The page's four whole slots, below the wallet: pictures, markers, names and prices.
constexpr Box kPage{0, 104, 339, 560};

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(LastBarPage, ThePowersTheDemoNeverUnlocksReadAsLockedWithBeliefToSpare) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  std::string settings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n";
  settings += kReportTextBoxes;
  settings += kMatchedRunSettings;
  settings += "CaptureFrames = " + std::to_string(kLast) + "\nCaptureHoldFrames = 1-" + std::to_string(kLast) + "\n";
  instance.settings(settings);
  instance.tunable("InitialBelief,40000");
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  // Each drag up the pictures at a pointer's pace, 40 px a frame, from the last slot's picture.
  std::vector<PointerStep> steps{{1, PointerStep::MOVE, 640, 360}};
  for (int d = 0; d < 4; ++d) {
    const std::vector<PointerStep> drag = verticalDrag(kDragFrom + kDragEvery * d, 88, 618, 18, 15);
    steps.insert(steps.end(), drag.begin(), drag.end());
  }
  steps.push_back({kDragFrom + 4 * kDragEvery, PointerStep::MOVE, 640, 360});
  const GameRun run = runWithPersonsInput(instance, steps, kLast);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);

  // The page as its texts were drawn: the four powers with their prices, and the belief above all.
  const std::vector<TextBox> texts = textBoxesAt(log, kLast);
  auto drawnWithin = [&texts](const std::string& text) {
    for (const TextBox& t : texts)
      if (t.text == text && t.alpha >= 64 && kPage.contains(t.box.left, t.box.top)) return true;
    return false;
  };
  for (const char* text : {"Tidal Wave", "20k", "Tornado", "30k", "Volcano", "50k", "Armageddon", "80k"})
    EXPECT_TRUE(drawnWithin(text)) << text << " is not on the page\n" << tail(log);
  bool belief = false;
  for (const TextBox& t : texts) belief = belief || t.text == "Belief 40000";
  EXPECT_TRUE(belief) << "the wallet does not hold the belief to spare\n" << tail(log);

  const Image shot = readPng(instance.file(captureName(kLast)));
  ASSERT_EQ(shot.width, 1280);
  expectScreenReference("bar_last_page", crop(shot, kPage));
}

}  // namespace
