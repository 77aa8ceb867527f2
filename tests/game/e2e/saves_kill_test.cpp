// Saves survive kill -9: a game that saves every second is killed with SIGKILL at seeded random
// instants after a save of its run has completed (or, one round in five, while it starts and reads
// its save), and started again on the same folder. Every
// start loads a whole save (its digest checked by the game and found in the files the kill left)
// whose counter is that of the newest complete save, never going back, never an empty world.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/e2e/saves_file.h"
#include "support/game_instance.h"

namespace {

using e2e::ReadSaveFileView;
using e2e::SaveFileView;
using testsupport::GameInstance;

constexpr int kChains = 4;  // folders killed and restarted side by side: most of a round is boot
// Saves come a second apart (the autosave's floor): the kill is aimed at the next save, from a
// little before it starts to well after a save's steps have ended, so it lands anywhere in them.
constexpr int kSaveEveryMs = 1000;
constexpr int kKillBeforeNextSaveMs = 150;
constexpr int kKillWindowMs = 400;
constexpr int kStartupKillOneIn = 5;
constexpr int kMaxStartupKillDelayMs = 2500;  // about the time to the home world's load

// What the reader must load from the files a kill left: a complete save not yet put in place
// first, then the current one, then the previous one; the first of them that is whole.
struct Expected {
  const char* file = nullptr;
  SaveFileView view;
};

Expected expectedLoad(const GameInstance& game, int64_t* newestWhole) {
  Expected chosen;
  *newestWhole = -1;
  for (const char* name : {"temporarysavefileready.bin", "state.bin", "state.back"}) {
    SaveFileView view = ReadSaveFileView(game.file(name));
    if (!view.whole) continue;
    *newestWhole = std::max(*newestWhole, view.counter);
    if (!chosen.file) chosen = Expected{name, view};
  }
  return chosen;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return lines;
}

// Waits for this run's log to hold n digest lines ("checksum has succeeded" or "has failed");
// false when they did not come in time or the run ended without them.
bool waitForDigestLines(GameInstance& game, size_t n, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (linesWith(game.log(), "checksum has ").size() >= n) return true;
    if (std::chrono::steady_clock::now() > deadline || game.waitExit(0) != GameInstance::kStillRunning)
      return linesWith(game.log(), "checksum has ").size() >= n;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Which file each restart loaded: kills inside a save's rotation show as loads of the ready file or
// of the previous save.
struct Loads {
  int ready = 0, current = 0, previous = 0, startupKills = 0;
};

// One folder's rounds; returns the first fault found, or "".
std::string runChain(int chain, int rounds, uint32_t seed, Loads* loads) {
  std::mt19937 random(seed);
  GameInstance game;
  game.write(testsupport::kDemoTunablesFile, "AutoSaveTime,1\n");  // the shortest time between saves
  int64_t lastSeen = -1;  // the newest save this test saw completed
  for (int round = 0; round < rounds; ++round) {
    const std::string where =
        "chain " + std::to_string(chain) + " (seed " + std::to_string(seed) + ") round " + std::to_string(round) + ": ";
    int64_t newestWhole = -1;
    const Expected expected = expectedLoad(game, &newestWhole);
    if (round > 0 && !expected.file) return where + "no whole save was left by the kill";
    if (expected.view.counter != newestWhole) return where + "the save to load is not the newest whole one";
    if (expected.view.counter < lastSeen)
      return where + "the newest whole save " + std::to_string(expected.view.counter) + " is older than save " +
             std::to_string(lastSeen) + ", seen complete before the kill";
    if (round > 0 && (expected.view.length("housesv12") <= 0 || expected.view.length("followersv9") <= 0))
      return where + "the save left holds an empty world";

    if (!game.start({}, 180)) return where + "the game did not start";
    // Some kills land while the game starts instead: while it reads, or puts a waiting save in place.
    if (expected.file && random() % kStartupKillOneIn == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % (kMaxStartupKillDelayMs + 1)));
      game.kill();
      ++loads->startupKills;
      continue;
    }
    if (expected.file) {
      const std::string file = expected.file;
      ++(file == "state.bin" ? loads->current : file == "state.back" ? loads->previous : loads->ready);
    }
    if (expected.file) {
      // The level start's read is the one that loads every chunk; the start-up read before it
      // restores the time chunk only.
      if (!game.waitFor("Loading key: NamesV1", 120000)) return where + "no save was loaded\n" + game.output() + game.log();
      // Its digest is checked at the end record, after the last chunk: on a loaded machine the
      // line may come well after the key above.
      if (!waitForDigestLines(game, 2, 60000)) return where + "the digest was not checked at both reads\n" + game.log();
      const std::string log = game.log();
      if (log.find("checksum has failed") != std::string::npos || log.find("is damaged") != std::string::npos)
        return where + "the load found a damaged save\n" + log;
      const std::vector<std::string> checks = linesWith(log, "checksum has succeeded: expected ");
      if (checks.size() < 2) return where + "the digest was not checked at both reads\n" + log;
      for (const std::string& line : checks)
        if (line.find(expected.view.digest) == std::string::npos)
          return where + "the game loaded another save than " + expected.file + " (" + expected.view.digest + "): " +
                 line;
      const std::vector<std::string> houses = linesWith(log, "Loading key: housesv12 size ");
      if (houses.empty() || houses.back().find("size 0 ") != std::string::npos)
        return where + "the loaded world has no abodes\n" + log;
    }

    // Wait for a save of this run to complete, then kill at a random instant of the saves after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int64_t completed = -1;
    while (completed <= expected.view.counter) {
      if (std::chrono::steady_clock::now() > deadline || game.waitExit(0) != GameInstance::kStillRunning)
        return where + "no save completed\n" + game.output() + game.log();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const SaveFileView current = ReadSaveFileView(game.file("state.bin"));
      if (current.whole) completed = current.counter;
    }
    lastSeen = completed;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(kSaveEveryMs - kKillBeforeNextSaveMs + random() % (kKillWindowMs + 1)));
    if (game.kill() != 128 + SIGKILL) return where + "the game had ended before the kill\n" + game.output();
  }
  return "";
}

void killAndRestart(int rounds) {
  std::vector<std::string> faults(kChains);
  std::vector<Loads> loads(kChains);
  std::vector<std::thread> chains;
  for (int c = 0; c < kChains; ++c)
    chains.emplace_back(
        [&, c] { faults[c] = runChain(c, (rounds + kChains - 1 - c) / kChains, 20261215u + c, &loads[c]); });
  for (std::thread& t : chains) t.join();
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
  Loads all;
  for (const Loads& l : loads) {
    all.ready += l.ready;
    all.current += l.current;
    all.previous += l.previous;
    all.startupKills += l.startupKills;
  }
  std::printf("restarts loaded: state.bin %d, a ready save put in place %d, state.back %d; %d kills while starting\n",
              all.current, all.ready, all.previous, all.startupKills);
}

// The sanitizer build boots several times slower; a quarter of the rounds there still kills inside
// every step of a save, and the release run makes the hundred.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultRounds = 25;
#else
constexpr int kDefaultRounds = 100;
#endif

TEST(SavesKill, AHundredKillsAtRandomInstantsEachRestartOnTheNewestWholeSave) { killAndRestart(kDefaultRounds); }

// The soak label runs this (ctest -L soak).
TEST(SavesKill, DISABLED_AThousandKillsAtRandomInstantsEachRestartOnTheNewestWholeSave) { killAndRestart(1000); }

}  // namespace
