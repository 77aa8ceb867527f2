// The population ranks' cards as a player meets them past the first era: the shipped loader and game
// module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), driven by the
// test-script aid with a player's inputs only, the world's seed fixed and the clock stepped a quarter
// second a frame. The run starts from a home world saved just short of the Growth Period's first
// rank (tests/fixtures/saves/home_world_rank23.bin: the demo's home world run by the world simulator
// until its population reached 23, "worldsim --frames 4000 --dt 0.25 --seed 1 --population 23 --save
// FILE"; the first era's rank is reached there but not yet announced). Each time the population bar's
// tiny card comes out it is clicked, and each card it gives is shown, tapped and put in the book,
// which is then shut: the first era's Kinship, then Village (25 followers), Herding (50), Markets
// (100) and Chiefdom (200), the Growth Period's four advance cards, after which the book turns to its
// third chapter, the Expansion Period.
//
// Checked in the game's log (no card refused, every card given and the era's commandments fetched)
// and in pictures: each Growth Period card on show with its own picture, compared with its stored
// reference (tests/fixtures/screens/rank_card_*.png), and the Expansion Period's chapter page
// (rank_cards_expansion.png), made by the game itself with VARNOK_UPDATE_SCREENS=1 and looked at.
//
// Time budget: one run of 1,345 frames, about 3 minutes on an idle two-core machine; it is killed
// after 1,200 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "game/drawn/population_bar.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

// Tiny card out, clicked; its card shown, tapped; the book it opens shut. The first card after the
// load opens the book on its first opening (the preface, hurried and turned by the corner) and brings
// the next rank's card behind it.
#define TINY_CARD_INTO_THE_BOOK                                                      \
  "shown root.mov_TinyCard hud root.mov_TinyCard\n"                                  \
  "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n" \
  "try after 8 hud root.mov_Population.btn_Close\n"
constexpr const char* kScript =
    "shown root.mov_TinyCard hud root.mov_TinyCard\n"
    "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "try after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "try after 2 hud root.mov_Scrapbook.gfx_PageR.mov_LittleCorner\n"
    "try after 8 hud root.mov_Population.btn_Close\n"
    "shown root.mov_CardExaminer.obj_CardGet hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "try after 8 hud root.mov_Population.btn_Close\n"
    TINY_CARD_INTO_THE_BOOK TINY_CARD_INTO_THE_BOOK TINY_CARD_INTO_THE_BOOK;

// Frames: each Growth Period card on show, and the book on the Expansion Period's chapter after the
// last one was put in its place.
struct Shot {
  const char* name;
  int frame;
};
constexpr Shot kCards[] = {{"village", 180}, {"herding", 350}, {"markets", 790}, {"chiefdom", 1320}};
constexpr int kExpansion = 1340;
constexpr int kLastFrame = 1345;

// The card on show (its frame, picture and texts) and the book.
constexpr Box kCard{520, 200, 759, 535};
constexpr Box kPicture{539, 241, 740, 362};
constexpr Box kBook{160, 80, 1119, 639};

struct RankRun {
  GameRun run;
  std::string log;
  std::map<int, Image> shot;
};

RankRun play(Instance& instance) {
  std::string frames;
  for (const Shot& s : kCards) frames += std::to_string(s.frame) + ",";
  frames += std::to_string(kExpansion);
  instance.settings(std::string(kMatchedRunSettings) +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 452,552,1.25\n"
                    "CaptureFrames = " + frames + "\nCaptureQuitFrame = " + std::to_string(kLastFrame) +
                    "\nTestScript = \"play.txt\"\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary) << kScript;
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_rank23.bin", instance.file("state.bin"));
  instance.prepare();
  parkPointer();
  RunOptions options;
  options.limitSeconds = 1200;
  RankRun r;
  r.run = runGame(instance, options);
  r.log = gameLog(instance);
  for (const Shot& s : kCards) r.shot[s.frame] = readPng(instance.file(captureName(s.frame)));
  r.shot[kExpansion] = readPng(instance.file(captureName(kExpansion)));
  return r;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The game started again on the world the run left: no script, the text box report on, until the
// bar has come in and settled.
constexpr int kRestartLast = 300;

std::string restart(Instance& instance) {
  for (const auto& entry : std::filesystem::directory_iterator(instance.path())) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("capture_", 0) == 0 || name.rfind("verbose_", 0) == 0) && !std::filesystem::is_symlink(entry.path()))
      std::filesystem::remove(entry.path());
  }
  instance.clearSettings();
  instance.settings(std::string(kMatchedRunSettings) + kReportTextBoxes +
                    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 452,552,1.25\n"
                    "CaptureQuitFrame = " + std::to_string(kRestartLast) + "\n");
  instance.prepare();
  // The grown world's 300 frames under the sanitizer on two busy cores outlast the default limit,
  // which only has to catch a hang.
  RunOptions options;
  options.limitSeconds = 600;
  const GameRun run = runGame(instance, options);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << (run.killed ? " (killed at the limit)" : "") << "\n"
                                    << run.output;
  return gameLog(instance);
}

