// What the game frame and the land use of settlements, god powers and progression: the
// progression keys and the player's wallet. Until that subsystem is built its null forms
// (svc_settlements_null.cpp) stand in: nothing is unlocked but "always" (claimed at every level
// start), and the wallet holds 0 belief and 0 gems, takes gains without keeping them and refuses
// every spending it cannot pay.
#pragma once
#include <cstdint>

struct Abode;
struct Temple;

void ClearClaimedKeys();
void ClaimKeyByName(const char* name);
bool IsUnlocked(const char* name);

int64_t GetBelief();
int64_t GetGems();
void GainBelief(float amount, int32_t reason);
void GainBeliefPoints(int64_t amount, int32_t reason);
void GainGems(int64_t count, int32_t reason);
// Spends the amount when the wallet holds it; false and nothing changed otherwise.
bool TryUseBelief(float amount, int32_t reason);
bool UseBelief(int64_t amount, int32_t reason);
void ResetWallet();
void UseMainWallet();
void UseMatchWallet();

// The line handler of a map's unlocks file ("Balance/unlocks.csv" and each map's "unlocks.csv").
int UnlocksLineHandler(int lineIndex, const char* line);

// Where a building stands and its building state (2 collapsing, 6 building, 7 complete).
float AbodeBuildingX(const Abode* abode);
float AbodeBuildingY(const Abode* abode);
int32_t AbodeBuildingState(const Abode* abode);
// The abode's owner (player side) and the side of its square footprint in map units (its house
// row's base size).
int32_t AbodeOwner(const Abode* abode);
float AbodeFootprintSize(const Abode* abode);
float TempleBuildingX(const Temple* temple);
float TempleBuildingY(const Temple* temple);
int32_t TempleBuildingState(const Temple* temple);

// ---- the building parts as the navigation map sees them ----
// The null forms know no building: no footprint holds a cell or a point, and every point is the
// map's origin. Points go into out as (x, y, z) in map units; a fake answers each coordinate under
// the call's name with ".x", ".y" and ".z" added.
struct TreeRock;
bool AbodeFootprintContainsCell(const Abode* abode, int32_t u, int32_t v);
bool TempleFootprintContainsCell(const Temple* temple, int32_t u, int32_t v);
// Strictly inside the rotated footprint shrunk by its margin.
bool AbodeContainsPoint(const Abode* abode, float px, float py);
bool TempleContainsPoint(const Temple* temple, float px, float py);
void AbodeDoorPoint(const Abode* abode, float* out);
void TempleDoorPoint(const Temple* temple, float* out);
// The walkable point in front of the door.
void AbodeEntryPoint(const Abode* abode, float* out);
void TempleEntryPoint(const Temple* temple, float* out);
// The first walkable point from the abode outward toward (x, y) within maxDist; false (out left as
// it was) when there is none.
bool AbodePushToWalkable(const Abode* abode, float* out, float x, float y, float z, float maxDist);
// A walkable point on the footprint's outline for a walker at (px, py); t is the outline position,
// -1 for none yet, and is moved on by step.
void AbodeApproachPoint(const Abode* abode, float* out, float px, float py, float* t, float step);
void TempleApproachPoint(const Temple* temple, float* out, float px, float py, float* t, float step);
// The tree or rock kind: 15 and up are rocks.
int32_t TreeRockType(const TreeRock* treeRock);
