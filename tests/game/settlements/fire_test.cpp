// Fire: heat from a burning tree to its neighbours by distance and wind, a lone fire that never
// lights another, sources cooling away once the fire is out, rocks that only glow, a burning
// abode's health, fires close together lighting a tree, a burning wolf that runs off, the heat
// step's pace on the stepped clock, the refusals of AddToFireGrid
// (burnt out, in water, outside influence, burning already, off the map, a full grid) and removal.
#include "settlements/fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "population/wolf.h"
#include "render/world_services.h"
#include "settlements/abode.h"
#include "settlements/tree_rock.h"
#include "support/test_world.h"
#include "terrain/wind.h"

#include "abode_fixture.h"

namespace {

// Lights trees, wolves, followers and abodes on a small map and steps the clock by hand to watch
// heat spread, cool and go out. A burning object owns a node in a grid of 16 x 16 cells, while an
// object being warmed owns a heat source from a pool. Every two seconds or so a heat step works
// out the rate of each source from the nodes near it, and the frames in between add or take away
// heat at that rate. Tests therefore wait 2.1 seconds before reading a rate, and many end by
// checking that nodes and sources went back.
constexpr float kDt = 0.032f;
constexpr float kLakeEdge = 100.0f;  // the mesh lies under water for x below this
constexpr float kX = 512.5f, kY = 512.5f;

// Wraps an AbodeWorld around the test world. The unique_ptr is a member, so it is destroyed before
// the base fixture whose world it was built from.
class Fire : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    abodes_ = std::make_unique<testsupport::AbodeWorld>(world());
    // Trees (type 0) and rocks (type 15) of one cell each.
    for (int type = 0; type < 22; ++type)
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, 1, 1, 0.4f, 0.4f, 1.0f, 0};
    G->cameraFocusX = kX;
    G->cameraFocusY = kY;
    // Every place counts as inside influence by default, so a refusal in a test comes from the
    // condition that test sets up.
    world().fakes().answer("IsInInfluence", 1);
    world().fakes().answerWith("GetMeshHeightInt", [](const std::vector<double>& a) { return a[0] < kLakeEdge ? 15 : 25; });
    world().fakes().quiet("GetMeshHeightInt");
    // Must match the step by which frames() advances the clock: heat per frame uses the frame
    // time, while the heat step is paced by game time, and the expected figures need both to
    // agree.
    gFrame.FrameTime = kDt;
  }
  void TearDown() override {
    ReleaseAllWolves();
    LogClose();
  }

  // Frames of kDt on the stepped clock, as the world update runs the fire.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock moves in milliseconds, 32 a frame, and has to move before UpdateFire, which
      // compares game time with the last heat step.
      world().advance(kDt * 1000.0);
      UpdateSpatialPartition();
      UpdateFire();
    }
  }
  // Rounds to whole frames: 2.1 s becomes 66 frames or 2.112 s, just past the first heat step,
  // which falls on frame 63 at 2.016 s.
  void seconds(float s) { frames(static_cast<int>(std::lround(s / kDt))); }
  static TreeRock* tree(float x, float y) { return CreateTreeRock(0, x, y, testsupport::kGroundZ, 0.0f, 4); }
  static TreeRock* rock(float x, float y) { return CreateTreeRock(15, x, y, testsupport::kGroundZ, 0.0f, 4); }
  static int sources() { return FireSourcePool().activeCount; }

  std::unique_ptr<testsupport::AbodeWorld> abodes_;
};

