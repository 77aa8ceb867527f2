/*
 * Spreads fire between abodes, trees, rocks, followers and wolves. An object near a fire gets a
 * FireSource that gathers heat; when the heat reaches 1, anything but a rock moves into the burn
 * grid as a BurnNode, which then heats its own neighbours. UpdateFire drives this each frame: at
 * intervals FireHeatTransferStep works out every source's rate from the burning nodes, and between
 * those steps the sources warm or cool at that rate while the nodes burn on. Objects point back to
 * their node and source, so whoever frees one must also clear that link.
 */
#include "settlements/fire.h"

#include <algorithm>
#include <cmath>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/seam_recorder.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "render/world_services.h"
#include "settlements/abode.h"
#include "settlements/tree_rock.h"
#include "terrain/wind.h"

AUTOREG(FOLLOWER_FLAMABILITY, 0.5f);
AUTOREG(HOUSE_FLAMABILITY, 0.5f);
AUTOREG(ROCK_FLAMABILITY, 0.5f);
AUTOREG(TREE_FLAMABILITY, 0.5f);
AUTOREG(SHEEP_FLAMABILITY, 0.5f);
AUTOREG(WOLF_FLAMABILITY, 0.5f);
// Both the distance at which a fire's heat fades to nothing and the furthest the wind may shift
// it. heatRateAt searches only one cell to each side, so raising this far beyond a cell's width
// would miss fires.
AUTOREG(MAX_DIST_HEAT_TRANSFER, 2.0f);
// What one fire gives at no distance, before flammability. At 0.1 and a flammability of 0.5 a
// source gains 0.05 a second and catches fire after 20 seconds.
AUTOREG(MAX_HEAT_TRANSFER_PER_SEC, 0.1f);
AUTOREG(DEBUG_BURNING, 0.0f);
AUTOREG(HEAT_TRANSFER_SECS_PER_DELTA_UPDATE, 2.0f);
AUTOREG(COOLING_PER_SEC, 0.1f);
// Burn progress per second; at 0.1 a fresh node reaches 1 after ten seconds.
AUTOREG(BURNING_PER_SEC, 0.1f);
AUTOREG(SMOULDER_HOTNESS, 0.4f);

