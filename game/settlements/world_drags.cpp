// World actions of drags and holds: the beautify stroke, the finger's fling, the meteor swipe and
// plot moving, and the gem-boost offer and the settlement ring of a held building.
#include <algorithm>
#include <cmath>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/hashes.h"
#include "frame/picking.h"
#include "frame/svc_multiplayer.h"
#include "frame/world.h"
#include "gui/god_powers.h"
#include "hud/gem_boost.h"
#include "level/level_content.h"
#include "multiplayer/net_events.h"
#include "multiplayer/net_records.h"
#include "population/disasters.h"
#include "population/follower_agent.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"
#include "settlements/meteor.h"
#include "settlements/plot_overlay.h"
#include "settlements/plots.h"
#include "settlements/temple.h"
#include "settlements/unlocks.h"
#include "settlements/world_actions.h"
#include "settlements/world_actions_state.h"

namespace {

constexpr float kFlingWindow = 0.4f;   // seconds from the drag's start within which a release flings
constexpr float kFlingReach = 1.0f;    // followers this close to the drag's start can be flung
constexpr float kFlingScale = 10.0f;   // the release's offset from the start becomes the speed
constexpr float kFlingRiseMin = 1.0f;  // times kFlingScale: the upward speed of a fling
constexpr float kFlingRiseMax = 1.5f;
constexpr float kMeteorSpeedFactor = 3.0f;
constexpr float kMeteorMaxHeading = 60.0f;  // degrees either side of a swipe down the screen
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kPlotPullLimit = 1.0f;   // squared pull that lets go of a plot still waiting
constexpr float kPlotStepAt = 0.5f;      // the offset at which a plot moves a cell
constexpr float kPlotBlockedHold = 0.45f;  // the offset a blocked plot is held at
constexpr int32_t kBeautifyWonder = 2;
constexpr uint32_t kFlingMask = 0x20;
constexpr const char* kPlotMovingKey = "PlotMoving";

void dropPower() {
  G->selectedGodPower = 0;
  G->godPowerSubState = 0;
}

Plot* selectedPlot() { return GetPlotGrid().selectedPlot; }

void letGoOfPlot() {
  StopMovingPlot();
  if (G) G->movingPlot = nullptr;
}

// The plot under the pointer becomes the one the drag moves, anchored at the land under it.
void takePlot(Plot* plot, float x, float y, const float* pickPoint) {
  if (plot == selectedPlot()) return;
  letGoOfPlot();
  GetPlotGrid().selectedPlot = plot;
  G->movingPlot = plot;
  plot->holdTimer = 0.0f;
  plot->RefreshOverlay();
  float land[4];
  const float* at = LandUnderScreen(x, y, land) ? land : pickPoint;
  for (int i = 0; i < 3; ++i) G->movingPlotAnchor[i] = at[i];
}

// The follower nearest the drag's start in the ring's order is thrown toward the release point.
bool fling(float x, float y) {
  const WorldActionState& s = worldActions();
  float r[4];
  if (!s.dragStartOnLand || !LandUnderScreen(x, y, r)) return false;
  SpatialQueryResult* ring =
      SpatialQueryCircle(kFlingMask, s.dragStartLand[0], s.dragStartLand[1], kFlingReach, nullptr, nullptr, 1);
  if (!ring) return false;
  ring->previous->next = nullptr;
  bool flung = false;
  for (SpatialQueryResult* node = ring; node; node = ReleaseSpatialQueryResult(node)) {
    if (flung || !CanActAt(r, ACTION_AREA_POWERS)) continue;
    auto* body = static_cast<Follower*>(node->entry->owner);
    FollowerAgent* agent = body ? body->agent : nullptr;
    if (!agent) continue;
    float v[3] = {(r[0] - s.dragStartLand[0]) * kFlingScale, (r[1] - s.dragStartLand[1]) * kFlingScale,
                  RandomRange(kFlingRiseMin, kFlingRiseMax) * kFlingScale};
    float scale = FingerOfGodFlickDamageMultiplier;
    // The same limits a throw from the other machine is held to, so both machines agree.
    if (!ClampThrow(v, &scale) || !agent->Launch(v[0], v[1], v[2], scale)) continue;
    flung = true;
    LogPrint(LOG_SETTLEMENTS, "Finger of God: flung a follower from %.1f, %.1f toward %.1f, %.1f",
             static_cast<double>(body->position[0]), static_cast<double>(body->position[1]), static_cast<double>(r[0]),
             static_cast<double>(r[1]));
    SetLastPowerPosition(r[0], r[1]);
    if (IsMultiplayerGameRunning())
      SendGodPowerFingerEvent(GodPowerUseKind(GOD_POWER_FINGER_OF_GOD), v[0], v[1], v[2], scale, agent->networkId,
                              body->position[0], body->position[1]);
  }
  return flung;
}

void meteorSwipe(float x, float y) {
  const WorldActionState& s = worldActions();
  const float dx = x - s.dragStartScreen[0], dy = y - s.dragStartScreen[1];
  const float m = static_cast<float>(std::min(GetScreenWidth(), GetScreenHeight())) * MeteorMinSwipeDist;
  if (!(dx * dx + dy * dy > m * m)) return;
  const float speed = MeteorSwipeSpeed(GetGameTime() - s.dragStartTime);
  float target[4];
  if (!LandUnderScreen(x, y, target) || !CanActAt(target, ACTION_AREA_POWERS)) return;
  const float heading = std::atan2(dx, dy) * kRadiansToDegrees;
  if (!(heading >= -kMeteorMaxHeading && heading <= kMeteorMaxHeading)) return;
  dropPower();
  // The record is taken before paying: with all of them flying the swipe costs nothing, and a
  // refused payment gives the record back. A meteor that could not start (its leaning path begins
  // off the map's edge) is not paid for either.
  Meteor* meteor = Meteors.Allocate();
  if (!meteor) return;
  if (!MeteorLaunchMeetsLand(target, heading)) {
    Meteors.Free(meteor);
    return;
  }
  if (!PayForGodPower(GOD_POWER_METEOR_STRIKE)) {
    Meteors.Free(meteor);
    return;
  }
  if (!meteor->Launch(target, heading, speed)) return;
  SetLastPowerPosition(target[0], target[1]);
  if (IsMultiplayerGameRunning()) {
    NetGodPower use;
    use.x = target[0];
    use.y = target[1];
    use.z = target[2];
    use.angle = heading;
    use.valueF = speed;
    SendGodPowerUse(GOD_POWER_METEOR_STRIKE, use);
  }
}

// One side of a pulled plot (axis 0 x, 1 y; sign 1 the high side, -1 the low one): the plot moves
// a cell when that side is free; otherwise the anchor follows the pointer so that the plot stays
// just short of the step, and the offset is held below it.
bool stepPlotSide(Plot* p, int axis, int sign, float* d, float* a, const float* q) {
  const bool free = axis == 0 ? (sign > 0 ? p->IsSideFreeHighX() : p->IsSideFreeLowX())
                              : (sign > 0 ? p->IsSideFreeHighY() : p->IsSideFreeLowY());
  float& corner = axis == 0 ? p->x : p->y;
  float& offset = axis == 0 ? p->offsetX : p->offsetY;
  const auto s = static_cast<float>(sign);
  if (free) {
    corner += s;
    a[axis] += s;
    if (sign > 0) d[axis] -= 1.0f;
    offset -= s;
    return true;
  }
  a[axis] = q[axis] - s * kPlotStepAt;
  offset = sign > 0 ? std::min(offset, kPlotBlockedHold) : std::max(offset, -kPlotBlockedHold);
  return false;
}

}  // namespace

