/*
 * Builds, rebuilds and tears down the one World record behind G, together with the separate
 * Meteors pool and two static map grids. Creation fills a private record and publishes it in G
 * only once its pools exist, so a failure leaves G null. A remake moves the pool storage into a
 * new record instead of allocating it again, and destruction empties G so that creation can run
 * afresh. Pool failures and list loops are reported through the log and the error display.
 */
#include "frame/world.h"

#include <cstring>
#include <new>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "qxcrt/qxcrt.h"

World* G = nullptr;
ObjectPool<Meteor> Meteors;

namespace {
uint32_t gOccupancyBitmap[MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS];
// An index needs 16 bits here: the tree pool's 61440 nodes end at 61439, below the 0xFFFF that
// marks an empty cell.
uint16_t gTreeRockIdGrid[MAP_CELL_SIDE * MAP_CELL_SIDE];
}  // namespace

void PoolReportDoubleFree(const char* poolName) {
  LogPrint(LOG_POOL, "double release in the %s pool", poolName);
  QxCrtErrorShow("Something got double deallocated.");
}

void PoolReportFull(const char* poolName, int capacity) {
  LogPrint(LOG_POOL, "the %s pool is full (%d)", poolName, capacity);
}

void PoolReportRefusals(const char* poolName, int refused) {
  LogPrint(LOG_POOL, "the %s pool refused %d allocations in all", poolName, refused);
}

namespace {

// The abodes' pool comes with a small pool inside every abode.
bool createAbodes(ObjectPool<Abode>& abodes) {
  if (!abodes.Create("abodes", ABODE_POOL_SIZE)) return false;
  for (int i = 0; i < abodes.capacity; ++i) {
    if (abodes.nodes[i].m_villagers.Create("abode villagers", ABODE_OWN_POOL_SIZE)) continue;
    // Only the inner pools made before the failure are undone: if abode 3 fails, those of 0, 1 and
    // 2 are destroyed.
    for (int j = 0; j < i; ++j) abodes.nodes[j].m_villagers.Destroy();
    abodes.Destroy();
    return false;
  }
  return true;
}

void destroyAbodes(ObjectPool<Abode>& abodes) {
  // The inner pools sit inside the outer pool's nodes, so they must go first.
  for (int i = 0; i < abodes.capacity; ++i) abodes.nodes[i].m_villagers.Destroy();
  abodes.Destroy();
}

template <typename T>
void destroyIfMade(ObjectPool<T>& pool) {
  // Null nodes mark a pool that was never made, which lets destroyPools run on a half-built world.
  if (pool.nodes) pool.Destroy();
}

void destroyPools(World& w) {
  destroyIfMade(w.swampTrunks);
  destroyIfMade(w.swampPuddles);
  destroyIfMade(w.swamps);
  destroyIfMade(w.treasure);
  destroyIfMade(w.wolves);
  if (w.abodes.nodes) destroyAbodes(w.abodes);
  destroyIfMade(w.followers);
  destroyIfMade(w.plots);
  destroyIfMade(w.treeSettling);
  destroyIfMade(w.treeRocks);
  destroyIfMade(w.floatingNumbers);
  destroyIfMade(w.temples);
  destroyIfMade(w.wonderEvents);
  destroyIfMade(w.disasters);
}

// In the order the level code expects to find them made; any failure undoes the lot.
bool createPools(World& w) {
  // The && chain stops at the first failure, leaving the later pools as World{} set them.
  const bool made = w.disasters.Create("disasters", DISASTER_POOL_SIZE) &&
                    w.wonderEvents.Create("wonderEvents", WONDER_EVENT_POOL_SIZE) &&
                    w.temples.Create("temples", TEMPLE_POOL_SIZE) &&
                    w.floatingNumbers.Create("floatingNumbers", FLOATING_NUMBER_POOL_SIZE) &&
                    w.treeRocks.Create("trees", TREE_ROCK_POOL_SIZE) &&
                    w.treeSettling.Create("treeSettling", TREE_SETTLING_POOL_SIZE) &&
                    w.plots.Create("plots", PLOT_POOL_SIZE) &&
                    w.followers.Create("followers", FOLLOWER_POOL_SIZE) && createAbodes(w.abodes) &&
                    w.wolves.Create("wolves", WOLF_POOL_SIZE) &&
                    w.treasure.Create("treasure", TREASURE_POOL_SIZE) &&
                    w.swamps.Create("swamps", SWAMP_POOL_SIZE) &&
                    w.swampPuddles.Create("swampPuddles", SWAMP_PUDDLE_POOL_SIZE) &&
                    w.swampTrunks.Create("swampTrunks", SWAMP_TRUNK_POOL_SIZE);
  if (!made) destroyPools(w);
  return made;
}

// Expects a record fresh from World{}, so only fields whose first value isn't zero, and the shared
// grids, need setting.
void setFirstValues(World& w) {
  w.levelTimeLeft = -1.0f;
  w.rememberedTree = -1;
  w.playerCount = 1;
  w.spareFloat = 20.0f;
  w.occupancyBitmap = gOccupancyBitmap;
  w.treeRockIdGrid = gTreeRockIdGrid;
  // The grids lie outside the record and keep the last world's marks until cleared here.
  std::memset(gOccupancyBitmap, 0, sizeof gOccupancyBitmap);
  // Zero would not do for an empty cell, as it is a valid pool index.
  for (uint16_t& id : gTreeRockIdGrid) id = TREE_ROCK_NONE;
  // Until their unlocks come, the multiplying factors are neutral and the adding ones add nothing.
  for (float& factor : w.upgradeFactors) factor = 1.0f;
  w.upgradeFactors[UPGRADE_FOLLOWER_HEALTH] = 0.0f;
  w.upgradeFactors[UPGRADE_MP_REWARDS] = 0.0f;
}

}  // namespace

