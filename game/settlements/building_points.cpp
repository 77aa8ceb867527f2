// The building's footprint and the points followers walk to: door, entry, the outline they walk
// around, and the market stalls.
#include <algorithm>
#include <cmath>

#include "frame/locator.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "settlements/building.h"

namespace {

// Marks the square of map cells a building covers and finds walkable points around it. The
// searches step outward in quarter units until gNavMap reports walkable ground, so their results
// depend on the map at the time of the call, and MarkFootprint and ClearFootprint both refresh
// that map. Locator points are in model space and go through TransformPoint first. For the stalls,
// LoadMarketPoints fills the pairs, CheckMarketPoints turns them into walk points and drops
// blocked stalls, and PickMarketTarget then chooses among those left.
constexpr float kStep = 0.25f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;
// Step limits times kStep give the reach of each search: 12.5 units here, 25 for walking out and 5
// along a stall.
constexpr int kPushSteps = 50;
constexpr int kWalkOutSteps = 100;
constexpr int kStallSteps = 20;

// Both ends are possible: a draw of 0 gives 0 and a draw of 32767 gives exactly 1.
float random01() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// One bit per cell, 32 cells to a word: cx 37 is bit 5 of the row's word 1. Cells off the map are
// skipped, so a footprint may overhang the edge.
void setOccupied(int32_t cx, int32_t cy, bool on) {
  if (cx < 0 || cy < 0 || cx >= MAP_CELL_SIDE || cy >= MAP_CELL_SIDE || !G || !G->occupancyBitmap) return;
  uint32_t& word = G->occupancyBitmap[cy * OCCUPANCY_ROW_WORDS + (cx >> 5)];
  const uint32_t bit = 1u << (cx & 31);
  word = on ? (word | bit) : (word & ~bit);
}

}  // namespace

// ---- footprint ----

void Building::MarkFootprint() {
  const int32_t x0 = FootprintX0(), y0 = FootprintY0();
  for (int32_t cy = y0; cy < y0 + m_size; ++cy)
    for (int32_t cx = x0; cx < x0 + m_size; ++cx) setOccupied(cx, cy, true);
  // Refreshed once, after the whole square is written, with the far corner exclusive as in the
  // loops.
  gNavMap.RefreshArea(x0, y0, x0 + m_size, y0 + m_size);
}

// The square is worked out again from the current m_size, so clear before changing the size or
// cells stay marked. A cell has one bit and no count of owners.
void Building::ClearFootprint() {
  const int32_t x0 = FootprintX0(), y0 = FootprintY0();
  for (int32_t cy = y0; cy < y0 + m_size; ++cy)
    for (int32_t cx = x0; cx < x0 + m_size; ++cx) setOccupied(cx, cy, false);
  gNavMap.RefreshArea(x0, y0, x0 + m_size, y0 + m_size);
}

// Half-open on both axes: x0 10 with size 3 covers cells 10, 11 and 12. Heading and margin play no
// part, unlike in ContainsPoint.
bool Building::FootprintContainsCell(uint16_t cx, uint16_t cy) const {
  const int32_t x0 = FootprintX0(), y0 = FootprintY0();
  return cx >= x0 && cx < x0 + m_size && cy >= y0 && cy < y0 + m_size;
}

bool Building::ContainsPoint(float px, float py) const {
  // The footprint is a square, so a quarter turn more or less is the same square.
  const float angle = -std::fmod(m_heading + kTwoPi, kQuarterTurn);
  // Turning the point back by the heading about the centre lets the turned square be tested as an
  // upright one. With size 3, scale 1 and a margin of 0.1, the point must lie strictly within 1.4
  // of the centre on both axes.
  const float dx = px - X(), dy = py - Y();
  const float c = std::cos(angle), s = std::sin(angle);
  const float rx = X() + dx * c - dy * s;
  const float ry = Y() + dx * s + dy * c;
  const float h = static_cast<float>(m_size) * 0.5f * m_scale;
  return X() - h + m_footprintMargin < rx && rx < X() + h - m_footprintMargin && Y() - h + m_footprintMargin < ry &&
         ry < Y() + h - m_footprintMargin;
}

// ---- walkable points ----

bool Building::PushToWalkable(CQxVec3* out, float x, float y, float z, float maxDist) const {
  // The walk starts at the building's centre; the given point only sets its direction. A point on
  // the centre has no direction, so the walk then goes along +x.
  float step[2] = {kStep, 0.0f};
  const float d[2] = {x - X(), y - Y()};
  if (d[0] * d[0] + d[1] * d[1] >= 0.00001f) {
    Normalise2(step, d);
    step[0] *= kStep;
    step[1] *= kStep;
  }
  float px = X(), py = Y();
  int steps = 0;
  while (!gNavMap.IsWalkable(px, py)) {
    if (steps >= kPushSteps) break;
    px += step[0];
    py += step[1];
    ++steps;
    // Tested after the step, so the walk may end one step beyond maxDist: with 2.0 it stops after
    // nine steps, at 2.25.
    if (static_cast<float>(steps) * kStep > maxDist) break;
  }
  // On failure out is untouched. Callers fill it with the wanted point beforehand and so keep that
  // point.
  if (!gNavMap.IsWalkable(px, py)) return false;
  *out = {px, py, Z()};
  return true;
}

