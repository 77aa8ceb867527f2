// The first followers of a level and the population counts: spawning around each group's cells
// only when the local player has none in a non-versus world, a pool that runs out quietly, and
// which bodies count as walking, as an abode's or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "agent_fixture.h"
#include "engine/qxcrt/harness.h"
#include "frame/world.h"
#include "population/initial_followers.h"
#include "population/query_results.h"
#include "population/spatial_partition.h"

namespace {

// Fills the start lists and the follower and abode pools by hand, runs the spawning or counting
// code over them, and reads the result back from the pools and the global counters.
// CountSpawnGroups turns the lists into the group count that SpawnInitialFollowers relies on, so
// it runs first unless a test sets the count itself. A group's index in the start lists is also
// the allegiance of its followers.
class Population : public testsupport::AgentTest {
 protected:
  using Cell = std::pair<int, int>;
  static void setCells(int group, const std::vector<Cell>& cells) {
    PlayerStartList& list = G->playerStarts[group];
    list.count = 0;
    // A cell packs x into the low ten bits and y above them, so (599, 40) becomes 599 + 40 * 1024
    // = 41559. x must stay below 1024 or it would spill into y.
    for (const Cell& c : cells) list.cells[list.count++] = c.first | c.second << 10;
  }
  static int countSide(int side) {
    int n = 0;
    for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) n += a->allegiance == side ? 1 : 0;
    return n;
  }
  static std::pair<int, int> recount() {
    // Both counting passes contribute to the same two counters, so they start from zero here; this
    // lets a test recount after adding more bodies.
    G->populationCount = G->enemyPopulationCount = 0;
    CountWalkingFollowers();
    CountAbodeFollowers();
    return {G->populationCount, G->enemyPopulationCount};
  }
};

TEST_F(Population, EachGroupGetsItsFollowersAroundItsCells) {
  setCells(0, {{599, 40}});
  setCells(1, {{200, 700}, {210, 700}});
  CountSpawnGroups();
  ASSERT_EQ(G->spawnGroupCount, 2);
  SpawnInitialFollowers();
  // Sixteen for each group, whether it has one cell or two: the number does not grow with the
  // cells.
  EXPECT_EQ(countSide(0), 16);
  EXPECT_EQ(countSide(1), 16);
  int variants[2] = {0, 0};
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) {
    const float* p = a->body.position;
    bool nearCell = false;
    for (int i = 0; i < G->playerStarts[a->allegiance].count; ++i) {
      const int cell = G->playerStarts[a->allegiance].cells[i];
      // Unpacks the cell again and allows one unit on either axis; being near one cell of its own
      // group is enough.
      nearCell |= std::fabs(p[0] - float(cell & 0x3FF)) <= 1.0f && std::fabs(p[1] - float(cell >> 10)) <= 1.0f;
    }
    EXPECT_TRUE(nearCell) << p[0] << ", " << p[1];
    EXPECT_EQ(a->kind, KIND_NORMAL);
    EXPECT_FLOAT_EQ(a->life, InitialLife);
    // An ASSERT, because the variant is the index into the two-element array on the next line.
    ASSERT_LE(a->variant, 1);
    ++variants[a->variant];
  }
  EXPECT_GT(variants[0], 0);
  EXPECT_GT(variants[1], 0);
}

TEST_F(Population, NothingSpawnsWhileTheWorldDoesNotAskForIt) {
  struct Case {
    const char* what;
    int ownCount, valueSet, groups;
    bool firstGroupEmpty;
  };
  // Every row breaks a single condition and leaves the others fit for spawning, so each condition
  // is shown to be enough by itself.
  const Case cases[] = {
      {"own followers alive", 3, 0, 2, false},
      {"a versus value set", 0, 1, 2, false},
      {"the other versus value set", 0, 2, 2, false},
      {"no groups", 0, 0, 0, false},
      {"the first group has no cells", 0, 0, 2, true},
  };
  for (const Case& c : cases) {
    setCells(0, c.firstGroupEmpty ? std::vector<Cell>{} : std::vector<Cell>{{100, 100}});
    setCells(1, {{140, 100}});
    // Set directly instead of through CountSpawnGroups, so that the row without groups can still
    // have cells in its lists.
    G->spawnGroupCount = c.groups;
    G->populationCount = c.ownCount;
    G->valueSet = c.valueSet;
    SpawnInitialFollowers();
    EXPECT_EQ(G->followers.activeCount, 0) << c.what;
  }
}

