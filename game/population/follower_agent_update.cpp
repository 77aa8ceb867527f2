// The agent's own update: which peer simulates it, life (the body's changes, the balance row's
// rate weighed by the land, temples, fast water, armageddon), death and release, walking speed,
// and the reports to the other peer. Also the death belief and the player's taps.
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "level/names.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/follower_neighbours.h"
#include "population/nav_map.h"
#include "qxcrt/zyr_api.h"
#include "settlements/wallet.h"
#include "terrain/data_chunk.h"
#include "terrain/dynamic_water.h"

namespace {

// Both codes go out through SendPeepUpdateEvent: the life code when life passes its reported mark,
// the state code for a changed action or state and for the regular report during a fight.
constexpr int32_t kUpdateCodeState = 10;
constexpr int32_t kUpdateCodeLife = 11;
constexpr int32_t kReasonFollowerDied = 4;
constexpr int32_t kGodPowerFinger = 19;
constexpr int32_t kTempleSpeed = 4;
// Compared with squared distances, so this is 5 units; the settled limit below is 0.1 units.
constexpr float kJumpDistance2 = 25.0f;
constexpr float kSettledDistance2 = 0.01f;
constexpr float kSmoothing = 1.0f / 15.0f;

// A kind without a case of its own takes the normal gain. The result is a float that
// GrantDeathBelief cuts to a whole number.
float deathBelief(int32_t kind) {
  switch (kind) {
    case KIND_REDHEAD:
      return followerDieBeliefGainHair;
    case KIND_BEARDY:
      return followerDieBeliefGainBeard;
    case KIND_CHAMPION:
      return followerDieBeliefGainKnight;
    default:
      return followerDieBeliefGainNormal;
  }
}

// The clamp comes before the cast, so a body at or past the map's edge still reads a cell inside
// the clamped range.
int32_t cellOf(float v) { return static_cast<int32_t>(ClampMapCoordinate(v)); }

}  // namespace

