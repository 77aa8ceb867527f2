// The game-test harness itself: what one test changes is gone in the next, the seeded rand repeats,
// the clock moves only when the world moves it, callbacks wait for a yield, and calls are counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/tunables.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "support/test_world.h"

// Exercises the support code that the other game tests stand on. The first two tests build
// TestWorld objects by hand in nested scopes, since they compare one world with the next; the rest
// take a single world from the fixture and reach it through world(). In those, a test sets state
// on the world and then reads it back through the zyr or qxcrt calls that game code uses. The
// tunable registered here, starting at 4, gives the reset test a constant of its own to change.
AUTOREG(HarnessTunable, 4.0f);

namespace {

std::vector<int> drawRand(int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(qxcrt::rand());
  return values;
}

// The inner scope matters: the first world must be destroyed before the second is built, because
// the state under test is global and outlives both objects.
TEST(TestWorldHarness, WhatOneTestChangesIsBackAtItsStartInTheNext) {
  {
    testsupport::TestWorld first;
    SetConstant("HarnessTunable", 9);
    SelectConstantSet(2);
    LockConstants();
    ASSERT_TRUE(LogFilterAdd("posioning", 1));
    ASSERT_TRUE(LogOpen(1000));
    gFrame.FrameCounter = 41;
    gFrame.QuitRequested = 1;
  }
  testsupport::TestWorld second;
  EXPECT_EQ(HarnessTunable, 4.0f);
  // The stored slot is checked as well as the variable, so a 9 left behind in the table is caught
  // even if the variable reads 4.
  EXPECT_EQ(FindConstant("HarnessTunable")->slot[0], 4.0f);
  EXPECT_EQ(GetConstantSet(), 0);
  EXPECT_FALSE(AreConstantsLocked());
  EXPECT_EQ(LogFilterCount(), 0);
  EXPECT_EQ(LogFilterMatch(const_cast<char*>("posioning"), nullptr), 3);
  EXPECT_FALSE(LogIsOpen());
  EXPECT_EQ(gFrame.FrameCounter, 0);
  EXPECT_EQ(gFrame.QuitRequested, 0);
}

TEST(TestWorldHarness, OneSeedGivesOneRandSequenceAndTheSeedIsPrintedAndTakenBack) {
  std::vector<int> a, b;
  {
    testsupport::TestWorld world;
    a = drawRand(16);
  }
  {
    testsupport::TestWorld world;
    b = drawRand(16);
  }
  EXPECT_EQ(a, b);
  for (int v : a) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32767);
  }
  const char* saved = std::getenv("VARNOK_SEED");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string restore = saved ? saved : "";
  // Set before the world is built, so that its seed is 777. The checks up to the restore are
  // EXPECTs: a failed ASSERT would return early and leave 777 in the environment for later tests.
  setenv("VARNOK_SEED", "777", 1);
  std::vector<int> c;
  {
    testsupport::TestWorld world;
    EXPECT_EQ(world.seed(), 777u);
    c = drawRand(16);
  }
  // An unset variable is removed again, not left as an empty string.
  if (saved)
    setenv("VARNOK_SEED", restore.c_str(), 1);
  else
    unsetenv("VARNOK_SEED");
  EXPECT_NE(a, c);
}

class Harness : public testsupport::GameTest {};

TEST_F(Harness, TheClockMovesOnlyByAdvanceAndByYield) {
  // Read twice to show that reading the time does not move it.
  EXPECT_EQ(zyrTimerGetUST(), 0);
  EXPECT_EQ(zyrTimerGetUST(), 0);
  const int64_t utc = zyrTimerGetUTC();
  world().advance(5000);
  EXPECT_EQ(zyrTimerGetUST(), 5000);
  EXPECT_EQ(zyrTimerGetMs(), 5000);
  EXPECT_EQ(zyrTimerGetUTC(), utc + 5000);
  zyrDeviceYield(0);
  zyrDeviceYield(0);
  zyrDeviceYield(0);
  // The fraction of a step is not lost: steps cut to 33 ms would end at 5099.
  EXPECT_EQ(zyrTimerGetUST(), 5100);  // three frame steps of 1000/30 ms
  EXPECT_EQ(world().frames(), 3);
  world().setFrameStep(250);
  zyrDeviceYield(0);
  EXPECT_EQ(zyrTimerGetUST(), 5350);
}

