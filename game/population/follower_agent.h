// Follower agents: the minds of the followers. Every agent lives in the world's pool of 1,024
// (G->followers) with its body embedded (population/follower.h); the record itself is declared in
// frame/world.h. Here: the kinds and jobs, the balance table every decision reads, the per-frame
// pass over all agents (UpdateFollowers, frame/svc_population.h) with its rotation of job
// decisions, the agent's own update (follower_agent_update.cpp) and the body's update with its
// state machine (follower_update.cpp, follower_states.cpp).
//
// A frame's pass updates every agent (life by the balance row and the land, temples, fast water,
// Armageddon, death and release, the network's handover, smoothing and reports), then makes at most
// followersToUpdatePerFrame job decisions in a rotation kept by one marker bit an agent and a
// navigation group, and gives the agents marked for release back to the pool. Each body's update
// turns it, runs a reaction or checks the ground and steps its state machine (building work,
// digging with one gem timer for all miners, fights and the champion's ground blow, house attacks,
// squashes, throws, which step each frame), then lets the animation player's root motion move it.
// Buildings and mined gems are reached through population/follower_neighbours.h.
//
// What a peer or a save file hands in is checked before it is used: a kind outside 0..3, a
// balance row outside 0..14 or a job outside 0..26 is refused, a reported position off the map or
// NaN is held to the map or refused, a received throw is held to what a local throw can give, and
// an owner change goes only to the host or to the player of the follower's side.
//
// Application thread only.
#pragma once
#include <cstdint>

struct FollowerAgent;
struct FollowerBalanceRow;

enum FollowerKind : int32_t {
  KIND_NORMAL = 0,
  KIND_REDHEAD = 1,
  KIND_BEARDY = 2,
  KIND_CHAMPION = 3,
  FOLLOWER_KIND_COUNT = 4,
};

enum FollowerJob : int32_t {
  JOB_NONE = 0,
  JOB_IDLE = 1,
  JOB_EXPLORE = 2,
  JOB_BUILD_ABODE = 3,
  JOB_SETTLE_PLOT = 4,
  JOB_REPAIR_ABODE = 5,
  JOB_FIGHT_FOLLOWER = 6,
  JOB_CAPTURE_ABODE = 7,
  JOB_BURNING = 8,
  JOB_BUILD_TEMPLE = 10,
  JOB_BUILD_STATUE = 11,
  JOB_GO_TO_TOTEM = 14,
  JOB_ARMAGEDDON = 15,
  JOB_SEE_TERRAIN_CHANGE = 16,
  JOB_FLEE_DISASTER = 17,
  JOB_SEE_WONDER = 18,
  JOB_VISIT_MARKED_OBJECT = 19,
  JOB_LOST = 20,
  JOB_FLEE_WOLF = 21,
  JOB_MINE = 22,
  JOB_ATTACK_ABODE = 23,
  JOB_ENTER_ABODE = 24,
  JOB_SIT = 25,
  JOB_DROWNING = 26,
  FOLLOWER_JOB_COUNT = 27,
};

constexpr int32_t FOLLOWER_BALANCE_ROW_COUNT = 15;
constexpr int32_t BALANCE_ROW_DROWNING = 11;

// Columns of a balance row.
enum FollowerBalanceColumn : int32_t {
  BAL_VISION_RADIUS = 0,
  BAL_LIFE_PER_SECOND = 1,
  BAL_LIFE_CAP = 2,
  BAL_SCORCHED_MODIFIER = 3,
  BAL_BEAUTIFIED_MODIFIER = 4,
  BAL_SIT_LIFE_THRESHOLD = 26,
  BAL_SPEED_MULTIPLIER = 27,
};

// The balance value of (kind, row, column) in the current value set; 0 outside the table.
float FollowerBalance(int32_t kind, int32_t row, int32_t column);

// ---- tunables ----
extern float FollowerKnightScale;
extern float followerFailedRouteStandPointTime;
extern float followersToUpdatePerFrame;
extern float followerDieBeliefGainNormal, followerDieBeliefGainHair, followerDieBeliefGainBeard,
    followerDieBeliefGainKnight;
extern float ArmageddonBlockedHealthChangePSFollower, ArmageddonBlockedHealthChangePSChampion;
extern float followerHealthBoostMaxClickCount, followerHealthBoostHealthLost, followerHealthBoostMaxAmount,
    followerHealthBoostDieAfterLastClick;
extern float ClickSpeedBoostTime, ClickSpeedBoostAmmount, TempleSpeedBoostTime, healthBoostTimeout;
extern float ChampionDamageMultiplier, ChampionHitEffectMultiplier, ChampionDamageRadius;
extern float damagePerPunch, championDamagePerPunch;
extern float FOLLOWER_MINE_GEM_APPEAR_TIME, FOLLOWER_DOWNED_REMAIN_SECONDS, FollowerBuildingRepairPerHit;
extern float WaterDepthSweptAway, WaterSpeedSqrdSweptAway, WaterSpeedImpartedToFollowers;

// ---- throws from outside ----
// The most that a throw made on this machine gives: the finger's fling and a newborn's jump rise
// at most 15 units a second, a fling crosses at most kMaxThrowSpeed, and the champion's ground blow
// has the largest fall-damage scale (ChampionDamageMultiplier). A throw a peer hands in is held to
// these, and a negative scale to 0; false (nothing to
// throw) for a value that is not a finite number.
constexpr float kMaxThrowSpeed = 100.0f;
constexpr float kMaxThrowRise = 15.0f;
bool ClampThrow(float* velocity, float* fallDamageScale);

// ---- the agents ----
// The agent of a pool index, null when that node is not active.
FollowerAgent* FollowerAgentAt(int32_t index);
int32_t FollowerAgentCount();
// The cycle marker of the job rotation (0 or 1).
int32_t FollowerJobCycle();

// A change of the simulating peer handed in by another peer: accepted only to the host or to the
// player of the follower's side; false (nothing changed) otherwise.
bool AcceptFollowerOwnerChange(FollowerAgent* agent, int32_t newOwner);
// A kind handed in by a peer or a save: false (nothing changed) outside 0..3; a champion takes the
// champion's size and nav agents.
bool SetFollowerKind(FollowerAgent* agent, int32_t kind);
// A position reported by the owning peer: held to the map; false (nothing changed) for a NaN.
bool SetFollowerNetPosition(FollowerAgent* agent, float x, float y, float z);

// ---- the shared mining timer (one for every miner) ----
float FollowerGemTimer();
void SetFollowerGemTimer(float seconds);
// This frame's count of followers heading for the plot to settle it (0 outside the pool).
int32_t FollowerSettlerCount(int32_t plot);
// A follower sets out for the plot this frame: its count rises by one (nothing outside the pool).
void AddFollowerSettler(int32_t plot);
