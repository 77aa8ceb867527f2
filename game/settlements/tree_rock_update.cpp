// The trees' and rocks' step near the camera focus, their gliding to new heights and their drawing.
// The partition's result list of one frame lives from the update to the burnt-tree pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/boot_data.h"
#include "frame/boot_results.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/locator.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "render/landscape_heights.h"
#include "terrain/voxel_map.h"
#include "frame/world.h"
#include "frame/terrain_techniques.h"
#include "frame/hashes.h"
#include "frame/world_tunables.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "gx/gx.h"
#include "level/level_content.h"
#include "render/landscape_draw.h"
#include "render/terrain_passes.h"
#include "resources/resmanager.h"
#include "util/hash.h"
#include "qxcrt/qxcrt.h"
#include "population/disasters.h"
#include "settlements/fire.h"
#include "settlements/tree_rock.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"
#include "terrain/wind.h"
#include "util/geometry.h"

namespace {

constexpr float kScareWindow = 0.1f;  // seconds after a sculpt in which birds may fly up
constexpr int32_t kBeautyLayer = 1;
constexpr int32_t kScareLayer = 3;
constexpr const char* kPlainBirds = "VFX/Scripts/MSC_Crows.txt";
constexpr const char* kBeautifiedBirds = "VFX/Scripts/MSC_Doves.txt";
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kBurntBlend = 0x40000;  // the materials' alpha blend

struct TreeRockFrame {
  SpatialQueryResult* results;  // this frame's near-focus trees and rocks, until the burnt pass
  const ShaderTechniqueRef* technique;  // the group technique the last drawn one made current
  float beauty, blight;                 // the land mood of the one being drawn
  // The scenery's techniques (tree, rock, burnt trunk), looked up by name on first use.
  ShaderTechniqueRef scenery[3];
  bool looked[3];
};
TreeRockFrame g_trees{};

void releaseResults() {
  if (g_trees.results) ReleaseSpatialQueryRing(g_trees.results);
  g_trees.results = nullptr;
}
// The partition's result pool is reset with it, so the nodes are forgotten rather than handed back.
void resetTreeRockFrame() { g_trees = TreeRockFrame{}; }
GAME_RESET_HOOK(TreeRockFrame, resetTreeRockFrame);

bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

TreeRock* ownerOf(const SpatialQueryResult* r) {
  if (!r->entry || (r->entry->type != PARTITION_TREE && r->entry->type != PARTITION_ROCK)) return nullptr;
  return static_cast<TreeRock*>(r->entry->owner);
}

template <typename F>
void forEachResult(F f) {
  SpatialQueryResult* head = g_trees.results;
  if (!head) return;
  SpatialQueryResult* r = head;
  do {
    SpatialQueryResult* next = r->next;
    f(r);
    r = next;
  } while (r && r != head);
}

float groundUnder(const TreeRock& t) { return GetLandHeightBilinear(t.x, t.y) * TERRAIN_LEVEL_HEIGHT; }

// A tree whose land stayed away for the animation's time is lost; paid for only when the sculpt
// that moved it was right beside it.
void loseSunkTree(TreeRock* t) {
  float sculpt[2] = {0, 0};
  GetLastSculptPos(sculpt);
  const float dx = t->x - sculpt[0], dy = t->y - sculpt[1];
  if (dx * dx + dy * dy < 1.0f) t->AwardDestruction();
  t->RemoveFromGrid();
  const float at[4] = {t->x, t->y, t->z, 0};
  SoundPostEvent(SOUND_TREE_FALL, at, 0, SoundNextOneShotObject(), 0);
  t->Release();
  t->RemoveBeauty();
  if (G->rememberedTreeNode == t) G->rememberedTreeNode = nullptr;
  G->treeRocks.Free(t);
}

void glideRocks(float dt) {
  ObjectPool<TreeSettle>& list = G->treeSettling;
  for (TreeSettle* s = list.First(); s;) {
    TreeSettle* next = list.Next(s);
    TreeRock* rock = G->treeRocks.At(s->treeRock);
    if (!rock || !G->treeRocks.IsActive(s->treeRock)) {
      list.Free(s);
      s = next;
      continue;
    }
    s->timer += dt;
    const float ground = groundUnder(*rock);
    const float T = TreeRockRaiseAnimationTime;
    if (s->timer > T || T <= 0.0f) {
      rock->z = ground;
      list.Free(s);
    } else {
      const float f = s->timer / T;
      rock->z = ground * f + s->startHeight * (1.0f - f);
    }
    s = next;
  }
}

// The model matrix with the vertical axis scaled by the grow scale, the wind's bend applied to it.
CQxMat bentMatrix(TreeRock& t, float grow) {
  CQxMat m{};
  std::memcpy(m.m, t.transform, sizeof m.m);
  for (int i = 6; i < 9; ++i) m.m[i] *= grow;
  m.tx = t.x;
  m.ty = t.y;
  m.tz = t.z + MODEL_Z_POS_PADDING;
  if (t.IsRock() || t.burnShown == 1.0f) return m;
  float wind[2] = {0, 0};
  float strength = 0;
  GetWindAt(wind, t.x, t.y, &strength);
  const float leafy = 1.0f - t.burnShown;
  const float shear = leafy * MAX_WIND_SHEAR_FAC * strength;
  const auto k = static_cast<uint32_t>(&t - G->treeRocks.nodes);
  const float u1 = static_cast<float>((k * 1375u - 14433u) & 0xFFFFu) / 65536.0f;
  const float u2 = static_cast<float>((k * 1717u - 3179u) & 0xFFFFu) / 65536.0f;
  const float now = GetGameTime();
  const float a1 = std::fmod((u1 * 0.25f + 0.75f) * now * 4.0f, kTwoPi);
  const float a2 = std::fmod((u2 * 0.25f + 0.75f) * now * 4.0f, kTwoPi);
  const float s = std::sin(leafy * std::sin(a1) * TREE_SHEAR_FAC);
  const float v = leafy * std::sin(a2) * TREE_WAG_FAC;
  const float c = std::cos(v), sn = std::sin(v);
  // Bend (rows): wag about the vertical axis, then the vertical axis sheared by the wind.
  const float bend[9] = {c, -sn, 0, sn, c, 0, wind[0] * (s + shear), wind[1] * (s + shear), 1};
  CQxMat out = m;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col)
      out.m[r * 3 + col] = bend[r * 3 + 0] * m.m[0 * 3 + col] + bend[r * 3 + 1] * m.m[1 * 3 + col] +
                           bend[r * 3 + 2] * m.m[2 * 3 + col];
  return out;
}

