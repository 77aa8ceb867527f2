/*
 * Moves, turns and animates one body on the map and turns action codes into the states that carry
 * them out; agents and villagers both use it. SetAction lets go of the old job, asks the nav agent
 * for a path where one is needed and picks the first state, while StartReaction and StartInterlude
 * lay a short reaction over the running action. UpdateRootMotion then carries the body along by
 * its clip and checks for water. The body has two places, position for the logic and transform for
 * drawing, which may part during a clip. Init comes first, and Release gives back what was gained
 * since.
 */
#include "population/follower.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "anim/anim.h"
#include "frame/boot_results.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "anim/anim_player.h"
#include "util/geometry.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_population.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "render/landscape_heights.h"
#include "frame/svc_world_draw.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "population/follower_anims.h"
#include "terrain/swamps.h"
#include "population/follower_neighbours.h"
#include "settlements/fire.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "settlements/town_life.h"
#include "util/hash.h"

AUTOREG(FOLLOWER_BOUNDING_RADIUS, 0.35f);
// Added to the game time in CheckAlive to give the moment up to which a dead body remains.
AUTOREG(FOLLOWER_DEAD_REMAIN_SECONDS, 10.0f);
// In height levels: a goal more than this above or below the body is pointed at upwards or
// downwards.
AUTOREG(followerPointStepDiffForHighLow, 2.0f);
// How far ahead CanMoveBy samples the ground, in map units for a body of scale 1.
AUTOREG(FollowerInvalidMoveDistCheck, 0.2f);
AUTOREG(FOLLOWER_FIRE_Z_NEGATIVE, 0.2f);

namespace {

constexpr float kStartFloorZ = 5.7f;  // the water line, level 19
// No land rises above level 255; a follower in flight may be higher, but not twice as high. A
// height from a save or a peer past this would not fit a level number.
constexpr float kHighestZ = 2.0f * 255 * FOLLOWER_LEVEL_HEIGHT;
constexpr uint32_t kSwampDeathSound = 0xCBAB4805u;
constexpr uint32_t kSquishSound = 0xD612BC97u;
constexpr const char* kFireScript = "VFX/Scripts/FIR_FireSmall.txt";
constexpr const char* kSoulScript = "VFX/Scripts/FOL_SoulRising.txt";
constexpr float kRelativeSideCos = 0.76604444f;  // cos 40 degrees

// Shared by all followers, as they use one skeleton: the neck bone's index and the effects tied to
// clips.
struct BodyState {
  int32_t neckBone;
  // Tells a finished look-up from none: after a reset neckBone is 0, which is a valid bone index.
  bool neckLooked;
  AnimEffectPair effects[ANIM_EFFECT_MAX];
  int32_t effectCount;
};
BodyState gBody{};

void resetBodyState() { gBody = BodyState{}; }
GAME_RESET_HOOK(FollowerBodies, resetBodyState);

// Heights are multiples of 0.3 that a float division may land just below.
int32_t levelOfHeight(float z) { return static_cast<int32_t>(std::trunc(z / FOLLOWER_LEVEL_HEIGHT + 1e-4f)); }

bool isWalkCode(int32_t code) {
  return code == ACTION_GO_TO || code == ACTION_HURRY_TO || code == ACTION_GO_TO_PLAIN ||
         code == ACTION_HURRY_TO_PLAIN || code == ACTION_WANDER;
}
bool isBuildingCode(int32_t code) {
  return code == ACTION_BUILD_ABODE || code == ACTION_BUILD_TEMPLE || code == ACTION_WORK_ABODE ||
         code == ACTION_REPAIR;
}
// For these codes SetAction keeps the building pointer that SetActionAtBuilding has just stored;
// other codes clear it.
bool keepsBuilding(int32_t code) { return isBuildingCode(code) || code == ACTION_ATTACK_HOUSE; }

// Clamping first makes the cast well defined, NaN included, and since no negative value is left,
// cutting off the fraction rounds down.
int32_t cellOf(float v) {
  const float c = ClampMapCoordinate(v);
  return static_cast<int32_t>(c);
}

bool onSwampCell(float x, float y) { return IsSwampCell(cellOf(x), cellOf(y)); }

struct SwampSearch {
  SwampPuddle* found;
};

// The first swamp puddle found under the body.
void swampSearchCallback(void* user, void* result) {
  auto* search = static_cast<SwampSearch*>(user);
  auto* ring = static_cast<SpatialQueryResult*>(result);
  if (ring && ring->entry && ring->entry->owner) search->found = static_cast<SwampPuddle*>(ring->entry->owner);
}

// Searches the inside of one cell and stays 0.1 off its edges, so that puddles in the neighbouring
// cells do not match: x = 12.7 searches 12.1 to 12.9.
SwampPuddle* puddleUnder(float x, float y) {
  const float x0 = std::floor(x) + 0.1f, y0 = std::floor(y) + 0.1f;
  SwampSearch search{nullptr};
  SpatialQueryResult* ring =
      SpatialQueryRect(PARTITION_MASK_SWAMP_PUDDLES, x0, y0, x0 + 0.8f, y0 + 0.8f, &swampSearchCallback, &search, 1, 1);
  if (ring) ReleaseSpatialQueryRing(ring);
  return search.found;
}

}  // namespace

float ClampMapCoordinate(float value) {
  // NaN fails both comparisons below and would come out unchanged, so it is caught first.
  if (std::isnan(value)) return 0.0f;
  if (value < 0.0f) return 0.0f;
  if (value > NAV_MAP_MAX) return NAV_MAP_MAX;
  return value;
}

bool FollowerAgent::IsLocallyOwned() const {
  return !IsMultiplayerGameRunning() || netOwner == GetLocalPlayerNr();
}

bool FollowerAgent::JobHasGoal() const {
  // For the jobs listed here PointAtTarget goes idle instead of pointing at jobTarget.
  return !(job == 0 || job == 1 || job == 2 || job == 17 || job == 20 || job == 21);
}

