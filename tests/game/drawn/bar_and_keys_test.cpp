// The HUD's population bar and a locked power's key, as a person meets them: the shipped loader and
// game module on the home world saved where the story map opens (tests/fixtures/saves/
// home_world_story.bin, see story_mission_test.cpp), in a window (Xvfb when DISPLAY is unset), the
// world's seed fixed and the clock stepped a quarter second a frame; the loader holds every frame
// until the test has sent that frame's input through the X server as a keyboard sends it. The
// scripted aid takes one step only, the player's tap on the god-power bar's tab, which opens it.
//
// The bar's texts are read from the game's text box report (what the movie runtime drew, with its
// box): the follower count against the next rank's threshold. Then key 0, the Temple of Healing's,
// whose card the saved world has not won: the key opens that power's info panel, as a click on its
// slot's picture does, where it chose nothing and said nothing before. The run's log holds none of
// the lines a start used to write for nothing: a rank check per waiting card, a load error of the
// store that is off.
//
// Time budget: one run of 330 frames, under a minute on an idle two-core machine; it is killed
// after 400 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <regex>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kHoldFirst = 238, kKeyFrame = 260, kLast = 330;
// The bar's texts at rest, before the key; the panel fully in after it.
constexpr int kBarFrame = 255, kPanelFrame = 320;

struct KeyStep {
  int frame;
  bool down;
  KeySym key;
};

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The readable text boxes of the report standing at the frame whose text matches.
std::vector<TextBox> boxesMatching(const std::string& log, int frame, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<TextBox> out;
  for (const TextBox& b : textBoxesAt(log, frame))
    if (readable(b, 1280, 720) && std::regex_match(b.text, re)) out.push_back(b);
  return out;
}

struct Played {
  GameRun run;
  std::string log;
};

// The saved home world, key 0 pressed at kKeyFrame with the bar opened by its tab first, or left
// closed as the world starts.
Played pressKey0(bool barOpen) {
  Played r;
  Display* display = testsupport::openDisplay();
  if (!display) return r;
  Instance instance;
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n") + kReportTextBoxes +
                    kMatchedRunSettings + "CaptureFrames = " + std::to_string(kLast) + "\nCaptureHoldFrames = " +
                    std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  if (barOpen) openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  parkPointer();
  // The keys reach the window under the pointer: the mouse rests on the game's middle first.
  const std::vector<KeyStep> keys{{kKeyFrame, true, XK_0}, {kKeyFrame + 1, false, XK_0}};
  RunOptions options;
  options.limitSeconds = 400;
  options.onHold = [display, &keys](int frame) {
    const GameWindow window = findGameWindow(display);
    if (!window.id) return;
    if (frame == kHoldFirst + 1) XTestFakeMotionEvent(display, -1, window.x + 640, window.y + 360, CurrentTime);
    for (const KeyStep& k : keys)
      if (k.frame == frame) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k.key), k.down, CurrentTime);
    XSync(display, False);
  };
  const std::string written = "capture: frame " + std::to_string(kLast) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  r.run = runGame(instance, options);
  XCloseDisplay(display);
  r.log = gameLog(instance);
  return r;
}

TEST(BarAndKeys, TheBarShowsTheCountAgainstTheNextRankAndALockedPowersKeyOpensItsPanel) {
  DRAWN_NEED_DISPLAY();
  const Played r = pressKey0(true);
  const GameRun& run = r.run;
  const std::string& log = r.log;
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;

  // The count, then "/", then the next rank's threshold, left to right on the bar's row.
  const std::vector<TextBox> numbers = boxesMatching(log, kBarFrame, "[0-9]+");
  const std::vector<TextBox> slash = boxesMatching(log, kBarFrame, "/");
  ASSERT_EQ(slash.size(), 1u) << tail(log);
  const TextBox* count = nullptr;
  const TextBox* next = nullptr;
  for (const TextBox& b : numbers) {
    if (b.box.bottom < slash[0].box.top || b.box.top > slash[0].box.bottom) continue;  // another row
    if (b.box.right <= slash[0].box.left && !count) count = &b;
    if (b.box.left >= slash[0].box.right && !next) next = &b;
  }
  ASSERT_TRUE(count && next) << "no count and threshold either side of the bar's \"/\"";
  const int followers = std::stoi(count->text), threshold = std::stoi(next->text);
  EXPECT_GT(followers, 14) << "the saved town has grown past the mission's most followers";
  EXPECT_LT(followers, threshold);
  EXPECT_TRUE(threshold == 10 || threshold == 25 || threshold == 50 || threshold == 100 || threshold == 200)
      << threshold << " is no rank of the demo's (populationlevels.csv)";

  // Key 0 opens the Temple of Healing's panel: its title is drawn, nothing was chosen.
  EXPECT_TRUE(boxesMatching(log, kKeyFrame - 1, ".*Temple of Healing.*").empty()) << "the panel before the key";
  EXPECT_FALSE(boxesMatching(log, kPanelFrame, ".*Temple of Healing.*").empty()) << "no panel after key 0\n"
                                                                                  << tail(log);
  expectTextsApart("the power's info panel", log, kPanelFrame);

  EXPECT_EQ(log.find("found level that hasn't been leveled up"), std::string::npos) << tail(log);
  EXPECT_EQ(log.find("reward was NULL"), std::string::npos);
  EXPECT_EQ(log.find("] is null"), std::string::npos);
  EXPECT_EQ(run.output.find("error loading extension: Vantlet"), std::string::npos) << run.output;
}

// With the bar closed, as a start leaves it, the same key opens the same panel and it stays: the
// key is never a press that shows nothing.
TEST(BarAndKeys, ALockedPowersKeyWithTheBarClosedOpensItsPanelAndItStays) {
  DRAWN_NEED_DISPLAY();
  const Played r = pressKey0(false);
  EXPECT_TRUE(r.run.exitedWithZero()) << "status " << r.run.status << "\n" << r.run.output;
  EXPECT_TRUE(boxesMatching(r.log, kKeyFrame - 1, ".*Temple of Healing.*").empty()) << "the panel before the key";
  for (int f : {kPanelFrame, kLast})
    EXPECT_FALSE(boxesMatching(r.log, f, ".*Temple of Healing.*").empty()) << "no panel at frame " << f << "\n"
                                                                          << tail(r.log);
}

}  // namespace
