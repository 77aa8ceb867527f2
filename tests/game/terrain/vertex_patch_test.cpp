// The sculpting tools' patches: a patch covers the 6 x 6 square around its centre and the levels
// between its two heights, refuses vertices outside it and moves that change nothing, records
// each vertex's original height and fraction of the range, gives a vertex to the newest sculpt
// that moved it, holds the target on the side the land came from, and reads nothing outside its
// arrays whatever it is asked.
#include "terrain/vertex_patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/frame_state.h"
#include "frame/world_tunables.h"
#include "support/test_land.h"
#include "support/sculpt_test_world.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"

namespace {

using Patch = testsupport::SculptTest;

TEST_F(Patch, InitCoversTheSquareAroundItsCentreAndTheLevelsBetweenItsHeights) {
  VertexAdjustmentPatch& p = patch(0);
  p.Init(100, 200, true, 5, 8);
  EXPECT_EQ(p.m_x, 97);
  EXPECT_EQ(p.m_y, 197);
  EXPECT_EQ(p.m_width, 6);
  EXPECT_EQ(p.m_targetHeight, 8);
  EXPECT_EQ(p.m_fromHeight, 5);
  EXPECT_EQ(p.m_layerMin, 6);
  EXPECT_EQ(p.m_layerMaxExcl, 9);
  EXPECT_EQ(p.m_layerMask, (uint64_t{1} << 6) | (uint64_t{1} << 7) | (uint64_t{1} << 8));
  EXPECT_EQ(p.m_inactive, 1);
  EXPECT_EQ(p.m_id, 0u);

  // Lowering takes the lower height as its target; the order of the two heights does not matter.
  p.Init(100, 200, false, 8, 5);
  EXPECT_EQ(p.m_targetHeight, 5);
  EXPECT_EQ(p.m_fromHeight, 8);
  EXPECT_EQ(p.m_layerMask, (uint64_t{1} << 6) | (uint64_t{1} << 7) | (uint64_t{1} << 8));
  // Levels outside the mask's bits are left out rather than shifted past it.
  p.Init(100, 200, true, 62, 70);
  EXPECT_EQ(p.m_layerMask, uint64_t{1} << 63);
  p.Init(100, 200, true, -4, -2);
  EXPECT_EQ(p.m_layerMask, 0u);
}

TEST_F(Patch, AVertexOutsideTheSquareIsRefusedWithALogLine) {
  VertexAdjustmentPatch& p = patch(0);
  p.Init(100, 200, true, 5, 8);
  struct Case {
    int32_t x, y;
    bool inside;
  };
  const Case cases[] = {{103, 200, false}, {96, 200, false}, {100, 203, false}, {100, 196, false},
                        {97, 197, true},   {102, 202, true}};
  for (const Case& c : cases) EXPECT_EQ(p.VertAdjusted(c.x, c.y, 5, 5.5f, false), c.inside) << c.x << " " << c.y;
  EXPECT_EQ(logLines("ERROR in VertexAdjustmentPatch.VertAdjusted: attempting to adjust vert m_x 103 m_y 200  outside "
                     "of patch at m_x 97 m_y 197 and width 6"),
            1);
  EXPECT_EQ(logLines("ERROR in VertexAdjustmentPatch.VertAdjusted"), 4);
}

TEST_F(Patch, AFirstMoveRecordsTheOriginalAndTheFractionOfTheRange) {
  VertexAdjustmentPatch& p = patch(0);
  p.Init(100, 200, true, 5, 8);
  EXPECT_FALSE(p.VertAdjusted(100, 200, 5, 5, false)) << "no change";
  EXPECT_EQ(p.m_inactive, 1);
  float h = 0;
  EXPECT_FALSE(p.TryGetCurrentHeight(100, 200, &h));

  EXPECT_TRUE(p.VertAdjusted(100, 200, 5.2f, 6.5f, false));
  EXPECT_EQ(p.m_inactive, 0);
  EXPECT_EQ(p.OriginalHeightAt(100, 200), 5) << "the nearest whole step";
  EXPECT_FLOAT_EQ(p.GetHeightDiff(100, 200), 1.3f);
  EXPECT_EQ(p.m_stamp, 1.0f);

  ASSERT_TRUE(p.VertAdjusted(101, 200, 5, 6.5f, false));
  EXPECT_FLOAT_EQ(p.FracRangeAt(101, 200), 0.5f);
  ASSERT_TRUE(p.TryGetCurrentHeight(101, 200, &h));
  EXPECT_EQ(h, 6.5f);
  EXPECT_FALSE(p.VertAdjusted(101, 200, 6.5f, 6.5f, false));
  EXPECT_FALSE(p.VertAdjusted(101, 200, 6.2f, 6.5f, false)) << "already at that difference";
  ASSERT_TRUE(p.VertAdjusted(101, 200, 6.5f, 8, false));
  EXPECT_FLOAT_EQ(p.FracRangeAt(101, 200), 1.0f);

  // A vertex that starts on the target keeps no fraction; a later move measures from the original.
  ASSERT_TRUE(p.VertAdjusted(102, 200, 8, 7.5f, false));
  EXPECT_EQ(p.FracRangeAt(102, 200), 0.0f);

  // The frame's largest change is signed and counts refused moves too.
  EXPECT_FLOAT_EQ(p.m_frameMaxDiff, 1.5f);
  p.UpdateExtents();
  EXPECT_FLOAT_EQ(p.GetFractionTargetReached(), 1.0f);
  EXPECT_FLOAT_EQ(p.m_maxHDiff, 3.0f);
  EXPECT_FLOAT_EQ(p.GetSpeedFraction(), 1.5f / (3.0f / 30.0f));
  gFrame.FrameTime = 0;
  EXPECT_EQ(p.GetSpeedFraction(), 0.0f) << "no frame time has passed";
}

TEST_F(Patch, AVertexBelongsToTheNewestSculptThatMovedIt) {
  VertexAdjustmentPatch& older = patch(0);
  VertexAdjustmentPatch& newer = patch(1);
  older.Init(100, 100, true, 5, 8);
  newer.Init(101, 101, true, 5, 8);
  ASSERT_TRUE(older.VertAdjusted(100, 100, 5, 5.5f, false));
  world().advance(1000);
  ASSERT_TRUE(newer.VertAdjusted(101, 101, 5, 5.5f, false));
  EXPECT_TRUE(IsVertInNewerPatch(100, 100, 0, 1)) << "the older patch moved it";
  EXPECT_FALSE(IsVertInNewerPatch(100, 100, 0, 0)) << "its own patch is left out";

  // The newer patch's first move of the older one's vertex: refused quietly, unless forced.
  EXPECT_FALSE(newer.VertAdjusted(100, 100, 5.5f, 6, false));
  EXPECT_EQ(logLines("Newer patch contains this vert"), 0);
  world().advance(1000);
  ASSERT_TRUE(newer.VertAdjusted(100, 100, 5.5f, 6, true));
  EXPECT_EQ(newer.m_stamp, 3.0f);
  EXPECT_EQ(newer.OriginalHeightAt(100, 100), 6) << "from the height the older sculpt left";

  // The older patch may no longer move it, and says so.
  EXPECT_FALSE(older.VertAdjusted(100, 100, 6, 6.5f, false));
  EXPECT_EQ(logLines("Newer patch contains this vert x 100 y 100 "), 1);

  // A vertex moved back to no difference no longer holds its patch's stamp.
  ASSERT_TRUE(newer.VertAdjusted(101, 101, 5.5f, 5, false));
  EXPECT_EQ(newer.GetStampIfAdjusted(101, 101), 0.0f);
  EXPECT_EQ(newer.GetStampIfAdjusted(100, 100), 3.0f);
  newer.m_inactive = 1;
  EXPECT_EQ(newer.GetStampIfAdjusted(100, 100), 0.0f);
  EXPECT_TRUE(older.VertAdjusted(100, 100, 6, 6.5f, false)) << "an inactive patch owns nothing";
}

TEST_F(Patch, TheHeldTargetNeverPassesTheOriginalOnTheSideTheLandCameFrom) {
  VertexAdjustmentPatch& p = patch(2);
  p.Init(50, 50, false, 3, 5);  // lowering towards 3
  ASSERT_TRUE(p.VertAdjusted(50, 50, 5, 4.8f, false));
  struct Case {
    float lastChange;
    float held;
  };
  for (const Case c : {Case{0.1f, 5}, Case{0, 5}, Case{-0.1f, 3}}) {
    p.m_lastFrameMaxDiff = c.lastChange;
    float held = 0;
    ASSERT_TRUE(p.GetHeldTarget(50, 50, &held));
    EXPECT_EQ(held, c.held) << c.lastChange;
  }
  float held = 0;
  EXPECT_FALSE(p.GetHeldTarget(51, 50, &held)) << "not moved";
  EXPECT_FALSE(p.GetHeldTarget(60, 50, &held)) << "outside";

  // The frame update carries this frame's change into the last frame's.
  p.m_frameMaxDiff = -0.2f;
  p.FrameUpdate();
  EXPECT_EQ(p.m_lastFrameMaxDiff, -0.2f);
  EXPECT_EQ(p.m_frameMaxDiff, 0.0f);
}

TEST_F(Patch, ResetClearsAnActivePatchAndInitKeepsTheStampAndTheId) {
  VertexAdjustmentPatch& p = patch(3);
  p.Init(40, 40, true, 10, 11);
  ASSERT_TRUE(p.VertAdjusted(40, 40, 10, 10.5f, false));
  p.m_frameMaxDiff = 0.5f;
  p.Reset(false);
  EXPECT_EQ(p.m_inactive, 1);
  EXPECT_EQ(p.m_frameMaxDiff, 0.0f);
  float h = 0;
  EXPECT_FALSE(p.GetOriginalHeight(40, 40, &h));
  EXPECT_EQ(p.m_stamp, 1.0f);

  p.m_frameMaxDiff = 0.5f;
  p.Reset(false);
  EXPECT_EQ(p.m_frameMaxDiff, 0.5f) << "an inactive patch is left alone unless forced";
  p.Reset(true);
  EXPECT_EQ(p.m_frameMaxDiff, 0.0f);

  p.Init(80, 80, false, 10, 11);
  EXPECT_EQ(p.m_id, 3u);
  EXPECT_EQ(p.m_stamp, 1.0f);
}

TEST_F(Patch, RawReadsOutsideTheSquareReadNothingAndNeverLeaveTheArrays) {
  VertexAdjustmentPatch& p = patch(0);
  p.Init(100, 100, true, 5, 8);
  ASSERT_TRUE(p.VertAdjusted(97, 98, 5, 6.5f, false));  // entry 6: the next row's first
  // (103, 97) lies one past the row above; its raw entry would alias entry 6.
  EXPECT_EQ(p.GetHeightDiff(103, 97), 0.0f);
  EXPECT_EQ(p.OriginalHeightAt(103, 97), 0.0f);
  EXPECT_EQ(p.FracRangeAt(103, 97), 0.0f);
  float h = 0;
  EXPECT_FALSE(p.GetOriginalHeight(103, 97, &h));
  for (int32_t far : {-2147483647 - 1, -1000, 1000, 2147483647}) {
    EXPECT_EQ(p.GetHeightDiff(far, far), 0.0f);
    EXPECT_EQ(p.FracRangeAt(far, 100), 0.0f);
    EXPECT_EQ(p.OriginalHeightAt(100, far), 0.0f);
    EXPECT_EQ(p.GetStampIfAdjusted(far, far), 0.0f);
  }
}

TEST_F(Patch, TheRegisteredPatchesCarryMovingLandIntoTheVoxelMap) {
  PauseTerrainStreaming();
  testsupport::FillLand(90, 90, 20, 20, 5);
  for (int i = 0; i < VERTEX_PATCH_COUNT; ++i) EXPECT_EQ(patch(i).m_id, static_cast<uint32_t>(i));
  VertexAdjustmentPatch& p = patch(7);
  p.Init(100, 100, true, 5, 6);
  ASSERT_TRUE(p.VertAdjusted(100, 100, 5, 5.25f, false));
  EXPECT_EQ(GetVoxelHeightPatched(100, 100), 5.25f);
  EXPECT_EQ(GetVoxelTargetHeight(100, 100), 6.0f);
  EXPECT_EQ(GetVoxelHeight(100, 100), 5.0f);
}

TEST_F(Patch, TheDumpListsTheMovedVerticesAndTheDebugOutlineFollowsTheSquare) {
  VertexAdjustmentPatch& p = patch(4);
  p.Init(20, 30, true, 5, 8);
  p.DumpContents();
  EXPECT_EQ(logLines("PATCH 4 CONTENTS"), 0) << "an inactive patch dumps nothing";
  ASSERT_TRUE(p.VertAdjusted(18, 28, 5, 6, false));
  ASSERT_TRUE(p.VertAdjusted(22, 32, 5, 7, false));
  p.m_hDiffApplied[VertexPatchEntry(p, 22, 32)] = -2000;
  p.DumpContents();
  EXPECT_EQ(logLines("PATCH 4 CONTENTS"), 1);
  EXPECT_EQ(logLines("* \t m_x 18 m_y 28 index 7 m_layerMask 448 m_layerMin 6.000000"), 1);
  EXPECT_EQ(logLines("* \t m_x 22 m_y 32 index 35 "), 1);
  EXPECT_EQ(logLines("woah!"), 1);
  EXPECT_EQ(logLines("END PATCH CONTENTS"), 1);

  world().fakes().clear();
  p.FrameUpdate();
  EXPECT_EQ(world().fakes().calls("GetMeshWorldHeight"), 0) << "no outline unless asked";
  DEBUG_VERT_PATCH = 1;
  p.FrameUpdate();
  // The corners stand on the land's surface points.
  EXPECT_EQ(world().fakes().argsOf("GetMeshWorldHeight"),
            (std::vector<std::vector<double>>{{17, 27}, {22, 27}, {22, 32}, {17, 32}}));
}

}  // namespace
