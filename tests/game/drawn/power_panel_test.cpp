// The god-power information panel on powers the player has not unlocked, as a person opens it with
// the powers' keys: the shipped loader and game module on the home world saved where the story map
// opens (tests/fixtures/saves/home_world_story.bin, see story_mission_test.cpp), in a window (Xvfb
// when DISPLAY is unset), the world's seed fixed and the clock stepped a quarter second a frame;
// the loader holds every frame until the test has sent that frame's keys and clicks through the X
// server. The saved world has won neither the Temple of Healing's card (key 0) nor the Statue of
// Speed's (F2).
//
// Key 0 opens the panel on the Temple of Healing; F2, three frames later while the panel still
// fades in and its carousel still slides, turns it to the Statue of Speed (before, the key went
// unheard and the panel stayed on the temple). Closed and opened again with F2, key 0 while the
// panel is still coming in takes the statue's place at once, at rest: the panel never slides a
// second card in over the first (before, the two cards slid across each other and the icon). On
// the locked power's panel the padlock stands where the price stood and there is no CAST! (before,
// the price and a CAST! that did nothing). Read from the game's text box report (the panel's texts
// and their boxes) and from the panel's picture (tests/fixtures/screens/power_panel_locked.png,
// made by the game itself with VARNOK_UPDATE_SCREENS=1 and looked at).
//
// Time budget: one run of 380 frames, under a minute on an idle two-core machine; it is killed
// after 600 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <regex>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr int kHoldFirst = 238, kLast = 380;
// Key 0 then F2 three frames on; the panel at rest; its "x"; F2 then key 0 while it comes in again.
constexpr int kFirstKey = 260, kSecondKey = 263, kAtRest = 300, kClose = 305;
constexpr int kThirdKey = 330, kFourthKey = 352;
constexpr int kPanelCloseX = 880, kPanelCloseY = 213;

// The panel's focused card (window pixels), where its title, description, price and CAST! stand.
constexpr Box kCard{478, 232, 697, 550};
// The price's place on the card, where the padlock stands for a locked power.
constexpr Box kPrice{545, 425, 630, 478};

std::vector<PointerStep> key(int frame, KeySym k) {
  return {{frame, PointerStep::KEY_DOWN, 0, 0, k}, {frame + 1, PointerStep::KEY_UP, 0, 0, k}};
}

std::vector<PointerStep> personsInput() {
  // The keys reach the window under the pointer: it rests on the land below the panel.
  std::vector<PointerStep> all{{kHoldFirst + 1, PointerStep::MOVE, 640, 640}};
  for (const auto& more : {key(kFirstKey, XK_0), key(kSecondKey, XK_F2), click(kClose, kPanelCloseX, kPanelCloseY),
                           key(kThirdKey, XK_F2), key(kFourthKey, XK_0)})
    all.insert(all.end(), more.begin(), more.end());
  return all;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The readable texts of the panel (right of the bar, left of the wallet, above the version line) at
// the frame.
std::vector<TextBox> panelTexts(const TextBoxReports& log, int frame) {
  std::vector<TextBox> out;
  for (const TextBox& t : log.at(frame))
    if (readable(t, 1280, 720) && t.box.left >= 340 && t.box.right < 1000 && t.box.top > 150 && t.box.bottom < 660)
      out.push_back(t);  // above the version line at the foot of the window
  return out;
}

const TextBox* panelText(const std::vector<TextBox>& texts, const std::string& text) {
  for (const TextBox& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

// From the frame after `from` to `to`: the panel shows the power titled `title` and never `gone`,
// its title standing still wherever it is drawn (no card slides in over it).
void expectOnePanel(const TextBoxReports& texts, const std::string& log, int from, int to, const std::string& title,
                    const std::string& gone) {
  int left = -1;
  for (int f = from + 2; f <= to; ++f) {
    const std::vector<TextBox> shown = panelTexts(texts, f);
    EXPECT_EQ(panelText(shown, gone), nullptr) << "frame " << f << ": the panel still shows " << gone;
    const TextBox* t = panelText(shown, title);
    if (!t) continue;
    if (left < 0) left = t->box.left;
    EXPECT_NEAR(t->box.left, left, 2) << "frame " << f << ": " << title << "'s card slides";
  }
  EXPECT_GE(left, 0) << "no " << title << " on the panel\n" << tail(log);
}

TEST(PowerPanel, ALockedPowersPanelShowsItsPadlockAndTheLastKeysPowerOnly) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.settings(heldRunSettings("", std::to_string(kAtRest) + "," + std::to_string(kLast), kHoldFirst, kLast));
  instance.startFrom("home_world_story.bin");
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  const std::vector<PointerStep> steps = personsInput();
  const GameRun run = playThroughTheXServer(instance, display, steps, kLast);
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  const TextBoxReports texts = readTextBoxReports(log);

  // F2 during the temple panel's slide: the statue's panel, the temple's gone.
  ASSERT_TRUE(panelTexts(texts, kFirstKey - 1).empty()) << "a panel before the first key";
  expectOnePanel(texts, log, kSecondKey, kAtRest, "Statue of Speed", "Temple of Healing");
  // Key 0 while the statue's panel comes in again: the temple's, standing still.
  expectOnePanel(texts, log, kFourthKey, kLast, "Temple of Healing", "Statue of Speed");

  // The locked statue's panel at rest: its padlock and no price, no CAST!, texts apart.
  const std::vector<TextBox> atRest = panelTexts(texts, kAtRest);
  EXPECT_NE(panelText(atRest, "Statue of Speed"), nullptr) << tail(log);
  EXPECT_EQ(panelText(atRest, "CAST!"), nullptr) << "a CAST! that would do nothing";
  for (const TextBox& t : atRest)
    EXPECT_FALSE(std::regex_match(t.text, std::regex("[0-9][0-9,.k]*"))) << "a price on a locked power: " << t.text;
  expectTextsApart("the locked power's panel", log, kAtRest);
  const Image shot = readPng(instance.file(captureName(kAtRest)));
  ASSERT_EQ(shot.width, 1280);
  int gold = 0;
  for (int y = kPrice.top; y <= kPrice.bottom; ++y)
    for (int x = kPrice.left; x <= kPrice.right; ++x) {
      const uint8_t* p = shot.at(x, y);
      gold += p[0] > 180 && p[1] > 140 && p[1] < 220 && p[2] < 110;
    }
  EXPECT_GT(gold, 150) << "no padlock in the price's place; kept in " << keepScreen("power_panel_locked", shot);
  expectScreenReference("power_panel_locked", crop(shot, kCard));
}

}  // namespace
