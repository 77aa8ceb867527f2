// What a follower does when its walk ends: the job's work at the target (FollowerAgent::OnArrived),
// founding an abode on a plot, joining a temple's builders, and running on from a wolf.
//
// A target that is gone, full or no longer what the job wanted leaves the follower idle; the next
// job step then chooses again. Nothing here logs a missing target: arriving at one that another
// follower took first is the ordinary case when several head for the same place.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "level/names.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/follower_neighbours.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "population/wolf.h"
#include "qxcrt/qxcrt.h"
#include "render/sound.h"
#include "settlements/house_values.h"
#include "settlements/wallet.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kArrivalSearchRadius = 10.0f;  // how far from the body a settler or capturer looks
constexpr float kAbodeHeightAboveLand = 0.02f;
constexpr float kTerrainStep = 0.3f;
constexpr float kLostWanderRange = 7.0f;
constexpr float kWolfRunRange = 3.0f;
constexpr uint32_t kConvertColour = 0xC040FFu;
constexpr uint32_t kSoundTotemRouteFailed = 0x386A45B2u;
// A flag of the nav agent's request word: a lost follower keeps heading for its target rather than
// wandering.
constexpr uint32_t kNavRequestKeepTarget = 0x40000u;
constexpr int32_t kBattleConvertWinFirst = 5;  // "Rank 1 Convert Win"; each rank adds four values
constexpr int32_t kBattleRanks = 6;

float squared(float dx, float dy) { return dx * dx + dy * dy; }

// The belief the local player wins by converting an enemy abode of the rank: the rank's "Convert
// Win" value of the current value set (ranks past the table's sixth read the sixth).
float convertWinBelief(int32_t rank) {
  const int32_t set = G && G->valueSet >= 0 && G->valueSet < GAME_MODES ? G->valueSet : 0;
  const int32_t r = std::clamp(rank + 1, 1, kBattleRanks);
  return gBootTables.battleBelief[set][0].values[kBattleConvertWinFirst + (r - 1) * 4];
}

// Visits the owner of every partition entry of the mask within the radius; the ring of results is
// given back whatever the visitor does.
template <typename T, typename Visit>
void forEachNear(uint32_t mask, float x, float y, float radius, Visit visit) {
  SpatialQueryResult* ring = SpatialQueryCircle(mask, x, y, radius, nullptr, nullptr, 1);
  if (!ring) return;
  if (ring->previous) ring->previous->next = nullptr;
  for (SpatialQueryResult* n = ring; n; n = ReleaseSpatialQueryResult(n))
    if (n->entry && n->entry->owner) visit(static_cast<T*>(n->entry->owner));
}

Abode* abodeAt(const float* point) {
  void* record = nullptr;
  if (gNavMap.FindAbodeAt(point[0], point[1], 0.0f, &record) == 0) return nullptr;
  return static_cast<Abode*>(record);
}

}  // namespace

// ---- the arrival step ------------------------------------------------------------------------

namespace {

struct Arrival {
  FollowerAgent& agent;
  Follower& body;

  void idle() {
    agent.SetJob(JOB_IDLE, 0, 0.0f);
    body.SetAction(ACTION_IDLE);
  }
  void faceTarget() {
    body.FaceDirection(agent.jobTarget[0] - body.position[0], agent.jobTarget[1] - body.position[1],
                       -body.position[2]);
  }
  void facePoint(float x, float y, float z) {
    body.FaceDirection(x - body.position[0], y - body.position[1], z - body.position[2]);
  }
  void faceAbode(const Abode& a) { facePoint(a.X(), a.Y(), a.Z()); }

  void buildAbode() {
    Abode* a = abodeAt(agent.jobTarget);
    if (!a || a->State() != ABODE_BUILDING || a->Residents() >= a->GetHouseValues()->buildCapacity) return idle();
    a->building.AddResident(agent.life, agent.kind);
    agent.SetBalanceRow(ROW_WORKING);
    body.SetActionAtAbode(ACTION_BUILD_ABODE, a);
    faceAbode(*a);
  }

