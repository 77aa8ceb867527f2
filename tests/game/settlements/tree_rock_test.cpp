// Trees and rocks: taps, destruction and its reward, the flinch of a first broken rock, footprints
// in both grids, the grow scale, sinking and standing near the camera focus, rocks gliding with at
// most twelve records, the burn level's smoothing, and refused types.
#include "multiplayer/world_neighbours.h"
#include "settlements/tree_rock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/boot_data.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/svc_online.h"
#include "frame/svc_render.h"
#include "render/landscape_heights.h"
#include "frame/svc_settlements.h"
#include "frame/world.h"
#include "frame/world_tunables.h"
#include "level/level_content.h"
#include "online/transactions.h"
#include "qxcrt/bind.h"
#include "render/sound.h"
#include "settlements/tree_rocks_near.h"
#include "settlements/wallet.h"
#include "sound/sound_slots.h"
#include "support/living_world.h"
#include "support/sound_events.h"
#include "support/test_table.h"
#include "terrain/last_sculpt.h"
#include "terrain/voxel_map.h"

namespace {


constexpr float kDt = 1.0f / 30.0f;
constexpr int kDry = testsupport::LivingWorld::kDryLevel;

class TreesRocks : public testsupport::LivingWorldTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    testsupport::g_postedSoundEvents = &events_;
    testsupport::TestTable table(false);
    table.set("zyrExtGetHash", &testsupport::soundEventsExtGetHash);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    // Trees 0..14 of one cell (types 3 and 4 of two), rocks 15..21; belief from the tunables except
    // for type 18.
    for (int type = 0; type < 22; ++type) {
      const int side = type == 3 || type == 4 || type == 18 ? 2 : 1;
      gBootTables.mapObjectValues[type] = MapObjectValueRow{type, side, side, 0.8f, 0.8f, 1.0f, type == 18 ? 4 : 0};
    }
    G->gameMode = 1;
    G->firstHouseCardGiven = 1;
    gFrame.FrameTime = kDt;
    world().fakes().setMatchRunning(true);  // the "Veg" events are noted
    ResetWallet();
    ResetTransactionChain();
  }
  void TearDown() override {
    testsupport::g_postedSoundEvents = nullptr;
    LogClose();
  }

  static float ground(float x, float y) { return GetLandHeightBilinear(x, y) * 0.3f; }
  static TreeRock* plant(int32_t type, float x, float y) {
    return CreateTreeRock(type, x, y, ground(x, y), 0.5f, type >= 15 ? 4 : 4);
  }
  int eventCount(uint32_t id) const {
    int n = 0;
    for (uint32_t e : events_) n += e == id;
    return n;
  }
  static bool occupied(int x, int y) { return (G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + x / 32] >> (x % 32)) & 1u; }
  static uint16_t idAt(int x, int y) { return G->treeRockIdGrid[y * MAP_CELL_SIDE + x]; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      world().advance(kDt * 1000.0);
      UpdateSpatialPartition();
      UpdateTreesRocks();
      DrawBurntTrees();
      ClearPlotGridDirtyMask();
    }
  }
  // Moves the land under a cell and tells the plot grid, as a sculpt does.
  void setLand(int x, int y, int level) {
    living().setLevel(x, y, level);
    MarkPlotGridDirty(x, y);
  }

  std::vector<uint32_t> events_;
};

TEST_F(TreesRocks, FourTapsFellATreeWhichPaysBeliefTimesTheTreeBoostAndFreesItsCells) {
  G->upgradeFactors[UPGRADE_TREE_BELIEF] = 1.1f;
  TreeRock* t = plant(3, 510.0f, 510.0f);  // a 2 x 2 footprint from (509, 509)
  ASSERT_NE(t, nullptr);
  const int index = G->treeRocks.IndexOf(t);
  for (int x = 509; x <= 510; ++x)
    for (int y = 509; y <= 510; ++y) {
      EXPECT_TRUE(occupied(x, y));
      EXPECT_EQ(idAt(x, y), index);
    }
  for (int tap = 1; tap <= 3; ++tap) {
    t->animTimer = 0.5f;
    t->Hit(1, true);
    EXPECT_EQ(t->tapsLeft, 4 - tap);
    EXPECT_EQ(t->animTimer, 0.0f) << "the bounce restarts";
  }
  EXPECT_EQ(eventCount(SOUND_TREE_HIT), 3);
  EXPECT_EQ(GetBelief(), 0);
  ClearPlotGridDirtyMask();

  t->Hit(1, true);
  EXPECT_EQ(eventCount(SOUND_TREE_FALL), 1);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(GetBelief(), 55) << "50 x 1.1";
  for (int x = 509; x <= 510; ++x)
    for (int y = 509; y <= 510; ++y) {
      EXPECT_FALSE(occupied(x, y));
      EXPECT_EQ(idAt(x, y), TREE_ROCK_NONE);
    }
  EXPECT_TRUE(IsPlotGridCellDirty(509 / 32, 509 / 32));
  ASSERT_EQ(G->wonderEvents.activeCount, 1);
  EXPECT_EQ(G->wonderEvents.First()->kind, 1) << "a tree or rock tapped away";
  EXPECT_EQ(world().fakes().lastArgs("SendVegEvent"), (std::vector<double>{510, 510, 0}));
}

