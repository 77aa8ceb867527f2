// Capture mode in-process: the application's clocks step a frame at a time, the configured frame ends
// the run, the presents are timed into a file, and settings that make no sense are left out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "config.h"
#include "device.h"
#include "devices/capture.h"
#include "entries.h"
#include "errors.h"
#include "paths.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "thread_core.h"
#include "ui_thread.h"

namespace {

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    threadRecordAttach();
    errorRecordingPush();
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_TIMER), 0);
    dataFolderSet(folder_.path().c_str());
  }
  void TearDown() override {
    captureRunEnd();
    deviceSetState(DEVICE_RUNNING);
    dataFolderSet(nullptr);
    subsystemsStop(0xFFFFFFFFu);
    errorRecordingPop();
  }
  static void set(const char* key, const char* value) { ASSERT_EQ(configSet("ZYR", key, value, true), 0); }
  testsupport::TempFolder folder_;
};

TEST_F(Capture, OffByDefaultTheClocksFollowRealTimeAndAFrameEndChangesNothing) {
  captureRunStart();
  EXPECT_FALSE(captureActive());
  const int64_t before = zyrTimerGetMs();
  EXPECT_EQ(zyrDeviceSetInt(CAPTURE_FRAME_END_PROPERTY, 1), 0);
  ::usleep(30000);
  EXPECT_GE(zyrTimerGetMs() - before, 29);
  EXPECT_NE(deviceState(), DEVICE_QUITTING);
}

TEST_F(Capture, TheClocksStandStillWithinAFrameStepAtItsEndAndTheQuitFrameEndsTheRun) {
  set("CaptureMode", "1");
  set("CaptureStepMs", "40");
  set("CaptureQuitFrame", "3");
  captureRunStart();
  ASSERT_TRUE(captureActive());
  const int64_t start = zyrTimerGetMs();
  EXPECT_EQ(zyrTimerGetUTC(), int64_t{1767225600} * 1000 + start) << "UTC starts at 2026-01-01";
  ::usleep(30000);
  EXPECT_EQ(zyrTimerGetMs(), start);
  EXPECT_EQ(zyrTimerGetUST(), start);
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_NE(deviceState(), DEVICE_QUITTING) << frame;
    EXPECT_EQ(zyrDeviceSetInt(CAPTURE_FRAME_END_PROPERTY, frame), 0);
    EXPECT_EQ(zyrTimerGetMs(), start + 40 * frame);
  }
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
}

// Settings that make no sense keep the defaults, and a list keeps its numbers only.
TEST_F(Capture, SenselessSettingsKeepTheirDefaults) {
  struct Case {
    const char* step;
    int64_t expectedStep;
  };
  for (const Case& c : {Case{"-5", 33}, Case{"0", 33}, Case{"abc", 33}, Case{"20", 20}}) {
    SCOPED_TRACE(c.step);
    set("CaptureMode", "1");
    set("CaptureStepMs", c.step);
    set("CaptureQuitFrame", "-1");
    captureRunStart();
    const int64_t start = zyrTimerGetMs();
    captureFrameEnd(1);
    EXPECT_EQ(zyrTimerGetMs() - start, c.expectedStep);
    captureRunEnd();
  }
}

TEST_F(Capture, PresentsAreTimedIntoAFileAtTheRunsEnd) {
  set("CaptureMode", "1");
  captureRunStart();
  for (int frame = 1; frame <= 4; ++frame) {
    ::usleep(2000);
    captureSwapBegin();
    ::usleep(1000);
    captureSwapEnd();
    captureFrameEnd(frame);
  }
  captureRunEnd();
  std::ifstream times(folder_.file("capture_frames.txt"));
  int frame, lines = 0;
  long long whole, engine;
  while (times >> frame >> whole >> engine) {
    ++lines;
    // The first present has no previous one to time from.
    EXPECT_EQ(frame, lines + 1);
    EXPECT_GE(whole, 3000);
    EXPECT_GE(engine, 2000);
    EXPECT_LT(engine, whole);
  }
  EXPECT_EQ(lines, 3);
}

// Without a display there is nothing to read back: no picture, and a frame listed goes by quietly.
TEST_F(Capture, WithoutADisplayNoPictureIsWritten) {
  if (uiThreadDisplay()) GTEST_SKIP() << "a display is open";
  set("CaptureMode", "1");
  set("CaptureFrames", "1");
  captureRunStart();
  EXPECT_FALSE(captureWindowToPng(folder_.file("shot.png").c_str()));
  captureFrameEnd(1);
  EXPECT_FALSE(std::ifstream(folder_.file("capture_0001.png")).good());
}

}  // namespace
