// The job choice: what a follower does next, decided by scoring every candidate in its sight with
// the weights of its balance row. See population/job.h.
#include <cmath>
#include <cstdlib>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/hashes.h"
#include "frame/seam_recorder.h"
#include "frame/svc_gui.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/svc_world_update.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/job.h"
#include "population/mining_regions.h"
#include "population/nav_map.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "settlements/house_values.h"
#include "settlements/unlocks.h"
#include "terrain/last_sculpt.h"

// Registered in the follower sources' order.
AUTOREG(FollowerCanFightHouseOnTotem, 1.0f);
// Read in two places: ChooseJob sends followers to a full abode that carries their totem when this
// is nonzero, and enterAbode lets them in on the same condition.
AUTOREG(FollowerCanEnterOwnAbodeOnTotem, 1.0f);
// A temple under construction asks for builders while its resident count is below this, so at 3 a
// count of 0, 1 or 2 still draws followers and a count of 3 does not.
AUTOREG(followersPerTemple, 3.0f);
AUTOREG(timeLandChangeAttractsPeople, 5.0f);
// Zero keeps the candidates inside the influence. A nonzero value passes the point in
// IsPointAllowed whatever the side or totem.
AUTOREG(FindPlotsOutOfInfluence, 0.0f);
AUTOREG(FindEnemyFollowersOutOfInfluence, 0.0f);
AUTOREG(FindEnemyHousesOutOfInfluence, 0.0f);
AUTOREG(FindTemplesOutOfInfluence, 0.0f);
AUTOREG(FindMinesOutOfInfluence, 0.0f);
AUTOREG(ExploreAreaOutOfInfluence, 0.0f);
AUTOREG(FindSculptOutOfInfluence, 0.0f);
// Raised to the number of residents already building, so each one makes the site less attractive:
// none gives 1, one gives 0.8, two give 0.64.
AUTOREG(PeoplePerPlotWeightModifier, 0.8f);
AUTOREG(FightingFollowerWeightModifier, 0.8f);
// Applied before HeightTerm squares the difference, so doubling it makes a height difference count
// four times as much.
AUTOREG(FollowerStepHeightDistanceMultiplier, 1.0f);
AUTOREG(maxMinersPerUnit, 3.0f);
AUTOREG(TempleBuriedThreshold, 0.1f);

namespace {

// Guards the index into G->totems; a side outside the range has no totem entry to read.
bool validSide(int32_t side) { return side >= 0 && side < MAX_PLAYERS; }

// Visits every entry of a circle query and gives every result node back, whatever the visitor
// does: a choice must never keep the partition's results.
template <typename Visit>
void ForEachInCircle(uint32_t mask, float x, float y, float radius, Visit&& visit) {
  SpatialQueryResult* ring = SpatialQueryCircle(mask, x, y, radius, nullptr, nullptr, 1);
  if (!ring) return;
  // The results are linked in a ring, with the last node behind the first. Cutting that link gives
  // the loop below an end; without it the walk would come round to nodes already released.
  if (ring->previous) ring->previous->next = nullptr;
  // The release call also yields the next node, so a visitor that returns early skips one entry
  // and does not end the walk. A visitor that wants to stop has to keep its own flag, as
  // Chooser::abodes does.
  for (SpatialQueryResult* n = ring; n; n = ReleaseSpatialQueryResult(n))
    if (n->entry && n->entry->owner) visit(n->entry);
}

// Strict comparison of squares: a point exactly on the circle is outside, and a radius of 0
// contains nothing.
bool within(float x, float y, float cx, float cy, float radius) {
  const float dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy < radius * radius;
}

}  // namespace

// ---- the job codes' families ----

bool JobBearsTarget(int32_t job) {
  // For these codes IsNearArmageddonPoint measures from jobTarget instead of the body, and
  // IsJobTargetNearTotem can be true. Adding or removing a code therefore changes which balance
  // row ChooseJob picks for a follower on that job.
  switch (job) {
    case JOB_BUILD_ABODE:
    case JOB_SETTLE_PLOT:
    case JOB_REPAIR_ABODE:
    case JOB_CAPTURE_ABODE:
    case JOB_BUILD_TEMPLE:
    case JOB_BUILD_STATUE:
    case 12:
    case 13:
    case JOB_MINE:
    case JOB_ATTACK_ABODE:
    case JOB_ENTER_ABODE:
      return true;
    default:
      return false;
  }
}

// ---- the totem and the gathering point ----

bool IsTotemUp(int32_t side) { return G && validSide(side) && IsPowerUnlocked(side); }

// The radius comes from the balance row of the kind, so two followers on the same spot can get
// different answers.
bool IsNearOwnTotem(int32_t kind, int32_t side, float x, float y) {
  if (!G || !validSide(side)) return false;
  const PlayerTotem& totem = G->totems[side];
  return within(x, y, totem.position[0], totem.position[1], FollowerBalance(kind, ROW_TOTEM_NEAR, BAL_VISION_RADIUS));
}

