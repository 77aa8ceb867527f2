// The clouds on the test world (drawing off): their placement and its randoms, the drift and the
// new place at the end of a track, the split between the far and the near pass, the values handed
// to the cloud technique, and a sky of no clouds.
#include "render/clouds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/day_night.h"
#include "frame/terrain_techniques.h"
#include "frame/picking.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "support/test_technique.h"
#include "support/test_world.h"

namespace {

using testsupport::TestTechnique;

class Clouds : public testsupport::GameTest {
 protected:
  void SetUp() override { ASSERT_TRUE(WorldCreate()); }
};

TEST_F(Clouds, TheSameSeedGivesTheSameSkyAndPlacementsSpreadAlongTheTracks) {
  qxcrt::srand(77);
  InitClouds();
  std::vector<Cloud> first(GetClouds(), GetClouds() + CLOUD_COUNT);
  qxcrt::srand(77);
  InitClouds();
  EXPECT_EQ(std::memcmp(first.data(), GetClouds(), sizeof(Cloud) * CLOUD_COUNT), 0);
  EXPECT_TRUE(GetCloudView().placed);

  int insideTrack = 0;
  for (const Cloud& c : first) {
    EXPECT_GE(std::fabs(c.speed), CloudSpeedMin);
    EXPECT_LE(std::fabs(c.speed), CloudSpeedMax);
    EXPECT_GE(c.row, CloudPosYMin);
    EXPECT_LE(c.row, CloudPosYMax);
    EXPECT_GE(c.height, CloudPosZMin);
    EXPECT_LE(c.height, CloudPosZMax);
    EXPECT_GE(c.phase, 0.0f);
    EXPECT_LE(c.phase, 1.0f);
    // The spread moves each cloud up to CloudInitRnd seconds of drift in from its end.
    const float start = c.speed > 0 ? -CloudXClip : CloudXClip;
    EXPECT_LE(std::fabs(c.track - start), CloudInitRnd * std::fabs(c.speed) + 1e-4f);
    insideTrack += c.track != start;
  }
  EXPECT_GT(insideTrack, CLOUD_COUNT / 2) << "spread, not lined up at the ends";
}

TEST_F(Clouds, ACloudLeavingItsTrackStartsAgainAtTheEndItsDirectionGives) {
  InitClouds();
  CloudMaxInstances = 1;
  struct Case {
    float mask;
    float track, speed;
    float newTrack;
  };
  for (const Case& c : {Case{1, 2.99f, 0.4f, -3}, Case{-1, -2.99f, -0.4f, 3}, Case{-1, 2.99f, 0.4f, 3}}) {
    SCOPED_TRACE(c.mask);
    CloudDirectionMask = c.mask;
    Cloud& cloud = GetClouds()[0];
    cloud.track = c.track;
    cloud.speed = c.speed;
    UpdateAndDrawClouds(0.1f, 0);
    EXPECT_FLOAT_EQ(cloud.track, c.newTrack);
    EXPECT_EQ(cloud.speed > 0, c.mask > 0);
  }
  // A cloud still on its track only drifts.
  Cloud& cloud = GetClouds()[0];
  cloud.track = 1.0f;
  cloud.speed = 0.4f;
  UpdateAndDrawClouds(0.5f, 0);
  EXPECT_FLOAT_EQ(cloud.track, 1.2f);
  UpdateAndDrawClouds(0.5f, 1);
  EXPECT_FLOAT_EQ(cloud.track, 1.2f) << "only the far pass moves the clouds";
}

TEST_F(Clouds, WithTheMaskNegativeEveryNewPlaceIsAtThePositiveEndDriftingBack) {
  CloudDirectionMask = -1;
  InitClouds();
  for (int i = 0; i < CLOUD_COUNT; ++i) {
    Cloud& c = GetClouds()[i];
    c.Respawn(false);
    EXPECT_EQ(c.track, CloudXClip);
    EXPECT_LT(c.speed, 0.0f);
  }
}

TEST_F(Clouds, AboutAThirdOfTheCloudsAreNearAndTheTwoPassesDrawEachCloudOnce) {
  int near = 0;
  const int draws = 3200;
  Cloud c{};
  for (int i = 0; i < draws; ++i) {
    c.Respawn(false);
    near += c.InPass(1);
    EXPECT_NE(c.InPass(0), c.InPass(1));
    EXPECT_TRUE(c.InPass(2));
  }
  // Rows below 0.2 of -1..2.5: 1.2 / 3.5.
  EXPECT_NEAR(static_cast<double>(near) / draws, 1.2 / 3.5, 0.03);

  InitClouds();
  UpdateAndDrawClouds(0, 0);
  UpdateAndDrawClouds(0, 1);
  int nearNow = 0;
  for (int i = 0; i < CLOUD_COUNT; ++i) nearNow += GetClouds()[i].row < CloudYPassThreshold;
  const CloudView v = GetCloudView();
  EXPECT_EQ(v.drawnLastPass[1], nearNow);
  EXPECT_EQ(v.drawnLastPass[0] + v.drawnLastPass[1], CLOUD_COUNT);
}

TEST_F(Clouds, ACloudSitsOnTheCameraRightVectorAroundTheFocusAndNearOnesAreRaised) {
  G->cameraFocusX = 100;
  G->cameraFocusY = 200;
  gCameraView.right[0] = 0;
  gCameraView.right[1] = 1;
  gCameraView.right[2] = 0;
  Cloud c{};
  c.track = 1;
  c.row = 2;
  c.height = 0.5f;
  float far[4], near[4];
  c.Position(0, far);
  c.Position(1, near);
  // x = F.x + Rx tS - Ry rS, y = F.y + Ry tS + Rx rS, z = Rz tS + hS.
  EXPECT_EQ(std::vector<float>(far, far + 4), (std::vector<float>{100 - 60, 200 + 30, 15, 0}));
  EXPECT_FLOAT_EQ(near[2], 15 + CloudFrontRaise);
}

TEST_F(Clouds, TheCloudTechniqueGetsTheSkyValuesAndEachCloudsOwn) {
  TestTechnique cloud;
  gTerrainTechniques.cloud = cloud.ref();
  InitClouds();
  CloudMaxInstances = 1;
  GetClouds()[0].row = 2.0f;  // far
  GetClouds()[0].speed = 0.3f;
  GetClouds()[0].phase = 0.7f;
  UpdateAndDrawClouds(0, 0);
  EXPECT_FLOAT_EQ(cloud.first(SHADER_PARAM_ALPHA), 1.0f);
  EXPECT_FLOAT_EQ(cloud.first(SHADER_PARAM_TIME_OF_DAY), GetDayFraction());
  // The test world has no ramp picture: its texture would be one white texel.
  EXPECT_EQ(cloud.value(SHADER_PARAM_TINT), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_TRUE(cloud.wasSet(SHADER_PARAM_TIME));
  EXPECT_FLOAT_EQ(cloud.first(SHADER_PARAM_CLOUD_SPEED), 0.3f);
  EXPECT_FLOAT_EQ(cloud.first(SHADER_PARAM_RANDOM_OFFSET), 0.7f);
}

TEST_F(Clouds, ASkyOfNoCloudsLoadsItsTexturesAndSetsItsValuesButNothingMovesOrDraws) {
  TestTechnique cloud;
  gTerrainTechniques.cloud = cloud.ref();
  InitClouds();
  const std::vector<Cloud> before(GetClouds(), GetClouds() + CLOUD_COUNT);
  for (float n : {0.0f, -5.0f, 0.9f}) {
    SCOPED_TRACE(n);
    CloudMaxInstances = n;
    cloud.forget();
    UpdateAndDrawClouds(1.0f, 0);
    DrawCloudLayer(1.0f, 1);
    EXPECT_TRUE(GetCloudView().texturesLoaded);
    EXPECT_TRUE(cloud.wasSet(SHADER_PARAM_ALPHA));
    EXPECT_FALSE(cloud.wasSet(SHADER_PARAM_CLOUD_SPEED));
    EXPECT_EQ(GetCloudView().drawnLastPass[0] + GetCloudView().drawnLastPass[1], 0);
    EXPECT_EQ(std::memcmp(before.data(), GetClouds(), sizeof(Cloud) * CLOUD_COUNT), 0);
  }
  CloudMaxInstances = 1000;
  UpdateAndDrawClouds(0, 2);
  EXPECT_EQ(GetCloudView().drawnLastPass[0], 0) << "pass 2 draws every cloud but counts as neither";
}

// A ramp of four texels (red, green, blue, white), read as the linear, repeating texture read it.
TEST(CloudSkyRamp, AColourIsLinearBetweenTexelCentresAndRepeatsPastTheEnds) {
  const float ramp[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
  struct Case {
    float t;
    std::vector<float> rgb;
  };
  for (const Case& c : {Case{0.125f, {1, 0, 0}}, Case{0.375f, {0, 1, 0}}, Case{0.25f, {0.5f, 0.5f, 0}},
                        Case{0.3125f, {0.25f, 0.75f, 0}}, Case{0.875f, {1, 1, 1}},
                        // Half a texel from each end the first and last texels meet.
                        Case{0.0f, {1, 0.5f, 0.5f}}, Case{1.0f, {1, 0.5f, 0.5f}},
                        // Outside 0..1 the coordinate is clamped; a NaN reads the start.
                        Case{-3.0f, {1, 0.5f, 0.5f}}, Case{7.0f, {1, 0.5f, 0.5f}}, Case{NAN, {1, 0.5f, 0.5f}}}) {
    SCOPED_TRACE(c.t);
    float out[3] = {-1, -1, -1};
    SampleColourRamp(ramp, 4, c.t, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.rgb[i], 1e-6f) << i;
  }
  const float one[3] = {0.2f, 0.4f, 0.6f};
  float out[3];
  SampleColourRamp(one, 1, 0.7f, out);
  EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(one, one + 3));
}

}  // namespace
