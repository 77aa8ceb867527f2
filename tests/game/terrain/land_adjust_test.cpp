// The land's movement under a sculpt, frame by frame on the stepped clock: the speed law eases
// near the target, accelerates from rest (also after a reversal), never passes the failsafe step,
// applies small remainders whole and ignores tiny ones; ten vertices keep their last step; moved
// columns reach the voxel map in whole steps only; debris follows at its pace. Spikes and pits are
// levelled or collected inside their square and the map; the god finger's raise stays on the map;
// the point-in-triangles and rival-abode tests.
#include "terrain/land_adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/world.h"
#include "support/test_land.h"
#include "support/sculpt_test_world.h"
#include "support/test_world.h"
#include "support/vfx_scripts.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kFrame = testsupport::kSculptFrame;
constexpr int32_t kBase = 5;

VertexMotionParams motion(float speed, float acceleration, int32_t ease = 1, const int32_t* sets = nullptr) {
  return {{speed, speed, speed}, {acceleration, acceleration, acceleration}, {ease, ease, ease}, sets};
}

class LandAdjust : public testsupport::SculptTest {
 protected:
  void SetUp() override {
    SculptTest::SetUp();
    PauseTerrainStreaming();
    testsupport::FillLand(0, 0, 512, 512, kBase);
  }

  // One frame of a tool moving an n x n square, and the frame's end as the game runs it.
  int32_t frame(const std::vector<float>& scales, int32_t n, float x0, float y0, float target,
                const VertexMotionParams& params, bool raise = true, bool settling = false) {
    const int32_t result =
        AdjustVertexSquare(scales.data(), n, x0, y0, target, &patch(), raise, params, x0, y0, x0, y0, settling);
    patch().FrameUpdate();
    AgePrevSpeeds();
    world().advance(1000.0 / 30.0);
    return result;
  }
  // The heights the vertex moves through, frame by frame.
  std::vector<float> steps(int frames, float scale, float target, const VertexMotionParams& params) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
      const float before = GetVoxelHeightPatched(100, 100);
      frame({scale}, 1, 100, 100, target, params);
      out.push_back(GetVoxelHeightPatched(100, 100) - before);
    }
    return out;
  }
};

TEST_F(LandAdjust, TheSpeedLawEasesNearTheTargetAndNeverPassesTheFailsafeStep) {
  struct Case {
    float a, speed;
    int32_t ease;
    bool held;
    float step;
  };
  const Case cases[] = {
      {0.01f, 3, 1, false, 0.01f},                          // a small remainder is applied whole
      {-0.019f, 3, 1, false, -0.019f},                      //
      {3.0f, 3, 1, false, 0.1f},                            // held to one step for the curve
      {-3.0f, 3, 1, false, -0.1f},                          //
      {0.5f, 3, 1, false, 0.1f * 0.75f},                    // 1 - (1 - 0.5)^2
      {0.5f, 3, 2, false, 0.1f * (1 - 0.0625f)},            // 1 - (1 - 0.5)^4
      {0.5f, 3, 1, true, 0.1f},                             // no easing while the drag is held
      {3.0f, 30, 1, false, 0.2f},                           // the failsafe
      {-0.5f, 30, 1, true, -0.2f},                          //
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SculptSpeedForDiff(c.a, c.speed, c.ease, c.held), c.step, 1e-6f) << c.a << " " << c.speed;
  SCULPT_DECEL_ON = 0;
  EXPECT_NEAR(SculptSpeedForDiff(0.5f, 3, 1, false), 0.1f, 1e-6f);
  SCULPT_DECEL_ON = 1;
  SCULPT_IGNORE_DECEL_WHEN_STILL_DRAGGING = 0;
  EXPECT_NEAR(SculptSpeedForDiff(0.5f, 3, 1, true), 0.075f, 1e-6f);
}