  void settlePlot() {
    Plot* best = nullptr;
    float bestD2 = 0.0f;
    forEachNear<Plot>(PARTITION_MASK_PLOTS, body.position[0], body.position[1], kArrivalSearchRadius, [&](Plot* p) {
      float cx, cy;
      p->GetCentre(&cx, &cy);
      const float d2 = squared(cx - agent.jobTarget[0], cy - agent.jobTarget[1]);
      const float reach = static_cast<float>(p->size) * 0.5f + 1.0f;
      if (d2 < reach * reach && (!best || d2 < bestD2)) best = p, bestD2 = d2;
    });
    if (!best) return idle();
    agent.FoundAbode(best);
  }

  void repairAbode() {
    Abode* a = abodeAt(agent.jobTarget);
    if (!a || a->building.m_health >= 1.0f || a->m_repairers >= a->GetHouseValues()->buildCapacity) return idle();
    agent.SetBalanceRow(ROW_WORKING);
    body.SetActionAtAbode(ACTION_WORK_ABODE, a);
    faceAbode(*a);
  }

  // The enemy abode the capturer was sent to: of other sides' abodes near the body, the one nearest
  // the target within its own half base size.
  Abode* captureTarget() {
    Abode* best = nullptr;
    float bestD2 = 0.0f;
    forEachNear<Abode>(PARTITION_MASK_ABODES, body.position[0], body.position[1], kArrivalSearchRadius,
                       [&](Abode* a) {
                         if (a->building.m_Allegiance == agent.allegiance) return;
                         const float d2 = squared(a->X() - agent.jobTarget[0], a->Y() - agent.jobTarget[1]);
                         const float half = static_cast<float>(a->GetHouseValues()->baseSize) * 0.5f;
                         if (d2 < half * half + 1.0f && (!best || d2 < bestD2)) best = a, bestD2 = d2;
                       });
    return best;
  }

  void captureAbode() {
    Abode* a = captureTarget();
    if (!a) return idle();
    a->building.m_attackers = std::max(0, a->building.m_attackers - 1);
    if (a->building.m_health > 0.0f) return idle();
    const HouseValuesRow* row = a->GetHouseValues();
    if (a->State() == ABODE_COMPLETE) {
      if (!a->CanAcceptInvader() && !(FollowerCanFightHouseOnTotem != 0.0f && IsTotemTarget(a))) return idle();
      a->EnemyEnters(agent.life, agent.kind);
      AssignNameFromFollowerToBuilding(&agent, a);
      agent.releasePending = 1;
      return;
    }
    if (G && a->building.m_Allegiance != G->playerAllegiance) {
      const float amount = convertWinBelief(a->m_rank);
      // A conversion the wallet refuses is no conversion: the ruin falls instead, and is not also
      // handed to the capturer's side.
      if (!ChangeBelief(amount, TRT_HOUSE_DESTROY)) {
        a->StartCollapse(1);
        return idle();
      }
      SpawnFloatingNumber(a->X(), a->Y(), a->Z() + 1.0f, 0.0f, static_cast<int32_t>(amount), kConvertColour);
    }
    if (row->conquerable == 0) {
      a->StartCollapse(1);
      return idle();
    }
    a->building.m_Allegiance = agent.allegiance;
    a->building.AddResident(agent.life, agent.kind);
    a->UpdateModel();
    agent.SetJob(JOB_BUILD_ABODE, ROW_WORKING, 0.0f);
    body.SetActionAtAbode(ACTION_BUILD_ABODE, a);
    SendHouseConvertRequest(a, agent.allegiance);
  }

  void buildTemple() {
    Temple* best = nullptr;
    float bestD2 = 0.0f;
    if (G)
      for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
        const float d2 = squared(t->X() - agent.jobTarget[0], t->Y() - agent.jobTarget[1]);
        const float reach = static_cast<float>(t->building.m_size) * 0.5f + 1.0f;
        if (d2 < reach * reach && (!best || d2 < bestD2)) best = t, bestD2 = d2;
      }
    agent.EnterTemple(best);
  }

  void worship(bool totem) {
    body.SetAction(ACTION_WORSHIP);
    const int32_t side = agent.allegiance;
    if (body.action == ACTION_WORSHIP && G && side >= 0 && side < MAX_PLAYERS) {
      const int32_t count = ++G->totems[side].worshippers;
      LogPrint(LOG_SOUND, "Increasing worship count to %d \n", count);
    }
    agent.SetBalanceRow(totem ? ROW_TOTEM_NEAR : ROW_ARMAGEDDON_NEAR);
    faceTarget();
  }

