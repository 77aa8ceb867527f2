#include "terrain/influence_areas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/tunables.h"
#include "terrain/data_chunk.h"
#include "terrain/last_sculpt.h"

AUTOREG(NATUAL_RESMOOTHING_SPEED, 0.005f);
AUTOREG(InfluenceRadiusMultiplier, 1.0f);
AUTOREG(InfluenceMapFromHouses, 0.0f);
AUTOREG(INFLUENCE_CLICKABLE_SCALE, 0.25f);
AUTOREG(LandscapeColumnOverride, -1.0f);
AUTOREG(RaycastSkipRes, 1.0f);
AUTOREG(RAYCAST_ITERATIONS, 8.0f);
AUTOREG(RAYCAST_CLIFF_THRESHOLD, 0.01f);
AUTOREG(RAYCAST_PUSH_IN, 0.01f);
AUTOREG(RAYCAST_START_RESOLUTION, 1.0f);

namespace {

constexpr float kSoftEdge = 2.0f;  // the disc fades over 2 units either side of its radius
constexpr int32_t kLastCell = DATA_CHUNK_MAP_SIDE - 1;

struct InfluenceState {
  // Ordered by the key's high word, then its low word: the order of a plain 64-bit key.
  std::map<uint64_t, InfluenceArea> areas;
  bool mapDirty;
  LastSculptRecord lastSculpt;
};
InfluenceState gInfluence;

void resetInfluence() {
  gInfluence.areas.clear();
  gInfluence.mapDirty = false;
  gInfluence.lastSculpt = {};
}

// The first and last cell of the box around a centre, clipped to the map. A box wholly off the
// map comes back empty (first > last); the clamp happens in floats so that far-off centres never
// overflow the conversion.
void boxAxis(float centre, int32_t reach, int32_t* first, int32_t* last) {
  const float c = std::trunc(centre + 0.5f);
  const float lo = std::max(c - static_cast<float>(reach), 0.0f);
  const float hi = std::min(c + static_cast<float>(reach), static_cast<float>(kLastCell));
  if (lo > hi) {
    *first = 1;
    *last = 0;
    return;
  }
  *first = static_cast<int32_t>(lo);
  *last = static_cast<int32_t>(hi);
}

// Cells from the centre to the disc's soft edge, clamped to the map's side before the conversion:
// a radius from the tunables may be far past what 32 bits hold (or not a number).
int32_t reachOf(float radius) {
  const float reach = std::ceil(radius + kSoftEdge);
  if (!(reach > 0.0f)) return 0;
  return reach >= static_cast<float>(DATA_CHUNK_MAP_SIDE) ? DATA_CHUNK_MAP_SIDE : static_cast<int32_t>(reach);
}

void paintArea(const InfluenceArea& area, bool paint) {
  const int32_t reach = reachOf(area.radius);
  int32_t x0, x1, y0, y1;
  boxAxis(area.x, reach, &x0, &x1);
  boxAxis(area.y, reach, &y0, &y1);
  const float inner = area.radius - kSoftEdge;
  const float outer = area.radius + kSoftEdge;
  const float inner2 = inner * inner;
  const float outer2 = outer * outer;
  const float band = outer2 - inner2;
  for (int32_t j = y0; j <= y1; ++j) {
    for (int32_t i = x0; i <= x1; ++i) {
      if (!paint) {
        DataChunkSet(LAYER_INFLUENCE, i, j, 0.0f);
        continue;
      }
      const float dx = area.x - static_cast<float>(i) - 0.5f;
      const float dy = area.y - static_cast<float>(j) - 0.5f;
      const float d2 = dx * dx + dy * dy;
      int32_t edge = 0;
      if (d2 < inner2) edge = 255;
      else if (d2 <= outer2 && band > 0) edge = static_cast<int32_t>(255.0f * (outer2 - d2) / band);
      const float value = static_cast<float>(edge) / 255.0f;
      const float old = DataChunkGet(LAYER_INFLUENCE, i, j);
      if (value > old) DataChunkSet(LAYER_INFLUENCE, i, j, value);
    }
  }
}

// The one place that stores, logs and paints an area; the caller has checked the circle.
int32_t storeAndPaint(uint64_t key, const InfluenceArea& circle, bool paint, bool force) {
  auto [it, inserted] = gInfluence.areas.try_emplace(key, circle);
  if (!inserted) {
    const InfluenceArea& held = it->second;
    if (!force && held.x == circle.x && held.y == circle.y && held.radius == circle.radius) return 0;
    it->second = circle;
  }
  LogPrint(LOG_TERRAIN, "Influence [%i] {%0.2f,%0.2f} r%0.2f", static_cast<int32_t>(static_cast<uint32_t>(key)),
           static_cast<double>(circle.x), static_cast<double>(circle.y), static_cast<double>(circle.radius));
  paintArea(circle, paint);
  return 1;
}

bool validCircle(float x, float y, float radius) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) && radius >= 0;
}

}  // namespace

GAME_RESET_HOOK(InfluenceAreas, resetInfluence);

int32_t SetInfluenceArea(uint64_t key, float x, float y, float radius, int32_t paint, int32_t force) {
  // A circle from another player's message or a broken record must not paint a box the size of
  // the map (or none at all with undefined bounds): it is refused and the key map keeps its state.
  if (!validCircle(x, y, radius)) {
    LogPrint(LOG_TERRAIN, "Influence [%i] refused: bad circle {%f,%f} r%f", static_cast<int32_t>(static_cast<uint32_t>(key)),
             static_cast<double>(x), static_cast<double>(y), static_cast<double>(radius));
    return 0;
  }
  return storeAndPaint(key, InfluenceArea{x, y, radius}, paint != 0, force != 0);
}

void UpdateInfluenceAreas(float scale) {
  if (!std::isfinite(scale) || scale < 0) {
    LogPrint(LOG_TERRAIN, "Influence rescale refused: bad scale %f", static_cast<double>(scale));
    return;
  }
  for (auto& [key, area] : gInfluence.areas) {
    InfluenceArea scaled = area;
    scaled.radius = area.radius * scale;
    if (!validCircle(scaled.x, scaled.y, scaled.radius)) continue;
    storeAndPaint(key, scaled, true, false);
  }
}

void ClearInfluenceAreas() { gInfluence.areas.clear(); }

int32_t InfluenceAreaCount() { return static_cast<int32_t>(gInfluence.areas.size()); }

bool FindInfluenceArea(uint64_t key, InfluenceArea* out) {
  const auto it = gInfluence.areas.find(key);
  if (it == gInfluence.areas.end()) return false;
  if (out) *out = it->second;
  return true;
}

void SetInfluenceMapDirty() { gInfluence.mapDirty = true; }
bool TakeInfluenceMapDirty() { return std::exchange(gInfluence.mapDirty, false); }

// ---- the drag-sculpt control's last sculpt ------------------------------------------------------

float Landsculpt::GetLastSculptTime() { return gInfluence.lastSculpt.time; }
void Landsculpt::GetLastSculptPos(float* out) {
  out[0] = gInfluence.lastSculpt.x;
  out[1] = gInfluence.lastSculpt.y;
}
void Landsculpt::RecordLastSculpt(float time, float x, float y) { gInfluence.lastSculpt = {time, x, y}; }

float GetLastSculptTime() { return Landsculpt::GetLastSculptTime(); }
void GetLastSculptPos(float* position) { Landsculpt::GetLastSculptPos(position); }
