// The elastic outline on a one-layer step under a sculpt in progress: shown only with SHOW_ELASTIC,
// built by every chunk at or before the stretch's square, grown over 100 calls, bent round the
// finger where it touches moving land, counted once a stretch has ended, and kept to a square of
// 16 columns whatever size a record gives.
#include "render/elastic_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "frame/world.h"
#include "render/landscape_chunk.h"
#include "render/mesh_case_tables.h"
#include "support/test_land.h"
#include "support/test_world.h"
#include "terrain/land_adjust.h"
#include "terrain/landsculpt.h"
#include "terrain/vertex_patch.h"
#include "terrain/voxel_map.h"
#include "terrain/voxel_snapper.h"

namespace {

constexpr int32_t kStepX = 603;  // columns from here on reach layer 21, the others 20
constexpr int32_t kEx = 600, kEy = 400;
constexpr float kTop = 21 * 0.3f;

class ElasticOutline : public testsupport::GameTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WorldCreate());
    ASSERT_TRUE(BuildMeshCaseTables());
    PauseTerrainStreaming();
    testsupport::Cliff(kStepX, 20, 21);
    SHOW_ELASTIC = 1.0f;
    for (ElasticRecord& r : records_) r.finished = 1;
    records_[3] = ElasticRecord{0, 1.0f, kEx, kEy, 6, 1, 21, 20};
    // A raise at layer 21 still moving the column beside the step.
    VertexAdjustmentPatch& p = gVertexAdjustmentPatches[0];
    p.Init(kEx + 3, kEy + 3, true, 20, 21);
    p.m_inactive = 0;
    p.m_layerMask = uint64_t{1} << 21;
    const int32_t e = VertexPatchEntry(p, kStepX - 1, kEy + 2);
    ASSERT_GE(e, 0);
    p.m_originalHeight[e] = 20;
    p.m_hDiffApplied[e] = 0.3f;
    p.m_fracRangeApplied[e] = 0.3f;
    SetAdjustmentPatches(gVertexAdjustmentPatches, VERTEX_PATCH_COUNT);
  }

  int32_t outline(int32_t x0 = 592, int32_t y0 = 400) {
    const ElasticOutlineInput input{records_, finger_[0], finger_[1], suppressed_};
    int32_t count = -1;
    GenerateElasticOutlineFrom(input, x0, y0, out_.data(), &count);
    return count;
  }
  const float* vertex(int32_t v) const { return &out_[v * 3]; }

  ElasticRecord records_[ELASTIC_RECORD_COUNT]{};
  float finger_[2] = {601.5f, 402.2f};
  bool suppressed_ = false;
  std::vector<float> out_ = std::vector<float>(MAX_VERTICES * 3);
};

TEST_F(ElasticOutline, IsOnlyShownWithTheTunableOnAndNoSmartSculpt) {
  SHOW_ELASTIC = 0.0f;
  EXPECT_EQ(outline(), 0);
  EXPECT_EQ(outline(0, 0), 0);
  EXPECT_EQ(GetElasticOutlineRamp(), 0.0f);
  SHOW_ELASTIC = 1.0f;
  suppressed_ = true;
  EXPECT_EQ(outline(), 0);
  suppressed_ = false;
  EXPECT_EQ(outline(), 6 * 6);  // the step crosses the six rows of the square
}

TEST_F(ElasticOutline, EveryChunkAtOrBeforeTheSquareBuildsTheWholeOutline) {
  struct Case {
    int32_t x0, y0;
    bool builds;
  };
  for (const Case& c : {Case{592, 400, true}, Case{0, 0, true}, Case{592, 384, true}, Case{576, 400, true},
                        Case{608, 400, false}, Case{592, 416, false}, Case{1008, 1008, false}}) {
    EXPECT_EQ(outline(c.x0, c.y0), c.builds ? 36 : 0) << c.x0 << "," << c.y0;
  }
}

