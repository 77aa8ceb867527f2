// The body of a follower: where it stands, which way it faces, which animation it plays, which
// navigation agent it walks with and which action it carries out. Every FollowerAgent embeds one
// (frame/world.h), and so will every villager of an abode's town life (a body without an agent).
// The agent decides what the person should do and tells the body through SetAction and its
// companions; the body carries the action out over the following frames, walking by root motion:
// the walk, run and step animations move the skeleton's mover bone, and that motion moves the body.
//
// Each body owns an animation player on a working copy of the follower skeleton. Its CPU side
// (time, key frames, bone matrices, the finished and wrap flags) runs with no display, so bodies
// walk the same in headless runs; only skinning and drawing need one.
//
// Also here: the navigation groups (256 groups, each sharing one nav agent and steering its members
// as a flock, nav_groups.cpp), the walk and path following (follower_walk.cpp), the animation slot
// table (97 slots of 19 used variant columns, with a slow and a fast speed a slot) and the
// animation-bound effects (at most 64 pairs; a 65th is refused with a warning, follower_anims.cpp).
//
// Points given from outside (a peer's move target or waypoint, a group number) are checked before
// they are used: a NaN or off-map coordinate is held to 0..1023.99, a group of 256 or more refused.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "population/spatial_partition.h"
#include "util/geometry.h"

class CQxAnim;
class CQxAnimBone;
class CQxAnimPlayer;
class CQxAnimSkel;
struct Abode;
struct Building;
struct BurnNode;
struct FireSource;
struct FollowerAgent;
struct NavAgent;
struct Temple;
struct Villager;

// ---- actions: SetAction takes 0..25; 62..68 the body sets itself ----
enum FollowerAction : int32_t {
  ACTION_NONE = 0,
  ACTION_IDLE = 1,
  ACTION_DIE = 2,
  ACTION_GO_TO = 3,
  ACTION_HURRY_TO = 4,
  ACTION_BUILD_ABODE = 5,
  ACTION_BUILD_TEMPLE = 6,
  ACTION_VISIT_BUILDING = 7,
  ACTION_GO_TO_PLAIN = 8,
  ACTION_ATTACK = 9,
  ACTION_HURRY_TO_PLAIN = 10,
  ACTION_MINE = 11,
  ACTION_DIG = 12,
  ACTION_DROWN = 13,
  ACTION_RUN_TO_TOTEM = 14,
  ACTION_WORSHIP = 15,
  ACTION_WANDER = 16,
  ACTION_SQUISH = 17,
  ACTION_SIT = 18,
  ACTION_WORK_ABODE = 19,
  ACTION_REPAIR = 20,
  ACTION_THROWN = 21,
  ACTION_ATTACK_HOUSE = 22,
  ACTION_CALLER_LIMIT = 26,  // codes from here on are ignored
  ACTION_ARRIVED = 62,
  ACTION_DEAD = 63,
  ACTION_POINT = 64,
  ACTION_MINE_DONE = 65,
  ACTION_AT_BUILDING = 66,
  ACTION_NO_TARGET = 67,
  ACTION_SITTING = 68,
};

