#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/qxcrt/harness.h"
#include "frame/game_log.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "settlements/abode.h"
#include "support/test_world.h"

namespace {

struct Node {
  PoolLinks links;
  int payload = 7;
};

// Counts every node on each list and checks that the links agree in both directions.
struct ListShape {
  int active = 0;
  int free = 0;
  bool consistent = true;
};
ListShape shapeOf(const ObjectPool<Node>& pool) {
  ListShape shape;
  std::set<int> seen;
  for (uint16_t head : {pool.activeHead, pool.freeHead}) {
    uint16_t prev = POOL_NONE;
    for (uint16_t i = head; i != POOL_NONE; i = pool.nodes[i].links.next) {
      if (!seen.insert(i).second || pool.nodes[i].links.prev != prev) {
        shape.consistent = false;
        return shape;
      }
      (head == pool.activeHead ? shape.active : shape.free) += 1;
      prev = i;
    }
  }
  shape.consistent = shape.active + shape.free == pool.capacity && shape.active == pool.activeCount;
  return shape;
}

bool sawEvent(const std::string& text) {
  for (const std::string& e : harness::g_events)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

class Pools : public testsupport::GameTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(pool.Create("nodes", GetParam())); }
  void TearDown() override { pool.Destroy(); }
  int index(const Node* n) const { return pool.IndexOf(n); }
  ObjectPool<Node> pool;
};

TEST_P(Pools, AllocateGivesEveryNodeInIndexOrderThenNullAndResetStartsAgain) {
  const int n = GetParam();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < n; ++i) {
      Node* node = pool.Allocate();
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(index(node), i);
      EXPECT_EQ(node->payload, 7);  // constructed once, when the pool was made
    }
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.activeCount, n);
    EXPECT_EQ(pool.freeHead, POOL_NONE);
    // Newest first.
    EXPECT_EQ(index(pool.First()), n - 1);
    EXPECT_TRUE(shapeOf(pool).consistent);
    pool.Reset();
    EXPECT_EQ(pool.activeHead, POOL_NONE);
    EXPECT_EQ(pool.freeHead, 0);
  }
}

TEST_P(Pools, FreeReturnsTheFollowingNodeAndKeepsBothListsLinked) {
  if (GetParam() < 3) {
    Node* only = pool.Allocate();
    EXPECT_EQ(pool.Free(only), nullptr);
    EXPECT_EQ(pool.activeHead, POOL_NONE);
    EXPECT_EQ(pool.Free(nullptr), nullptr);
    return;
  }
  Node* a = pool.Allocate();
  Node* b = pool.Allocate();
  Node* c = pool.Allocate();  // active list: c, b, a
  EXPECT_EQ(pool.Free(b), a);
  EXPECT_EQ(pool.First(), c);
  EXPECT_EQ(pool.Next(c), a);
  EXPECT_EQ(pool.Next(a), nullptr);
  EXPECT_EQ(pool.freeHead, index(b));
  EXPECT_TRUE(shapeOf(pool).consistent);
  // The released node is the next one given out.
  EXPECT_EQ(pool.Allocate(), b);
  // A walk that releases as it goes empties the list; the last release answers null.
  Node* node = pool.First();
  int released = 0;
  while (node) {
    node = pool.Free(node);
    ++released;
  }
  EXPECT_EQ(released, 3);
  EXPECT_EQ(pool.activeHead, POOL_NONE);
  EXPECT_EQ(pool.activeCount, 0);
  EXPECT_TRUE(shapeOf(pool).consistent);
}

TEST_P(Pools, ReleasingANodeThatIsNotActiveIsReportedAndChangesNothing) {
  Node* first = pool.Allocate();
  Node* kept = GetParam() > 1 ? pool.Allocate() : nullptr;
  pool.Free(first);
  const uint16_t freeHead = pool.freeHead;
  const uint16_t activeHead = pool.activeHead;
  harness::g_events.clear();
  Node stranger;
  for (Node* bad : {first, &stranger}) {
    EXPECT_EQ(pool.Free(bad), nullptr);
    EXPECT_TRUE(sawEvent("ErrorShow Something got double deallocated."));
    harness::g_events.clear();
  }
  EXPECT_EQ(pool.freeHead, freeHead);
  EXPECT_EQ(pool.activeHead, activeHead);
  EXPECT_EQ(pool.activeCount, kept ? 1 : 0);
  EXPECT_TRUE(shapeOf(pool).consistent);
}

INSTANTIATE_TEST_SUITE_P(Capacities, Pools, ::testing::Values(1, 4, FOLLOWER_POOL_SIZE));

class WorldRecord : public testsupport::GameTest {};

