// The landscape's job step with the focus sweeping the map: every frame the window moves one chunk,
// so four new chunks wait and the step serves four full regenerations of terraced land (the
// counter says how many a frame). Beside it the streamed chunk forms of one terraced 128 x 128
// chunk: packing, unpacking, and working out a slot's saved height changes (read the file, compare,
// code, check) after a few columns were sculpted. The module is bound to the test table; no seam
// recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_jobs.h"
#include "render/streamed_terrain.h"
#include "render/terrain_chunk_codec.h"
#include "terrain/voxel_map.h"

namespace {

// Terraces two to five columns wide, one layer each, as sculpting leaves them.
int32_t terraceHeight(int32_t x, int32_t y) { return 20 + (x / 3 + y / 4) % 5 + (x / 64 + y / 64) % 3; }

struct JobsWorld {
  std::vector<uint8_t> terraced;
  JobsWorld() {
    testsupport::TempFolder* folder = harness::bindOnFiles();
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    if (!WorldCreate()) std::abort();
    G->gameMode = 0;
    InitLandscape();
    StreamedTerrain::SetFolder("Bench");
    PauseTerrainStreaming();
    for (int32_t y = 0; y < 1024; ++y)
      for (int32_t x = 0; x < 1024; ++x) SetStreamedColumnHeight(x, y, terraceHeight(x, y));
    terraced.resize(TERRAIN_CHUNK_CELLS);
    for (int32_t i = 0; i < TERRAIN_CHUNK_CELLS; ++i) terraced[i] = static_cast<uint8_t>(terraceHeight(i % 128, i / 128));
    ResumeTerrainStreaming();
    StreamedTerrain::WriteChunkFile(0, 0, 0);
    for (int32_t i = 0; i < 40; ++i) SetColumnHeight(10 + i, 20 + i % 7, 30 + i % 9);
  }
};

JobsWorld& jobsWorld() {
  static JobsWorld world;
  return world;
}

void bench_chunk_jobs_sweep(benchmark::State& state) {
  jobsWorld();
  int32_t x = 24, y = 200;
  SetLandscapeFocus(x - 24, y - 24);
  for (int i = 0; i < 8; ++i) UpdateChunkJobs();  // the first window meshed
  for (auto _ : state) {
    x += LANDSCAPE_CHUNK_SIDE;
    if (x > 1000) {
      x = 24;
      y = y > 900 ? 40 : y + 64;
      state.PauseTiming();
      SetLandscapeFocus(x - 24, y - 24);
      for (int i = 0; i < 8; ++i) UpdateChunkJobs();
      state.ResumeTiming();
      continue;
    }
    SetLandscapeFocus(x - 24, y - 24);
    UpdateChunkJobs();
  }
  state.counters["chunks"] = static_cast<double>(GetLandscapeChunks().size());
}
BENCHMARK(bench_chunk_jobs_sweep)->Unit(benchmark::kMicrosecond);

void bench_terrain_chunk_pack(benchmark::State& state) {
  JobsWorld& w = jobsWorld();
  std::vector<uint8_t> out(TERRAIN_PACKED_MAX);
  size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = PackTerrainChunk(w.terraced.data(), out.data()));
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(bench_terrain_chunk_pack)->Unit(benchmark::kMicrosecond);

void bench_terrain_chunk_unpack(benchmark::State& state) {
  JobsWorld& w = jobsWorld();
  std::vector<uint8_t> packed(TERRAIN_PACKED_MAX), values(TERRAIN_CHUNK_CELLS);
  packed.resize(PackTerrainChunk(w.terraced.data(), packed.data()));
  for (auto _ : state) benchmark::DoNotOptimize(UnpackTerrainChunk(packed.data(), packed.size(), values.data()));
}
BENCHMARK(bench_terrain_chunk_unpack)->Unit(benchmark::kMicrosecond);

void bench_terrain_compress_chunk(benchmark::State& state) {
  jobsWorld();
  for (auto _ : state) benchmark::DoNotOptimize(StreamedTerrain::CompressChunk(0));
  int32_t size = 0;
  StreamedTerrain::GetSlotDiff(0, &size);
  state.counters["bytes"] = size;
}
BENCHMARK(bench_terrain_compress_chunk)->Unit(benchmark::kMicrosecond);

}  // namespace
