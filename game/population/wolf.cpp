/*
 * Steps, moves and draws the wolves held in the world's pool. UpdateWolves calls each wolf's
 * Update, where one state machine runs patrol, hunt, attack, rests, flight and dying; a result of
 * true means the wolf is released and its slot freed. The states share one timer, which each new
 * state refills, except that an attack runs on with what is left of the hunt's time. Movement
 * follows facing, which changes at once, while the drawn heading turns toward targetHeading at a
 * limited rate. Release must come before the slot is freed, because it gives back the partition
 * entry, path agent, fire records and effect.
 */
#include "population/wolf.h"

#include <algorithm>
#include <cmath>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/terrain_techniques.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "frame/tunables.h"
#include "frame/day_night.h"
#include "frame/world.h"
#include "gx/gx.h"
#include "population/follower.h"
#include "population/follower_neighbours.h"
#include "population/job.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "resources/resmanager.h"
#include "settlements/fire.h"
#include "settlements/wallet.h"
#include "util/hash.h"

AUTOREG(WolfWalkSpeed, 0.2f);
// Map units a second; UpdateRun also uses the number as the distance it looks ahead for walkable
// ground.
AUTOREG(WolfRunSpeed, 1.5f);
AUTOREG(WolfPatrolRadius, 2.0f);
AUTOREG(WolfVisionRadius, 3.0f);
AUTOREG(WolfVisionAngle, 45.0f);
AUTOREG(WolfMaxTimeToHunt, 6.0f);
AUTOREG(WolfMinPatrolTime, 20.0f);
AUTOREG(WolfMaxPatrolTime, 50.0f);
AUTOREG(WolfMinPatrolTimeRest, 3.0f);
AUTOREG(WolfMaxPatrolTimeRest, 10.0f);
AUTOREG(WolfMinRestAfterFailedHunt, 5.0f);
AUTOREG(WolfMaxRestAfterFailedHunt, 10.0f);
AUTOREG(WolfFirstClickRunTime, 0.5f);
AUTOREG(WolfClickAddToRunTime, 0.05f);
AUTOREG(WolfClickRunMaxTotalTime, 2.0f);
AUTOREG(WolfClickBeliefCost, 5.0f);
// Replaces the run speed rather than scaling it: a tapped hunter covers 0.3 units a second instead
// of 1.5 until slowUntil.
AUTOREG(WolfHuntClickSlowDownSpeed, 0.3f);
AUTOREG(WolfHuntClickSlowDownTime, 0.5f);
AUTOREG(WolfTimeBetweenClickToResetTime, 2.0f);
AUTOREG(WolfClickCountDeath, 4.0f);
AUTOREG(ANIMAL_FIRE_Z_NEGATIVE, 0.2f);
AUTOREG(wolfWidth, 0.5f);

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 0.017453292f;
constexpr float kTurnRate = 0.2f;          // of TurnTowardTarget: dt x 0.2 x 30 radians a step
constexpr float kAttackReach2 = 1.0f;      // squared distance within which a hunter attacks
constexpr float kAttackClose2 = 0.25f;     // squared distance at which an attacker stops moving
constexpr float kWaypointReached2 = 0.25f;
constexpr float kShadowRise = 0.01f;
constexpr const char* kBurningScript = "VFX/Scripts/FIR_FireSmall.txt";

CQxResource* defaultModel(int32_t model) { return GetModel(model, nullptr); }
CQxResource* defaultSkin(int32_t skin) { return GetResource(RESOURCE_SKIN, skin, nullptr); }
CQxAnimSkel* defaultSkeleton(int32_t skeleton) {
  return dynamic_cast<CQxAnimSkel*>(GetResource(RESOURCE_SKELETON, skeleton, nullptr));
}
// The wolf's animations are not rows of the animation table (its rows are the followers'): they
// lie in the group its skeleton's row names.
CQxAnim* defaultAnimation(int32_t which) {
  if (which < 0 || which >= WOLF_ANIMS) return nullptr;
  // The low 16 bits of the slot are the group index. A missing slot, group or engine group gives
  // null, and Animate then starts no clip.
  const uint32_t slot = GetResourceSlot(RESOURCE_SKELETON, WOLF_SKELETON_ENUM);
  const ResourceGroup* group = slot == RESOURCE_SLOT_NONE ? nullptr : GetResourceGroup(static_cast<int>(slot & 0xFFFFu));
  if (!group || !group->engineGroup) return nullptr;
  return dynamic_cast<CQxAnim*>(
      group->engineGroup->GetResNamed(QxStringHash(WolfAnimNames[which]), "CQxAnim", 0, false));
}
constexpr WolfResourceSource kDefaultSource{defaultModel, defaultSkin, defaultSkeleton, defaultAnimation};