TEST_F(LandAdjust, AVertexAcceleratesFromRestAndAReversalStartsFromRestAgain) {
  patch().Init(100, 100, true, kBase, kBase + 3);
  const VertexMotionParams params = motion(3, 1);  // at most 0.1 a frame, gaining 1/30 a frame
  const float gain = kFrame * kFrame * 1 * 30;
  const std::vector<float> up = steps(5, 1, kBase + 3, params);
  const float expectedUp[] = {gain, 2 * gain, 0.1f, 0.1f, 0.1f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(up[i], expectedUp[i], 1e-5f) << "frame " << i;
  EXPECT_NEAR(GetPrevSpeed(100, 100), 0.1f, 1e-5f);

  // Back to the original height: the step turns round from rest.
  const std::vector<float> back = steps(3, 0, kBase + 3, params);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], -(i + 1) * gain, 1e-5f) << "frame " << i;
}

TEST_F(LandAdjust, AFastSculptMovesAtMostTheFailsafeAFrameAndWritesOnlyWholeSteps) {
  patch().Init(100, 100, true, kBase, kBase + 3);
  const VertexMotionParams params = motion(30, 100);
  int frames = 0;
  float height = kBase;
  while (frame({1}, 1, 100, 100, kBase + 3, params) == ADJUST_MOVED && frames < 100) {
    const float now = GetVoxelHeightPatched(100, 100);
    EXPECT_LE(now - height, 0.2f + 1e-5f);
    EXPECT_EQ(GetVoxelHeight(100, 100), std::trunc(now + 0.5f)) << "the column follows in whole steps";
    height = now;
    ++frames;
  }
  EXPECT_EQ(frames, 15);
  EXPECT_EQ(GetVoxelHeight(100, 100), kBase + 3);
  EXPECT_NEAR(GetVoxelHeightPatched(100, 100), kBase + 3, 1e-5f);
  EXPECT_NEAR(patch().GetFractionTargetReached(), 1.0f, 1e-5f);
}

TEST_F(LandAdjust, ASmallRemainderIsAppliedAtOnceAndATinyOneIsIgnored) {
  patch().Init(100, 100, true, kBase, kBase + 1);
  EXPECT_EQ(frame({1}, 1, 100, 100, kBase + 0.01f, motion(3, 1)), ADJUST_MOVED);
  EXPECT_NEAR(GetVoxelHeightPatched(100, 100), kBase + 0.01f, 1e-5f);

  patch().Init(200, 200, true, kBase, kBase + 1);
  float step = -1, moved = -1;
  EXPECT_EQ(AdjustVertex(1, 200, 200, kBase + 0.00001f, &patch(), true, motion(3, 1), 0, false, 200, 200, 200, 200,
                         &step, &moved),
            ADJUST_NOTHING_MOVED);
  EXPECT_EQ(step, -1) << "nothing reported";
  EXPECT_EQ(GetPrevSpeed(200, 200), 0.0f);
  EXPECT_EQ(patch().m_inactive, 1);
}

TEST_F(LandAdjust, TenVerticesKeepTheirStepAndAnEleventhStartsFromRest) {
  patch().Init(202, 202, true, kBase, kBase + 3);
  const std::vector<float> scales(16, 1.0f);
  const VertexMotionParams params = motion(3, 1);
  const float gain = kFrame * kFrame * 30;
  frame(scales, 4, 200, 200, kBase + 3, params);
  frame(scales, 4, 200, 200, kBase + 3, params);
  for (int i = 0; i < 16; ++i) {
    const float expected = i < PREV_SPEED_RECORDS ? 3 * gain : 2 * gain;  // 1 + 2, or 1 + 1 from rest
    EXPECT_NEAR(GetVoxelHeightPatched(200 + i % 4, 200 + i / 4) - kBase, expected, 1e-5f) << "vertex " << i;
  }
  // A record the frame did not touch is given back at its end.
  frame(std::vector<float>(16, 0.0f), 4, 300, 300, kBase + 3, params);
  EXPECT_EQ(GetPrevSpeed(200, 200), 0.0f);
}

