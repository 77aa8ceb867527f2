// The landscape mesher on synthetic land: flat chunks give one level of top triangles a cell, a
// raised column gives corner cases with one-layer walls, skirts and edge normals that point
// downhill, smoothing moves the crossings off the edge middles, the post effect follows the data
// layers without touching geometry, land off the map reads as height 0, and a chunk that would
// overflow a list is finished with what fits after one fatal-assertion line.
#include "render/landscape_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/world.h"
#include "render/landscape_mesh_internal.h"
#include "render/mesh_case_tables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/land_adjust.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

namespace {

constexpr int32_t kX = 512, kY = 512;  // the chunk most tests mesh
constexpr float kLayer = 0.3f;

class LandscapeMesh : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(BuildMeshCaseTables());
    ASSERT_TRUE(MakeScratchChunk(&scratch_));
    PauseTerrainStreaming();  // blocks never written read as height 0
  }
  void TearDown() override {
    scratch_.Free();
    LogClose();
  }

  // Land at the height over the chunk at (kX, kY) and the columns its grids read around it.
  static void flat(int32_t height) { testsupport::FillLand(kX - 8, kY - 8, 32, 32, height); }

  int32_t regen(int32_t x = kX, int32_t y = kY) {
    scratch_.x = x;
    scratch_.y = y;
    return GenerateFullRegen(&scratch_);
  }

  const float* pos(int32_t v) const { return &scratch_.landPositions[v * 3]; }
  const float* normal(int32_t v) const { return &scratch_.landNormals[v * 3]; }
  const float* shadingA(int32_t v) const { return &scratch_.landShadingA[v * 3]; }

  // Land triangles whose centre lies in cell (cx, cy).
  std::vector<int32_t> trianglesIn(int32_t cx, int32_t cy) const {
    std::vector<int32_t> found;
    for (int32_t t = 0; t < scratch_.newVertCount; t += 3) {
      const float x = (pos(t)[0] + pos(t + 1)[0] + pos(t + 2)[0]) / 3;
      const float y = (pos(t)[1] + pos(t + 1)[1] + pos(t + 2)[1]) / 3;
      if (x > cx && x < cx + 1 && y > cy && y < cy + 1) found.push_back(t);
    }
    return found;
  }
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  int consoleLines(const std::string& text) {
    return static_cast<int>(std::count_if(world().debugLines().begin(), world().debugLines().end(),
                                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  LandscapeChunk scratch_{};
};

TEST_F(LandscapeMesh, AFlatChunkIsOneLevelOfTopTrianglesACell) {
  for (int32_t h : {10, 19, 20, 40}) {
    SCOPED_TRACE("height " + std::to_string(h));
    flat(h);
    G->landLevelColours.base[h] = 0x80336699u;
    EXPECT_EQ(regen(), 0);
    ASSERT_EQ(scratch_.newVertCount, 256 * 6);
    for (int32_t v = 0; v < scratch_.newVertCount; ++v) {
      ASSERT_FLOAT_EQ(pos(v)[2], h * kLayer);
      ASSERT_EQ(normal(v)[0], 0.0f);
      ASSERT_EQ(normal(v)[1], 0.0f);
      ASSERT_EQ(normal(v)[2], 1.0f);
      ASSERT_EQ(scratch_.landColours[v] & 0xFFFFFFu, 0x336699u);
      // No blight or beauty: no edge distances, the neutral shade.
      ASSERT_EQ(shadingA(v)[0], 0.0f);
      ASSERT_EQ(shadingA(v)[1], 256.5f);
    }
    EXPECT_EQ(scratch_.newSkirtVertCount, 0);
    EXPECT_EQ(scratch_.contourVertCount, 256 * 6);
    EXPECT_EQ(scratch_.newSeaVertCount, h < 20 ? 256 * 6 : 0);
    for (int32_t v = 0; v < scratch_.newSeaVertCount; ++v) ASSERT_EQ(scratch_.seaPositions[v * 3 + 2], LANDSCAPE_SEA_HEIGHT);
    // The contour surface lies on the land, never under the sea.
    for (int32_t v = 0; v < scratch_.contourVertCount; ++v)
      ASSERT_FLOAT_EQ(scratch_.contourPositions[v * 3 + 2], std::max(h * kLayer, LANDSCAPE_SEA_HEIGHT));
  }
}

TEST_F(LandscapeMesh, ARaisedColumnGivesCornerCasesWithOneLayerWallsAndASkirt) {
  for (float depth : {1.0f, 2.0f}) {
    SCOPED_TRACE("shadow depth " + std::to_string(depth));
    TerrainShadowDepth = depth;
    flat(20);
    testsupport::FillLand(520, 520, 1, 1, 21);
    regen();
    EXPECT_EQ(scratch_.newVertCount, 256 * 6 + 4 * (3 + 6));
    ASSERT_EQ(scratch_.newSkirtVertCount, 4 * 6);
    // The four cells around the column each hold level 20 whole, the column's corner at 21 and a
    // wall from 21 down to 20 whose normals lie flat and point away from the column.
    for (auto [cx, cy] : {std::pair{519, 519}, {520, 519}, {519, 520}, {520, 520}}) {
      SCOPED_TRACE("cell " + std::to_string(cx) + "," + std::to_string(cy));
      int walls = 0, raisedTops = 0;
      for (int32_t t : trianglesIn(cx, cy)) {
        const bool top = normal(t)[2] == 1.0f && normal(t + 1)[2] == 1.0f && normal(t + 2)[2] == 1.0f;
        if (top) {
          raisedTops += pos(t)[2] == 21 * kLayer;
          continue;
        }
        ++walls;
        for (int32_t v = t; v < t + 3; ++v) {
          EXPECT_TRUE(pos(v)[2] == 21 * kLayer || pos(v)[2] == 21 * kLayer - kLayer);
          EXPECT_EQ(normal(v)[2], 0.0f);
          EXPECT_NEAR(std::hypot(normal(v)[0], normal(v)[1]), 1.0f, 1e-5f);
          EXPECT_GT(normal(v)[0] * (pos(v)[0] - 520) + normal(v)[1] * (pos(v)[1] - 520), 0.0f);
        }
      }
      EXPECT_EQ(raisedTops, 1);
      EXPECT_EQ(walls, 2);
    }
    // The skirt lies at the foot of the wall; each quad's moved points sit the skirt width from the
    // points at the wall's foot.
    const float width = 0.15f * depth;
    for (int32_t q = 0; q < scratch_.newSkirtVertCount; q += 6) {
      const float* s = &scratch_.skirtPositions[q * 3];
      for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s[k * 3 + 2], 21 * kLayer - kLayer + 0.001f);
      // Triangles (P0, P1, P2) and (P0, P2, P3): P0 and P3 at the wall, P1 and P2 moved out.
      const float* p0 = &s[0];
      const float* p1 = &s[3];
      const float* p2 = &s[6];
      const float* p3 = &s[15];
      EXPECT_NEAR(std::hypot(p1[0] - p0[0], p1[1] - p0[1]), width, 1e-4f);
      EXPECT_NEAR(std::hypot(p2[0] - p3[0], p2[1] - p3[1]), width, 1e-4f);
    }
  }
}

TEST_F(LandscapeMesh, CornersThatDifferByNLayersGiveNPlusOneLevels) {
  for (int32_t n : {1, 2, 3, 5}) {
    SCOPED_TRACE("n " + std::to_string(n));
    flat(20);
    testsupport::FillLand(520, 520, 1, 1, 20 + n);
    regen();
    std::set<float> tops;
    int walls = 0;
    for (int32_t t : trianglesIn(520, 520)) {
      if (normal(t)[2] == 1.0f)
        tops.insert(pos(t)[2]);
      else
        ++walls;
    }
    EXPECT_EQ(tops.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(walls, 2 * n);  // each level above the lowest has its own one-layer wall
  }
}

TEST_F(LandscapeMesh, SmoothingMovesTheCrossingsOffTheEdgeMiddles) {
  flat(20);
  testsupport::FillLand(520, 520, 2, 1, 21);
  const auto offMiddle = [&] {
    int n = 0;
    for (int32_t v = 0; v < scratch_.newVertCount; ++v) {
      const float fx = pos(v)[0] - std::floor(pos(v)[0]), fy = pos(v)[1] - std::floor(pos(v)[1]);
      n += (fx != 0.0f && fx != 0.5f) || (fy != 0.0f && fy != 0.5f);
    }
    return n;
  };
  regen();
  EXPECT_GT(offMiddle(), 0);
  SMOOTHING_ON = 0;
  regen();
  EXPECT_EQ(offMiddle(), 0);
  // Four cells with one raised corner (a triangle and a wall), two with two (a top and a wall quad).
  EXPECT_EQ(scratch_.newVertCount, 256 * 6 + 4 * (3 + 6) + 2 * (6 + 6));
}

TEST(LandscapeFill, SmoothingNeverMovesAValueAcrossTheThreshold) {
  struct Case {
    float own, smoothed, held;
  };
  for (const Case& c : {Case{0.5f, 0.3f, 0.6f}, Case{0.5f, 0.7f, 0.7f}, Case{1.0f, 0.55f, 0.6f}, Case{1.0f, 0.9f, 0.9f},
                        Case{0.49f, 0.45f, 0.4f}, Case{0.0f, 0.1f, 0.1f}, Case{0.0f, 0.7f, 0.4f}}) {
    EXPECT_EQ(landscape::HoldFill(c.own, c.smoothed), c.held) << c.own << " smoothed to " << c.smoothed;
  }
}

TEST_F(LandscapeMesh, EdgeDistancesNeedBlightOrBeautyAndStopAtTheWater) {
  // Flat land at 19 with blight: the flag is set, but tops at 5.7 carry no distance.
  flat(19);
  DataChunkSet(LAYER_BLIGHT, kX + 3, kY + 3, 0.5f);
  EXPECT_EQ(regen(), 1);
  for (int32_t v = 0; v < scratch_.newVertCount; ++v) ASSERT_EQ(shadingA(v)[0], 0.0f);

  // A plateau at 25 on land at 22: the plateau's corners measure the way to its edge; the ground
  // around has no edge at its own level (cut by nothing) and gets the cap.
  flat(22);
  testsupport::FillLand(516, 516, 8, 8, 25);
  EXPECT_EQ(regen(), 1);
  int plateau = 0, ground = 0;
  for (int32_t v = 0; v < scratch_.newVertCount; ++v) {
    const float* p = pos(v);
    const float a0 = shadingA(v)[0];
    const bool corner = p[0] == std::floor(p[0]) && p[1] == std::floor(p[1]);
    if (!corner || normal(v)[2] != 1.0f) {
      ASSERT_EQ(a0, 0.0f);
      continue;
    }
    if (p[2] == 25 * kLayer) {
      ++plateau;
      // From its border (516 or 523) at most about a cell, from its middle about four.
      const float inside = std::min({p[0] - 516, 523 - p[0], p[1] - 516, 523 - p[1]});
      EXPECT_LE(a0, inside + 1.0f) << p[0] << "," << p[1];
      EXPECT_GE(a0, inside) << p[0] << "," << p[1];
    } else if (p[2] == 22 * kLayer) {
      ++ground;
      EXPECT_EQ(a0, LANDSCAPE_EDGE_DISTANCE_MAX);
    }
  }
  EXPECT_GT(plateau, 0);
  EXPECT_GT(ground, 0);
}

// On rough land every terrace-top corner measures the way to the nearest edge point of its own
// layer, as a search of all of them finds it.
TEST_F(LandscapeMesh, EdgeDistancesAreTheNearestEdgeOfTheLayer) {
  testsupport::QuietSeams quiet;
  for (int32_t y = kY - 8; y < kY + 24; ++y)
    for (int32_t x = kX - 8; x < kX + 24; ++x) SetStreamedColumnHeight(x, y, 20 + (x * 7 + y * 13) % 11 / 3);
  DataChunkSet(LAYER_BEAUTY, kX, kY, 0.5f);
  ASSERT_EQ(regen(), 1);
  const auto onCorner = [](float v) { return v - std::floor(v) <= 0.01f || v - std::floor(v) >= 0.99f; };
  const auto layerOf = [](float z) { return static_cast<int>(std::floor(z / kLayer + 0.001f)); };
  std::vector<std::vector<std::pair<float, float>>> edges(64);
  for (int32_t v = 0; v < scratch_.newVertCount; ++v)
    if (normal(v)[2] > 0.9f && (!onCorner(pos(v)[0]) || !onCorner(pos(v)[1])))
      edges[layerOf(pos(v)[2])].emplace_back(pos(v)[0], pos(v)[1]);
  int measured = 0;
  for (int32_t v = 0; v < scratch_.newVertCount; ++v) {
    const float* p = pos(v);
    if (!(p[2] > LANDSCAPE_EDGE_DISTANCE_FLOOR) || normal(v)[2] <= 0.9f || !onCorner(p[0]) || !onCorner(p[1])) continue;
    float best = LANDSCAPE_EDGE_DISTANCE_MAX * LANDSCAPE_EDGE_DISTANCE_MAX;
    for (auto [ex, ey] : edges[layerOf(p[2])]) best = std::min(best, (ex - p[0]) * (ex - p[0]) + (ey - p[1]) * (ey - p[1]));
    ASSERT_EQ(shadingA(v)[0], std::sqrt(best)) << p[0] << "," << p[1] << "," << p[2];
    measured += best < 100.0f;
  }
  EXPECT_GT(measured, 200);
}

TEST_F(LandscapeMesh, ThePostEffectFollowsTheLayersAndLeavesTheGeometry) {
  flat(20);
  testsupport::FillLand(520, 520, 3, 3, 21);
  regen();
  LandscapeChunk mesh{};
  mesh.Init(kX, kY);
  ASSERT_TRUE(mesh.CopyFrom(scratch_));

  // Blight on one column, beauty on another, influence and gems over the chunk.
  DataChunkSet(LAYER_BLIGHT, 514, 514, 1.0f);
  DataChunkSet(LAYER_BEAUTY, 525, 525, 0.5f);
  DataChunkFillRect(LAYER_INFLUENCE, kX, kY, 17, 17, 0.5f);
  DataChunkFillRect(LAYER_GEMS, kX, kY, 17, 17, 0.5f);
  for (int32_t y = kY; y <= kY + 16; ++y)
    for (int32_t x = kX; x <= kX + 16; ++x) SetVoxelLayerValue(VOXEL_GEM, x, y, 21);
  GenerateSkipVerts(&mesh);

  ASSERT_EQ(mesh.newVertCount, scratch_.newVertCount);
  EXPECT_EQ(std::memcmp(mesh.landPositions, scratch_.landPositions, 12u * mesh.newVertCount), 0);
  EXPECT_EQ(std::memcmp(mesh.landNormals, scratch_.landNormals, 12u * mesh.newVertCount), 0);
  EXPECT_EQ(std::memcmp(mesh.landShadingB, scratch_.landShadingB, 12u * mesh.newVertCount), 0);
  EXPECT_EQ(std::memcmp(mesh.skirtPositions, scratch_.skirtPositions, 12u * mesh.newSkirtVertCount), 0);
  bool sawBlight = false, sawBeauty = false;
  for (int32_t v = 0; v < mesh.newVertCount; ++v) {
    const float* p = &mesh.landPositions[v * 3];
    const float* a = &mesh.landShadingA[v * 3];
    const int32_t px = static_cast<int32_t>(p[0]), py = static_cast<int32_t>(p[1]);
    if (px == 514 && py == 514) {
      sawBlight = true;
      EXPECT_FLOAT_EQ(a[1], 256.001f);
    } else if (px == 525 && py == 525) {
      sawBeauty = true;
      EXPECT_FLOAT_EQ(a[1], 256.75f);
    } else {
      EXPECT_FLOAT_EQ(a[1], 256.5f);
    }
    EXPECT_FLOAT_EQ(a[2], std::floor(scratch_.landShadingA[v * 3 + 2]) + 0.25f);
    // The gem overlay shows on the layers from two below the gems' layer up to it.
    const int32_t layer = static_cast<int32_t>(std::floor(p[2] / kLayer + 0.001f));
    const uint32_t alpha = mesh.landColours[v] >> 24;
    EXPECT_EQ(alpha, layer >= 19 && layer <= 21 ? 63u : 0u) << "z " << p[2];
    EXPECT_EQ(mesh.landColours[v] & 0xFFFFFFu, scratch_.landColours[v] & 0xFFFFFFu);
  }
  EXPECT_TRUE(sawBlight);
  EXPECT_TRUE(sawBeauty);
  for (int32_t v = 0; v < mesh.newSkirtVertCount; ++v) EXPECT_EQ(mesh.skirtUVs[v * 2], LANDSCAPE_SKIRT_U);
  mesh.Free();
}

// A height like 30 layers (9.0) divided by 0.3 comes out just below 30 in floats; the overlay
// still takes the top at layer 30.
TEST_F(LandscapeMesh, TheOverlayTakesATopAtItsOwnLayer) {
  struct Case {
    int32_t height, gemLayer;
    bool shown;
  };
  for (const Case& c : {Case{30, 32, true}, Case{30, 30, true}, Case{30, 29, false}, Case{30, 33, false},
                        Case{15, 17, true}, Case{15, 14, false}, Case{60, 62, true}}) {
    SCOPED_TRACE(std::to_string(c.height) + " under gems at " + std::to_string(c.gemLayer));
    flat(c.height);
    DataChunkFillRect(LAYER_GEMS, kX, kY, 17, 17, 1.0f);
    for (int32_t y = kY; y <= kY + 16; ++y)
      for (int32_t x = kX; x <= kX + 16; ++x) SetVoxelLayerValue(VOXEL_GEM, x, y, static_cast<uint8_t>(c.gemLayer));
    regen();
    for (int32_t v = 0; v < scratch_.newVertCount; ++v)
      ASSERT_EQ(scratch_.landColours[v] >> 24, c.shown ? 127u : 0u);
  }
}

TEST_F(LandscapeMesh, ChunksOffTheMapAreEmptyAndColumnsOffItReadAsHeightZero) {
  testsupport::FillLand(960, 480, 64, 64, 30);
  for (auto [x, y] : {std::pair{1024, 512}, {1040, 512}, {512, 1056}, {-16, 512}, {2147483647, 0}}) {
    regen(x, y);
    EXPECT_EQ(scratch_.newVertCount, 0);
    EXPECT_EQ(scratch_.newSkirtVertCount, 0);
    EXPECT_EQ(scratch_.newSeaVertCount, 0);
    EXPECT_EQ(scratch_.contourVertCount, 0);
  }
  // The last cells of the map end at column 1024, off the map: the land there walls down to 0.
  regen(1008, 512);
  float lowest = 100;
  int seaCells = 0;
  for (int32_t v = 0; v < scratch_.newVertCount; ++v) {
    lowest = std::min(lowest, pos(v)[2]);
    if (pos(v)[0] < 1023) {
      ASSERT_GE(pos(v)[2], 29 * kLayer);
    }
  }
  EXPECT_EQ(lowest, 0.0f);
  for (int32_t v = 0; v < scratch_.newSeaVertCount; v += 6) seaCells += scratch_.seaPositions[v * 3] == 1023.0f;
  EXPECT_EQ(seaCells, 16);
  EXPECT_EQ(scratch_.newSeaVertCount, 16 * 6);
}

// A voxel block can hold a column with a gap (solid at 22, empty at 21): at layer 21 that corner
// counts by its top layer while its fill is empty, and the crossing worked out from two fills on
// the same side of 0.5 would lie cells away. It is kept on its edge, so no triangle leaves its cell.
TEST_F(LandscapeMesh, ACrossingStaysOnItsEdgeOverAColumnWithAGap) {
  VoxelBlock block{};
  for (uint64_t& mask : block.masks) mask = (uint64_t{1} << 20) - 1;
  block.masks[8 * 16 + 8] |= uint64_t{1} << 21;  // (520, 520): layers 1..20 and 22
  block.masks[8 * 16 + 10] |= uint64_t{1} << 20;  // (522, 520): up to 21
  ASSERT_TRUE(RestoreVoxelBlock((kY / 16) * 64 + kX / 16, block));
  flat(20);
  regen();
  ASSERT_GT(scratch_.newVertCount, 256 * 6);
  for (int32_t t = 0; t < scratch_.newVertCount; t += 3) {
    const float* a = pos(t);
    const float* b = pos(t + 1);
    const float* c = pos(t + 2);
    ASSERT_LE(std::max({a[0], b[0], c[0]}) - std::min({a[0], b[0], c[0]}), 1.0f) << "triangle at " << a[0] << "," << a[1];
    ASSERT_LE(std::max({a[1], b[1], c[1]}) - std::min({a[1], b[1], c[1]}), 1.0f) << "triangle at " << a[0] << "," << a[1];
  }
}

// Rough land under blight, beauty and a moving sculpt, for a few seeds: every value written is a
// number, every triangle stays inside one cell of the chunk, every normal has length 1 (walls lie
// flat) and the contour surface covers each cell once.
TEST_F(LandscapeMesh, RoughLandMeshesIntoCellsWithFiniteValues) {
  testsupport::QuietSeams quiet;
  VertexAdjustmentPatch& patch = gVertexAdjustmentPatches[0];
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    uint32_t state = seed * 2654435761u;
    const auto next = [&state](uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    for (int32_t y = kY - 8; y < kY + 24; ++y)
      for (int32_t x = kX - 8; x < kX + 24; ++x) SetStreamedColumnHeight(x, y, 18 + static_cast<int32_t>(next(6)));
    DataChunkSet(LAYER_BLIGHT, kX + 2, kY + 9, 0.75f);
    DataChunkSet(LAYER_BEAUTY, kX + 11, kY + 4, 0.5f);
    patch.Init(kX + 8, kY + 8, true, 20, 21);
    patch.m_inactive = 0;
    patch.m_layerMask = uint64_t{1} << 21 | uint64_t{1} << 22;
    for (int32_t e = 0; e < 36; ++e) {
      patch.m_originalHeight[e] = 20;
      patch.m_hDiffApplied[e] = patch.m_fracRangeApplied[e] = 0.05f * static_cast<float>(next(20));
    }
    SetAdjustmentPatches(gVertexAdjustmentPatches, VERTEX_PATCH_COUNT);
    regen();
    ASSERT_GT(scratch_.newSkirtVertCount, 0);
    for (int32_t t = 0; t < scratch_.newVertCount; t += 3) {
      float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
      for (int32_t v = t; v < t + 3; ++v) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_TRUE(std::isfinite(pos(v)[k]) && std::isfinite(normal(v)[k]) && std::isfinite(shadingA(v)[k]));
          ASSERT_TRUE(k == 2 || std::isfinite(scratch_.landShadingB[v * 3 + k]));
        }
        ASSERT_NEAR(std::hypot(normal(v)[0], normal(v)[1], normal(v)[2]), 1.0f, 1e-5f);
        for (int k = 0; k < 2; ++k) {
          lo[k] = std::min(lo[k], pos(v)[k]);
          hi[k] = std::max(hi[k], pos(v)[k]);
        }
      }
      const float cellX = std::floor(lo[0] + 1e-4f), cellY = std::floor(lo[1] + 1e-4f);
      ASSERT_LE(hi[0], cellX + 1.0f) << lo[0] << "," << lo[1];
      ASSERT_LE(hi[1], cellY + 1.0f) << lo[0] << "," << lo[1];
      ASSERT_GE(lo[0], kX);
      ASSERT_LE(hi[0], kX + 16);
    }
    for (int32_t v = 0; v < scratch_.newSkirtVertCount * 3; ++v) ASSERT_TRUE(std::isfinite(scratch_.skirtPositions[v]));
    EXPECT_EQ(scratch_.contourVertCount, 256 * 6);
  }
}

