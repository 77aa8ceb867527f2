// The device core: its properties, the yield and its timing, the quit protocol with the run time
// and the signals, the pause and resume hand-over with the UI side, waiting for events, and the
// volume keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"
#include "support/wait.h"

namespace {

using ::testing::HasSubstr;
using testsupport::Clock;
using testsupport::eventually;
using testsupport::msSince;

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  // A null value removes the variable for the life of the object, so a test can also cover the
  // case where it is absent; LocaleCase relies on this for LC_ALL and LANG.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      // The old text is copied because the pointer from getenv may stop being valid once setenv or
      // unsetenv changes the environment. had_ is kept apart from it, so a variable that was set
      // but empty is put back as empty and not removed.
      old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// The application's main thread with the device core, the registry, the thread core and the
// timers running, the loader lock given back as while application code runs.
class Device : public ::testing::Test {
 protected:
  // If one of the ASSERT lines fails, gtest skips the test body but still runs TearDown, so
  // TearDown must cope with a start that got only part of the way.
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    g_appRunning = true;
    // Version 4.36 feeds several expectations below: the number of property 9, the text "4.36.0"
    // and the comparisons of appVersionAtLeast.
    appVersion() = {4, 36, ARCH_X86};
  }
  // Takes back every process-wide setting a test may have changed, so that nothing carries over
  // into the next test. Some tests pass the address of hooks on their own stack, which is gone by
  // the time this runs.
  void TearDown() override {
    deviceRunEnd();
    deviceSetPauseHooks(nullptr);
    deviceSetVolumeControls(nullptr, 0);
    for (int s = 0; s < DEVICE_SERVICE_COUNT; ++s) deviceSetYieldService(static_cast<DeviceService>(s), nullptr);
    timerClockSetSource(nullptr);
    g_appRunning = false;
    // All bits are set, so whatever subsystems a test started are covered without naming them.
    subsystemsStop(0xFFFFFFFFu);
    appVersion() = {};
  }
  // Peeks at the device slot of the current thread's errors, so asking does not use the error up;
  // 0 means none is pending. A missing text comes back as an empty string.
  static uint32_t deviceError(std::string* text = nullptr) {
    const char* t = nullptr;
    const uint32_t code = errorPeek(ZYR_DEV_DEVICE, &t);
    if (text) *text = t ? t : "";
    return code;
  }
  zyrThreadRecord* record_ = nullptr;
};

// One counter per user number. Tests give their callbacks different indexes, which must stay
// within 0 to 19, and call clearCalls before they count.
std::atomic<int> g_calls[20];
int32_t countCallback(void*, void* user) {
  // The user pointer carries a small index instead of an address: registering with
  // reinterpret_cast<void*>(4) makes each delivery raise g_calls[4].
  ++g_calls[reinterpret_cast<intptr_t>(user)];
  return 0;
}
void clearCalls() {
  for (auto& c : g_calls) c = 0;
}

// ---- properties ----------------------------------------------------------------------------------------

struct PropertyCase {
  int32_t property;
  int32_t value;
};

class DeviceProperties : public Device, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(DeviceProperties, ReportTheDesktopIdentity) {
  EXPECT_EQ(zyrDeviceGetInt(GetParam().property), GetParam().value);
  EXPECT_EQ(deviceError(), 0u);
}

// Property 9 holds the version from SetUp as major * 65536 + minor * 256: for 4.36 that is 0x40000
// + 0x2400 = 0x42400. The number in each case also becomes the test's name, so a property may be
// listed only once.
INSTANTIATE_TEST_SUITE_P(Table, DeviceProperties,
                         ::testing::Values(PropertyCase{0, 3}, PropertyCase{1, 3000}, PropertyCase{2, 2},
                                           PropertyCase{5, DEVICE_RUNNING}, PropertyCase{8, ARCH_X86},
                                           PropertyCase{9, 0x42400}, PropertyCase{10, 100}, PropertyCase{11, 0},
                                           PropertyCase{16, 1}, PropertyCase{17, 0}, PropertyCase{18, 0},
                                           PropertyCase{19, 0x10000}, PropertyCase{22, 1}, PropertyCase{27, 0},
                                           PropertyCase{34, 1}),
                         [](const auto& info) { return "Property" + std::to_string(info.param.property); });

