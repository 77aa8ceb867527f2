// Picking the voxel surface: one ray skimming the whole map from corner to corner without meeting
// it (the walk alone, 4,000 steps), and the rays of a grid of 64 screen positions from the
// camera's default view onto terraced land (walk, level windows and cell triangle tests). The land
// is a fully loaded terraced map; cell meshes come from the corner-column stand-in of the tests.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "fuzz_on_files.h"
#include "support/corner_cell_mesh.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int kGridSide = 8;

struct PickWorld {
  PickWorld() {
    testsupport::TempFolder* folder = harness::bindOnFiles();
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y)
      for (int32_t x = 0; x < VOXEL_MAP_SIDE; ++x) SetStreamedColumnHeight(x, y, 20 + (x / 8 + y / 8) % 6);
    gFrame.ScreenWidth = 1280;
    gFrame.ScreenHeight = 720;
    // The camera's default: 17 units from the focus, 0.7871435 radians from the vertical, zoom 1.
    const float focus[4] = {512, 512, 7.5f, 0};
    const float eye[4] = {512, 512 - 17 * 0.70822f, 7.5f + 17 * 0.70599f, 0};
    const float up[4] = {0, 0, -1, 0};
    SetCameraView(eye, focus, up, 1280, 3, 300);
  }
};

const PickWorld& pickWorld() {
  static const PickWorld world;
  return world;
}

void bench_pick_across_map(benchmark::State& state) {
  pickWorld();
  // Above the highest terrace all the way: the walk never finds a cell its window reaches.
  const float origin[4] = {0.5f, 0.5f, 12.0f, 0};
  const float direction[4] = {1022.0f / 200, 1022.0f / 200, -1.0f / 200, 0};
  float out[4];
  for (auto _ : state) benchmark::DoNotOptimize(RaycastVoxelSurfaceWith(origin, direction, out, testsupport::CornerCellMesh));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bench_pick_across_map)->Unit(benchmark::kMicrosecond);

void bench_pick_default_camera(benchmark::State& state) {
  pickWorld();
  std::vector<std::pair<std::vector<float>, std::vector<float>>> rays;
  for (int j = 0; j < kGridSide; ++j)
    for (int i = 0; i < kGridSide; ++i) {
      const float screen[2] = {80.0f + 160.0f * i, 45.0f + 90.0f * j};
      std::vector<float> origin(4), direction(4);
      ScreenRay(screen, origin.data(), direction.data());
      rays.emplace_back(origin, direction);
    }
  float out[4];
  int64_t hits = 0;
  for (auto _ : state)
    for (const auto& ray : rays)
      hits += RaycastVoxelSurfaceWith(ray.first.data(), ray.second.data(), out, testsupport::CornerCellMesh);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rays.size()));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * rays.size());
}
BENCHMARK(bench_pick_default_camera)->Unit(benchmark::kMicrosecond);

}  // namespace
