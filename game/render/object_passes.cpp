/*
 * Draws the abodes, temples and villagers' bodies near the camera focus in two passes. The first
 * pass queries the spatial partition, draws what it finds and keeps the result ring in
 * gObjectRender; the second walks the same ring without a new query and then gives its nodes back.
 * DrawAbodes and DrawBuildingOccupants therefore have to run before DrawBuildingsAlpha, which
 * otherwise has no abodes or bodies to draw. Temples keep no ring: both passes walk their pool and
 * test the distance again.
 */
#include <cstdint>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/boot_data.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "render/landscape_heights.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "population/follower.h"
#include "population/query_results.h"
#include "population/spatial_partition.h"
#include "render/object_neighbours.h"
#include "render/object_render.h"
#include "render/object_render_internal.h"
#include "render/shader_binding.h"
#include "render/world_services.h"

ObjectRenderState gObjectRender{};

namespace {

// The tallies of G->drawnThisFrame: villagers' bodies, then buildings.
constexpr int kTallyBodies = 0;
constexpr int kTallyBuildings = 1;
constexpr int32_t kRingAlpha = 100;
constexpr int32_t kRingOuter = 17;

void resetObjectRender() {
  // The result nodes are the partition's, which its own reset takes back.
  FreeObjectRenderResources();
  // Cleared only after the resources are freed, because the body sets with their model pointers
  // are part of this state.
  gObjectRender = ObjectRenderState{};
  gObjectResourceSource = DefaultObjectResourceSource();
}
GAME_RESET_HOOK(ObjectRender, resetObjectRender);

CQxGxShaderTechnique* techniqueOf(const VfxShaderBinding* binding) {
  // Each link from the binding to the loaded technique may be absent, as may the resource lookup
  // itself; the answer is then null and callers skip their parameters.
  if (!binding || !binding->technique || !binding->technique->technique || !gResourceClassLink->technique)
    return nullptr;
  return gResourceClassLink->technique(binding->technique->technique);
}

// The position is cut to whole columns, so 12.9 becomes column 12. These parameters belong to the
// technique, not to the object, so they have to be set again before each object is drawn.
void setLandParams(const VfxShaderBinding* binding, float x, float y) {
  CQxGxShaderTechnique* technique = techniqueOf(binding);
  if (technique) SetLandShaderParams(technique, static_cast<int32_t>(x), static_cast<int32_t>(y), nullptr, nullptr);
}

// The square of the draw range around the focus, as a partition query; the ring is the caller's.
SpatialQueryResult* queryNearFocus(uint32_t mask) {
  const float fx = GetCameraFocusX(), fy = GetCameraFocusY();
  return SpatialQueryRect(mask, fx - OBJECT_DRAW_RANGE, fy - OBJECT_DRAW_RANGE, fx + OBJECT_DRAW_RANGE,
                          fy + OBJECT_DRAW_RANGE, nullptr, nullptr, 1, 0);
}


int32_t ringLength(SpatialQueryResult* head) {
  int32_t n = 0;
  ForEachQueryResult(head, [&n](SpatialQueryResult*) { ++n; });
  return n;
}

void count(int tally, int32_t player) {
  // The tally is indexed by player, so an owner outside 0..MAX_PLAYERS - 1 is left uncounted
  // rather than written past the row.
  if (G && player >= 0 && player < MAX_PLAYERS) ++G->drawnThisFrame[tally][player];
}

// ---- villagers' bodies ----

struct BodyLook {
  int32_t kind, flag, player;
};

// A body is drawn when it has an animation player and a look, and its player has a body set.
Follower* drawableBody(SpatialQueryResult* node, BodyLook* look) {
  auto* body = node->entry ? static_cast<Follower*>(node->entry->owner) : nullptr;
  if (!body || !body->animPlayer) return nullptr;
  if (!VillagerBodyLook(body, &look->kind, &look->flag, &look->player)) return nullptr;
  return body;
}

// Sets the matrix and skeleton that the next model draw picks up, so it must come before
// DrawFollowerBodySet, which clears the skeleton again once it has drawn a set.
void applyPose(Follower* body) {
  if (QxGxStatePtr) QxGxSetModelMatrix(body->transform);
  QxAnimGetContext()->skeleton = body->animPlayer->GetSkel();
}

void drawModel(CQxResource* model, CQxResource* skin) {
  QxAnimContext* context = QxAnimGetContext();
  // A null skin, or a resource of another class, gives null here, so a model never inherits the
  // skin of the one drawn before it.
  context->skin = dynamic_cast<CQxAnimSkin*>(skin);
  if (gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
}

// Back to the link node pool, node by node, the ring cut after its head first.
void releaseKept(SpatialQueryResult*& kept) {
  // The head's previous node is the ring's tail. Ending the list there lets the loop stop;
  // otherwise it would come round to the head and release it twice.
  if (kept && kept->previous) kept->previous->next = nullptr;
  for (LinkNode* node = kept; node;) node = LinkNodePool::Release(node);
  kept = nullptr;
}

// ---- buildings ----

void drawTemples(const VfxShaderBinding* binding, int32_t pass, float seconds) {
  if (!G) return;
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    // The margin is twice the temple's radius, so a large temple is still drawn when its centre is
    // some way out of range.
    if (!IsNearFocusRadius(t->X(), t->Y(), 2 * TempleGetRadius(t))) continue;
    if (pass == 0) setLandParams(binding, t->X(), t->Y());
    SetLightAngle(t->building.m_heading);
    TempleDraw(t, pass, seconds);
  }
}

// The started test comes first so that the graphics state is not asked for before the module runs.
bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

}  // namespace

