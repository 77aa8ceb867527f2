// The agents' life cycle, their setters and the per-frame pass over all of them.
#include "population/follower_agent.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/boot_data.h"
#include "frame/seam_recorder.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_multiplayer.h"
#include "frame/svc_population.h"
#include "frame/svc_world_input.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/initial_followers.h"
#include "level/level_neighbours.h"
#include "gui/gui_neighbours.h"
#include "level/level_start.h"
#include "population/follower.h"
#include "population/follower_neighbours.h"
#include "population/wolf.h"
#include "population/nav_map.h"

// Registered in the follower sources' order; some are read by the job choice and the overlays.
AUTOREG(FollowerBeardScale, 1.2f);
AUTOREG(FollowerKnightScale, 2.0f);
AUTOREG(followerDieBeliefGainNormal, 0.0f);
AUTOREG(followerDieBeliefGainHair, 0.0f);
AUTOREG(followerDieBeliefGainBeard, 0.0f);
AUTOREG(followerDieBeliefGainKnight, 0.0f);
AUTOREG(followerFailedRouteStandPointTime, 2.0f);
AUTOREG(ArmageddonBlockedHealthChangePSFollower, -1.0f);
AUTOREG(ArmageddonBlockedHealthChangePSChampion, -5.0f);
AUTOREG(followerHealthBoostMaxClickCount, 3.0f);
AUTOREG(followerHealthBoostHealthLost, 20.0f);
AUTOREG(followerHealthBoostMaxAmount, 20.0f);
AUTOREG(followerHealthBoostDieAfterLastClick, 0.0f);
AUTOREG(templeOfHealingLifePerSecond, 3.0f);
AUTOREG(EffectDistance, 15.0f);
AUTOREG(ClickSpeedBoostTime, 3.0f);
AUTOREG(ClickSpeedBoostAmmount, 0.2f);
AUTOREG(TempleSpeedBoostTime, 6.0f);
AUTOREG(healthBoostTimeout, 10.0f);
AUTOREG(WaterDepthSweptAway, 0.2f);
AUTOREG(WaterSpeedSqrdSweptAway, 0.02f);
AUTOREG(WaterSpeedImpartedToFollowers, 0.3f);
AUTOREG(followersToUpdatePerFrame, 10.0f);

namespace {

constexpr int32_t kSettlerCounts = 64512;

struct AgentsState {
  int32_t settlers[kSettlerCounts];
};
AgentsState gAgents{};

void resetAgentsState() { std::memset(&gAgents, 0, sizeof gAgents); }
GAME_RESET_HOOK(FollowerAgents, resetAgentsState);

bool validKind(int32_t kind) { return kind >= 0 && kind < FOLLOWER_KIND_COUNT; }
bool validRow(int32_t row) { return row >= 0 && row < FOLLOWER_BALANCE_ROW_COUNT; }
bool validJob(int32_t job) { return job >= 0 && job < FOLLOWER_JOB_COUNT; }

int32_t valueSet() {
  const int32_t set = G ? G->valueSet : 0;
  return set >= 0 && set < GAME_MODES ? set : 0;
}

// An agent whose body is busy with something the job rotation must not disturb.
bool outOfRotation(const FollowerAgent& a) {
  switch (a.body.action) {
    case ACTION_AT_BUILDING:
    case ACTION_DIE:
    case ACTION_DROWN:
    case ACTION_THROWN:
    case ACTION_DEAD:
      return true;
    default:
      return a.body.navGroup != NAV_GROUP_NONE;
  }
}

}  // namespace

float FollowerBalance(int32_t kind, int32_t row, int32_t column) {
  if (!validKind(kind) || !validRow(row) || column < 0 || column >= FOLLOWER_BALANCE_VALUES) return 0.0f;
  return gBootTables.followerBalance[valueSet()][kind][row].values[column];
}

bool ClampThrow(float* v, float* scale) {
  // An infinity would become NaN when the speed is scaled back (infinity x 0).
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(*scale)) return false;
  const float flat = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (flat > kMaxThrowSpeed) {
    v[0] *= kMaxThrowSpeed / flat;
    v[1] *= kMaxThrowSpeed / flat;
  }
  if (v[2] > kMaxThrowRise) v[2] = kMaxThrowRise;
  if (v[2] < -kMaxThrowRise) v[2] = -kMaxThrowRise;
  if (*scale > ChampionDamageMultiplier) *scale = ChampionDamageMultiplier;
  if (*scale < 0.0f) *scale = 0.0f;
  return true;
}

