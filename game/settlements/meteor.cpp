#include "settlements/meteor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/game_log.h"
#include "frame/seam_recorder.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/landscape_queries.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/svc_render.h"
#include "frame/texture_files.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "input/camera.h"
#include "multiplayer/world_neighbours.h"
#include "population/disasters.h"
#include "qxcrt/qxcrt.h"
#include "render/sequencer.h"
#include "render/sound.h"
#include "render/vfx_script.h"
#include "util/hash.h"
#include "settlements/fire.h"
#include "settlements/god_power_models.h"
#include "settlements/god_power_queries.h"
#include "terrain/land_brushes.h"
#include "terrain/voxel_map.h"

AUTOREG(MeteorInitialDistance, 40.0f);
AUTOREG(MeteorMaxBlastDistance, 5.0f);
AUTOREG(MeteorBlastSpeed, 5.0f);
AUTOREG(MeteorBlastSizeStart, 2.0f);
AUTOREG(MeteorBlastSizeEnd, 5.0f);
AUTOREG(MeteorGeoSize, 0.6f);
AUTOREG(MeteorGeoSpinSpeed, 8.0f);
AUTOREG_VEC3(MeteorLightColourOverride, "MeteorLightColourOverride", 0.6f, 0.6f, 0.8f);
AUTOREG_VEC3(MeteorLightAmbientOverride, "MeteorLightAmbientOverride", 0.8f, 0.3f, 0.3f);
AUTOREG(MeteorLightOverride, 1.0f);
AUTOREG(MeteorFireRadius, 10.0f);
AUTOREG(MeteorHouseDestroyRadius, 2.0f);
AUTOREG(MeteorDamageMultiplier, 10.0f);
AUTOREG(MeteorCameraShakeV, 0.6f);
AUTOREG(MeteorCameraShakeH, 0.0f);
AUTOREG(MeteorChunkSinkStartBlastTime, 2.0f);
AUTOREG(MeteorChunkSinkDistance, 3.0f);
AUTOREG(MeteorLength, 15.0f);
AUTOREG(MeteorHeadRatio, 0.15f);
AUTOREG(MeteorMaxSpeed, 36.0f);
// Registered so that configuration files naming them stay valid; nothing reads them.
AUTOREG(MeteorStarSizeStart, 3.0f);
AUTOREG(MeteorStarSizeEnd, 10.0f);
AUTOREG(MeteorShelllSizeStart, 0.0f);
AUTOREG(MeteorShelllSizeEnd, 5.0f);
AUTOREG(MeteorStarScreenFacing, 1.0f);
AUTOREG(MeteorWhiteOutLength, 2.0f);
AUTOREG(MeteorWhiteOutLevel, 0.75f);

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kTerrainStep = 0.3f;
constexpr float kHighestLand = 255 * kTerrainStep;
constexpr float kLandClearance = 0.5f;  // the rock flies and slides this far above the land
constexpr float kImpactSink = 0.6f;
constexpr float kSpeedFactor = 3.0f;  // the swipe's speeds are MeteorMinSpeed..MeteorMaxSpeed times this
constexpr float kGravity = 10.0f;
constexpr float kSlideFriction = 0.9f;
constexpr float kWaterFriction = 0.8f;
constexpr float kSplashDamping = 0.3f;
constexpr float kHouseHeightReach = 0.9f;
constexpr float kModelScale = 0.01f;
constexpr float kStreakHeadV = 0.18359375f;

const char* const kImpactScript = "VFX/Scripts/GOD_MeteorImpactNew.txt";
const char* const kSparksScript = "VFX/Scripts/GOD_MeteorSparks.txt";
const char* const kSplashScript = "VFX/Scripts/GOD_MeteorSplash_Comb.txt";
const char* const kSmokeScript = "VFX/Scripts/GOD_MeteorChunkSmoke.txt";
const char* const kStreakTexture = "VFX/Textures/GOD_MeteorStreak.tga";

struct MeteorResources {
  CQxTexture* streak;
  float whiteOut;  // the white-out level, 0 none
};
MeteorResources g_meteor{};

void resetMeteors() {
  FreeTextureFile(g_meteor.streak);
  g_meteor = MeteorResources{};
}
GAME_RESET_HOOK(Meteors, resetMeteors);

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Normalised in place; a vector of no length becomes the fallback.
void normalise3(float* v, float fx, float fy, float fz) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0f)) {
    v[0] = fx, v[1] = fy, v[2] = fz;
    return;
  }
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

