// Waiting in tests that watch other threads: elapsed time and polling until a condition holds.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

using Clock = std::chrono::steady_clock;

inline int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls until the condition holds (true) or ms milliseconds have passed (false).
template <typename F>
bool eventually(F condition, int64_t ms = 3000) {
  const auto start = Clock::now();
  while (!condition()) {
    if (msSince(start) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
