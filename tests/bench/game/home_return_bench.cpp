// The home world's load from a save, the step behind the longest frames a player meets: the return
// from a story mission and a start on an existing save both run StartLevel (0) on the saved world
// and, at the frame's end, the plot rebuild over the whole map that the level start marks; every
// streamed chunk that loads in the frames after marks the whole map again. The world is the demo's
// home world saved where the story map opens (tests/fixtures/saves/home_world_story.bin: a grown
// town, some 8,800 trees and rocks), booted from the demo folder. bench_home_world_load times the
// level start with its frame's rebuild; bench_plot_rebuild_whole_map the whole map's rebuild with
// the loaded world's plots standing; bench_icon_sheet_upload the CPU side of the first GUI frame's
// texture uploads after a start (each 1,024 x 1,024 icon sheet bled and its mip levels made, as the
// upload does); bench_mission_return a won mission's Rewards click with and without the save it
// now writes; bench_restart_load the boot on the story save; bench_home_world_save one save. Land
// heights, which the landscape gives, are answered from the columns by a seam recorder of the
// benchmark's own; nothing else is recorded.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "frame/game_reset.h"
#include "image/bitmap.h"
#include "image/internal.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "level/level_content.h"
#include "level/level_start.h"
#include "loader_side.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/plots.h"
#include "support/boot_world.h"
#include "support/demo_data.h"
#include "terrain/voxel_map.h"

namespace {

bool answerLandHeights(const SeamCall& call, double* answer) {
  if (std::strcmp(call.name, "GetLandHeightBilinear") != 0) return false;
  *answer = GetVoxelHeight(static_cast<int32_t>(call.args[0]), static_cast<int32_t>(call.args[1]));
  return true;
}

// The booted demo on a copy of its folder with the story save as the player's state.
struct SavedHomeWorld {
  testsupport::TempFolder* folder = nullptr;
  bool ready = false;

  SavedHomeWorld() {
    folder = harness::bindOnFiles();
    loaderside::mountDataFolder(folder->path());
    testsupport::CopyDemoData(folder->path());
    std::error_code ec;
    std::filesystem::copy_file(std::string(VARNOK_SOURCE_DIR) + "/tests/fixtures/saves/home_world_story.bin",
                               folder->file("state.bin"), std::filesystem::copy_options::overwrite_existing, ec);
    QxCrtStart();
    GameResetAll();
    qxcrt::srand(1);
    gSeamRecorder = &answerLandHeights;
    ready = !ec && testsupport::BootWorld() && G->saveTimeStamp != 0;
  }
  ~SavedHomeWorld() {
    gSeamRecorder = nullptr;
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }
  void load() {
    StartLevel(0);
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
    UpdatePlots();
  }
  void count(benchmark::State& state) const {
    state.counters["plots"] = G->plots.activeCount;
    state.counters["trees_rocks"] = G->treeRocks.activeCount;
    state.counters["abodes"] = G->abodes.activeCount;
  }
};

void bench_home_world_load(benchmark::State& state) {
  SavedHomeWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot on the story save");
    return;
  }
  for (auto _ : state) world.load();
  world.count(state);
}
BENCHMARK(bench_home_world_load)->Unit(benchmark::kMillisecond);

void bench_plot_rebuild_whole_map(benchmark::State& state) {
  SavedHomeWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot on the story save");
    return;
  }
  world.load();
  // Every block read once, as the frames after the load read the land they draw and walk.
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; y += VOXEL_BLOCK_SIDE)
    for (int32_t x = 0; x < VOXEL_MAP_SIDE; x += VOXEL_BLOCK_SIDE) GetVoxelHeight(x, y);
  UpdateFlatLandBitmap();
  UpdateFreeSquareMap();
  UpdatePlots();
  for (auto _ : state) {
    MarkAllPlotGridDirty();
    UpdatePlots();
  }
  world.count(state);
}
BENCHMARK(bench_plot_rebuild_whole_map)->Unit(benchmark::kMillisecond);

