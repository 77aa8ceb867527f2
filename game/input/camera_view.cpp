/*
 * Turns the focus, yaw and zoom into an eye and a look-at point once per frame and hands them to
 * SetCameraView. UpdateCameraView sets the order: the shake decays, keys and sculpting change yaw
 * and zoom, elevation and distance follow from the zoom, ground heights lift the result, and the
 * shake is added last. The smoothed values, such as tilt and followed height, live in gCamera
 * between frames, while focus, eye, yaw and zoom live in G. During the intro flight the eye is
 * read from G instead of being computed here. The other functions feed requests into that state or
 * read results from it.
 */
#include <cmath>

#include "frame/bitmap_font.h"
#include "frame/day_night.h"
#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "input/keyboard_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/svc_render.h"
#include "render/sound.h"
#include "render/sequencer.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_input_state.h"
#include "input/camera.h"
#include "input/camera_internal.h"
#include "terrain/voxel_map.h"

// Radians added per call of turnByKeys, with no scaling by frame time.
AUTOREG(CameraRotateSpeed, 0.3f);
// Degrees from the vertical at the nearest zoom; the mid value 31 applies at the mid fraction and
// 20 at the farthest zoom.
AUTOREG(CameraElevation, 45.0f);
AUTOREG(CameraElevationWithZoomMidElevation, 31.0f);
AUTOREG(CameraElevationWithZoomMidFraction, 0.5f);
AUTOREG(CameraElevationWithZoom, 20.0f);
AUTOREG(CameraDistanceMin, 17.0f);
AUTOREG(CameraDistanceMax, 50.0f);
AUTOREG(CameraDistance, 17.0f);
AUTOREG(CamNearClip, 3.0f);
AUTOREG(CamFarClip, 300.0f);
AUTOREG(CameraFollowsTerrainHeight, 1.0f);
// The smoothing values are the share of a gap that remains after a frame of 1/60 second: 0.99 with
// a rate of 60 closes 0.01 of the gap in such a frame, and 0.02 in one twice as long.
AUTOREG(CameraHeightSmoothing, 0.99f);
AUTOREG(CameraHeightSmoothingPerSec, 60.0f);
AUTOREG(CAMERA_POS_Z_MIN_DIST_TO_GROUND, 4.0f);
AUTOREG(USE_ZFOCUS_INTRO_POS, 1.0f);
AUTOREG(MAX_AUTO_ZOOM_FAC, 0.5f);
AUTOREG(CameraZoomSmoothing, 0.995f);
AUTOREG(CameraSculptZoomTargetSmoothing, 0.99f);
AUTOREG(CameraZoomSmoothingPerSec, 60.0f);
AUTOREG(SCULPT_ROTATES_CAMERA, 0.0f);
AUTOREG(CameraRotateSmoothing, 0.995f);
AUTOREG(CameraRotateResetSmoothing, 0.995f);
AUTOREG(CameraSculptRotateTargetSmoothing, 0.99f);
AUTOREG(CameraSculptRotateResetTargetSmoothing, 0.99f);
AUTOREG(CameraRotateSmoothingPerSec, 60.0f);
AUTOREG(ELEVATE_CAM_WHEN_SCULPT, 0.0f);
AUTOREG(CameraElevationWhenSculpting, 10.0f);
AUTOREG(CameraElevationSmoothing, 0.995f);
AUTOREG(CameraElevationResetSmoothing, 0.99f);
AUTOREG(CameraSculptElevTargetSmoothing, 0.99f);
AUTOREG(CameraSculptElevResetTargetSmoothing, 0.9f);
AUTOREG(CameraElevationSmoothingPerSec, 60.0f);
AUTOREG(RETAIN_SCULPT_SCREEN_POS_ON_ELEVATE, 1.0f);
AUTOREG(CameraShakeHorizontalDamping, 0.92f);
AUTOREG(CameraShakeVerticalDamping, 0.92f);
AUTOREG(CameraShakeHorizontalSpeed, 50.0f);
AUTOREG(CameraShakeVerticalSpeed, 50.0f);
AUTOREG(ShowCameraValues, 0.0f);
// Taken off the end of the flight: with 0.1 the flyby effects stop once introT passes 0.9.
AUTOREG(IntroSplineEffectOffOffset, 0.1f);
AUTOREG_VEC3(BaseBackgroundBoxTint, "BaseBackgroundBoxTint", 1.0f, 1.0f, 1.0f);
// Read here and by the sculpting control, which counts the sculpts.
AUTOREG(SCULPTS_BEFORE_ZOOM, 10.0f);

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kDegrees = 0.017453292f;
constexpr float kYawResetFraction = 0.05f;
constexpr float kRotateArrived = 0.001f;
constexpr float kShakeStill = 0.001f;
constexpr float kShoreHeight = 6.0000005f;  // the sea's top level; no land colour below it
constexpr float kLevelHeight = 0.3f;
constexpr uint32_t kCameraValuesColour = 0xFFFF00FFu;

