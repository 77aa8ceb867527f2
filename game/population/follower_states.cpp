// The body's busier states: digging with the shared gem timer, fights, punches and the champion's
// ground blow, house attacks, the squash and the throw, and the belief a kill or a destroyed abode
// pays. Thrown bodies and squashes step per frame, so they fly and flatten by the frame rate, as
// they always have.
#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "anim/anim_player.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/sequencer.h"
#include "frame/svc_world_draw.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "gui/god_power_table.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/follower_neighbours.h"
#include "render/landscape_jobs.h"
#include "settlements/wallet.h"
#include "terrain/data_chunk.h"

// StepState in follower_update.cpp calls these steps once a frame, and they pick the next state
// through SetMoveState. A swing pairs PlayOnce, which reports the end of its slot, with an impact
// that waits for a point on the animation's clock; hitDealt holds it to one impact and has to be
// cleared before the next swing. Life is lost directly through SetLife or through the caller's
// lifeChange, and killedBy remembers who gets the credit until AwardKillBelief reads it. Thrown
// bodies go from Launch through StepFlying to the landing, with stateTimer carrying the launch
// speed.
AUTOREG(FOLLOWER_MINE_REMOVE_GEM_RATE, 0.01f);
// Both mining rates apply per finished swing, not per second: a cell holding 0.5 gems lasts about
// 50 swings.
AUTOREG(FOLLOWER_MINE_ADD_BLIGHTED_RATE, 0.01f);
AUTOREG(FOLLOWER_MINE_GEM_APPEAR_TIME, 20.0f);
AUTOREG(ChampionDamageMultiplier, 100.0f);
AUTOREG(ChampionDamageRadius, 0.4f);
AUTOREG(ChampionHitEffectMultiplier, 5.0f);
// Punch damage is negative because LandBlow adds it to the victim's life: 50 becomes 30 after a
// follower's punch.
AUTOREG(damagePerPunch, -20.0f);
AUTOREG(championDamagePerPunch, -40.0f);
// The two house-hit health changes are charged to the puncher, not to the building, so every blow
// that lands on a house wears its attacker down.
AUTOREG(ChampionHealthChangePerHouseHit, -10.0f);
AUTOREG(FollowerHealthChangePerHouseHit, -1.0f);
AUTOREG(ChampionBuildingDamagePerHit, 0.8f);
AUTOREG(FollowerBuildingDamagePerHit, 0.1f);
AUTOREG(ChampionHitReactionChancePercentile, 0.1f);
AUTOREG(FollowerFightBeliefCutoff, 20.0f);

namespace {

constexpr const char* kMiningStrikeScript = "VFX/Scripts/FOL_MiningStrike.txt";
constexpr float kGemRetryFloor = -0.2f;
constexpr int32_t kMissionCountsGems = 2;
constexpr int32_t kReasonFollowerDied = 4;
constexpr int32_t kReasonAbodeDestroyed = 6;
constexpr uint32_t kPopupColour = 0xC040FFu;
constexpr int32_t kBattleRanks = 6;
constexpr int32_t kBattleRankBase = 5;  // the first rank column; value 4 has no column
constexpr float kFightDistance = 0.6f;
constexpr float kSeparationRadius = 10.0f;

struct MiningState {
  float gemTimer;  // one timer for every miner
};
// Holds 0 until resetMining has run; a miner stepping before that would bring up a gem on its
// first frame.
MiningState gMining{};
void resetMining() { gMining.gemTimer = FOLLOWER_MINE_GEM_APPEAR_TIME; }
GAME_RESET_HOOK(FollowerMining, resetMining);

bool isChampion(const Follower& b) { return b.agent && b.agent->kind == KIND_CHAMPION; }

// The battle belief row of the current value set: the champions' block or the others'.
const float* battleScores(bool champion) {
  // An unknown value set falls back to row 0, so callers get a valid row without checking.
  const int32_t set = G && G->valueSet >= 0 && G->valueSet < GAME_MODES ? G->valueSet : 0;
  return gBootTables.battleBelief[set][champion ? 1 : 0].values;
}

// Walks the follower bodies of agents within the radius, giving each result back as it goes.
template <typename Visit>
void forFollowersNear(float x, float y, float radius, Visit visit) {
  SpatialQueryResult* ring = SpatialQueryCircle(PARTITION_MASK_FOLLOWERS, x, y, radius, nullptr, nullptr, 1);
  if (!ring) return;
  // The results form a ring; cutting the link from the last node back to the first lets the loop
  // end at null. ReleaseSpatialQueryResult hands on the next node, so a node must not be touched
  // after it.
  if (ring->previous) ring->previous->next = nullptr;
  for (SpatialQueryResult* n = ring; n; n = ReleaseSpatialQueryResult(n))
    if (n->entry && n->entry->owner) visit(*static_cast<Follower*>(n->entry->owner));
}

bool missionCountsGems() {
  if (!G || G->missionMap < 0 || G->missionMap >= MAP_INFO_COUNT) return false;
  return G->mapInfo[G->missionMap].missionType == kMissionCountsGems;
}

}  // namespace