TEST_F(LandAdjust, VerticesOffTheMapAndBadSquaresMoveNothing) {
  patch().Init(1020, 1020, true, kBase, kBase + 1);
  testsupport::FillLand(1000, 1000, 24, 24, kBase);
  float step = 0, moved = 0;
  struct Case {
    int32_t x, y, result;
  };
  for (const Case c : {Case{1023, 1020, ADJUST_NOTHING_MOVED}, Case{1020, 1023, ADJUST_NOTHING_MOVED},
                       Case{-1, 5, ADJUST_NOTHING_MOVED}, Case{1022, 1022, ADJUST_MOVED}})
    EXPECT_EQ(AdjustVertex(1, c.x, c.y, kBase + 1, &patch(), true, motion(3, 1), 0, false, 0, 0, 0, 0, &step, &moved),
              c.result)
        << c.x << " " << c.y;

  const std::vector<float> scales(64, 1.0f);
  EXPECT_EQ(AdjustVertexSquare(scales.data(), 8, 100, 100, 8, &patch(), true, motion(3, 1), 0, 0, 0, 0, false),
            ADJUST_NOTHING_MOVED);
  EXPECT_EQ(AdjustVertexSquare(scales.data(), 0, 100, 100, 8, &patch(), true, motion(3, 1), 0, 0, 0, 0, false),
            ADJUST_NOTHING_MOVED);
  EXPECT_EQ(AdjustVertexSquare(scales.data(), 2, 100, 100, 8, nullptr, true, motion(3, 1), 0, 0, 0, 0, false),
            ADJUST_NOTHING_MOVED);
  EXPECT_EQ(logLines("AdjustVertexSquare: a square of 8 vertices is outside 1 to 7; nothing moved"), 1);
  EXPECT_EQ(logLines("AdjustVertexSquare: a square of"), 3);

  // A vertex naming a set the tool does not have stays where it is; the others move.
  patch().Init(100, 100, true, kBase, kBase + 1);
  const int32_t sets[4] = {0, 3, -1, 2};
  const std::vector<float> four(4, 1.0f);
  EXPECT_EQ(frame(four, 2, 100, 100, kBase + 1, motion(3, 1, 1, sets)), ADJUST_MOVED);
  EXPECT_GT(GetVoxelHeightPatched(100, 100), kBase);
  EXPECT_EQ(GetVoxelHeightPatched(101, 100), kBase);
  EXPECT_EQ(GetVoxelHeightPatched(100, 101), kBase);
  EXPECT_GT(GetVoxelHeightPatched(101, 101), kBase);
  EXPECT_EQ(logLines("names voxel set"), 2);
}

// ---- debris ----

class Debris : public LandAdjust {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().bootWorld());
    LandAdjust::SetUp();
    world().fakes().clear();
  }
  // Fifteen frames of one vertex moving three steps up at the speed; the debris effects started
  // since the last count.
  int sculpt(float speed, float x) {
    const int before = testsupport::RunningVfxInstances();
    patch().Init(static_cast<int32_t>(x), 100, true, kBase, kBase + 3);
    for (int i = 0; i < 15; ++i) frame({1}, 1, x, 100, kBase + 3, motion(speed, 100));
    return testsupport::RunningVfxInstances() - before;
  }
  testsupport::ServedVfxScripts served;  // every boot script shows a flare until deleted
};

TEST_F(Debris, FastLandThrowsDebrisAlongTheStepAtMostOnceEveryDelay) {
  // A frame is 1/30 s and the delay 0.05 s: every other frame, once the sculpt is under way.
  EXPECT_EQ(sculpt(30, 100), 7);
  const int32_t debris = testsupport::RunningVfxScripts().back();
  EXPECT_GE(debris, 2);
  EXPECT_EQ(testsupport::RunningVfxInstances(debris), 7) << "all of them the debris script";
}

TEST_F(Debris, AtTheCursorDebrisStartsAtOnceAndSlowLandThrowsNone) {
  SCULPT_VFX_POS_ALONG_VEC = 0;
  EXPECT_EQ(sculpt(30, 100), 8);
  EXPECT_EQ(sculpt(0.5f, 200), 0) << "a speed fraction under the minimum";
  EXPECT_GT(GetVoxelHeightPatched(200, 100), kBase) << "yet the land moved";
}

