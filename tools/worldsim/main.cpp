// The world simulator: the demo level run headless, as a player would leave it running. The game's
// own boot runs in this process on a private copy of a data folder (the loader's file device, no
// game server, nothing drawn), with the engine's rand seeded and the clock stepped exactly one
// frame time a frame; the camera focus is held where the level start put it. Every 100 frames it
// prints the frame, the game time and the world's state hash, and it logs the first time followers
// spawn, set out to settle a plot, found an abode, finish one, are born, earn belief and receive
// the first card. Two runs with one seed print the same hashes. With --save, the world as the run
// leaves it is written by the game's own save writer and the save copied to FILE: a home world
// played this far, from which a windowed game (a drawn play-through) can go on. With --population,
// the run ends early, at the first frame whose population (the followers the ranks count, abodes'
// residents among them) reaches P: a world saved just short of a rank.
//   worldsim [--frames N] [--seed S] [--dt SECONDS] [--data FOLDER] [--save FILE] [--population P]
// The exit code is 0 when the boot completed, the run ended and any save asked for was written, 1
// otherwise.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "host.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "support/boot_world.h"
#include "support/demo_data.h"
#include "support/world_run.h"

namespace {

struct Options {
  int frames = 3000;
  uint32_t seed = 1;
  float dt = 1.0f / 30.0f;
  std::string data;  // empty: the demo data of this build
  std::string save;  // empty: nothing saved
  int population = 0;  // 0: the run ends only after its frames
};

// The clock the game reads: milliseconds since the run began, moved only between frames.
struct Clock {
  double ms = 0;
};
Clock g_clock;
// 2026-12-13 00:00:00 UTC: day numbers in log file names stay the same from run to run.
constexpr int64_t kUtcStartMs = 1796947200000LL;

int64_t timerMs() { return static_cast<int64_t>(g_clock.ms); }
int64_t timerUtc() { return kUtcStartMs + static_cast<int64_t>(g_clock.ms); }

void clockEntries(testsupport::TestTable& table) {
  table.set("zyrTimerGetMs", &timerMs)
      .set("zyrTimerGetUST", &timerMs)
      .set("zyrTimerGetUTC", &timerUtc);
}

bool parse(int argc, char** argv, Options& o) {
  // Every option takes a value: the pair is read at once.
  for (int i = 1; i < argc; i += 2) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    char* end = nullptr;
    if (!v) return false;
    if (std::strcmp(a, "--frames") == 0) {
      const long n = std::strtol(v, &end, 10);
      if (*end || n < 0 || n > 100000000) return false;
      o.frames = static_cast<int>(n);
    } else if (std::strcmp(a, "--seed") == 0) {
      const unsigned long n = std::strtoul(v, &end, 10);
      if (*end || n > 0xFFFFFFFFul) return false;
      o.seed = static_cast<uint32_t>(n);
    } else if (std::strcmp(a, "--dt") == 0) {
      const float dt = std::strtof(v, &end);
      if (*end || !(dt > 0.0f && dt <= 0.26666668f)) return false;
      o.dt = dt;
    } else if (std::strcmp(a, "--data") == 0) {
      o.data = v;
    } else if (std::strcmp(a, "--save") == 0) {
      if (!*v) return false;
      o.save = v;
    } else if (std::strcmp(a, "--population") == 0) {
      const long n = std::strtol(v, &end, 10);
      if (*end || n < 1 || n > 100000) return false;
      o.population = static_cast<int>(n);
    } else {
      return false;
    }
  }
  return true;
}

// The run's own copy of the data folder: the game writes its saves and logs beside its data.
bool copyData(const std::string& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (from.empty()) {
    try {
      testsupport::CopyDemoData(to.string());
    } catch (const fs::filesystem_error& e) {
      std::fprintf(stderr, "worldsim: could not copy the demo data: %s\n", e.what());
      return false;
    }
    return true;
  }
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) std::fprintf(stderr, "worldsim: could not copy %s: %s\n", from.c_str(), error.message().c_str());
  return !error;
}

// The game writes its save into its own folder; the copy goes where the user asked, whole or not at
// all (a failed copy leaves no partial file behind).
bool saveWorld(const std::filesystem::path& folder, const std::string& to) {
  namespace fs = std::filesystem;
  if (!WriteSaveFile()) {
    std::fprintf(stderr, "worldsim: the game's save writer failed\n");
    return false;
  }
  std::error_code error;
  fs::copy_file(folder / SAVE_FILE_CURRENT, to, fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "worldsim: could not copy the save to %s: %s\n", to.c_str(), error.message().c_str());
    fs::remove(to, error);
    return false;
  }
  std::printf("worldsim: saved the world after %.1f s to %s\n", static_cast<double>(G->levelTime), to.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: worldsim [--frames N] [--seed S] [--dt SECONDS] [--data FOLDER] [--save FILE] [--population P]\n");
    return 1;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  char pattern[] = "/tmp/worldsim-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    std::fprintf(stderr, "worldsim: no private folder\n");
    return 1;
  }
  const fs::path folder = made;
  int result = 1;
  if (copyData(o.data, folder) && datahost::Start(folder.string(), &clockEntries)) {
    qxcrt::srand(o.seed);
    testsupport::StartHeadlessEngine();
    if (testsupport::BootWorld()) {
      const float focusX = G->cameraFocusX, focusY = G->cameraFocusY;
      std::printf("worldsim: seed %u, dt %.6f s, focus %.1f, %.1f\n", o.seed, static_cast<double>(o.dt),
                  static_cast<double>(focusX), static_cast<double>(focusY));
      testsupport::WorldLog log;
      std::vector<std::string> lines;
      for (int frame = 1; frame <= o.frames; ++frame) {
        testsupport::StepHeadlessFrame(o.dt, focusX, focusY);
        g_clock.ms += static_cast<double>(o.dt) * 1000.0;
        log.observe(testsupport::TakeCensus(), lines);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        lines.clear();
        if (frame % 100 == 0)
          std::printf("frame %6d  %8.1f s  hash %016" PRIx64 "  %s\n", frame, static_cast<double>(G->levelTime),
                      testsupport::WorldStateHash(), testsupport::DescribeCensus(testsupport::TakeCensus()).c_str());
        if (o.population > 0 && G->populationCount >= o.population) {
          std::printf("worldsim: population %d at frame %d (%.1f s)\n", G->populationCount, frame,
                      static_cast<double>(G->levelTime));
          break;
        }
      }
      result = o.save.empty() || saveWorld(folder, o.save) ? 0 : 1;
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "worldsim: the boot of %s did not complete\n", o.data.empty() ? "the demo data" : o.data.c_str());
    }
    testsupport::StopHeadlessEngine();
    GameResetAll();
    datahost::Stop();
  }
  fs::remove_all(folder, error);
  return result;
}
