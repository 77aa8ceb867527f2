/*
 * Fills a level with its first followers and keeps the two population counts that decide whether
 * to do so. CountSpawnGroups has to run first, because spawning reads the group count it stores in
 * G. The counting functions only add to the totals, so walkers and abode occupants together make
 * up one count. Spawning depends on those totals being current, as it goes ahead only while the
 * own count is 0.
 */
#include "population/initial_followers.h"

#include "frame/seam_recorder.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "qxcrt/qxcrt.h"

namespace {

constexpr int32_t kCellMask = 0x3FF;
constexpr int32_t kCellYShift = 10;
constexpr int32_t kRandMask = 0x7FFF;

// The body's actions that keep a follower out of the walking count: an abode counts those it
// holds, and the dead are gone.
bool walking(const FollowerAgent& agent) {
  const int32_t action = agent.body.action;
  return !agent.releasePending && action != ACTION_BUILD_ABODE && action != ACTION_DEAD &&
         action != ACTION_AT_BUILDING;
}

// Maps a draw of 0 to -1 and one of 32767 to 1.
float randomOffset() { return static_cast<float>(qxcrt::rand()) / 32767.0f * 2.0f - 1.0f; }

void spawnGroup(int32_t group) {
  const PlayerStartList& cells = G->playerStarts[group];
  const int32_t count = cells.count < PLAYER_START_CELLS ? cells.count : PLAYER_START_CELLS;
  if (count <= 0) return;
  static const float kStill[3] = {0.0f, 0.0f, 0.0f};
  // The limit is a float, so a fraction rounds up: 2.5 spawns three.
  for (int32_t j = 0; static_cast<float>(j) < InitialFollowers; ++j) {
    // Scales a 15-bit draw to 0..count-1: with 4 cells, a draw of 20000 gives 80000 >> 15 = 2.
    const int32_t pick = static_cast<int32_t>((static_cast<int64_t>(qxcrt::rand() & kRandMask) * count) >> 15);
    const int32_t cell = cells.cells[pick];
    FollowerAgent* agent = G->followers.Allocate();
    if (!agent) continue;
    const auto cx = static_cast<float>(cell & kCellMask);
    // A cell value of 5130 is 5 * 1024 + 10, so x is 10 and y is 5.
    const auto cy = static_cast<float>((cell >> kCellYShift) & kCellMask);
    const float x = cx + randomOffset();
    const float y = cy + randomOffset();
    // The height is taken at the cell itself, not at the jittered point.
    agent->Init(x, y, GetLandHeight(cx, cy, 0), SPAWN_HEADING, group, kStill, KIND_NORMAL);
    agent->SetLife(InitialLife);
    agent->variant = static_cast<uint8_t>((qxcrt::rand() >> 14) & 1);
  }
}

}  // namespace

void SpawnInitialFollowers() {
  if (!G || G->populationCount != 0 || G->valueSet != 0) return;
  const int32_t groups = G->spawnGroupCount < MAX_PLAYERS ? G->spawnGroupCount : MAX_PLAYERS;
  if (groups <= 0 || G->playerStarts[0].count <= 0) return;
  for (int32_t group = 0; group < groups; ++group) spawnGroup(group);
}

// The frame's spawn step.
void SpawnFollowers() {
  SeamNote("SpawnFollowers");
  SpawnInitialFollowers();
}

void CountWalkingFollowers() {
  if (!G) return;
  const int32_t own = G->playerAllegiance;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    if (!walking(*a)) continue;
    ++(a->allegiance == own ? G->populationCount : G->enemyPopulationCount);
  }
}

void CountAbodeFollowers() {
  if (!G) return;
  const int32_t own = G->playerAllegiance;
  for (const Abode* abode = G->abodes.First(); abode; abode = G->abodes.Next(abode)) {
    const Building& b = abode->building;
    const auto residents = static_cast<int32_t>(b.m_residents.count);
    const auto invaders = static_cast<int32_t>(b.m_invaders.count);
    const bool ours = b.m_Allegiance == own;
    (ours ? G->populationCount : G->enemyPopulationCount) += residents;
    (ours ? G->enemyPopulationCount : G->populationCount) += invaders;
  }
}

void ReleaseAllFollowers() {
  if (!G) return;
  // Steps on from an agent just released, so Release must leave the pool's order readable.
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->Release();
}

void CountSpawnGroups() {
  if (!G) return;
  int32_t groups = 0;
  // Gaps count: with only lists 0 and 2 filled the result is 3, and spawnGroup skips the empty
  // one.
  for (int32_t i = 0; i < MAX_PLAYERS; ++i)
    if (G->playerStarts[i].count > 0) groups = i + 1;
  G->spawnGroupCount = groups;
}