// ---- spikes and pits ----

class Spikes : public LandAdjust {
 protected:
  static void column(int32_t x, int32_t y, int32_t height) { testsupport::FillLand(x, y, 1, 1, height); }
};

TEST_F(Spikes, LevellingLooksOnlyAtItsSquare) {
  const int32_t inside[][2] = {{50, 50}, {51, 51}};
  const int32_t outside[][2] = {{49, 49}, {52, 50}, {50, 52}, {48, 51}};
  for (const auto& c : inside) column(c[0], c[1], kBase + 1);
  for (const auto& c : outside) column(c[0], c[1], kBase + 1);
  FlattenSpikesAround(50, 50, 1);
  for (const auto& c : inside) EXPECT_EQ(GetVoxelHeight(c[0], c[1]), kBase) << c[0] << " " << c[1];
  for (const auto& c : outside) EXPECT_EQ(GetVoxelHeight(c[0], c[1]), kBase + 1) << c[0] << " " << c[1];

  // A pit rises to its lowest side.
  column(90, 90, kBase - 3);
  column(91, 90, kBase + 2);
  FlattenSpikesAround(90, 90, 1);
  EXPECT_EQ(GetVoxelHeight(90, 90), kBase);
}

TEST_F(Spikes, HigherDiagonalsMakeASpikeOnlyWhenDiagonalsCount) {
  for (const float diagonals : {0.0f, 1.0f}) {
    testsupport::FillLand(79, 79, 3, 3, kBase + 2);
    testsupport::FillLand(80, 79, 1, 3, kBase);
    testsupport::FillLand(79, 80, 3, 1, kBase);
    column(80, 80, kBase + 1);
    DIAGONAL_SNAKES_ALLOWED = diagonals;
    FlattenSpikesAround(80, 80, 1);
    EXPECT_EQ(GetVoxelHeight(80, 80), diagonals == 0 ? kBase : kBase + 1) << diagonals;
  }
}

TEST_F(Spikes, CollectingReturnsTheFirstThreeAndChangesNothing) {
  const int32_t spikes[][2] = {{29, 29}, {29, 31}, {31, 29}, {31, 31}};
  for (const auto& c : spikes) column(c[0], c[1], kBase + 1);
  int32_t positions[SPIKE_COLLECT_MAX];
  float heights[SPIKE_COLLECT_MAX];
  CollectSpikesAndPits(30, 30, 2, positions, heights, nullptr);
  EXPECT_EQ(std::vector<int32_t>(positions, positions + 3),
            (std::vector<int32_t>{29 * 1024 + 29, 31 * 1024 + 29, 29 * 1024 + 31}));
  EXPECT_EQ(std::vector<float>(heights, heights + 3), (std::vector<float>{kBase, kBase, kBase}));
  for (const auto& c : spikes) EXPECT_EQ(GetVoxelHeight(c[0], c[1]), kBase + 1);

  CollectSpikesAndPits(29, 29, 1, positions, heights, nullptr);
  EXPECT_EQ(std::vector<int32_t>(positions, positions + 3), (std::vector<int32_t>{29 * 1024 + 29, -1, -1}));

  // A column a patch is moving is judged where the patch holds it.
  patch().Init(60, 60, true, kBase, kBase + 2);
  ASSERT_TRUE(patch().VertAdjusted(60, 60, kBase, kBase + 0.5f, true));
  CollectSpikesAndPits(60, 60, 1, positions, heights, nullptr);
  EXPECT_EQ(positions[0], -1);
  CollectSpikesAndPits(60, 60, 1, positions, heights, &patch());
  EXPECT_EQ(positions[0], 60 * 1024 + 60);
  EXPECT_EQ(heights[0], kBase);
}

