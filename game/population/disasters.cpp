#include "population/disasters.h"

#include <cmath>

#include "frame/game_reset.h"
#include "frame/world.h"

namespace {

struct DisasterState {
  uint8_t wondersSuppressed;
};
DisasterState gDisasters{};

void resetDisasterState() { gDisasters = DisasterState{}; }
GAME_RESET_HOOK(Disasters, resetDisasterState);

bool finitePoint(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// A free node, or when the pool is full the active one that has waited longest (the first of
// equal ages in list order, newest first).
template <typename T>
T* takeNode(ObjectPool<T>& pool) {
  if (T* node = pool.Allocate()) return node;
  T* oldest = nullptr;
  for (T* n = pool.First(); n; n = pool.Next(n))
    if (!oldest || n->age > oldest->age) oldest = n;
  return oldest;
}

}  // namespace

void AddDisaster(float x, float y, float z) {
  if (!G || !finitePoint(x, y, z)) return;
  Disaster* d = takeNode(G->disasters);
  if (!d) return;
  d->position[0] = x;
  d->position[1] = y;
  d->position[2] = z;
  d->age = 0.0f;
}

void AddWonderEvent(float x, float y, float z, int32_t kind) {
  if (!G || gDisasters.wondersSuppressed || !finitePoint(x, y, z)) return;
  WonderEvent* w = takeNode(G->wonderEvents);
  if (!w) return;
  w->kind = kind;
  w->position[0] = x;
  w->position[1] = y;
  w->position[2] = z;
  w->age = 0.0f;
}

void SetWonderEventsSuppressed(int32_t suppressed) { gDisasters.wondersSuppressed = suppressed ? 1 : 0; }
