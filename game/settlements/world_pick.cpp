// Picking the world object under the pointer: the camera ray against square columns (hit boxes)
// of the partition's entries near the camera focus, then the mined gems.
#include <cmath>

#include "frame/boot_data.h"
#include "frame/temple_kinds.h"
#include "frame/locator.h"
#include "frame/picking.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/world.h"
#include "population/world_gems.h"
#include "settlements/abode.h"
#include "settlements/building_display.h"
#include "settlements/temple.h"
#include "settlements/tree_rock.h"
#include "settlements/world_actions.h"
#include "settlements/world_actions_state.h"

namespace {

constexpr float kTreasureSide = 0.7f;
constexpr float kTreasureHeight = 0.4f;
constexpr float kDeadFollowerSide = 1.0f;
constexpr float kDeadFollowerHeight = 0.2f;
constexpr float kPlotBoxHeight = 0.05f;
constexpr float kSettlementBaseHeight = 0.2f;
constexpr float kSproutSide = 0.2f;
constexpr float kSproutHeight = 2.0f;
constexpr float kAbodeBallLift = 1.5f;
constexpr float kSettlementBallLift = 3.5f;
// Subtracted from a gem's z before its test, so the box begins 0.25 below the gem's stored
// position.
constexpr float kGemBaseDrop = 0.25f;

// The ray of the pick in progress: the partition's filter has no user value, and picks never nest.
struct PickRay {
  float origin[3];
  float direction[3];
  int32_t survivor;  // the record that holds the best entry so far, -1 none
};
// PickAlongRay fills this before the partition query starts, and pickFilter, combine and hitBox
// read it from inside the query. It is plain shared state, so a pick started from within a filter
// would overwrite the ray and lose the survivor.
PickRay g_ray{};

// The first marker point of the building's locator, placed by its transform.
bool firstMarker(const Building& b, float* out) {
  // On failure out is left untouched. hitTemple relies on that: it fills in a default position
  // first and ignores the result.
  if (!b.m_locator || b.m_locator->total <= 0 || !b.m_locator->points) return false;
  const LocatorPoint& p = b.m_locator->points[0];
  const CQxVec3 at = b.TransformPoint(p.x, p.y, p.z);
  out[0] = at.x;
  out[1] = at.y;
  out[2] = at.z;
  return true;
}

// best is both input and output: only a crossing nearer than its current value counts as a hit and
// lowers it. Testing several boxes of one object with the same best therefore leaves the nearest
// crossing.
bool hitBox(float cx, float cy, float baseZ, float side, float height, float* best) {
  return RayHitsBox(g_ray.origin, g_ray.direction, cx, cy, baseZ, side, height, best);
}

// The results are joined with |=, which does not short-circuit, so each box that applies is tested
// even after a hit. Stopping at the first hit could leave best at a farther box of the same
// temple.
bool hitTemple(const Temple& t, float* best) {
  const TempleKindValues* values = GetTempleKindValues(t.Kind());
  // A kind without reach (radius 0) is scenery: never picked.
  if (!values || values->radius == 0.0f) return false;
  const Building& b = t.building;
  bool hit = false;
  if (t.Kind() == TEMPLE_SETTLEMENT) {
    // The base is a low slab one unit narrower than the building's size: a size of 5 gives a side
    // of 4, reaching 2 to either side of the centre.
    hit |= hitBox(t.X(), t.Y(), t.Z(), static_cast<float>(b.m_size - 1), kSettlementBaseHeight, best);
    const CQxMat marker = t.GetFloaterTransform();
    hit |= hitBox(marker.tx, marker.ty, marker.tz, values->w, values->h, best);
    // A scale of 0 or less means there is no ball to hit. Otherwise its box is a cube of side s,
    // lowered by s / 2 so that it is centred on the floater height.
    const float s = t.GetCollectEffectScale();
    if (s > 0.0f)
      hit |= hitBox(marker.tx, marker.ty, marker.tz + b.GetFloaterHeight(s, kSettlementBallLift) - s * 0.5f, s, s,
                    best);
  } else {
    // Outside the complete state only a fraction of the full height can be hit. The width is
    // rounded to a whole number, with halves going to the even one in the default rounding mode
    // (2.5 becomes 2).
    const float frac = t.State() == TEMPLE_COMPLETE ? 1.0f : TEMPLE_RUINS_HITBOX_HEIGHT_FRAC;
    hit |= hitBox(t.X(), t.Y(), t.Z(), std::nearbyint(values->w), values->h * frac, best);
  }
  if (t.State() == TEMPLE_COMPLETE && b.m_showFloater) {
    // The default spot above the temple, replaced by the locator's first point when there is one.
    float at[3] = {t.X(), t.Y(), t.Z() + TempleFloaterHeight};
    firstMarker(b, at);
    const float side = b.m_floaterExtraA;
    const float height = b.m_floaterExtraB;
    hit |= hitBox(at[0], at[1], at[2] - height * 0.5f, side, height, best);
  }
  return hit;
}

bool hitAbode(const Abode& a, float* best) {
  // Only the player's own abodes can be picked; those of other allegiances do not block the ray
  // either, so whatever stands behind them can still win.
  if (!G || a.building.m_Allegiance != G->playerAllegiance) return false;
  const HouseValuesRow* row = a.GetHouseValues();
  bool hit = hitBox(a.X(), a.Y(), a.Z(), row->bbWidth, row->bbHeight, best);
  // The ball can be hit only once the stored belief reaches the row's minimum, and its box grows
  // with the collect scale.
  if (a.building.m_belief >= row->minBelief) {
    const float s = a.GetCollectEffectScale(-1.0f);
    hit |= hitBox(a.X(), a.Y(), a.Z() + a.building.GetFloaterHeight(s, kAbodeBallLift), s, s, best);
  }
  float marker[3];
  // The order of the two conditions matters: marker has no value until firstMarker returns true,
  // and the box below reads it.
  if (a.Residents() > row->baseSprogUnlock && firstMarker(a.building, marker))
    hit |= hitBox(marker[0], marker[1], marker[2], kSproutSide, kSproutHeight, best);
  return hit;
}

bool hitTreeRock(const TreeRock& t, float* best) {
  if (!t.standing) return false;
  const MapObjectValueRow* v = TreeRockValues(t.type);
  if (!v) return false;
  return hitBox(t.x, t.y, t.z, v->hitBoxX, v->hitBoxZ, best);
}

bool hitFollower(const Follower& body, float* best) {
  if (!G || !body.agent || body.agent->allegiance != G->playerAllegiance) return false;
  // A dead follower gets a low, flat box, 1.0 wide and 0.2 high, in place of the standing size.
  const bool dead = body.action == ACTION_DEAD;
  return hitBox(body.position[0], body.position[1], body.position[2], dead ? kDeadFollowerSide : followerWidth,
                dead ? kDeadFollowerHeight : followerHeight, best);
}

// The base comes from the land height at the plot's centre, so on sloping ground the thin slab
// stays level and does not follow the surface.
bool hitPlot(const Plot& p, float* best) {
  float cx, cy;
  p.GetCentre(&cx, &cy);
  return hitBox(cx, cy, GetLandHeight(cx, cy, 0), static_cast<float>(p.size), kPlotBoxHeight, best);
}

// The entry's type decides what owner is cast to, so the two must agree. Types without a case
// count as misses, which lets a query mask include them without effect.
bool hitEntry(PartitionEntry* e, float* best) {
  if (!e->owner) return false;
  switch (e->type) {
    case PARTITION_TEMPLE: return hitTemple(*static_cast<Temple*>(e->owner), best);
    case PARTITION_ABODE: return hitAbode(*static_cast<Abode*>(e->owner), best);
    case PARTITION_TREE:
    case PARTITION_ROCK: return hitTreeRock(*static_cast<TreeRock*>(e->owner), best);
    case PARTITION_TREASURE: {
      const auto* t = static_cast<Treasure*>(e->owner);
      return hitBox(t->x, t->y, t->z, kTreasureSide, kTreasureHeight, best);
    }
    case PARTITION_FOLLOWER: return hitFollower(*static_cast<Follower*>(e->owner), best);
    case PARTITION_PLOT: return hitPlot(*static_cast<Plot*>(e->owner), best);
    case PARTITION_WOLF: {
      const auto* w = static_cast<Wolf*>(e->owner);
      return hitBox(w->position[0], w->position[1], w->position[2], wolfWidth, wolfHeight, best);
    }
    default: return false;
  }
}

// The distance a record competes with: anything but a follower gives followers the benefit of
// FOLLOWER_CLICK_PRIORITY_DIST.
float rankedDistance(const PickRecord& r) {
  // The entry is read without a check, so combine calls this only for records that hold one.
  const auto* e = static_cast<const PartitionEntry*>(r.entry);
  return r.distance + (e->type != PARTITION_FOLLOWER ? FOLLOWER_CLICK_PRIORITY_DIST : 0.0f);
}

// Keeps one of the survivor and the new record; the loser goes back. Ties go to the later one.
void combine(int32_t fresh) {
  WorldActionState& s = worldActions();
  const int32_t old = g_ray.survivor;
  if (fresh < 0) return;
  if (!s.records[fresh].entry) {
    GivePickRecord(fresh);
    return;
  }
  // With a priority distance P, an abode at 10 ranks as 10 + P and loses to a follower at less
  // than 10 + P, even one standing behind it. Only the comparison uses the ranked value; the
  // record keeps its true distance.
  if (old >= 0 && s.records[old].entry && rankedDistance(s.records[fresh]) > rankedDistance(s.records[old])) {
    GivePickRecord(fresh);
    return;
  }
  // The old record goes back before the index is overwritten, or it would be lost to the pool.
  // Between entries a pick thus holds at most one record.
  if (old >= 0) GivePickRecord(old);
  g_ray.survivor = fresh;
}

// The partition's per-entry step: the entry's test and the combining rule. Nothing is kept in the
// query's result ring.
SpatialQueryResult* pickFilter(PartitionEntry* entry) {
  const int32_t r = TakePickRecord();
  // With every record out the entry cannot be picked in this query.
  if (r < 0) return nullptr;
  PickRecord& record = worldActions().records[r];
  // Each entry is measured from the fresh PICK_RECORD_UNHIT distance, not against the survivor's.
  // Otherwise a follower slightly behind a building would register as a miss and never reach the
  // priority rule in combine.
  if (hitEntry(entry, &record.distance)) record.entry = entry;
  combine(r);
  return nullptr;
}

// A follower is reported as its agent rather than its body. hitFollower has already refused bodies
// without an agent, so a surviving entry yields a non-null one.
void* ownerOf(const PartitionEntry* e) {
  if (e->type == PARTITION_FOLLOWER) return static_cast<Follower*>(e->owner)->agent;
  return e->owner;
}

}  // namespace