// Frees the animation player alone; Release is what leaves the nav group and the partition and
// gives back the nav agent.
Follower::~Follower() {
  delete animPlayer;
  animPlayer = nullptr;
}

// ---- set-up and release ----------------------------------------------------------------------

void Follower::Init(float x, float y, float z, uint32_t kind, float startHeading, uint32_t type, float dx, float dy,
                    float dz) {
  x = ClampMapCoordinate(x);
  y = ClampMapCoordinate(y);
  // Written as a negated comparison so that a NaN height also lands on the floor value.
  if (!(z >= kStartFloorZ)) z = kStartFloorZ;
  if (z > kHighestZ) z = kHighestZ;
  level = levelOfHeight(z);
  // Ground above the given height lifts the body onto it: z = 5.7 is level 19, and a mesh level of
  // 25 there raises z to 7.5.
  const int32_t mesh = GroundLevelAt(x, y, z);
  if (mesh > level) {
    level = mesh;
    z = static_cast<float>(level) * FOLLOWER_LEVEL_HEIGHT;
  }

  // A body that is set up again would otherwise leak its old player. The pointer therefore has to
  // be null or valid before the first call.
  delete animPlayer;
  animPlayer = new CQxAnimPlayer();
  animPlayer->SetSkel(GetFollowerSkeleton());
  // Bone 0 is the root and bone 1 the mover, whose movement drives the body. Without a mover
  // UpdateRootMotion does nothing.
  rootBone = animPlayer->GetBone(0);
  moverBone = animPlayer->GetBone(1);
  moverMatrix = moverBone ? &moverBone->matrix : nullptr;

  killedBy = 0;
  partitionType = type;
  for (int i = 0; i < 3; ++i) rootPrev[i] = rootDelta[i] = 0;
  state = STATE_IDLE;
  reaction = 0;
  speedBlend = 1.0f;
  action = ACTION_NONE;
  reactionState = 0;
  stateTimer = 0;
  buryAmount = 0;
  transform = CQxMat{{1, 0, 0, 0, 1, 0, 0, 0, 1}, x, y, z};
  position[0] = x, position[1] = y, position[2] = z;

  navAgent = gNavMap.RequestAgent(x, y, z, static_cast<int32_t>(kind));
  approachSide = -1.0f;
  navKind = kind;
  scale = 1.0f;
  walkingForward = 0;
  animVariant = 0;
  distToMoveTarget2 = 0;
  animPaused = 0;
  target = nullptr;
  building = nullptr;
  pendingLevelDelta = 0;
  burnNode = nullptr;
  fireSource = nullptr;
  hitDealt = rootReset = 0;
  stateSettled = 0;
  navGroup = groupPrev = groupNext = NAV_GROUP_NONE;
  burnEffect = -1;
  for (int i = 0; i < 3; ++i) moveTarget[i] = toMoveTarget[i] = side[i] = forward[i] = velocity[i] = 0;
  stuckFrames = 0;
  fightTimer = 0;
  rootMotionMode = 0;
  enteredState = 0;
  reactionTimer = 0;
  stepped = 0;
  reactionHeading = savedHeading = targetHeading = heading = 0;
  fallDamageScale = 1.0f;
  lookPoint[0] = lookPoint[1] = 0;
  abode = nullptr;
  currentAnim = nullptr;

  FollowerNeckBone();

  // A zero direction means that startHeading counts. A purely vertical one goes to FaceDirection,
  // which ignores it and leaves the heading of 0 set above.
  if (dx == 0.0f && dy == 0.0f && dz == 0.0f)
    SetTargetHeading(startHeading);
  else
    FaceDirection(dx, dy, dz);
  heading = targetHeading + 0.1f;  // so that the next call rebuilds the rotation
  SetHeadingNow(targetHeading);

  PlayAnim(0, ROOT_MOTION_CHECKED_VISUAL, true, true, false);
  savedHeading = heading;
  partition.Init(this, static_cast<int32_t>(partitionType), x, y, FOLLOWER_BOUNDING_RADIUS);
  // Comes last because it may replace the idle action with drowning. The life of 100 makes a body
  // placed in water go through the drowning action instead of being dead at once.
  DrownIfInWater(100.0f);
}

// Pointers are set to null as they are given up, so the destructor that runs later does not free
// the player a second time.
void Follower::Release() {
  state = STATE_IDLE;
  LeaveNavGroup();
  partition.Remove();
  if (fireSource) FreeFireSource(fireSource);
  fireSource = nullptr;
  if (burnNode) RemoveFromFireGrid(burnNode);
  burnNode = nullptr;
  VfxDeleteInstance(burnEffect);
  burnEffect = -1;
  delete animPlayer;
  animPlayer = nullptr;
  currentAnim = nullptr;
  rootBone = nullptr;
  moverMatrix = nullptr;
  moverBone = nullptr;
  building = nullptr;
  target = nullptr;
  abode = nullptr;
  NavMap::ReleaseAgent(&navAgent);
}

// ---- burning ---------------------------------------------------------------------------------

void Follower::UpdateFireEffect(bool on, float) {
  if (!on) {
    VfxDeleteInstance(burnEffect);
    burnEffect = -1;
    return;
  }
  float point[4] = {0, 0, 0, 0};  // the sequencer reads a fourth (w) value
  const int32_t neck = FollowerNeckBone();
  // GetBoneWorldPos takes an offset from the bone and returns a map point in the same array; the
  // zeros in point therefore mean the bone itself.
  if (neck >= 0 && animPlayer) {
    GetBoneWorldPos(neck, point);
  } else {
    point[0] = transform.tx, point[1] = transform.ty, point[2] = transform.tz;
  }
  point[2] -= FOLLOWER_FIRE_Z_NEGATIVE;
  // One instance serves the whole fire: the first call starts it, later ones move it along with
  // the body.
  if (burnEffect < 0)
    burnEffect = GetSequencer().StartInstance(GetBootVfx(kFireScript), point, this);
  else
    GetSequencer().SetInstancePosition(burnEffect, point);
}

