#include "population/follower_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_player.h"
#include "frame/bitmap_font.h"
#include "frame/day_night.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "frame/svc_multiplayer.h"
#include "frame/seam_recorder.h"
#include "frame/svc_population.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/texture_files.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "level/names.h"
#include "population/follower.h"
#include "population/follower_agent.h"
#include "population/query_results.h"
#include "population/spatial_partition.h"
#include "render/object_render.h"
#include "render/shader_binding.h"
#include "settlements/building_display.h"

AUTOREG(ChampionMaxFollowerCountForWidth, 10.0f);
AUTOREG(ChampionMaxHealthBarWidth, 10.0f);
AUTOREG(ChampionMinHealthBarWidth, 4.0f);
AUTOREG(ChampionMaxHealthBarHeight, 1.0f);
AUTOREG(ChampionMinHealthBarHeight, 0.4f);
AUTOREG(ChampionHealthBarBorder, 0.1f);
AUTOREG(ChampionHealthBarZOffset, 1.5f);
AUTOREG(drawFollowerDebug, 0.0f);
AUTOREG(FollowerNameDisplayZOffset, 0.6f);
AUTOREG(FollowerNameDisplayScale, 0.6f);
AUTOREG(FollowerNameDisplayScales3D, 0.0f);
AUTOREG(FollowerNameDisplayStartFadeAt, 50.0f);
AUTOREG(FollowerNameDisplayEndFadeAt, 60.0f);
AUTOREG(templeFlareFadeIn, 1.0f);
AUTOREG(templeFlareFadeOut, 1.0f);
AUTOREG_VEC3(templeFlareColour, "templeFlareColour", 0.3f, 0.2f, 0.7f);
AUTOREG(templeFlareSize, 1.0f);
AUTOREG(BuryDistance, 0.1f);
AUTOREG(ChampionZOffset, 0.4f);

