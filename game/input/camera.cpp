/*
 * Moves the focus point and zoom kept in G by an intro flight along a spline, a glide to a set
 * target, or free movement, chosen on each UpdateCameraControl. Pan calls shift the focus at once
 * and leave their step in G->cameraPanStep, from which the next update takes its coasting and its
 * pan reports. Zoom calls change only the wanted ratio, and the update eases the zoom towards its
 * reciprocal. Flags, totals and the glide target are shared through gCamera; the drag flags cover
 * the pans made between two updates.
 */
#include "input/camera.h"

#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/hashes.h"
#include "frame/splash_pages.h"
#include "frame/svc_gui.h"
#include "frame/svc_online.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "input/world_input.h"
#include "input/camera_internal.h"
#include "level/level_start.h"

AUTOREG(CAMERA_INTRO_TIME, 3.0f);
// These two bound cameraZoomRatio, the reciprocal of the zoom, so MIN_ZOOM is the larger number:
// ratio 2.0 is zoom 0.5, ratio 0.5 is zoom 2.0. Swapping them would pin the clamp in CameraZoomBy
// to a single value.
AUTOREG(MIN_ZOOM, 2.0f);
AUTOREG(MAX_ZOOM, 0.5f);
AUTOREG(INITIAL_ZOOM_RATIO, 0.5f);
AUTOREG(ELASTIC_PAN_DECELLERATION_WHILE_FINGER_DOWN, 15.5f);
AUTOREG(ELASTIC_PAN_DECELLERATION_PER_SEC, 4.0f);
AUTOREG(PAN_DECELLERATION_PER_SEC, 10.0f);
AUTOREG(MIN_CAMERA_DRIFT_VELOCITY, 0.005f);
AUTOREG(MIN_CAMERA_DRIFT_VELOCITY_REPORT_PANNING, 0.05f);
AUTOREG(MIN_ZOOM_DIFF, 0.0005f);
AUTOREG(MAX_PAN_ACCEL, 20.0f);
AUTOREG(PAN_ACCEL_PER_DIST_TO_GO, 0.6f);
AUTOREG(PAN_ACCEL_ELASTIC_DECAY, 0.95f);
AUTOREG(PAN_END_THRESHOLD_VEL, 0.0005f);
AUTOREG(PAN_END_THRESHOLD_DIST, 0.002f);
AUTOREG(PAN_ELASTIC_MAX_SPEED, 100.0f);
AUTOREG(MAX_CAMERA_HOME_PAN_SPEED, 1.0f);
AUTOREG(RESET_CAMERA_WHEN_PAN, 1.0f);
AUTOREG(CameraResetPanMagnitude, 1.5f);
AUTOREG(ZOOM_DECELLERATION, 0.08f);
AUTOREG(OFF_MAP_PAN_VEL, 1.0f);
AUTOREG(PADDING_CAMERA_FROM_LAND_BOUNDARY, 2.0f);
AUTOREG(FINGER_DOWN_DECEL_RATE, 0.0f);
// Nonzero makes CameraPanElastic cover a fixed share of the gap per call (SPEED_PER_DIST); zero
// makes it accelerate from the previous step instead.
AUTOREG(SPEED_PROP_TO_DIST, 1.0f);
AUTOREG(SPEED_PER_DIST, 0.2f);
AUTOREG(PAN_ACCEL_NON_ELAST, 0.02f);
// Panning tunables the world input registers beside its own (the camera's momentum reads them).
AUTOREG(REGULAR_ELASTIC_PANNING_BOUNCING, 1.0f);
AUTOREG(DRAG_ELASTIC_PANNING_BOUNCING, 1.0f);

CameraState gCamera;

