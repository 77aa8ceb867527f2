// World picking on the test world: the camera's view and the kept projection against screen rays,
// the landscape and voxel-surface picks, the voxel surface walk over a one-layer step with a cell
// mesh made from the voxel map, the step search along a line and the ray-triangle test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/frame_state.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/tunables.h"
#include "support/corner_cell_mesh.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kWidth = 1280;
constexpr float kHeight = 720;
constexpr float kPi = 3.14159265f;
constexpr float kLevel = 0.3f;
constexpr int kStepX = 600;
constexpr int kBase = 25;

using testsupport::CornerCellMesh;

class Picking : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
  }

  // A camera `distance` from the target, `elevation` radians from the vertical, looking along
  // the heading (hx, hy); the perspective multiplier of a zoom of 1.
  static void lookAt(const float* target, float hx, float hy, float elevation = 0.7871435f, float distance = 17) {
    const float n = std::sqrt(hx * hx + hy * hy);
    const float eye[4] = {target[0] - std::sin(elevation) * distance * hx / n,
                          target[1] - std::sin(elevation) * distance * hy / n,
                          target[2] + std::cos(elevation) * distance, 0};
    const float focus[4] = {target[0], target[1], target[2], 0};
    const float up[4] = {0, 0, -1, 0};
    SetCameraView(eye, focus, up, kWidth, 3, 300);
  }
};

// At the start's size and at two others (the kept projection follows the window's size).
TEST_F(Picking, ScreenRaysRunThroughWhatTheKeptProjectionShowsThere) {
  const float target[3] = {512, 512, 7.5f};
  const std::vector<std::pair<float, float>> sizes = {{1920, 1080}, {800, 600}, {kWidth, kHeight}};
  for (const auto& [width, height] : sizes) {
    for (const auto& heading : std::vector<std::pair<float, float>>{{0, 1}, {1, 0.3f}, {-0.4f, -1}, {-1, 0.2f}}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height);
      gFrame.ScreenWidth = width;
      gFrame.ScreenHeight = height;
      lookAt(target, heading.first, heading.second);
      float origin[4], direction[4];
      const float centre[2] = {width / 2, height / 2};
      ScreenRay(centre, origin, direction);
      for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(origin[i], gCameraView.eye[i]);
        EXPECT_NEAR(direction[i], gCameraView.forward[i], 1e-6);
      }
      float focusOnScreen[2];
      WorldToScreen(focusOnScreen, target[0], target[1], target[2]);
      EXPECT_NEAR(focusOnScreen[0], width / 2, 0.01);
      EXPECT_NEAR(focusOnScreen[1], height / 2, 0.01);

      // Any point along a pixel's ray projects back onto that pixel, at every depth (to within what
      // floats of map coordinates near 512 carry).
      const std::vector<std::pair<float, float>> pixels = {
          {0, 0}, {width - 1, height - 1}, {100, height - 120}, {width - 380, 40}};
      for (const auto& pixel : pixels) {
        const float screen[2] = {pixel.first, pixel.second};
        ScreenRay(screen, origin, direction);
        for (float t : {3.0f, 40.0f}) {
          float back[2];
          WorldToScreen(back, origin[0] + direction[0] * t, origin[1] + direction[1] * t, origin[2] + direction[2] * t);
          EXPECT_NEAR(back[0], pixel.first, 0.05) << t;
          EXPECT_NEAR(back[1], pixel.second, 0.05) << t;
        }
      }
    }
  }
  // Lower on the screen is nearer the eye: the ray there points more steeply down.
  float origin[4], top[4], bottom[4];
  const float high[2] = {640, 0}, low[2] = {640, 719};
  ScreenRay(high, origin, top);
  ScreenRay(low, origin, bottom);
  EXPECT_LT(bottom[2] / std::hypot(bottom[0], bottom[1]), top[2] / std::hypot(top[0], top[1]));
}

TEST_F(Picking, TheViewKeepsItsFieldOfViewAndANearPlaneOfAtMostOne) {
  const float target[3] = {512, 512, 0};
  lookAt(target, 0, 1);
  EXPECT_FLOAT_EQ(gCameraView.nearZ, 1.0f);
  EXPECT_FLOAT_EQ(gCameraView.farZ, 300.0f);
  const float eye[4] = {512, 500, 10, 0}, focus[4] = {512, 512, 0, 0}, up[4] = {0, 0, -1, 0};
  SetCameraView(eye, focus, up, kHeight / 2, 0.25f, 90);
  EXPECT_FLOAT_EQ(gCameraView.nearZ, 0.25f);
  EXPECT_NEAR(GetVerticalFov(), kPi / 2, 1e-6);
  EXPECT_EQ(GetScreenWidth(), 1280);
  EXPECT_EQ(GetScreenHeight(), 720);
  // Right is +x when looking along +y with the land below.
  EXPECT_NEAR(gCameraView.right[0], 1.0f, 1e-6);
}

