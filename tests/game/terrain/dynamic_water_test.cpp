// The dynamic water on test land: a source spreads into its neighbours and is set again each
// frame, water running onto land below the water level is lost, water moving away from a cell
// gives it none, the surface of a dry cell borrows its wet neighbours', a paused frame changes
// nothing, the box only grows, and sources, cells and queries at or past the map's edges stay on
// the grid.
#include "terrain/dynamic_water.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "support/test_land.h"
#include "support/sculpt_test_world.h"
#include "terrain/voxel_map.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

class Water : public testsupport::SculptTest {
 protected:
  static float depth(int32_t x, int32_t y) { return GetWaterCell(x, y)->depth; }
};

TEST_F(Water, ASourceOnFlatLandSpreadsIntoItsEightNeighboursAndIsSetAgainNextFrame) {
  testsupport::Plateau(90, 90, 40, 40, 30);
  AddWaterSource(1.0f, 110, 110);
  UpdateDynamicWater(kFrame);

  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (dx || dy) { EXPECT_GT(depth(110 + dx, 110 + dy), WATER_WET_DEPTH) << dx << "," << dy; }
  EXPECT_LT(depth(110, 110), 1.0f) << "it gave water away";
  const WaterBox box = GetWaterBox();
  EXPECT_LE(box.minX, 109);
  EXPECT_GE(box.maxX, 111);
  EXPECT_LE(box.minY, 109);
  EXPECT_GE(box.maxY, 111);
  EXPECT_EQ(GetWaterBufferIndex(), 1);

  ApplyWaterSource(*GetWaterSource(0), kFrame);
  EXPECT_EQ(depth(110, 110), 1.0f) << "set, not added";
  float v[2];
  GetWaterVelocity(109.5f, 110.5f, v);
  EXPECT_LT(v[0], 0.0f) << "water left of the source moves away from it";
}

TEST_F(Water, WaterRunningOntoLandBelowTheWaterLevelIsLost) {
  // Heights 18, 30 and 19 in a row, walled in by higher land.
  testsupport::Plateau(10, 10, 7, 5, 40);
  testsupport::TextMap(12, 12, "18 30 19");
  SetWaterCell(13, 12, 1.0f);
  AddWaterSource(1.0f, 13, 12);
  UpdateDynamicWater(kFrame);
  EXPECT_EQ(depth(12, 12), 0.0f) << "height 18 keeps nothing";
  EXPECT_GT(depth(14, 12), WATER_WET_DEPTH) << "height 19 keeps its water";
  EXPECT_LT(depth(13, 12) + depth(14, 12), 0.7f) << "the source gave the low cell water too, which vanished";
}

struct AwayCase {
  float vx;
  bool gives;
};
class WaterAway : public Water, public ::testing::WithParamInterface<AwayCase> {};

// Only the neighbour n = (11, 10) can give the dry cell (10, 10) water: every other cell round
// them stands higher.
TEST_P(WaterAway, ANeighbourMovingAwayAtPointOneOrMoreGivesNone) {
  testsupport::Plateau(5, 5, 12, 12, 40);
  testsupport::FillLand(10, 10, 2, 1, 30);
  SetWaterCell(11, 10, 1.0f);
  GetWaterCell(11, 10)->vx[0] = GetParam().vx;
  AddWaterSource(1.0f, 11, 10);  // only for the box
  ApplyWaterSource(*GetWaterSource(0), kFrame);
  StepWaterFlow(kFrame, 0);
  EXPECT_EQ(depth(10, 10) > 0, GetParam().gives) << GetParam().vx;
}
INSTANTIATE_TEST_SUITE_P(Speeds, WaterAway,
                         ::testing::Values(AwayCase{0.0f, true}, AwayCase{0.09f, true}, AwayCase{0.1f, false},
                                           AwayCase{0.5f, false}, AwayCase{-0.3f, true}));