TEST_F(Spikes, ScansAtTheMapEdgeStayOnTheMap) {
  testsupport::FillLand(1000, 1000, 24, 24, kBase);
  testsupport::FillLand(1000, 0, 24, 24, kBase);
  column(1023, 1023, kBase + 4);
  column(0, 0, kBase + 4);
  column(1023, 0, kBase - 4);
  int32_t positions[SPIKE_COLLECT_MAX];
  float heights[SPIKE_COLLECT_MAX];
  CollectSpikesAndPits(1023, 1023, 3, positions, heights, nullptr);
  EXPECT_EQ(positions[0], 1023 * 1024 + 1023);
  FlattenSpikesAround(1023, 1023, 1);
  FlattenSpikesAround(0, 0, 3);
  FlattenSpikesAround(1023, 0, 2);
  FlattenSpikesAround(-5000, 2000000000, 4);
  FlattenSpikesAround(10, 10, -3);
  EXPECT_EQ(GetVoxelHeight(1023, 1023), kBase);
  EXPECT_EQ(GetVoxelHeight(0, 0), kBase);
  EXPECT_EQ(GetVoxelHeight(1023, 0), kBase);
  EXPECT_EQ(logLines("off the map"), 0);
}

// ---- the god finger's raise ----

TEST_F(LandAdjust, TheFingerRaisesTheCircleByAtMostItsLimitAndLevelsALoneColumn) {
  const float strike[3] = {200.5f, 200.5f, 0};
  RaiseLandInCircle(strike, 2, kBase + 3, 2);
  int raised = 0;
  for (int32_t y = 196; y < 206; ++y)
    for (int32_t x = 196; x < 206; ++x) {
      const float h = GetVoxelHeight(x, y);
      if (h != kBase) {
        ++raised;
        EXPECT_EQ(h, kBase + 2) << x << " " << y;
        EXPECT_LT((x - 200.5f) * (x - 200.5f) + (y - 200.5f) * (y - 200.5f), 4.0f);
      }
    }
  EXPECT_EQ(raised, 12);
  RaiseLandInCircle(strike, 2, kBase + 3, 10);
  EXPECT_EQ(GetVoxelHeight(200, 200), kBase + 3);

  // One column raised alone is a spike and is levelled back.
  const float alone[3] = {300, 300, 0};
  RaiseLandInCircle(alone, 0.5f, kBase + 3, 3);
  EXPECT_EQ(GetVoxelHeight(300, 300), kBase);

  // At the corner of the map and with a position that is not a number nothing leaves the map.
  const float corner[3] = {0.5f, 0.5f, 0};
  RaiseLandInCircle(corner, 3, kBase + 1, 5);
  EXPECT_EQ(GetVoxelHeight(0, 0), kBase + 1);
  const float lost[3] = {NAN, 10, 10};
  RaiseLandInCircle(lost, 3, 0, 5);
  const float huge[3] = {1e30f, -1e30f, 30};
  RaiseLandInCircle(huge, 5, 0, 5);
  EXPECT_EQ(logLines("off the map"), 0);
}

// ---- geometric tests ----