TEST_F(Device, TextsAndMachinePropertiesComeFromTheRealSystem) {
  EXPECT_STREQ(zyrDeviceGetString(0), "WINDOWS");
  EXPECT_STREQ(zyrDeviceGetString(2), "Windows");
  EXPECT_STREQ(zyrDeviceGetString(3), "");
  EXPECT_STREQ(zyrDeviceGetString(8), "X86");
  EXPECT_STREQ(zyrDeviceGetString(9), "4.36.0");
  EXPECT_STREQ(zyrDeviceGetString(14), "i386");
  EXPECT_STREQ(zyrDeviceGetString(19), "1.0.0 [1]");
  EXPECT_EQ(zyrDeviceGetInt(33), static_cast<int32_t>(getpid()));

  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  int major = 0, minor = 0;
  // Only the first two numbers of the kernel release are read and the rest is ignored. A release
  // of "5.15.0-generic" gives 5 and 15, so property 13 must be 5 * 65536 + 15 = 327695.
  ASSERT_EQ(std::sscanf(name.release, "%d.%d", &major, &minor), 2);
  EXPECT_EQ(zyrDeviceGetInt(13), major * 65536 + minor);
  EXPECT_EQ(std::string(zyrDeviceGetString(13)), "Windows " + std::to_string(major) + "." + std::to_string(minor));

  {
    // In a POSIX TZ value the letters name the zone and the number is its offset, so only "JST" of
    // "JST-9" may show up. The block restores TZ before the next check.
    ScopedEnv tz("TZ", "JST-9");
    EXPECT_STREQ(zyrDeviceGetString(31), "JST");
  }
  {
    ScopedEnv cpus("NUMBER_OF_PROCESSORS", "6");
    EXPECT_EQ(zyrDeviceGetInt(28), 6);
  }
  // A value that is not a number is passed over, and the count of online processors reported by
  // the system is used in its place.
  ScopedEnv cpus("NUMBER_OF_PROCESSORS", "none");
  EXPECT_EQ(zyrDeviceGetInt(28), static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(deviceError(), 0u);
}

// Each refusal sets the same error code but has its own return value: -1 or -1024 from the integer
// query, an empty string from the text query, and 1 from the setter.
TEST_F(Device, UnknownPropertiesAreRefusedWithParam) {
  EXPECT_EQ(zyrDeviceGetInt(12), -1);
  EXPECT_EQ(deviceError(), ZYR_ERR_PARAM);
  // The error is fetched after each check, so that one left by an earlier call cannot stand in for
  // the error the next call has to raise.
  errorGet(ZYR_DEV_DEVICE);
  EXPECT_EQ(zyrDeviceGetInt(6), -1024);
  EXPECT_EQ(deviceError(), ZYR_ERR_PARAM);
  errorGet(ZYR_DEV_DEVICE);
  EXPECT_STREQ(zyrDeviceGetString(1), "");
  EXPECT_EQ(deviceError(), ZYR_ERR_PARAM);
  errorGet(ZYR_DEV_DEVICE);
  EXPECT_EQ(zyrDeviceSetInt(3, 1), 1);
  EXPECT_EQ(deviceError(), ZYR_ERR_PARAM);
  EXPECT_EQ(record_->slots[ZYR_DEV_DEVICE].priority, ZYR_PRI_FAILURE);
  appResults() = {};
  // Property 15 can be set, and its value lands in the exit code of the application's results.
  // Those results are global, so they are reset before the call and again after the check.
  EXPECT_EQ(zyrDeviceSetInt(15, 7), 0);
  EXPECT_EQ(appResults().exitCode, 7);
  appResults() = {};
}

// A null locale means the variable is unset, while "" means it is set but empty. The cases need
// both, because an empty LC_ALL must still let LANG decide.
struct LocaleCase {
  const char* lcAll;
  const char* lang;
  int32_t language;
  const char* text;
};

// gtest finds this overload by the argument's type and uses it in failure messages; without the
// null checks, streaming a null char pointer would be undefined.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << (c.lcAll ? c.lcAll : "") << "/" << (c.lang ? c.lang : ""); }

class Language : public Device, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(Language, ComesFromTheUsersLocale) {
  ScopedEnv all("LC_ALL", GetParam().lcAll);
  ScopedEnv lang("LANG", GetParam().lang);
  EXPECT_EQ(zyrDeviceGetInt(4), GetParam().language);
  EXPECT_STREQ(zyrDeviceGetString(20), GetParam().text);
}

// The language number ignores letter case, while the text keeps the user's spelling and is cut at
// the encoding: "de_DE.UTF-8@euro" gives "de_DE". Chinese is split by region or script, so zh_TW
// and ZH_hant_HK give 25, and zh_CN and plain zh give 24. An unknown language such as xx gives 0
// but still returns its text.
INSTANTIATE_TEST_SUITE_P(Locales, Language,
                         ::testing::Values(LocaleCase{"zh_TW.UTF-8", nullptr, 25, "zh_TW"},
                                           LocaleCase{"zh_CN.UTF-8", nullptr, 24, "zh_CN"},
                                           LocaleCase{"ZH_hant_HK", nullptr, 25, "ZH_hant_HK"},
                                           LocaleCase{"zh", nullptr, 24, "zh"},
                                           LocaleCase{"de_DE.UTF-8@euro", nullptr, 3, "de_DE"},
                                           LocaleCase{"xx_YY", nullptr, 0, "xx_YY"},
                                           LocaleCase{"EN_us", nullptr, 1, "EN_us"},
                                           LocaleCase{"iw_IL", nullptr, 47, "iw_IL"},
                                           LocaleCase{"zu_ZA", nullptr, 78, "zu_ZA"},
                                           LocaleCase{nullptr, "fr_FR.UTF-8", 2, "fr_FR"},
                                           LocaleCase{"", "ja_JP", 23, "ja_JP"},
                                           LocaleCase{nullptr, nullptr, 0, ""}));

// The major number decides first: 4.36 satisfies 3.99 although 36 is less than 99, and it fails
// 5.0 although 36 is greater than 0.
TEST_F(Device, AppVersionAtLeastComparesMajorThenMinor) {
  EXPECT_TRUE(appVersionAtLeast(4, 36));
  EXPECT_TRUE(appVersionAtLeast(4, 33));
  EXPECT_TRUE(appVersionAtLeast(3, 99));
  EXPECT_FALSE(appVersionAtLeast(4, 37));
  EXPECT_FALSE(appVersionAtLeast(5, 0));
}

// ---- yield -----------------------------------------------------------------------------------------------

std::atomic<int64_t> g_drivenNs{1'000'000'000};
// This clock moves only when a test adds to g_drivenNs, which makes the count of service runs
// exact instead of dependent on the machine's load.
int64_t drivenNs() { return g_drivenNs.load(); }
int64_t drivenWall() { return 1709294400; }
const TimerClockSource kDriven{drivenNs, drivenWall};

std::atomic<int> g_serviceRuns;
void countService() { ++g_serviceRuns; }

TEST_F(Device, ShortYieldsRunTheDeviceServicesAboutEvery10Ms) {
  timerClockSetSource(&kDriven);
  // Notes the driven clock's current time as the last yield, so the 10 ms spacing of the services
  // is counted from here and not from a time taken from the real clock.
  deviceNoteYieldTime();
  g_serviceRuns = 0;
  deviceSetYieldService(DEVICE_SERVICE_SOUND, countService);
  clearCalls();
  ASSERT_EQ(zyrPointerRegister(1, countCallback, reinterpret_cast<void*>(1)), 0);
  for (int ms = 1; ms <= 100; ++ms) {
    // One step is 1,000,000 ns, or 1 ms, so the 100 rounds cover 100 ms and the service has to run
    // 100 / 10 = 10 times.
    g_drivenNs += 1'000'000;
    // Every millisecond an event arrives; every yield hands it over, the services run every 10 ms.
    callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, nullptr, 0, nullptr, false, nullptr, nullptr);
    zyrDeviceYield(0);
    EXPECT_EQ(g_calls[1], ms);
  }
  EXPECT_EQ(g_serviceRuns, 10);
  // A light yield within 10 ms of the last full one does nothing at all.
  callbacksEnqueueEvent(ZYR_DEV_POINTER, 1, nullptr, 0, nullptr, false, nullptr, nullptr);
  zyrDeviceYield(-1);
  // The event queued just above is still waiting, so the count stays at the 100 reached in the
  // loop.
  EXPECT_EQ(g_calls[1], 100);
  // The driven clock stands still between the two calls, so the returned value can be compared for
  // equality.
  EXPECT_EQ(zyrDeviceYield(3), timerNowMs()) << "a yield returns the millisecond timer";
}

TEST_F(Device, AYieldOf100MsLastsThatLongUnlessACallbackUnyields) {
  auto start = Clock::now();
  zyrDeviceYield(100);
  EXPECT_GE(msSince(start), 100);

  // The callback runs on this thread from inside the 1000 ms yield below, and its un-yield is what
  // has to end that yield after about 20 ms. The lower bound of 19 leaves 1 ms for rounding, and
  // the upper bound of 900 rules out a yield that ran its full length.
  ASSERT_EQ(zyrTimerSetTimer(20, [](void*, void*) -> int32_t {
              zyrDeviceUnYield();
              return 0;
            }, nullptr),
            0);
  start = Clock::now();
  zyrDeviceYield(1000);
  const int64_t took = msSince(start);
  EXPECT_GE(took, 19);
  EXPECT_LT(took, 900);
}

TEST_F(Device, AYieldThatWaitsForAnEventEndsWhenOneIsQueued) {
  clearCalls();
  ASSERT_EQ(zyrPointerRegister(0, countCallback, reinterpret_cast<void*>(2)), 0);
  std::thread ui([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int32_t button[4] = {1, 1, 5, 5};
    callbacksEnqueueEvent(ZYR_DEV_POINTER, 0, button, sizeof button, nullptr, false, nullptr, nullptr);
  });
  const auto start = Clock::now();
  // With 0 the wait has no time limit, unlike zyrDeviceYield(0). It returns after about 50 ms
  // because the other thread queues an event, and the callback has already run by then.
  zyrDeviceYieldUntilEvent(0);
  const int64_t took = msSince(start);
  ui.join();
  EXPECT_EQ(g_calls[2], 1);
  EXPECT_GE(took, 40);
  EXPECT_LT(took, 2000);
  // The depth counts the waits in progress on this thread, so it must be back at zero once the
  // call has returned.
  EXPECT_EQ(record_->untilEventDepth, 0);

  // A quit request wakes the same wait even though it comes from another thread and no event is
  // queued.
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    zyrDeviceRequestQuit();
  });
  zyrDeviceYieldUntilEvent(5000);
  late.join();
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  const auto after = Clock::now();
  zyrDeviceYieldUntilEvent(0);
  EXPECT_LT(msSince(after), 500) << "with a quit requested it does not wait";
}

