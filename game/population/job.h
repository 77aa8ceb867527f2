// Jobs: how a follower decides what to do next, sets out for it, and what it does when it gets
// there. The job codes themselves (FollowerJob) and the body's action codes (FollowerAction) live
// with the agent and the body (population/follower_agent.h, population/follower.h); this header
// gathers what the three job steps share: the balance rows and columns they read, their tunables,
// the closeness tests around the totem and the Armageddon gathering point, and the scoring helpers.
//
// The three steps are members of FollowerAgent (frame/world.h):
//  - the choice (job_choice.cpp): FollowerAgent::ChooseJob scores every candidate within the
//    follower's vision radius, FollowerAgent::ChooseChampionTarget sends champions at the nearest
//    enemy; ChooseJobFromAbode is the choice made for a follower leaving an abode (no agent yet);
//  - the start (job_start.cpp): FollowerAgent::UpdateJob turns the choice into a job, a balance row,
//    a target and a walk; FollowerAgent::ExploreSpiral and FollowerAgent::FleeFrom move a follower
//    without a choice;
//  - the arrival (job_arrival.cpp): FollowerAgent::OnArrived does the job's work at the target;
//    FollowerAgent::FoundAbode, FollowerAgent::EnterTemple and FollowerAgent::KeepFleeingWolf.
//
// A choice scores what the follower sees with its balance row's weights (plots, abodes to build,
// repair, enter, attack or capture, temples, mines, enemies, disasters, wonders, sculpted land, the
// totem and the gathering point). On arrival a settler founds an abode on its plot, builders join
// while a build place is free, capturers move into or convert ruined enemy abodes (a conversion the
// wallet refuses makes the ruin fall instead), miners dig, worshippers kneel and are counted once,
// a failed route makes a champion try again and anyone else lost, and a follower a wolf hunts keeps
// running.
//
// A choice only reads the world and writes its out point and object; every spatial query it makes
// is released before it returns. Application thread only.
#pragma once
#include <cstdint>

#include "population/follower.h"
#include "population/follower_agent.h"

struct FollowerAgent;
struct MiningRegion;

// The choice's answer for "keep the current job".
constexpr int32_t JOB_KEEP = -1;

// ---- balance rows: the situation a follower is in ----
enum FollowerBalanceRowId : int32_t {
  ROW_ORDINARY = 0,
  ROW_TOTEM_FAR = 1,       // the side's totem is up and the follower is outside its area
  ROW_ARMAGEDDON_FAR = 2,  // Armageddon is on and the follower is outside the gathering area
  ROW_TOTEM_NEAR = 3,      // inside the totem's area; its radius is the area's
  ROW_ARMAGEDDON_NEAR = 4, // inside the gathering area; its radius is the area's
  ROW_BURNING = 6,
  ROW_SENT_FROM_ABODE = 7, // never enters an abode (an abode's own send-out)
  ROW_WORKING = 9,
  ROW_MINING = 10,
  ROW_FIGHTING = 12,
  ROW_SEATED = 13,
  ROW_CHAMPION_TARGETS = 14,
};

// ---- balance columns the job choice weighs with ----
enum FollowerJobColumn : int32_t {
  BAL_BUILD_ABODE = 5,
  BAL_ARMAGEDDON = 6,
  BAL_EMPTY_PLOT = 7,
  BAL_REPAIR_ABODE = 8,
  BAL_ENEMY_FOLLOWER = 9,
  BAL_ENEMY_FOLLOWER_VS = 10,
  BAL_ENEMY_CHAMPION = 11,
  BAL_ENEMY_ABODE = 12,
  BAL_BUILD_TEMPLE = 15,
  BAL_BUILD_STATUE = 16,
  BAL_TERRAIN_CHANGED = 19,
  BAL_MINING_GEMS = 20,
  BAL_EXPLORE = 21,
  BAL_TOTEM = 22,
  BAL_DISASTER = 23,
  BAL_WONDER = 24,
  BAL_ENTER_ABODE = 25,
};