// ---- heading and scale -----------------------------------------------------------------------

void Follower::SetTargetHeading(float angle) {
  targetHeading = angle;
  // Heading 0 looks along +y: forward is (0, 1) and side (1, 0); at a quarter turn they are (1, 0)
  // and (0, -1). Both follow the target heading at once, while the drawn heading turns towards it
  // step by step.
  forward[0] = std::sin(angle), forward[1] = std::cos(angle), forward[2] = 0;
  side[0] = std::cos(angle), side[1] = -std::sin(angle), side[2] = 0;
}

// The arguments go to atan2 as (dx, dy) because heading 0 is +y. A zero direction keeps the
// present heading, as it names none.
void Follower::FaceDirection(float dx, float dy, float) {
  if (dx * dx + dy * dy > 0.0f) SetTargetHeading(std::atan2(dx, dy));
}

// Returns true when the heading was already there, and then leaves the matrix alone. Whoever
// changes something else that the matrix depends on has to make the heading differ first, as
// SetScale does.
bool Follower::SetHeadingNow(float angle) {
  angle = WrapAngleOnce(angle);
  if (angle == heading) return true;
  heading = angle;
  const float c = std::cos(angle), s = std::sin(angle), k = scale * FOLLOWER_MODEL_UNIT;
  const float rows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) transform.m[i] = rows[i] * k;
  return false;
}

// An agent's multiplier of 0 or less counts as 1, so that clips do not stand still or run
// backwards. Turning uses the same factor.
float Follower::PlaybackFactor() const {
  if (agent) return agent->speedMultiplier > 0.0f ? agent->speedMultiplier : 1.0f;
  if (villager) return VillagerSpeed(villager);
  return 1.0f;
}

bool Follower::TurnTowardsTarget(float dt, float turnSpeed) {
  // turnSpeed is in radians per thirtieth of a second: 0.1 with dt = 1/30 allows a turn of 0.1 at
  // factor 1.
  const float limit = dt * turnSpeed * 30.0f * PlaybackFactor();
  float diff = WrapAngleOnce(targetHeading - heading);
  if (diff > limit) diff = limit;
  if (diff < -limit) diff = -limit;
  // The call that makes the last step still returns false; true comes from a later one that finds
  // nothing left to turn.
  headingReached = SetHeadingNow(heading + diff) ? 1 : 0;
  return headingReached != 0;
}

// The scale is part of the rotation matrix, which SetHeadingNow rebuilds for a changed heading
// alone; moving heading by 0.1 forces that.
void Follower::SetScale(float newScale) {
  scale = newScale;
  const float h = heading;
  heading = h + 0.1f;
  SetHeadingNow(h);
}

// ---- animation -------------------------------------------------------------------------------

bool Follower::PlayAnim(int32_t slot, uint32_t mode, bool loop, bool restart, bool force) {
  // animVariant picks among the clips of a slot. Where there is none the current clip runs on and
  // animSlot keeps its value.
  CQxAnim* animation = GetFollowerAnim(slot, animVariant);
  if (!animation) return false;
  animSlot = slot;
  return SetAnim(animation, GetFollowerAnimSpeed(slot, speedBlend) * PlaybackFactor(), mode, loop, restart, force);
}

bool Follower::SetAnim(CQxAnim* animation, float speed, uint32_t mode, bool loop, bool restart, bool force) {
  // Asking for the running clip again leaves it alone, or resumes it if HoldAnim had stopped it.
  // It starts over when both force and restart are set.
  if (animation == currentAnim) {
    if (!force) {
      if (!animPaused) return false;
      if (animPlayer) animPlayer->ClearAllStopped();
      animPaused = 0;
      return true;
    }
    if (!restart) return false;
  }
  animLoops = loop;
  StartAnim(animation, speed, loop ? QXANIM_PLAY_LOOP : QXANIM_PLAY_ONCE, mode);
  return true;
}

// Clears the motion tracking with the clip change, so that the gap between the two clips' bone
// positions is not taken for movement.
void Follower::StartAnim(CQxAnim* animation, float speed, uint32_t playerFlags, uint32_t mode) {
  if (currentAnim && animPlayer) animPlayer->Reset();
  rootMotionMode = mode;
  currentAnim = animation;
  for (float& v : rootPrev) v = 0;
  rootDelta[2] = 0;
  if (animPlayer) {
    // A start is a start: the same clip again begins anew with the loop setting asked for now.
    animPlayer->PlayAnim(animation, speed, playerFlags | QXANIM_RESTART, 0.0f);
    animPlayer->ClearAllStopped();
  }
  PostAnimEffects();
  // Some modes move the transform and not position; the ground gained that way becomes the body's
  // real place here, when the next clip starts.
  position[0] = transform.tx;
  position[1] = transform.ty;
  // Makes the next UpdateRootMotion take the new clip's side and forward offset as its base.
  rootReset = 1;
  animPaused = 0;
}

// Starts the clip on the first call in a state and reports its end on later ones, which relies on
// the caller setting enteredState to state. A missing clip reports the end at once, so a state
// waiting for it does not hang.
bool Follower::PlayOnce(int32_t slot, uint32_t mode) {
  if (enteredState != state) return !PlayAnim(slot, mode, false, true, true);
  return animPlayer && (animPlayer->GetFlags() & QXANIM_FLAG_ENDED) != 0;
}

bool Follower::IsPlayingAnim(int32_t animationNumber) const {
  return currentAnim && currentAnim == GetFollowerAnimByNumber(animationNumber);
}

void Follower::GetBoneWorldPos(int32_t bone, float* point) const {
  if (!animPlayer) return;
  CQxAnimBone* b = animPlayer->GetBone(bone);
  if (!b) return;
  // Skeleton space has y up and the map has z up, hence the exchange of the last two values.
  const CQxVec3 local{point[0], point[2], point[1]};
  const CQxVec3 model = QxAnimMatApply(b->matrix, local);
  const CQxVec3 world = QxAnimMatApply(transform, model);
  point[0] = world.x, point[1] = world.y, point[2] = world.z;
}

