// The Timer device: see timers.h.
#include "timers.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "callbacks.h"
#include "devices/capture.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "thread_core.h"

namespace {

constexpr int64_t kUnset = INT64_MIN;
// The local offset is looked up again when the cached one is older than this.
constexpr int64_t kLocalOffsetMaxAgeMs = 1000;

struct TimerSlot {
  int64_t due;  // on the millisecond clock
  zyrCallback callback;
  void* userData;
};

// One thread's timers, sorted by due time; equal times keep the order they were set in.
struct TimerList {
  TimerSlot slots[TIMERS_PER_THREAD];
  uint8_t count;
};
thread_local TimerList* t_timers;

// The clocks may be read from any thread without a lock; the cached values may be computed twice.
struct Clocks {
  std::atomic<bool> customSource;
  TimerClockSource source;
  std::atomic<int64_t> baseNs{kUnset};
  std::atomic<int64_t> utcOffsetMs{kUnset};
  std::atomic<int64_t> localOffsetMs{0};
  std::atomic<int64_t> localComputedAt{kUnset};
};
Clocks g_clocks;
std::atomic<bool> g_running;

int64_t systemMonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t systemWallSeconds() { return static_cast<int64_t>(::time(nullptr)); }

int64_t rawNs() { return g_clocks.customSource.load() ? g_clocks.source.monotonicNs() : systemMonotonicNs(); }
int64_t wallSeconds() { return g_clocks.customSource.load() ? g_clocks.source.wallSeconds() : systemWallSeconds(); }

int64_t baseNs() {
  int64_t base = g_clocks.baseNs.load(std::memory_order_acquire);
  if (base != kUnset) return base;
  int64_t expected = kUnset;
  const int64_t now = rawNs();
  return g_clocks.baseNs.compare_exchange_strong(expected, now) ? now : expected;
}

int64_t floorDiv(int64_t value, int64_t by) {
  const int64_t q = value / by;
  return (value % by != 0 && value < 0) ? q - 1 : q;
}

void timerError(uint32_t code, const char* detail) {
  if (detail) errorSetDetailText(detail);
  else errorSetDetail(nullptr);
  errorSet(ZYR_DEV_TIMER, code, ZYR_PRI_FAILURE);
}

// Removes the first timer with the pair; false when there is none.
bool removeTimer(TimerList* list, zyrCallback callback, void* userData) {
  for (int i = 0; i < list->count; ++i) {
    if (list->slots[i].callback != callback || list->slots[i].userData != userData) continue;
    for (int j = i + 1; j < list->count; ++j) list->slots[j - 1] = list->slots[j];
    --list->count;
    return true;
  }
  return false;
}

void threadAttachTimers() {
  if (!t_timers) t_timers = static_cast<TimerList*>(std::calloc(1, sizeof(TimerList)));
}

void threadDetachTimers() {
  std::free(t_timers);
  t_timers = nullptr;
}

struct TimerCall {
  zyrCallback callback;
  void* userData;
};

void callTimer(void* context) {
  auto* call = static_cast<TimerCall*>(context);
  call->callback(nullptr, call->userData);
}

}  // namespace

// ---- clocks ----------------------------------------------------------------------------------------

void timerClockSetSource(const TimerClockSource* source) {
  g_clocks.customSource.store(false);
  if (source) {
    g_clocks.source = *source;
    g_clocks.customSource.store(true);
  }
  g_clocks.baseNs.store(rawNs());
  g_clocks.utcOffsetMs.store(kUnset);
  g_clocks.localComputedAt.store(kUnset);
}

int64_t timerNowNs() { return rawNs() - baseNs(); }

int64_t timerNowMs() {
  // Whole milliseconds of the counter less whole milliseconds of the base, so that the clock
  // ticks at the counter's millisecond boundaries.
  return floorDiv(rawNs(), 1000000) - floorDiv(baseNs(), 1000000);
}

// In capture mode the application's clocks step a frame at a time; the loader's own stay real.
int64_t zyrTimerGetMs(void) { return captureActive() ? captureClockMs() : timerNowMs(); }
int64_t zyrTimerGetUST(void) { return captureActive() ? captureClockMs() : timerNowMs(); }

int64_t zyrTimerGetUTC(void) {
  if (captureActive()) return captureUtcMs();
  const int64_t now = timerNowMs();
  int64_t offset = g_clocks.utcOffsetMs.load();
  if (offset == kUnset) {
    offset = (wallSeconds() - floorDiv(now, 1000)) * 1000;
    g_clocks.utcOffsetMs.store(offset);
  }
  return now + offset;
}

