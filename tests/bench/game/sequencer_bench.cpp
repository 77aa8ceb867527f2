// A frame of the effect sequencer with every instance slot taken: 1,023 instances (and the live
// script's preview) of a ten-block script that loops every 2 s, showing and stopping flares,
// posting one-shot sounds, setting a shader parameter and updating an emitter, advanced twice a
// frame and drawn with the graphics module's draws only counted. Reported: instance frames a
// second (items) and heap allocations a frame, which must be 0 once the instances exist.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "gx/gx.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"

namespace {

constexpr const char* kScript =
    "NAME=flare\n"
    "@0:SHOWFLARE=\n"
    "@0:PLAYSOUND=Chime\n"
    "@0.25:UPDATEFLARE=flare\n"
    "@0.5:SETSP=flare:uTime=@TIME\n"
    "@0.75:UPDATEPTC=flare\n"
    "@1:STOPFLARE=flare\n"
    "NAME=second\n"
    "@1.25:SHOWFLARE=\n"
    "@1.5:STOPPTC=flare\n"
    "@1.75:STOPFLARE=second\n"
    "@2:TIME=0\n";

void countDraw(int32_t, const void*, int32_t) {}

struct SequencerBenchWorld {
  SequencerBenchWorld() {
    folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    WorldCreate();
    QxGxStart();
    QxGx().hooks.drawPrimitives = countDraw;
    QxGx().hardware = true;
    G->cameraFocusX = G->cameraFocusY = 512;
    const int32_t script = ParseVfxScript(0xBE7C, kScript);
    for (int32_t i = 0; i < SEQUENCER_INSTANCE_COUNT; ++i) {
      const float at[4] = {480.0f + static_cast<float>(i % 32) * 2, 480.0f + static_cast<float>(i / 32) * 2, 1, 0};
      if (GetSequencer().StartInstance(script, at, nullptr) >= 0) ++instances;
    }
  }
  ~SequencerBenchWorld() {
    QxGxRunReset();
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }
  testsupport::TempFolder* folder = nullptr;
  int instances = 0;
};

void BM_UpdateSequencerFullTable(benchmark::State& state) {
  SequencerBenchWorld world;
  const int64_t allocationsBefore = harness::g_allocations;
  int64_t frames = 0;
  for (auto _ : state) {
    ResetQuadBatch();
    UpdateSequencer(1.0f / 30);
    ++frames;
  }
  state.SetItemsProcessed(frames * (world.instances + 1));
  state.counters["instances"] = world.instances + 1;
  state.counters["allocs/frame"] =
      frames ? static_cast<double>(harness::g_allocations - allocationsBefore) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_UpdateSequencerFullTable)->Unit(benchmark::kMicrosecond);

}  // namespace
