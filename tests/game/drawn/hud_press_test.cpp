// A press the HUD movie takes is kept from the world, as a person makes it: the shipped loader and
// game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the
// pointer's press and release sent through the X server on the frames the loader holds for them,
// the world's seed fixed and the clock stepped a quarter second a frame. The run starts from the
// home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), whose first card waits: the population bar's tiny card ("New card!
// Click") stands at the window's top left. The camera is held where the story temple stands right
// under that card; a click on the temple itself opens the story map.
//
// The card is clicked (pressed and released within a frame, a tap for the world too): the card's own
// click brings its card out, and the world takes neither the press nor the release (no story map:
// the temple under the card was not tapped). Checked in the game's log: the texts drawn (its text box report).
//
// Time budget: one run of 380 frames, about a minute on an idle two-core machine; it is killed
// after 600 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The story temple held under the tiny card (window pixels 240..303 x 64..151).
constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 535,586,1.25\nReportTextBoxes = 1\n";
constexpr int kHoldFirst = 238;
constexpr int kCardX = 272, kCardY = 108;
constexpr int kPress = 320, kLast = 380;
// The story map's title, drawn only while the map shows.
constexpr const char* kStoryMap = "The Old Tales";

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(HudPress, APressOnTheTinyCardIsTheCardsAndNotTheTemplesBeneath) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(std::string(kSettings) + kMatchedRunSettings + "CaptureFrames = " + std::to_string(kLast) +
                    "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  const std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, 640, 360},
                                       {kPress - 1, PointerStep::MOVE, kCardX, kCardY},
                                       {kPress, PointerStep::PRESS, kCardX, kCardY},
                                       {kPress, PointerStep::RELEASE, kCardX, kCardY}};
  RunOptions options = sendThroughTheXServer(display, steps, 600);
  const std::string written = "capture: frame " + std::to_string(kLast) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  const GameRun run = runGame(instance, options);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const TextBoxReports texts = readTextBoxReports(log);

  auto cardShownAt = [&texts](int frame) {
    for (const TextBox& t : texts.at(frame))
      if (t.text.find("New card!") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(cardShownAt(kPress - 1)) << "no tiny card to press\n" << tail(log);
  // The card took the click: it leaves for the card it brings.
  EXPECT_FALSE(cardShownAt(kLast)) << tail(log);
  // The world took neither the press nor the release: the temple beneath opened no story map.
  EXPECT_FALSE(anyWithin(framesShowing(log, kStoryMap), kPress, kLast)) << "the temple under the card was tapped";
  EXPECT_EQ(log.find("Collect"), std::string::npos) << "the world collected under the card";
}

}  // namespace