// The totem's area is the one the ordinary followers' totem row sees: the same radius decides
// when a follower counts as at the totem, so the drain ring and the worshippers agree.
float GetTotemRadius() {
  float scripted = 0;
  if (SeamOverride("GetTotemRadius", &scripted)) return scripted;
  return FollowerBalance(KIND_NORMAL, ROW_TOTEM_NEAR, BAL_VISION_RADIUS);
}

// A follower counts while it is in its totem-area row; the side does not matter, as any
// worshipper standing in the ring is one the totem's owner pays for.
int32_t CountWorshippersNear(const float* centre, float radius) {
  int32_t scripted = 0;
  if (SeamOverride("CountWorshippersNear", &scripted, centre ? centre[0] : 0, centre ? centre[1] : 0, radius))
    return scripted;
  // The negated test also turns away a radius that is not a number. The scripted override is asked
  // first, with zeros standing for a null centre.
  if (!centre || !(radius > 0)) return 0;
  int32_t n = 0;
  ForEachInCircle(PARTITION_MASK_FOLLOWERS, centre[0], centre[1], radius, [&](PartitionEntry* entry) {
    const FollowerAgent* agent = static_cast<const Follower*>(entry->owner)->agent;
    if (agent && agent->balanceRow == ROW_TOTEM_NEAR) ++n;
  });
  return n;
}

bool IsPointNearArmageddon(float x, float y, int32_t kind) {
  if (!G) return false;
  return within(x, y, G->armageddonPoint[0], G->armageddonPoint[1],
                FollowerBalance(kind, ROW_ARMAGEDDON_NEAR, BAL_VISION_RADIUS));
}

// A side whose raised totem stands outside the influence may send its followers out too; otherwise
// they could not answer the totem's pull. The position is cut to whole coordinates for the lookup.
bool MayLeaveInfluence(int32_t side) {
  if (!IsTotemUp(side)) return false;
  const PlayerTotem& totem = G->totems[side];
  return !IsInInfluence(static_cast<int32_t>(totem.position[0]), static_cast<int32_t>(totem.position[1]));
}

// Tried in order: the point lies in the influence, the tunable or the side's own totem lifts the
// limit, or the caller exempts sides other than the local player's. Of the candidate searches, the
// one for plots asks for that last exemption.
bool IsPointAllowed(float x, float y, float tunable, int32_t side, bool otherSideMayLeave) {
  if (IsInInfluence(static_cast<int32_t>(x), static_cast<int32_t>(y))) return true;
  if (tunable != 0.0f || MayLeaveInfluence(side)) return true;
  return otherSideMayLeave && G && side != G->playerAllegiance;
}

bool FollowerAgent::IsNearArmageddonPoint() const {
  if (JobBearsTarget(job)) return IsPointNearArmageddon(jobTarget[0], jobTarget[1], kind);
  return IsPointNearArmageddon(body.position[0], body.position[1], kind);
}

// Reads jobTarget whatever the job is, so the answer means something only while the job has a
// target; IsJobTargetNearTotem adds that check.
bool FollowerAgent::IsTargetNearTotem() const { return IsNearOwnTotem(kind, allegiance, jobTarget[0], jobTarget[1]); }

bool FollowerAgent::IsNearTotem() const {
  return IsNearOwnTotem(kind, allegiance, body.position[0], body.position[1]);
}

bool FollowerAgent::IsJobTargetNearTotem() const { return JobBearsTarget(job) && IsTargetNearTotem(); }

// ---- scoring helpers ----

float FalloffScore(const float* centre, float h, float px, float py, float weight, float radius, float radius2) {
  const float dx = px - centre[0], dy = py - centre[1];
  // h is already a squared height term, so it adds to the squared ground distance as a third axis.
  // With weight 0.8, radius 10 and a total of 25, the distance is 5 and the score is 0.8 * (1 -
  // 0.5) = 0.4.
  const float d2 = dx * dx + dy * dy + h;
  // Out of range scores 0, which cannot beat a starting score of 0. The radius test keeps the
  // division below from a zero radius, and radius2 has to be the square of radius or the score
  // could go negative inside the range.
  if (!(d2 < radius2) || radius <= 0.0f) return 0.0f;
  return weight * (1.0f - std::sqrt(d2) / radius);
}

float HeightTerm(float level, float candidateLevel) {
  // Both heights are in follower levels, not world units. Level 3 against level 1 gives 4 with a
  // multiplier of 1, the same as two units of ground distance.
  const float d = (level - candidateLevel) * FollowerStepHeightDistanceMultiplier;
  return d * d;
}

