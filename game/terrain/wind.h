// The world's wind: a predominant direction and strength, a local flow along the land's height
// contours, and gusts that sweep across the map as a travelling ring. Trees, rocks and effects ask
// GetWindAt for every object every frame, so it reads eight column heights and allocates nothing.
//
// One gust at a time starts behind the camera focus and runs across the view; a new one starts
// only after the old one's end time, a random wait, and once its front has left the focus area.
// Land without slope gives no contour flow, and a predominant strength of 0 (or a front speed of
// 0) gives no gust: the wind is then the predominant wind alone, never a division by zero.
//
// Tunables: PREDOM_WIND_STRENGTH, PREDOM_WIND_X, PREDOM_WIND_Y, GUST_DIRECTION_RANDOMNESS,
// GUST_STRENGTH_RANDOMNESS_FAC_MIN/_MAX, WIND_FLOW_GEN_CORNER_DIST, LOCAL_WIND_FAC,
// GUST_INTERVAL_SECS_MIN/_MAX, GUST_LAND_SPEED_FAC, INTERP_TO_NEXT_WIND_LENGTH,
// GUST_START_POS_OFFSET, GUST_END_POS_OFFSET, GUST_ENSURE_NOT_ON_SCREEN_FAC (WIND_TARGET_SMOOTHING
// and WIND_SMOOTHING are registered only).
// Application thread only.
#pragma once

struct WindState {
  float predominantDirection[2];  // unnormalised, as the tunables give it
  float predominantStrength;
  float gustDirection[2];
  float gustStart[2];  // map units
  float gustStrength;
  float gustStartTime;  // game time, s
  float gustEndTime;
  float nextGustTime;  // no new gust starts before it
};

// The wind at a map point: its unit direction into direction (zero when there is no wind at all)
// and its strength; returns direction.
float* GetWindAt(float* direction, float x, float y, float* strength);
// The same under the order the neighbours' services use.
inline void GetWindAt(float x, float y, float* direction, float* strength) { GetWindAt(direction, x, y, strength); }

// The first gust; the boot's last step.
void InitWind();
// Once a frame: ends the current gust and starts the next when their time has come.
void UpdateGusts();

// The state as it stands.
const WindState& GetWindState();
