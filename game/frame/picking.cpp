#include "frame/picking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/svc_graphics.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "gx/gx.h"
#include "qxcrt/qxcrt.h"
#include "terrain/land_geometry.h"
#include "terrain/voxel_map.h"

AUTOREG_NAMED(FindStepIterationsSwitch, "FIND_STEP_ITERATIONS_SWITCH", 8.0f);
AUTOREG_NAMED(FindStepIterationsTotal, "FIND_STEP_ITERATIONS_TOTAL", 50.0f);
AUTOREG_NAMED(MaxStepFindDist, "MAX_STEP_FIND_DIST", 3.0f);
AUTOREG_NAMED(FindStepMaxDist, "FIND_STEP_MAX_DIST", 1.5f);
AUTOREG(RaycastVertexResolution, 0.05f);
AUTOREG(RaycastVertMaxDist, 200.0f);

CameraView gCameraView{};

namespace {

constexpr float kLevelsPerUnit = 3.33333333f;
constexpr float kNearZLimit = 1.0f;
constexpr float kTriangleEpsilon = 1e-6f;
constexpr float kStepStart = 0.1f;
constexpr float kStepDifference = 0.01f;

void resetCameraView() { gCameraView = CameraView{}; }
GAME_RESET_HOOK(CameraView, resetCameraView);

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
void sub3(const float* a, const float* b, float* out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

// The kept projection for the view: screen = viewport centre + perspMul x (view x, view y) / view
// depth, through the record's own viewport scale, so that ProjectToScreen is the inverse of
// ScreenRay. The record's viewport follows the screen's size first: a window of another size than
// the record's start would otherwise see its picks and its labels at different places.
void fillKeptProjection() {
  QxGxStateRecord& s = GameGxView;
  const int32_t width = GetScreenWidth(), height = GetScreenHeight();
  if (width > 0 && height > 0) {
    s.surfaceWidth = static_cast<uint32_t>(width);
    s.surfaceHeight = static_cast<uint32_t>(height);
    s.viewportScale[0] = width * 8;
    s.viewportScale[1] = -height * 8;
    s.viewportOffset[0] = width * 4;
    s.viewportOffset[1] = height * 4;
  }
  if (s.viewportScale[0] == 0 || s.viewportScale[1] == 0) return;
  const CameraView& c = gCameraView;
  const float kx = 16.0f * c.perspMul / static_cast<float>(s.viewportScale[0]);
  const float ky = 16.0f * c.perspMul / static_cast<float>(s.viewportScale[1]);
  for (int i = 0; i < 3; ++i) {
    s.viewProjection[i][0] = c.right[i] * kx;
    s.viewProjection[i][1] = c.up[i] * ky;
    s.viewProjection[i][2] = c.forward[i];
  }
  s.viewProjection[3][0] = -dot3(c.eye, c.right) * kx;
  s.viewProjection[3][1] = -dot3(c.eye, c.up) * ky;
  s.viewProjection[3][2] = -dot3(c.eye, c.forward);
}

// Columns off the map hold no land; reading them would wrap onto the map's other side.
float cornerHeight(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= VOXEL_MAP_SIDE || y >= VOXEL_MAP_SIDE) return 0.0f;
  return GetVoxelHeight(x, y);
}

bool onMap(int32_t cx, int32_t cy) { return cx >= 0 && cy >= 0 && cx < VOXEL_MAP_SIDE && cy < VOXEL_MAP_SIDE; }

// A whole number of levels from a float that may be far outside any level (or not a number).
int32_t levelOf(double value) { return static_cast<int32_t>(std::clamp(value, -1.0e6, 1.0e6)); }

}  // namespace

// ---- the camera's view ----

void SetCameraView(const float* eye, const float* focus, const float* up, float perspMul, float nearZ, float farZ) {
  CameraView& c = gCameraView;
  std::memcpy(c.eye, eye, sizeof c.eye);
  std::memcpy(c.focus, focus, sizeof c.focus);
  const CQxVec3 from{eye[0], eye[1], eye[2]};
  const CQxVec3 to{focus[0], focus[1], focus[2]};
  const CQxVec3 upHint{up[0], up[1], up[2]};
  SetLookRotation(c.view.m, &from, &to, &upHint);
  c.view.tx = eye[0];
  c.view.ty = eye[1];
  c.view.tz = eye[2];
  for (int i = 0; i < 3; ++i) {
    c.right[i] = c.view.m[i];
    c.up[i] = c.view.m[3 + i];
    c.forward[i] = c.view.m[6 + i];
  }
  c.right[3] = c.up[3] = c.forward[3] = 0.0f;
  c.perspMul = perspMul;
  c.farZ = farZ;
  c.nearZ = std::min(nearZ, kNearZLimit);
  if (QxGxStatePtr) {
    QxGxSetViewMatrix(c.view);
    QxGxSetPerspMul(c.perspMul);
    QxGxSetFarZNearZ(c.farZ, c.nearZ);
  }
  fillKeptProjection();
}

