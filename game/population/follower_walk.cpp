// A body's walk: one move target at a time, reached by the walk, run and step animations, whose
// root motion carries the body. Long walks come waypoint by waypoint from the body's nav agent.
#include <cmath>

#include "anim/anim_player.h"
#include "frame/svc_multiplayer.h"
#include "render/landscape_heights.h"
#include "terrain/data_chunk.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/nav_map.h"

// In degrees; WalkToTarget converts it to radians, so the default 45 becomes about 0.785.
AUTOREG(FOLLOWER_MAX_ROT_ALLOWED_WHILE_MOVING, 45.0f);
AUTOREG(FOLLOWER_TIRED_WALK_HEALTH, 10.0f);
AUTOREG(FOLLOWER_TIRED_ON_SCORCHED, 0.5f);
AUTOREG(RunUpStartDist, 0.25f);
AUTOREG(RunUpEndDist, 1.0f);
AUTOREG(RunStartDist, 0.34f);
AUTOREG(RunEndDist, 1.0f);

namespace {

constexpr float kPi = 3.14159265358979f;
// A squared distance: 0.0001 means within 0.01 map units of the target.
constexpr float kArrived2 = 0.0001f;
constexpr int32_t kFirstDryLevel = 20;
constexpr uint32_t kRequestWalkBlocked = 1u << 18;  // the walk itself found the way blocked
constexpr int32_t kStuckFrames = 30;

bool isDry(int32_t level) { return level >= kFirstDryLevel; }

}  // namespace

// Clamps the target to the map, shifts it off nearby water and refreshes the vector and distance
// to it. Returns true when the body is already there, false when it has to walk. Clearing
// walkingForward matters: a flag left from the last target would make WalkToTarget take a new
// target behind the body as already passed.
bool Follower::SetMoveTarget(float x, float y, float z, bool noNetwork, bool faceWhenThere) {
  walkingForward = 0;
  // A target from a peer may be anything; a NaN or off-map point must not reach the grids.
  x = ClampMapCoordinate(x);
  y = ClampMapCoordinate(y);
  if (std::isnan(z)) z = position[2];
  float nx = x - position[0], ny = y - position[1];
  const float length = std::sqrt(nx * nx + ny * ny);
  if (length > 0.0f) {
    nx /= length;
    ny /= length;
  } else {
    // With no direction to work from, the tests below all sample the target itself and leave it
    // where it is.
    nx = ny = 0;
  }
  const float givenX = x, givenY = y;
  float tx = x, ty = y;
  if (!isDry(GetMeshHeightInt(x + nx * 0.1f, y + ny * 0.1f))) {
    tx -= nx * 0.1f;
    ty -= ny * 0.1f;
  }
  // A target beside water: look for dry land on the other side, up to 0.6 away.
  auto probe = [&](float px, float py) {
    // If the ground 0.1 to this side of the given point is wet, the target moves the opposite way
    // to the first dry point at 0.2, 0.3 and so on to 0.6. It stays put when none is dry.
    if (isDry(GetMeshHeightInt(givenX + px * 0.1f, givenY + py * 0.1f))) return;
    for (int step = 2; step <= 6; ++step) {
      const float d = 0.1f * static_cast<float>(step);
      const float cx = tx - px * d, cy = ty - py * d;
      if (isDry(GetMeshHeightInt(cx, cy))) {
        tx = cx;
        ty = cy;
        return;
      }
    }
  };
  probe(ny, -nx);
  // Starts from wherever the first probe left the target, so the two shifts can add up.
  probe(-ny, nx);

  moveTarget[0] = tx, moveTarget[1] = ty, moveTarget[2] = z;
  RecomputeToMoveTarget();
  if (!noNetwork && IsSessionJoinRequested() && agent && agent->IsLocallyOwned())
    SendPeepUpdateEvent(agent->networkId, agent, 7);
  if (distToMoveTarget2 > kArrived2) {
    FaceDirection(toMoveTarget[0], toMoveTarget[1], toMoveTarget[2]);
    return false;
  }
  if (faceWhenThere) FaceDirection(toMoveTarget[0], toMoveTarget[1], toMoveTarget[2]);
  return true;
}

