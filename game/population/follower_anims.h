// The followers' animations: the slot table that names, for each of 97 animation slots and each
// variant column, one of the 188 animations of the follower resource group (188 = none), with a
// slow and a fast playback speed per slot; the follower skeleton of the same group; and the cache
// that keeps each animation once it has been looked up.
//
// Animations and the skeleton come from the follower resource group, bound on first use. Code that
// builds its own (a headless tool, a test) hands them in with SetFollowerAnimResources instead;
// a world reset forgets both.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxAnim;
class CQxAnimSkel;

constexpr int FOLLOWER_ANIM_SLOTS = 97;
constexpr int FOLLOWER_ANIM_COLUMNS = 97;  // column 0 is the fallback of every other
constexpr int FOLLOWER_ANIM_USED_COLUMNS = 19;  // columns 0..18 hold entries
constexpr int FOLLOWER_ANIM_COUNT = 188;   // an entry of 188 means none
constexpr uint16_t FOLLOWER_ANIM_NONE = 188;
constexpr int FOLLOWER_SKELETON_ENUM = 0;  // the follower group's skeleton among the skeleton ids

// The table entry (an animation number, or 188); 188 outside the table.
uint16_t FollowerAnimEntry(int32_t slot, int32_t column);
// The animation number a start of (slot, column) uses: the column's, else column 0's; -1 for none.
int32_t FollowerAnimNumber(int32_t slot, int32_t column);
// The follower animation of a slot for a column (the column's entry, else column 0's), loaded on
// first use; null when neither has one or the slot or column is outside the table.
CQxAnim* GetFollowerAnim(int32_t slot, int32_t column);
// slow + (fast - slow) x blend from the slot's speed pair; 1 outside the table.
float GetFollowerAnimSpeed(int32_t slot, float blend);
// Animation number 0..187 of the group's list, looked up once and kept; null for none.
CQxAnim* GetFollowerAnimByNumber(int32_t number);
// The number of a kept or listed animation with that name hash; -1 when none has it.
int32_t FindFollowerAnimByHash(uint32_t nameHash);
// The follower skeleton, bound on first use; null when the group has none.
CQxAnimSkel* GetFollowerSkeleton();

// Hands in the skeleton and up to 188 animations (entry i is number i; null entries stay none).
// The caller keeps them alive while bodies use them.
void SetFollowerAnimResources(CQxAnimSkel* skeleton, CQxAnim* const* animations, int32_t count);
