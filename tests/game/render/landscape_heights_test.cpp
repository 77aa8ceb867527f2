// The landscape's ground queries on synthetic land: the terrace layer under a point follows the
// corner diamonds and the quarter rules, the meshed surface finds the layer of the top triangle
// under a point, a downward ray settles on the ground within its last halved step and gives up on
// a ray that never settles, the focus tests are strict, and the small point and layer queries.
#include "render/landscape_heights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "frame/game_log.h"
#include "frame/picking.h"
#include "frame/svc_render.h"
#include "frame/world.h"
#include "render/mesh_case_tables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/data_chunk.h"
#include "terrain/influence_areas.h"
#include "terrain/land_adjust.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kLayer = 0.3f;

class LandscapeHeights : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(BuildMeshCaseTables());
    PauseTerrainStreaming();  // blocks never written read as height 0
  }
  void TearDown() override { LogClose(); }

  static void column(int32_t x, int32_t y, int32_t h) { testsupport::FillLand(x, y, 1, 1, h); }
  // A cell's four corners: nw (x, y), ne (x + 1, y), sw (x, y + 1), se (x + 1, y + 1).
  static void corners(int32_t x, int32_t y, int32_t nw, int32_t ne, int32_t sw, int32_t se) {
    column(x, y, nw);
    column(x + 1, y, ne);
    column(x, y + 1, sw);
    column(x + 1, y + 1, se);
  }
  int logLines(const std::string& text) {
    const std::string log = world().logText();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

struct LayerCase {
  const char* title;
  int32_t nw, ne, sw, se;
  float fx, fy;  // inside the cell at (100, 100)
  int32_t layer;
};
void PrintTo(const LayerCase& c, std::ostream* out) { *out << c.title; }

class TerraceLayer : public LandscapeHeights, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(TerraceLayer, FollowsTheCornerDiamondsAndTheQuarterRules) {
  const LayerCase& c = GetParam();
  corners(100, 100, c.nw, c.ne, c.sw, c.se);
  const float x = 100.0f + c.fx, y = 100.0f + c.fy;
  EXPECT_EQ(GetLandHeightBilinear(x, y, 0, nullptr, 0, 0), c.layer);
  EXPECT_EQ(GetLandLayer(x, y), c.layer);
  EXPECT_FLOAT_EQ(GetLandHeight(x, y, 0), static_cast<float>(c.layer) * kLayer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerraceLayer,
    ::testing::Values(LayerCase{"FlatCell", 7, 7, 7, 7, 0.3f, 0.8f, 7},
                      // se differs from ne and equals sw: the quarter of se gives se.
                      LayerCase{"CentreOfASlopeGivesTheSouthEast", 3, 3, 5, 5, 0.5f, 0.5f, 5},
                      LayerCase{"NorthWestDiamondWhateverTheOthers", 9, 2, 30, 14, 0.2f, 0.1f, 9},
                      LayerCase{"SouthWestDiamond", 9, 2, 30, 14, 0.1f, 0.8f, 30},
                      LayerCase{"NorthEastDiamond", 9, 2, 30, 14, 0.9f, 0.2f, 2},
                      LayerCase{"SouthEastDiamond", 9, 2, 30, 14, 0.8f, 0.9f, 14},
                      // Quarter of nw, no equal neighbour: nw held between ne and sw.
                      LayerCase{"SaddleQuarterIsHeldByTheOtherDiagonal", 20, 4, 10, 4, 0.3f, 0.35f, 10},
                      LayerCase{"QuarterWithAnEqualNeighbourTakesIt", 6, 6, 2, 9, 0.4f, 0.3f, 6}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(LandscapeHeights, TheMapsLastTwoColumnsAndPointsOffTheMapReadZero) {
  testsupport::FlatLand(25);
  EXPECT_EQ(GetLandHeight(1021.5f, 300.0f, 0), 25 * kLayer);
  EXPECT_EQ(GetLandHeight(1022.5f, 300.0f, 0), 0.0f);
  EXPECT_EQ(GetLandHeight(300.0f, 1022.0f, 0), 0.0f);
  EXPECT_EQ(GetLandHeight(-0.5f, 300.0f, 0), 25 * kLayer) << "truncation keeps -0.5 in column 0";
  EXPECT_EQ(GetLandHeight(-1.0f, 300.0f, 0), 0.0f);
  EXPECT_EQ(GetLandHeight(NAN, 300.0f, 0), 0.0f);
  EXPECT_EQ(GetLandHeight(300.0f, INFINITY, 0), 0.0f);
}

TEST_F(LandscapeHeights, ThePatchesAndTheLogFlagReachTheCorners) {
  corners(200, 200, 10, 10, 10, 10);
  // A sculpt holding (200, 200) at 14: the plain lookup reads it; the plain heights do not.
  VertexAdjustmentPatch& patch = gVertexAdjustmentPatches[0];
  patch.Init(203, 203, true, 10.0f, 14.0f);
  ASSERT_TRUE(patch.VertAdjusted(200, 200, 10.0f, 14.0f, true));
  EXPECT_EQ(GetLandHeightBilinear(200.1f, 200.1f, 0, &patch, LAND_PATCH_PLAIN, 0), 14);
  EXPECT_EQ(GetLandHeightBilinear(200.1f, 200.1f, 0, nullptr, 0, 0), 10);

  corners(300, 300, 3, 8, 8, 3);
  EXPECT_EQ(logLines("nw,ne,sw,se"), 0);
  GetLandHeightBilinear(300.5f, 300.5f, 1, nullptr, 0, 0);
  EXPECT_EQ(logLines("nw,ne,sw,se : 3.000000,8.000000,8.000000,3.000000"), 1);
  GetLandHeightBilinear(200.5f, 200.5f, 1, nullptr, 0, 0);
  EXPECT_EQ(logLines("nw,ne,sw,se"), 1) << "equal corners are not logged";
}

// ---- the meshed surface ----

TEST_F(LandscapeHeights, AFlatCellMeshesAsTwoTopTrianglesAtItsLayer) {
  testsupport::FillLand(90, 90, 20, 20, 12);
  CellMesh mesh;
  const float point[2] = {100.4f, 100.6f};
  ASSERT_TRUE(BuildCellMeshAt(point, 12, &mesh));
  EXPECT_EQ(mesh.layer, 12.0f);
  ASSERT_EQ(mesh.topCount, 6);
  EXPECT_EQ(mesh.wallCount, 0);
  for (int v = 0; v < 6; ++v) {
    EXPECT_FLOAT_EQ(mesh.top[v][2], 12 * kLayer) << v;
    EXPECT_EQ(mesh.top[v][3], 0.0f);
    EXPECT_TRUE(mesh.top[v][0] == 100.0f || mesh.top[v][0] == 101.0f) << mesh.top[v][0];
  }
  BuildCellMeshAt(point, 13, &mesh);
  EXPECT_EQ(mesh.topCount + mesh.wallCount, 0) << "nothing reaches the layer above";
}

TEST_F(LandscapeHeights, AColumnRaisedInFlatLandGivesTopsAndWallsOneLayerHigh) {
  testsupport::FillLand(90, 90, 20, 20, 12);
  column(100, 100, 13);
  CellMesh mesh;
  const float point[2] = {100.5f, 100.5f};
  BuildCellMesh(point, 100, 100, 13, &mesh);
  EXPECT_GT(mesh.topCount, 0);
  EXPECT_GT(mesh.wallCount, 0);
  for (int v = 0; v < mesh.wallCount; ++v)
    EXPECT_TRUE(std::fabs(mesh.wall[v][2] - 13 * kLayer) < 1e-5f || std::fabs(mesh.wall[v][2] - 12 * kLayer) < 1e-5f);
}

TEST_F(LandscapeHeights, TheMeshHeightIsTheLayerOfTheTopTriangleUnderThePoint) {
  testsupport::FillLand(0, 0, 400, 400, 20);
  testsupport::FillLand(200, 0, 200, 400, 23);  // a cliff three layers high from column 200
  EXPECT_EQ(GetMeshHeightInt(150.3f, 150.7f), 20);
  EXPECT_FLOAT_EQ(GetMeshWorldHeight(250.3f, 150.7f), 23 * kLayer);
  // In the cell whose corners straddle the cliff the top triangles of both terraces exist: near
  // the low corners the low terrace, near the high corners the high one.
  EXPECT_EQ(GetMeshHeightInt(199.05f, 150.5f), 20);
  EXPECT_EQ(GetMeshHeightInt(199.95f, 150.5f), 23);
  float surface[4];
  GetSurfacePoint(250.0f, 151.0f, surface);
  EXPECT_FLOAT_EQ(surface[2], 23 * kLayer);
  EXPECT_EQ(surface[3], 0.0f);
}

TEST_F(LandscapeHeights, NoTopTriangleUnderThePointPrintsAndAnswersZero) {
  const float off[2] = {-20.0f, 5.0f};
  EXPECT_EQ(GetMeshHeight(off), 0.0f);
  EXPECT_TRUE(world().saw("Error: Could not find height at pos from Vertices for pos -20.000000 5.000000"));
}

// The saved followers are placed while the save is read, before the streamed terrain has filled
// the map and before the landscape's start-up has built the mesh's case tables. Land that has not
// arrived is no missing triangle: 0, quietly. Land that has arrived is measured with the case
// tables built on first use. Arrived land with no top triangle (the map's floor) still says so.
TEST_F(LandscapeHeights, LandNotYetArrivedAnswersZeroQuietlyAndArrivedLandWithoutATopStillSaysSo) {
  const float away[2] = {300.5f, 300.5f};
  EXPECT_EQ(GetMeshHeight(away), 0.0f);
  // Arrived: streaming found no terrain there, and there is no layer to stand on.
  ResumeTerrainStreaming();
  MarkBlockEmpty(505, 505);
  PauseTerrainStreaming();
  ASSERT_EQ(GetVoxelBlockState((505 >> 4) * VOXEL_BLOCK_GRID_SIDE + (505 >> 4)), BLOCK_EMPTY);
  const float floor[2] = {505.5f, 505.5f};
  EXPECT_EQ(GetMeshHeight(floor), 0.0f);
  EXPECT_FALSE(world().saw("Error: Could not find height at pos from Vertices for pos 300.500000 300.500000"));
  EXPECT_TRUE(world().saw("Error: Could not find height at pos from Vertices for pos 505.500000 505.500000"));
}

class LandscapeHeightsAtStartUp : public LandscapeHeights {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LogOpen(static_cast<uint64_t>(world().utcMs() / 1000)));
    ASSERT_TRUE(WorldCreate());
    PauseTerrainStreaming();
  }
};

TEST_F(LandscapeHeightsAtStartUp, TheFirstQueryBuildsTheCaseTablesTheLandscapeStartUpLaterFindsBuilt) {
  ASSERT_FALSE(MeshCaseTablesBuilt());
  testsupport::FillLand(0, 0, 400, 400, 20);
  EXPECT_EQ(GetMeshHeightInt(150.3f, 150.7f), 20);
  EXPECT_TRUE(MeshCaseTablesBuilt());
  EXPECT_FALSE(world().saw("Could not find height"));
}

// ---- the ray ----

TEST_F(LandscapeHeights, ADownwardRaySettlesOnTheGroundWithinItsLastHalvedStep) {
  testsupport::FillLand(90, 90, 20, 20, 10);
  const float origin[4] = {100.5f, 100.5f, 20.0f, 1.0f}, down[4] = {0, 0, -1, 0};
  float hit[4] = {9, 9, 9, 9};
  ASSERT_EQ(RaycastLandscape(origin, down, hit, LANDSCAPE_NO_FIXED_HEIGHT), 1);
  // Nine turns from a step of 1: the last halved step is 1 / 2^9.
  EXPECT_NEAR(hit[2], 3.0f, 1.0f / 512 + RAYCAST_PUSH_IN);
  EXPECT_FLOAT_EQ(hit[0], 100.5f);
  EXPECT_FLOAT_EQ(hit[1], 100.5f);
  EXPECT_EQ(hit[3], 0.0f);

  // A fixed height is met as a plane, whatever the land.
  ASSERT_EQ(RaycastLandscape(origin, down, hit, 7.5f), 1);
  EXPECT_NEAR(hit[2], 7.5f, 1.0f / 512 + RAYCAST_PUSH_IN);
}

TEST_F(LandscapeHeights, ARayThatDoesNotPointDownOrMeetsNoLandIsNoHit) {
  testsupport::FillLand(90, 90, 20, 20, 10);
  const float origin[4] = {100.5f, 100.5f, 20.0f, 0};
  const float directions[][4] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, NAN, 0}};
  for (const auto& d : directions) {
    float hit[4] = {};
    EXPECT_EQ(RaycastLandscape(origin, d, hit, LANDSCAPE_NO_FIXED_HEIGHT), 0);
  }
  const float overSea[4] = {600.5f, 600.5f, 20.0f, 0}, down[4] = {0, 0, -1, 0};
  float hit[4] = {};
  EXPECT_EQ(RaycastLandscape(overSea, down, hit, LANDSCAPE_NO_FIXED_HEIGHT), 0) << "layer 0 is no land";
}

