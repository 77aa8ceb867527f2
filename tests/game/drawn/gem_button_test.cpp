// The build bubble's gem button as a person meets it: the shipped loader and game module on a fresh
// copy of the demo data, in a window (Xvfb when DISPLAY is unset), the world's seed fixed, the
// camera held over the town's middle and the clock stepped a quarter second a frame. The first card
// is put into the book by the test-script aid; from then on the loader holds every frame until the
// test has sent that frame's clicks through the X server. A click on the house being built in the
// window's middle opens its bubble; the pay button shows the gems the build's rest costs, and a
// click on it pays them and finishes the house. With fewer gems than that in the wallet the button
// still shows its price, dimmed, and a click on it says why nothing is bought and leaves the bubble
// up (before, the button was not drawn at all and the click went into the land behind it, which
// closed the bubble without a word).
//
// Read from the game's log: its text box report (the price drawn on the button), the wallet's
// "Use Gems" and the gem count at start, the refusal line, and the house's completion.
//
// Time budget: two runs of some 300 frames, 1 to 2 minutes each on a loaded two-core machine; each
// is killed after 600 s.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/drawn/drawn_run.h"
#include "game/drawn/text_boxes.h"

namespace {

using namespace drawn;

constexpr const char* kRefusal = "Not enough gems to finish this now.";

// The first card into the book, then nothing more from the script.
constexpr const char* kScript = DRAWN_FIRST_CARD_INTO_THE_BOOK;

// The house in the middle of the window (it stands at (459, 559)) is being built from about frame
// 200; its click opens the bubble, whose pay button stands at (657, 326) by the pay click.
constexpr int kHoldFirst = 200;
constexpr int kHouseClick = 222;
constexpr int kPayClick = 232;
constexpr int kPayX = 657, kPayY = 326;
constexpr int kLast = 262;

struct Played {
  GameRun run;
  std::string log;
  TextBoxReports texts;
};

Played play(int gems) {
  Played p;
  Instance instance;
  instance.tunable("InitialGems," + std::to_string(gems));
  std::string settings = heldRunSettings("CaptureFocus = 460,560,1.25\n", std::to_string(kLast), kHoldFirst, kLast);
  settings += "TestScript = \"play.txt\"\n";
  instance.settings(settings);
  std::ofstream(instance.file("play.txt"), std::ios::binary) << kScript;
  instance.prepare();
  std::vector<PointerStep> steps;
  addTap(steps, kHouseClick, 608, 330);
  addTap(steps, kPayClick, kPayX, kPayY);
  p.run = runWithPersonsInput(instance, steps, kLast, 600);
  p.log = gameLog(instance);
  p.texts = readTextBoxReports(p.log);
  return p;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

// The price drawn on the pay button at the frame: the number whose box holds the button's middle,
// and the alpha it was drawn at; -1 when none.
struct Price {
  int gems = -1;
  int alpha = 0;
};
Price priceAt(const Played& p, int frame) {
  Price price;
  for (const TextBox& t : p.texts.at(frame))
    if (!t.movie && !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0])) &&
        t.box.left - 4 <= kPayX && kPayX <= t.box.right + 4 && t.box.top - 4 <= kPayY && kPayY <= t.box.bottom + 4)
      price = {std::atoi(t.text.c_str()), t.alpha};
  return price;
}

// The wallet's gems as the HUD drew them (its counter at the window's top right), -1 when none.
int gemsDrawn(const Played& p, int frame) {
  for (const TextBox& t : p.texts.at(frame))
    if (t.movie && t.box.left > 1050 && t.box.top < 60 && !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0])))
      return std::atoi(t.text.c_str());
  return -1;
}

// The gems the log says were used, -1 when none.
int gemsUsed(const std::string& log) {
  const size_t at = log.find("Use Gems : ");
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 11);
}

TEST(GemButton, ThePayButtonShowsItsPriceAndAClickFinishesTheHouseForIt) {
  DRAWN_NEED_DISPLAY();
  const Played p = play(100);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const Price shown = priceAt(p, kPayClick);
  ASSERT_GT(shown.gems, 5) << "no price on the pay button\n" << tail(p.log);
  EXPECT_GT(shown.alpha, 200) << "the button is dimmed with 100 gems in the wallet";
  const int used = gemsUsed(p.log);
  // The price falls with the build's seconds left while the button's press plays.
  EXPECT_LE(used, shown.gems) << tail(p.log);
  EXPECT_GE(used, shown.gems - 2) << "not the price the button showed";
  EXPECT_EQ(gemsDrawn(p, kLast), 100 - used) << "the wallet's counter";
  EXPECT_EQ(priceAt(p, kLast).gems, -1) << "the finished house still offers its build";
}

TEST(GemButton, WithTooFewGemsThePayButtonShowsItsPriceDimmedAndAClickSaysWhy) {
  DRAWN_NEED_DISPLAY();
  const Played p = play(5);
  EXPECT_TRUE(p.run.exitedWithZero()) << "status " << p.run.status << "\n" << p.run.output;
  const Price shown = priceAt(p, kPayClick);
  ASSERT_GT(shown.gems, 5) << "no price on the pay button\n" << tail(p.log);
  EXPECT_LT(shown.alpha, 200) << "the button is not dimmed";
  EXPECT_EQ(gemsUsed(p.log), -1) << "gems were used";
  EXPECT_NE(p.log.find(std::string("Refusal line: ") + kRefusal), std::string::npos) << tail(p.log);
  bool said = false;
  for (int f = kPayClick + 1; f <= kLast && !said; ++f)
    for (const TextBox& t : p.texts.at(f)) said = said || (t.text == kRefusal && t.alpha >= 64);
  EXPECT_TRUE(said) << "the refusal line was not drawn";
  EXPECT_EQ(gemsDrawn(p, kLast), 5) << "the wallet's counter";
  // The bubble stays its two seconds from the refused click.
  EXPECT_GT(priceAt(p, kPayClick + 8).gems, 0) << "the click closed the bubble";
}

}  // namespace
