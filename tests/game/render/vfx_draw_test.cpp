// Ribbons and flares drawn through the graphics module, every draw request recorded: the vertex
// and index counts of ribbon shapes (with the step counts that would divide by zero or overrun
// the data cache), the one-segment border limit, the per-ribbon random factors, the focus range,
// the edge alpha, the wire overlay, a shader parameter fed by the game clock, the flare's flicker
// and size, and edge glints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/dev_link.h"
#include "frame/game_reset.h"
#include "frame/resource_classes.h"
#include "render/sequencer.h"
#include "render/vfx_script.h"
#include "resources/resmanager.h"
#include "util/factory.h"
#include "qxcrt/qxcrt.h"
#include "frame/game_clock.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/picking.h"
#include "frame/quad_batch.h"
#include "frame/world.h"
#include "frame/world_draw.h"
#include "graphics/material.h"
#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "render/shader_binding.h"
#include "render/vfx_draw.h"
#include "support/test_technique.h"
#include "support/vfx_world.h"

namespace {

struct Draw {
  int32_t type;
  int32_t count;
  bool indexed;
  std::vector<uint16_t> indices;
  std::vector<float> positions;  // 3 a vertex
  std::vector<uint32_t> colours;
};
std::vector<Draw> g_draws;

void recordDraw(int32_t type, const void* indices, int32_t count) {
  const QxGxStreamSet& st = QxGx().streams;
  Draw d{type, count, indices != nullptr, {}, {}, {}};
  if (indices) {
    const auto* idx = static_cast<const uint16_t*>(indices);
    d.indices.assign(idx, idx + count);
  }
  if (const CQxGxStream* p = st.positionObject) {
    const auto* f = static_cast<const float*>(p->data);
    d.positions.assign(f, f + 3 * p->count);
  }
  if (const CQxGxStream* c = st.colourObject) {
    const auto* w = static_cast<const uint32_t*>(c->data);
    d.colours.assign(w, w + c->count);
  }
  g_draws.push_back(d);
}

class VfxDrawing : public testsupport::VfxWorld {
 protected:
  void SetUp() override {
    VfxWorld::SetUp();
    ASSERT_TRUE(WorldCreate());
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordDraw;
    QxGx().hardware = true;
    g_draws.clear();
    G->cameraFocusX = 500;
    G->cameraFocusY = 500;
    const float eye[4] = {500, 480, 10, 0};
    std::memcpy(gCameraView.eye, eye, sizeof eye);
  }
  void TearDown() override {
    QxGxRunReset();
    VfxWorld::TearDown();
  }
  static RibbonParams params(int32_t steps, float top = 0, float bottom = 0, float left = 0, float right = 0) {
    VfxBlock b;
    ResetVfxBlock(b);
    RibbonParams p = b.ribbon;
    p.width = 1;
    p.height = 4;
    p.steps = steps;
    p.borderTop = top;
    p.borderBottom = bottom;
    p.borderLeft = left;
    p.borderRight = right;
    return p;
  }
  static int32_t ribbonAt(const RibbonParams& p, float x = 500, float y = 500) {
    const float at[4] = {x, y, 2, 0};
    return CreateRibbon(at, p);
  }
  // Draws the ribbon once; the draws it asked for.
  static std::vector<Draw> drawn(int32_t ribbon, const float* slots = nullptr, int32_t slotCount = 0) {
    g_draws.clear();
    QxGx().dataCacheCursor = QxGx().dataCache;  // a fresh batch's cache
    DrawVfxRibbon(ribbon, 0, slots, slotCount);
    return g_draws;
  }
};

// ---- ribbon shapes ----

TEST_F(VfxDrawing, RibbonVertexAndIndexCounts) {
  struct Case {
    RibbonParams p;
    int32_t rows, columns, vertices, indices;
  };
  const Case cases[] = {
      {params(2), 2, 2, 4, 0},                          // the vertices themselves form the strip
      {params(4, 0.1f, 0.1f, 0.1f, 0.1f), 6, 4, 24, 46},
      {params(3, 0, 0.2f, 0.1f, 0), 4, 3, 12, 24},
      {params(0), 2, 2, 4, 0},                          // fewer than two steps have no height to divide
      {params(1, 0.5f), 3, 2, 6, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Draw> draws = drawn(ribbonAt(c.p));
    const RibbonBuildView v = GetLastRibbonBuild();
    EXPECT_EQ(v.rows, c.rows) << c.p.steps;
    EXPECT_EQ(v.columns, c.columns);
    EXPECT_EQ(v.vertexCount, c.vertices);
    EXPECT_EQ(v.indexCount, c.indices);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].type, QX_GX_TRIANGLE_STRIP);
    EXPECT_EQ(draws[0].indexed, c.indices > 0);
    EXPECT_EQ(draws[0].count, c.indices > 0 ? c.indices : c.vertices);
    EXPECT_EQ(draws[0].positions.size(), 3u * c.vertices);
    for (uint16_t i : draws[0].indices) EXPECT_LT(i, c.vertices);
  }
}