TEST_F(Fire, ATreeHeatsByItsDistanceFromTheFireAndOneFireAloneNeverLightsAnother) {
  // (1 - d^2 / 4) x 0.1 x 0.5 a second: 0.0375 at 1 unit, nothing from 2 units on.
  struct Case {
    float dx, dy;
    float rate;
  };
  // Two trees inside the reach on different axes, one exactly on its edge and one beyond. At 1.5
  // units the rate is (1 - 2.25 / 4) x 0.05 = 0.021875.
  const Case cases[] = {{1.0f, 0.0f, 0.0375f}, {0.0f, 1.5f, 0.021875f}, {-2.0f, 0.0f, 0.0f}, {0.0f, -2.5f, 0.0f}};
  TreeRock* burning = tree(kX, kY);
  ASSERT_NE(burning, nullptr);
  std::vector<TreeRock*> near;
  for (const Case& c : cases) near.push_back(tree(kX + c.dx, kY + c.dy));
  ASSERT_TRUE(burning->Ignite());
  ASSERT_NE(burning->burnNode, nullptr);
  seconds(2.1f);  // the first heat step has run
  for (size_t i = 0; i < near.size(); ++i) {
    SCOPED_TRACE(i);
    if (cases[i].rate == 0.0f) {
      EXPECT_EQ(near[i]->fireSource, nullptr) << "two units or more: never heated";
    } else {
      ASSERT_NE(near[i]->fireSource, nullptr);
      EXPECT_NEAR(near[i]->fireSource->rate, cases[i].rate, 1e-6f);
    }
  }

  EXPECT_EQ(burning->fireSource, nullptr) << "what burns is never heated";
  // The fire burns out after 10 s; the neighbour gains at most about 0.375 and cools again.
  float hottest = 0.0f;
  // 900 frames are 28.8 s, enough for the fire to end and the neighbour to cool. The neighbour is
  // checked on each frame, since a tree that caught and burnt out would have no node at the end
  // either.
  for (int i = 0; i < 900; ++i) {
    frames(1);
    EXPECT_EQ(near[0]->burnNode, nullptr) << "frame " << i;
    if (near[0]->fireSource) hottest = std::max(hottest, near[0]->fireSource->heat);
  }
  EXPECT_EQ(burning->burnNode, nullptr) << "burnt out and out of the grid";
  EXPECT_TRUE(burning->burnTarget == 1.0f);
  EXPECT_GT(hottest, 0.3f);
  EXPECT_LT(hottest, 0.42f);
  seconds(6.0f);
  EXPECT_EQ(near[0]->fireSource, nullptr) << "cooled to 0 and freed";
  EXPECT_EQ(sources(), 0);
  EXPECT_EQ(BurnNodeFreeCount(), BURN_NODE_COUNT);
}

// The four fires give 4 x 0.0375 = 0.15 a second, so the centre needs about 6.7 s after the first
// heat step and lights near 8.7 s. That is before the ring burns out at 10 s. The test stops at
// about 9.1 s, when the centre has burnt for some 0.4 s.
TEST_F(Fire, FiresCloseTogetherLightATreeWhichLeavesItsSourceForTheGrid) {
  TreeRock* centre = tree(kX, kY);
  std::vector<TreeRock*> ring;
  for (const auto& [dx, dy] : std::vector<std::pair<float, float>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
    ring.push_back(tree(kX + dx, kY + dy));
    ASSERT_TRUE(ring.back()->Ignite());
  }
  seconds(2.1f);
  ASSERT_NE(centre->fireSource, nullptr);
  EXPECT_NEAR(centre->fireSource->rate, 4 * 0.0375f, 1e-6f) << "every fire in reach adds its share";
  seconds(7.0f);  // 0.15 a second reaches 1 in under 7 s
  ASSERT_NE(centre->burnNode, nullptr) << "lit";
  EXPECT_EQ(centre->fireSource, nullptr) << "its source went back to the pool";
  EXPECT_LT(BurnNodeProgress(centre->burnNode), 0.05f) << "it has only just caught";
}

TEST_F(Fire, ABurningWolfThatRunsOffHeatsAroundItsNewPlaceWithinTheCellsOfItsOldOne) {
  Wolf* w = G->wolves.Allocate();
  ASSERT_NE(w, nullptr);
  w->position[0] = kX, w->position[1] = kY;
  BurnNode* node = AddToFireGrid(FIRE_OBJECT_WOLF, w, kX, kY);
  ASSERT_NE(node, nullptr);
  const int32_t cell = node->cell;
  // Still within the 3 x 3 cells around the node's cell, and two cells further on.
  TreeRock* nearNew = tree(kX + 60.0f, kY);
  // Cells are 64 units wide. The node was added at 512.5, in column 8, so columns 7 to 9 are
  // searched. This tree stands at 652.5, in column 10, and gets no heat even with the wolf one
  // unit away.
  TreeRock* beyond = tree(kX + 140.0f, kY);
  // Puts the wolf one unit from the near tree, hence the rate of 0.0375 expected below.
  w->position[0] = kX + 59.0f;
  seconds(2.1f);
  EXPECT_FLOAT_EQ(node->x, kX + 59.0f) << "the heat step takes the wolf's place";
  EXPECT_EQ(node->cell, cell) << "the node stays in its cell";
  ASSERT_NE(nearNew->fireSource, nullptr);
  EXPECT_NEAR(nearNew->fireSource->rate, 0.0375f, 1e-6f);
  w->position[0] = kX + 139.0f;
  seconds(2.1f);
  EXPECT_EQ(beyond->fireSource, nullptr) << "its new place lies outside the cells that are searched";
  RemoveFromFireGrid(node);
}