namespace {

constexpr int32_t kWaterLevel = 19;  // this mesh level and below is water: nothing burns there
constexpr float kMapSide = 1024.0f;
// Taken once per updateNodes call, not scaled by the frame time, and multiplied by the house's
// lifeAttackMultiplier.
constexpr float kAbodeBurnPerFrame = 0.01f;
constexpr uint32_t kSourceLineColour = 0xFFFF00FFu;
constexpr uint32_t kWindLineColour = 0xFF0000FFu;

// A node is at any time either on the free list, with a null object, or in the list of exactly one
// cell. freeHead is an index, -1 when no node is free, and freeCount must change together with it.
struct FireState {
  BurnNode nodes[BURN_NODE_COUNT];
  BurnNode* heads[BURN_GRID_CELLS];
  BurnNode* tails[BURN_GRID_CELLS];
  int32_t freeHead;
  int32_t freeCount;
  float lastHeatStep;  // game time of the last heat step
};
// Every node free in index order and every cell empty; also the state before any reset ran, so
// the shipped game's first level finds a working free list.
constexpr FireState initialFireState() {
  FireState s{};
  for (int i = 0; i < BURN_NODE_COUNT; ++i) s.nodes[i].nextFree = i + 1 < BURN_NODE_COUNT ? i + 1 : -1;
  s.freeHead = 0;
  s.freeCount = BURN_NODE_COUNT;
  s.lastHeatStep = 0.0f;
  return s;
}
// constinit makes the build fail unless the state is a compile-time constant, so it is ready
// before any dynamic initializer runs and is never built on the stack.
constinit FireState gFire = initialFireState();

// In place: the game may run on a small stack that a whole state would not fit on.
void resetFireState() {
  FireState& s = gFire;
  for (int i = 0; i < BURN_NODE_COUNT; ++i) {
    s.nodes[i] = BurnNode{};
    s.nodes[i].nextFree = i + 1 < BURN_NODE_COUNT ? i + 1 : -1;
  }
  for (int c = 0; c < BURN_GRID_CELLS; ++c) s.heads[c] = s.tails[c] = nullptr;
  s.freeHead = 0;
  s.freeCount = BURN_NODE_COUNT;
  s.lastHeatStep = 0.0f;
}
GAME_RESET_HOOK(Fire, resetFireState);

// The far edges are excluded, because x = 1024 would fall into a column past the last. NaN fails
// the comparisons and counts as off the map.
bool onMap(float x, float y) { return x >= 0.0f && y >= 0.0f && x < kMapSide && y < kMapSide; }

// Clamped, so a position outside the map is looked up in the nearest edge cell.
int32_t cellCoord(float v) { return std::clamp(static_cast<int32_t>(std::floor(v / c_burnCellWidth)), 0, BURN_GRID_SIDE - 1); }

bool isFollowerKind(int32_t kind) { return kind == FIRE_OBJECT_FOLLOWER || kind == FIRE_OBJECT_VILLAGER; }

// The object's two links, by kind; null for a kind that never burns.
BurnNode** burnLinkOf(int32_t kind, void* object) {
  // The casts are unchecked: kind must be the true type of object, or another field would be
  // handed back as the link.
  if (!object) return nullptr;
  switch (kind) {
    case FIRE_OBJECT_ABODE: return &static_cast<Abode*>(object)->m_burnNode;
    case FIRE_OBJECT_TREE:
    case FIRE_OBJECT_ROCK: return &static_cast<TreeRock*>(object)->burnNode;
    case FIRE_OBJECT_FOLLOWER:
    case FIRE_OBJECT_VILLAGER: return &static_cast<Follower*>(object)->burnNode;
    case FIRE_OBJECT_WOLF: return &static_cast<Wolf*>(object)->burnNode;
    default: return nullptr;
  }
}
FireSource** sourceLinkOf(int32_t kind, void* object) {
  if (!object) return nullptr;
  switch (kind) {
    case FIRE_OBJECT_ABODE: return &static_cast<Abode*>(object)->m_fireSource;
    case FIRE_OBJECT_TREE:
    case FIRE_OBJECT_ROCK: return &static_cast<TreeRock*>(object)->fireSource;
    case FIRE_OBJECT_FOLLOWER:
    case FIRE_OBJECT_VILLAGER: return &static_cast<Follower*>(object)->fireSource;
    case FIRE_OBJECT_WOLF: return &static_cast<Wolf*>(object)->fireSource;
    default: return nullptr;
  }
}

// A node of the array that is in a cell's list (not on the free list).
bool isLiveNode(const BurnNode* node) {
  const FireState& s = gFire;
  if (node < s.nodes || node >= s.nodes + BURN_NODE_COUNT) return false;
  // freeNode clears object, so a stale pointer to a freed node is recognised here until the node
  // is used again.
  return node->object != nullptr;
}

bool isLiveSource(const FireSource* source) {
  ObjectPool<FireSource>& pool = FireSourcePool();
  // The range is tested first, because the subtraction below gives a meaningful index only for a
  // pointer into the pool.
  if (source < pool.nodes || source >= pool.nodes + pool.capacity) return false;
  return pool.IsActive(static_cast<uint16_t>(source - pool.nodes));
}

// Relies on n->cell still naming the list the node was put in; a null neighbour means the cell's
// head or tail has to move instead.
void unlinkNode(BurnNode* n) {
  FireState& s = gFire;
  if (n->prev) n->prev->next = n->next;
  else s.heads[n->cell] = n->next;
  if (n->next) n->next->prev = n->prev;
  else s.tails[n->cell] = n->prev;
  n->next = n->prev = nullptr;
}

// Must follow unlinkNode, since the wipe loses prev, next and cell. The node goes to the front of
// the free list and is the next to be reused.
void freeNode(BurnNode* n) {
  FireState& s = gFire;
  *n = BurnNode{};
  n->nextFree = s.freeHead;
  s.freeHead = static_cast<int32_t>(n - s.nodes);
  ++s.freeCount;
}

void setWind(BurnNode* n) {
  float direction[2] = {0, 0};
  float strength = 0.0f;
  GetWindAt(direction, n->x, n->y, &strength);
  // Keeps the shift within the heat's reach: direction (1, 0) with strength 5 and a limit of 2
  // gives windX = 2.
  strength = std::clamp(strength, -MAX_DIST_HEAT_TRANSFER, MAX_DIST_HEAT_TRANSFER);
  n->windX = direction[0] * strength;
  n->windY = direction[1] * strength;
}

// Where a follower or wolf stands now; other objects do not move.
void refreshPosition(BurnNode* n) {
  if (isFollowerKind(n->kind)) {
    const Follower* body = static_cast<const Follower*>(n->object);
    n->x = body->position[0];
    n->y = body->position[1];
  } else if (n->kind == FIRE_OBJECT_WOLF) {
    const Wolf* wolf = static_cast<const Wolf*>(n->object);
    n->x = wolf->position[0];
    n->y = wolf->position[1];
  }
}

// The heating object's smoulder or smoke goes off, its link is cleared and the source is freed;
// the pool's next active source.
FireSource* dropSource(FireSource* source) {
  switch (source->kind) {
    case FIRE_OBJECT_ABODE: static_cast<Abode*>(source->object)->SetSmoulderEffects(false); break;
    case FIRE_OBJECT_TREE:
    case FIRE_OBJECT_ROCK: static_cast<TreeRock*>(source->object)->SetSmokeEffect(false); break;
    default: break;
  }
  if (FireSource** link = sourceLinkOf(source->kind, source->object)) *link = nullptr;
  // The freed source must not be used to advance a loop, so callers go on from the returned one.
  return FireSourcePool().Free(source);
}

// Abodes and trees smoulder only above SMOULDER_HOTNESS, while rocks glow according to their heat.
// Followers and wolves show nothing while they warm up.
void showSmoulder(FireSource* source) {
  const bool near = IsNearFocus(source->x, source->y);
  const bool smoulders = near && source->heat > SMOULDER_HOTNESS;
  switch (source->kind) {
    case FIRE_OBJECT_ABODE: static_cast<Abode*>(source->object)->SetSmoulderEffects(smoulders); break;
    case FIRE_OBJECT_TREE: static_cast<TreeRock*>(source->object)->SetSmokeEffect(smoulders); break;
    case FIRE_OBJECT_ROCK: static_cast<TreeRock*>(source->object)->SetGlowEffect(near, source->heat); break;
    default: break;
  }
}

void drawDebugLine(float x, float y, float rise, float halfWidth, uint32_t colour) {
  const float ground = GetLandHeight(x, y, 0);
  const float from[3] = {x, y, ground}, to[3] = {x, y, ground + rise};
  DrawWorldLine(from, to, halfWidth, nullptr, colour, 0);
}

void updateSources(float frameTime) {
  const float cool = frameTime * COOLING_PER_SEC;
  ObjectPool<FireSource>& pool = FireSourcePool();
  for (FireSource* source = pool.First(); source;) {
    // The exact comparison works because the heat step stores a literal 0 first, and heatRateAt
    // gives exactly 0 when no fire is in reach.
    if (source->rate == 0.0f) {
      source->heat -= cool;
      // Written as a negation so that a NaN heat also ends the source.
      if (!(source->heat > 0.0f)) {
        // dropSource turns off only a rock's smoke, so its glow has to be put out before that.
        if (source->kind == FIRE_OBJECT_ROCK) static_cast<TreeRock*>(source->object)->SetGlowEffect(false, source->heat);
        source = dropSource(source);
        continue;
      }
    } else {
      source->heat += frameTime * source->rate;
      if (source->heat >= 1.0f) {
        if (source->kind == FIRE_OBJECT_ROCK) {
          // Rocks stay at full heat as sources and do not go into the burn grid from here.
          source->heat = 1.0f;
        } else {
          // The result is ignored: if the grid refuses, for instance over water, the source is
          // dropped all the same, and a later heat step may start a new one from zero. It must
          // come before dropSource, which frees the source whose fields are passed.
          AddToFireGrid(source->kind, source->object, source->x, source->y);
          source = dropSource(source);
          continue;
        }
      }
    }
    showSmoulder(source);
    if (DEBUG_BURNING != 0.0f && IsNearFocus(source->x, source->y))
      drawDebugLine(source->x, source->y, source->heat + 0.1f, source->heat * 50.0f + 40.0f, kSourceLineColour);
    source = pool.Next(source);
  }
}

void burnAbode(BurnNode* n, bool visible) {
  Abode* abode = static_cast<Abode*>(n->object);
  // A reference, so the loss is written into the building itself. At zero health the effects go
  // off unless the abode is in ABODE_BURNING, where they are left as they are.
  float& health = abode->building.m_health;
  health = std::max(0.0f, health - kAbodeBurnPerFrame * abode->GetHouseValues()->lifeAttackMultiplier);
  if (health > 0.0f) abode->SetFireEffects(visible);
  else if (abode->State() != ABODE_BURNING) abode->SetFireEffects(false);
}

void updateNodes(float frameTime) {
  const float burn = frameTime * BURNING_PER_SEC;
  FireState& s = gFire;
  for (int32_t cell = 0; cell < BURN_GRID_CELLS; ++cell) {
    for (BurnNode* n = s.heads[cell]; n;) {
      BurnNode* next = n->next;  // a tree that burns out takes its node away
      n->heat += burn;
      // Only trees act on this here; for the other kinds heat goes on rising past 1 until
      // something else removes the node.
      const bool done = n->heat >= 1.0f;
      const bool visible = IsNearFocus(n->x, n->y);
      if (DEBUG_BURNING != 0.0f) {
        const float from[3] = {n->x + n->windX, n->y + n->windY, GetLandHeight(n->x + n->windX, n->y + n->windY, 0)};
        const float to[3] = {n->x, n->y, GetLandHeight(n->x, n->y, 0)};
        DrawWorldLine(from, to, 3.0f, nullptr, kWindLineColour, 0);
      }
      switch (n->kind) {
        case FIRE_OBJECT_ABODE: burnAbode(n, visible); break;
        case FIRE_OBJECT_TREE: {
          TreeRock* tree = static_cast<TreeRock*>(n->object);
          tree->SetFireEffect(visible, n->heat);
          // Comes last in the case: n may be freed by it and must not be touched afterwards.
          if (done) tree->BurnOut();
          break;
        }
        case FIRE_OBJECT_FOLLOWER:
        case FIRE_OBJECT_VILLAGER: static_cast<Follower*>(n->object)->UpdateFireEffect(visible, n->heat); break;
        case FIRE_OBJECT_WOLF: static_cast<Wolf*>(n->object)->UpdateFireEffect(visible, n->heat); break;
        default: break;
      }
      n = next;
    }
  }
}

// A negative value means the object cannot be heated at all, which heatEntry tests for; a
// burnt-out tree is one such case.
float flammabilityOf(const PartitionEntry* e) {
  switch (e->type) {
    case PARTITION_ABODE: return HOUSE_FLAMABILITY;
    case PARTITION_TREE: return static_cast<const TreeRock*>(e->owner)->IsBurntOut() ? -1.0f : TREE_FLAMABILITY;
    case PARTITION_ROCK: return ROCK_FLAMABILITY;
    case PARTITION_FOLLOWER:
    case PARTITION_VILLAGER: return FOLLOWER_FLAMABILITY;
    case PARTITION_WOLF: return WOLF_FLAMABILITY;
    default: return -1.0f;
  }
}

// The heat a second that the fires in the 3 x 3 cells around (x, y) give an object there.
float heatRateAt(float x, float y, float flammability) {
  const float reach = MAX_DIST_HEAT_TRANSFER;
  // Guards the division by reach2 below; a zero, negative or NaN reach simply transfers no heat.
  if (!(reach > 0.0f)) return 0.0f;
  const float reach2 = reach * reach;
  const int32_t cx = cellCoord(x), cy = cellCoord(y);
  float rate = 0.0f;
  for (int32_t gy = std::max(cy - 1, 0); gy <= std::min(cy + 1, BURN_GRID_SIDE - 1); ++gy)
    for (int32_t gx = std::max(cx - 1, 0); gx <= std::min(cx + 1, BURN_GRID_SIDE - 1); ++gx)
      for (const BurnNode* n = gFire.heads[gy * BURN_GRID_SIDE + gx]; n; n = n->next) {
        // Distance is measured from the wind-shifted point, so objects downwind of a fire get more
        // than those upwind.
        const float dx = x - (n->x + n->windX), dy = y - (n->y + n->windY);
        // Falls off with the square of the distance: at distance 1 with a reach of 2 the share is
        // 0.75, which at the default settings gives 0.75 * 0.1 * 0.5 = 0.0375 a second. Several
        // fires add up.
        const float share = 1.0f - std::min((dx * dx + dy * dy) / reach2, 1.0f);
        rate += share * MAX_HEAT_TRANSFER_PER_SEC * flammability;
      }
  return rate;
}

// Sets the rate for one object near a fire, making its source if needed. The early returns leave
// an existing source at the rate 0 it was just given, so it cools. The rate is assigned, not
// added, so meeting an entry twice does no harm.
void heatEntry(const PartitionEntry* e) {
  if (!IsInInfluence(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y))) return;
  const float flammability = flammabilityOf(e);
  if (flammability < 0.0f) return;
  // The partition type is passed on as the fire kind, so the PARTITION_ and FIRE_OBJECT_ values of
  // these objects have to agree.
  BurnNode** burning = burnLinkOf(e->type, e->owner);
  FireSource** link = sourceLinkOf(e->type, e->owner);
  if (!burning || !link || *burning) return;
  const float rate = heatRateAt(e->x, e->y, flammability);
  if (!*link) {
    // An object out of every fire's reach takes no source from the pool; one that already has a
    // source gets the zero and starts to cool.
    if (rate == 0.0f) return;
    FireSource* source = FireSourcePool().Allocate();
    if (!source) return;
    source->x = e->x;
    source->y = e->y;
    source->heat = 0.0f;
    source->kind = e->type;
    source->object = e->owner;
    *link = source;
  }
  (*link)->rate = rate;
}

}  // namespace

