// The quad batch on the recording fakes: which quads share a draw, what each draw hands the
// graphics module, the frame buffer's limit, the render-state layer's commits and counts, and the
// projection of world points with the kept view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "frame/frame_state.h"
#include "frame/resource_tables.h"
#include "frame/quad_batch.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "support/step_technique.h"
#include "support/test_world.h"

namespace {

constexpr float kWidth = 1280;
constexpr float kHeight = 720;

// What the graphics module held when the quad batch drew.
struct DrawSeen {
  int32_t type, count;
  std::vector<double> indices, positions, uvs, colours, normals;
  const CQxTexture* texture;
  uint32_t alphaMode;
  const void* technique;
  CQxMat modelView;  // the batch's eye space as the draw was handed it
};
std::vector<DrawSeen> g_draws;

std::vector<double> describe(const CQxGxStream* s, double first) {
  if (!s) return {};
  return {first, static_cast<double>(s->format), static_cast<double>(s->stride), static_cast<double>(s->count)};
}

void recordDraw(int32_t type, const void*, int32_t count) {
  const QxGxStreamSet& st = QxGx().streams;
  const CQxMaterial* m = RenderStateMaterial();
  DrawSeen d{type, count, {}, {}, {}, {}, {}, m->textures[0], (m->flags & QX_MATERIAL_BLEND_MASK) >> 16,
             m->shader, QxGx().modelViewMatrix};
  d.indices = describe(st.indexObject, 0);
  d.positions = describe(st.positionObject, st.positionKind);
  d.uvs = describe(st.uvObjects[0], 0);
  d.colours = describe(st.colourObject, st.colourCount);
  d.normals = {st.normals != nullptr ? 1.0 : 0.0, static_cast<double>(st.normalCount)};
  g_draws.push_back(d);
}

class QuadBatch : public testsupport::GameTest {
 protected:
  void SetUp() override {
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
    CreateWhiteTexture();
    // Draws reach the recording fake instead of being skipped as they are headless.
    GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
    // Each draw notes the streams it was handed and the texture and blend mode its material was
    // committed with.
    QxGxStart();
    QxGx().hooks.drawPrimitives = recordDraw;
    g_draws.clear();
    ResetQuadBatch();
  }
  void TearDown() override {
    QxGxRunReset();
    delete gFrame.WhiteTexture;
    gFrame.WhiteTexture = nullptr;
  }

  static void quad(CQxTexture* texture, int32_t flags = 0, float a = 0, float b = 1) {
    DrawQuad(10, 20, 30, 40, 0, 0xFF00FF00u, texture, flags, 0, 0, 1, 1, a, b);
  }
  // The index counts of the draws so far.
  std::vector<double> drawnIndices() {
    std::vector<double> counts;
    for (const DrawSeen& d : g_draws) counts.push_back(d.count);
    return counts;
  }
  // A batch vertex back in pixels.
  static std::pair<float, float> pixels(const QuadVertex& v) {
    return {(v.x + 1) * kWidth / 2, (v.y + 1) * kWidth / 2 - (kWidth - kHeight) / 2};
  }

