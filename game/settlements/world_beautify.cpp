// The beautify power and the water source: beauty painted under the stroke, blight cleared, fires
// put out, and the one water source that received events move.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/boot_results.h"
#include "frame/game_log.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "render/landscape_jobs.h"
#include "frame/world.h"
#include "gui/god_power_table.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "population/follower.h"
#include "settlements/abode.h"
#include "settlements/fire.h"
#include "settlements/tree_rock.h"
#include "settlements/wallet.h"
#include "settlements/world_actions.h"
#include "settlements/world_actions_state.h"
#include "terrain/data_chunk.h"
#include "terrain/dynamic_water.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kBeautyLayer = 1;
constexpr int32_t kBlightLayer = 2;
constexpr int32_t kSwampBlightLayer = 3;
constexpr float kWaterLevel = 19.0f;  // columns at or below it are under water
constexpr uint32_t kFireMask = 0x36F;
constexpr const char* kBeautifyScript = "VFX/Scripts/GOD_Beautify.txt";

bool aboveWater(int32_t x, int32_t y) { return GetVoxelHeight(x, y) > kWaterLevel; }

// An object that burns leaves the fire grid and its heat source goes.
template <typename T>
void putOut(T* object) {
  if (object->burnNode) RemoveFromFireGrid(object->burnNode);
  object->burnNode = nullptr;
  if (object->fireSource) FreeFireSource(object->fireSource);
  object->fireSource = nullptr;
}

void putOutAbode(Abode* a) {
  if (a->m_burnNode) RemoveFromFireGrid(a->m_burnNode);
  a->m_burnNode = nullptr;
  if (a->m_fireSource) FreeFireSource(a->m_fireSource);
  a->m_fireSource = nullptr;
}

void putOutBody(Follower* body) {
  if (!body->burnNode) return;
  // A drowning follower is beyond the blessing.
  if (body->action == ACTION_DROWN) return;
  if (body->agent && G && body->agent->allegiance == G->playerAllegiance) body->agent->RestoreLife();
  putOut(body);
}

// The largest rectangle side a stroke paints: a received rectangle is held to it.
int32_t largestSide() { return static_cast<int32_t>(2.0f * BEAUTIFY_RADIUS + 1.0f); }

// [lo, lo + n) held to the map and to at most max cells; false when nothing is left.
bool clipSpan(int32_t* lo, int32_t* n, int32_t max) {
  const int64_t start = std::max<int64_t>(*lo, 0);
  const int64_t end = std::min<int64_t>(int64_t{*lo} + *n, MAP_CELL_SIDE);
  if (end <= start) return false;
  *lo = static_cast<int32_t>(start);
  *n = static_cast<int32_t>(std::min<int64_t>(end - start, max));
  return true;
}

}  // namespace

bool BeautifyAtScreen(float x, float y) {
  float p[4];
  if (!G || !LandUnderScreen(x, y, p)) return false;
  WorldActionState& s = worldActions();
  const auto cx = static_cast<int32_t>(p[0]), cy = static_cast<int32_t>(p[1]);
  const auto r = static_cast<int32_t>(BEAUTIFY_RADIUS);
  const float side = 2.0f * BEAUTIFY_RADIUS;
  const auto whole = static_cast<int32_t>(side);
  float maxToSet = side * side;
  for (int32_t j = cx - r; j <= cx + r; ++j)
    for (int32_t i = cy - r; i <= cy + r; ++i)
      if (!aboveWater(j, i)) maxToSet -= 1.0f;
  const float alreadySet = DataChunkSumRect(kBeautyLayer, cx - r, cy - r, whole, whole);
  const float needToSet = std::max(maxToSet - alreadySet, 0.0f);
  LogPrint(LOG_VARNOK, "Beautifing maxToSet %f already set %f needToSet %f", static_cast<double>(maxToSet),
           static_cast<double>(alreadySet), static_cast<double>(needToSet));
  if (!TryUseBelief(needToSet * BELIEF_PER_BEAUTIFY, TRT_BEAUTIFY)) return false;
  s.beautifyThisFrame = 1;
  ApplyBeautify(cx - r, cy - r, whole, whole);
  if (IsMultiplayerGameRunning()) {
    NetGodPower use;
    use.cellX = cx - r;
    use.cellY = cy - r;
    use.valueC = whole;
    use.valueD = whole;
    SendGodPowerUse(GOD_POWER_BEAUTIFY, use);
  }
  LogPrint(LOG_VARNOK, "Beautifying at %i,%i", cx, cy);
  if (s.beautifyVfx < 0)
    s.beautifyVfx = GetSequencer().StartInstance(GetBootVfx(kBeautifyScript), p, nullptr);
  else
    GetSequencer().SetInstancePosition(s.beautifyVfx, p);
  if (!s.beautifySound) {
    s.beautifySound = SoundAllocGameObject();
    SoundPostEventOnObject(SOUND_BEAUTIFY_START, p, 0, s.beautifySound, 0);
  }
  return true;
}