// ---- the grid ----

BurnNode* AddToFireGrid(int32_t kind, void* object, float x, float y) {
  // Returns the new node, or null if the object cannot burn here, burns already or no node is
  // free. Null therefore does not mean that the object is not on fire. Smoulder or smoke may have
  // been turned off even when the call then refuses.
  int32_t scripted = 0;
  if (SeamOverride("AddToFireGrid", &scripted, kind, x, y)) return nullptr;
  // Off the map there is no cell to hold the node (and no influence to ask about).
  if (!object || !onMap(x, y)) return nullptr;
  if (!IsInInfluence(static_cast<int32_t>(x), static_cast<int32_t>(y))) return nullptr;
  switch (kind) {
    case FIRE_OBJECT_ABODE: static_cast<Abode*>(object)->SetSmoulderEffects(false); break;
    case FIRE_OBJECT_TREE:
    case FIRE_OBJECT_ROCK: {
      TreeRock* t = static_cast<TreeRock*>(object);
      t->SetSmokeEffect(false);
      if (t->IsBurntOut()) return nullptr;
      break;
    }
    case FIRE_OBJECT_FOLLOWER:
    case FIRE_OBJECT_VILLAGER: {
      const Follower* body = static_cast<const Follower*>(object);
      if (body->GroundLevelAt(x, y, body->position[2]) <= kWaterLevel) return nullptr;
      break;
    }
    case FIRE_OBJECT_WOLF:
      if (GetMeshHeightInt(x, y) <= kWaterLevel) return nullptr;
      break;
    default: return nullptr;
  }
  BurnNode** link = burnLinkOf(kind, object);
  // The link itself cannot be null: object was tested above, and the switch let through only kinds
  // that burnLinkOf knows.
  if (*link) return nullptr;
  FireState& s = gFire;
  if (s.freeHead < 0) return nullptr;
  BurnNode* n = &s.nodes[s.freeHead];
  // Read before the node is wiped below, which would lose the rest of the free list.
  s.freeHead = n->nextFree;
  --s.freeCount;
  // Not clamped, since onMap has already bounded x and y; the grid's side times the cell width
  // must cover the whole map for the index to hold.
  const int32_t cx = static_cast<int32_t>(std::floor(x / c_burnCellWidth));
  const int32_t cy = static_cast<int32_t>(std::floor(y / c_burnCellWidth));
  *n = BurnNode{};
  n->x = x;
  n->y = y;
  n->kind = kind;
  n->object = object;
  n->cell = cy * BURN_GRID_SIDE + cx;
  n->nextFree = -1;
  setWind(n);
  *link = n;
  LogPrint(LOG_BURNING, " Setting object of fire in grid %d c_burnCellWidth %d xbl %f ybl %f pos x %f pos y %f ", n->cell,
           c_burnCellWidth, std::floor(x / c_burnCellWidth), std::floor(y / c_burnCellWidth), x, y);
  // Added at the tail, so a cell's list stays in the order in which its objects caught fire.
  n->prev = s.tails[n->cell];
  if (n->prev) n->prev->next = n;
  else s.heads[n->cell] = n;
  s.tails[n->cell] = n;
  return n;
}

