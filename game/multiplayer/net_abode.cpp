// What the "House" receiver and senders do to a real abode: finding it by its building's network id,
// making it from a record, reading and writing the fields a record carries, and the abode
// operations a received change runs, held quiet so that the change is not sent back.
//
// The record's two resident counters are the building's two tallies: the resident total is the
// residents' count and the resident record counter the count of rivals inside, which is all a
// remote abode needs to play its fight (Abode::UpdateRemote).
//
// Each operation reports its call to a test's seam recorder.
#include "multiplayer/net_abode.h"

#include <algorithm>
#include <cmath>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "multiplayer/net_records.h"
#include "multiplayer/session.h"
#include "multiplayer/world_neighbours.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"

namespace {

int gQuietDepth = 0;

bool isSide(int32_t allegiance) { return allegiance == 0 || allegiance == 1; }

}  // namespace

QuietHouseScope::QuietHouseScope(bool hold) : hold_(hold) {
  if (hold_) ++gQuietDepth;
}
QuietHouseScope::~QuietHouseScope() {
  if (hold_) --gQuietDepth;
}
bool HouseSendsHeld() { return gQuietDepth > 0; }

bool NetHouseFitsAbode(const NetHouse& r, const char** why) {
  const char* reason = nullptr;
  if (!isSide(r.allegiance))
    reason = "allegiance is no side";
  else if (r.rank < 0 || r.rank > HOUSE_RANK_MAX)
    reason = "rank out of range";
  else if (r.state < ABODE_BUILDING || r.state > ABODE_ADDING_FLOOR)
    reason = "state out of range";
  else if (r.style < 0 || r.style > HOUSE_FLOORS_MAX)
    reason = "style out of range";
  else if (r.abodeFlag && r.rank < 1)
    reason = "a mudhut of rank 0";
  else if (!std::isfinite(r.z) || !std::isfinite(r.heading) || !std::isfinite(r.health))
    reason = "a number that is not one";
  if (why) *why = reason;
  return reason == nullptr;
}

Abode* FindAbodeByNetworkId(uint64_t id) {
  // 0 is the id of an abode that was never given one: it names none.
  if (!G || id == 0) return nullptr;
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    if (a->building.m_networkId == id) return a;
  return nullptr;
}

Abode* CreateAbodeFromNet(const NetHouse& r) {
  SeamNote("CreateAbodeFromNet");
  const char* why = nullptr;
  if (r.id == 0 || !NetHouseFitsAbode(r, &why)) {
    LogPrint(kSessionLogChannel, "[%i] House %s not made: %s", GetLocalPlayerNr(),
             FormatNetworkId(static_cast<uint32_t>(r.id), static_cast<uint32_t>(r.id >> 32)),
             why ? why : "no network id");
    return nullptr;
  }
  Abode* a = CreateAbode(r.x, r.y, r.z, r.heading, r.rank, r.allegiance, r.style, r.abodeFlag ? 1 : 0);
  if (!a) return nullptr;  // a full pool (or values Init refused, which it logs)
  a->building.m_networkId = r.id;
  a->building.m_Allegiance = r.allegiance;
  a->building.m_health = std::clamp(r.health, 0.0f, 1.0f);
  MarkPlotGridDirty(static_cast<int32_t>(r.x), static_cast<int32_t>(r.y));
  return a;
}

void ReadAbodeNet(const Abode* a, NetHouse* out) {
  if (!a || !out) return;
  const Building& b = a->building;
  out->id = b.m_networkId;
  out->allegiance = b.m_Allegiance;
  out->x = b.X();
  out->y = b.Y();
  out->z = b.Z();
  // An abode not drawn yet still holds the plot's marker instead of a heading; the wire's range
  // would clamp it into a wrong turn.
  out->heading = b.m_heading == BUILDING_HEADING_FROM_PLOT ? 0.0f : b.m_heading;
  out->rank = a->m_rank;
  out->removed = a->m_destroyed != 0;
  out->collapse = a->m_leaveRubble != 0;
  out->state = b.m_state;
  out->buildProgress = a->m_buildProgress;
  out->destructionProgress = a->m_collapseProgress;
  out->age = a->m_workTime;
  out->style = a->m_floors;
  out->abodeFlag = a->m_isMudhut != 0;
  out->health = b.m_health;
  out->destructionFlag = a->m_doomed != 0;
  out->residentTotal = static_cast<int32_t>(b.m_residents.count);
  out->residentRecord = static_cast<int32_t>(b.m_invaders.count);
  for (int k = 0; k < NET_RESIDENT_KINDS && k < TALLY_KINDS; ++k) {
    out->tally[k].count = static_cast<int32_t>(b.m_residents.perKind[k]);
    out->tally[k].lifeSum = b.m_residents.life[k];
  }
}