// Unlike PushToWalkable, this reports no failure: after the last step it returns wherever it
// stands, at land height.
CQxVec3 Building::WalkOutToward(float tx, float ty, float tz) const {
  CQxVec3 direction{tx - X(), ty - Y(), tz};
  direction.Normalise();
  const float sx = direction.x * kStep, sy = direction.y * kStep;
  float px = X(), py = Y();
  for (int i = 0; i < kWalkOutSteps && !gNavMap.IsWalkable(px, py); ++i) {
    px += sx;
    py += sy;
  }
  return {px, py, GetLandHeight(px, py, 0)};
}

// Uses the first door of the model; without one, the entry point stands in, at height 0.
CQxVec3 Building::GetDoorPoint() const {
  int32_t count = 0;
  const LocatorPoint* door = m_locator ? m_locator->KindPoints(LOCATOR_DOOR, &count) : nullptr;
  if (!door || count <= 0) return {m_entryX, m_entryY, 0.0f};
  return TransformPoint(door->x, door->y, door->z);
}

namespace {

// The outline corners in order A (-h, +h), B (+h, +h), C (+h, -h), D (-h, -h).
void footprintCorners(const Building& b, CQxVec3* corners) {
  // Divided by the model scale because TransformPoint multiplies it back in.
  const float h = static_cast<float>(b.m_size) * 0.5f / BUILDING_MODEL_SCALE;
  const float local[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
  for (int i = 0; i < 4; ++i) corners[i] = b.TransformPoint(local[i][0], local[i][1], 0.0f);
}

}  // namespace

void Building::ComputeEntryPoint() {
  int32_t count = 0;
  const LocatorPoint* gate = m_locator ? m_locator->KindPoints(LOCATOR_GATE, &count) : nullptr;
  if (gate && count > 0) {
    const CQxVec3 g = TransformPoint(gate->x, gate->y, gate->z);
    CQxVec3 d = GetDoorPoint();
    // GetDoorPoint falls back on the entry this method is about to set, so all zeros is taken as
    // no starting point and the centre is used.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d = {X(), Y(), 0.0f};
    CQxVec3 step{g.x - d.x, g.y - d.y, 0.0f};
    step.Normalise();
    float px = d.x, py = d.y;
    // Stops at the first walkable spot on the line from door to gate, which may come before the
    // gate or beyond it.
    for (int i = 0; i < kWalkOutSteps && !gNavMap.IsWalkable(px, py); ++i) {
      px += step.x * kStep;
      py += step.y * kStep;
    }
    m_entryX = px;
    m_entryY = py;
    return;
  }
  CQxVec3 corners[4];
  footprintCorners(*this, corners);
  // Without a gate the entry is corner A, or the first walkable point from the centre toward it.
  CQxVec3 a = corners[0];
  PushToWalkable(&a, a.x, a.y, a.z, 4.0f);
  m_entryX = a.x;
  m_entryY = a.y;
}

// t is the place along the outline, a quarter per side from corner A, and is read and updated so
// that repeated calls walk around. A t of -1 starts near the closest corner, up to an eighth of
// the outline to either side.
void Building::GetApproachPoint(CQxVec3* out, float px, float py, float* t, float step) const {
  CQxVec3 corners[4];
  footprintCorners(*this, corners);
  for (CQxVec3& c : corners) PushToWalkable(&c, c.x, c.y, c.z, 2.0f);

  if (*t == -1.0f) {
    int nearest = 0;
    float best = 0;
    for (int k = 0; k < 4; ++k) {
      const float dx = corners[k].x - px, dy = corners[k].y - py;
      const float d2 = dx * dx + dy * dy;
      if (k == 0 || d2 < best) {
        best = d2;
        nearest = k;
      }
    }
    *t = static_cast<float>(nearest) * 0.25f + random01() * 0.25f - 0.125f;
  } else {
    // The number of the next corner: t 0.3 gives 2, the corner at 0.5.
    const int32_t n = static_cast<int32_t>((*t + 0.25f) * 4.0f);
    if (step <= -1.0f)
      *t += random01() * 0.04f + 0.01f;
    else
      *t += step;
    // A step may pass the corner by 0.05 at most; beyond that it restarts just after it. From 0.49
    // a step of 0.2 gives 0.69, which is over 0.55, so t becomes 0.5 to 0.53.
    if (*t > static_cast<float>(n) * 0.25f + 0.05f) *t = static_cast<float>(n) * 0.25f + random01() * 0.03f;
  }
  if (*t > 1.0f) *t -= 1.0f;
  if (*t < 0.0f) *t += 1.0f;

  int side = 3;
  float f = (*t - 0.75f) * 4.0f;
  if (*t < 0.25f) {
    side = 0;
    f = *t * 4.0f;
  } else if (*t < 0.5f) {
    side = 1;
    f = (*t - 0.25f) * 4.0f;
  } else if (*t < 0.75f) {
    side = 2;
    f = (*t - 0.5f) * 4.0f;
  }
  // The wrap takes off a single lap, so a larger t could still exceed 1; this keeps the point on
  // the side.
  f = std::min(f, 1.0f);
  const CQxVec3& from = corners[side];
  const CQxVec3& to = corners[(side + 1) & 3];
  CQxVec3 point{from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)};
  PushToWalkable(&point, point.x, point.y, point.z, 2.0f);
  *out = point;
}

