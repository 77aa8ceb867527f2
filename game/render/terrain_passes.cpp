#include "render/terrain_passes.h"

#include <cmath>

#include "frame/boot_results.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/terrain_techniques.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_gui.h"
#include "gui/gui_level.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "gx/gx_backend.h"
#include "gx/gx_program.h"
#include "gx/gx_stream.h"
#include "input/camera.h"
#include "render/clouds.h"
#include "render/landscape_draw.h"

AUTOREG(IntroSplineFadeOffset, 0.3f);
AUTOREG(IntroSplineCollapseSpeed, 0.1f);
AUTOREG_VEC3(BackgroundBoxScale, "BackgroundBoxScale", 0.1f, 0.4f, 1.0f);
AUTOREG_VEC3(BackgroundBoxOffset, "BackgroundBoxOffset", 0.0f, 20.0f, 0.0f);
AUTOREG(BackgroundBoxRotate, 5.0f);
AUTOREG(SETTLEMENT_VFX_ON, 1.0f);
AUTOREG(SETTLEMENT_VFX_PROGRESS, 0.5f);
AUTOREG(SETTLEMENT_SIZE_FAC, 4.0f);

namespace {

constexpr const char* kTerrainDiffuse = "sprites/TerrainDif1.tga";
constexpr const char* kGemDiffuse = "sprites/GemDiffuse.tga";
constexpr const char* kTerrainDiffuse2 = "sprites/TerrainDif2.tga";
constexpr const char* kOcean = "sprites/OceanComposite.tga";
constexpr const char* kBoundaryMask = "sprites/BoundaryMask.tga";
constexpr const char* kDetailBlight = "sprites/detailBlight.tga";
constexpr const char* kTreeMask = "sprites/TreeMask.tga";
constexpr const char* kRockDetail = "sprites/Misc01.tga";
constexpr const char* kRockMask = "sprites/GradMap_Rock.tga";
constexpr const char* kDotsMask = "sprites/DotsRevealMask.tga";
constexpr float kBoxScaleUnit = 0.01f;

constexpr int32_t kBoxModels[BACKGROUND_BOX_MODELS] = {BACKGROUND_BOX_BACK, BACKGROUND_BOX_MIDDLE,
                                                       BACKGROUND_BOX_FRONT};

// Night, dawn, morning, late morning, noon, afternoon, evening, dusk.
constexpr float kDayColours[DAY_COLOURS][4] = {{0, 0, 0.2f, 0},     {0.2f, 0.2f, 0.5f, 0}, {0.6f, 0.6f, 0.5f, 0},
                                               {0.8f, 0.8f, 0.6f, 0}, {1, 1, 1, 0},         {0.8f, 0.6f, 0.6f, 0},
                                               {0.6f, 0.4f, 0.4f, 0}, {0.2f, 0.2f, 0.4f, 0}};

struct TerrainPassState {
  float influenceOverride;
  bool boxLookedUp;
  bool detailUnfiltered;
  bool boxBehindWorld;  // this frame's box waits for DrawTerrainBackdrop
  CQxResource* box[BACKGROUND_BOX_MODELS];
};
TerrainPassState g_passes{};

void resetTerrainPasses() { g_passes = TerrainPassState{}; }
GAME_RESET_HOOK(TerrainPasses, resetTerrainPasses);

// SETTLEMENT_RADIUS is the settlements' tunable, read by name: until they register it the rings
// take its default.
float settlementRadius() {
  const float radius = GetConstant("SETTLEMENT_RADIUS");
  return radius == AUTOREG_NO_VALUE ? SETTLEMENT_RADIUS_DEFAULT : radius;
}

ShaderTechniqueRef* technique(int32_t enumId) { return GetShaderTechnique(enumId, nullptr); }

void setValue(const ShaderTechniqueRef* ref, int32_t index, float value) {
  if (ref) SetShaderParamValues(ref->params[index], &value, 1);
}
void setTime(const ShaderTechniqueRef* ref) { setValue(ref, SHADER_PARAM_TIME, GetGameTime()); }

void updateInfluenceOverride(float dt) {
  float& o = g_passes.influenceOverride;
  const bool introShowing = IsCameraIntroRunning() && GetCameraIntroProgress() + IntroSplineFadeOffset <= 1.0f;
  // Until play starts the whole land shows lit; after the intro it falls to the influence's look.
  if (introShowing || !HasGameStarted()) {
    o = 1.0f;
  } else if (o > 0) {
    o = std::fmax(o - IntroSplineCollapseSpeed * dt, 0.0f);
  }
}

// The land's two detail pictures are read at the nearest texel, without a filter. They only nudge
// the land's brightness (their grey varies by about an eighth, a few per cent of a pixel), so the
// filter hardly shows, while a software rasteriser spends much of a frame on it: the land shades
// most of the screen, its triangle edges more than once. Done once both are on the GPU.
void unfilterLandDetail() {
  CQxTexture* detail[2] = {GetBootTexture(kTerrainDiffuse), GetBootTexture(kTerrainDiffuse2)};
  for (CQxTexture* t : detail)
    if (!t || !t->IsUploaded()) return;
  for (CQxTexture* t : detail) {
    t->texFlags |= QX_TEXTURE_POINT_SAMPLING;
    t->ApplyFilters(true);
  }
  g_passes.detailUnfiltered = true;
}

void lookUpBox() {
  g_passes.boxLookedUp = true;
  // The box's models draw with the background technique, whose tint follows the time of day.
  for (int i = 0; i < BACKGROUND_BOX_MODELS; ++i)
    g_passes.box[i] = GetModelVariant(kBoxModels[i], gTerrainTechniques.background, nullptr, nullptr);
  // The back of the box lies behind everything: it must not hide what the world draws later.
  CQxResource* back = g_passes.box[0];
  CQxMaterial* first = back ? gResourceClassLink->modelMaterial(back, 0) : nullptr;
  if (first) first->flags |= QX_MATERIAL_NO_DEPTH_WRITE;
}

// The box around the camera's focus, turned and scaled; the world matrix its models draw with.
CQxMat boxMatrix() {
  const float angle = BackgroundBoxRotate * DEGREES_TO_RADIANS;
  const float c = std::cos(angle), s = std::sin(angle);
  const float sx = BackgroundBoxScale.x * kBoxScaleUnit;
  const float sy = BackgroundBoxScale.y * kBoxScaleUnit;
  const float sz = BackgroundBoxScale.z * kBoxScaleUnit;
  CQxMat m{};
  m.m[0] = c * sx;
  m.m[1] = s * sx;
  m.m[3] = -s * sy;
  m.m[4] = c * sy;
  m.m[8] = sz;
  const float ox = BackgroundBoxOffset.x, oy = BackgroundBoxOffset.y;
  m.tx = c * ox - s * oy + GetCameraFocusX();
  m.ty = c * oy + s * ox + GetCameraFocusY();
  m.tz = BackgroundBoxOffset.z + BACKGROUND_BOX_LIFT;
  return m;
}

void drawBoxModel(CQxResource* model, bool flush) {
  if (!model) return;
  if (gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
  if (flush && QxGxStatePtr) QxGxDrawPending();
}

// far: the clouds moved already, to be drawn only.
void drawBackgroundBox(bool far) {
  const ShaderTechniqueRef* background = gTerrainTechniques.background;
  if (background) {
    const float* tint = GetBackgroundTint();
    const float values[4] = {tint[0], tint[1], tint[2], 1.0f};
    SetShaderParamValues(background->params[SHADER_PARAM_TINT], values, 4);
  }
  const bool drawing = QxGxStatePtr != nullptr;
  CQxMat before{};
  if (drawing) {
    before = QxGx().modelMatrix;
    QxGxSetModelMatrix(boxMatrix());
  }
  drawBoxModel(g_passes.box[0], false);
  // The far clouds drift inside the box (and move here, drawn or not).
  if (far)
    DrawClouds(0);
  else
    UpdateAndDrawClouds(GetFrameTime(), 0);
  if (drawing) QxGxSetModelMatrix(boxMatrix());
  drawBoxModel(g_passes.box[1], true);
  drawBoxModel(g_passes.box[2], true);
  if (drawing) QxGxSetModelMatrix(before);
}

void prepareLandState() {
  // The camera sets the view without remaking the model matrix's product with it; the box's
  // drawing remade it when it came first.
  QxGxSetModelMatrix(QxGx().modelMatrix);
  QxGxSetUVStream(nullptr, 0);
  QxGxSetUVStream(nullptr, 1);
  QxGxSetTangentStream(nullptr);
  QxGxSetBiTangentStream(nullptr);
  QxGxSetSkinStreams(nullptr, nullptr);
  QxGx().skinMatrices = nullptr;
  QxGx().flags &= ~(QX_GX_SKINNED_NORMALS | QX_GX_MAJOR_BONE_NORMALS);
}

void drawSettlementRings() {
  if (SETTLEMENT_VFX_ON == 0 || !G) return;
  CQxTexture* mask = GetBootTexture(kBoundaryMask);
  const float radius = settlementRadius();
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    if (t->Kind() != TEMPLE_KIND_SETTLEMENT) continue;
    const float position[4] = {t->X(), t->Y(), t->Z(), 0};
    if (!IsSettlementVisible(position, radius)) continue;
    if (!gTerrainTechniques.templeEffect) return;
    SetTempleEffectParams(mask, SETTLEMENT_VFX_PROGRESS, SETTLEMENT_SIZE_FAC * radius, position);
    DrawLandscape(LANDSCAPE_PASS_TEMPLE);
  }
}

const char* boundaryMaskOf(int32_t kind) {
  switch (kind) {
    case 3: return "sprites/BoundaryMask_fertility.tga";
    case 4: return "sprites/BoundaryMask_speed.tga";
    case 5: return "sprites/BoundaryMask_settlement.tga";
    default: return kBoundaryMask;
  }
}

void drawBoundaryOverlay() {
  if (!G || !G->templeRing.active) return;
  const ShaderTechniqueRef* boundary = gTerrainTechniques.boundary;
  if (!MakeTechniqueCurrent(boundary)) return;
  const TempleEffectRing& ring = G->templeRing;
  SetTexture(GetBootTexture(boundaryMaskOf(ring.kind)), 0);
  setTime(boundary);
  setValue(boundary, SHADER_PARAM_TEMPLE_EFFECT_TIME, ring.progress);
  setValue(boundary, SHADER_PARAM_TEMPLE_EFFECT_RADIUS, ring.radius);
  const float location[4] = {ring.centre[0], ring.centre[1], ring.centre[2], 0};
  SetShaderParamValues(boundary->params[SHADER_PARAM_TEMPLE_LOCATION], location, 4);
  DrawLandscape(LANDSCAPE_PASS_TEMPLE);
}

}  // namespace

