/*
 * Moves a fixed array of clouds along their tracks and draws them as sprites turned to the camera,
 * with all state in one static record. MoveClouds loads the pictures, places the clouds if nothing
 * has yet, and in pass 0 advances them; DrawClouds then sets the values the clouds share and lets
 * each one add its own before its sprite. The random draws all happen in Respawn, so reordering
 * its statements changes the sky a seed gives.
 */
#include "render/clouds.h"

#include <algorithm>
#include <cmath>

#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/terrain_techniques.h"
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
  float* skyRamp;  // RGB of each texel across the colour ramp
  int32_t skyRampWidth;
  CQxTexture* mask;
  int32_t drawnLastPass[2];
};
CloudState g_clouds{};

// The ramp and the mask are freed first, because overwriting the record loses their pointers. Both
// flags fall back to false, so the next MoveClouds loads and places again.
void resetClouds() {
  qxcrt::free(g_clouds.skyRamp);
  FreeTextureFile(g_clouds.mask);
  g_clouds = CloudState{};
}
GAME_RESET_HOOK(Clouds, resetClouds);

float randomFraction() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }
float between(float low, float high) { return low + (high - low) * randomFraction(); }

// The negated test also turns a NaN into 0, and the upper bound is checked before the cast, so the
// conversion stays in range: 12.7 gives 12.
int32_t cloudsInUse() {
  const float n = CloudMaxInstances;
  if (!(n >= 1)) return 0;
  return n >= CLOUD_COUNT ? CLOUD_COUNT : static_cast<int32_t>(n);
}

void setCloudValues(int32_t index, const float* values, int32_t count) {
  const ShaderTechniqueRef* cloud = gTerrainTechniques.cloud;
  if (cloud) SetShaderParamValues(cloud->params[index], values, count);
}
void setCloudValue(int32_t index, float value) { setCloudValues(index, &value, 1); }

// The ramp picture's texels across its middle (the two middle rows averaged, where a lookup at
// half the height falls). A picture that does not read gives one white texel, as its texture would.
void readSkyRamp() {
  int width = 0, height = 0;
  uint32_t* colours = ReadImageColours(CLOUD_COLOUR_LUT, &width, &height);
  if (!colours) width = height = 1;
  auto* rgb = static_cast<float*>(qxcrt::malloc(sizeof(float) * 3 * static_cast<size_t>(width)));
  if (rgb) {
    const uint32_t white = 0xFFFFFFFFu;
    // A height of 64 averages rows 31 and 32; a height of 5 takes row 2 twice. Without a picture
    // the width is 1, so only index 0 of the lone white texel is read.
    const uint32_t* rows[2] = {colours ? colours + static_cast<size_t>((height - 1) / 2) * width : &white,
                               colours ? colours + static_cast<size_t>(height / 2) * width : &white};
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[3 * x + c] = static_cast<float>(((rows[0][x] >> (8 * c)) & 0xFF) + ((rows[1][x] >> (8 * c)) & 0xFF)) / 510.0f;
    g_clouds.skyRamp = rgb;
    g_clouds.skyRampWidth = width;
  }
  qxcrt::free(colours);
}

// White is filled in first because the sampler writes three floats, leaving alpha at 1, and
// without a ramp the tint stays white.
void setSkyTint() {
  float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (g_clouds.skyRamp) SampleColourRamp(g_clouds.skyRamp, g_clouds.skyRampWidth, GetDayFraction(), tint);
  setCloudValues(SHADER_PARAM_TINT, tint, 4);
}

}  // namespace

void Cloud::Respawn(bool spread) {
  speed = between(CloudSpeedMin, CloudSpeedMax);
  track = -CloudXClip;
  float direction = CloudDirectionMask;
  // Only a zero mask draws a random here, so changing the mask shifts every later draw.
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
  // The signed speed carries the offset inward from either end: at speed 0.4, a fraction of 0.5
  // and CloudInitRnd 10, the track goes from -3 to -1.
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
  // Added after scaling, so the raise is in map units.
  if (pass == 1) out[2] += CloudFrontRaise;
}

