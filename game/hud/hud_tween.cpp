/*
 * Runs the step timers and the layout interpolation: Start arms a tween, Update carries it to its
 * end, and Progress turns its time into a fraction.
 */
#include "hud/hud_tween.h"

void HudTween::Start(float seconds) {
  elapsed = 0.0f;
  duration = seconds;
  running = true;
  finished = false;
}

void HudTween::Reset() {
  elapsed = 0.0f;
  running = false;
  finished = false;
}

bool HudTween::Update(float dt) {
  if (!running) return true;
  if (duration > elapsed) {
    elapsed += dt;
    if (instant || elapsed >= duration) {
      running = false;
      finished = true;
      // Drops the overshoot: 0.9 s plus a step of 0.3 s in a 1.0 s tween ends at 1.0.
      elapsed = duration;
    }
  }
  return !(running && !finished);
}

float HudTween::Progress() const {
  if (finished) return 1.0f;
  if (!running) return 0.0f;
  if (instant) return 1.0f;
  const float p = duration > 0.0f ? elapsed / duration : 1.0f;
  return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
}

void HudLerp2D(const HudPoint& from, const HudPoint& to, HudPoint* out, float t, int32_t ease) {
  if (!out) return;
  // At t 0.5 the eased step is 0.25, a slow start.
  const float s = ease == 1 ? t * t : t;
  out->x = from.x + s * (to.x - from.x);
  out->y = from.y + s * (to.y - from.y);
}