TEST_F(Device, TheApplicationSleepWaitsWithoutDeliveringAnything) {
  clearCalls();
  // The 5 ms timer falls due well within the 40 ms sleep, so a count of zero shows that sleeping
  // does not run timer callbacks as a yield would.
  ASSERT_EQ(zyrTimerSetTimer(5, countCallback, reinterpret_cast<void*>(3)), 0);
  const auto start = Clock::now();
  EXPECT_EQ(deviceThreadSleep(40), 0);
  EXPECT_GE(msSince(start), 40);
  EXPECT_EQ(g_calls[3], 0);
  int result = 0;
  // A plain std::thread was not created through threadCreate, so the sleep is refused with 1.
  std::thread outsider([&] { result = deviceThreadSleep(10); });
  outsider.join();
  EXPECT_EQ(result, 1) << "only application threads sleep here";
}

// ---- quit ---------------------------------------------------------------------------------------------

TEST_F(Device, AQuitReachesTheQuitCallbackAtTheNextYieldAndALaterPauseIsNotServed) {
  clearCalls();
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_QUIT, countCallback, reinterpret_cast<void*>(4)), 0);
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_PAUSE, countCallback, reinterpret_cast<void*>(5)), 0);
  // A lambda without captures can be used as a plain function pointer, but it can reach only
  // static variables; being static, the counter must also be reset by hand.
  static std::atomic<int> paused;
  paused = 0;
  DevicePauseHooks hooks{};
  hooks.pauseMedia = [] { ++paused; };
  deviceSetPauseHooks(&hooks);
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  // The request comes from a thread that is not the application's. It changes the state at once,
  // but the callback has to wait until the application's thread yields, so the count is 0 before
  // that yield and 1 after it.
  std::thread window([] { zyrDeviceRequestQuit(); });
  window.join();
  EXPECT_EQ(g_calls[4], 0);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
  zyrDeviceYield(0);
  EXPECT_EQ(g_calls[4], 1);

  std::thread later([] { appPause(false); });
  later.join();
  // Both a yield with a wait and a light yield get the chance to serve the pause. Neither may do
  // so, because the quit already stands and the state must stay DEVICE_QUITTING.
  zyrDeviceYield(20);
  zyrDeviceYield(-1);
  EXPECT_EQ(g_calls[5], 0);
  EXPECT_EQ(paused, 0) << "media keep playing";
  EXPECT_FALSE(zyrDeviceCheckPauseRequest());
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
}