// Runs after currentAnim is set, since it starts the effects registered for that clip. Pairs whose
// clip was not found hold -1 and are passed over.
void Follower::PostAnimEffects() {
  if (!currentAnim) return;
  for (int32_t i = 0; i < gBody.effectCount; ++i) {
    const AnimEffectPair& pair = gBody.effects[i];
    if (pair.animation >= 0 && GetFollowerAnimByNumber(pair.animation) == currentAnim)
      GetSequencer().StartInstance(pair.script, nullptr, this);
  }
}

void Follower::ResetRootMotion() {
  for (float& v : rootPrev) v = 0;
  rootDelta[2] = 0;
  rootMotionMode = 0;
  animPaused = 0;
  if (currentAnim) {
    // Forgetting the clip makes the next SetAnim start it afresh, even when it is the same one.
    currentAnim = nullptr;
    if (animPlayer) animPlayer->Reset();
  }
}

// Turns the mover bone's travel since the last call into movement of the body, then clears that
// travel from the bone, because the body would otherwise be drawn with it twice.
void Follower::UpdateRootMotion(float life, bool applyMotion) {
  if (!moverBone) return;  // no skeleton: nothing carries the body
  const CQxVec3 bone = moverBone->position;
  const bool wrapped = animPlayer && (animPlayer->GetFlags() & QXANIM_FLAG_WRAPPED) != 0;
  if (rootReset) {
    rootPrev[0] = bone.x;
    rootPrev[2] = bone.z;
    rootReset = 0;
  } else if (wrapped) {
    // A looping clip jumps back to its start. If the bone went from 1.5 to 0.1, the forward motion
    // would be -1.4 and pull the body back; with the base moved it is 0 for this call.
    rootPrev[2] = bone.z;
  }
  const float k = FOLLOWER_MODEL_UNIT * scale;
  const float sideMotion = (bone.x - rootPrev[0]) * k;
  const float forwardMotion = (bone.z - rootPrev[2]) * k;
  rootDelta[0] = sideMotion;
  rootDelta[1] = forwardMotion;
  // rootPrev[1] and the sum start at 0 with a clip, so the sum equals the bone's height in map
  // units, which is added to position[2] for drawing.
  rootDelta[2] += (bone.y - rootPrev[1]) * FOLLOWER_MODEL_UNIT;
  rootPrev[0] = bone.x, rootPrev[1] = bone.y, rootPrev[2] = bone.z;
  transform.tz = position[2] + rootDelta[2];

  if (applyMotion) {
    switch (rootMotionMode) {
      case ROOT_MOTION_FORWARD_BODY:
      case ROOT_MOTION_WALK:
      case ROOT_MOTION_RUN:
        // The side offset x stays in the bone, so sway is drawn but does not shift the body's
        // path.
        moverBone->position.y = moverBone->position.z = 0;
        // Only a body that has a move target snaps onto it; one that never had one (a group
        // member steering by its walk vector) would otherwise jump to the map's origin.
        if (rootMotionMode == ROOT_MOTION_WALK && (moveTarget[0] != 0.0f || moveTarget[1] != 0.0f) &&
            distToMoveTarget2 <= 0.001f) {
          transform.tx = moveTarget[0];
          transform.ty = moveTarget[1];
        } else {
          transform.tx += forward[0] * forwardMotion;
          transform.ty += forward[1] * forwardMotion;
        }
        position[0] = transform.tx;
        position[1] = transform.ty;
        // The distance has to be fresh for the next call, whose snap onto the move target depends
        // on it.
        RecomputeToMoveTarget();
        if (rootMotionMode != ROOT_MOTION_FORWARD_BODY) DrownIfInWater(life);
        break;
      case ROOT_MOTION_TRANSFORM_ONLY:
        // position stays behind in this mode until StartAnim takes the transform over, so the
        // logic sees the body at its old place while the clip plays.
        moverBone->position = CQxVec3{0, 0, 0};
        transform.tx += forward[0] * forwardMotion + side[0] * sideMotion;
        transform.ty += forward[1] * forwardMotion + side[1] * sideMotion;
        break;
      case ROOT_MOTION_CHECKED:
      case ROOT_MOTION_CHECKED_VISUAL: {
        moverBone->position = CQxVec3{0, 0, 0};
        const float move[3] = {forward[0] * forwardMotion + side[0] * sideMotion,
                               forward[1] * forwardMotion + side[1] * sideMotion,
                               forward[2] * forwardMotion + side[2] * sideMotion};
        // Ground that is too high ahead drops the whole step, sideways part included, while the
        // clip goes on playing.
        if (CanMoveBy(move)) {
          // ROOT_MOTION_CHECKED moves position as well, by the forward part; the visual mode moves
          // the drawing alone.
          if (rootMotionMode == ROOT_MOTION_CHECKED) {
            position[0] += forward[0] * forwardMotion;
            position[1] += forward[1] * forwardMotion;
          }
          transform.tx += move[0], transform.ty += move[1], transform.tz += move[2];
          DrownIfInWater(life);
        }
        break;
      }
      default:
        moverBone->position = CQxVec3{0, 0, 0};
        break;
    }
  }
  if (rootBone) rootBone->position = CQxVec3{0, 0, 0};
  // The bones were changed after they were posed, so the matrices have to be computed again before
  // they are drawn or asked for positions.
  if (animPlayer && animPlayer->GetSkel()) animPlayer->GetSkel()->ComputeMatrices();
}

// ---- bones and animation-bound effects -------------------------------------------------------

int32_t FindFollowerBone(const char* name) {
  CQxAnimSkel* skeleton = GetFollowerSkeleton();
  if (!skeleton || !name) return -1;
  const uint32_t hash = QxStringHash(name);
  for (int32_t i = 0; i < skeleton->BoneCount(); ++i)
    if (skeleton->Bone(i) && skeleton->Bone(i)->m_nameHash == hash) return i;
  return -1;
}

