// What the home world's dialogs leave on screen, read from the game's own text layout (its text box
// report, "ReportTextBoxes = 1"): the power information panel, the pause menu with its options and
// the name prompt are each opened and closed as a player does, and once each has faded none of its
// texts is drawn any more; the screen then holds the texts it held before the first of them. And the
// belief counter keeps its figures inside its panel, clear of the tiny card beside it, from four
// digits to seven.
//
// The shipped loader and game module on a fresh copy of the demo data, in a window (Xvfb when
// DISPLAY is unset), driven by the test-script aid with a player's inputs only, the clock stepped a
// quarter second a frame. Time budget: one run of 660 frames and three of 120, about two minutes on
// an idle two-core machine (eight to ten minutes sanitized on a busy one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// The first card is put away; then the second slot's "i" opens the power information panel and
// its close button shuts it; Escape opens the pause menu, Options its options, whose Back and the
// pause menu's Continue close it; last the pause menu's Options, Game Options and "Thy Name Is..."
// open the name prompt, whose OK answers it.
constexpr const char* kScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    DRAWN_OPEN_THE_BAR
    "after 8 gui 14\n"
    "after 12 gui 61\n"
    "after 10 key 1\n"
    "after 4 menu 14\n"
    "after 4 menu 115\n"
    "after 2 menu 114\n"
    "after 10 key 1\n"
    "after 3 menu 14\n"
    "after 2 menu 97\n"
    "after 2 menu 95\n"
    "after 6 gui 48\n";
constexpr int kLastFrame = 660;

struct Dialog {
  const char* name;
  std::vector<const char*> texts;  // patterns of the texts it shows
};
const std::vector<Dialog> kDialogs = {
    // The second slot's power, the Statue of Fertility, is locked at first: its panel shows its
    // description and its padlock, with no CAST!.
    {"the power information panel", {"CAST!", "Homes grow faster"}},
    {"the pause menu and its options", {"Continue", "Options", "Set SFX Volume.*", "Back", "Quit"}},
    {"the name prompt", {"NAME", "Enter the name you wish to be known by\\.", "OK"}},
};
// Texts of the home world that change on their own while the dialogs come and go: the counters
// (the population bar's count and, while a next rank has a threshold, its "/" and threshold), and
// the tiny card, which comes out of the population bar when the town reaches a rank.
const std::regex kLiving("Belief [0-9]+|[0-9]+|[0-9]+ / [0-9]+|/|New card! Click");

struct Report {
  int frame;
  std::vector<TextBox> texts;
};

std::vector<Report> reports(const std::string& log) {
  static const std::regex kHead("Text boxes at frame (-?[0-9]+): ");
  std::vector<Report> all;
  for (std::sregex_iterator m(log.begin(), log.end(), kHead), end; m != end; ++m) {
    const int frame = std::stoi((*m)[1].str());
    all.push_back(Report{frame, textBoxesAt(log, frame)});
  }
  return all;
}

bool shows(const Report& r, const Dialog& d) {
  for (const TextBox& t : r.texts)
    if (readable(t, 1280, 720))
      for (const char* p : d.texts)
        if (std::regex_match(t.text, std::regex(p))) return true;
  return false;
}

TEST(DialogTexts, EachClosedDialogLeavesNoTextAndTheScreenAsItWas) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureQuitFrame = " +
                    std::to_string(kLastFrame) + "\nTestScript = \"dialogs.txt\"\n");
  std::ofstream(instance.file("dialogs.txt"), std::ios::binary) << kScript;
  instance.prepare();
  parkPointer();
  // One run of some 660 frames: the sanitized game on a busy machine needs more than the default.
  RunOptions options;
  options.limitSeconds = 560;
  const GameRun run = runGame(instance, options);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);
  ASSERT_NE(log.find("TestScript: done"), std::string::npos)
      << "the script did not reach its end\n"
      << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  const std::vector<Report> all = reports(log);
  ASSERT_FALSE(all.empty());

  // Each dialog in turn: it shows, then a report without any of its texts comes before the next
  // dialog shows.
  size_t at = 0, before = 0;
  for (size_t k = 0; k < kDialogs.size(); ++k) {
    const Dialog& d = kDialogs[k];
    while (at < all.size() && !shows(all[at], d)) ++at;
    ASSERT_LT(at, all.size()) << d.name << " never showed";
    if (k == 0) {
      ASSERT_GT(at, 0u) << "no report before " << d.name;
      before = at - 1;
    }
    const int opened = all[at].frame;
    while (at < all.size() && shows(all[at], d)) ++at;
    ASSERT_LT(at, all.size()) << d.name << " (shown at frame " << opened << ") still shows at the run's end";
    for (size_t n = k + 1; n < kDialogs.size(); ++n)
      EXPECT_FALSE(shows(all[at], kDialogs[n])) << d.name << " went only once " << kDialogs[n].name << " came";
  }

  // Once the last has gone, the screen holds the texts it held before the first came, where they
  // stood (all but those that change by themselves).
  const Report& first = all[before];
  const Report& last = all.back();
  auto same = [](const TextBox& a, const TextBox& b) {
    return a.text == b.text && std::abs(a.box.left - b.box.left) <= 2 && std::abs(a.box.top - b.box.top) <= 2;
  };
  for (const TextBox& t : last.texts) {
    if (!readable(t, 1280, 720) || std::regex_match(t.text, kLiving)) continue;
    bool found = false;
    for (const TextBox& b : first.texts) found = found || same(t, b);
    EXPECT_TRUE(found) << "\"" << t.text << "\" at " << t.box.left << "," << t.box.top << " (frame " << last.frame
                       << ") was not on screen before the dialogs (frame " << first.frame << ")";
  }
  for (const Dialog& d : kDialogs) EXPECT_FALSE(shows(last, d)) << d.name << " at the run's end";
  expectTextsApart("after the dialogs", log, last.frame, kScreenOverlays);
}

// The counter's panel at the window's top left (16 to 224 pixels of a 720-pixel-high window) and
// the tiny card beside it: a large count keeps within the panel and clear of the card's label.
TEST(DialogTexts, TheBeliefCounterKeepsFourToSevenDigitsInsideItsPanel) {
  DRAWN_NEED_DISPLAY();
  constexpr int kPanelRight = 224;
  for (const char* belief : {"1000", "250000", "9999999"}) {
    SCOPED_TRACE(std::string("belief ") + belief);
    Instance instance;
    instance.tunable(std::string("InitialBelief,") + belief);
    instance.settings(std::string(kReportTextBoxes) +
                      "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureQuitFrame = 120\n");
    instance.prepare();
    const GameRun run = runGame(instance);
    EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
    const std::string log = gameLog(instance);
    const std::vector<TextBox> texts = textBoxesAt(log);
    const std::string shown = std::string("Belief ") + belief;
    bool found = false;
    for (const TextBox& t : texts) {
      if (t.text != shown) continue;
      found = true;
      EXPECT_GE(t.box.left, 16) << "the counter starts outside its panel";
      EXPECT_LE(t.box.right, kPanelRight) << "\"" << t.text << "\" runs out of its panel to " << t.box.right;
    }
    EXPECT_TRUE(found) << "no \"" << shown << "\" among the texts drawn";
    expectTextsApart(shown, log, -1, kScreenOverlays);
  }
}

}  // namespace
