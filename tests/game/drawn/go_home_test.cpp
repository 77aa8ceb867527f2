// The go-home key (H) as a person meets it across a level change: the shipped loader and game
// module on the home world saved where the story map opens (tests/fixtures/saves/
// home_world_story.bin, see story_mission_test.cpp), in a window (Xvfb when DISPLAY is unset), the
// world's seed fixed and the clock stepped a quarter second a frame; the loader holds every frame
// until the test has sent that frame's input through the X server as a mouse and a keyboard send
// it. No scripted aid takes part, and the camera is left free.
//
// H sets the camera gliding to the player's first home, a glide that takes seconds. Pressed just
// before the challenge's GO, the glide had not arrived when the mission began, and its target, a
// point of the home world, outlived the level: once the mission's intro had flown, the camera slid
// off the player's start to where the home world's first home stands, ground of the mission with
// none of the player's homes under it. A level start now gives a pending target up, so the
// mission's camera rests where its intro leaves it, on the player's start, exactly as in the same
// run without the key.
//
// Time budget: two runs of 1,060 frames, each 1 to 3 minutes on an idle two-core machine; each is
// killed after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"

namespace {

using namespace drawn;

constexpr int kHoldFirst = 238;
// The camera panned by the arrow keys until the story temple stands at the temple's pixel, its
// click, the invitation's PROCEED and the dialog's GO with the slider left alone (as the person's
// run of story_mission_test.cpp); H, when pressed, while the dialog is up, some 40 frames before GO,
// when the glide has come a few map units of the seventy to the first home.
constexpr int kTempleX = 612, kTempleY = 610;
constexpr int kProceedX = 448, kProceedY = 552;
constexpr int kGoX = 851, kGoY = 510;
constexpr int kGoFrame = 880, kHomeKey = 842, kGliding = 850;
// Well after the mission's intro has ended (some 90 frames after GO) and after a glide of the
// distance between the two levels' points would have arrived; the camera's line comes every 50
// frames.
constexpr int kSettled = 1050, kLast = 1060;

std::vector<PointerStep> toTheMission(bool pressHome) {
  std::vector<PointerStep> all = panToTheStoryTemple();
  auto add = [&all](const std::vector<PointerStep>& more) { all.insert(all.end(), more.begin(), more.end()); };
  add(click(545, kTempleX, kTempleY));
  add(click(830, kProceedX, kProceedY));
  if (pressHome) {
    // The keys reach the window under the pointer.
    all.push_back({kHomeKey - 2, PointerStep::MOVE, 640, 360});
    all.push_back({kHomeKey, PointerStep::KEY_DOWN, 0, 0, XK_h});
    all.push_back({kHomeKey + 1, PointerStep::KEY_UP, 0, 0, XK_h});
  }
  add(click(kGoFrame, kGoX, kGoY));
  return all;
}

struct Focus {
  bool found = false;
  double x = 0, y = 0;
};

// The camera's focus as the capture mode logs it at the frame.
Focus focusAt(const std::string& log, int frame) {
  const std::regex line("Capture frame " + std::to_string(frame) + ": camera focus (-?[0-9.]+),(-?[0-9.]+)");
  std::smatch m;
  Focus f;
  if (!std::regex_search(log, m, line)) return f;
  f.found = true;
  f.x = std::stod(m[1].str());
  f.y = std::stod(m[2].str());
  return f;
}

struct Played {
  GameRun run;
  std::string log;
};

Played play(bool pressHome) {
  Played p;
  Instance instance;
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\n") + kMatchedRunSettings +
                    "CaptureFrames = " + std::to_string(kLast) + "\nCaptureHoldFrames = " +
                    std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n");
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  p.run = runWithPersonsInput(instance, toTheMission(pressHome), kLast, 600);
  p.log = gameLog(instance);
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(GoHome, AGlideHomeLeftUnfinishedAtAMissionsStartDoesNotMoveTheMissionsCamera) {
  DRAWN_NEED_DISPLAY();
  // Two runs alike but for H before GO: the mission's camera must rest on the same point in both.
  const Played withKey = play(true);
  const Played without = play(false);
  for (const Played* p : {&withKey, &without}) {
    EXPECT_TRUE(p->run.exitedWithZero()) << "status " << p->run.status << "\n" << p->run.output;
    ASSERT_NE(p->log.find("gamelogic:story:started"), std::string::npos) << "no mission\n" << tail(p->log);
  }
  // The key was taken in the home world: its camera had begun to glide before GO.
  const Focus gliding = focusAt(withKey.log, kGliding), still = focusAt(without.log, kGliding);
  ASSERT_TRUE(gliding.found && still.found) << tail(withKey.log);
  EXPECT_GT(std::abs(gliding.x - still.x) + std::abs(gliding.y - still.y), 0.5) << "H did not start the glide home";

  const Focus a = focusAt(withKey.log, kSettled), b = focusAt(without.log, kSettled);
  ASSERT_TRUE(a.found && b.found) << tail(withKey.log);
  EXPECT_NEAR(a.x, b.x, 0.05) << "the mission's camera slid after the home world's target";
  EXPECT_NEAR(a.y, b.y, 0.05) << "the mission's camera slid after the home world's target";
}

}  // namespace
