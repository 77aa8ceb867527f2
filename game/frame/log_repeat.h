// A line that would repeat every frame for as long as an outside condition lasts (the relay gone,
// a forfeit running): the first of a run is written whole, the rest are counted and told in one
// count line a minute, so that the condition stays visible without flooding the log or the
// console. One LogRepeat per such line, kept by its module; End when the condition is over. The
// caller writes the lines (to the log or the console), so this holds no channel of its own.
#pragma once
#include <cstdint>

constexpr int32_t LOG_REPEAT_COUNT_SECONDS = 60;

struct LogRepeat {
  bool running = false;
  int32_t repeats = 0;    // lines counted since the run began or its last count line
  int32_t countFrom = 0;  // seconds (the C library's time) of the run's start or last count line
};

enum class LogRepeatStep { Write, Count, Quiet };

// What to do with one more line of the run at nowSeconds: write it whole (the run's first), write
// the count line (a minute has passed; *count holds the lines it counts) or nothing.
inline LogRepeatStep LogRepeatNext(LogRepeat& repeat, int32_t nowSeconds, int32_t* count) {
  if (!repeat.running) {
    repeat = LogRepeat{true, 0, nowSeconds};
    return LogRepeatStep::Write;
  }
  ++repeat.repeats;
  if (nowSeconds - repeat.countFrom < LOG_REPEAT_COUNT_SECONDS) return LogRepeatStep::Quiet;
  *count = repeat.repeats;
  repeat.repeats = 0;
  repeat.countFrom = nowSeconds;
  return LogRepeatStep::Count;
}

inline void LogRepeatEnd(LogRepeat& repeat) { repeat = LogRepeat{}; }
