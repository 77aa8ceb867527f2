/*
 * Blends three winds for a map point: a steady predominant wind, a gust ring that widens from a
 * start point, and a flow along the contours of the ground. InitWind copies the predominant wind
 * into the shared gWind and starts a first gust; UpdateGusts replaces that gust once it has run
 * its course. GetWindAt only reads gWind, working out the ring's radius from the game clock, so
 * its answer changes between updates too. A reset drops gWind to its defaults, so InitWind has to
 * run again before the predominant wind is back.
 */
#include "terrain/wind.h"

#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "terrain/voxel_map.h"

// InitWind alone reads the three PREDOM values, so a change to them shows only after its next
// call.
AUTOREG(PREDOM_WIND_STRENGTH, 1.0f);
AUTOREG(PREDOM_WIND_X, 1.0f);
AUTOREG(PREDOM_WIND_Y, 0.0f);
AUTOREG(GUST_DIRECTION_RANDOMNESS, 0.2f);
AUTOREG(GUST_STRENGTH_RANDOMNESS_FAC_MIN, 2.0f);
AUTOREG(GUST_STRENGTH_RANDOMNESS_FAC_MAX, 3.0f);
AUTOREG(WIND_FLOW_GEN_CORNER_DIST, 10.0f);
AUTOREG(LOCAL_WIND_FAC, 1.0f);
AUTOREG(GUST_INTERVAL_SECS_MIN, 0.5f);
AUTOREG(GUST_INTERVAL_SECS_MAX, 2.0f);
// Scales the front's speed at each query, while a gust's end time is fixed at its start; a change
// in mid-gust moves the front but not that time.
AUTOREG(GUST_LAND_SPEED_FAC, 1.0f);
AUTOREG(INTERP_TO_NEXT_WIND_LENGTH, 10.0f);
AUTOREG(GUST_START_POS_OFFSET, 50.0f);
AUTOREG(GUST_END_POS_OFFSET, 50.0f);
AUTOREG(GUST_ENSURE_NOT_ON_SCREEN_FAC, 1.2f);
AUTOREG(WIND_TARGET_SMOOTHING, 0.05f);
AUTOREG(WIND_SMOOTHING, 0.05f);

namespace {

// Sample coordinates further out than this are off the map whatever they are; it keeps the
// conversion to a column number defined for any position a caller passes.
constexpr float kSampleLimit = 1.0e6f;

WindState gWind;

void resetWind() { gWind = WindState{}; }

float random01() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// A column height; positions off the map (and ones no column number can hold) read as outside.
float sampleHeight(float a, float b) {
  // Written as a negated test so that NaN, which fails both comparisons, also returns 0 before the
  // integer conversion.
  if (!(std::fabs(a) < kSampleLimit && std::fabs(b) < kSampleLimit)) return 0.0f;
  return GetVoxelHeight(static_cast<int32_t>(a), static_cast<int32_t>(b));
}

// The vector scaled to length 1; a zero (or broken) vector becomes zero.
void normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  // Components whose squares overflow give an infinite length and become zero as well.
  if (!(length > 0) || !std::isfinite(length)) {
    v[0] = v[1] = 0;
    return;
  }
  v[0] /= length;
  v[1] /= length;
}

// The gust front's distance from its start.
float frontDistance(float now) { return (now - gWind.gustStartTime) * GUST_LAND_SPEED_FAC * gWind.gustStrength; }

void cameraFocus(float* out) {
  out[0] = G ? G->cameraFocusX : 0.0f;
  out[1] = G ? G->cameraFocusY : 0.0f;
}

