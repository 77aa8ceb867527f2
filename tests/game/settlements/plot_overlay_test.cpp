// The plot overlay's vertex batches: a new plot's frame growing from its middle with its edges
// fading in, the icons' fade in, stay and fade out, the previous rotation brought within an eighth
// turn first, the fit of a turned frame, the rating strips without "PlusMinusInfo", plots outside
// the influence area, an abode plate of a size the table lacks, the strip indices, and a batch cut
// before its 16-bit indices would wrap.
#include "settlements/plot_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frame/world.h"
#include "frame/world_draw.h"
#include "input/camera.h"
#include "render/landscape_draw.h"
#include "settlements/abode.h"
#include "settlements/plots.h"
#include "settlements/tree_rock.h"
#include "settlements/unlocks.h"
#include "render/world_services.h"
#include "game/settlements/abode_fixture.h"
#include "game/settlements/building_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

class PlotOverlayBatch : public testsupport::PlotWorld {
 protected:
  void SetUp() override {
    PlotWorld::SetUp();
    G->cameraFocusX = 100;
    G->cameraFocusY = 100;
    DrawPlotsOutsideOfAreaOfInfluence = 1;
  }
  // The world x, y of a frame vertex.
  static std::pair<float, float> at(const PlotVertex& v) { return {v.x, v.y}; }
};

TEST_F(PlotOverlayBatch, ANewPlotGrowsFromItsMiddleWithItsEdgesFadingIn) {
  Plot* p = placePlot(100, 100, 4);
  p->prevSize = 0;
  struct Case {
    float t;
    float side;  // of the drawn square
    uint32_t edge, centre;
  };
  for (const Case& c : {Case{0.0f, 0.0f, 0, 0}, Case{0.5f, 2.0f, 127, 32}, Case{1.0f, 4.0f, 255, 64}}) {
    p->transition = c.t;
    PlotVertex v[PLOT_FRAME_VERTICES];
    BuildPlotFrame(p, false, v);
    // Centre quad: vertices 16..19 at (0, 0), (0, d), (d, 0), (d, d) around the plot's middle.
    EXPECT_NEAR(v[16].x, 102 - c.side / 2, 1e-4f) << c.t;
    EXPECT_NEAR(v[16].y, 102 - c.side / 2, 1e-4f);
    EXPECT_NEAR(v[19].x, 102 + c.side / 2, 1e-4f);
    EXPECT_EQ(v[0].colour >> 24, c.edge) << c.t;
    EXPECT_EQ(v[16].colour >> 24, c.centre) << c.t;
    EXPECT_NEAR(v[0].z - p->z, 0.02f, 1e-5f) << "corners above the centre";
    EXPECT_NEAR(v[16].z - p->z, 0.01f, 1e-5f);
  }
  // A vanishing plot shrinks back into its middle and fades.
  p->size = 0;
  p->prevSize = 4;
  p->transition = 0.75f;
  PlotVertex v[PLOT_FRAME_VERTICES];
  BuildPlotFrame(p, false, v);
  EXPECT_NEAR(v[19].x - v[16].x, 1.0f, 1e-4f);
  EXPECT_EQ(v[0].colour >> 24, 63u);
}

