// Reactions: short interludes (a flinch, a look, a step up, a fall, the end of a prayer) that hold
// the body's state machine until they end. A reaction begins with a pause (step 27), then runs its
// steps; each step plays its slot once and waits for the player's finished flag. A slot that fails
// to start ends the reaction at once, so a body without an animation is never stuck in one.
#include <algorithm>

#include "frame/game_log.h"
#include "frame/hashes.h"
#include "anim/anim_player.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/follower.h"

// UpdateReaction moves reactionState on by at most one step a frame: the pause hands over to the
// step held in reaction, that step starts a slot through ReactionSlot, and a waiting step polls
// AnimFinished. Several waiting steps also compare the ground with the body's level, so land that
// sinks under a flinch turns it into a fall. reactionTimer changes its meaning on the way: pause
// countdown, then fall speed, then the level landed on.
AUTOREG(FOLLOWER_ROTATE_SPEED, 0.25f);

namespace {

constexpr uint32_t kReactionEnd = 0;
// Height lost per frame at full fall speed; step 39 does not multiply it by dt.
constexpr float kMaxFallStep = 0.3f;

int32_t randomOfThree() { return static_cast<int32_t>(RandomRange(0.0f, 2.999f)); }

}  // namespace

bool Follower::AnimFinished() const {
  return animPlayer && (animPlayer->GetFlags() & QXANIM_FLAG_ENDED) != 0;
}

// Starts the slot once for a reaction step; the next step, or the end when nothing started.
void Follower::ReactionSlot(int32_t slot, uint32_t mode, uint32_t next) {
  reactionState = PlayAnim(slot, mode, false, true, true) ? next : kReactionEnd;
}

// Setting the current state again makes it start over, so the interrupted work resumes from its
// entry frame.
void Follower::EndReaction() {
  SetTargetHeading(savedHeading);
  reactionState = kReactionEnd;
  SetMoveState(state);
}

// Runs once per reaction or death: the stop-worship step moves on in the same frame, and StepState
// calls this on the entry frame of dying out of worship.
void Follower::LowerWorshipCount() {
  if (!agent || !G || agent->allegiance < 0 || agent->allegiance >= MAX_PLAYERS) return;
  int32_t& count = G->totems[agent->allegiance].worshippers;
  count = std::max(0, count - 1);
  LogPrint(LOG_SOUND, "Decreasing worship count to %d \n", count);  // the worship count's channel
}