void RemoveFromFireGrid(BurnNode* node) {
  int32_t scripted = 0;
  if (SeamOverride("RemoveFromFireGrid", &scripted)) return;
  // A node that is not in the grid (null, freed already, not one of ours) has nothing to remove.
  if (!isLiveNode(node)) return;
  // Copied first, so the effect calls below get the heat the node had on entry.
  const float heat = node->heat;
  switch (node->kind) {
    case FIRE_OBJECT_ABODE: {
      Abode* abode = static_cast<Abode*>(node->object);
      abode->SetFireEffects(false);
      abode->SetSmoulderEffects(false);
      break;
    }
    case FIRE_OBJECT_TREE:
    case FIRE_OBJECT_ROCK: {
      TreeRock* t = static_cast<TreeRock*>(node->object);
      t->SetFireEffect(false, heat);
      t->SetSmokeEffect(false);
      t->glow = 0.0f;
      t->SetBurnLevel(1.0f);
      break;
    }
    case FIRE_OBJECT_FOLLOWER:
    case FIRE_OBJECT_VILLAGER: static_cast<Follower*>(node->object)->UpdateFireEffect(false, heat); break;
    case FIRE_OBJECT_WOLF: static_cast<Wolf*>(node->object)->UpdateFireEffect(false, heat); break;
    default: break;
  }
  // Needs kind and object, which freeNode wipes, so the object's link is cleared before the node
  // goes back.
  if (BurnNode** link = burnLinkOf(node->kind, node->object)) *link = nullptr;
  unlinkNode(node);
  freeNode(node);
}