// ---- what a navigation group was sent for (the group's mode) ----
enum NavGroupMode : int32_t {
  NAV_GROUP_MODE_SCULPT_VISIT = 0,
  NAV_GROUP_MODE_TOTEM_RUN = 1,
  NAV_GROUP_MODE_GATHERING_RUN = 2,
};
// The job and mode that sent the group; false (nothing changed) for a group of 256 or more.
bool SetNavGroupJob(uint32_t group, int32_t job, int32_t mode);
// Both -1 for a group outside 0..255.
void GetNavGroupJob(uint32_t group, int32_t* job, int32_t* mode);

// ---- tunables (registered by job_choice.cpp) ----
extern float FollowerCanFightHouseOnTotem;
extern float FollowerCanEnterOwnAbodeOnTotem;
extern float timeLandChangeAttractsPeople;
extern float followersPerTemple;
extern float PeoplePerPlotWeightModifier;
extern float FightingFollowerWeightModifier;
extern float FollowerStepHeightDistanceMultiplier;
extern float maxMinersPerUnit;
extern float TempleBuriedThreshold;
extern float FindPlotsOutOfInfluence;
extern float FindEnemyFollowersOutOfInfluence;
extern float FindEnemyHousesOutOfInfluence;
extern float FindTemplesOutOfInfluence;
extern float FindMinesOutOfInfluence;
extern float ExploreAreaOutOfInfluence;
extern float FindSculptOutOfInfluence;

// ---- the job codes' families ----
// The jobs whose target is a place the follower works at: the closeness tests look at the target
// as well as at the follower for them.
bool JobBearsTarget(int32_t job);

// ---- the side's totem and the gathering point ----
// The side's totem is up (raised and present); false for a side outside 0..7.
bool IsTotemUp(int32_t side);
// The point lies within row 3's vision radius (of the kind) of the side's totem.
bool IsNearOwnTotem(int32_t kind, int32_t side, float x, float y);
// The point lies within row 4's vision radius (of the kind) of the Armageddon gathering point.
bool IsPointNearArmageddon(float x, float y, int32_t kind);
// The side's totem is up and stands outside the influence area: its followers may leave it.
bool MayLeaveInfluence(int32_t side);
// A candidate point a follower of the side may go to: in the influence area, or allowed by the
// candidate's tunable (non-zero), by MayLeaveInfluence, or, where otherSideMayLeave is set (plots
// and exploring), by the side not being the local player's.
bool IsPointAllowed(float x, float y, float tunable, int32_t side, bool otherSideMayLeave);

// ---- scoring helpers ----
// weight x (1 - sqrt(d2) / radius) for d2 = the squared horizontal distance plus h below radius2,
// else 0.
float FalloffScore(const float* centre, float h, float px, float py, float weight, float radius, float radius2);
// ((level - candidateLevel) x FollowerStepHeightDistanceMultiplier) squared.
float HeightTerm(float level, float candidateLevel);
// True unless both coordinates equal.
bool Vec2Differs(const float* point, float x, float y);
// Followers in the partition within the radius of (x, y) whose body is mining (action 11).
int32_t CountMinersNear(float x, float y, float radius);
// One exposed cell of the mine site within radius2 of (x, y), at random, each coordinate
// jittered by up to 0.1; false when the site has none in reach.
bool PickMinePoint(const MiningRegion& site, float x, float y, float radius2, float* out);

// ---- the wolves' prey ----
// The follower runs from a wolf at (x, y, z) that goes for it: FollowerAgent::FleeFrom.
void FollowerFleeFromWolf(FollowerAgent* agent, float x, float y, float z);

// ---- the abode's send-out ----
// The job a follower leaving an abode at (x, y) takes: FollowerAgent::ChooseJob with the kind's
// rows (agent null when none has been made yet). A job code or JOB_KEEP; the target point goes to
// outPoint and its object to outObject.
int32_t ChooseJobFromAbode(float x, float y, int32_t level, int32_t kind, int32_t row, int32_t job, float targetX,
                           float targetY, float* outPoint, void** outObject, int32_t side, FollowerAgent* agent,
                           float weight);