TEST_F(Picking, LandscapePicksHandTheScreenRayToTheLandscapeCast) {
  auto& fakes = world().fakes();
  const int16_t pointer[2] = {640, 360};
  float out[4] = {9, 9, 9, 9};
  // Before the camera has set a view the ray has no direction.
  EXPECT_FALSE(ScreenToLandscapeS16(pointer, out, -1));
  EXPECT_EQ(fakes.lastArgs("RaycastLandscape").at(5), 0.0);

  const float target[3] = {300, 400, 6};
  lookAt(target, 1, 0);
  fakes.answer("RaycastLandscape", 1);
  float xy[2];
  const float screen[2] = {640, 360};
  EXPECT_TRUE(ScreenToLandscapeXY(screen, xy, 4.5f));
  const std::vector<double> ray = fakes.lastArgs("RaycastLandscape");
  ASSERT_EQ(ray.size(), 7u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(ray[i], gCameraView.eye[i]);
    EXPECT_NEAR(ray[3 + i], gCameraView.forward[i], 1e-6);
  }
  EXPECT_EQ(ray[6], 4.5);
  EXPECT_TRUE(ScreenToLandscapeS16(pointer, out, -1));
  EXPECT_EQ(fakes.lastArgs("RaycastLandscape").at(6), -1.0);
}

TEST_F(Picking, ARayThatDoesNotPointDownMeetsNoVoxelSurface) {
  testsupport::FlatLand(kBase);
  auto& fakes = world().fakes();
  // A level camera: the upper half of the screen looks up, the centre straight ahead.
  const float eye[4] = {512, 500, 9, 0}, focus[4] = {512, 512, 9, 0}, up[4] = {0, 0, -1, 0};
  SetCameraView(eye, focus, up, kWidth, 3, 300);
  float out[4];
  for (const int16_t y : {int16_t{0}, int16_t{360}}) {
    const int16_t pointer[2] = {640, y};
    EXPECT_FALSE(ScreenToVoxelSurfaceS16(pointer, out)) << y;
  }
  EXPECT_EQ(fakes.calls("BuildCellMesh"), 0);
  // Straight down has no level window at all; it is refused rather than walked.
  const float down[4] = {0, 0, -1, 0};
  EXPECT_FALSE(RaycastVoxelSurfaceWith(eye, down, out, CornerCellMesh));
}

TEST_F(Picking, TheVoxelWalkFindsAOneLayerStepFromEveryQuadrant) {
  testsupport::OneLayerStep(kStepX, kBase);
  // A point on the slope of the step's cell.
  const float target[3] = {kStepX - 0.5f, 512.5f, (kBase + 0.5f) * kLevel};
  for (const auto& heading : std::vector<std::pair<float, float>>{{0.8f, 0.6f}, {-0.8f, 0.6f}, {-0.6f, -0.8f}, {0.6f, -0.8f}}) {
    for (float elevation : {0.7871435f, 1.2f}) {
      lookAt(target, heading.first, heading.second, elevation);
      float origin[4], direction[4], out[4] = {0, 0, 0, 1};
      const float centre[2] = {kWidth / 2, kHeight / 2};
      ScreenRay(centre, origin, direction);
      ASSERT_TRUE(RaycastVoxelSurfaceWith(origin, direction, out, CornerCellMesh))
          << heading.first << ", " << heading.second << " at " << elevation;
      EXPECT_EQ(std::floor(out[0]), kStepX - 1);
      EXPECT_EQ(std::floor(out[1]), 512);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], target[i], 1e-3);
      EXPECT_EQ(out[3], 0);
    }
  }
  // The game's own cell meshes make their constant case tables on first use, before the landscape
  // starts: the same walk asks for them and finds the step too.
  const float centre[2] = {kWidth / 2, kHeight / 2};
  float out[4];
  EXPECT_TRUE(ScreenToVoxelSurface(centre, out));
  EXPECT_GT(world().fakes().calls("BuildCellMesh"), 0);
}