int32_t FollowerNeckBone() {
  // A failed search is remembered as well, so a first call made without a skeleton keeps giving -1
  // until the reset.
  if (!gBody.neckLooked) {
    gBody.neckLooked = true;
    gBody.neckBone = FindFollowerBone("bjNeck2");
  }
  return gBody.neckBone;
}

int32_t RegisterAnimEffect(int32_t script, uint32_t animationHash, const char* boneName, int32_t* outAnimation) {
  // An unknown hash gives a warning and still takes a table entry, with number -1, which
  // PostAnimEffects skips. The bone index is returned whether or not the pair was stored.
  int32_t number = FindFollowerAnimByHash(animationHash);
  if (number < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Illegal anim hash %x", animationHash);
    AddWarningMessage(text);
  }
  // The table is fixed; a further pair would be written past it.
  if (gBody.effectCount >= ANIM_EFFECT_MAX) {
    char text[96];
    std::snprintf(text, sizeof text, "Too many animation effects: %x not registered", animationHash);
    AddWarningMessage(text);
    LogPrint(LOG_FOLLOWER, "Animation effect table full (%d pairs); effect %d on %x refused", ANIM_EFFECT_MAX, script,
             animationHash);
    number = -1;
  } else {
    gBody.effects[gBody.effectCount++] = AnimEffectPair{script, number};
  }
  if (outAnimation) *outAnimation = number;
  return FindFollowerBone(boneName);
}

int32_t AnimEffectCount() { return gBody.effectCount; }
const AnimEffectPair* AnimEffectAt(int32_t index) {
  return index >= 0 && index < gBody.effectCount ? &gBody.effects[index] : nullptr;
}

// ---- actions ---------------------------------------------------------------------------------

bool Follower::StartInterlude(uint32_t code, float pause) {
  // A step between levels is left to finish; the reaction is refused and the caller sees false.
  if (reactionState == REACTION_STEP_UP || reactionState == REACTION_STEP_DOWN) return false;
  switch (action) {
    case ACTION_DIE:
    case ACTION_DROWN:
    case ACTION_DEAD:
    case ACTION_SIT:
    case ACTION_SITTING:
    case ACTION_THROWN:
      return false;
    default:
      break;
  }
  reaction = code;
  reactionTimer = pause;
  // The wanted heading is put aside and the present one becomes the target, so the body does not
  // go on turning during the pause.
  savedHeading = targetHeading;
  reactionState = REACTION_PAUSE;
  SetTargetHeading(heading);
  reactionHeading = heading;
  // Worship and sitting go back to their opening state, so that they begin properly again once the
  // reaction is over.
  if (state == STATE_WORSHIP) state = STATE_WORSHIP_START;
  if (state >= STATE_SIT_DOWN && state <= STATE_SEATED_FIDGET) state = STATE_SIT_DOWN;
  return true;
}