namespace {

constexpr const char* kFlareTexture = "VFX/Textures/LNS_SimpleBlurPinch.tga";
constexpr float kScreenScalePerPixel = 0.00078125f;  // 1 / 1280
constexpr int32_t kTallyBodies = 0;                  // G->drawnThisFrame: bodies, then buildings
constexpr uint32_t kBarFrameColour = 0xAAFFFFFFu;
constexpr uint32_t kBarFillColour = 0x8000BA00u;
constexpr uint32_t kDebugOwnedColour = 0xFF000000u;
constexpr uint32_t kDebugOtherColour = 0xFF0000FFu;
constexpr float kDebugLabelShift = 60.0f;
constexpr float kDebugLabelBox = 120.0f;
constexpr float kDebugLabelScale = 0.8f;
constexpr float kNameBubblePad = 10.0f;
constexpr float kNameBubbleRise = 6.0f;
constexpr float kNameBubbleLine = 34.0f;
constexpr float kNameBubbleExtra = 12.0f;
constexpr float kNameBubbleTail = 20.0f;
constexpr int32_t kBlendAdditive = 2;
// The tools held at work: the common building tool, the beardy's, and the digging tool.
constexpr int32_t kToolBuild = 0;
constexpr int32_t kToolBuildBeardy = 1;
constexpr int32_t kToolDig = 2;
// The blob shadow is the scene's ground model: flat, unblended and culled, it lies on the land.
constexpr int32_t kShadowSceneModel = OBJECT_SCENE_MODELS - 1;

struct FollowerDrawState {
  SpatialQueryResult* kept;  // the model pass's ring, until the shadow pass hands it back
  const VfxShaderBinding* binding;
  float light;
  uint16_t list[FOLLOWER_POOL_SIZE];  // side 0 first, then side 1, each in the query's order
  int32_t sideA, sideB;
  int32_t drawn, shadows;
  CQxTexture* flareTexture;
  bool flareLoaded;
};
FollowerDrawState g_draw{};

void resetFollowerDraw() {
  // The result nodes are the partition's, which its own reset takes back.
  FreeTextureFile(g_draw.flareTexture);
  g_draw = FollowerDrawState{};
}
GAME_RESET_HOOK(FollowerDraw, resetFollowerDraw);

bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

CQxGxShaderTechnique* techniqueOf(const VfxShaderBinding* binding) {
  if (!binding || !binding->technique || !binding->technique->technique || !gResourceClassLink->technique)
    return nullptr;
  return gResourceClassLink->technique(binding->technique->technique);
}

void setModelMatrix(const CQxMat& m) {
  if (QxGxStatePtr) QxGxSetModelMatrix(m);
}

void renderModel(CQxResource* model, CQxResource* skin) {
  if (!model) return;
  QxAnimGetContext()->skin = dynamic_cast<CQxAnimSkin*>(skin);
  if (gResourceClassLink->renderModel) gResourceClassLink->renderModel(model);
  QxAnimGetContext()->skin = nullptr;
}


// The agent of a result whose entry is the body of an agent; null otherwise.
FollowerAgent* agentOf(SpatialQueryResult* node) {
  if (!node->entry || node->entry->type != PARTITION_FOLLOWER) return nullptr;
  auto* body = static_cast<Follower*>(node->entry->owner);
  return body ? body->agent : nullptr;
}

// Counts what the pass sees and lists the drawable bodies, side 0 ahead of side 1, both in the
// order the query gave them; followers of any other side are counted but not drawn.
void listFollowers(SpatialQueryResult* head) {
  FollowerDrawState& s = g_draw;
  uint16_t sideOne[FOLLOWER_POOL_SIZE];
  s.sideA = s.sideB = 0;
  ForEachQueryResult(head, [&](SpatialQueryResult* node) {
    FollowerAgent* agent = agentOf(node);
    if (!agent) return;
    const int32_t side = agent->allegiance;
    if (G && side >= 0 && side < MAX_PLAYERS) ++G->drawnThisFrame[kTallyBodies][side];
    SetLightAngle(agent->body.heading);
    if (!agent->body.animPlayer) return;
    const int32_t index = G->followers.IndexOf(agent);
    if (index < 0 || index >= FOLLOWER_POOL_SIZE) return;
    if (side == 0 && s.sideA < FOLLOWER_POOL_SIZE) s.list[s.sideA++] = static_cast<uint16_t>(index);
    else if (side == 1 && s.sideB < FOLLOWER_POOL_SIZE) sideOne[s.sideB++] = static_cast<uint16_t>(index);
  });
  std::memcpy(s.list + s.sideA, sideOne, static_cast<size_t>(s.sideB) * sizeof(uint16_t));
}

template <typename F>
void forEachCapped(F&& draw) {
  const FollowerDrawState& s = g_draw;
  const FollowerDrawCap cap = ComputeFollowerDrawCap(s.sideA, s.sideB);
  for (int32_t i = 0; i < cap.first; ++i) draw(s.list[i]);
  for (int32_t i = s.sideA; i < s.sideA + cap.second; ++i) draw(s.list[i]);
}

void releaseKept() {
  SpatialQueryResult*& kept = g_draw.kept;
  if (kept && kept->previous) kept->previous->next = nullptr;
  for (SpatialQueryResult* node = kept; node;) node = ReleaseSpatialQueryResult(node);
  kept = nullptr;
}

// The alpha byte of a fraction 0..1.
uint32_t alphaByte(float alpha) {
  // A tunable of 0 seconds may make the fraction infinite or NaN: held to 0..1 before converting.
  const float held = alpha > 0 ? std::min(alpha, 1.0f) : 0.0f;
  return static_cast<uint32_t>(held * 255.0f) << 24;
}

CQxTexture* flareTexture() {
  FollowerDrawState& s = g_draw;
  if (!s.flareLoaded) {
    s.flareTexture = LoadTextureFile(kFlareTexture);
    s.flareLoaded = true;
  }
  return s.flareTexture;
}

// The name's text, or null when the pool has none under the id.
const char* nameOf(uint32_t id) {
  if (id == 0) return nullptr;
  const auto& pool = GetNamePool();
  const auto it = pool.find(id & NAME_ID_MASK);
  return it == pool.end() ? nullptr : it->second.text;
}

}  // namespace