float landHeight(const float* p) { return GetLandHeight(p[0], p[1], 0); }

void startEffect(const char* path, const float* at) {
  const int32_t script = FindVfxScript(QxStringHash(path));
  if (script > 0) GetSequencer().StartInstance(script, at, nullptr);
}

// Each object the impact reaches is set alight; an abode right under it burns down at once.
void blastObject(const Meteor& m, PartitionEntry* e) {
  AddToFireGrid(e->type, e->owner, e->x, e->y);
  if (e->type != PARTITION_ABODE) return;
  auto* abode = static_cast<Abode*>(e->owner);
  const float dx = abode->X() - m.position[0], dy = abode->Y() - m.position[1];
  if (std::sqrt(dx * dx + dy * dy) >= MeteorHouseDestroyRadius) return;
  if (abode->building.m_state == ABODE_BURNING || m.position[2] - abode->Z() >= kHouseHeightReach) return;
  abode->StartBurnout();
}

void strike(Meteor& m) {
  const float h = landHeight(m.position) + kLandClearance;
  if (m.position[2] < h) {
    m.impact[0] = m.position[0];
    m.impact[1] = m.position[1];
    m.impact[2] = h;
  }
  m.impact[2] -= kImpactSink;
  const float k = m.speed / (kSpeedFactor * MeteorMaxSpeed);
  const auto cx = static_cast<int32_t>(m.impact[0]), cy = static_cast<int32_t>(m.impact[1]);
  const float groundBefore = GetVoxelHeight(cx, cy);
  MeteorCrater(m.impact, 3.5f * k, -4.0f * k);
  // What the player saw as a flying rock is now a sliding one, and the ground under it dug.
  LogPrint(LOG_SETTLEMENTS, "Meteor: struck at %.1f, %.1f, now sliding; the ground there from %.0f to %.0f steps",
           static_cast<double>(m.impact[0]), static_cast<double>(m.impact[1]), static_cast<double>(groundBefore),
           static_cast<double>(GetVoxelHeight(cx, cy)));
  MeteorScorch(m.impact, 2.0f * k, 5.0f);
  std::fill(m.velocity, m.velocity + 4, 0.0f);
  startEffect(kImpactScript, m.position);
  startEffect(kSparksScript, m.position);
  startEffect(kSmokeScript, m.position);
  m.blastProgress = 0.0f;
  m.state = METEOR_SLIDING;
  SoundPostEvent(SOUND_METEOR_IMPACT, m.position, 3, 5, 0);
  ForEachReleasedInCircle(PARTITION_MASK_SOLID, m.position[0], m.position[1], MeteorFireRadius,
                  [&m](PartitionEntry* e) { blastObject(m, e); });
  AddCameraShake(MeteorCameraShakeH, MeteorCameraShakeV);
}

// A frame's step can carry a fast meteor through the water surface and past the lake bed at once;
// it met the water first when, where its path crossed the surface, it was still clear of the land
// and short of its impact point. It is then put back on the surface to splash there.
bool metWaterFirst(Meteor& m, const float* before) {
  if (!(before[2] >= METEOR_WATER_Z && m.position[2] < METEOR_WATER_Z)) return false;
  const float t = (before[2] - METEOR_WATER_Z) / (before[2] - m.position[2]);
  float at[3];
  for (int i = 0; i < 3; ++i) at[i] = before[i] + (m.position[i] - before[i]) * t;
  at[2] = METEOR_WATER_Z;
  float ahead = 0.0f;
  for (int i = 0; i < 3; ++i) ahead += (m.impact[i] - at[i]) * m.velocity[i];
  if (ahead < 0.0f || at[2] < landHeight(at) + kLandClearance) return false;
  for (int i = 0; i < 3; ++i) m.position[i] = at[i];
  return true;
}

