// Progress keys and unlocks. Game code claims a key (the one-at-a-time hash of a name such as
// "Mining") when the player earns something; the unlock rules of the current map set turn claimed
// keys into unlocked features: a rule unlocks its key once its "with" key has been claimed or
// unlocked. The claimed keys with the time of their first claim are what the save keeps; the
// unlocked set follows from them and is rebuilt at every level start.
//
// Each map set (0..63, the level set-up's current map) has its own rules, read from its unlocks
// file line by line ("key,with" adds a rule, a single "key" claims it, "#" starts a comment). A
// map-set index outside 0..63 is refused with a log line; names are compared by their keys only.
// Rules are resolved without recursion, so a long chain cannot overflow the stack.
//
// Application thread only.
#pragma once
#include <cstdint>

constexpr int UNLOCK_MAP_SETS = 64;
// A line of an unlocks file longer than this is cut (no key name comes near it).
constexpr int UNLOCK_LINE_MAX = 1024;
// Fields of a line that are kept; further ones are only counted.
constexpr int UNLOCK_FIELDS_KEPT = 4;

enum UnlockRuleState : uint32_t {
  UNLOCK_RULE_WAITING = 1,  // for its withKey
  UNLOCK_RULE_FIRED = 2,    // its unlockKey is unlocked
};

struct UnlockRule {
  uint32_t unlockKey;
  uint32_t withKey;
  uint32_t state;
};

// Stores the key with the time unless it is claimed already (a key keeps its first time), then
// fires the rules it satisfies.
void ClaimKeyWithTime(uint32_t key, int32_t time);
// Fires every waiting rule of the current map set whose withKey is the key, and in turn the rules
// of each key unlocked on the way, depth first in rule order.
void ResolveUnlockRules(uint32_t key);
// With the time of day now.
void ClaimKey(uint32_t key);
void ClaimKeyByName(const char* name);
bool IsUnlocked(const char* name);
bool IsKeyUnlocked(uint32_t key);
// Listed as obtainable but not unlocked. Nothing lists keys so far, so always false.
bool IsUnlockPending(uint32_t key);
bool IsUnlockPendingByName(const char* name);
// Empties the claimed keys only.
void ClearClaimedKeys();
// Empties the unlocked and pending sets, re-arms every rule of the current map set, then claims
// every claimed key again (in ascending key order), so the unlocks that follow from them stand.
void RebuildUnlocks();

// The claimed keys in ascending key order; 0 for an index not below the count.
uint32_t GetClaimedKeyCount();
uint32_t GetClaimedKeyAt(uint32_t index);
int32_t GetClaimTimeAt(uint32_t index);
// 0 when the key is not claimed.
int32_t GetClaimTime(uint32_t key);

// Appends a waiting rule to the current map set unless one with the same two keys is there.
void AddUnlockRule(uint32_t unlockKey, uint32_t withKey);
void AddUnlockRuleByName(const char* unlockName, const char* withName);
// The rules of a map set (null with a count of 0 for an index outside 0..63).
const UnlockRule* GetUnlockRules(int32_t mapSet, uint32_t* count);

// One line of an unlocks file, cut into its fields in place. A field ends at a comma outside
// double quotes, a line feed or a carriage return; text after the last separator is no field, so
// a line's last field needs its line end.
void ParseUnlockLine(char* line);
// The registry's line handler of every map's unlocks file: ParseUnlockLine on a copy of the line
// (cut to UNLOCK_LINE_MAX characters). The result is not used.
int UnlocksLineHandler(int lineIndex, const char* line);
