// What the application stack costs. A coroutine round trip (there and back between two stacks of
// one thread) against an empty call; the crossing that every wrapped call makes from the
// application stack to the loader's side and back; and a wrapped call made from the application
// stack against the same call made on the loader's side. No switch makes a system call.
#include <benchmark/benchmark.h>

#include "app_stack.h"
#include "bench/compare.h"
#include "entries.h"
#include "subsystems.h"
#include "table.h"

namespace {

struct SwitchFixture {
  SwitchFixture() {
    subsystemsStart(SUBSYS_CONFIG);
    tableWrap(&table);
    const int index = tableIndexOf("zyrDeviceGetInt");
    wrapped = reinterpret_cast<int32_t (*)(int32_t)>(table.functions[index]);
    direct = reinterpret_cast<int32_t (*)(int32_t)>(table.unwrapped[index]);
  }
  ~SwitchFixture() {
    tableFree(&table);
    subsystemsStop(0xFFFFFFFFu);
  }
  zyrFunctionTable table{};
  int32_t (*wrapped)(int32_t) = nullptr;
  int32_t (*direct)(int32_t) = nullptr;
};

SwitchFixture& fixture() {
  static SwitchFixture f;
  return f;
}

__attribute__((noinline)) void nothing(void* context) { benchmark::DoNotOptimize(context); }

int32_t bounce(void*) {
  Coroutine* back = coroutineMain();
  for (;;) coroutineSwitch(back);
}

void StackSwitch_CoroutineRoundTrip(benchmark::State& state) {
  Coroutine* other = coroutineCreate(bounce, 65536, nullptr, nullptr);
  void (*volatile empty)(void*) = nothing;
  bench::compare(state,
                 {{"empty_call",
                   [empty](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) empty(nullptr);
                   }},
                  {"round_trip",
                   [other](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) coroutineSwitch(other);
                   }}},
                 {{"round_trip", "", 10.0}}, 4096);
  // The bouncing coroutine never finishes; letting the thread go releases its stack.
  coroutineThreadDetach();
}
BENCHMARK(StackSwitch_CoroutineRoundTrip);

benchmark::State* g_state;

// Runs on the application stack: the crossing alone, and wrapped calls with and without it.
const char* switchedCalls(zyrFunctionTable*) {
  auto wrapped = fixture().wrapped;
  auto direct = fixture().direct;
  struct Block {
    int32_t (*fn)(int32_t);
    int64_t n;
  };
  auto block = [](void* b) {
    const Block* call = static_cast<const Block*>(b);
    for (int64_t i = 0; i < call->n; ++i) benchmark::DoNotOptimize(call->fn(5));
  };
  bench::compare(*g_state,
                 {{"direct",
                   [direct](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(direct(5));
                   }},
                  {"crossing",
                   [](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) callOnLoaderStack(nothing, nullptr);
                   }},
                  {"wrapped_loader_side",
                   [wrapped, block](int64_t n) {
                     Block b{wrapped, n};
                     callOnLoaderStack(block, &b);
                   }},
                  {"wrapped_app_side",
                   [wrapped](int64_t n) {
                     for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(wrapped(5));
                   }}},
                 {{"crossing", "", 10.0}, {"wrapped_app_side", "wrapped_loader_side"}}, 4096);
  return nullptr;
}

void StackSwitch_CallsFromTheApplicationStack(benchmark::State& state) {
  fixture();
  g_state = &state;
  appStackRun(switchedCalls, 1 << 20);
}
BENCHMARK(StackSwitch_CallsFromTheApplicationStack);

}  // namespace