TEST_F(Population, APoolThatRunsOutSkipsTheRestOfTheGroupsQuietly) {
  // Holds on to agents until five are left free, fewer than the sixteen the first group asks for.
  std::vector<FollowerAgent*> taken;
  while (G->followers.activeCount < G->followers.capacity - 5) taken.push_back(G->followers.Allocate());
  setCells(0, {{100, 100}});
  setCells(1, {{140, 100}});
  CountSpawnGroups();
  const size_t eventsBefore = harness::g_events.size();
  SpawnInitialFollowers();
  EXPECT_EQ(G->followers.activeCount, G->followers.capacity);
  int spawned = 0;
  // Agents taken straight from the pool have no animation player, which tells them from the
  // spawned ones.
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) spawned += a->body.animPlayer ? 1 : 0;
  EXPECT_EQ(spawned, 5) << "the five free agents, all of the first group";
  EXPECT_EQ(harness::g_events.size(), eventsBefore) << "no error display";
  for (FollowerAgent* a : taken) G->followers.Free(a);
}

TEST_F(Population, TheGroupCountReachesTheLastListWithCells) {
  EXPECT_EQ((CountSpawnGroups(), G->spawnGroupCount), 0);
  // Lists 0 and 1 stay empty, yet the count becomes 3: it is the index of the last list with cells
  // plus one, not the number of filled lists.
  setCells(2, {{10, 10}});
  CountSpawnGroups();
  EXPECT_EQ(G->spawnGroupCount, 3);
}

TEST_F(Population, BodiesCountAsWalkingOrThroughTheirAbodeOrNotAtAll) {
  G->playerAllegiance = 1;
  struct Body {
    int side, action;
    bool counted;
  };
  const Body bodies[] = {
      {1, ACTION_IDLE, true},          {0, ACTION_IDLE, true},         {1, ACTION_GO_TO, true},
      {1, ACTION_BUILD_ABODE, false},  {1, ACTION_DEAD, false},        {0, ACTION_AT_BUILDING, false},
      {0, ACTION_BUILD_ABODE, false},
  };
  int own = 0, other = 0;
  for (const Body& b : bodies) {
    // The pointer difference is the row's index, which places the bodies two units apart from x =
    // 100 to 112.
    FollowerAgent& a = spawn(100 + 2.0f * float(&b - bodies), 100, b.side);
    a.body.action = b.action;
    if (b.counted) ++(b.side == 1 ? own : other);
  }
  // The table gives two for side 1, one idle and one on its way, and one for side 0.
  EXPECT_EQ(recount(), std::make_pair(own, other));

  // An own abode's residents are ours and its invaders the rival's; a rival abode's the other way.
  struct Held {
    int side, residents, invaders;
  };
  for (const Held& h : {Held{1, 4, 1}, Held{0, 3, 2}}) {
    Abode* abode = G->abodes.Allocate();
    ASSERT_NE(abode, nullptr);
    abode->building.m_Allegiance = h.side;
    abode->building.m_residents.count = static_cast<uint32_t>(h.residents);
    abode->building.m_invaders.count = static_cast<uint32_t>(h.invaders);
  }
  // Ours are 2 walking + 4 residents + 2 invaders in the rival's abode = 8; theirs are 1 + 1 + 3 =
  // 5.
  EXPECT_EQ(recount(), std::make_pair(own + 4 + 2, other + 1 + 3));
}

TEST_F(Population, ReleasingEveryFollowerTakesThemOffTheMapAndLeavesThePoolToItsReset) {
  for (int i = 0; i < 6; ++i) spawn(100 + 3.0f * float(i), 100, i % 2);
  UpdateSpatialPartition();
  ReleaseAllFollowers();
  // The partition is updated again after the release, so the query below sees the map without the
  // bodies.
  UpdateSpatialPartition();
  // Releasing does not hand the agents back: all six still count as active until Reset empties the
  // pool.
  EXPECT_EQ(G->followers.activeCount, 6);
  int seen = 0;
  SpatialQueryResult* found = SpatialQueryRect(PARTITION_MASK_FOLLOWERS, 90, 90, 130, 110, nullptr, nullptr, 1, 0);
  ForEachQueryResult(found, [&seen](SpatialQueryResult*) { ++seen; });
  EXPECT_EQ(seen, 0);
  ReleaseSpatialQueryRing(found);
  G->followers.Reset();
}

}  // namespace