// Exact comparison: a target matches only if it holds the very coordinates of the candidate, so it
// has to be a copy of them. nearPoint is the tolerant counterpart.
bool Vec2Differs(const float* point, float x, float y) { return point[0] != x || point[1] != y; }

int32_t CountMinersNear(float x, float y, float radius) {
  // Counts miners of all sides, and the asking follower too if it is mining within the radius.
  int32_t count = 0;
  ForEachInCircle(PARTITION_MASK_FOLLOWERS, x, y, radius, [&](PartitionEntry* entry) {
    const auto* body = static_cast<const Follower*>(entry->owner);
    const float dx = entry->x - x, dy = entry->y - y;
    if (body && body->action == ACTION_MINE && dx * dx + dy * dy <= radius * radius) ++count;
  });
  return count;
}

bool PickMinePoint(const MiningRegion& site, float x, float y, float radius2, float* out) {
  // Two passes: the first counts the cells in reach, the second walks to the randomly picked one.
  // Both need the same distance test, or the pick could run past the last match.
  int32_t inReach = 0;
  for (const MiningCell& c : site.exposed) {
    const float dx = c.x - x, dy = c.y - y;
    if (dx * dx + dy * dy < radius2) ++inReach;
  }
  if (inReach == 0) return false;
  // Scales a 15-bit random number to 0..inReach - 1: 16384 with 5 cells gives 81920 / 32768 = 2,
  // the third cell in reach. The 64-bit product keeps a large cell count from overflowing.
  int32_t pick = static_cast<int32_t>(static_cast<int64_t>(qxcrt::rand() & 0x7FFF) * inReach / 0x8000);
  for (const MiningCell& c : site.exposed) {
    const float dx = c.x - x, dy = c.y - y;
    if (!(dx * dx + dy * dy < radius2)) continue;
    if (pick-- > 0) continue;
    // The small shift spreads miners over the cell, and can carry the point slightly past the
    // radius that the cell itself passed.
    out[0] = c.x + RandomRange(-0.1f, 0.1f);
    out[1] = c.y + RandomRange(-0.1f, 0.1f);
    return true;
  }
  return false;
}

// ---- the choice ----

namespace {

bool isDeadOrHelpless(const Follower& body) {
  return body.action == ACTION_DEAD || body.action == ACTION_DIE || body.action == ACTION_DROWN ||
         body.action == ACTION_THROWN;
}

// Agents other than the asking one whose body is attacking the body.
int32_t countAttackers(const Follower* target, const FollowerAgent* self) {
  // Walks the whole follower pool for one target, so callers pay this for each candidate that gets
  // this far. With a null self nobody is left out of the count.
  int32_t n = 0;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    if (a != self && a->body.target == target) ++n;
  return n;
}

bool nearPoint(const float* point, float x, float y) {
  const float dx = point[0] - x, dy = point[1] - y;
  return dx * dx + dy * dy < 0.01f * 0.01f;
}

// The best candidate so far: a later one must score strictly more, except the events, which
// replace each other whenever they are in range.
struct Candidate {
  // Starting at zero means a scored candidate needs a positive score to be taken. A weight of zero
  // in the balance row thus switches that kind of candidate off.
  float score = 0.0f;
  int32_t job = JOB_KEEP;
  float point[2] = {0.0f, 0.0f};
  // What this points to depends on the job: a Plot, Abode, Temple, FollowerAgent or TreeRock, the
  // wonder's kind packed into the pointer itself, or null. Check the job before casting it.
  void* object = nullptr;

  // Overwrites without comparing; the score test belongs to the caller.
  void take(float s, int32_t j, float px, float py, void* o) {
    score = s;
    job = j;
    point[0] = px, point[1] = py;
    object = o;
  }
};

// Holds the view a choice is made from and the best candidate found so far. G must be set before
// construction, and row, centre, level, radius and radius2 must be filled in before a candidate
// search is called. weight() needs the row alone.
class Chooser {
 public:
  Chooser(int32_t kind, int32_t side, FollowerAgent* agent, float factor)
      : kind_(kind), side_(side), agent_(agent), factor_(factor), local_(side == G->playerAllegiance) {}

  // Looks the row up at the time of the call, so changing row changes later weights. The factor
  // scales weights but not the vision radius.
  float weight(int32_t column) const { return FollowerBalance(kind_, row, column) * factor_; }

  bool allowed(float px, float py, float tunable, bool otherSideMayLeave) const {
    return IsPointAllowed(px, py, tunable, side_, otherSideMayLeave);
  }
  float falloff(float h, float px, float py, float w) const {
    return FalloffScore(centre, h, px, py, w, radius, radius2);
  }
  float heightOf(float candidateLevel) const { return HeightTerm(level, candidateLevel); }
  float landHeightTerm(float px, float py) const { return heightOf(GetLandHeightBilinear(px, py)); }