  static std::vector<const CQxTexture*> drawTextures() {
    std::vector<const CQxTexture*> all;
    for (const DrawSeen& d : g_draws) all.push_back(d.texture);
    return all;
  }
  static std::vector<const void*> drawTechniques() {
    std::vector<const void*> all;
    for (const DrawSeen& d : g_draws) all.push_back(d.technique);
    return all;
  }
  static std::vector<uint32_t> drawAlphaModes() {
    std::vector<uint32_t> all;
    for (const DrawSeen& d : g_draws) all.push_back(d.alphaMode);
    return all;
  }
  CQxTexture textureA_, textureB_;
};

TEST_F(QuadBatch, TwoQuadsWithOneKeyAreOneDrawOfEightVerticesAndTwelveIndices) {
  testsupport::StepTechnique step;
  quad(&textureA_);
  quad(&textureA_);
  EXPECT_EQ(g_draws.size(), 0u);
  FlushQuads();
  ASSERT_EQ(g_draws.size(), 1u);
  const DrawSeen& d = g_draws.back();
  EXPECT_EQ(d.type, QX_GX_TRIANGLE_STRIP);
  EXPECT_EQ(d.count, 12);
  EXPECT_EQ(d.indices, (std::vector<double>{0, 0x803, 0, 12}));
  // Positions, texture coordinates and colours are three views of the interleaved vertices; the
  // module keeps the stream objects (a strided stream gives no raw array).
  EXPECT_EQ(d.positions, (std::vector<double>{1, 0x1806, 24, 8}));
  EXPECT_EQ(d.uvs, (std::vector<double>{0, 0x1006, 24, 8}));
  EXPECT_EQ(d.colours, (std::vector<double>{8, 0x2001, 24, 8}));
  EXPECT_EQ(d.normals, (std::vector<double>{0, 0}));
  EXPECT_EQ(step.Ramp(), std::make_pair(0.0, 1.0));
  EXPECT_EQ(d.texture, &textureA_);
  EXPECT_EQ(GetQuadBatchCounts().quads, 2);
  EXPECT_EQ(GetQuadBatchCounts().draws, 1);
}

TEST_F(QuadBatch, AQuadsCornersTextureAndColourFollowItsRectangle) {
  SetQuadDepth(0.5f);
  DrawQuad(10, 20, 30, 40, 0, 0x80FF0000u, &textureA_, 0, 0.25f, 0.5f, 0.125f, -0.25f, 0, 1);
  const QuadVertex* v = GetQuadVertices();
  const float expected[4][4] = {{10, 20, 0.25f, 0.5f}, {40, 20, 0.375f, 0.5f}, {10, 60, 0.25f, 0.25f},
                                {40, 60, 0.375f, 0.25f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(pixels(v[i]).first, expected[i][0]);
    EXPECT_FLOAT_EQ(pixels(v[i]).second, expected[i][1]);
    EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
    EXPECT_FLOAT_EQ(v[i].z, 1.0f);
    EXPECT_EQ(v[i].colour, 0x80FF0000u);
  }
  // Both axes are divided by the width: the screen's top edge lies above -1 on a wide screen.
  EXPECT_FLOAT_EQ(v[0].x, 2 * 10 / kWidth - 1);
  EXPECT_FLOAT_EQ(v[0].y, 2 * (20 + 280) / kWidth - 1);
}

TEST_F(QuadBatch, ARotatedQuadTurnsAboutItsCentre) {
  DrawRotatedQuad(100, 100, 20, 10, 0, 0xFFFFFFFFu, nullptr, 0, 90, 0, 0, 1, 1, 0, 1);
  const QuadVertex* v = GetQuadVertices();
  // A quarter turn: the 20-pixel side now runs downwards.
  const float expected[4][2] = {{105, 90}, {105, 110}, {95, 90}, {95, 110}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(pixels(v[i]).first, expected[i][0], 1e-3);
    EXPECT_NEAR(pixels(v[i]).second, expected[i][1], 1e-3);
  }
  EXPECT_EQ(v[3].u, 1.0f);
  EXPECT_EQ(v[3].v, 1.0f);
}

struct KeyChange {
  const char* title;
  int32_t flags;
  bool otherTexture;
  float a, b;
};
void PrintTo(const KeyChange& c, std::ostream* out) { *out << c.title; }

class QuadBatchKey : public QuadBatch, public ::testing::WithParamInterface<KeyChange> {};

TEST_P(QuadBatchKey, AQuadWithAnotherKeyDrawsTheEarlierOnesFirst) {
  const KeyChange& c = GetParam();
  quad(&textureA_);
  quad(&textureA_);
  quad(c.otherTexture ? &textureB_ : &textureA_, c.flags, c.a, c.b);
  EXPECT_EQ(drawnIndices(), (std::vector<double>{12}));
  FlushQuads();
  EXPECT_EQ(drawnIndices(), (std::vector<double>{12, 6}));
  EXPECT_EQ(drawTextures().back(), c.otherTexture ? &textureB_ : &textureA_);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadBatchKey,
                         ::testing::Values(KeyChange{"Texture", 0, true, 0, 1}, KeyChange{"Flags", 1, false, 0, 1},
                                           KeyChange{"RampStart", 0, false, 0.25f, 1},
                                           KeyChange{"RampEnd", 0, false, 0, 0.75f}),
                         [](const auto& info) { return std::string(info.param.title); });

// A stand-in for the plain technique (or, given its slot, the colour one) beside the stepped one.
struct PlainTechnique {
  explicit PlainTechnique(ShaderTechniqueRef* TerrainTechniqueSet::*slot = &TerrainTechniqueSet::quadPlain)
      : slot(slot) {
    ref.technique = &technique;
    gTerrainTechniques.*slot = &ref;
  }
  ~PlainTechnique() { gTerrainTechniques.*slot = nullptr; }
  PlainTechnique(const PlainTechnique&) = delete;
  PlainTechnique& operator=(const PlainTechnique&) = delete;
  ShaderTechniqueRef* TerrainTechniqueSet::*slot;
  CQxGxShaderTechnique technique;
  ShaderTechniqueRef ref{};
};

// The spotlight's veil has no ramp (0, 0); drawn with the stepped technique it took the ramp of the
// batch before it, and a narrow text ramp there hid it.
TEST_F(QuadBatch, QuadsWithoutARampDrawWithThePlainTechniqueAndLeaveTheRampAsItWas) {
  testsupport::StepTechnique step;
  PlainTechnique plain;
  const void* stepped = gTerrainTechniques.quadStep->technique;
  quad(&textureA_, 0, 0.48f, 0.52f);
  FlushQuads();
  step.Forget();
  quad(&textureA_, 0, 0, 0);
  quad(&textureA_, 0, 0.5f, 0.5f);
  quad(&textureA_, 0, 0, 1);
  FlushQuads();
  EXPECT_EQ(drawTechniques(), (std::vector<const void*>{stepped, &plain.technique, &plain.technique, stepped}));
  EXPECT_EQ(step.Ramp(), std::make_pair(0.0, 1.0));
}

TEST_F(QuadBatch, WithoutAPlainTechniqueAQuadWithoutARampStillDrawsWithTheSteppedOne) {
  testsupport::StepTechnique step;
  quad(&textureA_, 0, 0, 0);
  FlushQuads();
  EXPECT_EQ(drawTechniques(), (std::vector<const void*>{gTerrainTechniques.quadStep->technique}));
  EXPECT_FALSE(step.WasSet());
}

struct TechniquesPresent {
  const char* title;
  bool plain, stepped;
  float a, b;
};
void PrintTo(const TechniquesPresent& c, std::ostream* out) { *out << c.title; }

class QuadBatchView : public QuadBatch, public ::testing::WithParamInterface<TechniquesPresent> {};

// Whichever technique draws it, a batch leaves the view that maps its square space back onto the
// screen; with only the plain technique at hand it used to keep the world camera's view.
TEST_P(QuadBatchView, ABatchSetsTheScreensViewWhicheverTechniqueDrawsIt) {
  const TechniquesPresent& c = GetParam();
  std::optional<testsupport::StepTechnique> step;
  std::optional<PlainTechnique> plain;
  if (c.stepped) step.emplace();
  if (c.plain) plain.emplace();
  CQxMat camera{};
  camera.m[0] = camera.m[4] = camera.m[8] = 2.0f;
  camera.tx = 5.0f;
  QxGxSetViewMatrix(camera);
  quad(&textureA_, 0, c.a, c.b);
  FlushQuads();
  ASSERT_EQ(g_draws.size(), 1u);
  const void* expected = c.plain && (!c.stepped || c.a == c.b) ? static_cast<const void*>(&plain->technique)
                                                               : gTerrainTechniques.quadStep->technique;
  EXPECT_EQ(g_draws[0].technique, expected);
  const CQxMat& view = QxGx().viewMatrix;
  EXPECT_EQ(view.m[0], 1.0f);
  EXPECT_FLOAT_EQ(view.m[4], -kWidth / kHeight);
  EXPECT_EQ(view.m[8], 1.0f);
  EXPECT_EQ(view.tx, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadBatchView,
                         ::testing::Values(TechniquesPresent{"PlainOnlyWithARamp", true, false, 0.25f, 0.75f},
                                           TechniquesPresent{"PlainOnlyWithoutARamp", true, false, 0, 0},
                                           TechniquesPresent{"SteppedOnly", false, true, 0, 0},
                                           TechniquesPresent{"BothWithARamp", true, true, 0.25f, 0.75f},
                                           TechniquesPresent{"BothWithoutARamp", true, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.title); });

// The camera sets the quad depth to its zoom, and the batch's points stand at twice it in eye space,
// where the near clip plane lies at 1.0: at the farthest zoom (0.5) and the intro's 0.4 the whole 2-D
// layer lay on or before the plane and was clipped away. Every zoom now draws the layer at least
// 2.0 deep, scaled as a whole so that each point projects where it did (x / z and y / z unchanged);
// the nearer zooms keep their depth.
TEST_F(QuadBatch, TheBatchStandsBehindTheNearClipPlaneAtEveryZoom) {
  for (const float zoom : {0.4f, 0.5f, 0.8f, 1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(zoom);
    g_draws.clear();
    ResetQuadBatch();
    SetQuadDepth(zoom);
    quad(&textureA_);
    const QuadVertex v = GetQuadVertices()[0];
    FlushQuads();
    ASSERT_EQ(g_draws.size(), 1u);
    const CQxMat& mv = g_draws[0].modelView;
    const float x = mv.m[0] * v.x + mv.m[3] * v.y + mv.m[6] * v.z;
    const float y = mv.m[1] * v.x + mv.m[4] * v.y + mv.m[7] * v.z;
    const float z = mv.m[2] * v.x + mv.m[5] * v.y + mv.m[8] * v.z;
    EXPECT_GE(z, 2.0f * std::max(zoom, 1.0f) - 1e-5f);
    EXPECT_FLOAT_EQ(x / z, v.x / v.z);
    EXPECT_FLOAT_EQ(y / z, v.y / v.z);
  }
}

// Quads without a picture (none given, or the white texel itself) and without a ramp need no
// texel read: they draw with the colour technique; a picture or a ramp keeps the others.
TEST_F(QuadBatch, QuadsWithoutAPictureOrARampDrawWithTheColourTechnique) {
  testsupport::StepTechnique step;
  PlainTechnique plain;
  PlainTechnique colour(&TerrainTechniqueSet::quadColour);
  const void* stepped = gTerrainTechniques.quadStep->technique;
  quad(nullptr, 0, 0, 0);
  quad(&textureA_, 0, 0, 0);
  quad(gFrame.WhiteTexture, 0, 0.5f, 0.5f);
  quad(nullptr, 0, 0.25f, 0.75f);
  FlushQuads();
  EXPECT_EQ(drawTechniques(), (std::vector<const void*>{&colour.technique, &plain.technique, &colour.technique, stepped}));
  EXPECT_EQ(drawTextures(), (std::vector<const CQxTexture*>{gFrame.WhiteTexture, &textureA_, gFrame.WhiteTexture,
                                                             gFrame.WhiteTexture}));
  // Without the colour technique the plain one draws them, as before.
  gTerrainTechniques.quadColour = nullptr;
  g_draws.clear();
  quad(nullptr, 0, 0, 0);
  FlushQuads();
  EXPECT_EQ(drawTechniques(), (std::vector<const void*>{&plain.technique}));
}

TEST_F(QuadBatch, TheKeysFlagsChooseTheBlendAndANullTextureDrawsWhite) {
  quad(nullptr, 0x40);                // blended
  quad(nullptr, QUAD_FLAG_ADDITIVE);  // added
  quad(nullptr, QUAD_FLAG_NO_BLEND | QUAD_FLAG_ADDITIVE);
  FlushQuads();
  EXPECT_EQ(drawAlphaModes(), (std::vector<uint32_t>{MATERIAL_ALPHA_BLEND, MATERIAL_ALPHA_ADDITIVE, MATERIAL_ALPHA_NONE}));
  ASSERT_NE(gFrame.WhiteTexture, nullptr);
  EXPECT_EQ(drawTextures(), (std::vector<const CQxTexture*>(3, gFrame.WhiteTexture)));
}

TEST_F(QuadBatch, AFlushWithNothingOpenDrawsNothingAndAFrameStartsANewBatch) {
  FlushQuads();
  FlushQuads();
  quad(&textureA_);
  ResetQuadBatch();  // the quad's frame is over
  quad(&textureA_);
  FlushQuads();
  EXPECT_EQ(drawnIndices(), (std::vector<double>{6}));
  EXPECT_EQ(GetQuadBatchCounts().quads, 1);
}

TEST_F(QuadBatch, HeadlessQuadsAreBatchedAndCountedButNotDrawn) {
  GameGxView.flags |= QXGX_FLAG_SKIP_QUADS;
  quad(&textureA_);
  quad(&textureB_);
  FlushQuads();
  EXPECT_EQ(g_draws.size(), 0u);
  EXPECT_EQ(GetQuadBatchCounts().quads, 2);
  EXPECT_EQ(GetQuadBatchCounts().draws, 2);
}

TEST_F(QuadBatch, QuadsPastTheFrameBufferAreDroppedWithOneReportARun) {
  for (int frame = 0; frame < 2; ++frame) {
    ResetQuadBatch();
    for (int i = 0; i < 11000; ++i)
      DrawQuad(static_cast<float>(i % 100), 0, 1, 1, 0, static_cast<uint32_t>(i), &textureA_, 0, 0, 0, 1, 1, 0, 1);
    FlushQuads();
    EXPECT_EQ(GetQuadBatchCounts().quads, QUAD_FRAME_QUADS);
    EXPECT_EQ(GetQuadBatchCounts().quads, 10922);
    EXPECT_EQ(GetQuadBatchCounts().dropped, 11000 - 10922);
    // The last quad that fits is whole; the buffer's last bytes hold nothing of the dropped ones.
    const QuadVertex& last = GetQuadVertices()[4 * (QUAD_FRAME_QUADS - 1) + 3];
    EXPECT_EQ(last.colour, static_cast<uint32_t>(QUAD_FRAME_QUADS - 1));
  }
  int reports = 0;
  for (const std::string& line : world().debugLines())
    reports += line.rfind(">>> Frame data blown - increase c_maxFrameDataU32s", 0) == 0;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(drawnIndices(), (std::vector<double>{10922 * 6, 10922 * 6}));
}

// ---- the render-state layer ----

TEST_F(QuadBatch, ApplyingUnchangedStateCommitsOnceAndCountsTheSecondAsUnnecessary) {
  // With the graphics module started each commit makes a copy of its own current there.
  QxGxStart();
  SetBlendMode(1, 0);
  ApplyRenderState();
  const CQxMaterial* first = QxGx().currentMaterial;
  ASSERT_NE(first, nullptr);
  ApplyRenderState();
  EXPECT_EQ(QxGx().currentMaterial, first) << "the unchanged state did not reach the module";
  EXPECT_EQ(GetQuadBatchCounts().materials, 1);
  EXPECT_EQ(GetQuadBatchCounts().commits, 2);
  EXPECT_EQ(GetQuadBatchCounts().unnecessary, 1);
  // Without the saving, every commit reaches the graphics module and is still counted.
  AvoidUnnecessaryMaterialChanges = 0;
  ApplyRenderState();
  EXPECT_NE(QxGx().currentMaterial, first);
  EXPECT_EQ(GetQuadBatchCounts().materials, 2);
  EXPECT_EQ(GetQuadBatchCounts().unnecessary, 2);
  QxGxRunReset();
}

TEST_F(QuadBatch, TheMaterialIsCommittedAgainOnceTheModulesCopyWentWithAFlushOrPresent) {
  QxGxStart();
  SetBlendMode(1, 0);
  ApplyRenderState();
  ApplyRenderState();
  EXPECT_EQ(GetQuadBatchCounts().materials, 1);
  QxGxDrawPending();
  ApplyRenderState();
  EXPECT_EQ(GetQuadBatchCounts().materials, 2);
  QxGxPresent();
  ApplyRenderState();
  ApplyRenderState();
  EXPECT_EQ(GetQuadBatchCounts().materials, 3);
  EXPECT_EQ(GetQuadBatchCounts().unnecessary, 2);
  QxGxRunReset();
}

TEST_F(QuadBatch, TheChangeReportPrintsOnlyWhenAskedAndStartsTheCountsAgain) {
  SetDepthTest(0);
  ApplyRenderState();
  ApplyRenderState();
  ReportMaterialChanges();
  EXPECT_FALSE(world().saw("changes"));
  EXPECT_EQ(GetQuadBatchCounts().commits, 0);
  DumpUnnecessaryMaterialChanges = 1;
  SetDepthTest(1);
  ApplyRenderState();
  ApplyRenderState();
  ApplyRenderState();
  ReportMaterialChanges();
  EXPECT_TRUE(world().saw("3 changes, 2 unnecessary"));
  EXPECT_EQ(GetQuadBatchCounts().commits, 0);
  EXPECT_EQ(GetQuadBatchCounts().unnecessary, 0);
}

TEST_F(QuadBatch, SettersMarkOnlyWhatChangedAndEditTheMaterial) {
  CQxMaterial* m = RenderStateMaterial();
  ApplyRenderState();
  SetDepthTest(0);
  EXPECT_EQ(RenderStateDirtyBits(), RENDER_DIRTY_DEPTH);
  EXPECT_TRUE(m->flags & QX_MATERIAL_NO_DEPTH_WRITE);
  ApplyRenderState();
  SetDepthTest(0);
  SetBlendMode(1, 1);
  EXPECT_EQ(RenderStateDirtyBits(), RENDER_DIRTY_BLEND);
  EXPECT_EQ((m->flags & QX_MATERIAL_BLEND_MASK) >> 16, MATERIAL_ALPHA_ADDITIVE);
  ApplyRenderState();
  SetTexture(nullptr, 0);
  EXPECT_EQ(m->textures[0], gFrame.WhiteTexture);
  SetTexture(&textureA_, 1);
  EXPECT_EQ(RenderStateDirtyBits(), RENDER_DIRTY_TEXTURE);
  EXPECT_EQ(m->textures[1], &textureA_);
  // A stage outside the material's four changes nothing.
  ApplyRenderState();
  SetTexture(&textureA_, 4);
  SetTexture(&textureA_, -1);
  EXPECT_EQ(RenderStateDirtyBits(), 0);
}

TEST_F(QuadBatch, ATechniqueEmptiesTheTextureStages) {
  CQxMaterial* m = RenderStateMaterial();
  auto* technique = reinterpret_cast<CQxGxShaderTechnique*>(&textureB_);  // only compared
  SetTexture(&textureA_, 2);
  ApplyRenderState();
  SetShaderTechnique(technique);
  EXPECT_EQ(RenderStateDirtyBits(), RENDER_DIRTY_SHADER | RENDER_DIRTY_TEXTURE);
  EXPECT_EQ(m->shader, technique);
  EXPECT_EQ(m->textures[2], gFrame.WhiteTexture);
  ApplyRenderState();
  SetShaderTechnique(technique);
  EXPECT_EQ(RenderStateDirtyBits(), 0);
}

// ---- projection ----

// The kept view looks straight on; with depth, W grows with z, so a point twice as far lands twice
// as near the centre.
constexpr float kStraight[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
constexpr float kDepth[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

struct Projection {
  const char* title;
  bool depth;
  float point[3];
  float screen[2];
  float w;
};
void PrintTo(const Projection& c, std::ostream* out) { *out << c.title; }

class QuadBatchProjection : public QuadBatch, public ::testing::WithParamInterface<Projection> {};

TEST_P(QuadBatchProjection, MapsAWorldPointThroughTheKeptView) {
  const Projection& c = GetParam();
  std::memcpy(GameGxView.viewProjection, c.depth ? kDepth : kStraight, sizeof kDepth);
  float out[4];
  ProjectToScreen(out, c.point[0], c.point[1], c.point[2]);
  EXPECT_FLOAT_EQ(out[0], c.screen[0]);
  EXPECT_FLOAT_EQ(out[1], c.screen[1]);
  EXPECT_FLOAT_EQ(out[2], c.w);
  EXPECT_EQ(out[3], 0.0f);
  float two[2];
  WorldToScreen(two, c.point[0], c.point[1], c.point[2]);
  EXPECT_FLOAT_EQ(two[0], c.screen[0]);
  EXPECT_FLOAT_EQ(two[1], c.screen[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadBatchProjection,
                         ::testing::Values(Projection{"Centre", false, {0, 0, 0}, {640, 360}, 1},
                                           Projection{"TopRight", false, {1, 1, 0}, {1280, 0}, 1},
                                           Projection{"BottomLeft", false, {-1, -1, 0}, {0, 720}, 1},
                                           Projection{"Near", true, {1, 1, 1}, {1280, 0}, 1},
                                           Projection{"Far", true, {1, 1, 2}, {960, 180}, 2}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(QuadBatch, AGroundPointStandsOnTheLand) {
  std::memcpy(GameGxView.viewProjection, kDepth, sizeof kDepth);
  world().fakes().answer("GetLandHeight", 2);
  float out[2];
  GroundToScreen(out, 1, 1);
  EXPECT_EQ(world().fakes().lastArgs("GetLandHeight"), (std::vector<double>{1, 1, 0}));
  EXPECT_FLOAT_EQ(out[0], 960);
  EXPECT_FLOAT_EQ(out[1], 180);
}

TEST_F(QuadBatch, AStreamRecordPointsAtClientData) {
  const float data[6] = {};
  CQxGxStream s;
  std::memset(&s, 0xAB, sizeof s);
  QxGxStreamInit(&s, 0x1006, data, 3, 8);
  EXPECT_EQ(s.format, 0x1006);
  EXPECT_EQ(s.stride, 8);
  EXPECT_EQ(s.bufferOffset, 0u);
  EXPECT_EQ(s.buffer, 0u);
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.streamFlags, 1u);
}

}  // namespace
