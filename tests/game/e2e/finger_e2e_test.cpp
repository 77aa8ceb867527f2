// The Finger of God in the shipped game: the loader program, headless, on an instance folder of the
// demo data. A first run makes the save the second starts from: a home world begun with belief
// enough for the finger (the level's starting belief set by the instance's tunables), its first card
// taken, written by the game's own save at a clean quit. The second run reads that save with the
// game's own tunables for belief, and its test script plays as a player does: the finger chosen
// with its key, then the mouse's button held at one point of the land and at another. Each press
// brings the finger down where the pointer stands, so the game log holds the power's ledger line
// and a strike and a lift at two different places.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/e2e/saves_file.h"
#include "support/demo_data.h"
#include "support/game_instance.h"

namespace {

constexpr int kLimitMs = 120000;  // any one wait
constexpr int kRunSeconds = 240;  // each run; the instance's watchdog kills it past this

// The first card taken and closed, so that no card covers the land in the run after.
const char kFirstRunScript[] =
    "hud root.mov_CardExaminer.obj_CardGet\n"
    "try after 1 hud root.mov_CardExaminer.btn_Cancel\n"
    "after 2 hud root.mov_Gems\n";

// Once the start's pages have gone and the HUD shows (a press before would only tap the pages away),
// "7" (key code 20), the finger's key; each drag holds the first button down for a few frames at one
// point, long enough for the finger to reach the ground, then lets go.
const char kSecondRunScript[] =
    "shown root.mov_Gems key 20\n"
    "after 1 drag 560 420 560 420\n"
    "after 1 drag 760 420 760 420\n";

// The finger comes down in five frames rather than seven, so that a drag's press always reaches
// the ground however the frames fall.
const char kSecondRunTunables[] = "Scaleform_IsFastCardAnims,1\nGodFingerDownAccell,0.5\n";

struct Point {
  double x, y;
};

// Every "<what> at x, y" line of the log, in order.
std::vector<Point> pointsOf(const std::string& log, const std::string& what) {
  std::vector<Point> points;
  const std::string mark = "Finger of God: " + what + " at ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    Point p{};
    if (std::sscanf(log.c_str() + at + mark.size(), "%lf, %lf", &p.x, &p.y) == 2) points.push_back(p);
  }
  return points;
}

TEST(FingerOfGod, ChosenWithItsKeyInAGameFromItsSaveItStrikesWhereThePointerIsHeld) {
  testsupport::GameInstance game;
  game.append("app.qcf", "\n[ZYR]\nTestScript = \"script.txt\"\n[connection]\nusehttpproxy = 0\n");

  // The save: made by the game itself.
  game.write("script.txt", kFirstRunScript);
  game.write(testsupport::kDemoTunablesFile, "Scaleform_IsFastCardAnims,1\nInitialBelief,5000\n");
  ASSERT_TRUE(game.start({}, kRunSeconds));
  ASSERT_TRUE(game.waitFor("TestScript: line 3 ran hud root.mov_Gems", kLimitMs)) << game.output() << game.log();
  game.signal(SIGINT);
  ASSERT_EQ(game.waitExit(kLimitMs), 0) << "a clean quit\n" << game.output();
  ASSERT_TRUE(e2e::ReadSaveFileView(game.file("state.bin")).whole) << "the quit saved the home world";

  // The game again, from its save, with its own belief tunables.
  game.write("script.txt", kSecondRunScript);
  game.write(testsupport::kDemoTunablesFile, kSecondRunTunables);
  ASSERT_TRUE(game.start({}, kRunSeconds));
  ASSERT_TRUE(game.waitFor("TestScript: line 3 ran drag 760 420 760 420", kLimitMs)) << game.output() << game.log();
  // The second press's lift comes a frame or more after its release.
  ASSERT_TRUE(game.waitFor("Finger of God: lifted at", kLimitMs));
  for (int i = 0; i < 100 && pointsOf(game.log(), "lifted").size() < 2; ++i) usleep(100000);

  const std::string log = game.log();
  EXPECT_NE(log.find("checksum has succeeded"), std::string::npos) << "the save was read";
  EXPECT_NE(log.find("God Power 3500"), std::string::npos) << "the finger is paid for when chosen\n" << log;
  const std::vector<Point> strikes = pointsOf(log, "struck"), lifts = pointsOf(log, "lifted");
  ASSERT_EQ(strikes.size(), 2u) << "one strike a press\n" << log;
  ASSERT_EQ(lifts.size(), 2u) << "one lift a release\n" << log;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(lifts[i].x, strikes[i].x, 0.2) << "lifted where it struck";
    EXPECT_NEAR(lifts[i].y, strikes[i].y, 0.2);
  }
  // 200 pixels apart on the screen: the finger followed the pointer to a different piece of land.
  EXPECT_GT(std::abs(strikes[1].x - strikes[0].x) + std::abs(strikes[1].y - strikes[0].y), 2.0)
      << strikes[0].x << "," << strikes[0].y << " then " << strikes[1].x << "," << strikes[1].y;

  game.signal(SIGTERM);
  EXPECT_EQ(game.waitExit(kLimitMs), 0) << "a clean quit\n" << game.output() << game.log();
  EXPECT_FALSE(game.timedOut());
}

}  // namespace