TEST_F(VfxDrawing, TenThousandStepsAreCutToWhatTheDataCacheHolds) {
  const size_t room = QxGxDataCacheRoom();
  const std::vector<Draw> draws = drawn(ribbonAt(params(10000, 0.1f, 0.1f, 0.1f, 0.1f)));
  const RibbonBuildView v = GetLastRibbonBuild();
  EXPECT_GT(v.rows, 2);
  EXPECT_LT(v.rows, 10000);
  EXPECT_LE(static_cast<size_t>(v.vertexCount) * 24 + static_cast<size_t>(v.indexCount) * 2, room);
  ASSERT_EQ(draws.size(), 1u);
  for (uint16_t i : draws[0].indices) ASSERT_LT(i, v.vertexCount);
}

TEST_F(VfxDrawing, EveryCountedBorderRowIsWrittenWhateverTheHeight) {
  struct Case {
    float height, top, bottom;
    int32_t rows;
  };
  const Case cases[] = {
      {0, 0.1f, 0.1f, 3},     // no height: the borders have nothing to divide
      {4, -0.1f, 0.1f, 4},    // a border below 0 is none
      {4, 0.1f, 0.1f, 5},
  };
  for (const Case& c : cases) {
    RibbonParams p = params(3, c.top, c.bottom);
    p.height = c.height;
    const int32_t ribbon = ribbonAt(p);
    // Whatever the cache held before must not be drawn.
    QxGx().dataCacheCursor = QxGx().dataCache;
    std::memset(QxGx().dataCache, 0x7F, QxGxDataCacheRoom());
    const std::vector<Draw> draws = drawn(ribbon);
    const RibbonBuildView v = GetLastRibbonBuild();
    EXPECT_EQ(v.rows, c.rows) << c.height << " " << c.top;
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<float>& positions = draws[0].positions;
    ASSERT_EQ(positions.size(), 3u * v.vertexCount);
    for (size_t i = 2; i < positions.size(); i += 3) {
      EXPECT_GE(positions[i], 2.0f) << c.height << " " << c.top << " vertex " << i / 3;
      EXPECT_LE(positions[i], 2.0f + c.height) << c.height << " " << c.top << " vertex " << i / 3;
    }
  }
}

TEST_F(VfxDrawing, ABorderIsLimitedToOneSegment) {
  const std::vector<Draw> draws = drawn(ribbonAt(params(3, 0.9f, 0.1f)));
  const RibbonBuildView v = GetLastRibbonBuild();
  EXPECT_FLOAT_EQ(v.borderTop, 2.0f) << "half of the height of 4 with three rows";
  EXPECT_FLOAT_EQ(v.borderBottom, 0.4f);
  ASSERT_EQ(draws.size(), 1u);
  // Rows: 0 at z 2, the bottom border at 2.4, 1 at 4, the top border at 6 - 2, 2 at 6.
  const std::vector<float>& p = draws[0].positions;
  const float z[] = {2, 2.4f, 4, 4, 6};
  for (int row = 0; row < 5; ++row) EXPECT_FLOAT_EQ(p[(row * 2) * 3 + 2], z[row]) << row;
}

TEST_F(VfxDrawing, PerRibbonRandomness) {
  RibbonParams still = params(2);
  still.instanceRandomness = 0;
  drawn(ribbonAt(still));
  EXPECT_FLOAT_EQ(GetLastRibbonBuild().amplitudeFactor, 0.9f);
  EXPECT_FLOAT_EQ(GetLastRibbonBuild().speedFactor, 0.8f);
  const int32_t r = ribbonAt(params(2));
  drawn(r);
  const float random = RibbonRandomOf(GetEffectShape(r));
  EXPECT_GE(random, 0.0f);
  EXPECT_LT(random, 1.0f);
  EXPECT_FLOAT_EQ(GetLastRibbonBuild().amplitudeFactor, 0.9f + 0.2f * random);
}