float GetVerticalFov() {
  return 2.0f * std::atan((static_cast<float>(GetScreenHeight()) * 0.5f) / gCameraView.perspMul);
}

int32_t GetScreenWidth() { return static_cast<int32_t>(gFrame.ScreenWidth); }
int32_t GetScreenHeight() { return static_cast<int32_t>(gFrame.ScreenHeight); }

// ---- screen rays ----

// The surface size is the one the frame read from the graphics module at its start; pointer events
// arrive during the frame's yield, after it.
void ScreenToNormalised(const float* screen, float* out) {
  const int32_t w = static_cast<int32_t>(gFrame.ScreenWidth);
  const int32_t h = static_cast<int32_t>(gFrame.ScreenHeight);
  out[0] = (screen[0] - static_cast<float>(w / 2)) / (static_cast<float>(w) * 0.5f);
  out[1] = (screen[1] - static_cast<float>(h / 2)) / (static_cast<float>(h) * 0.5f);
}

void ScreenRay(const float* screen, float* origin, float* direction) {
  const CameraView& c = gCameraView;
  std::memcpy(origin, c.eye, 3 * sizeof(float));
  origin[3] = 0.0f;
  direction[0] = direction[1] = direction[2] = direction[3] = 0.0f;
  const int32_t w = GetScreenWidth(), h = GetScreenHeight();
  // No view yet (or no surface): a ray without direction, which nothing hits.
  if (c.perspMul == 0.0f || w <= 0 || h <= 0) return;
  float normalised[2];
  ScreenToNormalised(screen, normalised);
  const float across = normalised[0] * static_cast<float>(w) / (2.0f * c.perspMul);
  const float down = normalised[1] * static_cast<float>(h) / (2.0f * c.perspMul);
  for (int i = 0; i < 3; ++i) direction[i] = c.forward[i] + c.right[i] * across + c.up[i] * down;
}

bool ScreenToLandscape(const float* screen, float* out, float fixedHeight) {
  float origin[4], direction[4];
  ScreenRay(screen, origin, direction);
  return RaycastLandscape(origin, direction, out, fixedHeight) != 0;
}

bool ScreenToLandscapeS16(const int16_t* screen, float* out, float fixedHeight) {
  const float position[2] = {static_cast<float>(screen[0]), static_cast<float>(screen[1])};
  return ScreenToLandscape(position, out, fixedHeight);
}

bool ScreenToLandscapeXY(const float* screen, float* out, float fixedHeight) {
  float hit[4];
  const bool found = ScreenToLandscape(screen, hit, fixedHeight);
  out[0] = hit[0];
  out[1] = hit[1];
  return found;
}

bool ScreenToVoxelSurface(const float* screen, float* out) {
  float origin[4], direction[4];
  ScreenRay(screen, origin, direction);
  return RaycastVoxelSurface(origin, direction, out);
}

bool ScreenToVoxelSurfaceS16(const int16_t* screen, float* out) {
  const float position[2] = {static_cast<float>(screen[0]), static_cast<float>(screen[1])};
  return ScreenToVoxelSurface(position, out);
}

// ---- the voxel surface ----

bool RaycastVoxelSurface(const float* origin, const float* direction, float* out) {
  return RaycastVoxelSurfaceWith(origin, direction, out, BuildCellMesh);
}