// Gives the short way round for a difference of two angles: 3.5 becomes about -2.78. It corrects
// by a single turn, so the input must lie within one turn of the range.
float wrapPi(float x) {
  if (x > kPi) return x - kTwoPi;
  if (x < -kPi) return x + kTwoPi;
  return x;
}

float wrapTwoPi(float x) {
  if (x < 0) return x + kTwoPi;
  if (x > kTwoPi) return x - kTwoPi;
  return x;
}

// The amplitude shrinks per call, while the phase advances in seconds. At a damping of 0.92 an
// amplitude of 1 takes 83 calls to fall under kShakeStill, after which the offset is exactly 0.
// The phase is kept, so a later shake continues the cosine from there.
void shakeChannel(int channel, float dt, float damping, float speed) {
  CameraState& c = gCamera;
  if (c.amplitude[channel] > kShakeStill) {
    c.amplitude[channel] *= damping;
    c.phase[channel] += dt;
    c.offset[channel] = std::cos(speed * c.phase[channel]) * c.amplitude[channel];
  } else {
    c.offset[channel] = 0;
  }
}

// Left wins when both keys are down, and either key cancels a pending reset. The reset closes 5
// percent of the gap per call toward 0 or a full turn, whichever is nearer: a yaw of 6.0 goes up
// to about 6.014 rather than back through the whole circle.
void turnByKeys() {
  CameraState& c = gCamera;
  float& yaw = G->cameraYaw;
  if (IsActionDown(KEY_ACTION_ROTATE_LEFT)) {
    yaw += CameraRotateSpeed;
    c.rotateResetRequest = 0;
  } else if (IsActionDown(KEY_ACTION_ROTATE_RIGHT)) {
    yaw -= CameraRotateSpeed;
    c.rotateResetRequest = 0;
  } else if (c.rotateResetRequest) {
    if (yaw < kPi) yaw += (0.0f - yaw) * kYawResetFraction;
    else if (yaw > kPi) yaw += (kTwoPi - yaw) * kYawResetFraction;
  }
  yaw = wrapTwoPi(yaw);
}

void zoomOutForSculpt() {
  const float z = Landsculpt::GetZoomOutFraction();
  // A fraction of -1 means that sculpting asks for no zoom.
  if (!(SCULPTS_BEFORE_ZOOM > 0) || z == -1.0f) return;
  CameraState& c = gCamera;
  const float k = GetFrameTime() * CameraZoomSmoothingPerSec;
  const float a = std::fmin(1.0f, (1.0f - CameraSculptZoomTargetSmoothing) * k);
  const float q = std::fmin(1.0f, (1.0f - CameraZoomSmoothing) * k);
  // With a factor of 0.5, m lies halfway between the two limits. A fraction z of 0 then aims at m
  // and a z of 1 at MIN_ZOOM.
  const float m = MIN_ZOOM + (MAX_ZOOM - MIN_ZOOM) * MAX_AUTO_ZOOM_FAC;
  const float goal = m + (MIN_ZOOM - m) * z;
  c.autoZoomTarget += (goal - c.autoZoomTarget) * a;
  // The ratio is only ever lowered here, never raised. cameraZoom is its reciprocal and must be
  // rewritten with it, since UpdateCameraView derives the zoom fraction from cameraZoom.
  if (G->cameraZoomRatio > c.autoZoomTarget) {
    G->cameraZoomRatio += (c.autoZoomTarget - G->cameraZoomRatio) * q;
    G->cameraZoom = 1.0f / G->cameraZoomRatio;
  }
}

