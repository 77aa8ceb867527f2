// The keys on a mission's results panel as a person presses them: the shipped loader and game
// module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the world's
// seed fixed and the clock stepped a quarter second a frame, started from the home world saved
// where the story map opens (tests/fixtures/saves/home_world_story.bin), the camera held on the
// story temple. A person's mouse and keys, sent through the X server as each screen shows (the cues
// of cued_run.h), click the temple, PROCEED, drag the challenge's slider up to the most followers
// and click GO; the mission is won when its time runs out and its results panel waits for Back or
// Rewards. There Escape, then H, then Escape again.
//
// Each Escape says which buttons take the game home ("Back or Rewards takes you home.") and opens
// no pause menu behind the panel (before, it did nothing that could be seen); H, the camera's key,
// neither closes the panel nor opens anything over it. The panel stays with its Rewards until it is
// clicked, which brings the game home to the mission's gifts. Read from the game's text box report.
//
// Time budget: one run of some 700 frames, 1 to 3 minutes on a loaded two-core machine; killed
// after 900 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/paced_input.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\nReportTextBoxes = 1\n";
constexpr const char* kRefusal = "Back or Rewards takes you home.";

// The challenge's slider dragged up across its panel at a pointer's pace, then GO.
std::vector<PointerStep> mostFollowersThenGo() {
  std::vector<PointerStep> steps{{8, PointerStep::MOVE, 640, 450}, {9, PointerStep::PRESS, 640, 450}};
  for (int i = 1; i <= 15; ++i) steps.push_back({9 + i, PointerStep::MOVE, 640, 450 - 300 * i / 15});
  steps.push_back({25, PointerStep::RELEASE, 640, 150});
  append(steps, tapCue(30));
  return steps;
}

// On the results, once they have counted up: Escape, H, Escape, then Rewards.
constexpr int kEscape = 30, kHome = 50, kEscapeAgain = 70, kRewards = 100;

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

bool drawnBetween(const TextBoxReports& texts, int from, int to, const std::string& text) {
  for (int f = from; f <= to; ++f)
    for (const TextBox& t : texts.at(f))
      if (t.text == text && t.alpha >= 64) return true;
  return false;
}

TEST(ResultsKeys, EscapeOnAMissionsResultsSaysWhichButtonsTakeYouHomeAndHLeavesThePanelUp) {
  DRAWN_NEED_DISPLAY();
  Display* display = heldDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(std::string(kSettings) + kMatchedRunSettings + kHoldEveryFrame);
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  std::vector<PointerStep> results;
  append(results, keyTap(kEscape, XK_Escape, 640, 640));
  append(results, keyTap(kHome, XK_h, 640, 640));
  append(results, keyTap(kEscapeAgain, XK_Escape, 640, 640));
  append(results, tapCue(kRewards));
  CuedInput input(instance, display,
                  {{"Click", tapAt(140, 640, 360)}, {"PROCEED", tapCue(20)}, {"GO", mostFollowersThenGo()},
                   {"Rewards", results}, {"A Gift of Belief", {}}});
  parkPointer();
  const GameRun run = runGame(instance, input.options(10, 1200));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const std::vector<CuedSteps>& phases = input.phases();
  ASSERT_GE(phases[3].cueFrame, 0) << "the results never showed\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);

  for (int key : {kEscape, kEscapeAgain}) {
    const int at = input.at(3, key);
    SCOPED_TRACE("Escape at frame " + std::to_string(at));
    EXPECT_FALSE(drawnBetween(texts, at - 1, at - 1, kRefusal)) << "the line before the key";
    EXPECT_TRUE(drawnBetween(texts, at + 1, at + 10, kRefusal)) << "no \"" << kRefusal << "\"\n" << tail(log);
  }
  const int from = phases[3].cueFrame, rewards = input.at(3, kRewards);
  EXPECT_FALSE(drawnBetween(texts, from, rewards, "Continue")) << "the pause menu opened behind the results";
  for (int f : {input.at(3, kHome) + 10, rewards - 1})
    EXPECT_TRUE(drawnBetween(texts, f, f, "Rewards")) << "the results panel left at frame " << f << "\n" << tail(log);
  EXPECT_GE(phases[4].cueFrame, 0) << "Rewards did not bring the game home to its gifts\n" << tail(log);
}

}  // namespace
