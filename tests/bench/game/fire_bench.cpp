// The fire at full load: all 1,024 burn nodes taken by trees spread over the whole map (every cell
// of the fire grid burns), each with an unburnt tree one unit away, so that the heat step fills
// the 512-record fire-source pool. Reported: one frame of UpdateFire between heat steps (every
// source and node once), and one heat step (256 cell queries and the heat of every tree found).
// The heat is turned down so that nothing lights or burns out while the benchmark runs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "frame/boot_data.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "population/spatial_partition.h"
#include "render/world_services.h"
#include "settlements/fire.h"
#include "settlements/tree_rock.h"

namespace {

constexpr int kSide = 32;         // burning trees along each side of the map
constexpr float kSpacing = 31.0f;  // map units between them

bool answerInfluence(const SeamCall& call, double* answer) {
  if (std::strcmp(call.name, "IsInInfluence") != 0) return false;
  *answer = 1;
  return true;
}

template <typename Run>
void withBurningMap(benchmark::State& state, Run run) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  gSeamRecorder = &answerInfluence;
  if (!WorldCreate()) state.SkipWithError("no world");
  InitSpatialPartition();
  gBootTables.mapObjectValues[0] = MapObjectValueRow{0, 1, 1, 0.4f, 0.4f, 1.0f, 0};
  SetConstant("BURNING_PER_SEC", 0.0f);
  SetConstant("MAX_HEAT_TRANSFER_PER_SEC", 1e-6f);
  gFrame.FrameTime = 1.0f / 30.0f;
  for (int i = 0; i < kSide * kSide; ++i) {
    const float x = 20.5f + static_cast<float>(i % kSide) * kSpacing;
    const float y = 20.5f + static_cast<float>(i / kSide) * kSpacing;
    TreeRock* burning = CreateTreeRock(0, x, y, 7.5f, 0.0f, 4);
    CreateTreeRock(0, x + 1.0f, y, 7.5f, 0.0f, 4);
    if (!burning || !burning->Ignite()) state.SkipWithError("a tree did not catch fire");
  }
  UpdateSpatialPartition();
  FireHeatTransferStep();
  if (FireSourcePool().activeCount != FIRE_SOURCE_POOL_SIZE) state.SkipWithError("the source pool is not full");
  run();
  state.SetLabel("1,024 fires, 512 heating");
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}

void bench_fire_frame(benchmark::State& state) {
  withBurningMap(state, [&] {
    for (auto _ : state) UpdateFire();
  });
}
BENCHMARK(bench_fire_frame)->Unit(benchmark::kMicrosecond);

void bench_fire_heat_step(benchmark::State& state) {
  withBurningMap(state, [&] {
    for (auto _ : state) FireHeatTransferStep();
  });
}
BENCHMARK(bench_fire_heat_step)->Unit(benchmark::kMicrosecond);

}  // namespace