TEST_F(VfxDrawing, RibbonsBeyondTheFocusRangeAreSkipped) {
  EXPECT_TRUE(drawn(ribbonAt(params(2), 525, 500)).empty());
  EXPECT_TRUE(GetLastRibbonBuild().skipped);
  EXPECT_EQ(drawn(ribbonAt(params(2), 523, 477)).size(), 1u);
  DrawVfxRibbon(-1, 0.1f, nullptr, 0);  // no ribbon: nothing
}

TEST_F(VfxDrawing, EdgeAlphaTintAndTheAdjustment) {
  RibbonParams p = params(2, 0, 0, 0.25f, 0);
  p.tint = 0x0000FFu;
  p.edgeAlpha = 0x00FF80FFu;  // right 0, left 255, bottom 128, top 255
  const int32_t r = ribbonAt(p);
  AdjustRibbon(r, 1, 1, 0x80FFFFFFu, 0);
  const std::vector<Draw> draws = drawn(r);
  ASSERT_EQ(draws.size(), 1u);
  const std::vector<uint32_t>& c = draws[0].colours;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0] & 0xFFFFFFu, 0x0000FEu) << "the tint times the adjustment's channels";
  EXPECT_EQ(c[0] >> 24, 126u) << "left edge: (255 x 128 >> 8) x 255 >> 8";
  EXPECT_EQ(c[1] >> 24, 63u) << "inner column of row 0: the bottom byte";
  EXPECT_EQ(c[2] >> 24, 0u) << "right edge";
  EXPECT_EQ(c[4] >> 24, 126u) << "inner column of the top row: the top byte";
}

TEST_F(VfxDrawing, TheWireOverlayAndTheSkipFlag) {
  RibbonParams p = params(3, 0, 0, 0.1f, 0.1f);
  p.ribbonFlags = RIBBON_FLAG_WIRE;
  const std::vector<Draw> draws = drawn(ribbonAt(p));
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].type, QX_GX_LINE_STRIP);
  QxGx().flags |= RIBBON_SKIP_DRAW_FLAG;
  EXPECT_TRUE(drawn(ribbonAt(p)).empty());
}

TEST_F(VfxDrawing, AOneComponentTimeParameterShowsTheGameClock) {
  testsupport::TestTechnique technique;
  VfxShaderBinding binding{};
  binding.technique = technique.ref();
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_TIME), 1));
  const int32_t r = ribbonAt(params(2));
  SetRibbonShader(r, &binding);
  const float slots[4] = {EFFECT_VARIABLE_GAME_TIME, 0, 0, 0};
  for (int frame = 1; frame <= 2; ++frame) {
    world().advance(750);
    drawn(r, slots, 1);
    EXPECT_FLOAT_EQ(technique.first(SHADER_PARAM_TIME), GetGameTime()) << frame;
  }
  EXPECT_EQ(RenderStateMaterial()->shader, technique.technique());
  qxcrt::free(binding.params[0].name);
}

// ---- flares ----

TEST_F(VfxDrawing, FlareFlickerFadesOutAndInOverItsSpeed) {
  VfxBlock b;
  ResetVfxBlock(b);
  FlareParams f = b.flare;
  EXPECT_FLOAT_EQ(StepFlareFlicker(f, 0.1f), 1.0f) << "flickerSpeed 0: the plain alpha";
  f.flickerSpeed = 1;
  f.flickerMin = 0;
  f.flickerMax = 1;
  // Each end is held for one more frame: the half period that reached it ends on the next step.
  const float expected[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 0.8f};
  for (float e : expected) EXPECT_NEAR(StepFlareFlicker(f, 0.1f), e, 1e-4);
}

TEST_F(VfxDrawing, AFlareIsASpriteAtItsAlphaAndScreenSize) {
  ResetQuadBatch();
  VfxBlock b;
  ResetVfxBlock(b);
  FlareParams f = b.flare;
  f.alpha = 200;
  f.size = 2;
  f.colour = 0x00FF00u;
  const float at[4] = {500, 500, 2, 0};
  DrawVfxFlare(f, at, nullptr, 0.5f);
  ASSERT_EQ(GetQuadBatchCounts().quads, 1);
  const QuadVertex* v = GetQuadVertices();
  EXPECT_EQ(v[0].colour, 200u << 24 | 0x00FF00u);
  EXPECT_NEAR(v[1].x - v[0].x, gFrame.ScreenWidth * 0.00125f * 2, 1e-3);
}