// Puts the default loaders back, so a source installed in their place does not outlive a reset.
void resetWolves() { gWolfResourceSource = &kDefaultSource; }
GAME_RESET_HOOK(Wolves, resetWolves);

float random01() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }
// Linear from a at 0 to b at 1: with 20 and 50, a draw of 0.5 gives 35.
float randomBetween(float a, float b) { return a + (b - a) * random01(); }

// Brings an angle into -pi..pi; a NaN or infinite one becomes 0. fmod keeps the sign of its input,
// hence the correction for negatives: -4 gives -0.858, then 5.425 after adding a full turn, and
// 2.283 as the result.
float wrapAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a + kPi, 2.0f * kPi);
  if (a < 0.0f) a += 2.0f * kPi;
  return a - kPi;
}

// Measured on the map plane without height, and squared to spare the root. Only p[0] and p[1] are
// read, so a two-element array will do.
float distance2To(const Wolf& w, const float* p) {
  const float dx = p[0] - w.position[0], dy = p[1] - w.position[1];
  return dx * dx + dy * dy;
}

// The prey is let go and the wolf rests where it stands (centre of its next patrol).
void endHunt(Wolf& w, int32_t restState, float seconds) {
  // The path agent is kept, so that a later hunt can use it again.
  w.target = nullptr;
  w.state = restState;
  w.timer = seconds;
  std::copy(w.position, w.position + 3, w.patrolCentre);
}
float failedHuntRest() { return randomBetween(WolfMinRestAfterFailedHunt, WolfMaxRestAfterFailedHunt); }
// A clicked hunter runs slowed for a while.
float chaseSpeed(const Wolf& w) { return GetGameTime() < w.slowUntil ? WolfHuntClickSlowDownSpeed : WolfRunSpeed; }

bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

// Drawing goes through the resource class link; with no model, link or hook nothing is drawn.
void renderModel(CQxResource* model) {
  if (model && gResourceClassLink && gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
}

}  // namespace

const WolfResourceSource* gWolfResourceSource = &kDefaultSource;
// Indexed by the WOLF_ANIM_ values that Animate chooses, so the order here must match theirs.
const char* const WolfAnimNames[WOLF_ANIMS] = {"wolf_walk", "wolf_run", "wolf_rest"};

// ---- life cycle ----

Wolf::~Wolf() {
  delete animPlayer;
  animPlayer = nullptr;
}

// Also serves a wolf that was used before: the old player is deleted, and the partition entry
// takes itself out before it is inserted again. StartPatrol must come before Animate, which picks
// its clip from the state.
void Wolf::Init(float px, float py, float pz, float rotation) {
  (void)pz;  // the wolf stands on the land, whatever height the caller had
  position[0] = px;
  position[1] = py;
  position[2] = GetLandHeight(px, py, 0);
  target = nullptr;
  navAgent = nullptr;
  burnNode = nullptr;
  fireSource = nullptr;
  clickCount = 0;
  turningDirection = 0;
  waypointAhead = 0;
  burningEffect = -1;
  timer = slowUntil = clickTime = 0.0f;
  modelMatrix = CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, position[0], position[1], position[2]};
  // A heading that differs from any real one, so that SetHeading builds the rotation.
  heading = NAN;
  SetHeading(rotation);
  targetHeading = heading;
  facing[0] = std::sin(heading);
  facing[1] = std::cos(heading);
  facing[2] = 0.0f;
  StartPatrol(position);
  delete animPlayer;
  animPlayer = new CQxAnimPlayer();
  animPlayer->SetSkel(gWolfResourceSource->skeleton(WOLF_SKELETON_ENUM));
  // No clip is playing yet, so the Animate call below sees a change and starts the walk.
  playing = -1;
  Animate(0.0f);
  partition.Init(this, PARTITION_WOLF, position[0], position[1], wolfWidth * 0.5f);
}