// Runs from NotifyCameraOfSculpt until the yaw is within kRotateArrived of the goal. Two
// smoothings are chained: rotationTarget follows the goal and the yaw follows rotationTarget,
// which softens the start of the turn. Without a direction the goal is yaw 0, with the reset
// smoothings.
void rotateForSculpt() {
  CameraState& c = gCamera;
  if (SCULPT_ROTATES_CAMERA == 0 || !c.sculptRotate) return;
  c.rotateResetRequest = 0;
  const float k = GetFrameTime() * CameraRotateSmoothingPerSec;
  float d[2];
  Landsculpt::GetRotateDirection(d);
  float& yaw = G->cameraYaw;
  const bool hasDirection = d[0] != 0 || d[1] != 0;
  float goal = 0;
  if (hasDirection) {
    // The direction in the camera's frame: the inverse of the yaw's rotation.
    const float cs = std::cos(-yaw), sn = std::sin(-yaw);
    const float r[2] = {d[0] * cs - d[1] * sn, d[0] * sn + d[1] * cs};
    // The clamp keeps rounding from pushing the cosine outside -1..1, where acos gives no number.
    float angle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, r[0])));
    if (angle - yaw > kTwoPi) angle -= kTwoPi;
    else if (angle - yaw < -kTwoPi) angle += kTwoPi;
    const float side = r[1] < 0 ? 1.0f : -1.0f;
    // Lays the view's horizontal axis along the line of the direction, whichever way along it
    // needs a quarter turn at most. From yaw 0, a direction at 30 degrees gives a goal of 30,
    // while one at 150 gives -30, the same line seen from its other end.
    goal = yaw + side * (angle > kPi * 0.5f ? kPi - angle : -angle);
  }
  goal = wrapTwoPi(goal);
  const float targetSmoothing = hasDirection ? CameraSculptRotateTargetSmoothing : CameraSculptRotateResetTargetSmoothing;
  c.rotationTarget += wrapPi(goal - c.rotationTarget) * std::fmin(1.0f, k * (1.0f - targetSmoothing));
  c.rotationTarget = wrapTwoPi(c.rotationTarget);
  const float yawSmoothing = hasDirection ? CameraRotateSmoothing : CameraRotateResetSmoothing;
  // This step can carry the yaw slightly outside 0..2 pi; turnByKeys wraps it in the next frame.
  yaw += wrapPi(c.rotationTarget - yaw) * std::fmin(1.0f, k * (1.0f - yawSmoothing));
  if (std::fabs(yaw - goal) < kRotateArrived) c.sculptRotate = 0;
}