// The blast throws every follower near the rock that is not flying already.
void throwFollowers(const Meteor& m) {
  const float t = std::min(m.blastProgress / MeteorMaxBlastDistance, 1.0f);
  const float radius = 2.0f * (MeteorBlastSizeStart + (MeteorBlastSizeEnd - MeteorBlastSizeStart) * t);
  ForEachReleasedInCircle(PARTITION_MASK_FOLLOWERS, m.position[0], m.position[1], radius, [&m](PartitionEntry* e) {
    auto* body = static_cast<Follower*>(e->owner);
    if (!body->agent || body->action == ACTION_THROWN) return;
    // One standing on the rock's point is thrown straight up.
    float u[3] = {body->position[0] - m.position[0], body->position[1] - m.position[1], 0.0f};
    normalise3(u, 0.0f, 0.0f, 0.0f);
    const float r1 = static_cast<float>(qxcrt::rand()) / 32767.0f;
    const float r2 = static_cast<float>(qxcrt::rand()) / 32767.0f;
    const float e1 = 0.7f + 0.3f * r1, speed = 5.0f + 5.0f * r2;
    body->agent->Launch(u[0] * speed, u[1] * speed, e1 * speed, MeteorDamageMultiplier);
  });
}

// The fall direction of a launch at the tilt, leaning along the camera's view, and the point where
// its ray from MeteorInitialDistance out meets the land; false when it meets none (near the map's
// edge a leaning ray can start off the map).
bool aim(const float* target, float tilt, float* dir, float* hit) {
  float view[2];
  GetCameraViewDirection2D(view);
  const float a = tilt * kDegrees;
  dir[0] = view[0] * std::sin(a);
  dir[1] = view[1] * std::sin(a);
  dir[2] = -std::cos(a);
  normalise3(dir, 0.0f, 0.0f, -1.0f);
  float from[4] = {};
  for (int i = 0; i < 3; ++i) from[i] = target[i] - dir[i] * MeteorInitialDistance;
  const float ray[4] = {dir[0], dir[1], dir[2], 0.0f};
  return RaycastLandscape(from, ray, hit, -1.0f) != 0;
}

}  // namespace

bool MeteorLaunchMeetsLand(const float* target, float tilt) {
  float dir[3], hit[4];
  return G && target && finite3(target) && std::isfinite(tilt) && aim(target, tilt, dir, hit);
}

bool Meteor::Launch(const float* target, float tilt, float launchSpeed) {
  if (!G || !target || !finite3(target) || !std::isfinite(tilt) || !std::isfinite(launchSpeed)) {
    Meteors.Free(this);
    return false;
  }
  float dir[3], hit[4];
  // A ray that meets no land would leave the record with a previous meteor's contents.
  if (!aim(target, tilt, dir, hit)) {
    Meteors.Free(this);
    return false;
  }
  for (int i = 0; i < 4; ++i) impact[i] = hit[i];
  impact[2] = hit[2] + (launchSpeed / (kSpeedFactor * MeteorMaxSpeed)) * -4.0f * kTerrainStep;
  speed = launchSpeed;
  for (int i = 0; i < 3; ++i) {
    direction[i] = dir[i];
    velocity[i] = launchVelocity[i] = dir[i] * launchSpeed;
    position[i] = tail[i] = impact[i] - dir[i] * MeteorInitialDistance;
  }
  direction[3] = velocity[3] = launchVelocity[3] = position[3] = tail[3] = 0.0f;
  // A meteor falling straight down spins about any horizontal axis.
  spinAxis[0] = -dir[1], spinAxis[1] = dir[0], spinAxis[2] = spinAxis[3] = 0.0f;
  normalise3(spinAxis, 1.0f, 0.0f, 0.0f);
  spinAngle = 0.0f;
  blastProgress = 0.0f;
  state = METEOR_FLYING;
  LogPrint(LOG_SETTLEMENTS, "Meteor: flying at %.1f, %.1f, speed %.0f", static_cast<double>(target[0]),
           static_cast<double>(target[1]), static_cast<double>(launchSpeed));
  SoundPostEvent(SOUND_METEOR_LAUNCH, position, 3, 5, 0);
  AddDisaster(target[0], target[1], target[2]);
  return true;
}