bool WorldCreate() {
  if (G) return true;
  void* block = qxcrt::malloc(sizeof(World));
  if (!block) return false;
  // The block is raw memory, so the record is constructed in place and later needs an explicit
  // destructor call before the free.
  auto* world = new (block) World{};
  setFirstValues(*world);
  if (!createPools(*world) || !Meteors.Create("meteors", METEOR_POOL_SIZE)) {
    destroyPools(*world);
    world->~World();
    qxcrt::free(block);
    LogPrint(LOG_POOL, "no memory for the world's pools");
    return false;
  }
  G = world;
  return true;
}

void WorldDestroy() {
  if (!G) return;
  destroyPools(*G);
  if (Meteors.nodes) Meteors.Destroy();
  // Meteors is a global that outlives G, so it is put back to its unmade state for the next
  // WorldCreate.
  Meteors = ObjectPool<Meteor>{};
  qxcrt::free(G->levelWaterSources);
  qxcrt::free(G->workGrid);
  G->~World();
  qxcrt::free(G);
  G = nullptr;
}

namespace {

// Calls f(a.pool, b.pool) for every pool of the world.
template <typename F>
void pairPools(World& a, World& b, F&& f) {
  f(a.disasters, b.disasters);
  f(a.wonderEvents, b.wonderEvents);
  f(a.temples, b.temples);
  f(a.floatingNumbers, b.floatingNumbers);
  f(a.treeRocks, b.treeRocks);
  f(a.treeSettling, b.treeSettling);
  f(a.plots, b.plots);
  f(a.followers, b.followers);
  f(a.abodes, b.abodes);
  f(a.wolves, b.wolves);
  f(a.treasure, b.treasure);
  f(a.swamps, b.swamps);
  f(a.swampPuddles, b.swampPuddles);
  f(a.swampTrunks, b.swampTrunks);
}

}  // namespace

bool WorldRemake() {
  if (!G) return WorldCreate();
  void* block = qxcrt::malloc(sizeof(World));
  // Nothing has been touched yet, so the old world stays in use when this fails.
  if (!block) return false;
  auto* world = new (block) World{};
  setFirstValues(*world);
  pairPools(*world, *G, [](auto& into, auto& from) {
    into = from;
    into.Reset();
    // Emptying the source leaves the storage with one owner before the old record is destroyed
    // below.
    from = {};
  });
  // A fresh abode has no names and an empty pool of its own.
  for (int i = 0; i < world->abodes.capacity; ++i) {
    world->abodes.nodes[i].building.m_names.clear();
    world->abodes.nodes[i].m_villagers.Reset();
  }
  if (Meteors.nodes) Meteors.Reset();
  qxcrt::free(G->levelWaterSources);
  qxcrt::free(G->workGrid);
  G->~World();
  qxcrt::free(G);
  // The record now has a new address, and its workGrid and water source list start out null;
  // pointers into the old one are dead.
  G = world;
  return true;
}

// Before GameMain there is no world.
GAME_RESET_HOOK(World, WorldDestroy);

namespace {

template <typename T>
int reportLoop(const ObjectPool<T>& pool, const char* label, const char* point) {
  if (!pool.HasLoop()) return 0;
  QxCrtErrorShow("Loop was found in %s at point: %s.", label, point ? point : "");
  return 1;
}

}  // namespace

int CheckPoolIntegrity(const char* point) {
  if (!G) return 0;
  // Each call adds 1 or 0, so loops in the plots and temples alone give 2.
  return reportLoop(G->followers, "followers", point) + reportLoop(G->plots, "plots", point) +
         reportLoop(G->treeRocks, "trees", point) + reportLoop(G->disasters, "disasters", point) +
         reportLoop(G->wonderEvents, "wonderEvents", point) + reportLoop(G->temples, "temples", point);
}