TEST_F(Water, TheSurfaceOfADryCellIsTheMeanOfItsWetNeighbours) {
  testsupport::Plateau(10, 10, 30, 30, 30);
  const float land = 30 * 0.3f;
  SetWaterCell(20, 20, 0.5f);
  SetWaterCell(22, 20, 0.3f);
  SetWaterCell(22, 25, 0.2f);  // only a diagonal neighbour of (21, 24) and (23, 26)
  SetWaterCell(30, 30, 0.005f);  // too shallow to count
  struct Case {
    int32_t x, y;
    float surface;
  };
  for (const Case& c : {Case{21, 20, (0.5f + land + 0.3f + land) / 2}, Case{20, 20, 0.5f + land},
                        Case{21, 24, 0.2f + land}, Case{23, 26, 0.2f + land}, Case{31, 30, land},
                        Case{30, 30, land}})
    EXPECT_FLOAT_EQ(GetWaterSurfaceHeight(c.x, c.y), c.surface) << c.x << "," << c.y;
}

TEST_F(Water, APausedFrameMovesNothingAndKeepsTheBuffer) {
  testsupport::Plateau(90, 90, 40, 40, 30);
  AddWaterSource(1.0f, 100, 100);
  SetWaterCell(100, 100, 0.5f);
  UpdateDynamicWater(0.0f);
  EXPECT_EQ(depth(100, 100), 0.5f);
  EXPECT_EQ(depth(101, 100), 0.0f);
  EXPECT_EQ(GetWaterBufferIndex(), 0);
  UpdateDynamicWater(kFrame);
  EXPECT_EQ(GetWaterBufferIndex(), 1);
  EXPECT_GT(depth(101, 100), 0.0f);
}

TEST_F(Water, TheBoxNeverShrinksAndTheStepStillWalksIt) {
  testsupport::Plateau(280, 280, 40, 40, 30);
  AddWaterSource(1.0f, 300, 300);
  UpdateDynamicWater(kFrame);
  const WaterBox before = GetWaterBox();
  ClearWaterSources();
  ClearDynamicWater();
  EXPECT_EQ(depth(300, 300), 0.0f);
  // A cell set by hand does not grow the box, but it lies inside the old one, so it flows.
  SetWaterCell(before.maxX, 300, 1.0f);
  UpdateDynamicWater(kFrame);
  const WaterBox after = GetWaterBox();
  EXPECT_LE(after.minX, before.minX);
  EXPECT_GE(after.maxX, before.maxX);
  EXPECT_LE(after.minY, before.minY);
  EXPECT_GE(after.maxY, before.maxY);
  EXPECT_GT(depth(before.maxX - 1, 300), 0.0f);
}