  void events();
  void sculpt();
  void plots(float targetX, float targetY);
  // True when the answer is final (the abode takes the follower in at once).
  bool abodes();
  void temples();
  void mines(float x, float y);
  void enemyFollowers();

  int32_t row = 0;
  float centre[2] = {0.0f, 0.0f};
  float level = 0.0f;
  float radius = 0.0f;
  float radius2 = 0.0f;
  Candidate best;

 private:
  int32_t kind_;
  int32_t side_;
  FollowerAgent* agent_;
  float factor_;
  bool local_;
};

void Chooser::events() {
  // The score is compared once, before the loop, and the weight is flat. Of several disasters in
  // range the last one in the pool is therefore chosen, not the nearest.
  if (best.score < weight(BAL_DISASTER)) {
    const float w = weight(BAL_DISASTER);
    for (Disaster* d = G->disasters.First(); d; d = G->disasters.Next(d)) {
      const float dx = d->position[0] - centre[0], dy = d->position[1] - centre[1];
      if (dx * dx + dy * dy + landHeightTerm(d->position[0], d->position[1]) < radius2)
        best.take(w, JOB_FLEE_DISASTER, d->position[0], d->position[1], nullptr);
    }
  }
  // Runs after the disasters, so a wonder replaces a flight only if its weight is strictly higher.
  if (local_ && best.score < weight(BAL_WONDER)) {
    const float w = weight(BAL_WONDER);
    for (WonderEvent* e = G->wonderEvents.First(); e; e = G->wonderEvents.Next(e)) {
      const float dx = e->position[0] - centre[0], dy = e->position[1] - centre[1];
      // The object carries the wonder's kind itself: the event may be gone before it is read.
      if (dx * dx + dy * dy + landHeightTerm(e->position[0], e->position[1]) < radius2)
        best.take(w, JOB_SEE_WONDER, e->position[0], e->position[1],
                  reinterpret_cast<void*>(static_cast<intptr_t>(e->kind)));
    }
  }
}

void Chooser::sculpt() {
  const float when = Landsculpt::GetLastSculptTime();
  // A time of zero or less counts as no sculpting yet. The pull ends as soon as the elapsed time
  // reaches the tunable: at 5.0 a change exactly 5 old no longer attracts anyone.
  if (!local_ || !(when > 0.0f) || GetGameTime() - when >= timeLandChangeAttractsPeople) return;
  float spot[2];
  Landsculpt::GetLastSculptPos(spot);
  if (!allowed(spot[0], spot[1], FindSculptOutOfInfluence, false)) return;
  const float s = falloff(landHeightTerm(spot[0], spot[1]), spot[0], spot[1], weight(BAL_TERRAIN_CHANGED));
  if (s > best.score) best.take(s, JOB_SEE_TERRAIN_CHANGE, spot[0], spot[1], nullptr);
}

void Chooser::plots(float targetX, float targetY) {
  const float w = weight(BAL_EMPTY_PLOT);
  ForEachInCircle(PARTITION_MASK_PLOTS, centre[0], centre[1], radius, [&](PartitionEntry* entry) {
    auto* plot = static_cast<Plot*>(entry->owner);
    if (plot->size <= 0) return;  // vanishing: nothing can be founded on it any more
    const HouseValuesRow* values = GetHouseValuesForSize(plot->size);
    if (!values) return;
    float c[2];
    plot->GetCentre(&c[0], &c[1]);
    if (!allowed(c[0], c[1], FindPlotsOutOfInfluence, true)) return;
    // The follower already heading for it is one of those counted: the plot stays its choice.
    const bool full = FollowerSettlerCount(G->plots.IndexOf(plot)) >= values->buildCapacity;
    // A full plot is refused unless its centre is exactly the target passed in, which lets a
    // settler already on its way keep its place.
    if (full && Vec2Differs(c, targetX, targetY)) return;
    const float s = falloff(landHeightTerm(c[0], c[1]), c[0], c[1], w * values->weightModifier);
    if (s > best.score) best.take(s, JOB_SETTLE_PLOT, c[0], c[1], plot);
  });
}

bool Chooser::abodes() {
  bool final = false;
  ForEachInCircle(PARTITION_MASK_ABODES, centre[0], centre[1], radius, [&](PartitionEntry* entry) {
    // The query cannot be broken off, so once the answer is final the remaining entries are passed
    // over while their nodes are still given back.
    if (final) return;
    auto* abode = static_cast<Abode*>(entry->owner);
    const HouseValuesRow* values = abode->GetHouseValues();
    if (!values) return;
    const Building& b = abode->building;
    const float x = abode->X(), y = abode->Y();
    // The abode's height is world units and the follower's is levels; the division brings them to
    // the same scale for HeightTerm.
    const float h = heightOf(abode->Z() / FOLLOWER_LEVEL_HEIGHT);
    const int32_t residents = abode->Residents();
    if (b.m_Allegiance == side_) {
      if (b.m_state == ABODE_BUILDING) {
        if (residents >= values->buildCapacity) return;
        const float w = weight(BAL_BUILD_ABODE) * std::pow(PeoplePerPlotWeightModifier, static_cast<float>(residents)) *
                        values->weightModifier;
        const float s = falloff(h, x, y, w);
        // Tested before the pool walk below, which is the costly part and is pointless for a site
        // that cannot win.
        if (!(s > best.score)) return;
        // Residents are already at work and these are still walking there. With a build capacity
        // of 3, one resident and two others on the way, 1 + 2 is not below 3 and the site is
        // passed over. The asking follower is left out so that its own trip does not rule out its
        // own target.
        int32_t coming = 0;
        for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
          if (a != agent_ && a->job == JOB_BUILD_ABODE && nearPoint(a->jobTarget, x, y)) ++coming;
        if (residents + coming < values->buildCapacity) best.take(s, JOB_BUILD_ABODE, x, y, abode);
      } else if (b.m_state == ABODE_COMPLETE && b.m_health < 1.0f) {
        // A repairer already sent here keeps its choice even when the places are taken; newcomers
        // are turned away.
        const bool mine = agent_ && agent_->job == JOB_REPAIR_ABODE && nearPoint(agent_->jobTarget, x, y);
        if (abode->m_repairers >= values->buildCapacity && !mine) return;
        const float s = falloff(h, x, y, weight(BAL_REPAIR_ABODE));
        if (s > best.score) best.take(s, JOB_REPAIR_ABODE, x, y, abode);
      } else if (b.m_state == ABODE_COMPLETE && row != ROW_SENT_FROM_ABODE && residents < values->capacity && !local_ &&
                 values->capacity > 0) {
        const float w = weight(BAL_ENTER_ABODE) * static_cast<float>(residents - values->capacity) /
                        static_cast<float>(values->capacity);
        const float s = falloff(h, x, y, w);
        if (s > best.score) {
          best.take(s, JOB_ENTER_ABODE, x, y, abode);
          final = true;
        }
      }
      return;
    }
    if (!allowed(x, y, FindEnemyHousesOutOfInfluence, false)) return;
    const int32_t inside = static_cast<int32_t>(b.m_invaders.count);
    // Invaders inside use up places for attackers: an enemy capacity of 4 with 1 inside is full
    // from 3 attackers. The limit does not apply to a follower whose target is this abode, nor
    // when no agent is given.
    const bool full = b.m_attackers >= values->enemyCapacity - inside && agent_ && Vec2Differs(agent_->jobTarget, x, y);
    const bool attackable = b.m_health > 0.0f && !full;
    const bool capturable = !full && b.m_state != ABODE_COLLAPSING && b.m_state != ABODE_BURNING;
    if (!attackable && !capturable) return;
    // Reached from its outline, not its centre.
    const float reach = radius + static_cast<float>(values->baseSize) * 0.5f;
    const float s = FalloffScore(centre, h, x, y, weight(BAL_ENEMY_ABODE), reach, reach * reach);
    // Health decides between the two jobs: while any is left the abode is attacked, and at zero it
    // is captured, which matches what captureAbode accepts on arrival.
    if (s > best.score) best.take(s, attackable ? JOB_ATTACK_ABODE : JOB_CAPTURE_ABODE, x, y, abode);
  });
  return final;
}

void Chooser::temples() {
  // Goes through the whole pool instead of a circle query; the range limit comes from falloff
  // scoring 0 beyond the radius.
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) {
    const int32_t state = t->State();
    const bool wantsBuilders =
        state == TEMPLE_PLANNED ||
        (state == TEMPLE_BUILDING && static_cast<float>(t->building.m_residents.count) < followersPerTemple);
    if (!wantsBuilders) continue;
    // The base height is in land layers; land risen over it has buried the site.
    const float at[3] = {t->X(), t->Y(), t->Z()};
    const float base = static_cast<float>(t->building.m_baseHeight) * FOLLOWER_LEVEL_HEIGHT;
    if (!(GetLandHeightAtPos(at, 0) < base + TempleBuriedThreshold)) continue;
    if (!allowed(at[0], at[1], FindTemplesOutOfInfluence, false)) continue;
    const bool statue = t->Kind() >= 0 && t->Kind() <= 2;
    const float s = falloff(heightOf(t->Z() / FOLLOWER_LEVEL_HEIGHT), at[0], at[1],
                            weight(statue ? BAL_BUILD_STATUE : BAL_BUILD_TEMPLE));
    if (s > best.score) best.take(s, statue ? JOB_BUILD_STATUE : JOB_BUILD_TEMPLE, at[0], at[1], t);
  }
}

