// The drawing of the building part on recorded draws: construction part by part, the flying parts
// of an explosion and their landing, the floater growing in, the market stalls, the bars; and the
// building pass settling a heading that waits for its land, with drawing off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "frame/locator.h"
#include "frame/world.h"
#include "qxcrt/qxcrt.h"
#include "settlements/abode.h"
#include "settlements/building.h"
#include "settlements/building_display.h"
#include "frame/bitmap_font.h"
#include "support/draw_recorder.h"
#include "support/font_file.h"
#include "support/test_technique.h"
#include "terrain/voxel_map.h"
#include "game/settlements/abode_fixture.h"
#include "game/settlements/building_fixture.h"

namespace {

using testsupport::DrawRecording;

struct LocatorEntry {
  int kind;
  float x, y, z;
};

// A locator holding the points, kind by kind in the order given (entries must come sorted by kind).
Locator* makeLocator(const std::vector<LocatorEntry>& entries) {
  auto* locator = new Locator();
  const auto n = static_cast<int32_t>(entries.size());
  locator->points = static_cast<LocatorPoint*>(qxcrt::malloc(sizeof(LocatorPoint) * std::max(n, 1)));
  locator->pointCapacity = n;
  locator->total = n;
  for (int32_t i = 0; i < n; ++i) locator->points[i] = {i, entries[i].x, entries[i].y, entries[i].z};
  for (int kind = 0; kind < LOCATOR_KINDS; ++kind) {
    int32_t start = 0;
    while (start < n && entries[start].kind < kind) ++start;
    locator->starts[kind] = start;
  }
  return locator;
}

// The parts and table rows the drawing asks for, made by the test.
std::map<std::pair<int32_t, int32_t>, CQxResource*> g_parts;  // (part, pass)
std::map<int32_t, CQxResource*> g_rows;
CQxResource* testPart(const Building&, int32_t part, int32_t pass) {
  const auto it = g_parts.find({part, pass});
  return it == g_parts.end() ? nullptr : it->second;
}
CQxResource* testRow(int32_t index, ShaderTechniqueRef*, CQxTexture*) {
  const auto it = g_rows.find(index);
  return it == g_rows.end() ? nullptr : it->second;
}
constexpr BuildingModelSource kTestModels{testPart, testRow};

constexpr float kLandZ = testsupport::kBuildingLandHeight * 0.3f;
constexpr float kSink = 2.0f;

class BuildingDraw : public testsupport::BuildingWorld {
 protected:
  void SetUp() override {
    BuildingWorld::SetUp();
    rec_ = std::make_unique<DrawRecording>();
    g_parts.clear();
    g_rows.clear();
    gBuildingModelSource = &kTestModels;
  }
  void TearDown() override {
    for (Locator* l : locators_) delete l;
    rec_.reset();
    g_parts.clear();
    g_rows.clear();
    BuildingWorld::TearDown();
  }

  // A building on the land at (100, 100) under construction, with n parts 100 model units apart
  // along x, each 200 up, and models for both passes of each.
  Building& construction(int32_t parts) {
    Abode* a = abodeAt(100, 100, 3);
    Building& b = a->building;
    b.m_transform.tz = kLandZ;
    b.m_state = ABODE_BUILDING;
    b.m_sinkDepth = kSink;
    std::vector<LocatorEntry> points;
    for (int32_t i = 0; i < parts; ++i) {
      points.push_back({LOCATOR_PART, 100.0f * static_cast<float>(i), 0, 200});
      g_parts[{i, 0}] = rec_->model();
      g_parts[{i, 1}] = rec_->model();
    }
    b.m_locator = makeLocator(points);
    locators_.push_back(b.m_locator);
    return b;
  }
  CQxResource* part(int32_t i, int32_t pass) { return g_parts[{i, pass}]; }

