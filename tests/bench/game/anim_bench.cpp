// The animation player and CPU skinning headless. bench_anim_update: one Update each for 1,024
// players on a 30-bone skeleton, every player walking in a loop, half of them cross-fading into a
// second walk and a quarter with an overlay on each of two arms; reported with its share of the
// 2 ms headless frame. bench_anim_skin: CPU skinning of a 2,000-vertex skin of four bones a vertex
// over the same skeleton, in bind and offset form.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "fuzz_on_files.h"
#include "support/anim_rig.h"

namespace {

constexpr int kBones = 30;
constexpr int kPlayers = 1024;
constexpr uint32_t kSkinVertices = 2000;
constexpr double kFrameSeconds = 0.002;

struct AnimWorld {
  AnimWorld() {
    folder = harness::bindOnFiles();
    QxCrtStart();
    QxAnimInit();
    rig = std::make_unique<AnimRig>(kBones, "bench");
    // Two walks that key every bone (bone 0 moving, the rest turning), eight key frames a second.
    for (int w = 0; w < 2; ++w) {
      std::vector<AnimRig::Key> keys;
      for (int k = 0; k <= 8; ++k) {
        const float t = static_cast<float>(k) / 8;
        AnimRig::Key key = rig->Pose(t, {t * (1 + w), 0, 0});
        for (size_t b = 1; b < key.bones.size(); ++b) key.bones[b].rotation = AnimRig::AboutZ(0.1f * t * (w + 1));
        keys.push_back(key);
      }
      walks[w] = rig->Animation(keys, 1.0f, w ? "run" : "walk");
    }
    arms[0] = rig->Turn(10, 0.5f, 0.5f, "left");
    arms[1] = rig->Turn(20, -0.5f, 0.75f, "right");
  }
  ~AnimWorld() {
    players.clear();
    rig.reset();
    QxAnimTerminate();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }

  void startPlayers() {
    players.clear();
    for (int i = 0; i < kPlayers; ++i) {
      auto player = std::make_unique<CQxAnimPlayer>();
      player->SetSkel(rig->skeleton);
      player->PlayAnim(walks[0], 1.0f + 0.001f * static_cast<float>(i), QXANIM_PLAY_LOOP, 0);
      if (i % 2) player->PlayAnim(walks[1], 1.0f, QXANIM_PLAY_LOOP, 0.5f);
      if (i % 4 == 0) {
        player->PlayAnim(arms[0], 1.0f, QXANIM_PLAY_LOOP, 0);
        player->PlayAnim(arms[1], 1.0f, QXANIM_PLAY_LOOP, 0.25f);
      }
      players.push_back(std::move(player));
    }
  }

  testsupport::TempFolder* folder = nullptr;
  std::unique_ptr<AnimRig> rig;
  CQxAnim* walks[2] = {};
  CQxAnim* arms[2] = {};
  std::vector<std::unique_ptr<CQxAnimPlayer>> players;
};

void bench_anim_update(benchmark::State& state) {
  AnimWorld world;
  world.startPlayers();
  int frame = 0;
  for (auto _ : state) {
    // Every half second of game time the fades start again, so the figure keeps its cross-fades.
    if (++frame % 30 == 0) {
      state.PauseTiming();
      world.startPlayers();
      state.ResumeTiming();
    }
    for (auto& player : world.players) player->Update(1.0f / 60);
    benchmark::DoNotOptimize(world.players.back()->GetBone(kBones - 1)->matrix.tx);
  }
  state.SetItemsProcessed(state.iterations() * kPlayers);
  state.counters["frame_share"] =
      benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bench_anim_update)->Unit(benchmark::kMicrosecond);

void bench_anim_skin(benchmark::State& state) {
  const bool offsetForm = state.range(0) != 0;
  AnimWorld world;
  CQxAnimPlayer player;
  player.SetSkel(world.rig->skeleton);
  player.PlayAnim(world.walks[0], 1.0f, QXANIM_PLAY_LOOP, 0);
  player.Update(0.3f);

  std::vector<float> positions(kSkinVertices * 3), out(kSkinVertices * 3);
  for (uint32_t v = 0; v < kSkinVertices; ++v) {
    positions[v * 3] = static_cast<float>(v % kBones);
    positions[v * 3 + 1] = static_cast<float>(v % 7) * 0.1f;
    positions[v * 3 + 2] = static_cast<float>(v % 3) * 0.1f;
  }
  auto* model = new CQxModel();
  model->vertexCount = model->uniqueVertexCount = kSkinVertices;
  model->positions = positions.data();
  auto* skin = new CQxAnimSkin();
  skin->flags = offsetForm ? QX_SKIN_OFFSETS : 0;
  skin->model = model;
  skin->bindSkeleton = world.rig->skeleton;
  auto* set = new CQxAnimSkinSet();
  set->Allocate(kSkinVertices, 4, offsetForm);
  for (uint32_t j = 0; j < 4; ++j) set->boneIndices[j] = static_cast<uint8_t>(j * 7 % kBones + j);
  for (uint32_t i = 0; i < kSkinVertices; ++i) {
    set->vertexEntries[i] = static_cast<uint16_t>(i);
    for (uint32_t j = 0; j < 4; ++j) {
      set->weights[j + 4 * i] = 0.25f;
      if (offsetForm) set->offsets[j + 4 * i] = {positions[i * 3] - static_cast<float>(set->boneIndices[j]), 0.1f, 0};
    }
  }
  skin->sets.Append(set);
  skin->Attach();

  for (auto _ : state) {
    QxAnimSkinPositions(skin, player.GetSkel(), positions.data(), offsetForm, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSkinVertices);
  state.counters["frame_share"] =
      benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  QxAnimGetContext()->skin = nullptr;
  delete skin;
  model->positions = nullptr;
  delete model;
}
BENCHMARK(bench_anim_skin)->Arg(0)->Arg(1)->ArgName("offsets")->Unit(benchmark::kMicrosecond);

}  // namespace
