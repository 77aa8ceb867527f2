// One drag start of the sculpting control: the edge test, the step choice over 5 probe lines of
// N = 50 probes each way, and the begin of a stand-in drag tool, then the release that frees the
// tool for the next round. The land lies flat at layer 20 with a step down to 19 at 1.45 units
// ahead of the start, so the first probes find the step and the off-centre lines are probed once
// they can still win. The landscape's heights come from a seam recorder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "fuzz_on_files.h"
#include "support/fake_sculpt_tools.h"
#include "terrain/landsculpt.h"
#include "terrain/vertex_patch.h"

namespace {

constexpr float kStartX = 100.5f, kStartY = 100.5f;
constexpr float kStepAhead = 1.45f;

int64_t gClockMs = 5000;
int64_t gProbes = 0;  // land heights asked by the step choice
int64_t clockUst() { return gClockMs; }

double heightAt(double x) { return x < kStartX + kStepAhead ? 6.0 : 5.7; }

bool landscape(const SeamCall& call, double* answer) {
  const bool probe = std::strcmp(call.name, "GetLandHeightQuantised") == 0;
  gProbes += probe ? 1 : 0;
  if (probe || std::strcmp(call.name, "GetMeshWorldHeight") == 0) {
    *answer = heightAt(call.args[0]);
    return true;
  }
  if (std::strcmp(call.name, "IsInInfluence") == 0) {
    *answer = 1;
    return true;
  }
  return false;
}

struct SculptWorld {
  testsupport::FakeSculptTool drag[LANDSCULPT_DRAG_TOOLS] = {testsupport::FakeSculptTool(7),
                                                             testsupport::FakeSculptTool(7),
                                                             testsupport::FakeSculptTool(7)};

  SculptWorld() {
    testsupport::TempFolder* folder =
        harness::bindOnFiles([](testsupport::TestTable& table) { table.set("zyrTimerGetUST", &clockUst); });
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    RegisterVertexAdjustmentPatches();
    gFrame.FrameTime = 1.0f / 30.0f;
    gSeamRecorder = &landscape;
    SculptingTool* tools[LANDSCULPT_DRAG_TOOLS] = {&drag[0], &drag[1], &drag[2]};
    Landsculpt::BindTools(tools, nullptr);
  }

  // One start and its release; true when the drag began.
  bool round() {
    const float start[4] = {kStartX, kStartY, 6.0f, 0.0f};
    const float current[4] = {kStartX + 0.2f, kStartY, 6.0f, 0.0f};
    uint8_t refused = 0, unused = 0;
    gClockMs += 40;  // a new gesture each round
    const float startTime = static_cast<float>(gClockMs) * 0.001f;
    const bool begun =
        Landsculpt::StartDrag(1, 400, 300, 420, 300, start, current, startTime, &refused, &unused);
    Landsculpt::ReleaseDrag(1, 420, 300, current[0], current[1]);
    for (testsupport::FakeSculptTool& tool : drag) tool.Reset();
    return begun;
  }
};

void bench_sculpt_start(benchmark::State& state) {
  static SculptWorld world;
  int64_t begun = 0;
  gProbes = 0;
  for (auto _ : state) begun += world.round() ? 1 : 0;
  state.counters["probes_per_start"] =
      benchmark::Counter(static_cast<double>(gProbes) / static_cast<double>(state.iterations()));
  state.counters["begun_fraction"] =
      benchmark::Counter(static_cast<double>(begun) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_sculpt_start)->Unit(benchmark::kMicrosecond);

}  // namespace
