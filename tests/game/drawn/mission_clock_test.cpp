// The mission's seconds while the player pauses, as a person pauses: the shipped loader and game
// module on the home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin),
// in a window (Xvfb when DISPLAY is unset), the clock stepped 50 ms a frame; the loader holds every
// frame until the test has sent that frame's input through the X server. A click on the story
// temple, PROCEED and GO start the first mission (its 40 seconds on the objective panel); Escape
// opens the pause menu for five seconds and closes it; opened again, Options, Game Options and "Thy
// Name Is..." open the name prompt, which stays up five seconds before Escape cancels it.
//
// The mission's seconds stand still under the pause menu and under the dialog it opened (before,
// they ran on behind the name prompt: 36 at the menu, 30 after it), read from the game's text box
// report.
//
// Time budget: one run of some 1,000 frames, one to two minutes on a loaded two-core machine;
// killed after 900 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kSettled = 140;  // frames after the HUD's first showing before the world takes input
constexpr int kTempleX = 640, kTempleY = 360, kProceedX = 448, kProceedY = 552, kGoX = 851, kGoY = 510;
constexpr Box kClock{404, 66, 470, 112};  // the objective panel's countdown, below its left count

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The countdown drawn at the frame (the last report at or before it); -1 when none is drawn.
int clockAt(const TextBoxReports& texts, int frame) {
  for (const TextBox& b : texts.at(frame))
    if (kClock.contains(b.box.left, b.box.top) && !b.text.empty() &&
        b.text.find_first_not_of("0123456789") == std::string::npos)
      return std::atoi(b.text.c_str());
  return -1;
}

TEST(MissionClock, TheSecondsStandStillUnderThePauseMenuAndTheDialogsItOpens) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(heldRunSettings("CaptureFocus = 520,600,1.25\nCaptureStepMs = 50\n", "9000", 1, 9000));
  instance.startFrom("home_world_story.bin");
  instance.prepare();

  // The pause menu for five seconds and closed; opened again, Options, Game Options, "Thy Name
  // Is...", the prompt for five seconds and Escape.
  constexpr int kMenu = 40, kPause = 100, kReopen = kPause + 60, kLast = 60;
  std::vector<PointerStep> again = keyTap(kPause, XK_Escape);
  append(again, keyTap(kReopen, XK_Escape));
  append(again, tapAt(kReopen + 8, AT_CUE, 0));
  std::vector<CuedSteps> phases = {
      {"Click", tapAt(kSettled, kTempleX, kTempleY)},
      {"has invited you to battle!", tapAt(20, kProceedX, kProceedY)},
      {"GO", tapAt(20, kGoX, kGoY)},
      {"Sec", keyTap(kMenu, XK_Escape)},
      {"Options", again},
      {"Game Options", tapCue(4)},
      {"Thy Name Is...", tapCue(4)},
      {"known by.", keyTap(kPause, XK_Escape)}};
  CuedInput input(instance, display, phases);
  parkPointer();
  const GameRun run = runGame(instance, input.options(kPause + kLast));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/mission_clock.log", std::ios::binary) << log;
  for (const CuedSteps& p : input.phases())
    ASSERT_GE(p.cueFrame, 0) << "\"" << p.cue << "\" never showed\n" << tail(log);
  ASSERT_NE(log.find("gamelogic:story:started"), std::string::npos) << "no mission\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);

  // The first countdown drawn from the frame on, within the frames given; -1 when none.
  auto firstFrom = [&texts](int from, int frames) {
    for (int f = from; f <= from + frames; ++f)
      if (const int c = clockAt(texts, f); c > 0) return c;
    return -1;
  };
  const int atMenu = clockAt(texts, input.at(3, kMenu) - 1);
  ASSERT_GT(atMenu, 0) << "no countdown before the menu";
  // The HUD hides the countdown under the menu and the prompt: it is read once each is gone.
  const int afterMenu = firstFrom(input.at(4, kPause) + 2, kReopen - kPause - 2);
  EXPECT_LE(atMenu - afterMenu, 1) << "the seconds ran on under the pause menu: " << atMenu << " before, " << afterMenu
                                   << " after";
  const int atReopen = clockAt(texts, input.at(4, kReopen) - 1);
  const int afterPrompt = firstFrom(input.at(7, kPause) + 2, kLast - 4);
  ASSERT_GT(atReopen, 0) << "no countdown before the second visit";
  ASSERT_GT(afterPrompt, 0) << "no countdown after the prompt\n" << tail(log);
  EXPECT_LE(atReopen - afterPrompt, 1) << "the seconds ran on under the name prompt: " << atReopen
                                        << " before the menu, " << afterPrompt << " after the prompt";
}

}  // namespace
