// Outside bytes as a level's start files: the same bytes are read as player 1's start list and as
// the water-source file (and, from the second byte on, as player 2's list). Every list read must
// hold only cells on the map and no more than the file holds, every water source must lie on the
// map with a finite amount, and the lists of players without a file must stay as they were.
// StartFilesFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_terrain_start_files, replays as an ordinary test.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_on_files.h"
#include "terrain/level_start.h"

namespace {

testsupport::TempFolder* g_folder = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

void bindOnce() {
  if (g_folder) return;
  g_folder = harness::bindOnFiles();
  QxCrtStart();
  GameResetAll();
  check(WorldCreate());
}

void writeInput(const char* name, const uint8_t* data, size_t size) {
  const std::filesystem::path folder = std::filesystem::path(g_folder->path()) / "stream" / "fuzz";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void checkList(const PlayerStartList& list, size_t fileBytes) {
  check(list.count >= 0 && list.count <= PLAYER_START_CELLS);
  check(static_cast<size_t>(list.count) <= (fileBytes < 4 ? 0 : (fileBytes - 4) / 4));
  for (int32_t i = 0; i < list.count; ++i) check(list.cells[i] >= 0 && list.cells[i] < 1024 * 1024);
}

int startFilesFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  G->playerCount = 3;
  const PlayerStartList untouched{{1, 2, 3}, 3};
  G->playerStarts[2] = untouched;
  writeInput("p1start", data, size);
  writeInput("p2start", size ? data + 1 : data, size ? size - 1 : 0);
  writeInput("watersources", data, size);
  std::filesystem::remove(std::filesystem::path(g_folder->path()) / "stream" / "fuzz" / "p3start");

  check(LoadLevelStartDataFrom("stream/fuzz/"));
  checkList(G->playerStarts[0], size);
  checkList(G->playerStarts[1], size ? size - 1 : 0);
  check(std::memcmp(&G->playerStarts[2], &untouched, sizeof untouched) == 0);
  check(G->levelWaterSourceCount >= 0 && static_cast<size_t>(G->levelWaterSourceCount) <= (size < 4 ? 0 : (size - 4) / 12));
  for (int32_t i = 0; i < G->levelWaterSourceCount; ++i) {
    const LevelWaterSource& s = G->levelWaterSources[i];
    check(s.x >= 0 && s.x < 1024 && s.y >= 0 && s.y < 1024 && std::isfinite(s.amount) && s.reserved == 0);
  }
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return startFilesFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(StartFilesFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_terrain_start_files", startFilesFuzzOne), 0);
  WorldDestroy();
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
