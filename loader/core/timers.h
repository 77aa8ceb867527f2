// The Timer device: the loader's clocks and the application's one-shot timers.
//
// Every clock counts from one time base, taken the first time anything reads a clock (at the
// latest when the Timer subsystem first starts) and kept for the life of the process, so times
// stay small and a float of seconds stays precise. All of them read one source, which a test may
// replace to drive time.
//
// Timers belong to the thread that set them and fire inside that thread's yields (device.h), on
// the application's stack with the loader lock released. Each thread has a list of at most 32,
// made when it attaches to the thread core; only that thread touches it, so it needs no lock.
#pragma once
#include <cstdint>

constexpr int TIMERS_PER_THREAD = 32;
// What timersNextDue answers when the thread has no timer.
constexpr int32_t TIMER_NONE_DUE = 2147483647;

// ---- clocks ----------------------------------------------------------------------------------------

// Where the clocks come from. monotonicNs: a counter in nanoseconds that never goes back;
// wallSeconds: seconds since 1970-01-01 UTC.
struct TimerClockSource {
  int64_t (*monotonicNs)();
  int64_t (*wallSeconds)();
};
// Replaces the source (null: the system's clocks). The time base is taken again from the new
// source, and the UTC offset and the local-offset cache are forgotten.
void timerClockSetSource(const TimerClockSource* source);

// Milliseconds since the time base: the loader's clock for events, waits and yields.
int64_t timerNowMs();
// Nanoseconds since the time base (the high-resolution timer extension's counter).
int64_t timerNowNs();

// ---- per-thread timers ---------------------------------------------------------------------------

// Runs every timer of the calling thread that is due at now, earliest first.
void timersDeliver(int64_t now);
// Milliseconds until the calling thread's first timer is due (never below 0), TIMER_NONE_DUE with
// none, or -1 (with UNAVAIL recorded) while the subsystem is not running.
int32_t timersNextDue(int64_t now);
// Timers set on the calling thread.
int timersCount();
