// One frame of a follower's body: the turn, a running reaction or the ground check and one step of
// the state machine, then the animation player and its root motion. Every state does its entry
// work (starting its animation, drawing its timers) in its first frame and then waits for the
// player's finished flag; a slot without an animation counts as finished at once, so a state never
// waits on a missing animation. The fights, blows, digging, throws and squashes are in
// follower_states.cpp.
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "anim/anim_player.h"
#include "frame/svc_multiplayer.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/follower_neighbours.h"
#include "settlements/fire.h"
#include "population/nav_map.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"
#include "level/level_content.h"

// The steps share a few fields: action says what the body is about, state which step of it is
// running, and enteredState lags behind state so that a step can recognise its first frame.
// stateTimer belongs to the current state and may be a countdown, a launch speed or a point in
// game time. Life lost in a state goes out through lifeChange for the caller to apply. Position is
// settled last, in MoveWithAnimation, which then passes it to the path agent, the spatial
// partition and the fire.
AUTOREG(FOLLOWER_DOWNED_REMAIN_SECONDS, 10.0f);
AUTOREG(FOLLOWER_TOTEM_RUN_DIST, 8.0f);
AUTOREG(FollowerBuildingRepairPerHit, 0.01f);

namespace {

// Ground at this level or higher lets a drowning body climb out.
constexpr int32_t kFirstDryLevel = 20;
constexpr float kSculptReactSeconds = 0.5f;
// A squared distance: land sculpted within 5 units counts.
constexpr float kSculptReactDistance2 = 25.0f;
constexpr uint32_t kRequestLeaveBuilding = 1u << 19;

int32_t randomOfThree() { return static_cast<int32_t>(RandomRange(0.0f, 2.999f)); }
// Truncates without rounding, so 10.9 is cell 10; StepDig rounds to the nearest cell instead.
int32_t cellOf(float v) { return static_cast<int32_t>(ClampMapCoordinate(v)); }

}  // namespace

bool Follower::IsBeardyOrChampion() const {
  return agent && (agent->kind == KIND_BEARDY || agent->kind == KIND_CHAMPION);
}

// Without a player the time stays 0, so impacts that wait for a later moment do not happen.
float Follower::AnimTime() const { return animPlayer ? animPlayer->GetTime() : 0.0f; }

void Follower::Update(float dt, float life, int32_t side, float* lifeChange, bool applyMotion) {
  float ignored = 0;
  // Gives the states somewhere to write, so none of them has to test the pointer.
  if (!lifeChange) lifeChange = &ignored;
  // The path search leaves alone the requests of followers another peer simulates.
  if (navAgent && agent) navAgent->hold = agent->IsLocallyOwned() ? 0 : 1;
  TurnTowardsTarget(dt, FOLLOWER_ROTATE_SPEED);
  const uint32_t startState = state;
  // Set before the step and read after it: code that clears it during the frame keeps enteredState
  // from being overwritten below.
  stateSettled = 1;
  if (reactionState != 0) {
    UpdateReaction(dt, life);
  } else {
    // A thrown body is in the air, where a ground check would drop it or start a fall; StepFlying
    // looks for the ground itself.
    if (action != ACTION_THROWN) CheckGround(life);
    StepState(dt, life, side, lifeChange);
  }
  MoveWithAnimation(dt, life, applyMotion);
  // Stores the state the frame began with. After a change from A to B this holds A, so B sees its
  // entry on the next frame.
  if (stateSettled) enteredState = startState;
  // Pays when this frame's loss takes a living body below 0: life 15 with a fall loss of 20 pays,
  // a sum of exactly 0 does not. Only the peer that owns the follower pays, so a kill is not
  // counted on both sides.
  if (agent && agent->life + *lifeChange < 0.0f && agent->life > 0.1f && agent->IsLocallyOwned()) AwardKillBelief();
}

