// The demo drawn in a real window: start-up to the first presented frame (also with two spinning
// threads competing for the same cores), and the frame time of the demo world at 1280 x 720, both
// on Xvfb (started here when DISPLAY is unset) with whatever GL the machine has (Mesa's software
// rasteriser on a machine without a GPU). Each iteration is one run of the loader program on an
// instance folder of the demo data, so the times are measured by hand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

#include "game/drawn/drawn_run.h"
#include "support/xvfb.h"

namespace {

using namespace drawn;

// Launching the loader on the demo data until the game says that its first frame was presented:
// the seconds it took, or a negative figure when no frame was presented (the run's output then in
// *failure). *gameMs: the game's own clock at its first present (milliseconds since the loader's
// time base).
double startUpSeconds(double* gameMs, std::string* failure) {
  Instance instance;
  instance.prepare();
  RunOptions options;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), presented{};
  options.onOutput = [&](const std::string& output) {
    const size_t at = output.find("First frame presented at ");
    if (at == std::string::npos || output.find('\n', at) == std::string::npos) return false;
    presented = std::chrono::steady_clock::now();
    *gameMs = std::atof(output.c_str() + at + 25);
    return true;
  };
  const GameRun run = runGame(instance, options);
  if (presented == std::chrono::steady_clock::time_point{}) {
    *failure = run.output;
    return -1.0;
  }
  return std::chrono::duration<double>(presented - start).count();
}

// Two threads that spin until they are let go: a defined competing load on whatever cores the
// benchmark is allowed (they inherit its CPU set, as the loader and the X server it starts do).
class SpinningThreads {
 public:
  SpinningThreads() {
    for (std::thread& t : threads_)
      t = std::thread([this] {
        uint64_t turns = 0;
        while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++turns);
      });
  }
  ~SpinningThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread threads_[2];
};

// A connection of the benchmark's own, held through the start-ups. An X server whose last client
// leaves resets itself and, as the next one arrives, compiles its keymap again (a shell and the
// keymap compiler, on the same cores): work that a desktop, which always has other clients, never
// does, and that would otherwise land inside every start-up timed.
class HeldDisplay {
 public:
  HeldDisplay() : display_(testsupport::openDisplay()) {}
  ~HeldDisplay() {
    if (display_) XCloseDisplay(display_);
  }
  bool held() const { return display_ != nullptr; }

 private:
  Display* display_;
};

