// Swamps and their puddles: the growth's pace whatever the frame length, blight only at the
// swamp's own level and at most SWAMP_MAX_TILES new cells, the kill limit, land moved by a sculpt
// against land changed otherwise, a square claimed twice, a restored puddle, a swamp node reused
// by a later swamp, bad positions, the development key in a shipped build, and the pools of a cast
// in a match, which both machines lay alike.
#include "terrain/swamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "frame/boot_results.h"
#include "frame/frame_state.h"
#include "frame/keyboard.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "level/level_content.h"
#include "population/spatial_partition.h"
#include "support/sculpt_test_world.h"
#include "support/test_land.h"
#include "support/vfx_scripts.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kGround = 30;
const float kZ = kGround * TERRAIN_LEVEL_HEIGHT;

class Swamps : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    InitSpatialPartition();
    testsupport::Plateau(64, 64, 128, 128, kGround);
    refreshFreeSquares();
    G->cameraFocusX = G->cameraFocusY = 0;
  }
  void TearDown() override {
    WorldDestroy();
    SculptTest::TearDown();
  }
  static void refreshFreeSquares() {
    for (int32_t y = 64; y < 192; y += PLOT_CELL_SIDE)
      for (int32_t x = 64; x < 192; x += PLOT_CELL_SIDE) MarkPlotGridDirty(x, y);
    UpdateFlatLandBitmap();
    UpdateFreeSquareMap();
  }
  static Swamp* newSwamp(float x, float y, float progress = 0) {
    Swamp* s = G->swamps.Allocate();
    EXPECT_NE(s, nullptr);
    s->Init(x, y, progress);
    return s;
  }
  static SwampPuddle* newPuddle(float x, float y, int32_t size, Swamp* owner = nullptr) {
    SwampPuddle* p = G->swampPuddles.Allocate();
    EXPECT_NE(p, nullptr);
    p->Init(x, y, kZ, size, 0, owner);
    return p;
  }
  static void frames(int n, float seconds) {
    gFrame.FrameTime = seconds;
    for (int i = 0; i < n; ++i) UpdateSwamps();
  }
  static int blightedCells(int32_t x0, int32_t y0, int32_t side) {
    int n = 0;
    for (int32_t y = y0; y < y0 + side; ++y)
      for (int32_t x = x0; x < x0 + side; ++x) n += DataChunkGet(LAYER_SWAMP, x, y) > 0;
    return n;
  }
};

struct PaceCase {
  float frame;
  int halfway, done;
};
class SwampPace : public Swamps, public ::testing::WithParamInterface<PaceCase> {};

// The growth takes steps of at most SWAMP_MAX_DELTATIME, so long frames count as 0.04 s.
TEST_P(SwampPace, ANewSwampReachesRadiusTwoHalfwayAndGoesWhenDone) {
  const PaceCase& c = GetParam();
  Swamp* s = newSwamp(120.5f, 120.5f);
  frames(c.halfway - 1, c.frame);
  EXPECT_LT(s->radius, 2.0f);
  frames(1, c.frame);
  EXPECT_NEAR(s->radius, 2.0f, 1e-4);
  EXPECT_NEAR(s->progress, 0.5f, 1e-4);
  frames(c.done - c.halfway - 2, c.frame);
  EXPECT_EQ(G->swamps.activeCount, 1);
  // The last step's sum of float increments may fall a hair short of 1.
  frames(3, c.frame);
  EXPECT_EQ(G->swamps.activeCount, 0);
  EXPECT_EQ(logLines("Removing swamp spread at position 120.500000 120.500000"), 1);
}
INSTANTIATE_TEST_SUITE_P(Frames, SwampPace,
                         ::testing::Values(PaceCase{0.04f, 125, 250}, PaceCase{0.02f, 250, 500},
                                           PaceCase{0.1f, 125, 250}, PaceCase{0.26666668f, 125, 250}));

TEST_F(Swamps, GroundOffTheSwampsLevelIsNeverBlighted) {
  for (const float off : {0.06f, -0.06f, 0.04f}) {
    Swamp* s = newSwamp(100.5f + (off < 0 ? 40 : off < 0.05f ? 80 : 0), 100.5f);
    s->z = kZ + off;  // the ground now lies `off` below the swamp's level everywhere
    frames(300, 0.04f);
    const int cells = blightedCells(static_cast<int32_t>(s->x) - 3, 97, 7);
    if (std::fabs(off) > 0.05f)
      EXPECT_EQ(cells, 1) << off << ": only the cast point";
    else
      EXPECT_EQ(cells, 4) << off << ": the four cells whose blight target reaches the threshold";
  }
}

