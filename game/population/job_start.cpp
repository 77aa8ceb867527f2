// The job start: the chosen job becomes the agent's job, balance row and target, and the body
// sets out for it. See population/job.h.
#include <cmath>

#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "online/player_data.h"
#include "population/follower.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "render/sound.h"

namespace {

// At and below this land height (world units) a point counts as under water for exploring and
// fleeing: level 19, the water line. Heights come as whole levels x 0.3 in floats, and level 19
// reads a hair above 5.7, so the test allows for that.
constexpr float kWaterHeight = 5.7f + 0.001f;
constexpr float kExploreHalfSide = 10.0f;
constexpr float kDisasterFlight = 4.0f;
constexpr float kMineStandOff = 0.05f;
constexpr float kSculptMoveThreshold2 = 0.4f;
constexpr float kWolfFlight = 3.0f;
constexpr float kWolfFlightTopSpeed = 0.4f;
constexpr float kBurningRunHalfSide = 5.0f;
constexpr uint32_t kSoundSeeWonder = 0xE3E58558u;
constexpr float kTwoPi = 6.28318530717959f;
constexpr int32_t kSpiralTries = 200;
constexpr float kSpiralMaxRadius = 3.0f;

// The unit vector from (fx, fy) to (tx, ty) into out; (0, 0) when the points coincide.
void unitFromTo(float fx, float fy, float tx, float ty, float* out) {
  const float dx = tx - fx, dy = ty - fy;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.0f) {
    out[0] = dx / length, out[1] = dy / length;
  } else {
    out[0] = out[1] = 0.0f;
  }
}

}  // namespace

