// The gem boost offer and the house hint's glow as a new player meets them: the shipped loader and
// game module on a fresh copy of the demo data, in a window (Xvfb when DISPLAY is unset), the
// world's seed fixed and the clock stepped a quarter second a frame, driven by the test-script aid
// with a player's inputs only. A click on a house while it is being built opens its offer (the
// house's build bar, the rating marks and the pay button with its price in gems); a click on the
// pay button pays that price and finishes the house. Later, an abode whose residents could move
// out glows while the hint waits for the player's first click that sends them.
//
// Each picture is a crop of the window compared with its reference in tests/fixtures/screens
// (gem_offer.png, hint_glow.png; made by the game itself with VARNOK_UPDATE_SCREENS=1 and looked
// at). A failed comparison leaves the capture and a difference image in build/screens_output.
//
// Time budget: one run of about 640 frames, 1 to 3 minutes on an idle two-core machine; killed
// after 600 s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"

namespace {

using namespace drawn;

// The camera held over the town's middle, where the first houses are built.
constexpr const char* kFocus = "CaptureFocus = 460,560,1.25\n";
constexpr const char* kStep = "CaptureStepMs = 250\n";

// The first card put into the book, then, at 36 s of the level, a click on the house that is
// being built in the middle of the window (it stands at (459, 559)), and 3 s later a tap on the
// offer's pay button.
constexpr const char* kScript =
    DRAWN_FIRST_CARD_INTO_THE_BOOK
    "level 36 world 608 330\n"
    "after 3 gui 59\n";

// The offer shown, its purchase past, and the glows over the abodes that could send residents out
// (the first from about frame 570, before any click has sent one).
constexpr int kOffer = 228;
constexpr int kBought = 250;
constexpr int kGlow = 620;

// The offer's bubble over its house, and the house in the middle with its glow.
constexpr Box kOfferBox{500, 280, 719, 409};
constexpr Box kGlowBox{540, 290, 689, 419};

// The gems the log says were used, -1 when none.
int gemsUsed(const std::string& log) {
  const size_t at = log.find("Use Gems : ");
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 11);
}

TEST(GemOffer, AClickOnAHouseBeingBuiltOffersItsBuildForGemsThePayButtonBuysItAndAbodesGlowForTheHint) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.settings(std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kMatchedRunSettings + kStep + kFocus +
                    "CaptureFrames = " + std::to_string(kOffer) + "," + std::to_string(kBought) + "," +
                    std::to_string(kGlow) + "\nTestScript = \"play.txt\"\n");
  std::ofstream(instance.file("play.txt"), std::ios::binary) << kScript;
  instance.prepare();
  parkPointer();
  RunOptions options;
  options.limitSeconds = 600;
  const std::string written = "capture: frame " + std::to_string(kGlow) + " written";
  options.onOutput = [written](const std::string& output) { return output.find(written) != std::string::npos; };
  const GameRun run = runGame(instance, options);
  EXPECT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n" << run.output;
  EXPECT_EQ(run.output.find(kClockRanOn), std::string::npos) << run.output;
  const std::string log = gameLog(instance);

  ASSERT_NE(log.find("TestScript: line 7 ran gui 59"), std::string::npos) << "the pay button was never reachable";
  const int used = gemsUsed(log);
  EXPECT_GT(used, 5) << "the build was bought for its seconds left";
  EXPECT_LT(used, 100) << "for fewer gems than the demo's 100";

  const Image offer = readPng(instance.file(captureName(kOffer)));
  const Image bought = readPng(instance.file(captureName(kBought)));
  const Image glow = readPng(instance.file(captureName(kGlow)));
  expectScreenReference("gem_offer", crop(offer, kOfferBox));
  const Difference gone = compare(crop(bought, kOfferBox), crop(offer, kOfferBox));
  EXPECT_GT(gone.differing, 2000) << "the offer closed once bought";
  expectScreenReference("hint_glow", crop(glow, kGlowBox));
}

}  // namespace
