// Null forms of world_neighbours.h: each gives its owner's empty outcome and is deleted when the
// owner's real function lands.
#include "multiplayer/world_neighbours.h"

#include "frame/svc_null.h"
#include "frame/world.h"


void SetLastGodPowerPoint(float x, float y) { SeamNote("SetLastGodPowerPoint", x, y); }
void ApplyBeautify(int32_t cellX, int32_t cellY, int32_t valueC, int32_t valueD) {
  SeamNote("ApplyBeautify", cellX, cellY, valueC, valueD);
}
void PlaceSpeedStatue(int32_t valueD, float x, float y, int32_t allegiance, float valueE, int32_t valueC) {
  SeamNote("PlaceSpeedStatue", valueD, x, y, allegiance, valueE, valueC);
}
bool IsArmageddonStarted() { return SeamAnswer("IsArmageddonStarted", G && G->armageddon != 0); }