float GetScreenScale() { return static_cast<float>(GetScreenHeight()) * kScreenScalePerPixel; }

FollowerDrawCap ComputeFollowerDrawCap(int32_t sideA, int32_t sideB) {
  const int32_t n = sideA + sideB;
  if (n <= 0) return {0, 0};
  const auto k = static_cast<int32_t>(static_cast<int64_t>(FOLLOWER_DRAW_CAP) * sideA / n);
  return {std::min(sideA, k), std::min(sideB, FOLLOWER_DRAW_CAP - k)};
}

// ---- the body ----

void Follower::DrawModel() {
  CQxMat m = transform;
  if (action == ACTION_DEAD) {
    // Sinking is how long a body has been seen, not how long it has lain: off screen it waits.
    transform.tz -= buryAmount * BuryDistance;
    m = transform;
  } else if (agent && agent->kind == KIND_CHAMPION && action != ACTION_SQUISH) {
    m.tz += ChampionZOffset;
  }
  setModelMatrix(m);
  QxAnimGetContext()->skeleton = animPlayer ? animPlayer->GetSkel() : nullptr;
  if (!agent || agent->kind == KIND_CHAMPION) return;
  int32_t tool = -1;
  switch (action) {
    case ACTION_BUILD_ABODE:
    case ACTION_BUILD_TEMPLE:
    case ACTION_WORK_ABODE:
    case ACTION_REPAIR: tool = agent->kind == KIND_BEARDY ? kToolBuildBeardy : kToolBuild; break;
    case ACTION_MINE:
    case ACTION_DIG:
    case ACTION_ATTACK_HOUSE: tool = kToolDig; break;
    default: break;
  }
  if (tool >= 0) renderModel(GetObjectToolModel(tool), GetObjectToolSkin(tool));
}

void Follower::DrawShadow() {
  if (action == ACTION_DEAD) return;
  const int32_t level = std::max(GetMeshHeightInt(position[0], position[1]), FOLLOWER_WATER_LEVEL);
  if (level == FOLLOWER_WATER_LEVEL) return;  // over water: no ground to lie on
  CQxMat m = transform;
  m.tz = static_cast<float>(level) * FOLLOWER_LEVEL_HEIGHT + FOLLOWER_SHADOW_LIFT;
  setModelMatrix(m);
  ResetObjectInfluence(techniqueOf(g_draw.binding));
  QxAnimGetContext()->skeleton = nullptr;
  renderModel(GetObjectSceneModel(kShadowSceneModel), nullptr);
}

// ---- the agent ----

void FollowerAgent::Draw() {
  if (releasePending) return;
  body.DrawModel();
  CQxGxShaderTechnique* technique = techniqueOf(g_draw.binding);
  SetLandShaderParams(technique, static_cast<int32_t>(body.position[0]), static_cast<int32_t>(body.position[1]),
                      nullptr, nullptr);
  DrawFollowerBodySet(FollowerBodyIndex(kind, variant), allegiance);
  QxAnimContext* context = QxAnimGetContext();
  context->skin = nullptr;
  context->skeleton = nullptr;
  if (life > 0 && drawFollowerDebug != 0) {
    float screen[2];
    WorldToScreen(screen, body.position[0], body.position[1], body.position[2]);
    const int32_t player = GetPlayerNrForOwner(allegiance);
    if (netOwner == 1 || netOwner == 2)
      DrawTextF(gFrame.NormalFont, screen[0] - kDebugLabelShift, screen[1], kDebugLabelBox, kDebugLabelScale, 0,
                kDebugOwnedColour, 0, 0, 0, "O:%i, %0.1f, %i, %i, %i", player, static_cast<double>(life),
                static_cast<int32_t>(body.killedBy), balanceRow, job);
    else
      DrawTextF(gFrame.NormalFont, screen[0] - kDebugLabelShift, screen[1], kDebugLabelBox, kDebugLabelScale, 0,
                kDebugOtherColour, 0, 0, 0, "O:%i, %0.1f", player, static_cast<double>(life));
  }
  // The land's mood and influence belong to this follower only.
  if (CQxGxShaderParam* mood = TechniqueParam(technique, SHADER_PARAM_LAND_MOOD)) {
    const float neutral = 0.5f;
    SetShaderParamValues(mood, &neutral, 1);
  }
  ResetObjectInfluence(technique);
}

