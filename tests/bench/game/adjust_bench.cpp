// The land's movement under ten sculpts at once, one frame at a time: three drag tools moving their
// 7 x 7 squares (the 6 x 6 inside their patch) and seven smart-sculpt raisers moving 2 x 2 squares,
// each against its own patch, followed by the frame's end (patch frame updates, ageing the
// previous steps). Every tool turns round when its land arrives, so the land keeps moving and
// whole-step writes reach the voxel map every few frames; the game clock moves 33 ms a frame. The module is bound to the test table;
// no seam recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int kDragTools = 3;
constexpr int kRaisers = 7;
constexpr int32_t kBase = 25;

// The game clock, a frame on each frame: patches stamp their moves with it.
int64_t gClockMs = 1000;
int64_t clockUst() { return gClockMs; }

struct Tool {
  int32_t x, y;  // the patch's centre
  int32_t n;     // the square's side
  bool raise;
};

struct AdjustWorld {
  std::vector<Tool> tools;
  std::vector<float> dragScales, raiserScales;
  VertexMotionParams params{{3, 3, 3}, {5, 5, 5}, {1, 1, 1}, nullptr};

  AdjustWorld() : dragScales(49, 0.0f), raiserScales(4, 1.0f) {
    testsupport::TempFolder* folder =
        harness::bindOnFiles([](testsupport::TestTable& table) { table.set("zyrTimerGetUST", &clockUst); });
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    RegisterVertexAdjustmentPatches();
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 256; ++x) SetStreamedColumnHeight(x, y, kBase);
    gFrame.FrameTime = 1.0f / 30.0f;
    for (int32_t row = 0; row < 6; ++row)
      for (int32_t column = 0; column < 6; ++column) dragScales[row * 7 + column] = 1.0f;
    for (int i = 0; i < kDragTools + kRaisers; ++i) {
      const Tool tool{40 + (i % 5) * 40, 60 + (i / 5) * 80, i < kDragTools ? 7 : 2, true};
      tools.push_back(tool);
      gVertexAdjustmentPatches[i].Init(tool.x, tool.y, true, kBase, kBase + 1);
    }
  }

  // One frame; the number of tools whose land moved.
  int frame() {
    int moving = 0;
    for (size_t i = 0; i < tools.size(); ++i) {
      Tool& tool = tools[i];
      VertexAdjustmentPatch& patch = gVertexAdjustmentPatches[i];
      const float target = tool.raise ? kBase + 1 : kBase;
      const float corner = tool.n == 7 ? -3.0f : -1.0f;
      const float x0 = static_cast<float>(tool.x) + corner, y0 = static_cast<float>(tool.y) + corner;
      const float* scales = tool.n == 7 ? dragScales.data() : raiserScales.data();
      const int32_t result = AdjustVertexSquare(scales, tool.n, x0, y0, target, &patch, tool.raise, params, x0, y0,
                                                x0, y0, false);
      if (result == ADJUST_MOVED) {
        ++moving;
      } else {
        // Arrived: the next sculpt takes the land back the other way.
        tool.raise = !tool.raise;
        patch.Init(tool.x, tool.y, tool.raise, kBase, kBase + 1);
      }
    }
    for (size_t i = 0; i < tools.size(); ++i) gVertexAdjustmentPatches[i].FrameUpdate();
    AgePrevSpeeds();
    gClockMs += 33;
    return moving;
  }
};

void bench_adjust(benchmark::State& state) {
  static AdjustWorld world;
  int64_t moving = 0;
  for (auto _ : state) moving += world.frame();
  state.counters["tools_moving_per_frame"] =
      benchmark::Counter(static_cast<double>(moving) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_adjust)->Unit(benchmark::kMicrosecond);

}  // namespace