void ApplyBeautify(int32_t x0, int32_t y0, int32_t w, int32_t h) {
  // Another player's event hands the rectangle in: off the map, or larger than any stroke
  // paints, it would reach past the grids or stall the frame.
  const int32_t largest = largestSide();
  if (!clipSpan(&x0, &w, largest) || !clipSpan(&y0, &h, largest)) {
    LogPrint(LOG_VARNOK, "Beautify refused: the rectangle lies off the map");
    return;
  }
  worldActions().beautifyThisFrame = 1;
  DataChunkClearRect(kBlightLayer, x0, y0, w, h);
  DataChunkClearRect(kSwampBlightLayer, x0, y0, w, h);
  DataChunkFillRectIf(kBeautyLayer, x0, y0, w, h, &aboveWater, 1.0f);
  const int32_t e = std::max(w, h) / 2 + 1;
  const auto fx = static_cast<float>(x0 - e), fy = static_cast<float>(y0 - e);
  DirtyChunksInRadius(fx, fy, static_cast<float>(e + 1));
  RefreshLandStatsNear(fx, fy, static_cast<float>(e));
  SpatialQueryResult* ring =
      SpatialQueryCircle(kFireMask, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(e), nullptr,
                         nullptr, 1);
  if (!ring) return;
  ring->previous->next = nullptr;
  for (SpatialQueryResult* node = ring; node; node = ReleaseSpatialQueryResult(node)) {
    PartitionEntry* entry = node->entry;
    if (!entry->owner) continue;
    switch (entry->type) {
      case PARTITION_ABODE: putOutAbode(static_cast<Abode*>(entry->owner)); break;
      case PARTITION_TREE: {
        auto* t = static_cast<TreeRock*>(entry->owner);
        // Its foliage grows back.
        t->ClearBurnTarget();
        putOut(t);
        break;
      }
      case PARTITION_ROCK: putOut(static_cast<TreeRock*>(entry->owner)); break;
      case PARTITION_FOLLOWER:
      case PARTITION_VILLAGER: putOutBody(static_cast<Follower*>(entry->owner)); break;
      default: break;
    }
  }
}

void UpdateBeautifyEffect() {
  WorldActionState& s = worldActions();
  if (!s.beautifyThisFrame && (s.beautifyVfx >= 0 || s.beautifySound)) StopBeautifyEffect();
  s.beautifyThisFrame = 0;
}

void StopBeautifyEffect() {
  WorldActionState& s = worldActions();
  if (s.beautifyVfx >= 0) GetSequencer().StopInstance(s.beautifyVfx);
  if (s.beautifySound) {
    SoundPostEventOnObject(SOUND_BEAUTIFY_STOP, nullptr, 0, s.beautifySound, 0);
    SoundFreeGameObject(s.beautifySound);
  }
  s.beautifyThisFrame = 0;
  s.beautifyVfx = -1;
  s.beautifySound = nullptr;
}

void SetDebugWaterSource(float x, float y, float headHeight) {
  // The other player's event hands these in: the cell must lie on the map before it is an index.
  const bool onMap = x >= 0.0f && x < MAP_CELL_SIDE && y >= 0.0f && y < MAP_CELL_SIDE;
  if (!onMap || !std::isfinite(headHeight) || headHeight < 0.0f) {
    LogPrint(LOG_TERRAIN, "Water source refused at %f,%f", static_cast<double>(x), static_cast<double>(y));
    return;
  }
  const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
  if (WaterSourceCount() > 0) {
    SetWaterSource(0, headHeight, cx, cy);
    return;
  }
  SetWaterCell(cx, cy, headHeight);
  AddWaterSource(headHeight, cx, cy);
}