void FollowerAgent::DrawChampionHealthBar() {
  if (kind != KIND_CHAMPION || !(life > 0)) return;
  const float f = std::clamp(static_cast<float>(championStrength) / ChampionMaxFollowerCountForWidth, 0.0f, 1.0f);
  const float width = ChampionMinHealthBarWidth + f * (ChampionMaxHealthBarWidth - ChampionMinHealthBarWidth);
  const float height = ChampionMinHealthBarHeight + f * (ChampionMaxHealthBarHeight - ChampionMinHealthBarHeight);
  float screen[4];
  ProjectToScreen(screen, body.transform.tx, body.transform.ty, body.transform.tz + ChampionHealthBarZOffset);
  const float d = screen[2];
  if (!(d > 0)) return;  // behind the eye: no size to give it
  const float k = static_cast<float>(GetScreenWidth()) * 0.5f / d;
  const float fill = lifeReported > 0 ? std::max(life / lifeReported, 0.0f) : 0.0f;
  const float w = k * width, h = k * height, b = k * ChampionHealthBarBorder;
  DrawQuad(screen[0] - w / 2, screen[1], w, h, d, kBarFrameColour, gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0, 1);
  DrawQuad(screen[0] - (w - 2 * b) / 2, screen[1] + b, (w - 2 * b) * fill, h - 2 * b, d, kBarFillColour,
           gFrame.WhiteTexture, 0, 0, 0, 1, 1, 0, 1);
}

void FollowerAgent::DrawOverlays() {
  const float fadeIn = templeFlareFadeIn, fadeOut = templeFlareFadeOut;
  if (flareTimer < fadeIn + fadeOut) {
    const float alpha = flareTimer < fadeIn ? flareTimer / fadeIn : 1.0f - (flareTimer - fadeIn) / fadeOut;
    const float point[4] = {body.position[0], body.position[1], body.position[2] + FOLLOWER_FLARE_LIFT, 0};
    const auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    const uint32_t colour = alphaByte(alpha) | channel(templeFlareColour.z) << 16 | channel(templeFlareColour.y) << 8 |
                            channel(templeFlareColour.x);
    DrawSpriteTowardCamera(point, templeFlareSize, templeFlareSize, FOLLOWER_FLARE_TOWARD_EYE, colour, kBlendAdditive,
                           flareTexture(), 0, 0, 1, 1, nullptr, nullptr);
  }

  const char* name = nameOf(nameId);
  if (!name) return;
  float screen[4];
  ProjectToScreen(screen, body.transform.tx, body.transform.ty, body.transform.tz + FollowerNameDisplayZOffset);
  const float d = screen[2];
  // Behind the eye the projection mirrors the point onto the screen: no plate for it.
  if (!(d > 0) || !(d < FollowerNameDisplayEndFadeAt)) return;
  float alpha = 1.0f;
  if (d > FollowerNameDisplayStartFadeAt)
    alpha = 1.0f - (d - FollowerNameDisplayStartFadeAt) / (FollowerNameDisplayEndFadeAt - FollowerNameDisplayStartFadeAt);
  float scale = GetScreenScale() * FollowerNameDisplayScale;
  if (FollowerNameDisplayScales3D != 0) scale /= d;
  FontText text{0, 0, scale, 0, 0, -1, NameDisplayLength(name), name};
  const float w = gFrame.NormalFont ? gFrame.NormalFont->MeasureText(text) : 0.0f;
  const uint32_t alphaBits = alphaByte(alpha);
  DrawSpeechBubble(screen[0] - w / 2 - kNameBubblePad, screen[1] - kNameBubbleRise, w + 2 * kNameBubblePad,
                   scale * kNameBubbleLine + kNameBubbleExtra, kNameBubbleTail, static_cast<int32_t>(alphaBits >> 24));
  if (!gFrame.NormalFont) return;
  // The name is the player's or a peer's text: drawn as it stands, never read as a format.
  text.x = screen[0] - w / 2;
  text.y = screen[1];
  text.colour = alphaBits;  // black
  gFrame.NormalFont->DrawText(text);
}

