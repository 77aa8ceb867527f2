// The small timer that paces every HUD panel's animation steps, and the step between two layout
// points. A tween is a plain record its owner starts and resets in place: panels keep several and
// wait on each before they move to their next state.
#pragma once
#include <cstdint>

struct HudTween {
  float elapsed = 0.0f;   // seconds run
  float duration = 1.0f;  // seconds
  bool running = false;
  bool finished = false;
  bool instant = false;  // ends at its first update whatever the step

  // elapsed 0, running, not finished.
  void Start(float seconds);
  // elapsed 0, neither running nor finished.
  void Reset();
  // Moves the tween on; true when it is not in progress (idle or ended). One that reached its
  // duration without ending (a duration of 0) stays in progress until its owner resets it.
  bool Update(float dt);
  bool IsRunning() const { return running && !finished; }
  // Ended and not reset or started since.
  bool IsFinished() const { return finished; }
  // 1 ended, 0 idle, 1 instant, else elapsed / duration held within 0..1.
  float Progress() const;
};
static_assert(sizeof(HudTween) == 12, "the record panels embed by the dozen");

struct HudPoint {
  float x, y;
};
// out = from + t (to - from); with ease 1 the step uses t squared.
void HudLerp2D(const HudPoint& from, const HudPoint& to, HudPoint* out, float t, int32_t ease);
