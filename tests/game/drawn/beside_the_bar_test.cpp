// Clicks on the land beside the god-power bar reach an abode there, as a person makes them: the
// shipped loader and game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY
// is unset), every input a pointer's click sent through the X server on the frame the loader holds
// for it, the world's seed fixed and the clock stepped a quarter second a frame. Each run starts from
// the home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), the camera held on the story temple in the window's middle, and a hut of
// the player placed on the land under each click (the capture mode's "CaptureAbodes": finished,
// standing alone, each holding its own amount of belief, so that each collection names its hut).
//
// At rest, after the story's challenge was given up (PROCEED, then the dialog's "x", then the story
// map's panel closed by its handle): a click 20 px right of each of the five slots' drawn name and
// price collects its hut's belief, and no click there opens a power's panel or is held by the GUI.
// On the bar's last page (the pictures dragged up to the scroll's end), the same for each slot drawn
// whole there: Tidal Wave, Tornado, Volcano and Armageddon, each clicked level with its price, as the
// population bar's tiny card stands over the first one's name. (Fissure's slot shows above them,
// half under the population bar; its row is not clicked.)
//
// Checked in the game's log: each click's tap (the input's "Tap Begun at position"), then its hut's
// "Collect" with that hut's amount before the next click; the text box report for the panel.
//
// Time budget: two runs of 640 and 560 frames, each 1 to 3 minutes on an idle two-core machine;
// each is killed after 600 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The camera as the story's tests hold it: from there a window pixel's ground point is known, and
// each hut below stands on the ground point of its click.
constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 520,600,1.25\nReportTextBoxes = 1\n";
constexpr int kHoldFirst = 238;

// A click beside a slot: its window pixel (20 px right of the slot's texts' right end, as the text
// box report draws them), the map point under it, and the belief its hut holds.
struct Beside {
  const char* slot;
  int x, y;
  float mapX, mapY;
  int belief;
};

// At rest: level with each name (the texts end at 196, 365, 237, 299 and 271: each price stands
// after its own title).
constexpr Beside kAtRest[] = {{"Sculpt", 216, 139, 502.3f, 613.0f, 41},
                              {"Statue of Fertility", 385, 255, 510.7f, 605.4f, 42},
                              {"Totem", 257, 371, 507.6f, 599.5f, 43},
                              {"Place Totem", 319, 487, 510.7f, 594.8f, 44},
                              {"Champion", 291, 603, 510.8f, 590.9f, 45}};
// The last page: level with each price (the texts end at 290, 257, 253 and 300).
constexpr Beside kLastPage[] = {{"Tidal Wave", 310, 178, 506.9f, 610.3f, 51},
                                {"Tornado", 277, 294, 507.3f, 603.3f, 52},
                                {"Volcano", 273, 410, 508.6f, 597.8f, 53},
                                {"Armageddon", 320, 526, 511.0f, 593.4f, 54}};

// A drag up the bar's pictures at a pointer's pace: 40 px a frame.
void dragUp(std::vector<PointerStep>& steps, int frame) {
  const std::vector<PointerStep> drag = verticalDrag(frame, 88, 618, 18, 15);
  steps.insert(steps.end(), drag.begin(), drag.end());
}

struct Played {
  GameRun run;
  std::string log;
};

