// A frame of particles with the live table full: 512 instances of an infinite demo emitter (a flame
// of 20 particles a second living 0.8 s and a smoke of 5 a second living 2 s, about 26 living
// particles an instance), updated by a 30 Hz frame and drawn, every draw handed to a recorder that
// only counts it. Reported: particles drawn a second (items) and draws a frame.
#include <benchmark/benchmark.h>

#include "frame/game_reset.h"
#include "frame/svc_render.h"
#include "fuzz_on_files.h"
#include "gx/gx.h"
#include "render/particles.h"
#include "support/particle_files.h"

namespace {

int g_draws = 0;
void countDraw(int32_t, const void*, int32_t) { ++g_draws; }

struct ParticleBenchWorld {
  ParticleBenchWorld() {
    folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    QxGxStart();
    QxGx().hooks.drawPrimitives = countDraw;
    QxGx().hardware = true;
    InitParticles();
    const ptc::Vec<uint8_t> file = ptc::WriteFile(testsupport::DemoTree(), ptc::WriteOptions{0xBE7C, 1});
    LoadParticleSystem(0xBE7C, file.data(), static_cast<uint32_t>(file.size()));
    const uint32_t fire = FindParticleEmitter("fire");
    for (int i = 0; i < PARTICLE_LIVE_ENTRIES; ++i) {
      const float at[3] = {static_cast<float>(i % 32) * 4, static_cast<float>(i / 32) * 4, 0};
      StartParticleEmitter(fire, at, 1.0f, 2.0f, true, false, false);
    }
  }
  ~ParticleBenchWorld() {
    ShutdownParticles();
    QxGxRunReset();
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }
  testsupport::TempFolder* folder = nullptr;
};

void BM_UpdateAndRenderParticles(benchmark::State& state) {
  ParticleBenchWorld world;
  int64_t particles = 0;
  int draws = 0;
  for (auto _ : state) {
    g_draws = 0;
    UpdateParticles(1.0f / 30);
    RenderParticles();
    QxGxDrawPending();  // the frame's flush: the device's buffers are free again
    particles += GetParticleCount();
    draws = g_draws;
  }
  state.SetItemsProcessed(particles);
  state.counters["live"] = GetParticleLiveCount();
  state.counters["draws"] = draws;
}
BENCHMARK(BM_UpdateAndRenderParticles)->Unit(benchmark::kMillisecond);

}  // namespace