// A source on the left edge makes the walk include column 0 from the first row on; the walk at
// the edges must neither read before the grid nor wrap from one row's end into the next row.
TEST_F(Water, SourcesAtTheMapsEdgesFlowOnlyInsideTheGrid) {
  testsupport::FillLand(0, 0, 8, 8, 30);
  testsupport::FillLand(0, 508, 8, 8, 30);
  testsupport::FillLand(1016, 0, 8, 8, 30);
  testsupport::FillLand(1016, 1016, 8, 8, 30);
  AddWaterSource(1.0f, 0, 512);
  AddWaterSource(1.0f, 1023, 0);
  AddWaterSource(1.0f, 1023, 1023);
  for (int i = 0; i < 5; ++i) UpdateDynamicWater(kFrame);
  EXPECT_GT(depth(1, 512), 0.0f);
  EXPECT_GT(depth(1022, 1), 0.0f);
  EXPECT_GT(depth(1022, 1022), 0.0f);
  EXPECT_EQ(depth(0, 1), 0.0f) << "the source at the end of row 0 reached the start of row 1";
  EXPECT_EQ(depth(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(GetWaterSurfaceHeight(0, 0), 30 * 0.3f);
  EXPECT_GT(GetWaterSurfaceHeight(1023, 1023), 30 * 0.3f);
}

TEST_F(Water, BadSourcesCellsAndQueriesAreRefusedOrAnswerDry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AddWaterSource(1.0f, 5, 5);
  AddWaterSource(1.0f, -1, 5);
  AddWaterSource(1.0f, 1024, 0);
  AddWaterSource(nan, 5, 5);
  AddWaterSource(-2.0f, 5, 5);
  SetWaterSource(0, 1.0f, 5, 1024);
  SetWaterSource(3, 1.0f, 5, 5);
  SetWaterCell(-1, -1, 1.0f);
  SetWaterCell(7, 7, std::numeric_limits<float>::infinity());
  EXPECT_EQ(logLines("refused"), 8);
  ASSERT_EQ(WaterSourceCount(), 1);
  EXPECT_EQ(GetWaterSource(0)->x, 5);
  EXPECT_EQ(GetWaterSource(0)->y, 5);
  EXPECT_EQ(GetWaterSource(1), nullptr);
  EXPECT_EQ(depth(7, 7), 0.0f);

  float v[2] = {9, 9};
  for (float p : {-0.5f, 1024.0f, nan}) {
    EXPECT_EQ(GetWaterDepth(p, 3), 0.0f);
    EXPECT_EQ(GetWaterSpeedSquared(3, p), 0.0f);
    GetWaterVelocity(p, p, v);
    EXPECT_EQ(v[0] + v[1], 0.0f);
  }
  EXPECT_EQ(GetWaterSurfaceHeight(-1, 0), 0.0f);
  EXPECT_EQ(GetWaterSurfaceHeight(0, 1024), 0.0f);
  EXPECT_EQ(GetWaterCell(1024, 0), nullptr);
}

TEST_F(Water, TheSourceListHoldsAtMostItsCapacity) {
  for (int i = 0; i < WATER_SOURCE_MAX + 3; ++i) AddWaterSource(1.0f, i % 1024, i / 1024);
  EXPECT_EQ(WaterSourceCount(), WATER_SOURCE_MAX);
  EXPECT_EQ(logLines("the list holds 256 sources already"), 3);
}

// The flow may be made faster, but the water it leaves must not move by a bit: rolling land with
// terraces, a pit and a shore below the water level, three sources and a cell set by hand, run
// for 400 steps; every cell of the box (depth and both velocity buffers) folded into one hash
// taken from the flow as it was first written. A changed hash means changed water: find the first
// step that differs rather than updating the figure.
TEST_F(Water, TheWaterOfALongRunStaysTheSameToTheBit) {
  for (int32_t y = 200; y < 360; ++y)
    for (int32_t x = 200; x < 360; ++x) {
      const int32_t rolling = 26 + int32_t(4.0 * std::sin(x * 0.11) + 3.0 * std::cos(y * 0.07) - (x - 200) / 40);
      testsupport::FillLand(x, y, 1, 1, (x / 16 + y / 16) % 5 == 0 ? rolling + 2 : rolling);
    }
  testsupport::FillLand(300, 230, 12, 12, 15);  // a pit below the water level
  testsupport::FillLand(340, 200, 20, 160, 10);  // the shore
  AddWaterSource(1.0f, 250, 260);
  AddWaterSource(0.6f, 280, 300);
  AddWaterSource(2.0f, 230, 330);
  SetWaterCell(320, 320, 3.0f);
  for (int i = 0; i < 400; ++i) UpdateDynamicWater(kFrame);
  const WaterBox box = GetWaterBox();
  uint64_t hash = 1469598103934665603ull;
  int32_t wet = 0;
  for (int32_t y = box.minY; y <= box.maxY; ++y)
    for (int32_t x = box.minX; x <= box.maxX; ++x) {
      const WaterCell* c = GetWaterCell(x, y);
      wet += c->depth > WATER_WET_DEPTH;
      const float values[5] = {c->depth, c->vx[0], c->vx[1], c->vy[0], c->vy[1]};
      for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ull;
      }
    }
  EXPECT_GT(wet, 2000) << "the run should spread far";
  EXPECT_EQ(hash, 3766967721474230638ull) << "box " << box.minX << ".." << box.maxX << " x " << box.minY << ".." << box.maxY;
}

// The flow, cell by cell in row order as it was first written, over a copy of the grid: the step
// takes several rows at once, and must leave every depth, velocity and the box as this does, at
// the map's corners, in boxes of one row or one column and in boxes whose rows do not fill its
// groups of rows.
struct PlainFlow {
  struct Cell {
    float depth, vx[2], vy[2];
  };
  // The copied area, on the map: the box and as far round it as kSteps steps can reach (each
  // may grow the box by a cell and reads a cell past the walk).
  static constexpr int kSteps = 6;
  static constexpr int32_t kReach = kSteps + 2;
  int32_t x0, y0, x1, y1;
  std::vector<Cell> cells;
  WaterBox box;

  PlainFlow(WaterBox b) : box(b) {
    x0 = std::max(0, b.minX - kReach), y0 = std::max(0, b.minY - kReach);
    x1 = std::min(1023, b.maxX + kReach), y1 = std::min(1023, b.maxY + kReach);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const WaterCell* c = GetWaterCell(x, y);
        cells.push_back({c->depth, {c->vx[0], c->vx[1]}, {c->vy[0], c->vy[1]}});
      }
  }
  Cell& at(int32_t x, int32_t y) { return cells[size_t(y - y0) * size_t(x1 - x0 + 1) + size_t(x - x0)]; }
  static bool onMap(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < 1024 && y < 1024; }
  static float height(int32_t x, int32_t y) { return GetVoxelHeight(x, y); }

  void step(int b) {
    constexpr int32_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    const float visc = 0.99f, evap = 0.9994f, reflect = 0.8f;  // the tunables' defaults
    const int32_t wy0 = std::max(0, box.minY - 1), wy1 = std::min(1023, box.maxY + 1);
    const int32_t wx0 = std::max(0, box.minX - 1), wx1 = std::min(1023, box.maxX + 1);
    for (int32_t y = wy0; y <= wy1; ++y)
      for (int32_t x = wx0; x <= wx1; ++x) {
        Cell& here = at(x, y);
        const float h = height(x, y);
        const float surface = h * 0.3f + here.depth;
        float ax = 0, ay = 0;
        bool flowed = false;
        for (int k = 0; k < 8; ++k) {
          const int32_t nx = x + kDx[k], ny = y + kDy[k];
          if (!onMap(nx, ny)) continue;
          Cell& n = at(nx, ny);
          const float dn = n.depth;
          if (dn <= 0.01f) continue;
          const float diff = (dn + height(nx, ny) * 0.3f) - surface;
          if (diff <= 0) continue;
          const float vx = n.vx[b], vy = n.vy[b];
          const float f = 0.1f - (float(kDy[k]) * vy + float(kDx[k]) * vx);
          if (f <= 0) continue;
          float flow = f * diff * 0.8f;
          if (flow >= dn) {
            flow = dn;
            n.depth = 0;
          } else {
            n.depth -= flow;
          }
          flowed = true;
          if (h * 0.3f >= 19 * 0.3f) here.depth += flow;
          ax += vx * 0.3f - float(kDx[k]) * (flow + 0.04f) * 0.3f;
          ay += vy * 0.3f - float(kDy[k]) * (flow + 0.04f) * 0.3f;
        }
        if (flowed) {
          box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
          box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
        }
        float vx = ax * (1 - visc) + here.vx[b] * visc;
        float vy = ay * (1 - visc) + here.vy[b] * visc;
        if (vx != 0 || vy != 0) {
          const int k = int(std::floor(std::atan2(vy, vx) * 1.2732394933700562f - 0.5f + 4.0f + 8.0f)) & 7;
          const int32_t ex = x + kDx[k], ey = y + kDy[k];
          if (onMap(ex, ey) && h + here.depth < height(ex, ey)) vx *= -reflect, vy *= -reflect;
        }
        here.vx[1 - b] = vx;
        here.vy[1 - b] = vy;
        here.depth *= evap;
      }
  }
};

