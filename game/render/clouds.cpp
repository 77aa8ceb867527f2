#include "render/clouds.h"

#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_loop_services.h"
#include "frame/game_reset.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/resource_tables.h"
#include "frame/texture_files.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"

AUTOREG(CloudSpeedMin, 0.1f);
AUTOREG(CloudSpeedMax, 0.4f);
AUTOREG(CloudWidthMin, 0.2f);
AUTOREG(CloudWidthMax, 0.4f);
AUTOREG(CloudHeightMin, 0.1f);
AUTOREG(CloudHeightMax, 0.25f);
AUTOREG(CloudPosYMin, -1.0f);
AUTOREG(CloudPosYMax, 2.5f);
AUTOREG(CloudPosZMin, 0.2f);
AUTOREG(CloudPosZMax, 3.5f);
AUTOREG(CloudInitRnd, 10.0f);
AUTOREG(CloudScale, 30.0f);
AUTOREG(CloudDirectionMask, 0.0f);
AUTOREG(CloudMaxInstances, 32.0f);
AUTOREG(CloudXClip, 3.0f);
AUTOREG(CloudYPassThreshold, 0.2f);
AUTOREG(CloudFrontRaise, 1.0f);

namespace {

struct CloudState {
  Cloud clouds[CLOUD_COUNT];
  bool placed;
  bool texturesLoaded;
  CQxTexture* colourLut;
  CQxTexture* mask;
  int32_t drawnLastPass[2];
};
CloudState g_clouds{};

void resetClouds() {
  FreeTextureFile(g_clouds.colourLut);
  FreeTextureFile(g_clouds.mask);
  g_clouds = CloudState{};
}
GAME_RESET_HOOK(Clouds, resetClouds);

float randomFraction() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }
float between(float low, float high) { return low + (high - low) * randomFraction(); }

int32_t cloudsInUse() {
  const float n = CloudMaxInstances;
  if (!(n >= 1)) return 0;
  return n >= CLOUD_COUNT ? CLOUD_COUNT : static_cast<int32_t>(n);
}

void setCloudValue(int32_t index, float value) {
  const ShaderTechniqueRef* cloud = gTerrainTechniques.cloud;
  if (cloud) SetShaderParamValues(cloud->params[index], &value, 1);
}

}  // namespace

void Cloud::Respawn(bool spread) {
  speed = between(CloudSpeedMin, CloudSpeedMax);
  track = -CloudXClip;
  float direction = CloudDirectionMask;
  if (direction == 0) direction = (qxcrt::rand() >> 14) & 1 ? 1.0f : -1.0f;
  if (direction < 0) {
    // The cloud starts at the other end and drifts back.
    speed = -speed;
    track = CloudXClip;
  }
  row = between(CloudPosYMin, CloudPosYMax);
  height = between(CloudPosZMin, CloudPosZMax);
  width = between(CloudWidthMin, CloudWidthMax);
  extent = between(CloudHeightMin, CloudHeightMax);
  if (spread) track += CloudInitRnd * randomFraction() * speed;
  phase = randomFraction();
}

bool Cloud::InPass(int32_t pass) const {
  if (pass == 0) return row >= CloudYPassThreshold;
  if (pass == 1) return row < CloudYPassThreshold;
  return true;
}

void Cloud::Position(int32_t pass, float* out) const {
  const float s = CloudScale;
  const float* r = gCameraView.right;
  const float fx = G ? G->cameraFocusX : 0.0f;
  const float fy = G ? G->cameraFocusY : 0.0f;
  // Clouds keep their height above the map's zero level, not above the focus.
  out[0] = fx + r[0] * track * s - r[1] * row * s;
  out[1] = fy + r[1] * track * s + r[0] * row * s;
  out[2] = r[2] * track * s + height * s;
  out[3] = 0;
  if (pass == 1) out[2] += CloudFrontRaise;
}

void Cloud::Draw(int32_t pass) {
  if (!InPass(pass)) return;
  setCloudValue(SHADER_PARAM_CLOUD_SPEED, speed);
  setCloudValue(SHADER_PARAM_RANDOM_OFFSET, phase);
  if (pass == 0 || pass == 1) ++g_clouds.drawnLastPass[pass];
  if (!QxGxStatePtr) return;
  float centre[4];
  Position(pass, centre);
  MakeTechniqueCurrent(gTerrainTechniques.cloud);
  DrawSpriteTowardCamera(centre, width * CloudScale, extent * CloudScale, 0.0f, CLOUD_COLOUR, WORLD_BLEND_ALPHA,
                         g_clouds.mask, 0, 0, 1, 1, nullptr, g_clouds.colourLut);
}

void InitClouds() {
  for (Cloud& c : g_clouds.clouds) c.Respawn(true);
  g_clouds.placed = true;
}

void UpdateAndDrawClouds(float seconds, int32_t pass) {
  const int32_t n = cloudsInUse();
  if (!g_clouds.texturesLoaded) {
    g_clouds.texturesLoaded = true;
    g_clouds.colourLut = LoadTextureFile(CLOUD_COLOUR_LUT);
    g_clouds.mask = LoadTextureFile(CLOUD_MASK);
  }
  if (!g_clouds.placed) InitClouds();
  setCloudValue(SHADER_PARAM_ALPHA, 1.0f);
  setCloudValue(SHADER_PARAM_TIME_OF_DAY, GetDayFraction());
  setCloudValue(SHADER_PARAM_TIME, GetGameTime());
  if (pass == 0 || pass == 1) g_clouds.drawnLastPass[pass] = 0;
  if (pass == 0) {
    if (n < 1) {
      SetBlendMode(0, 0);
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      Cloud& c = g_clouds.clouds[i];
      c.track += c.speed * seconds;
      if (c.track > CloudXClip || c.track < -CloudXClip) c.Respawn(false);
    }
  }
  for (int32_t i = 0; i < n; ++i) g_clouds.clouds[i].Draw(pass);
  SetBlendMode(0, 0);
}

void DrawCloudLayer(float frameSeconds, int32_t pass) { UpdateAndDrawClouds(frameSeconds, pass); }

Cloud* GetClouds() { return g_clouds.clouds; }

CloudView GetCloudView() {
  return CloudView{g_clouds.placed, g_clouds.texturesLoaded, {g_clouds.drawnLastPass[0], g_clouds.drawnLastPass[1]}};
}