void WriteAbodeNet(Abode* a, const NetHouse& f) {
  if (!a) return;
  // The receiver writes back what it read with the record's changes; a record that no abode can
  // hold leaves the abode as it was.
  if (!isSide(f.allegiance) || f.state < ABODE_BUILDING || f.state > ABODE_ADDING_FLOOR || f.residentTotal < 0 ||
      f.residentRecord < 0 || !std::isfinite(f.health) || !std::isfinite(f.buildProgress) ||
      !std::isfinite(f.destructionProgress) || !std::isfinite(f.age)) {
    LogPrint(kSessionLogChannel, "[%i] House fields refused: side %i state %i residents %i", GetLocalPlayerNr(),
             f.allegiance, f.state, f.residentTotal);
    return;
  }
  Building& b = a->building;
  b.m_Allegiance = f.allegiance;
  a->m_leaveRubble = f.collapse ? 1 : 0;
  a->m_doomed = f.destructionFlag ? 1 : 0;
  a->m_destroyed = f.removed ? 1 : 0;
  b.m_health = std::clamp(f.health, 0.0f, 1.0f);
  b.m_state = f.state;
  a->m_buildProgress = std::max(f.buildProgress, 0.0f);
  a->m_collapseProgress = std::max(f.destructionProgress, 0.0f);
  a->m_workTime = std::max(f.age, 0.0f);
  for (int k = 0; k < NET_RESIDENT_KINDS && k < TALLY_KINDS; ++k) {
    b.m_residents.perKind[k] = static_cast<uint32_t>(std::max(f.tally[k].count, 0));
    const float life = f.tally[k].lifeSum;
    b.m_residents.life[k] = std::isfinite(life) && life > 0.0f ? life : 0.0f;
  }
  b.m_residents.count = static_cast<uint32_t>(f.residentTotal);
  b.m_invaders.count = static_cast<uint32_t>(f.residentRecord);
}

void AbodeStartCollapseFromNet(Abode* a, bool flag) {
  SeamNote("AbodeStartCollapseFromNet", flag);
  if (!a) return;
  // An abode the other player owns hears of its collapse from its owner; one that is ours (after a
  // side change it could not pay for) announces its own.
  QuietHouseScope quiet(!a->building.IsLocallyOwned());
  a->StartCollapse(flag ? 1 : 0);
}

void AbodeBeginCollapseFrom(Abode* a, float destructionProgress) {
  SeamNote("AbodeBeginCollapseFrom", destructionProgress);
  if (!a || !std::isfinite(destructionProgress)) return;
  QuietHouseScope quiet;
  a->StartDestruction(std::max(destructionProgress, 0.0f));
}

void AbodeStopStateEffect(Abode* a) {
  SeamNote("AbodeStopStateEffect");
  if (a) a->StopCollapseEffect();
}

void AbodeUpdateModel(Abode* a) {
  SeamNote("AbodeUpdateModel");
  if (a) a->UpdateModel();
}

void AbodeEnemyEnters(Abode* a, float life, int32_t followerKind) {
  SeamNote("AbodeEnemyEnters", life, followerKind);
  if (!a) return;
  QuietHouseScope quiet;
  a->EnemyEnters(life, followerKind);
}

void AbodeAddResident(Abode* a, float life, int32_t followerKind) {
  SeamNote("AbodeAddResident", life, followerKind);
  if (a) a->building.AddResident(life, followerKind);
}

void AbodeClearResidentRecord(Abode* a) {
  SeamNote("AbodeClearResidentRecord");
  if (a) a->building.m_invaders.Clear();
}

uint64_t BuildingNetworkId(const Building* building) { return building ? building->m_networkId : 0; }

void AbodeTakeDamageQuiet(Abode* a, float damage) {
  SeamNote("AbodeTakeDamageQuiet", damage);
  // As Building::TakeDamage, without passing the damage on: it came from the player it would go to.
  if (!a || !std::isfinite(damage) || damage < 0.0f) return;
  a->building.m_health = std::max(a->building.m_health - damage, 0.0f);
}