// Compares the ground with the body's level and answers in one of two ways: a climb or fall
// reaction for a large or sudden change, or a quiet SetLevel for a small step down. A dead body
// gets the quiet drop alone.
void Follower::CheckGround(float life) {
  const int32_t ground = GroundLevelAt(position[0], position[1], position[2]);
  if (ground <= FOLLOWER_WATER_LEVEL && burnNode) ExtinguishBurnNode(burnNode);
  bool react = false;
  bool drop = life <= 0.0f;
  if (life > 0.0f) {
    const int32_t d = ground - level;
    if (agent && agent->kind == KIND_CHAMPION) {
      // A champion takes up to three levels down in its stride.
      react = std::abs(d) > 3 || d > 1;
      drop = !react;
    } else if (std::abs(d) > 1) {
      react = true;
    } else if (GetLastSculptTime() > 0.0f && GetGameTime() - GetLastSculptTime() < kSculptReactSeconds) {
      // Land sculpted under the body a moment ago (a time of 0 is none): it climbs or falls with it.
      float at[2];
      GetLastSculptPos(at);
      const float dx = at[0] - position[0], dy = at[1] - position[1];
      react = dx * dx + dy * dy < kSculptReactDistance2;
    } else {
      // A body on a path is left out, so one level down is not taken quietly here while it walks
      // its route.
      drop = d == -1 && state != STATE_FOLLOW_PATH;
    }
    if (react) {
      const bool busy = reactionState == REACTION_STEP_UP || reactionState == REACTION_STEP_DOWN ||
                        action == ACTION_DIE || action == ACTION_DROWN || action == ACTION_THROWN ||
                        action == ACTION_DEAD;
      if (!busy && d > 0) StartReaction(REACTION_CLIMB_UP, 0.0f, 0.2f);
      if (!busy && d < 0) StartReaction(REACTION_FALL, 0.0f, 0.2f);
      // Leaves before the quiet drop, so a falling body keeps its old level until the reaction has
      // brought it down.
      return;
    }
  }
  if (drop && ground < level) SetLevel(ground);
}

// Order matters: the animation advances first, the root motion then uses the new pose, and a
// finished level change is settled after that. The path agent, partition and fire source come
// last, so they get the final position of the frame.
void Follower::MoveWithAnimation(float dt, float life, bool applyMotion) {
  // The root motion computes the bone matrices once it has moved the root and mover bones.
  if (animPlayer && moverBone) animPlayer->UpdatePose(dt);
  else if (animPlayer) animPlayer->Update(dt);
  UpdateRootMotion(life, applyMotion);
  // A level-changing animation that carries only the transform settles the level as it ends.
  if (applyMotion && rootMotionMode == ROOT_MOTION_TRANSFORM_ONLY && pendingLevelDelta != 0 && AnimFinished()) {
    level += pendingLevelDelta;
    // Clearing the delta and the mode keeps the same finished animation from changing the level
    // again next frame.
    pendingLevelDelta = 0;
    position[2] = static_cast<float>(level) * FOLLOWER_LEVEL_HEIGHT;
    rootMotionMode = ROOT_MOTION_NONE;
  }
  if (navAgent) navAgent->SetPosition(position[0], position[1], position[2]);
  partition.Move(position[0], position[1]);
  if (fireSource) MoveFireSource(fireSource, position[0], position[1]);
}

