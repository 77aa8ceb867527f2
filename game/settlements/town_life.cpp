/*
 * Puts up market stalls at abodes and sends villagers on walks between their door, the stalls and
 * home. Abode::UpdateTownLife opens stalls and lets villagers out; Abode::UpdateVillagers drives
 * each one through its states, frees those that are home and applies the scares. A villager's data
 * lies in the static g_town at a place computed from its abode and slot, so it is valid only while
 * that slot is allocated. G->villagerCount covers all abodes and must follow each villager let out
 * or released. The table row picked by UpdateVillageConfidence sets how many may be out, how far
 * they look for stalls and what scares them.
 */
#include "settlements/town_life.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/nav_map.h"
#include "population/wolf.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_heights.h"
#include "render/sound.h"
#include "settlements/abode.h"
#include "settlements/settlement.h"
#include "settlements/temple.h"
#include "settlements/unlocks.h"
#include "terrain/last_sculpt.h"

// Compared with the abode's m_workTime, as is the delay for sending villagers, so both count from
// the same clock.
AUTOREG(TimeToStartSettingUpMarketStalls, 5.0f);
AUTOREG(TimeToStartSendingVillagersToStalls, 5.0f);
AUTOREG(TimeToStandAtStallMin, 3.0f);
AUTOREG(TimeToStandAtStallMax, 8.0f);
AUTOREG(ChanceOfGoingBackHome, 0.5f);
AUTOREG(VillagerMinTimeStandDoorway, 1.0f);
AUTOREG(VillagerMaxTimeStandDoorway, 3.0f);
AUTOREG(VillagerSpeedMultiplier, 0.8f);
AUTOREG(ScaredVillagerSpeedMultiplier, 0.6f);
AUTOREG(VILLAGER_RUN_FROM_WOLF_DIST, 5.0f);