// ---- market stalls ----

void Building::LoadMarketPoints() {
  // Zeros mark an empty slot, which CheckMarketPoints tests for.
  for (auto& p : m_marketPoints) p[0] = p[1] = p[2] = 0.0f;
  m_marketPairCount = 0;
  int32_t count = 0;
  const LocatorPoint* points = m_locator ? m_locator->KindPoints(LOCATOR_MARKET, &count) : nullptr;
  if (!points) return;
  // A point goes to the slot its number names, so the two points of a pair stay together; a model
  // with more market points than the stalls hold keeps the first eight numbers only.
  int32_t stored = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = points[i].id;
    if (id < 0 || id >= BUILDING_MARKET_POINTS) continue;
    m_marketPoints[id][0] = points[i].x;
    m_marketPoints[id][1] = points[i].y;
    m_marketPoints[id][2] = points[i].z;
    ++stored;
  }
  m_marketPairCount = stored / 2;
}

// Walks from the first point of a pair toward the second and keeps the first walkable spot. Stall
// bits are only cleared here, so a later check does not bring a stall back.
void Building::CheckMarketPoints() {
  for (int k = 0; k < BUILDING_STALL_SLOTS; ++k) {
    const float* first = m_marketPoints[2 * k];
    const float* second = m_marketPoints[2 * k + 1];
    if (first[0] == 0.0f && first[1] == 0.0f) continue;
    const CQxVec3 p = TransformPoint(first[0], first[1], first[2]);
    const CQxVec3 q = TransformPoint(second[0], second[1], second[2]);
    CQxVec3 d{q.x - p.x, q.y - p.y, 0.0f};
    d.Normalise();
    bool found = false;
    for (int j = 1; j <= kStallSteps && !found; ++j) {
      const float wx = p.x + static_cast<float>(j) * d.x * kStep;
      const float wy = p.y + static_cast<float>(j) * d.y * kStep;
      if (gNavMap.IsWalkable(wx, wy)) {
        m_stallWalkX[k] = wx;
        m_stallWalkY[k] = wy;
        found = true;
      }
    }
    if (!found) m_stallMask &= ~(1u << k);
  }
}

bool Building::PickMarketTarget(CQxVec3* out, int32_t* outSlot) const {
  // Only the four stall slots have walk points and queues.
  const uint32_t mask = m_stallMask & ((1u << BUILDING_STALL_SLOTS) - 1u);
  const int32_t n = CountBits(mask);
  if (n == 0) return false;
  // Scales a 15-bit draw to 0 to n - 1: with n 3, a draw of 20000 gives 60000 >> 15, which is 1.
  // The loop below then finds that set bit, counting from the lowest.
  const int32_t r = static_cast<int32_t>((static_cast<int64_t>(qxcrt::rand() & 0x7fff) * n) >> 15);
  int32_t slot = -1;
  for (int32_t bit = 0, seen = 0; bit < BUILDING_STALL_SLOTS; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (seen++ == r) {
      slot = bit;
      break;
    }
  }
  if (slot < 0) return false;
  const float w[2] = {m_stallWalkX[slot], m_stallWalkY[slot]};
  const float* first = m_marketPoints[2 * slot];
  const CQxVec3 s = TransformPoint(first[0], first[1], first[2]);
  float d[2] = {w[0] - s.x, w[1] - s.y};
  if (d[0] != 0.0f || d[1] != 0.0f) {
    const float v[2] = {d[0], d[1]};
    Normalise2(d, v);
  }
  // d points from the stall to its walk point and e lies across it, so the queue runs sideways in
  // front of the stall. If the two points coincide both are zero and the walk point itself is
  // returned.
  const float e[2] = {d[1], -d[0]};
  const float q = static_cast<float>(m_stallQueue[slot]);
  // Bends the queue into a shallow arc around place 3. Place 0 is 0.5 to one side and about 0.12
  // out along d; place 3 is 0.1 to the other side and 0.2 out.
  const float back = ((q - 3.0f) / 6.0f) * ((q - 3.0f) / 6.0f) / 3.0f;
  out->x = w[0] + 0.2f * d[0] - 0.5f * e[0] + 0.2f * q * e[0] - back * d[0];
  out->y = w[1] + 0.2f * d[1] - 0.5f * e[1] + 0.2f * q * e[1] - back * d[1];
  out->z = 0.0f;
  *outSlot = slot;
  return true;
}
