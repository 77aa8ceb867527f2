// The heaps' allocator against the C library's malloc on the same pattern: a window of live
// blocks of mixed sizes, one freed and one allocated per step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "heap.h"

namespace {

constexpr size_t kLive = 1024;        // blocks alive at any time
constexpr size_t kRegion = 64 << 20;  // the heap region for the allocator under test

// The same sizes for both: mostly small, some medium, a few large.
const std::vector<size_t>& sizes() {
  static const std::vector<size_t> list = [] {
    std::mt19937 random(20240611);
    std::vector<size_t> v(1 << 16);
    for (size_t& s : v) {
      const unsigned kind = random() % 100;
      s = kind < 70 ? 8 + random() % 120 : kind < 95 ? 128 + random() % 2000 : 4096 + random() % 60000;
    }
    return v;
  }();
  return list;
}

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
  const std::vector<size_t>& list = sizes();
  std::vector<void*> live(kLive, nullptr);
  size_t step = 0;
  for (auto _ : state) {
    const size_t slot = step % kLive;
    release(live[slot]);
    live[slot] = alloc(list[step % list.size()]);
    benchmark::DoNotOptimize(live[slot]);
    ++step;
  }
  for (void* p : live) release(p);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_HeapAllocFree(benchmark::State& state) {
  void* state_memory = std::aligned_alloc(16, arenaStateSize());
  void* region = std::aligned_alloc(16, kRegion);
  Arena* arena = arenaInit(state_memory, region, kRegion, false);
  churn(
      state, [arena](size_t n) { return arenaMalloc(arena, n); },
      [arena](void* p) { arenaFree(arena, p); });
  std::free(region);
  std::free(state_memory);
}
BENCHMARK(BM_HeapAllocFree);

void BM_MallocFree(benchmark::State& state) {
  churn(
      state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocFree);

}  // namespace