float FollowerGemTimer() { return gMining.gemTimer; }
void SetFollowerGemTimer(float seconds) { gMining.gemTimer = seconds; }

// ---- digging ---------------------------------------------------------------------------------

void Follower::StepDig(float dt, int32_t side) {
  if (action == ACTION_MINE) {
    stateTimer -= dt;
    // Every mining body takes its own dt off the same timer, so gems come faster with more miners:
    // four of them use up 20 seconds in 5.
    gMining.gemTimer -= dt;
    if (gMining.gemTimer <= 0.0f) {
      if (missionCountsGems()) {
        if (side >= 0 && side < MAX_PLAYERS) ++G->totems[side].matchGems;
        gMining.gemTimer = FOLLOWER_MINE_GEM_APPEAR_TIME;
      } else {
        // A gem that finds no room is tried again each frame, for a fifth of a second at most.
        const bool placed = SpawnMinedGem(position[0] + forward[0], position[1] + forward[1], position[2]);
        if (placed || gMining.gemTimer <= kGemRetryFloor) {
          TrackMetric("gem:followerMined", 1.0f, 0);
          gMining.gemTimer = FOLLOWER_MINE_GEM_APPEAR_TIME;
        }
      }
    }
  }
  if (!PlayOnce(70, ROOT_MOTION_CHECKED_VISUAL)) {
    DigImpact();
    return;
  }
  if (action == ACTION_MINE) {
    // Adding 0.5 before truncating rounds to the nearest cell: 11.2 gives 11 and 11.6 gives 12.
    // The clamp keeps the index on the map.
    const int32_t cx = static_cast<int32_t>(std::trunc(ClampMapCoordinate(position[0] + forward[0] + 0.5f)));
    const int32_t cy = static_cast<int32_t>(std::trunc(ClampMapCoordinate(position[1] + forward[1] + 0.5f)));
    DataChunkSet(LAYER_BLIGHT, cx, cy, std::min(GetLandBlight(cx, cy) + FOLLOWER_MINE_ADD_BLIGHTED_RATE, 1.0f));
    const float gems = std::max(DataChunkGet(LAYER_GEMS, cx, cy) - FOLLOWER_MINE_REMOVE_GEM_RATE, 0.0f);
    DataChunkSet(LAYER_GEMS, cx, cy, gems);
    // Runs after both layers are written, so the refreshed statistics include this swing.
    RefreshLandStatsNear(static_cast<float>(cx), static_cast<float>(cy), 0.0f);
    EffectDirtyChunk(cx, cy);
    if (DataChunkGet(LAYER_GEMS, cx, cy) <= 0.0f) {
      SetMoveState(STATE_MINE_EXHAUSTED);
      return;
    }
  }
  // Without this reset DigImpact would stay silent on the next swing.
  hitDealt = 0;
  SetMoveState(stateTimer > 0.0f ? STATE_DIG : STATE_DIG_PAUSE);
}

