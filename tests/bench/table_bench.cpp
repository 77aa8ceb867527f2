// What a wrapped system-layer call costs over a direct call of the same loader function.
#include <benchmark/benchmark.h>

#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "table.h"

namespace {

struct TableFixture {
  TableFixture() {
    subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE);
    depth = loaderLockReleaseAll();
    tableWrap(&table);
    getInt = reinterpret_cast<int32_t (*)(int32_t)>(table.functions[tableIndexOf("zyrDeviceGetInt")]);
    getMs = reinterpret_cast<int64_t (*)()>(table.functions[tableIndexOf("zyrTimerGetMs")]);
  }
  ~TableFixture() {
    tableFree(&table);
    loaderLockRestore(depth);
    subsystemsStop(0xFFFFFFFFu);
  }
  zyrFunctionTable table{};
  int depth = 0;
  int32_t (*getInt)(int32_t) = nullptr;
  int64_t (*getMs)() = nullptr;
};

TableFixture& fixture() {
  static TableFixture f;
  return f;
}

void DirectCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zyrDeviceGetInt(5));
}
BENCHMARK(DirectCall);

void WrappedLockedCall(benchmark::State& state) {
  auto getInt = fixture().getInt;
  for (auto _ : state) benchmark::DoNotOptimize(getInt(5));
}
BENCHMARK(WrappedLockedCall);

void WrappedUnlockedCall(benchmark::State& state) {
  auto getMs = fixture().getMs;
  for (auto _ : state) benchmark::DoNotOptimize(getMs());
}
BENCHMARK(WrappedUnlockedCall);

}  // namespace