bool RaycastVoxelSurfaceWith(const float* origin, const float* direction, float* out, CellMeshBuilder build) {
  if (!(direction[2] < 0.0f)) return false;
  const float resolution = RaycastVertexResolution;
  const float maxDist = RaycastVertMaxDist;
  if (!(resolution > 0.0f)) return false;  // a walk that never advances

  // The window of levels tested in a cell: the height the ray drops while it crosses one, from its
  // angle below the horizontal. The angle is taken from the unit direction, since screen rays are
  // not normalised. The larger of |h.x| and |h.y| keeps the window the same for every heading.
  const float length = std::sqrt(dot3(direction, direction));
  const float horizontal = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
  float window = 0.0f;
  if (horizontal > 0.0f) {
    const float hx = direction[0] / horizontal, hy = direction[1] / horizontal;
    const float c = std::min((direction[0] * hx + direction[1] * hy) / length, 1.0f);
    window = std::max(std::fabs(hx), std::fabs(hy)) * std::tan(std::acos(c)) * kLevelsPerUnit;
  } else {
    window = HUGE_VALF;  // straight down: no finite window
  }
  if (!(window <= maxDist)) {
    qxcrt::printf("ERROR: d too large %f \n", 0.0);
    return false;
  }

  CellMesh mesh;
  bool inCell = false;
  int32_t cellX = 0, cellY = 0;
  for (int64_t i = 0;; ++i) {
    // Counted in whole steps, so a step too small to change t still ends the walk.
    const float t = static_cast<float>(static_cast<double>(i) * resolution);
    if (!(t <= maxDist)) {
      qxcrt::printf("ERROR: d too large %f \n", static_cast<double>(t));
      return false;
    }
    const float p[3] = {origin[0] + direction[0] * t, origin[1] + direction[1] * t, origin[2] + direction[2] * t};
    const int32_t cx = levelOf(std::floor(p[0])), cy = levelOf(std::floor(p[1]));
    if (inCell && cx == cellX && cy == cellY) continue;
    inCell = true;
    cellX = cx;
    cellY = cy;
    if (!onMap(cx, cy)) continue;
    const double v = static_cast<double>(p[2]) * kLevelsPerUnit;
    const float m = std::max({cornerHeight(cx, cy), cornerHeight(cx + 1, cy), cornerHeight(cx + 1, cy + 1),
                              cornerHeight(cx, cy + 1)});
    const int32_t bottom = std::max(levelOf(std::floor(v - window)), 0);
    if (m < static_cast<float>(bottom)) continue;
    // No layer above the highest corner column holds any of the cell's land.
    const int32_t top = std::min(levelOf(std::ceil(v + window)), static_cast<int32_t>(m));
    for (int32_t level = top; level >= bottom; --level) {
      build(p, cx, cy, level, &mesh);
      float distance = 0.0f;
      if (RayHitsTriangles(mesh, origin, direction, &distance)) {
        for (int i = 0; i < 3; ++i) out[i] = origin[i] + direction[i] * distance;
        out[3] = 0.0f;
        return true;
      }
    }
  }
}

// ---- steps along a line ----

bool FindStepEdge(float x, float y, float dirX, float dirY, float* out, const VertexAdjustmentPatch*, int32_t,
                  float hint) {
  const float start[2] = {x, y};
  const float s0 = GetMeshHeight(start) * TERRAIN_LEVEL_HEIGHT;
  float step = kStepStart;
  float walked = 0.0f;
  bool differs = false;
  int32_t reversals = 0, samples = 0;
  for (;;) {
    const float g = GetLandHeightBilinear(x, y) * TERRAIN_LEVEL_HEIGHT;
    float diff = std::fabs(g - s0);
    if (hint != -1.0f && g != hint && s0 != hint) diff = 0.0f;
    out[0] = x;
    out[1] = y;
    out[2] = g;
    out[3] = 0.0f;
    if (g == 0.0f) return false;
    // Each change between "same height" and "different height" turns the walk back at half the step,
    // so the samples close in on the edge from both sides.
    if ((diff > kStepDifference) != differs) {
      differs = !differs;
      step *= -0.5f;
      if (!(static_cast<float>(reversals++) <= FindStepIterationsSwitch)) return true;
    }
    x += dirX * step;
    y += dirY * step;
    walked += step;
    if (!(walked <= MaxStepFindDist)) return false;
    if (!(static_cast<float>(samples++) <= FindStepIterationsTotal)) return true;
    if (!(walked <= FindStepMaxDist)) return false;
  }
}

// ---- triangles ----

bool RayIntersectsTriangle(const float* a, const float* b, const float* c, const float* origin, const float* direction,
                           float* distanceOut) {
  float e1[3], e2[3], p[3], s[3], q[3];
  sub3(b, a, e1);
  sub3(c, a, e2);
  cross3(direction, e2, p);
  const float det = dot3(e1, p);
  if (det > -kTriangleEpsilon && det < kTriangleEpsilon) return false;
  const float inverse = 1.0f / det;
  sub3(origin, a, s);
  const float u = dot3(s, p) * inverse;
  if (u < 0.0f || u > 1.0f) return false;
  cross3(s, e1, q);
  const float v = dot3(direction, q) * inverse;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float distance = dot3(e2, q) * inverse;
  if (!(distance > kTriangleEpsilon)) return false;
  *distanceOut = distance;
  return true;
}
