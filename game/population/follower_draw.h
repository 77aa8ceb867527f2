// Drawing the followers: the model pass over the agents near the camera focus, the shadow pass
// over the same followers (blob shadows and champions' health bars), and the overlay pass over
// every agent (a speed temple's flare, the name plate). The agent's own steps (FollowerAgent::Draw,
// DrawChampionHealthBar, DrawOverlays) and the body's (Follower::DrawModel, DrawShadow) live in
// follower_draw.cpp as well.
//
// Only the followers of agents inside the 48 x 48 square around the camera focus are drawn, at most
// 300 a frame, shared between the two sides by their share of the followers seen. The model pass
// keeps its query's result ring for the shadow pass, which hands the nodes back; a ring whose
// shadow pass never ran is handed back before the next query, so the result nodes cannot drain.
// Blob shadows are not drawn over water; champions float without tools and workers carry theirs.
//
// Drawing changes nothing the simulation reads: a dead body's sinking is cosmetic, and only while
// it is drawn. Names are
// shown as plain text, cut to NAME_DISPLAY_MAX_CHARS (settlements/building_display.h), never used as a format.
//
// The frame's passes (DrawFollowers, DrawFollowerExtras, DrawFollowerOverlays) draw only with a
// graphics module; headless they do nothing.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/tunables.h"

struct FollowerAgent;
struct VfxShaderBinding;

constexpr int32_t FOLLOWER_DRAW_CAP = 300;        // followers drawn a frame at most
constexpr float FOLLOWER_DRAW_RANGE = 24.0f;      // half-side of the square around the focus
constexpr float FOLLOWER_FLARE_LIFT = 0.3f;       // the flare above the body's position
constexpr float FOLLOWER_FLARE_TOWARD_EYE = 0.5f;
constexpr float FOLLOWER_SHADOW_LIFT = 0.01f;     // the shadow above the land level

// Tunables of the overlays and the passes.
extern float ChampionMaxFollowerCountForWidth;
extern float ChampionMaxHealthBarWidth, ChampionMinHealthBarWidth;
extern float ChampionMaxHealthBarHeight, ChampionMinHealthBarHeight;
extern float ChampionHealthBarBorder;
extern float ChampionHealthBarZOffset;
extern float drawFollowerDebug;
extern float FollowerNameDisplayZOffset;
extern float FollowerNameDisplayScale;
extern float FollowerNameDisplayScales3D;
extern float FollowerNameDisplayStartFadeAt, FollowerNameDisplayEndFadeAt;
extern float templeFlareFadeIn, templeFlareFadeOut;
extern AutoRegVec3 templeFlareColour;
extern float templeFlareSize;
extern float BuryDistance;
extern float ChampionZOffset;

// The screen height / 1280: the scale of on-screen labels.
float GetScreenScale();

// ---- the passes ----
// Makes the binding's technique current when it differs from the last one, keeps the light value
// and queries the followers near the focus; CollectFollowersToDraw draws them.
void DrawFollowersNearFocus(float light, const VfxShaderBinding* binding);
// The query's callback (user, first result): keeps the ring, counts and lists, draws under the cap.
void CollectFollowersToDraw(void* user, void* result);
// Shadows and health bars of the kept followers; the ring goes back to the partition.
void DrawFollowerShadows(float light, const VfxShaderBinding* binding);
// Every active agent's overlays, in pool order.
void UpdateFollowerOverlays();

// The positions of a list of A followers of side 0 followed by B of side 1 that the cap draws:
// [0, first) and [A, A + second). Nothing for an empty list.
struct FollowerDrawCap {
  int32_t first;
  int32_t second;
};
FollowerDrawCap ComputeFollowerDrawCap(int32_t sideA, int32_t sideB);

// ---- state a test reads ----
struct FollowerDrawView {
  int32_t listed;      // bodies with an animation player the last pass listed
  int32_t sideA, sideB;
  int32_t drawn;       // agents the model pass drew
  int32_t shadows;     // shadows the shadow pass drew
  int32_t keptResults; // result nodes kept for the shadow pass
};
FollowerDrawView GetFollowerDrawView();
