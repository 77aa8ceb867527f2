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





void SetSaveLoading(int32_t flag) { SeamNote("SetSaveLoading", flag); }



// ---- the pooled records' operations ----
// Each note carries the record's pool index first, so that a test's fake can find the record.



