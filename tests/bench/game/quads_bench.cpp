// A text-heavy overlay through the quad batch: 2,000 glyphs a frame (50 lines of 40 characters) in
// one font, batched, flushed and committed as a frame does, with drawing headless so the figure is
// the game's own work. "two_ramps:0": every line at one scale, so the whole overlay is one batch;
// "two_ramps:1": lines alternate between scale 1 and 2, whose coverage ramps differ, so every line
// is a batch of its own. Reported: quads a second (items), render-state commits a frame, and the
// materials those handed to the graphics module (an unchanged state is not handed on again).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "frame/bitmap_font.h"
#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "fuzz_on_files.h"
#include "support/font_file.h"

namespace {

constexpr int kLines = 50;
constexpr int kColumns = 40;

struct OverlayWorld {
  OverlayWorld() {
    folder = harness::bindOnFiles();
    QxCrtStart();
    GameResetAll();
    gFrame.ScreenWidth = 1920;
    gFrame.ScreenHeight = 1080;
    std::ofstream(folder->file("bench.font"), std::ios::binary) << testsupport::SampleFontFile().bytes();
    font = CreateBitmapFont("bench.font", 1.0f);
    CreateWhiteTexture();
    for (int line = 0; line < kLines; ++line)
      for (int c = 0; c < kColumns; ++c) text[line][c] = static_cast<char>('A' + (line * 7 + c * 3) % 26);
  }
  ~OverlayWorld() {
    DestroyBitmapFont(font);
    ShutdownQuadBatch();
    GameResetAll();
    QxCrtStop();
    harness::unbindFromFiles(folder);
  }

  // One frame of the overlay; its render-state commits and the materials handed on.
  std::pair<int, int> frame(bool twoRamps) {
    ResetQuadBatch();
    for (int line = 0; line < kLines; ++line) {
      const float scale = twoRamps && (line & 1) ? 2.0f : 1.0f;
      font->DrawText(FontText{10, 20.0f * static_cast<float>(line + 1), scale, 0xFFFFFFFFu - static_cast<uint32_t>(line),
                              0, -1, -1, text[line]});
    }
    FlushQuads();
    const QuadBatchCounts counts = GetQuadBatchCounts();
    ReportMaterialChanges();
    return {counts.commits, counts.materials};
  }

  testsupport::TempFolder* folder = nullptr;
  BitmapFont* font = nullptr;
  char text[kLines][kColumns + 1] = {};
};

void run(benchmark::State& state, bool twoRamps) {
  OverlayWorld world;
  if (!world.font || !world.font->Loaded()) {
    state.SkipWithError("the font did not load");
    return;
  }
  int64_t commits = 0;
  int64_t materials = 0;
  int64_t quads = 0;
  for (auto _ : state) {
    const auto [made, handed] = world.frame(twoRamps);
    commits += made;
    materials += handed;
    quads += GetQuadBatchCounts().quads;
  }
  state.SetItemsProcessed(quads);
  const auto perFrame = [&state](int64_t n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
  state.counters["quads_per_frame"] = perFrame(quads);
  state.counters["commits_per_frame"] = perFrame(commits);
  state.counters["materials_per_frame"] = perFrame(materials);
}

void bench_quads(benchmark::State& state) { run(state, state.range(0) != 0); }
BENCHMARK(bench_quads)->ArgName("two_ramps")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