void Follower::SetAction(int32_t code, float px, float py, float pz, int32_t variant, int32_t pathFlags, float ax,
                         float ay, float az, float bx, float by, float bz) {
  if (code < 0 || code >= ACTION_CALLER_LIMIT) return;

  // Has to run while action still names the old job, because that tells which place to give back:
  // a builder's in the building or a worker's in the abode.
  if (!keepsBuilding(code)) {
    if ((action == ACTION_BUILD_ABODE || action == ACTION_BUILD_TEMPLE) && building) BuildingTakeResident(building);
    if (action == ACTION_WORK_ABODE && abode) AbodeRemoveWorker(abode);
    building = nullptr;
    abode = nullptr;
  }

  // The old action may refuse or delay the new one. Death and drowning are final, a thrown body
  // can only die, drown or be thrown again, and worship, pointing and sitting first get a closing
  // reaction.
  switch (action) {
    case ACTION_DIE:
    case ACTION_DROWN:
    case ACTION_DEAD:
      return;
    case ACTION_THROWN:
      if (code != ACTION_DIE && code != ACTION_DROWN && code != ACTION_THROWN) return;
      break;
    case ACTION_WORSHIP:
      StartInterlude(REACTION_STOP_WORSHIP, RandomRange(0.0f, 1.0f));
      break;
    case ACTION_POINT:
      if (state == STATE_POINT_DOWN)
        StartInterlude(REACTION_POINT_DOWN_END, 0.0f);
      else if (state == STATE_POINT_LEVEL)
        StartInterlude(REACTION_POINT_LEVEL_END, 0.0f);
      else if (state == STATE_POINT_UP)
        StartInterlude(REACTION_POINT_UP_END, 0.0f);
      break;
    case ACTION_SITTING:
      StartReaction(REACTION_GET_UP, 0.0f, 1.0f);
      break;
    default:
      break;
  }

  // Death, drowning and being thrown do not wait for a reaction, not even for the closing one just
  // started above.
  if (reactionState != 0 &&
      (code == ACTION_DIE || code == ACTION_SQUISH || code == ACTION_DROWN || code == ACTION_THROWN))
    reactionState = 0;

  state = STATE_IDLE;
  LeaveNavGroup();
  stateTimer = 0;
  if (code != ACTION_IDLE) animVariant = variant;
  if (navAgent) navAgent->CancelPath();

  const float point[3] = {px, py, pz};
  // Path goals may come from a peer: a NaN or off-map point is held to the map before any search.
  if (isWalkCode(code) || code == ACTION_RUN_TO_TOTEM) {
    px = ClampMapCoordinate(px), py = ClampMapCoordinate(py), pz = std::isnan(pz) ? 0.0f : pz;
    ax = ClampMapCoordinate(ax), ay = ClampMapCoordinate(ay), az = std::isnan(az) ? 0.0f : az;
    bx = ClampMapCoordinate(bx), by = ClampMapCoordinate(by), bz = std::isnan(bz) ? 0.0f : bz;
  }
  // What gets stored as the action may differ from the code asked for: ACTION_NONE where something
  // needed is missing, ACTION_DIE for a squish.
  int32_t result = code;
  // Init may have got no agent, so one is asked for again when a path is needed.
  auto ensureAgent = [this]() {
    if (!navAgent) navAgent = gNavMap.RequestAgent(position[0], position[1], position[2], static_cast<int32_t>(navKind));
    return navAgent != nullptr;
  };

  switch (code) {
    case ACTION_NONE:
    case 23:
    case 24:
    case 25:
      result = ACTION_NONE;
      break;
    case ACTION_IDLE:
      break;
    case ACTION_DIE:
      NavMap::ReleaseAgent(&navAgent);
      ClearTarget();
      ResetRootMotion();
      state = STATE_DYING;
      break;
    case ACTION_GO_TO:
    case ACTION_HURRY_TO:
    case ACTION_GO_TO_PLAIN:
    case ACTION_HURRY_TO_PLAIN:
    case ACTION_WANDER:
      if (!ensureAgent()) {
        result = ACTION_NONE;
        break;
      }
      // Without path flags the via points a and b are not used.
      if (code == ACTION_GO_TO_PLAIN || code == ACTION_HURRY_TO_PLAIN || pathFlags == 0)
        navAgent->RequestPath(px, py, pz, position[0], position[1], position[2], pathFlags);
      else
        navAgent->RequestPathVia(px, py, pz, position[0], position[1], position[2], pathFlags, ax, ay, az, bx, by, bz);
      state = STATE_FOLLOW_PATH;
      break;
    case ACTION_BUILD_ABODE:
    case ACTION_BUILD_TEMPLE:
    case ACTION_WORK_ABODE:
    case ACTION_REPAIR:
      if (ensureAgent() && building) {
        state = STATE_AT_BUILDING;
        approachSide = navAgent->approach;
        break;
      }
      // The worker or repairer cannot start, so its place in the building is given back before the
      // pointer is cleared.
      if ((code == ACTION_WORK_ABODE || code == ACTION_REPAIR) && agent && building) BuildingTakeResident(building);
      building = nullptr;
      PointAtTarget();
      result = ACTION_NONE;
      break;
    case ACTION_VISIT_BUILDING:
      if (building)
        state = STATE_SEEK_NEAR_BUILDING;
      else
        result = ACTION_NONE;
      break;
    case ACTION_ATTACK:
      if (!target) {
        result = ACTION_NONE;
      } else if (TargetInReach()) {
        state = STATE_FIGHT;
      } else if (!ensureAgent()) {
        result = ACTION_NO_TARGET;
      } else {
        navAgent->RequestPath(target->position[0], target->position[1], target->position[2], position[0], position[1],
                              position[2], pathFlags);
        state = STATE_FOLLOW_PATH;
        stateTimer = RandomRange(1.0f, 2.0f);
      }
      break;
    case ACTION_MINE:
    case ACTION_DIG:
      FaceDirection(px - position[0], py - position[1], pz - position[2]);
      hitDealt = 0;
      state = STATE_DIG_START;
      break;
    case ACTION_DROWN:
      if (onSwampCell(position[0], position[1])) SoundPostEvent(kSwampDeathSound, position, 0, SoundNextOneShotObject(), 0);
      state = STATE_DROWNING;
      break;
    case ACTION_RUN_TO_TOTEM:
      if (!ensureAgent()) {
        result = ACTION_NONE;
        break;
      }
      animVariant = ANIM_VARIANT_WORSHIP;
      navAgent->RequestPath(px, py, pz, position[0], position[1], position[2], 0);
      state = STATE_FOLLOW_PATH;
      break;
    case ACTION_WORSHIP:
      state = STATE_WORSHIP_START;
      animVariant = ANIM_VARIANT_WORSHIP;
      break;
    case ACTION_SQUISH:
      PlaySquishEffect();
      ResetRootMotion();
      NavMap::ReleaseAgent(&navAgent);
      ClearTarget();
      stateTimer = 1.0f;
      state = STATE_SQUISHED;
      // Stored as a death so that the tests for dying bodies apply; STATE_SQUISHED alone tells the
      // two apart.
      result = ACTION_DIE;
      break;
    case ACTION_SIT:
      state = STATE_SIT_DOWN;
      break;
    case ACTION_THROWN:
      // For a throw px, py and pz are a velocity, not a place. One that does not go upwards starts
      // no flight.
      if (pz > 0.0f) {
        for (int i = 0; i < 3; ++i) velocity[i] = point[i];
        FaceDirection(px, py, pz);
        state = STATE_LAUNCH;
      } else {
        result = ACTION_NONE;
      }
      break;
    case ACTION_ATTACK_HOUSE:
      if (building) {
        float at[3];
        BuildingPosition(building, at);
        FaceDirection(at[0] - position[0], at[1] - position[1], at[2] - position[2]);
        hitDealt = 0;
        state = STATE_HOUSE_PUNCH_START;
      } else {
        result = ACTION_NONE;
      }
      break;
    default:
      break;
  }

  action = result;
  // The target outlives this call for an attack alone, so SetActionOnTarget with another code ends
  // without one.
  if (code != ACTION_ATTACK) target = nullptr;
  if (villager && navAgent) navAgent->request |= NAV_REQUEST_BUILDING_AS_IS;
}

void Follower::SetActionOnTarget(int32_t code, Follower* other) {
  // Set before the call because the attack case reads it to choose between fighting, walking and
  // giving up.
  target = other;
  SetAction(code);
}

void Follower::SetActionAtBuilding(int32_t code, Building* newBuilding) {
  // The old building has to get its place back here, before its pointer is overwritten.
  if (building && building != newBuilding && (action == ACTION_BUILD_ABODE || action == ACTION_BUILD_TEMPLE))
    BuildingTakeResident(building);
  building = newBuilding;
  SetAction(code);
}

void Follower::SetActionAtAbode(int32_t code, Abode* newAbode) {
  SetActionAtBuilding(code, newAbode ? AbodeBuildingPart(newAbode) : nullptr);
  // Stored after the call, since SetAction clears abode for codes that do not keep a building and
  // needs the old one to take its worker off.
  abode = newAbode;
  if (code == ACTION_WORK_ABODE && newAbode) AbodeAddWorker(newAbode);
}