namespace {

constexpr float kIntroStepMax = 0.0333f;
constexpr float kHomeStepFraction = 0.1f;
// A squared distance: a glide counts as arrived within about 0.32 of its target.
constexpr float kHomeArrivedSquared = 0.1f;
constexpr float kPanRefusalSum = 2.0f;
constexpr int32_t kStartupHoldFrames = 5;
constexpr float kFallbackFrameTime = 1.0f / 30.0f;

void resetCamera() { gCamera = CameraState{}; }
GAME_RESET_HOOK(CameraState, resetCamera);

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The first pan and the first zoom of a player are progress metrics, claimed once.
void firstEventMetric(const char* name) {
  // Pan and zoom both test and claim this one key, and neither reports while its held count is
  // zero.
  const uint32_t key = HashStringId("METRIC_FIRST_EVENT");
  if (GetItemHeldCount(key) <= 0) return;
  TrackMetric(name, GetGameTime() * 1000.0f, 0);
  ClaimUnlockItem(key);
}

// A row with zoom 0 ends the table, so no real key point may have that zoom. A full table needs no
// end row, as the count stops at CAMERA_INTRO_ROWS.
int32_t countIntroPoints(const CameraIntroRow* rows) {
  if (!rows) return 0;
  int32_t n = 0;
  while (n < CAMERA_INTRO_ROWS && rows[n].zoom != 0) ++n;
  return n;
}

// The local player's first start cell (y x 1,024 + x) as a map point; false when it has none.
bool localStartPoint(float* out) {
  if (!G) return false;
  const int32_t player = G->localPlayer >= 0 && G->localPlayer < MAX_PLAYERS ? G->localPlayer : 0;
  const PlayerStartList& starts = G->playerStarts[player];
  if (starts.count <= 0) return false;
  // The low 10 bits are x and the rest y: cell 3079 = 3 x 1,024 + 7 gives the point (7, 3).
  const int32_t cell = starts.cells[0];
  out[0] = static_cast<float>(cell & 0x3FF);
  out[1] = static_cast<float>(cell >> 10);
  return true;
}

void endIntroFlight() {
  GlobalGUIDisable = 0;
  gCamera.introRunning = 0;
  gCamera.inputLock = 0;
  SetLevelTimeLimit();
}

// Writes through G untested, so callers must already know that it is set; setupCameraIntro relies
// on localStartPoint for that.
void setFocus(float x, float y, float z) {
  G->cameraFocusX = x;
  G->cameraFocusY = y;
  G->cameraFocusZ = z;
}

// Stops the keyboard and drag momentum and reports the pan when it ends.
void applyMomentum(float dt) {
  float* step = G->cameraPanStep;
  const float s = length3(step);
  if (s <= MIN_CAMERA_DRIFT_VELOCITY) {
    // The decay below only multiplies the step, so without this cut to exactly zero it would
    // linger and reportPanning, which waits for a length of 0, would not see the pan end.
    for (int i = 0; i < 4; ++i) step[i] = 0;
    return;
  }
  const bool elastic = REGULAR_ELASTIC_PANNING_BOUNCING != 0 ||
                       (WorldInputSculptWantsPan() && DRAG_ELASTIC_PANNING_BOUNCING != 0);
  const bool dragActive = IsWorldDragActive();
  const float decay = elastic ? (dragActive ? ELASTIC_PAN_DECELLERATION_WHILE_FINGER_DOWN
                                            : ELASTIC_PAN_DECELLERATION_PER_SEC)
                              : PAN_DECELLERATION_PER_SEC;
  // The loss is proportional to the step and cannot reverse it. At 30 frames a second a decay of 4
  // keeps about 0.87 of the step and a decay of 10 about 0.67; a frame longer than 1 / decay
  // seconds keeps nothing.
  const float kept = std::fmax(0.0f, s - decay * dt * s);
  if (elastic && dragActive) {
    // With the default rate of 0 this stores a zero step, so a finger held down stops the coasting
    // at once.
    CameraPanBy(FINGER_DOWN_DECEL_RATE * step[0], FINGER_DOWN_DECEL_RATE * step[1], FINGER_DOWN_DECEL_RATE * step[2],
                0, true);
  } else {
    const float k = kept / s;
    // CameraPanBy stores the shortened step again, which is how the decay carries on from frame to
    // frame. Passing coasting as true keeps the drag flag clear, so momentum runs again next time.
    CameraPanBy(step[0] * k, step[1] * k, step[2] * k, step[3] * k, true);
  }
}

void pushBackOntoMap() {
  const float low = PADDING_CAMERA_FROM_LAND_BOUNDARY;
  const float high = CAMERA_MAP_SIDE - PADDING_CAMERA_FROM_LAND_BOUNDARY;
  auto push = [&](float focus, float eye) {
    // The focus and the eye must both lie inside the padding; the low side is tested first and so
    // wins if the two disagree. The result is a distance per update, not scaled by frame time.
    if (focus < low || eye < low) return OFF_MAP_PAN_VEL;
    if (focus >= high || eye >= high) return -OFF_MAP_PAN_VEL;
    return 0.0f;
  };
  const float ox = push(G->cameraFocusX, G->cameraPosition[0]);
  const float oy = push(G->cameraFocusY, G->cameraPosition[1]);
  // The push replaces the stored step on both axes, so outward momentum is dropped. With padding
  // 2, a focus x of 1.5 moves to 2.5 and the step left behind is (1, 0).
  if (ox != 0 || oy != 0) CameraPanByKeys(ox, oy, false);
}

void reportPanning() {
  CameraState& c = gCamera;
  const float s = length3(G->cameraPanStep);
  if (!c.panReported && s > 0) {
    c.panTotal = 0;
    c.dragPanLength = 0;
    LogPrint(LOG_CAMERA, "panning begun with value %f", 0.0);
    TrackMetric("camera:pan:userBeganPanning", 0, 0);
    c.panReported = 1;
  }
  c.panTotal += s;
  // draggedLastFrame still holds the previous update's value here, so a drag's first frame does
  // not count, and one frame without a drag starts the length again from zero.
  c.dragPanLength = c.draggedLastFrame ? c.dragPanLength + s : 0.0f;
  if (RESET_CAMERA_WHEN_PAN != 0 && c.dragPanLength > CameraResetPanMagnitude * CameraResetPanMagnitude)
    c.rotateResetRequest = 1;
  if (s == 0 && c.panReported) {
    LogPrint(LOG_CAMERA, "panning ended with value %f", static_cast<double>(c.panTotal));
    TrackMetric("camera:pan:panningEnded", c.panTotal, 0);
    c.panTotal = 0;
    c.dragPanLength = 0;
    c.panReported = 0;
  }
}

void smoothZoom() {
  CameraState& c = gCamera;
  // The zoom eases towards the reciprocal of the ratio, so the ratio must never be 0; the clamp in
  // CameraZoomBy and the test in flyIntro keep it from becoming so.
  const float target = 1.0f / G->cameraZoomRatio;
  if (std::fabs(G->cameraZoom - target) > MIN_ZOOM_DIFF) {
    float dt = GetFrameTime();
    // A frame time of 0 would give a share of 0 and leave the zoom stuck for that frame.
    if (dt == 0) dt = kFallbackFrameTime;
    // At 30 frames a second the share is 0.16: from zoom 0.6 towards 1.0 the first step reaches
    // 0.664. The cap at 1 keeps a long frame from overshooting.
    const float k = std::fmin(1.0f, dt * ZOOM_DECELLERATION * 60.0f);
    G->cameraZoom += k * (target - G->cameraZoom);
    return;
  }
  G->cameraZoom = target;
  if (c.zoomReported) {
    LogPrint(LOG_CAMERA, "zooming ended with target %f", static_cast<double>(target));
    TrackMetric("camera:zoom:end", target, 0);
    c.zoomReported = 0;
  }
}

// Moves the last key point onto the local player's start, seen from the zoom the flight ends at.
void setupCameraIntro() {
  CameraState& c = gCamera;
  TakeCameraIntroLoaded();
  CameraIntroRow* rows = gBootTables.currentCameraIntro;
  c.introPointCount = countIntroPoints(rows);
  float start[2];
  // The point count is already stored, so without a start cell the flight still runs and ends at
  // the table's own last point.
  if (!localStartPoint(start)) return;
  if (c.introPointCount == 0) {
    setFocus(start[0], start[1], 0);
    return;
  }
  CameraIntroRow& last = rows[c.introPointCount - 1];
  // The horizontal direction from focus to eye has to be taken before the focus is overwritten, so
  // the final view keeps the heading set in the table. The fourth element is there because
  // Normalise3 writes it.
  float h[4] = {last.camPos[0] - last.camFocus[0], last.camPos[1] - last.camFocus[1], 0, 0};
  last.camFocus[0] = start[0];
  last.camFocus[1] = start[1];
  const float f = 1.0f - INITIAL_ZOOM_RATIO;
  const float e = ElevationFromZoomRatio(f);
  // With the defaults q is 0.5 + 0.5 x 1.5 = 1.25, so the flight ends at zoom 0.8. The distance
  // uses the complement f, so a larger ratio goes with a distance nearer CameraDistanceMax.
  const float q = MAX_ZOOM + INITIAL_ZOOM_RATIO * (MIN_ZOOM - MAX_ZOOM);
  const float d = CameraDistanceMax + f * (CameraDistanceMin - CameraDistanceMax);
  Normalise3(h);
  last.camPos[0] = last.camFocus[0] + d * std::sin(e) * h[0];
  last.camPos[1] = last.camFocus[1] + d * std::sin(e) * h[1];
  last.camPos[2] = last.camFocus[2] + d * std::cos(e);
  last.zoom = 1.0f / q;
}

// One frame of the intro flight; false once it has ended.
void flyIntro() {
  CameraState& c = gCamera;
  if (c.introPointCount == 0) {
    endIntroFlight();
    return;
  }
  // While the splash shows, the flight holds its current point instead of running unseen.
  const float dt = IsSplashShowing() ? 0.0f : GetFrameTime();
  float v[7];
  EvaluateCameraSpline(c.introT, gBootTables.currentCameraIntro, c.introPointCount, v);
  setFocus(v[0], v[1], v[2]);
  for (int i = 0; i < 3; ++i) G->cameraPosition[i] = v[3 + i];
  G->cameraZoom = v[6];
  // Keeps the ratio in step with the flown zoom, so smoothZoom has nothing to correct when free
  // movement takes over.
  if (v[6] != 0) G->cameraZoomRatio = 1.0f / v[6];
  if (c.introT >= 1.0f) endIntroFlight();
  // Time advances after the end test, so the last point is shown before the flight ends. A slow
  // frame adds at most 0.0333 / 3, about 0.011, so a stall lengthens the flight rather than
  // skipping part of it.
  c.introT += std::fmin(dt, kIntroStepMax) / CAMERA_INTRO_TIME;
}

void glideToTarget() {
  CameraState& c = gCamera;
  float step[2] = {-kHomeStepFraction * (G->cameraFocusX - c.moveToTarget[0]),
                   -kHomeStepFraction * (G->cameraFocusY - c.moveToTarget[1])};
  const float dt = GetFrameTime();
  const float speedSquared = (step[0] * step[0] + step[1] * step[1]) / dt;
  const float limit = MAX_CAMERA_HOME_PAN_SPEED;
  // A frame of no time moves nothing rather than dividing by it.
  if (dt <= 0) {
    step[0] = step[1] = 0;
  } else if (speedSquared > limit * limit) {
    const float k = limit / std::sqrt(speedSquared);
    step[0] *= k;
    step[1] *= k;
  }
  G->cameraFocusX += step[0];
  G->cameraFocusY += step[1];
  const float dx = G->cameraFocusX - c.moveToTarget[0];
  const float dy = G->cameraFocusY - c.moveToTarget[1];
  // Clearing the fourth element is what ends the glide; the focus stays where it is and does not
  // snap to the target.
  if (dx * dx + dy * dy < kHomeArrivedSquared) c.moveToTarget[3] = 0;
}

// A pan is refused while a move-to target is still ahead (a signed sum, not a distance); any other
// pan gives the target up.
bool moveToRefusesPan() {
  CameraState& c = gCamera;
  if (c.moveToTarget[3] == 0) return false;
  if ((G->cameraFocusX - c.moveToTarget[0]) + (G->cameraFocusY - c.moveToTarget[1]) > kPanRefusalSum) return true;
  // Asking has a side effect: a pan that is let through cancels the glide.
  c.moveToTarget[3] = 0;
  return false;
}

}  // namespace

