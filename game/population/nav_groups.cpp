// Navigation groups: many bodies travel one path together. The group, not each member, holds the
// nav agent; the members walk as a flock around the group's centre towards the group's current
// waypoint, keeping apart from each other. Members form a list through their bodies (agent pool
// indices), the head first.
#include <cmath>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_world_update.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/job.h"
#include "population/nav_map.h"

namespace {

constexpr uint16_t kGroupFollowPath = 1;
constexpr uint16_t kGroupMoveAway = 2;
constexpr uint16_t kGroupArrived = 3;
constexpr uint16_t kGroupIdle = 4;
constexpr uint16_t kGroupStateCount = 6;
constexpr float kResetTarget[3] = {125.0f, 140.0f, 0.0f};

// One row a group state: gain, cohesion, repulsion, separation, separation radius squared, spread
// factor, and a seventh value the steering does not read.
struct SteeringRow {
  float gain, cohesion, repulsion, separation, separationRadius2, spread, unused;
};
// The group state picks the row. The gain scales old and new steering together, so while nothing
// else writes the move target a steady push f settles near f * 0.15 / 0.85, about 0.18 f; with the
// 0.06 of the arrived and idle rows it is about 0.06 f.
constexpr SteeringRow kSteering[kGroupStateCount] = {
    {0.15f, 1.0f, 0.8f, 1.0f, 1.0f, 0.5f, 0.08f}, {0.15f, 1.0f, 0.8f, 1.0f, 1.0f, 0.5f, 0.08f},
    {0.15f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.08f}, {0.06f, 1.0f, 2.0f, 1.0f, 1.0f, 0.5f, 0.08f},
    {0.06f, 1.0f, 2.0f, 1.0f, 1.0f, 0.5f, 0.08f}, {0.15f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.08f},
};

// Parallel arrays, one entry a group. State 0 is the wait for the first waypoint of a requested
// path. The agent is claimed when the first member joins and released when the last one leaves.
struct NavGroups {
  uint16_t head[NAV_GROUP_COUNT];
  NavAgent* agent[NAV_GROUP_COUNT];
  uint16_t state[NAV_GROUP_COUNT];
  float target[NAV_GROUP_COUNT][3];
  uint8_t cycle[NAV_GROUP_COUNT];  // the job rotation's marker when the group last had its turn
  int32_t job[NAV_GROUP_COUNT];    // the job that sent the group and what for (NavGroupMode)
  int32_t mode[NAV_GROUP_COUNT];
};
constexpr NavGroups resetState() {
  NavGroups groups{};
  for (int g = 0; g < NAV_GROUP_COUNT; ++g) {
    groups.head[g] = NAV_GROUP_NONE;
    groups.agent[g] = nullptr;
    groups.state[g] = kGroupIdle;
    for (int i = 0; i < 3; ++i) groups.target[g][i] = kResetTarget[i];
  }
  return groups;
}
// Reset before the first level as well: a zero head would name agent 0 as every group's member.
constinit NavGroups gGroups = resetState();

Follower* memberBody(uint16_t index) {
  if (!G || index >= G->followers.capacity) return nullptr;
  return &G->followers.nodes[index].body;
}

void resetGroups() { gGroups = resetState(); }
GAME_RESET_HOOK(NavGroups, resetGroups);

// Finds the flock's centre, lets the group's nav agent move the waypoint on, then gives each
// member a new move target from three pulls: towards the waypoint, towards the centre (or away
// from the target), and away from close neighbours. Positions are read but not written, so the
// order of the members does not matter.
void steerGroup(int g) {
  const uint16_t groupState = gGroups.state[g] < kGroupStateCount ? gGroups.state[g] : kGroupIdle;
  const SteeringRow& p = kSteering[groupState];

  float cx = 0, cy = 0;
  int count = 0;
  for (uint16_t i = gGroups.head[g]; i != NAV_GROUP_NONE; i = memberBody(i)->groupNext) {
    const Follower* m = memberBody(i);
    if (!m) break;
    cx += m->position[0], cy += m->position[1];
    if (++count > G->followers.capacity) break;  // a broken list must not hang the frame
  }
  if (count == 0) return;
  cx /= static_cast<float>(count), cy /= static_cast<float>(count);
  // The sum of the squared distances, not their mean. Members at x = 0, 0, 0 and 4 have their
  // centre at 1 and a sum of 12; with the factor 0.5 the limit is 6, so the last one (9) is left
  // out and the centre becomes 0.
  float spread = 0;
  for (uint16_t i = gGroups.head[g], n = 0; i != NAV_GROUP_NONE && n < count; i = memberBody(i)->groupNext, ++n) {
    const Follower* m = memberBody(i);
    const float dx = m->position[0] - cx, dy = m->position[1] - cy;
    spread += dx * dx + dy * dy;
  }
  // Stragglers far beyond the spread do not pull the centre away from the flock.
  const float limit = p.spread * spread;
  float kx = 0, ky = 0;
  int kept = 0;
  for (uint16_t i = gGroups.head[g], n = 0; i != NAV_GROUP_NONE && n < count; i = memberBody(i)->groupNext, ++n) {
    const Follower* m = memberBody(i);
    const float dx = m->position[0] - cx, dy = m->position[1] - cy;
    if (dx * dx + dy * dy <= limit) kx += m->position[0], ky += m->position[1], ++kept;
  }
  if (kept > 0) cx = kx / static_cast<float>(kept), cy = ky / static_cast<float>(kept);

  uint16_t state = gGroups.state[g];
  float dx = 0, dy = 0;
  NavAgent* agent = gGroups.agent[g];
  if ((state == 0 || state == kGroupFollowPath) && agent) {
    const uint32_t navState = agent->GetState();
    // A ready result is the next waypoint, and taking it starts the follow state. While it is
    // being walked to, the agent is kept at the flock's centre, because SetNavGroupTarget starts a
    // new path from the agent's position.
    if (navState == NAV_STATE_RESULT_READY) {
      agent->TakeResult(gGroups.target[g]);
      state = kGroupFollowPath;
    } else if (navState == NAV_STATE_RESULT_TAKEN) {
      agent->SetPosition(cx, cy, 0.0f);
    }
    if (state == kGroupFollowPath) {
      dx = gGroups.target[g][0] - cx, dy = gGroups.target[g][1] - cy;
      const float d2 = dx * dx + dy * dy;
      // Within 0.5 of the waypoint the group asks for the next one. Advance leaves the agent
      // waiting, UpdateNavMap hands out the next waypoint, and a later pass takes it; after the
      // last one the agent reports arrival instead.
      if (d2 < 0.25f) {
        agent->Advance();
        if (agent->GetState() == NAV_STATE_ARRIVED) state = kGroupArrived;
      } else {
        const float length = std::sqrt(d2);
        dx /= length, dy /= length;
      }
    }
  }

  for (uint16_t i = gGroups.head[g], n = 0; i != NAV_GROUP_NONE && n < count; i = memberBody(i)->groupNext, ++n) {
    Follower* m = memberBody(i);
    float sx = 0, sy = 0;
    int near = 0;
    for (uint16_t j = gGroups.head[g], k = 0; j != NAV_GROUP_NONE && k < count; j = memberBody(j)->groupNext, ++k) {
      if (j == i) continue;
      const Follower* o = memberBody(j);
      const float ox = m->position[0] - o->position[0], oy = m->position[1] - o->position[1];
      const float d2 = ox * ox + oy * oy;
      // Members on the very same spot are skipped: there is no direction to push in, and the
      // division below would be by zero.
      if (d2 <= 0.0f || d2 > p.separationRadius2) continue;
      const float d = std::sqrt(d2);
      // The push grows as the gap shrinks: with separation 1 it is 1 at distance 1 and 2 at
      // distance 0.5. It is then averaged over the neighbours.
      sx += ox / d * (p.separation / d), sy += oy / d * (p.separation / d);
      ++near;
    }
    if (near > 0) sx /= static_cast<float>(near), sy /= static_cast<float>(near);

    float hx, hy, factor;
    if (state == kGroupMoveAway) {
      hx = m->position[0] - gGroups.target[g][0], hy = m->position[1] - gGroups.target[g][1];
      factor = p.repulsion;
    } else {
      hx = cx - m->position[0], hy = cy - m->position[1];
      factor = p.cohesion;
    }
    const float h2 = hx * hx + hy * hy;
    if (h2 < 0.001f) {
      hx = 1.0f, hy = 0.0f;  // at the centre: any direction will do, and x is the one taken
    } else {
      const float h = std::sqrt(h2);
      hx /= h, hy /= h;
    }
    m->toMoveTarget[0] = (m->toMoveTarget[0] + dx + hx * factor + sx) * p.gain;
    m->toMoveTarget[1] = (m->toMoveTarget[1] + dy + hy * factor + sy) * p.gain;
    m->toMoveTarget[2] = m->toMoveTarget[2] * p.gain;
  }
  // Stored last: the row p was picked from the old state, so a state reached in this frame changes
  // the weights from the next frame on.
  gGroups.state[g] = state;
}

}  // namespace