void ResolveShaderTechniques() {
  TerrainTechniqueSet& t = gTerrainTechniques;
  for (int level = 0; level < TERRAIN_TECHNIQUE_LEVELS; ++level) t.terrain[level] = technique(SHADER_TERRAIN + level);
  t.grid = technique(SHADER_TERRAIN_GRID);
  t.sea[0] = technique(SHADER_SEA_SIMPLE);
  t.sea[1] = technique(SHADER_SEA_FULL);
  t.baseSea = technique(SHADER_TERRAIN_SECOND_LAYER);
  t.quadStep = technique(SHADER_QUAD_STEP);
  t.quadPlain = technique(SHADER_QUAD_PLAIN);
  t.quadColour = technique(SHADER_QUAD_COLOUR);
  t.background = technique(SHADER_BACKGROUND);
  t.templeEffect = technique(SHADER_TEMPLE_EFFECT);
  t.boundary = technique(SHADER_BOUNDARY);
  t.finalLayer = technique(SHADER_TERRAIN_FINAL_LAYER);
  t.cloud = technique(SHADER_CLOUD);
  t.land = technique(SHADER_LAND);
  t.abode = technique(SHADER_ABODE);
  // The world's objects and the land get the game time and the influence override every frame;
  // the first of them also gets its alpha back to 1.
  t.timed[0] = t.land;
  t.timed[1] = t.abode;
  t.timed[2] = technique(SHADER_MODEL_DEFAULT);
  t.timed[3] = technique(SHADER_BUILDING);
  t.timedTimeOnly = technique(SHADER_EFFECT);
  // Buildings, their stalls, floaters and the treasure marks read their two techniques from the
  // world record; the building technique carries an alpha, so the rising parts of the transparent
  // pass use it too. Left unset, each of them drew with whatever technique was current.
  if (G) {
    CQxGxShaderTechnique* building = t.timed[3] ? gResourceClassLink->technique(t.timed[3]->technique) : nullptr;
    G->buildingTechnique = building;
    G->transparentBuildingTechnique = building;
  }
}