void Follower::SetActionAtTemple(int32_t code, Temple* temple) {
  SetActionAtBuilding(code, temple ? TempleBuildingPart(temple) : nullptr);
}

void Follower::Squish() {
  if (!IsTerminal()) SetAction(ACTION_SQUISH);
}

// A body without an agent counts as alive here. For a dead one stateTimer turns into a point in
// time: dying at 120 gives 130 with the default of 10 seconds.
bool Follower::CheckAlive() {
  if (!agent || agent->life > 0.0f) return true;
  ClearTarget();
  action = ACTION_DEAD;
  state = STATE_INERT;
  stateTimer = GetGameTime() + FOLLOWER_DEAD_REMAIN_SECONDS;
  // The logical height takes over the drawn one, so the body lies where it was last seen.
  position[2] = transform.tz;
  return false;
}

// Works in both directions: followers that were after this body lose it as well, so none keeps a
// pointer to a body that is about to go.
void Follower::ClearTarget() {
  target = nullptr;
  if (!G) return;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    if (a->body.target == this) a->body.target = nullptr;
}

bool Follower::DrownIfInWater(float life) {
  // UpdateRootMotion calls this after steps, so a body already drowning or inert is left alone and
  // does not start again.
  if (state == STATE_INERT || state == STATE_DROWNING || state == STATE_DROWNED) return false;
  const bool swamp = onSwampCell(position[0], position[1]);
  if (!(level <= FOLLOWER_WATER_LEVEL || swamp)) return false;
  reactionState = 0;
  // With no life left the body goes straight to drowned and the swamp puddle is told of the kill;
  // a living one goes through the drowning action first.
  if (life <= 0.0f) {
    action = ACTION_DROWN;
    state = STATE_DROWNED;
    // A limit of -1 switches off the report to the puddle.
    if (swamp && SWAMP_MAX_FOLLOWER_KILLS != -1.0f) {
      LogPrint(LOG_SWAMP, "A Swamp has killed follower at pos %f %f. Informing swamp \n", position[0], position[1]);
      if (SwampPuddle* puddle = puddleUnder(position[0], position[1]))
        puddle->KilledFollower();
      else
        LogPrint(LOG_SWAMP, "Follower killed by swamp, but could not find the swamp that killed him \n");
    }
  } else {
    SetAction(ACTION_DROWN);
    // A swamp holds the follower until its puddle goes (FollowerLeaveSwamp).
    if (swamp && agent) agent->swampPuddle = puddleUnder(position[0], position[1]);
  }
  ClearTarget();
  return true;
}

bool FollowerIsStuckInSwamp(const Follower* body) {
  return body && body->action == ACTION_DROWN && body->swampFrames > 19;
}

void FollowerLeaveSwamp(Follower* body) {
  if (!body) return;
  body->swampFrames = 0;
  if (body->agent) body->agent->swampPuddle = nullptr;
}

bool Follower::FinishDrowning() {
  if (state != STATE_DROWNING) return false;
  state = STATE_DROWNED;
  return true;
}

void Follower::SetMoveState(uint32_t newState) {
  stateSettled = 0;
  state = newState;
  // Entering the state the body is already in would look like no change. An enteredState that
  // differs makes its entry step run again.
  if (state == enteredState) enteredState = STATE_INERT;
}

void Follower::SetLevel(int32_t newLevel) {
  level = newLevel;
  pendingLevelDelta = 0;
  position[2] = static_cast<float>(newLevel) * FOLLOWER_LEVEL_HEIGHT;
  transform.tz = position[2];
}

// Leaves transform.tz alone, unlike SetLevel; the next UpdateRootMotion draws the body at the new
// height. Mode 0 and the cleared base end the motion of the running clip.
void Follower::SetLevelAndStop(int32_t newLevel) {
  level = newLevel;
  pendingLevelDelta = 0;
  position[2] = static_cast<float>(newLevel) * FOLLOWER_LEVEL_HEIGHT;
  for (float& v : rootPrev) v = 0;
  rootDelta[2] = 0;
  rootMotionMode = 0;
}

void Follower::PlaySquishEffect() {
  // Four values: the sequencer takes a position's fourth (w) too.
  const float at[4] = {transform.tx, transform.ty, transform.tz, 0.0f};
  // The voice: the agent's look, or the villager's sex.
  const bool second = agent ? agent->variant != 0 : (villager ? VillagerSex(villager) != 0 : false);
  SoundPostEventWithSwitch(second, kSquishSound, at, 0, SoundNextOneShotObject(), 0);
  GetSequencer().StartInstance(GetBootVfx(kSoulScript), at, nullptr);
}

// ---- reactions -------------------------------------------------------------------------------

bool Follower::StartReaction(uint32_t code, float minSeconds, float maxSeconds) {
  if (code < REACTION_FIRST || code > REACTION_LAST) return false;
  if (reactionState == REACTION_STEP_UP || reactionState == REACTION_STEP_DOWN) return false;
  switch (action) {
    case ACTION_DIE:
    case ACTION_DROWN:
    case ACTION_DEAD:
    case ACTION_THROWN:
      return false;
    case ACTION_SIT:
    case ACTION_SITTING:
      // A sitting body can be lifted, dropped or told to get up; other reactions wait for it to
      // stand.
      if (code != REACTION_CLIMB_UP && code != REACTION_FALL && code != REACTION_GET_UP) return false;
      break;
    default:
      break;
  }
  reactionTimer = RandomRange(minSeconds, maxSeconds);
  reactionState = REACTION_PAUSE;
  // A bare pause has no reaction to follow it, so it ends in turning back to the saved heading.
  reaction = code == REACTION_PAUSE ? REACTION_RESTORE_HEADING : code;
  // Level steps and the codes up to REACTION_RUN_DOWN freeze the clip and keep the heading, so the
  // body goes on in its direction afterwards. The others stop the turn and save the heading.
  if (code >= REACTION_STEP_UP && code <= REACTION_RUN_DOWN) {
    HoldAnim();
  } else {
    savedHeading = targetHeading;
    SetTargetHeading(heading);
    reactionHeading = heading;
  }
  if (state == STATE_WORSHIP) state = STATE_WORSHIP_START;
  if (state >= STATE_SIT_DOWN && state <= STATE_SEATED_FIDGET) state = STATE_SIT_DOWN;
  return true;
}