bool Follower::UpdateReaction(float dt, float life) {
  const int32_t ground = GroundLevelAt(position[0], position[1], position[2]);
  switch (reactionState) {
    case kReactionEnd:
      return false;
    case REACTION_PAUSE:
      if (reactionTimer > 0.0f)
        reactionTimer -= dt;
      else
        reactionState = reaction;
      break;
    case 28:
    case 29:
    case 34:
    case 32: {
      SetTargetHeading(reactionHeading);
      animVariant = reactionState == 32 ? 5 : 2;
      // Step 29 takes slot 9 every time; the others draw 0 for slot 9, 1 for slot 10, or 2 for no
      // animation, which ends the reaction without turning back to savedHeading.
      const int32_t pick = reactionState == 29 ? 0 : randomOfThree();
      if (pick == 2)
        reactionState = kReactionEnd;
      else
        ReactionSlot(pick == 0 ? 9 : 10, ROOT_MOTION_CHECKED_VISUAL, 55);
      break;
    }
    case 30:
      SetTargetHeading(reactionHeading);
      animVariant = ANIM_VARIANT_PLAIN;
      ReactionSlot(13, ROOT_MOTION_CHECKED_VISUAL, 55);
      break;
    case REACTION_STOP_WORSHIP:
      LowerWorshipCount();
      animVariant = ANIM_VARIANT_WORSHIP;
      ReactionSlot(51, ROOT_MOTION_CHECKED_VISUAL, 55);
      break;
    case 33:
      animVariant = 11;
      ReactionSlot(24, ROOT_MOTION_CHECKED, 55);
      break;
    case 35:
      SetTargetHeading(savedHeading);
      reactionState = kReactionEnd;
      break;
    case REACTION_CLIMB_UP:
      reactionTimer = 0;
      // The level is raised when the climb ends, by step 56 or by MoveWithAnimation, whichever
      // sees the finished flag first.
      pendingLevelDelta = 1;
      ReactionSlot(89, ROOT_MOTION_TRANSFORM_ONLY, 56);
      break;
    case REACTION_FALL:
      reactionTimer = 0;
      ReactionSlot(81, ROOT_MOTION_TRANSFORM_ONLY, 38);
      break;
    case 38:
      if (AnimFinished()) ReactionSlot(82, ROOT_MOTION_CHECKED, 39);
      break;
    case 39: {
      // The fall speed gains dt times 0.01 to 0.25 a frame: at a dt of 0.02 that is 0.005 at most,
      // so the cap takes 60 frames or more.
      reactionTimer = std::min(kMaxFallStep, reactionTimer + dt * RandomRange(0.01f, 0.25f));
      position[2] -= reactionTimer;
      // The fall stops one level above the ground, because slot 83 carries the transform down the
      // last level. Over ground 3 it stops at the height of level 4.
      const float floor = static_cast<float>(ground) * FOLLOWER_LEVEL_HEIGHT + FOLLOWER_LEVEL_HEIGHT;
      if (position[2] <= floor) {
        position[2] = floor;
        // The landing level is kept in reactionTimer, so step 41 uses the ground as it was at
        // touchdown.
        reactionTimer = static_cast<float>(ground);
        reactionState = 40;
      } else if (AnimFinished()) {
        reactionState = 38;
      }
      transform.tz = position[2];
      break;
    }
    case 40:
      ReactionSlot(83, ROOT_MOTION_TRANSFORM_ONLY, 41);
      break;
    case 41:
      if (!AnimFinished()) break;
      level = static_cast<int32_t>(reactionTimer);
      pendingLevelDelta = 0;
      position[2] = static_cast<float>(level) * FOLLOWER_LEVEL_HEIGHT;
      if (CheckAlive()) {
        ReactionSlot(84, ROOT_MOTION_CHECKED, 42);
      } else {
        SetLevelAndStop(level);
        reactionState = kReactionEnd;
      }
      break;
    case 42:
      // Ground that sank during the landing sends the body falling again; the 0.001 absorbs float
      // rounding.
      if (position[2] > static_cast<float>(ground) * FOLLOWER_LEVEL_HEIGHT + 0.001f) {
        reactionState = REACTION_FALL;
      } else if (AnimFinished()) {
        SetLevelAndStop(level);
        EndReaction();
      }
      break;
    case REACTION_GET_UP:
      ReactionSlot(95, ROOT_MOTION_CHECKED_VISUAL, 55);
      break;
    case 44:
    case 45:
    case 46:
    case 47: {
      static constexpr int32_t kHitSlots[4] = {63, 7, 5, 6};
      animVariant = 11;
      // Steps 44 to 47 are Punch's sides 1 to 4: side 3 gives step 46 and slot 5.
      ReactionSlot(kHitSlots[reactionState - 44], ROOT_MOTION_CHECKED, 58);
      break;
    }
    case REACTION_STEP_UP:
    case REACTION_STEP_DOWN:
    case REACTION_RUN_UP:
    case REACTION_RUN_DOWN: {
      if (!headingReached) break;  // the frame's turn comes first
      static constexpr int32_t kStepSlots[4] = {36, 37, 54, 55};
      // The four reaction constants must stay consecutive in this order, since the offset picks
      // the slot and its parity the direction: even goes up, odd down.
      const uint32_t step = reactionState - REACTION_STEP_UP;
      stepped = 1;
      pendingLevelDelta = (step % 2 == 0) ? 1 : -1;
      ReactionSlot(kStepSlots[step], ROOT_MOTION_FORWARD_BODY, 57);
      break;
    }
    case REACTION_POINT_DOWN_END:
    case REACTION_POINT_LEVEL_END:
    case REACTION_POINT_UP_END: {
      static constexpr int32_t kEndSlots[3] = {16, 19, 22};
      ReactionSlot(kEndSlots[reactionState - REACTION_POINT_DOWN_END], ROOT_MOTION_CHECKED_VISUAL, 61);
      break;
    }
    case 55:
    case 58:
      if (ground < level)
        reactionState = REACTION_FALL;
      else if (AnimFinished())
        EndReaction();
      break;
    case 56:
      // From level 4 to ground 5 the climb goes on, as 5 < 5 is false; if the ground sinks back to
      // 4 the body is set there at once. When MoveWithAnimation has already raised the level to 5,
      // 5 < 6 holds and it is set on 5 too.
      if (ground < level + 1) {
        SetLevelAndStop(ground);
        EndReaction();
      } else if (AnimFinished()) {
        SetLevelAndStop(level + pendingLevelDelta);
        EndReaction();
      }
      break;
    case 57:
      if (AnimFinished()) {
        SetLevelAndStop(level + pendingLevelDelta);
        DrownIfInWater(life);
        reactionState = kReactionEnd;
        // Reads state after DrownIfInWater, so a state chosen there is the one entered. The
        // heading is left as the step made it.
        SetMoveState(state);
      }
      break;
    case 59:
    case REACTION_RESTORE_HEADING:
      EndReaction();
      break;
    case 61:
      if (AnimFinished()) EndReaction();
      break;
    default:
      reactionState = kReactionEnd;  // no such step
      break;
  }
  return reactionState != kReactionEnd;
}