// Starts a gust of the direction and strength now, from behind the camera focus. A front that
// would not move never arrives: the gust is the predominant wind itself and ends at once.
void startGust(float now, float dx, float dy, float strength) {
  const float speed = GUST_LAND_SPEED_FAC * strength;
  if (!(speed > 0) || !std::isfinite(speed)) {
    dx = gWind.predominantDirection[0];
    dy = gWind.predominantDirection[1];
    strength = gWind.predominantStrength;
  }
  gWind.gustDirection[0] = dx;
  gWind.gustDirection[1] = dy;
  gWind.gustStrength = strength;
  gWind.gustStartTime = now;
  // The time at which the front has covered GUST_END_POS_OFFSET: at strength 2.5 and the default
  // factors, 50 / 2.5 = 20 seconds.
  gWind.gustEndTime = speed > 0 && std::isfinite(speed) ? now + GUST_END_POS_OFFSET / speed : now;
  float focus[2];
  cameraFocus(focus);
  // Fixed from the focus at this moment; later camera moves do not shift the gust.
  gWind.gustStart[0] = focus[0] - GUST_START_POS_OFFSET * dx;
  gWind.gustStart[1] = focus[1] - GUST_START_POS_OFFSET * dy;
}

float nextGustWait() { return GUST_INTERVAL_SECS_MIN + (GUST_INTERVAL_SECS_MAX - GUST_INTERVAL_SECS_MIN) * random01(); }

}  // namespace

GAME_RESET_HOOK(Wind, resetWind);

float* GetWindAt(float* direction, float x, float y, float* strength) {
  // The local flow: a Sobel-like gradient over eight columns D away, turned to run along the
  // contour.
  const float i = std::trunc(x), j = std::trunc(y);
  const float d = WIND_FLOW_GEN_CORNER_DIST;
  // Low side minus high side, so the gradient points downhill. Ground rising by 1 per column along
  // x gives gx = -80 and gy = 0 at distance 10, hence a local flow of (0, 1), across the slope.
  // Only the slope's direction counts, and flat ground adds no flow.
  const float gx = (2 * sampleHeight(i - d, j) + sampleHeight(i - d, j - d) + sampleHeight(i - d, j + d)) -
                   (2 * sampleHeight(i + d, j) + sampleHeight(i + d, j - d) + sampleHeight(i + d, j + d));
  const float gy = (sampleHeight(i - d, j - d) + 2 * sampleHeight(i, j - d) + sampleHeight(i + d, j - d)) -
                   (sampleHeight(i - d, j + d) + 2 * sampleHeight(i, j + d) + sampleHeight(i + d, j + d));
  float local[2] = {gy, -gx};
  normalise(local);

  float dir[2] = {gWind.predominantDirection[0], gWind.predominantDirection[1]};
  float s = gWind.predominantStrength;

  const float now = GetGameTime();
  const float front = frontDistance(now);
  const float band = INTERP_TO_NEXT_WIND_LENGTH;
  const float ox = x - gWind.gustStart[0], oy = y - gWind.gustStart[1];
  const float dist = std::sqrt(ox * ox + oy * oy);
  // The strict comparisons also keep a zero band out of the division below.
  if (front - band < dist && dist < front + band) {
    const float t = 1.0f - (dist - front) / band;
    // The weight is a smooth bump ahead of the front: 0 at the front and a full band ahead, 1
    // halfway between, and clamped to 0 behind. With a band of 10, a point 2.5 ahead has t = 0.75,
    // u = 0.5 and w = 0.5.
    float u = t <= 0.5f ? 2.0f * t : 2.0f * (1.0f - t);
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    const float w = u * u * (3.0f - 2.0f * u);
    dir[0] += w * (gWind.gustDirection[0] - dir[0]);
    dir[1] += w * (gWind.gustDirection[1] - dir[1]);
    s += w * (gWind.gustStrength - s);
  }

  // The contour has two senses: take the one the predominant wind blows along.
  if (local[0] * gWind.predominantDirection[0] + local[1] * gWind.predominantDirection[1] < 0) {
    local[0] = -local[0];
    local[1] = -local[1];
  }
  // At a factor of 1 the contour weighs as much as a unit wind: (1, 0) and (0, 1) give a diagonal.
  // The strength ignores the local flow.
  direction[0] = dir[0] + LOCAL_WIND_FAC * local[0];
  direction[1] = dir[1] + LOCAL_WIND_FAC * local[1];
  normalise(direction);
  *strength = s;
  return direction;
}

