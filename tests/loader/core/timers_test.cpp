// Timers and clocks, on a clock the test drives: one-shot timers per thread and their order, the
// limits and errors of setting and cancelling, delivery inside yields, and the millisecond, UTC,
// local-offset and nanosecond clocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "callbacks.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

namespace {

using ::testing::HasSubstr;

// The driven clock: a counter the test moves, and a wall clock fixed at 2024-03-01 12:00:00 UTC.
std::atomic<int64_t> g_counterNs{5'000'000'000};
// Atomic, like the counter, because the clock functions may be read from another thread, as when
// setOneTimer runs on a thread of its own.
std::atomic<int64_t> g_wallSeconds{1709294400};
int64_t drivenNs() { return g_counterNs.load(); }
int64_t drivenWall() { return g_wallSeconds.load(); }
const TimerClockSource kDriven{drivenNs, drivenWall};

// Moves both clocks, but the wall clock only by whole seconds: 1500 ms adds 1,500,000,000 to the
// counter and 1 to the wall clock, and a step under 1000 ms leaves the wall clock where it was.
void advanceMs(int64_t ms) {
  g_counterNs += ms * 1'000'000;
  g_wallSeconds += ms / 1000;
}

// The user values of the timers that fired, in the order of their callbacks.
std::vector<intptr_t> fired;
int32_t note(void*, void* user) {
  fired.push_back(reinterpret_cast<intptr_t>(user));
  return 0;
}
// Records like note but has another address, so a timer set with it belongs to a different
// function and user pair.
int32_t noteOther(void*, void* user) { return note(nullptr, user); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counterNs = 5'000'000'000;
    g_wallSeconds = 1709294400;
    // The driven source goes in before the subsystems start, so the timer subsystem never takes a
    // reading from another clock.
    timerClockSetSource(&kDriven);
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    g_appRunning = true;
    // The version matters to the local offset, which answers differently before 4.33; a
    // LocalOffset test lowers it to 4.32.
    appVersion() = {4, 36, ARCH_X86};
    deviceNoteYieldTime();
    fired.clear();
  }
  // The driven source is removed only after the subsystems have been stopped, so the clock does
  // not change under a running timer subsystem.
  void TearDown() override {
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
    appVersion() = {};
    timerClockSetSource(nullptr);
  }
  // Gives the code and text of the Timer slot as one string, "0 " with a trailing space when there
  // is no error. It peeks, so a test can check the same error several times in a row.
  static std::string timerError() {
    const char* text = nullptr;
    const uint32_t code = errorPeek(ZYR_DEV_TIMER, &text);
    return std::to_string(code) + " " + (text ? text : "");
  }
  zyrThreadRecord* record_ = nullptr;
};

// Packs a small number into the user pointer; note turns it back into the number and never
// dereferences it.
void* tag(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST_F(Timers, SettingTheSamePairAgainKeepsOneTimerAtTheLaterTime) {
  ASSERT_EQ(zyrTimerSetTimer(100, note, tag(1)), 0);
  ASSERT_EQ(zyrTimerSetTimer(200, note, tag(1)), 0);
  EXPECT_EQ(timersCount(), 1);
  EXPECT_EQ(timerError(), "0 ") << "replacing leaves no error";
  advanceMs(150);
  // At 150 ms the first due time, 100, has passed. Had the second call added a timer instead of
  // moving the first, one would fire here.
  timersDeliver(timerNowMs());
  EXPECT_TRUE(fired.empty());
  advanceMs(50);
  timersDeliver(timerNowMs());
  EXPECT_EQ(fired, std::vector<intptr_t>{1});
  EXPECT_EQ(timersCount(), 0);
}

// The order is by due time first and by order of setting second: at 55 ms timer 2 (due at 30)
// comes before 1, 3 and 4 (all due at 50). Timer 3 uses the other function, which does not change
// its place. Timer 5 is due at 60, so 60 - 55 = 5 ms remain.
TEST_F(Timers, TimersDueTogetherFireInTheOrderTheyWereSet) {
  ASSERT_EQ(zyrTimerSetTimer(50, note, tag(1)), 0);
  ASSERT_EQ(zyrTimerSetTimer(30, note, tag(2)), 0);
  ASSERT_EQ(zyrTimerSetTimer(50, noteOther, tag(3)), 0);
  ASSERT_EQ(zyrTimerSetTimer(50, note, tag(4)), 0);
  ASSERT_EQ(zyrTimerSetTimer(60, note, tag(5)), 0);
  advanceMs(55);
  timersDeliver(timerNowMs());
  EXPECT_EQ(fired, (std::vector<intptr_t>{2, 1, 3, 4}));
  EXPECT_EQ(timersNextDue(timerNowMs()), 5);
}

// Runs as the body of a created thread; its result comes back through threadJoin, so 0 there means
// the timer was accepted. Its callback does not touch the fired vector, which has no lock.
int32_t setOneTimer(void* user) {
  return zyrTimerSetTimer(10, [](void*, void*) { return 0; }, user);
}

TEST_F(Timers, The33rdTimerOfAThreadIsRefusedOtherThreadsDoNotCount) {
  for (intptr_t i = 0; i < TIMERS_PER_THREAD; ++i) ASSERT_EQ(zyrTimerSetTimer(1000, note, tag(i)), 0);
  EXPECT_EQ(zyrTimerSetTimer(1000, note, tag(99)), 1);
  EXPECT_THAT(timerError(), HasSubstr("2 ZYR_TIMER_ERR_TOO_MANY"));
  EXPECT_THAT(timerError(), HasSubstr("Maximum number of active timers reached (32)"));
  // Tag 5 is among the 32 pairs already set, so this call replaces a timer, which works even at
  // the limit.
  EXPECT_EQ(zyrTimerSetTimer(2000, note, tag(5)), 0) << "moving a set one needs no new slot";

  const int32_t handle = threadCreate(setOneTimer, nullptr, nullptr, 0);
  ASSERT_NE(handle, 0);
  int32_t result = -1;
  ASSERT_EQ(threadJoin(threadFromHandle(handle), &result), 0);
  EXPECT_EQ(result, 0);
  // Still 32: neither the refused timer nor the one set by the joined thread is counted here.
  EXPECT_EQ(timersCount(), TIMERS_PER_THREAD);
}

// Setting a timer does not call its function, even with a delay of 0. The yield delivers it, with
// no direct call of timersDeliver.
TEST_F(Timers, AZeroTimerFiresInTheNextYieldNotAtOnce) {
  ASSERT_EQ(zyrTimerSetTimer(0, note, tag(7)), 0);
  EXPECT_TRUE(fired.empty());
  advanceMs(1);
  zyrDeviceYield(0);
  EXPECT_EQ(fired, std::vector<intptr_t>{7});
}

TEST_F(Timers, ATimerFiresOnTheThreadThatSetItWithTheLoaderLockReleased) {
  // Static, because the probe must convert to a plain function pointer and so cannot capture
  // locals.
  static bool lockHeld;
  static uint32_t osThread;
  // Both start at values that the checks at the end reject, so a probe that never runs fails the
  // test.
  lockHeld = true;
  osThread = 0;
  auto probe = [](void* system, void*) -> int32_t {
    lockHeld = loaderLockHeldByCurrentThread();
    osThread = threadOsIdCurrent();
    return system == nullptr ? 0 : 1;
  };
  ASSERT_EQ(zyrTimerSetTimer(20, probe, nullptr), 0);
  // The lock is taken before the delivery to show both halves of the rule: it is free while the
  // callback runs and held again by this thread when timersDeliver returns.
  loaderLockAcquire();
  advanceMs(25);
  timersDeliver(timerNowMs());
  EXPECT_TRUE(loaderLockHeldByCurrentThread());
  loaderLockReleaseAll();
  EXPECT_FALSE(lockHeld);
  EXPECT_EQ(osThread, threadOsIdCurrent());
}

// One refused call. The title also becomes the name of the test, the error is looked for as a part
// of timerError(), and noDetail asks that the text has no " - ", which comes before a detail.
struct BadCallCase {
  const char* title;
  int32_t (*call)();
  int32_t result;
  const char* error;  // code and text of the Timer slot
  bool noDetail;
};

// GoogleTest finds this by the type of its argument and prints the title of a failing case instead
// of the bytes of the struct.
void PrintTo(const BadCallCase& c, std::ostream* out) { *out << c.title; }

class TimerBadCalls : public Timers, public ::testing::WithParamInterface<BadCallCase> {};

TEST_P(TimerBadCalls, AreRefusedWithTheirErrors) {
  const BadCallCase& c = GetParam();
  // Sets the pair that the cases come close to: one cancels the same function with another user
  // value, another the same user value with a null function. Neither may match it.
  ASSERT_EQ(zyrTimerSetTimer(100, note, tag(1)), 0);
  EXPECT_EQ(c.call(), c.result);
  EXPECT_THAT(timerError(), HasSubstr(c.error));
  if (c.noDetail) {
    EXPECT_THAT(timerError(), ::testing::Not(HasSubstr(" - ")));
  }
  EXPECT_EQ(timersCount(), 1) << "the timer that was set is untouched";
}

// The titles must be unique and made of letters, digits and underscores, because GoogleTest builds
// the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerBadCalls,
    ::testing::Values(
        BadCallCase{"CancelUnknownPair", [] { return zyrTimerCancelTimer(note, tag(2)); }, 1,
                    "4 ZYR_TIMER_ERR_NOT_FOUND", true},
        BadCallCase{"CancelNull", [] { return zyrTimerCancelTimer(nullptr, tag(1)); }, 1,
                    "1 ZYR_TIMER_ERR_PARAM", false},
        BadCallCase{"SetNull", [] { return zyrTimerSetTimer(5, nullptr, tag(1)); }, 1, "Null function ptr", false},
        BadCallCase{"GetIntUnknown", [] { return zyrTimerGetInt(1); }, -1, "1 ZYR_TIMER_ERR_PARAM", true}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Timers, CancellingRemovesTheFirstTimerOfThePair) {
  ASSERT_EQ(zyrTimerSetTimer(10, note, tag(1)), 0);
  ASSERT_EQ(zyrTimerSetTimer(20, note, tag(2)), 0);
  EXPECT_EQ(zyrTimerCancelTimer(note, tag(1)), 0);
  EXPECT_EQ(zyrTimerGetInt(0), 1);
  advanceMs(30);
  // At 30 ms both timers would be due, so the missing 1 shows that the cancelled timer is really
  // gone.
  timersDeliver(timerNowMs());
  EXPECT_EQ(fired, std::vector<intptr_t>{2});
}

TEST_F(Timers, NextDueTellsHowLongTheYieldMaySleep) {
  EXPECT_EQ(timersNextDue(timerNowMs()), TIMER_NONE_DUE);
  ASSERT_EQ(zyrTimerSetTimer(30, note, tag(1)), 0);
  EXPECT_EQ(timersNextDue(timerNowMs()), 30);
  // Now the timer is 15 ms overdue, and the answer is cut to 0 instead of becoming -15.
  advanceMs(45);
  EXPECT_EQ(timersNextDue(timerNowMs()), 0) << "never below 0";
  ASSERT_EQ(zyrTimerCancelTimer(note, tag(1)), 0);
  // The longest timer there is, about 50 days ahead, is far off, not overdue.
  ASSERT_EQ(zyrTimerSetTimer(0xFFFFFFFFu, note, tag(2)), 0);
  // Read as a signed 32-bit number, 0xFFFFFFFF would be -1 and look overdue. This delay and the
  // 3,000,000,000 below both exceed 2,147,483,647, and the answer for them is the same as with no
  // timer at all.
  EXPECT_EQ(timersNextDue(timerNowMs()), TIMER_NONE_DUE);
  ASSERT_EQ(zyrTimerSetTimer(3'000'000'000u, note, tag(3)), 0);
  EXPECT_EQ(timersNextDue(timerNowMs()), TIMER_NONE_DUE);
  subsystemsStop(SUBSYS_TIMER);
  // -1 sets a stopped subsystem apart from TIMER_NONE_DUE, and the error slot tells why.
  EXPECT_EQ(timersNextDue(timerNowMs()), -1);
  EXPECT_THAT(timerError(), HasSubstr("5 ZYR_TIMER_ERR_UNAVAIL"));
  EXPECT_EQ(zyrTimerSetTimer(10, note, tag(1)), 1);
}

TEST_F(Timers, TheClocksCountFromTheTimeBaseAndKeepItAcrossRestarts) {
  EXPECT_EQ(zyrTimerGetMs(), 0);
  EXPECT_EQ(timerNowNs(), 0);
  advanceMs(1500);
  // A part of a millisecond: the nanosecond clock shows it, the millisecond clocks drop it.
  g_counterNs += 250;
  EXPECT_EQ(zyrTimerGetMs(), 1500);
  EXPECT_EQ(zyrTimerGetUST(), 1500);
  EXPECT_EQ(timerNowNs(), 1'500'000'250);
  // The counter stands still during the restart, so a base taken anew would make the clock read 0
  // afterwards.
  subsystemsStop(SUBSYS_TIMER);
  ASSERT_EQ(subsystemsStart(SUBSYS_TIMER), 0);
  EXPECT_EQ(zyrTimerGetMs(), 1500) << "a restart keeps the base";
}

TEST_F(Timers, UtcAdvancesWithTheCounterFromAnOffsetFixedOnce) {
  advanceMs(2000);
  const int64_t first = zyrTimerGetUTC();
  EXPECT_EQ(first, int64_t{1709294400 + 2} * 1000);
  // The wall clock jumps; the counter keeps UTC steady.
  g_wallSeconds += 3600;
  // The wall clock does not move in this step. Reading it again would add the whole hour,
  // 3,600,000 ms, where only the 250 ms of the counter are expected.
  advanceMs(250);
  EXPECT_EQ(zyrTimerGetUTC(), first + 250);
}

// Lets its tests change TZ, which belongs to the whole process, and puts the former setting back
// for the tests that follow.
class LocalOffset : public Timers {
 protected:
  void SetUp() override {
    Timers::SetUp();
    const char* tz = std::getenv("TZ");
    // Kept apart from the saved text because an unset TZ and an empty one are different settings.
    // The text is copied, since setenv may invalidate the pointer from getenv.
    hadTz_ = tz != nullptr;
    if (tz) savedTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    Timers::TearDown();
  }
  bool hadTz_ = false;
  std::string savedTz_;
};

TEST_F(LocalOffset, TheOffsetAtAGivenTimeFollowsDaylightSaving) {
  // Five hours behind UTC in winter and four in summer, with summer time from the second Sunday of
  // March to the first Sunday of November. The driven date, March 1st, is therefore still winter.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  const int64_t january = int64_t{1704110400} * 1000;  // 2024-01-01 12:00 UTC
  const int64_t july = int64_t{1719835200} * 1000;     // 2024-07-01 12:00 UTC
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(&january), -5 * 3600 * 1000);
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(&july), -4 * 3600 * 1000);
  // Applications before 4.33 get the current offset whatever time they pass (March 1st: winter).
  appVersion() = {4, 32, ARCH_X86};
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(&july), -5 * 3600 * 1000);
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(nullptr), -5 * 3600 * 1000);
}

TEST_F(LocalOffset, TheCurrentOffsetIsLookedUpAgainOnlyAfterASecond) {
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(nullptr), 0);
  setenv("TZ", "CET-1", 1);
  // Both steps are under a second, so the wall clock stays still and the age of the cached offset
  // can only come from the counter: 500 ms is too young, 1100 ms is old enough. In TZ notation
  // CET-1 lies one hour ahead of UTC.
  advanceMs(500);
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(nullptr), 0) << "cached";
  advanceMs(600);
  EXPECT_EQ(zyrTimerGetLocaltimeOffset(nullptr), 3600 * 1000);
}

}  // namespace