TEST_F(LandscapeMesh, AChunkThatOverflowsItsLandListKeepsWhatFitsAndSaysSoOnce) {
  testsupport::QuietSeams quiet;
  for (int32_t y = kY - 8; y < kY + 24; ++y)
    for (int32_t x = kX - 8; x < kX + 24; ++x) SetStreamedColumnHeight(x, y, (x + y) % 2 ? 64 : 0);
  world().clearDebugLines();
  regen();
  EXPECT_LE(scratch_.newVertCount, MAX_VERTICES);
  EXPECT_GT(scratch_.newVertCount, MAX_VERTICES - 24);
  EXPECT_EQ(scratch_.newVertCount % 3, 0);
  EXPECT_EQ(consoleLines("FatalAssert:lLandV < MAX_VERTICES"), 1);
  EXPECT_EQ(consoleLines("FatalAssert:"), 1);
  EXPECT_EQ(logLines("FatalAssert:lLandV < MAX_VERTICES"), 1);
  // The rest of the chunk is complete and the post effect reached every vertex written.
  EXPECT_EQ(scratch_.contourVertCount, 256 * 6);
  EXPECT_EQ(scratch_.newSeaVertCount, 256 * 6);
  for (int32_t v = 0; v < scratch_.newVertCount; ++v) ASSERT_EQ(shadingA(v)[1], 256.5f);
  // A second regeneration reports its own overflow once again.
  regen();
  EXPECT_EQ(consoleLines("FatalAssert:"), 2);
}

}  // namespace