TEST_F(ElasticOutline, TheCurtainGrowsToAFullLayerInAHundredCalls) {
  outline();
  EXPECT_FLOAT_EQ(GetElasticOutlineRamp(), 0.01f);
  for (int call = 2; call <= 100; ++call) outline();
  EXPECT_EQ(GetElasticOutlineRamp(), 1.0f);
  const int32_t count = outline();
  ASSERT_EQ(count, 36);
  EXPECT_EQ(GetElasticOutlineRamp(), 1.0f);
  std::set<float> heights;
  for (int32_t v = 0; v < count; ++v) heights.insert(vertex(v)[2]);
  EXPECT_EQ(heights, (std::set<float>{kTop - 0.3f, kTop}));
  // Without an active record the square falls back to the whole map, so the chunk at its corner
  // starts the growth again.
  records_[3].finished = 1;
  outline();
  EXPECT_EQ(GetElasticOutlineRamp(), 1.0f);
  outline(0, 0);
  EXPECT_EQ(GetElasticOutlineRamp(), 0.0f);
}

TEST_F(ElasticOutline, AStretchIsCountedOnceAtTheSecondCallWithoutAnActiveRecord) {
  for (int i = 0; i < 5; ++i) outline();
  // Once showing, a record that pulls gently keeps the stretch going.
  records_[3].strength = 0.2f;
  EXPECT_EQ(outline(), 36);
  EXPECT_EQ(G->playStats.elasticStretches, 0);
  records_[3].finished = 1;
  outline();
  EXPECT_EQ(G->playStats.elasticStretches, 0);
  outline();
  EXPECT_EQ(G->playStats.elasticStretches, 1);
  outline();
  outline();
  EXPECT_EQ(G->playStats.elasticStretches, 1);
  // A gentle pull does not start a stretch.
  records_[3].finished = 0;
  EXPECT_EQ(outline(), 0);
  outline();
  outline();
  EXPECT_EQ(G->playStats.elasticStretches, 1);
}

TEST_F(ElasticOutline, TheOutlineWrapsRoundTheFingerAndKeepsItsEnds) {
  const int32_t count = outline();
  ASSERT_EQ(count, 36);
  float nearest = 1e9f, lowY = 1e9f, highY = -1e9f;
  for (int32_t v = 0; v < count; ++v) {
    const float* p = vertex(v);
    nearest = std::min(nearest, std::hypot(p[0] - finger_[0], p[1] - finger_[1]));
    lowY = std::min(lowY, p[1]);
    highY = std::max(highY, p[1]);
  }
  // The contact point sits on the finger's rim; the ends of the step's outline stay on the square's
  // first and last rows.
  EXPECT_NEAR(nearest, FINGER_RADIUS, 1e-4f);
  EXPECT_NEAR(lowY, kEy, 0.06f);
  EXPECT_NEAR(highY, kEy + 6, 0.06f);
  // Without land moving under the outline the finger touches nothing: no outline.
  gVertexAdjustmentPatches[0].m_inactive = 1;
  EXPECT_EQ(outline(), 0);
}

TEST_F(ElasticOutline, ASquareLargerThanSixteenColumnsIsClamped) {
  records_[3].size = 40;
  const int32_t count = outline();
  EXPECT_EQ(count, 16 * 6);
  for (int32_t v = 0; v < count; ++v) {
    EXPECT_LE(vertex(v)[1], kEy + 16 + 0.06f);
    EXPECT_GE(vertex(v)[1], kEy - 0.06f);
  }
}

TEST_F(ElasticOutline, TheGameEntryReadsTheRecordsOfTheSculptingTools) {
  int32_t count = -1;
  GenerateElasticOutline(592, 400, out_.data(), &count);
  EXPECT_EQ(count, 0);  // no tool in the pool: the moving patch has no strength
  BindSculptingTools();  // binding resets the patches: the raise is set up again under drag tool 0
  VertexAdjustmentPatch& p = gVertexAdjustmentPatches[0];
  p.Init(kEx + 3, kEy + 3, true, 20, 21);
  p.m_inactive = 0;
  const int32_t e = VertexPatchEntry(p, kStepX - 1, kEy + 2);
  p.m_originalHeight[e] = 20;
  p.m_hDiffApplied[e] = 0.3f;
  p.m_fracRangeApplied[e] = 0.3f;
  GetSnapper(0)->m_elastic = 1.0f;
  GenerateElasticOutline(592, 400, out_.data(), &count);
  EXPECT_EQ(count, 36);
  Landsculpt::BindTools(nullptr, nullptr);
}

}  // namespace
