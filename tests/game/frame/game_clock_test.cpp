#include "frame/game_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "qxcrt/bind.h"
#include "qxcrt/extensions.h"
#include "support/fake_window.h"
#include "support/test_table.h"
#include "support/test_world.h"
#include "core/timers.h"

namespace {

// The window extension as the loader offers it: a display with the modes a test chooses.
using testsupport::FakeWindow;
FakeWindow& g_window = FakeWindow::current();

zyrWindowDisplayMode mode(int width, int height) { return testsupport::DisplayMode(width, height); }

class Display : public testsupport::GameTest {
 protected:
  void offerDisplay(std::vector<zyrWindowDisplayMode> modes) {
    FakeWindow::offer(std::move(modes));
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &FakeWindow::offerExtension);
    QxAppBindLoaderTable(table.table());
    QxCrtExtensionsReset();
  }
  void writeVideoConfig(const std::string& bytes) {
    std::ofstream(world().folder().file("videoconfig.bin"), std::ios::binary) << bytes;
  }
  static std::string littleEndian(std::vector<int32_t> values) {
    std::string out;
    for (int32_t v : values)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
  }
};

TEST_F(Display, FullscreenTakesTheNearestModeByArea) {
  struct Case {
    std::vector<zyrWindowDisplayMode> modes;
    int width, height;
    int chosenWidth, chosenHeight;
  };
  const std::vector<Case> cases = {
      {{mode(1280, 720)}, -1, -1, 1280, 720},
      {{mode(1024, 768), mode(1920, 1080)}, 1500, 900, 1920, 1080},  // 208,800 against 244,000
      {{mode(1920, 1080), mode(1280, 720), mode(1280, 720)}, 1280, 720, 1280, 720},
      {{mode(800, 600), mode(1200, 900)}, 1000, 750, 800, 600},  // equal distances: the first
  };
  for (const Case& c : cases) {
    offerDisplay(c.modes);
    GameResetAll();  // a new run: the mode list is fetched afresh
    EnterFullscreen(c.width, c.height);
    EXPECT_EQ(g_window.fullscreen.width, c.chosenWidth);
    EXPECT_EQ(g_window.fullscreen.height, c.chosenHeight);
    EXPECT_EQ(g_window.width, c.chosenWidth);
    EXPECT_EQ(IsFullscreen(), 1);
    EXPECT_EQ(gFrame.ScreenWidth, static_cast<float>(c.chosenWidth));
    EXPECT_EQ(world().readFile("videoconfig.bin"), littleEndian({c.chosenWidth, c.chosenHeight, 1}));
  }
  // The list is fetched once for the run.
  const int calls = g_window.listCalls;
  EnterFullscreen(1920, 1080);
  EXPECT_EQ(g_window.listCalls, calls);
}

TEST_F(Display, ListDisplayModesAsksAfreshAndDropsSmallModes) {
  offerDisplay({mode(800, 600), mode(1024, 768), mode(1280, 720), mode(1920, 1080)});
  float pairs[8] = {};
  EXPECT_EQ(ListDisplayModes(pairs, 4), 2);
  EXPECT_EQ(std::vector<float>(pairs, pairs + 4), (std::vector<float>{1024, 768, 1920, 1080}));
  g_window.modes.push_back(mode(2560, 1440));
  EXPECT_EQ(ListDisplayModes(pairs, 4), 3);
  EXPECT_EQ(ListDisplayModes(pairs, 1), 1);  // never past the caller's room
  EXPECT_EQ(pairs[0], 1024.0f);
}

TEST_F(Display, WithoutTheWindowExtensionNothingChanges) {
  ASSERT_TRUE(LogOpen(world().utcMs() / 1000));
  gFrame.ScreenWidth = 800;
  gFrame.ScreenHeight = 600;
  float pairs[2];
  EXPECT_EQ(ListDisplayModes(pairs, 1), 0);
  EnterFullscreen(-1, -1);
  EXPECT_EQ(IsFullscreen(), 0);
  EXPECT_EQ(gFrame.ScreenWidth, 800.0f);
  LogClose();
  EXPECT_NE(world().logText().find("Framework: No FS modes found"), std::string::npos);
}

