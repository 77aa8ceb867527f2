// Null forms of world_neighbours.h: each gives its owner's empty outcome and is deleted when the
// owner's real function lands.
#include "multiplayer/world_neighbours.h"

#include "frame/svc_null.h"
#include "frame/world.h"

// A test may script the abode's address as the answer.
Abode* FindAbodeByNetworkId(uint64_t id) {
  return reinterpret_cast<Abode*>(SeamAnswer<uintptr_t>("FindAbodeByNetworkId", 0, id));
}
Abode* CreateAbodeFromNet(const NetHouse&) {
  SeamNote("CreateAbodeFromNet");
  return nullptr;
}
void ReadAbodeNet(const Abode*, NetHouse*) { SeamNote("ReadAbodeNet"); }
void WriteAbodeNet(Abode*, const NetHouse&) { SeamNote("WriteAbodeNet"); }
void AbodeStartCollapse(Abode*, bool flag) { SeamNote("AbodeStartCollapse", flag); }
void AbodeBeginCollapseFrom(Abode*, float progress) { SeamNote("AbodeBeginCollapseFrom", progress); }
void AbodeStopStateEffect(Abode*) { SeamNote("AbodeStopStateEffect"); }
void AbodeUpdateModel(Abode*) { SeamNote("AbodeUpdateModel"); }
void AbodeEnemyEnters(Abode*, float life, int32_t kind) { SeamNote("AbodeEnemyEnters", life, kind); }
void AbodeAddResident(Abode*, float life, int32_t kind) { SeamNote("AbodeAddResident", life, kind); }
void AbodeClearResidentRecord(Abode*) { SeamNote("AbodeClearResidentRecord"); }
uint64_t BuildingNetworkId(const Building*) { return SeamAnswer<uint64_t>("BuildingNetworkId", 0); }
void AbodeTakeDamageQuiet(Abode*, float damage) { SeamNote("AbodeTakeDamageQuiet", damage); }

void TreeRockFingerHit(TreeRock*) { SeamNote("TreeRockFingerHit"); }

void SetLastGodPowerPoint(float x, float y) { SeamNote("SetLastGodPowerPoint", x, y); }
void ApplyBeautify(int32_t cellX, int32_t cellY, int32_t valueC, int32_t valueD) {
  SeamNote("ApplyBeautify", cellX, cellY, valueC, valueD);
}
void LaunchMeteor(float x, float y, float z, float angle, float valueF) {
  SeamNote("LaunchMeteor", x, y, z, angle, valueF);
}
void PlaceSpeedStatue(int32_t valueD, float x, float y, int32_t allegiance, float valueE, int32_t valueC) {
  SeamNote("PlaceSpeedStatue", valueD, x, y, allegiance, valueE, valueC);
}
void MoveTotem(int32_t allegiance, float x, float y, bool flag, int32_t fromNetwork) {
  SeamNote("MoveTotem", allegiance, x, y, flag, fromNetwork);
}
bool IsArmageddonStarted() { return SeamAnswer("IsArmageddonStarted", G && G->armageddon != 0); }