float MeteorSwipeSpeed(float seconds) {
  const float span = MeteorSwipeMaxTime - MeteorSwipeMinTime;
  float f = span != 0.0f ? (MeteorSwipeMaxTime - seconds) / span : 1.0f;
  f = !(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f;
  return (MeteorMinSpeed + (MeteorMaxSpeed - MeteorMinSpeed) * f) * kMeteorSpeedFactor;
}

bool MovePlotStep(const float* q) {
  Plot* p = selectedPlot();
  if (!p || !G) return false;
  float* a = G->movingPlotAnchor;
  float d[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
  if (p->holdTimer < timeToStartPlotDrag) {
    // Pulled away before the plot lifted: the player meant to drag the land, not the plot.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > kPlotPullLimit) letGoOfPlot();
    return false;
  }
  if (!p->dragging) {
    a[0] = q[0] - p->offsetX;
    a[1] = q[1] - p->offsetY;
    a[2] = q[2];
    p->dragging = 1;
    p->locked = 1;
    for (int i = 0; i < 3; ++i) d[i] = q[i] - a[i];
  }
  d[0] = std::clamp(d[0], -1.0f, 1.0f);
  d[1] = std::clamp(d[1], -1.0f, 1.0f);
  p->offsetX = d[0];
  p->offsetY = d[1];
  p->UnregisterCells();
  bool moved = false;
  if (d[0] >= kPlotStepAt) moved |= stepPlotSide(p, 0, 1, d, a, q);
  if (d[1] >= kPlotStepAt) moved |= stepPlotSide(p, 1, 1, d, a, q);
  if (d[0] <= -kPlotStepAt) moved |= stepPlotSide(p, 0, -1, d, a, q);
  if (d[1] <= -kPlotStepAt) moved |= stepPlotSide(p, 1, -1, d, a, q);
  p->RegisterCells();
  if (moved) {
    float cx, cy;
    p->GetCentre(&cx, &cy);
    p->entry.Move(cx, cy);
    MarkPlotGridDirty(static_cast<int32_t>(p->x), static_cast<int32_t>(p->y));
  }
  return true;
}

bool OnWorldDragBegin(float x, float y, int32_t button) {
  if (!G || button != 0) return false;
  WorldActionState& s = worldActions();
  const int32_t power = G->selectedGodPower;
  if (power == GOD_POWER_BEAUTIFY) {
    s.dragCaptured = 1;
    return BeautifyAtScreen(x, y);
  }
  if (power == GOD_POWER_METEOR_STRIKE || power == GOD_POWER_FINGER_OF_GOD) {
    s.dragStartScreen[0] = x;
    s.dragStartScreen[1] = y;
    s.dragStartTime = GetGameTime();
  }
  if (power == GOD_POWER_METEOR_STRIKE) {
    s.dragCaptured = 1;
    return true;
  }
  if (power == GOD_POWER_FINGER_OF_GOD) {
    float land[4];
    s.dragStartOnLand = LandUnderScreen(x, y, land);
    for (int i = 0; i < 3; ++i) s.dragStartLand[i] = s.dragStartOnLand ? land[i] : 0.0f;
  }
  void* object = nullptr;
  int32_t kind = PICK_NOTHING;
  float hit[4];
  PickWorldObject(x, y, PICK_MASK_DRAG, &object, &kind, hit);
  if (kind == PICK_PLOT && IsUnlocked(kPlotMovingKey)) takePlot(static_cast<Plot*>(object), x, y, hit);
  return false;
}

bool OnWorldDragMove(float x, float y, int32_t button) {
  if (!G) return false;
  const WorldActionState& s = worldActions();
  if (button == 0 && G->selectedGodPower == GOD_POWER_BEAUTIFY) {
    const auto now = static_cast<uint32_t>(zyrTimerGetUTC());
    // The wonder's interval is in milliseconds of the system clock, as the tunable always was.
    if (static_cast<float>(now - G->lastBeautifyWonderTime) > timeBetweenWondersForBeautify) {
      float land[4];
      if (LandUnderScreen(x, y, land)) AddWonderEvent(land[0], land[1], land[2], kBeautifyWonder);
      G->lastBeautifyWonderTime = now;
    }
    return BeautifyAtScreen(x, y);
  }
  if (button == 0 && G->selectedGodPower == GOD_POWER_METEOR_STRIKE) return true;
  if (selectedPlot()) {
    float land[4];
    if (!LandUnderScreen(x, y, land)) return false;
    return MovePlotStep(land);
  }
  return s.dragCaptured != 0;
}

bool OnWorldDragEnd(float x, float y, int32_t button) {
  if (!G) return false;
  WorldActionState& s = worldActions();
  const int32_t power = G->selectedGodPower;
  if (button == 0 && power == GOD_POWER_BEAUTIFY) StopBeautifyEffect();
  if (button == 0 && power == GOD_POWER_FINGER_OF_GOD && GetGameTime() - s.dragStartTime < kFlingWindow &&
      fling(x, y))
    return true;
  if (button == 0 && power == GOD_POWER_METEOR_STRIKE) meteorSwipe(x, y);
  if (button == 0) letGoOfPlot();
  s.dragCaptured = 0;
  return false;
}

bool OnWorldHoldBegin(float x, float y, int32_t button) {
  if (!G) return false;
  WorldActionState& s = worldActions();
  void* object = nullptr;
  int32_t kind = PICK_NOTHING;
  float hit[4];
  PickWorldObject(x, y, PICK_MASK_HOLD, &object, &kind, hit);
  if (button == 0) {
    if (kind != PICK_PLOT || !IsUnlocked(kPlotMovingKey)) return false;
    takePlot(static_cast<Plot*>(object), x, y, hit);
    return true;
  }
  if (kind == PICK_TEMPLE) {
    auto* t = static_cast<Temple*>(object);
    if (t->Kind() != TEMPLE_SETTLEMENT) return GemBoostOffer::SetTarget(PICK_TEMPLE, t, 2);
    t->m_ringTime = GetGameTime();
    t->m_ringHeld = 1;
    s.heldTemple = t;
    return true;
  }
  return GemBoostOffer::SetTarget(kind, object, 2);
}

void OnWorldHoldEnd() {
  OnWorldHoldFail();
  letGoOfPlot();
}

void OnWorldHoldFail() {
  WorldActionState& s = worldActions();
  GemBoostOffer::ClearHold();
  // A temple's record outlives its use in the pool, so the flag can be cleared whatever became of it.
  if (s.heldTemple) s.heldTemple->m_ringHeld = 0;
  s.heldTemple = nullptr;
}

void OnWorldPointerRelease(bool released) {
  if (released) letGoOfPlot();
}