// ---- the agent -------------------------------------------------------------------------------

void FollowerAgent::Init(float px, float py, float pz, float startHeading, int32_t player, const float* point,
                         int32_t followerKind) {
  allegiance = player;
  kind = validKind(followerKind) ? followerKind : KIND_NORMAL;
  sentAction = sentState = -1;
  baseSpeed = 0;
  jobTarget[0] = jobTarget[1] = 0;
  explorePoint[0] = explorePoint[1] = 0;
  releasePending = 0;
  resumePending = 0;
  swampPuddle = nullptr;
  variant = 0;
  job = JOB_NONE;
  SetBalanceRow(0);
  standTimer = 0;
  lifeReported = 0;
  body.agent = this;
  body.target = nullptr;
  body.burnNode = nullptr;
  body.fireSource = nullptr;
  isNew = 1;
  const float v[3] = {point ? point[0] : 0.0f, point ? point[1] : 0.0f, point ? point[2] : 0.0f};
  body.Init(px, py, pz, kind == KIND_CHAMPION ? NAV_KIND_CHAMPION : NAV_KIND_FOLLOWER, startHeading,
            PARTITION_FOLLOWER, v[0], v[1], v[2]);
  sinceClickBoost = sinceTempleBoost = flareTimer = 1000.0f;
  updateParity = 0;
  sitCount = 0;
  healthClicks = 0;
  pendingNetPosition[0] = pendingNetPosition[1] = pendingNetPosition[2] = 0;
  soundCountdown = 5;
  championStrength = 0;
  if (kind == KIND_CHAMPION) body.SetScale(FollowerKnightScale);
}

void FollowerAgent::Release() {
  if (!IsMultiplayerGameRunning() || netOwner == GetLocalPlayerNr()) SendPeepDestroyEvent(networkId, this);
  body.Release();
  baseSpeed = 0;
  releasePending = 0;
  resumePending = 0;
  swampPuddle = nullptr;
  allegiance = 0;
  job = JOB_NONE;
  SetBalanceRow(0);
  standTimer = followerFailedRouteStandPointTime;
  jobTimer = 0;
  updateParity = static_cast<uint32_t>(FollowerJobCycle());
}

bool FollowerAgent::SetJob(int32_t newJob, int32_t row, float speed) {
  if (!validJob(newJob) || !validRow(row) || std::isnan(speed)) return false;
  baseSpeed = speed;
  job = newJob;
  SetBalanceRow(row);
  standTimer = followerFailedRouteStandPointTime;
  return true;
}

bool FollowerAgent::SetBalanceRow(int32_t row) {
  if (!validRow(row)) return false;
  balanceRow = row;
  const float speed = FollowerBalance(kind, row, BAL_SPEED_MULTIPLIER);
  speedMultiplier = speed < 0.5f ? 0.5f : speed;
  return true;
}

bool FollowerAgent::Launch(float vx, float vy, float vz, float fallDamageScale) {
  float v[3] = {vx, vy, vz};
  if (!ClampThrow(v, &fallDamageScale)) return false;
  const float before = body.fallDamageScale;
  body.fallDamageScale = fallDamageScale;
  body.SetAction(ACTION_THROWN, v[0], v[1], v[2]);
  if (body.action != ACTION_THROWN) {
    body.fallDamageScale = before;
    return false;
  }
  baseSpeed = 0;
  job = JOB_IDLE;
  SetBalanceRow(0);
  standTimer = followerFailedRouteStandPointTime;
  return true;
}

void FollowerAgent::SetLife(float value) { life = value < 0.0f || std::isnan(value) ? 0.0f : value; }

void FollowerAgent::RestoreLife() {
  if (life < InitialLife) life = InitialLife;
}

void FollowerAgent::MakeChampion(float newLife, uint32_t strength) {
  championStrength = strength;
  SetLife(newLife);
  kind = KIND_CHAMPION;
  body.navKind = NAV_KIND_CHAMPION;
  if (body.navAgent) body.navAgent->kind = NAV_KIND_CHAMPION;
  body.SetScale(FollowerKnightScale);
  SendPeepUpdateEvent(networkId, this, 9);
}

// ---- what peers hand in ----------------------------------------------------------------------

bool AcceptFollowerOwnerChange(FollowerAgent* agent, int32_t newOwner) {
  if (!agent) return false;
  if (newOwner != GetHostPlayerNr() && newOwner != GetPlayerNrForOwner(agent->allegiance)) return false;
  agent->netOwner = newOwner;
  return true;
}

