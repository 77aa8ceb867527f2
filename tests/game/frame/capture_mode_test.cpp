// The game's side of capture mode in the test world: off unless set, the seed, the held camera, the
// frame-end report, and a focus that makes no sense refused with a line.
#include "app/capture_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "input/camera.h"
#include "qxcrt/qxcrt.h"
#include "support/test_world.h"

namespace {

class CaptureMode : public testsupport::GameTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    ASSERT_TRUE(WorldCreate());
  }
  void TearDown() override { WorldDestroy(); }
  void set(const char* key, const char* value) { world().setSetting("ZYR", key, value); }
  static int frameEndsReported() {
    return static_cast<int>(std::count_if(harness::g_events.begin(), harness::g_events.end(),
                                          [](const std::string& e) { return e.rfind("SetInt 40 ", 0) == 0; }));
  }
};

TEST_F(CaptureMode, OffUnlessSetItTouchesNeitherTheCameraNorTheLoader) {
  set("CaptureFocus", "100,200,1.5");
  CaptureModeStart();
  EXPECT_FALSE(IsCaptureModeOn());
  G->cameraFocusX = 7;
  CaptureModeHoldCamera();
  CaptureModeFrameEnd(1);
  EXPECT_EQ(G->cameraFocusX, 7.0f);
  EXPECT_EQ(frameEndsReported(), 0);
}

TEST_F(CaptureMode, TheSeedStartsTheRandomNumbersAndEachFrameEndIsReported) {
  qxcrt::srand(7);
  const int expected[3] = {qxcrt::rand(), qxcrt::rand(), qxcrt::rand()};
  qxcrt::srand(0);
  set("CaptureMode", "1");
  set("CaptureSeed", "7");
  CaptureModeStart();
  ASSERT_TRUE(IsCaptureModeOn());
  for (int value : expected) EXPECT_EQ(qxcrt::rand(), value);
  CaptureModeFrameEnd(1);
  CaptureModeFrameEnd(2);
  EXPECT_NE(std::find(harness::g_events.begin(), harness::g_events.end(), "SetInt 40 2"), harness::g_events.end());
  EXPECT_EQ(frameEndsReported(), 2);
}

// The focus is held every frame, also against the level's intro flight; a focus off the map or a
// zoom that is not positive is left out, with a line, and loses nothing else.
TEST_F(CaptureMode, TheCameraIsHeldOnAFocusOnTheMapAndASenselessOneIsRefused) {
  struct Case {
    const char* focus;
    bool held;
    float x, y;
    float zoomRatio;  // 0: the zoom is left as it was
  };
  const Case cases[] = {
      {"467,552,0.9", true, 467, 552, 0.9f}, {"10, 20", true, 10, 20, 0},  {"10,20,-1", true, 10, 20, 0},
      {"2000,5", false, 0, 0, 0},            {"-3,5,1", false, 0, 0, 0},   {"abc", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    set("CaptureMode", "1");
    set("CaptureFocus", c.focus);
    CaptureModeStart();
    ASSERT_TRUE(IsCaptureModeOn()) << "a bad focus leaves the mode on";
    G->cameraFocusX = 1;
    G->cameraFocusY = 2;
    G->cameraZoomRatio = 3;
    G->cameraZoom = 1.0f / 3;
    BeginIntroCamera();
    CaptureModeHoldCamera();
    if (c.held) {
      EXPECT_EQ(G->cameraFocusX, c.x);
      EXPECT_EQ(G->cameraFocusY, c.y);
      EXPECT_FALSE(IsCameraIntroRunning());
      EXPECT_FALSE(IsCameraInputLocked());
    } else {
      EXPECT_EQ(G->cameraFocusX, 1.0f);
      EXPECT_EQ(G->cameraFocusY, 2.0f);
      EXPECT_NE(world().logText().find(std::string("CaptureFocus \"") + c.focus + "\" is not a point on the map"),
                std::string::npos)
          << world().logText();
    }
    if (c.held && c.zoomRatio == 0 && std::string(c.focus).find("-1") != std::string::npos) {
      EXPECT_NE(world().logText().find("the zoom ratio is not positive"), std::string::npos) << world().logText();
    }
    EXPECT_FLOAT_EQ(G->cameraZoomRatio, c.zoomRatio > 0 ? c.zoomRatio : 3.0f);
    EXPECT_FLOAT_EQ(G->cameraZoom, 1.0f / (c.zoomRatio > 0 ? c.zoomRatio : 3.0f));
    EndIntroCamera();
  }
}

// The temples and the huts to place are read at the start: an entry that is no temple kind, lies
// off the map, has a temple size outside 1..16 or a hut's belief below 0, is left out with a line
// naming it, and the others are kept; nothing is placed before the level's start has run (it would
// reset them).
TEST_F(CaptureMode, BuildingsToPlaceAreReadAndASenselessOneIsLeftOutWithALine) {
  struct Case {
    const char* key;
    const char* value;
    std::vector<const char*> refused, kept;
    const char* why;
  };
  const Case cases[] = {
      {"CaptureTemples", "3,100,200;16,100,200;5,-1,5;5,300,300,17;4,abc;5,300,300,16",
       {"16,100,200", "5,-1,5", "5,300,300,17", "4,abc"}, {"3,100,200", "5,300,300,16"}, "is not a temple kind"},
      {"CaptureAbodes", "502.3,613,41;-1,5,10;5,3000,10;5,5,-1;abc;5,5;509.9,590.9,0",
       {"-1,5,10", "5,3000,10", "5,5,-1", "abc", "5,5"}, {"502.3,613,41", "509.9,590.9,0"}, "is not a point of the map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    set("CaptureMode", "1");
    set(c.key, c.value);
    CaptureModeStart();
    for (const char* refused : c.refused)
      EXPECT_NE(world().logText().find(std::string(c.key) + " \"" + refused + "\" " + c.why), std::string::npos)
          << refused << "\n" << world().logText();
    for (const char* kept : c.kept)
      EXPECT_EQ(world().logText().find(std::string("\"") + kept + "\""), std::string::npos) << kept;
    CaptureModeHoldCamera();
    EXPECT_EQ(G->temples.activeCount, 0) << "the boot has not started the level";
    EXPECT_EQ(G->abodes.activeCount, 0) << "the boot has not started the level";
  }
}

// Each frame whose follower count changed logs it, once.
TEST_F(CaptureMode, TheFollowerCountIsLoggedEachTimeItChanges) {
  set("CaptureMode", "1");
  CaptureModeStart();
  G->populationCount = 16;
  CaptureModeFrameEnd(5);
  CaptureModeFrameEnd(6);
  G->populationCount = 17;
  CaptureModeFrameEnd(7);
  const std::string& log = world().logText();
  EXPECT_NE(log.find("Capture frame 5: followers 16"), std::string::npos) << log;
  EXPECT_EQ(log.find("Capture frame 6: followers"), std::string::npos) << "logged with no change";
  EXPECT_NE(log.find("Capture frame 7: followers 17"), std::string::npos) << log;
}

}  // namespace