void RemoveBurnNode(BurnNode* node) { RemoveFromFireGrid(node); }
void ExtinguishBurnNode(BurnNode* node) { RemoveFromFireGrid(node); }

// Unlike dropSource, this leaves the object's fireSource link and its effects as they are; the
// caller has to deal with both.
void FreeFireSource(FireSource* source) {
  int32_t scripted = 0;
  if (SeamOverride("FreeFireSource", &scripted)) return;
  // Only a source of the pool that is out goes back: anything else would corrupt its lists.
  if (isLiveSource(source)) FireSourcePool().Free(source);
}

// The source stays in the pool whatever the outcome. False can also mean that the object is
// burning already.
bool FireSourceBurnAgain(FireSource* source) {
  if (!isLiveSource(source)) return false;
  return AddToFireGrid(source->kind, source->object, source->x, source->y) != nullptr;
}

void MoveFireSource(FireSource* source, float x, float y) {
  if (!isLiveSource(source)) return;
  source->x = x;
  source->y = y;
}

float BurnNodeProgress(const BurnNode* node) { return isLiveNode(node) ? node->heat : 0.0f; }

void SetBurnNodeProgress(BurnNode* node, float value) {
  // NaN is refused because it would never compare as >= 1, and a tree would then never burn out.
  // Other values are not clamped: setting 1 or more makes a tree burn out at the next update.
  if (isLiveNode(node) && !std::isnan(value)) node->heat = value;
}