void FollowerAgent::UpdateJob() {
  if (!G) return;
  // Every turn is noted, a remote agent's too: the rotation's tests count the turns by it.
  int32_t scripted = 0;
  if (SeamOverride("FollowerAgent::UpdateJob", &scripted, G->followers.IndexOf(this))) return;
  if (!IsLocallyOwned()) return;
  // The world has come alive once a follower's job runs: the sound moves to its second level state.
  PlayerDataState& playerData = GetPlayerData();
  if (playerData.worldStage < 1) playerData.worldStage = 1;
  switch (body.action) {
    case ACTION_DIE:
    case ACTION_DROWN:
    case ACTION_DEAD:
    case ACTION_AT_BUILDING:
    case ACTION_THROWN:
      return;
    default:
      break;
  }
  if (body.reactionState != 0 || job == JOB_FLEE_WOLF) return;

  float p[2] = {body.position[0], body.position[1]};
  void* o = nullptr;
  const int32_t chosen =
      kind == KIND_CHAMPION
          ? ChooseChampionTarget(this, body.position[0], body.position[1], body.position[2], job, allegiance, &o, p)
          : ChooseJob(body.position[0], body.position[1], body.level, kind, balanceRow, job, jobTarget[0],
                      jobTarget[1], p, &o, allegiance, this, 1.0f);

  const bool grouped = body.navGroup != NAV_GROUP_NONE;
  const bool totemUp = IsTotemUp(allegiance);
  const bool newTarget = Vec2Differs(p, jobTarget[0], jobTarget[1]) || job != chosen;
  // Heading into the totem's area from outside it, a follower keeps the totem run's row.
  auto totemRow = [&](int32_t own) { return totemUp && IsTargetNearTotem() && !IsNearTotem() ? ROW_TOTEM_FAR : own; };
  // A follower in a navigation group walks with its group, never on its own.
  auto walk = [&](int32_t code, float x, float y, float z = 0.0f, int32_t variant = 0) {
    if (!grouped) body.SetAction(code, x, y, z, variant);
  };
  auto keepBuildingAsIs = [&] {
    if (body.navAgent) body.navAgent->request |= NAV_REQUEST_BUILDING_AS_IS;
  };

  switch (chosen) {
    case JOB_EXPLORE: {
      if (job == JOB_EXPLORE || (balanceRow == ROW_TOTEM_FAR && totemUp)) break;
      jobTarget[0] = body.position[0] + RandomRange(-kExploreHalfSide, kExploreHalfSide);
      jobTarget[1] = body.position[1] + RandomRange(-kExploreHalfSide, kExploreHalfSide);
      const bool dry = GetLandHeight(jobTarget[0], jobTarget[1], 0) > kWaterHeight;
      if (grouped) break;
      if (dry && IsPointAllowed(jobTarget[0], jobTarget[1], ExploreAreaOutOfInfluence, allegiance, true)) {
        body.SetAction(ACTION_GO_TO, jobTarget[0], jobTarget[1], 0.0f);
        SetJob(JOB_EXPLORE, ROW_ORDINARY, 0.0f);
      } else {
        SetJob(JOB_IDLE, ROW_ORDINARY, 0.0f);
      }
      break;
    }
    case JOB_BUILD_ABODE:
    case JOB_REPAIR_ABODE:
    case JOB_ENTER_ABODE:
      if (!newTarget) break;
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      SetJob(chosen, totemRow(ROW_ORDINARY), 0.0f);
      if (chosen == JOB_ENTER_ABODE) {
        // Moving in is the one walk a group member takes on its own.
        body.SetAction(ACTION_HURRY_TO, jobTarget[0], jobTarget[1], 0.0f);
        keepBuildingAsIs();
      } else {
        walk(ACTION_HURRY_TO, jobTarget[0], jobTarget[1]);
      }
      break;
    case JOB_SETTLE_PLOT: {
      if (!newTarget) break;
      auto* plot = static_cast<Plot*>(o);
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      SetJob(JOB_SETTLE_PLOT, totemRow(ROW_ORDINARY), 0.0f);
      // Settlers stop at the plot's edge facing them, not on the centre where the abode will rise.
      float u[2];
      unitFromTo(jobTarget[0], jobTarget[1], body.position[0], body.position[1], u);
      const float half = plot ? static_cast<float>(plot->size) * 0.5f : 0.0f;
      walk(ACTION_HURRY_TO, jobTarget[0] + u[0] * half, jobTarget[1] + u[1] * half);
      // Counted from this frame on, so that the next choice this frame sees the plot as taken.
      if (plot) AddFollowerSettler(G->plots.IndexOf(plot));
      break;
    }
    case JOB_FIGHT_FOLLOWER: {
      auto* enemy = static_cast<FollowerAgent*>(o);
      if (!enemy || !(job != JOB_FIGHT_FOLLOWER || (!body.target && body.action != ACTION_POINT))) break;
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      if (!grouped) body.SetActionOnTarget(ACTION_ATTACK, &enemy->body);
      SetJob(JOB_FIGHT_FOLLOWER, totemRow(ROW_FIGHTING), 0.0f);
      break;
    }
    case JOB_CAPTURE_ABODE:
    case JOB_ATTACK_ABODE: {
      auto* abode = static_cast<Abode*>(o);
      if (!abode || !newTarget) break;
      ++abode->building.m_attackers;
      jobTarget[0] = abode->X(), jobTarget[1] = abode->Y();
      walk(chosen == JOB_CAPTURE_ABODE ? ACTION_HURRY_TO_PLAIN : ACTION_GO_TO_PLAIN, abode->X(), abode->Y(), abode->Z());
      SetJob(chosen, totemRow(ROW_FIGHTING), 0.0f);
      break;
    }
    case JOB_BURNING:
      if (job == JOB_BURNING) break;
      walk(ACTION_HURRY_TO, body.position[0] + RandomRange(-kBurningRunHalfSide, kBurningRunHalfSide),
           body.position[1] + RandomRange(-kBurningRunHalfSide, kBurningRunHalfSide), body.position[2]);
      SetJob(JOB_BURNING, ROW_BURNING, 0.0f);
      break;
    case JOB_BUILD_TEMPLE:
    case JOB_BUILD_STATUE:
      if (!newTarget) break;
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      if (chosen == JOB_BUILD_STATUE && G->musicState < 2) G->musicState = 1;
      SetJob(chosen, totemRow(ROW_ORDINARY), 0.0f);
      if (!grouped) {
        body.SetAction(ACTION_HURRY_TO, jobTarget[0], jobTarget[1], 0.0f);
        keepBuildingAsIs();
      }
      break;
    case JOB_GO_TO_TOTEM:
    case JOB_ARMAGEDDON: {
      if (!newTarget) break;
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      const bool totem = chosen == JOB_GO_TO_TOTEM;
      SetJob(chosen, totem ? ROW_TOTEM_FAR : ROW_ARMAGEDDON_FAR, RandomRange(0.2f, 0.3f));
      if (grouped) {
        SetNavGroupTarget(body.navGroup, 0, p[0], p[1], 0.0f);
        SetNavGroupJob(body.navGroup, chosen, totem ? NAV_GROUP_MODE_TOTEM_RUN : NAV_GROUP_MODE_GATHERING_RUN);
      } else {
        ExploreSpiral(p[0], p[1]);
        body.stateTimer = 0.0f;
      }
      break;
    }
    case JOB_SEE_TERRAIN_CHANGE: {
      const float dx = jobTarget[0] - p[0], dy = jobTarget[1] - p[1];
      if (!(dx * dx + dy * dy > kSculptMoveThreshold2)) break;
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      SetJob(JOB_SEE_TERRAIN_CHANGE, ROW_ORDINARY, 0.0f);
      if (grouped) {
        SetNavGroupTarget(body.navGroup, 0, p[0] + RandomRange(-1.0f, 1.0f), p[1] + RandomRange(-1.0f, 1.0f), 0.0f);
        SetNavGroupJob(body.navGroup, JOB_SEE_TERRAIN_CHANGE, NAV_GROUP_MODE_SCULPT_VISIT);
      } else {
        // Onlookers stop a little short of the spot.
        float u[2];
        unitFromTo(body.position[0], body.position[1], p[0], p[1], u);
        const float shortBy = RandomRange(0.5f, 1.0f);
        body.SetAction(ACTION_HURRY_TO, p[0] - u[0] * shortBy, p[1] - u[1] * shortBy, 0.0f);
      }
      break;
    }
    case JOB_FLEE_DISASTER: {
      if (job == JOB_FLEE_DISASTER) break;
      float u[2];
      unitFromTo(p[0], p[1], body.position[0], body.position[1], u);
      jobTarget[0] = body.position[0] + u[0] * kDisasterFlight;
      jobTarget[1] = body.position[1] + u[1] * kDisasterFlight;
      if (!(GetLandHeight(jobTarget[0], jobTarget[1], 0) > kWaterHeight)) {
        SetJob(JOB_IDLE, ROW_ORDINARY, 0.0f);
      } else {
        walk(ACTION_HURRY_TO, jobTarget[0], jobTarget[1], 0.0f, ANIM_VARIANT_BURNING);
        SetJob(JOB_FLEE_DISASTER, ROW_ORDINARY, 0.0f);
      }
      break;
    }
    case JOB_SEE_WONDER: {
      const float at[3] = {body.transform.tx, body.transform.ty, body.transform.tz};
      SoundPostEvent(kSoundSeeWonder, at, 0, SoundNextOneShotObject(), 0);
      // The object carries the wonder's kind: 0 is admired one way, every other kind another.
      const int32_t wonderKind = static_cast<int32_t>(reinterpret_cast<intptr_t>(o));
      if (body.reactionState == 0)
        body.StartReactionFacing(wonderKind == 0 ? 28u : 30u, p[0], p[1], body.position[2], 0.0f, 1.0f);
      break;
    }
    case JOB_VISIT_MARKED_OBJECT: {
      if (job == JOB_VISIT_MARKED_OBJECT) break;
      float u[2];
      unitFromTo(p[0], p[1], body.position[0], body.position[1], u);
      walk(ACTION_HURRY_TO, p[0] + u[0], p[1] + u[1]);
      SetJob(JOB_VISIT_MARKED_OBJECT, ROW_ORDINARY, 0.0f);
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      break;
    }
    case JOB_MINE: {
      if (job == JOB_MINE && !(totemUp && !IsTargetNearTotem())) break;
      float u[2];
      unitFromTo(p[0], p[1], body.position[0], body.position[1], u);
      walk(ACTION_GO_TO, p[0] + u[0] * kMineStandOff, p[1] + u[1] * kMineStandOff);
      jobTarget[0] = p[0], jobTarget[1] = p[1];
      SetJob(JOB_MINE, totemRow(ROW_MINING), 0.0f);
      break;
    }
    case JOB_SIT:
      if (job == JOB_SIT) break;
      if (!grouped) body.SetAction(ACTION_SIT, 0.0f, 0.0f, 0.0f, ANIM_VARIANT_TIRED);
      SetJob(JOB_SIT, ROW_SEATED, 0.0f);
      ++sitCount;
      break;
    default:
      // Keep the job (-1), and the codes nothing starts (9, 12, 13) or that wait for their own
      // end (lost, fleeing a wolf).
      break;
  }
  jobTimer = 0.0f;
}