TEST_F(LandscapeHeights, ANearlyLevelRayIsGivenUpAtTheStepCap) {
  // Over a fixed plane the ray never leaves the map, so only the cap ends it.
  const float origin[4] = {100.5f, 100.5f, 20.0f, 0}, flat[4] = {1.0f, 0, -1e-4f, 0};
  float hit[4] = {5, 5, 5, 5};
  EXPECT_EQ(RaycastLandscape(origin, flat, hit, 3.0f), 0);
  EXPECT_EQ(logLines("RaycastLandscape gave up after 2000 steps"), 1);
  EXPECT_EQ(logLines("RaycastLandscape spinning"), LANDSCAPE_RAY_STEP_CAP - LANDSCAPE_RAY_SPIN_STEPS);
  EXPECT_EQ(hit[0], 5.0f) << "nothing written for no hit";
}

// ---- focus tests ----

TEST_F(LandscapeHeights, TheFocusTestsAreStrictSquaresAroundTheFocus) {
  G->cameraFocusX = 500.0f;
  G->cameraFocusY = 300.0f;
  EXPECT_TRUE(IsNearFocus(523.9f, 276.1f));
  EXPECT_FALSE(IsNearFocus(524.0f, 300.0f));
  EXPECT_FALSE(IsNearFocus(500.0f, 276.0f));
  EXPECT_TRUE(IsInFocusArea(535.9f, 300.0f));
  EXPECT_FALSE(IsInFocusArea(536.0f, 300.0f));
  EXPECT_TRUE(IsNearFocusRadius(530.0f, 300.0f, 6.1f));
  EXPECT_FALSE(IsNearFocusRadius(530.0f, 300.0f, 6.0f));

  uint32_t x = 0, y = 0;
  const float inside[2] = {510.0f, 310.0f}, far = 900.0f;
  std::memcpy(&x, &inside[0], 4);
  std::memcpy(&y, &inside[1], 4);
  EXPECT_TRUE(IsNearFocusPacked(x, y));
  EXPECT_TRUE(IsNearFocusRadiusPacked(530.0f, y, 0xFFFFFFFFu, 6.1f));
  std::memcpy(&y, &far, 4);
  EXPECT_FALSE(IsNearFocusPacked(x, y));
  EXPECT_FALSE(IsNearFocus(NAN, 300.0f));
}