TEST(RankCards, EveryRankOfTheGrowthPeriodGivesItsCardAndTheBookReachesTheExpansionPeriod) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  const RankRun r = play(instance);
  EXPECT_TRUE(r.run.exitedWithZero()) << "status " << r.run.status << "\n" << r.run.output;
  EXPECT_EQ(r.run.output.find(kClockRanOn), std::string::npos) << r.run.output;
  // No card was refused, on the screen's error window or anywhere in the log.
  for (const char* refused : {"Bad card data.", "Bad card info"}) {
    EXPECT_EQ(r.log.find(refused), std::string::npos) << refused << "\n" << tail(r.log);
    EXPECT_EQ(r.run.output.find(refused), std::string::npos) << refused << "\n" << r.run.output;
  }
  ASSERT_NE(r.log.find("TestScript: done"), std::string::npos) << "not every card was taken\n" << tail(r.log);
  // Kinship and the four Growth Period cards, each acquired once.
  EXPECT_EQ(count(r.log, "GETCARD:: 1, 0"), 5u) << tail(r.log);
  EXPECT_EQ(r.log.find("has no place in the book"), std::string::npos) << "a card was tossed";
  // Both eras were completed: each wrote its three commandments.
  EXPECT_EQ(count(r.log, "Fetching A Commandment"), 6u) << tail(r.log);

  for (const Shot& s : kCards) {
    const Image& image = r.shot.at(s.frame);
    ASSERT_EQ(image.width, 1280) << s.name;
    ASSERT_EQ(image.height, 720) << s.name;
    // The card's own picture: sky over ground, not the flat placeholder.
    const uint8_t* sky = image.at((kPicture.left + kPicture.right) / 2 - 80, kPicture.top + 6);
    EXPECT_GT(sky[2], sky[0] + 30) << s.name << ": no sky at the picture's top; kept in "
                                   << keepScreen(std::string("rank_card_") + s.name, image);
    const uint8_t* ground = image.at(kPicture.left + 6, kPicture.bottom - 6);
    EXPECT_GT(ground[1], ground[2] + 30) << s.name << ": no ground at the picture's foot";
    expectScreenReference(std::string("rank_card_") + s.name, crop(image, kCard));
  }
  expectScreenReference("rank_cards_expansion", crop(r.shot.at(kExpansion), kBook));
  // Past the last rank no next card is looked up.
  EXPECT_EQ(r.log.find("reward was NULL"), std::string::npos) << tail(r.log);

  // Started again past Chiefdom, the last rank: the bar shows the game's own follower count alone
  // (no "/" and no threshold), and still looks up no next card.
  ASSERT_TRUE(std::filesystem::exists(instance.file("state.bin"))) << "the quit saved nothing";
  const std::string again = restart(instance);
  EXPECT_EQ(again.find("reward was NULL"), std::string::npos) << tail(again);
  const PopulationBarTexts bar = populationBarTexts(again, kRestartLast - 1);
  ASSERT_FALSE(bar.count.empty()) << "no count on the bar\n" << tail(again);
  EXPECT_EQ(bar.count, std::to_string(gameFollowers(again, kRestartLast - 1))) << "the bar's count is not the game's";
  EXPECT_GE(std::stoi(bar.count), 200) << "the saved town is past the last rank";
  EXPECT_TRUE(bar.of.empty() && bar.next.empty()) << "a threshold past the last rank: " << bar.of << " " << bar.next;
}

}  // namespace