// Works from distToMoveTarget2 and toMoveTarget, which must match the body's position on entry;
// only the sideways slide refreshes them here. Arrival is tested first, then the turn still to
// make, then the ground ahead.
int32_t Follower::WalkToTarget(float dt, bool finalPoint, bool mayRun, float life, bool countRetries) {
  bool run = mayRun;
  if (life <= FOLLOWER_TIRED_WALK_HEALTH) {
    animVariant = ANIM_VARIANT_TIRED;
    run = false;
  } else if (animVariant == ANIM_VARIANT_TIRED) {
    animVariant = ANIM_VARIANT_PLAIN;
  }

  // Just after a step the reach is wider, since these are squares: 0.25 is 0.5 units when running,
  // 0.2 about 0.45 when walking.
  bool arrived = distToMoveTarget2 <= kArrived2 || (stepped && distToMoveTarget2 <= (run ? 0.25f : 0.2f));
  const float d = toMoveTarget[0] * forward[0] + toMoveTarget[1] * forward[1];
  if (!walkingForward) {
    // Latches once the target has been ahead. From then on a negative d means the body went past
    // it; before that it only means the body has yet to turn.
    if (d > 0.0f) walkingForward = 1;
    if (d < 0.0f) run = false;  // a target behind is never run to
  } else if (d < 0.0f) {
    arrived = true;  // walked past it
  }
  if (arrived) {
    if (finalPoint) HoldAnim();
    return WALK_ARRIVED;
  }

  if (finalPoint && run && distToMoveTarget2 <= 0.25f) {
    const int32_t ahead = GroundLevelAhead(false);
    // In the last half unit of a run, a change of two levels counts as arrival: from level 22,
    // ground at 24 stops the body and ground at 23 does not.
    if (!isDry(ahead) || std::abs(ahead - level) >= 2) {
      HoldAnim();  // stops short of the drop
      return WALK_ARRIVED;
    }
    ChooseWalkAnim(dt, ahead, action == ACTION_WANDER, action == ACTION_ATTACK);
    return WALK_WALKING;
  }

  const float turnLeft = std::fabs(WrapAngleOnce(targetHeading - heading));
  if (turnLeft >= FOLLOWER_MAX_ROT_ALLOWED_WHILE_MOVING * kPi / 180.0f) {
    HoldAnim();  // turns on the spot
    return WALK_WALKING;
  }
  const int32_t ahead = GroundLevelAhead(run);
  if (ahead > FOLLOWER_WATER_LEVEL && std::abs(ahead - level) < 2) {
    const bool networkedOwn = IsMultiplayerGameRunning() && agent && agent->IsLocallyOwned();
    // Leaves the animation alone until the heading is within 0.01 radians of the target's. A
    // locally owned body in a multiplayer game does not wait.
    if (!networkedOwn && ahead != level && turnLeft >= 0.01f) return WALK_WALKING;  // faces the step first
    ChooseWalkAnim(dt, ahead, run, false);
    return WALK_WALKING;
  }

  // Water or a wall ahead: slide sideways along the shore when the other side is dry.
  const float reach = (run ? 0.4f : 0.2f) * scale;
  const float shift = run ? 0.3f : 0.2f;
  const float px = position[0] + forward[0] * reach, py = position[1] + forward[1] * reach;
  const int32_t goal = GroundLevelAt(moveTarget[0], moveTarget[1], moveTarget[2]);
  for (float sign : {1.0f, -1.0f}) {
    // Only a wet flank pushes the body, and it pushes the other way. Both flanks are measured from
    // the position held before any slide.
    if (GroundLevelAt(px + side[0] * shift * sign, py + side[1] * shift * sign, position[2]) > FOLLOWER_WATER_LEVEL)
      continue;
    const float sx = -side[0] * shift * sign, sy = -side[1] * shift * sign;
    position[0] += sx, position[1] += sy;
    // position and transform shift by the same amount to stay in step. The target vector and
    // facing are then out of date and must be redone before looking in front.
    transform.tx += sx, transform.ty += sy;
    RecomputeToMoveTarget();
    FaceDirection(toMoveTarget[0], toMoveTarget[1], toMoveTarget[2]);
    const int32_t front = GroundLevelAt(position[0] + forward[0] * shift, position[1] + forward[1] * shift, position[2]);
    if (front > FOLLOWER_WATER_LEVEL && goal > FOLLOWER_WATER_LEVEL) return WALK_WALKING;
  }
  HoldAnim();
  if (navAgent) {
    navAgent->Fail();
    if (countRetries) {
      // The count stops at the mask's value, because one more would carry into the neighbouring
      // request bits.
      const uint32_t retries = navAgent->RetryCount() < NAV_REQUEST_RETRY_MASK ? navAgent->RetryCount() + 1u
                                                                                : NAV_REQUEST_RETRY_MASK;
      navAgent->request = (navAgent->request & ~NAV_REQUEST_RETRY_MASK) | retries | kRequestWalkBlocked;
    }
  }
  return WALK_BLOCKED;
}