  void attackAbode() {
    Abode* a = abodeAt(agent.jobTarget);
    if (!a) return idle();
    a->building.m_attackers = std::max(0, a->building.m_attackers - 1);
    if (a->building.m_Allegiance == agent.allegiance || a->building.m_health <= 0.0f) return idle();
    body.SetActionAtAbode(ACTION_ATTACK_HOUSE, a);
  }

  void enterAbode() {
    Abode* a = abodeAt(agent.jobTarget);
    if (!a) return idle();
    const bool room = a->Residents() < a->GetHouseValues()->capacity;
    if (!room && !(FollowerCanEnterOwnAbodeOnTotem != 0.0f && IsTotemTarget(a))) return idle();
    a->building.AddResident(agent.life, agent.kind);
    AssignNameFromFollowerToBuilding(&agent, a);
    agent.releasePending = 1;
  }

  void arrived() {
    switch (agent.job) {
      case JOB_EXPLORE: agent.SetJob(JOB_IDLE, 0, 0.0f); return;
      case JOB_BUILD_ABODE: return buildAbode();
      case JOB_SETTLE_PLOT: return settlePlot();
      case JOB_REPAIR_ABODE: return repairAbode();
      case JOB_CAPTURE_ABODE: return captureAbode();
      case JOB_BUILD_TEMPLE:
      case JOB_BUILD_STATUE: return buildTemple();
      case JOB_GO_TO_TOTEM: return worship(true);
      case JOB_ARMAGEDDON: return worship(false);
      case JOB_SEE_TERRAIN_CHANGE:
        body.SetAction(ACTION_IDLE);
        faceTarget();
        return;
      case JOB_VISIT_MARKED_OBJECT:
        agent.SetJob(JOB_VISIT_MARKED_OBJECT, 0, 0.0f);
        body.SetAction(ACTION_DIG, agent.jobTarget[0], agent.jobTarget[1], 0.0f);
        return;
      case JOB_LOST: return idle();
      case JOB_FLEE_WOLF: return agent.KeepFleeingWolf();
      case JOB_MINE:
        body.SetAction(ACTION_MINE, agent.jobTarget[0], agent.jobTarget[1], 0.0f);
        agent.SetBalanceRow(ROW_MINING);
        return;
      case JOB_ATTACK_ABODE: return attackAbode();
      case JOB_ENTER_ABODE: return enterAbode();
      default:
        faceTarget();
        agent.SetJob(JOB_IDLE, 0, 0.0f);
        return;
    }
  }

  // Standing and pointing after a failed route: once the pointing time is up, a champion tries its
  // target again and never gives up; a totem or gathering runner tries its spiral point again;
  // anyone else is lost.
  void routeFailed(float dt) {
    if (agent.job == JOB_FLEE_WOLF) return agent.KeepFleeingWolf();
    if (agent.job == JOB_LOST) {
      if (agent.standTimer <= 0.0f) idle();
    } else if (agent.standTimer <= 0.0f) {
      if (agent.kind == KIND_CHAMPION) {
        agent.standTimer = followerFailedRouteStandPointTime;
        body.SetAction(ACTION_GO_TO, agent.jobTarget[0], agent.jobTarget[1], 0.0f);
      } else if (agent.job == JOB_GO_TO_TOTEM || agent.job == JOB_ARMAGEDDON) {
        SoundPostEventWithSwitch(agent.variant != 0, kSoundTotemRouteFailed, body.position, 0,
                                 SoundNextOneShotObject(), 0);
        agent.standTimer = followerFailedRouteStandPointTime;
        body.SetAction(ACTION_GO_TO, agent.explorePoint[0], agent.explorePoint[1], 0.0f);
      } else {
        agent.SetJob(JOB_LOST, 0, 0.0f);
        if (body.navAgent && (body.navAgent->request & kNavRequestKeepTarget))
          body.SetAction(ACTION_GO_TO, agent.jobTarget[0], agent.jobTarget[1], 0.0f);
        else
          body.SetAction(ACTION_GO_TO, body.position[0] + RandomRange(-kLostWanderRange, kLostWanderRange),
                         body.position[1] + RandomRange(-kLostWanderRange, kLostWanderRange), 0.0f);
      }
    }
    agent.standTimer -= dt;
  }
};

}  // namespace