void ResetNavGroups() { resetGroups(); }

bool SetNavGroupJob(uint32_t group, int32_t job, int32_t mode) {
  if (group >= NAV_GROUP_COUNT) return false;
  gGroups.job[group] = job;
  gGroups.mode[group] = mode;
  return true;
}

void GetNavGroupJob(uint32_t group, int32_t* job, int32_t* mode) {
  const bool valid = group < NAV_GROUP_COUNT;
  if (job) *job = valid ? gGroups.job[group] : -1;
  if (mode) *mode = valid ? gGroups.mode[group] : -1;
}

// The view is a copy taken at the call; a group out of range yields the values of group 0.
NavGroupView GetNavGroup(uint32_t group) {
  const uint32_t g = group < NAV_GROUP_COUNT ? group : 0;
  NavGroupView view{gGroups.head[g], gGroups.agent[g], gGroups.state[g], {}};
  for (int i = 0; i < 3; ++i) view.target[i] = gGroups.target[g][i];
  return view;
}

bool RestoreNavGroupGoal(uint32_t group, float x, float y, float z) {
  if (group >= NAV_GROUP_COUNT) return false;
  gGroups.target[group][0] = x;
  gGroups.target[group][1] = y;
  gGroups.target[group][2] = z;
  return true;
}

void ClearNavGroupStates() {
  for (uint16_t& state : gGroups.state) state = 0;
}