int64_t zyrTimerGetLocaltimeOffset(const int64_t* utcMs) {
  ::tzset();
  if (utcMs && appVersionAtLeast(4, 33)) {
    // The offset in force at that moment: its calendar fields in local time read back as UTC.
    const time_t t = static_cast<time_t>(floorDiv(*utcMs, 1000));
    tm local{};
    if (!::localtime_r(&t, &local)) return 0;
    return (static_cast<int64_t>(::timegm(&local)) - static_cast<int64_t>(t)) * 1000;
  }
  const int64_t now = timerNowMs();
  const int64_t at = g_clocks.localComputedAt.load();
  if (at == kUnset || now - at > kLocalOffsetMaxAgeMs) {
    const time_t t = static_cast<time_t>(wallSeconds());
    tm local{};
    const int64_t offset = ::localtime_r(&t, &local) ? static_cast<int64_t>(local.tm_gmtoff) * 1000 : 0;
    g_clocks.localOffsetMs.store(offset);
    g_clocks.localComputedAt.store(now);
    return offset;
  }
  return g_clocks.localOffsetMs.load();
}

int32_t zyrTimerGetInt(int32_t property) {
  if (property == 0) return 1;
  timerError(ZYR_ERR_PARAM, nullptr);
  return -1;
}

// ---- subsystem -------------------------------------------------------------------------------------

int timerStart() {
  baseNs();  // the first start of the process fixes the time base; later ones keep it
  threadCoreSetStage(THREAD_STAGE_TIMER, threadAttachTimers, threadDetachTimers);
  threadAttachTimers();
  if (!t_timers) return 1;
  g_running.store(true);
  return 0;
}

void timerStop() {
  g_running.store(false);
  threadDetachTimers();
}

// ---- timers ----------------------------------------------------------------------------------------

int32_t zyrTimerSetTimer(uint32_t ms, zyrCallback callback, void* userData) {
  TimerList* list = t_timers;
  if (!g_running.load() || !list) {
    timerError(ZYR_ERR_UNAVAIL, nullptr);
    return 1;
  }
  // Setting a pair again moves it; a pair that was not set is no error.
  removeTimer(list, callback, userData);
  if (!callback) {
    timerError(ZYR_ERR_PARAM, "Null function ptr");
    return 1;
  }
  if (list->count >= TIMERS_PER_THREAD) {
    errorSetDetail("Maximum number of active timers reached (%d)", TIMERS_PER_THREAD);
    errorSet(ZYR_DEV_TIMER, ZYR_ERR_TOO_MANY, ZYR_PRI_FAILURE);
    return 1;
  }
  const int64_t due = timerNowMs() + static_cast<int64_t>(ms);
  int at = 0;
  while (at < list->count && list->slots[at].due <= due) ++at;
  for (int j = list->count; j > at; --j) list->slots[j] = list->slots[j - 1];
  list->slots[at] = {due, callback, userData};
  ++list->count;
  return 0;
}

int32_t zyrTimerCancelTimer(zyrCallback callback, void* userData) {
  TimerList* list = t_timers;
  if (!g_running.load() || !list) {
    timerError(ZYR_ERR_UNAVAIL, nullptr);
    return 1;
  }
  if (!callback) {
    timerError(ZYR_ERR_PARAM, "Null function ptr");
    return 1;
  }
  if (!removeTimer(list, callback, userData)) {
    timerError(ZYR_ERR_NOT_FOUND, nullptr);
    return 1;
  }
  return 0;
}

void timersDeliver(int64_t now) {
  for (;;) {
    // Looked up every round: a timer callback may stop the subsystem.
    TimerList* list = t_timers;
    if (!g_running.load() || !list || list->count == 0 || list->slots[0].due > now) return;
    TimerCall call{list->slots[0].callback, list->slots[0].userData};
    for (int j = 1; j < list->count; ++j) list->slots[j - 1] = list->slots[j];
    --list->count;
    callAppClosure(callTimer, &call);
    appThreadNotify(threadCurrent());
  }
}

int32_t timersNextDue(int64_t now) {
  if (!g_running.load()) {
    timerError(ZYR_ERR_UNAVAIL, nullptr);
    return -1;
  }
  const TimerList* list = t_timers;
  if (!list || list->count == 0) return TIMER_NONE_DUE;
  // Worked out in 64 bits: a timer set 2^31 ms or more ahead would read as overdue in 32, and
  // the yield would spin until it fired.
  const int64_t left = list->slots[0].due - now;
  return left < 0 ? 0 : left > TIMER_NONE_DUE ? TIMER_NONE_DUE : static_cast<int32_t>(left);
}

int timersCount() { return t_timers ? t_timers->count : 0; }
