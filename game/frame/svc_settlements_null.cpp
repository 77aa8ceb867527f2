#include <cstring>

#include "frame/svc_null.h"
#include "frame/hashes.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"

namespace {
double indexOf(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double indexOf(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace

void ClearClaimedKeys() { SeamNote("ClearClaimedKeys"); }
// The fakes see the key's hashstring id: texts do not cross the seam.
void ClaimKeyByName(const char* name) { SeamNote("ClaimKeyByName", name ? HashStringId(name) : 0u); }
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
int UnlocksLineHandler(int lineIndex, const char*) { return SeamAnswer("UnlocksLineHandler", 0, lineIndex); }

float AbodeBuildingX(const Abode* abode) { return SeamAnswer("AbodeBuildingX", 0.0f, indexOf(abode)); }
float AbodeBuildingY(const Abode* abode) { return SeamAnswer("AbodeBuildingY", 0.0f, indexOf(abode)); }
int32_t AbodeBuildingState(const Abode* abode) { return SeamAnswer("AbodeBuildingState", 0, indexOf(abode)); }
float TempleBuildingX(const Temple* temple) { return SeamAnswer("TempleBuildingX", 0.0f, indexOf(temple)); }
float TempleBuildingY(const Temple* temple) { return SeamAnswer("TempleBuildingY", 0.0f, indexOf(temple)); }
int32_t TempleBuildingState(const Temple* temple) { return SeamAnswer("TempleBuildingState", 0, indexOf(temple)); }