// Shifts the focus so that the dragged point keeps its place on screen while the camera tilts
// from elevation e0 to e1.
void keepDraggedPoint(float e0, float e1) {
  const float phi = GetVerticalFov() * 0.5f;
  const float fx = G->cameraFocusX - G->cameraPosition[0];
  const float fy = G->cameraFocusY - G->cameraPosition[1];
  const float fz = G->cameraFocusZ - G->cameraPosition[2];
  const float dist = std::sqrt(fx * fx + fy * fy + fz * fz);
  // Law of sines in the triangle of eye, focus and ground: a is the ground distance from the focus
  // to the near edge of the view, b the distance to the far edge, for an elevation x from the
  // vertical.
  auto a = [&](float x) { return dist * std::sin(phi) / std::sin(kPi * 0.5f - phi + x); };
  auto b = [&](float x) { return dist * std::sin(phi) / std::sin(kPi * 0.5f - phi - x); };
  const float* p = GetDragWorldPoint();
  float screen[3];
  WorldToScreen(screen, p[0], p[1], p[2]);
  const float top[2] = {screen[0], 0};
  float t[4];
  // With no ground point found at the top of the point's screen column there is no direction to
  // shift along, so the focus stays.
  if (!ScreenToLandscape(top, t, p[2])) return;
  float n[2] = {t[0] - p[0], t[1] - p[1]};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + (t[2] - p[2]) * (t[2] - p[2]));
  if (length == 0) return;
  NormaliseVec2(n);
  // k is 0 for a point at the far edge and 1 for one at the near edge.
  const float k = std::fmin(1.0f, std::fmax(0.0f, length / (a(e0) + b(e0))));
  // Blends the shifts that would hold each edge still. For distance 20, half angle 15 degrees and
  // a tilt from 45 to 30, b falls from 10.35 to 7.32 and a from 5.98 to 5.36: the far edge needs
  // +3.03, the near edge -0.62, and a point halfway +1.21.
  const float shift = (b(e0) - b(e1)) + ((a(e1) - a(e0)) - (b(e0) - b(e1))) * k;
  G->cameraFocusX += shift * n[0];
  G->cameraFocusY += shift * n[1];
}

// tiltTarget follows the sculpting's value and tilt follows tiltTarget, each with its own
// smoothing for tilting and for returning. The result lies between e at tilt 0 and
// CameraElevationWhenSculpting at tilt 1.
float tiltForSculpt(float e) {
  CameraState& c = gCamera;
  const float target = CameraElevationWhenSculpting * kDegrees;
  const float k = GetFrameTime() * CameraElevationSmoothingPerSec;
  const float v = Landsculpt::GetTiltUnlocked();
  const float targetSmoothing = v != 0 ? CameraSculptElevTargetSmoothing : CameraSculptElevResetTargetSmoothing;
  const float tiltSmoothing = v != 0 ? CameraElevationSmoothing : CameraElevationResetSmoothing;
  c.tiltTarget += (v - c.tiltTarget) * std::fmin(1.0f, k * (1.0f - targetSmoothing));
  c.tilt += (c.tiltTarget - c.tilt) * std::fmin(1.0f, k * (1.0f - tiltSmoothing));
  const float tilted = e + (target - e) * c.tilt;
  // A previous elevation of 0 stands for none, so there is no change to compensate yet.
  if (RETAIN_SCULPT_SCREEN_POS_ON_ELEVATE != 0 && c.previousElevation != 0)
    keepDraggedPoint(c.previousElevation, tilted);
  return tilted;
}

void cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  out[3] = 0;
}

}  // namespace

float ElevationFromZoomRatio(float r) {
  const float m = CameraElevationWithZoomMidFraction;
  const float e0 = CameraElevation, em = CameraElevationWithZoomMidElevation, e1 = CameraElevationWithZoom;
  auto smooth = [](float b) { return (3.0f - 2.0f * b) * b * b; };
  float elevation, s;
  const bool nearHalf = r > 1.0f - m;
  if (nearHalf) {
    const float b = (1.0f - r) / m;
    s = smooth(b);
    elevation = em + (e0 - em) * (1.0f - s);
  } else {
    const float b = (1.0f - m - r) / (1.0f - m);
    s = smooth(b);
    elevation = e1 + (em - e1) * (1.0f - s);
  }
  if (ShowCameraValues != 0) {
    DrawTextFormatted(gFrame.NormalFont, 20, 200, 1, kCameraValuesColour, 0, -1,
                      nearHalf ? "Cam: ratio:%1.3f elev1:%1.3f (%1.3f) - %1.2f>%1.2f>%1.2f"
                               : "Cam: ratio:%1.3f elev2:%1.3f (%1.3f) - %1.2f>%1.2f>%1.2f",
                      static_cast<double>(r), static_cast<double>(elevation), static_cast<double>(s),
                      static_cast<double>(e0), static_cast<double>(em), static_cast<double>(e1));
  }
  return elevation * kDegrees;
}