TEST_F(TreesRocks, AStrikeBeyondTheTapsLeftStopsAtNoneAndARockPaysItsOwnColumnWithoutTheTreeBoost) {
  G->upgradeFactors[UPGRADE_TREE_BELIEF] = 2.0f;
  TreeRock* rock = plant(18, 520.0f, 520.0f);
  ASSERT_NE(rock, nullptr);
  rock->Hit(1, true);
  rock->Hit(9, true);
  EXPECT_EQ(world().fakes().lastArgs("SendVegEvent").at(2), 0) << "not below 0";
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(GetBelief(), 4);
  EXPECT_EQ(eventCount(SOUND_ROCK_HIT), 1);
  EXPECT_EQ(eventCount(SOUND_ROCK_BREAK), 1);

  // Unrewarded taps (the test players) take the tree all the same.
  TreeRock* tree = plant(0, 530.5f, 530.5f);
  for (int i = 0; i < 4; ++i) TapTreeRock(tree);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(GetBelief(), 4);
}

// A tap made on the other machine arrives as the taps left: it looks and sounds like a tap, the
// last one fells the tree, and nothing is paid or sent back.
TEST_F(TreesRocks, TheOtherPlayersTapShowsAndFellsButPaysAndSendsNothing) {
  TreeRock* t = plant(3, 510.0f, 510.0f);
  ASSERT_NE(t, nullptr);
  t->tapsLeft = 2;
  TreeRockApplyState(t, 2);
  EXPECT_EQ(eventCount(SOUND_TREE_HIT), 1);
  EXPECT_EQ(G->treeRocks.activeCount, 1);
  t->tapsLeft = 0;
  TreeRockApplyState(t, 0);
  EXPECT_EQ(eventCount(SOUND_TREE_FALL), 1);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(GetBelief(), 0);
  EXPECT_EQ(world().fakes().calls("SendVegEvent"), 0);
  TreeRockApplyState(nullptr, 0);  // a cell that held nothing: nothing happens
}

TEST_F(TreesRocks, TheFirstRockBrokenInAStoryMakesEveryFollowerFlinchAndStartsTheFirstCardCountdown) {
  const struct {
    int32_t mode;
    int32_t cardGiven;
    bool flinch;
  } cases[] = {{0, 0, true}, {0, 1, false}, {2, 0, false}};
  for (const auto& c : cases) {
    G->gameMode = c.mode;
    G->firstHouseCardGiven = c.cardGiven;
    G->firstHouseCardCountdown = 0;
    FollowerAgent* a = G->followers.Allocate();
    ASSERT_NE(a, nullptr);
    a->Init(500.0f, 500.0f, 0.0f, 0.0f, 0, nullptr, 0);
    a->life = 100;
    TreeRock* rock = plant(15, 540.5f, 540.5f);
    rock->Hit(4, true);
    EXPECT_EQ(a->body.reaction == 29, c.flinch) << c.mode << " " << c.cardGiven;
    EXPECT_FLOAT_EQ(G->firstHouseCardCountdown, c.flinch ? 2.6f : 0.0f);
    a->Release();
    G->followers.Free(a);
  }
}

TEST_F(TreesRocks, TheGrowScaleRisesWithAnOvershootAndBouncesAfterATap) {
  TreeRock* t = plant(0, 600.5f, 600.5f);
  float peak = 0;
  for (float timer = 0; timer < treeAnimationTime; timer += 0.01f) {
    t->animTimer = timer;
    peak = std::max(peak, t->GetGrowScale());
  }
  EXPECT_NEAR(peak, 1.41f, 0.02f);
  EXPECT_EQ(t->raised, 0);
  t->animTimer = treeAnimationTime;
  EXPECT_FLOAT_EQ(t->GetGrowScale(), 1.0f);
  EXPECT_EQ(t->raised, 1);
  // A tap: three taps left, the bounce starts from the old size and ends at the new.
  t->tapsLeft = 3;
  t->animTimer = 0;
  EXPECT_FLOAT_EQ(t->GetGrowScale(), 1.0f);
  t->animTimer = treeAnimationTime - 0.0001f;
  EXPECT_NEAR(t->GetGrowScale(), 0.75f, 0.01f);
  t->standing = 0;
  EXPECT_EQ(t->GetGrowScale(), 0.0f);
}