void DrawFollowerBodySet(int32_t body, int32_t player) {
  if (body < 0 || body >= FOLLOWER_BODIES || player < 0 || player >= FOLLOWER_BODY_PLAYERS) return;
  ObjectRenderState& s = gObjectRender;
  // Sets lie body by body with the players side by side: with two players, body 3 of player 1 is
  // set 7.
  const int32_t index = body * FOLLOWER_BODY_PLAYERS + player;
  const FollowerBodySet& set = s.sets[1][index];
  if (!set.model) {
    // Tables without the model: the set draws nothing rather than a model it does not have.
    if (!s.missingModelReported[1][index]) {
      // Logged once for each set until the state is reset, since this runs for every such villager
      // in every frame. missingModelReports thus counts sets, not skipped draws.
      LogPrint(LOG_FOLLOWER, "Follower body set %d (body %d, player %d) has no model: not drawn", index, body, player);
      s.missingModelReported[1][index] = true;
      ++s.missingModelReports;
    }
    return;
  }
  drawModel(set.model, set.skin);
  // Drawn with the same matrix and skeleton as the first model, but with its own skin.
  if (set.secondModel) drawModel(set.secondModel, set.secondSkin);
  QxAnimContext* context = QxAnimGetContext();
  context->skin = nullptr;
  context->skeleton = nullptr;
}

void ReleaseKeptObjectResults() {
  releaseKept(gObjectRender.keptFollowers);
  releaseKept(gObjectRender.keptAbodes);
}

void DrawNearbyFollowers(const VfxShaderBinding* binding) {
  ObjectRenderState& s = gObjectRender;
  // Gives back a ring still held because no second pass followed the last first pass; overwriting
  // the pointer would lose its nodes.
  releaseKept(s.keptFollowers);
  MakeShaderBindingCurrent(binding);
  s.keptFollowers = queryNearFocus(PARTITION_MASK_VILLAGERS);
  // Each body sets its own model matrix, so the caller's is saved here and put back after the
  // loop.
  const CQxMat before = QxGxStatePtr ? QxGx().modelMatrix : CQxMat{};
  ForEachQueryResult(s.keptFollowers, [binding](SpatialQueryResult* node) {
    BodyLook look{};
    Follower* body = drawableBody(node, &look);
    if (!body) return;
    // Counted before the player check below, so bodies of players without composed sets are in the
    // tally although they are not drawn here.
    count(kTallyBodies, look.player);
    // Only players 0 and 1 have composed bodies.
    if (look.player < 0 || look.player >= FOLLOWER_BODY_PLAYERS) return;
    SetLightAngle(body->heading);
    applyPose(body);
    setLandParams(binding, body->position[0], body->position[1]);
    DrawFollowerBodySet(FollowerBodyIndex(look.kind, look.flag), look.player);
  });
  if (QxGxStatePtr) QxGxSetModelMatrix(before);
}

void DrawFollowerSecondPass(const VfxShaderBinding* binding) {
  ObjectRenderState& s = gObjectRender;
  MakeShaderBindingCurrent(binding);
  // The look is asked for again, as the ring keeps only the nodes; a body that has lost its player
  // or look since the first pass is passed over.
  ForEachQueryResult(s.keptFollowers, [](SpatialQueryResult* node) {
    BodyLook look{};
    if (Follower* body = drawableBody(node, &look)) VillagerSecondDraw(body);
  });
  releaseKept(s.keptFollowers);
}

