// The drawing of the building part: the standing building, construction part by part over a rising
// scaffold, the sinking of a collapse, the flying parts of an explosion, the trembling of a fight
// inside, the floater over temples, the market stalls, and the fight and health bars; also the
// settling of a heading that waits for its land, which the building pass runs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "frame/bitmap_font.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/locator.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "graphics/material.h"
#include "graphics/model.h"
#include "gx/gx.h"
#include "render/sequencer.h"
#include "render/shader_binding.h"
#include "render/terrain_passes.h"
#include "settlements/building.h"
#include "settlements/building_display.h"
#include "settlements/drawn_rows.h"

AUTOREG(TempleFloaterHeight, 4.0f);
AUTOREG(MaxFightWidth, 8.0f);
AUTOREG(MaxFightHeight, 2.0f);
AUTOREG(FightingStringScale, 8.0f);

namespace {

constexpr float kMaxProgress = 0.999f;
constexpr float kSinkWithoutParts = 2.5f;    // map units a partless building sinks at progress 0
constexpr float kScaffoldShown = 0.01f;      // scaffold progress below this shows no scaffold
constexpr float kPartShown = 0.01f;          // a rising part below this is not drawn yet
constexpr float kFloaterGrowth = 9.999998f;  // the floater grows over the last tenth of construction
constexpr float kFloaterStart = 0.9f;
constexpr float kPartLandLift = 0.3f;        // a flying part lands this far above the land
constexpr float kPartSpread = 32.0f;
constexpr float kPartRise = 50.0f;
constexpr float kPartFall = 400.0f;
constexpr float kPartSpin = 1.5f;
constexpr float kTrembleRate = 12.0f;
constexpr float kTrembleAmount = 0.03f;
constexpr float kTrembleFade = 10.0f;  // seconds of fight over which the trembling dies down
constexpr float kTrembleLeast = 0.01f;
constexpr float kStallLift = 0.01f;
constexpr int32_t kStallModelPassZero = STALL_MODEL_PASS_ZERO_ROW;
constexpr int32_t kStallModelPassOne = STALL_MODEL_PASS_ONE_ROW;
constexpr int32_t kStallBits = 8;
constexpr uint32_t kDepthTestOffBit = 1u << 29;
constexpr int32_t kAlphaShift = 16;
constexpr uint32_t kBarFrame = 0xAAFFFFFFu;
constexpr uint32_t kBarInner = 0x80FFFFFFu;
constexpr uint32_t kBarHealth = 0x8000BA00u;
constexpr uint32_t kSideColour[2] = {0x800000BAu, 0x80575400u};
constexpr uint32_t kCountColour = 0xAA000000u;
constexpr float kBarInset = 0.1f;
constexpr float kBarRaise = 1.0f;
constexpr float kFontLinePixels = 36.0f;  // the normal font's line at scale 1
// The building and transparent-building techniques of the shader table.
constexpr int32_t kBuildingShader = 11;
constexpr int32_t kTransparentBuildingShader = 19;

CQxResource* tablePart(const Building& b, int32_t part, int32_t pass) { return b.GetPartModel(part, pass); }
CQxResource* tableRow(int32_t index, ShaderTechniqueRef* technique, CQxTexture* texture) {
  return index < 0 ? nullptr : GetModelVariant(index, technique, texture, nullptr);
}
constexpr BuildingModelSource kTableModels{tablePart, tableRow};

void resetModelSource() { gBuildingModelSource = &kTableModels; }
GAME_RESET_HOOK(BuildingModelSource, resetModelSource);

bool constructing(int32_t state) { return state == 0 || state == 4 || state == 5 || state == 6; }
bool collapsing(int32_t state) { return state == 2 || state == 8; }

ShaderTechniqueRef* techniqueRefOf(int32_t shader) {
  VfxShaderBinding* binding = GetShaderTechniqueBinding(shader);
  return binding ? binding->technique : nullptr;
}

// out = a x b for 3 x 3 rows (a point times out is the point times a, then times b).
void multiply(const float* a, const float* b, float* out) {
  float tmp[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) tmp[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  std::memcpy(out, tmp, sizeof tmp);
}

// The point (model units) turned and scaled by the 3 x 3 rows m.
void turn(const float* m, float x, float y, float z, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[3 + c] + z * m[6 + c];
}

void rotationZ(float angle, float* out) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  std::memcpy(out, r, sizeof r);
}

// Each material's alpha mode (and, in the opaque pass, depth testing back on) for the pass.
void prepareMaterials(CQxResource* model, int32_t pass) {
  if (!gResourceClassLink->modelMaterialCount || !gResourceClassLink->modelMaterial) return;
  const int count = gResourceClassLink->modelMaterialCount(model);
  for (int i = 0; i < count; ++i) {
    CQxMaterial* material = gResourceClassLink->modelMaterial(model, i);
    if (!material) continue;
    material->flags &= ~QX_MATERIAL_BLEND_MASK;
    if (pass == 0)
      material->flags &= ~kDepthTestOffBit;
    else
      material->flags |= MATERIAL_ALPHA_BLEND << kAlphaShift;
  }
}

// One model of the building: its masks, the pass's materials and alpha, its matrix, its draw.
void drawModel(CQxResource* model, const CQxMat& m, int32_t pass, float alpha) {
  if (!model) return;
  SetModelMaskTextures(dynamic_cast<CQxModel*>(model), 0, 0);
  prepareMaterials(model, pass);
  if (pass == 1) SetShaderAlpha(alpha, G ? G->transparentBuildingTechnique : nullptr);
  if (QxGxStatePtr) QxGxSetModelMatrix(m);
  QxAnimContext* context = QxAnimGetContext();
  context->skin = nullptr;
  context->skeleton = nullptr;
  if (gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
}

// The first point of a locator kind, turned with the building; false when there is none.
bool firstPoint(const Building& b, int kind, float* out) {
  int32_t count = 0;
  const LocatorPoint* points = b.m_locator ? b.m_locator->KindPoints(kind, &count) : nullptr;
  if (!points || count <= 0) return false;
  turn(b.m_transform.m, points[0].x, points[0].y, points[0].z, out);
  return true;
}

void drawFlyingParts(Building& b, float p) {
  int32_t count = 0;
  const LocatorPoint* points = b.m_locator->KindPoints(LOCATOR_PART, &count);
  const float u = 1.0f - p;
  const float key[2] = {b.X(), b.Y()};
  const float p4 = p * p * p * p;
  for (int32_t i = 0; i < count && i < HOUSE_MODEL_MAX_PARTS; ++i) {
    if (b.m_partsLanded & (1u << i)) continue;
    CQxResource* model = gBuildingModelSource->part(b, i, 0);
    if (!model) continue;
    const auto seed = static_cast<uint32_t>(1000 * i);
    const float r1 = HashRandomRange(key, seed, 3.0f, 4.0f);
    const float r2 = HashRandomRange(key, seed + 333, 0.6f, 1.2f);
    float r3 = HashRandomRange(key, seed + 111, -1.0f, 1.0f);
    float r4 = HashRandomRange(key, seed + 222, -1.0f, 1.0f);
    const float length = std::sqrt(r3 * r3 + r4 * r4);
    if (length > 0) {
      r3 /= length;
      r4 /= length;
    } else {
      r3 = 1.0f;  // no direction drawn: any unit one serves
    }
    CQxMat spin{};
    spin.SetAxisAngle(-r4, r3, 0.0f, (1.0f - p4 * p4) * r1 * kPartSpin);
    CQxMat m{};
    multiply(b.m_transform.m, spin.m, m.m);
    float offset[3];
    turn(m.m, points[i].x, points[i].y, points[i].z, offset);
    m.tx = b.X() + offset[0] + kPartSpread * r3 * u;
    m.ty = b.Y() + offset[1] + kPartSpread * r4 * u;
    m.tz = b.Z() + offset[2] + kPartRise * r2 * u - kPartFall * u * u;
    drawModel(model, m, 0, 1.0f);
    if (m.tz < GetLandHeight(m.tx, m.ty, 0) + kPartLandLift) {
      // Landed parts are cosmetic: the simulation never reads them.
      b.m_partsLanded |= 1u << i;
      const float ground[4] = {m.tx, m.ty, GetLandHeight(m.tx, m.ty, 0), 0};
      if (G) GetSequencer().StartInstance(G->vfxPartLandingDust, ground, nullptr);
    }
  }
}

void drawConstruction(const Building& b, int32_t pass, float p, float q, bool building) {
  int32_t n = 0;
  const LocatorPoint* points = b.m_locator->KindPoints(LOCATOR_PART, &n);
  if (b.m_scaffoldModel && q > kScaffoldShown) {
    const float o = (std::min(q, 1.0f) - 1.0f) * b.m_sinkDepth;
    CQxMat m = b.m_transform;
    if (pass == 0) {
      m.tz += o;
      drawModel(b.m_scaffoldModel, m, 0, 1.0f);
    } else {
      drawModel(b.m_scaffoldPassOneModel ? b.m_scaffoldPassOneModel : b.m_scaffoldModel, m, 1, 1.0f + o);
    }
  }
  if (n > 0 && points) {
    const float p2 = p * p;
    const float c = b.m_firstPartFixed && building ? static_cast<float>(n - 1) * p2 + 1.0f : static_cast<float>(n) * p2;
    const auto k = static_cast<int32_t>(c);
    const float f = c - static_cast<float>(k);
    const float s = f * f * (3.0f - 2.0f * f);
    for (int32_t j = 0; j <= k && j < n && j < HOUSE_MODEL_MAX_PARTS; ++j) {
      const bool rising = j == k;
      if (rising && s < kPartShown) break;
      CQxMat m = b.m_transform;
      float offset[3];
      turn(b.m_transform.m, points[j].x, points[j].y, points[j].z, offset);
      m.tx += offset[0];
      m.ty += offset[1];
      m.tz += offset[2];
      if (rising && pass == 0) m.tz -= (1.0f - s) * b.m_sinkDepth;
      drawModel(gBuildingModelSource->part(b, j, pass), m, pass, rising ? s : 1.0f);
    }
  }
  if (b.m_altModel) drawModel(b.m_altModel, b.m_transform, pass, 1.0f);
}

void drawStanding(const Building& b, int32_t pass, int32_t wobble) {
  CQxMat m = b.m_transform;
  if (b.m_ambientOn) {
    const float key[2] = {b.X(), b.Y()};
    const float v = HashRandomRange(key, 1, 1.0f, 0.8f);
    const float a = std::max(1.0f - std::min(static_cast<float>(wobble) / kTrembleFade, 1.0f), kTrembleLeast);
    const float tremble = 1.0f + std::sin(GetGameTime() * kTrembleRate * v) * a * kTrembleAmount;
    // Only the x and y scale tremble: rows x and y of the transform carry them.
    for (int i = 0; i < 6; ++i) m.m[i] *= tremble;
  }
  drawModel(pass == 0 ? b.m_model : b.m_passOneModel, m, pass, 1.0f);
}

void drawFloater(Building& b, int32_t pass, float factor) {
  float at[3] = {0, 0, TempleFloaterHeight};
  firstPoint(b, LOCATOR_CHIMNEY, at);
  b.m_floaterAngle += GetFrameTime() * b.m_floaterSpin;
  CQxMat m{};
  float scaled[9];
  for (int i = 0; i < 9; ++i) scaled[i] = b.m_transform.m[i] * factor;
  float spin[9];
  rotationZ(b.m_floaterAngle, spin);
  multiply(spin, scaled, m.m);
  m.tx = b.X() + at[0];
  m.ty = b.Y() + at[1];
  m.tz = b.Z() + at[2];
  drawModel(b.m_floaterModel, m, pass, 1.0f);
}

void drawStalls(const Building& b, int32_t pass) {
  // Stall k stands at market pair k: only the pairs the model has (at most four) can hold one.
  const int32_t pairs = std::min(b.m_marketPairCount, BUILDING_MARKET_POINTS / 2);
  for (int32_t k = 0; k < kStallBits && k < pairs; ++k) {
    if (!(b.m_stallMask & (1u << k))) continue;
    const int32_t type = b.m_stallType[k];
    const int32_t index = (pass == 0 ? kStallModelPassZero : kStallModelPassOne) + 2 * type;
    CQxResource* model =
        gBuildingModelSource->row(index, techniqueRefOf(pass == 0 ? kBuildingShader : kTransparentBuildingShader),
                                  nullptr);
    if (!model) continue;
    const float* first = b.m_marketPoints[2 * k];
    const float* second = b.m_marketPoints[2 * k + 1];
    float spin[9];
    rotationZ(std::atan2(second[1] - first[1], second[0] - first[0]), spin);
    CQxMat m{};
    multiply(spin, b.m_transform.m, m.m);
    float offset[3];
    turn(b.m_transform.m, first[0], first[1], first[2], offset);
    m.tx = b.X() + offset[0];
    m.ty = b.Y() + offset[1];
    m.tz = b.Z() + offset[2] + kStallLift;
    drawModel(model, m, pass, 1.0f);
  }
}

// The bars' frame and inner quads; the inner rectangle (x, y, w, h) into inner. False when the
// point lies behind the eye.
bool drawBarFrame(const Building& b, float* inner, float* unit, float* depth) {
  float screen[4];
  ProjectToScreen(screen, b.X(), b.Y(), b.Z() + kBarRaise);
  if (!(screen[2] > 0)) return false;
  const float u = static_cast<float>(GetScreenWidth()) * 0.5f / screen[2];
  const float w = MaxFightWidth * u, h = MaxFightHeight * u;
  const float x = screen[0] - w / 2, y = screen[1];
  DrawQuad(x, y, w, h, screen[2], kBarFrame, gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0, 1);
  const float inset = kBarInset * u;
  inner[0] = x + inset;
  inner[1] = y + inset;
  inner[2] = std::max(w - 2 * inset, 0.0f);
  inner[3] = std::max(h - 2 * inset, 0.0f);
  DrawQuad(inner[0], inner[1], inner[2], inner[3], screen[2], kBarInner, gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0, 1);
  *unit = u;
  *depth = screen[2];
  return true;
}

}  // namespace

const BuildingModelSource* gBuildingModelSource = &kTableModels;

float BuildingPhase(const Building& building) {
  const float key[2] = {building.X(), building.Y()};
  return HashRandomRange(key, 0x7068, 0.0f, 1.0f);
}

void Building::ResolvePlotHeading() {
  if (m_heading != BUILDING_HEADING_FROM_PLOT) return;
  const float rotation = GetPlotRotation(X(), Y());
  if (rotation == PLOT_ROTATION_NOT_LOADED) return;  // the land is not loaded yet
  m_heading = rotation;
  const float s = m_scale * BUILDING_MODEL_SCALE;
  const float theta = -rotation;
  float m[9] = {s, 0, 0, 0, s, 0, 0, 0, BUILDING_MODEL_SCALE};
  const float r[9] = {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1};
  MultiplyMatrix33(m, r);
  std::memcpy(m_transform.m, m, sizeof m);
}

void Building::Render(int32_t pass, float progress, float scaffoldProgress, int32_t wobbleTime) {
  const float p = std::clamp(progress, 0.0f, kMaxProgress);
  const bool building = constructing(m_state);
  const bool falling = collapsing(m_state);
  const bool exploding = m_locator && (m_state == 3 || m_state == 9);
  if (exploding) {
    // Only the opaque pass draws the flying parts; the transparent pass has no body to draw.
    if (pass != 0) return;
    drawFlyingParts(*this, p);
  } else if (building || falling) {
    if (!m_locator) {
      CQxMat m = m_transform;
      m.tz -= (1.0f - p) * kSinkWithoutParts;
      drawModel(pass == 0 ? m_model : m_passOneModel, m, pass, 1.0f);
    } else {
      drawConstruction(*this, pass, p, scaffoldProgress, building);
    }
  } else {
    drawStanding(*this, pass, wobbleTime);
  }
  const bool standing = !building && !falling && !exploding;
  const float factor = standing ? 1.0f : (p - kFloaterStart) * kFloaterGrowth;
  if (m_floaterModel && m_showFloater && factor > 0) drawFloater(*this, pass, factor);
  drawStalls(*this, pass);
}

void Building::DrawHealthBar() {
  float inner[4], u = 0, depth = 0;
  if (!drawBarFrame(*this, inner, &u, &depth)) return;
  const float fill = std::clamp(m_health, 0.0f, 1.0f);
  DrawQuad(inner[0], inner[1], inner[2] * fill, inner[3], depth, kBarHealth, gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0,
           1);
}

void Building::DrawFightBar() {
  float inner[4], u = 0, depth = 0;
  if (!drawBarFrame(*this, inner, &u, &depth)) return;
  const float invaders = static_cast<float>(m_invaders.count), residents = static_cast<float>(m_residents.count);
  const float total = residents + invaders;
  const float f = std::clamp(total > 0 ? invaders / total : 0.5f, 0.0f, 1.0f);
  const int32_t side = m_Allegiance == 1 ? 1 : 0;
  DrawQuad(inner[0], inner[1], inner[2] * f, inner[3], depth, kSideColour[side], gFrame.WhiteTexture, 0, 0, 0, 1, 1,
           0, 1);
  DrawQuad(inner[0] + inner[2] * f, inner[1], inner[2] * (1.0f - f), inner[3], depth, kSideColour[1 - side],
           gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0, 1);
  // The counts stand as tall as the bar at the default scale, whatever the distance.
  const float scale = FightingStringScale / MaxFightWidth * MaxFightHeight * u / kFontLinePixels;
  DrawTextF(gFrame.NormalFont, inner[0], inner[1], inner[2], scale, 0, kCountColour, 0, 0, 0, "%d",
            static_cast<int32_t>(m_invaders.count));
  DrawTextF(gFrame.NormalFont, inner[0], inner[1], inner[2], scale, 2, kCountColour, 0, 0, 0, "%d",
            static_cast<int32_t>(m_residents.count));
}