// The seconds drive only the shake; the smoothings take GetFrameTime().
void UpdateCameraView(float seconds) {
  if (!G) return;
  CameraState& c = gCamera;
  shakeChannel(0, seconds, CameraShakeHorizontalDamping, CameraShakeHorizontalSpeed);
  shakeChannel(1, seconds, CameraShakeVerticalDamping, CameraShakeVerticalSpeed);
  // Any return added below must still reach ResumeTerrainStreaming.
  PauseTerrainStreaming();
  turnByKeys();
  zoomOutForSculpt();
  rotateForSculpt();
  // Restarts the automatic target from the ratio in use, so a later sculpt zoom sets out from
  // where the camera stands and not from an old goal.
  c.autoZoomTarget = G->cameraZoomRatio;
  const float zf = (1.0f / G->cameraZoom - MIN_ZOOM) / (MAX_ZOOM - MIN_ZOOM);
  float e = ElevationFromZoomRatio(zf);
  if (ELEVATE_CAM_WHEN_SCULPT != 0) e = tiltForSculpt(e);
  c.previousElevation = e;
  // The fraction 0 gives the largest distance and 1 the smallest: 0.5 gives 33.5 with the
  // defaults. When both limits are equal, CameraDistance keeps the value set for it.
  if (CameraDistanceMin != CameraDistanceMax)
    CameraDistance = CameraDistanceMax + zf * (CameraDistanceMin - CameraDistanceMax);
  // The floor is about 45.1 degrees, above the default elevations of 45, 31 and 20, so with those
  // the eye stands at the floor.
  e = std::fmax(e, CAMERA_MIN_ELEVATION);
  const float yaw = G->cameraYaw;
  // At yaw 0 the eye stands on the negative y side of the focus, so the view looks along positive
  // y.
  const float o[3] = {CameraDistance * std::sin(e) * std::sin(yaw), -CameraDistance * std::sin(e) * std::cos(yaw),
                      CameraDistance * std::cos(e)};

  const bool intro = c.introRunning != 0;
  float hf, he;
  if (!intro || USE_ZFOCUS_INTRO_POS == 0) {
    const float focus[4] = {G->cameraFocusX, G->cameraFocusY, 0, 0};
    // This is the eye of the frame before, since the new one depends on the heights being read
    // here.
    const float eye[4] = {G->cameraPosition[0], G->cameraPosition[1], 0, 0};
    hf = GetLandHeightAtPos(focus, 0);
    he = GetLandHeightAtPos(eye, 0);
  } else {
    hf = he = G->cameraFocusZ;
  }
  // The eye keeps its least height above the ground under it.
  if (!intro && hf + o[2] - he < CAMERA_POS_Z_MIN_DIST_TO_GROUND) hf = he + CAMERA_POS_Z_MIN_DIST_TO_GROUND - o[2];
  // hf may have been raised by now: focus ground 5, eye ground 15 and an offset of 12 leave the
  // eye 2 above its ground, so hf becomes 15 + 4 - 12 = 7. The eye gets there only as
  // smoothedHeight follows.
  G->cameraFocusGroundHeight = hf;
  c.smoothedHeight +=
      (hf - c.smoothedHeight) * (1.0f - CameraHeightSmoothing) * GetFrameTime() * CameraHeightSmoothingPerSec;
  const float z0 = CameraFollowsTerrainHeight * c.smoothedHeight;
  G->cameraFollowedHeight = z0;

  float look[4] = {G->cameraFocusX, G->cameraFocusY, z0, 0};
  float eye[4] = {G->cameraFocusX + o[0], G->cameraFocusY + o[1], z0 + o[2], 0};
  // In the flight G's eye is the input; otherwise it is the output, stored before the shake is
  // added so that offsets never build up in it.
  if (intro) {
    for (int i = 0; i < 3; ++i) eye[i] = G->cameraPosition[i];
  } else {
    for (int i = 0; i < 3; ++i) G->cameraPosition[i] = eye[i];
  }
  SoundSetParameter(SOUND_PARAMETER_CAMERA_ZOOM, G->cameraZoom, -1);
  SetQuadDepth(G->cameraZoom);
  G->perspectiveMultiplier = static_cast<float>(GetScreenWidth()) * G->cameraZoom;

  // Points from the focus back to the eye. It must not be vertical: right would then have length
  // 0, which Normalise3 does not test.
  float f[4] = {eye[0] - look[0], eye[1] - look[1], eye[2] - look[2], 0};
  Normalise3(f);
  const float up[4] = {0, 0, -1, 0};
  float right[4];
  cross(f, up, right);
  Normalise3(right);
  // Eye and focus move by the same amount, so the shake shifts the picture without turning the
  // view.
  for (int i = 0; i < 3; ++i) {
    const float s = c.offset[0] * right[i] + c.offset[1] * up[i];
    eye[i] += s;
    look[i] += s;
  }
  SetCameraView(eye, look, up, G->perspectiveMultiplier, CamNearClip, CamFarClip);
  ResumeTerrainStreaming();
}