// ---- points and layers ----

TEST_F(LandscapeHeights, GridPointsFloorAndStepAcrossTheNextLine) {
  const float p[2] = {3.2f, 3.0f};
  float out[2];
  NextGridPoint(out, p);
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[1], 2.0f);
  const float q[2] = {-1.5f, 7.99f};
  FloorVec2(out, q);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[1], 7.0f);
  NextGridPoint(out, q);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 8.0f);
}

TEST_F(LandscapeHeights, APlotRotationIsTheLayerByteAsAnAngle) {
  EXPECT_EQ(GetPlotRotation(40.5f, 40.5f), PLOT_ROTATION_NOT_LOADED) << "no block";
  testsupport::FillLand(32, 32, 16, 16, 25);
  SetVoxelLayerValue(VOXEL_PLOTROT, 40, 40, 64);
  EXPECT_NEAR(GetPlotRotation(40.5f, 40.9f), 64 * 2 * 3.1415927f / 255, 1e-5f);
  EXPECT_EQ(GetPlotRotation(41.0f, 40.0f), 0.0f);
  EXPECT_EQ(GetPlotRotation(-3.0f, 40.0f), PLOT_ROTATION_NOT_LOADED);
  EXPECT_EQ(GetPlotRotation(NAN, 40.0f), PLOT_ROTATION_NOT_LOADED);
}