// Handles are cleared as they are given back, so the destructor does not delete the animation
// player a second time.
void Wolf::Release() {
  partition.Remove();
  target = nullptr;
  NavMap::ReleaseAgent(&navAgent);
  if (burnNode) RemoveFromFireGrid(burnNode);
  burnNode = nullptr;
  if (fireSource) FreeFireSource(fireSource);
  fireSource = nullptr;
  delete animPlayer;
  animPlayer = nullptr;
  UpdateFireEffect(false, 0.0f);
}

// From here on clickTime is no longer the time of the last tap but the countdown of the dying and
// dead states. OnTapped ignores a wolf in those states, so a tap cannot overwrite it.
void Wolf::Kill() {
  state = WOLF_DYING;
  clickTime = WOLF_DYING_SECONDS;
}

// ---- the frame ----

bool Wolf::Update(float dt) {
  // Enough taps remove the wolf at its next update, without passing through the dying states.
  if (clickCount >= WolfClickCountDeath) return true;
  TurnTowardTarget(dt, kTurnRate);
  // Checked before the state runs, so the wolf does not spend this frame chasing or biting prey
  // that is already drowning.
  if (target && target->body.action == ACTION_DROWN) {
    target = nullptr;
    if (state == WOLF_HUNT || state == WOLF_ATTACK) endHunt(*this, WOLF_REST_AFTER_HUNT, failedHuntRest());
  }
  switch (state) {
    case WOLF_PATROL: UpdatePatrol(dt); break;
    case WOLF_HUNT: UpdateHunt(dt); break;
    case WOLF_ATTACK: UpdateAttack(dt); break;
    // Unlike WOLF_REST, this rest does not look for prey, so followers passing by are left alone
    // until the next patrol begins.
    case WOLF_REST_AFTER_HUNT:
      if (timer <= 0.0f) StartPatrol(position);
      timer -= dt;
      break;
    case WOLF_RUN: UpdateRun(dt); break;
    case WOLF_REST:
      if (timer <= 0.0f) StartPatrol(patrolCentre);
      timer -= dt;
      LookForPrey();
      break;
    case WOLF_DYING:
      // m holds only rotation and scale; the position lies in tx, ty and tz, so the wolf shrinks
      // where it stands.
      for (float& e : modelMatrix.m) e *= 0.5f;
      clickTime -= dt;
      if (clickTime <= 0.0f) {
        state = WOLF_DEAD;
        clickTime = WOLF_DEAD_SECONDS;
      }
      break;
    case WOLF_DEAD:
      if (clickTime <= 0.0f) return true;
      clickTime -= dt;
      break;
    default: break;
  }
  // The states move the wolf in x and y only. Height, matrix and partition entry are brought into
  // line here, after the move, so that drawing and queries see the same place.
  position[2] = GetLandHeight(position[0], position[1], 0);
  modelMatrix.tx = position[0];
  modelMatrix.ty = position[1];
  modelMatrix.tz = position[2];
  partition.Move(position[0], position[1]);
  // Burning, it runs until the fire has burnt it through.
  if (burnNode) {
    // UpdateRun may just have gone over to rest because its timer ran out; this sets the run again
    // for as long as the fire burns.
    if (state != WOLF_DYING && state != WOLF_DEAD) state = WOLF_RUN;
    if (BurnNodeProgress(burnNode) >= 1.0f) return true;
    // The burn node follows the wolf, so the fire grid has it at its present place.
    burnNode->x = position[0];
    burnNode->y = position[1];
  }
  Animate(dt);
  return false;
}