// x and y are where the follower stands and choose the reachable cells, while centre may have been
// moved to the totem or the gathering point and decides range and score.
void Chooser::mines(float x, float y) {
  if (!IsUnlocked("Mining")) return;
  const float w = weight(BAL_MINING_GEMS);
  for (const MiningRegion& site : gNavMap.regions.regions) {
    if (!site.hasCells) continue;
    float p[2];
    // Draws one random cell per site, so the same site can win on one call and fail on the next.
    // Each site with a cell in reach consumes random numbers, even if it is rejected afterwards.
    if (!PickMinePoint(site, x, y, radius2, p)) continue;
    if (!allowed(p[0], p[1], FindMinesOutOfInfluence, false)) continue;
    const float dx = p[0] - centre[0], dy = p[1] - centre[1];
    const float d2 = dx * dx + dy * dy;
    // Tested again because the pick was measured from x and y, without height, and then shifted.
    if (!(d2 + landHeightTerm(p[0], p[1]) < radius2)) continue;
    // Height limits the range but does not lower the score, unlike falloff. With radius 10, a
    // ground term of 16 and a height term of 9, the point is in range at 25 and scores 0.6 of the
    // weight, where falloff would give 0.5.
    const float s = w * (1.0f - std::sqrt(d2) / radius);
    if (s > best.score && static_cast<float>(CountMinersNear(p[0], p[1], 1.0f)) < maxMinersPerUnit)
      best.take(s, JOB_MINE, p[0], p[1], nullptr);
  }
}