TEST_F(VfxDrawing, EdgeGlintsShowWhereASegmentFacesTheCamera) {
  ResetQuadBatch();
  const float forward[4] = {0, 1, 0, 0};
  std::memcpy(gCameraView.forward, forward, sizeof forward);
  const float identity[12] = {1, 0, 0, 500, 0, 1, 0, 500, 0, 0, 1, 2};
  const GlintPoint points[] = {
      {0, 0, 0, 0}, {1, 0, -1, 0},  // runs toward the camera: a glint
      {0, 0, 0, 0}, {1, 1, 0, 0},   // sideways: none
      {1, 0, 0, 0}, {1, 0, -1, 0},  // starts with the flag set: no segment
  };
  DrawEdgeGlints(points, 6, identity, nullptr, 0xFFFFFF);
  EXPECT_EQ(GetQuadBatchCounts().quads, 1);
  EXPECT_EQ(GetQuadVertices()[0].colour >> 24, 255u);
}

// ---- models sent by the development host ----

class Pebble : public CQxResource {
 public:
  const char* GetClassName() const override { return "Pebble"; }
};
CQxManaged* makePebble() { return new Pebble(); }

struct DrawnModel {
  CQxResource* model;
  CQxMat matrix;
};
std::vector<DrawnModel> g_models;
void recordModel(CQxResource* model) { g_models.push_back({model, QxGx().modelMatrix}); }

// A push holding one group of two models, as the development host sends it.
void pushModelGroup() {
  CQxResGroup* group = new CQxResGroup();
  group->SetName("pushed");
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "pushed");
  std::snprintf(group->m_path, sizeof group->m_path, "pushed");
  QxResManager()->AddGroup(group);
  for (const char* name : {"rock", "arch"}) {
    auto* pebble = new Pebble();
    pebble->SetName(name);
    group->AddRes("CQxModel", pebble);
  }
  std::vector<uint8_t> block(4 + 4096, 0);
  uint32_t written = 0;
  ASSERT_TRUE(QxResManager()->WriteGroupToMemory(group, block.data() + 4, 4096, &written));
  QxResManager()->DestroyGroup(group);
  block.resize(4 + written);
  ASSERT_TRUE(DevLinkReceiveBlock(DEVLINK_BLOCK_GROUP, static_cast<uint32_t>(block.size()), block.data()));
}

// SHOWGEO=1 draws every model of the first received group at the block, turned about the vertical
// by its rotation and scaled; a number past the received groups draws nothing.
TEST_F(VfxDrawing, ShowGeoDrawsTheReceivedModelsAtTheBlockTurnedAndScaled) {
  QxFactoryInit(32);
  QxFactoryRegister("Pebble", makePebble, sizeof(Pebble));
  QxResManagerInit();
  ResourceClassLink link = *DefaultResourceClassLink();
  link.renderModel = recordModel;
  gResourceClassLink = &link;
  g_models.clear();
  ASSERT_NO_FATAL_FAILURE(pushModelGroup());

  const int32_t s = ParseVfxScript(QxStringHash("geo"), "SCALE=2\nROTATE=90\nOFFSET=1,0,0\n@0-9:SHOWGEO=1\n@0-9:SHOWGEO=2\n");
  const float at[4] = {500, 500, 2, 0};
  ASSERT_GE(GetSequencer().StartInstance(s, at, nullptr), 1);
  // Models keep no instance alive: a short frame, before the instance counts as finished.
  UpdateSequencer(0.01f);
  ASSERT_EQ(g_models.size(), 2u) << "both models of group 1; there is no group 2";
  EXPECT_EQ(g_models[0].model->m_nameHash, QxStringHash("rock"));
  const CQxMat& m = g_models[1].matrix;
  // A quarter turn about the vertical, times 2: x goes to y.
  EXPECT_NEAR(m.m[0], 0, 1e-5);
  EXPECT_NEAR(std::fabs(m.m[1]), 2, 1e-5);
  EXPECT_NEAR(m.m[8], 2, 1e-5);
  EXPECT_FLOAT_EQ(m.tx, 501);
  EXPECT_FLOAT_EQ(m.ty, 500);
  EXPECT_FLOAT_EQ(m.tz, 2);

  // Headless, nothing is drawn.
  g_models.clear();
  QxGx().hardware = false;
  UpdateSequencer(0.01f);
  EXPECT_TRUE(g_models.empty());

  gResourceClassLink = DefaultResourceClassLink();
  GameResetAll();
  while (QxResManager()) QxResManagerTerminate();
  QxFactoryReset();
}

}  // namespace
