// A headless run of the booted world, shared by the tests and the world simulator program
// (tools/worldsim): the camera focus held at one point, UpdateFrame stepped at a fixed frame time
// with nothing drawn, the whole world's state hashed in index order, and a census of what a player
// would see (followers, plots being settled, abodes founded and finished, births, belief, the first
// card) with a log line the first time each of them happens. Without test-framework code.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "app/boot_steps.h"
#include "frame/world.h"
#include "app/world_update.h"
#include "graphics/model.h"
#include "gx/gx_shader.h"
#include "population/follower_agent.h"
#include "population/world_gems.h"
#include "settlements/abode.h"
#include "settlements/wallet.h"
#include "resources/resmanager.h"
#include "support/state_hash.h"
#include "util/util.h"

namespace testsupport {

struct WorldCensus {
  float gameSeconds;
  int32_t followers[2];  // live agents of side 0 and side 1
  int32_t settling;      // followers on their way to settle a plot
  int32_t plots;
  int32_t abodes;
  int32_t abodesComplete;
  int32_t births;
  int64_t belief;       // the wallet's
  float beliefInAbodes;  // earned by abodes and waiting to be collected
  int64_t gems;
  int32_t gemsLying;  // mined gems in the world
  bool firstCard;
};

inline WorldCensus TakeCensus() {
  WorldCensus c{};
  if (!G) return c;
  c.gameSeconds = G->levelTime;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    if (a->allegiance == 0 || a->allegiance == 1) ++c.followers[a->allegiance];
    if (a->job == JOB_SETTLE_PLOT) ++c.settling;
  }
  c.plots = G->plots.activeCount;
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) {
    ++c.abodes;
    if (a->State() == ABODE_COMPLETE || a->State() == ABODE_ADDING_FLOOR) ++c.abodesComplete;
    c.beliefInAbodes += a->building.m_belief;
  }
  c.births = G->birthCount;
  c.belief = GetBelief();
  c.gems = GetGems();
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) c.gemsLying += GetWorldGems()[i].state != WORLD_GEM_EMPTY ? 1 : 0;
  c.firstCard = G->firstHouseCardGiven != 0;
  return c;
}

inline std::string DescribeCensus(const WorldCensus& c) {
  char line[320];
  std::snprintf(line, sizeof line,
                "followers %d/%d, settling %d, plots %d, abodes %d (%d complete), births %d, belief %lld (%.1f in "
                "abodes), gems %lld, mined gems %d%s",
                c.followers[0], c.followers[1], c.settling, c.plots, c.abodes, c.abodesComplete, c.births,
                static_cast<long long>(c.belief), static_cast<double>(c.beliefInAbodes),
                static_cast<long long>(c.gems), c.gemsLying,
                c.firstCard ? ", first card given" : "");
  return line;
}

// The whole world's state: StateHash's lists and the partition, then what the records hold.
inline uint64_t WorldStateHash() {
  StateHasher h;
  h.add(StateHash());
  if (!G) return h.value();
  const auto each = [](const auto& pool, auto visit) {
    for (int i = 0; i < pool.capacity; ++i)
      if (pool.IsActive(static_cast<uint16_t>(i))) visit(pool.nodes[i]);
  };
  each(G->followers, [&h](const FollowerAgent& a) {
    for (float v : a.body.position) h.add(v);
    h.add(a.body.heading);
    h.add(a.body.action);
    h.add(a.body.state);
    h.add(a.life);
    h.add(a.job);
    h.add(a.allegiance);
    h.add(a.kind);
  });
  each(G->abodes, [&h](const Abode& a) {
    h.add(a.building.m_state);
    h.add(a.building.X());
    h.add(a.building.Y());
    h.add(a.building.m_residents.count);
    h.add(a.m_rank);
    h.add(a.m_buildProgress);
    h.add(a.m_birthProgress);
    h.add(a.building.m_belief);
  });
  each(G->temples, [&h](const Temple& t) { h.add(t.building.m_state); });
  each(G->plots, [&h](const Plot& p) {
    h.add(p.size);
    h.add(p.x);
    h.add(p.y);
  });
  each(G->treeRocks, [&h](const TreeRock& t) {
    h.add(t.type);
    h.add(t.x);
    h.add(t.y);
    h.add(t.z);
    h.add(t.burnShown);
  });
  each(G->wolves, [&h](const Wolf& w) {
    for (float v : w.position) h.add(v);
  });
  for (int i = 0; i < WORLD_GEM_SLOTS; ++i) {
    const WorldGem& g = GetWorldGems()[i];
    h.add(g.state);
    h.add(g.x);
    h.add(g.y);
  }
  h.add(GetBelief());
  h.add(GetGems());
  h.add(G->birthCount);
  return h.value();
}

// Log lines for the first time each part of a living world shows.
class WorldLog {
 public:
  void observe(const WorldCensus& c, std::vector<std::string>& out) {
    const auto note = [&](bool& seen, bool now, const char* what) {
      if (seen || !now) return;
      seen = true;
      char line[400];
      std::snprintf(line, sizeof line, "[%7.1f s] %s: %s", static_cast<double>(c.gameSeconds), what,
                    DescribeCensus(c).c_str());
      out.push_back(line);
    };
    note(followers_, c.followers[0] + c.followers[1] > 0, "followers spawned");
    note(settling_, c.settling > 0, "a follower sets out to settle a plot");
    note(founded_, c.abodes > 0, "an abode founded on a plot");
    note(completed_, c.abodesComplete > 0, "an abode completed");
    note(card_, c.firstCard, "the first card given");
    note(born_, c.births > 0, "a follower born");
    note(belief_, c.belief > startBelief(c) || c.beliefInAbodes > 0, "belief accrues");
  }
  bool followers() const { return followers_; }
  bool settling() const { return settling_; }
  bool founded() const { return founded_; }
  bool completed() const { return completed_; }
  bool card() const { return card_; }
  bool born() const { return born_; }
  bool belief() const { return belief_; }

 private:
  int64_t startBelief(const WorldCensus& c) {
    if (!started_) {
      started_ = true;
      firstBelief_ = c.belief;
    }
    return firstBelief_;
  }
  bool started_ = false;
  int64_t firstBelief_ = 0;
  bool followers_ = false, settling_ = false, founded_ = false, completed_ = false, card_ = false, born_ = false,
       belief_ = false;
};

// The engine modules the game starts before its boot, as a machine without a display has them: the
// resource manager reads the groups and the animation module plays the followers' animations (so
// bodies walk by their root motion); with no graphics nothing is drawn. Before BootWorld.
inline void StartHeadlessEngine() {
  QxUtilInit();
  QxResManagerInit();
  QxAnimInit();
  QxGxRegisterShaderTechnique();
  QxGraphicsInit();
}

// The game's shutdown (followers, wolves, the resource groups and the rest), then the engine
// modules in the reverse order of their start.
inline void StopHeadlessEngine() {
  ShutdownGame();
  QxGraphicsTerminate();
  QxGxUnregisterShaderTechnique();
  QxAnimTerminate();
  QxResManagerTerminate();
  QxUtilStop();
}

// One headless frame with the camera focus held at (focusX, focusY); the caller moves the clock.
inline void StepHeadlessFrame(float dt, float focusX, float focusY) {
  if (G) {
    G->cameraFocusX = focusX;
    G->cameraFocusY = focusY;
  }
  UpdateFrame(dt);
}

}  // namespace testsupport