bool Meteor::Update(float dt) {
  // The lighting takes four components a colour.
  const float colour[4] = {MeteorLightColourOverride.x, MeteorLightColourOverride.y, MeteorLightColourOverride.z, 1.0f};
  const float ambient[4] = {MeteorLightAmbientOverride.x, MeteorLightAmbientOverride.y, MeteorLightAmbientOverride.z,
                            1.0f};
  SetLightOverride(colour, ambient, MeteorLightOverride);
  for (int i = 0; i < 3; ++i) tail[i] += launchVelocity[i] * dt;
  if (state == METEOR_FLYING) {
    float before[3];
    for (int i = 0; i < 3; ++i) {
      before[i] = position[i];
      position[i] += velocity[i] * dt;
    }
    spinAngle += dt * MeteorGeoSpinSpeed;
    const float h = landHeight(position) + kLandClearance;
    float ahead = 0.0f;
    for (int i = 0; i < 3; ++i) ahead += (impact[i] - position[i]) * velocity[i];
    const bool reachedLand = ahead < 0.0f || position[2] < h;
    const bool splashed = reachedLand && metWaterFirst(*this, before);
    if (reachedLand && !splashed) {
      strike(*this);
    } else if (splashed || position[2] < METEOR_WATER_Z) {
      velocity[2] *= kSplashDamping;
      state = METEOR_SLIDING;
      blastProgress = 0.0f;
      startEffect(kSplashScript, position);
    }
  }
  if (state == METEOR_SLIDING) {
    velocity[0] *= kSlideFriction;
    velocity[1] *= kSlideFriction;
    if (position[2] < METEOR_WATER_Z) velocity[2] *= kWaterFriction;
    const float v = velocity[0] * velocity[0] + velocity[1] * velocity[1];
    if (v > 0.01f) {
      MeteorCrater(position, 1.0f, 0.0f);
      MeteorScorch(position, 2.0f, 1.0f);
    } else if (v < 0.0001f) {
      state = METEOR_SETTLED;
      LogPrint(LOG_SETTLEMENTS, "Meteor: settled at %.1f, %.1f", static_cast<double>(position[0]),
               static_cast<double>(position[1]));
    }
  }
  if (state == METEOR_FLYING) return false;
  for (int i = 0; i < 3; ++i) position[i] += velocity[i] * dt;
  const float d = position[2] - (landHeight(position) + kLandClearance);
  velocity[2] = d <= 0.0f ? 0.0f : velocity[2] - kGravity * dt;
  throwFollowers(*this);
  blastProgress += dt * MeteorBlastSpeed;
  return blastProgress > MeteorMaxBlastDistance && d < 0.001f && state == METEOR_SETTLED;
}

void MeteorCrater(const float* point, float radius, float depth) {
  if (point) CarveCrater(point[0], point[1], point[2], radius, depth);
}

void MeteorScorch(const float* point, float radius, float value) {
  if (point) ClearCraterArea(point[0], point[1], radius, value);
}

bool LaunchMeteorFromEvent(float x, float y, float z, float tilt, float speed) {
  if (!G || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(tilt) ||
      !std::isfinite(speed))
    return false;
  // The other player's swipe is held to what one here can throw: the crater grows with the speed.
  // The map's last two cells have no far corner for the ray to meet land on.
  constexpr float lo = 0.0f, hi = static_cast<float>(MAP_CELL_SIDE) - 3.0f;
  // The height is the land's under the target, which a byte of terrain steps holds: a ray from
  // far above or below it would walk the whole way step by step.
  const float target[4] = {std::clamp(x, lo, hi), std::clamp(y, lo, hi), std::clamp(z, 0.0f, kHighestLand), 0.0f};
  tilt = std::clamp(tilt, -METEOR_MAX_TILT, METEOR_MAX_TILT);
  // A meteor without speed would hang in the sky and hold its record for good.
  if (!(speed > 0.0f)) return false;
  speed = std::min(speed, kSpeedFactor * MeteorMaxSpeed);
  Meteor* m = Meteors.Allocate();
  return m && m->Launch(target, tilt, speed);
}

void LaunchMeteor(float x, float y, float z, float angle, float valueF) {
  int32_t scripted = 0;
  if (!SeamOverride("LaunchMeteor", &scripted, x, y, z, angle, valueF)) LaunchMeteorFromEvent(x, y, z, angle, valueF);
}

void LoadMeteorResources() {
  int32_t scripted = 0;
  if (SeamOverride("LoadMeteorResources", &scripted)) return;
  for (const char* script : {kImpactScript, kSparksScript, kSplashScript, kSmokeScript}) LoadVfxScript(script);
  FreeTextureFile(g_meteor.streak);
  g_meteor.streak = LoadTextureFile(kStreakTexture);
}

void SetMeteorWhiteOut(float level) { g_meteor.whiteOut = std::isfinite(level) ? level : 0.0f; }

// ---- the frame's per-meteor steps ----

