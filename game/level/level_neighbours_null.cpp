// Stand in until their owners land: no invitations, analytics, god finger, prices,
// unlocks, totems, plots, settlements, intro flight, terrain image, save flag, statistics, story
// messages or test players; every height lies in altitude band 0, followers belong to
// player 0 at the map's origin, and the pooled records' operations change nothing.
#include "frame/boot_data.h"
#include "frame/svc_null.h"
#include "frame/world.h"
#include "level/level_neighbours.h"

namespace {
template <typename T>
double indexIn(const ObjectPool<T>& pool, const T* node) {
  return G ? pool.IndexOf(node) : -1;
}
}  // namespace

void SetSessionLevelTime(float seconds) { SeamNote("SetSessionLevelTime", seconds); }

void GodFinger::Stop() { SeamNote("GodFinger::Stop"); }
void ClearTotemFlags() { SeamNote("ClearTotemFlags"); }
void PlaceTotem(int32_t player, const float* point, int32_t raised, int32_t quiet) {
  SeamNote("PlaceTotem", player, point ? point[0] : 0.0f, point ? point[1] : 0.0f, point ? point[2] : 0.0f, raised,
           quiet);
}



void SetSaveLoading(int32_t flag) { SeamNote("SetSaveLoading", flag); }



// ---- the pooled records' operations ----
// Each note carries the record's pool index first, so that a test's fake can find the record.



void Treasure::Init(float px, float py, float pz, float depth, float rotation, int32_t treasureKind) {
  SeamNote("Treasure::Init", indexIn(G->treasure, this), px, py, pz, depth, rotation, treasureKind);
}
void Treasure::Release() { SeamNote("Treasure::Release", indexIn(G->treasure, this)); }