// The frame of a won mission's Rewards click: the home world started again from its save, its
// plots rebuilt at the frame's end, and (argument 1) the save the return now writes at once, which
// the build before left to the autosave (argument 0): before and after in one run.
void bench_mission_return(benchmark::State& state) {
  SavedHomeWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot on the story save");
    return;
  }
  const bool saves = state.range(0) != 0;
  for (auto _ : state) {
    world.load();
    if (saves && !WriteSaveFile()) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  world.count(state);
}
BENCHMARK(bench_mission_return)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A restart's load: the demo booted on the story save (start-up's read, the boot steps and their
// level start), the frame the splash screen holds.
void bench_restart_load(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  loaderside::mountDataFolder(folder->path());
  testsupport::CopyDemoData(folder->path());
  std::error_code ec;
  const std::string save = std::string(VARNOK_SOURCE_DIR) + "/tests/fixtures/saves/home_world_story.bin";
  QxCrtStart();
  for (auto _ : state) {
    state.PauseTiming();
    GameResetAll();
    std::filesystem::copy_file(save, folder->file("state.bin"), std::filesystem::copy_options::overwrite_existing, ec);
    qxcrt::srand(1);
    gSeamRecorder = &answerLandHeights;
    state.ResumeTiming();
    if (ec || !testsupport::BootWorld() || G->saveTimeStamp == 0) {
      state.SkipWithError("the demo did not boot on the story save");
      break;
    }
  }
  gSeamRecorder = nullptr;
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_restart_load)->Unit(benchmark::kMillisecond);

// The home world's save on the loaded story world, as the autosave makes it (the split of a save's
// time into the chunks' building, the writing and the syncs is the game's own log line, "Save made
// in N ms: ...", read off a real clock; the harness's clock stands still).
void bench_home_world_save(benchmark::State& state) {
  SavedHomeWorld world;
  if (!world.ready) {
    state.SkipWithError("the demo did not boot on the story save");
    return;
  }
  world.load();
  for (auto _ : state)
    if (!WriteSaveFile()) {
      state.SkipWithError("the save failed");
      break;
    }
  world.count(state);
}
BENCHMARK(bench_home_world_save)->Iterations(20)->Unit(benchmark::kMillisecond);

// An icon sheet as the demo's are: 8 x 8 opaque discs with soft rims on clear ground. Each
// iteration bleeds a copy and makes its ten mip levels, each bled, as the texture upload does.
void bench_icon_sheet_upload(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  QxCrtStart();
  {
    constexpr int kSide = 1024, kCell = 128;
    const QxImageFormatRow& row = QxImageFormatRowOf(CQxBitmap::RGBA_8888);
    CQxBitmap sheet;
    sheet.SetFormat(CQxBitmap::RGBA_8888);
    sheet.SetWidth(kSide);
    sheet.SetHeight(kSide);
    sheet.SetBuffers(nullptr, 0, nullptr);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int dx = x % kCell - kCell / 2, dy = y % kCell - kCell / 2;
        const int d2 = dx * dx + dy * dy;
        const uint32_t alpha = d2 < 40 * 40 ? 255u : d2 < 44 * 44 ? 100u : 0u;
        const QxImageChannels c{uint32_t(x * 7 & 255), uint32_t(y * 3 & 255), uint32_t((x + y) & 255), alpha};
        QxImageWriteColour(sheet.m_texels + static_cast<size_t>(y) * sheet.m_pitch + static_cast<size_t>(x) * 4, 4,
                           QxImagePack(row, c));
      }
    std::vector<uint8_t> mipBuffer(sheet.GetMipDataSize(1));
    for (auto _ : state) {
      CQxBitmap work;
      work.SetFormat(CQxBitmap::RGBA_8888);
      work.SetWidth(kSide);
      work.SetHeight(kSide);
      work.SetBuffers(nullptr, 0, nullptr);
      std::memcpy(work.m_texels, sheet.m_texels, sheet.GetDataSize());
      work.BleedTransparent(128, 2);
      CQxMipChain chain(work, true);
      for (int level = 1; level < work.GetMipLevels(); ++level) {
        CQxBitmap mip;
        mip.SetFormat(work.m_format);
        if (chain.Make(mip, level, mipBuffer.data(), static_cast<uint32_t>(mipBuffer.size())))
          mip.BleedTransparent(128, 2);
      }
      benchmark::DoNotOptimize(work.m_texels);
    }
  }
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_icon_sheet_upload)->Unit(benchmark::kMillisecond);

}  // namespace