TEST_F(Picking, TheVoxelWalkEndsAtItsLimitsOffTheLand) {
  testsupport::FlatLand(kBase);
  float out[4];
  // Under the map's edge and heading away from it: nothing but the distance limit ends the walk.
  const float origin[4] = {-5, 512, 20, 0}, away[4] = {-1, 0, -0.05f, 0};
  EXPECT_FALSE(RaycastVoxelSurfaceWith(origin, away, out, CornerCellMesh));
  // A tunable step that cannot advance the walk ends it rather than spinning.
  SetConstant("RaycastVertexResolution", 0);
  const float toward[4] = {1, 0, -0.5f, 0};
  EXPECT_FALSE(RaycastVoxelSurfaceWith(origin, toward, out, CornerCellMesh));
}

struct StepCase {
  const char* name;
  int low, high;  // levels west and east of x = 600
  float x, dirX;
  float hint;
  bool found;
  float edgeX;  // where the walk ends; NAN: anywhere
};

TEST_F(Picking, FindStepEdgeBisectsOntoTheStepAlongTheLine) {
  const StepCase cases[] = {
      {"step up ahead", 25, 26, 599.2f, 1, -1, true, 600},
      {"step down ahead", 25, 26, 600.8f, -1, -1, true, 600},
      {"a hint that neither side has", 25, 26, 599.2f, 1, 9.0f, false, NAN},
      {"a hint that one side has", 25, 26, 599.2f, 1, 26 * kLevel, true, 600},
      {"flat land", 25, 25, 599.2f, 1, -1, false, NAN},
      {"step beyond the distance limit", 25, 26, 598.0f, 1, -1, false, NAN},
  };
  auto& fakes = world().fakes();
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto level = [c](const std::vector<double>& a) { return a.at(0) < kStepX ? double(c.low) : double(c.high); };
    fakes.answerWith("GetLandHeightBilinear", level);
    fakes.answerWith("GetMeshHeight", level);
    float out[4];
    EXPECT_EQ(FindStepEdge(c.x, 512, c.dirX, 0, out, nullptr, 0, c.hint), c.found);
    if (!std::isnan(c.edgeX)) {
      EXPECT_NEAR(out[0], c.edgeX, 0.01);
    }
    EXPECT_EQ(out[1], 512);
    EXPECT_FLOAT_EQ(out[2], (out[0] < kStepX ? c.low : c.high) * kLevel);
  }
  // At the sea the land height is 0: the walk fails on its first sample.
  fakes.clear();
  fakes.answer("GetLandHeightBilinear", 0);
  fakes.answer("GetMeshHeight", 0);
  float out[4];
  EXPECT_FALSE(FindStepEdge(10, 10, 1, 0, out, nullptr, 0, -1));
  EXPECT_EQ(fakes.calls("GetLandHeightBilinear"), 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[2], 0);
}

struct TriangleCase {
  const char* name;
  float origin[4], direction[4];
  bool hit;
  float distance;
};

TEST_F(Picking, RayTriangleTest) {
  const float a[4] = {0, 0, 0, 0}, b[4] = {2, 0, 0, 0}, c[4] = {0, 2, 0, 0};
  const TriangleCase cases[] = {
      {"through the inside", {0.5f, 0.5f, 3, 0}, {0, 0, -1, 0}, true, 3},
      {"through a corner", {2, 0, 5, 0}, {0, 0, -2, 0}, true, 2.5f},
      {"along the hypotenuse", {1, 1, 1, 0}, {0, 0, -1, 0}, true, 1},
      {"from below", {0.5f, 0.5f, -1, 0}, {0, 0, 1, 0}, true, 1},
      {"parallel to the plane", {0.5f, 0.5f, 1, 0}, {1, 0, 0, 0}, false, 0},
      {"in the plane", {-1, 0.5f, 0, 0}, {1, 0, 0, 0}, false, 0},
      {"behind the origin", {0.5f, 0.5f, -2, 0}, {0, 0, -1, 0}, false, 0},
      {"beside it", {1.5f, 1.5f, 3, 0}, {0, 0, -1, 0}, false, 0},
      {"starting on it", {0.5f, 0.5f, 0, 0}, {0, 0, -1, 0}, false, 0},
  };
  for (const TriangleCase& t : cases) {
    float distance = -7;
    EXPECT_EQ(RayIntersectsTriangle(a, b, c, t.origin, t.direction, &distance), t.hit) << t.name;
    EXPECT_FLOAT_EQ(distance, t.hit ? t.distance : -7) << t.name;
  }
}

}  // namespace