// ---- the frame ----

void UpdateFire() {
  int32_t scripted = 0;
  if (SeamOverride("UpdateFire", &scripted) || !G) return;
  const float now = GetGameTime();
  // Runs ahead of updateSources so that the new rates count in the same frame. A long gap leads to
  // one step, not several, because rates are replaced rather than accumulated.
  if (now - gFire.lastHeatStep > HEAT_TRANSFER_SECS_PER_DELTA_UPDATE) {
    FireHeatTransferStep();
    gFire.lastHeatStep = now;
  }
  const float frameTime = GetFrameTime();
  updateSources(frameTime);
  updateNodes(frameTime);
}

// First moves the burning nodes to where their objects are and marks the cells around them, then
// sets every source to rate 0, and last queries the marked cells for objects to heat. The order
// matters: rates must be computed from current positions, and zeroing after the queries would wipe
// them.
void FireHeatTransferStep() {
  FireState& s = gFire;
  // Marking first means a cell beside several fires is queried only once.
  bool marked[BURN_GRID_CELLS] = {};
  for (int32_t cell = 0; cell < BURN_GRID_CELLS; ++cell) {
    if (!s.heads[cell]) continue;
    for (BurnNode* n = s.heads[cell]; n; n = n->next) {
      refreshPosition(n);
      setWind(n);
    }
    const int32_t cx = cell % BURN_GRID_SIDE, cy = cell / BURN_GRID_SIDE;
    for (int32_t gy = std::max(cy - 1, 0); gy <= std::min(cy + 1, BURN_GRID_SIDE - 1); ++gy)
      for (int32_t gx = std::max(cx - 1, 0); gx <= std::min(cx + 1, BURN_GRID_SIDE - 1); ++gx)
        marked[gy * BURN_GRID_SIDE + gx] = true;
  }
  ObjectPool<FireSource>& pool = FireSourcePool();
  // Sources no longer near a fire are not met by the queries below, so this zero is what lets them
  // cool.
  for (FireSource* source = pool.First(); source; source = pool.Next(source)) source->rate = 0.0f;
  // Each marked cell's entries are taken in turn and handed back before the next query, so the
  // partition's result nodes never run short however many cells burn.
  for (int32_t cell = 0; cell < BURN_GRID_CELLS; ++cell) {
    if (!marked[cell]) continue;
    const float x0 = static_cast<float>((cell % BURN_GRID_SIDE) * c_burnCellWidth);
    const float y0 = static_cast<float>((cell / BURN_GRID_SIDE) * c_burnCellWidth);
    SpatialQueryResult* head =
        SpatialQueryRect(FIRE_QUERY_MASK, x0, y0, x0 + c_burnCellWidth, y0 + c_burnCellWidth, nullptr, nullptr, 1, 1);
    if (!head) continue;
    // Cuts a ring of results into a chain with an end; otherwise the loop would come round to
    // results it has already released.
    if (head->previous) head->previous->next = nullptr;
    for (SpatialQueryResult* r = head; r;) {
      if (r->entry) heatEntry(r->entry);
      // Releasing also yields the next result, so r must not be read after the call.
      r = ReleaseSpatialQueryResult(r);
    }
  }
}

// Empties the grid and the source pool together. The links held by the objects themselves are not
// visited here.
void ResetFire() {
  resetFireState();
  ResetFireSourcePool();
}

BurnNode* BurnGridCellHead(int32_t cell) {
  return cell >= 0 && cell < BURN_GRID_CELLS ? gFire.heads[cell] : nullptr;
}
int32_t BurnNodeFreeCount() { return gFire.freeCount; }
float LastHeatTransferTime() { return gFire.lastHeatStep; }