// Puts this body at the head of the group's list without unlinking it from a former group, so
// LeaveNavGroup must have run first. RequestAgent returns null when its table is full; the group
// then flocks without a waypoint.
void Follower::JoinNavGroup(uint16_t agentIndex, uint32_t group) {
  if (group >= NAV_GROUP_COUNT) return;
  if (gGroups.head[group] == NAV_GROUP_NONE) {
    gGroups.head[group] = agentIndex;
    if (!gGroups.agent[group]) gGroups.agent[group] = gNavMap.RequestAgent(0.0f, 0.0f, 0.0f, 0);
    LogPrint(LOG_FOLLOWER_GROUP, "Group %d requesting nav", static_cast<int>(group));
    groupNext = NAV_GROUP_NONE;
  } else {
    const uint16_t oldHead = gGroups.head[group];
    if (Follower* old = memberBody(oldHead)) old->groupPrev = agentIndex;
    groupNext = oldHead;
    gGroups.head[group] = agentIndex;
  }
  groupPrev = NAV_GROUP_NONE;
  navGroup = static_cast<uint16_t>(group);
}

void Follower::LeaveNavGroup() {
  if (navGroup == NAV_GROUP_NONE) return;
  const uint16_t g = navGroup;
  if (g < NAV_GROUP_COUNT) {
    // No previous member means this body is the head. If it is also the last member, the group's
    // agent goes back to the table and the pointer is nulled, so the next first joiner asks for a
    // new one. When B leaves A, B, C, the other branch links A and C to each other.
    if (groupPrev == NAV_GROUP_NONE) {
      gGroups.head[g] = groupNext;
      if (groupNext == NAV_GROUP_NONE) {
        NavMap::ReleaseAgent(&gGroups.agent[g]);
        LogPrint(LOG_FOLLOWER_GROUP, "Group %d freeing nav", static_cast<int>(g));
      } else if (Follower* next = memberBody(groupNext)) {
        next->groupPrev = NAV_GROUP_NONE;
      }
    } else {
      if (Follower* prev = memberBody(groupPrev)) prev->groupNext = groupNext;
      if (groupNext != NAV_GROUP_NONE)
        if (Follower* next = memberBody(groupNext)) next->groupPrev = groupPrev;
    }
  }
  groupPrev = groupNext = NAV_GROUP_NONE;
  navGroup = NAV_GROUP_NONE;
}

