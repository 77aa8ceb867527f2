// A chosen god power's cursor and the finger of god stay off the GUI, as a player sees it: the
// shipped loader and game module on a copy of the demo data, in a window (Xvfb when DISPLAY is
// unset), from a home world the game saved itself (with belief enough for the finger). The test
// script chooses the power with its key once the HUD shows; the pointer is moved through the X
// server on a held frame, over the god-power bar's slot or over the land, and stays there.
//
// Against the same run with no power chosen: over the bar the bar's pixels are those of the GUI
// alone (only the plain pointer, which every run draws, stands on them); over the land the power's
// cursor or the finger shows, so the test sees them where they may be drawn.
//
// Time budget: one save run of 100 frames without a display and six runs of 152 frames, about a
// minute on a loaded machine; each run is killed after 280 s.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "game/drawn/drawn_run.h"
#include "game/drawn/screen_reference.h"
#include "support/xvfb.h"

namespace {

using namespace drawn;

constexpr int kSaveAfterFrames = 100;
// The pointer is moved on this held frame; the HUD's handshake is done and the bar is open by then.
constexpr int kPointerFrame = 130;
constexpr int kShotFrame = 150;
constexpr int kLastFrame = 152;
// The god-power bar down the window's left edge (window pixels): the pointer is held on its second
// slot's label, where the land shows through the bar, so a finger drawn under the pointer would show
// there too; the box compared is the slot with its label and price.
constexpr int kOverBarX = 200, kOverBarY = 270;
constexpr Box kBarBox{40, 222, 339, 318};
// A point of open land in the window's middle, and the box where the cursor or the finger shows.
constexpr int kOverLandX = 760, kOverLandY = 420;
constexpr Box kLandBox{kOverLandX - 120, kOverLandY - 160, kOverLandX + 120, kOverLandY + 80};

// The demo's keys (data/keyboard.txt) as the system layer codes them: "7" the finger, "9" the
// settlement power, whose cursor is the god-power cursor.
constexpr int kFingerKey = 20;
constexpr int kSettlementKey = 22;

// A home world saved by the game without a display, with belief enough for any power.
fs::path saveHomeWorld(const Instance& keeper) {
  Instance instance;
  instance.tunable("InitialBelief,5000");
  instance.settings("CaptureMode = 1\nCaptureSeed = 1\nCaptureQuitFrame = " + std::to_string(kSaveAfterFrames) + "\n");
  instance.prepare();
  RunOptions options;
  options.headless = true;
  const GameRun run = runGame(instance, options);
  EXPECT_TRUE(run.exitedWithZero()) << run.output;
  const fs::path saved = keeper.file("home_state.bin");
  std::error_code ec;
  fs::copy_file(instance.file("state.bin"), saved, fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << "the world was not saved\n" << run.output;
  return saved;
}

struct Shot {
  GameRun run;
  std::string log;
  Image frame;
};

// The saved world in a window; `key` (0: none) chosen once the HUD shows, the pointer held at
// (x, y) of the window from kPointerFrame on.
Shot play(const fs::path& save, int key, int x, int y) {
  Shot shot;
  Instance instance;
  std::error_code ec;
  fs::copy_file(save, instance.file("state.bin"), ec);
  EXPECT_FALSE(ec) << ec.message();
  std::string settings = std::string("CaptureMode = 1\nCaptureSeed = 1\n") + kMatchedRunSettings +
                         "CaptureFrames = " + std::to_string(kShotFrame) + "\nCaptureQuitFrame = " +
                         std::to_string(kLastFrame) + "\nCaptureHoldFrames = " + std::to_string(kPointerFrame) + "\n";
  // The player opens the bar with its tab, then (when a power is chosen) presses its key.
  std::ofstream script(instance.file("power.txt"), std::ios::binary);
  script << DRAWN_OPEN_THE_BAR;
  if (key) script << "shown root.mov_Gems key " << key << "\n";
  script.close();
  settings += "TestScript = \"power.txt\"\n";
  instance.settings(settings);
  instance.prepare();
  parkPointer();
  Display* display = testsupport::openDisplay();
  EXPECT_NE(display, nullptr);
  if (!display) return shot;
  RunOptions options;
  options.onHold = [display, x, y](int) {
    const GameWindow window = findGameWindow(display);
    if (!window.id) return;
    XTestFakeMotionEvent(display, -1, window.x + x, window.y + y, CurrentTime);
    XSync(display, False);
  };
  shot.run = runGame(instance, options);
  XCloseDisplay(display);
  shot.log = gameLog(instance);
  shot.frame = readPng(instance.file(captureName(kShotFrame)));
  EXPECT_TRUE(shot.run.exitedWithZero()) << "status " << shot.run.status << "\n" << shot.run.output;
  EXPECT_EQ(shot.run.output.find(kClockRanOn), std::string::npos) << shot.run.output;
  if (key) {
    EXPECT_NE(shot.log.find("TestScript: line 2 ran key " + std::to_string(key)), std::string::npos)
        << "the power's key was never pressed\n" << shot.log.substr(shot.log.size() > 4000 ? shot.log.size() - 4000 : 0);
  }
  return shot;
}

// Pixels of the box that differ between two captures.
long differingIn(const Image& a, const Image& b, const Box& box, const std::string& keepAs) {
  const Difference d = compare(crop(a, box), crop(b, box));
  EXPECT_TRUE(d.sameSize) << keepAs << ": a capture is missing";
  if (d.differing > 0) keepOutput(keepAs, crop(a, box), d);
  return d.differing;
}

TEST(CursorOverGui, NeitherAPowersCursorNorTheFingerIsDrawnOverTheBarButBothShowOverTheLand) {
  DRAWN_NEED_DISPLAY();
  Instance keeper;
  const fs::path save = saveHomeWorld(keeper);
  ASSERT_FALSE(::testing::Test::HasFailure());

  const Shot plainOverBar = play(save, 0, kOverBarX, kOverBarY);
  const Shot plainOverLand = play(save, 0, kOverLandX, kOverLandY);
  ASSERT_FALSE(plainOverBar.frame.empty() || plainOverLand.frame.empty()) << "no capture without a power";
  // The pointer over the bar reached the game: the bar's slot is where the pointer stands.
  ASSERT_GT(differingIn(plainOverBar.frame, plainOverLand.frame, kBarBox, "cursor_plain_bar_against_land"), 0)
      << "the plain pointer is not seen on the bar; kept in " << keepScreen("cursor_plain_over_bar", plainOverBar.frame);

  struct Power {
    const char* name;
    int key;
  };
  for (const Power power : {Power{"settlement", kSettlementKey}, Power{"finger", kFingerKey}}) {
    SCOPED_TRACE(power.name);
    const Shot overBar = play(save, power.key, kOverBarX, kOverBarY);
    const Shot overLand = play(save, power.key, kOverLandX, kOverLandY);
    if (power.key == kFingerKey) {
      EXPECT_NE(overBar.log.find("Transactions: God Power 3500"), std::string::npos) << "the finger was not paid for";
    }
    const std::string name = std::string("cursor_") + power.name;
    // Over the land the chosen power shows: its cursor, or the finger come down to the pointer.
    EXPECT_GT(differingIn(overLand.frame, plainOverLand.frame, kLandBox, name + "_land"), 200)
        << power.name << " draws nothing over the land; kept in " << keepScreen(name + "_over_land", overLand.frame);
    // Over the bar nothing of it is drawn: the bar's pixels are those of the run without a power.
    EXPECT_EQ(differingIn(overBar.frame, plainOverBar.frame, kBarBox, name + "_bar"), 0)
        << power.name << " is drawn over the bar; kept in " << keepScreen(name + "_over_bar", overBar.frame);
  }
}

}  // namespace