void FollowerAgent::ExploreSpiral(float x, float y) {
  if (!G || allegiance < 0 || allegiance >= MAX_PLAYERS) return;
  PlayerTotem& s = G->totems[allegiance];
  float px = x, py = y;
  for (int32_t i = 0; i < kSpiralTries; ++i) {
    if (s.explorePhase < 1.0f) {
      s.explorePhase += 0.1f;
    } else {
      s.exploreAngleOffset += 0.05f;
      s.exploreRadius += 0.2f;
      s.explorePhase = 0.0f;
    }
    float turn = s.explorePhase + s.exploreAngleOffset;
    if (turn > 1.0f) turn -= 1.0f;
    const float angle = turn * kTwoPi;
    const float r = s.exploreRadius;
    if (r > kSpiralMaxRadius) s.exploreAngleOffset = s.explorePhase = s.exploreRadius = 0.0f;
    px = x + std::cos(angle) * r;
    py = y + std::sin(angle) * r;
    if (gNavMap.IsWalkable(px, py)) break;
  }
  explorePoint[0] = px, explorePoint[1] = py;
  body.SetAction(ACTION_RUN_TO_TOTEM, px, py, 0.0f);
}

void FollowerAgent::FleeFrom(float x, float y, float z) {
  const float dx = body.position[0] - x, dy = body.position[1] - y, dz = body.position[2] - z;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float s = length > 0.0f ? kWolfFlight / length : 0.0f;
  body.SetAction(ACTION_WANDER, body.position[0] + dx * s, body.position[1] + dy * s, body.position[2] + dz * s);
  job = JOB_FLEE_WOLF;
  baseSpeed = static_cast<float>(qxcrt::rand()) / 32767.0f * kWolfFlightTopSpeed;
  SetBalanceRow(ROW_ORDINARY);
  standTimer = followerFailedRouteStandPointTime;
}

void FollowerFleeFromWolf(FollowerAgent* agent, float x, float y, float z) {
  int32_t scripted = 0;
  if (SeamOverride("FollowerFleeFromWolf", &scripted, G ? G->followers.IndexOf(agent) : -1, x, y, z)) return;
  if (agent) agent->FleeFrom(x, y, z);
}