void through(const CQxMat& m, float lx, float ly, float lz, float* out) {
  out[0] = lx * m.m[0] + ly * m.m[3] + lz * m.m[6] + m.tx;
  out[1] = lx * m.m[1] + ly * m.m[4] + lz * m.m[7] + m.ty;
  out[2] = lx * m.m[2] + ly * m.m[5] + lz * m.m[8] + m.tz;
}

void renderModel(CQxResource* model) {
  if (model && gResourceClassLink && gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
}

// The techniques of the tree group, the rock group and the burnt trunks. They are not rows of the
// shader table: they are found by name in the group that holds the table's techniques (the one of
// the default model technique), once that group is loaded.
enum SceneryTechnique { SCENERY_TREE = 0, SCENERY_ROCK = 1, SCENERY_BURNT = 2 };
constexpr const char* kSceneryTechniqueNames[] = {"tree", "rock", "tree_burnt"};

ShaderTechniqueRef* sceneryTechnique(SceneryTechnique which) {
  ShaderTechniqueRef& ref = g_trees.scenery[which];
  if (g_trees.looked[which]) return ref.technique ? &ref : nullptr;
  const uint32_t slot = GetResourceSlot(RESOURCE_SHADER, SHADER_MODEL_DEFAULT);
  if (slot == RESOURCE_SLOT_NONE) return nullptr;
  const int group = static_cast<int>(slot & 0xFFFFu);
  ResourceGroup* g = GetResourceGroup(group);
  if (!g) return nullptr;
  if (!g->loaded) BindGroupResources(group);
  g_trees.looked[which] = true;
  CQxResource* technique =
      g->engineGroup ? g->engineGroup->GetResNamed(QxStringHash(kSceneryTechniqueNames[which]), "CQxGxShaderTechnique", 0,
                                                   false)
                     : nullptr;
  SetShaderTechniqueRef(&ref, technique);
  return ref.technique ? &ref : nullptr;
}

ShaderTechniqueRef* groupTechnique(const TreeRock& t) {
  return sceneryTechnique(t.IsRock() ? SCENERY_ROCK : SCENERY_TREE);
}
CQxGxShaderTechnique* techniqueOf(const ShaderTechniqueRef* ref) {
  return ref && ref->technique && gResourceClassLink ? gResourceClassLink->technique(ref->technique) : nullptr;
}

// A scenery model as it is drawn: opaque, writing depth (blend bits and the no-depth-write bit
// cleared) and with the tree's or rock's mask pictures on the upper stages.
void prepareModel(CQxResource* model, bool rock) {
  if (!model || !gResourceClassLink) return;
  constexpr uint32_t kCleared = QX_MATERIAL_BLEND_MASK | QX_MATERIAL_NO_DEPTH_WRITE;
  const int n = gResourceClassLink->modelMaterialCount(model);
  for (int i = 0; i < n; ++i)
    if (CQxMaterial* material = gResourceClassLink->modelMaterial(model, i)) material->flags &= ~kCleared;
  SetModelMaskTextures(dynamic_cast<CQxModel*>(model), rock ? 0 : 1, rock ? 1 : 0);
}

void unpack(uint32_t colour, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>((colour >> (8 * c)) & 0xFFu) / 255.0f;
  out[3] = 1.0f;
}

// A colour of the land mood from the further tables (0 plain, 1 beautified, 2 blighted): the plain
// and beautified blended by the beauty, that blended to the blighted by the blight.
void moodColour(int32_t entry, float beauty, float blight, float* out) {
  float plain[4], beautified[4], blighted[4];
  unpack(GetLandFurtherColour(0, entry), plain);
  unpack(GetLandFurtherColour(1, entry), beautified);
  unpack(GetLandFurtherColour(2, entry), blighted);
  for (int c = 0; c < 3; ++c)
    out[c] = (plain[c] * (1.0f - beauty) + beautified[c] * beauty) * (1.0f - blight) + blighted[c] * blight;
  out[3] = 1.0f;
}

// The two colours a tree or rock is drawn in (first: the foliage or the rock, second: the trunk)
// and, for a tree, the scale of its vertical axis: shorter on blighted land, taller on beautified.
struct SceneryLook {
  float first[4];
  float second[4];
  float heightScale;
};

SceneryLook lookOf(const TreeRock& t, float beauty, float blight, bool burning) {
  SceneryLook look{};
  look.heightScale = 1.0f;
  const float at[2] = {t.x, t.y};
  if (t.IsRock()) {
    constexpr int32_t kRockEntry = LAND_FURTHER_ENTRIES - 1;
    moodColour(kRockEntry, beauty, blight, look.first);
    const float n = HashRandomRange(at, 0x17273747u, -0.025f, 0.025f);
    for (int c = 0; c < 3; ++c) look.first[c] += n;
    return look;
  }
  const int32_t band = t.GetAltitudeBand();
  moodColour(2 * band, beauty, blight, look.second);
  moodColour(2 * band + 1, beauty, blight, look.first);
  const float p = HashRandomRange(at, 0x17273747u, -0.075f, 0.075f);
  const float q = HashRandomRange(at, 0x71727374u, -0.01f, 0.01f);
  const float w = HashRandomRange(at, 0x75767778u, -0.01f, 0.01f);
  look.first[0] += p + q;
  look.first[1] += p + w;
  look.first[2] += p;
  if (burning && t.burnNode) {
    const float tint = std::min(BurnNodeProgress(t.burnNode), 1.0f);
    for (int c = 0; c < 3; ++c) look.first[c] *= 1.0f - tint;
  }
  const float m = beauty - blight + 0.5f;
  const float a = std::clamp((0.5f - m) * 2.0f, 0.0f, 1.0f);
  const float c = std::clamp((m - 0.5f) * 2.0f, 0.0f, 1.0f);
  look.heightScale = (1.0f - 0.15f * a) * (1.0f + 0.15f * c);
  return look;
}

// The step of one tree or rock near the focus: what its drawing needs is worked out whether or
// not anything is drawn. Drawing, its group's technique is made current (when the one before was
// of the other group), a rock's glow, the light's angle and the land mood of its cell are set first.
void stepTreeRock(TreeRock* t, float dt, bool drawing) {
  float beauty = 0.0f, blight = 0.0f;
  if (drawing) {
    const ShaderTechniqueRef* ref = groupTechnique(*t);
    if (ref != g_trees.technique) {
      MakeTechniqueCurrent(ref);
      g_trees.technique = ref;
    }
    CQxGxShaderTechnique* technique = techniqueOf(ref);
    if (t->IsRock() && ref) SetShaderParamValues(ref->params[SHADER_PARAM_TEMPERATURE], &t->glow, 1);
    SetLightAngle(t->angle);
    SetLandShaderParams(technique, static_cast<int32_t>(t->x), static_cast<int32_t>(t->y), &beauty, &blight);
  }
  t->Tick(dt);
  t->SmoothBurn();
  const float grow = t->GetGrowScale();
  if (grow > 0.0f) {
    const CQxMat m = bentMatrix(*t, grow);
    if (!t->IsRock() && t->locator && t->locator->total > 0) {
      const LocatorPoint& p = t->locator->points[0];
      through(m, p.x, p.y, p.z * grow, t->firePoint);
      t->firePoint[2] -= TREE_FIRE_Z_NEGATIVE;
    }
    if (drawing) {
      g_trees.beauty = beauty;
      g_trees.blight = blight;
      t->Draw();
    }
  }
}

}  // namespace