bool SetFollowerKind(FollowerAgent* agent, int32_t kind) {
  if (!agent || !validKind(kind)) return false;
  agent->kind = kind;
  agent->body.navKind = kind == KIND_CHAMPION ? NAV_KIND_CHAMPION : NAV_KIND_FOLLOWER;
  if (agent->body.navAgent) agent->body.navAgent->kind = static_cast<int32_t>(agent->body.navKind);
  agent->body.SetScale(kind == KIND_CHAMPION ? FollowerKnightScale : 1.0f);
  agent->SetBalanceRow(agent->balanceRow);
  return true;
}

bool SetFollowerNetPosition(FollowerAgent* agent, float x, float y, float z) {
  if (!agent || std::isnan(x) || std::isnan(y) || std::isnan(z)) return false;
  agent->pendingNetPosition[0] = ClampMapCoordinate(x);
  agent->pendingNetPosition[1] = ClampMapCoordinate(y);
  agent->pendingNetPosition[2] = z;
  return true;
}

// ---- the pool --------------------------------------------------------------------------------

FollowerAgent* FollowerAgentAt(int32_t index) {
  if (!G || index < 0 || index >= FOLLOWER_POOL_SIZE) return nullptr;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a))
    if (G->followers.IndexOf(a) == index) return a;
  return nullptr;
}

int32_t FollowerAgentCount() {
  int32_t n = 0;
  if (G)
    for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) ++n;
  return n;
}

int32_t FollowerJobCycle() { return G ? G->jobUpdateCycle : 0; }

int32_t FollowerSettlerCount(int32_t plot) {
  return plot >= 0 && plot < kSettlerCounts ? gAgents.settlers[plot] : 0;
}

void AddFollowerSettler(int32_t plot) {
  if (plot >= 0 && plot < kSettlerCounts) ++gAgents.settlers[plot];
}

namespace {

// The plots by the map cell their centre lies in, for the settler counts: a settler's job target
// is the centre of the plot it heads for, and walking every plot for every settler
// (FindPlotCentredAt) made the counts most of a frame with a thousand settlers. The answer is the
// same: the first plot in the pool's order whose centre lies within 0.01 of the point on both
// axes, among the plots centred in the cells within 0.02 of it (wider than 0.01 and its rounding).
// Made afresh for each count; its storage is kept.
class PlotCentres {
 public:
  void Build() {
    entries_.clear();
    usable_ = true;
    for (Plot* p = G->plots.First(); p; p = G->plots.Next(p)) {
      if (p->size == 0) continue;
      Entry e;
      p->GetCentre(&e.x, &e.y);
      // A centre that cannot be put in a cell sends every look-up to the walk of all plots.
      if (!(std::fabs(e.x) < kFar && std::fabs(e.y) < kFar)) usable_ = false;
      e.cell = usable_ ? cellKey(std::floor(e.x), std::floor(e.y)) : 0;
      e.index = G->plots.IndexOf(p);
      entries_.push_back(e);
    }
    if (!usable_) return;
    size_t slots = 64;
    while (slots < entries_.size() * 2) slots *= 2;
    heads_.assign(slots, -1);
    // Linked from the last, so that every chain runs in the pool's order.
    for (int32_t i = int32_t(entries_.size()) - 1; i >= 0; --i) {
      int32_t& head = heads_[slot(entries_[i].cell)];
      entries_[i].next = head;
      head = i;
    }
  }

  int32_t Find(float x, float y) const {
    if (!usable_ || !(std::fabs(x) < kFar && std::fabs(y) < kFar)) return FindPlotCentredAt(x, y);
    int32_t best = -1;
    const double x0 = std::floor(double(x) - 0.02), x1 = std::floor(double(x) + 0.02);
    const double y0 = std::floor(double(y) - 0.02), y1 = std::floor(double(y) + 0.02);
    for (double cy = y0; cy <= y1; ++cy)
      for (double cx = x0; cx <= x1; ++cx) {
        const uint64_t cell = cellKey(float(cx), float(cy));
        for (int32_t i = heads_[slot(cell)]; i >= 0 && (best < 0 || i < best); i = entries_[i].next) {
          const Entry& e = entries_[i];
          if (e.cell == cell && std::fabs(e.x - x) <= 0.01f && std::fabs(e.y - y) <= 0.01f) {
            best = i;
            break;
          }
        }
      }
    return best < 0 ? -1 : entries_[best].index;
  }

