// The surface's present path, RGB565 into a 32-bit display block, through the specialised copy and
// through the generic converter; the specialised copy must stay far ahead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "devices/pixel_convert.h"

namespace {

struct Blocks {
  std::vector<uint16_t> sourcePixels;
  std::vector<uint32_t> targetPixels;
  zyrSurfaceDesc source{}, target{};

  Blocks(int32_t sw, int32_t sh, int32_t tw, int32_t th)
      : sourcePixels(size_t(sw) * size_t(sh)), targetPixels(size_t(tw) * size_t(th)) {
    for (size_t i = 0; i < sourcePixels.size(); ++i) sourcePixels[i] = uint16_t(i * 2654435761u >> 7);
    source = {sw, sh, sw * 2, PIXEL_RGB565, sourcePixels.data()};
    target = {tw, th, tw * 4, PIXEL_RGB888_4, targetPixels.data()};
  }
};

void runConvert(benchmark::State& state, bool generic) {
  const int32_t tw = int32_t(state.range(0)), th = int32_t(state.range(1));
  Blocks blocks(640, 480, tw, th);
  for (auto _ : state) {
    if (generic)
      pixelConvertGeneric(blocks.source, blocks.target, 0);
    else
      pixelConvert(blocks.source, blocks.target, 0);
    benchmark::DoNotOptimize(blocks.targetPixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(tw) * th);
}

void BM_Rgb565ToRgb888Accelerated(benchmark::State& state) { runConvert(state, false); }
void BM_Rgb565ToRgb888Generic(benchmark::State& state) { runConvert(state, true); }

// Equal size (the surface's own present) and a scaled present.
BENCHMARK(BM_Rgb565ToRgb888Accelerated)->Args({640, 480})->Args({800, 600});
BENCHMARK(BM_Rgb565ToRgb888Generic)->Args({640, 480})->Args({800, 600});

}  // namespace