TEST_F(Display, WindowedSizeChangesAreSavedAndReadBack) {
  offerDisplay({mode(1920, 1080)});
  FrameworkSetRes(1600, 900);
  EXPECT_EQ(g_window.width, 1600);
  EXPECT_EQ(world().readFile("videoconfig.bin"), littleEndian({1600, 900, 0}));
  UpdateWindowTitle();
  EXPECT_EQ(g_window.title, "1600 x 900 - fs:0");
  // Fullscreen and back: the file follows every change.
  ApplyDisplayMode();
  EXPECT_EQ(world().readFile("videoconfig.bin"), littleEndian({1920, 1080, 1}));
  ApplyDisplayMode();
  EXPECT_EQ(IsFullscreen(), 0);
  EXPECT_EQ(world().readFile("videoconfig.bin"), littleEndian({1920, 1080, 0}));

  // A fresh run reads it back.
  gFrame.ScreenWidth = gFrame.ScreenHeight = 0;
  writeVideoConfig(littleEndian({1600, 900, 0}));
  LoadVideoConfig();
  EXPECT_EQ(gFrame.ScreenWidth, 1600.0f);
  EXPECT_EQ(gFrame.ScreenHeight, 900.0f);
  EXPECT_EQ(g_window.width, 1600);
  writeVideoConfig(littleEndian({1280, 720, 1}));
  LoadVideoConfig();
  EXPECT_EQ(IsFullscreen(), 1);
  EXPECT_EQ(g_window.fullscreen.width, 1920);
}

TEST_F(Display, ADamagedVideoConfigIsIgnoredAndKept) {
  offerDisplay({mode(1920, 1080)});
  const std::vector<std::string> damaged = {
      littleEndian({1600, 900}),          // 8 bytes
      littleEndian({-5, 900, 0}),         // no such size
      littleEndian({1600, 1 << 30, 1}),   // no such size
      "",
  };
  for (const std::string& bytes : damaged) {
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    g_window.width = 0;
    writeVideoConfig(bytes);
    LoadVideoConfig();
    EXPECT_EQ(gFrame.ScreenWidth, 1280.0f);
    EXPECT_EQ(gFrame.ScreenHeight, 720.0f);
    EXPECT_EQ(g_window.width, 0);
    EXPECT_EQ(IsFullscreen(), 0);
    EXPECT_EQ(world().readFile("videoconfig.bin"), bytes);  // left for the player to see
  }
}

class Clock : public testsupport::GameTest {};

TEST_F(Clock, GameTimeCountsFromProcessStartInMillisecondSteps) {
  // The machine may have been up for days; the clock the game reads starts with the process, so
  // after an hour of play a millisecond still shows.
  world().advance(3600.0 * 1000);
  const float before = GetGameTime();
  world().advance(1);
  const float after = GetGameTime();
  EXPECT_NEAR(after - before, 0.001f, 0.0003f);
  EXPECT_NEAR(before, 3600.0f, 0.001f);
  EXPECT_EQ(GetTimerMs(), 3600001);
  gFrame.FrameTime = 0.25f;
  EXPECT_EQ(GetFrameTime(), 0.25f);
  EXPECT_EQ(IsSavingEnabled(), 1);
  EXPECT_EQ(IsParticleLoadingDisabled(), 0);
}

// The loader's own clock under a counter the test moves: the machine has been up ten days when the
// process starts, as on a desktop that is never switched off.
std::atomic<int64_t> g_counterNs{0};
int64_t drivenNs() { return g_counterNs.load(); }
int64_t drivenWall() { return 1796947200; }
const TimerClockSource kDriven{drivenNs, drivenWall};

TEST_F(Clock, GameTimeKeepsMillisecondsWhenTheMachineWasUpForDaysBeforeTheProcess) {
  constexpr int64_t kTenDaysNs = 10LL * 24 * 3600 * 1'000'000'000;
  g_counterNs = kTenDaysNs;
  timerClockSetSource(&kDriven);
  testsupport::TestTable table(false);
  table.set("zyrTimerGetUST", +[]() -> int64_t { return timerNowMs(); });  // what the loader answers
  QxAppBindLoaderTable(table.table());

  g_counterNs += 90LL * 60 * 1'000'000'000;  // an hour and a half of play
  const float before = GetGameTime();
  g_counterNs += 1'000'000;
  const float after = GetGameTime();
  timerClockSetSource(nullptr);

  EXPECT_NEAR(before, 5400.0f, 0.001f);
  EXPECT_NEAR(after - before, 0.001f, 0.0003f) << "a millisecond still shows";
}

}  // namespace
