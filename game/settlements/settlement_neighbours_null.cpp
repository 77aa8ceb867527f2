// Null forms of settlement_neighbours.h: each answers as though its owner had nothing to say
// (frame/svc_null.h notes the call for the tests' recorder).
#include "frame/svc_null.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "settlements/settlement_neighbours.h"

// ---- asked by the building part, residents and plots (building) ----
namespace {
double abodeIndex(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double templeIndex(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace
void AbodeUpdate(Abode* abode, float dt) { SeamNote("AbodeUpdate", abodeIndex(abode), dt); }
bool AbodeIsDestroyed(const Abode* abode) { return SeamAnswer("AbodeIsDestroyed", false, abodeIndex(abode)); }
bool AbodeIsDoomed(const Abode* abode) { return SeamAnswer("AbodeIsDoomed", false, abodeIndex(abode)); }
void TempleUpdate(Temple* temple, float dt) { SeamNote("TempleUpdate", templeIndex(temple), dt); }
bool TempleIsDestroyed(const Temple* temple) { return SeamAnswer("TempleIsDestroyed", false, templeIndex(temple)); }
void RemoveAbodeRoads(Abode* abode) { SeamNote("RemoveAbodeRoads", abodeIndex(abode)); }
void ReleaseSettlementPowerUse() { SeamNote("ReleaseSettlementPowerUse"); }
float GetOverrideHousesWithCastles() { return SeamAnswer("GetOverrideHousesWithCastles", 1.0f); }
int32_t HouseBaseSizeForRank(int32_t rank) { return SeamAnswer("HouseBaseSizeForRank", 0, rank); }
float HouseBeautyRadiusForSize(int32_t size) { return SeamAnswer("HouseBeautyRadiusForSize", 0.0f, size); }

// ---- end of the building section ----

// ---- asked by house values, abodes and abode belief (abodes) ----

// ---- end of the abodes section ----

// ---- asked by temples, trees and rocks (temples) ----
bool FireSourceBurnAgain(FireSource*) { return SeamAnswer("FireSourceBurnAgain", false); }
BurnNode* AddToFireGrid(int32_t objectKind, void*, float x, float y) {
  SeamNote("AddToFireGrid", objectKind, x, y);
  return nullptr;
}
float BurnNodeProgress(const BurnNode*) { return SeamAnswer("BurnNodeProgress", 0.0f); }
void AddWonderEvent(float x, float y, float z, int32_t kind) { SeamNote("AddWonderEvent", x, y, z, kind); }
float AbodeBeautyRadius(const Abode* abode) { return SeamAnswer("AbodeBeautyRadius", 0.0f, abodeIndex(abode)); }
void AbodeAddTreeRockBeauty(Abode* abode, float delta) { SeamNote("AbodeAddTreeRockBeauty", abodeIndex(abode), delta); }

// ---- end of the temples section ----