bool Follower::SetNavGroup(FollowerAgent* owner, uint32_t group) {
  if (group >= NAV_GROUP_COUNT) {
    LogPrint(LOG_FOLLOWER_GROUP, "Navigation group %u refused: only 0..%d exist", group, NAV_GROUP_COUNT - 1);
    return false;
  }
  if (!owner) owner = agent;
  // The body must be the one embedded in owner, and owner must be active, because the list links
  // are pool indices taken from owner.
  if (!G || !owner || &owner->body != this || !G->followers.IsActive(static_cast<uint16_t>(G->followers.IndexOf(owner))))
    return false;
  if (navGroup == group) return true;
  state = STATE_IDLE;
  LeaveNavGroup();
  // A member follows the group's agent, so its own is given back.
  NavMap::ReleaseAgent(&navAgent);
  JoinNavGroup(static_cast<uint16_t>(G->followers.IndexOf(owner)), group);
  state = STATE_WALK;
  return true;
}

bool SetNavGroupTarget(uint32_t group, uint32_t state, float x, float y, float z) {
  if (group >= NAV_GROUP_COUNT || state >= kGroupStateCount) {
    LogPrint(LOG_FOLLOWER_GROUP, "Navigation group target refused: group %u, state %u", group, state);
    return false;
  }
  // States above 1 are simply set and the coordinates ignored, so moving away works from the
  // target already stored.
  if (state > kGroupFollowPath) {
    gGroups.state[group] = static_cast<uint16_t>(state);
    return true;
  }
  if (NavAgent* agent = gGroups.agent[group]) {
    const float* from = agent->GetPosition();
    agent->RequestPath(ClampMapCoordinate(x), ClampMapCoordinate(y), std::isnan(z) ? 0.0f : z, from[0], from[1],
                       from[2], 0);
    gGroups.state[group] = 0;
  }
  return true;
}

void UpdateNavGroups() {
  if (!G) return;
  for (int g = 0; g < NAV_GROUP_COUNT; ++g)
    if (gGroups.head[g] != NAV_GROUP_NONE) steerGroup(g);
}

// The groups steer in the followers' pass (UpdateNavGroups), before this.
void UpdateNavigationMap(float) { UpdateNavMap(); }

// Counts the non-empty groups that have not had their turn under this cycle's marker, and marks
// them. The budget is tested before each turn, so 2.5 allows three turns and 0 none. The caller
// must flip cycle between zero and non-zero before a group is counted again.
int32_t TakeNavGroupTurns(int32_t cycle, float budgetLeft) {
  int32_t taken = 0;
  const uint8_t marker = cycle ? 1 : 0;
  for (int g = 0; g < NAV_GROUP_COUNT && static_cast<float>(taken) < budgetLeft; ++g) {
    if (gGroups.head[g] == NAV_GROUP_NONE || gGroups.cycle[g] == marker) continue;
    gGroups.cycle[g] = marker;
    ++taken;
  }
  return taken;
}