namespace {

constexpr char kTownLife[] = "TownLife";
constexpr int32_t kStallTypes = 3;
constexpr int32_t kCandidatesMax = 32;
// The highest value of a stall's queue counter: it runs 0 to 5 and the next pick sets it back to
// 0.
constexpr uint32_t kStallQueueWrap = 5;
constexpr float kSculptScareWindow = 5.0f;
constexpr float kTapScareWindow = 1.0f;
constexpr float kStepOutAhead = 1.7f;
constexpr float kStepOutAside = 1.1f;
constexpr float kVillagerLife = 100.0f;
constexpr int32_t kSoundCategory = 0;

// Path flags of the body's walk: which of the two via points it goes through.
constexpr int32_t kPathDirect = 0;
constexpr int32_t kPathViaFirst = 1;
constexpr int32_t kPathViaSecond = 2;
constexpr int32_t kPathViaBoth = 3;
constexpr int32_t kPathFromStall = 4;
constexpr int32_t kHurryVariant = 4;

// One place for every slot of every abode in the pool, so letting a villager out needs no
// allocation here beyond the abode's slot.
struct TownLifeState {
  Villager villagers[ABODE_POOL_SIZE * ABODE_OWN_POOL_SIZE];
};
TownLifeState g_town;

// The bodies' animation players are the only thing a villager owns; G and the partition are
// rebuilt with the next world, so nothing else is given back.
void resetModule() {
  for (Villager& v : g_town.villagers) {
    // The array is static and its bodies would otherwise live until the program ends. Destroying
    // and rebuilding each in place gives up what the body owns and returns all its fields to their
    // defaults.
    v.body.~Follower();
    new (&v.body) Follower();
    v.kind = 0;
    v.sex = 0;
    v.timer = v.standTime = 0;
    v.state = VILLAGER_TO_STALL;
    v.allegiance = 0;
    v.remove = 0;
    v.speed = 1.0f;
  }
}
GAME_RESET_HOOK(TownLife, resetModule);

// The clamp keeps the index inside the table whatever confidenceLevel holds; without a world, row
// 0 applies.
const VillageLifeRow& levelRow() {
  const int32_t i = G ? std::clamp(G->confidenceLevel, 0, VILLAGE_LIFE_ROWS - 1) : 0;
  return gBootTables.villageLife[i];
}

float unitRandom() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// Squared, so compare it with a squared radius.
float distance2(float ax, float ay, float bx, float by) {
  const float dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

bool fightAt(const Abode& a) { return a.building.m_ambientOn != 0; }

// The visitor must not free the slot it is given, because the loop steps on from that slot
// afterwards. That is why UpdateVillagers only sets remove here and frees in a later loop. Slots
// without a villager are passed over.
template <typename Visit>
void forEachVillager(Abode& a, Visit visit) {
  for (AbodeSlot* s = a.m_villagers.First(); s; s = a.m_villagers.Next(s))
    if (Villager* v = GetVillager(&a, s)) visit(*v);
}

void hurryHome(Abode& a, Villager& v, int32_t pathFlags) {
  v.body.SetAction(ACTION_HURRY_TO, a.X(), a.Y(), a.Z(), kHurryVariant, pathFlags, v.stallWalkPoint[0],
                   v.stallWalkPoint[1], v.stallWalkPoint[2]);
  v.state = VILLAGER_SCARED_HOME;
}

// Leaves the state to the caller, unlike hurryHome, because a villager returning from the door
// gets another state than one returning from a stall.
void walkHome(Abode& a, Villager& v, int32_t pathFlags) {
  v.body.SetAction(ACTION_GO_TO, a.X(), a.Y(), a.Z(), 0, pathFlags, v.stallWalkPoint[0], v.stallWalkPoint[1],
                   v.stallWalkPoint[2]);
}

// Kept because the later walk home or to another stall needs the walk point, and the villager
// turns towards the stall point on arrival.
void storeStall(Villager& v, const CQxVec3& walk, const CQxVec3& stall) {
  v.stallWalkPoint[0] = walk.x, v.stallWalkPoint[1] = walk.y, v.stallWalkPoint[2] = walk.z;
  v.stallPoint[0] = stall.x, v.stallPoint[1] = stall.y, v.stallPoint[2] = stall.z;
}

}  // namespace

// ---- queries ----

void UpdateVillageConfidence(float) {
  if (!G) return;
  int32_t level = 0;
  for (int32_t row = 1; row < VILLAGE_LIFE_ROWS; ++row) {
    const uint32_t key = gBootTables.villageLife[row].unlock;
    // The first row without a key or with a locked one ends the climb: with rows 1, 2 and 4
    // unlocked but 3 locked, the level is 2.
    if (key == 0 || !IsKeyUnlocked(key)) break;
    level = row;
  }
  G->confidenceLevel = level;
}

bool IsWolfNear(float x, float y) {
  if (!G) return false;
  const float r2 = VILLAGER_RUN_FROM_WOLF_DIST * VILLAGER_RUN_FROM_WOLF_DIST;
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w))
    if (distance2(w->position[0], w->position[1], x, y) <= r2) return true;
  return false;
}

Villager* GetVillager(const Abode* abode, const AbodeSlot* slot) {
  if (!G || !abode || !slot) return nullptr;
  const int32_t a = G->abodes.IndexOf(abode), s = abode->m_villagers.IndexOf(slot);
  // A negative index means the abode or slot is not from its pool; the upper bound keeps the
  // result inside this abode's share of the array.
  if (a < 0 || s < 0 || s >= ABODE_OWN_POOL_SIZE) return nullptr;
  return &g_town.villagers[a * ABODE_OWN_POOL_SIZE + s];
}

float VillagerSpeed(const Villager* villager) { return villager ? villager->speed : 1.0f; }
int32_t VillagerSex(const Villager* villager) { return villager ? villager->sex : 0; }

