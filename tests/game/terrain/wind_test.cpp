// The wind: gusts of 2 to 3 times the predominant strength whose front moves at that speed and
// ends 50 / strength seconds on, the gust band strongest in its middle, the contour flow of a
// slope in the predominant wind's sense, and finite answers where the slope or the strength is 0.
#include "terrain/wind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/tunables.h"
#include "frame/world.h"
#include "support/test_land.h"
#include "support/sculpt_test_world.h"

namespace {

class Wind : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    ASSERT_TRUE(WorldCreate());
    G->cameraFocusX = 500;
    G->cameraFocusY = 500;
    world().advance(99000);  // game time 100 s
  }
  void TearDown() override {
    WorldDestroy();
    SculptTest::TearDown();
  }
  static float strengthAt(float x, float y) {
    float direction[2], strength = 0;
    GetWindAt(direction, x, y, &strength);
    return strength;
  }
  // Runs gust steps at 30 frames a second until a new gust starts or the time runs out.
  bool runUntilNewGust(float seconds) {
    const float start = GetWindState().gustStartTime;
    for (int frame = 0; frame < seconds * 30; ++frame) {
      world().advance(1000.0 / 30.0);
      UpdateGusts();
      if (GetWindState().gustStartTime != start) return true;
    }
    return false;
  }
};

TEST_F(Wind, TheFirstGustIsThePredominantWindStartingBehindTheFocus) {
  InitWind();
  const WindState& w = GetWindState();
  EXPECT_EQ(w.predominantStrength, 1.0f);
  EXPECT_EQ(w.gustStrength, 1.0f);
  EXPECT_EQ(w.gustStart[0], 450.0f);
  EXPECT_EQ(w.gustStart[1], 500.0f);
  EXPECT_FLOAT_EQ(w.gustEndTime - w.gustStartTime, 50.0f);
  EXPECT_GE(w.nextGustTime - w.gustStartTime, 0.5f);
  EXPECT_LE(w.nextGustTime - w.gustStartTime, 2.0f);
  EXPECT_EQ(logLines(" Init New gust  starttime"), 1);
}

TEST_F(Wind, GustsAreTwoToThreeTimesAsStrongMoveAtThatSpeedAndEndFiftyOverStrengthOn) {
  InitWind();
  for (int gust = 0; gust < 20; ++gust) {
    // The camera stays put: each front leaves the focus area once it has travelled past it.
    ASSERT_TRUE(runUntilNewGust(200)) << "gust " << gust;
    const WindState& w = GetWindState();
    const float s = w.gustStrength;
    EXPECT_GE(s, 2.0f);
    EXPECT_LE(s, 3.0f);
    EXPECT_NEAR(w.gustEndTime - w.gustStartTime, 50.0f / s, 1e-3);
    EXPECT_NEAR(std::hypot(w.gustDirection[0], w.gustDirection[1]), 1.0f, 1e-5);
    EXPECT_NEAR(w.gustStart[0], 500.0f - 50.0f * w.gustDirection[0], 1e-3);
    // The front travels s units a second: one second on, the band's middle lies s + 5 out.
    const float dx = w.gustDirection[0], dy = w.gustDirection[1];
    const float sx = w.gustStart[0], sy = w.gustStart[1];
    world().advance(1000);
    EXPECT_NEAR(strengthAt(sx + (s + 5) * dx, sy + (s + 5) * dy), s, 1e-3);
    EXPECT_NEAR(strengthAt(sx + (s + 10.5f) * dx, sy + (s + 10.5f) * dy), 1.0f, 1e-3) << "beyond the band";
  }
  EXPECT_EQ(logLines("Ending gust att pos"), 20);
  EXPECT_EQ(logLines("New gust start pos"), 20);
}

TEST_F(Wind, AGustBandIsFullInItsMiddleAndNothingAtItsEdges) {
  InitWind();
  ASSERT_TRUE(runUntilNewGust(200));
  const WindState& w = GetWindState();
  const float s = w.gustStrength;
  world().advance(4000);
  const float front = 4 * s;
  struct Case {
    float beyondFront, weight;
  };
  for (const Case& c : {Case{5, 1}, Case{0, 0}, Case{10, 0}, Case{-5, 0}, Case{2.5f, 0.5f}, Case{7.5f, 0.5f}}) {
    const float d = front + c.beyondFront;
    float direction[2], strength = 0;
    GetWindAt(direction, w.gustStart[0] + d * w.gustDirection[0], w.gustStart[1] + d * w.gustDirection[1], &strength);
    EXPECT_NEAR(strength, 1.0f + c.weight * (s - 1.0f), 1e-3) << c.beyondFront;
    if (c.weight == 1) {
      EXPECT_NEAR(direction[0], w.gustDirection[0], 1e-5);
      EXPECT_NEAR(direction[1], w.gustDirection[1], 1e-5);
    }
  }
}