TEST(PointInTriangles, FindsThePointInACounterClockwiseTriangleOfTheList) {
  const float list[6][4] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}, {10, 10, 0, 0}, {12, 10, 0, 0}, {10, 12, 0, 0}};
  const float clockwise[3][4] = {{0, 0, 0, 0}, {0, 4, 0, 0}, {4, 0, 0, 0}};
  struct Case {
    float x, y;
    int32_t count;
    bool inside;
  };
  const Case cases[] = {{1, 1, 6, true},       {0, 0, 6, true},      {2, 2, 6, true},  {3, 3, 6, false},
                        {-0.1f, 1, 6, false},  {10.5f, 10.5f, 6, true}, {10.5f, 10.5f, 5, false},
                        {1, 1, 0, false},      {1, 1, -3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(PointInTriangles(list, c.count, c.x, c.y), c.inside) << c.x << " " << c.y << " count " << c.count;
  EXPECT_FALSE(PointInTriangles(clockwise, 3, 1, 1));
  EXPECT_FALSE(PointInTriangles(nullptr, 3, 1, 1));
}

TEST_F(LandAdjust, ARivalAbodeKeepsSculptsOutsideItsFootprintAndMargin) {
  EXPECT_FALSE(IsNearRivalAbode(100, 200, 5, 0)) << "no world";
  ASSERT_TRUE(WorldCreate());
  ASSERT_NE(G->abodes.Allocate(), nullptr);  // 0: a rival's at (100.5, 200.5)
  ASSERT_NE(G->abodes.Allocate(), nullptr);  // 1: player 0's own at (300, 300)
  testsupport::GameFakes& fakes = world().fakes();
  fakes.answerWith("AbodeOwner", [](const std::vector<double>& a) { return a[0] == 0 ? 1.0 : 0.0; });
  fakes.answer("AbodeFootprintSize", 4);
  fakes.answerWith("AbodeBuildingX", [](const std::vector<double>& a) { return a[0] == 0 ? 100.5 : 300.0; });
  fakes.answerWith("AbodeBuildingY", [](const std::vector<double>& a) { return a[0] == 0 ? 200.5 : 300.0; });
  struct Case {
    int32_t x, y, margin, owner;
    bool near;
  };
  const Case cases[] = {{98, 198, 0, 0, true},  {102, 202, 0, 0, true}, {97, 200, 0, 0, false},
                        {97, 200, 1, 0, true},  {103, 203, 1, 0, true}, {104, 200, 1, 0, false},
                        {100, 200, 0, 1, false}, {300, 300, 0, 0, false}, {301, 298, 0, 1, true}};
  for (const Case& c : cases)
    EXPECT_EQ(IsNearRivalAbode(c.x, c.y, c.margin, c.owner), c.near) << c.x << " " << c.y << " margin " << c.margin;
}

// The padded area round a rival's house runs from floor(centre - half + 0.25) to
// floor(centre + half - 0.25): at any centre it holds every cell the house stands on (its footprint
// starts at the centre less half its size, rounded). Rounding both ends instead would leave the
// footprint's first cell out at a centre such as 100.3 (round(98.55) is 99, the house stands on 98).
TEST_F(LandAdjust, TheRivalAreaHoldsEveryFootprintCellAtAnyCentreAndAtMostOneCellMore) {
  ASSERT_TRUE(WorldCreate());
  ASSERT_NE(G->abodes.Allocate(), nullptr);
  testsupport::GameFakes& fakes = world().fakes();
  fakes.answer("AbodeOwner", 1);
  static double s_centre = 0, s_size = 0;
  fakes.answerWith("AbodeFootprintSize", [](const std::vector<double>&) { return s_size; });
  fakes.answerWith("AbodeBuildingX", [](const std::vector<double>&) { return s_centre; });
  fakes.answerWith("AbodeBuildingY", [](const std::vector<double>&) { return 200.5; });
  for (double size : {2.0, 3.0, 4.0}) {
    for (double centre : {100.0, 100.25, 100.3, 100.5, 100.75, 100.8}) {
      s_size = size;
      s_centre = centre;
      const int first = static_cast<int>(std::floor(centre - size / 2 + 0.5));  // as the house marks it
      const int last = first + static_cast<int>(size) - 1;
      SCOPED_TRACE(testing::Message() << "size " << size << " centre " << centre);
      for (int x = first; x <= last; ++x) EXPECT_TRUE(IsNearRivalAbode(x, 200, 0, 0)) << x;
      // At most one cell more on either side, and the margin adds its own.
      EXPECT_FALSE(IsNearRivalAbode(first - 2, 200, 0, 0));
      EXPECT_FALSE(IsNearRivalAbode(last + 2, 200, 0, 0));
      EXPECT_TRUE(IsNearRivalAbode(first - 1, 200, 1, 0));
      EXPECT_TRUE(IsNearRivalAbode(last + 1, 200, 1, 0));
    }
  }
  // The edge where the two readings part: the floor keeps cell 98 of a house at 100.3.
  s_size = 4;
  s_centre = 100.3;
  EXPECT_TRUE(IsNearRivalAbode(98, 200, 0, 0));
}

}  // namespace
