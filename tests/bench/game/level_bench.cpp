// The level start and the scatter: StartLevel (0) on the booted demo folder, as a new home world
// and with the home world's save on disk to read; and PlaceScenery over the whole map of loaded
// land with tree and rock densities everywhere. Land heights, which the landscape will give, are
// answered from the columns by a seam recorder of the benchmark's own; nothing else is recorded.
#include <benchmark/benchmark.h>

#include <cstring>

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "level/level_content.h"
#include "level/level_start.h"
#include "loader_side.h"
#include "save/save_file.h"
#include "support/boot_world.h"
#include "support/demo_data.h"
#include "terrain/voxel_map.h"

namespace {

bool answerLandHeights(const SeamCall& call, double* answer) {
  if (std::strcmp(call.name, "GetLandHeightBilinear") != 0) return false;
  *answer = GetVoxelHeight(static_cast<int32_t>(call.args[0]), static_cast<int32_t>(call.args[1]));
  return true;
}

void bench_level_start(benchmark::State& state) {
  const bool withSave = state.range(0) != 0;
  testsupport::TempFolder* folder = harness::bindOnFiles();
  loaderside::mountDataFolder(folder->path());
  testsupport::CopyDemoData(folder->path());
  QxCrtStart();
  GameResetAll();
  gSeamRecorder = &answerLandHeights;
  if (!testsupport::BootWorld()) state.SkipWithError("the boot did not complete");
  if (withSave) {
    G->abodes.Allocate();  // a home world with a house is saved
    WriteSaveFile();
  }
  for (auto _ : state) StartLevel(0);
  state.SetLabel(withSave ? "with a save" : "a new home world");
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_level_start)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void bench_scenery(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  if (!WorldCreate()) state.SkipWithError("no world");
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x) {
      SetStreamedColumnHeight(x, y, 22 + (x / 64 + y / 64) % 8);
      SetVoxelLayerValue(0, x, y, static_cast<uint8_t>((x * 13 + y * 7) & 15));
      SetVoxelLayerValue(1, x, y, static_cast<uint8_t>((x * 5 + y * 11) & 7));
    }
  gSeamRecorder = &answerLandHeights;
  int64_t placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    G->treeRocks.Reset();
    for (int i = 0; i < MAP_CELL_SIDE * MAP_CELL_SIDE; ++i) G->treeRockIdGrid[i] = TREE_ROCK_NONE;
    state.ResumeTiming();
    PlaceScenery(0, 0, MAP_CELL_SIDE, MAP_CELL_SIDE);
    placed = G->treeRocks.activeCount;
  }
  state.counters["placed"] = static_cast<double>(placed);
  state.SetItemsProcessed(state.iterations() * MAP_CELL_SIDE * MAP_CELL_SIDE);
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_scenery)->Unit(benchmark::kMillisecond);

}  // namespace