TEST_F(Swamps, AfterThirtyNewCellsNoneIsAddedButTheBlightKeepsRising) {
  SetConstant("SWAMP_MAX_BLIGHT_RADIUS", 5.0f);
  Swamp* s = newSwamp(130.5f, 130.5f);
  gFrame.FrameTime = 0.04f;
  float before = 0;
  int32_t grownAt = -1;
  for (int i = 0; i < 250 && G->swamps.activeCount; ++i) {
    UpdateSwamps();
    if (s->blightedCount == 30 && grownAt < 0) {
      grownAt = i;
      before = DataChunkGet(LAYER_SWAMP, 131, 130);
    }
  }
  ASSERT_GE(grownAt, 0);
  EXPECT_EQ(blightedCells(120, 120, 21), 31) << "30 new cells and the cast point";
  EXPECT_GT(DataChunkGet(LAYER_SWAMP, 131, 130), before);
}

TEST_F(Swamps, ASizeTwoPuddleGoesAtItsEighthKill) {
  DataChunkSet(LAYER_SWAMP, 151, 151, 0.5f);
  SwampPuddle* p = newPuddle(150, 150, 2);
  for (int kill = 1; kill <= 7; ++kill) {
    EXPECT_EQ(p->KilledFollower(), kill);
    EXPECT_EQ(p->remove, 0);
  }
  EXPECT_EQ(p->KilledFollower(), 8);
  EXPECT_EQ(p->remove, 1);
  EXPECT_EQ(logLines("has killed follower. Kill count 8"), 1);
  UpdateSwamps();
  EXPECT_EQ(G->swampPuddles.activeCount, 0);
  EXPECT_FALSE(IsSwampCell(150, 150)) << "its square is given back";
}

TEST_F(Swamps, ARestoredPuddleWithoutAnOwnerAppearsAtOnce) {
  DataChunkSet(LAYER_SWAMP, 81, 81, 0.25f);
  SwampPuddle* p = newPuddle(80.7f, 80.2f, 2);
  EXPECT_EQ(p->x, 80.0f);
  EXPECT_EQ(p->fade, 0.5f);
  EXPECT_EQ(p->occupying, 1);
  for (int32_t y = 80; y < 82; ++y)
    for (int32_t x = 80; x < 82; ++x) EXPECT_TRUE(IsSwampCell(x, y));
  EXPECT_FALSE(IsSwampCell(82, 80));
}

// Its fog and bubbles start over the middle of the puddle, at a position of four values with w
// zero: the sequencer copies four, so a shorter one would read past it.
TEST_F(Swamps, APuddleNearTheCameraShowsItsFogAndBubblesOverItsMiddle) {
  testsupport::ServedVfxScripts served;
  ASSERT_TRUE(world().bootWorld());
  InitSpatialPartition();
  testsupport::Plateau(64, 64, 128, 128, kGround);
  refreshFreeSquares();
  DataChunkSet(LAYER_SWAMP, 81, 81, 0.25f);
  newPuddle(80.0f, 80.0f, 2);
  G->cameraFocusX = G->cameraFocusY = 81;
  frames(1, 0.04f);
  for (const char* script : {"VFX/Scripts/GOD_SwampFog.txt", "VFX/Scripts/GOD_SwampBubbles.txt"}) {
    const int32_t id = GetBootVfx(script);
    ASSERT_GT(id, 0) << script;
    ASSERT_EQ(testsupport::RunningVfxInstances(id), 1) << script;
    for (int32_t i = 0; i < GetSequenceInstanceHigh(); ++i) {
      const SequenceInstance* inst = GetSequenceInstance(i);
      if (!inst || inst->scriptIndex != id) continue;
      EXPECT_EQ(inst->position[0], 81.0f) << script;
      EXPECT_EQ(inst->position[1], 81.0f) << script;
      EXPECT_FLOAT_EQ(inst->position[2], kZ) << script;
      EXPECT_EQ(inst->position[3], 0.0f) << script;
    }
  }
}

TEST_F(Swamps, APuddleOverLandASculptIsMovingFadesWhileChangedLandRemovesIt) {
  DataChunkSet(LAYER_SWAMP, 101, 101, 0.5f);
  DataChunkSet(LAYER_SWAMP, 161, 101, 0.5f);
  SwampPuddle* moving = newPuddle(100, 100, 2);
  SwampPuddle* changed = newPuddle(160, 100, 2);
  ASSERT_EQ(moving->fade, 1.0f);
  ASSERT_EQ(changed->fade, 1.0f);
  // A sculpt has taken column (101, 100) from 30 to 31 and its patch remembers the 30.
  patch().Init(101, 100, true, 30, 31);
  ASSERT_TRUE(patch().VertAdjusted(101, 100, 30, 31, true));
  testsupport::FillLand(101, 100, 1, 1, 31);
  testsupport::FillLand(161, 100, 1, 1, 31);
  frames(40, 1.0f / 30);
  EXPECT_EQ(G->swampPuddles.activeCount, 1);
  EXPECT_EQ(G->swampPuddles.First(), moving);
  EXPECT_NEAR(moving->fade, 0.01f, 1e-6);
  EXPECT_EQ(logLines("Deallocating puddle pos 160.000000 100.000000 because land has changed"), 1);
}

