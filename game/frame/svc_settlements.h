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
float TempleBuildingX(const Temple* temple);
float TempleBuildingY(const Temple* temple);
int32_t TempleBuildingState(const Temple* temple);
