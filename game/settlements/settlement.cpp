/*
 * Groups abodes round temples and draws the roads between them. A joining abode gets the nearest
 * settlement in reach with its allegiance; BuildRoad turns the found path into a strip of vertex
 * pairs, and the abode's belief then moves to the temple. UpdateSettlements fades roads in and out
 * and frees the faded ones, while DrawSettlements handles the rings and strips. A settlement slot
 * is free when it has no temple and a road slot when its vertexCount is 0. Roads refer to each
 * other by slot number, and the temple's belief bounds must be recounted after roads are removed.
 */
#include "settlements/settlement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_reset.h"
#include "frame/svc_graphics.h"
#include "frame/svc_gui.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "frame/svc_settlements.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "gx/gx.h"
#include "hud/hud_coords.h"
#include "population/nav_map.h"
#include "qxcrt/qxcrt.h"
#include "render/landscape_draw.h"
#include "render/landscape_heights.h"
#include "settlements/abode.h"
#include "settlements/house_values.h"
#include "settlements/temple.h"
#include "settlements/tree_rock.h"

// Limits on half the road's width at a bend, used from the fourth point on; nearer the door
// BuildRoad has tighter limits of its own.
AUTOREG(D_PATH_MIN, 0.2f);
AUTOREG(D_PATH_MAX, 0.4f);
AUTOREG(DEBUG_DRAW_TYPE, 0.0f);
AUTOREG(SETTLEMENT_RADIUS, 10.0f);
// Compared with a squared distance, so 0.25 allows a gap of 0.5.
AUTOREG(MPathDist, 0.25f);
AUTOREG(pathOffset, 0.1f);
// Edges whose direction has a dot product of 0.9 or more with the road's, within about 26 degrees
// of parallel, are not taken as crossings.
AUTOREG(dotTest, 0.9f);
AUTOREG(SettlementsOn, 0.0f);
AUTOREG(SettlementUpdateRate, 0.2f);
AUTOREG(SettlementRoadFadeInTime, 200.0f);
AUTOREG(maxPathAlpha, 100.0f);
AUTOREG(SettlementRingShowTime, 2.0f);
AUTOREG(SettlementRingShrinkSmoothing, 0.9f);