void Chooser::enemyFollowers() {
  ForEachInCircle(PARTITION_MASK_FOLLOWERS, centre[0], centre[1], radius, [&](PartitionEntry* entry) {
    auto* body = static_cast<Follower*>(entry->owner);
    FollowerAgent* other = body->agent;
    if (!other || other == agent_ || other->allegiance == side_ || isDeadOrHelpless(*body)) return;
    if (!allowed(body->position[0], body->position[1], FindEnemyFollowersOutOfInfluence, false)) return;
    const int32_t attackers = countAttackers(body, agent_);
    // A target with four attackers takes no more. The asking follower is not counted, so it does
    // not push itself off a fight it has joined.
    if (attackers >= 4) return;
    // The champion's column applies whatever the number of attackers. Other enemies use one column
    // with 0 or 1 attackers and another with 2 or 3; the power below then lowers the weight
    // further, to 0.512 of it at 3.
    const int32_t column = other->kind == KIND_CHAMPION ? BAL_ENEMY_CHAMPION
                           : attackers >= 2             ? BAL_ENEMY_FOLLOWER
                                                        : BAL_ENEMY_FOLLOWER_VS;
    const float w = weight(column) * std::pow(FightingFollowerWeightModifier, static_cast<float>(attackers));
    const float s = falloff(heightOf(static_cast<float>(body->level)), body->position[0], body->position[1], w);
    if (s > best.score) best.take(s, JOB_FIGHT_FOLLOWER, body->position[0], body->position[1], other);
  });
}

int32_t answer(const Candidate& c, float* outPoint, void** outObject) {
  // Outputs are written here and nowhere else in ChooseJob. Returns that give a bare job code
  // leave the caller's point and object as they were.
  if (outPoint) outPoint[0] = c.point[0], outPoint[1] = c.point[1];
  if (outObject) *outObject = c.object;
  return c.job;
}

}  // namespace