// One frame of one agent. A follower simulated elsewhere is only moved and returns early; a local
// one goes through life, action effects or death, then reports. The order matters: life must be
// final before the test that chooses between living and dying.
void FollowerAgent::Update(float dt) {
  Follower& b = body;
  const bool networked = IsMultiplayerGameRunning();
  const int32_t me = networked ? GetLocalPlayerNr() : 0;
  const bool local = !networked || netOwner == me;

  // 1. Fights run on the host, everything else on the peer of the follower's side.
  bool handedOver = false;
  if (networked && local) {
    const int32_t sidePlayer = GetPlayerNrForOwner(allegiance);
    // The host keeps a foreign side's follower only while it attacks; the other peer gives up its
    // own as soon as it attacks. Setting netOwner here does not change `local`, so this frame is
    // still simulated in full before the change is sent at the end.
    if (IsLocalPlayerHost()) {
      if (sidePlayer != me && b.action != ACTION_ATTACK) {
        LogPrint(LOG_NETWORK, "(%llx), [%i] Changing follower owner because not fighting any more %i to %i",
                 static_cast<unsigned long long>(networkId), me, netOwner, sidePlayer);
        netOwner = sidePlayer;
        handedOver = true;
      }
    } else if (b.action == ACTION_ATTACK) {
      LogPrint(LOG_NETWORK, "(%llx), [%i] Changing follower owner because fighting belongs on the host (%i to %i)",
               static_cast<unsigned long long>(networkId), me, netOwner, GetHostPlayerNr());
      netOwner = GetHostPlayerNr();
      handedOver = true;
    } else if (sidePlayer != me) {
      LogPrint(LOG_NETWORK, "(%llx), [%i] Changing follower owner because not shouldnt be owner any more %i to %i",
               static_cast<unsigned long long>(networkId), me, netOwner, sidePlayer);
      netOwner = sidePlayer;
      handedOver = true;
    }
  }

  // 2. A follower another peer simulates only follows the positions that peer reports.
  if (networked && !local) {
    bool moved = false;
    float* p = pendingNetPosition;
    // All three coordinates at zero mean that no report is pending.
    if (p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f) {
      for (int i = 0; i < 3; ++i) lastNetPosition[i] = p[i];
      const float dx = p[0] - b.position[0], dy = p[1] - b.position[1];
      const float d2 = dx * dx + dy * dy;
      // A report 6 units off (36 > 25) is taken in one jump. One 3 units off (9) is approached by
      // a fifteenth of the gap per update, 0.2 units at first, and stays pending until the gap
      // measured before a step is at most 0.1.
      const float k = d2 > kJumpDistance2 ? 1.0f : kSmoothing;
      b.position[0] += dx * k, b.position[1] += dy * k;
      b.transform.tx += dx * k, b.transform.ty += dy * k;
      if (d2 > kJumpDistance2 || d2 <= kSettledDistance2) p[0] = p[1] = p[2] = 0;
      // The reported height is not copied: the level is looked up again at the new place and the
      // body's height follows from it, so the body stands on this machine's ground.
      b.level = b.GroundLevelAt(b.position[0], b.position[1], b.position[2]);
      b.position[2] = static_cast<float>(b.level) * FOLLOWER_LEVEL_HEIGHT;
      moved = true;
    }
    // The life change the body reports is dropped, because the simulating peer decides the life of
    // this follower.
    float ignored = 0;
    b.Update(dt, life, allegiance, &ignored, !moved);
    return;
  }

  // The cap is read from row 0 whatever row the follower is in.
  const float cap = FollowerBalance(kind, 0, BAL_LIFE_CAP);

  // A loaded follower whose abode already stood when the save was read has no building work left:
  // it takes up a new job from here, and stays in the world.
  if (resumePending) {
    resumePending = 0;
    if (b.action == ACTION_BUILD_ABODE) {
      SetJob(JOB_IDLE, 0, 0);
      b.SetAction(ACTION_IDLE);
    }
  }

  // 3. Life above what the other peer was told of.
  if (life > lifeReported) {
    // The mark is raised to at least 100 and not lowered in this method. Life 60 against a mark of
    // 0 is sent once and sets the mark to 100; after that only life above 100 sends again, each
    // time at a new high.
    lifeReported = life > 100.0f ? life : 100.0f;
    SendPeepUpdateEvent(networkId, this, kUpdateCodeLife);
  }

  // 4.
  sinceHealthClick += dt;
  flareTimer += dt;
  sinceClickBoost += dt;
  sinceTempleBoost += dt;
  // OnTapped sets sinceHealthClick back to 0, so the taps are forgotten only after a pause longer
  // than the timeout, not at a fixed time after the first.
  if (sinceHealthClick > healthBoostTimeout) healthClicks = 0;

  // 5. What the body lost this frame (falls, fights, squashes); gains stop at the cap.
  float change = 0;
  b.Update(dt, life, allegiance, &change, true);
  if (change != 0.0f) {
    LogPrint(LOG_NETWORK, "(%llx), [%i]: PLAYER: %i just changed life %f\n", static_cast<unsigned long long>(networkId),
             me, GetPlayerNrForOwner(allegiance), static_cast<double>(change));
    // The test looks at life before the gain, so one gain can pass the cap: with a cap of 100,
    // life 99 and a gain of 5 give 104, and the next gain is refused. Losses are taken at any
    // life.
    if (life < cap || change < 0.0f) life += change;
  }

  // 6. and 7. The row's life rate, weighed by the land under the follower.
  if (job != JOB_VISIT_MARKED_OBJECT) {
    const float rate = FollowerBalance(kind, balanceRow, BAL_LIFE_PER_SECOND) * dt;
    // The drowning row's rate counts in full: neither the land nor the cap touches it.
    if (balanceRow == BALANCE_ROW_DROWNING) {
      life += rate;
    } else {
      const int32_t cx = cellOf(b.position[0]), cy = cellOf(b.position[1]);
      const float blight = GetLandBlight(cx, cy), beauty = DataChunkGet(LAYER_BEAUTY, cx, cy);
      // Blight blends from 1 towards the scorched modifier, then beauty blends that towards the
      // beautified one. With blight 0.5, a scorched modifier of 2 and no beauty the weight is 1.5;
      // with beauty 1 the blight no longer counts.
      const float land = ((1.0f - blight) + blight * FollowerBalance(kind, balanceRow, BAL_SCORCHED_MODIFIER)) *
                             (1.0f - beauty) +
                         beauty * FollowerBalance(kind, balanceRow, BAL_BEAUTIFIED_MODIFIER);
      const float weighed = rate * land;
      if (weighed < 0.0f || life < cap) life += weighed;
    }
  }
  // Held at 0 before the water step and the life test, so a follower that ran out counts as
  // exactly 0.
  if (life < 0.0f) life = 0.0f;

  // 8. Fast deep water carries the follower off.
  if (GetWaterDepth(b.position[0], b.position[1]) > WaterDepthSweptAway) {
    float flow[3] = {0, 0, 0};
    GetWaterFlow(b.position[0], b.position[1], flow);
    // The tunable is squared here and so acts as a plain speed: at 3, a flow of (3, 1) gives 10 >
    // 9 and sweeps the follower away.
    if (flow[0] * flow[0] + flow[1] * flow[1] > WaterSpeedSqrdSweptAway * WaterSpeedSqrdSweptAway) {
      const float mx = flow[0] * WaterSpeedImpartedToFollowers, my = flow[1] * WaterSpeedImpartedToFollowers;
      // Position and transform move by the same step; moving only one would draw the body away
      // from where it stands.
      b.position[0] += mx, b.position[1] += my;
      b.transform.tx += mx, b.transform.ty += my;
      if (b.action != ACTION_DROWN) b.SetAction(ACTION_DROWN);
    }
  }

  if (life > 0.0f) {
    // 9. Only while no reaction plays.
    if (b.reactionState == 0) {
      // Temple effects sit in the default case, so a follower in one of the actions named here
      // gets none of them this frame.
      switch (b.action) {
        case ACTION_BUILD_ABODE:
          if (!b.building || BuildingState(b.building) == 2) {
            SetJob(JOB_IDLE, 0, 0);
            b.SetAction(ACTION_IDLE);
          }
          break;
        case ACTION_BUILD_TEMPLE:
          break;
        case ACTION_DROWN:
          // The job brings the drowning balance row with it, which the life step reads from the
          // next frame on.
          SetJob(JOB_DROWNING, BALANCE_ROW_DROWNING, 0);
          break;
        case ACTION_AT_BUILDING:
          if (job == JOB_BUILD_STATUE) {
            SetJob(JOB_IDLE, 0, 0);
            b.SetAction(ACTION_IDLE);
          } else {
            // The follower moves into the building for good.
            if (b.abode) AssignNameFromFollowerToBuilding(this, b.abode);
            // The record is only marked here; the pass over all agents gives it back to the pool.
            releasePending = 1;
          }
          break;
        case ACTION_SITTING:
          // The ground under a sitter can change, so it gets up once its place is no longer
          // walkable.
          if (!gNavMap.IsWalkable(b.position[0], b.position[1])) {
            SetJob(JOB_IDLE, 0, 0);
            b.SetAction(ACTION_IDLE);
          }
          break;
        default:
          for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
            const int32_t templeKind = TempleCompleteKindFor(t, allegiance);
            if (templeKind < 0) continue;
            const float dx = t->X() - b.position[0], dy = t->Y() - b.position[1], dz = t->Z() - b.position[2];
            // The distance includes height, and the radius itself is already outside.
            if (!(TempleKindRadius(templeKind) > std::sqrt(dx * dx + dy * dy + dz * dz))) continue;
            if (templeKind == kTempleSpeed) {
              // The timer is set to 0 in every frame spent inside, so it passes 0.5 only after
              // time away from such temples. The flare and the temple's effect therefore start on
              // entering, not in each frame.
              if (sinceTempleBoost > 0.5f) {
                flareTimer = 0;
                TempleStartEffectTimer(t);
              }
              sinceTempleBoost = 0;
            } else if ((templeKind == 5 || templeKind == 6) && life < cap) {
              life += TempleKindEffect(templeKind) * dt;
            }
          }
          break;
      }
      if (G->armageddon && (b.action == ACTION_POINT || job == JOB_LOST)) {
        life += (kind == KIND_CHAMPION ? ArmageddonBlockedHealthChangePSChampion
                                       : ArmageddonBlockedHealthChangePSFollower) *
                dt;
        if (life < 0.0f) life = 0.0f;
      }
      const TempleEffectRing& ring = G->templeRing;
      if (ring.active && flareTimer > 0.1f) {
        const float r = ring.radius * ring.scale;
        const float dx = ring.centre[0] - b.position[0], dy = ring.centre[1] - b.position[1];
        const float d2 = dx * dx + dy * dy;
        // The band is half a unit either way in squared distance, so it narrows as the ring grows:
        // at radius 10 it runs from about 9.975 to 10.025 units.
        if (r * r - 0.5f < d2 && d2 < r * r + 0.5f) flareTimer = 0;
      }
      // Rebuilt from baseSpeed each time, so a boost ends by itself when its timer runs out, and
      // both boosts can add up.
      float blend = baseSpeed;
      if (sinceClickBoost < ClickSpeedBoostTime) blend += ClickSpeedBoostAmmount;
      if (sinceTempleBoost < TempleSpeedBoostTime) blend += TempleKindEffect(kTempleSpeed);
      b.speedBlend = blend;
    }
  } else {
    // 10. Life has run out.
    switch (b.action) {
      case ACTION_DIE:
      case ACTION_THROWN:
        break;
      case ACTION_DROWN:
        if (b.FinishDrowning()) b.CheckAlive();
        break;
      case ACTION_DEAD:
        GrantDeathBelief();
        break;
      default:
        // A body above the ground is left to come down first, and the water gets its chance before
        // the ordinary death begins. The order of the tests matters, as DrownIfInWater is not
        // called for a body in the air.
        if (b.level <= b.GroundLevelAt(b.position[0], b.position[1], b.position[2]) && !b.DrownIfInWater(life)) {
          b.SetAction(ACTION_DIE);
          b.CheckAlive();
        }
        break;
    }
    isNew = 0;
  }

  // 11. What the other peer hears.
  if (!networked) return;
  if (handedOver) {
    // Cleared so that a leftover report does not pull the follower once this machine only follows
    // it.
    pendingNetPosition[0] = pendingNetPosition[1] = pendingNetPosition[2] = 0;
    SendPeepOwnerChangeEvent(networkId, this);
    return;
  }
  const double now = static_cast<double>(zyrTimerGetUTC());
  // When no regular report is due, a fighting follower falls through to the tests below, so a
  // change of action or state is still sent at once.
  if (b.state == STATE_FIGHT && now - lastPeriodicSend > 500.0) {
    lastPeriodicSend = now;
    SendPeepUpdateEvent(networkId, this, kUpdateCodeState);
  } else if (b.action == ACTION_THROWN || b.action == ACTION_SQUISH) {
    // sentAction is not touched here, so the next comparison is still with the action last sent
    // before the throw or squash.
    if (kind == KIND_CHAMPION) SendPeepHealthEvent(this);
  } else if (b.action != sentAction || static_cast<int32_t>(b.state) != sentState) {
    SendPeepUpdateEvent(networkId, this, kUpdateCodeState);
    sentAction = b.action;
    sentState = static_cast<int32_t>(b.state);
  }
}