void Wolf::Animate(float dt) {
  if (!animPlayer) return;
  int32_t wanted = WOLF_ANIM_REST;
  switch (state) {
    case WOLF_PATROL: wanted = WOLF_ANIM_WALK; break;
    case WOLF_HUNT:
    case WOLF_ATTACK:
    case WOLF_RUN: wanted = WOLF_ANIM_RUN; break;
    case WOLF_DYING:
    case WOLF_DEAD: wanted = playing; break;  // the last pose, held
    default: break;
  }
  // Acts only on a change, since starting the clip every frame would hold it at its beginning.
  // playing is set even when the clip is missing, which avoids a fresh lookup each frame.
  if (wanted != playing && wanted >= 0) {
    CQxAnim* animation = gWolfResourceSource->animation ? gWolfResourceSource->animation(wanted) : nullptr;
    if (animation) animPlayer->PlayAnim(animation, 1.0f, QXANIM_PLAY_LOOP, 0.0f);
    playing = wanted;
  }
  if (state == WOLF_DYING || state == WOLF_DEAD) animPlayer->SetAllStopped();
  animPlayer->Update(dt);
}

void Wolf::StartPatrol(const float* centre) {
  const float c[3] = {centre[0], centre[1], centre[2]};  // centre may be this wolf's own position
  state = WOLF_PATROL;
  std::copy(c, c + 3, patrolCentre);
  // Chosen once a patrol: with a new choice at each turnStep, left and right turns could cancel
  // and leave the wolf facing the same obstacle.
  turningDirection = random01() > 0.5f ? 1 : -1;
  timer = randomBetween(WolfMinPatrolTime, WolfMaxPatrolTime);
}

namespace {
// The wolf turns its target heading a step from its drawn heading; the way it moves follows.
void turnStep(Wolf& w) {
  // Measured from the drawn heading, not from the last target, so many blocked frames in a row do
  // not pile up turns: the target stays one step ahead of what is drawn.
  w.targetHeading = w.heading + static_cast<float>(w.turningDirection) * WOLF_TURN_STEP;
  w.facing[0] = std::sin(w.targetHeading);
  w.facing[1] = std::cos(w.targetHeading);
  w.facing[2] = 0.0f;
}
}  // namespace

void Wolf::UpdatePatrol(float dt) {
  // The rest begins with the next update; this frame still takes its step, and LookForPrey below
  // may turn the rest into a hunt.
  if (timer <= 0.0f) {
    state = WOLF_REST;
    timer = randomBetween(WolfMinPatrolTimeRest, WolfMaxPatrolTimeRest);
  }
  const float probe[2] = {position[0] + facing[0] * WOLF_PROBE_DISTANCE, position[1] + facing[1] * WOLF_PROBE_DISTANCE};
  // Blocked ahead, the wolf turns on the spot. If the ground is walkable but the probe leaves the
  // patrol circle, it turns and walks on, curving back. With radius 2, a probe 1.5 and 1.5 from
  // the centre gives 4.5 > 4 and turns.
  if (!gNavMap.IsWalkable(probe[0], probe[1])) {
    turnStep(*this);
  } else {
    const float dx = probe[0] - patrolCentre[0], dy = probe[1] - patrolCentre[1];
    if (dx * dx + dy * dy > WolfPatrolRadius * WolfPatrolRadius) turnStep(*this);
    Move(dt, WolfWalkSpeed);
  }
  LookForPrey();
  timer -= dt;
}

// Takes the first suitable follower in pool order, not the nearest. On success it starts a path,
// makes the follower flee and switches to the hunt, overriding the state its caller had set.
void Wolf::LookForPrey() {
  if (!G) return;
  const float reach2 = WolfVisionRadius * WolfVisionRadius;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    const float* p = a->body.position;
    if (distance2To(*this, p) > reach2) continue;
    // The agent is requested only once a follower is in reach, then kept until Release. If none
    // can be had, the search ends for now and the next call tries again.
    if (!navAgent) {
      navAgent = gNavMap.RequestAgent(position[0], position[1], position[2], NAV_KIND_WOLF);
      if (!navAgent) return;
    }
    const float toWolf[2] = {position[0] - p[0], position[1] - p[1]};
    const float dot = facing[0] * toWolf[0] + facing[1] * toWolf[1];
    // Written as a negated comparison so that a NaN life is refused too.
    if (!(a->life > 0.0f) || a->body.action == ACTION_DROWN || a->body.action == ACTION_DEAD ||
        dot > WolfVisionAngle * kDegrees)
      continue;
    navAgent->RequestPath(p[0], p[1], p[2], position[0], position[1], position[2], NAV_MODE_NORMAL);
    FollowerFleeFromWolf(a, position[0], position[1], position[2]);
    target = a;
    state = WOLF_HUNT;
    waypointAhead = 0;
    // The time for the whole chase: UpdateHunt counts it down and UpdateAttack goes on with the
    // remainder.
    timer = WolfMaxTimeToHunt;
    return;
  }
}