bool Follower::StartReactionFacing(uint32_t code, float x, float y, float, float minSeconds, float maxSeconds) {
  if (!StartReaction(code, minSeconds, maxSeconds)) return false;
  // Overrides the heading StartReaction has just stored, so it comes second. At the body's own
  // place there is no direction, and atan2(0, 0) would turn it towards heading 0.
  if (x != position[0] || y != position[1]) reactionHeading = std::atan2(x - position[0], y - position[1]);
  return true;
}

// ---- small queries ---------------------------------------------------------------------------

void Follower::PointAtTarget() {
  action = ACTION_POINT;
  if (!agent) {
    state = STATE_IDLE;
    return;
  }
  FaceDirection(agent->jobTarget[0] - position[0], agent->jobTarget[1] - position[1], 0.0f);
  if (!agent->JobHasGoal()) {
    state = STATE_IDLE;
    return;
  }
  const float gx = agent->jobTarget[0], gy = agent->jobTarget[1];
  const float d = static_cast<float>(GroundLevelAt(gx, gy, 0.0f) - level);
  const float dx = gx - position[0], dy = gy - position[1];
  // With a threshold of 2, a body on level 20 points up at a goal on 23. It points down at one on
  // 17 if that is less than 5 units away, and level if it is farther.
  if (d > followerPointStepDiffForHighLow)
    state = STATE_POINT_UP_START;
  else if (dx * dx + dy * dy < 25.0f && d < -followerPointStepDiffForHighLow)
    state = STATE_POINT_DOWN_START;
  else
    state = STATE_POINT_LEVEL_START;
}

// Reach is 1 map unit on the flat, and the two levels must also be close enough for a step over
// that distance.
bool Follower::TargetInReach() const {
  if (!target) return false;
  const float dx = target->position[0] - position[0], dy = target->position[1] - position[1];
  const float d2 = dx * dx + dy * dy;
  if (d2 > 1.0f) return false;
  return NavMap::CanStep(std::sqrt(d2), static_cast<float>(level), static_cast<float>(target->level));
}

// Ground below the water counts as the water's surface, so bodies are not placed on the sea bed;
// reaching that level is what makes DrownIfInWater act.
int32_t Follower::GroundLevelAt(float x, float y, float) const {
  const int32_t mesh = GetMeshHeightInt(x, y);
  return mesh < FOLLOWER_WATER_LEVEL ? FOLLOWER_WATER_LEVEL : mesh;
}

int32_t Follower::GroundLevelAhead(bool run) const {
  // A running body looks twice as far ahead as a walking one.
  const float reach = run ? 0.4f : 0.2f;
  return GroundLevelAt(position[0] + forward[0] * reach, position[1] + forward[1] * reach,
                       position[2] + forward[2] * reach);
}

bool Follower::CanMoveBy(const float* delta) const {
  const float length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
  if (length == 0.0f) return true;
  // Stretches the move to a fixed distance, whatever its length: at scale 1 a move of 0.05 is
  // multiplied by 4 and tested 0.2 ahead. Higher ground there blocks it, lower ground does not.
  const float reach = FollowerInvalidMoveDistCheck * scale / length;
  return GroundLevelAt(position[0] + delta[0] * reach, position[1] + delta[1] * reach,
                       position[2] + delta[2] * reach) <= level;
}

// Compares the two directions with 40 degrees of tolerance: 1 is opposite, 2 the same way, 3 and 4
// are the two crossing directions. Headings 30 degrees apart give 2, 90 degrees give 3 or 4, and
// 45 degrees fit neither test and give 0.
int32_t Follower::RelativeSide(const Follower& other) const {
  const float facing = forward[0] * other.forward[0] + forward[1] * other.forward[1] + forward[2] * other.forward[2];
  if (std::fabs(facing) >= kRelativeSideCos) return facing < 0.0f ? 1 : 2;
  const float across = forward[0] * other.side[0] + forward[1] * other.side[1] + forward[2] * other.side[2];
  if (std::fabs(across) >= kRelativeSideCos) return across > 0.0f ? 3 : 4;
  return 0;
}

void Follower::RecomputeToMoveTarget() {
  for (int i = 0; i < 3; ++i) toMoveTarget[i] = moveTarget[i] - position[i];
  // Height is left out of the distance, so a target on another level can still be reached.
  distToMoveTarget2 = toMoveTarget[0] * toMoveTarget[0] + toMoveTarget[1] * toMoveTarget[1];
}

// Undone when SetAnim is asked for the same clip without force, or by the start of another.
void Follower::HoldAnim() {
  if (animPlayer) animPlayer->SetAllStopped();
  animPaused = 1;
}

// ---- the effect sequencer's attachments ------------------------------------------------------

int32_t ResolveFollowerAttachment(void* script, uint32_t animationKey, const char* boneName, int32_t* outAnimation) {
  // The pointer carries the script's number in its bits and is not an address to read from.
  const auto number = static_cast<int32_t>(reinterpret_cast<intptr_t>(script));
  return RegisterAnimEffect(number, animationKey, boneName, outAnimation);
}

void FollowerTransformByBone(void* body, int32_t bone, float* point) {
  if (body && point) static_cast<Follower*>(body)->GetBoneWorldPos(bone, point);
}

// False means that the body now plays something else or has no player, and outTime is then left
// unwritten.
bool FollowerAnimTime(void* body, int32_t animation, float* outTime) {
  const auto* b = static_cast<const Follower*>(body);
  if (!b || !b->animPlayer || !b->IsPlayingAnim(animation)) return false;
  if (outTime) *outTime = b->animPlayer->GetTime();
  return true;
}