TEST_F(LandscapeHeights, TreasureIsNearWithinOneCellOnBothAxes) {
  Treasure* t = G->treasure.Allocate();
  ASSERT_NE(t, nullptr);
  world().fakes().answer("TreasureCell", 1);
  world().fakes().answer("TreasureCell.x", 50);
  world().fakes().answer("TreasureCell.y", 60);
  EXPECT_TRUE(IsTreasureNear(49, 61));
  EXPECT_TRUE(IsTreasureNear(51, 59));
  EXPECT_FALSE(IsTreasureNear(52, 60));
  EXPECT_FALSE(IsTreasureNear(50, 58));
  G->treasure.Free(t);
  EXPECT_FALSE(IsTreasureNear(50, 60)) << "only active treasure counts";
}

TEST_F(LandscapeHeights, InfluenceStartsAtTheClickableScaleExactly) {
  DataChunkSet(LAYER_INFLUENCE, 70, 80, 0.25f);
  DataChunkSet(LAYER_INFLUENCE, 71, 80, 0.24f);
  EXPECT_TRUE(IsInInfluence(70, 80));
  EXPECT_FALSE(IsInInfluence(71, 80));
  EXPECT_FALSE(IsInInfluence(-5, 80));
}

TEST_F(LandscapeHeights, AScreenOffsetMovesAlongTheViewsRightAndUp) {
  const float eye[4] = {100, 200, 50, 0}, focus[4] = {100, 230, 0, 0}, up[4] = {0, 0, 1, 0};
  SetCameraView(eye, focus, up, 800.0f, 1.0f, 1000.0f);
  gFrame.ScreenWidth = 1000.0f;
  gFrame.ScreenHeight = 500.0f;
  G->cameraZoom = 2.0f;  // k = 1 / 4
  float out[4];
  ScreenOffsetToWorld(out, 0.2f, 0.4f);  // 50 along right, 50 along up
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(out[i], eye[i] + 50.0f * gCameraView.right[i] + 50.0f * gCameraView.up[i], 1e-4f) << i;
  EXPECT_EQ(out[3], gCameraView.eye[3]);
}

}  // namespace