int32_t TakePickRecord() {
  WorldActionState& s = worldActions();
  const int32_t r = s.recordList.Take();
  if (r < 0) return -1;
  // Records go back to the list without being cleared, so the wipe happens here. A stale entry
  // would make combine take a miss for a hit.
  s.records[r] = PickRecord{nullptr, PICK_RECORD_UNHIT};
  return r;
}

void GivePickRecord(int32_t record) { worldActions().recordList.Give(record); }

int32_t FreePickRecordCount() { return worldActions().recordList.freeCount; }

// Intersects the ray with the planes of the six faces of an upright box centred on (cx, cy) and
// standing on baseZ. Distances are in multiples of d, so d must have unit length for them to be
// world units. From (0, 0, 10) looking straight down at a box of side 2 and height 4 on the
// origin, the bottom face gives 10, then the top face lowers it to 6. On a miss best is unchanged.
bool RayHitsBox(const float* o, const float* d, float cx, float cy, float baseZ, float side, float height,
                float* best) {
  const float h = side * 0.5f;
  const float x0 = cx - h, x1 = cx + h, y0 = cy - h, y1 = cy + h, z0 = baseZ, z1 = baseZ + height;
  bool hit = false;
  const auto tryFace = [&](int axis, float face) {
    // A ray parallel to the face never crosses it, and the division below would have a zero
    // divisor.
    if (d[axis] == 0.0f) return;
    const float t = (face - o[axis]) / d[axis];
    // A crossing behind the eye is not under the pointer.
    if (!(t >= 0.0f) || !(t < *best)) return;
    const float p[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
    // The face's own axis is exempt from the range check, because rounding in o + t * d could put
    // the point just outside the very plane it was solved for.
    const bool inX = axis == 0 || (p[0] >= x0 && p[0] <= x1);
    const bool inY = axis == 1 || (p[1] >= y0 && p[1] <= y1);
    const bool inZ = axis == 2 || (p[2] >= z0 && p[2] <= z1);
    if (!inX || !inY || !inZ) return;
    *best = t;
    hit = true;
  };
  tryFace(0, x0);
  tryFace(0, x1);
  tryFace(1, y0);
  tryFace(1, y1);
  tryFace(2, z0);
  tryFace(2, z1);
  return hit;
}

bool PickAlongRay(const float* origin, const float* direction, uint32_t mask, void** object, int32_t* kind,
                  float* hitPoint) {
  WorldActionState& s = worldActions();
  float dir[3] = {direction[0], direction[1], direction[2]};
  const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  float best = PICK_NO_HIT;
  int32_t found = PICK_NOTHING;
  void* owner = nullptr;
  // A zero, infinite or NaN length cannot be normalised, and without G there is no focus to search
  // around. Such calls still go on to record and report that nothing was found.
  if (length > 0.0f && std::isfinite(length) && G) {
    for (float& c : dir) c /= length;
    for (int i = 0; i < 3; ++i) {
      g_ray.origin[i] = origin[i];
      g_ray.direction[i] = dir[i];
    }
    g_ray.survivor = -1;
    const float fx = G->cameraFocusX, fy = G->cameraFocusY;
    // The search square is centred on the camera focus, not on the ray, so objects outside it
    // cannot be picked even when the ray passes through them.
    SpatialQueryRectFiltered(mask, fx - PICK_QUERY_HALF_SIDE, fy - PICK_QUERY_HALF_SIDE, fx + PICK_QUERY_HALF_SIDE,
                             fy + PICK_QUERY_HALF_SIDE, nullptr, nullptr, &pickFilter, 1, 0);
    if (g_ray.survivor >= 0) {
      const PickRecord& r = s.records[g_ray.survivor];
      const auto* e = static_cast<const PartitionEntry*>(r.entry);
      found = e->type;
      owner = ownerOf(e);
      // Copied out before the record is returned. It is the true distance, not the ranked one, so
      // a gem has to be strictly nearer than the survivor and followers get no allowance against
      // gems.
      best = r.distance;
      GivePickRecord(g_ray.survivor);
      g_ray.survivor = -1;
    }
    if (mask & PICK_MASK_MINED_GEMS) {
      WorldGem* gems = GetWorldGems();
      for (int32_t i = 0; gems && i < WORLD_GEM_SLOTS; ++i) {
        WorldGem& g = gems[i];
        if (g.state == WORLD_GEM_EMPTY || !IsNearFocus(g.x, g.y)) continue;
        // Sharing best with the partition's result means each hit tightens it, so the nearest gem
        // replaces both farther gems and the earlier object.
        if (RayHitsBox(g_ray.origin, g_ray.direction, g.x, g.y, g.z - kGemBaseDrop, gemWidth, gemHeight, &best)) {
          found = PICK_MINED_GEM;
          owner = &g;
        }
      }
    }
  } else {
    dir[0] = dir[1] = dir[2] = 0.0f;
  }
  // The shared state is written on a miss as well, so the result of an earlier pick does not
  // linger.
  s.pickFound = found != PICK_NOTHING;
  s.pickKind = found;
  s.pickObject = owner;
  s.pickDistance = best;
  if (object) *object = owner;
  if (kind) *kind = found;
  // hitPoint needs room for four floats, the last set to 0. After a miss the point is computed
  // from PICK_NO_HIT, so the return value must be checked before using it.
  if (hitPoint) {
    for (int i = 0; i < 3; ++i) hitPoint[i] = origin[i] + dir[i] * best;
    hitPoint[3] = 0.0f;
  }
  return found != PICK_NOTHING;
}

bool PickWorldObject(float x, float y, uint32_t mask, void** object, int32_t* kind, float* hitPoint) {
  const float screen[2] = {x, y};
  float eye[4], direction[4];
  ScreenRay(screen, eye, direction);
  // The ray starts at the camera's position, where the world's camera keeps its eye.
  const float origin[3] = {G ? G->cameraPosition[0] : eye[0], G ? G->cameraPosition[1] : eye[1],
                           G ? G->cameraPosition[2] : eye[2]};
  return PickAlongRay(origin, direction, mask, object, kind, hitPoint);
}
