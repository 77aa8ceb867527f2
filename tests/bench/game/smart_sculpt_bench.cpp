// The smart sculpt's worst search: a double-click on flat land whose columns all hold gems at their
// surface, so that every block of the close search and all 21 blocks of the wide search are
// judged to the end (land, 512 rival abodes far away, gems) and fail; the first failure is the
// bounce that is kept. The abodes' owner and footprint come from a seam recorder of the
// benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "support/test_land.h"
#include "terrain/data_chunk.h"
#include "terrain/landsculpt.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_raiser.h"
#include "terrain/voxel_snapper.h"

namespace {

constexpr int32_t kAbodes = 512;
constexpr int32_t kLand = 20;
constexpr float kClick[2] = {100.5f, 100.5f};

int64_t gClockMs = 5000;
int64_t clockUst() { return gClockMs; }

bool settlements(const SeamCall& call, double* answer) {
  const double i = call.argCount > 0 ? call.args[0] : 0.0;
  if (std::strcmp(call.name, "AbodeOwner") == 0) {
    *answer = 1;  // a rival's: the wider margin
  } else if (std::strcmp(call.name, "AbodeFootprintSize") == 0) {
    *answer = 2;
  } else if (std::strcmp(call.name, "AbodeBuildingX") == 0) {
    *answer = 400.0 + 6.0 * static_cast<double>(static_cast<int64_t>(i) % 32);
  } else if (std::strcmp(call.name, "AbodeBuildingY") == 0) {
    *answer = 400.0 + 6.0 * static_cast<double>(static_cast<int64_t>(i) / 32);
  } else {
    return false;
  }
  return true;
}

struct SmartWorld {
  SmartWorld() {
    testsupport::TempFolder* folder =
        harness::bindOnFiles([](testsupport::TestTable& table) { table.set("zyrTimerGetUST", &clockUst); });
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    WorldCreate();
    RegisterVertexAdjustmentPatches();
    gFrame.FrameTime = 1.0f / 30.0f;
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 256, 256, kLand);
    for (int32_t y = 80; y < 120; ++y)
      for (int32_t x = 80; x < 120; ++x) {
        SetVoxelLayerValue(VOXEL_GEM, x, y, kLand);
        DataChunkSet(LAYER_GEMS, x, y, 1.0f);
      }
    for (int32_t i = 0; i < kAbodes; ++i) G->abodes.Allocate();
    gSeamRecorder = &settlements;
    BindSculptingTools();
  }

  // One double-click's search; whether it found a block that moves for good.
  bool round(int32_t* wideRounds) {
    VoxelRaiser& tool = *GetRaiser(0);
    const float map[4] = {kClick[0], kClick[1], 0.3f * kLand, 0.0f};
    tool.Start(1, kLand + 1, true, 0, 0, map, 0, 0, map, kClick[0], kClick[1], 0.0f, false, kLand);
    uint8_t up = 0, full = 0;
    tool.RunSmartSculpt(&up, &full);
    *wideRounds = tool.m_bouncingBack ? 1 : 0;
    tool.Reset();
    return full != 0;
  }
};

void bench_smart_sculpt(benchmark::State& state) {
  static SmartWorld world;
  int64_t succeeded = 0, bounced = 0;
  for (auto _ : state) {
    int32_t bounce = 0;
    succeeded += world.round(&bounce) ? 1 : 0;
    bounced += bounce;
  }
  state.counters["success_fraction"] =
      benchmark::Counter(static_cast<double>(succeeded) / static_cast<double>(state.iterations()));
  state.counters["bounce_fraction"] =
      benchmark::Counter(static_cast<double>(bounced) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_smart_sculpt)->Unit(benchmark::kMicrosecond);

}  // namespace