 private:
  static constexpr float kFar = 1e6f;  // whole numbers below it convert exactly
  struct Entry {
    uint64_t cell;
    float x, y;
    int32_t index;
    int32_t next;
  };
  static uint64_t cellKey(float cx, float cy) {
    return (uint64_t(uint32_t(int32_t(cx))) << 32) | uint32_t(int32_t(cy));
  }
  size_t slot(uint64_t cell) const { return size_t((cell * 0x9E3779B97F4A7C15ull) >> 40) & (heads_.size() - 1); }

  std::vector<Entry> entries_;
  std::vector<int32_t> heads_;
  bool usable_ = true;
};

void countSettlers() {
  static PlotCentres centres;
  std::memset(gAgents.settlers, 0, sizeof gAgents.settlers);
  bool built = false;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    if (a->job != JOB_SETTLE_PLOT) continue;
    if (!built) centres.Build(), built = true;
    const int32_t plot = centres.Find(a->jobTarget[0], a->jobTarget[1]);
    if (plot >= 0 && plot < kSettlerCounts) ++gAgents.settlers[plot];
  }
}

// The body's action and state as the agent's own update tells the other peer of them, after a job
// step changed them: a settler who founds an abode or a builder who joins one becomes part of its
// count in this frame's abode update, and the other peer counts that follower as walking until it
// hears otherwise. Told only at the next frame's update, it would count the follower twice meanwhile.
void reportJobStep(FollowerAgent* a) {
  constexpr int32_t kUpdateCodeState = 10;
  if (!IsMultiplayerGameRunning() || !a->IsLocallyOwned() || a->releasePending) return;
  if (a->body.action == a->sentAction && static_cast<int32_t>(a->body.state) == a->sentState) return;
  SendPeepUpdateEvent(a->networkId, a, kUpdateCodeState);
  a->sentAction = a->body.action;
  a->sentState = static_cast<int32_t>(a->body.state);
}

void jobRotation(float dt) {
  float done = 0;
  const uint32_t cycle = static_cast<uint32_t>(G->jobUpdateCycle);
  for (FollowerAgent* a = G->followers.First(); a && done < followersToUpdatePerFrame; a = G->followers.Next(a)) {
    if (outOfRotation(*a)) continue;
    if (a->IsLocallyOwned()) a->OnArrived(dt);
    if (a->updateParity != cycle) {
      a->UpdateJob();
      done += 1.0f;
      a->updateParity = cycle;
    }
    reportJobStep(a);
  }
  done += static_cast<float>(TakeNavGroupTurns(static_cast<int32_t>(cycle), followersToUpdatePerFrame - done));
  if (done == 0.0f) G->jobUpdateCycle = G->jobUpdateCycle ? 0 : 1;
}

}  // namespace

void UpdateFollowers(float dt) {
  if (!G) return;
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->Update(dt);
  countSettlers();
  jobRotation(dt);
  for (FollowerAgent* a = G->followers.First(); a;) {
    if (!a->releasePending) {
      a = G->followers.Next(a);
      continue;
    }
    WolvesForgetPrey(a);
    a->Release();
    a = G->followers.Free(a);
  }
}

void ShutdownFollowers() {
  if (!G) return;
  ReleaseAllFollowers();
  G->followers.Reset();
}

// ---- the followers' fields as the level start and the save see them ---------------------------

int32_t FollowerOwner(const FollowerAgent* agent) { return agent ? agent->allegiance : 0; }
void FollowerPosition(const FollowerAgent* agent, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = agent ? agent->body.position[i] : 0.0f;
}
void FollowerSetLife(FollowerAgent* agent, float life) {
  if (agent) agent->SetLife(life);
}
void FollowerSetSex(FollowerAgent* agent, int32_t sex) {
  if (agent) agent->variant = sex ? 1 : 0;
}
void FollowerSetNetworkId(FollowerAgent* agent, uint64_t id) {
  if (agent) agent->networkId = id;
}
void FollowerSetOwner(FollowerAgent* agent, int32_t player) {
  if (agent) agent->netOwner = player;
}

// ---- what the save's reader asks of followers ---------------------------------------------------
// A saved follower keeps only its action code and its job's target point; once the buildings are
// loaded too, the reader binds it again to the building standing at that point. The calls are
// noted as the game tests script them (frame/seam_recorder.h).