TEST_F(Harness, QuitIsReportedAfterTheChosenNumberOfFrames) {
  world().quitAfterFrames(2);
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  zyrDeviceYield(0);
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  zyrDeviceYield(0);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
}

// onPause is passed as a plain function pointer and cannot capture, so it reports through these
// globals, and the test clears the count first.
int32_t g_delivered;
int32_t g_deliveredValue;
void* g_deliveredUser;
int32_t onPause(void* systemData, void* userData) {
  ++g_delivered;
  // An event raised without a value would show as -1, distinct from the 42 sent below.
  g_deliveredValue = systemData ? *static_cast<int32_t*>(systemData) : -1;
  g_deliveredUser = userData;
  return 0;
}

TEST_F(Harness, CallbacksAreRaisedOnlyInsideTheNextYield) {
  g_delivered = 0;
  int user = 0;
  ASSERT_EQ(zyrDeviceRegister(0, &onPause, &user), 0);
  world().raise(testsupport::kDeviceDevice, 0, int32_t{42});
  world().raise(testsupport::kDeviceDevice, 1);  // nobody registered: dropped
  EXPECT_EQ(g_delivered, 0);
  zyrDeviceYield(0);
  EXPECT_EQ(g_delivered, 1);
  EXPECT_EQ(g_deliveredValue, 42);
  EXPECT_EQ(g_deliveredUser, &user);
  // A second yield delivers nothing more: the event was used up, while the registration stays.
  zyrDeviceYield(0);
  EXPECT_EQ(g_delivered, 1);
  EXPECT_EQ(world().callback(testsupport::kDeviceDevice, 0).function, &onPause);
}

TEST_F(Harness, InputAndDeviceAnswersAreTheWorldsAndCallsAreCountedByName) {
  EXPECT_EQ(zyrDeviceGetInt(0), 3);
  EXPECT_STREQ(zyrDeviceGetString(0), "WINDOWS");
  EXPECT_EQ(zyrPointerGetInt(4), 0);
  EXPECT_EQ(zyrPointerGetInt(2), 1);
  world().setDeviceInt(0, 7);
  world().setKey(zyrKeyA, 3);
  world().setPointer(100, 200);
  world().setPointerButton(0, 1);
  EXPECT_EQ(zyrDeviceGetInt(0), 7);
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyA), 3);
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyB), 0);
  EXPECT_EQ(zyrPointerGetX(), 100);
  EXPECT_EQ(zyrPointerGetY(), 200);
  EXPECT_EQ(zyrPointerGetState(0), 1);
  // callOrder is compared as a whole list, so calls noted earlier must be dropped first.
  world().clearCalls();
  zyrKeyboardUpdate();
  zyrKeyboardUpdate();
  zyrPointerUpdate();
  zyrKeyboardClearState();
  EXPECT_EQ(world().calls("zyrKeyboardUpdate"), 2);
  EXPECT_EQ(world().calls("zyrPointerUpdate"), 1);
  EXPECT_EQ(world().calls("zyrKeyboardClearState"), 1);
  EXPECT_EQ(world().calls("zyrSoundUpdate"), 0);
  EXPECT_EQ(world().callOrder(),
            (std::vector<std::string>{"zyrKeyboardUpdate", "zyrKeyboardUpdate", "zyrPointerUpdate", "zyrKeyboardClearState"}));
}

TEST_F(Harness, DataCopiedInIsReadThroughTheRuntimeAndPrintsAreCaptured) {
  testsupport::TempFolder source;
  // The file device folds paths to lower case unless "FileUseCase" is set.
  source.write("balance/table.csv", "a,b\n1,2\n");
  world().useData(source.path());
  qxcrt::FILE* file = qxcrt::fopen("rom://Balance/table.csv", "r");
  ASSERT_NE(file, nullptr);
  char line[32] = {};
  ASSERT_NE(qxcrt::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "a,b\n");
  qxcrt::fclose(file);
  qxcrt::printf("hello %d\n", 5);
  EXPECT_TRUE(world().saw("hello 5"));
}

}  // namespace
