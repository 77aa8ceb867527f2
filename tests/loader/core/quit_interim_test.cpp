// The quit request as an application's main loop sees it: a configured run time or a signal ends
// the loop, and the yield in between waits without holding anything up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "config.h"
#include "device.h"
#include "entries.h"
#include "quit_interim.h"
#include "subsystems.h"

namespace {

// Each test arms the quit handling itself, after its configuration is in place. Teardown disarms
// again even where the body already did, as the signal test does, so a second disarm has to be
// harmless.
class QuitRequest : public ::testing::Test {
 protected:
  void SetUp() override { subsystemsStart(SUBSYS_CONFIG); }
  void TearDown() override {
    quitInterimDisarm();
    subsystemsStop(0xFFFFFFFFu);
  }
};

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A null value leaves its key unset. expectMs counts from just before the arming.
struct RunTimeCase {
  const char* title;
  const char* quitAfter;  // "SysQuitAfterTime", or null
  const char* autoStop;   // "AutoStop", or null
  long long expectMs;
};

void PrintTo(const RunTimeCase& c, std::ostream* out) { *out << c.title; }

class RunTime : public QuitRequest, public ::testing::WithParamInterface<RunTimeCase> {};

// The clock starts before the arming, so time spent in arming can only lengthen the measured run
// and never breaks the lower bound. For 150 the run must last from 150 up to 2150 ms.
TEST_P(RunTime, TheConfiguredRunTimeEndsTheMainLoopAtItsDeadline) {
  const RunTimeCase& c = GetParam();
  if (c.quitAfter) configSet("ZYR", "SysQuitAfterTime", c.quitAfter, true);
  if (c.autoStop) configSet("ZYR", "AutoStop", c.autoStop, true);
  const auto start = Clock::now();
  quitInterimArm();
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  int yields = 0;
  // The 5000 ms cap keeps a quit that never comes from hanging the test; the check after the loop
  // then fails instead.
  while (!zyrDeviceCheckQuitRequest() && elapsedMs(start) < 5000) {
    zyrDeviceYield(10);
    ++yields;
  }
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  EXPECT_GE(elapsedMs(start), c.expectMs);
  EXPECT_LT(elapsedMs(start), c.expectMs + 2000);
  EXPECT_GT(yields, 0);
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
}

// With 40 and 150 both set, a quit at 40 ms would miss the lower bound of 150, which is how the
// last case tells the larger value from the smaller.
INSTANTIATE_TEST_SUITE_P(Cases, RunTime,
                         ::testing::Values(RunTimeCase{"QuitAfterTime", "120", nullptr, 120},
                                           RunTimeCase{"AutoStop", nullptr, "80", 80},
                                           RunTimeCase{"TheLargerWins", "40", "150", 150}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(QuitRequest, WithoutARunTimeOnlyARequestEndsTheLoop) {
  quitInterimArm();
  zyrDeviceYield(20);
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  zyrDeviceRequestQuit();
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  // A quit pending: the yield does not wait any more.
  const auto start = Clock::now();
  zyrDeviceYield(1000);
  EXPECT_LT(elapsedMs(start), 500);
}

TEST_F(QuitRequest, YieldWaitsAboutItsTimeAndReturnsTheMillisecondTimer) {
  quitInterimArm();
  const auto start = Clock::now();
  const int64_t first = zyrDeviceYield(30);
  EXPECT_GE(elapsedMs(start), 30);
  // Zero and negative times must still return the timer, which may not run backwards from the
  // first reading.
  EXPECT_GE(zyrDeviceYield(0), first);
  EXPECT_GE(zyrDeviceYield(-5), first);
}

class QuitSignal : public QuitRequest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, ASignalBecomesAQuitRequestWhileTheApplicationRuns) {
  quitInterimArm();
  // raise returns only after the handler has run on this thread, so the request can be checked at
  // once. Without a handler the default action would end the test process.
  ASSERT_EQ(raise(GetParam()), 0);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  quitInterimDisarm();
  // Afterwards the process's own handling is back.
  struct sigaction current {};
  // A null new action makes this a pure query that changes nothing.
  sigaction(GetParam(), nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

}  // namespace