void ResetCameraState() {
  CameraState& c = gCamera;
  c.introRunning = 0;
  c.panReported = 0;
  c.zoomReported = 0;
  c.panTotal = 0;
  c.dragPanLength = 0;
  c.startupHold = kStartupHoldFrames;
  if (!G) return;
  // The two values are reciprocals, so no easing starts after a reset.
  G->cameraZoom = 0.6f;
  G->cameraZoomRatio = 1.6666666f;
}

bool CameraZoomBy(float amount) {
  if (amount == 0 || !G) return false;
  const float wanted = G->cameraZoomRatio - amount;
  // A positive amount lowers the ratio and so raises the zoom. From ratio 0.6 an amount of 0.3
  // asks for 0.3 and gets 0.5; a clamped request still returns true but does not report a zoom as
  // begun.
  const float ratio = std::fmin(std::fmax(wanted, MAX_ZOOM), MIN_ZOOM);
  G->cameraZoomRatio = ratio;
  if (ratio == wanted && !gCamera.zoomReported) {
    LogPrint(LOG_CAMERA, "zooming beginning with target %f", static_cast<double>(G->cameraZoom));
    TrackMetric("camera:zoom:begin", G->cameraZoom, 0);
    gCamera.zoomReported = 1;
  }
  firstEventMetric("progress:firstevent:camerazoom");
  return true;
}