namespace {
double poolIndex(const FollowerAgent* agent) { return G && agent ? G->followers.IndexOf(agent) : -1; }
}  // namespace

int32_t FollowerActionCode(const FollowerAgent* agent) {
  int32_t scripted = 0;
  if (SeamOverride("FollowerActionCode", &scripted, poolIndex(agent))) return scripted;
  return agent ? agent->body.action : 0;
}
float FollowerJobTargetX(const FollowerAgent* agent) {
  float scripted = 0;
  if (SeamOverride("FollowerJobTargetX", &scripted, poolIndex(agent))) return scripted;
  return agent ? agent->jobTarget[0] : 0.0f;
}
float FollowerJobTargetY(const FollowerAgent* agent) {
  float scripted = 0;
  if (SeamOverride("FollowerJobTargetY", &scripted, poolIndex(agent))) return scripted;
  return agent ? agent->jobTarget[1] : 0.0f;
}
void FollowerSetJob(FollowerAgent* agent, int32_t job, int32_t subState, float target) {
  SeamNote("FollowerSetJob", poolIndex(agent), job, subState, target);
  if (agent) agent->SetJob(job, subState, target);
}
void FollowerSetResumePending(FollowerAgent* agent, int32_t flag) {
  SeamNote("FollowerSetResumePending", poolIndex(agent), flag);
  if (agent) agent->resumePending = flag;
}
void FollowerSetWorkBuilding(FollowerAgent* agent, int32_t action, Abode* abode) {
  SeamNote("FollowerSetWorkBuilding", poolIndex(agent), action, G && abode ? G->abodes.IndexOf(abode) : -1);
  if (agent) agent->body.SetActionAtAbode(action, abode);
}
// Work on an unfinished or damaged temple goes on as a follower arriving there would take it up;
// with no such temple the follower idles.
void FollowerResumeTempleWork(FollowerAgent* agent, Temple* temple) {
  SeamNote("FollowerResumeTempleWork", poolIndex(agent), G && temple ? G->temples.IndexOf(temple) : -1);
  if (agent) agent->EnterTemple(temple);
}
void FollowerSetWorkTemple(FollowerAgent* agent, int32_t action, Temple* temple) {
  SeamNote("FollowerSetWorkTemple", poolIndex(agent), action, G && temple ? G->temples.IndexOf(temple) : -1);
  if (agent) agent->body.SetActionAtTemple(action, temple);
}

// The automatic test players' path source when a player has no abode: the body of its follower
// nearest to (x, y).
bool NearestPlayerFollower(int32_t player, float x, float y, float* out) {
  if (!G) return false;
  const FollowerAgent* best = nullptr;
  float bestDistance = 0;
  for (const FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    if (a->releasePending || a->body.IsTerminal() || FollowerPlayer(a) != player) continue;
    const float dx = a->body.position[0] - x, dy = a->body.position[1] - y;
    const float d = dx * dx + dy * dy;
    if (!best || d < bestDistance) {
      best = a;
      bestDistance = d;
    }
  }
  if (!best) return false;
  for (int i = 0; i < 3; ++i) out[i] = best->body.position[i];
  return true;
}

// The go-to-fight key looks for followers with an opponent; the camera goes to where they stand.
bool FollowerFightPosition(const FollowerAgent* agent, float* out) {
  if (!agent || !agent->body.target) return false;
  out[0] = agent->body.position[0];
  out[1] = agent->body.position[1];
  return true;
}

// ---- what the god powers and the sculpt ask of followers --------------------------------------

bool FollowerIsLocal(const FollowerAgent* agent) { return agent && agent->IsLocallyOwned(); }
int32_t FollowerAgentState(const FollowerAgent* agent) { return agent ? agent->kind : 0; }
int32_t FollowerPlayer(const FollowerAgent* agent) { return agent ? agent->allegiance : -1; }
int32_t FollowerStateCode(const FollowerAgent* agent) {
  int32_t scripted = 0;
  if (SeamOverride("FollowerStateCode", &scripted, poolIndex(agent))) return scripted;
  return agent ? static_cast<int32_t>(agent->body.state) : 0;
}
// A follower's strength is its life; a champion made of several holds their sum.
float FollowerStrength(const FollowerAgent* agent) { return agent ? agent->life : 0.0f; }
void MakeFollowerKnight(FollowerAgent* agent, float strength, int32_t count) {
  if (agent) agent->MakeChampion(strength, count > 0 ? static_cast<uint32_t>(count) : 0u);
}
