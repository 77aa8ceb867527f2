// The population bar's count and fill at a fresh start and after its first rank's card, as a person
// meets them: the shipped loader and game module on a fresh copy of the demo data, in a window
// (Xvfb when DISPLAY is unset), the world's seed fixed, the camera held over the town and the clock
// stepped a quarter second a frame; the loader holds every frame until the test has sent that
// frame's input through the X server. No scripted aid takes part.
//
// The first card is put away as a person does (a click on it, its Close once the book's preface
// has typed itself in, the book's red button); while Kinship's tiny card waits the bar stands whole
// against the threshold that rank reached (Kinship, 10). The tiny card clicked, Kinship's card comes out and the fill shows the share of the
// way from Kinship's 10 followers to Village's 25.
//
// Checked against the game's own count (the capture mode's "followers N" lines): the bar's count
// text as the movie drew it (the text box report), the threshold beside it, and the fill's width in
// the picture at both points. The restart past the last rank is the rank cards' test's.
//
// Time budget: one run of 420 frames, about a minute on an idle two-core machine; it is killed
// after 600 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/population_bar.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kSettings =
    "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureFocus = 452,552,1.25\nReportTextBoxes = 1\n";
// The first card on show from about frame 105: clicked, its Close, the book shut; the tiny card
// clicked once the bar has come in.
constexpr int kCardClick = 124, kCardClose = 212, kBookClose = 272, kTinyCard = 300;
constexpr int kWaiting = 290, kAfterKinship = 400, kLast = 420;
// The demo's ranks (populationlevels.csv): Kinship at 10 followers, Village at 25.
constexpr int kKinship = 10, kVillage = 25;

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The bar at the frame: its count is the game's, against the threshold given.
void expectCountOfTheGame(const std::string& log, int frame, int threshold) {
  SCOPED_TRACE("frame " + std::to_string(frame));
  const PopulationBarTexts bar = populationBarTexts(log, frame);
  const int followers = gameFollowers(log, frame);
  ASSERT_GT(followers, 0) << "the game logged no count\n" << tail(log);
  EXPECT_EQ(bar.count, std::to_string(followers)) << "the bar's count is not the game's\n" << tail(log);
  EXPECT_EQ(bar.of, "/");
  EXPECT_EQ(bar.next, std::to_string(threshold));
}

TEST(PopulationCount, TheBarShowsTheGamesCountAndItsFillFollowsTheShareOfTheRank) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  std::string settings = kSettings;
  settings += kMatchedRunSettings;
  settings += "CaptureFrames = " + std::to_string(kWaiting) + "," + std::to_string(kAfterKinship) + "," +
              std::to_string(kLast) + "\nCaptureHoldFrames = 1-" + std::to_string(kLast) + "\n";
  instance.settings(settings);
  instance.tunable("InitialBelief,0");
  instance.prepare();
  std::vector<PointerStep> steps{{1, PointerStep::MOVE, 640, 360}};
  addTaps(steps, {{kCardClick, 640, 368}, {kCardClose, 703, 557}, {kBookClose, 262, 36}, {kTinyCard, 272, 108}});
  const GameRun run = runWithPersonsInput(instance, steps, kLast);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);

  // While Kinship's card waits: the count, and the fill whole.
  expectCountOfTheGame(log, kWaiting, kKinship);
  ASSERT_FALSE(framesShowing(log, "New card! Click").empty()) << "no tiny card waited\n" << tail(log);
  const Image waiting = readPng(instance.file(captureName(kWaiting)));
  ASSERT_EQ(waiting.width, 1280);
  EXPECT_EQ(populationFillWidth(waiting), kPopulationFillWidth) << "a waiting rank fills the bar";

  // Kinship's card out: the count, and the fill the share from Kinship's 10 to Village's 25.
  EXPECT_TRUE(anyWithin(framesShowing(log, "Kinship"), kTinyCard + 1, kAfterKinship)) << "no Kinship card\n"
                                                                                        << tail(log);
  expectCountOfTheGame(log, kAfterKinship, kVillage);
  const int followers = gameFollowers(log, kAfterKinship);
  const Image after = readPng(instance.file(captureName(kAfterKinship)));
  ASSERT_EQ(after.width, 1280);
  const double share = static_cast<double>(followers - kKinship) / (kVillage - kKinship);
  EXPECT_NEAR(populationFillWidth(after), share * kPopulationFillWidth, 2.0) << followers << " followers";
  EXPECT_EQ(log.find("reward was NULL"), std::string::npos);
}

}  // namespace
