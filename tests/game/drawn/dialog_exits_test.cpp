// The ways out of the sprite dialogs, as a person takes them: the shipped loader and game module on
// the home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), in a window (Xvfb when DISPLAY is unset), the world's seed fixed and the
// camera held on the story temple; the loader holds every frame until the test has sent that
// frame's keys and clicks through the X server, each phase waiting for the screen it acts on.
//
// Escape on the story's invitation closes the whole dialog: its PROCEED and NOT NOW go with it,
// and clicks at their old centres open nothing (before, both stood on the map and PROCEED still
// opened the challenge). A power panel's "x" clicked 0.1, 0.2 and 0.3 s into the panel's slide (the
// clock stepped 50 ms a frame) closes it, and the next click, on the story temple, reaches the
// world and opens the story map (before, the "x" took no click until the panel was nearly in, and
// the panel then held the world's clicks). Read from the game's text box report and its log.
//
// Escape on the card's Info panel and on the store puts each away as its close button does.
//
// Time budget: two runs of some 400 and 700 frames and three of some 300, about a minute each on a
// loaded two-core machine; each is killed after 900 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kFocus = "CaptureFocus = 520,600,1.25\n";
constexpr const char* kInvitation = "has invited you to battle!";
constexpr const char* kMapTitle = "The Old Tales";
constexpr int kTempleX = 640, kTempleY = 360;
constexpr int kProceedX = 448, kNotNowX = 832, kAnswerY = 552;
// The HUD has come up over the loaded world once the tiny card of the saved world's waiting card
// says "Click"; the camera's start and the world's first frames settle for some frames more (the
// story tests click their first at 250, some 140 frames on).
constexpr const char* kHudUp = "Click";
constexpr int kSettled = 140;
// The power panel's "x" at rest.
constexpr int kPanelCloseX = 880, kPanelCloseY = 207;

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

bool drawnBetween(const TextBoxReports& texts, int from, int to, const std::string& text) {
  for (int f = from; f <= to; ++f)
    for (const TextBox& b : texts.at(f))
      if (b.text.find(text) != std::string::npos && readable(b, 1280, 720)) return true;
  return false;
}

struct Played {
  GameRun run;
  std::string log;
  TextBoxReports texts;
};

Played play(const std::string& name, const std::string& settings, std::vector<CuedSteps> phases, int last, std::vector<int>* cues) {
  Played p;
  Display* display = testsupport::openDisplay();
  if (!display) {
    ADD_FAILURE() << "no display";
    return p;
  }
  Instance instance;
  instance.settings(heldRunSettings(std::string(kFocus) + settings, "9000", 1, 9000));
  instance.startFrom("home_world_story.bin");
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  CuedInput input(instance, display, std::move(phases));
  parkPointer();
  p.run = runGame(instance, input.options(last));
  XCloseDisplay(display);
  p.log = gameLog(instance);
  // The run's log beside the screens' output, for a failure to be read.
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/" + name + ".log", std::ios::binary) << p.log;
  p.texts = readTextBoxReports(p.log);
  for (const CuedSteps& s : input.phases()) cues->push_back(s.cueFrame);
  return p;
}

TEST(DialogExits, EscapeOnTheInvitationTakesItsButtonsWithIt) {
  DRAWN_NEED_DISPLAY();
  constexpr int kEscape = 6, kProceed = 20, kNotNow = 34, kLast = 80;
  std::vector<PointerStep> map = tapAt(kSettled, kTempleX, kTempleY);
  std::vector<PointerStep> answer = keyTap(kEscape, XK_Escape, 640, 300);
  append(answer, tapAt(kProceed, kProceedX, kAnswerY));
  append(answer, tapAt(kNotNow, kNotNowX, kAnswerY));
  std::vector<int> cues;
  const Played p = play("dialog_exits_invitation", "", {{kHudUp, map}, {kInvitation, answer}}, kLast, &cues);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  ASSERT_GE(cues[1], 0) << "no invitation\n" << tail(p.log);
  const int escape = cues[1] + kEscape, end = cues[1] + kLast;
  ASSERT_TRUE(drawnBetween(p.texts, escape - 1, escape - 1, "PROCEED")) << "the invitation's buttons were not up";
  // Once the dialog has faded, nothing of it is drawn, and the clicks on its buttons' places open
  // neither the challenge nor the invitation again.
  for (const char* text : {kInvitation, "PROCEED", "NOT NOW", "FOLLOWERS"})
    EXPECT_FALSE(drawnBetween(p.texts, escape + 20, end, text)) << "\"" << text << "\" after Escape";
  EXPECT_EQ(p.log.find("gamelogic:story:started"), std::string::npos) << tail(p.log);
}