TEST_F(Fire, ASourceWhoseFireIsPutOutCoolsByATenthASecondAndIsFreedAtZero) {
  TreeRock* burning = tree(kX, kY);
  TreeRock* heated = tree(kX + 1.0f, kY);
  ASSERT_TRUE(burning->Ignite());
  seconds(5.0f);  // two heat steps: about 0.1 of heat gained
  FireSource* s = heated->fireSource;
  ASSERT_NE(s, nullptr);
  const float before = s->heat;
  EXPECT_GT(before, 0.05f);
  RemoveFromFireGrid(burning->burnNode);
  EXPECT_EQ(burning->burnNode, nullptr);
  // Until the next heat step the old rate still heats it; after it, it cools.
  while (LastHeatTransferTime() < GetGameTime() - kDt) frames(1);
  frames(1);
  const float cooling = s->heat;
  frames(1);
  ASSERT_EQ(heated->fireSource, s);
  EXPECT_NEAR(cooling - s->heat, 0.1f * kDt, 1e-6f);
  // By now the tree holds roughly 0.15 of heat, which cools away in about 1.5 s, so three seconds
  // leave a wide margin.
  seconds(3.0f);
  EXPECT_EQ(heated->fireSource, nullptr);
  EXPECT_EQ(sources(), 0);
  EXPECT_EQ(heated->smokeEffect, -1);
}

TEST_F(Fire, TheWindCarriesTheHeatDownwindUpToTheReachOfAFire) {
  SetConstant("PREDOM_WIND_X", 1.0f);
  SetConstant("PREDOM_WIND_Y", 0.0f);
  SetConstant("PREDOM_WIND_STRENGTH", 5.0f);  // held to the reach, 2 units
  // The constants have to be set before InitWind, and the wind before the tree is lit: the node
  // already carries its wind offset right after Ignite, before any frame has run.
  InitWind();
  TreeRock* burning = tree(kX, kY);
  TreeRock* downwind = tree(kX + 2.0f, kY);
  TreeRock* upwind = tree(kX - 1.0f, kY);
  ASSERT_TRUE(burning->Ignite());
  EXPECT_FLOAT_EQ(burning->burnNode->windX, 2.0f);
  EXPECT_FLOAT_EQ(burning->burnNode->windY, 0.0f);
  seconds(2.1f);
  // The heat lands 2 units downwind, right on this tree, so the distance is 0 and the rate is the
  // full 0.1 x 0.5 = 0.05.
  ASSERT_NE(downwind->fireSource, nullptr);
  EXPECT_NEAR(downwind->fireSource->rate, 0.05f, 1e-6f) << "the whole heat lands on it";
  EXPECT_EQ(upwind->fireSource, nullptr) << "3 units from where the heat lands";
}

TEST_F(Fire, ARockGlowsWithItsHeatHeldAtOneAndNeverBurns) {
  // At 0.01 a second the fire lasts 100 s. The rock warms by 0.0375 a second and needs about 27 s
  // from the first heat step at 2 s, so it is full before the 32 s are over.
  BURNING_PER_SEC = 0.01f;  // a fire that lasts long enough to bring the rock to full heat
  TreeRock* burning = tree(kX, kY);
  TreeRock* stone = rock(kX, kY + 1.0f);
  ASSERT_NE(stone, nullptr);
  ASSERT_TRUE(stone->IsRock());
  ASSERT_TRUE(burning->Ignite());
  seconds(32.0f);
  ASSERT_NE(stone->fireSource, nullptr);
  EXPECT_EQ(stone->fireSource->heat, 1.0f);
  EXPECT_EQ(stone->burnNode, nullptr);
  EXPECT_EQ(stone->glow, 1.0f) << "near the focus it glows with its heat";
  // The fire goes out: the rock cools, its glow follows and goes off with the source.
  RemoveFromFireGrid(burning->burnNode);
  // The old rate may hold for up to two seconds until the next heat step, then cooling from 1
  // takes 10 s: 12 s in all, within the 14.
  seconds(14.0f);
  EXPECT_EQ(stone->fireSource, nullptr);
  EXPECT_EQ(stone->glow, 0.0f);
}