TEST_F(WorldRecord, HasLoopFindsACircleAndOnlyACircle) {
  ObjectPool<Node> pool;
  ASSERT_TRUE(pool.Create("nodes", 4));
  EXPECT_FALSE(pool.HasLoop());
  pool.Allocate();
  EXPECT_FALSE(pool.HasLoop());
  pool.Allocate();
  pool.Allocate();
  EXPECT_FALSE(pool.HasLoop());
  // 0 -> 1 -> 0
  pool.activeHead = 0;
  pool.nodes[0].links.next = 1;
  pool.nodes[1].links.next = 0;
  EXPECT_TRUE(pool.HasLoop());
  // A node that points at itself.
  pool.nodes[0].links.next = 0;
  EXPECT_TRUE(pool.HasLoop());
  // A link out of range ends the walk.
  pool.nodes[0].links.next = 9;
  EXPECT_FALSE(pool.HasLoop());
  // Every node on one list: as long as a list can be without coming round.
  pool.Allocate();
  for (uint16_t i = 0; i < 4; ++i) pool.nodes[i].links.next = i == 3 ? POOL_NONE : uint16_t(i + 1);
  pool.activeHead = 0;
  EXPECT_FALSE(pool.HasLoop());
  // A tail into a circle of the last two nodes: 0 -> 1 -> 2 -> 3 -> 2.
  pool.nodes[3].links.next = 2;
  EXPECT_TRUE(pool.HasLoop());
  pool.Destroy();
}

TEST_F(WorldRecord, IsMadeWithEveryPoolAtItsCapacityAndUnmadeWithoutLeaks) {
  ASSERT_TRUE(WorldCreate());
  ASSERT_NE(G, nullptr);
  World* first = G;
  EXPECT_TRUE(WorldCreate());
  EXPECT_EQ(G, first);
  const std::vector<std::pair<int, int>> sizes = {
      {G->disasters.capacity, 16},        {G->wonderEvents.capacity, 4},  {G->temples.capacity, 64},
      {G->floatingNumbers.capacity, 16},  {G->treeRocks.capacity, 61440}, {G->treeSettling.capacity, 12},
      {G->plots.capacity, 64512},         {G->followers.capacity, 1024},  {G->abodes.capacity, 512},
      {G->wolves.capacity, 10},           {G->treasure.capacity, 512},    {G->swamps.capacity, 32},
      {G->swampPuddles.capacity, 256},    {G->swampTrunks.capacity, 256},
  };
  for (const auto& [made, wanted] : sizes) EXPECT_EQ(made, wanted);
  EXPECT_EQ(G->plots.freeHead, 0);
  EXPECT_EQ(G->plots.activeHead, POOL_NONE);
  for (int i = 0; i < G->abodes.capacity; ++i) ASSERT_EQ(G->abodes.nodes[i].m_villagers.capacity, 4);
  EXPECT_EQ(G->levelTimeLeft, -1.0f);
  EXPECT_EQ(G->rememberedTree, -1);
  EXPECT_EQ(G->spareFloat, 20.0f);
  EXPECT_EQ(G->mapInfo[63].progress[2].won, 0);
  WorldDestroy();
  EXPECT_EQ(G, nullptr);
  WorldDestroy();  // harmless
}

// What a level's loaders and the fuzz targets read of a world that is not kept in its pools.
struct FirstValues {
  float levelTimeLeft, spareFloat;
  int32_t rememberedTree, playerCount, abodeCounter;
  uint64_t saveTimeStamp;
  std::vector<int32_t> loadedFromSave;
  std::vector<float> upgradeFactors;
  uint8_t won;
  bool ownsNoGrids;
  std::vector<uint32_t> occupancy;
  std::vector<uint16_t> treeIds;
  bool operator==(const FirstValues&) const = default;
};
FirstValues firstValuesOf(const World& w) {
  return {w.levelTimeLeft,
          w.spareFloat,
          w.rememberedTree,
          w.playerCount,
          w.abodeCounter,
          w.saveTimeStamp,
          {w.loadedFromSave, w.loadedFromSave + LOADED_FROM_SAVE_FLAGS},
          {w.upgradeFactors, w.upgradeFactors + UPGRADE_FACTOR_COUNT},
          w.mapInfo[63].progress[2].won,
          w.workGrid == nullptr && w.levelWaterSources == nullptr,
          {w.occupancyBitmap, w.occupancyBitmap + MAP_CELL_SIDE * OCCUPANCY_ROW_WORDS},
          {w.treeRockIdGrid, w.treeRockIdGrid + MAP_CELL_SIDE * MAP_CELL_SIDE}};
}

// A pool as a fresh world has it, on the storage it had: nothing active, and every node free in
// index order, so that allocations come out in the order they would in a fresh world.
template <typename T>
void expectFreshOn(const ObjectPool<T>& pool, const T* storage, int capacity) {
  SCOPED_TRACE(pool.name);
  EXPECT_EQ(pool.nodes, storage);
  EXPECT_EQ(pool.capacity, capacity);
  EXPECT_EQ(pool.activeCount, 0);
  EXPECT_EQ(pool.activeHead, POOL_NONE);
  uint16_t expected = 0;
  for (uint16_t i = pool.freeHead; i != POOL_NONE; i = pool.nodes[i].links.next, ++expected) {
    ASSERT_EQ(i, expected);
    ASSERT_FALSE(pool.IsActive(i));
  }
  EXPECT_EQ(expected, capacity);
}

