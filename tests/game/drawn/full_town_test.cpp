// A home world whose followers pool is full (the demo's start with 1,024 followers in place of its
// 16), as a long session leaves it: saved at quit and started again, the saved followers find their
// ground without a word on the console, and the town in view draws whole frames within the demo's
// data cache, whose peak use the game reports at quit. With a data cache far too small (16 KB) the
// frames drop draws, and the game still ends at once when it is asked to (SIGTERM, as a user's
// Ctrl-C).
#include <gtest/gtest.h>

#include <chrono>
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

TEST(FullTown, ASavedFullPoolRestartsQuietlyAndItsTownDrawsWholeFramesWithinTheDataCache) {
  DRAWN_NEED_DISPLAY();
  Instance instance;
  instance.tunable(kFullPool);
  instance.settings(captureRun(kSavedAfterFrames));
  instance.prepare();
  RunOptions headless;
  headless.headless = true;
  const GameRun first = runGame(instance, headless);
  ASSERT_TRUE(first.exitedWithZero()) << "status " << first.status << "\n" << first.output;
  ASSERT_TRUE(std::filesystem::exists(instance.file("state.bin")));

  instance.clearSettings();
  instance.tunable(kFullPool);
  instance.settings(captureRun(kDrawnFrames) + kTownInView + "CaptureReportFrame = " + std::to_string(kDrawnFrames) +
                    "\n");
  instance.prepare();
  const GameRun again = runGame(instance);
  ASSERT_TRUE(again.exitedWithZero()) << "status " << again.status << "\n" << again.output;
  const std::string log = gameLog(instance);
  EXPECT_NE(log.find("Loading key: followersv9"), std::string::npos) << "the followers came from the save";
  EXPECT_EQ(again.output.find("Could not find height"), std::string::npos) << again.output.substr(0, 4000);
  EXPECT_EQ(again.output.find("draws are dropped"), std::string::npos) << "a frame of the town was not drawn whole";
  double used = 0.0, size = 0.0;
  ASSERT_TRUE(peakUse(again.output, &used, &size)) << again.output.substr(again.output.size() > 3000 ? again.output.size() - 3000 : 0);
  EXPECT_GT(used, 0.0);
  EXPECT_LT(used, 0.8 * size) << "the town's frames use " << used << " of " << size << " bytes";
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