TEST_F(Fire, ABurningAbodeLosesAHundredthOfItsAttackMultiplierEveryFrameWhateverTheFrameTime) {
  abodes_->house(2).lifeAttackMultiplier = 0.5f;
  Abode* a = abodes_->found(kX, kY, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(AddToFireGrid(FIRE_OBJECT_ABODE, a, a->X(), a->Y()), nullptr);
  ASSERT_NE(a->m_burnNode, nullptr);
  float health = a->building.m_health;
  // The three frame times differ by more than 26 times, yet each frame costs 0.5 / 100 = 0.005 of
  // health. Scaling the loss by frame time would break the figure.
  for (float frameTime : {0.01f, 0.1f, 0.26666668f}) {
    gFrame.FrameTime = frameTime;
    world().advance(frameTime * 1000.0);
    UpdateFire();
    EXPECT_NEAR(health - a->building.m_health, 0.005f, 1e-6f) << frameTime;
    health = a->building.m_health;
  }
  gFrame.FrameTime = kDt;
  // 400 frames would take 400 x 0.005 = 2 of health in all, so the value runs into its floor of 0.
  frames(400);
  EXPECT_EQ(a->building.m_health, 0.0f) << "never below 0";
  RemoveFromFireGrid(a->m_burnNode);
  EXPECT_EQ(a->m_burnNode, nullptr);
}

TEST_F(Fire, TheHeatStepRunsEveryTwoSecondsOfSteppedGameTime) {
  std::vector<float> steps;
  float last = LastHeatTransferTime();
  for (int i = 0; i < 400; ++i) {
    frames(1);
    // Records a step when the time of the last one changes, and updates last in the same
    // expression so that each step is counted once.
    if (LastHeatTransferTime() != last) steps.push_back(last = LastHeatTransferTime());
  }
  // A step comes on the first frame more than 2 s after the one before, which is 63 frames of
  // 0.032 s, and 400 frames hold six such stretches.
  ASSERT_EQ(steps.size(), 6u) << "12.8 s of frames";
  EXPECT_GT(steps[0], 2.0f);
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GT(steps[i] - steps[i - 1], 2.0f);
    // A step can be late by at most one frame; the extra 1e-4 absorbs float rounding.
    EXPECT_LE(steps[i] - steps[i - 1], 2.0f + kDt + 1e-4f);
  }
}

TEST_F(Fire, AddingIsRefusedForWhatCannotBurnAndForAPlaceOffTheMap) {
  TreeRock* burnt = tree(kX, kY);
  burnt->burnShown = 1.0f;
  Follower dry, wet;
  dry.position[0] = kX, dry.position[1] = kY + 3;
  wet.position[0] = 50.5f, wet.position[1] = kY;
  Wolf* swimmer = G->wolves.Allocate();
  ASSERT_NE(swimmer, nullptr);
  TreeRock* outside = tree(kX + 5.0f, kY);
  world().fakes().answerWith("IsInInfluence", [](const std::vector<double>& a) { return a[0] < kX + 4 ? 1 : 0; });
  // This tree could burn where it stands, so its refusals below come from the coordinates or the
  // kind passed in. The map ends at 16 x 64 = 1024, the first x that is out. A bare cast to int
  // would turn -0.5 into 0, and NaN compares false with everything, so both need a range check
  // that rejects them.
  TreeRock* offMap = tree(kX, kY + 5.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int32_t kind;
    void* object;
    float x, y;
  };
  const Case refused[] = {
      {"a burnt-out tree", FIRE_OBJECT_TREE, burnt, burnt->x, burnt->y},
      {"a follower in water", FIRE_OBJECT_FOLLOWER, &wet, wet.position[0], wet.position[1]},
      {"a wolf in water", FIRE_OBJECT_WOLF, swimmer, 50.5f, kY},
      {"outside every influence area", FIRE_OBJECT_TREE, outside, outside->x, outside->y},
      {"left of the map", FIRE_OBJECT_TREE, offMap, -0.5f, 10.0f},
      {"below the map", FIRE_OBJECT_TREE, offMap, 10.0f, -1.0f},
      {"right of the map", FIRE_OBJECT_TREE, offMap, 1024.0f, 10.0f},
      {"a NaN position", FIRE_OBJECT_TREE, offMap, nan, 10.0f},
      {"a temple's kind", 0, offMap, kX, kY},
      {"no object", FIRE_OBJECT_TREE, nullptr, kX, kY},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(AddToFireGrid(c.kind, c.object, c.x, c.y), nullptr) << c.what;
  }
  EXPECT_EQ(offMap->burnNode, nullptr);
  EXPECT_EQ(BurnNodeFreeCount(), BURN_NODE_COUNT) << "nothing was taken";

  // What may burn does, once: a second add leaves the node as it was.
  BurnNode* node = AddToFireGrid(FIRE_OBJECT_FOLLOWER, &dry, dry.position[0], dry.position[1]);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(dry.burnNode, node);
  EXPECT_EQ(node->cell, 8 * 16 + 8);
  // A progress other than 0 and a shifted x make a second add visible: had it reset or moved the
  // node, the checks below would fail.
  SetBurnNodeProgress(node, 0.25f);
  EXPECT_EQ(AddToFireGrid(FIRE_OBJECT_FOLLOWER, &dry, dry.position[0] + 1, dry.position[1]), nullptr);
  EXPECT_EQ(dry.burnNode, node);
  EXPECT_EQ(BurnNodeProgress(node), 0.25f);
  EXPECT_EQ(node->x, dry.position[0]);
  EXPECT_EQ(BurnGridCellHead(node->cell), node);
  EXPECT_EQ(node->next, nullptr);
  // The node points at a follower on the stack, so it must leave the grid before the test returns.
  RemoveFromFireGrid(node);
  EXPECT_EQ(dry.burnNode, nullptr);
  RemoveFromFireGrid(node);  // a second removal finds nothing to do
  EXPECT_EQ(BurnNodeFreeCount(), BURN_NODE_COUNT);
}

