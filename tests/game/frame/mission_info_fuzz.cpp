// Outside text as a mission's "info.csv": the bytes are cut into lines for the info line handler of
// one map. Nothing may be written outside the map's record, its texts stay inside their fields and
// the other maps' records stay as they were.
// MissionInfoFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_frame_mission_info, replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/boot_data.h"
#include "frame/data_tables.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_on_files.h"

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

int missionInfoFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  const int mapIndex = 1 + static_cast<int>(size % (MAP_INFO_COUNT - 2));
  MapInfo& target = G->mapInfo[mapIndex];
  target = MapInfo{};
  const MapInfo before = G->mapInfo[mapIndex - 1];
  const MapInfo after = G->mapInfo[mapIndex + 1];
  G->currentTablesMap = mapIndex;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int index = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start) + "\n";
    MissionInfoLineHandler(index++, line.c_str());
    start = end + 1;
  }
  check(std::memchr(target.name, 0, sizeof target.name) != nullptr);
  check(std::memchr(target.mapPrefix, 0, sizeof target.mapPrefix) != nullptr);
  for (int d = 0; d < DIFFICULTY_COUNT; ++d)
    for (int r = 0; r < MISSION_REWARDS; ++r) check(target.rewards[d][r].kind >= 0 && target.rewards[d][r].kind < 7);
  check(std::memcmp(&before, &G->mapInfo[mapIndex - 1], sizeof before) == 0);
  check(std::memcmp(&after, &G->mapInfo[mapIndex + 1], sizeof after) == 0);
  // The handler keeps override lists and texts (KeepBlock, KeepTextCopy) until the game's state is
  // reset: kept, one input's blocks would stay for all the later ones and look to the fuzzer like a
  // leak. The record's lists point into them, so it goes first.
  target = MapInfo{};
  FreeKeptBlocks();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return missionInfoFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(MissionInfoFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_frame_mission_info", missionInfoFuzzOne), 0);
  WorldDestroy();
  GameResetAll();
  QxCrtStop();
  harness::unbindFromFiles(g_folder);
}
#endif