bool CameraPanBy(float x, float y, float z, float w, bool coasting) {
  if (!G) return false;
  CameraState& c = gCamera;
  if (moveToRefusesPan()) return false;
  G->cameraFocusX += x;
  G->cameraFocusY += y;
  float* step = G->cameraPanStep;
  step[0] = x;
  step[1] = y;
  step[2] = z;
  step[3] = w;
  // A drag has already moved the focus, so the flag makes the next update skip applyMomentum,
  // which would otherwise move it again by the same step.
  c.draggedThisFrame = coasting ? 0 : 1;
  firstEventMetric("progress:firstevent:camerapan");
  return true;
}

bool CameraPanByKeys(float x, float y, bool coasting) { return CameraPanBy(x, y, 0, 0, coasting); }

bool CameraPanElastic(const float* finger, const float* target) {
  if (!G) return false;
  CameraState& c = gCamera;
  if (moveToRefusesPan()) return false;
  float* pan = G->cameraPanStep;
  const float d[2] = {target[0] - finger[0], target[1] - finger[1]};
  const float dt = GetFrameTime();
  // Once both the speed and the remaining gap are tiny, the rest is covered in one go and the step
  // zeroed, so the pan can end instead of creeping closer for ever.
  if (std::fabs(pan[0]) / dt < PAN_END_THRESHOLD_VEL && std::fabs(pan[1]) / dt < PAN_END_THRESHOLD_VEL &&
      std::fabs(d[0]) < PAN_END_THRESHOLD_DIST && std::fabs(d[1]) < PAN_END_THRESHOLD_DIST) {
    G->cameraFocusX += d[0];
    G->cameraFocusY += d[1];
    for (int i = 0; i < 4; ++i) pan[i] = 0;
    c.draggedThisFrame = 1;
    return true;
  }
  float step[2];
  if (SPEED_PROP_TO_DIST != 0) {
    // Each call covers a fifth of the gap by default, whatever the frame time: a gap of 1.0 gives
    // a step of 0.2.
    step[0] = SPEED_PER_DIST * d[0];
    step[1] = SPEED_PER_DIST * d[1];
  } else {
    float acc[2] = {dt * PAN_ACCEL_PER_DIST_TO_GO * d[0], dt * PAN_ACCEL_PER_DIST_TO_GO * d[1]};
    const float accLength = std::sqrt(acc[0] * acc[0] + acc[1] * acc[1]);
    const float accLimit = dt * MAX_PAN_ACCEL;
    if (accLength > accLimit && accLength > 0) {
      acc[0] *= accLimit / accLength;
      acc[1] *= accLimit / accLength;
    }
    const float v[2] = {acc[0] + pan[0], acc[1] + pan[1]};
    const float k = dt * PAN_ACCEL_ELASTIC_DECAY * 60.0f;
    step[0] = v[0] - k * v[0];
    step[1] = v[1] - k * v[1];
  }
  const float length = std::sqrt(step[0] * step[0] + step[1] * step[1]);
  // The cap scales with frame time, about 3.3 at 30 frames a second, and a frame of no time
  // therefore moves nothing.
  const float limit = dt * PAN_ELASTIC_MAX_SPEED;
  if (length > limit && length > 0) {
    step[0] *= limit / length;
    step[1] *= limit / length;
  }
  G->cameraFocusX += step[0];
  G->cameraFocusY += step[1];
  pan[0] = step[0];
  pan[1] = step[1];
  pan[2] = 0;
  pan[3] = 0;
  c.draggedThisFrame = 1;
  firstEventMetric("progress:firstevent:camerapan");
  return true;
}

