// The landscape mesher, a chunk at a time: a full regeneration of a flat chunk, of a terraced one
// (random heights 0 to 64 a column, the worst land there is) and of a sculpted one (terraces under
// three live sculpting patches, with blight and beauty so the edge distances are worked out too);
// beside them the post-effect pass over the terraced chunk's mesh and the elastic outline of a
// stretch over the sculpted chunk. The counters give each chunk's land, skirt and outline vertices.
// The module is bound to the test table; no seam recorder runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "render/elastic_outline.h"
#include "render/landscape_chunk.h"
#include "render/landscape_mesh.h"
#include "render/mesh_case_tables.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kFlat[2] = {96, 96};
constexpr int32_t kTerraced[2] = {304, 304};
constexpr int32_t kSculpted[2] = {512, 512};

struct MeshWorld {
  LandscapeChunk scratch{};
  LandscapeChunk terracedMesh{};
  ElasticRecord records[ELASTIC_RECORD_COUNT]{};

  MeshWorld() {
    testsupport::TempFolder* folder = harness::bindOnFiles();
    (void)folder;  // kept bound for the run
    QxCrtStart();
    GameResetAll();
    RegisterVertexAdjustmentPatches();
    BuildMeshCaseTables();
    if (!MakeScratchChunk(&scratch)) std::abort();
    PauseTerrainStreaming();
    const auto fill = [](const int32_t* at, auto height) {
      for (int32_t y = at[1] - 8; y < at[1] + 24; ++y)
        for (int32_t x = at[0] - 8; x < at[0] + 24; ++x) SetStreamedColumnHeight(x, y, height(x, y));
    };
    fill(kFlat, [](int32_t, int32_t) { return 25; });
    std::mt19937 random(314159);
    fill(kTerraced, [&](int32_t, int32_t) { return static_cast<int32_t>(random() % 65); });
    // Terraces two to five columns wide, one layer each, as sculpting leaves them.
    fill(kSculpted, [](int32_t x, int32_t y) { return 20 + (x / 3 + y / 4) % 5; });
    DataChunkFillRect(LAYER_BLIGHT, kSculpted[0], kSculpted[1], 8, 17, 0.5f);
    DataChunkFillRect(LAYER_BEAUTY, kSculpted[0] + 8, kSculpted[1], 9, 17, 0.5f);
    for (int i = 0; i < 3; ++i) {
      VertexAdjustmentPatch& p = gVertexAdjustmentPatches[i];
      const int32_t px = kSculpted[0] + 4 + 4 * i, py = kSculpted[1] + 5 + 3 * i;
      const int32_t base = static_cast<int32_t>(GetVoxelHeight(px, py));
      p.Init(px, py, true, static_cast<float>(base), static_cast<float>(base + 1));
      p.m_inactive = 0;
      p.m_layerMask = uint64_t{1} << (base + 1);
      for (int32_t e = 0; e < 36; ++e) {
        const float moved = 0.1f + 0.02f * static_cast<float>(e);
        p.m_originalHeight[e] = static_cast<float>(base);
        p.m_hDiffApplied[e] = moved;
        p.m_fracRangeApplied[e] = moved;
      }
    }
    scratch.x = kTerraced[0];
    scratch.y = kTerraced[1];
    GenerateFullRegen(&scratch);
    terracedMesh.Init(kTerraced[0], kTerraced[1]);
    if (!terracedMesh.CopyFrom(scratch)) std::abort();
    SHOW_ELASTIC = 1.0f;
    for (ElasticRecord& r : records) r.finished = 1;
    const VertexAdjustmentPatch& held = gVertexAdjustmentPatches[1];
    records[0] = ElasticRecord{0, 1.0f, static_cast<float>(held.m_x), static_cast<float>(held.m_y), 6, 1,
                               held.m_targetHeight, held.m_fromHeight};
  }
};

MeshWorld& meshWorld() {
  static MeshWorld world;
  return world;
}

void regenerate(benchmark::State& state, const int32_t* at) {
  MeshWorld& w = meshWorld();
  w.scratch.x = at[0];
  w.scratch.y = at[1];
  for (auto _ : state) benchmark::DoNotOptimize(GenerateFullRegen(&w.scratch));
  state.counters["land"] = w.scratch.newVertCount;
  state.counters["skirt"] = w.scratch.newSkirtVertCount;
}

void bench_landscape_regen_flat(benchmark::State& state) { regenerate(state, kFlat); }
BENCHMARK(bench_landscape_regen_flat)->Unit(benchmark::kMicrosecond);

void bench_landscape_regen_terraced(benchmark::State& state) { regenerate(state, kTerraced); }
BENCHMARK(bench_landscape_regen_terraced)->Unit(benchmark::kMicrosecond);

void bench_landscape_regen_sculpted(benchmark::State& state) { regenerate(state, kSculpted); }
BENCHMARK(bench_landscape_regen_sculpted)->Unit(benchmark::kMicrosecond);

void bench_landscape_skip_verts_terraced(benchmark::State& state) {
  MeshWorld& w = meshWorld();
  for (auto _ : state) {
    GenerateSkipVerts(&w.terracedMesh);
    benchmark::DoNotOptimize(w.terracedMesh.landShadingA);
  }
  state.counters["land"] = w.terracedMesh.newVertCount;
}
BENCHMARK(bench_landscape_skip_verts_terraced)->Unit(benchmark::kMicrosecond);

void bench_landscape_elastic_outline(benchmark::State& state) {
  MeshWorld& w = meshWorld();
  const VertexAdjustmentPatch& held = gVertexAdjustmentPatches[1];
  const ElasticOutlineInput input{w.records, static_cast<float>(held.m_x) + 2.5f, static_cast<float>(held.m_y) + 2.5f,
                                  false};
  int32_t count = 0;
  for (auto _ : state) {
    GenerateElasticOutlineFrom(input, kSculpted[0], kSculpted[1], w.scratch.landPositions, &count);
    benchmark::DoNotOptimize(count);
  }
  state.counters["outline"] = count;
}
BENCHMARK(bench_landscape_elastic_outline)->Unit(benchmark::kMicrosecond);

}  // namespace