void TreeRock::Tick(float dt) {
  animTimer += dt;
  if (IsRock()) return;
  const float last = GetLastSculptTime();
  if (!(last > 0.0f) || GetGameTime() - last >= kScareWindow) return;
  const int32_t r = qxcrt::rand();
  if (static_cast<float>(r) * std::trunc(SculptingBirdScareRarity) >= 32768.0f) return;
  float sculpt[2] = {0, 0};
  GetLastSculptPos(sculpt);
  const float dx = x - sculpt[0], dy = y - sculpt[1];
  if (!(std::sqrt(dx * dx + dy * dy) < TreeScareDistance)) return;
  const auto cx = static_cast<int32_t>(x), cy = static_cast<int32_t>(y);
  const float beauty = DataChunkGet(kBeautyLayer, cx, cy);
  if (GetLandBlight(cx, cy) > 0.0f || DataChunkGet(kScareLayer, cx, cy) > 0.0f || beauty > 0.0f) {
    const float at[4] = {x, y, z, 0};
    GetSequencer().StartInstance(GetBootVfx(beauty > 0.0f ? kBeautifiedBirds : kPlainBirds), at, nullptr);
  }
}

void TreeRock::SmoothBurn() {
  if (burnNode) burnTarget = std::min(BurnNodeProgress(burnNode), 1.0f);
  if (burnShown == burnTarget && burnSpeed == 0.0f) return;
  const float lo = std::max(burnShown - FOLIAGE_SHIRNK_PER_FRAME, burnShown + burnSpeed - FOLIAGE_SHIRNK_ACCEL_PER_FRAME);
  const float hi = std::min(burnShown + FOLIAGE_SHIRNK_PER_FRAME, burnShown + burnSpeed + FOLIAGE_SHIRNK_ACCEL_PER_FRAME);
  float shown = std::clamp(burnTarget, lo, hi);
  // Speed carried into the target would swing the level past it (above 1, or back and forth);
  // it stops at the target instead.
  if ((burnShown <= burnTarget && shown > burnTarget) || (burnShown >= burnTarget && shown < burnTarget))
    shown = burnTarget;
  burnSpeed = shown - burnShown;
  burnShown = shown;
}