// Effect only: the land changes at the end of the swing, in StepDig. Shared by the first swing
// (slot 69) and the repeated one (slot 70).
void Follower::DigImpact() {
  if (hitDealt || AnimTime() < 0.85f) return;
  hitDealt = 1;
  const float at[4] = {position[0] + forward[0] * 0.5f, position[1] + forward[1] * 0.5f, position[2], 0.0f};
  GetSequencer().StartInstance(GetBootVfx(kMiningStrikeScript), at, nullptr);
}

// ---- fights ----------------------------------------------------------------------------------

void Follower::StepFight(float dt) {
  auto endFight = [this]() {
    action = ACTION_NO_TARGET;
    SetMoveState(STATE_IDLE);
  };
  if (!target) {
    endFight();
    return;
  }
  Follower& t = *target;
  // A sitting target is made to attack back, unless a reaction holds it.
  if (t.action == ACTION_SITTING && t.reactionState == 0) t.SetActionOnTarget(ACTION_ATTACK, this);
  animVariant = 11;
  fightTimer += dt;
  const float vx = t.position[0] - position[0], vy = t.position[1] - position[1];
  const float r = std::sqrt(vx * vx + vy * vy);
  const bool champion = isChampion(*this), againstChampion = isChampion(t);
  // Two champions stand further apart the bigger this one is: at scale 2 they fight at 1.2 instead
  // of 0.6.
  const float fightDistance = champion && againstChampion ? kFightDistance * scale : kFightDistance;
  bool blowPossible = false;
  float approach[2] = {0, 0};
  if (r > 0.0f) {
    const bool inWindow = champion ? std::fabs(r - fightDistance) <= 0.1f : (r > 0.5f && r < 0.7f);
    if (inWindow) {
      // The level difference is tested just at striking distance; a gap of two levels still allows
      // a blow, three ends the fight.
      if (std::abs(level - t.level) > 2) {
        endFight();
        return;
      }
      blowPossible = true;
    } else if (r > fightDistance) {
      if (r > 3.0f) {
        endFight();
        return;
      }
      // The length matters for FightStep's comparison with the push from neighbours, not for
      // speed. At distance 2 the pull is 2.6 long.
      approach[0] = vx / r * (r + fightDistance), approach[1] = vy / r * (r + fightDistance);
    } else {
      // Too close, so the factor is negative and the vector points away: at 0.4 it is -0.2.
      approach[0] = vx / r * (r - fightDistance), approach[1] = vy / r * (r - fightDistance);
    }
  }
  FightStep(fightDistance, dt, r, approach);
  const int32_t sideHit = RelativeSide(t);
  if (sideHit != 0 && blowPossible) {
    if (champion) {
      hitDealt = 0;
      if (!againstChampion)
        SetMoveState(STATE_STOMP);
      else
        Punch(sideHit);
    } else {
      Punch(sideHit);
    }
  }
  if (fightTimer > 4.0f) {
    fightTimer = 0;
    endFight();
  }
}

