// What the world object passes ask of a villager's body: its look (the kind, sex and side of its
// villager) and its second draw, the blob shadow that the followers of agents get in their shadow
// pass, so that market villagers stand on the land like everyone else.
#include "frame/seam_recorder.h"
#include "gx/gx.h"
#include "population/follower.h"
#include "render/object_neighbours.h"
#include "settlements/town_life.h"

bool VillagerBodyLook(const Follower* body, int32_t* kind, int32_t* flag, int32_t* player) {
  if (!body) return false;
  const float x = body->position[0], y = body->position[1];
  int32_t scripted = 0;
  if (SeamOverride("VillagerBodyLook", &scripted, x, y)) {
    if (!scripted) return false;
    *kind = *flag = *player = 0;
    SeamOverride("VillagerBodyLook.kind", kind, x, y);
    SeamOverride("VillagerBodyLook.flag", flag, x, y);
    SeamOverride("VillagerBodyLook.player", player, x, y);
    return true;
  }
  // Only a body a villager owns has a look here; an agent's body is drawn by its own passes.
  const Villager* villager = body->villager;
  if (!villager) return false;
  *kind = villager->kind;
  *flag = villager->sex;
  *player = villager->allegiance;
  return true;
}

void VillagerSecondDraw(Follower* body) {
  if (!body) return;
  SeamNote("VillagerSecondDraw", body->position[0], body->position[1]);
  if (!body->villager) return;
  const CQxMat before = QxGxStatePtr ? QxGx().modelMatrix : CQxMat{};
  body->DrawShadow();
  if (QxGxStatePtr) QxGxSetModelMatrix(before);
}
