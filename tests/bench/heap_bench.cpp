// The heaps' allocator against the C library's malloc on the same sequence of requests:
//  - churn: a live set of 4,096 blocks of 16 to 512 bytes, one freed and one allocated per step;
//  - frame: what a game frame does, many short-lived small blocks made and all freed at its end,
//    while a few of 2,048 long-lived blocks are replaced;
//  - threads: the same churn from four threads at once on the loader heap (the one heap with a
//    lock of its own) against malloc.
// "allocator" is the general allocator itself; "heap" is a numbered heap reached through
// zyrMallocBase and zyrFreeBase (which find the pointer's heap and check the block first); the
// ratios are time ratios, so below 1 is faster than the C library.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/compare.h"
#include "config.h"
#include "entries.h"
#include "heap.h"
#include "subsystems.h"

namespace {

constexpr size_t kLive = 4096;        // churn: blocks alive at any time
constexpr size_t kRegion = 64 << 20;  // the region of the allocator under test
constexpr size_t kSteps = 1 << 16;    // length of the precomputed request sequences

struct Alloc {
  void* (*allocate)(size_t);
  void (*release)(void*);
};

// One request sequence for every allocator: the size of each step and the live slot it replaces.
struct ChurnSequence {
  std::vector<uint32_t> sizes, slots;
  explicit ChurnSequence(uint32_t seed) : sizes(kSteps), slots(kSteps) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < kSteps; ++i) {
      sizes[i] = 16 + random() % 497;
      slots[i] = random() % kLive;
    }
  }
};

const ChurnSequence& churnSequence() {
  static const ChurnSequence sequence(20240611);
  return sequence;
}

// A live set that stays across blocks of one variant, so every block runs on a warm heap.
struct Churn {
  Alloc alloc;
  std::vector<void*> live = std::vector<void*>(kLive, nullptr);
  size_t step = 0;
  void run(int64_t n) {
    const ChurnSequence& s = churnSequence();
    for (int64_t i = 0; i < n; ++i, ++step) {
      const size_t k = step % kSteps;
      void*& slot = live[s.slots[k]];
      alloc.release(slot);
      slot = alloc.allocate(s.sizes[k]);
      benchmark::DoNotOptimize(slot);
    }
  }
  ~Churn() {
    for (void* p : live) alloc.release(p);
  }
};

// A frame: kTemporary blocks of 16 to 256 bytes (mostly small) made during the frame and freed at
// its end, and kReplaced of the kLasting long-lived blocks (32 to 512 bytes) replaced.
struct Frame {
  static constexpr size_t kTemporary = 200, kLasting = 2048, kReplaced = 8;
  Alloc alloc;
  std::vector<void*> lasting = std::vector<void*>(kLasting, nullptr);
  std::vector<void*> temporary = std::vector<void*>(kTemporary, nullptr);
  size_t step = 0;
  // n counts allocations, each with its free.
  void run(int64_t n) {
    const ChurnSequence& s = churnSequence();
    int64_t done = 0;
    while (done < n) {
      for (size_t i = 0; i < kTemporary; ++i, ++step) {
        const uint32_t r = s.sizes[step % kSteps];
        temporary[i] = alloc.allocate(r < 300 ? 16 + r % 64 : 16 + r % 241);
        benchmark::DoNotOptimize(temporary[i]);
      }
      for (size_t i = 0; i < kReplaced; ++i, ++step) {
        void*& slot = lasting[s.slots[step % kSteps] % kLasting];
        alloc.release(slot);
        slot = alloc.allocate(32 + s.sizes[step % kSteps] % 481);
      }
      for (void* p : temporary) alloc.release(p);
      done += kTemporary + kReplaced;
    }
  }
  ~Frame() {
    for (void* p : lasting) alloc.release(p);
  }
};

// The general allocator over a region of its own.
struct ArenaUnderTest {
  void* state = std::aligned_alloc(16, arenaStateSize());
  void* region = std::aligned_alloc(16, kRegion);
  Arena* arena = arenaInit(state, region, kRegion, false);
  ~ArenaUnderTest() {
    std::free(region);
    std::free(state);
  }
};
Arena* g_arena;

// Heap 0 of the Memory subsystem, as zyrMallocBase serves it.
struct HeapUnderTest {
  HeapUnderTest() {
    subsystemsStart(SUBSYS_CONFIG);
    configSet("ZYR", "MemSize", "67108864", true);
    subsystemsStart(SUBSYS_MEMORY);
  }
  ~HeapUnderTest() { subsystemsStop(SUBSYS_MEMORY); }
};

const Alloc kAllocator = {[](size_t n) { return arenaMalloc(g_arena, n); },
                          [](void* p) { arenaFree(g_arena, p); }};
const Alloc kHeap = {zyrMallocBase, zyrFreeBase};
const Alloc kMalloc = {std::malloc, std::free};

template <typename Pattern>
void compareAllocators(benchmark::State& state, int64_t opsPerBlock) {
  ArenaUnderTest arena;
  g_arena = arena.arena;
  HeapUnderTest heap;
  Pattern onAllocator{kAllocator}, onHeap{kHeap}, onMalloc{kMalloc};
  bench::compare(state,
                 {{"allocator", [&](int64_t n) { onAllocator.run(n); }},
                  {"heap", [&](int64_t n) { onHeap.run(n); }},
                  {"glibc", [&](int64_t n) { onMalloc.run(n); }}},
                 {{"allocator", "glibc", 1.0}, {"heap", "glibc", 1.0}}, opsPerBlock);
}

void Heap_Churn(benchmark::State& state) { compareAllocators<Churn>(state, 8192); }
BENCHMARK(Heap_Churn);

void Heap_Frame(benchmark::State& state) { compareAllocators<Frame>(state, 8320); }
BENCHMARK(Heap_Frame);

// Four threads churn at once, each on a live set of its own; the block's time is the wall time
// until the last thread is done. Threads are started outside the timed part.
struct ThreadedChurn {
  static constexpr int kThreads = 4;
  Alloc alloc;
  std::vector<Churn> perThread = std::vector<Churn>(kThreads, Churn{alloc});
  void run(int64_t n) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        perThread[t].run(n);
      });
    while (ready.load() < kThreads) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) thread.join();
  }
};

void* loaderHeapAllocate(size_t n) { return loaderHeapAlloc(n); }
void* zeroedMalloc(size_t n) { return std::calloc(1, n); }

// The loader heap zero-fills what it hands out, so the C library's side is calloc.
void Heap_FourThreads(benchmark::State& state) {
  loaderHeapStart();
  ThreadedChurn onLoaderHeap{{loaderHeapAllocate, loaderHeapFree}};
  ThreadedChurn onMalloc{{zeroedMalloc, std::free}};
  bench::compare(state,
                 {{"loader_heap", [&](int64_t n) { onLoaderHeap.run(n); }},
                  {"glibc", [&](int64_t n) { onMalloc.run(n); }}},
                 {{"loader_heap", "glibc"}}, 16384);
}
BENCHMARK(Heap_FourThreads)->UseRealTime();

}  // namespace
