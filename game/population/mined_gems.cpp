#include "population/mined_gems.h"

#include <cfloat>
#include <cmath>

#include "anim/anim.h"
#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/resource_classes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/world_tunables.h"
#include "gx/gx.h"
#include "render/object_render.h"
#include "render/shader_binding.h"
#include "util/geometry.h"

namespace {

// Model units to map units.
constexpr float kModelScale = 0.003f;
// The gem among the follower scene's models.
constexpr int32_t kGemSceneModel = 1;

bool drawingOn() { return QxGxStarted() && QxGx().hardware; }

float landHeight(const WorldGem& gem) { return GetLandHeight(gem.x, gem.y, 0); }

// A 3 x 3 rotation about one axis (0 x, 1 y, 2 z), rows as CQxMat keeps them.
void axisRotation(int axis, float angle, float* out) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1.0f : 0.0f;
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  out[a * 3 + a] = c;
  out[a * 3 + b] = s;
  out[b * 3 + a] = -s;
  out[b * 3 + b] = c;
}

void multiply(const float* l, const float* r, float* out) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      out[row * 3 + col] = l[row * 3] * r[col] + l[row * 3 + 1] * r[3 + col] + l[row * 3 + 2] * r[6 + col];
}

void drawGem(const WorldGem& gem, const float* rotation, float scale) {
  CQxResource* model = GetObjectSceneModel(kGemSceneModel);
  if (!model || !gResourceClassLink || !gResourceClassLink->renderModel) return;
  CQxMat m{};
  for (int i = 0; i < 9; ++i) m.m[i] = rotation[i] * scale * kModelScale;
  m.tx = gem.x;
  m.ty = gem.y;
  m.tz = gem.z;
  QxGxSetModelMatrix(m);
  QxAnimGetContext()->skeleton = nullptr;
  QxAnimGetContext()->skin = nullptr;
  gResourceClassLink->renderModel(model);
}

// One slot's frame; the rotation and scale it is drawn with go to the outputs. False when the
// slot holds nothing to draw.
bool stepGem(WorldGem& gem, float dt, float now, float* rotation, float* scale) {
  // Only a damaged save holds a NaN timer or an unknown state: the slot is given back rather than
  // kept forever.
  if (gem.state != WORLD_GEM_EMPTY && std::isnan(gem.timer)) gem.state = 0xFF;
  switch (gem.state) {
    case WORLD_GEM_LYING:
      gem.z = landHeight(gem) + MINED_GEM_LIFT;
      axisRotation(2, now * GEM_ROTATE_RATE, rotation);
      *scale = 1.0f;
      // The timer starts at the largest float: a lying gem waits for its click.
      gem.timer -= dt;
      if (gem.timer <= 0) gem.state = WORLD_GEM_EMPTY;
      return true;
    case WORLD_GEM_COLLECTED: {
      gem.z += GEM_CLICK_Z_MOVE_RATE * dt;
      float x[9], y[9], z[9], xy[9];
      axisRotation(0, now * GEM_CLICK_ROTATE_RATE_X, x);
      axisRotation(1, now * GEM_CLICK_ROTATE_RATE_Y, y);
      axisRotation(2, now * GEM_CLICK_ROTATE_RATE_Z, z);
      multiply(x, y, xy);
      multiply(xy, z, rotation);
      *scale = (GEM_CLICK_TIME_DISSAPEAR - gem.timer) / GEM_CLICK_TIME_DISSAPEAR;
      gem.timer += dt;
      if (gem.timer >= GEM_CLICK_TIME_DISSAPEAR) gem.state = WORLD_GEM_EMPTY;
      return true;
    }
    case WORLD_GEM_PLACED: {
      const float top = landHeight(gem) + MINED_GEM_LIFT;
      gem.z = std::fmin(gem.z + MINED_GEM_RISE_PER_FRAME, top);
      axisRotation(2, now, rotation);
      *scale = gem.timer / GEM_TIME_TO_APPEAR;
      gem.timer += dt;
      if (gem.timer >= GEM_TIME_TO_APPEAR) {
        gem.state = WORLD_GEM_LYING;
        gem.timer = FLT_MAX;
      }
      return true;
    }
    case WORLD_GEM_EMPTY: return false;
    default:
      gem = WorldGem{};
      return false;
  }
}

}  // namespace

bool SpawnMinedGem(float x, float y, float z) {
  bool scripted = false;
  if (SeamOverride("SpawnMinedGem", &scripted, x, y, z)) return scripted;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  WorldGem* gems = GetWorldGems();
  WorldGem* free = nullptr;
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) {
    WorldGem& gem = gems[i];
    if (gem.state == WORLD_GEM_EMPTY) {
      if (!free) free = &gem;
      continue;
    }
    const float dx = gem.x - x, dy = gem.y - y;
    if (dx * dx + dy * dy <= MINED_GEM_SPACING_SQUARED) return false;
  }
  if (!free) return false;
  *free = WorldGem{};
  free->x = x;
  free->y = y;
  free->z = GetLandHeight(x, y, 0) - MINED_GEM_SINK;
  free->timer = 0;
  free->state = WORLD_GEM_PLACED;
  return true;
}

void UpdateMinedGems(float dt, const VfxShaderBinding* binding) {
  SeamNote("UpdateMinedGems", dt);
  const bool drawing = drawingOn();
  if (drawing) {
    MakeShaderBindingCurrent(binding);
    SetLightAngle(0);
    SetShaderAlpha(1.0f, nullptr);
  }
  const float now = GetGameTime();
  WorldGem* gems = GetWorldGems();
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) {
    WorldGem& gem = gems[i];
    float rotation[9];
    float scale = 0;
    if (drawing && gem.state != WORLD_GEM_EMPTY)
      SetLandShaderParams(nullptr, static_cast<int32_t>(gem.x), static_cast<int32_t>(gem.y), nullptr, nullptr);
    // A slot freed by its step still holds the gem's last pose, which is drawn this frame.
    if (stepGem(gem, dt, now, rotation, &scale) && drawing) drawGem(gem, rotation, scale);
  }
}

int32_t CountMinedGems() {
  int32_t n = 0;
  const WorldGem* gems = GetWorldGems();
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) n += gems[i].state != WORLD_GEM_EMPTY ? 1 : 0;
  return n;
}