bool MeteorStep(Meteor* meteor, float seconds) {
  bool scripted = false;
  if (SeamOverride("MeteorStep", &scripted, seconds)) return scripted;
  return !meteor || meteor->Update(seconds);
}
void MeteorDraw(Meteor* meteor) {
  int32_t scripted = 0;
  if (!SeamOverride("MeteorDraw", &scripted) && meteor) meteor->Draw();
}
void DrawMeteorMarker(Meteor* meteor) {
  int32_t scripted = 0;
  if (!SeamOverride("DrawMeteorMarker", &scripted) && meteor) meteor->DrawStreak();
}
void DrawMeteorFlash() {
  int32_t scripted = 0;
  if (!SeamOverride("DrawMeteorFlash", &scripted)) DrawMeteorWhiteOut();
}

// ---- drawing ----

namespace {
bool drawingOn() { return QxGxStarted() && QxGx().hardware; }
}  // namespace

void Meteor::Draw() {
  if (state == METEOR_FLYING || !drawingOn() || !gResourceClassLink || !gResourceClassLink->renderModel) return;
  CQxResource* model = GodPowerModel(METEOR_ROCK_MODEL);
  if (!model) return;
  const float r = blastProgress / MeteorMaxBlastDistance;
  const float s = MeteorChunkSinkStartBlastTime / MeteorMaxBlastDistance;
  const float sink = s < r ? ((r - s) / (MeteorMaxBlastDistance - s)) * MeteorChunkSinkDistance : 0.0f;
  float at[3] = {};
  for (int i = 0; i < 2; ++i) at[i] = impact[i] + (position[i] - impact[i]) * r * 0.02f;
  at[2] = GetLandHeight(at[0], at[1], 0) - sink;
  CQxMat matrix{};
  matrix.SetAxisAngle(spinAxis[0], spinAxis[1], spinAxis[2], spinAngle);
  for (float& e : matrix.m) e *= MeteorGeoSize * kModelScale;
  matrix.tx = at[0], matrix.ty = at[1], matrix.tz = at[2];
  const float light = std::max(1.0f - r, 0.0f);
  float rotation[9];
  for (int i = 0; i < 9; ++i) rotation[i] = matrix.m[i] * light;
  SetObjectLightFromMatrix(rotation);
  QxGxSetModelMatrix(matrix);
  gResourceClassLink->renderModel(model);
}

void Meteor::DrawStreak() {
  if (!drawingOn()) return;
  float head[3], mid[3], view[3], side[3];
  for (int i = 0; i < 3; ++i) {
    head[i] = tail[i] - direction[i] * MeteorLength;
    mid[i] = 0.5f * (head[i] + tail[i]);
    view[i] = mid[i] - G->cameraPosition[i];
  }
  normalise3(view, 0.0f, 0.0f, -1.0f);
  side[0] = view[1] * direction[2] - view[2] * direction[1];
  side[1] = view[2] * direction[0] - view[0] * direction[2];
  side[2] = view[0] * direction[1] - view[1] * direction[0];
  normalise3(side, 1.0f, 0.0f, 0.0f);
  float joint[3];
  for (int i = 0; i < 3; ++i) joint[i] = head[i] + (tail[i] - head[i]) * (1.0f - MeteorHeadRatio);
  const float* centres[3] = {head, joint, tail};
  float positions[18];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      positions[k * 6 + i] = centres[k][i] + side[i];
      positions[k * 6 + 3 + i] = centres[k][i] - side[i];
    }
  const float uvs[12] = {0, 1, 1, 1, 0, kStreakHeadV, 1, kStreakHeadV, 0, 0, 1, 0};
  const uint32_t colours[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  DrawWorldTriangles(positions, uvs, colours, 6, WORLD_BLEND_ALPHA, g_meteor.streak);
}

void DrawMeteorWhiteOut() {
  const float level = g_meteor.whiteOut;
  g_meteor.whiteOut = 0.0f;
  if (!(level > 0.0f) || !drawingOn()) return;
  const auto grey = static_cast<uint32_t>(std::clamp(level * 255.0f * MeteorWhiteOutLevel, 0.0f, 255.0f));
  const uint32_t colour = 0xFF000000u | grey << 16 | grey << 8 | grey;
  DrawQuad(0.0f, 0.0f, static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()), 0.0f, colour,
           nullptr, QUAD_FLAG_ADDITIVE, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}