void InitWind() {
  const float now = GetGameTime();
  gWind.predominantDirection[0] = PREDOM_WIND_X;
  gWind.predominantDirection[1] = PREDOM_WIND_Y;
  gWind.predominantStrength = PREDOM_WIND_STRENGTH;
  // This gust equals the predominant wind, so its front passes without changing anything.
  startGust(now, PREDOM_WIND_X, PREDOM_WIND_Y, PREDOM_WIND_STRENGTH);
  gWind.nextGustTime = now + nextGustWait();
  LogPrintNoNewline(LOG_BURNING, " Init New gust  starttime %f endtime %f strength %f predominantWindStrength %f \n",
                    static_cast<double>(gWind.gustStartTime), static_cast<double>(gWind.gustEndTime),
                    static_cast<double>(gWind.gustStrength), static_cast<double>(gWind.predominantStrength));
}

void UpdateGusts() {
  const float now = GetGameTime();
  // Both times must have passed. With the defaults a random gust lasts about 17 to 25 seconds, so
  // the wait of at most 2 seconds is long over.
  if (now <= gWind.nextGustTime || now <= gWind.gustEndTime) return;
  const float reach = frontDistance(now);
  const float fx = gWind.gustStart[0] + reach * gWind.gustDirection[0];
  const float fy = gWind.gustStart[1] + reach * gWind.gustDirection[1];
  // Starting a new gust drops the old front at once, so the old one is kept while its leading
  // point is near the focus, with a margin of 10 * 0.5 * 1.2 = 6 by default.
  if (IsNearFocusRadius(fx, fy, INTERP_TO_NEXT_WIND_LENGTH * 0.5f * GUST_ENSURE_NOT_ON_SCREEN_FAC)) return;
  float focus[2];
  cameraFocus(focus);
  LogPrintNoNewline(LOG_BURNING,
                    "Ending gust att pos %f %f dir %f %f starttime %f endTime %f  strength %f camfocus %f %f \n",
                    static_cast<double>(fx), static_cast<double>(fy), static_cast<double>(gWind.gustDirection[0]),
                    static_cast<double>(gWind.gustDirection[1]), static_cast<double>(gWind.gustStartTime),
                    static_cast<double>(gWind.gustEndTime), static_cast<double>(gWind.gustStrength),
                    static_cast<double>(focus[0]), static_cast<double>(focus[1]));

  gWind.nextGustTime = now + nextGustWait();
  const float g = GUST_DIRECTION_RANDOMNESS;
  const float r2 = random01();
  const float r3 = random01();
  // Each component shifts by up to 0.2 either way, so (1, 0) turns by at most about 14 degrees.
  float dir[2] = {gWind.predominantDirection[0] + (-g + 2 * g * r2), gWind.predominantDirection[1] + (-g + 2 * g * r3)};
  normalise(dir);
  const float r4 = random01();
  const float strength =
      (GUST_STRENGTH_RANDOMNESS_FAC_MIN + (GUST_STRENGTH_RANDOMNESS_FAC_MAX - GUST_STRENGTH_RANDOMNESS_FAC_MIN) * r4) *
      gWind.predominantStrength;
  startGust(now, dir[0], dir[1], strength);
  LogPrintNoNewline(LOG_BURNING, "New gust start pos %f %f dir %f %f starttime %f endTime %f  strength %f\n",
                    static_cast<double>(gWind.gustStart[0]), static_cast<double>(gWind.gustStart[1]),
                    static_cast<double>(gWind.gustDirection[0]), static_cast<double>(gWind.gustDirection[1]),
                    static_cast<double>(gWind.gustStartTime), static_cast<double>(gWind.gustEndTime),
                    static_cast<double>(gWind.gustStrength));
}

// A reference to the live state: its values change with the next gust or reset.
const WindState& GetWindState() { return gWind; }