TEST_F(PlotOverlayBatch, TheIconsFadeInStayAndFadeOut) {
  Plot* p = placePlot(100, 100, 4);
  struct Case {
    float timer, alpha, timerAfter;
  };
  const Case cases[] = {{3.0f, 0.0f, 3.0f},  {2.5f, 0.5f, 2.5f}, {1.5f, 1.0f, 1.5f}, {0.5f, 0.5f, 0.5f},
                        {0.0f, 0.0f, 0.0f},  {-0.2f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    p->overlayTimer = c.timer;
    EXPECT_NEAR(GetPlotOverlayAlpha(p), c.alpha, 1e-5f) << c.timer;
    EXPECT_EQ(p->overlayTimer, c.timerAfter) << "an expired timer is set to 0";
  }
  p->prevSize = 0;
  p->overlayTimer = -1;
  EXPECT_EQ(GetPlotOverlayAlpha(p), 0.0f);
  EXPECT_EQ(p->overlayTimer, 0.0f) << "reset even when the alpha is 0 for its size";
}

TEST_F(PlotOverlayBatch, QuarterTurnsDoNotSpinAndATurnedFrameFits) {
  Plot* p = placePlot(100, 100, 4);
  struct Case {
    float rotation, prev;
    float prevAfter;
  };
  const Case cases[] = {{0.1f, 0.1f + kPi, 0.1f}, {0.1f, 0.1f - kPi / 2, 0.1f}, {0.5f, 0.2f, 0.2f},
                        {0.0f, 7.0f, 7.0f - 2 * kPi}, {1.0f, -kPi / 2 + 1.0f, 1.0f}};
  for (const Case& c : cases) {
    p->rotation = c.rotation;
    p->prevRotation = c.prev;
    p->transition = 0.3f;
    ComputePlotSquare(p, false);
    EXPECT_NEAR(p->prevRotation, c.prevAfter, 1e-4f) << c.rotation << " from " << c.prev;
    EXPECT_LE(std::fabs(p->rotation - p->prevRotation), kPi / 4 + 1e-5f);
  }
  // Turned an eighth: the frame is the square's side / sqrt(2), still round the plot's middle.
  p->rotation = p->prevRotation = kPi / 4;
  p->transition = 1;
  const PlotSquare sq = ComputePlotSquare(p, false);
  EXPECT_NEAR(sq.side, 4 * std::sqrt(2.0f) / 2, 1e-4f);
  PlotVertex v[PLOT_FRAME_VERTICES];
  BuildPlotFrame(p, false, v);
  float cx = 0, cy = 0;
  for (int i = 16; i < 20; ++i) {
    cx += v[i].x / 4;
    cy += v[i].y / 4;
  }
  EXPECT_NEAR(cx, 102, 1e-4f);
  EXPECT_NEAR(cy, 102, 1e-4f);
  for (int i = 16; i < 20; ++i) {
    EXPECT_GE(v[i].x, 100 - 1e-4f) << "inside the plot's square";
    EXPECT_LE(v[i].x, 104 + 1e-4f);
  }
}

TEST_F(PlotOverlayBatch, RatingStripsStayTransparentWithoutPlusMinusInfo) {
  Plot* p = placePlot(100, 100, 4);
  p->overlayTimer = 1.5f;  // fully shown
  PlotVertex v[PLOT_INFO_VERTICES];
  BuildPlotInfo(p, v);
  EXPECT_EQ(v[0].colour >> 24, 0u) << "height strip";
  EXPECT_EQ(v[4].colour >> 24, 0u) << "surroundings strip";
  EXPECT_EQ(v[8].colour >> 24, 255u) << "the rank icon shows";
  EXPECT_NEAR(v[0].z - p->z, 0.11f, 1e-5f);
  testsupport::Unlock("PlusMinusInfo");
  BuildPlotInfo(p, v);
  EXPECT_EQ(v[0].colour >> 24, 255u);
  EXPECT_EQ(v[4].colour >> 24, 255u);
  // The strips' rows are their ratings + 3, each 31 texels apart in the atlas.
  EXPECT_NEAR(v[0].v, (272.0f + 31.0f * static_cast<float>(p->GetHeightRating() + 3)) / 1024.0f, 1e-6f);
}

TEST_F(PlotOverlayBatch, PlotsOutsideTheInfluenceAreaGetNoOverlay) {
  placePlot(90, 90, 4);
  placePlot(110, 110, 4);
  UpdateSpatialPartition();
  world().fakes().answerWith("IsInInfluence", [](const std::vector<double>& a) { return a[0] > 100 ? 1.0 : 0.0; });
  DrawPlotsOutsideOfAreaOfInfluence = 0;
  DrawPlotOverlays();
  EXPECT_EQ(GetPlotBatchView(PLOT_BATCH_PLOTS).pieces, 1);
  DrawPlotsOutsideOfAreaOfInfluence = 1;
  DrawPlotOverlays();
  EXPECT_EQ(GetPlotBatchView(PLOT_BATCH_PLOTS).pieces, 2);
  const int32_t free = LinkNodePool::FreeCount();
  DrawPlotOverlays();
  EXPECT_EQ(LinkNodePool::FreeCount(), free) << "the query's nodes go back";
}

TEST_F(PlotOverlayBatch, TheBatchIsOneStripOfQuadsJoinedByRepeatedIndices) {
  Plot* p = placePlot(100, 100, 4);
  p->overlayTimer = 1.0f;
  Plot* q = placePlot(106, 100, 4);
  q->overlayTimer = -1.0f;  // no icons
  UpdateSpatialPartition();
  DrawPlotOverlays();
  const PlotBatchView b = GetPlotBatchView(PLOT_BATCH_PLOTS);
  ASSERT_EQ(b.vertexCount, 20 + 12 + 20);
  ASSERT_EQ(b.indexCount, 30 + 18 + 30);
  const std::vector<uint16_t> first(b.indices, b.indices + 12);
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
  EXPECT_EQ(b.indices[29], 19);
  EXPECT_EQ(b.indices[30], 20) << "the icons follow their frame";
  EXPECT_EQ(b.indices[b.indexCount - 1], b.vertexCount - 1);
}

TEST_F(PlotOverlayBatch, ASingleCellFieldIsCutBeforeSixteenBitIndicesWrap) {
  for (int32_t y = 77; y < 123; ++y)
    for (int32_t x = 77; x < 123; ++x) placePlot(x, y, 1);  // 2,116 plots, each with icons
  UpdateSpatialPartition();
  DrawPlotOverlays();
  const PlotBatchView b = GetPlotBatchView(PLOT_BATCH_PLOTS);
  EXPECT_EQ(b.pieces + b.dropped, 46 * 46);
  EXPECT_EQ(b.pieces, 0x10000 / 32);
  EXPECT_LE(b.vertexCount, 0x10000);
  int32_t highest = 0;
  for (int32_t i = 0; i < b.indexCount; ++i) highest = std::max<int32_t>(highest, b.indices[i]);
  EXPECT_EQ(highest, b.vertexCount - 1) << "every index names a vertex of the batch";
}

class AbodePlots : public testsupport::GameTest {};

TEST_F(AbodePlots, FramesForLoneAbodesPlatesForSettledOnesAndASizeTheTableLacks) {
  testsupport::AbodeWorld w(world());
  G->cameraFocusX = 100;
  G->cameraFocusY = 100;
  Abode* lone = w.found(100.5f, 100.5f, 2);
  Abode* settled = w.found(110.5f, 100.5f, 3);  // base size 4
  Abode* odd = w.found(90.5f, 100.5f, 5);      // base size 6: no plate region
  settled->m_settlement = odd->m_settlement = 1;
  settled->m_settlementFade = odd->m_settlementFade = 1;
  w.found(300.5f, 300.5f, 2);  // far from the focus
  ASSERT_NE(lone, nullptr);
  DrawAbodePlots();
  EXPECT_EQ(GetPlotBatchView(PLOT_BATCH_ABODE_FRAMES).pieces, 1);
  const PlotBatchView plates = GetPlotBatchView(PLOT_BATCH_PLATES);
  ASSERT_EQ(plates.pieces, 2);
  ASSERT_EQ(plates.vertexCount, 8);
  EXPECT_EQ(plates.indexCount, 12);
  // The abodes' pool runs newest first: the odd abode's plate comes first.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plates.vertices[i].u, 0.0f) << "degenerate region";
    EXPECT_EQ(plates.vertices[i].v, 0.0f);
  }
  EXPECT_NEAR(plates.vertices[4].u, 0.775f, 1e-6f);
  EXPECT_NEAR(plates.vertices[4].v, 0.3f + 0.225f, 1e-6f);
  EXPECT_EQ(plates.vertices[4].colour >> 24, 127u) << "half opaque at full fade";
  // The lone abode's frame takes the abode centre region of the atlas.
  const PlotBatchView frames = GetPlotBatchView(PLOT_BATCH_ABODE_FRAMES);
  EXPECT_NEAR(frames.vertices[16].v, 0.265625f, 1e-6f);
}