void Follower::StepState(float dt, float life, int32_t side, float* lifeChange) {
  // True on a state's first frame, while enteredState still names the state before it.
  const bool entry = enteredState != state;
  switch (state) {
    case STATE_IDLE: {
      const float blight = GetLandBlight(cellOf(position[0]), cellOf(position[1]));
      if (entry) {
        // The tired variant is borrowed for this one PlayAnim and put back, so a healthy body does
        // not stay tired after leaving scorched land.
        const int32_t kept = animVariant;
        if (blight > FOLLOWER_TIRED_ON_SCORCHED || life <= FOLLOWER_TIRED_WALK_HEALTH) animVariant = ANIM_VARIANT_TIRED;
        PlayAnim(0, ROOT_MOTION_CHECKED_VISUAL, true, true, false);
        stateTimer = RandomRange(4.0f, 10.0f);
        animVariant = kept;
      }
      if (stateTimer <= 0.0f && (animVariant != ANIM_VARIANT_TIRED || blight > FOLLOWER_TIRED_ON_SCORCHED)) {
        // Draws 0 and 1 play slots 1 and 2. A draw of 2 plays nothing, and with the timer still
        // run out the draw is repeated next frame.
        const int32_t pick = randomOfThree();
        if (pick < 2 && PlayAnim(pick + 1, ROOT_MOTION_CHECKED_VISUAL, false, true, true))
          SetMoveState(STATE_IDLE_FIDGET);
      }
      stateTimer -= dt;
      break;
    }
    case STATE_IDLE_FIDGET:
      if (AnimFinished()) SetMoveState(STATE_IDLE);
      break;
    case STATE_SEEK_BUILDING: {
      if (!building) break;
      float at[3];
      const float offset = IsBeardyOrChampion() ? 0.25f : -1.0f;
      BuildingApproachPoint(building, position[0], position[1], approachSide, offset, at);
      // True means the body needs no walk: it faces the building and gets 1 to 5 seconds of work.
      // Otherwise the walking state does the same on arrival.
      if (SetMoveTarget(at[0], at[1], at[2], false, true)) {
        SetMoveState(STATE_AT_BUILDING);
        float b[3];
        BuildingPosition(building, b);
        FaceDirection(b[0] - position[0], b[1] - position[1], 0.0f);
        stateTimer = RandomRange(1.0f, 5.0f);
      } else {
        SetMoveState(STATE_WALK_TO_BUILDING);
      }
      break;
    }
    case STATE_SEEK_NEAR_BUILDING: {
      if (!building) break;
      float b[3];
      BuildingPosition(building, b);
      // When no walk follows, the state stays and another random point is tried next frame.
      if (!SetMoveTarget(b[0] + RandomRange(-1.5f, 1.5f), b[1] + RandomRange(-1.5f, 1.5f), b[2], false, false))
        SetMoveState(STATE_WALK_NEAR_BUILDING);
      break;
    }
    case STATE_WALK_TO_BUILDING:
    case STATE_WALK_NEAR_BUILDING: {
      const int32_t walked = WalkToTarget(dt, true, false, life, false);
      // Being blocked counts as arriving, so a body that cannot get closer works from where it
      // stands.
      if (walked == WALK_ARRIVED || walked == WALK_BLOCKED) {
        if (building) {
          float b[3];
          BuildingPosition(building, b);
          FaceDirection(b[0] - position[0], b[1] - position[1], 0.0f);
          SetMoveState(STATE_AT_BUILDING);
        } else {
          FaceDirection(lookPoint[0] - position[0], lookPoint[1] - position[1], 0.0f);
        }
        stateTimer = RandomRange(1.0f, 5.0f);
      }
      break;
    }
    case STATE_AT_BUILDING:
      // Beardies and champions skip the hammering state and go straight to the end of the work
      // cycle.
      if (PlayOnce(IsBeardyOrChampion() ? 69 : 73, ROOT_MOTION_CHECKED_VISUAL))
        SetMoveState(IsBeardyOrChampion() ? STATE_HAMMER_END : STATE_HAMMER);
      break;
    case STATE_HAMMER:
    case STATE_HAMMER_END:
    case STATE_LEAVE_BUILDING:
      StepBuildingWork(dt);
      break;
    case STATE_WAIT:
      stateTimer -= dt;
      if (stateTimer <= 0.0f) SetMoveState(STATE_SEEK_NEAR_BUILDING);
      break;
    case STATE_FOLLOW_PATH: {
      if (!navAgent) {
        action = ACTION_NONE;
        SetMoveState(STATE_IDLE);
        break;
      }
      // A path that covered part of the way ends with the body pointing at its goal; a complete
      // one ends as an arrival.
      auto endOfPath = [this]() {
        if (navAgent && (navAgent->request & NAV_REQUEST_PARTIAL)) {
          PointAtTarget();
        } else {
          action = ACTION_ARRIVED;
          SetMoveState(STATE_IDLE);
        }
      };
      switch (action) {
        case ACTION_HURRY_TO:
        case ACTION_HURRY_TO_PLAIN:
        case ACTION_WANDER:
          if (FollowPath(dt, true, life)) endOfPath();
          break;
        case ACTION_RUN_TO_TOTEM: {
          const float* goal = navAgent->GetDestination();
          const float dx = goal[0] - position[0], dy = goal[1] - position[1];
          // Passes the flag that the hurrying actions set to true only within 8 units of the goal;
          // both sides are squares, so the limit is 64.
          if (FollowPath(dt, dx * dx + dy * dy <= FOLLOWER_TOTEM_RUN_DIST * FOLLOWER_TOTEM_RUN_DIST, life))
            endOfPath();
          break;
        }
        case ACTION_ATTACK:
          if (!target) {
            action = ACTION_NO_TARGET;
            break;
          }
          if (agent) agent->jobTarget[0] = target->position[0], agent->jobTarget[1] = target->position[1];
          if (TargetInReach()) {
            SetMoveState(STATE_FIGHT);
          } else if (stateTimer <= 0.0f) {
            // The target moves, so the path is asked for again about once a second; asking every
            // frame would restart the search before it is of use.
            navAgent->RequestPath(target->position[0], target->position[1], target->position[2], position[0],
                                  position[1], position[2], 0);
            stateTimer = 1.0f;
          } else {
            stateTimer -= dt;
            // The path ran out with the target still beyond reach: the body gives up on it.
            if (FollowPath(dt, true, life)) {
              target = nullptr;
              PointAtTarget();
            }
          }
          break;
        default:
          if (!FollowPath(dt, false, life)) break;
          // A builder arriving at its abode is marked as being at the building, whether or not the
          // path was partial.
          if (action == ACTION_BUILD_ABODE) {
            action = ACTION_AT_BUILDING;
            SetMoveState(STATE_IDLE);
          } else {
            endOfPath();
          }
          break;
      }
      break;
    }
    case STATE_DYING:
      *lifeChange = -life;
      if (entry) {
        // Works on the entry frame alone, when enteredState still tells that the body was praying.
        if (enteredState == STATE_WORSHIP) LowerWorshipCount();
        if (IsMultiplayerGameRunning()) LogPrint(LOG_NETWORK, "Died %f.\n", static_cast<double>(-life));
      }
      if (PlayOnce(57, ROOT_MOTION_CHECKED_VISUAL)) {
        ClearTarget();
        action = ACTION_DEAD;
        SetMoveState(STATE_INERT);
        stateTimer = GetGameTime() + FOLLOWER_DEAD_REMAIN_SECONDS;
      }
      break;
    case STATE_WALK:
      WalkStep(dt);
      break;
    // Slot 58 repeats until the caller's handling of life ends it or the body is washed onto dry
    // land outside a swamp.
    case STATE_DROWNING: {
      if (PlayOnce(58, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_DROWNING);
      const int32_t ground = GroundLevelAt(position[0], position[1], position[2]);
      const bool swamp = IsSwampCell(cellOf(position[0]), cellOf(position[1]));
      if (swamp) ++swampFrames;
      if (life > 0.0f && ground >= kFirstDryLevel && !swamp) {
        // Washed ashore alive: it climbs out.
        FollowerLeaveSwamp(this);
        if (agent) agent->SetJob(JOB_IDLE, 0, 0);
        SetLevelAndStop(ground);
        action = ACTION_IDLE;
        SetMoveState(STATE_IDLE);
        // A step already in progress changes the level itself; starting a climb over it would cut
        // it off.
        if (reactionState != REACTION_STEP_UP && reactionState != REACTION_STEP_DOWN)
          StartReaction(REACTION_CLIMB_UP, 0.0f, 0.0f);
      }
      break;
    }
    case STATE_DROWNED:
      if (PlayOnce(59, ROOT_MOTION_CHECKED_VISUAL)) {
        ClearTarget();
        // A drowned body gives back its path agent; later states that need one check for null.
        NavMap::ReleaseAgent(&navAgent);
        action = ACTION_DEAD;
        SetMoveState(STATE_INERT);
        stateTimer = GetGameTime() + FOLLOWER_DOWNED_REMAIN_SECONDS;
      }
      break;
    case STATE_DIG_START:
      if (PlayOnce(69, ROOT_MOTION_CHECKED_VISUAL)) {
        // The timer is how long the digging lasts before a pause; hitDealt must be 0 for the next
        // swing's effect.
        SetMoveState(STATE_DIG);
        stateTimer = RandomRange(3.0f, 6.0f);
        hitDealt = 0;
      } else {
        DigImpact();
      }
      break;
    case STATE_DIG:
      StepDig(dt, side);
      break;
    case STATE_MINE_EXHAUSTED:
      if (PlayOnce(72, ROOT_MOTION_CHECKED_VISUAL)) {
        SetMoveState(STATE_IDLE);
        action = ACTION_MINE_DONE;
      }
      break;
    case STATE_DIG_PAUSE:
      if (PlayOnce(71, ROOT_MOTION_CHECKED_VISUAL)) {
        stateTimer = RandomRange(3.0f, 6.0f);
        SetMoveState(STATE_DIG);
        hitDealt = 0;
      }
      break;
    case STATE_WORSHIP_START:
      if (PlayOnce(49, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_WORSHIP);
      break;
    case STATE_WORSHIP:
      if (PlayOnce(50, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_WORSHIP);  // the prayer loops
      break;
    case STATE_FIGHT:
      StepFight(dt);
      break;
    case STATE_PUNCH:
      animVariant = 11;
      if (PlayOnce(61, ROOT_MOTION_CHECKED)) {
        SetMoveState(STATE_FIGHT);
        fightTimer = 0;
        // The damage comes with the end of the swing, not its start. Clearing fightTimer above
        // gives the fight another four seconds.
        LandBlow();
      }
      break;
    case STATE_SQUISHED:
      StepSquashed(lifeChange);
      break;
    case STATE_SIT_DOWN:
      if (PlayOnce(92, ROOT_MOTION_CHECKED)) SetMoveState(STATE_SEATED);
      break;
    case STATE_SEATED:
      if (entry) {
        // StepFight looks for this action to make a sitting target fight back.
        action = ACTION_SITTING;
        PlayAnim(93, ROOT_MOTION_CHECKED_VISUAL, true, true, false);
        stateTimer = RandomRange(4.0f, 10.0f);
      }
      stateTimer -= dt;
      if (stateTimer <= 0.0f) {
        // Started here because the fidget state does nothing but wait for the animation to finish.
        PlayAnim(94, ROOT_MOTION_CHECKED_VISUAL, false, true, true);
        SetMoveState(STATE_SEATED_FIDGET);
      }
      break;
    case STATE_SEATED_FIDGET:
      if (AnimFinished()) SetMoveState(STATE_SEATED);
      break;
    case STATE_LAUNCH:
      PlayAnim(82, ROOT_MOTION_NONE, true, true, false);
      SetMoveState(STATE_FLYING);
      // Keeps the launch speed before gravity and drag change it; StepFlying turns it into fall
      // damage on landing.
      stateTimer = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
      break;
    case STATE_FLYING:
      StepFlying(dt, lifeChange);
      break;
    case STATE_LANDING:
      if (AnimFinished()) {
        SetMoveState(STATE_GET_UP);
        // Comes after SetMoveState, so a body that landed in water can be sent to a drowning state
        // instead of getting up.
        DrownIfInWater(life);
      }
      break;
    case STATE_GET_UP:
      // The life check comes first, so a dead body does not play the getting-up slot.
      if (CheckAlive() && PlayOnce(84, ROOT_MOTION_CHECKED)) {
        SetMoveState(STATE_IDLE);
        action = ACTION_IDLE;
      }
      break;
    case STATE_HOUSE_PUNCH_START:
      if (PlayOnce(69, ROOT_MOTION_CHECKED_VISUAL)) {
        SetMoveState(STATE_HOUSE_PUNCH);
        hitDealt = 0;
      } else {
        HouseHitImpact();
      }
      break;
    case STATE_HOUSE_PUNCH:
      StepHousePunch();
      break;
    case STATE_HOUSE_PUNCH_END:
      if (PlayOnce(72, ROOT_MOTION_CHECKED_VISUAL)) {
        SetMoveState(STATE_IDLE);
        action = ACTION_NO_TARGET;
      }
      break;
    case STATE_STOMP:
      StepGroundBlow();
      break;
    case STATE_STOMP_SWING:
      if (PlayOnce(70, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_STOMP_RECOVER);
      break;
    case STATE_STOMP_RECOVER:
      if (PlayOnce(72, ROOT_MOTION_CHECKED_VISUAL)) {
        SetMoveState(STATE_FIGHT);
        fightTimer = 0;
      }
      break;
    case STATE_POINT_DOWN_START:
    case STATE_POINT_LEVEL_START:
    case STATE_POINT_UP_START: {
      // The three directions must stay consecutive: index 0 to 2 gives start slots 14, 17 and 20,
      // loops 15, 18 and 21, and UpdateReaction's ends 16, 19 and 22.
      const int32_t i = static_cast<int32_t>(state - STATE_POINT_DOWN_START);
      if (PlayOnce(14 + 3 * i, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(STATE_POINT_DOWN + static_cast<uint32_t>(i));
      break;
    }
    case STATE_POINT_DOWN:
    case STATE_POINT_LEVEL:
    case STATE_POINT_UP: {
      const int32_t i = static_cast<int32_t>(state - STATE_POINT_DOWN);
      if (PlayOnce(15 + 3 * i, ROOT_MOTION_CHECKED_VISUAL)) SetMoveState(state);
      break;
    }
    default:
      break;  // 26 (inert), 71, 92: no behaviour
  }
}

// Building work: the swing (77), the end of a work cycle (78) and leaving the finished building (79).
void Follower::StepBuildingWork(float dt) {
  const bool strong = IsBeardyOrChampion();
  switch (state) {
    case STATE_HAMMER: {
      if (building) {
        const int32_t bs = BuildingState(building);
        const bool whole = BuildingHealth(building) >= 1.0f;
        // An abode has to be built and at full health, a temple at full health and not in state 6;
        // plain work and repair look at health alone.
        const bool done = (action == ACTION_BUILD_ABODE && bs == 1 && whole) ||
                          (action == ACTION_BUILD_TEMPLE && bs != 6 && whole) ||
                          ((action == ACTION_WORK_ABODE || action == ACTION_REPAIR) && whole);
        if (done) {
          SetMoveState(STATE_HAMMER_END);
          break;
        }
      } else {
        FaceDirection(lookPoint[0] - position[0], lookPoint[1] - position[1], 0.0f);
      }
      // Strong bodies skip slot 74, mend once and move on to the end of the cycle in the same
      // frame.
      if (!strong && !PlayOnce(74, ROOT_MOTION_CHECKED_VISUAL)) {
        stateTimer -= dt;  // the swing is still playing
        break;
      }
      if (building) {
        const int32_t bs = BuildingState(building);
        // An abode still rising gets no repair from a builder's swing; once it is built, each
        // swing passes on 0.01.
        if ((action == ACTION_BUILD_ABODE && bs == 1) || action == ACTION_WORK_ABODE) {
          if (abode) AbodeRepair(abode, FollowerBuildingRepairPerHit);
        } else if (action == ACTION_REPAIR || (action == ACTION_BUILD_TEMPLE && bs != 6)) {
          // A temple's own health is mended here; a body at a temple holds no abode to repair.
          const float health = BuildingHealth(building);
          // Caps at full health: 0.995 becomes 1, not 1.005.
          if (action == ACTION_REPAIR || health < 1.0f)
            SetBuildingHealth(building, std::fmin(1.0f, health + FollowerBuildingRepairPerHit));
        }
      }
      // With time left the state is entered again, which starts the next swing. The timer is read
      // before this frame's dt comes off.
      SetMoveState(stateTimer <= 0.0f || strong ? STATE_HAMMER_END : STATE_HAMMER);
      stateTimer -= dt;
      break;
    }
    case STATE_HAMMER_END: {
      if (!PlayOnce(strong ? 72 : 75, ROOT_MOTION_CHECKED_VISUAL)) break;
      if (!building) {
        SetMoveState(STATE_SEEK_BUILDING);
        break;
      }
      const int32_t bs = BuildingState(building);
      switch (action) {
        case ACTION_BUILD_ABODE:
          // Hurries a planned or rising abode once per work cycle: at a dt of 0.02 the build timer
          // is moved on by 1.2.
          if (strong && bs == 0 && abode) AbodeHurryBuild(abode, dt * 60.0f, dt);
          // Asks for the state again instead of using bs, because the hurry just above may have
          // finished the abode.
          SetMoveState(BuildingState(building) == 1 && BuildingHealth(building) >= 1.0f ? STATE_LEAVE_BUILDING
                                                                                        : STATE_SEEK_BUILDING);
          break;
        case ACTION_BUILD_TEMPLE:
          if (bs == 6) {
            SetMoveState(STATE_SEEK_BUILDING);
          } else if (BuildingHealth(building) >= 1.0f) {
            // Kinds from 3 up send the builder out along a path; for lower kinds it just stands
            // idle at the building.
            if (BuildingKind(building) >= 3) {
              SetMoveState(STATE_LEAVE_BUILDING);
            } else {
              SetMoveState(STATE_IDLE);
              action = ACTION_AT_BUILDING;
            }
          } else {
            SetMoveState(STATE_SEEK_BUILDING);
          }
          break;
        case ACTION_WORK_ABODE:
        case ACTION_REPAIR:
          if (BuildingHealth(building) >= 1.0f) {
            if (agent) agent->SetJob(JOB_IDLE, 0, 0);
            SetMoveState(STATE_IDLE);
          } else {
            // Not whole yet: the next cycle asks for an approach point again before working on.
            SetMoveState(STATE_SEEK_BUILDING);
          }
          break;
        default:
          SetMoveState(STATE_SEEK_BUILDING);
          break;
      }
      break;
    }
    case STATE_LEAVE_BUILDING: {
      if (!navAgent)
        navAgent = gNavMap.RequestAgent(position[0], position[1], position[2], static_cast<int32_t>(navKind));
      if (!navAgent) break;  // none free: asks again next frame
      // Starting from the body's own position leaves the direction at zero when there is no
      // building, so no outward step is taken.
      float b[3] = {position[0], position[1], position[2]};
      if (building) BuildingPosition(building, b);
      float dx = position[0] - b[0], dy = position[1] - b[1];
      const float length = std::sqrt(dx * dx + dy * dy);
      if (length > 0.0f) dx = dx / length * 0.1f, dy = dy / length * 0.1f;
      float free[2] = {position[0], position[1]};
      // Probes outward from the building in steps of 0.1, up to 1.1 from the body, and stops at
      // the first walkable point. If none is found, the last point tried is used.
      for (int step = 0; step < 11; ++step) {
        free[0] += dx, free[1] += dy;
        if (gNavMap.IsWalkable(free[0], free[1])) break;
      }
      navAgent->RequestPathVia(b[0], b[1], b[2], position[0], position[1], position[2], NAV_MODE_FROM_A, free[0],
                               free[1], position[2], 0, 0, 0);
      // Added after the request, so nothing that call writes to the field can drop the bit.
      navAgent->request |= kRequestLeaveBuilding;
      // action is kept, so an abode's builder ends this walk in the ACTION_BUILD_ABODE branch of
      // STATE_FOLLOW_PATH.
      SetMoveState(STATE_FOLLOW_PATH);
      break;
    }
    default:
      break;
  }
}