void SetInfluenceOverride(float value) { g_passes.influenceOverride = value; }
float GetInfluenceOverride() { return g_passes.influenceOverride; }

void DayColourAt(float fraction, float* out) {
  const float a = fraction * DAY_COLOURS;
  // A fraction outside 0..1 (or not a number) would index outside the table.
  const float wrapped = std::isfinite(a) ? a - DAY_COLOURS * std::floor(a / DAY_COLOURS) : 0.0f;
  const int b = static_cast<int>(wrapped) % DAY_COLOURS;
  const float f = wrapped - std::floor(wrapped);
  const float* from = kDayColours[b];
  const float* to = kDayColours[(b + 1) % DAY_COLOURS];
  for (int i = 0; i < 3; ++i) out[i] = to[i] * f + from[i] * (1 - f);
}

void DrawTerrainOpaque(float seconds) {
  updateInfluenceOverride(seconds);
  if (!g_passes.boxLookedUp) lookUpBox();
  if (!g_passes.detailUnfiltered && QxGxStatePtr) unfilterLandDetail();

  float colour[3];
  DayColourAt(GetDayFraction(), colour);
  BaseBackgroundBoxTint = AutoRegVec3{colour[0], colour[1], colour[2]};
  // Drawn first, the box and the far clouds would be shaded over the whole window and then
  // covered by the land almost everywhere. When the world's opaque draws leave their depth, they
  // wait until those are drawn and are then drawn behind them (DrawTerrainBackdrop): the same
  // pixels, shaded only where the sky and the far sea show.
  g_passes.boxBehindWorld = QxGxStatePtr && QxGxOpaqueDrawsWriteDepth();
  if (g_passes.boxBehindWorld)
    MoveClouds(GetFrameTime(), 0);
  else
    drawBackgroundBox(false);

  const ShaderTechniqueRef* terrain = gTerrainTechniques.currentTerrain;
  if (!MakeTechniqueCurrent(terrain)) return;
  // The land takes no state from whatever drew before it. It sets its positions, normals, colours
  // and shading streams itself and reads the others' slots empty, as the box's models leave them
  // when they are drawn first (a skinned body's weights left from the last frame would choose a
  // skinning program for it); the clouds leave blending off.
  SetBlendMode(0, 0);
  if (QxGxStatePtr) prepareLandState();
  setValue(terrain, SHADER_PARAM_INFLUENCE_OVERRIDE, g_passes.influenceOverride);
  SetTexture(GetBootTexture(kTerrainDiffuse), 0);
  SetTexture(GetBootTexture(kGemDiffuse), 2);
  SetTexture(GetBootTexture(kTerrainDiffuse2), 3);
  SetTexture(GetBootTexture(kOcean), 1);
  SetLightAngle(0);
  SetFogParams(nullptr);
  setTime(terrain);
  DrawLandscape(LANDSCAPE_PASS_OPAQUE);
}