TEST(DialogExits, APowerPanelsCloseTakesItsClickWhileThePanelSlidesIn) {
  DRAWN_NEED_DISPLAY();
  // Each round: key 0 opens the panel on the Temple of Healing (locked in the saved world); its "x"
  // is clicked 2, 4 or 6 frames (0.1, 0.2, 0.3 s) into its slide; the story temple is clicked 25
  // frames on; Escape puts the story map away before the next round.
  constexpr int kRound = 120, kKey = 10, kToTemple = 25, kAway = 70, kLast = kSettled + 3 * kRound + 20;
  const int slides[] = {2, 4, 6};
  std::vector<PointerStep> rounds;
  for (int r = 0; r < 3; ++r) {
    const int at = kSettled + r * kRound + kKey;
    append(rounds, keyTap(at, XK_0, 640, 640));
    append(rounds, tapAt(at + slides[r], kPanelCloseX, kPanelCloseY));
    append(rounds, tapAt(at + slides[r] + kToTemple, kTempleX, kTempleY));
    append(rounds, keyTap(at + kAway, XK_Escape, 640, 640));
  }
  std::vector<int> cues;
  const Played p = play("dialog_exits_slide", "CaptureStepMs = 50\n", {{kHudUp, rounds}}, kLast, &cues);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  ASSERT_GE(cues[0], 0) << "no HUD\n" << tail(p.log);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE("the \"x\" " + std::to_string(slides[r]) + " frames into the slide");
    const int key = cues[0] + kSettled + r * kRound + kKey, close = key + slides[r], temple = close + kToTemple;
    EXPECT_FALSE(drawnBetween(p.texts, key - 1, key - 1, kMapTitle)) << "the story map before the round";
    // The panel was on its way in, and is gone well before the temple's click.
    bool coming = false;
    for (const TextBox& b : p.texts.at(close)) coming = coming || (b.text == "x" && b.alpha > 0);
    EXPECT_TRUE(coming) << "no panel coming in at the click";
    EXPECT_FALSE(drawnBetween(p.texts, temple - 5, temple, "Temple of Healing")) << "the panel stayed";
    EXPECT_TRUE(drawnBetween(p.texts, temple + 1, temple + 30, kMapTitle)) << "the temple's click did not reach the world";
  }
}

// The texts a panel brought: drawn at `open` and not at `before`.
std::set<std::string> broughtBy(const TextBoxReports& texts, int before, int open) {
  std::set<std::string> was, now;
  for (const TextBox& b : texts.at(before))
    if (readable(b, 1280, 720)) was.insert(b.text);
  for (const TextBox& b : texts.at(open))
    if (readable(b, 1280, 720) && !was.count(b.text) && b.text.size() > 3) now.insert(b.text);
  return now;
}

// Escape on the card's Info panel and on the store puts each away as its close button does, and
// opens no menu behind it (before, the Info panel said "The card waits: click it, then Close." and
// stayed, and the store stayed up).
TEST(DialogExits, EscapeClosesTheCardsInfoPanelAndTheStore) {
  DRAWN_NEED_DISPLAY();
  constexpr int kInfo = 30, kEscape = 40, kLast = 100;
  constexpr int kGemsX = 1150, kGemsY = 42;
  {
    SCOPED_TRACE("the card's Info panel");
    std::vector<int> cues;
    const Played p = play("dialog_exits_card_info", "",
                          {{kHudUp, tapAt(kSettled, AT_CUE, 0)}, {"Info", tapCue(kInfo)}, {"Close", keyTap(kInfo + kEscape, XK_Escape)}},
                          kInfo + kLast, &cues);
    EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
    ASSERT_GE(cues[1], 0) << "no card on show\n" << tail(p.log);
    const int info = cues[1] + kInfo, escape = cues[1] + kInfo + kEscape, end = cues[1] + kInfo + kLast;
    const std::set<std::string> panel = broughtBy(p.texts, info - 1, escape - 1);
    ASSERT_FALSE(panel.empty()) << "the Info panel showed nothing new\n" << tail(p.log);
    for (const std::string& text : panel)
      EXPECT_FALSE(drawnBetween(p.texts, escape + 40, end, text)) << "\"" << text << "\" after Escape";
    EXPECT_EQ(p.log.find("Refusal line: The card waits"), std::string::npos) << "Escape was refused";
    EXPECT_FALSE(drawnBetween(p.texts, escape + 1, end, "Options")) << "a menu opened behind the panel";
  }
  {
    SCOPED_TRACE("the store");
    std::vector<int> cues;
    const Played p = play("dialog_exits_store", "",
                          {{kHudUp, tapAt(kSettled, kGemsX, kGemsY)}, {"THERE IS NO SHOP", keyTap(kEscape, XK_Escape)}},
                          kLast, &cues);
    EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
    ASSERT_GE(cues[1], 0) << "no store\n" << tail(p.log);
    const int escape = cues[1] + kEscape, end = cues[1] + kLast;
    EXPECT_FALSE(drawnBetween(p.texts, escape + 40, end, "THERE IS NO SHOP")) << "the store stayed after Escape";
    EXPECT_FALSE(drawnBetween(p.texts, escape + 1, end, "Options")) << "a menu opened behind the store";
  }
}

}  // namespace
