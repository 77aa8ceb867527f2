#include <cstring>

#include "frame/svc_null.h"
#include "frame/svc_settlements.h"

void ClearClaimedKeys() { SeamNote("ClearClaimedKeys"); }
void ClaimKeyByName(const char*) { SeamNote("ClaimKeyByName"); }
bool IsUnlocked(const char* name) {
  return SeamAnswer("IsUnlocked", name != nullptr && std::strcmp(name, "always") == 0);
}

int64_t GetBelief() { return SeamAnswer<int64_t>("GetBelief", 0); }
int64_t GetGems() { return SeamAnswer<int64_t>("GetGems", 0); }
void GainBelief(float amount, int32_t reason) { SeamNote("GainBelief", amount, reason); }
void GainBeliefPoints(int64_t amount, int32_t reason) { SeamNote("GainBeliefPoints", amount, reason); }
void GainGems(int64_t count, int32_t reason) { SeamNote("GainGems", count, reason); }
// Nothing is held, so only a spending of nothing can be paid.
bool TryUseBelief(float amount, int32_t reason) { return SeamAnswer("TryUseBelief", amount <= 0, amount, reason); }
bool UseBelief(int64_t amount, int32_t reason) { return SeamAnswer("UseBelief", amount <= 0, amount, reason); }
void ResetWallet() { SeamNote("ResetWallet"); }
void UseMainWallet() { SeamNote("UseMainWallet"); }
void UseMatchWallet() { SeamNote("UseMatchWallet"); }
