// Stand in until abodes, temples and the villagers' town life land: abodes at the origin owned by
// player 0 with no model, temples without a radius, villager bodies without a look; every draw
// and update changes nothing. Abodes and temples are named to the seam recorder by their pool
// index, villager bodies by their position.
#include "frame/svc_null.h"
#include "frame/world.h"
#include "render/object_neighbours.h"

namespace {
// -1 without a world, or for a record of no pool.
double abodeIndex(const Abode* abode) { return G ? G->abodes.IndexOf(abode) : -1; }
double templeIndex(const Temple* temple) { return G ? G->temples.IndexOf(temple) : -1; }
}  // namespace

void AbodeUpdateVisuals(Abode* abode, float seconds) { SeamNote("AbodeUpdateVisuals", abodeIndex(abode), seconds); }

float TempleGetRadius(const Temple* temple) { return SeamAnswer("TempleGetRadius", 0.0f, templeIndex(temple)); }

bool VillagerBodyLook(const Follower* body, int32_t* kind, int32_t* flag, int32_t* player) {
  const float x = body->position[0], y = body->position[1];
  if (!SeamAnswer("VillagerBodyLook", false, x, y)) return false;
  *kind = SeamAnswer<int32_t>("VillagerBodyLook.kind", 0, x, y);
  *flag = SeamAnswer<int32_t>("VillagerBodyLook.flag", 0, x, y);
  *player = SeamAnswer<int32_t>("VillagerBodyLook.player", 0, x, y);
  return true;
}
void VillagerSecondDraw(Follower* body) { SeamNote("VillagerSecondDraw", body->position[0], body->position[1]); }