void FollowerAgent::OnArrived(float dt) {
  // Every visit is noted: the rotation's tests tell by it which agents it reached; a test may also
  // script the visit away.
  int32_t scripted = 0;
  if (G && SeamOverride("FollowerAgent::OnArrived", &scripted, G->followers.IndexOf(this), dt)) return;
  if (body.navGroup != NAV_GROUP_NONE || body.reactionState != 0) return;
  Arrival arrival{*this, body};
  switch (body.action) {
    case ACTION_ARRIVED: return arrival.arrived();
    case ACTION_POINT: return arrival.routeFailed(dt);
    case ACTION_MINE_DONE:
      if (job == JOB_MINE) SetJob(JOB_IDLE, 0, 0.0f);
      return;
    case ACTION_NO_TARGET: return arrival.idle();
    default: return;
  }
}

// ---- founding, temples, wolves ---------------------------------------------------------------

void FollowerAgent::FoundAbode(Plot* plot) {
  if (!plot || !G || !IsLocallyOwned()) return;
  const int32_t rank = FindRankForSize(plot->size);
  // A plot no enabled rank fits holds no abode: the settler gives up rather than stand on it.
  if (rank == HOUSE_RANK_NONE) {
    SetJob(JOB_IDLE, 0, 0.0f);
    body.SetAction(ACTION_IDLE);
    return;
  }
  // A full pool leaves the settler on its plot until the next job step.
  if (G->abodes.activeCount >= G->abodes.capacity) return;
  float x, y;
  plot->GetCentre(&x, &y);
  x += plot->offsetX;
  y += plot->offsetY;
  const float z = GetLandHeight(x, y, 0) + kAbodeHeightAboveLand;
  // The first abode of a world faces as its plot does; later ones take a random quarter turn.
  float heading = plot->rotation;
  if (G->abodes.activeCount > 0) heading += static_cast<float>((qxcrt::rand() & 0x7FFF) >> 13) * (kPi / 2.0f);
  Abode* a = CreateAbode(x, y, z, heading, rank, allegiance, 0, IsMudhutRank(rank) ? 1 : 0);
  if (!a) return;

  char metric[64];
  std::snprintf(metric, sizeof metric, "gamelogic:house:created:level%i", static_cast<int32_t>(a->Z() / kTerrainStep));
  TrackMetric(metric, static_cast<float>(a->m_rank), 0);
  std::snprintf(metric, sizeof metric, "gamelogic:house:created:rank%i", a->m_rank);
  TrackMetric(metric, static_cast<float>(a->m_rank), 0);

  a->building.m_Allegiance = allegiance;
  a->building.AddResident(life, kind);
  a->building.m_networkId = NextNetworkObjectId();
  if (IsMultiplayerGameRunning()) SendHouseCreateEvent(a);

  ReleasePlot(plot);

  body.SetActionAtAbode(ACTION_BUILD_ABODE, a);
  body.FaceDirection(a->X() - body.position[0], a->Y() - body.position[1], a->Z() - body.position[2]);
  SetBalanceRow(ROW_WORKING);
}

void FollowerAgent::EnterTemple(Temple* temple) {
  const bool unbuilt = temple && temple->State() != TEMPLE_COMPLETE && temple->m_placed == 0;
  if (temple && (unbuilt || temple->building.m_health < 1.0f)) {
    if (unbuilt) temple->building.m_state = TEMPLE_BUILDING;
    temple->building.AddResident(life, kind);
    body.SetActionAtTemple(ACTION_BUILD_TEMPLE, temple);
    body.FaceDirection(temple->X() - body.position[0], temple->Y() - body.position[1],
                       temple->Z() - body.position[2]);
    SetBalanceRow(ROW_WORKING);
    return;
  }
  baseSpeed = 0.0f;
  job = JOB_IDLE;
  SetBalanceRow(0);
  standTimer = followerFailedRouteStandPointTime;
  body.SetAction(ACTION_IDLE);
}

void FollowerAgent::KeepFleeingWolf() {
  if (IsHuntedByWolf(this)) {
    body.SetAction(ACTION_WANDER, body.position[0] + RandomRange(-kWolfRunRange, kWolfRunRange),
                   body.position[1] + RandomRange(-kWolfRunRange, kWolfRunRange), 0.0f);
    return;
  }
  body.SetAction(ACTION_IDLE);
  baseSpeed = 0.0f;
  job = JOB_IDLE;
  SetBalanceRow(0);
  standTimer = followerFailedRouteStandPointTime;
}
