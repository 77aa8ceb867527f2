// What a wrapped system-layer call costs over a direct call of the same loader function, for an
// entry that takes the loader lock and for one that runs without it (flag 0x40). The locked call
// is also set against its floor: the direct call plus one uncontended take and release of a lock
// of the loader lock's own kind, which no wrapper can go below. Every figure of a benchmark comes
// from one run, its variants measured side by side (compare.h).
#include <benchmark/benchmark.h>

#include "bench/compare.h"
#include "entries.h"
#include "errors.h"
#include "reentrant_lock.h"
#include "subsystems.h"
#include "table.h"

namespace {

struct TableFixture {
  TableFixture() {
    subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE);
    // Application code runs without the loader lock, so each locked call takes it afresh.
    depth = loaderLockReleaseAll();
    tableWrap(&table);
  }
  ~TableFixture() {
    tableFree(&table);
    loaderLockRestore(depth);
    subsystemsStop(0xFFFFFFFFu);
  }
  template <typename Fn>
  Fn wrapped(const char* name) {
    return reinterpret_cast<Fn>(table.functions[tableIndexOf(name)]);
  }
  template <typename Fn>
  Fn direct(const char* name) {
    return reinterpret_cast<Fn>(table.unwrapped[tableIndexOf(name)]);
  }
  zyrFunctionTable table{};
  int depth = 0;
};

TableFixture& fixture() {
  static TableFixture f;
  return f;
}

using GetInt = int32_t (*)(int32_t);

// Calls fn(argument) n times; the pointer comes from the table, so no call is inlined away.
bench::Variant calls(const char* name, GetInt fn, int32_t argument) {
  return {name, [fn, argument](int64_t n) {
            for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(fn(argument));
          }};
}

// zyrDeviceGetInt(5) reads the device state: a locked entry with next to no work of its own.
void WrappedCall_LockedEntry(benchmark::State& state) {
  const GetInt direct = fixture().direct<GetInt>("zyrDeviceGetInt");
  const GetInt wrapped = fixture().wrapped<GetInt>("zyrDeviceGetInt");
  ReentrantLock lock;
  bench::compare(state,
                 {calls("direct", direct, 5),
                  {"floor",
                   [direct, &lock](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) {
                       lock.acquire();
                       benchmark::DoNotOptimize(direct(5));
                       lock.release();
                     }
                   }},
                  calls("wrapped", wrapped, 5)},
                 {{"wrapped", "direct"}, {"wrapped", "floor", 1.3}}, 4096);
}
BENCHMARK(WrappedCall_LockedEntry);

// One more call level and nothing else: the least that any wrapper which comes back to record
// the end of the call can cost. A call and return of its own is about as dear as the call of a
// function that answers a constant, so this alone comes near twice the direct call.
GetInt g_forwardTarget;
__attribute__((noinline)) int32_t forwardOnly(int32_t value) {
  const int32_t result = g_forwardTarget(value);
  asm volatile("" ::: "memory");  // keeps the call from becoming a jump
  return result;
}

// zyrTimerGetInt(0) answers a constant: an entry flagged to run without the lock.
void WrappedCall_UnlockedEntry(benchmark::State& state) {
  const GetInt direct = fixture().direct<GetInt>("zyrTimerGetInt");
  const GetInt wrapped = fixture().wrapped<GetInt>("zyrTimerGetInt");
  g_forwardTarget = direct;
  bench::compare(state,
                 {calls("direct", direct, 0), calls("call_level", forwardOnly, 0), calls("wrapped", wrapped, 0)},
                 {{"wrapped", "direct", 2.0}, {"call_level", "direct"}, {"wrapped", "call_level"}}, 4096);
}
BENCHMARK(WrappedCall_UnlockedEntry);

}  // namespace