TEST_F(AbodePlots, ASettlementPlateTakesTheRoadColourOfItsAltitudeBand) {
  testsupport::AbodeWorld w(world());
  Abode* settled = w.found(110.5f, 100.5f, 3);
  ASSERT_NE(settled, nullptr);
  settled->m_settlement = 1;
  settled->m_settlementFade = 1;
  // The layers' road colours (which also give the land's colour here) are another table than the
  // roads' own: the plate must take the roads'.
  for (uint32_t& c : G->roadColours) c = 0xFFFFFFFFu;
  PlotVertex plate[4];
  BuildSettlementPlate(settled, plate);
  const float at[4] = {settled->X(), settled->Y(), settled->Z(), 0};
  const uint32_t land = static_cast<uint32_t>(GetHeightLevelEntry(at));
  const uint32_t tint = LerpColour(land, GetRoadColour(GetAltitudeBand(settled->Z())), 128);
  ASSERT_NE(GetRoadColour(GetAltitudeBand(settled->Z())) & 0xFFFFFFu, 0xFFFFFFu) << "the two tables must differ here";
  for (const PlotVertex& v : plate) EXPECT_EQ(v.colour & 0xFFFFFFu, tint & 0xFFFFFFu) << std::hex << v.colour;
}

}  // namespace
