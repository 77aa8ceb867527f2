/*
 * Fake swamp start; the puddle is noted by pool index and left unwritten.
 */
#include "frame/svc_null.h"
#include "frame/svc_terrain.h"
#include "frame/world.h"

void Swamp::Init(SwampPuddle* puddle, float x, float y, float progress) {
  SeamNote("Swamp::Init", G && puddle ? G->swampPuddles.IndexOf(puddle) : -1, x, y, progress);
}