// Gathers every building that can be visited, picks one at random and lets it choose the stall.
// Queue is where the villager will stand, stallWalk the point it passes on the way and stall what
// it faces. On false the outputs are not to be used.
bool PickMarketTarget(Abode* abode, CQxVec3* queue, CQxVec3* stallWalk, CQxVec3* stall) {
  if (!abode || !G) return false;
  const Settlement* settlement = GetSettlement(abode->m_settlement);
  Building* candidates[kCandidatesMax];  // abodes, then the settlement's temple
  int32_t count = 0;
  SpatialQueryResult* ring =
      SpatialQueryCircle(PARTITION_MASK_ABODES, abode->X(), abode->Y(), levelRow().searchRadius, nullptr, nullptr, 1);
  if (ring) {
    // The result is a ring. Cutting the link back to its head gives the loop an end; otherwise it
    // would walk into nodes it has already released.
    if (ring->previous) ring->previous->next = nullptr;
    for (SpatialQueryResult* n = ring; n; n = ReleaseSpatialQueryResult(n)) {
      auto* other = n->entry ? static_cast<Abode*>(n->entry->owner) : nullptr;
      // A full list skips instead of breaking, because the loop step also releases each node and
      // the rest must still be given back.
      if (!other || other == abode || count >= kCandidatesMax) continue;
      // An abode without a settlement has no roads to test, so distance alone decides there.
      if (settlement && !settlement->HasRoadTo(other)) continue;
      if (other->building.m_stallMask == 0) continue;
      candidates[count++] = &other->building;
    }
  }
  if (settlement && settlement->temple && settlement->temple->building.m_stallMask != 0 && count < kCandidatesMax)
    candidates[count++] = &settlement->temple->building;
  if (count == 0) return false;
  Building& b = *candidates[RandomIntRange(0, count)];
  int32_t slot = -1;
  if (!b.PickMarketTarget(queue, &slot) || slot < 0 || slot >= BUILDING_STALL_SLOTS) return false;
  // Each slot owns two consecutive market points and the first is the stall: slot 3 uses entry 6.
  const float* first = b.m_marketPoints[2 * slot];
  *stall = b.TransformPoint(first[0], first[1], first[2]);
  *stallWalk = CQxVec3{b.m_stallWalkX[slot], b.m_stallWalkY[slot], 0};
  // Advanced when the target is picked, not on arrival. A counter at 4 goes to 5, and the next
  // pick takes it to 6 and so back to 0.
  if (++b.m_stallQueue[slot] > kStallQueueWrap) b.m_stallQueue[slot] = 0;
  return true;
}

// Sends the abode's villagers home if the event is younger than window seconds and the abode, not
// the villager, lies within radius. With a window of 5, an event at 12 s still scares at 16.9 s
// but no longer at 17 s.
void ScareVillagers(Abode* abode, float eventTime, float window, float x, float y, float radius) {
  if (!abode) return;
  // Nothing scares a village before the god has touched the land in this level.
  if (!(GetGameTime() - eventTime < window) || !(GetLastSculptTime() > 0.0f)) return;
  if (!(distance2(x, y, abode->X(), abode->Y()) < radius * radius)) return;
  forEachVillager(*abode, [&](Villager& v) {
    // The event stays fresh for many frames, so without this the walk and the cry would start
    // again in each of them.
    if (v.state == VILLAGER_SCARED_HOME) return;
    v.body.SetAction(ACTION_HURRY_TO, abode->X(), abode->Y(), abode->Z(), kHurryVariant, kPathDirect);
    SoundPostEvent(SOUND_VILLAGER_SCARED, v.body.position, kSoundCategory, SOUND_ONESHOT_OBJECT, 0);
    v.state = VILLAGER_SCARED_HOME;
  });
}

// ---- the abode's steps ----

