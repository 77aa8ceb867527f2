// The story invitation's answers and the challenge dialog's, as a person gives them: the shipped
// loader and game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset),
// every input a pointer's click sent through the X server on the frame the loader holds for it, the
// world's seed fixed and the clock stepped a quarter second a frame. Each run starts from the home
// world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), the camera held on the story temple, which so stands in the window's
// middle. A click there opens the story map, whose messages end in the invitation ("Elder Mara has
// invited you to battle!", PROCEED or NOT NOW); PROCEED opens the challenge dialog with its 30-s
// countdown, its "x", its slider and GO.
//
// The table: NOT NOW declines (no dialog, no mission, and the temple invites again); the dialog's
// "x" gives the challenge up (the dialog fades away whole, no mission, and the world takes clicks
// again); GO starts the mission with the slider's value (4 left alone); and the countdown left to
// run out starts it too. Checked in the game's log (the mission's start, the texts on the screen
// from its text box report) and, for the "x", in pictures: the dialog's place as the plain world
// shows it.
//
// Time budget: four runs of 560 to 900 frames, each 1 to 3 minutes on an idle two-core machine;
// each is killed after 600 s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\nReportTextBoxes = 1\n";
constexpr int kHoldFirst = 238;
constexpr int kFramesPerSecond = 4;

// Window pixels of the 1280 x 720 window.
constexpr int kTempleX = 640, kTempleY = 360;
constexpr int kProceedX = 448, kNotNowX = 832, kAnswerY = 552;
constexpr int kGoX = 851, kGoY = 510;
constexpr int kCloseX = 861, kCloseY = 206;
constexpr Box kDialogBox{352, 168, 928, 552};

// The temple clicked once the HUD is up; the invitation shows some 200 frames later, once the story's
// messages have run.
constexpr int kTempleClick = 250;
constexpr int kAnswer = 480;
constexpr const char* kInvitation = "Elder Mara has invited you to battle!";

struct Played {
  GameRun run;
  std::string log;
  std::vector<Image> shots;
};