void Wolf::UpdateHunt(float dt) {
  if (!navAgent) {
    StartPatrol(position);
    return;
  }
  if (!target) {
    endHunt(*this, WOLF_REST_AFTER_HUNT, failedHuntRest());
    return;
  }
  const float* prey = target->body.position;
  // Tested before the timer, so a wolf that gets within reach as its time runs out still lands one
  // bite before UpdateAttack ends the hunt.
  if (distance2To(*this, prey) <= kAttackReach2) {
    state = WOLF_ATTACK;
    return;
  }
  if (timer <= 0.0f) {
    endHunt(*this, WOLF_REST_AFTER_HUNT, failedHuntRest());
    return;
  }
  switch (navAgent->GetState()) {
    case NAV_STATE_RESULT_READY:
      navAgent->TakeResult(waypoint);
      FaceToward(waypoint[0] - position[0], waypoint[1] - position[1], waypoint[2] - position[2]);
      break;
    case NAV_STATE_RESULT_TAKEN:
      // The next path is requested only when the last waypoint is reached, and leads to where the
      // prey is by then; until that moment the wolf keeps to the old route.
      if (FollowWaypoint(dt))
        navAgent->RequestPath(prey[0], prey[1], prey[2], position[0], position[1], position[2], NAV_MODE_NORMAL);
      break;
    case NAV_STATE_FAILED:
      StartPatrol(position);
      return;
    default: break;
  }
  timer -= dt;
}

// Steps toward the waypoint, or advances the agent when it is reached; true only when that was the
// last one. Passing it counts as reaching it, since a long frame can jump the half-unit circle:
// from 0.6 short, a step of 1.2 ends 0.6 beyond, and along goes from 0.6 to -0.6. waypointAhead
// keeps a waypoint that started out behind the wolf from counting as passed.
bool Wolf::FollowWaypoint(float dt) {
  const float v[2] = {waypoint[0] - position[0], waypoint[1] - position[1]};
  const float along = v[0] * facing[0] + v[1] * facing[1];
  if (along > 0.0f) waypointAhead = 1;
  if ((waypointAhead && along < 0.0f) || v[0] * v[0] + v[1] * v[1] <= kWaypointReached2) {
    // Read before Advance, while the status still describes the waypoint just reached.
    const bool last = (navAgent->status & NAV_STATUS_LAST_MASK) != 0;
    navAgent->Advance();
    waypointAhead = 0;
    return last;
  }
  Move(dt, chaseSpeed(*this));
  return false;
}

void Wolf::UpdateAttack(float dt) {
  if (!target) {
    endHunt(*this, WOLF_REST_AFTER_HUNT, failedHuntRest());
    return;
  }
  const float* prey = target->body.position;
  FaceToward(prey[0] - position[0], prey[1] - position[1], prey[2] - position[2]);
  // Within half a unit the wolf bites without moving, so it does not run through its prey.
  if (distance2To(*this, prey) > kAttackClose2) Move(dt, chaseSpeed(*this));
  // One point a frame, whatever the frame's length.
  target->life = std::max(0.0f, target->life - 1.0f);
  if (target->life <= 0.0f) {
    endHunt(*this, WOLF_REST_AFTER_HUNT, FOLLOWER_DEAD_REMAIN_SECONDS);
  } else if (distance2To(*this, prey) < kAttackReach2 && timer > 0.0f) {
    timer -= dt;
    std::copy(position, position + 3, patrolCentre);
  } else {
    endHunt(*this, WOLF_REST_AFTER_HUNT, failedHuntRest());
  }
}

void Wolf::UpdateRun(float dt) {
  if (timer <= 0.0f) {
    state = WOLF_REST;
    timer = randomBetween(WolfMinPatrolTimeRest, WolfMaxPatrolTimeRest);
    std::copy(position, position + 3, patrolCentre);
  }
  // Looks one second of running ahead, 1.5 units by default. If that point is blocked, the wolf
  // turns without moving this frame.
  const float probe[2] = {position[0] + facing[0] * WolfRunSpeed, position[1] + facing[1] * WolfRunSpeed};
  if (gNavMap.IsWalkable(probe[0], probe[1])) Move(dt, WolfRunSpeed);
  else turnStep(*this);
  timer -= dt;
}

