#include "multiplayer/match_checkpoint.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/world.h"
#include "multiplayer/session.h"
#include "qxcrt/zyr_api.h"
#include "settlements/abode.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kSettingSize = 256;
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

struct CheckpointState {
  bool read;          // the setting has been looked at in this stretch of game mode 2
  int32_t every;      // seconds between lines; 0: off
  int64_t lastIndex;  // the multiple of `every` logged last
  bool armed;         // lastIndex holds a multiple of this stretch of game mode 2
};
constinit CheckpointState g_checkpoint{};

void reset() { g_checkpoint = CheckpointState{}; }
GAME_RESET_HOOK(MatchCheckpoint, reset);

uint64_t fnv(uint64_t h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// A well-mixed value of one abode, summed over the pool so the pool's order does not matter.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

uint64_t landChecksum() {
  uint64_t h = kFnvOffset;
  float row[VOXEL_MAP_SIDE];
  for (int32_t y = 0; y < VOXEL_MAP_SIDE; ++y) {
    ReadHeights(row, VOXEL_MAP_SIDE, 0, y, VOXEL_MAP_SIDE, 1);
    h = fnv(h, row, sizeof row);
  }
  return h;
}

void readSetting() {
  g_checkpoint.read = true;
  char text[kSettingSize] = {};
  if (zyrConfigGetString("ZYR", "CheckpointSeconds", text) != 0 || text[0] == '\0') return;
  char* end = nullptr;
  const long every = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || every <= 0 || every > 3600) {
    LogPrint(LOG_NETWORK, "CheckpointSeconds \"%s\" is not a whole number of seconds from 1 to 3600: no checkpoints",
             text);
    return;
  }
  g_checkpoint.every = static_cast<int32_t>(every);
  LogPrint(LOG_NETWORK, "Checkpoints every %i s of session time", g_checkpoint.every);
}

}  // namespace

void FormatMatchCheckpoint(int32_t second, char* out, size_t size) {
  uint64_t abodes = 0;
  int32_t count = 0;
  int32_t followers[2] = {0, 0};
  if (G) {
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
      const uint64_t owner = static_cast<uint32_t>(a->building.m_Allegiance);
      abodes += mix(a->building.m_networkId ^ mix(owner));
      ++count;
    }
    // The match check counts relative to the local side; the line names the sides themselves.
    const bool host = G->playerAllegiance == 0;
    followers[0] = host ? G->populationCount : G->enemyPopulationCount;
    followers[1] = host ? G->enemyPopulationCount : G->populationCount;
  }
  // The swamp's pools by their squares, in any order: both machines lay the same pools of a cast.
  uint64_t pools = 0;
  int32_t poolCount = 0;
  if (G) {
    for (const SwampPuddle* p = G->swampPuddles.First(); p; p = G->swampPuddles.Next(p)) {
      const auto cellX = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(p->x)));
      const auto cellY = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(p->y)));
      const auto side = static_cast<uint64_t>(static_cast<uint16_t>(p->size));
      pools += mix(cellX | cellY << 16 | side << 32);
      ++poolCount;
    }
  }
  std::snprintf(out, size,
                "Checkpoint %i land %016" PRIx64 " abodes %i %016" PRIx64 " followers %i %i swamps %i %016" PRIx64,
                second, landChecksum(), count, abodes, followers[0], followers[1], poolCount, pools);
}

void MatchCheckpointStep() {
  if (!G || G->gameMode != 2) {
    g_checkpoint = CheckpointState{};
    return;
  }
  if (!g_checkpoint.read) readSetting();
  if (g_checkpoint.every == 0) return;
  const double now = GetSessionTime();
  if (!(now >= 0.0 && now < 2e9)) return;
  const int64_t index = static_cast<int64_t>(now) / g_checkpoint.every;
  // The first frame only notes where it is: a line is written when a multiple is reached, so a
  // game that arrives later within a stretch does not log an earlier second than the other.
  const bool first = !g_checkpoint.armed;
  if (!first && index <= g_checkpoint.lastIndex) return;
  g_checkpoint.armed = true;
  g_checkpoint.lastIndex = index;
  // The first read of the whole map loads every block of it (seconds on the demo's map, a hundredth
  // of a second afterwards): done here, while the level starts, it stalls no frame of the match.
  if (first) {
    landChecksum();
    return;
  }
  char line[MATCH_CHECKPOINT_LINE_MAX];
  FormatMatchCheckpoint(static_cast<int32_t>(index * g_checkpoint.every), line, sizeof line);
  LogPrint(LOG_NETWORK, "%s", line);
}