TEST_F(Swamps, ASecondSwampsPuddleOnAClaimedSquareRemovesItself) {
  Swamp* first = newSwamp(110.5f, 110.5f);
  Swamp* second = newSwamp(111.5f, 110.5f);
  ASSERT_GT(logLines("setting swamp pool"), 1);
  (void)first;
  (void)second;
  frames(300, 0.04f);
  EXPECT_GE(logLines("tried to appear, but another swamp is here, must dealloc"), 1);
  // Whatever stands, no square is held by two puddles.
  int claimed = 0;
  for (SwampPuddle* p = G->swampPuddles.First(); p; p = G->swampPuddles.Next(p))
    if (p->occupying) claimed += p->size * p->size;
  int cells = 0;
  for (int32_t y = 90; y < 130; ++y)
    for (int32_t x = 90; x < 130; ++x) cells += IsSwampCell(x, y);
  EXPECT_EQ(claimed, cells);
}

TEST_F(Swamps, APuddleNeverConsultsASwampThatReusedItsOwnersNode) {
  Swamp* s = newSwamp(120.5f, 120.5f);
  ASSERT_GT(G->swampPuddles.activeCount, 0);
  SwampPuddle* p = G->swampPuddles.First();
  ASSERT_EQ(p->owner, s);
  s->Remove();
  G->swamps.Free(s);
  Swamp* reused = newSwamp(160.5f, 160.5f);
  ASSERT_EQ(reused, s) << "the freed node is taken again";
  frames(1, 0.04f);
  EXPECT_EQ(p->owner, nullptr) << "detached, not bound to the new swamp";
}

// A cast in a match lays its pools on both machines, each from its own world: there the pools come
// from the land alone, so a building or plot that only one machine counts (here: cells marked taken
// on one side of the cast) changes nothing. In the home world taken cells still keep pools off.
TEST_F(Swamps, InAMatchThePoolsOfACastComeFromTheLandAloneSoBothMachinesLayTheSame) {
  using Pools = std::vector<std::array<int32_t, 3>>;
  const auto castAndList = [&](bool taken) {
    for (int32_t y = 118; y < 121; ++y)
      for (int32_t x = 118; x < 121; ++x) {
        uint32_t& word = G->occupancyBitmap[y * OCCUPANCY_ROW_WORDS + (x >> 5)];
        word = taken ? word | 1u << (x & 31) : word & ~(1u << (x & 31));
      }
    refreshFreeSquares();
    newSwamp(120.5f, 120.5f);
    Pools pools;
    for (SwampPuddle* p = G->swampPuddles.First(); p; p = G->swampPuddles.Next(p))
      pools.push_back({static_cast<int32_t>(p->x), static_cast<int32_t>(p->y), p->size});
    std::sort(pools.begin(), pools.end());
    for (SwampPuddle* p = G->swampPuddles.First(); p;) {
      p->Release();
      p = G->swampPuddles.Free(p);
    }
    for (Swamp* s = G->swamps.First(); s;) {
      s->Remove();
      s = G->swamps.Free(s);
    }
    return pools;
  };
  const Pools home = castAndList(false);
  EXPECT_FALSE(home.empty());
  EXPECT_NE(castAndList(true), home) << "at home, taken cells keep pools off";

  G->gameMode = 2;
  const Pools free = castAndList(false), taken = castAndList(true);
  EXPECT_FALSE(free.empty());
  EXPECT_EQ(taken, free);
}

TEST_F(Swamps, ASwampOffTheMapIsRefusedAndGoesOnItsFirstUpdate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float x : {-1.0f, 1024.0f, nan, 5.0e9f}) {
    Swamp* s = G->swamps.Allocate();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->Init(x, 100.5f, 0));
  }
  Swamp* s = G->swamps.Allocate();
  EXPECT_FALSE(s->Init(100.5f, 100.5f, 2.0f)) << "a progress past 1";
  EXPECT_EQ(logLines("Swamp Init refused"), 5);
  EXPECT_EQ(G->swampPuddles.activeCount, 0);
  frames(1, 0.04f);
  EXPECT_EQ(G->swamps.activeCount, 0);
  EXPECT_EQ(DataChunkGet(LAYER_SWAMP, 100, 100), 0.0f);
}

TEST_F(Swamps, TheDevelopmentKeyRemovesNothingInAShippedBuild) {
  newSwamp(120.5f, 120.5f);
  world().setKey(KEY_CTRL, 1);
  world().setKey(KEY_SHIFT, 1);
  world().setKey(23 + ('S' - 'A'), 1);
  DrawSwamps();
  EXPECT_EQ(G->swamps.activeCount, 1);
  RemoveAllSwamps();
  EXPECT_EQ(G->swamps.activeCount, 0);
  EXPECT_EQ(G->swampPuddles.activeCount, 0);
  EXPECT_EQ(G->swampTrunks.activeCount, 0);
}

}  // namespace