void DrawTerrainBackdrop() {
  if (!g_passes.boxBehindWorld) return;
  g_passes.boxBehindWorld = false;
  QxGxSetDrawBehind(true);
  drawBackgroundBox(true);
  QxGxSetDrawBehind(false);
}

void DrawTerrainAlpha() {
  const TerrainTechniqueSet& t = gTerrainTechniques;
  if (!t.currentSea) return;
  // The box's matrix is not the world's.
  if (QxGxStatePtr) {
    CQxMat identity{};
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    QxGxSetModelMatrix(identity);
  }
  if (MakeTechniqueCurrent(t.currentBaseSea)) {
    setTime(t.currentBaseSea);
    DrawLandscape(LANDSCAPE_PASS_SECOND_LAYER);
  }
  if (MakeTechniqueCurrent(t.currentSea)) {
    setTime(t.currentSea);
    SetTexture(GetBootTexture(kTerrainDiffuse), 0);
    SetBlendMode(1, 1);
    SetTexture(GetBootTexture(kOcean), 1);
    DrawLandscape(LANDSCAPE_PASS_SEA);
  }
  drawSettlementRings();
  drawBoundaryOverlay();
  SetBlendMode(1, 0);
  if (MakeTechniqueCurrent(t.finalLayer)) {
    setTime(t.finalLayer);
    DrawLandscape(LANDSCAPE_PASS_FINAL);
  }
}

void SetModelMaskTextures(CQxModel* model, int32_t isTree, int32_t isRock) {
  if (!model) return;
  CQxTexture* blight = GetBootTexture(kDetailBlight);
  CQxTexture* mask = GetBootTexture(isTree ? kTreeMask : kDotsMask);
  CQxTexture* rockDetail = GetBootTexture(kRockDetail);
  CQxTexture* rockMask = GetBootTexture(kRockMask);
  for (int32_t i = 0; i < model->materials.Length(); ++i) {
    CQxMaterial* material = model->materials[i];
    if (!material) continue;
    material->textures[1] = blight;
    material->textures[2] = blight;
    material->textures[3] = mask;
    if (isRock) {
      material->textures[2] = rockDetail;
      material->textures[3] = rockMask;
    }
  }
}

TerrainPassView GetTerrainPassView() {
  TerrainPassView v{};
  v.influenceOverride = g_passes.influenceOverride;
  v.boxLookedUp = g_passes.boxLookedUp;
  for (int i = 0; i < BACKGROUND_BOX_MODELS; ++i) v.box[i] = g_passes.box[i];
  return v;
}