TEST_F(WorldRecord, RemadeItIsAFreshWorldOnThePoolsItHad) {
  ASSERT_TRUE(WorldRemake());  // none yet: made as WorldCreate makes it
  ASSERT_EQ(G->treeRocks.capacity, TREE_ROCK_POOL_SIZE);
  const FirstValues fresh = firstValuesOf(*G);

  // A level's worth of changes: nodes taken from every kind of pool, one freed out of order,
  // an abode with a name and a villager, the grids written, and fields of every part changed.
  const TreeRock* trees = G->treeRocks.nodes;
  const Plot* plots = G->plots.nodes;
  const Abode* abodes = G->abodes.nodes;
  const Wolf* wolves = G->wolves.nodes;
  const Meteor* meteors = Meteors.nodes;
  for (int i = 0; i < 5; ++i) ASSERT_NE(G->treeRocks.Allocate(), nullptr);
  G->treeRocks.Free(&G->treeRocks.nodes[2]);
  ASSERT_NE(G->plots.Allocate(), nullptr);
  ASSERT_NE(G->wolves.Allocate(), nullptr);
  ASSERT_NE(Meteors.Allocate(), nullptr);
  Abode* abode = G->abodes.Allocate();
  abode->building.m_names.push_back(3);
  ASSERT_NE(abode->m_villagers.Allocate(), nullptr);
  G->treeRockIdGrid[5] = 1;
  G->occupancyBitmap[7] = 0x10;
  G->levelTimeLeft = 9.0f;
  G->spareFloat = 1.0f;
  G->rememberedTree = 4;
  G->playerCount = 3;
  G->abodeCounter = 12;
  G->saveTimeStamp = 77;
  G->loadedFromSave[4] = 1;
  G->upgradeFactors[UPGRADE_FOLLOWER_HEALTH] = 2.0f;
  G->mapInfo[63].progress[2].won = 1;
  G->workGrid = static_cast<uint32_t*>(qxcrt::malloc(64));  // freed by the remake, as by WorldDestroy
  ASSERT_NE(firstValuesOf(*G), fresh);

  ASSERT_TRUE(WorldRemake());
  EXPECT_EQ(firstValuesOf(*G), fresh);
  expectFreshOn(G->treeRocks, trees, TREE_ROCK_POOL_SIZE);
  expectFreshOn(G->plots, plots, G->plots.capacity);
  expectFreshOn(G->abodes, abodes, ABODE_POOL_SIZE);
  expectFreshOn(G->wolves, wolves, G->wolves.capacity);
  expectFreshOn(Meteors, meteors, METEOR_POOL_SIZE);
  for (int i = 0; i < G->abodes.capacity; ++i) {
    ASSERT_TRUE(G->abodes.nodes[i].building.m_names.empty()) << i;
    ASSERT_EQ(G->abodes.nodes[i].m_villagers.activeCount, 0) << i;
    ASSERT_EQ(G->abodes.nodes[i].m_villagers.capacity, ABODE_OWN_POOL_SIZE) << i;
  }
  EXPECT_EQ(&G->treeRocks.Allocate()->links, &G->treeRocks.nodes[0].links);
  WorldDestroy();
}

TEST_F(WorldRecord, ResetHookUnmakesTheWorld) {
  ASSERT_TRUE(WorldCreate());
  GameResetAll();
  EXPECT_EQ(G, nullptr);
}

TEST_F(WorldRecord, IntegrityCheckNamesTheCorruptedPoolAndThePoint) {
  ASSERT_TRUE(WorldCreate());
  G->treeRocks.Allocate();
  G->treeRocks.Allocate();
  harness::g_events.clear();
  EXPECT_EQ(CheckPoolIntegrity("a"), 0);
  EXPECT_TRUE(harness::g_events.empty());
  G->treeRocks.nodes[0].links.next = 1;  // 1 -> 0 -> 1
  EXPECT_EQ(CheckPoolIntegrity("a"), 1);
  EXPECT_TRUE(sawEvent("ErrorShow Loop was found in trees at point: a."));
  WorldDestroy();
}

// Once for the pool's life: a level start resets the followers' pool, and a full town said so again
// at every start; the refusals are counted and their sum logged when the pool goes.
TEST_F(WorldRecord, AFullPoolIsNamedInTheLogOnceAndItsRefusalsCounted) {
  ASSERT_TRUE(LogOpen(world().utcMs() / 1000));
  ASSERT_TRUE(WorldCreate());
  for (int start = 0; start < 3; ++start) {
    G->wolves.Reset();
    for (int i = 0; i < WOLF_POOL_SIZE; ++i) ASSERT_NE(G->wolves.Allocate(), nullptr);
    EXPECT_EQ(G->wolves.Allocate(), nullptr);
    EXPECT_EQ(G->wolves.Allocate(), nullptr);
  }
  EXPECT_EQ(G->wolves.refusedCount, 6);
  WorldDestroy();
  LogClose();
  const std::string log = world().logText();
  const std::string line = "Pool: the wolves pool is full (10)";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_NE(log.find("Pool: the wolves pool refused 6 allocations in all"), std::string::npos) << log;
}

}  // namespace