TEST_F(TreesRocks, ALoweredTreeNearTheFocusVanishesRisesAgainWhenTheLandReturnsOrIsLost) {
  TreeRock* t = plant(0, 512.5f, 512.5f);
  ASSERT_NE(t, nullptr);
  frames(1);
  setLand(512, 512, kDry - 1);
  frames(1);
  EXPECT_EQ(t->standing, 0);
  EXPECT_EQ(t->GetGrowScale(), 0.0f) << "invisible from the next frame";
  EXPECT_FALSE(occupied(512, 512));

  setLand(512, 512, kDry);
  frames(1);
  EXPECT_EQ(t->standing, 1) << "back within the animation's time";
  EXPECT_TRUE(occupied(512, 512));
  float peak = 0;
  for (int i = 0; i < 30; ++i) {
    frames(1);
    peak = std::max(peak, t->GetGrowScale());
  }
  EXPECT_NEAR(peak, 1.41f, 0.05f) << "the raise overshoots";

  // Lowered again and left: lost; the sculpt was more than a unit away, so nothing is paid.
  Landsculpt::RecordLastSculpt(1.0f, 520.0f, 520.0f);
  setLand(512, 512, kDry - 1);
  frames(30);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(idAt(512, 512), TREE_ROCK_NONE);
  EXPECT_EQ(GetBelief(), 0);
  EXPECT_EQ(eventCount(SOUND_TREE_FALL), 1);

  // One beside the sculpt pays.
  TreeRock* near = plant(0, 514.5f, 512.5f);
  ASSERT_NE(near, nullptr);
  Landsculpt::RecordLastSculpt(1.0f, 514.2f, 512.2f);
  setLand(514, 512, kDry - 1);
  frames(30);
  EXPECT_EQ(G->treeRocks.activeCount, 0);
  EXPECT_EQ(GetBelief(), 50);

  // Far from the focus nothing is ticked: a sunk tree waits.
  TreeRock* far = plant(0, 100.5f, 100.5f);
  setLand(100, 100, kDry - 1);
  frames(30);
  EXPECT_EQ(G->treeRocks.activeCount, 1);
  EXPECT_EQ(far->standing, 0);
}

TEST_F(TreesRocks, RocksGlideToTheirNewHeightAndAThirteenthTakesOverTheFirstRecord) {
  std::vector<TreeRock*> rocks;
  for (int i = 0; i < 13; ++i) rocks.push_back(plant(15, 500.5f + 2 * i, 520.5f));
  for (int i = 0; i < 12; ++i) setLand(500 + 2 * i, 520, kDry + 2);
  frames(1);
  EXPECT_EQ(G->treeSettling.activeCount, 12);
  const float start = kDry * 0.3f, end = ground(502.5f, 520.5f);
  EXPECT_GT(rocks[0]->z, start);
  EXPECT_LT(rocks[0]->z, end);
  frames(5);
  const float firstStoppedAt = rocks[0]->z;
  setLand(524, 520, kDry + 2);  // the thirteenth
  frames(1);
  EXPECT_EQ(G->treeSettling.nodes[0].treeRock, G->treeRocks.IndexOf(rocks[12]));
  frames(40);
  EXPECT_FLOAT_EQ(rocks[0]->z, firstStoppedAt) << "left where it was";
  EXPECT_FLOAT_EQ(rocks[1]->z, end);
  EXPECT_FLOAT_EQ(rocks[12]->z, end);
  EXPECT_EQ(G->treeSettling.activeCount, 0);
}

TEST_F(TreesRocks, ABurntOutTreeCannotBeLitAndItsFoliageGrowsBackAtMostATenthAFrame) {
  TreeRock* t = plant(0, 512.5f, 512.5f);
  t->burnTarget = 1.0f;
  float last = t->burnShown;
  for (int i = 0; i < 40; ++i) {
    frames(1);
    EXPECT_LE(t->burnShown - last, FOLIAGE_SHIRNK_PER_FRAME + 1e-6f);
    EXPECT_LE(t->burnShown, 1.0f) << "never past burnt out";
    last = t->burnShown;
  }
  EXPECT_TRUE(t->IsBurntOut());
  EXPECT_FALSE(t->Ignite());
  EXPECT_EQ(world().fakes().calls("AddToFireGrid"), 0);

  t->ClearBurnTarget();
  last = t->burnShown;
  for (int i = 0; i < 40; ++i) {
    frames(1);
    EXPECT_LE(last - t->burnShown, FOLIAGE_SHIRNK_PER_FRAME + 1e-6f);
    EXPECT_GE(t->burnShown, 0.0f);
    last = t->burnShown;
  }
  EXPECT_EQ(t->burnShown, 0.0f);
  EXPECT_EQ(t->burnSpeed, 0.0f);
  EXPECT_TRUE(t->Ignite() == false) << "the null fire grid takes nothing";
  EXPECT_EQ(world().fakes().calls("AddToFireGrid"), 1);
}