// Plays the animation for level ground at once, but only queues a change of level, as a reaction
// that begins with REACTION_PAUSE. The tired variant set here lasts for this call alone; the
// burning one stays.
void Follower::ChooseWalkAnim(float, int32_t levelAhead, bool run, bool chasing) {
  stepped = 0;
  const int32_t before = animVariant;
  const bool burning = burnNode != nullptr;
  if (burning) {
    animVariant = ANIM_VARIANT_BURNING;
  } else if (GetLandBlight(static_cast<int32_t>(ClampMapCoordinate(position[0])),
                           static_cast<int32_t>(ClampMapCoordinate(position[1]))) > FOLLOWER_TIRED_ON_SCORCHED) {
    animVariant = ANIM_VARIANT_TIRED;
    run = false;
  }
  auto groundAhead = [this](float distance) {
    const float d = distance * scale;
    return GroundLevelAt(position[0] + forward[0] * d, position[1] + forward[1] * d, position[2] + forward[2] * d);
  };

  uint32_t step = 0;
  if (levelAhead > level) {
    // A run up needs a rise of exactly one level, no further rise at RunUpEndDist and no rise yet
    // at RunUpStartDist. From level 20, ground at 21 may be run up; ground at 22 gets
    // REACTION_STEP_UP.
    const bool runUp = run && levelAhead == level + 1 && groundAhead(RunUpEndDist) <= levelAhead &&
                       groundAhead(RunUpStartDist) <= level;
    step = runUp ? REACTION_RUN_UP : REACTION_STEP_UP;
  } else if (levelAhead == level) {
    const int32_t slot = burning ? 56 : chasing ? 3 : run ? 53 : 34;
    PlayAnim(slot, ROOT_MOTION_WALK, true, true, false);
  } else {
    const bool runDown = run && levelAhead == level - 1 && groundAhead(RunEndDist) >= levelAhead &&
                         groundAhead(RunStartDist) >= level;
    step = runDown ? REACTION_RUN_DOWN : REACTION_STEP_DOWN;
  }

  const bool stepRunning = reactionState == REACTION_STEP_UP || reactionState == REACTION_STEP_DOWN;
  const bool still = action == ACTION_DIE || action == ACTION_DROWN || action == ACTION_SIT ||
                     action == ACTION_THROWN || action == ACTION_DEAD || action == ACTION_SITTING;
  if (step != 0 && !stepRunning && !still) {
    reactionTimer = 0;
    reactionState = REACTION_PAUSE;
    reaction = step;
    HoldAnim();
    if (state == STATE_WORSHIP) state = STATE_WORSHIP_START;
    if (state >= STATE_SIT_DOWN && state <= STATE_SEATED_FIDGET) state = STATE_SIT_DOWN;
  }
  if (!burning) animVariant = before;
}

void Follower::WalkStep(float dt) {
  const float length2 =
      toMoveTarget[0] * toMoveTarget[0] + toMoveTarget[1] * toMoveTarget[1] + toMoveTarget[2] * toMoveTarget[2];
  // Within 0.06 units the current animation carries on while stuckFrames falls from 30; slot 0
  // plays from the thirtieth such call in a row.
  if (length2 <= 0.0036f) {
    if (stuckFrames > 0) --stuckFrames;
    if (stuckFrames <= 0) PlayAnim(0, ROOT_MOTION_CHECKED_VISUAL, true, true, false);
    return;
  }
  stuckFrames = kStuckFrames;
  // Runs only when the target is more than 5 units away, height included.
  const bool run = length2 > 25.0f;
  FaceDirection(toMoveTarget[0], toMoveTarget[1], toMoveTarget[2]);
  ChooseWalkAnim(dt, GroundLevelAhead(run), run, false);
}

// Returns true only once the last waypoint is reached. Reaching an earlier one advances the nav
// agent and returns false, leaving the next waypoint to a later call.
bool Follower::FollowPath(float dt, bool mayRun, float life) {
  if (agent && agent->kind == 3) mayRun = false;  // champions never run
  if (!navAgent) return false;
  // Read before Advance is called, so that the answer still concerns the waypoint being walked to.
  const bool lastSegment = (navAgent->status & NAV_STATUS_LAST_MASK) != 0;
  switch (navAgent->GetState()) {
    case NAV_STATE_RESULT_READY: {
      if (IsSessionJoinRequested() && (navAgent->request & NAV_REQUEST_FRESH_PATH) && agent &&
          agent->IsLocallyOwned())
        SendPeepUpdateEvent(agent->networkId, agent, 13);
      float waypoint[3];
      navAgent->TakeResult(waypoint);
      const bool there = SetMoveTarget(waypoint[0], waypoint[1], waypoint[2], true, lastSegment);
      // Only the call that takes the waypoint counts retries; a block later on the same leg fails
      // the route without raising the count.
      if (!there && WalkToTarget(dt, lastSegment, mayRun, life, true) != WALK_ARRIVED) return false;
      navAgent->Advance();
      return lastSegment;
    }
    case NAV_STATE_RESULT_TAKEN:
      if (WalkToTarget(dt, lastSegment, mayRun, life, false) != WALK_ARRIVED) return false;
      navAgent->Advance();
      if (!lastSegment) return false;
      navAgent->request &= ~(NAV_REQUEST_RETRY_MASK | kRequestWalkBlocked);
      return true;
    case NAV_STATE_FAILED:
      if (action == ACTION_BUILD_ABODE) {
        action = ACTION_AT_BUILDING;
        state = STATE_IDLE;
      } else {
        PointAtTarget();
      }
      return false;
    default:
      return false;
  }
}
