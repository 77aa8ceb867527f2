// A home world whose followers pool is full (the demo's start with 1,024 followers in place of its
// 16), as a long session leaves it: saved at quit and started again, the saved followers find their
// ground without a word on the console, and the town in view draws whole frames within the demo's
// data cache, whose peak use the game reports at quit. With a data cache far too small (16 KB) the
// frames drop draws, and the game still ends at once when it is asked to (SIGTERM, as a user's
// Ctrl-C).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/drawn/drawn_run.h"

namespace {

using namespace drawn;

constexpr const char* kFullPool = "InitialFollowers,1024";
constexpr int kSavedAfterFrames = 120;
constexpr int kDrawnFrames = 240;
// The demo's town: its abodes stand around (460, 550).
constexpr const char* kTownInView = "CaptureFocus = 462,550\n";

std::string captureRun(int lastFrame) {
  return "CaptureMode = 1\nCaptureSeed = 1\nCaptureStepMs = 250\nCaptureQuitFrame = " + std::to_string(lastFrame) +
         "\n";
}

// "Gx: data cache peak use P of S bytes": P and S; false when the line is missing.
bool peakUse(const std::string& output, double* used, double* size) {
  const size_t at = output.find("Gx: data cache peak use ");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  *used = std::strtod(output.c_str() + at + 24, &end);
  const size_t of = output.find(" of ", at);
  if (of == std::string::npos) return false;
  *size = std::strtod(output.c_str() + of + 4, nullptr);
  return *size > 0.0;
}

// The home world with the followers pool full, saved by a headless run of the game itself.
void saveFullPool(Instance& instance) {
  instance.tunable(kFullPool);
  instance.settings(captureRun(kSavedAfterFrames));
  instance.prepare();
  RunOptions headless;
  headless.headless = true;
  const GameRun first = runGame(instance, headless);
  ASSERT_TRUE(first.exitedWithZero()) << "status " << first.status << "\n" << first.output;
  ASSERT_TRUE(std::filesystem::exists(instance.file("state.bin")));
}

// The saved full town started again and drawn with the town in view for the frames; the run.
GameRun drawFullTown(Instance& instance, int frames, int limitSeconds = RunOptions{}.limitSeconds) {
  instance.clearSettings();
  instance.tunable(kFullPool);
  instance.settings(captureRun(frames) + kTownInView + "CaptureReportFrame = " + std::to_string(frames) + "\n");
  instance.prepare();
  RunOptions options;
  options.limitSeconds = limitSeconds;
  return runGame(instance, options);
}

// No frame dropped a draw, and the peak cache use logged at quit is below four fifths of the cache.
void expectWholeFramesWithinTheCache(const GameRun& run) {
  EXPECT_EQ(run.output.find("draws are dropped"), std::string::npos) << "a frame of the town was not drawn whole";
  double used = 0.0, size = 0.0;
  ASSERT_TRUE(peakUse(run.output, &used, &size))
      << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
  EXPECT_GT(used, 0.0);
  EXPECT_LT(used, 0.8 * size) << "the town's frames use " << used << " of " << size << " bytes";
  std::printf("data cache peak use %.0f of %.0f bytes (%.1f %%)\n", used, size, 100.0 * used / size);
}

TEST(FullTown, ASavedFullPoolRestartsQuietlyAndItsTownDrawsWholeFramesWithinTheDataCache) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  saveFullPool(instance);
  if (HasFatalFailure()) return;
  const GameRun again = drawFullTown(instance, kDrawnFrames);
  ASSERT_TRUE(again.exitedWithZero()) << "status " << again.status << "\n" << again.output;
  const std::string log = gameLog(instance);
  EXPECT_NE(log.find("Loading key: followersv9"), std::string::npos) << "the followers came from the save";
  EXPECT_EQ(again.output.find("Could not find height"), std::string::npos) << again.output.substr(0, 4000);
  expectWholeFramesWithinTheCache(again);
}

// The long form (label soak, ctest -L soak): ten minutes of the game's clock, a quarter second a
// frame, with the full town in view through a day and a night.
TEST(FullTown, DISABLED_TenMinutesOfTheFullTownInViewDropNoDrawAndStayWithinTheCache) {
  DRAWN_NEED_DISPLAY();
  constexpr int kTenMinutes = 10 * 60 * 4;
  Instance instance;
  saveFullPool(instance);
  if (HasFatalFailure()) return;
  const GameRun run = drawFullTown(instance, kTenMinutes, 3600);
  ASSERT_TRUE(run.exitedWithZero()) << "status " << run.status << "\n"
                                    << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
  expectWholeFramesWithinTheCache(run);
}

TEST(FullTown, FramesThatDropDrawsStillEndWithinFiveSecondsOfSigterm) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.tunable(kFullPool);
  instance.settings("[GX]\nDataCacheSize = 16384\n");
  instance.prepare();
  std::chrono::steady_clock::time_point asked{};
  RunOptions options;
  options.onOutput = [&asked](const std::string& output) {
    if (output.find("draws are dropped") == std::string::npos) return false;
    asked = std::chrono::steady_clock::now();
    return true;
  };
  const GameRun run = runGame(instance, options);
  ASSERT_NE(asked, std::chrono::steady_clock::time_point{}) << "16 KB never ran out\n" << run.output;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_FALSE(run.killed);
  EXPECT_LE(seconds, 5.0) << "the game took " << seconds << " s to end after SIGTERM";
  EXPECT_NE(run.output.find("batches ran out of it"), std::string::npos) << "the report at quit";
}

}  // namespace