TEST_F(Wind, TheSlopeFlowRunsAlongTheContourInThePredominantSense) {
  // Falling one layer a column toward +x, level along y.
  testsupport::QuietSeams quiet;
  for (int32_t x = 0; x < 60; ++x) testsupport::FillLand(x, 0, 1, 60, 60 - x);
  struct Case {
    float predomX, predomY, expectX, expectY;
  };
  for (const Case& c : {Case{0, -1, 0, -1}, Case{0, 1, 0, 1}, Case{1, 0, 0.7071068f, -0.7071068f}}) {
    SetConstant("PREDOM_WIND_X", c.predomX);
    SetConstant("PREDOM_WIND_Y", c.predomY);
    SetConstant("LOCAL_WIND_FAC", 1.0f);
    InitWind();
    float direction[2], strength = 0;
    // Far from the gust ring: the predominant wind plus the contour flow.
    world().advance(1000000);
    GetWindAt(direction, 30, 30, &strength);
    EXPECT_NEAR(direction[0], c.expectX, 1e-5) << c.predomX << "," << c.predomY;
    EXPECT_NEAR(direction[1], c.expectY, 1e-5);
    EXPECT_EQ(strength, 1.0f);
  }
  // The contour flow alone: (Gy, -Gx) / |..| with Gx = 80, Gy = 0 is (0, -1).
  SetConstant("PREDOM_WIND_X", 1);
  SetConstant("PREDOM_WIND_Y", 0);
  SetConstant("LOCAL_WIND_FAC", 1000.0f);
  InitWind();
  world().advance(1000000);
  float direction[2], strength = 0;
  GetWindAt(direction, 30, 30, &strength);
  EXPECT_NEAR(direction[0], 0.001f, 1e-4);
  EXPECT_NEAR(direction[1], -1.0f, 1e-5);
}

TEST_F(Wind, FlatLandStillAirAndMapEdgesGiveFiniteWind) {
  testsupport::Plateau(0, 0, 64, 64, 30);
  InitWind();
  world().advance(1000000);
  float direction[2], strength = 0;
  GetWindAt(direction, 30, 30, &strength);
  EXPECT_EQ(direction[0], 1.0f) << "flat land: the predominant direction alone";
  EXPECT_EQ(direction[1], 0.0f);
  for (float p : {0.0f, 1023.9f, -50.0f, 5000.0f, 3.0e9f, NAN}) {
    GetWindAt(direction, p, p, &strength);
    EXPECT_TRUE(std::isfinite(direction[0]) && std::isfinite(direction[1])) << p;
  }

  SetConstant("PREDOM_WIND_STRENGTH", 0.0f);
  InitWind();
  const WindState& w = GetWindState();
  EXPECT_TRUE(std::isfinite(w.gustEndTime));
  EXPECT_EQ(w.gustEndTime, w.gustStartTime) << "a gust that cannot move ends at once";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(runUntilNewGust(10));
  EXPECT_EQ(GetWindState().gustStrength, 0.0f);
  for (float d : {0.0f, 5.0f, 50.0f}) {
    GetWindAt(direction, w.gustStart[0] + d, w.gustStart[1], &strength);
    EXPECT_EQ(strength, 0.0f);
    EXPECT_TRUE(std::isfinite(direction[0]) && std::isfinite(direction[1]));
  }
}

TEST_F(Wind, NoGustEndsWhileItsFrontIsInTheFocusArea) {
  InitWind();
  // The front starts 50 units behind the focus at 1 unit a second; the focus area reaches 24 + 6.
  for (const auto& [seconds, ended] : {std::pair{51, 0}, std::pair{75, 0}, std::pair{81, 1}}) {
    world().advance(seconds * 1000.0 - (world().nowMs() - 100000));
    UpdateGusts();
    EXPECT_EQ(logLines("Ending gust"), ended) << seconds;
  }
}

}  // namespace
