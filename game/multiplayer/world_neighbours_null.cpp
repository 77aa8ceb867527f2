// Null forms of world_neighbours.h: each gives its owner's empty outcome and is deleted when the
// owner's real function lands.
#include "multiplayer/world_neighbours.h"

#include "frame/svc_null.h"
#include "frame/world.h"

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
