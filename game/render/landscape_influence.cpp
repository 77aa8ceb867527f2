// The influence areas kept painted by the landscape: the local player's abodes, the level unlock
// claims and the map's influence sources (render/landscape_draw.h), and the influence test.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_gui.h"
#include "frame/seam_recorder.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "render/landscape_draw.h"
#include "render/landscape_jobs.h"
#include "terrain/data_chunk.h"
#include "terrain/influence_areas.h"

namespace {

// A source grows by a tenth of its target and keeps 92 % of its current radius each frame: about
// 8 % of the remaining distance, so the land re-shades over several frames.
constexpr float kSourceGrowTarget = 0.100000024f;
constexpr float kSourceGrowKeep = 0.91999996f;
constexpr float kAbodeRadiusBase = 3.0f;
constexpr int kNameChars = 32;

struct InfluenceEffectState {
  float countdown;
  bool force;
  bool sourcesReloaded;
  float sourceRadius[INFLUENCE_ROWS];
};
InfluenceEffectState gEffects;

void resetInfluenceEffects() {
  gEffects = InfluenceEffectState{};
  gEffects.countdown = INFLUENCE_EFFECT_PERIOD;
}
GAME_RESET_HOOK(InfluenceEffects, resetInfluenceEffects);

// Truncated toward zero; a coordinate far off the map (or not a number) dirties nothing.
float chunkCoordinate(float v) { return std::isfinite(v) ? std::trunc(v) : -1e9f; }

void dirtyAround(float x, float y, float radius) {
  DirtyChunksInRadius(chunkCoordinate(x), chunkCoordinate(y), chunkCoordinate(std::max(radius, 0.0f)));
}

bool updateAbodeAreas() {
  bool changed = TakeInfluenceMapDirty();
  if (!(InfluenceMapFromHouses > 0.0f)) return changed;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    if (AbodeOwner(a) != G->playerAllegiance) continue;
    const bool collecting = AbodeCollectsBelief(a);
    const bool flagged = TakeAbodeInfluenceChanged(a);
    if (!collecting && !flagged) continue;
    float radius = 2.0f * static_cast<float>(a->m_rank) * InfluenceRadiusMultiplier + kAbodeRadiusBase;
    if (collecting) {
      const float capacity = a->GetMaxStoredBelief();
      radius *= capacity > 0.0f ? a->building.m_belief / capacity : 0.0f;
    }
    const float x = AbodeBuildingX(a), y = AbodeBuildingY(a);
    if (SetInfluenceArea(AbodeId(a), x, y, radius, 1, 0)) changed = true;
    if (changed) dirtyAround(x, y, radius);
  }
  return changed;
}

void claimLevelUnlocks() {
  // A rank counts here once its tiny card was collected (announced): until then it has claimed
  // nothing, and the line would report every card that waits.
  const int32_t level = std::min({G->populationLevel, G->populationLevelAnnounced, 1000});  // saved levels are outside data
  char name[kNameChars];
  for (int32_t i = 1; i <= level; ++i) {
    std::snprintf(name, sizeof name, "PLAYER_LEVEL_%i", i);
    const uint32_t key = HashStringId(name);
    if (GetItemHeldCount(key) <= 0)
      LogPrint(LOG_VARNOK, "ERROR, found level that hasn't been leveled up (level: %i)! error code: 76732123.\n", i);
    ClaimUnlockItem(key);
  }
}

void updateMapSources(bool changed) {
  const InfluenceValueRow* rows = gBootTables.currentInfluence;
  if (!rows) return;
  if (gEffects.sourcesReloaded) {
    for (float& r : gEffects.sourceRadius) r = 0.0f;
    gEffects.sourcesReloaded = false;
  }
  int32_t end = 0;  // the closing entry
  while (end < INFLUENCE_ROWS && rows[end].radius > 0.0f) ++end;
  const int32_t players = std::max(G->playerCount, 1);
  for (int32_t i = std::max(G->localPlayer, 0); i < end; i += players) {
    const InfluenceValueRow& source = rows[i];
    if (!source.forceOn && !IsKeyUnlocked(source.unlock)) continue;
    const float old = gEffects.sourceRadius[i];
    const float grown = std::min(source.radius * kSourceGrowTarget + old * kSourceGrowKeep, source.radius);
    gEffects.sourceRadius[i] = grown;
    const uint64_t key = uint64_t{INFLUENCE_SOURCE_KEY_HIGH} << 32 | static_cast<uint32_t>(i);
    if (SetInfluenceArea(key, source.x, source.y, grown, 1, gEffects.force ? 1 : 0)) changed = true;
    if (changed) {
      LogPrint(LOG_TERRAIN_GEN, "Influence update causing effect chunk update %f,%f,%f", source.x, source.y, grown);
      dirtyAround(source.x, source.y, std::max(old, grown));
    }
  }
}

}  // namespace

bool IsInInfluence(int32_t x, int32_t y) {
  bool scripted = false;
  if (SeamOverride("IsInInfluence", &scripted, x, y)) return scripted;
  return DataChunkGet(LAYER_INFLUENCE, x, y) >= INFLUENCE_CLICKABLE_SCALE;
}

void UpdateInfluenceEffects() {
  SeamNote("UpdateInfluenceEffects");
  if (!G) return;
  const bool changed = updateAbodeAreas();

  gEffects.countdown -= GetFrameTime();
  if (gEffects.countdown < 0.0f) {
    gEffects.countdown = INFLUENCE_EFFECT_PERIOD;
    gEffects.force = true;
    claimLevelUnlocks();
  }

  if (!IsMenuBlockingWorld() && !(G->firstHouseCardCountdown > 0.0f)) updateMapSources(changed);
  gEffects.force = false;
}

void SetInfluenceEffectsRefresh(int32_t flag) {
  SeamNote("SetInfluenceEffectsRefresh", flag);
  gEffects.sourcesReloaded = flag != 0;
}

float GetInfluenceSourceRadius(int32_t index) {
  return index >= 0 && index < INFLUENCE_ROWS ? gEffects.sourceRadius[index] : 0.0f;
}
