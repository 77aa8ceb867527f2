// The landscape's ground queries and the CPU side of its drawing: GetMeshHeight at 1,024 points of
// terraced land (random heights 18 to 30 a column, so most cells rebuild several layers),
// RaycastLandscape for 256 rays at 45 degrees onto the same land, and DrawLandscape's land pass over
// the 16 chunks of the live window, meshed from that land, with the graphics module started and
// hooks that draw nothing. The module is bound to the test table; no seam recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "gx/gx.h"
#include "render/landscape_draw.h"
#include "render/landscape_heights.h"
#include "render/landscape_jobs.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kFirst = 448, kSide = 128;  // the land laid out, around the live window

struct QueryWorld {
  QueryWorld() {
    harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    InitLandscape();  // the case tables and the job step's scratch chunk
    PauseTerrainStreaming();
    std::mt19937 random(271828);
    for (int32_t y = kFirst; y < kFirst + kSide; ++y)
      for (int32_t x = kFirst; x < kFirst + kSide; ++x)
        SetStreamedColumnHeight(x, y, 18 + static_cast<int32_t>(random() % 13));
  }
};
QueryWorld& queryWorld() {
  static QueryWorld w;
  return w;
}

void bench_mesh_height(benchmark::State& state) {
  queryWorld();
  std::mt19937 random(99);
  std::uniform_real_distribution<float> at(kFirst + 8.0f, kFirst + kSide - 8.0f);
  float points[1024][2];
  for (auto& p : points) {
    p[0] = at(random);
    p[1] = at(random);
  }
  float sum = 0;
  for (auto _ : state)
    for (const auto& p : points) sum += GetMeshHeight(p);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(bench_mesh_height)->Unit(benchmark::kMicrosecond);

void bench_raycast_landscape(benchmark::State& state) {
  queryWorld();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> at(kFirst + 20.0f, kFirst + kSide - 20.0f);
  float origins[256][4];
  for (auto& o : origins) {
    o[0] = at(random);
    o[1] = at(random);
    o[2] = 20.0f;
    o[3] = 0;
  }
  const float direction[4] = {0.5f, 0.5f, -0.70710677f, 0};
  int32_t hits = 0;
  float out[4];
  for (auto _ : state)
    for (const auto& o : origins) hits += RaycastLandscape(o, direction, out, LANDSCAPE_NO_FIXED_HEIGHT);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(bench_raycast_landscape)->Unit(benchmark::kMicrosecond);

void bench_draw_landscape_cpu(benchmark::State& state) {
  queryWorld();
  SetLandscapeFocus(488, 488);  // the 16 chunks 480 .. 528 on both axes
  for (int i = 0; i < 12; ++i) UpdateChunkJobs();
  QxGxStart();
  QxGx().hardware = true;
  static int64_t draws = 0;
  QxGx().hooks.drawPrimitives = [](int32_t, const void*, int32_t) { ++draws; };
  draws = 0;
  int64_t vertices = 0;
  for (const auto& [key, chunk] : GetLandscapeChunks()) vertices += chunk.newVertCount;
  for (auto _ : state) {
    DrawLandscape(LANDSCAPE_PASS_OPAQUE);
    QxGxEndBatch();  // the frame's data cache starts again, as a flush leaves it
  }
  state.counters["chunks"] = static_cast<double>(GetLandscapeChunks().size());
  state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
  state.counters["land vertices"] = static_cast<double>(vertices);
  QxGxRunReset();
}
BENCHMARK(bench_draw_landscape_cpu)->Unit(benchmark::kMicrosecond);

}  // namespace
