// One job choice in a busy neighbourhood: a follower among 256 followers of both sides, 64 plots
// and 64 abodes within a vision radius of 20, with weights on every candidate so that each query's
// results are scored. The job rotation makes ten of these a frame, so the figure to watch is the
// time of one choice (well under a tenth of a millisecond keeps the rotation's share of a frame
// small).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "population/job.h"
#include "population/spatial_partition.h"
#include "terrain/voxel_map.h"

namespace {

// Land levels from the columns, and everything inside the influence area.
bool answerLand(const SeamCall& call, double* answer) {
  if (std::strcmp(call.name, "IsInInfluence") == 0) {
    *answer = 1;
    return true;
  }
  if (std::strcmp(call.name, "GetLandHeightBilinear") == 0 || std::strcmp(call.name, "GetMeshHeightInt") == 0) {
    *answer = GetVoxelHeight(static_cast<int32_t>(call.args[0]), static_cast<int32_t>(call.args[1]));
    return true;
  }
  return false;
}

void bench_job_choice(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  gSeamRecorder = &answerLand;
  if (!WorldCreate()) state.SkipWithError("no world");
  InitSpatialPartition();
  for (int32_t y = 64; y < 192; ++y)
    for (int32_t x = 64; x < 192; ++x) SetStreamedColumnHeight(x, y, 25);
  static HouseValuesRow rows[HOUSE_VALUE_ROWS];
  std::memset(rows, 0, sizeof rows);
  for (int32_t rank = 0; rank <= 6; ++rank) {
    HouseValuesRow& r = rows[rank + 1];
    r.houseRank = rank, r.baseSize = rank + 1, r.enabled = 1;
    r.capacity = 4, r.buildCapacity = 2, r.enemyCapacity = 2, r.weightModifier = 1.0f;
  }
  HouseValuesRow* before = gBootTables.currentHouseValues;
  gBootTables.currentHouseValues = rows;
  for (int column = BAL_BUILD_ABODE; column <= BAL_ENTER_ABODE; ++column)
    gBootTables.followerBalance[0][KIND_NORMAL][0].values[column] = 0.1f * static_cast<float>(column % 5);
  gBootTables.followerBalance[0][KIND_NORMAL][0].values[BAL_VISION_RADIUS] = 20.0f;
  G->playerAllegiance = 0;

  FollowerAgent* chooser = nullptr;  // one in the middle of the crowd
  for (int i = 0; i < 256; ++i) {
    FollowerAgent* a = G->followers.Allocate();
    if (i == 8 * 16 + 8) chooser = a;
    a->Init(108.0f + static_cast<float>(i % 16) * 2.5f, 108.0f + static_cast<float>(i / 16) * 2.5f, 7.5f, 0.0f, i % 2,
            nullptr, KIND_NORMAL);
    a->life = 100.0f;
  }
  std::vector<PartitionEntry*> entries;
  for (int i = 0; i < 64; ++i) {
    const float x = 104.0f + static_cast<float>(i % 8) * 6.0f, y = 104.0f + static_cast<float>(i / 8) * 6.0f;
    Plot* p = G->plots.Allocate();
    p->x = x, p->y = y, p->size = p->prevSize = 2;
    p->entry.Init(p, PARTITION_PLOT, x + 1.0f, y + 1.0f, 1.0f);
    entries.push_back(&p->entry);
    Abode* b = G->abodes.Allocate();
    b->m_rank = 1 + i % 3;
    b->building.Init(i % 2, x + 3.0f, y + 3.0f, 7.5f, 0.0f, 2, 1.0f, nullptr, nullptr, 0, 0.0f);
    b->building.m_state = i % 3 == 0 ? ABODE_BUILDING : ABODE_COMPLETE;
    b->building.m_health = i % 4 == 0 ? 0.0f : 0.7f;
    b->m_partitionEntry.Init(b, PARTITION_ABODE, x + 3.0f, y + 3.0f, 1.0f);
    entries.push_back(&b->m_partitionEntry);
  }
  UpdateSpatialPartition();
  int32_t jobs = 0;
  for (auto _ : state) {
    float point[2];
    void* object = nullptr;
    const int32_t job = FollowerAgent::ChooseJob(chooser->body.position[0], chooser->body.position[1], 25, KIND_NORMAL,
                                                 0, JOB_IDLE, 0.0f, 0.0f, point, &object, chooser->allegiance, chooser,
                                                 1.0f);
    jobs += job;
    benchmark::DoNotOptimize(object);
  }
  benchmark::DoNotOptimize(jobs);
  state.SetLabel("256 followers, 64 plots, 64 abodes in sight");
  for (PartitionEntry* e : entries) e->Remove();
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->Release();
  gBootTables.currentHouseValues = before;
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_job_choice)->Unit(benchmark::kMicrosecond);

}  // namespace