void Abode::UpdateTownLife(float dt) {
  if (IsUnlockPendingByName(kTownLife) || m_settlement == -1 || !G) return;
  Building& b = building;
  // 1. Stalls.
  m_stallTimer += dt;
  if (m_workTime > TimeToStartSettingUpMarketStalls) {
    // An interval of 0 means none has been drawn yet.
    if (m_stallInterval == 0.0f) m_stallInterval = RandomRange(TimeBetweenMarketStallsMin, TimeBetweenMarketStallsMax);
    const int32_t pairs = std::clamp(b.m_marketPairCount, 0, BUILDING_MARKET_POINTS / 2);
    const float key[2] = {X(), Y()};
    // Hashed from the abode's position, so the limit is the same each frame without being stored.
    // A fresh random number here would sooner or later let every abode fill up.
    const int32_t limit = HashRandomInt(key, 1, 0, pairs + 1);
    if (m_stallTimer > m_stallInterval && CountBits(b.m_stallMask) < limit) {
      m_stallInterval = RandomRange(TimeBetweenMarketStallsMin, TimeBetweenMarketStallsMax);
      int32_t free[BUILDING_MARKET_POINTS / 2];
      int32_t count = 0;
      // Collects the pairs whose bit is clear: with 4 pairs and mask 0101 the free ones are 1 and
      // 3.
      for (int32_t k = 0; k < pairs; ++k)
        if (!((b.m_stallMask >> k) & 1u)) free[count++] = k;
      if (count > 0) {
        const int32_t pair = free[RandomIntRange(0, count)];
        b.m_stallMask |= 1u << pair;
        b.m_stallType[pair] = RandomIntRange(0, kStallTypes);
      }
      m_stallTimer = 0;
    }
  }
  // 2. Villagers.
  if (!(m_workTime > TimeToStartSendingVillagersToStalls) || !IsInFocusArea(X(), Y())) return;
  m_villagerTimer += dt;
  const VillageLifeRow& row = levelRow();
  // The interval drawn for stalls also paces the villagers. No more may be out than live in the
  // abode, and the row's limit holds for all abodes together.
  if (!(m_villagerTimer > m_stallInterval) || m_villagers.activeCount >= Residents() ||
      G->villagerCount >= row.maxVillagers)
    return;
  const float sculptTime = GetLastSculptTime();
  // The same window and radius with which UpdateVillagers scares them, so nobody steps out only to
  // be sent straight back in.
  if (sculptTime > 0.0f && GetGameTime() - sculptTime < kSculptScareWindow) {
    float at[2];
    GetLastSculptPos(at);
    if (distance2(at[0], at[1], X(), Y()) < row.sculptScareRadius * row.sculptScareRadius) return;
  }
  // One villager at a time may use the doorstep; those walking to a stall or standing at one do
  // not block the next.
  bool atDoor = false;
  forEachVillager(*this, [&](const Villager& v) {
    atDoor |= v.state == VILLAGER_HOME_FROM_DOOR || v.state == VILLAGER_STEP_OUT || v.state == VILLAGER_AT_DOOR;
  });
  if (atDoor) return;
  if (fightAt(*this) || (b.m_Allegiance == G->playerAllegiance && IsTotemTarget(this))) return;
  const CQxVec3 door = b.GetDoorPoint();
  if (IsWolfNear(door.x, door.y)) return;
  AbodeSlot* slot = m_villagers.Allocate();
  Villager* v = GetVillager(this, slot);
  // A slot without a villager record is handed back at once, or it would stay taken with nobody to
  // walk home and free it.
  if (!v) {
    if (slot) m_villagers.Free(slot);
    return;
  }
  v->body.Init(door.x, door.y, door.z, NAV_KIND_VILLAGER, 0.0f, PARTITION_VILLAGER, 0, 0, 0);
  v->body.villager = v;
  v->body.agent = nullptr;
  v->remove = 0;
  v->allegiance = b.m_Allegiance;
  m_villagerTimer = 0;
  // Paired with the decrement in UpdateVillagers or ReleaseVillagers, whichever frees this slot.
  ++G->villagerCount;
  b.PickResidentKind(&v->kind, &v->sex);

  CQxVec3 queue, walk, stall;
  if (PickMarketTarget(this, &queue, &walk, &stall)) {
    v->body.SetAction(ACTION_GO_TO, queue.x, queue.y, queue.z, 0, kPathViaBoth, door.x, door.y, door.z, walk.x,
                      walk.y, walk.z);
    // How long it will stand pointing if the route fails, before it turns home.
    v->timer = RandomRange(1.0f, 3.0f);
    storeStall(*v, walk, stall);
    v->state = VILLAGER_TO_STALL;
    v->speed = VillagerSpeedMultiplier;
    return;
  }
  // No stall: a step out in front of the door.
  float e[2] = {b.m_entryX - door.x, b.m_entryY - door.y};
  const float l = std::sqrt(e[0] * e[0] + e[1] * e[1]);
  // If the entry lies exactly on the door, the direction stays zero and the target is the door
  // itself.
  if (l > 0.0f) e[0] /= l, e[1] /= l;
  // The direction turned a quarter to the side. For an entry straight along +y, e = (0, 1) and f =
  // (1, 0), so the villager stops at door + (1.1, 1.7).
  const float f[2] = {e[1], -e[0]};
  v->body.SetAction(ACTION_GO_TO, door.x + kStepOutAhead * e[0] + kStepOutAside * f[0],
                    door.y + kStepOutAhead * e[1] + kStepOutAside * f[1], door.z, 0, kPathViaFirst);
  v->state = VILLAGER_STEP_OUT;
  v->timer = RandomRange(1.0f, 3.0f);
  v->speed = ScaredVillagerSpeedMultiplier;
  // Starts below zero to hold back the next villager: with a timer of 2 it begins at -4 and needs
  // 4 seconds more than the interval.
  m_villagerTimer -= v->timer + 2.0f;
}

