// The sensorless compass, the location service that never starts and the nanosecond counter: the
// three small extensions as the registry hands them out.
#include <gtest/gtest.h>

#include "callbacks.h"
#include "config.h"
#include "devices/compass.h"
#include "devices/hirestimer.h"
#include "devices/location.h"
#include "entries.h"
#include "errors.h"
#include "ext_world.h"
#include "extensions.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

// Filled by position from the registered table, so the order of the members matters.
struct CompassTable {
  int32_t (*start)();
  void (*stop)();
  int32_t (*heading)();
  int32_t (*headingRecord)(int32_t*);
};

class SmallExtensions : public testsupport::ExtensionWorld {
 protected:
  // All three extensions are registered for each test, and a test then fetches the one it needs by
  // name.
  void SetUp() override {
    ExtensionWorld::SetUp();
    if (HasFatalFailure()) return;
    compassRegister();
    locationRegister();
    hiResTimerRegister();
  }
};

// Each name goes through the whole cycle in the same registry. start() succeeds even without a
// sensor, so a caller learns of the missing heading only from the -1.
TEST_F(SmallExtensions, CompassUnderEitherNameStartsAndHeadsMinusOne) {
  for (const char* name : {"zyrCompass", "Compass"}) {
    CompassTable compass{};
    ASSERT_EQ(zyrExtGet(name, &compass, sizeof compass), 0) << name;
    EXPECT_EQ(compass.heading(), -1) << "not started";
    EXPECT_EQ(compass.start(), 0);
    EXPECT_EQ(compass.heading(), -1);
    // The 7s are markers: a refused call that still wrote a heading would overwrite the first.
    int32_t record[4] = {7, 7, 7, 7};
    EXPECT_EQ(compass.headingRecord(record), 1);
    EXPECT_EQ(record[0], 7) << "nothing copied out without a heading";
    compass.stop();
    EXPECT_EQ(compass.heading(), -1);
  }
}

TEST_F(SmallExtensions, LocationUnderEitherNameIsUnavailable) {
  for (const char* name : {"zyrLocation", "Location"}) {
    void* table[10] = {};
    EXPECT_EQ(zyrExtGet(name, table, sizeof table), 1) << name;
    EXPECT_EQ(zyrExtGet(name, table, sizeof table), 1) << "a failed start is remembered";
    EXPECT_EQ(zyrEdkIsInitialised(zyrHashNameFolded(name)), 0);
  }
}

// Calls the functions without the registry, whose failed start would otherwise keep a caller from
// reaching them.
TEST_F(SmallExtensions, LocationFunctionsGiveNoFixEvenWhenCalledDirectly) {
  EXPECT_EQ(locationGet(nullptr), 1) << "not started";
  EXPECT_EQ(locationSetAccuracy(0), 1);
  EXPECT_EQ(locationSetAccuracy(5), 1);
  EXPECT_EQ(locationGetInt(0), 0);
}

// The clock source takes plain functions without arguments, so the fake time has to be a global
// that the test moves.
int64_t g_fakeNs;
int64_t fakeMonotonic() { return g_fakeNs; }
int64_t fakeWall() { return 1700000000; }

TEST_F(SmallExtensions, HighResTimerReadsTheLoaderNanosecondClock) {
  int64_t (*now)() = nullptr;
  ASSERT_EQ(zyrExtGet("zyrHighResTimer", &now, sizeof now), 0);
  ASSERT_NE(now, nullptr);
  const int64_t a = now();
  const int64_t b = now();
  EXPECT_LE(a, b);
  const TimerClockSource fake{fakeMonotonic, fakeWall};
  // The base is taken while the fake clock shows 1000. Moving it to 1000 + 123456789 then reads as
  // 123456789, the difference.
  g_fakeNs = 1000;
  timerClockSetSource(&fake);
  g_fakeNs = 1000 + 123456789;
  EXPECT_EQ(now(), 123456789) << "counted from the time base, to the nanosecond";
  // The fake source is a local handed over by address, so it is taken back before the test
  // returns.
  timerClockSetSource(nullptr);
}

}  // namespace
