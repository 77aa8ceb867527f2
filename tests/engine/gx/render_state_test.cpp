// GL render state set-up through the recorder: the default state with its texture units and depth
// direction, a batch's depth range, the end of a flush, the viewport by orientation, the
// fixed-function projection and texture matrices, and clearing by drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "gx/gx_render.h"
#include "gx_fixture.h"

namespace gxtest {
namespace {

using testsupport::glArgs;

// Values computed in floating point, such as 4 * 99 / 990, need not match to the last bit, so this
// fixture adds a comparison with a tolerance beside the exact glArgs one.
class RenderState : public Gx {
 protected:
  // The arguments of the last call of a name, compared with a tolerance.
  void expectLast(const char* name, std::vector<double> expected) {
    const testsupport::GlArgs got = gl().last(name);
    // The sizes are asserted first because the loop indexes expected by got's size. A failed
    // ASSERT leaves this helper alone; the calling test runs on.
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << name << " argument " << i;
  }
};

TEST_F(RenderState, MaxTextureStagesReplacesWhatGLReports) {
  gl().setValues(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, {8});
  start();
  QxGxSetDefaultGLState();
  EXPECT_EQ(QxGx().numTextureUnits, 8u);
  // The setting is changed after the start and still counts, because QxGxSetDefaultGLState reads
  // it on its own call: the first call gives GL's 8, the second gives 2.
  settings()["GX/MaxTextureStages"] = 2;
  QxGxSetDefaultGLState();
  EXPECT_EQ(QxGx().numTextureUnits, 2u);
}

TEST_F(RenderState, OnTheFixedFunctionPipelineOnlyTheConfiguredUnitsAreSetUp) {
  // The version has to be in place before start(), which chooses the pipeline from it. GL then
  // reports 4 units and the setting allows 2, so two glTexEnvx calls are expected, one for each
  // unit.
  testsupport::GlWorld::glesVersion = 0x101;
  gl().setValues(GL_MAX_TEXTURE_UNITS, {4});
  settings()["GX/MaxTextureStages"] = 2;
  start();
  QxGxSetDefaultGLState();
  EXPECT_EQ(QxGx().numTextureUnits, 2u);
  EXPECT_EQ(gl().count("glTexEnvx"), 2);
  // The set-up walks through the units and must leave unit 0 active, or later texture calls would
  // land on another unit.
  EXPECT_EQ(gl().last("glActiveTexture"), glArgs(GL_TEXTURE0));
  EXPECT_EQ(gl().last("glShadeModel"), glArgs(GL_SMOOTH));
  // Lights and materials start black with alpha 255/256.
  EXPECT_EQ(gl().count("glMaterialxv"), 4);
  EXPECT_EQ(gl().count("glLightxv"), 3);
  // Without the float texture-coordinate extension the texture matrices scale by 1/4096.
  EXPECT_FLOAT_EQ(QxGxRender().texMatrices[0].m[0], 1.0f / 4096);
  // The changed flag makes the next QxGxApplyTexMatrix load the matrix into GL.
  EXPECT_TRUE(QxGxRender().texMatrices[1].changed);
}

// fixedPoint picks the depth direction and fifo the strictness. A float buffer is reversed: nearer
// is greater and the clear value is 0. A fixed-point buffer runs the usual way and clears to 1.
// With fifo the comparison is strict, so at equal depth the pixel drawn first stays.
struct DepthCase {
  const char* name;
  int fixedPoint, fifo;
  GLenum function;
  double clearTo;
};

class DefaultDepth : public RenderState, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DefaultDepth, FollowsTheDepthBufferKindAndDrawPriority) {
  const DepthCase& c = GetParam();
  settings()["GX/GlesDepthBuffFixedPoint"] = c.fixedPoint;
  settings()["GX/DrawPriorityFIFO"] = c.fifo;
  start();
  QxGxSetDefaultGLState();
  EXPECT_EQ(gl().last("glDepthFunc"), glArgs(c.function));
  EXPECT_EQ(QxGx().depthFunc, c.function);
  EXPECT_EQ(gl().last("glClearDepthf"), glArgs(c.clearTo));
  EXPECT_EQ(gl().last("glDepthMask"), glArgs(GL_TRUE));
}

INSTANTIATE_TEST_SUITE_P(RenderState, DefaultDepth,
                         ::testing::Values(DepthCase{"FloatBuffer", 0, 0, GL_GEQUAL, 0.0},
                                           DepthCase{"FloatBufferFifo", 0, 1, GL_GREATER, 0.0},
                                           DepthCase{"FixedPoint", 1, 0, GL_LEQUAL, 1.0},
                                           DepthCase{"FixedPointFifo", 1, 1, GL_LESS, 1.0}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

TEST_F(RenderState, ABatchsDepthRangeIsTheWindowDepthOfItsDistance) {
  start();
  // The far distance comes first. Distance 10 maps to window depth 0 and 1000 to 1; a depth of 0
  // lies before the near plane and is held at 0.
  QxGxSetFarZNearZ(1000.0f, 10.0f);
  QxGxPrimBatch batch{};
  batch.primKind = QX_GX_KIND_MODEL;
  // A negative depth hands the choice to the offset. The shift is 4 * 99 / (1000 - 10) = 0.4:
  // offset 99 raises the lower bound to give 0.4 to 1, offset -99 lowers the upper bound to give 0
  // to 0.6, and offset 0 makes no GL call.
  struct Case {
    float depth;
    int16_t offset;
    std::vector<double> range;  // empty: nothing is set
  } cases[] = {{10.0f, 0, {0, 0}},
               {1000.0f, 0, {1, 1}},
               {0.0f, 0, {0, 0}},
               {-1.0f, 0, {}},
               {-1.0f, 99, {4.0 * 99 / 990, 1}},
               {-1.0f, -99, {0, 1 - 4.0 * 99 / 990}}};
  for (const Case& c : cases) {
    gl().clear();
    batch.depth = c.depth;
    batch.depthOffset = c.offset;
    QxGxSetBatchDepthRange(&batch);
    if (c.range.empty()) {
      EXPECT_EQ(gl().count("glDepthRangef"), 0) << c.depth;
    } else {
      expectLast("glDepthRangef", c.range);
    }
  }
  // Screen-space batches keep the range they find.
  gl().clear();
  // The batch still carries offset -99 from the last case and now gets a valid depth, so the kind
  // alone keeps the range from being set.
  batch.primKind = QX_GX_KIND_SCREEN_SHORTS;
  batch.depth = 10.0f;
  QxGxSetBatchDepthRange(&batch);
  EXPECT_EQ(gl().count("glDepthRangef"), 0);
}

TEST_F(RenderState, TheFixedFunctionPipelineTakesTheRangeInFixedPoint) {
  testsupport::GlWorld::glesVersion = 0x101;
  start();
  QxGxSetFarZNearZ(1000.0f, 10.0f);
  QxGxPrimBatch batch{};
  batch.primKind = QX_GX_KIND_WORLD;
  batch.depth = 1000.0f;
  QxGxSetBatchDepthRange(&batch);
  // The far distance gives window depth 1, which is 65536 in 16.16 fixed point, for both ends of
  // the range.
  EXPECT_EQ(gl().last("glDepthRangex"), glArgs(65536, 65536));
}

TEST_F(RenderState, TheEndOfAFlushRestoresRangeAndScissorAndEndsTheBatch) {
  start();
  // Taking 64 bytes moves the cache cursor off its start, so the last check shows that the flush
  // really rewinds it.
  QxGxDataCacheAlloc(64);
  QxGxEndFlush();
  EXPECT_EQ(gl().last("glDepthRangef"), glArgs(0.0, 1.0));
  EXPECT_EQ(gl().last("glDisable"), glArgs(GL_SCISSOR_TEST));
  EXPECT_EQ(gl().last("glBindTexture"), glArgs(GL_TEXTURE_2D, 0));
  EXPECT_EQ(QxGx().dataCacheCursor, QxGx().dataCache);
}

TEST_F(RenderState, TheViewportFollowsTheOrientation) {
  start();  // a 480 x 320 surface
  QxGxSetViewRect(10, 20, 100, 50);
  gl().clear();
  QxGxApplyViewport();
  // The view rectangle counts from the top left and GL from the bottom left, so y becomes 320 - 20
  // - 50 = 250. Orientation 2 mirrors x instead: 480 - 10 - 100 = 370. Orientations 1 and 3 lay
  // the rectangle on its side, so x and y trade places and the size becomes 50 x 100.
  EXPECT_EQ(gl().last("glViewport"), glArgs(10, 320 - 20 - 50, 100, 50));
  QxGx().orientation = 2;
  QxGxApplyViewport();
  EXPECT_EQ(gl().last("glViewport"), glArgs(480 - 10 - 100, 20, 100, 50));
  QxGx().orientation = 1;
  QxGxApplyViewport();
  EXPECT_EQ(gl().last("glViewport"), glArgs(480 - 20 - 50, 320 - 10 - 100, 50, 100));
  QxGx().orientation = 3;
  QxGxApplyViewport();
  EXPECT_EQ(gl().last("glViewport"), glArgs(20, 10, 50, 100));
}

TEST_F(RenderState, TheFixedFunctionProjectionIsAFrustumOfTheViewport) {
  testsupport::GlWorld::glesVersion = 0x101;
  start();
  QxGxApplyFixedProjection();
  // near 32, a 480 x 320 viewport and a projection plane 160 pixels away.
  expectLast("glFrustumf", {-48, 48, -32, 32, 32, 12288});
  EXPECT_EQ(gl().last("glRotatef"), glArgs(0.0, 0.0, 0.0, 1.0));
  QxGxSetTexMatrixScale(1, 4096, 2048);
  QxGxApplyTexMatrix(1);
  EXPECT_EQ(gl().last("glActiveTexture"), glArgs(GL_TEXTURE1));
  EXPECT_EQ(gl().count("glLoadMatrixf"), 1);
  // Element 5 is the vertical scale: 2048 / 4096 = 0.5.
  EXPECT_FLOAT_EQ(QxGxRender().texMatrices[1].m[5], 0.5f);
  QxGxApplyTexMatrix(1);  // unchanged: not loaded again
  EXPECT_EQ(gl().count("glLoadMatrixf"), 1);
}

// The draw hook is a plain function pointer and cannot capture, so the record is a global that the
// test empties before use.
std::vector<int32_t> g_rects;
// The state is checked inside the hook because QxGxClearByDrawing puts the caller's material and
// flags back before it returns.
void recordRect(int32_t type, const void*, int32_t count) {
  g_rects.push_back(type);
  // The rectangle is black and unlit, whatever the caller had.
  EXPECT_EQ(QxGx().flags & QX_GX_LIGHTING_BITS, 0u);
  EXPECT_EQ(QxGx().currentMaterial->colAmbient[0], 0);
  EXPECT_EQ(QxGx().currentMaterial->textures[0], nullptr);
}

TEST_F(RenderState, ClearingByDrawingDrawsTheSurfaceAndRestoresTheCaller) {
  start();
  QxGx().hooks.drawPrimitives = recordRect;
  g_rects.clear();
  CQxMaterial mine;
  QxGxLockMaterial(&mine);
  QxGx().flags |= QX_GX_LIGHT_AMBIENT;
  QxGxClearByDrawing();
  EXPECT_EQ(g_rects.size(), 1u);
  EXPECT_EQ(g_backEndCalls, (std::vector<std::string>{"flush"}));
  EXPECT_EQ(QxGx().currentMaterial, &mine);
  EXPECT_EQ(QxGx().lockedMaterial, &mine);
  EXPECT_TRUE(QxGx().flags & QX_GX_LIGHT_AMBIENT);
  // The material is a local, so it is unlocked before it goes out of scope; otherwise the state
  // would keep a pointer to a dead object.
  QxGxLockMaterial(nullptr);
}

TEST_F(RenderState, AClearRequestIsKeptForTheNextFlush) {
  start();
  QxGxRequestClear(1);
  QxGxRequestClear(2);
  // Requests are combined bit by bit: 1 | 2 = 3.
  EXPECT_EQ(QxGx().clearMask, 3u);
  EXPECT_EQ(QxGx().dirty, 1);
}

}  // namespace
}  // namespace gxtest