// ---- the passes ----

void DrawFollowersNearFocus(float light, const VfxShaderBinding* binding) {
  FollowerDrawState& s = g_draw;
  releaseKept();
  MakeShaderBindingCurrent(binding);
  s.binding = binding;
  s.light = light;
  s.sideA = s.sideB = s.drawn = 0;
  const float fx = G ? G->cameraFocusX : 0.0f, fy = G ? G->cameraFocusY : 0.0f;
  SpatialQueryRect(PARTITION_MASK_FOLLOWERS, fx - FOLLOWER_DRAW_RANGE, fy - FOLLOWER_DRAW_RANGE,
                   fx + FOLLOWER_DRAW_RANGE, fy + FOLLOWER_DRAW_RANGE, CollectFollowersToDraw, nullptr, 1, 1);
}

void CollectFollowersToDraw(void*, void* result) {
  FollowerDrawState& s = g_draw;
  auto* head = static_cast<SpatialQueryResult*>(result);
  releaseKept();
  s.kept = head;
  if (!G) return;
  listFollowers(head);
  const CQxMat before = QxGxStatePtr ? QxGx().modelMatrix : CQxMat{};
  forEachCapped([&](uint16_t index) {
    if (FollowerAgent* agent = G->followers.At(index)) {
      agent->Draw();
      ++s.drawn;
    }
  });
  setModelMatrix(before);
}

void DrawFollowerShadows(float, const VfxShaderBinding*) {
  FollowerDrawState& s = g_draw;
  s.shadows = 0;
  if (!G) {
    releaseKept();
    return;
  }
  SpatialQueryResult* head = s.kept;
  s.kept = nullptr;
  if (head && head->previous) head->previous->next = nullptr;
  // The nodes go back one by one as they are counted, as the ring is not needed after this pass.
  listFollowers(head);
  for (SpatialQueryResult* node = head; node;) node = ReleaseSpatialQueryResult(node);
  const CQxMat before = QxGxStatePtr ? QxGx().modelMatrix : CQxMat{};
  forEachCapped([&](uint16_t index) {
    FollowerAgent* agent = G->followers.At(index);
    if (!agent || agent->releasePending) return;
    agent->body.DrawShadow();
    agent->DrawChampionHealthBar();
    ++s.shadows;
  });
  setModelMatrix(before);
}

void UpdateFollowerOverlays() {
  if (!G) return;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->DrawOverlays();
}

FollowerDrawView GetFollowerDrawView() {
  const FollowerDrawState& s = g_draw;
  int32_t kept = 0;
  ForEachQueryResult(s.kept, [&kept](SpatialQueryResult*) { ++kept; });
  return FollowerDrawView{s.sideA + s.sideB, s.sideA, s.sideB, s.drawn, s.shadows, kept};
}

// ---- the frame's passes: drawn only with a graphics module ----

void DrawFollowers() {
  SeamNote("DrawFollowers");
  if (drawingOn()) DrawFollowersNearFocus(0.0f, GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER));
}

void DrawFollowerExtras() {
  SeamNote("DrawFollowerExtras");
  if (drawingOn()) DrawFollowerShadows(0.0f, GetShaderTechniqueBinding(OBJECT_SHADER_FOLLOWER));
}

void DrawFollowerOverlays() {
  SeamNote("DrawFollowerOverlays");
  if (drawingOn()) UpdateFollowerOverlays();
}

// The flare and the name plate are drawn by the overlay pass and the debug label by the agent's
// own draw step, so these two steps of the frame have nothing of the followers' to draw.
void DrawFollowerEffects() { SeamNote("DrawFollowerEffects"); }
void DrawFollowerLabels() { SeamNote("DrawFollowerLabels"); }