Played play(const std::string& abodes, const std::vector<PointerStep>& steps, int last) {
  Played p;
  Instance instance;
  std::string settings = kSettings;
  settings += kMatchedRunSettings;
  settings += abodes;
  settings += "CaptureFrames = " + std::to_string(last) + "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" +
              std::to_string(last) + "\n";
  instance.settings(settings);
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  p.run = runWithPersonsInput(instance, steps, last);
  p.log = gameLog(instance);
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

std::string tapAt(int x, int y) { return "Tap Begun at position " + std::to_string(x) + " " + std::to_string(y) + " "; }

// Each click's tap, then its own hut's collection before the next click's tap; no power's panel
// (a slot's name drawn right of the bar) and no press held by the GUI from the first click on.
template <size_t N>
void expectEachClickCollects(const Played& p, const Beside (&clicks)[N], int from, int to) {
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  EXPECT_EQ(p.log.find("CaptureAbodes"), std::string::npos) << "a hut was not placed\n" << tail(p.log);
  size_t at = p.log.find(tapAt(clicks[0].x, clicks[0].y));
  ASSERT_NE(at, std::string::npos) << "the first click was no tap of the world\n" << tail(p.log);
  EXPECT_EQ(p.log.find("MouseHud HUD_PTR_STATE_UP", at), std::string::npos) << "the GUI held a press beside the bar";
  for (size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(clicks[i].slot);
    const size_t tapped = p.log.find(tapAt(clicks[i].x, clicks[i].y), at);
    ASSERT_NE(tapped, std::string::npos) << "no tap at " << clicks[i].x << "," << clicks[i].y << "\n" << tail(p.log);
    const size_t next = i + 1 < N ? p.log.find(tapAt(clicks[i + 1].x, clicks[i + 1].y), tapped) : std::string::npos;
    const size_t collected = p.log.find("Transactions: Collect " + std::to_string(clicks[i].belief) + "\n", tapped);
    EXPECT_LT(collected, next) << "the hut beside the slot was not collected by its click\n"
                               << p.log.substr(tapped, std::min<size_t>(4000, p.log.size() - tapped));
    at = tapped;
  }
  const TextBoxReports texts = readTextBoxReports(p.log);
  for (int f = from; f <= to; ++f)
    for (const TextBox& t : texts.at(f))
      for (const Beside& c : clicks)
        EXPECT_FALSE(t.text == c.slot && t.box.left >= 340 && t.alpha >= 64) << "a panel on " << c.slot << " at " << f;
}

// The temple clicked once the HUD is up, PROCEED once the invitation shows, the dialog's "x" once it
// has faded in, the story map's panel closed by its handle; the world is in view again some 30
// frames later.
constexpr int kTempleClick = 250, kProceed = 480, kGiveUp = 530, kPanelHandle = 570, kBesideFrom = 620;

TEST(BesideTheBar, AfterTheChallengeIsGivenUpAClickBesideEachSlotCollectsTheAbodeThere) {
  DRAWN_NEED_DISPLAY();
  std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, 640, 360}};
  addTaps(steps, {{kTempleClick, 640, 360}, {kProceed, 448, 552}, {kGiveUp, 861, 206}, {kPanelHandle, 1250, 360}});
  for (int i = 0; i < 5; ++i) addTap(steps, kBesideFrom + 16 * i, kAtRest[i].x, kAtRest[i].y);
  constexpr int kLast = kBesideFrom + 16 * 5 + 20;
  const Played p = play(capturedAbodesSetting(kAtRest), steps, kLast);
  EXPECT_NE(p.log.find("font: Elder Mara has invited you to battle!"), std::string::npos) << tail(p.log);
  EXPECT_EQ(p.log.find("gamelogic:story:started"), std::string::npos) << "the given-up challenge started\n"
                                                                      << tail(p.log);
  expectEachClickCollects(p, kAtRest, kBesideFrom, kLast);
}

// Four drags up the pictures reach the scroll's end: the last page.
constexpr int kDragFrom = 260, kDragEvery = 40, kLastPageFrom = kDragFrom + 4 * kDragEvery + 40;

TEST(BesideTheBar, OnTheBarsLastPageAClickBesideEachSlotCollectsTheAbodeThere) {
  DRAWN_NEED_DISPLAY();
  std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, 640, 360}};
  for (int i = 0; i < 4; ++i) dragUp(steps, kDragFrom + kDragEvery * i);
  for (int i = 0; i < 4; ++i) addTap(steps, kLastPageFrom + 16 * i, kLastPage[i].x, kLastPage[i].y);
  constexpr int kLast = kLastPageFrom + 16 * 4 + 20;
  const Played p = play(capturedAbodesSetting(kLastPage), steps, kLast);
  // The last page as the clicks found it: each slot's name where its click's row lies.
  const std::vector<TextBox> bar = textBoxesAt(p.log, kLastPageFrom - 1);
  for (const Beside& c : kLastPage) {
    bool drawn = false;
    for (const TextBox& t : bar) drawn = drawn || (t.text == c.slot && t.box.right + 20 <= c.x + 8 && t.box.top < c.y);
    EXPECT_TRUE(drawn) << c.slot << " is not on the last page where its click was aimed\n" << tail(p.log);
  }
  expectEachClickCollects(p, kLastPage, kLastPageFrom, kLast);
}

}  // namespace
