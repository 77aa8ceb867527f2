#include "frame/svc_null.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"


namespace {

// A point answered coordinate by coordinate.
void seamPoint(const char* xName, const char* yName, const char* zName, double index, float* out) {
  out[0] = SeamAnswer(xName, 0.0f, index);
  out[1] = SeamAnswer(yName, 0.0f, index);
  out[2] = SeamAnswer(zName, 0.0f, index);
}
}  // namespace


bool GetPlayerTotem(int32_t player, float* out) {
  seamPoint("GetPlayerTotem.x", "GetPlayerTotem.y", "GetPlayerTotem.z", player, out);
  return SeamAnswer("GetPlayerTotem", false, player);
}
uint32_t GetActiveTotemMask() { return SeamAnswer<uint32_t>("GetActiveTotemMask", 0); }
void RemoveTotem(int32_t player) { SeamNote("RemoveTotem", player); }
int32_t GetPlayerWorshipCount(int32_t player) { return SeamAnswer("GetPlayerWorshipCount", 0, player); }


namespace {
double indexOf(const Treasure* treasure) { return G ? G->treasure.IndexOf(treasure) : -1; }
}  // namespace
bool TreasureCell(const Treasure* treasure, int32_t* x, int32_t* y) {
  const double index = indexOf(treasure);
  if (!SeamAnswer("TreasureCell", false, index)) return false;
  *x = SeamAnswer("TreasureCell.x", 0, index);
  *y = SeamAnswer("TreasureCell.y", 0, index);
  return true;
}

void RecountLandStats() { SeamNote("RecountLandStats"); }
