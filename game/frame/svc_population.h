// What the game frame and the land use of followers, creatures and navigation. The spatial
// partition's refresh is its own (population/spatial_partition.h).
#pragma once
#include <cstdint>

struct FollowerAgent;
struct Abode;
struct Temple;

void SpawnFollowers();
void UpdateFollowers(float seconds);
void UpdateSpatialPartition();
void DrawFollowers();
void DrawFollowerExtras();
void DrawFollowerOverlays();
void DrawFollowerEffects();
void DrawFollowerLabels();
// UpdateWolves, DrawWolves, DrawWolfShadows: population/wolf.h.
void ShutdownFollowers();
// ReleaseAllWolves: population/wolf.h.

// A follower's work at a building, as the save's reader re-binds it (the saved follower keeps only
// its action code and its job's target point). Without a follower: action 0.
int32_t FollowerActionCode(const FollowerAgent* agent);
// The follower's player and its follower state (a sculpt may not drown another player's followers
// in state 20). Without a follower: player -1, state 0.
int32_t FollowerPlayer(const FollowerAgent* agent);
int32_t FollowerStateCode(const FollowerAgent* agent);
float FollowerJobTargetX(const FollowerAgent* agent);
float FollowerJobTargetY(const FollowerAgent* agent);
void FollowerSetJob(FollowerAgent* agent, int32_t job, int32_t subState, float target);
void FollowerSetResumePending(FollowerAgent* agent, int32_t flag);
// For action 19 the abode's count of such followers rises by one, capped by its house row.
void FollowerSetWorkBuilding(FollowerAgent* agent, int32_t action, Abode* abode);
void FollowerSetWorkTemple(FollowerAgent* agent, int32_t action, Temple* temple);
// With an unfinished or damaged temple, works on it; otherwise (or with none) idles.
void FollowerResumeTempleWork(FollowerAgent* agent, Temple* temple);

// ---- what the automatic test players use of followers ----
// The position (x, y, z) of the player's follower nearest to (x, y); false when the player has
// none.
bool NearestPlayerFollower(int32_t player, float x, float y, float* out);
// A champion for a player: CreateKnight (gui/god_powers.h).

// ---- what the effect attachments use of a follower ----
// An effect script that attaches to followers: the script (its number carried in the pointer,
// reinterpret_cast<void*>(intptr_t(number))) is paired with the animation of the key, so that every
// start of that animation starts it (RegisterAnimEffect, population/follower.h). The bone of that
// name (-1 when there is none) and the animation number (-1 for an unknown key) in outAnimation.
int32_t ResolveFollowerAttachment(void* script, uint32_t animationKey, const char* boneName, int32_t* outAnimation);
// Moves the point (4 floats) onto the bone of the body (a Follower) and into the world; nothing
// when the body has no animation player.
void FollowerTransformByBone(void* body, int32_t bone, float* point);
// Whether the body has an animation player playing that animation; its time into it in outTime.
bool FollowerAnimTime(void* body, int32_t animation, float* outTime);