  std::unique_ptr<DrawRecording> rec_;
  std::vector<Locator*> locators_;
};

TEST_F(BuildingDraw, ConstructionShowsWholePartsThenTheRisingOne) {
  struct Case {
    int32_t firstPartFixed;
    float progress;
    int32_t wholeParts;  // parts 0 .. wholeParts - 1 stand in place
    float rising;        // the next part's smoothstep, 0 when it is not drawn
  };
  const Case cases[] = {
      {0, 0.5f, 1, 0.0f},       // c = 4 x 0.25 = 1: part 1 has not begun
      {1, 0.5f, 1, 0.84375f},   // c = 3 x 0.25 + 1 = 1.75: part 1 is 0.84 risen
      {0, 0.0f, 0, 0.0f},       // nothing yet
      {1, 0.0f, 1, 0.0f},       // the fixed first part stands from the start
      {0, 1.0f, 3, 0.9999f},    // held below 1: the last part almost up
  };
  for (const Case& c : cases) {
    Building& b = construction(4);
    b.m_firstPartFixed = c.firstPartFixed;
    rec_->clear();
    b.Render(0, c.progress, 0.0f, 0);
    for (int32_t i = 0; i < 4; ++i) {
      const bool drawn = i < c.wholeParts || (i == c.wholeParts && c.rising > 0.01f);
      ASSERT_EQ(rec_->count(part(i, 0)), drawn ? 1 : 0) << "part " << i << " at " << c.progress << ", fixed "
                                                       << c.firstPartFixed;
      if (!drawn) continue;
      // Each part at its locator turned with the building, the rising one sunk by what is left.
      const CQxMat& m = rec_->last(part(i, 0))->matrix;
      EXPECT_NEAR(m.tx, 100.0f + 0.3f * static_cast<float>(i), 1e-4f);
      const float sunk = i == c.wholeParts ? (1.0f - c.rising) * kSink : 0.0f;
      EXPECT_NEAR(m.tz, kLandZ + 0.6f - sunk, 2e-3f) << "part " << i;
    }
    EXPECT_EQ(rec_->count(part(0, 1)), 0) << "the opaque pass draws no pass-1 model";
  }
}

TEST_F(BuildingDraw, TheRisingPartFadesInInTheTransparentPass) {
  testsupport::TestTechnique technique;
  G->transparentBuildingTechnique = technique.technique();
  Building& b = construction(4);
  b.m_firstPartFixed = 1;
  b.Render(1, 0.5f, 0.0f, 0);
  ASSERT_EQ(rec_->count(part(1, 1)), 1);
  EXPECT_NEAR(rec_->last(part(1, 1))->matrix.tz, kLandZ + 0.6f, 1e-4f) << "in place, not sunk";
  EXPECT_NEAR(technique.first(SHADER_PARAM_ALPHA), 0.84375f, 1e-4f) << "the last draw's alpha";
  EXPECT_EQ(restables::materialAt(part(1, 1), 0)->flags & QX_MATERIAL_BLEND_MASK, MATERIAL_ALPHA_BLEND << 16);
  G->transparentBuildingTechnique = nullptr;
}

// The design hands the rising part a copy of its first material carrying "the game's pass-1
// texture", which nothing names: the part draws itself, with its own material and texture.
TEST_F(BuildingDraw, TheRisingPartDrawsWithItsOwnMaterialInTheTransparentPass) {
  Building& b = construction(4);
  b.m_firstPartFixed = 1;
  CQxResource* rising = part(1, 1);
  CQxMaterial* own = restables::materialAt(rising, 0);
  CQxTexture* texture = own->textures[0];
  rec_->clear();
  b.Render(1, 0.5f, 0.0f, 0);
  ASSERT_EQ(rec_->count(rising), 1);
  EXPECT_EQ(restables::materialAt(rising, 0), own);
  EXPECT_EQ(own->textures[0], texture);
  for (const auto& drawn : rec_->models())
    EXPECT_TRUE(drawn.model == part(0, 1) || drawn.model == rising) << "no copy of a part is drawn";
}

TEST_F(BuildingDraw, TheScaffoldRisesWithItsProgressAndShowsOnlyPastAHundredth) {
  Building& b = construction(2);
  auto* scaffold = rec_->model();
  b.m_scaffoldModel = scaffold;
  b.Render(0, 0.3f, 0.005f, 0);
  EXPECT_EQ(rec_->count(scaffold), 0);
  b.Render(0, 0.3f, 0.25f, 0);
  ASSERT_EQ(rec_->count(scaffold), 1);
  EXPECT_NEAR(rec_->last(scaffold)->matrix.tz, kLandZ - 0.75f * kSink, 1e-4f);
  b.Render(0, 0.3f, 3.0f, 0);
  EXPECT_NEAR(rec_->last(scaffold)->matrix.tz, kLandZ, 1e-4f) << "no higher than in place";
}

TEST_F(BuildingDraw, FlyingPartsDrawOnlyInTheOpaquePassAndLandOnce) {
  Building& b = construction(3);
  b.m_state = ABODE_BURNING;  // exploding: the caller lowers the progress from 1 to 0
  b.Render(1, 1.0f, 1.0f, 0);
  EXPECT_TRUE(rec_->models().empty()) << "the transparent pass draws nothing of an exploding building";

  b.Render(0, 1.0f, 1.0f, 0);
  ASSERT_EQ(rec_->models().size(), 3u) << "every part still in the air";
  // At the start of the flight (progress held just below 1) each part sits near its place, hardly
  // turned.
  const CQxMat& first = rec_->last(part(1, 0))->matrix;
  EXPECT_NEAR(first.tx, 100.3f, 0.1f);
  EXPECT_NEAR(first.tz, kLandZ + 0.6f, 0.1f);
  EXPECT_NEAR(first.m[0], BUILDING_MODEL_SCALE, 1e-5f);
  EXPECT_EQ(b.m_partsLanded, 0u);

  // At the end every part has fallen below the land: each lands once, then is not drawn again.
  rec_->clear();
  b.Render(0, 0.0f, 1.0f, 0);
  EXPECT_EQ(rec_->models().size(), 3u);
  EXPECT_EQ(b.m_partsLanded, 0x7u);
  rec_->clear();
  b.Render(0, 0.0f, 1.0f, 0);
  EXPECT_TRUE(rec_->models().empty());

  // A part whose bit is set is left out from the start.
  Building& other = construction(3);
  other.m_state = ABODE_BURNING;
  other.m_partsLanded = 0x2;
  rec_->clear();
  other.Render(0, 1.0f, 1.0f, 0);
  EXPECT_EQ(rec_->count(part(1, 0)), 0);
  EXPECT_EQ(rec_->models().size(), 2u);
}

TEST_F(BuildingDraw, TheFloaterGrowsInOverTheLastTenthOfConstruction) {
  Abode* a = abodeAt(200, 200, 3);
  Building& b = a->building;
  auto* floater = rec_->model();
  b.m_floaterModel = floater;
  b.m_showFloater = 1;
  struct Case {
    int32_t state;
    float progress;
    float factor;  // 0: not drawn
  };
  const Case cases[] = {{ABODE_BUILDING, 0.9f, 0}, {ABODE_BUILDING, 0.95f, 0.5f}, {ABODE_BUILDING, 1.0f, 0.99f},
                        {ABODE_COMPLETE, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    b.m_state = c.state;
    rec_->clear();
    b.Render(0, c.progress, 0, 0);
    ASSERT_EQ(rec_->count(floater), c.factor > 0 ? 1 : 0) << c.progress;
    if (c.factor == 0) continue;
    const CQxMat& m = rec_->last(floater)->matrix;
    EXPECT_NEAR(std::hypot(m.m[0], m.m[1]), BUILDING_MODEL_SCALE * c.factor, 1e-6f) << c.progress;
    EXPECT_NEAR(m.tz, TempleFloaterHeight, 1e-5f) << "raised without a chimney";
  }
  b.m_showFloater = 0;
  rec_->clear();
  b.Render(0, 0.0f, 0, 0);
  EXPECT_EQ(rec_->count(floater), 0);
}

TEST_F(BuildingDraw, StallsStandOnlyAtTheMarketPairsTheModelHas) {
  Abode* a = abodeAt(300, 300, 3);
  Building& b = a->building;
  b.m_state = ABODE_COMPLETE;
  b.m_marketPairCount = 1;
  b.m_marketPoints[0][0] = 100;  // pair 0 runs along +y from (100, 0, 0)
  b.m_marketPoints[1][0] = 100;
  b.m_marketPoints[1][1] = 50;
  b.m_stallType[0] = 2;
  b.m_stallMask = 0x81;  // bit 7 names a pair the building has not got
  g_rows[1486 + 4] = rec_->model();
  g_rows[1487 + 4] = rec_->model();
  b.Render(0, 1.0f, 0, 0);
  ASSERT_EQ(rec_->models().size(), 1u);
  const testsupport::DrawnModel& stall = rec_->models()[0];
  EXPECT_EQ(stall.model, g_rows[1490]);
  EXPECT_NEAR(stall.matrix.tx, 300.3f, 1e-4f);
  EXPECT_NEAR(stall.matrix.tz, 0.01f, 1e-5f);
  // Turned a quarter turn: the model's x axis runs along the world's y.
  EXPECT_NEAR(stall.matrix.m[0], 0.0f, 1e-6f);
  EXPECT_NEAR(stall.matrix.m[1], BUILDING_MODEL_SCALE, 1e-6f);
  rec_->clear();
  b.Render(1, 1.0f, 0, 0);
  ASSERT_EQ(rec_->models().size(), 1u);
  EXPECT_EQ(rec_->models()[0].model, g_rows[1491]);
}

TEST_F(BuildingDraw, BarsFillByHealthAndBySidesOfTheFight) {
  Abode* a = abodeAt(100, 100, 3);
  Building& b = a->building;
  // Seen from 40 units: a bar unit of 1280 / 2 / 40 = 16 pixels.
  const float eye[4] = {100, 60, 1, 0}, focus[4] = {100, 100, 1, 0};
  DrawRecording::lookAt(eye, focus);
  b.m_health = 0.25f;
  b.DrawHealthBar();
  std::vector<testsupport::DrawnQuad> q = DrawRecording::quads();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_NEAR(q[0].w, 128.0f, 0.05f);
  EXPECT_EQ(q[0].colour, 0xAAFFFFFFu);
  EXPECT_NEAR(q[1].w, 124.8f, 0.05f) << "inset by a tenth of a unit";
  EXPECT_EQ(q[1].colour, 0x80FFFFFFu);
  EXPECT_NEAR(q[2].w, 31.2f, 0.05f);
  EXPECT_EQ(q[2].colour, 0x8000BA00u);
  EXPECT_NEAR(q[0].x + q[0].w / 2, 640.0f, 0.1f) << "centred over the building";

  struct Case {
    uint32_t residents, invaders;
    int32_t side;
    float left;
  };
  for (const Case& c : {Case{3, 1, 0, 31.2f}, Case{0, 0, 1, 62.4f}, Case{0, 2, 0, 124.8f}}) {
    rec_->clear();
    b.m_residents = ResidentTally{};
    b.m_invaders = ResidentTally{};
    for (uint32_t i = 0; i < c.residents; ++i) b.m_residents.Add(100, 0);
    for (uint32_t i = 0; i < c.invaders; ++i) b.m_invaders.Add(100, 0);
    b.m_Allegiance = c.side;
    b.DrawFightBar();
    q = DrawRecording::quads();
    ASSERT_GE(q.size(), 4u);
    const uint32_t own = c.side == 0 ? 0x800000BAu : 0x80575400u;
    const uint32_t rival = c.side == 0 ? 0x80575400u : 0x800000BAu;
    EXPECT_NEAR(q[2].w, c.left, 0.05f) << c.residents << "/" << c.invaders;
    EXPECT_EQ(q[2].colour, own);
    EXPECT_NEAR(q[3].w, 124.8f - c.left, 0.05f);
    EXPECT_EQ(q[3].colour, rival);
  }

  // The counts follow "FightingStringScale": at its default they stand within the bar's height
  // (2 units, 32 pixels here), and half the setting draws them half as tall.
  world().folder().write("test.font", testsupport::SampleFontFile().bytes());
  gFrame.NormalFont = new BitmapFont("test.font", 1.0f);
  ASSERT_TRUE(gFrame.NormalFont->Loaded());
  b.m_residents = ResidentTally{};
  b.m_invaders = ResidentTally{};
  b.m_residents.Add(100, 0);
  b.m_invaders.Add(100, 0);
  const auto countHeight = [&] {
    rec_->clear();
    b.DrawFightBar();
    float tallest = 0;
    int glyphs = 0;
    for (const testsupport::DrawnQuad& d : DrawRecording::quads())
      if ((d.colour & 0xFFFFFFu) == 0) {  // the counts are black
        tallest = std::max(tallest, d.h);
        ++glyphs;
      }
    EXPECT_EQ(glyphs, 2) << "the two counts, a digit each";
    return tallest;
  };
  const float atDefault = countHeight();
  EXPECT_GT(atDefault, 8.0f);
  EXPECT_LE(atDefault, 32.0f) << "within the bar's height";
  const float saved = FightingStringScale;
  FightingStringScale = saved / 2;
  EXPECT_NEAR(countHeight(), atDefault / 2, 0.05f);
  FightingStringScale = saved;
  delete gFrame.NormalFont;
  gFrame.NormalFont = nullptr;
}

// ---- the heading that waits for its land: the building pass settles it, drawn or not ----

class WaitingHeading : public testsupport::GameTest {};

TEST_F(WaitingHeading, AHeadingOfLandNotLoadedWaitsThenTakesThePlotRotationOnce) {
  testsupport::AbodeWorld w(world());
  Abode* a = w.found(100.5f, 100.5f, 2);
  ASSERT_NE(a, nullptr);
  a->building.m_heading = BUILDING_HEADING_FROM_PLOT;
  ResetVoxelMap();  // the land under it is not loaded
  ASSERT_FALSE(QxGxStarted()) << "drawing is off";
  UpdateBuildings(0.1f);
  EXPECT_EQ(a->building.m_heading, BUILDING_HEADING_FROM_PLOT);

  testsupport::FlatLand(testsupport::kGround);
  SetVoxelLayerValue(VOXEL_PLOTROT, 100, 100, 64);
  UpdateBuildings(0.1f);
  const float turned = 64.0f * 6.2831853f / 255.0f;
  EXPECT_NEAR(a->building.m_heading, turned, 1e-5f);
  // The transform follows, as a placement with that heading builds it.
  EXPECT_NEAR(a->building.m_transform.m[0], BUILDING_MODEL_SCALE * std::cos(turned), 1e-6f);
  EXPECT_NEAR(a->building.m_transform.m[1], BUILDING_MODEL_SCALE * std::sin(turned), 1e-6f);

  SetVoxelLayerValue(VOXEL_PLOTROT, 100, 100, 10);
  UpdateBuildings(0.1f);
  EXPECT_NEAR(a->building.m_heading, turned, 1e-5f) << "taken once";
}

}  // namespace