void TreeRock::Draw() {
  const float grow = GetGrowScale();
  if (grow <= 0.0f) return;
  CQxMat m = bentMatrix(*this, grow);
  const bool burning = burnShown != 0.0f || burnSpeed != 0.0f;
  ShaderTechniqueRef* technique = groupTechnique(*this);
  Locator* points = nullptr;
  CQxResource* drawn = GetModelVariant(TreeRockModelId(type, burning ? 1 : 0, 0), technique, nullptr, &points);
  prepareModel(drawn, IsRock());
  const SceneryLook look = lookOf(*this, g_trees.beauty, g_trees.blight, burning);
  for (int i = 6; i < 9; ++i) m.m[i] *= look.heightScale;
  SetShaderTints(look.first, IsRock() ? nullptr : look.second);
  if (burning && burnShown < 1.0f && points) {
    for (int32_t i = 0; i < points->total; ++i) {
      CQxMat part = m;
      const float keep = 1.0f - burnShown;
      for (float& e : part.m) e *= keep;
      through(m, points->points[i].x, points->points[i].y, points->points[i].z * grow, &part.tx);
      QxGxSetModelMatrix(part);
      CQxResource* foliage = GetModelVariant(TreeRockModelId(type, 4, i), technique, nullptr, nullptr);
      prepareModel(foliage, false);
      renderModel(foliage);
    }
  }
  QxGxSetModelMatrix(m);
  renderModel(drawn);
}