// Settles the balance row and viewpoint first, then lets the candidates compete for one best
// score. Order matters: on equal scores the earlier candidate stays. JOB_KEEP means there is no
// reason to change.
int32_t FollowerAgent::ChooseJob(float x, float y, int32_t level, int32_t followerKind, int32_t row, int32_t currentJob,
                                 float targetX, float targetY, float* outPoint, void** outObject, int32_t side,
                                 FollowerAgent* agent, float weightFactor) {
  if (!G || !(weightFactor > 0.0f)) return JOB_KEEP;
  if (agent) {
    if (agent->body.burnNode) return JOB_BURNING;
    // Builders at work are left alone; a better score elsewhere does not pull them off the site.
    if (agent->body.action == ACTION_BUILD_ABODE || agent->body.action == ACTION_BUILD_TEMPLE) return JOB_KEEP;
  }
  // Weights and radius follow the agent's own kind, or the ordinary kind without an agent. The
  // followerKind argument serves only the test for being near the totem.
  const int32_t rowsKind = agent ? agent->kind : KIND_NORMAL;
  Chooser c(rowsKind, side, agent, weightFactor);
  c.row = row;
  c.centre[0] = x, c.centre[1] = y;
  c.level = static_cast<float>(level);

  // ---- the situation picks the row and where the follower looks from ----
  const bool totemUp = IsTotemUp(side);
  // Null for a side out of range. IsTotemUp is false for such a side, so code under totemUp or
  // totemPull may use the pointer.
  const PlayerTotem* totem = validSide(side) ? &G->totems[side] : nullptr;
  if (G->armageddon && agent) {
    // Near the point, the view moves there: centre and level change together, since candidates'
    // distances and heights are both measured from them.
    if (agent->IsNearArmageddonPoint()) {
      c.row = ROW_ARMAGEDDON_NEAR;
      c.centre[0] = G->armageddonPoint[0], c.centre[1] = G->armageddonPoint[1];
      c.level = static_cast<float>(GetMeshHeightInt(c.centre[0], c.centre[1]));
    } else {
      // Weighed with the row the caller passed, because the row changes only afterwards. The score
      // is flat, so the distance to the gathering point does not weaken it.
      const float s = c.weight(BAL_ARMAGEDDON);
      if (s > 0.0f) c.best.take(s, JOB_ARMAGEDDON, G->armageddonPoint[0], G->armageddonPoint[1], nullptr);
      c.row = ROW_ARMAGEDDON_FAR;
    }
  } else if (totemUp) {
    if (totem->buildingKind == NAV_BUILDING_ABODE && totem->building) {
      auto* abode = static_cast<Abode*>(totem->building);
      const HouseValuesRow* values = abode->GetHouseValues();
      const int32_t index = G->abodes.IndexOf(abode);
      // A totem on the side's own finished, undamaged abode sends followers straight in, ahead of
      // sitting, events and scoring. The zero score does not matter because nothing is compared
      // with it.
      if (index >= 0 && G->abodes.IsActive(static_cast<uint16_t>(index)) && abode->building.m_Allegiance == side && abode->State() == ABODE_COMPLETE &&
          abode->building.m_health >= 1.0f &&
          (FollowerCanEnterOwnAbodeOnTotem != 0.0f || (values && abode->Residents() < values->capacity))) {
        Candidate enter;
        enter.take(0.0f, JOB_ENTER_ABODE, abode->X(), abode->Y(), abode);
        return answer(enter, outPoint, outObject);
      }
    }
    // A follower whose job target already lies in the totem's area counts as near even while its
    // body is far off, so it keeps the near row on the way.
    if (!IsNearOwnTotem(followerKind, side, x, y) && !(agent && agent->IsJobTargetNearTotem())) {
      c.row = ROW_TOTEM_FAR;
    } else {
      c.row = ROW_TOTEM_NEAR;
      c.centre[0] = totem->position[0], c.centre[1] = totem->position[1];
      c.level = static_cast<float>(GetMeshHeightInt(c.centre[0], c.centre[1]));
    }
  }
  // Has to follow the choice of row above, as each row has its own radius.
  c.radius = FollowerBalance(rowsKind, c.row, BAL_VISION_RADIUS);
  c.radius2 = c.radius * c.radius;

  // ---- the totem's pull: a score that every later candidate has to beat ----
  bool totemPull = false;
  if (totemUp && c.weight(BAL_TOTEM) > c.best.score) {
    // Raises the score but leaves the job alone. If nothing beats it, the job is still JOB_KEEP at
    // the end, and totemPull turns that into JOB_GO_TO_TOTEM.
    c.best.score = c.weight(BAL_TOTEM);
    totemPull = true;
  }

  // The life threshold belongs to the row, so this waits until the row is settled. It returns
  // before any candidate is scored, so a tired follower on walkable ground sits down even with a
  // disaster in range.
  if (agent && agent->sitCount < 1 && agent->life <= FollowerBalance(rowsKind, c.row, BAL_SIT_LIFE_THRESHOLD) &&
      gNavMap.IsWalkable(agent->body.position[0], agent->body.position[1]))
    return JOB_SIT;

  c.events();
  c.sculpt();

  if (currentJob == JOB_LOST && !totemUp) {
    // A lost follower only looks up for freshly sculpted land; otherwise it keeps wandering to the
    // point it has.
    if (c.best.job == JOB_SEE_TERRAIN_CHANGE) return answer(c.best, outPoint, outObject);
    // Only events and sculpting have been scored by now, so an event that outscores the sculpted
    // land also leaves the follower lost.
    return JOB_LOST;
  }

  // A fixed score with no distance limit, not scaled by weightFactor. Plots, abodes and the rest
  // must score above 0.8 to draw a local follower away from the marked object.
  if (TreeRock* marked = G->rememberedTreeNode; marked && c.best.score < 0.8f && side == G->playerAllegiance)
    c.best.take(0.8f, JOB_VISIT_MARKED_OBJECT, marked->x, marked->y, marked);

  c.plots(targetX, targetY);
  if (c.abodes()) return answer(c.best, outPoint, outObject);
  c.temples();
  c.mines(x, y);
  c.enemyFollowers();

  if (totemPull && c.best.job == JOB_KEEP && !G->armageddon && !(agent && agent->IsJobTargetNearTotem())) {
    // Already walking to the totem's present position: keeping the job avoids starting the same
    // walk again. If the totem has moved, the exact comparison fails and a new target is given.
    if (currentJob == JOB_GO_TO_TOTEM && targetX == totem->position[0] && targetY == totem->position[1])
      return JOB_KEEP;
    c.best.take(c.best.score, JOB_GO_TO_TOTEM, totem->position[0], totem->position[1], nullptr);
  }
  // Anything weaker than the urge to explore loses to it. With no candidate the outputs stay
  // untouched; otherwise they carry the point and object of the candidate that lost.
  if (c.best.score < c.weight(BAL_EXPLORE)) {
    if (c.best.job == JOB_KEEP) return JOB_EXPLORE;
    c.best.job = JOB_EXPLORE;
  }
  if (c.best.job == JOB_KEEP) return JOB_KEEP;
  return answer(c.best, outPoint, outObject);
}