void DrawNearbyBuildings(const VfxShaderBinding* binding, float seconds) {
  ObjectRenderState& s = gObjectRender;
  releaseKept(s.keptAbodes);
  MakeShaderBindingCurrent(binding);
  s.buildingBinding = binding;
  const VfxShaderBinding* scene[] = {GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER),
                                     GetShaderTechniqueBinding(OBJECT_SHADER_ABODE)};
  s.keptAbodes = queryNearFocus(PARTITION_MASK_ABODES);
  ForEachQueryResult(s.keptAbodes, [&](SpatialQueryResult* node) {
    auto* abode = node->entry ? static_cast<Abode*>(node->entry->owner) : nullptr;
    if (!abode) return;
    const float x = node->entry->x, y = node->entry->y;
    setLandParams(binding, x, y);
    // The follower and abode bindings get this abode's land values too. One that is the same as
    // the binding passed in has them already.
    for (const VfxShaderBinding* other : scene)
      if (other != binding) setLandParams(other, x, y);
    // The technique is applied to the model before each draw, so the model does not depend on what
    // was last applied to it.
    if (binding && binding->technique) ApplyShaderRefToModel(AbodeGetModel(abode), binding->technique);
    SetLightAngle(-AbodeGetRotation(abode));
    AbodeDraw(abode, 0);
    // Counted in this pass only, so an abode drawn in both passes is tallied once. Temples are not
    // counted.
    count(kTallyBuildings, AbodeGetOwner(abode));
  });
  drawTemples(binding, 0, seconds);
}

void DrawBuildingsSecondPass(const VfxShaderBinding* binding, float seconds) {
  ObjectRenderState& s = gObjectRender;
  MakeShaderBindingCurrent(binding);
  const bool rings = G && G->debugDisplay != 0;
  ForEachQueryResult(s.keptAbodes, [&](SpatialQueryResult* node) {
    auto* abode = node->entry ? static_cast<Abode*>(node->entry->owner) : nullptr;
    if (abode) {
      setLandParams(binding, node->entry->x, node->entry->y);
      SetLightAngle(-AbodeGetRotation(abode));
      AbodeDraw(abode, 1);
      AbodeDrawExtra(abode);
      // The house values are looked up only while the debug display is on; an abode without a row
      // gets no ring.
      const HouseValuesRow* row = rings ? abode->GetHouseValues() : nullptr;
      if (row) {
        // AbodeGetPosition fills x, y and z; the fourth value stays 0.
        float point[4] = {};
        AbodeGetPosition(abode, point);
        DrawWorldRing(point, static_cast<float>(row->baseSize), -1, kRingAlpha, kRingOuter);
      }
    }
  });
  releaseKept(s.keptAbodes);
  drawTemples(binding, 1, seconds);
}

void UpdateNearbyAbodeVisuals(float seconds) {
  if (!G) return;
  // Walks the whole pool rather than the kept ring, because this also runs when nothing is drawn
  // and no query has been made.
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    float position[3] = {};
    AbodeGetPosition(a, position);
    if (IsNearFocus(position[0], position[1])) AbodeUpdateVisuals(a, seconds);
  }
}

// The ring lengths are counted at the time of the call, so they show the nodes held between a
// first pass and its second.
ObjectRenderView GetObjectRenderView() {
  const ObjectRenderState& s = gObjectRender;
  return ObjectRenderView{s.resourcesBuilt,
                          s.packCount,
                          ringLength(s.keptFollowers),
                          ringLength(s.keptAbodes),
                          s.buildingBinding,
                          s.missingModelReports};
}

// ---- the frame's passes ----
// The abodes' visual update runs drawn or not; the drawing only with a graphics module.

void DrawAbodes() {
  const float seconds = GetFrameTime();
  UpdateNearbyAbodeVisuals(seconds);
  if (drawingOn()) DrawNearbyBuildings(GetShaderTechniqueBinding(OBJECT_SHADER_BUILDING), seconds);
}

void DrawBuildingOccupants() {
  if (drawingOn()) DrawNearbyFollowers(GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER));
}

void DrawBuildingsAlpha() {
  if (!drawingOn()) return;
  // Each call releases its own ring at the end, so a second call without new first passes would
  // draw only the temples.
  DrawBuildingsSecondPass(GetShaderTechniqueBinding(OBJECT_SHADER_BUILDING), GetFrameTime());
  DrawFollowerSecondPass(GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER));
}
