// The world objects' passes on the CPU: 200 villager bodies and 100 abodes inside the square
// around the camera focus, with body sets of a model and a second model. bench_follower_passes:
// the opaque and the second follower pass (the partition query, each body's look, light, pose
// and two model draws, then the second draws and the nodes handed back); bench_building_passes:
// both building passes over the abodes. Model draws go to a recording drawer, the neighbours'
// answers to a seam recorder that gives every body a look; no graphics module runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim_player.h"
#include "frame/game_reset.h"
#include "frame/resource_classes.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "render/object_render.h"
#include "support/anim_rig.h"

namespace {

constexpr int kBodies = 200;
constexpr int kAbodes = 100;
constexpr float kFocus = 512;

class BenchModel : public CQxResource {
 public:
  const char* GetClassName() const override { return "CQxModel"; }
};
BenchModel g_model;
long g_draws = 0;

CQxResource* model(int32_t, ShaderTechniqueRef*, CQxTexture*) { return &g_model; }
CQxResource* none(int32_t) { return nullptr; }
void noPack(TintPack*, const char*) {}
CQxTexture* noTexture(int32_t, int32_t, int32_t, const uint32_t* const*, const uint32_t*, uint32_t) { return nullptr; }
constexpr ObjectResourceSource kSource{model, none, none, none, noPack, noTexture};
void countDraw(CQxResource*) { ++g_draws; }
int zero(CQxResource*) { return 0; }
CQxMaterial* noMaterial(CQxResource*, int) { return nullptr; }
constexpr ResourceClassLink kLink{zero, noMaterial, nullptr, nullptr, nullptr, nullptr, countDraw};

// Every body has a look: the big body (a model and a second model), players by position.
bool answerLooks(const SeamCall& call, double* answer) {
  if (std::strncmp(call.name, "VillagerBodyLook", 16) != 0) return false;
  const char* part = call.name + 16;
  if (*part == 0) *answer = 1;
  else if (std::strcmp(part, ".kind") == 0) *answer = 2;
  else if (std::strcmp(part, ".player") == 0) *answer = static_cast<int>(call.args[0]) / 2 % 2;
  else *answer = 0;
  return true;
}

struct ObjectWorld {
  testsupport::TempFolder* folder;
  std::unique_ptr<AnimRig> rig;
  std::vector<std::unique_ptr<Follower>> bodies;
  std::vector<PartitionEntry> abodeEntries;

  ObjectWorld() {
    folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    if (!WorldCreate()) std::abort();
    G->cameraFocusX = G->cameraFocusY = kFocus;
    gObjectResourceSource = &kSource;
    gResourceClassLink = &kLink;
    gSeamRecorder = &answerLooks;
    InitFollowerRenderResources();
    rig = std::make_unique<AnimRig>(16, "bench");
    for (int i = 0; i < kBodies; ++i) {
      auto body = std::make_unique<Follower>();
      const float x = kFocus - 20 + static_cast<float>(i % 20) * 2, y = kFocus - 20 + static_cast<float>(i / 20) * 4;
      body->position[0] = x;
      body->position[1] = y;
      body->animPlayer = new CQxAnimPlayer();
      body->animPlayer->SetSkel(rig->skeleton);
      body->partition.Init(body.get(), PARTITION_VILLAGER, x, y, 0.5f);
      bodies.push_back(std::move(body));
    }
    abodeEntries.resize(kAbodes);
    for (int i = 0; i < kAbodes; ++i) {
      Abode* a = G->abodes.Allocate();
      abodeEntries[i].Init(a, PARTITION_ABODE, kFocus - 20 + static_cast<float>(i % 10) * 4,
                           kFocus - 20 + static_cast<float>(i / 10) * 4, 2.0f);
    }
    UpdateSpatialPartition();
  }
  ~ObjectWorld() {
    for (auto& b : bodies) b->partition.Remove();
    for (PartitionEntry& e : abodeEntries) e.Remove();
    bodies.clear();
    rig.reset();
    gSeamRecorder = nullptr;
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }
};

void bench_follower_passes(benchmark::State& state) {
  ObjectWorld world;
  g_draws = 0;
  for (auto _ : state) {
    DrawNearbyFollowers(nullptr);
    DrawFollowerSecondPass(nullptr);
  }
  state.counters["model_draws"] = benchmark::Counter(static_cast<double>(g_draws) / state.iterations());
}
BENCHMARK(bench_follower_passes)->Unit(benchmark::kMicrosecond);

void bench_building_passes(benchmark::State& state) {
  ObjectWorld world;
  for (auto _ : state) {
    DrawNearbyBuildings(nullptr, 1.0f / 30);
    DrawBuildingsSecondPass(nullptr, 1.0f / 30);
  }
  state.counters["abodes"] = kAbodes;
}
BENCHMARK(bench_building_passes)->Unit(benchmark::kMicrosecond);

}  // namespace
