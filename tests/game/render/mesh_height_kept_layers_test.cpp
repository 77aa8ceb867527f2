// The meshed ground height keeps the cells' top triangles between calls. These tests compare it
// with building every layer afresh, the way the height was always worked out, on rough land,
// after the land changes under a kept layer, with the smoothing switched, left of the map's first
// column and over a voxel block (whose reads trace and must keep doing so).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/landscape_queries.h"
#include "frame/world.h"
#include "render/landscape_heights.h"
#include "render/mesh_case_tables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/land_adjust.h"
#include "terrain/voxel_map.h"

namespace {

// Every layer from the highest corner down, built afresh, until a top triangle covers the point.
int32_t freshMeshHeight(float x, float y) {
  if (!(x > -1.0f && y > -1.0f && x < 1022.0f && y < 1022.0f)) return 0;
  const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
  const float h[4] = {GetVoxelHeight(ix, iy), GetVoxelHeight(ix + 1, iy), GetVoxelHeight(ix, iy + 1),
                      GetVoxelHeight(ix + 1, iy + 1)};
  const auto lo = static_cast<int32_t>(std::min({h[0], h[1], h[2], h[3]}));
  const auto hi = static_cast<int32_t>(std::max({h[0], h[1], h[2], h[3]}));
  const float point[2] = {x, y};
  CellMesh mesh;
  for (int32_t layer = hi; layer >= lo; --layer) {
    BuildCellMesh(point, ix, iy, layer, &mesh);
    if (PointInTriangles(mesh.top, mesh.topCount, x, y)) return layer;
  }
  return 0;
}

class KeptMeshLayers : public testsupport::GameTest {
 protected:
  static constexpr int32_t kX0 = 40, kY0 = 60, kSide = 48;

  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(BuildMeshCaseTables());
    PauseTerrainStreaming();
    // Rough land: terraces one to four layers apart, single raised columns and pits, from a fixed
    // generator so a failure repeats.
    uint32_t s = 12345;
    for (int32_t y = kY0 - 2; y < kY0 + kSide + 2; ++y)
      for (int32_t x = kX0 - 2; x < kX0 + kSide + 2; ++x) {
        s = s * 1103515245u + 12345u;
        const int32_t base = 20 + (x / 6 + y / 9) % 4;
        const uint32_t r = (s >> 16) % 16;
        testsupport::FillLand(x, y, 1, 1, r == 0 ? base + 3 : r == 1 ? base - 2 : base);
      }
  }
  void TearDown() override { LogClose(); }

  // Points across each cell of the region, edges and corners included.
  static std::vector<std::pair<float, float>> points() {
    static const float kAt[] = {0.0f, 0.03f, 0.25f, 0.4999f, 0.5f, 0.73f, 0.97f, 0.99999f};
    std::vector<std::pair<float, float>> out;
    for (int32_t cy = kY0; cy < kY0 + kSide; cy += 3)
      for (int32_t cx = kX0; cx < kX0 + kSide; cx += 2)
        for (float fx : kAt)
          for (float fy : kAt) out.emplace_back(static_cast<float>(cx) + fx, static_cast<float>(cy) + fy);
    return out;
  }
  // The kept answers (asked twice, so the second asks of kept layers) against fresh builds.
  static int mismatches(const char* stage) {
    int bad = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& [x, y] : points()) {
        const int32_t want = freshMeshHeight(x, y), got = GetMeshHeightInt(x, y);
        if (got != want && ++bad <= 5) ADD_FAILURE() << stage << " pass " << pass << " at " << x << "," << y;
      }
    return bad;
  }
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(KeptMeshLayers, AnswerAsFreshBuildsOnRoughLandAndAfterItChanges) {
  EXPECT_EQ(mismatches("rough land"), 0);
  // Sculpts, network changes and streamed columns all reach kept cells and their neighbours (a
  // cell's build reads a column beyond each corner).
  ASSERT_TRUE(SetVoxelHeight(kX0 + 10, kY0 + 10, 30));
  ASSERT_TRUE(ApplyRemoteColumnHeight(kX0 + 21, kY0 + 7, 15));
  ASSERT_TRUE(SetStreamedColumnHeight(kX0 + 30, kY0 + 33, 26));
  for (int32_t x = kX0 + 5; x < kX0 + 9; ++x) ASSERT_TRUE(SetColumnHeight(x, kY0 + 20, 25));
  EXPECT_EQ(mismatches("after writes"), 0);
  EXPECT_EQ(GetMeshHeightInt(kX0 + 10.5f, kY0 + 10.5f), freshMeshHeight(kX0 + 10.5f, kY0 + 10.5f));

  const float smoothing = SMOOTHING_ON;
  SMOOTHING_ON = 0.0f;
  EXPECT_EQ(mismatches("smoothing off"), 0);
  SMOOTHING_ON = smoothing;
  EXPECT_EQ(mismatches("smoothing back on"), 0);
}

TEST_F(KeptMeshLayers, AnswerAsFreshBuildsLeftOfTheFirstColumnAndAfterAReset) {
  testsupport::FillLand(0, 0, 8, 8, 22);
  testsupport::FillLand(0, 2, 1, 3, 25);
  for (float y : {0.2f, 2.5f, 3.9f}) {
    for (float x : {-0.9f, -0.5f, -0.01f, 0.0f, 0.5f}) {
      EXPECT_EQ(GetMeshHeightInt(x, y), freshMeshHeight(x, y)) << x << "," << y;
      EXPECT_EQ(GetMeshHeightInt(x, y), freshMeshHeight(x, y)) << x << "," << y << " asked again";
    }
  }
  // Released blocks read 0 while streaming is paused: nothing kept may outlive them.
  const int32_t before = GetMeshHeightInt(kX0 + 3.5f, kY0 + 3.5f);
  EXPECT_GT(before, 0);
  ResetVoxelMap();
  EXPECT_EQ(GetMeshHeightInt(kX0 + 3.5f, kY0 + 3.5f), freshMeshHeight(kX0 + 3.5f, kY0 + 3.5f));
  EXPECT_EQ(GetMeshHeightInt(kX0 + 3.5f, kY0 + 3.5f), 0);
}

// Each ask builds the heights from the block as a fresh build does; the reads leave no trace in the
// log outside developer mode.
TEST_F(KeptMeshLayers, AVoxelBlockIsBuiltOnEveryAskWithoutATrace) {
  VoxelBlock block{};
  for (uint64_t& mask : block.masks) mask = (uint64_t{1} << 24) - 1;
  ASSERT_TRUE(RestoreVoxelBlock((320 / 16) * 64 + 320 / 16, block));
  const int32_t want = freshMeshHeight(326.5f, 326.5f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetMeshHeightInt(326.5f, 326.5f), want);
  EXPECT_EQ(logLines("x and y"), 0);
}

}  // namespace