void TreeRock::DrawBurntOverlay() {
  if (IsRock() || GetGrowScale() <= 0.0f) return;
  // A tree that has not begun to burn shows no char (its fade is 1): it is not drawn at all.
  if (burnShown == 0.0f && burnSpeed == 0.0f) return;
  ShaderTechniqueRef* technique = sceneryTechnique(SCENERY_BURNT);
  CQxResource* burnt = GetModelVariant(TreeRockModelId(type, 2, 0), technique, nullptr, nullptr);
  if (!burnt || !gResourceClassLink) return;
  // The char fades in over the trunk: blended, and leaving the depth to the trunk below.
  const int n = gResourceClassLink->modelMaterialCount(burnt);
  for (int i = 0; i < n; ++i)
    if (CQxMaterial* material = gResourceClassLink->modelMaterial(burnt, i))
      material->flags = (material->flags & ~QX_MATERIAL_BLEND_MASK) | kBurntBlend | QX_MATERIAL_NO_DEPTH_WRITE;
  SetModelMaskTextures(dynamic_cast<CQxModel*>(burnt), 1, 0);
  CQxGxShaderTechnique* shader = techniqueOf(technique);
  const float fade = 1.0f - burnShown;
  if (technique) SetShaderParamValues(technique->params[SHADER_PARAM_TEMPERATURE], &fade, 1);
  SetShaderAlpha(1.0f, shader);
  CQxMat m{};
  std::memcpy(m.m, transform, sizeof m.m);
  m.tx = x;
  m.ty = y;
  m.tz = z + MODEL_Z_POS_PADDING;
  QxGxSetModelMatrix(m);
  renderModel(burnt);
}

void UpdateTreesRocks() {
  int32_t scripted = 0;
  if (SeamOverride("UpdateTreesRocks", &scripted) || !G) return;
  // A frame whose burnt pass did not run leaves its results behind.
  releaseResults();
  const float dt = GetFrameTime();
  const bool drawing = drawingOn();
  g_trees.technique = nullptr;
  const float fx = G->cameraFocusX, fy = G->cameraFocusY;
  g_trees.results = SpatialQueryRect(PARTITION_MASK_TREES_AND_ROCKS, fx - TREE_ROCK_FOCUS_RANGE,
                                     fy - TREE_ROCK_FOCUS_RANGE, fx + TREE_ROCK_FOCUS_RANGE,
                                     fy + TREE_ROCK_FOCUS_RANGE, nullptr, nullptr, 1, 0);
  forEachResult([dt, drawing](SpatialQueryResult* r) {
    TreeRock* t = ownerOf(r);
    if (!t) return;
    stepTreeRock(t, dt, drawing);
    if (t->animTimer > treeAnimationTime && !t->standing) {
      // The node stays in the list for the burnt pass, which must no longer see the tree.
      r->entry = nullptr;
      loseSunkTree(t);
    }
  });
  SettleTreesRocksInDirtyCells();
  glideRocks(dt);
}

void DrawBurntTrees() {
  if (drawingOn()) {
    const ShaderTechniqueRef* burnt = sceneryTechnique(SCENERY_BURNT);
    MakeTechniqueCurrent(burnt);
    forEachResult([burnt](SpatialQueryResult* r) {
      TreeRock* t = ownerOf(r);
      if (!t) return;
      SetLightAngle(t->angle);
      ResetObjectInfluence(techniqueOf(burnt));
      t->DrawBurntOverlay();
    });
  }
  releaseResults();
}