// Works in three steps: every villager acts and moves, those marked for removal are freed, then
// recent events scare the ones that remain.
void Abode::UpdateVillagers(float dt) {
  if (!G) return;
  forEachVillager(*this, [&](Villager& v) {
    Follower& body = v.body;
    // Outside the focus area a villager is dropped on the spot instead of walking home, and its
    // body is not updated again.
    if (!IsInFocusArea(body.position[0], body.position[1])) {
      v.remove = 1;
      return;
    }
    // Checked before the arrival handling, so danger overrides whatever the villager would have
    // done next. One already hurrying home is left alone, or its walk would restart each frame.
    if (v.state != VILLAGER_SCARED_HOME &&
        (IsWolfNear(body.position[0], body.position[1]) || fightAt(*this) || m_burnNode))
      hurryHome(*this, v, v.state == VILLAGER_AT_STALL ? kPathViaSecond : kPathDirect);

    if (body.action == ACTION_ARRIVED) {
      switch (v.state) {
        case VILLAGER_TO_STALL:
          // At the stall the timer counts up from 0 towards standTime, while on a failed route it
          // counts down.
          v.timer = 0;
          v.state = VILLAGER_AT_STALL;
          body.SetAction(ACTION_IDLE);
          v.standTime = RandomRange(TimeToStandAtStallMin, TimeToStandAtStallMax);
          body.FaceDirection(v.stallPoint[0] - body.position[0], v.stallPoint[1] - body.position[1], 0);
          break;
        case VILLAGER_SCARED_HOME:
        case VILLAGER_HOME:
        case VILLAGER_HOME_FROM_DOOR:
          // Only a mark: the body is still updated this frame and the slot is freed in the loop
          // below.
          v.remove = 1;  // home
          break;
        case VILLAGER_STEP_OUT:
          v.state = VILLAGER_AT_DOOR;
          body.SetAction(ACTION_IDLE);
          v.standTime = RandomRange(VillagerMinTimeStandDoorway, VillagerMaxTimeStandDoorway);
          break;
        default:
          break;
      }
    } else if (body.action == ACTION_POINT) {
      // Its route failed: it stands pointing until the timer runs out.
      if (v.timer <= 0.0f) {
        // The new timer of 1 to 3 seconds is for this walk: should the route home fail too, the
        // villager waits that long before trying again.
        walkHome(*this, v, kPathDirect);
        v.state = VILLAGER_HOME;
        v.timer = 1.0f + 2.0f * unitRandom();
      }
      v.timer -= dt;
    } else if (v.state == VILLAGER_AT_STALL) {
      v.timer += dt;
      if (v.timer > v.standTime) {
        CQxVec3 queue, walk, stall;
        // The roll decides whether it tries another stall; if it fails, or no stall is found, the
        // villager goes home. The roll comes first because a successful pick also advances that
        // stall's queue counter.
        if (unitRandom() < ChanceOfGoingBackHome && PickMarketTarget(this, &queue, &walk, &stall)) {
          body.SetAction(ACTION_GO_TO, queue.x, queue.y, queue.z, 0, kPathFromStall, v.stallWalkPoint[0],
                         v.stallWalkPoint[1], v.stallWalkPoint[2], walk.x, walk.y, walk.z);
          v.timer = RandomRange(1.0f, 3.0f);
          // Must follow SetAction, which still passes the old walk point as the way out of the
          // stall being left.
          storeStall(v, walk, stall);
          v.state = VILLAGER_TO_STALL;
        } else {
          walkHome(*this, v, kPathViaSecond);
          v.state = VILLAGER_HOME;
        }
      }
    } else if (v.state == VILLAGER_AT_DOOR) {
      if (v.standTime > 0.0f) {
        // At the door standTime itself is counted down, unlike at the stall, where it stays fixed
        // and the timer runs up to it.
        v.standTime -= dt;
      } else {
        walkHome(*this, v, kPathDirect);
        v.state = VILLAGER_HOME_FROM_DOOR;
        v.timer = 1.0f + 2.0f * unitRandom();
      }
    }
    float lifeChange = 0;
    // Runs after the decisions, so a walk chosen above starts this very frame. The life change is
    // not used: a villager's life is passed in as a constant.
    body.Update(dt, kVillagerLife, v.allegiance, &lifeChange, true);
  });

  for (AbodeSlot* s = m_villagers.First(); s;) {
    Villager* v = GetVillager(this, s);
    if (!v || !v->remove) {
      s = m_villagers.Next(s);
      continue;
    }
    // The body is released while the slot still identifies it, and remove is cleared because the
    // next villager in this slot uses the same record.
    v->body.Release();
    v->remove = 0;
    // Free hands back the slot to go on with, so Next must not be called on the freed one.
    s = m_villagers.Free(s);
    G->villagerCount = std::max(G->villagerCount - 1, 0);
  }

  const VillageLifeRow& row = levelRow();
  float at[2];
  GetLastSculptPos(at);
  // Called every frame; ScareVillagers itself drops events that are too old or too far away.
  // Sculpting counts for 5 seconds, a belief or tree tap for 1.
  ScareVillagers(this, GetLastSculptTime(), kSculptScareWindow, at[0], at[1], row.sculptScareRadius);
  ScareVillagers(this, G->lastBeliefCollectTime, kTapScareWindow, G->lastBeliefCollectPos[0],
                 G->lastBeliefCollectPos[1], row.beliefScareRadius);
  ScareVillagers(this, G->lastTreeTapTime, kTapScareWindow, G->lastTreeTapPos[0], G->lastTreeTapPos[1],
                 row.treeScareRadius);
}

// Empties the list at once, wherever the villagers are. A slot without a villager is freed as
// well, whereas UpdateVillagers leaves it in the list.
void Abode::ReleaseVillagers() {
  for (AbodeSlot* s = m_villagers.First(); s;) {
    if (Villager* v = GetVillager(this, s)) {
      v->body.Release();
      v->remove = 0;
      if (G) G->villagerCount = std::max(G->villagerCount - 1, 0);
    }
    s = m_villagers.Free(s);
  }
}
