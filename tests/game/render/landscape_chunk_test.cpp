// The chunk record's vertex lists: the scratch chunk has room for MAX_VERTICES in each of its four
// mesh lists, a copy grows a chunk's arrays only when a list outgrows them and takes the source's
// vertices byte for byte, and freeing takes the elastic outline with the rest.
#include "render/landscape_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "render/landscape_mesh.h"
#include "render/mesh_case_tables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"

namespace {

class LandscapeChunkLists : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(BuildMeshCaseTables());
    ASSERT_TRUE(MakeScratchChunk(&scratch_));
    PauseTerrainStreaming();
  }
  void TearDown() override {
    scratch_.Free();
    LogClose();
  }
  void regen(int32_t x, int32_t y) {
    scratch_.x = x;
    scratch_.y = y;
    GenerateFullRegen(&scratch_);
  }
  static bool sameLists(const LandscapeChunk& a, const LandscapeChunk& b) {
    return a.newVertCount == b.newVertCount && a.newSkirtVertCount == b.newSkirtVertCount &&
           a.newSeaVertCount == b.newSeaVertCount && a.contourVertCount == b.contourVertCount &&
           std::memcmp(a.landPositions, b.landPositions, 12u * a.newVertCount) == 0 &&
           std::memcmp(a.landNormals, b.landNormals, 12u * a.newVertCount) == 0 &&
           std::memcmp(a.landColours, b.landColours, 4u * a.newVertCount) == 0 &&
           std::memcmp(a.landShadingA, b.landShadingA, 12u * a.newVertCount) == 0 &&
           std::memcmp(a.landShadingB, b.landShadingB, 12u * a.newVertCount) == 0 &&
           std::memcmp(a.skirtPositions, b.skirtPositions, 12u * a.newSkirtVertCount) == 0 &&
           std::memcmp(a.skirtUVs, b.skirtUVs, 8u * a.newSkirtVertCount) == 0 &&
           (a.newSeaVertCount == 0 || std::memcmp(a.seaPositions, b.seaPositions, 12u * a.newSeaVertCount) == 0) &&
           (a.newSeaVertCount == 0 || std::memcmp(a.seaUVs, b.seaUVs, 8u * a.newSeaVertCount) == 0) &&
           std::memcmp(a.contourPositions, b.contourPositions, 12u * a.contourVertCount) == 0;
  }

  LandscapeChunk scratch_{};
};

TEST_F(LandscapeChunkLists, TheScratchChunkHasRoomForTheBudgetInEveryList) {
  EXPECT_EQ(scratch_.x, 0);
  EXPECT_EQ(scratch_.newVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch_.newSeaVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch_.newSkirtVertCount, MAX_VERTICES);
  EXPECT_EQ(scratch_.contourVertCount, MAX_VERTICES);
  for (const void* list : {static_cast<const void*>(scratch_.landPositions), static_cast<const void*>(scratch_.landColours),
                           static_cast<const void*>(scratch_.skirtUVs), static_cast<const void*>(scratch_.seaPositions),
                           static_cast<const void*>(scratch_.contourPositions)})
    EXPECT_NE(list, nullptr);
  EXPECT_EQ(scratch_.outlinePositions, nullptr);
  EXPECT_NE(world().logText().find("Generating newVertCount 32768 newSeaVertCount 32768 newSkirtVertCount 32768"),
            std::string::npos);
}

TEST_F(LandscapeChunkLists, ACopyGrowsTheArraysOnlyWhenAListOutgrowsThem) {
  testsupport::FillLand(480, 480, 80, 80, 25);
  testsupport::FillLand(520, 520, 4, 4, 27);
  LandscapeChunk chunk{};
  chunk.Init(512, 512);
  regen(512, 512);  // walls and skirt, no sea
  ASSERT_TRUE(chunk.CopyFrom(scratch_));
  EXPECT_TRUE(sameLists(chunk, scratch_));
  EXPECT_EQ(chunk.seaPositions, nullptr);
  EXPECT_EQ(chunk.x, 512);
  const float* land = chunk.landPositions;

  // A flat neighbour fits in the arrays it has: they stay, only the counts change.
  regen(496, 496);
  ASSERT_LT(scratch_.newVertCount, chunk.newVertCount);
  ASSERT_TRUE(chunk.CopyFrom(scratch_));
  EXPECT_EQ(chunk.landPositions, land);
  EXPECT_TRUE(sameLists(chunk, scratch_));

  // The counts, not the arrays' sizes, decide: the next larger chunk reallocates, and the
  // outline goes with the old arrays.
  ASSERT_TRUE(chunk.ReplaceElasticOutline(scratch_.landPositions, 6));
  EXPECT_EQ(chunk.outlineVertCount, 6);
  regen(512, 512);
  ASSERT_TRUE(chunk.CopyFrom(scratch_));
  EXPECT_TRUE(sameLists(chunk, scratch_));
  EXPECT_EQ(chunk.outlinePositions, nullptr);
  EXPECT_EQ(chunk.outlineVertCount, 0);

  ASSERT_TRUE(chunk.ReplaceElasticOutline(scratch_.landPositions, 3));
  EXPECT_EQ(std::memcmp(chunk.outlinePositions, scratch_.landPositions, 36), 0);
  ASSERT_TRUE(chunk.ReplaceElasticOutline(nullptr, 0));
  EXPECT_EQ(chunk.outlinePositions, nullptr);
  chunk.Free();
  EXPECT_EQ(chunk.landPositions, nullptr);
  EXPECT_EQ(chunk.newVertCount + chunk.newSkirtVertCount + chunk.newSeaVertCount + chunk.contourVertCount, 0);
}

}  // namespace