// Start-ups timed by hand, with or without the spinning threads running through each.
void timeStartUps(benchmark::State& state, bool competing) {
  if (!testsupport::ensureDisplay()) {
    state.SkipWithError("no display and no Xvfb");
    return;
  }
  const HeldDisplay held;
  if (!held.held()) {
    state.SkipWithError("the display does not accept connections");
    return;
  }
  double gameMs = 0;
  for (auto _ : state) {
    std::string failure;
    double seconds;
    {
      std::optional<SpinningThreads> load;
      if (competing) load.emplace();
      seconds = startUpSeconds(&gameMs, &failure);
    }
    if (seconds < 0) {
      state.SkipWithError(("no frame was presented:\n" + failure).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["game_clock_ms"] = gameMs;
}

void BM_StartUpToFirstPresentedFrame(benchmark::State& state) { timeStartUps(state, false); }
BENCHMARK(BM_StartUpToFirstPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same start-up with two spinning threads competing for the same cores: reported, no target.
void BM_StartUpUnderTwoSpinningThreads(benchmark::State& state) { timeStartUps(state, true); }
BENCHMARK(BM_StartUpUnderTwoSpinningThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

// Frames of the demo world, timed by the loader around each present: the whole frame, and the
// engine's part (everything before the swap, which is where the rasteriser works).
void BM_DemoFrameTime(benchmark::State& state) {
  if (!testsupport::ensureDisplay()) {
    state.SkipWithError("no display and no Xvfb");
    return;
  }
  const int warmUp = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  std::vector<double> whole, engine;
  for (auto _ : state) {
    Instance instance;
    instance.settings("CaptureMode = 1\nCaptureQuitFrame = " + std::to_string(warmUp + frames) + "\n");
    instance.prepare();
    const GameRun run = runGame(instance);
    std::ifstream times(instance.file("capture_frames.txt"));
    whole.clear();
    engine.clear();
    int frame;
    long long frameUs, engineUs;
    while (times >> frame >> frameUs >> engineUs)
      if (frame > warmUp) {
        whole.push_back(static_cast<double>(frameUs) / 1000.0);
        engine.push_back(static_cast<double>(engineUs) / 1000.0);
      }
    if (!run.exitedWithZero() || whole.empty()) {
      state.SkipWithError(("the run timed no frames:\n" + run.output).c_str());
      return;
    }
    state.SetIterationTime(std::accumulate(whole.begin(), whole.end(), 0.0) / static_cast<double>(whole.size()) /
                           1000.0);
  }
  const double n = static_cast<double>(whole.size());
  state.counters["frames"] = n;
  state.counters["frame_mean_ms"] = std::accumulate(whole.begin(), whole.end(), 0.0) / n;
  state.counters["frame_p95_ms"] = percentile(whole, 0.95);
  state.counters["cpu_mean_ms"] = std::accumulate(engine.begin(), engine.end(), 0.0) / n;
  state.counters["cpu_p95_ms"] = percentile(engine, 0.95);
}
BENCHMARK(BM_DemoFrameTime)->Args({120, 300})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Where a run against another build holds its camera: the demo's own opening view, or a wood of
// the demo, the most scenery a view of the demo draws.
enum class View { kOpening, kWood };

// The mean frame of one run of the demo in that view. Zero when the run timed no frames.
double viewFrameMs(Instance& instance, const std::string& loader, View view, int warmUp, int frames) {
  const std::string focus = view == View::kWood ? "CaptureSeed = 1\nCaptureFocus = 690,600,2.2\n" : "";
  instance.settings("CaptureMode = 1\n" + focus + "CaptureQuitFrame = " + std::to_string(warmUp + frames) + "\n");
  instance.prepare();
  RunOptions options;
  options.loader = loader;
  const GameRun run = runGame(instance, options);
  std::ifstream times(instance.file("capture_frames.txt"));
  std::vector<double> whole;
  int frame;
  long long frameUs, engineUs;
  while (times >> frame >> frameUs >> engineUs)
    if (frame > warmUp) whole.push_back(static_cast<double>(frameUs) / 1000.0);
  if (!run.exitedWithZero() || whole.empty()) return 0.0;
  return std::accumulate(whole.begin(), whole.end(), 0.0) / static_cast<double>(whole.size());
}

// This build's frame against another build's (VARNOK_BASELINE_TREE: a source tree built in its
// "build" folder with its data staged, such as the main branch's), run by turns so that whatever
// else the machine does weighs on both alike: the ratio of the medians of the two.
void frameAgainstBaseline(benchmark::State& state, View view) {
  const char* baseline = std::getenv("VARNOK_BASELINE_TREE");
  if (!baseline || !*baseline) {
    state.SkipWithError("VARNOK_BASELINE_TREE names no build to compare with");
    return;
  }
  if (!testsupport::ensureDisplay()) {
    state.SkipWithError("no display and no Xvfb");
    return;
  }
  const fs::path tree = baseline;
  const int warmUp = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    Instance before(tree, tree / "data", tree / "build" / "game" / "varnok.z86");
    const double b = viewFrameMs(before, (tree / "build" / "loader" / "zyr_release").string(), view, warmUp, frames);
    Instance now;
    const double n = viewFrameMs(now, "", view, warmUp, frames);
    if (b <= 0 || n <= 0) {
      state.SkipWithError("a run timed no frames");
      return;
    }
    theirs.push_back(b);
    ours.push_back(n);
    state.SetIterationTime(n / 1000.0);
  }
  const double medianBefore = percentile(theirs, 0.5), medianNow = percentile(ours, 0.5);
  state.counters["before_ms"] = medianBefore;
  state.counters["now_ms"] = medianNow;
  state.counters["ratio"] = medianNow / medianBefore;
}

void BM_DemoFrameAgainstBaseline(benchmark::State& state) { frameAgainstBaseline(state, View::kWood); }
BENCHMARK(BM_DemoFrameAgainstBaseline)->Args({120, 300})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same over the view the demo opens on, the one `BM_DemoFrameTime` times.
void BM_DemoOpeningViewAgainstBaseline(benchmark::State& state) { frameAgainstBaseline(state, View::kOpening); }
BENCHMARK(BM_DemoOpeningViewAgainstBaseline)
    ->Args({120, 300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