struct RunTimeCase {
  const char* title;
  const char* quitAfter;  // "SysQuitAfterTime", or null
  const char* autoStop;   // "AutoStop", or null
  int64_t expectMs;
};

void PrintTo(const RunTimeCase& c, std::ostream* out) { *out << c.title; }

class RunTime : public Device, public ::testing::WithParamInterface<RunTimeCase> {};

// The loop behaves like an application that yields once per frame and asks whether to quit. Its
// 5000 ms limit keeps a deadline that never arrives from hanging the test.
TEST_P(RunTime, TheConfiguredRunTimeBecomesAQuitRequestAtItsDeadline) {
  const RunTimeCase& c = GetParam();
  if (c.quitAfter) configSet("ZYR", "SysQuitAfterTime", c.quitAfter, true);
  if (c.autoStop) configSet("ZYR", "AutoStop", c.autoStop, true);
  clearCalls();
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_QUIT, countCallback, reinterpret_cast<void*>(6)), 0);
  // The time is taken before deviceRunStart, so the measured span includes the whole configured
  // run time and can be compared with it without a tolerance below.
  const auto start = Clock::now();
  deviceRunStart();
  int yields = 0;
  while (!zyrDeviceCheckQuitRequest() && msSince(start) < 5000) {
    zyrDeviceYield(16);
    ++yields;
  }
  const int64_t took = msSince(start);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  EXPECT_GE(took, c.expectMs);
  EXPECT_LT(took, c.expectMs + 2000);
  EXPECT_GT(yields, 0);
  // The loop may end before the quit callback has been delivered, so one more yield makes sure of
  // it; the count of 1 also rules out a second delivery.
  zyrDeviceYield(0);
  EXPECT_EQ(g_calls[6], 1);
}