bool IsCameraPanning() {
  // Coasting does not count as panning here, and the threshold is ten times the one at which
  // momentum stops.
  return G && gCamera.draggedLastFrame && length3(G->cameraPanStep) > MIN_CAMERA_DRIFT_VELOCITY_REPORT_PANNING;
}

// A nonzero w arms the target and 0 leaves none set. The glide follows x and y only.
void SetCameraTarget(float x, float y, float z, float w) {
  float* t = gCamera.moveToTarget;
  t[0] = x;
  t[1] = y;
  t[2] = z;
  t[3] = w;
}

bool HasCameraTarget() { return gCamera.moveToTarget[3] != 0; }

void ClearCameraTarget() { gCamera.moveToTarget[3] = 0; }

void BeginIntroCamera() {
  CameraState& c = gCamera;
  c.introT = 0;
  GlobalGUIDisable = 1;
  c.inputLock = 1;
  c.introRunning = 1;
  setupCameraIntro();
}

// Leaves the focus and zoom wherever the flight had brought them and, unlike endIntroFlight, does
// not call SetLevelTimeLimit.
void EndIntroCamera() {
  CameraState& c = gCamera;
  c.introT = 1;
  GlobalGUIDisable = 0;
  c.inputLock = 0;
  c.introRunning = 0;
}

