// A headless frame of a full world: the demo level booted, its pool filled to 1,024 followers
// around the start cells beside the level's buildings, trees and rocks, then 600 warm-up frames at
// 1/30 s so that every follower has chosen work. bench_world_frame times UpdateFrame as the game
// runs it with nothing drawn (the target is 2 ms on average); bench_world_steps runs the same world
// through its simulation steps alone, in the frame's order, and reports the follower update, the
// building update, the navigation step and the plot rebuild apart (counters in ms a frame). The
// clock moves one frame time a frame; nothing is recorded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "frame/game_reset.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "app/world_update.h"
#include "fuzz_on_files.h"
#include "level/level_content.h"
#include "loader_side.h"
#include "population/follower_agent.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "qxcrt/qxcrt.h"
#include "settlements/building.h"
#include "settlements/plots.h"
#include "support/boot_world.h"
#include "support/demo_data.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr int kWarmUpFrames = 600;

double g_clockMs = 0;
int64_t clockMs() { return static_cast<int64_t>(g_clockMs); }
int64_t clockUtc() { return 1796947200000LL + static_cast<int64_t>(g_clockMs); }

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Followers of side 0 around the first start list (or the map's middle) until the pool is full.
void fillFollowers() {
  const PlayerStartList& starts = G->playerStarts[0];
  static const float kStill[3] = {0, 0, 0};
  for (int i = 0; G->followers.activeCount < G->followers.capacity; ++i) {
    float cx = 512, cy = 512;
    if (starts.count > 0) {
      const int32_t cell = starts.cells[i % starts.count];
      cx = static_cast<float>(cell & 0x3FF), cy = static_cast<float>((cell >> 10) & 0x3FF);
    }
    const float x = cx + static_cast<float>(i % 17) - 8.0f, y = cy + static_cast<float>(i / 17 % 17) - 8.0f;
    FollowerAgent* a = G->followers.Allocate();
    a->Init(x, y, GetLandHeight(x, y, 0), 0.5f, 0, kStill, KIND_NORMAL);
    a->SetLife(100.0f);
  }
}

struct FullWorld {
  testsupport::TempFolder* folder = nullptr;
  float focusX = 512, focusY = 512;
  bool ready = false;

  FullWorld() {
    g_clockMs = 0;
    folder = harness::bindOnFiles([](testsupport::TestTable& table) {
      table.set("zyrTimerGetMs", &clockMs).set("zyrTimerGetUST", &clockMs).set("zyrTimerGetUTC", &clockUtc);
    });
    loaderside::mountDataFolder(folder->path());
    testsupport::CopyDemoData(folder->path());
    QxCrtStart();
    GameResetAll();
    qxcrt::srand(1);
    if (!testsupport::BootWorld()) return;
    focusX = G->cameraFocusX;
    focusY = G->cameraFocusY;
    fillFollowers();
    for (int f = 0; f < kWarmUpFrames; ++f) step();
    ready = true;
  }
  ~FullWorld() {
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }
  void step() {
    G->cameraFocusX = focusX;
    G->cameraFocusY = focusY;
    UpdateFrame(kDt);
    g_clockMs += 1000.0 / 30.0;
  }
};

void bench_world_frame(benchmark::State& state) {
  FullWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    world.step();
    state.SetIterationTime(msSince(start) / 1000.0);
  }
  state.counters["followers"] = G->followers.activeCount;
  state.counters["abodes"] = G->abodes.activeCount;
  state.counters["trees_rocks"] = G->treeRocks.activeCount;
  state.counters["plots"] = G->plots.activeCount;
}
BENCHMARK(bench_world_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

void bench_world_steps(benchmark::State& state) {
  FullWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot");
    return;
  }
  double followers = 0, buildings = 0, nav = 0, plots = 0;
  for (auto _ : state) {
    const auto frameStart = Clock::now();
    G->cameraFocusX = world.focusX;
    G->cameraFocusY = world.focusY;
    UpdateSpatialPartition();
    auto start = Clock::now();
    UpdateFollowers(kDt);
    followers += msSince(start);
    UpdateWolves(kDt);
    start = Clock::now();
    UpdateBuildings(kDt);
    buildings += msSince(start);
    start = Clock::now();
    UpdateNavGroups();
    UpdateNavigationMap(kDt);
    nav += msSince(start);
    start = Clock::now();
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
    UpdatePlots();
    plots += msSince(start);
    g_clockMs += 1000.0 / 30.0;
    state.SetIterationTime(msSince(frameStart) / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["follower_update_ms"] = followers / n;
  state.counters["building_update_ms"] = buildings / n;
  state.counters["nav_step_ms"] = nav / n;
  state.counters["plot_rebuild_ms"] = plots / n;
}
BENCHMARK(bench_world_steps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
