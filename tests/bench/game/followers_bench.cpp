// The follower pass of a full world: UpdateFollowers over all 1,024 agents of the pool on dry land,
// every fourth of them heading for a plot to settle it (the settler counts are rebuilt each frame),
// with the job rotation's ten decisions a frame. The figure to watch is the time of one frame's
// pass. Land heights are answered from the columns by a seam recorder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <cstring>

#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_population.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "population/follower_agent.h"
#include "population/spatial_partition.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int kSide = 256;  // the land the followers stand on, from (128, 128)

bool answerMeshLevels(const SeamCall& call, double* answer) {
  if (std::strcmp(call.name, "GetMeshHeightInt") != 0) return false;
  *answer = GetVoxelHeight(static_cast<int32_t>(call.args[0]), static_cast<int32_t>(call.args[1]));
  return true;
}

void bench_follower_pass(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  gSeamRecorder = &answerMeshLevels;
  if (!WorldCreate()) state.SkipWithError("no world");
  InitSpatialPartition();
  for (int32_t y = 128; y < 128 + kSide; ++y)
    for (int32_t x = 128; x < 128 + kSide; ++x) SetStreamedColumnHeight(x, y, 25);
  for (int i = 0; i < FOLLOWER_POOL_SIZE; ++i) {
    FollowerAgent* a = G->followers.Allocate();
    const float x = 130.0f + static_cast<float>(i % 32) * 7.5f, y = 130.0f + static_cast<float>(i / 32) * 7.5f;
    a->Init(x, y, 7.5f, 0.0f, i % 2, nullptr, KIND_NORMAL);
    a->life = 100.0f;
    if (i % 4 == 0) {
      a->SetJob(JOB_SETTLE_PLOT, 9, 0.2f);
      a->jobTarget[0] = x + 3.5f, a->jobTarget[1] = y + 3.5f;
    }
  }
  for (auto _ : state) UpdateFollowers(1.0f / 30.0f);
  state.SetLabel("1,024 followers, 256 settling");
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->Release();
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_follower_pass)->Unit(benchmark::kMicrosecond);

}  // namespace