void Wolf::OnTapped() {
  // A dying or dead wolf is on its way out: a click neither costs nor changes anything.
  if (state == WOLF_DYING || state == WOLF_DEAD) return;
  const float now = GetGameTime();
  // Only taps at most 2 seconds apart add up, each measured from the one before, so the fourth in
  // such a series reaches WolfClickCountDeath.
  if (now - clickTime > WolfTimeBetweenClickToResetTime) clickCount = 0;
  clickTime = now;
  if (clickCount < 255) ++clickCount;
  // The tap is already counted here, so one that cannot be paid for still adds to clickCount but
  // neither slows the wolf nor makes it run.
  if (!TryUseBelief(WolfClickBeliefCost, TRT_WOLF_CLICK)) return;
  SpawnFloatingNumber(position[0], position[1], position[2], 0.0f, -static_cast<int32_t>(WolfClickBeliefCost),
                      WOLF_CLICK_COLOUR);
  slowUntil = now + WolfHuntClickSlowDownTime;
  // A hunter keeps its prey and is merely slowed, through chaseSpeed.
  if (state == WOLF_HUNT || state == WOLF_ATTACK) return;
  if (state == WOLF_RUN) {
    timer = std::max(timer + WolfClickAddToRunTime, WolfClickRunMaxTotalTime);
  } else {
    state = WOLF_RUN;
    timer = WolfFirstClickRunTime;
  }
}

// Starts the effect on the first call with on set, and afterwards only moves that instance; -1
// means none is running. The position comes from the matrix, which Update rewrites after each
// move.
void Wolf::UpdateFireEffect(bool on, float) {
  if (!on) {
    if (burningEffect >= 0) VfxDeleteInstance(burningEffect);
    burningEffect = -1;
    return;
  }
  const float at[4] = {modelMatrix.tx, modelMatrix.ty, modelMatrix.tz - ANIMAL_FIRE_Z_NEGATIVE, 0.0f};
  if (burningEffect < 0)
    burningEffect = GetSequencer().StartInstance(GetBootVfx(kBurningScript), at, this);
  else
    GetSequencer().SetInstancePosition(burningEffect, at);
}

void Wolf::OnAgentReleased(FollowerAgent* agent) {
  // The agent is about to go, so a pointer kept here would dangle. A wolf whose prey was someone
  // else is left untouched.
  if (!agent || target != agent) return;
  target = nullptr;
  if (state == WOLF_HUNT || state == WOLF_ATTACK) endHunt(*this, WOLF_REST, failedHuntRest());
}

// ---- movement and heading ----

void Wolf::Move(float dt, float speed) {
  // Tests no ground: patrol and run probe ahead before calling it, a hunt follows waypoints, and
  // an attack goes straight at the prey.
  position[0] += facing[0] * speed * dt;
  position[1] += facing[1] * speed * dt;
}

void Wolf::FaceToward(float dx, float dy, float) {
  // With no direction to take, or a NaN one, the wolf keeps the way it faces.
  if (!(dx * dx + dy * dy > 0.0f)) return;
  // The arguments are x then y because heading 0 faces +y: dx 1, dy 0 gives pi/2 and a facing of
  // (1, 0).
  targetHeading = std::atan2(dx, dy);
  facing[0] = std::sin(targetHeading);
  facing[1] = std::cos(targetHeading);
  facing[2] = 0.0f;
}

// Rebuilds the matrix only when the wrapped heading differs. The scale is multiplied in here, as
// the model matrix has no separate place for it.
void Wolf::SetHeading(float h) {
  h = wrapAngle(h);
  if (h == heading) return;
  heading = h;
  const float c = std::cos(h) * WOLF_MODEL_SCALE, s = std::sin(h) * WOLF_MODEL_SCALE;
  const float rotation[9] = {c, -s, 0, s, c, 0, 0, 0, WOLF_MODEL_SCALE};
  std::copy(rotation, rotation + 9, modelMatrix.m);
}

