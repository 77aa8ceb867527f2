// The whole boot of the demo folder as the harness runs it (bootWorld): the boot tables, the
// resource tables, every boot step's textures and scripts and the first level's start, without the
// splash frames. Each iteration starts from a reset module; the reset is not timed. The module is
// bound to the test table with the loader's real files and memory behind it; no seam recorder runs.
#include <benchmark/benchmark.h>

#include "frame/game_reset.h"
#include "fuzz_on_files.h"
#include "loader_side.h"
#include "support/boot_world.h"
#include "support/demo_data.h"

namespace {

void bench_boot(benchmark::State& state) {
  testsupport::TempFolder* folder = harness::bindOnFiles();
  loaderside::mountDataFolder(folder->path());
  testsupport::CopyDemoData(folder->path());
  QxCrtStart();
  for (auto _ : state) {
    state.PauseTiming();
    GameResetAll();
    state.ResumeTiming();
    if (!testsupport::BootWorld()) {
      state.SkipWithError("the boot did not complete");
      break;
    }
  }
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(folder);
}
BENCHMARK(bench_boot)->Unit(benchmark::kMillisecond);

}  // namespace