void AddCameraShake(float horizontal, float vertical) {
  CameraState& c = gCamera;
  c.amplitude[0] = std::fmax(c.amplitude[0], horizontal);
  c.amplitude[1] = std::fmax(c.amplitude[1], vertical);
}

void GetCameraShakeOffsets(float* horizontal, float* vertical) {
  *horizontal = gCamera.offset[0];
  *vertical = gCamera.offset[1];
}

void NotifyCameraOfSculpt() { gCamera.sculptRotate = 1; }

float GetCameraFocusHeight() { return gCamera.smoothedHeight; }
float GetCameraTargetHeight() { return G ? G->cameraFocusGroundHeight : 0.0f; }

// The height is divided into levels of 0.3: 12.1 gives level 40. The comparison with the table
// size comes before the conversion, so a huge height never overflows the integer.
int32_t GetHeightLevelEntry(const float* point) {
  if (!G || !(point[2] > kShoreHeight)) return -1;
  // The table has a colour for each of the 64 levels; a point above the top level takes the top's.
  const float levels = point[2] / kLevelHeight;
  const int32_t level = levels < ROAD_COLOUR_LEVELS ? static_cast<int32_t>(levels) : ROAD_COLOUR_LEVELS - 1;
  return static_cast<int32_t>(G->roadColours[level]);
}

const float* GetBackgroundTint() {
  static float tint[3];
  float light[3];
  const float b = GetLightOverrideBlend(light);
  const float base[3] = {BaseBackgroundBoxTint.x, BaseBackgroundBoxTint.y, BaseBackgroundBoxTint.z};
  for (int i = 0; i < 3; ++i) {
    if (b >= 1) tint[i] = light[i];
    else if (b <= 0) tint[i] = base[i];
    else tint[i] = (1 - b) * base[i] + b * light[i];
  }
  return tint;
}

// Must keep being called after the flight, because the call that finds it over is what stops the
// effects. A row's instance holds the sequencer's number plus 1, leaving 0 for none. The rows end
// at the first size that is not positive. Heights are relative to the ground, and a size of 100
// means scale 1.
void UpdateFlybyEffects() {
  FlybyEffectRow* rows = gBootTables.currentFlyby;
  if (!rows || !G) return;
  Sequencer& sequencer = GetSequencer();
  const bool flying = gCamera.introRunning && gCamera.introT + IntroSplineEffectOffOffset <= 1.0f;
  for (int i = 0; i < FLYBY_ROWS && rows[i].size > 0; ++i) {
    FlybyEffectRow& row = rows[i];
    if (!flying) {
      if (row.instance != 0) sequencer.StopInstance(row.instance - 1);
      row.instance = 0;
      continue;
    }
    if (row.instance != 0) continue;
    float position[4] = {row.x, row.y, 0, 0};
    position[2] = GetLandHeightAtPos(position, 0) + row.z;
    const int32_t instance = sequencer.StartInstance(G->vfxTempleFlare, position, nullptr);
    // A full sequencer leaves the row without an effect; the next frame tries again.
    if (instance < 0) continue;
    row.instance = instance + 1;
    sequencer.AdjustInstance(instance, row.size * 0.01f, row.size * 0.01f, 0xFFFFFFFFu, 0);
  }
}
