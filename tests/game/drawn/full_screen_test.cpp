// The switch to full screen as a person makes it: the shipped loader and game module on the home
// world saved where the story map opens (tests/fixtures/saves/home_world_story.bin), in a window
// (Xvfb when DISPLAY is unset) of 1280 x 720 on a larger screen, the clock stepped 50 ms a frame;
// the loader holds every frame until the test has sent that frame's input through the X server.
// Escape, Options and "Toggle Full Screen" (each clicked where its row is drawn) switch to full
// screen, which asks for a confirmation within its countdown; "Confirm Resolution" is clicked where
// the full-screen window draws it.
//
// The click confirms: the countdown ends at once, the options menu comes back and the display
// stays full screen (no "Exit FS" in the log), read from the game's text box report and its log.
//
// Time budget: one run of some 400 frames, about a minute on a loaded two-core machine; killed
// after 900 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kSettled = 140;  // frames after the HUD's first showing before the world takes input
constexpr const char* kCountdown = "Resolution will revert in";

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(FullScreen, ConfirmClickedWhereItIsDrawnKeepsTheFullScreen) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  Instance instance;
  instance.settings(heldRunSettings("CaptureFocus = 520,600,1.25\nCaptureStepMs = 50\n", "9000", 1, 9000));
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  constexpr int kConfirm = 10, kLast = 60;
  std::vector<CuedSteps> phases(4);
  phases[0] = {"Click", keyTap(kSettled, XK_Escape)};
  phases[1] = {"Options", tapCue(4)};
  phases[2] = {"Toggle Full Screen", tapCue(4)};
  phases[3] = {"Confirm Resolution", tapCue(kConfirm)};
  CuedInput* in = nullptr;
  // From here the game draws in its full-screen window, the screen's size.
  phases[3].actionAt = 2;
  phases[3].action = [&in, screenWidth, screenHeight] { in->windowSize(screenWidth, screenHeight); };
  CuedInput input(instance, display, phases);
  in = &input;
  parkPointer();
  const GameRun run = runGame(instance, input.options(kLast));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/full_screen_confirm.log", std::ios::binary) << log;
  for (const CuedSteps& p : input.phases())
    ASSERT_GE(p.cueFrame, 0) << "\"" << p.cue << "\" never showed\n" << tail(log);
  ASSERT_NE(log.find("Found FS res"), std::string::npos) << "no switch to full screen\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);
  const int click = input.at(3, kConfirm) + 1, end = input.at(3, kLast);
  auto drawn = [&](int from, int to, const std::string& text) {
    for (int f = from; f <= to; ++f)
      for (const TextBox& b : texts.at(f))
        if (b.text.find(text) != std::string::npos && readable(b, screenWidth, screenHeight)) return true;
    return false;
  };
  EXPECT_FALSE(drawn(click + 3, end, kCountdown)) << "the countdown ran on after Confirm";
  EXPECT_TRUE(drawn(click + 1, end, "Toggle Full Screen")) << "the options menu did not come back";
  EXPECT_EQ(log.find("Exit FS res"), std::string::npos) << "the full screen was reverted\n" << tail(log);
  EXPECT_FALSE(drawn(click, end, "Edit keyboard.txt")) << "the click went to the row behind";
}

}  // namespace
