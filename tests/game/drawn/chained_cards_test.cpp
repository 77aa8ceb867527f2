// Cards that come one after another out of the deck, as a player meets them: the shipped loader and
// game module on a home world saved just short of the Growth Period's last rank with every rank's card
// not yet collected (tests/fixtures/saves/home_world_rank195.bin: the demo's home world run by the
// world simulator until its population reached 195, "worldsim --frames 40000 --dt 0.25 --seed 1
// --population 195 --save FILE"), in a window (Xvfb when DISPLAY is unset), the world's seed fixed,
// the camera held over the town and the clock stepped a quarter second a frame. The test-script aid
// plays the player's clicks only: the tiny card, then for each card on show a click on it and its
// "Close", as How to play says, and the book's close button once a card is in its place.
//
// The tiny card gives the first era's Kinship and the Growth Period's cards at once; the book draws
// them one by one. Each card must stay on show until the player has clicked it: the click and the
// Close of the card before used to be held over to the next card, which went into the book unseen
// within two seconds (Herding, and Chiefdom, the last rank's, which the bar then counted collected).
// Read from the game's text box report and the script's log lines.
//
// Time budget: one run of 700 frames, under a minute on an idle two-core machine; it is killed
// after 900 s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

#define ONE_CARD                                                                     \
  "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n" \
  "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"                              \
  "try after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"                 \
  "try after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"                 \
  "try after 8 hud root.mov_Population.btn_Close\n"

constexpr int kLast = 700;
const char* const kCards[] = {"Kinship", "Village", "Herding", "Markets", "Chiefdom"};
constexpr const char* kCardClick = "ran hud root.mov_CardExaminer.obj_CardGet";

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

struct Shown {
  int first = -1, last = -1;
  std::vector<int> clicks;  // the report frames at which a click on the card on show ran
};

// Each card's frames on show (its title on the card's face, the middle of the screen) and the clicks
// on the card made meanwhile, by the frame of the report before each click.
std::map<std::string, Shown> cardsOnShow(const std::string& log) {
  std::map<std::string, Shown> shown;
  std::istringstream in(log);
  std::string line, onShow;
  int frame = -1;
  static const std::string kHead = "Text boxes at frame ";
  while (std::getline(in, line)) {
    if (const size_t at = line.find(kHead); at != std::string::npos) {
      frame = std::atoi(line.c_str() + at + kHead.size());
      onShow.clear();
      continue;
    }
    if (line.find(kCardClick) != std::string::npos) {
      for (auto& [name, s] : shown)
        if (s.last == frame) s.clicks.push_back(frame);
      continue;
    }
    const size_t box = line.find("Text box "), alpha = line.find(" alpha ");
    if (box == std::string::npos || alpha == std::string::npos || std::atoi(line.c_str() + alpha + 7) < 64) continue;
    int l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(line.c_str() + box + 9, "%d,%d,%d,%d", &l, &t, &r, &b) != 4) continue;
    if (l < 520 || r > 760 || t < 200 || b > 235) continue;  // not a card's title on show
    for (const char* name : kCards)
      if (line.compare(line.size() - std::strlen(name), std::strlen(name), name) == 0) {
        Shown& s = shown[name];
        if (s.first < 0) s.first = frame;
        s.last = frame;
      }
  }
  return shown;
}

TEST(ChainedCards, EachCardDrawnFromTheDeckStaysOnShowUntilItIsClicked) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  std::string settings = "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 452,552,1.25\n";
  settings += kReportTextBoxes;
  settings += kMatchedRunSettings;
  settings += "TestScript = \"cards.txt\"\nCaptureFrames = ";
  settings += std::to_string(kLast);
  settings += "\n";
  instance.settings(settings);
  instance.startFrom("home_world_rank195.bin");
  std::ofstream(instance.file("cards.txt"), std::ios::binary)
      << "shown root.mov_TinyCard hud root.mov_TinyCard\n" ONE_CARD ONE_CARD ONE_CARD ONE_CARD ONE_CARD;
  instance.prepare();
  RunOptions options;
  options.limitSeconds = 900;
  quitOnceWritten(options, kLast);
  const GameRun run = runGame(instance, options);
  const std::string log = gameLog(instance);
  std::string kept = VARNOK_SCREENS_OUTPUT_DIR;
  std::filesystem::create_directories(kept);
  kept += "/chained_cards.log";
  std::ofstream(kept, std::ios::binary) << log;
  std::ofstream(kept + ".out", std::ios::binary) << run.output;
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;

  const std::map<std::string, Shown> shown = cardsOnShow(log);
  for (const char* name : kCards) {
    SCOPED_TRACE(name);
    const auto it = shown.find(name);
    ASSERT_NE(it, shown.end()) << "the card was never on show\n" << tail(log);
    EXPECT_FALSE(it->second.clicks.empty())
        << "on show from frame " << it->second.first << " to " << it->second.last << " and put away with no click on it";
  }
}

}  // namespace
