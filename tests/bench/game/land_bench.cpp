// Reading the land grids the way the mesher, the navigation map and the followers do: a column
// height and a data-chunk cell at each of 1M random cells of a fully loaded map (every voxel block
// flat, every chunk of the gem and influence layers present). The module is bound to the test
// table with the loader's real memory behind it; no seam recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int kCells = 1 << 20;

struct LoadedMap {
  std::vector<int32_t> xs, ys;
  LoadedMap() : xs(kCells), ys(kCells) {
    testsupport::TempFolder* folder = harness::bindOnFiles();
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
      for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x) SetStreamedColumnHeight(x, y, 15 + (x * 7 + y * 3) % 30);
    DataChunkFillRect(LAYER_GEMS, 0, 0, DATA_CHUNK_MAP_SIDE, DATA_CHUNK_MAP_SIDE, 0.25f);
    DataChunkFillRect(LAYER_INFLUENCE, 0, 0, DATA_CHUNK_MAP_SIDE, DATA_CHUNK_MAP_SIDE, 1.0f);
    std::mt19937 random(271828);
    for (int i = 0; i < kCells; ++i) {
      xs[i] = static_cast<int32_t>(random() % VOXEL_MAP_SIDE);
      ys[i] = static_cast<int32_t>(random() % VOXEL_MAP_SIDE);
    }
  }
};

const LoadedMap& loadedMap() {
  static const LoadedMap map;
  return map;
}

void bench_land_voxel_height(benchmark::State& state) {
  const LoadedMap& map = loadedMap();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kCells; ++i) sum += GetVoxelHeight(map.xs[i], map.ys[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(bench_land_voxel_height)->Unit(benchmark::kMillisecond);

void bench_land_data_chunk_get(benchmark::State& state) {
  const LoadedMap& map = loadedMap();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kCells; ++i) sum += DataChunkGet(LAYER_GEMS, map.xs[i], map.ys[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(bench_land_data_chunk_get)->Unit(benchmark::kMillisecond);

}  // namespace