int32_t ChooseJobFromAbode(float x, float y, int32_t level, int32_t kind, int32_t row, int32_t job, float targetX,
                           float targetY, float* outPoint, void** outObject, int32_t side, FollowerAgent* agent,
                           float weight) {
  // Set beforehand because ChooseJob can return a job without writing its outputs. The caller then
  // finds its own position and a null object.
  if (outPoint) outPoint[0] = x, outPoint[1] = y;
  if (outObject) *outObject = nullptr;
  int32_t scripted = JOB_KEEP;
  if (SeamOverride("ChooseJobFromAbode", &scripted, x, y, level, kind, row, job, side, weight)) return scripted;
  return FollowerAgent::ChooseJob(x, y, level, kind, row, job, targetX, targetY, outPoint, outObject, side, agent,
                                  weight);
}

// ---- the champion's choice: no vision radius and no influence limits ----

int32_t FollowerAgent::ChooseChampionTarget(FollowerAgent* agent, float x, float y, float z, int32_t currentJob,
                                            int32_t side, void** outObject, float* outPoint) {
  if (agent && agent->body.burnNode) return JOB_BURNING;
  if (currentJob == JOB_LOST) return JOB_LOST;
  if (!G) return JOB_EXPLORE;
  const int32_t kind = agent ? agent->kind : KIND_CHAMPION;
  auto rowWeight = [&](int32_t column) { return FollowerBalance(kind, ROW_CHAMPION_TARGETS, column); };
  auto distance2 = [&](float px, float py, float pz) {
    // Uses world heights on all three axes, not the level scale of HeightTerm.
    const float dx = px - x, dy = py - y, dz = pz - z;
    return dx * dx + dy * dy + dz * dz;
  };
  Candidate best;
  float toBeat = 0.0f;
  // A negative weight rules abodes out; zero still allows them. The nearest standing enemy abode
  // is kept as the target to beat.
  if (!G->armageddon && rowWeight(BAL_ENEMY_ABODE) >= 0.0f) {
    float nearest = 0.0f;
    for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
      if (a->building.m_Allegiance == side || !(a->building.m_health > 0.0f)) continue;
      const float d2 = distance2(a->X(), a->Y(), a->Z());
      if (best.job == JOB_KEEP || d2 < nearest) {
        nearest = d2;
        best.take(0.0f, JOB_ATTACK_ABODE, a->X(), a->Y(), a);
      }
    }
    if (best.job != JOB_KEEP) toBeat = rowWeight(BAL_ENEMY_ABODE);
  }
  bool follower = false;
  float nearest = 0.0f;
  for (FollowerAgent* other = G->followers.First(); other; other = G->followers.Next(other)) {
    if (other == agent || other->allegiance == side || isDeadOrHelpless(other->body)) continue;
    const int32_t attackers = countAttackers(&other->body, agent);
    if (attackers >= 4) continue;
    const float w = other->kind == KIND_CHAMPION ? rowWeight(BAL_ENEMY_CHAMPION)
                    : attackers < 2              ? rowWeight(BAL_ENEMY_FOLLOWER_VS)
                                                 : rowWeight(BAL_ENEMY_FOLLOWER);
    const float d2 = distance2(other->body.position[0], other->body.position[1], other->body.position[2]);
    // An equal weight is enough to prefer a follower to the abode, whatever the distance. Once a
    // follower is held, another replaces it only if it is nearer and its weight is no lower: after
    // weight 1 at a squared distance of 25, one of weight 2 at 36 is passed over.
    if (w >= toBeat && (!follower || d2 < nearest)) {
      follower = true;
      nearest = d2;
      toBeat = w;
      best.take(w, JOB_FIGHT_FOLLOWER, other->body.position[0], other->body.position[1], other);
    }
  }
  if (best.job == JOB_KEEP) return JOB_EXPLORE;
  return answer(best, outPoint, outObject);
}
