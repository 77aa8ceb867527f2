// The first story mission's gifts as a person brings them home: the shipped loader and game module
// on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), every input a
// pointer's click or drag sent through the X server on the frame the loader holds for it, the
// world's seed fixed and the clock stepped a quarter second a frame. The run starts from the home
// world saved where the story map opens (tests/fixtures/saves/home_world_story.bin, see
// story_mission_test.cpp), the camera held on the story temple in the window's middle: the temple
// clicked, PROCEED, the challenge's slider dragged up to the most followers, GO, and once the
// mission is won, "Rewards". At home the mission's two cards, each A Gift of Belief (a thousand),
// come out one after the other: the first on show, the second waiting in the deck beside it; the
// first is then taken.
//
// Checked in a picture of the first gift on show: the deck's card back stands beside the card,
// clear of the god-power bar's names (its colour counted in both places), and the crop of the bar's
// names, the deck and the card matches its stored reference (tests/fixtures/screens/gift_card_deck.png,
// written with VARNOK_UPDATE_SCREENS=1 and looked at). Checked in the game's log: the ledger's
// postings ("Transactions: Belief ..."), one credit of 1,000 for each gift handed out, and none more
// once the first is taken.
//
// Time budget: one run of 1,000 frames, 1 to 4 minutes on an idle two-core machine; it is killed
// after 600 s.
#include <gtest/gtest.h>

#include <filesystem>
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
// The temple once the HUD is up, PROCEED once the invitation shows, the slider's drag once the
// dialog has faded in, GO, "Rewards" once the mission's 40 s and its result have run, the first
// gift on show at home, then taken.
constexpr int kTemple = 250, kProceed = 480, kSlider = 530, kGo = 555, kRewards = 846, kGiftShown = 940,
              kTake = 945, kLast = 1000;

// Window pixels: the card on show, the place beside it where the deck stands, the bar's names.
constexpr Box kCard{520, 200, 759, 535};
constexpr Box kBesideTheCard{340, 200, 519, 540};
constexpr Box kNames{134, 110, 339, 660};
constexpr Box kCrop{120, 180, 779, 590};

// The card back's brown, as the HUD movie draws the deck.
long cardBackPixels(const Image& image, const Box& box) {
  long n = 0;
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x <= box.right; ++x) {
      const uint8_t* p = image.at(x, y);
      n += std::abs(p[0] - 122) < 10 && std::abs(p[1] - 74) < 10 && std::abs(p[2] - 34) < 10;
    }
  return n;
}

size_t count(const std::string& text, const std::string& what, size_t from = 0, size_t to = std::string::npos) {
  size_t n = 0;
  for (size_t at = text.find(what, from); at != std::string::npos && at < to; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

TEST(GiftCards, TheMissionsGiftsComeHomeBesideTheirDeckAndEachIsCreditedOnce) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  std::string settings = kSettings;
  settings += kMatchedRunSettings;
  settings += "CaptureFrames = " + std::to_string(kGiftShown) + "," + std::to_string(kLast) +
              "\nCaptureHoldFrames = " + std::to_string(kHoldFirst) + "-" + std::to_string(kLast) + "\n";
  instance.settings(settings);
  std::filesystem::copy_file(std::string(VARNOK_SAVES_DIR) + "/home_world_story.bin", instance.file("state.bin"));
  openTheBarFirst(instance);  // the player opens the bar with its tab
  instance.prepare();
  std::vector<PointerStep> steps{{kHoldFirst + 1, PointerStep::MOVE, 640, 360}};
  addTaps(steps, {{kTemple, 640, 360}, {kProceed, 448, 552}});
  const std::vector<PointerStep> slider = verticalDrag(kSlider, 640, 450, 150, 15);
  steps.insert(steps.end(), slider.begin(), slider.end());
  addTaps(steps, {{kGo, 851, 510}, {kRewards, 800, 544}, {kTake, 640, 368}});
  const GameRun run = runWithPersonsInput(instance, steps, kLast);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  const std::string log = gameLog(instance);

  const size_t won = log.find("Mission 1 won: followers 14");
  ASSERT_NE(won, std::string::npos) << tail(log);
  const size_t home = log.find("Clicked rewards", won);
  ASSERT_NE(home, std::string::npos) << tail(log);
  EXPECT_FALSE(framesShowing(log, "A Gift of Belief").empty()) << "no gift on show\n" << tail(log);
  bool giftShown = false;
  for (const TextBox& t : textBoxesAt(log, kGiftShown)) giftShown = giftShown || t.text == "A Gift of Belief";
  EXPECT_TRUE(giftShown) << "the first card at home is no gift";

  // The ledger: one credit of the gift's thousand for each card handed out, none before the return,
  // and none more when the first is taken.
  const size_t awards = count(log, "AwardPlayer:: Got card hash", home);
  EXPECT_EQ(awards, 2u) << "the mission's two gifts\n" << tail(log);
  EXPECT_EQ(count(log, "Transactions: Belief 1000 [TRT_PLAYER_AWARD]", home), awards) << tail(log);
  EXPECT_EQ(count(log, "[TRT_PLAYER_AWARD]", home), awards) << "another award was credited";
  EXPECT_EQ(count(log, "[TRT_PLAYER_AWARD]", 0, home), 0u) << "a credit before the gifts came home";
  // The click took the first gift: the book opened for it.
  EXPECT_TRUE(anyWithin(framesShowing(log, "Scrapbook"), kTake + 1, kLast)) << "the first gift was not taken";

  // The deck's card back beside the card on show, none of it over the bar's names.
  const Image shot = readPng(instance.file(captureName(kGiftShown)));
  ASSERT_EQ(shot.width, 1280);
  const long beside = cardBackPixels(shot, kBesideTheCard);
  EXPECT_GT(beside, 10000) << "no deck beside the card; kept in " << keepScreen("gift_card_deck_capture", shot);
  EXPECT_LT(cardBackPixels(shot, kNames), 50) << "the deck lies over the bar's names; kept in "
                                              << keepScreen("gift_card_deck_capture", shot);
  EXPECT_LT(cardBackPixels(shot, kCard), 50) << "the deck lies over the card";
  expectScreenReference("gift_card_deck", crop(shot, kCrop));
}

}  // namespace
