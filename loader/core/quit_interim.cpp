// See quit_interim.h: a stand-in until the device core's yield and quit exist.
#include "quit_interim.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "config.h"
#include "device.h"
#include "entries.h"
#include "table.h"

namespace {

volatile sig_atomic_t g_signalled;

struct QuitInterim {
  bool requested;
  bool deadlineSet;
  int64_t deadlineMs;
  bool handlersInstalled;
  struct sigaction previousInt;
  struct sigaction previousTerm;
};
QuitInterim g_quit;

int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void onQuitSignal(int signalNumber) {
  if (g_signalled) {
    // The application did not react to the first one.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  g_signalled = 1;
}

// A passed deadline or a caught signal becomes a quit request.
void notice(int64_t now) {
  if (g_signalled && !g_quit.requested) zyrDeviceRequestQuit();
  if (g_quit.deadlineSet && now >= g_quit.deadlineMs) {
    g_quit.deadlineSet = false;
    zyrDeviceRequestQuit();
  }
}

}  // namespace

void quitInterimArm() {
  g_quit.requested = false;
  g_signalled = 0;
  const int ms = std::max(configGetIntDefault("SysQuitAfterTime", -1), configGetIntDefault("AutoStop", -1));
  g_quit.deadlineSet = ms >= 0;
  // One more than asked, since the clock is read in whole milliseconds: never early.
  g_quit.deadlineMs = monotonicMs() + (ms >= 0 ? ms : 0) + 1;
  if (!g_quit.handlersInstalled) {
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_quit.previousInt);
    ::sigaction(SIGTERM, &action, &g_quit.previousTerm);
    g_quit.handlersInstalled = true;
  }
}

void quitInterimDisarm() {
  if (g_quit.handlersInstalled) {
    ::sigaction(SIGINT, &g_quit.previousInt, nullptr);
    ::sigaction(SIGTERM, &g_quit.previousTerm, nullptr);
    g_quit.handlersInstalled = false;
  }
  g_quit.deadlineSet = false;
  g_quit.requested = false;
  g_signalled = 0;
}

void zyrDeviceRequestQuit(void) {
  g_quit.requested = true;
  deviceSetState(DEVICE_QUITTING);
}

bool zyrDeviceCheckQuitRequest(void) {
  notice(monotonicMs());
  return g_quit.requested;
}

int64_t zyrDeviceYield(int32_t ms) {
  int64_t now = monotonicMs();
  notice(now);
  int64_t wait = g_quit.requested ? 0 : std::max<int32_t>(ms, 0);
  if (g_quit.deadlineSet) wait = std::min(wait, std::max<int64_t>(g_quit.deadlineMs - now, 0));
  if (wait > 0) {
    // Nothing else runs while the application sleeps here; a caught signal cuts the sleep short.
    const int depth = loaderLockReleaseAll();
    timespec span{static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000};
    ::nanosleep(&span, nullptr);
    loaderLockRestore(depth);
    now = monotonicMs();
    notice(now);
  }
  return now;
}