void FollowerAgent::GrantDeathBelief() {
  // Called each frame while the body lies dead. stateTimer is the game time at which it may go,
  // and the release mark makes every later call return, so belief cannot be paid twice.
  if (GetGameTime() < body.stateTimer || releasePending) return;
  releasePending = 1;
  // Paid once, as the body is taken away; a body killed in a fight paid its belief at the blow.
  if (body.killedBy != 0 || !G || allegiance != G->playerAllegiance) return;
  // The cast drops the fraction: 2.9 pays 2, and 0.7 pays nothing and shows no number.
  const int32_t whole = static_cast<int32_t>(deathBelief(kind));
  if (whole == 0) return;
  SpawnFloatingNumber(body.position[0], body.position[1], body.position[2], 0.0f, whole, 0x602080u);
  if (whole > 0)
    GainBeliefWhole(whole, kReasonFollowerDied);
  else
    UseBelief(-static_cast<int64_t>(whole), kReasonFollowerDied);
}

// A tap first settles special cases (a dying body is buried further, a lost or sitting follower is
// roused), then counts towards the health boost, which shrinks with each tap and finally turns
// harmful.
void FollowerAgent::OnTapped() {
  if (G && G->selectedGodPower == kGodPowerFinger) return;
  if (body.action == ACTION_DEAD || body.action == ACTION_DIE) {
    body.buryAmount += 0.25f;
    return;
  }
  if (job == JOB_LOST) {
    // The job is set directly, not through SetJob, and standTimer holds the follower for a while.
    baseSpeed = 0;
    job = JOB_IDLE;
    SetBalanceRow(0);
    standTimer = followerFailedRouteStandPointTime;
  } else if (job == JOB_SIT) {
    SetJob(JOB_IDLE, 0, 0);
  }
  sinceHealthClick = 0;
  const float taps = static_cast<float>(healthClicks), most = followerHealthBoostMaxClickCount;
  const float* at = body.position;
  if (taps < most) {
    // With a limit of 5 and a largest amount of 20, the taps give 20, 16, 12, 8 and 4.
    const float amount = (most - taps) / most * followerHealthBoostMaxAmount;
    SetLife(life + amount);
    ++healthClicks;
    SpawnFloatingNumber(at[0], at[1], at[2] + 1.3f, 0.0f, static_cast<int32_t>(amount), 0xFF00u);
  } else if (taps == most) {
    // Returning before the count rises keeps the taps at the limit, so with no loss set the deadly
    // tap below is not reached.
    if (followerHealthBoostHealthLost == 0.0f) return;
    SetLife(life - followerHealthBoostHealthLost);
    ++healthClicks;
    body.StartReaction(34, 0, 0);
    SpawnFloatingNumber(at[0], at[1], at[2] + 1.3f, 0.0f, -static_cast<int32_t>(followerHealthBoostHealthLost),
                        0xFFu);
  } else if (followerHealthBoostDieAfterLastClick != 0.0f) {
    body.SetAction(ACTION_DIE);
    ++healthClicks;
  }
}