// When both settings are present the later deadline counts: 40 and 150 give a quit after 150 ms.
INSTANTIATE_TEST_SUITE_P(Cases, RunTime,
                         ::testing::Values(RunTimeCase{"QuitAfterTime", "120", nullptr, 120},
                                           RunTimeCase{"AutoStop", nullptr, "80", 80},
                                           RunTimeCase{"TheLargerWins", "40", "150", 150}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(Device, WithoutARunTimeTheApplicationRunsUntilAsked) {
  deviceRunStart();
  zyrDeviceYield(30);
  EXPECT_FALSE(zyrDeviceCheckQuitRequest());
  zyrDeviceRequestQuit();
  const auto start = Clock::now();
  zyrDeviceYield(0);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  EXPECT_LT(msSince(start), 500);
}

class QuitSignal : public Device, public ::testing::WithParamInterface<int> {};

// The signal is sent to the whole process after 50 ms. The yield asked for 5000 ms, so returning
// within 2500 ms shows that the signal itself ended the wait.
TEST_P(QuitSignal, ASignalBecomesAQuitRequestAndEndsAWaitingYield) {
  deviceRunStart();
  std::thread terminal([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), GetParam());
  });
  const auto start = Clock::now();
  zyrDeviceYield(5000);
  terminal.join();
  EXPECT_LT(msSince(start), 2500);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
  // TearDown calls deviceRunEnd once more, so ending a run that has already ended has to be
  // harmless.
  deviceRunEnd();
  // Afterwards the process's own handling is back.
  struct sigaction current {};
  // With a null new action, sigaction only reads the current handling and changes nothing.
  sigaction(GetParam(), nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

TEST_F(Device, ASecondSignalEndsAnApplicationThatDoesNotListen) {
  // The threadsafe style starts the test program afresh for the child process, which matters
  // because a bare fork would copy only the calling thread of a process that may have others
  // running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pause of 1100 ms puts the second signal more than a second after the first, so it counts
  // as a new one and must kill the process. Nothing yields or asks for the quit in between. The
  // exit with 0 is reached only if the second signal did not kill, and then the expectation fails.
  EXPECT_EXIT(
      {
        deviceRunStart();
        raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A wrapper that stops a whole process group sends its signal to the group and to the child:
// two signals at once are one request, which the application may still answer.
TEST_F(Device, SignalsWithinASecondOfTheFirstAreTheSameRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Three signals arrive within the same second, and the process must survive them all. Exit code
  // 7 means the yield left the quit request visible, 1 means it was lost, and death by a signal
  // matches neither.
  EXPECT_EXIT(
      {
        deviceRunStart();
        raise(SIGTERM);
        raise(SIGTERM);
        raise(SIGINT);
        zyrDeviceYield(0);
        std::_Exit(zyrDeviceCheckQuitRequest() ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

// ---- pause ---------------------------------------------------------------------------------------------

struct PauseLog {
  // The counters are atomic because the hooks run on whichever thread carries out their part of a
  // pause, the application's or the UI's.
  std::atomic<int> pauseMedia{0}, pauseOnUi{0}, resumeMedia{0}, resumeOnUi{0}, keys{0};
};
PauseLog g_pause;

// The hooks are plain function pointers, so they can report only through the global g_pause, which
// resetPauseLog has to clear before each test that uses them.
DevicePauseHooks pauseHooks() {
  DevicePauseHooks hooks{};
  hooks.pauseMedia = [] { ++g_pause.pauseMedia; };
  hooks.pauseMediaOnUi = [] { ++g_pause.pauseOnUi; };
  hooks.resumeMedia = [] { ++g_pause.resumeMedia; };
  hooks.resumeMediaOnUi = [] { ++g_pause.resumeOnUi; };
  hooks.releaseKeys = [] { ++g_pause.keys; };
  return hooks;
}

void resetPauseLog() { g_pause.pauseMedia = g_pause.pauseOnUi = g_pause.resumeMedia = g_pause.resumeOnUi = g_pause.keys = 0; }

// An application thread that registers for the pause callbacks and yields until the quit.
struct Worker {
  std::atomic<int> rounds{0};
  std::atomic<int> pauses{0};
  std::atomic<int> unpauses{0};
};

// Here the user pointer is the address of a counter, unlike in countCallback, so the counter must
// outlive the registration.
int32_t countInto(void*, void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
  return 0;
}

// Registers from within the new thread, because each thread has its own registrations and its
// callbacks are delivered in its own yields. The Worker must live until the thread has been
// joined.
int32_t busyWorker(void* user) {
  auto* w = static_cast<Worker*>(user);
  zyrDeviceRegister(DEVICE_CALLBACK_PAUSE, countInto, &w->pauses);
  zyrDeviceRegister(DEVICE_CALLBACK_UNPAUSE, countInto, &w->unpauses);
  while (!zyrDeviceCheckQuitRequest()) {
    ++w->rounds;
    zyrDeviceYield(2);
  }
  return 0;
}

TEST_F(Device, APauseIsCarriedOutInAYieldAndHoldsTheOtherThreadsUntilTheResume) {
  resetPauseLog();
  const DevicePauseHooks hooks = pauseHooks();
  deviceSetPauseHooks(&hooks);
  Worker mine, theirs;
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_PAUSE, countInto, &mine.pauses), 0);
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_UNPAUSE, countInto, &mine.unpauses), 0);
  const int32_t worker = threadCreate(busyWorker, &theirs, nullptr, 0);
  ASSERT_NE(worker, 0);
  // The worker raises rounds only after both registrations, so a count above zero proves that it
  // will hear of the pause that follows.
  ASSERT_TRUE(eventually([&] { return theirs.rounds > 0; }));

  std::atomic<bool> done{false};
  std::atomic<int> roundsWhilePaused{-1}, stateWhilePaused{0};
  // Each flag starts at the value its check rejects, so a UI thread that never got that far shows
  // up as a failure.
  std::atomic<bool> secondPause{true}, resumed{false}, secondResume{true};
  std::thread ui([&] {
    // With true the call waits until an application thread has carried out the pause in a yield.
    // That is why the main thread has to keep yielding in its loop below while this thread runs.
    EXPECT_TRUE(appPause(true));
    stateWhilePaused = deviceState();
    secondPause = appPause(false);
    const int before = theirs.rounds;
    // A worker that kept running would do about 30 rounds of 2 ms in these 60 ms. One round is
    // allowed, since the worker may still be on its way to the point where it parks.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    roundsWhilePaused = theirs.rounds - before;
    resumed = appResume(true);
    secondResume = appResume(false);
    done = true;
  });
  const auto start = Clock::now();
  while (!done && msSince(start) < 8000) zyrDeviceYield(5);
  ui.join();
  EXPECT_EQ(stateWhilePaused, DEVICE_PAUSING);
  EXPECT_FALSE(secondPause) << "already paused";
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(secondResume) << "not paused any more";
  EXPECT_TRUE(zyrDeviceCheckPauseRequest());
  EXPECT_FALSE(zyrDeviceCheckPauseRequest()) << "reading clears it";
  EXPECT_EQ(g_pause.pauseMedia, 1);
  EXPECT_EQ(g_pause.pauseOnUi, 1);
  EXPECT_EQ(g_pause.resumeMedia, 1);
  EXPECT_EQ(g_pause.resumeOnUi, 1);
  EXPECT_EQ(g_pause.keys, 1);
  EXPECT_LE(roundsWhilePaused, 1) << "the other thread parks at its next wait point";
  EXPECT_EQ(deviceState(), DEVICE_RUNNING);
  const int afterResume = theirs.rounds;
  EXPECT_TRUE(eventually([&] { return theirs.rounds > afterResume; })) << "and runs again after the resume";
  // Whichever thread carried the pause out, each registered thread hears of it once.
  while ((mine.pauses == 0 || mine.unpauses == 0) && msSince(start) < 8000) zyrDeviceYield(5);
  EXPECT_TRUE(eventually([&] { return theirs.pauses == 1 && theirs.unpauses == 1; }));
  EXPECT_EQ(mine.pauses, 1);
  EXPECT_EQ(mine.unpauses, 1);

  // The quit ends the worker's loop. It has to be joined before the test returns, because it still
  // uses theirs, and the counts are checked again once no further callback can arrive.
  zyrDeviceRequestQuit();
  ASSERT_EQ(threadJoin(threadFromHandle(worker), nullptr), 0);
  EXPECT_EQ(theirs.pauses, 1);
  EXPECT_EQ(theirs.unpauses, 1);
}

TEST_F(Device, AQuitWhilePausedEndsThePauseWithoutResumingTheMedia) {
  resetPauseLog();
  const DevicePauseHooks hooks = pauseHooks();
  deviceSetPauseHooks(&hooks);
  std::atomic<bool> done{false};
  // appPause(true) returns after the hand-over, so the quit request reaches a device that is
  // already paused. The main loop yields until both have happened.
  std::thread window([&] {
    appPause(true);
    zyrDeviceRequestQuit();
    done = true;
  });
  const auto start = Clock::now();
  while (!(done && zyrDeviceCheckQuitRequest()) && msSince(start) < 8000) zyrDeviceYield(5);
  window.join();
  zyrDeviceYield(0);
  EXPECT_EQ(g_pause.pauseMedia, 1);
  // The application side does not restart its media because it is about to end, while the UI side
  // still gets its matching resume.
  EXPECT_EQ(g_pause.resumeMedia, 0);
  EXPECT_EQ(g_pause.resumeOnUi, 1);
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
  EXPECT_FALSE(appResume(false)) << "the quit took the pause back";
}

// The main thread sits in join and never yields, so nobody can carry out the pause. The UI thread
// must give up after about 5 seconds instead of blocking for good. The pause still counts as made,
// which is why the later resume returns true.
TEST_F(Device, ThePauseHandOverGivesUpWhenNoApplicationThreadYields) {
  const auto start = Clock::now();
  std::thread ui([] { EXPECT_TRUE(appPause(true)); });
  ui.join();
  const int64_t took = msSince(start);
  EXPECT_GE(took, 4900);
  EXPECT_LT(took, 8000);
  std::thread ui2([] { EXPECT_TRUE(appResume(false)); });
  ui2.join();
}

// ---- volume keys ----------------------------------------------------------------------------------------

int32_t g_volumes[3];
int32_t getVolume0(int32_t) { return g_volumes[0]; }
// The comma stores the new volume first and then returns 0 as the result.
int32_t setVolume0(int32_t, int32_t v) { return g_volumes[0] = v, 0; }
int32_t getVolume1(int32_t) { return g_volumes[1]; }
int32_t setVolume1(int32_t, int32_t v) { return g_volumes[1] = v, 0; }
int32_t getVolume2(int32_t) { return g_volumes[2]; }
int32_t setVolume2(int32_t, int32_t v) { return g_volumes[2] = v, 0; }
// The three volumes, each behind a subsystem that runs here.
const DeviceVolumeControl kVolumes[] = {{SUBSYS_CONFIG, getVolume0, setVolume0},
                                        {SUBSYS_TIMER, getVolume1, setVolume1},
                                        {SUBSYS_SOUND, getVolume2, setVolume2}};

// expect0 and expect1 are the volumes after one key press, starting from 100 and 250.
struct VolumeCase {
  const char* title;
  const char* steps;  // "DevVolNumSteps", or null
  bool up;
  int32_t expect0, expect1;
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.title; }

class VolumeKeys : public Device, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeKeys, WithoutACallbackTheKeyStepsEveryRunningVolume) {
  const VolumeCase& c = GetParam();
  if (c.steps) configSet("ZYR", "DevVolNumSteps", c.steps, true);
  deviceSetVolumeControls(kVolumes, 3);
  g_volumes[0] = 100;
  g_volumes[1] = 250;
  g_volumes[2] = 77;
  volumeStep(c.up);
  EXPECT_EQ(g_volumes[0], c.expect0);
  EXPECT_EQ(g_volumes[1], c.expect1);
  EXPECT_EQ(g_volumes[2], 77) << "the sound device does not run here";
}

// One step is 256 divided by the number of steps, and the result stops at 256. With 4 steps it is
// 64: 100 becomes 164 or 36, and 250 becomes 256 (not 314) or 186. The default of 8 steps gives
// 32, and it also replaces zero and negative settings: -3 turns 100 into 68.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeKeys,
                         ::testing::Values(VolumeCase{"FourStepsUp", "4", true, 164, 256},
                                           VolumeCase{"FourStepsDown", "4", false, 36, 186},
                                           VolumeCase{"DefaultEightStepsUp", nullptr, true, 132, 256},
                                           VolumeCase{"TwoHundredFiftySixStepsDown", "256", false, 99, 249},
                                           VolumeCase{"ZeroStepsIsTheDefault", "0", true, 132, 256},
                                           VolumeCase{"NegativeStepsIsTheDefault", "-3", false, 68, 218}),
                         [](const auto& info) { return std::string(info.param.title); });

// Setting handled tells the loader that the application dealt with the key, so the loader's own
// step is dropped.
int32_t markHandled(void* data, void*) {
  static_cast<zyrDeviceVolumeEvent*>(data)->handled = 1;
  return 0;
}
int32_t leaveUnhandled(void*, void*) { return 0; }

// Once a callback is registered, volumeStep no longer changes the volume itself. It queues an
// event, and the step is decided in the next yield, after the callback has run.
TEST_F(Device, ARegisteredVolumeCallbackMayKeepTheLoadersStep) {
  configSet("ZYR", "DevVolNumSteps", "4", true);
  deviceSetVolumeControls(kVolumes, 3);
  g_volumes[0] = 100;
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_VOLUME_UP, markHandled, nullptr), 0);
  volumeStep(true);
  EXPECT_EQ(g_volumes[0], 100) << "nothing before the callback has run";
  zyrDeviceYield(0);
  EXPECT_EQ(g_volumes[0], 100) << "the callback handled it";

  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_VOLUME_DOWN, leaveUnhandled, nullptr), 0);
  volumeStep(false);
  zyrDeviceYield(0);
  // Four steps make one step 64, so 100 - 64 = 36.
  EXPECT_EQ(g_volumes[0], 36) << "the step runs as the completion";
}

}  // namespace