// Blends the approach with a push away from nearby bodies, picks the matching animation and moves
// the body by a fixed small step. The target is left out of the push, since the approach already
// handles its distance.
void Follower::FightStep(float fightDistance, float dt, float distance, const float* approach) {
  float sx = 0, sy = 0;
  int32_t near = 0;
  forFollowersNear(position[0], position[1], kSeparationRadius, [&](Follower& other) {
    if (&other == this || &other == target) return;
    const float dx = position[0] - other.position[0], dy = position[1] - other.position[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    // Bodies on the same spot give no direction and would divide by zero.
    if (!(d > 0.0f)) return;
    // The push weakens with distance: a lone neighbour at 0.5 gives 0.2, which the factor 4 below
    // turns into 0.8.
    sx += dx / d * (0.1f / d), sy += dy / d * (0.1f / d);
    ++near;
  });
  if (near > 0) sx /= static_cast<float>(near), sy /= static_cast<float>(near);
  const float mx = sx * 4.0f + approach[0], my = sy * 4.0f + approach[1];
  const float m = std::sqrt(mx * mx + my * my);
  auto faceTarget = [this]() {
    if (!target) return;
    FaceDirection(target->position[0] - position[0], target->position[1] - position[1], 0.0f);
    SetHeadingNow(targetHeading);
  };
  // At exact fighting distance the limit is 0.05; it grows with distance, so a weak net push
  // leaves the body standing and facing its target.
  if (m <= distance / fightDistance * 0.05f) {
    faceTarget();
    PlayAnim(0, ROOT_MOTION_CHECKED_VISUAL, true, true, false);
  } else {
    const float along = mx * forward[0] + my * forward[1];
    const bool far = std::fabs(distance - fightDistance) > 0.1f;
    // A move against the facing plays slot 4, a move along it slot 3. In the cases left over, the
    // running animation goes on.
    if (along <= 0.0f && far) {
      PlayAnim(4, ROOT_MOTION_RUN, true, true, false);
      faceTarget();
    } else if (along > 0.0f && distance > fightDistance && far) {
      PlayAnim(3, ROOT_MOTION_RUN, true, true, false);
      faceTarget();
    }
  }
  if (m * m <= 0.01f) return;
  // Dividing by m makes the step dt * 0.05 long whatever the push; m is above 0.1 here, so the
  // division holds.
  const float k = dt * 0.05f / m;
  const float nx = position[0] + mx * k, ny = position[1] + my * k;
  const int32_t ground = GroundLevelAt(nx, ny, position[2]);
  if (ground > level) return;  // a higher level blocks the step
  transform.tx += nx - position[0], transform.ty += ny - position[1];
  position[0] = nx, position[1] = ny;
  // Over lower ground the height is left alone, and CheckGround deals with the drop on a later
  // frame.
  if (ground == level) position[2] = transform.tz = static_cast<float>(level) * FOLLOWER_LEVEL_HEIGHT;
}

void Follower::Punch(int32_t sideHit) {
  if (!target) return;
  Follower& t = *target;
  // A target in the middle of its own blow is not struck, so two fighters take turns.
  if (t.state == STATE_PUNCH || (t.state >= STATE_STOMP && t.state <= STATE_STOMP_RECOVER)) return;
  SetMoveState(STATE_PUNCH);
  if (!t.WillReactToHit(agent)) return;
  // Bodies stepping, sitting or beyond help take the blow without a reaction.
  if (sideHit >= 1 && sideHit <= 4 && t.action != ACTION_SIT)
    t.StartReaction(43 + static_cast<uint32_t>(sideHit), 0.0f, 0.0f);
}

// Applies to bodies that are attacking and not already reacting. A champion flinches from a
// champion it is aiming at, one time in ten. Others flinch one time in ten from the body they
// fight, and from a bystander 0.01 * 0.1, one time in a thousand.
bool Follower::WillReactToHit(const FollowerAgent* attacker) const {
  if (!agent) return true;
  if (action != ACTION_ATTACK || reactionState != 0) return false;
  const bool aimed = attacker && target == &attacker->body;
  if (agent->kind == KIND_CHAMPION)
    return attacker && attacker->kind == KIND_CHAMPION && aimed &&
           RandomRange(0.0f, 1.0f) <= ChampionHitReactionChancePercentile;
  return (aimed || RandomRange(0.0f, 1.0f) <= 0.01f) && RandomRange(0.0f, 1.0f) <= 0.1f;
}

// Called as the punch animation ends, so the target may have gone since the swing began; hence the
// checks. killedBy is 1 for a follower's blow and 2 for a champion's, and selects the column in
// AwardKillBelief.
void Follower::LandBlow() {
  if (!agent || !target || !target->agent) return;
  const bool champion = isChampion(*this);
  FollowerAgent& victim = *target->agent;
  victim.SetLife(victim.life + (champion ? championDamagePerPunch : damagePerPunch));
  if (victim.life <= 0.0f) target->killedBy = champion ? 2 : 1;
}

void Follower::StepGroundBlow() {
  if (PlayOnce(69, ROOT_MOTION_CHECKED_VISUAL)) {
    SetMoveState(STATE_STOMP_RECOVER);
    return;
  }
  if (hitDealt || AnimTime() < 1.0f) return;
  hitDealt = 1;
  const float p[3] = {position[0] + forward[0] * 0.3f, position[1] + forward[1] * 0.3f, position[2] + forward[2] * 0.3f};
  forFollowersNear(p[0], p[1], ChampionDamageRadius, [&](Follower& victim) {
    if (&victim == this || !victim.agent) return;
    float n[3] = {victim.position[0] - p[0], victim.position[1] - p[1], victim.position[2] - p[2]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
      for (float& c : n) c /= length;
    // The upward part is drawn afresh and ignores n[2]: with the multiplier 5 it is 5 to 7.5. A
    // victim exactly at the centre has a zero direction and flies straight up.
    const float up = RandomRange(1.0f, 1.5f);
    const float v[3] = {n[0] * ChampionHitEffectMultiplier, n[1] * ChampionHitEffectMultiplier,
                        up * ChampionHitEffectMultiplier};
    victim.agent->Launch(v[0], v[1], v[2], ChampionDamageMultiplier);
    // Set at launch, since death may follow later from the fall.
    victim.killedBy = 2;
    // The blow throws its victim as the finger does, and the other game plays it as the finger's throw.
    SendGodPowerFingerEvent(GodPowerUseKind(GOD_POWER_FINGER_OF_GOD), v[0], v[1], v[2], ChampionDamageMultiplier,
                            victim.agent->networkId, victim.position[0], victim.position[1]);
  });
}

// ---- squash and throw ------------------------------------------------------------------------

void Follower::StepSquashed(float* lifeChange) {
  // The whole life is reported as lost on every frame of the squash, so the body cannot outlive
  // it.
  rootMotionMode = ROOT_MOTION_NONE;
  *lifeChange = -(agent ? agent->life : 0.0f);
  LogPrint(LOG_NETWORK, "Squished %f.\n", static_cast<double>(*lifeChange));
  if (stateTimer > 0.01f) {
    // Counts frames, not seconds: from 1.0 it takes about 20 frames to reach 0.01, by when the
    // model keeps about 4 percent of its height.
    stateTimer = std::max(0.01f, stateTimer - 0.05f);
    rootDelta[2] *= 0.85f;
    transform.tz = position[2] + rootDelta[2];
    for (int i = 6; i < 9; ++i) transform.m[i] *= 0.85f;  // the model flattens
    return;
  }
  ClearTarget();
  action = ACTION_DEAD;
  SetMoveState(STATE_INERT);
  // From here stateTimer holds a point in game time, no longer a countdown.
  stateTimer = GetGameTime() + FOLLOWER_DEAD_REMAIN_SECONDS;
}

void Follower::StepFlying(float dt, float* lifeChange) {
  // Gravity and drag apply per frame, while the distance moved is half of velocity * dt. An upward
  // speed of 5 turns downward on the sixth frame.
  velocity[2] -= 0.98f;
  velocity[0] *= 0.98f;
  velocity[1] *= 0.98f;
  const float h[3] = {velocity[0] * dt * 0.5f, velocity[1] * dt * 0.5f, velocity[2] * dt * 0.5f};
  bool landed = false;
  // Landing is tested on the way down alone; otherwise a body would land in the frame it leaves
  // the ground.
  if (velocity[2] <= 0.0f) {
    const int32_t ground = GroundLevelAt(transform.tx + h[0], transform.ty + h[1], transform.tz + h[2]);
    const float floor = static_cast<float>(ground + 1) * FOLLOWER_LEVEL_HEIGHT;
    if (transform.tz + h[2] <= floor) {
      landed = true;
      transform.tz = floor;
      position[0] = transform.tx, position[1] = transform.ty, position[2] = transform.tz;
      // It stands a level up until the landing animation has set it down.
      level = ground + 1;
      // MoveWithAnimation adds this when slot 83 ends, which brings the level back to ground.
      pendingLevelDelta = -1;
      PlayAnim(83, ROOT_MOTION_TRANSFORM_ONLY, false, true, true);
      SetMoveState(STATE_LANDING);
      // stateTimer still holds the speed stored in STATE_LAUNCH: a launch of (3, 0, 4) gives 5,
      // times fallDamageScale. This relies on SetMoveState leaving the timer alone.
      const float loss = fallDamageScale * stateTimer;
      *lifeChange -= loss;
      LogPrint(LOG_NETWORK, "Lost some life from falling %f.\n", static_cast<double>(loss));
    }
  }
  if (!landed) transform.tx += h[0], transform.ty += h[1], transform.tz += h[2];
  position[0] = transform.tx, position[1] = transform.ty;
  // The root motion places the transform at the body's height; in flight that is the throw's.
  if (!landed) position[2] = transform.tz;
}

// ---- house attacks ---------------------------------------------------------------------------

void Follower::StepHousePunch() {
  if (!building) {
    FaceDirection(lookPoint[0] - position[0], lookPoint[1] - position[1], 0.0f);
    if (PlayOnce(70, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_HOUSE_PUNCH);
    return;
  }
  const int32_t bs = BuildingState(building);
  if (!agent || bs == 2 || bs == 3 || BuildingAllegiance(building) == agent->allegiance || !abode) {
    SetMoveState(STATE_HOUSE_PUNCH_END);
    return;
  }
  if (BuildingHealth(building) <= 0.0f) {
    const bool champion = isChampion(*this);
    if (champion) AbodeStartCollapse(abode, 1);
    SetMoveState(STATE_HOUSE_PUNCH_END);
    // The scores have rows for ranks 1..6; a rank-6 abode pays from the last of them.
    const int32_t rank = std::clamp(AbodeRank(abode) + 1, 1, kBattleRanks);
    const bool lost = G && BuildingAllegiance(building) == G->playerAllegiance;
    // Each rank takes four columns from column 5 on. For rank 2 the base is 9, so a house lost by
    // the player's side reads column 10 and another side's house column 12.
    const float reward = battleScores(champion)[kBattleRankBase + (rank - 1) * 4 + (lost ? 1 : 3)];
    if (reward != 0.0f) {
      ChangeBelief(reward, kReasonAbodeDestroyed);
      SpawnFloatingNumber(transform.tx, transform.ty, transform.tz + 1.0f, 0.0f, static_cast<int32_t>(reward),
                          kPopupColour);
    }
    return;
  }
  if (PlayOnce(70, ROOT_MOTION_CHECKED_VISUAL)) {
    SetMoveState(STATE_HOUSE_PUNCH);
    hitDealt = 0;
  } else {
    HouseHitImpact();
  }
}

void Follower::HouseHitImpact() {
  if (hitDealt || !building || AnimTime() < 1.2f) return;
  hitDealt = 1;
  const bool champion = isChampion(*this);
  if (abode) {
    AbodeTakeDamage(abode, champion ? ChampionBuildingDamagePerHit : FollowerBuildingDamagePerHit);
    // A champion brings the house down at the moment of impact; after a follower's last blow
    // StepHousePunch finds the health at 0 and ends the attack.
    if (champion && BuildingHealth(building) <= 0.0f) AbodeStartCollapse(abode, 1);
  }
  if (agent)
    agent->SetLife(agent->life + (champion ? ChampionHealthChangePerHouseHit : FollowerHealthChangePerHouseHit));
}

// ---- belief from fights ----------------------------------------------------------------------

void Follower::AwardKillBelief() {
  if (killedBy == 0 || !agent || !G) return;
  const bool mine = agent->allegiance == G->playerAllegiance;
  const int32_t column = killedBy == 1 ? (mine ? 1 : 0) : (mine ? 3 : 2);
  const float value = battleScores(isChampion(*this))[column];
  ChangeBelief(value, kReasonFollowerDied);
  ShowBeliefPopup(value);
}

// Small amounts change belief without a popup: 20 shows nothing, 20.7 shows 20 and -25 shows too.
void Follower::ShowBeliefPopup(float amount) {
  if (std::fabs(amount) <= FollowerFightBeliefCutoff) return;
  SpawnFloatingNumber(transform.tx, transform.ty, transform.tz + 1.0f, 0.0f, static_cast<int32_t>(amount),
                      kPopupColour);
}
