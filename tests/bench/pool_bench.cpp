// Clearing a full pool the way a level reset walks it: every active node released in list order.
// The time per node should not grow with the count (15,360 and 61,440 nodes, a quarter and all of
// the trees-and-rocks pool): releasing checks the node's active bit instead of walking the list.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/object_pool.h"

// The bench runs no game module: a report here only counts.
static int g_reports = 0;
void PoolReportDoubleFree(const char*) { ++g_reports; }
void PoolReportFull(const char*, int) { ++g_reports; }

namespace {

struct BenchNode {
  PoolLinks links;
  float payload[6];
};

void bench_pool_clear(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<BenchNode> storage(static_cast<size_t>(count));
  std::vector<uint64_t> bits(static_cast<size_t>(count + 63) / 64);
  ObjectPool<BenchNode> pool;
  pool.Attach(storage.data(), bits.data(), count);
  for (auto _ : state) {
    state.PauseTiming();
    pool.Reset();
    for (int i = 0; i < count; ++i) pool.Allocate();
    state.ResumeTiming();
    for (BenchNode* node = pool.First(); node;) node = pool.Free(node);
    benchmark::DoNotOptimize(pool.activeCount);
  }
  if (g_reports != 0) state.SkipWithError("the pool reported a fault");
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(bench_pool_clear)->Arg(15360)->Arg(61440)->Unit(benchmark::kMicrosecond);

}  // namespace
