// The power keys on the screens where no power can act, as a person presses them: the shipped
// loader and game module on a fresh copy of the demo data with belief to spare, in a window (Xvfb
// when DISPLAY is unset), the world's seed fixed, the camera held on the story temple and the clock
// stepped a quarter second a frame; the loader holds every frame until the test has sent that
// frame's keys and clicks through the X server, each phase waiting for the screen it acts on.
//
// Key 7 (the finger, paid at the key) over the first card on show; then, the card put away, key F3
// opens the locked Statue of Fertility's panel and key 7 turns the panel to the Finger of God; a
// click on the story temple opens the story map, where key 4 (beautify, paid at the key) is
// pressed; key 7 on the story's invitation; PROCEED, and on the challenge dialog every power key,
// 1 to 9, 0 and F1 to F4. Each key over a screen brings the line that says why ("Powers act on
// your land: close this screen first."), and no key takes belief: the belief counter the game drew
// never falls in the run (before, key 7 took 3,500 over the card and on the challenge and started
// the finger behind it, and key 4 took 1,000 on the story map). Read from the game's log and its
// text box report.
//
// Time budget: one run of some 500 frames, 1 to 3 minutes on a loaded two-core machine; killed
// after 900 s.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game/drawn/cued_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kRefusal = "Powers act on your land: close this screen first.";
constexpr const char* kFirstCard = "First House";
constexpr const char* kInvitation = "has invited you to battle!";
constexpr const char* kChallenge = "FOLLOWERS";

// Offsets from the first card's showing: key 7 over it; the card put away as a person does (a
// click on it, its Close once the book's preface has typed itself in, the book's red button); key
// F3 and key 7 on the power panel, its "x"; a click on the story temple and key 4 on its map.
constexpr int kCardKey = 8, kCardClick = 20, kCardClose = kCardClick + 88, kBookClose = kCardClose + 60;
constexpr int kPanelKey = kBookClose + 20, kTurnKey = kPanelKey + 10, kPanelClose = kTurnKey + 16;
constexpr int kTempleClick = kPanelClose + 16, kMapKey = kTempleClick + 10;
// On the invitation: key 7, then PROCEED; on the challenge, the fourteen keys three frames apart.
constexpr int kInvitationKey = 4, kProceed = 12;
constexpr int kFirstChallengeKey = 6, kKeyApart = 3;
const KeySym kPowerKeys[] = {XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9, XK_0, XK_F1, XK_F2, XK_F3, XK_F4};
constexpr int kKeyCount = sizeof kPowerKeys / sizeof kPowerKeys[0];
constexpr int kWithin = 10;  // frames in which a key's line shows

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

bool refusalBetween(const TextBoxReports& texts, int from, int to) {
  for (int f = from; f <= to; ++f)
    for (const TextBox& b : texts.at(f))
      if (b.text == kRefusal && readable(b, 1280, 720)) return true;
  return false;
}

// The power panel's texts (right of the bar, left of the wallet, below the HUD's top), drawn at
// least at the alpha (the panel's cards fade in behind its frame).
bool panelShows(const TextBoxReports& texts, int frame, const std::string& title, int alpha = 64) {
  for (const TextBox& t : texts.at(frame))
    if (t.text == title && t.alpha >= alpha && t.box.left >= 340 && t.box.right < 1000 && t.box.top > 150) return true;
  return false;
}

// The belief counter as drawn ("Belief 40000"), frame by frame; -1 where none was drawn.
std::map<int, long> beliefDrawn(const TextBoxReports& texts, int last) {
  static const std::regex kBelief("Belief ([0-9]+)");
  std::map<int, long> out;
  for (int f = 0; f <= last; ++f) {
    long value = -1;
    for (const TextBox& t : texts.at(f)) {
      std::smatch m;
      if (readable(t, 1280, 720) && std::regex_match(t.text, m, kBelief)) value = std::stol(m[1].str());
    }
    out[f] = value;
  }
  return out;
}

size_t count(const std::string& log, const std::string& what) {
  size_t n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}