namespace {

SettlementModuleState g_settlements;

constexpr float kLevelStep = 0.2f;     // the land-level test's step along a segment
constexpr float kCornerCut = 0.3f;     // a hairpin's two new points lie this far from the corner
constexpr float kHairpinDot = 0.2f;    // legs whose directions' dot is above this make a hairpin
constexpr float kTipLength = 0.3f;     // the transparent tip of a road cut short
constexpr float kJunctionLift = 0.01f;  // a pair at a junction reaches this far into the road met
constexpr float kInnerHalfWidth = 0.2f;
constexpr float kRoadLift = 0.005f;
constexpr float kFocusMargin = 24.0f;
constexpr float kFadeOutStep = 10.0f;

// Drops the pointers without writing through them, unlike Road::Clear, which sets a field of the
// abode. It therefore does not need the abodes and temples to exist still.
void resetModule() {
  for (Settlement& s : g_settlements.settlements) {
    for (Road& r : s.roads) {
      r.abode = nullptr;
      r.vertexCount = 0;
      // Swapping with an empty vector gives the memory back, where clear() would keep the
      // capacity.
      std::vector<RoadPoint>().swap(r.points);
      r.joinedRoad = ROAD_JOINS_NONE;
      r.active = r.fadingOut = 0;
      r.minX = r.maxX = r.minY = r.maxY = 0;
    }
    s.radius = 10.0f;
    s.temple = nullptr;
    s.centreX = s.centreY = s.centreZ = 0;
    s.nextUpdateTime = 0;
    s.ringScale = 0;
  }
}
GAME_RESET_HOOK(Settlements, resetModule);

CQxVec3 vec(float x, float y) { return CQxVec3{x, y, 0}; }
CQxVec3 operator+(const CQxVec3& a, const CQxVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CQxVec3 operator-(const CQxVec3& a, const CQxVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
CQxVec3 operator*(const CQxVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot2(const CQxVec3& a, const CQxVec3& b) { return a.x * b.x + a.y * b.y; }
float length2d(const CQxVec3& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// A vector without length gives zero rather than a division by zero; callers rely on this when two
// points coincide.
CQxVec3 normal2d(const CQxVec3& a) {
  const float l = length2d(a);
  return l > 0.0f ? CQxVec3{a.x / l, a.y / l, 0} : CQxVec3{0, 0, 0};
}
// Points not in world units are on a grid twice as fine as the map: (21, 8) becomes (10.5, 4).
CQxVec3 toMap(const RoadPoint& p) {
  return p.inWorldUnits ? vec(p.x, p.y) : vec(p.x * 0.5f, p.y * 0.5f);
}
RoadPoint worldPoint(const CQxVec3& v) { return RoadPoint{v.x, v.y, 1}; }

float unitRandom() { return static_cast<float>(qxcrt::rand()) / 32767.0f; }

// The top byte is cleared so that callers can put their own alpha there.
uint32_t roadRgb(float height) { return GetRoadColour(GetAltitudeBand(height)) & 0xFFFFFFu; }

// The temple's minimum belief as the joins leave it: an abode's "Min Belief" replaces a minimum
// that is not above 0 or is above it.
void foldMinBelief(float* minimum, float abodeMin) {
  // Starting from -1, abode minimums of 5, 3 and 8 leave 5, then 3, then 3.
  if (!(*minimum > 0.0f) || *minimum > abodeMin) *minimum = abodeMin;
}

bool drawingOff() { return (GameGxView.flags & QXGX_FLAG_SKIP_QUADS) != 0 || !QxGxStarted(); }

}  // namespace

Settlement* GetSettlement(int32_t index) {
  return index >= 0 && index < MAX_SETTLEMENTS ? &g_settlements.settlements[index] : nullptr;
}

// ---- roads ----

CQxVec3 Road::PointAt(size_t i) const { return toMap(points[i]); }

void Road::AddPoint(RoadPoint p) {
  points.push_back(p);
  const CQxVec3 m = toMap(p);
  // The first point restarts the bounds, so a reused road does not inherit its old box. It sets
  // both ends of each range, which is why one test per side is enough afterwards.
  if (points.size() < 2) {
    minX = maxX = m.x;
    minY = maxY = m.y;
    return;
  }
  if (m.x < minX) minX = m.x;
  else if (m.x > maxX) maxX = m.x;
  if (m.y < minY) minY = m.y;
  else if (m.y > maxY) maxY = m.y;
}

// Releases the abode so that it can join again. It neither recounts the temple's belief nor
// corrects roads that ran into this one; RemoveRoad does the latter.
void Road::Clear() {
  if (abode) abode->m_settlement = -1;
  abode = nullptr;
  points.clear();
  vertexCount = 0;
  joinedRoad = ROAD_JOINS_NONE;
  active = fadingOut = 0;
}

bool ClosestPointOnSegment(const CQxVec3& p, const CQxVec3& a, const CQxVec3& b, CQxVec3* out, float lineDistance,
                           bool keepFromEnds) {
  const CQxVec3 n = normal2d(vec(a.y - b.y, b.x - a.x));
  // Measures the distance to the endless line through a and b; whether the nearest point falls on
  // the segment itself is tested further down.
  if (!(std::fabs(dot2(n, a - p)) < lineDistance)) return false;
  const CQxVec3 ab = b - a;
  const float proj = (p.x - a.x) * ab.x + (p.y - a.y) * ab.y;
  if (keepFromEnds) {
    const float l = length2d(ab);
    if (!(l > 0.0f)) return false;
    // Keeps the point 0.2 away from both ends: on an edge of length 1, a nearest point at 0.05 is
    // moved to 0.2. Since that can carry it away from p, the true distance is tested afterwards.
    float t = std::min(proj / l, l - 0.2f);
    t = std::max(t, 0.2f);
    const CQxVec3 q = a + ab * (t / l);
    const CQxVec3 d = q - p;
    if (!(d.x * d.x + d.y * d.y <= MPathDist)) return false;
    *out = q;
    return true;
  }
  const float l2 = ab.x * ab.x + ab.y * ab.y;
  // proj is not divided by the length, so the segment's far end lies at l2 rather than at l.
  if (proj < 0.0f || proj > l2 || !(l2 > 0.0f)) return false;
  *out = a + ab * (proj / l2);
  return true;
}

// Searches coarsely along the centre line, then lets FindEdgeCrossing refine the result on the
// strip's edges. The first segment within 0.3 of pos wins, even if a later one is nearer.
bool Road::FindCrossing(const CQxVec3& dir, const CQxVec3& pos, CQxVec3* outPoint, CQxVec3* outDir) const {
  for (size_t k = 1; k < points.size(); ++k) {
    if (!ClosestPointOnSegment(pos, PointAt(k - 1), PointAt(k), outPoint, 0.3f, false)) continue;
    FindEdgeCrossing(dir, pos, static_cast<int32_t>(k - 1), static_cast<int32_t>(k), outPoint, outDir);
    return true;
  }
  return false;
}

void Road::FindEdgeCrossing(const CQxVec3& dir, const CQxVec3& pos, int32_t k0, int32_t k1, CQxVec3* outPoint,
                            CQxVec3* outDir) const {
  float best = FLT_MAX;
  // Point k owns vertices 2k and 2k + 1, so j and j + 2 are neighbours on the same side. For
  // points 3 and 4 this walks the edges between pairs 2 and 5, one pair more at each end; the cap
  // keeps j + 2 inside the strip.
  const int32_t last = std::min(static_cast<int32_t>(vertexCount) - 2, 2 * k1 + 2);
  for (int32_t j = std::max(0, 2 * k0 - 2); j < last; ++j) {
    const CQxVec3 a = vec(positions[j].x, positions[j].y);
    const CQxVec3 b = vec(positions[j + 2].x, positions[j + 2].y);
    CQxVec3 q;
    if (!ClosestPointOnSegment(pos, a, b, &q, 0.5f, true)) continue;
    const CQxVec3 e = normal2d(a - b);
    if (!(std::fabs(dir.x * e.x + dir.y * e.y) < dotTest)) continue;
    // The best edge point is the one nearest to a spot one step along dir. searchJunction passes
    // the direction back toward where the new road comes from, so the near side of the road met is
    // chosen.
    const CQxVec3 ahead = pos + dir - q;
    const float d2 = ahead.x * ahead.x + ahead.y * ahead.y;
    if (d2 < best) {
      best = d2;
      *outPoint = q;
      *outDir = e;
    }
  }
}

// Returns true only when a road fading out was already fully transparent; the caller must then
// remove it.
bool Road::Update() {
  if (!active) return false;
  const uint32_t pairs = vertexCount / 2;
  const uint32_t rgb = abode ? roadRgb(abode->Z()) : 0u;
  if (fadingOut) {
    uint32_t largest = 0;
    for (uint32_t p = 0; p < pairs; ++p) {
      // The alpha is read before it is lowered, so the zero alpha lasts until the next update.
      // From 100 it takes ten updates to reach 0, and the eleventh reports the road as finished.
      const uint32_t a = colours[2 * p] >> 24;
      largest = std::max(largest, a);
      const uint32_t lowered = a > kFadeOutStep ? a - static_cast<uint32_t>(kFadeOutStep) : 0u;
      colours[2 * p] = colours[2 * p + 1] = lowered << 24 | rgb;
    }
    return largest == 0;
  }
  const float now = GetGameTime();
  float left = fadeDuration > 0.0f ? (fadeEndTime - now) / fadeDuration : 0.0f;
  left = std::clamp(left, 0.0f, 1.0f);
  const float v = 1.0f - left;
  // Stops further updates once the fade in is complete; the final colours are still written below.
  if (v >= 1.0f) active = 0;
  for (uint32_t i = 0; i < pairs; ++i) {
    // Pairs farther from the door fill in sooner, so the road grows from its far end toward the
    // abode. At v = 0.25 the first pair has a quarter of the full alpha and the fourth already has
    // all of it.
    const float a = std::min(static_cast<float>(i + 1) * v, 1.0f);
    const auto alpha = static_cast<uint32_t>(std::clamp(a * maxPathAlpha, 0.0f, 255.0f));
    uint32_t colour = alpha << 24 | rgb;
    // An end that meets no other road stays transparent, so the strip fades out instead of
    // stopping at a hard edge.
    if (i == pairs - 1 && (joinedRoad == ROAD_JOINS_NONE || joinedRoad == ROAD_CUT_SHORT)) colour = 0;
    colours[2 * i] = colours[2 * i + 1] = colour;
  }
  return false;
}

// ---- settlements ----

bool Settlement::TestCloserAbode(const Abode* abode, float* bestDistance2) const {
  if (!temple || !abode) return false;
  const float dx = abode->X() - temple->X(), dy = abode->Y() - temple->Y(), dz = abode->Z() - temple->Z();
  const float d = dx * dx + dy * dy + dz * dz;
  if (!(d < *bestDistance2) || !(d <= radius * radius)) return false;
  *bestDistance2 = d;
  return true;
}

bool Settlement::HasRoadTo(const Abode* abode) const {
  if (!temple || !abode) return false;
  for (const Road& r : roads)
    if (r.abode == abode) return true;
  return false;
}

// Tests a square round the temple, not a circle: a radius of 10 gives a reach of 34 along each
// axis.
bool Settlement::IsNearCameraFocus() const {
  if (!temple || !G) return false;
  const float reach = radius + kFocusMargin;
  return std::fabs(temple->X() - G->cameraFocusX) < reach && std::fabs(temple->Y() - G->cameraFocusY) < reach;
}

void Settlement::RecountTempleBelief() const {
  if (!temple) return;
  // With no road left the minimum stays at -1, which AddSettlementTempleBelief reads as a temple
  // without abodes.
  float minimum = -1.0f, capacity = 0.0f;
  for (const Road& r : roads) {
    if (r.vertexCount == 0 || !r.abode) continue;
    const HouseValuesRow* row = r.abode->GetHouseValues();
    foldMinBelief(&minimum, row->minBelief);
    capacity += row->maxBelief;
  }
  temple->m_minBelief = minimum;
  temple->m_beliefCapacity = capacity;
}

// Leaves the belief bounds to the caller, so that several removals can share one recount.
void Settlement::RemoveRoad(int32_t i) {
  if (i < 0 || i >= MAX_ROADS) return;
  roads[i].Clear();
  // A later road in this slot is another road: nothing may still run into it.
  for (Road& r : roads)
    if (r.joinedRoad == i) r.joinedRoad = ROAD_JOINS_NONE;
}

void Settlement::Reset() {
  for (Road& r : roads) r.Clear();
  // Has to run while the temple is still set, so that it loses the bounds its roads gave it;
  // afterwards it can no longer be reached from here.
  RecountTempleBelief();
  temple = nullptr;
  radius = SETTLEMENT_RADIUS;
}

int32_t FindFreeSettlement() {
  SeamNote("FindFreeSettlement");
  for (int32_t i = 0; i < MAX_SETTLEMENTS; ++i)
    if (!g_settlements.settlements[i].temple) return i;
  return -1;
}

void BindSettlement(int32_t settlement, Temple* temple, float radius, float centreX, float centreY, float centreZ) {
  SeamNote("BindSettlement", settlement, G ? G->temples.IndexOf(temple) : -1, radius, centreX, centreY, centreZ);
  Settlement* s = GetSettlement(settlement);
  if (!s || !temple) return;
  s->temple = temple;
  s->radius = radius;
  s->centreX = centreX;
  s->centreY = centreY;
  // The roads are not touched here, so the slot should be a free one such as FindFreeSettlement
  // returns.
  s->centreZ = centreZ;
  // Counted from now: a settlement bound late in a run would otherwise catch up on every update
  // it missed, one a frame.
  s->nextUpdateTime = GetGameTime();
}

void ReleaseTempleSettlement(Temple* temple) {
  SeamNote("ReleaseTempleSettlement", G ? G->temples.IndexOf(temple) : -1);
  if (!temple) return;
  for (Settlement& s : g_settlements.settlements) {
    if (s.temple != temple) continue;
    s.radius = SETTLEMENT_RADIUS;
    s.Reset();
  }
}

void ResetSettlements() {
  SeamNote("ResetSettlements");
  const float now = GetGameTime();
  for (Settlement& s : g_settlements.settlements) {
    s.radius = SETTLEMENT_RADIUS;
    s.Reset();
    s.nextUpdateTime = now;
  }
}

void InitSettlements() {
  SeamNote("InitSettlements");
  // Unlike ResetSettlements, this does not tell the abodes that they have lost their settlement.
  resetModule();
}

bool AddSettlementTempleBelief(int32_t settlement, float amount) {
  SeamNote("AddSettlementTempleBelief", settlement, amount);
  const Settlement* s = GetSettlement(settlement);
  // An amount that is not finite is refused, because a single NaN would stay in the sum from then
  // on.
  if (!s || !s->temple || !std::isfinite(amount)) return false;
  Temple* t = s->temple;
  float cap = t->m_beliefCapacity;
  // Without a joined abode the temple's own capacity says nothing, so the limit comes from the
  // rank 1 row.
  if (!(t->m_minBelief > 0.0f)) {
    const HouseValuesRow* row = GetHouseValuesByRank(1, 0);
    cap = row ? row->maxBelief : 0.0f;
  }
  t->building.m_belief = std::min(t->building.m_belief + amount, cap);
  return true;
}

// ---- joining ----

void ConnectAbodeToSettlement(Abode* abode) {
  SeamNote("ConnectAbodeToSettlement", G ? G->abodes.IndexOf(abode) : -1);
  if (!abode) return;
  // Shared by all the tests below, so a later settlement is chosen only if it is strictly nearer;
  // on a tie the lower slot keeps the abode.
  float best = FLT_MAX;
  int32_t chosen = -1;
  for (int32_t i = 0; i < MAX_SETTLEMENTS; ++i) {
    const Settlement& s = g_settlements.settlements[i];
    if (s.temple && s.temple->building.m_Allegiance == abode->building.m_Allegiance &&
        s.TestCloserAbode(abode, &best))
      chosen = i;
  }
  if (chosen < 0) return;
  Settlement& s = g_settlements.settlements[chosen];
  Temple* temple = s.temple;
  const float tx = abode->building.m_entryX, ty = abode->building.m_entryY;
  const CQxVec3 start = temple->building.WalkOutToward(tx, ty, 0.0f);
  const std::vector<NavPoint> path = gNavMap.FindPath(start.x, start.y, start.z, tx, ty, 0.0f);
  if (path.empty() || path.size() > static_cast<size_t>(MAX_ROAD_PATH_CELLS)) return;

  std::vector<RoadPoint> points;
  points.reserve(path.size() + 2);
  // The list runs from the abode's door to the temple, and BuildRoad depends on that order: its
  // first point is the door, with a width set by the abode's rank.
  const CQxVec3 door = abode->building.GetDoorPoint();
  points.push_back(RoadPoint{door.x, door.y, 1});
  for (const NavPoint& p : path) points.push_back(RoadPoint{p.x, p.y, p.isWorld});
  points.push_back(RoadPoint{temple->X(), temple->Y(), 1});
  if (!BuildRoad(points, chosen, &s, abode)) return;

  const HouseValuesRow* row = abode->GetHouseValues();
  // Belief is moved only once the road exists, so a failed build leaves both buildings as they
  // were. These lines add one abode's share to the same two bounds that RecountTempleBelief works
  // out from scratch.
  foldMinBelief(&temple->m_minBelief, row->minBelief);
  temple->building.m_belief += abode->building.m_belief;
  abode->building.m_belief = 0.0f;
  temple->m_beliefCapacity += row->maxBelief;
  abode->m_settlement = chosen;
  abode->m_settlementFade = 0.0f;
}

namespace {

// The junction search of point i against one road: the nearest position along the segment from
// point i-1 where the new road meets it.
bool searchJunction(const Road& r, const CQxVec3& a, const CQxVec3& b, float* bestT, CQxVec3* hit, CQxVec3* hitDir) {
  const CQxVec3 d = normal2d(a - b);
  const float l = length2d(a - b);
  if (!(l > 0.0f)) return false;
  // A step that cannot advance would never reach the end; the end alone is tested then.
  const float step = pathOffset > 0.0f ? pathOffset : l;
  float t = 0.0f;
  do {
    // Clamping to l makes sure the end itself is tested: with a step of 0.1 and a length of 0.25,
    // t takes the values 0.1, 0.2 and 0.25.
    t = std::min(t + step, l);
    CQxVec3 p, pd;
    if (r.FindCrossing(d, a - d * t, &p, &pd)) {
      // bestT carries over from road to road, so only a nearer meeting replaces the one found
      // before. This road's first crossing settles its result, as t can only grow.
      if (!(t < *bestT)) return false;
      *bestT = t;
      *hit = p;
      *hitDir = pd;
      return true;
    }
  } while (t < l);
  return false;
}

}  // namespace

// Edits the list in place while walking it: points are cut off, moved or inserted. It returns
// false, with the slot still free, when all road slots are taken or the door already lies on a
// road.
bool BuildRoad(std::vector<RoadPoint>& list, int32_t index, Settlement* settlement, Abode* abode) {
  if (!settlement || !abode) return false;
  Road* road = nullptr;
  for (Road& r : settlement->roads)
    if (r.vertexCount == 0) {
      road = &r;
      break;
    }
  if (!road) return false;
  (void)index;
  const auto at = [&list](size_t i) { return toMap(list[i]); };

  // A rank-0 abode would give its first pairs no width at all; it is drawn as narrow as rank 1.
  const float w = static_cast<float>(std::max(abode->m_rank, 1)) * 0.1f;
  float len = 0.0f;
  uint32_t vc = 0;
  bool cut = false;
  CQxVec3 lastOffset{0, 0, 0};
  road->points.clear();
  road->joinedRoad = ROAD_JOINS_NONE;

  for (size_t i = 0; i < list.size(); ++i) {
    // 1. The road stops where the land level changes.
    if (i + 1 < list.size()) {
      const CQxVec3 p = at(i), q = at(i + 1);
      const CQxVec3 d = normal2d(q - p);
      const float l = length2d(q - p);
      const int32_t h0 = GetMeshHeightInt(p.x, p.y);
      if (l > 0.0f) {
        CQxVec3 good = p;
        float t = 0.0f;
        do {
          t = std::min(t + kLevelStep, l);
          const CQxVec3 pos = p + d * t;
          if (GetMeshHeightInt(pos.x, pos.y) != h0) {
            // A change within the first step ends the road at this point. Otherwise the next point
            // is pulled back to the last position on the same level: a change found at 0.6 puts it
            // at 0.4.
            if (t <= kLevelStep) {
              list.resize(i + 1);
            } else {
              list[i + 1] = worldPoint(good);
              list.resize(i + 2);
            }
            cut = true;
            break;
          }
          good = pos;
        } while (t < l);
      }
    }
    // 2. Junctions with the settlement's other roads.
    bool junction = false;
    CQxVec3 hit{0, 0, 0}, hitDir{0, 0, 0};
    float bestT = FLT_MAX;
    for (int32_t k = 0; k < MAX_ROADS; ++k) {
      const Road& r = settlement->roads[k];
      // This also skips the road being built, whose vertexCount stays 0 until the strip is
      // finished.
      if (r.vertexCount == 0) continue;
      if (i == 0) {
        CQxVec3 p, pd;
        // A zero direction lets edges at any angle pass the parallel test, so only the distance
        // from the door matters.
        if (r.FindCrossing(CQxVec3{0, 0, 0}, at(0), &p, &pd)) {
          road->points.clear();
          road->joinedRoad = ROAD_JOINS_NONE;
          return false;  // the door already lies on a road
        }
        continue;
      }
      if (searchJunction(r, at(i - 1), at(i), &bestT, &hit, &hitDir)) {
        junction = true;
        road->joinedRoad = k;
      }
    }
    // The new road ends at the junction, before it gets to the place where the level changes.
    if (junction) cut = false;
    // 3. A hairpin becomes two points either side of its corner.
    if (i < 40 && !junction && i > 0 && i + 1 < list.size()) {
      const CQxVec3 corner = at(i);
      const CQxVec3 d1 = normal2d(at(i - 1) - corner), d2 = normal2d(at(i + 1) - corner);
      // Both directions point away from the corner, so a large dot product means the road folds
      // back on itself; 0.2 corresponds to an angle of about 78 degrees between the legs.
      if (dot2(d1, d2) > kHairpinDot) {
        // The leaving point overwrites the corner and the arriving one is inserted before it. This
        // pass goes on with the arriving point, and the next pass takes the other.
        list[i] = worldPoint(corner + d2 * kCornerCut);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), worldPoint(corner + d1 * kCornerCut));
      }
    }
    // 4. Half the strip across the road.
    const size_t n = list.size();
    CQxVec3 o{0, 0, 0};
    if (i == 0) {
      const CQxVec3 d = n > 1 ? normal2d(at(1) - at(0)) : CQxVec3{0, 0, 0};
      o = vec(d.y, -d.x) * w;
    } else if (junction) {
      list[i] = worldPoint(hit);
      const CQxVec3 d = normal2d(at(i) - at(i - 1));
      o = hitDir * (i < 2 ? w : kInnerHalfWidth);
      o.z = 0;
      // The strip's end lies along the edge of the road met. Turning the offset round when needed
      // keeps it on the right of the direction of travel, as in the other branches; otherwise the
      // strip would twist.
      if (std::atan2(d.x * hitDir.y - d.y * hitDir.x, d.x * hitDir.x + d.y * hitDir.y) > 0.0f) o = o * -1.0f;
    } else if (i + 1 < n) {
      const CQxVec3 d1 = normal2d(at(i) - at(i - 1)), d2 = normal2d(at(i + 1) - at(i));
      const float c = dot2(d1, d2);
      // Nearly straight runs need no widening. The absolute value also catches a near reversal,
      // where s would come close to 0 and the division below would blow up.
      if (std::fabs(c) > 0.9f) {
        o = vec(d1.y, -d1.x) * (i < 2 ? w : kInnerHalfWidth);
      } else {
        // s is the squared cosine of half the turn, and dividing by its root widens the corner so
        // the road keeps its width through the bend. At a right angle c is 0, s is 0.5, and 0.2
        // becomes about 0.283.
        const float s = (c + 1.0f) * 0.5f;
        float m;
        if (i < 3) {
          m = std::min(std::max(w / std::sqrt(s), 0.1f), 0.2f);
        } else {
          m = std::min(std::max(kInnerHalfWidth / std::sqrt(s), D_PATH_MIN), D_PATH_MAX);
        }
        // The bisector points to the inside of the bend; the sign of the turn then decides whether
        // to flip it, so that the offset ends up on the right.
        const CQxVec3 b = normal2d(d2 - d1);
        o = std::atan2(d1.x * d2.y - d2.x * d1.y, c) < 0.0f ? b * m : b * -m;
      }
    } else {
      const CQxVec3 d = normal2d(at(i) - at(i - 1));
      o = vec(d.y, -d.x) * kInnerHalfWidth;
    }
    if (o.IsZero() && i > 0) {
      const CQxVec3 d = normal2d(at(i) - at(i - 1));
      o = vec(d.y, -d.x) * kInnerHalfWidth;
    }
    // 5.-7. The vertex pair.
    if (i > 0) len += length2d(at(i) - at(i - 1));
    // Points back along the new road and is subtracted from both vertices, which pushes the end
    // slightly into the road met and leaves no gap.
    const CQxVec3 lift = junction ? normal2d(at(i - 1) - hit) * kJunctionLift : CQxVec3{0, 0, 0};
    const CQxVec3 p = at(i);
    const float h = GetLandHeight(p.x, p.y, 0) + kRoadLift;
    const uint32_t rgb = roadRgb(h);
    const CQxVec3 left = p - o - lift, right = p + o - lift;
    road->positions[vc] = CQxVec3{left.x, left.y, h};
    road->positions[vc + 1] = CQxVec3{right.x, right.y, h};
    road->uvs[vc][0] = 0.0f;
    road->uvs[vc + 1][0] = 1.0f;
    // The texture advances by 2 for each unit of length, so its scale does not depend on how far
    // apart the points are.
    road->uvs[vc][1] = road->uvs[vc + 1][1] = 2.0f * len;
    // Alpha starts at 0; Road::Update raises it.
    road->colours[vc] = road->colours[vc + 1] = rgb;
    vc += 2;
    road->AddPoint(list[i]);
    lastOffset = o;
    // 8.
    if (junction || vc >= MAX_ROAD_VERTICES) break;
  }

  // From here on the slot counts as taken, and other roads can find this one.
  road->vertexCount = vc;
  const float f = SettlementRoadFadeInTime;
  const float u = unitRandom();
  const float dx = abode->X() - settlement->centreX, dy = abode->Y() - settlement->centreY,
              dz = abode->Z() - settlement->centreZ;
  // With a fade time of 200 the random part gives 180 to 220, and the abode's distance from the
  // centre is added, so distant roads take longer to appear.
  const float duration = f + (-0.1f * f + 0.2f * f * u) + std::sqrt(dx * dx + dy * dy + dz * dz);
  road->abode = abode;
  road->active = 1;
  road->fadingOut = 0;
  road->fadeEndTime = GetGameTime() + duration;
  road->fadeDuration = duration;
  if (cut) road->joinedRoad = ROAD_CUT_SHORT;

  // The end of a road cut short: a 0.3 tip that stays transparent.
  const size_t count = road->points.size();
  if (road->joinedRoad == ROAD_CUT_SHORT && count >= 3 && count <= 38 && vc >= 2) {
    const CQxVec3 a = road->PointAt(count - 2), b = road->PointAt(count - 1);
    // The last segment must be longer than the tip, or the new point would land beyond the one
    // before it.
    if (length2d(b - a) > kTipLength) {
      const CQxVec3 c = b + normal2d(a - b) * kTipLength;
      const float z = road->positions[vc - 2].z;
      // The last pair is copied to the new end first, because its old place is then overwritten
      // with the pair 0.3 further back.
      road->positions[vc] = road->positions[vc - 2];
      road->positions[vc + 1] = road->positions[vc - 1];
      road->uvs[vc][0] = road->uvs[vc + 1][0] = 0.0f;
      road->uvs[vc][1] = road->uvs[vc + 1][1] = 2.0f * len;
      const CQxVec3 cl = c - lastOffset, cr = c + lastOffset;
      road->positions[vc - 2] = CQxVec3{cl.x, cl.y, z};
      road->positions[vc - 1] = CQxVec3{cr.x, cr.y, z};
      road->uvs[vc - 2][0] = 0.0f;
      road->uvs[vc - 1][0] = 1.0f;
      road->uvs[vc - 2][1] = road->uvs[vc - 1][1] = 2.0f * (len - kTipLength);
      for (uint32_t j = vc - 2; j < vc + 2; ++j) road->colours[j] &= 0xFFFFFFu;
      road->colours[vc] = road->colours[vc + 1] = road->colours[vc - 2];
      // Inserted before the last point so that point k still matches vertices 2k and 2k + 1, which
      // FindEdgeCrossing relies on. The bounds need no update, as the point lies between two
      // existing ones.
      road->points.insert(road->points.end() - 1, worldPoint(c));
      road->vertexCount += 2;
    }
  }
  return true;
}

// ---- removing ----

void RemoveAbodeRoads(Abode* abode) {
  SeamNote("RemoveAbodeRoads", G ? G->abodes.IndexOf(abode) : -1);
  if (!abode) return;
  for (Settlement& s : g_settlements.settlements) {
    bool removed = false;
    for (int32_t i = 0; i < MAX_ROADS; ++i) {
      if (s.roads[i].abode != abode) continue;
      // Must come before road i itself is removed: RemoveRoad clears the links to its slot, and
      // the roads that ran into it could then no longer be found.
      for (int32_t q = 0; q < MAX_ROADS; ++q)
        if (q != i && s.roads[q].vertexCount != 0 && s.roads[q].joinedRoad == i) s.RemoveRoad(q);
      s.RemoveRoad(i);
      removed = true;
    }
    // The roads that ran into it went too, and their abodes will join again: the bounds are worked
    // out from the roads that remain, never by taking this abode's share off.
    if (removed) s.RecountTempleBelief();
  }
}

void FadeRoadsInRect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  const auto fx0 = static_cast<float>(minX), fy0 = static_cast<float>(minY), fx1 = static_cast<float>(maxX),
             fy1 = static_cast<float>(maxY);
  for (Settlement& s : g_settlements.settlements) {
    if (!s.temple) continue;
    const float half = s.radius + 2.0f;
    const float tx = s.temple->X(), ty = s.temple->Y();
    // A cheap test that passes over whole settlements before their roads are looked at one by one.
    if (tx - half > fx1 || tx + half < fx0 || ty - half > fy1 || ty + half < fy0) continue;
    for (Road& r : s.roads) {
      if (r.vertexCount == 0 || r.fadingOut) continue;
      if (r.minX > fx1 || r.maxX < fx0 || r.minY > fy1 || r.maxY < fy0) continue;
      // A road that has finished fading in is inactive, and Update would return at once without
      // lowering its alpha.
      r.active = 1;
      r.fadingOut = 1;
    }
  }
}

// ---- the frame ----

void UpdateSettlements(float) {
  const float now = GetGameTime();
  for (Settlement& s : g_settlements.settlements) {
    if (!s.temple || now < s.nextUpdateTime) continue;
    bool freed = false;
    for (int32_t i = 0; i < MAX_ROADS; ++i) {
      if (s.roads[i].vertexCount == 0 || !s.roads[i].Update()) continue;
      s.RemoveRoad(i);
      freed = true;
    }
    if (freed) s.RecountTempleBelief();
    // Counts on from the planned time rather than from now, so delays do not add up. At a rate of
    // 0.2 the next update comes 0.05 to 0.35 later, which keeps settlements from all updating in
    // the same frame.
    s.nextUpdateTime += SettlementUpdateRate + (unitRandom() * 0.3f - 0.15f);
  }
}

void Road::Draw() {
  DrawWorldTriangles(&positions[0].x, &uvs[0][0], colours, static_cast<int32_t>(vertexCount), WORLD_BLEND_ALPHA,
                     GetGameTexture(ROAD_TEXTURE_ID));
}

void DrawSettlements() {
  SeamNote("DrawSettlements");
  const bool off = drawingOff();
  const float now = GetGameTime();
  const float k = SettlementRingShrinkSmoothing;
  for (Settlement& s : g_settlements.settlements) {
    if (!s.temple) continue;
    if (s.temple->m_ringHeld || now - s.temple->m_ringTime < SettlementRingShowTime) {
      // Closes a fixed share of the remaining gap on each call: with k = 0.9 the scale goes 0.1,
      // 0.19, 0.271 and so on toward 1.
      s.ringScale = std::min((1.0f - k) * (1.0f - s.ringScale) + s.ringScale, 1.0f);
    } else if (s.ringScale > 0.0f) {
      s.ringScale *= k;
      // Multiplying alone would leave a tiny ring for a long time; the cut-off ends it after about
      // 44 calls from full size.
      if (s.ringScale < 0.01f) s.ringScale = 0.0f;
    }
    // Placed after the ring's scale is updated, so the animation goes on while drawing is off.
    if (off) continue;
    if (s.ringScale > 0.0f) {
      const float centre[3] = {s.centreX, s.centreY, GetLandHeight(s.centreX, s.centreY, 0)};
      DrawWorldRing(centre, s.radius * s.ringScale, -1.0f, 100, 17);
    }
    if (!s.IsNearCameraFocus()) continue;
    for (Road& r : s.roads)
      if (r.vertexCount != 0) r.Draw();
  }
}

// ---- what the frame, the land and the building pass ask ----

void ReleaseSettlementPowerUse() {
  SeamNote("ReleaseSettlementPowerUse");
  CountSettlementPowerUse(-1);
}

void RefreshSettlementRoads(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SeamNote("RefreshSettlementRoads", x0, y0, x1, y1);
  // Nothing is rebuilt here. The touched roads fade out, UpdateSettlements frees them, and their
  // abodes are then without a settlement and can join again.
  FadeRoadsInRect(x0, y0, x1, y1);
}

bool IsSettlementVisible(const float* position, float radius) {
  // Comes before the override as well, since that already reads the position.
  if (!position) return false;
  bool answer = false;
  if (SeamOverride("IsSettlementVisible", &answer, position[0], position[1], radius)) return answer;
  return IsNearFocusRadius(position[0], position[1], radius);
}
