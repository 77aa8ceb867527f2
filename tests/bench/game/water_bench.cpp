// The dynamic water's frame step over boxes of 64 x 64, 256 x 256 and the whole map, every cell of
// the box wet (the most work a cell can take: eight wet neighbours), on a loaded map whose land
// outside the box stands higher so that the box stays as it is; and 2,000 wind queries (each
// eight column heights) on a loaded hilly map with a gust under way. The module is bound to the
// test table with the loader's real memory behind it; no seam recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "terrain/dynamic_water.h"
#include "terrain/voxel_map.h"
#include "terrain/wind.h"

namespace {

constexpr int32_t kInside = 30;
constexpr int32_t kOutside = 60;

void bindOnce() {
  static const bool bound = [] {
    testsupport::TempFolder* folder = harness::bindOnFiles();
    (void)folder;  // kept bound for the run
    QxCrtStart();
    return true;
  }();
  (void)bound;
}

// A fresh world: the box [x0, x0 + side) x [y0, y0 + side) low and flooded, the rest higher.
void floodBox(int32_t side) {
  bindOnce();
  GameResetAll();
  const int32_t x0 = (VOXEL_MAP_SIDE - side) / 2, y0 = x0;
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x) {
      const bool inside = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
      // A gentle ramp inside keeps the water moving.
      SetStreamedColumnHeight(x, y, inside ? kInside + ((x + y) / 64) % 3 : kOutside);
    }
  for (int32_t y = y0; y < y0 + side; ++y)
    for (int32_t x = x0; x < x0 + side; ++x) SetWaterCell(x, y, 0.5f);
  AddWaterSource(1.0f, x0, y0);
  AddWaterSource(1.0f, x0 + side - 1, y0 + side - 1);
}

void bench_water(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  floodBox(side);
  for (auto _ : state) UpdateDynamicWater(1.0f / 30.0f);
  const WaterBox box = GetWaterBox();
  state.counters["box_cells"] = static_cast<double>(box.maxX - box.minX + 1) * (box.maxY - box.minY + 1);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(side) * side);
}
BENCHMARK(bench_water)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void bench_wind(benchmark::State& state) {
  bindOnce();
  GameResetAll();
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x) SetStreamedColumnHeight(x, y, 20 + (x / 7 + y / 11) % 30);
  InitWind();
  constexpr int kQueries = 2000;
  std::vector<float> xs(kQueries), ys(kQueries);
  std::mt19937 random(31337);
  for (int i = 0; i < kQueries; ++i) {
    xs[i] = static_cast<float>(random() % 100000) / 100.0f;
    ys[i] = static_cast<float>(random() % 100000) / 100.0f;
  }
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kQueries; ++i) {
      float direction[2], strength = 0;
      GetWindAt(direction, xs[i], ys[i], &strength);
      sum += direction[0] + strength;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(bench_wind)->Unit(benchmark::kMicrosecond);

}  // namespace