// Turns at most 6 radians a second at the rate Update passes, 0.1 in a frame of 1/60 s. Wrapping
// the difference picks the shorter way: from 3 to -3 it is 0.283, not -6. dt must not be negative,
// or the clamp limits would be reversed.
void Wolf::TurnTowardTarget(float dt, float rate) {
  const float limit = dt * rate * 30.0f;
  const float diff = std::clamp(wrapAngle(targetHeading - heading), -limit, limit);
  SetHeading(heading + diff);
}

// ---- drawing ----

void Wolf::Draw() {
  SetLandShaderParams(nullptr, static_cast<int32_t>(position[0]), static_cast<int32_t>(position[1]), nullptr, nullptr);
  QxGxSetModelMatrix(modelMatrix);
  // The context is shared, so skeleton and skin are set just for this model and cleared
  // afterwards; otherwise the next model drawn would find the wolf's.
  QxAnimContext* context = QxAnimGetContext();
  context->skeleton = animPlayer ? animPlayer->GetSkel() : nullptr;
  context->skin = dynamic_cast<CQxAnimSkin*>(gWolfResourceSource->skin(WOLF_SKIN_ENUM));
  renderModel(gWolfResourceSource->model(WOLF_MODEL_ENUM));
  context->skeleton = nullptr;
  context->skin = nullptr;
}

void Wolf::DrawShadow() {
  CQxMat raised = modelMatrix;
  // Lifted slightly so that the shadow does not lie in the same plane as the ground and flicker.
  raised.tz += kShadowRise;
  QxGxSetModelMatrix(raised);
  ResetObjectInfluence(nullptr);
  renderModel(gWolfResourceSource->model(WOLF_SHADOW_MODEL));
}

namespace {
template <typename F>
void drawEach(F draw) {
  if (!G || !drawingOn()) return;
  void* extra = nullptr;
  // One technique serves all the wolves; the light angle is set for each, because it depends on
  // the wolf's heading.
  MakeTechniqueCurrent(GetShaderTechnique(WOLF_SHADER_ENUM, &extra));
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) {
    SetLightAngle(w->heading);
    draw(*w);
  }
}
}  // namespace

void DrawWolves() {
  int32_t scripted = 0;
  if (SeamOverride("DrawWolves", &scripted)) return;
  drawEach([](Wolf& w) { w.Draw(); });
}
void DrawWolfShadows() {
  int32_t scripted = 0;
  if (SeamOverride("DrawWolfShadows", &scripted)) return;
  drawEach([](Wolf& w) { w.DrawShadow(); });
}

// ---- the pool ----

void UpdateWolves(float dt) {
  int32_t scripted = 0;
  if (SeamOverride("UpdateWolves", &scripted, dt) || !G) return;
  for (Wolf* w = G->wolves.First(); w;) {
    if (w->Update(dt)) {
      w->Release();
      // Free returns the next wolf, so the loop does not step on from a slot it has just given
      // back.
      w = G->wolves.Free(w);
    } else {
      w = G->wolves.Next(w);
    }
  }
}

void ReleaseAllWolves() {
  int32_t scripted = 0;
  if (SeamOverride("ReleaseAllWolves", &scripted) || !G) return;
  // The wolves let go of what they hold, but their slots stay taken in the pool.
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) w->Release();
}

void WolvesForgetPrey(FollowerAgent* agent) {
  int32_t scripted = 0;
  // The recorder is given the follower's pool index, or -1 when there is no world, rather than its
  // address.
  if (SeamOverride("WolvesForgetPrey", &scripted, G ? G->followers.IndexOf(agent) : -1) || !G) return;
  for (Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w)) w->OnAgentReleased(agent);
}

bool IsHuntedByWolf(const FollowerAgent* agent) {
  // Null must be refused here: a wolf without prey has a null target and would match it.
  if (!G || !agent) return false;
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w))
    if (w->target == agent) return true;
  return false;
}

// Height is ignored and the edge counts as within: for radius 3, a wolf 2 and 2 away gives 8 <= 9,
// so true.
bool IsWolfWithin(float x, float y, float radius) {
  if (!G) return false;
  const float p[2] = {x, y};
  for (const Wolf* w = G->wolves.First(); w; w = G->wolves.Next(w))
    if (distance2To(*w, p) <= radius * radius) return true;
  return false;
}