void Cloud::Draw(int32_t pass) {
  if (!InPass(pass)) return;
  setCloudValue(SHADER_PARAM_CLOUD_SPEED, speed);
  setCloudValue(SHADER_PARAM_RANDOM_OFFSET, phase);
  // Counted before the display check, so the counts hold without one; the guard keeps other pass
  // values out of the two-entry array.
  if (pass == 0 || pass == 1) ++g_clouds.drawnLastPass[pass];
  if (!QxGxStatePtr) return;
  float centre[4];
  Position(pass, centre);
  MakeTechniqueCurrent(gTerrainTechniques.cloud);
  DrawSpriteTowardCamera(centre, width * CloudScale, extent * CloudScale, 0.0f, CLOUD_COLOUR, WORLD_BLEND_ALPHA,
                         g_clouds.mask, 0, 0, 1, 1, nullptr, nullptr);
}

void InitClouds() {
  for (Cloud& c : g_clouds.clouds) c.Respawn(true);
  g_clouds.placed = true;
}

void MoveClouds(float seconds, int32_t pass) {
  if (!g_clouds.texturesLoaded) {
    // Set before loading, so a picture that fails is not tried again each frame.
    g_clouds.texturesLoaded = true;
    readSkyRamp();
    g_clouds.mask = LoadTextureFile(CLOUD_MASK);
  }
  if (!g_clouds.placed) InitClouds();
  if (pass != 0) return;
  const int32_t n = cloudsInUse();
  for (int32_t i = 0; i < n; ++i) {
    Cloud& c = g_clouds.clouds[i];
    c.track += c.speed * seconds;
    // The strict comparison leaves a cloud exactly at its starting end alone when a step lasts
    // zero seconds.
    if (c.track > CloudXClip || c.track < -CloudXClip) c.Respawn(false);
  }
}

void DrawClouds(int32_t pass) {
  const int32_t n = cloudsInUse();
  setCloudValue(SHADER_PARAM_ALPHA, 1.0f);
  setCloudValue(SHADER_PARAM_TIME_OF_DAY, GetDayFraction());
  setSkyTint();
  setCloudValue(SHADER_PARAM_TIME, GetGameTime());
  if (pass == 0 || pass == 1) g_clouds.drawnLastPass[pass] = 0;
  for (int32_t i = 0; i < n; ++i) g_clouds.clouds[i].Draw(pass);
  SetBlendMode(0, 0);
}

void UpdateAndDrawClouds(float seconds, int32_t pass) {
  MoveClouds(seconds, pass);
  DrawClouds(pass);
}

void DrawCloudLayer(float frameSeconds, int32_t pass) { UpdateAndDrawClouds(frameSeconds, pass); }

void SampleColourRamp(const float* rgb, int32_t width, float t, float* out) {
  if (!rgb || width <= 0) return;
  // clamp would let a NaN through to the integer casts below.
  const float u = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  // Texel centres lie at halves: with width 4, t = 0.5 gives x = 1.5, an even mix of texels 1 and
  // 2.
  const float x = u * static_cast<float>(width) - 0.5f;
  const float left = std::floor(x);
  const float f = x - left;
  // The remainder of a negative index is negative, hence the added width. With width 4, t = 0 and
  // t = 1 both mix texels 3 and 0 evenly, so the day's ends meet without a jump.
  const auto wrap = [width](int32_t i) { return ((i % width) + width) % width; };
  const float* a = rgb + 3 * wrap(static_cast<int32_t>(left));
  const float* b = rgb + 3 * wrap(static_cast<int32_t>(left) + 1);
  for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
}

// This is the live array, so writes through it change what the next pass draws.
Cloud* GetClouds() { return g_clouds.clouds; }

CloudView GetCloudView() {
  return CloudView{g_clouds.placed, g_clouds.texturesLoaded, {g_clouds.drawnLastPass[0], g_clouds.drawnLastPass[1]}};
}