TEST(PowerKeys, APowersKeyOverAScreenWhereNoPowerActsSaysWhyAndTakesNothing) {
  DRAWN_NEED_DISPLAY();
  Display* display = testsupport::openDisplay();
  ASSERT_NE(display, nullptr);
  Instance instance;
  instance.tunable("InitialBelief,40000");
  instance.settings(heldRunSettings("CaptureFocus = 520,600,1.25\n", "4000", 1, 4000));
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();

  std::vector<PointerStep> home;
  append(home, keyTap(kCardKey, XK_7, 900, 400));
  append(home, tapAt(kCardClick, 640, 368));
  append(home, tapAt(kCardClose, 703, 557));
  append(home, tapAt(kBookClose, 262, 36));
  append(home, keyTap(kPanelKey, XK_F3));
  append(home, keyTap(kTurnKey, XK_7));
  append(home, tapAt(kPanelClose, 880, 213));
  append(home, tapAt(kTempleClick, 640, 360));
  append(home, keyTap(kMapKey, XK_4, 640, 300));
  std::vector<PointerStep> invitation;
  append(invitation, keyTap(kInvitationKey, XK_7, 640, 300));
  append(invitation, tapAt(kProceed, 448, 552));
  std::vector<PointerStep> challenge;
  for (int i = 0; i < kKeyCount; ++i) append(challenge, keyTap(kFirstChallengeKey + kKeyApart * i, kPowerKeys[i], 640, 640));
  constexpr int kLastOffset = kFirstChallengeKey + kKeyApart * kKeyCount + kWithin;

  CuedInput input(instance, display, {{kFirstCard, home}, {kInvitation, invitation}, {kChallenge, challenge}});
  parkPointer();
  const GameRun run = runGame(instance, input.options(kLastOffset));
  XCloseDisplay(display);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  std::ofstream(std::string(VARNOK_SCREENS_OUTPUT_DIR) + "/power_keys.log", std::ios::binary) << log;
  ASSERT_GE(input.phases()[0].cueFrame, 0) << "no first card\n" << tail(log);
  for (size_t i = 1; i < input.phases().size(); ++i)
    EXPECT_GE(input.phases()[i].cueFrame, 0) << "\"" << input.phases()[i].cue << "\" never showed\n" << tail(log);
  const TextBoxReports texts = readTextBoxReports(log);

  struct Key {
    const char* screen;
    int frame;
  };
  const Key keys[] = {{"the first card", input.at(0, kCardKey)},
                      {"the story map", input.at(0, kMapKey)},
                      {"the invitation", input.at(1, kInvitationKey)},
                      {"the challenge", input.at(2, kFirstChallengeKey)}};
  for (const Key& k : keys) {
    if (k.frame < 0) continue;  // its screen never came (said above)
    EXPECT_FALSE(refusalBetween(texts, k.frame - 1, k.frame - 1)) << k.screen << ": the line before the key";
    EXPECT_TRUE(refusalBetween(texts, k.frame + 1, k.frame + kWithin)) << k.screen << ": no \"" << kRefusal << "\"";
  }
  // Every key over a screen said so: the card's, the map's, the invitation's and the challenge's
  // fourteen.
  EXPECT_EQ(count(log, std::string("Refusal line: ") + kRefusal), static_cast<size_t>(3 + kKeyCount)) << tail(log);

  // The locked statue's panel turned to the finger at key 7, which started nothing.
  const int turned = input.at(0, kTurnKey);
  EXPECT_TRUE(panelShows(texts, turned - 1, "Statue of Fertility", 1)) << "F3 opened no panel on the statue";
  bool finger = false;
  for (int f = turned + 1; f < input.at(0, kPanelClose) && !finger; ++f) finger = panelShows(texts, f, "Finger of God");
  EXPECT_TRUE(finger) << "key 7 did not turn the panel to the finger";
  EXPECT_FALSE(panelShows(texts, input.at(0, kPanelClose) - 1, "Statue of Fertility", 1));
  for (int f = turned + 1; f < input.at(0, kTempleClick); ++f)
    for (const TextBox& t : texts.at(f))
      EXPECT_FALSE(t.text == "sec" && readable(t, 1280, 720)) << "frame " << f << ": the finger's countdown runs";

  // Nothing was paid: the drawn belief only ever rose (the abodes' belief comes in meanwhile).
  const int last = texts.byFrame.empty() ? 0 : texts.byFrame.rbegin()->first;
  long highest = -1;
  for (const auto& [frame, belief] : beliefDrawn(texts, last)) {
    if (belief < 0 || frame < input.phases()[0].cueFrame) continue;
    EXPECT_GE(belief, highest) << "frame " << frame << ": belief fell from " << highest << " to " << belief;
    highest = std::max(highest, belief);
  }
  EXPECT_GE(highest, 40000) << tail(log);
}

}  // namespace
