// What the application stack costs: a wrapped system-layer call made from the application stack
// (moved onto the loader's stack and back) against the same call made on the loader's own, and a
// coroutine round trip. Neither switch makes a system call.
#include <benchmark/benchmark.h>

#include "app_stack.h"
#include "entries.h"
#include "subsystems.h"
#include "table.h"

namespace {

struct SwitchFixture {
  SwitchFixture() {
    subsystemsStart(SUBSYS_CONFIG);
    tableWrap(&table);
    getInt = reinterpret_cast<int32_t (*)(int32_t)>(table.functions[tableIndexOf("zyrDeviceGetInt")]);
  }
  ~SwitchFixture() {
    tableFree(&table);
    subsystemsStop(0xFFFFFFFFu);
  }
  zyrFunctionTable table{};
  int32_t (*getInt)(int32_t) = nullptr;
};

SwitchFixture& fixture() {
  static SwitchFixture f;
  return f;
}

benchmark::State* g_state;

void WrappedCallFromTheLoaderStack(benchmark::State& state) {
  auto getInt = fixture().getInt;
  for (auto _ : state) benchmark::DoNotOptimize(getInt(5));
}
BENCHMARK(WrappedCallFromTheLoaderStack);

void WrappedCallFromTheApplicationStack(benchmark::State& state) {
  fixture();
  g_state = &state;
  appStackRun(
      [](zyrFunctionTable*) -> const char* {
        auto getInt = fixture().getInt;
        for (auto _ : *g_state) benchmark::DoNotOptimize(getInt(5));
        return nullptr;
      },
      1 << 20);
}
BENCHMARK(WrappedCallFromTheApplicationStack);

int32_t bounce(void*) {
  for (;;) coroutineSwitch(coroutineMain());
}

void CoroutineRoundTrip(benchmark::State& state) {
  Coroutine* other = coroutineCreate(bounce, 65536, nullptr, nullptr);
  for (auto _ : state) coroutineSwitch(other);
  // The bouncing coroutine never finishes; letting the thread go releases its stack.
  coroutineThreadDetach();
}
BENCHMARK(CoroutineRoundTrip);

}  // namespace