Played play(const std::vector<PointerStep>& steps, const std::vector<int>& captures) {
  Display* display = testsupport::openDisplay();
  Played p;
  if (!display) {
    ADD_FAILURE() << "no display";
    return p;
  }
  Instance instance;
  std::string frames;
  for (int f : captures) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  instance.settings(std::string(kSettings) + kMatchedRunSettings + "CaptureFrames = " + frames +
                    "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" + std::to_string(captures.back()) +
                    "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  RunOptions options = sendThroughTheXServer(display, steps, 600);
  const std::string written = "capture: frame " + std::to_string(captures.back()) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  p.run = runGame(instance, options);
  XCloseDisplay(display);
  p.log = gameLog(instance);
  for (int f : captures) p.shots.push_back(readPng(instance.file(captureName(f))));
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// A click, the pointer then taken off the dialogs to the window's corner, as a hand does.
std::vector<PointerStep> tap(int frame, int x, int y) {
  std::vector<PointerStep> steps = click(frame, x, y);
  steps.push_back({frame + 2, PointerStep::MOVE, 1200, 700});
  return steps;
}

std::vector<PointerStep> steps(std::initializer_list<std::vector<PointerStep>> taps) {
  std::vector<PointerStep> all{{kHoldFirst + 1, PointerStep::MOVE, kTempleX, kTempleY}};
  for (const std::vector<PointerStep>& t : taps) all.insert(all.end(), t.begin(), t.end());
  return all;
}

constexpr int kFortySeconds = 40 * kFramesPerSecond;
// The challenge dialog's texts, which show only while it is drawn.
constexpr const char* kDialogText = "FOLLOWERS";
// The story map's right-hand panel is closed by its handle on the window's right edge; the world
// then shows, and the temple stands in the middle again.
constexpr int kPanelHandleX = 1250, kPanelHandleY = 360;

// (i) NOT NOW: the invitation goes, no dialog opens, no mission starts within 40 s, and once the
// story's panel is closed the temple's next click brings the invitation again.
TEST(StoryAnswers, NotNowDeclinesAndTheTempleInvitesAgain) {
  DRAWN_NEED_DISPLAY();
  constexpr int kPanel = kAnswer + kFortySeconds, kAgain = kPanel + 100, kLast = kAgain + 260;
  const Played p = play(steps({tap(kTempleClick, kTempleX, kTempleY), tap(kAnswer, kNotNowX, kAnswerY),
                               tap(kPanel, kPanelHandleX, kPanelHandleY), tap(kAgain, kTempleX, kTempleY)}),
                        {kAnswer + 110, kLast});
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const std::vector<int> invited = framesShowing(p.log, kInvitation);
  ASSERT_TRUE(anyWithin(invited, kAnswer - 10, kAnswer)) << "no invitation to answer\n" << tail(p.log);
  EXPECT_FALSE(anyWithin(invited, kAnswer + 40, kAgain)) << "the invitation stayed";
  EXPECT_FALSE(anyWithin(framesShowing(p.log, kDialogText), kAnswer, kLast)) << "the challenge dialog opened";
  EXPECT_EQ(p.log.find("gamelogic:story:started"), std::string::npos) << tail(p.log);
  EXPECT_TRUE(anyWithin(invited, kAgain + 1, kLast)) << "the temple did not invite again\n" << tail(p.log);
  // The dialog's place with nothing on it, at the frame the "x" run is held to it (the same frame
  // of the same world).
  expectScreenReference("story_answers_no_dialog", crop(p.shots[0], kDialogBox));
}

// (ii) PROCEED, then the dialog's "x": within 60 frames the dialog's place is as the declined run
// shows it, no mission starts within 40 s, and the world takes clicks again.
TEST(StoryAnswers, TheDialogsCloseGivesTheChallengeUp) {
  DRAWN_NEED_DISPLAY();
  constexpr int kClose = kAnswer + 50, kLast = kClose + kFortySeconds + 10;
  const Played p = play(steps({tap(kTempleClick, kTempleX, kTempleY), tap(kAnswer, kProceedX, kAnswerY),
                               tap(kClose, kCloseX, kCloseY)}),
                        {kClose - 5, kClose + 60, kLast});
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const std::vector<int> dialog = framesShowing(p.log, kDialogText);
  ASSERT_TRUE(anyWithin(dialog, kClose - 5, kClose)) << "the dialog was not up\n" << tail(p.log);
  EXPECT_FALSE(anyWithin(dialog, kClose + 40, kLast)) << "the dialog stayed drawn";
  EXPECT_EQ(p.log.find("gamelogic:story:started"), std::string::npos) << tail(p.log);
  expectScreenReference("story_answers_dialog_up", crop(p.shots[0], kDialogBox));
  expectScreenReference("story_answers_no_dialog", crop(p.shots[1], kDialogBox));
}

// (iii) PROCEED, GO: the mission starts with the slider's value, four followers left alone.
TEST(StoryAnswers, GoStartsTheMissionWithTheSlidersValue) {
  DRAWN_NEED_DISPLAY();
  constexpr int kGo = kAnswer + 50, kLast = kGo + 40;
  const Played p = play(steps({tap(kTempleClick, kTempleX, kTempleY), tap(kAnswer, kProceedX, kAnswerY),
                               tap(kGo, kGoX, kGoY)}),
                        {kLast});
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  EXPECT_NE(p.log.find("gamelogic:story:started 4 (mission 1)"), std::string::npos) << tail(p.log);
}

// (iv) PROCEED, then nothing: the countdown's end starts the mission with the slider's value.
TEST(StoryAnswers, TheCountdownsEndStartsTheMission) {
  DRAWN_NEED_DISPLAY();
  constexpr int kLast = kAnswer + 30 * kFramesPerSecond + 60;
  const Played p = play(steps({tap(kTempleClick, kTempleX, kTempleY), tap(kAnswer, kProceedX, kAnswerY)}), {kLast});
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  EXPECT_NE(p.log.find("gamelogic:story:started 4 (mission 1)"), std::string::npos) << tail(p.log);
}

}  // namespace