TEST_F(Fire, AFullGridRefusesTheNextObjectUntilANodeIsFreed) {
  // Sized once, because the nodes keep pointers to the elements and a growing vector would move
  // them.
  std::vector<TreeRock> trees(BURN_NODE_COUNT + 1);
  // Spreads the trees along x from 10.5 to 1009.5 and starts a new row 70 units further on after
  // every thousand, which stays on the map. Those below x = 100 stand in the lake and are accepted
  // all the same: the water refusal seen above concerns followers and wolves.
  for (int i = 0; i < BURN_NODE_COUNT; ++i)
    ASSERT_NE(AddToFireGrid(FIRE_OBJECT_TREE, &trees[i], 10.5f + i % 1000, 10.5f + i / 1000 * 70), nullptr) << i;
  TreeRock& last = trees[BURN_NODE_COUNT];
  EXPECT_EQ(AddToFireGrid(FIRE_OBJECT_TREE, &last, 20.5f, 20.5f), nullptr);
  EXPECT_EQ(last.burnNode, nullptr);
  RemoveFromFireGrid(trees[7].burnNode);
  // Only the node just freed is available, so this add must reuse it, with the new object and its
  // heat back at 0.
  BurnNode* reused = AddToFireGrid(FIRE_OBJECT_TREE, &last, 20.5f, 20.5f);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->object, &last);
  EXPECT_EQ(reused->heat, 0.0f);
  for (TreeRock& t : trees)
    if (t.burnNode) RemoveFromFireGrid(t.burnNode);
  EXPECT_EQ(BurnNodeFreeCount(), BURN_NODE_COUNT);
}

// All three positions fall in column and row 9, since 600.5 / 64 is about 9.4. Taking out the
// middle node has to join its neighbours in both directions, taking out the head has to move the
// head on and clear its prev, and taking out the last has to leave the cell empty.
TEST_F(Fire, ACellListKeepsItsOrderWhenAMiddleNodeLeaves) {
  std::vector<TreeRock> trees(3);
  std::vector<BurnNode*> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(AddToFireGrid(FIRE_OBJECT_TREE, &trees[i], 600.5f + i, 600.5f));
  const int32_t cell = nodes[0]->cell;
  EXPECT_EQ(cell, 9 * 16 + 9);
  EXPECT_EQ(BurnGridCellHead(cell), nodes[0]) << "appended at the tail";
  EXPECT_EQ(nodes[0]->next, nodes[1]);
  RemoveFromFireGrid(nodes[1]);
  EXPECT_EQ(nodes[0]->next, nodes[2]);
  EXPECT_EQ(nodes[2]->prev, nodes[0]);
  RemoveFromFireGrid(nodes[0]);
  EXPECT_EQ(BurnGridCellHead(cell), nodes[2]);
  EXPECT_EQ(nodes[2]->prev, nullptr);
  RemoveFromFireGrid(nodes[2]);
  EXPECT_EQ(BurnGridCellHead(cell), nullptr);
}

}  // namespace