// The beauty sums ask for the trees near a point: every tree the walk of the pool's own test takes
// must be in the answer, in the walk's order, whether the answer is the walk itself (the first two
// questions after a change of the pool's list) or comes from the index (from the third on).
TEST_F(TreesRocks, TheTreesNearAPointHoldEveryOneAWalkTakesInTheWalksOrder) {
  const float nan = std::nanf("");
  // A row of trees and rocks across the map's squares, some on a square's edges, some on the map's.
  for (float x : {0.5f, 1.5f, 15.5f, 16.5f, 17.5f, 31.5f, 32.5f, 200.5f, 500.5f, 511.5f, 512.5f, 1022.5f, 1023.5f})
    for (float y : {0.5f, 16.5f, 300.5f, 512.5f, 1023.5f}) plant(static_cast<int32_t>(x + y) % 2 ? 3 : 15, x, y);
  ASSERT_GT(G->treeRocks.activeCount, 40);
  const struct {
    float x, y, reach;
  } cases[] = {{16.0f, 16.0f, 3.0f},     {0.0f, 0.0f, 5.0f},       {1023.9f, 1023.9f, 4.0f}, {500.2f, 300.7f, 0.4f},
               {512.0f, 512.0f, -6.0f},  {512.0f, 512.0f, 2000.0f}, {-40.0f, 16.0f, 45.0f},  {nan, 16.0f, 3.0f},
               {16.0f, 16.0f, nan},      {16.0f, 16.0f, INFINITY},  {1500.0f, 512.5f, 600.0f}};
  const auto taken = [](const TreeRock* t, float x, float y, float r) {
    const float dx = t->x - x, dy = t->y - y;
    return dx * dx + dy * dy < r * r;
  };
  const auto check = [&](const char* when) {
    for (const auto& c : cases) {
      std::vector<const TreeRock*> expected;
      for (const TreeRock* t = G->treeRocks.First(); t; t = G->treeRocks.Next(t))
        if (taken(t, c.x, c.y, c.reach)) expected.push_back(t);
      for (int question = 1; question <= 3; ++question) {
        std::vector<const TreeRock*> got;
        for (const TreeRock* t : TreeRocksNear(c.x, c.y, c.reach))
          if (taken(t, c.x, c.y, c.reach)) got.push_back(t);
        EXPECT_EQ(got, expected) << when << ": (" << c.x << ", " << c.y << ") reach " << c.reach << ", question "
                                 << question;
      }
    }
  };
  check("planted");
  TreeRock* added = plant(15, 16.5f, 15.5f);
  ASSERT_NE(added, nullptr);
  check("one more planted");
  added->Remove();
  G->treeRocks.Free(added);
  check("that one removed");
}

TEST_F(TreesRocks, ATypeOutsideTheTableOrWithoutARowIsRefusedAndChangesNothing) {
  gBootTables.mapObjectValues[25] = MapObjectValueRow{};
  for (int32_t type : {40, -1, 25}) {
    EXPECT_EQ(CreateTreeRock(type, 512.5f, 512.5f, 7.5f, 0, 4), nullptr) << type;
    EXPECT_EQ(G->treeRocks.activeCount, 0);
    EXPECT_FALSE(occupied(512, 512));
    EXPECT_EQ(idAt(512, 512), TREE_ROCK_NONE);
  }
  EXPECT_NE(world().logText().find("Refused a tree or rock of type 40"), std::string::npos);
  EXPECT_EQ(TreeRockModelId(40, 0, 0), 1500) << "any other type has the default models";
}

TEST_F(TreesRocks, ModelIdsAndAltitudeBandsFollowTheirTables) {
  EXPECT_EQ(TreeRockModelId(6, 0, 0), 1530);
  EXPECT_EQ(TreeRockModelId(6, 1, 0), 1534);
  EXPECT_EQ(TreeRockModelId(6, 2, 0), 1533);
  EXPECT_EQ(TreeRockModelId(6, 4, 2), 1533);
  EXPECT_EQ(TreeRockModelId(6, 3, 0), 1535);
  EXPECT_EQ(TreeRockModelId(17, 0, 0), 1263);
  EXPECT_EQ(TreeRockModelId(17, 1, 0), 1499);
  EXPECT_EQ(TreeRockModelId(0, 0, 0), 1500);
  EXPECT_EQ(GetAltitudeBand(22.9f * 0.3f), 0);
  EXPECT_EQ(GetAltitudeBand(23.0f * 0.3f + 0.001f), 1);
  EXPECT_EQ(GetAltitudeBand(26.0f * 0.3f + 0.001f), 2);
}

}  // namespace