// ---- body states (the state machine of follower_update.cpp runs them) ----
enum FollowerState : uint32_t {
  STATE_INERT = 26,
  STATE_IDLE = 69,
  STATE_IDLE_FIDGET = 70,
  STATE_SEEK_BUILDING = 72,
  STATE_SEEK_NEAR_BUILDING = 73,
  STATE_WALK_TO_BUILDING = 74,
  STATE_WALK_NEAR_BUILDING = 75,
  STATE_AT_BUILDING = 76,
  STATE_HAMMER = 77,
  STATE_HAMMER_END = 78,
  STATE_LEAVE_BUILDING = 79,
  STATE_WAIT = 80,
  STATE_FOLLOW_PATH = 81,
  STATE_DYING = 82,
  STATE_WALK = 83,
  STATE_DROWNING = 84,
  STATE_DROWNED = 85,
  STATE_DIG_START = 86,
  STATE_DIG = 87,
  STATE_MINE_EXHAUSTED = 88,
  STATE_DIG_PAUSE = 89,
  STATE_WORSHIP_START = 90,
  STATE_WORSHIP = 91,
  STATE_FIGHT = 93,
  STATE_PUNCH = 94,
  STATE_SQUISHED = 95,
  STATE_SIT_DOWN = 96,
  STATE_SEATED = 97,
  STATE_SEATED_FIDGET = 98,
  STATE_LAUNCH = 99,
  STATE_FLYING = 100,
  STATE_LANDING = 101,
  STATE_GET_UP = 102,
  STATE_HOUSE_PUNCH_START = 103,
  STATE_HOUSE_PUNCH = 104,
  STATE_HOUSE_PUNCH_END = 105,
  STATE_STOMP = 106,
  STATE_STOMP_SWING = 107,
  STATE_STOMP_RECOVER = 108,
  STATE_POINT_DOWN_START = 109,
  STATE_POINT_LEVEL_START = 110,
  STATE_POINT_UP_START = 111,
  STATE_POINT_DOWN = 112,
  STATE_POINT_LEVEL = 113,
  STATE_POINT_UP = 114,
};

// ---- reactions (short interludes; the reaction step is reactionState) ----
enum FollowerReaction : uint32_t {
  REACTION_NONE = 0,
  REACTION_PAUSE = 27,
  REACTION_FIRST = 27,
  REACTION_STOP_WORSHIP = 31,
  REACTION_CLIMB_UP = 36,
  REACTION_FALL = 37,
  REACTION_GET_UP = 43,
  REACTION_STEP_UP = 48,
  REACTION_STEP_DOWN = 49,
  REACTION_RUN_UP = 50,
  REACTION_RUN_DOWN = 51,
  REACTION_POINT_DOWN_END = 52,
  REACTION_POINT_LEVEL_END = 53,
  REACTION_POINT_UP_END = 54,
  REACTION_LAST = 54,
  REACTION_RESTORE_HEADING = 60,  // what a bare pause ends in
};

// ---- root-motion modes: how the playing animation moves the body ----
enum RootMotionMode : uint32_t {
  ROOT_MOTION_NONE = 0,
  ROOT_MOTION_FORWARD_BODY = 1,     // forward moves transform and position; side kept on the bone
  ROOT_MOTION_TRANSFORM_ONLY = 2,   // transform only, position waits for the next start
  ROOT_MOTION_WALK = 3,             // as 1, snapping onto a move target within reach, drowning checked
  ROOT_MOTION_RUN = 4,              // as 3 without the snap
  ROOT_MOTION_CHECKED = 5,          // forward and side, only where the ground allows; position forward only
  ROOT_MOTION_CHECKED_VISUAL = 6,   // as 5, but position stays
};

// Animation variants (columns of the slot table).
constexpr int32_t ANIM_VARIANT_PLAIN = 0;
constexpr int32_t ANIM_VARIANT_WORSHIP = 1;
constexpr int32_t ANIM_VARIANT_BURNING = 4;
constexpr int32_t ANIM_VARIANT_TIRED = 7;

constexpr uint16_t NAV_GROUP_NONE = 0xFFFF;
constexpr int NAV_GROUP_COUNT = 256;
constexpr float FOLLOWER_LEVEL_HEIGHT = 0.3f;  // world units a terrain level
constexpr int32_t FOLLOWER_WATER_LEVEL = 19;   // this level and below is water
constexpr float FOLLOWER_MODEL_UNIT = 0.003f;  // model units to map units

// Tunables of the body and its walk.
extern float FOLLOWER_BOUNDING_RADIUS;
extern float FOLLOWER_DEAD_REMAIN_SECONDS;
extern float followerPointStepDiffForHighLow;
extern float FollowerInvalidMoveDistCheck;
extern float FOLLOWER_FIRE_Z_NEGATIVE;
extern float FOLLOWER_MAX_ROT_ALLOWED_WHILE_MOVING;
extern float FOLLOWER_TIRED_WALK_HEALTH;
extern float FOLLOWER_TIRED_ON_SCORCHED;
extern float RunUpStartDist;
extern float RunUpEndDist;
extern float RunStartDist;
extern float RunEndDist;
extern float FOLLOWER_ROTATE_SPEED;

