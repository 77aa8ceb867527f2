// The marching-squares case tables: built once to their full sizes; for every case the top faces
// cover exactly the solid part of the cell (with crossings at the edge middles) and run
// counter-clockwise, every boundary segment has one wall (two triangles) and one skirt quad, and
// the segment's points carry the normals of their edges in the walls.
#include "render/mesh_case_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_world.h"

namespace {

class MeshCaseTables : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(BuildMeshCaseTables()); }
};

// Offsets with every crossing at its edge's middle.
constexpr float kP[7] = {0.0f, -0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};

float signedArea(const MeshLandEntry* t) {
  const float ax = kP[t[0].xs], ay = kP[t[0].ys];
  const float bx = kP[t[1].xs], by = kP[t[1].ys];
  const float cx = kP[t[2].xs], cy = kP[t[2].ys];
  return 0.5f * ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay));
}

int solidCorners(int meshCase) {
  return (meshCase & 1) + (meshCase >> 1 & 1) + (meshCase >> 2 & 1) + (meshCase >> 3 & 1);
}

// Area of the solid part of a cell with midpoint crossings: a corner is a triangle of 1/8, two
// neighbours a half, the two saddles join their corners through a band (3/4), three corners 7/8.
float solidArea(int meshCase) {
  switch (solidCorners(meshCase)) {
    case 0: return 0.0f;
    case 1: return 0.125f;
    case 2: return meshCase == 6 || meshCase == 9 ? 0.75f : 0.5f;
    case 3: return 0.875f;
    default: return 1.0f;
  }
}

TEST_F(MeshCaseTables, AreBuiltOnceToTheirFullSizes) {
  EXPECT_EQ(MeshLandTableSize(), MESH_LAND_ENTRIES);
  EXPECT_EQ(MeshSkirtTableSize(), MESH_SKIRT_ENTRIES);
  EXPECT_EQ(MeshSegmentTableSize(), MESH_SEGMENT_ENTRIES);
  // A second build would append everything again: it is refused and nothing changes.
  EXPECT_FALSE(BuildMeshCaseTables());
  EXPECT_EQ(MeshLandTableSize(), MESH_LAND_ENTRIES);
  EXPECT_EQ(GetMeshLandCase(16).count, 0);
  EXPECT_EQ(GetMeshSkirtCase(-1).count, 0);
}

TEST_F(MeshCaseTables, CaseFifteenIsTheWholeCellAndCaseZeroNothing) {
  const MeshCaseList<MeshLandEntry> full = GetMeshLandCase(15);
  ASSERT_EQ(full.count, 6);
  float area = 0;
  for (int t = 0; t < 6; t += 3) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(full.entries[t + k].zs, 0);
      EXPECT_EQ(full.entries[t + k].normal, MESH_EDGE_UP);
    }
    area += signedArea(&full.entries[t]);
  }
  EXPECT_FLOAT_EQ(area, 1.0f);
  EXPECT_EQ(GetMeshSkirtCase(15).count, 0);
  EXPECT_EQ(GetMeshSegmentCase(15).count, 0);
  EXPECT_EQ(GetMeshLandCase(0).count, 0);
  EXPECT_EQ(GetMeshSkirtCase(0).count, 0);
  EXPECT_EQ(GetMeshSegmentCase(0).count, 0);
}

TEST_F(MeshCaseTables, EveryCaseHasItsTopWallsSkirtAndSegmentsInAgreement) {
  for (int c = 1; c < MESH_CASE_COUNT - 1; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const MeshCaseList<MeshLandEntry> land = GetMeshLandCase(c);
    const MeshCaseList<MeshSkirtEntry> skirt = GetMeshSkirtCase(c);
    const MeshCaseList<MeshSegmentEntry> segments = GetMeshSegmentCase(c);
    ASSERT_EQ(land.count % 3, 0);
    ASSERT_EQ(skirt.count % 4, 0);
    ASSERT_EQ(segments.count % 2, 0);
    const int segmentCount = segments.count / 2;
    EXPECT_EQ(skirt.count / 4, segmentCount);

    float topArea = 0;
    int wallTriangles = 0;
    for (int t = 0; t < land.count; t += 3) {
      const MeshLandEntry* tri = &land.entries[t];
      const bool top = tri[0].zs == 0 && tri[1].zs == 0 && tri[2].zs == 0;
      if (top) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(tri[k].normal, MESH_EDGE_UP);
        EXPECT_GT(signedArea(tri), 0.0f) << "top triangle " << t / 3 << " runs clockwise";
        topArea += signedArea(tri);
      } else {
        ++wallTriangles;
        for (int k = 0; k < 3; ++k) EXPECT_NE(tri[k].normal, MESH_EDGE_UP);
      }
    }
    EXPECT_FLOAT_EQ(topArea, solidArea(c));
    EXPECT_EQ(wallTriangles, 2 * segmentCount);

    for (int s = 0; s < segments.count; ++s) {
      const MeshSegmentEntry& end = segments.entries[s];
      int top = 0, bottom = 0;
      for (int e = 0; e < land.count; ++e) {
        const MeshLandEntry& v = land.entries[e];
        if (v.xs != end.xs || v.ys != end.ys || v.normal == MESH_EDGE_UP) continue;
        EXPECT_EQ(v.normal, end.edge) << "segment end " << s;
        (v.zs == 0 ? top : bottom) += 1;
      }
      EXPECT_GT(top, 0) << "segment end " << s << " has no wall top";
      EXPECT_GT(bottom, 0) << "segment end " << s << " has no wall foot";
    }
    // Each skirt quad runs along one segment: its two fixed points are the segment's ends and the
    // two others move along the direction of their own edge.
    for (int q = 0; q < skirt.count; q += 4) {
      std::vector<std::pair<int, int>> fixed;
      for (int k = 0; k < 4; ++k) {
        const MeshSkirtEntry& p = skirt.entries[q + k];
        if (p.nx == 0) {
          EXPECT_EQ(p.ny, 0);
          fixed.emplace_back(p.xs, p.ys);
          continue;
        }
        EXPECT_EQ(p.nx, p.ny);
        bool onItsEdge = false;
        for (int s = 0; s < segments.count; ++s)
          onItsEdge |= segments.entries[s].xs == p.xs && segments.entries[s].ys == p.ys && segments.entries[s].edge == p.nx;
        EXPECT_TRUE(onItsEdge) << "skirt point " << q + k;
      }
      ASSERT_EQ(fixed.size(), 2u);
      bool matches = false;
      for (int s = 0; s < segments.count; s += 2) {
        const std::pair<int, int> a{segments.entries[s].xs, segments.entries[s].ys};
        const std::pair<int, int> b{segments.entries[s + 1].xs, segments.entries[s + 1].ys};
        matches |= (fixed[0] == a && fixed[1] == b) || (fixed[0] == b && fixed[1] == a);
      }
      EXPECT_TRUE(matches) << "skirt quad " << q / 4;
    }
  }
}

TEST_F(MeshCaseTables, AReadBeforeTheBuildIsEmpty) {
  GameResetAll();
  EXPECT_FALSE(MeshCaseTablesBuilt());
  EXPECT_EQ(GetMeshLandCase(15).count, 0);
  EXPECT_EQ(MeshLandTableSize(), 0);
  EXPECT_TRUE(BuildMeshCaseTables());
}

}  // namespace