struct FlowBox {
  int32_t x0, y0, x1, y1;
};
void PrintTo(const FlowBox& b, std::ostream* os) { *os << b.x0 << "," << b.y0 << " .. " << b.x1 << "," << b.y1; }
class WaterAgainstPlainFlow : public testsupport::SculptTest, public ::testing::WithParamInterface<FlowBox> {};

TEST_P(WaterAgainstPlainFlow, EveryCellAndTheBoxMatchTheFlowCellByCell) {
  const FlowBox fb = GetParam();
  std::mt19937 random(uint32_t(fb.x0 * 7919 + fb.y0));
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random() % 100000) / 100000.0f; };
  // Rough land about the water level, so that some flows are lost and some walls bounce.
  for (int32_t y = fb.y0 - 3; y <= fb.y1 + 3; ++y)
    for (int32_t x = fb.x0 - 3; x <= fb.x1 + 3; ++x) testsupport::FillLand(x, y, 1, 1, 16 + int32_t(random() % 9));
  // The box: a source at either corner.
  ApplyWaterSource(WaterSource{0.0f, fb.x0, fb.y0}, kFrame);
  ApplyWaterSource(WaterSource{0.0f, fb.x1, fb.y1}, kFrame);
  for (int32_t y = fb.y0 - 1; y <= fb.y1 + 1; ++y)
    for (int32_t x = fb.x0 - 1; x <= fb.x1 + 1; ++x) {
      WaterCell* c = GetWaterCell(x, y);
      if (!c) continue;
      const uint32_t kind = random() % 4;  // dry, barely damp, shallow, deep
      c->depth = kind == 0 ? 0.0f : kind == 1 ? 0.005f : kind == 2 ? uniform(0.0f, 0.3f) : uniform(0.5f, 3.0f);
      for (int b = 0; b < 2; ++b) c->vx[b] = uniform(-0.3f, 0.3f), c->vy[b] = uniform(-0.3f, 0.3f);
    }
  PlainFlow plain(GetWaterBox());
  for (int step = 0; step < PlainFlow::kSteps; ++step) {
    StepWaterFlow(kFrame, step & 1);
    plain.step(step & 1);
  }
  const WaterBox box = GetWaterBox();
  EXPECT_EQ(box.minX, plain.box.minX);
  EXPECT_EQ(box.maxX, plain.box.maxX);
  EXPECT_EQ(box.minY, plain.box.minY);
  EXPECT_EQ(box.maxY, plain.box.maxY);
  int32_t differing = 0, wet = 0;
  for (int32_t y = plain.y0; y <= plain.y1; ++y)
    for (int32_t x = plain.x0; x <= plain.x1; ++x) {
      const WaterCell* c = GetWaterCell(x, y);
      const PlainFlow::Cell& p = plain.at(x, y);
      wet += p.depth > WATER_WET_DEPTH;
      const bool same = std::memcmp(&c->depth, &p.depth, 4) == 0 && std::memcmp(c->vx, p.vx, 8) == 0 &&
                        std::memcmp(c->vy, p.vy, 8) == 0;
      if (!same && differing++ < 5)
        ADD_FAILURE() << "cell " << x << "," << y << ": depth " << c->depth << " against " << p.depth << ", vx "
                      << c->vx[0] << "/" << c->vx[1] << " against " << p.vx[0] << "/" << p.vx[1];
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(wet, 0);
}

INSTANTIATE_TEST_SUITE_P(Boxes, WaterAgainstPlainFlow,
                         ::testing::Values(FlowBox{0, 0, 6, 4}, FlowBox{1017, 1019, 1023, 1023},
                                           FlowBox{0, 1016, 40, 1023}, FlowBox{500, 300, 500, 340},
                                           FlowBox{200, 600, 260, 600}, FlowBox{100, 100, 140, 108},
                                           FlowBox{300, 300, 363, 333}, FlowBox{700, 50, 702, 52}));

}  // namespace