struct Follower {
  uint16_t groupPrev = NAV_GROUP_NONE;  // agent pool index of the member before this one
  uint16_t groupNext = NAV_GROUP_NONE;
  uint16_t navGroup = NAV_GROUP_NONE;
  int32_t animVariant = 0;
  int32_t animSlot = 0;
  uint32_t rootMotionMode = 0;
  uint8_t animPaused = 0;
  float speedBlend = 1.0f;
  uint8_t animLoops = 0;
  uint32_t killedBy = 0;
  uint32_t enteredState = 0;
  float rootPrev[3] = {};
  float rootDelta[3] = {};  // side, forward, up; map units
  float stateTimer = 0;
  float fightTimer = 0;
  uint8_t stateSettled = 0;
  int32_t action = ACTION_NONE;
  Building* building = nullptr;
  Abode* abode = nullptr;
  float lookPoint[2] = {};
  Follower* target = nullptr;
  float position[3] = {};
  uint32_t state = STATE_IDLE;
  uint32_t reactionState = 0;
  uint32_t reaction = 0;
  int32_t level = 0;
  int32_t pendingLevelDelta = 0;
  float moveTarget[3] = {};
  float velocity[3] = {};
  CQxMat transform{{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0};  // rows: the images of x, y and z
  float toMoveTarget[3] = {};
  uint32_t navKind = 0;
  uint8_t stepped = 0;
  float buryAmount = 0;
  float scale = 1.0f;
  FollowerAgent* agent = nullptr;
  Villager* villager = nullptr;
  uint32_t partitionType = PARTITION_FOLLOWER;
  float approachSide = -1.0f;
  uint8_t walkingForward = 0;
  CQxAnimPlayer* animPlayer = nullptr;  // owned
  CQxAnimBone* rootBone = nullptr;
  CQxAnimBone* moverBone = nullptr;
  CQxMat* moverMatrix = nullptr;
  float heading = 0;  // radians, (-pi, pi]
  float targetHeading = 0;
  CQxAnim* currentAnim = nullptr;
  NavAgent* navAgent = nullptr;  // owned while set
  float distToMoveTarget2 = 0;
  float savedHeading = 0;
  float reactionHeading = 0;
  float reactionTimer = 0;
  float forward[3] = {};
  float side[3] = {};
  int32_t stuckFrames = 0;
  uint8_t hitDealt = 0;
  uint8_t rootReset = 0;
  float fallDamageScale = 1.0f;
  int32_t burnEffect = -1;
  PartitionEntry partition = {};
  BurnNode* burnNode = nullptr;
  FireSource* fireSource = nullptr;
  uint8_t headingReached = 0;  // the last turn's result: the step reactions wait for it
  int32_t swampFrames = 0;     // frames drowning on a swamp cell; a puddle lets go only after 19

  Follower() = default;
  // The pool never copies a body; a copy would share the player and the agent.
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;
  ~Follower();

  // ---- drawing (follower_draw.cpp): the model with its tool, and the blob shadow ----
  void DrawModel();
  void DrawShadow();

  // ---- set-up and release ----
  void Init(float x, float y, float z, uint32_t kind, float startHeading, uint32_t type, float dx, float dy, float dz);
  void Release();

  // ---- burning ----
  void UpdateFireEffect(bool on, float heat);

  // ---- heading and scale ----
  void SetTargetHeading(float angle);
  void FaceDirection(float dx, float dy, float dz);
  // True (nothing changed) when the wrapped angle is the heading already.
  bool SetHeadingNow(float angle);
  // True when already facing the target heading.
  bool TurnTowardsTarget(float dt, float turnSpeed);
  void SetScale(float newScale);
  // The agent's speed multiplier, else the villager's speed, else 1.
  float PlaybackFactor() const;

  // ---- animation ----
  bool PlayAnim(int32_t slot, uint32_t mode, bool loop, bool restart, bool force);
  bool SetAnim(CQxAnim* animation, float speed, uint32_t mode, bool loop, bool restart, bool force);
  void StartAnim(CQxAnim* animation, float speed, uint32_t playerFlags, uint32_t mode);
  // First frame of a state: starts the slot once, true only when that failed; later frames: true
  // once the player reports the animation finished.
  bool PlayOnce(int32_t slot, uint32_t mode);
  bool IsPlayingAnim(int32_t animationNumber) const;
  // The point (x, y, z; y and z swapped first) through the bone and the body's transform.
  void GetBoneWorldPos(int32_t bone, float* point) const;
  void PostAnimEffects();
  void ResetRootMotion();
  // After the player has advanced: reads the mover bone and moves the body as the root-motion
  // mode says (remote bodies pass applyMotion false: only the up offset follows).
  void UpdateRootMotion(float life, bool applyMotion);

  // ---- actions ----
  void SetAction(int32_t code, float px = 0, float py = 0, float pz = 0, int32_t variant = 0, int32_t pathFlags = 0,
                 float ax = 0, float ay = 0, float az = 0, float bx = 0, float by = 0, float bz = 0);
  void SetActionOnTarget(int32_t code, Follower* other);
  void SetActionAtBuilding(int32_t code, Building* newBuilding);
  void SetActionAtAbode(int32_t code, Abode* newAbode);
  void SetActionAtTemple(int32_t code, Temple* temple);
  void Squish();
  bool CheckAlive();
  void ClearTarget();
  bool DrownIfInWater(float life);
  bool FinishDrowning();
  void SetMoveState(uint32_t newState);
  void SetLevel(int32_t newLevel);
  void SetLevelAndStop(int32_t newLevel);
  void PlaySquishEffect();

  // ---- the frame (follower_update.cpp, follower_states.cpp) ----
  // One frame of the body: turn, reaction or ground check and state step, then the animation
  // player advances and its root motion moves the body. lifeChange receives this frame's loss (0 or
  // negative); applyMotion is false for a body whose position comes from the network.
  void Update(float dt, float life, int32_t side, float* lifeChange, bool applyMotion);
  void CheckGround(float life);
  void StepState(float dt, float life, int32_t side, float* lifeChange);
  // Advances the player by dt, moves the body by its root motion, and takes the nav agent, the
  // partition entry and a fire source along.
  void MoveWithAnimation(float dt, float life, bool applyMotion);
  void StepBuildingWork(float dt);
  void StepDig(float dt, int32_t side);
  void StepFight(float dt);
  void FightStep(float fightDistance, float dt, float distance, const float* approach);
  void Punch(int32_t side);
  bool WillReactToHit(const FollowerAgent* attacker) const;
  void LandBlow();
  void StepGroundBlow();
  void StepSquashed(float* lifeChange);
  void StepFlying(float dt, float* lifeChange);
  void StepHousePunch();
  void AwardKillBelief();
  void ShowBeliefPopup(float amount);
  void DigImpact();
  void HouseHitImpact();
  float AnimTime() const;
  bool IsBeardyOrChampion() const;

  // ---- reactions ----
  bool StartReaction(uint32_t code, float minSeconds, float maxSeconds);
  bool StartReactionFacing(uint32_t code, float x, float y, float z, float minSeconds, float maxSeconds);
  // One frame of the running reaction (follower_reactions.cpp); false when none runs (any more).
  // The state machine waits while it runs.
  bool UpdateReaction(float dt, float life);

  // ---- small queries ----
  void PointAtTarget();
  bool TargetInReach() const;
  int32_t GroundLevelAt(float x, float y, float z) const;
  int32_t GroundLevelAhead(bool run) const;
  bool CanMoveBy(const float* delta) const;
  // 1 facing each other, 2 facing the same way, 3 and 4 the other's side, 0 none of these.
  int32_t RelativeSide(const Follower& other) const;
  bool IsTerminal() const { return action == ACTION_DIE || action == ACTION_DROWN || action == ACTION_DEAD; }

  // ---- walking (follower_walk.cpp) ----
  bool SetMoveTarget(float x, float y, float z, bool noNetwork, bool faceWhenThere);
  int32_t WalkToTarget(float dt, bool finalPoint, bool mayRun, float life, bool countRetries);
  bool FollowPath(float dt, bool mayRun, float life);
  void WalkStep(float dt);
  void ChooseWalkAnim(float dt, int32_t levelAhead, bool run, bool chasing);

  // ---- navigation groups (nav_groups.cpp) ----
  void JoinNavGroup(uint16_t agentIndex, uint32_t group);
  void LeaveNavGroup();
  // False (nothing changed) for a group of 256 or more.
  bool SetNavGroup(FollowerAgent* owner, uint32_t group);

  // ---- internal ----
  bool AnimFinished() const;
  void ReactionSlot(int32_t slot, uint32_t mode, uint32_t next);
  void EndReaction();
  // The worship count of the agent's side, one lower (not below 0).
  void LowerWorshipCount();
  void RecomputeToMoveTarget();
  void HoldAnim();
  // A reaction interlude that an action change starts; false when blocked.
  bool StartInterlude(uint32_t code, float pause);
};

// What the swamps ask of a drowning body (the partition owner of a type-5 entry): whether a swamp
// holds it (drowning on a swamp cell for more than 19 frames), and letting it go when the puddle
// holding it is released: its frame count and its agent's puddle reference are cleared. The body
// then goes on drowning, and climbs out by itself once its cell is dry ground.
bool FollowerIsStuckInSwamp(const Follower* body);
void FollowerLeaveSwamp(Follower* body);

// Walk results.
constexpr int32_t WALK_WALKING = 0;
constexpr int32_t WALK_ARRIVED = 1;
constexpr int32_t WALK_BLOCKED = 2;

// The index of the bone of that name in the follower skeleton; -1 when absent.
int32_t FindFollowerBone(const char* name);
// The neck bone ("bjNeck2"), looked up once a run; -1 when absent.
int32_t FollowerNeckBone();

// ---- animation-bound effects ----
constexpr int ANIM_EFFECT_MAX = 64;
struct AnimEffectPair {
  int32_t script;
  int32_t animation;  // -1 for a hash not in the list
};
// Pairs the effect script with the animation of that name hash, so that every start of the
// animation on a body starts the effect; the bone index of the bone name. A 65th pair is refused
// with a warning (the out number becomes -1; the bone index is still answered).
int32_t RegisterAnimEffect(int32_t script, uint32_t animationHash, const char* boneName, int32_t* outAnimation);
int32_t AnimEffectCount();
const AnimEffectPair* AnimEffectAt(int32_t index);

// ---- navigation groups ----
void ResetNavGroups();
// False (nothing changed) for a group of 256 or more.
bool SetNavGroupTarget(uint32_t group, uint32_t state, float x, float y, float z);
void UpdateNavGroups();
// What a saved world gives back: a group's goal point as it was stored (no path is asked for;
// false for a group of 256 or more), and every group's state set to 0; the saved states are not
// taken back.
bool RestoreNavGroupGoal(uint32_t group, float x, float y, float z);
void ClearNavGroupStates();
struct NavGroupView {
  uint16_t head;
  NavAgent* navAgent;
  uint16_t state;
  float target[3];
};
// A copy of the group's record; the record of group 0 for a group outside 0..255.
NavGroupView GetNavGroup(uint32_t group);
// The groups' turns in the job rotation: each group in use whose marker differs from the cycle's
// takes it, while the budget left allows; the number of turns taken.
int32_t TakeNavGroupTurns(int32_t cycle, float budgetLeft);

// The angle wrapped once into (-pi, pi] (one turn added or taken away at most).
inline float WrapAngleOnce(float a) {
  constexpr float kPi = 3.14159265358979f, kTwoPi = 6.28318530717959f;
  if (a < -kPi) return a + kTwoPi;
  if (a > kPi) return a - kTwoPi;
  return a;
}

// ---- points from outside ----
// NaN becomes 0, and the rest is held to 0..1023.99.
float ClampMapCoordinate(float value);