bool IsCameraIntroRunning() { return gCamera.introRunning != 0; }
// Can read slightly above 1 after a flight has run out, because the time is advanced once more
// after the end test.
float GetCameraIntroProgress() { return gCamera.introT; }
bool IsCameraInputLocked() { return gCamera.inputLock != 0; }

void UpdateCameraControl() {
  if (!G) return;
  CameraState& c = gCamera;
  if (c.introRunning) {
    // A running flight cancels the hold of five updates that ResetCameraState starts, so it begins
    // without delay.
    c.startupHold = 0;
  } else if (c.startupHold > 0) {
    --c.startupHold;
    return;
  }
  if (IsCameraIntroLoaded()) setupCameraIntro();
  if (c.introRunning) {
    flyIntro();
    return;
  }
  if (c.moveToTarget[3] != 0) {
    glideToTarget();
    return;
  }
  if (!c.draggedThisFrame) applyMomentum(GetFrameTime());
  pushBackOntoMap();
  reportPanning();
  // The flags roll over only after reportPanning has read the old value, and only in free
  // movement, since the flight and the glide return earlier.
  c.draggedLastFrame = c.draggedThisFrame;
  c.draggedThisFrame = 0;
  smoothZoom();
}

void GetCameraPosition(float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = G ? G->cameraPosition[i] : 0.0f;
}

void GetCameraFocusPoint(float out[3]) {
  out[0] = G ? G->cameraFocusX : 0.0f;
  out[1] = G ? G->cameraFocusY : 0.0f;
  out[2] = G ? G->cameraFocusZ : 0.0f;
}

void GetCameraViewDirection2D(float* out) {
  out[0] = 0;
  out[1] = 1;
  if (!G) return;
  float d[2] = {G->cameraFocusX - G->cameraPosition[0], G->cameraFocusY - G->cameraPosition[1]};
  // Straight down there is no direction in the plane: keep "up the map".
  if (d[0] == 0 && d[1] == 0) return;
  NormaliseVec2(d);
  out[0] = d[0];
  out[1] = d[1];
}

void EvaluateCameraSpline(float t, const CameraIntroRow* points, int32_t count, float* out) {
  for (int k = 0; k < 7; ++k) out[k] = 0;
  if (!points || count <= 0) return;
  // Runs from -1 to count, so that with the clamped indices below all the weight falls on the
  // first point at t = 0 and on the last at t = 1. With 4 points, t = 0.5 gives f = 1.5, halfway
  // between points 1 and 2.
  const float f = static_cast<float>(count + 1) * t - 1.0f;
  const float fi = std::floor(f);
  const int32_t i = static_cast<int32_t>(fi);
  const float u = f - fi;
  const float u2 = u * u;
  const float u3 = u2 * u;
  // Uniform cubic B-spline weights, which sum to 1. The path is smooth but passes near the inner
  // points rather than through them: at u = 0 they are 1/6, 4/6, 1/6 and 0.
  const float w[4] = {(1 - u) * (1 - u) * (1 - u) / 6.0f, (3 * u3 - 6 * u2 + 4) / 6.0f,
                      (-3 * u3 + 3 * u2 + 3 * u + 1) / 6.0f, u3 / 6.0f};
  for (int j = 0; j < 4; ++j) {
    int32_t index = i - 1 + j;
    index = index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
    const CameraIntroRow& p = points[index];
    const float values[7] = {p.camFocus[0], p.camFocus[1], p.camFocus[2], p.camPos[0], p.camPos[1], p.camPos[2], p.zoom};
    for (int k = 0; k < 7; ++k) out[k] += w[j] * values[k];
  }
}

// Needs room for four elements, as the last is set to 0, and a vector that is not zero, as its
// length is divided by.
void Normalise3(float* v) {
  const float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  v[0] *= k;
  v[1] *= k;
  v[2] *= k;
  v[3] = 0;
}

void ScaleVec3(float* v, float factor) {
  v[0] *= factor;
  v[1] *= factor;
  v[2] *= factor;
  v[3] = 0;
}

void NormaliseVec2(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  // A zero vector is left as it is, unlike in Normalise3.
  if (length == 0) return;
  v[0] /= length;
  v[1] /= length;
}
