// The GL back end drawing on Mesa: the clear colour after a reset, a vertex-coloured triangle, an
// alpha-tested texture, a lit quad facing the light against one facing away, overlapping draws
// with the depth test off, draws behind the world, and the brightness overlay measured on the
// frame just before the swap. A failed pixel writes the frame as a PNG.
#include <array>
#include <cstring>

#include "graphics/texture.h"
#include "gx/gx_backend.h"
#include "gx/gx_program.h"
#include "real_gl_gx.h"

namespace {

using testsupport::Rgba;

const uint16_t kTriangle[3] = {0, 1, 2};
const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};

testsupport::RealGl* g_real = nullptr;
Rgba g_beforeSwap{};
EGLBoolean swapWatched(EGLDisplay, EGLSurface) {
  g_beforeSwap = g_real->pixel(g_real->width() / 2, g_real->height() / 2);
  return EGL_TRUE;
}

// A band from x0 to x1, 80 high, at distance z from the eye (corners in kQuad's order).
void band(float x0, float x1, float z, float* p) {
  const float corners[12] = {x0, -40, z, x0, 40, z, x1, -40, z, x1, 40, z};
  std::memcpy(p, corners, sizeof corners);
}

class RealGlBackEnd : public gxtest::RealGlDrawing<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(QxGx().hardware);
    g_real = &real_;
  }

  int w() const { return real_.width(); }
  int h() const { return real_.height(); }
  // Whole-pixel screen positions of the window's size (the module's surface is the window).
  void clearTo(uint8_t r, uint8_t g, uint8_t b) {
    QxGxSetColClear(r, g, b, 255);
    QxGx().hooks.clear(3);
    QxGxDrawPending();
  }

  // A triangle over the top-left of the frame in one vertex colour, counter-clockwise on the
  // screen so that back faces culled leave it drawn.
  void drawTriangle(CQxMaterial* m) {
    positions_[0] = positions_[1] = positions_[2] = positions_[5] = 0;
    positions_[3] = static_cast<int16_t>(2 * h());
    positions_[4] = static_cast<int16_t>(2 * w());
    static const uint8_t kColours[12] = {20, 200, 60, 255, 20, 200, 60, 255, 20, 200, 60, 255};
    QxGxSetMaterial(m);
    QxGxSetVertStream(QX_GX_KIND_SCREEN_SHORTS, positions_, 3, 3);
    QxGxSetColStream(kColours, 3);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kTriangle, 3);
    QxGxDrawPending();
  }

  int16_t positions_[6] = {};
};

TEST_F(RealGlBackEnd, TheResetClearColourFillsTheFrame) {
  QxGx().hooks.clear(3);
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(w() / 2, h() / 2, {128, 128, 255, 255}));
}

TEST_F(RealGlBackEnd, AVertexColouredTriangleIsDrawnInItsColour) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = 0;  // blend mode 0, lit but with no light on: the vertex colours pass through
  drawTriangle(&m);
  EXPECT_TRUE(real_.pixelIs(w() / 4, h() / 4, {20, 200, 60, 255}));
  QxGxSetMaterial(nullptr);
}

TEST_F(RealGlBackEnd, AfterTwoHundredOtherKeysTheFirstStillDrawsInItsColour) {
  CQxMaterial m;
  m.flags = 0;
  clearTo(0, 0, 0);
  drawTriangle(&m);
  ASSERT_TRUE(real_.pixelIs(w() / 4, h() / 4, {20, 200, 60, 255}));
  // Every effect preset, blend mode and alpha test of a vertex-coloured material: 200 more
  // programs, so the full cache gives up the first one.
  CQxMaterial other;
  int made = 0;
  for (uint32_t preset = 0; preset < 8; ++preset)
    for (uint32_t blend = 0; blend < 8; ++blend)
      for (uint32_t test = 0; test < 8 && made < 200; ++test) {
        if (preset == 0 && blend == 0 && test == 0) continue;
        other.flags = preset << 22 | blend << 16 | test << 25;
        GLuint program = 0;
        QxGxProgramInfo* info = nullptr;
        ASSERT_TRUE(QxGxGetDefaultProgram(QxGxShaderKeyInput{&other, 0, false, false, true, false, false}, &program, &info));
        ++made;
      }
  ASSERT_EQ(made, 200);
  clearTo(0, 0, 0);
  drawTriangle(&m);
  EXPECT_TRUE(real_.pixelIs(w() / 4, h() / 4, {20, 200, 60, 255}));
  QxGxSetMaterial(nullptr);
}

TEST_F(RealGlBackEnd, AnAlphaTestedTextureDiscardsWhereAlphaIsLow) {
  clearTo(0, 0, 255);
  const uint8_t texels[2][4] = {{255, 0, 0, 255}, {255, 0, 0, 10}};
  CQxTexture* t = new CQxTexture();
  t->CopyFromBuffer(2, 1, CQxBitmap::ABGR_8888, 8, nullptr, texels);
  t->SetFiltering(false);
  t->Upload();
  ASSERT_TRUE(t->IsUploaded());
  ASSERT_TRUE(t->texFlags & QX_TEXTURE_HAS_ALPHA);
  CQxMaterial m;
  m.flags = QX_MATERIAL_UNLIT | (5u << 16);  // alpha from the texture
  m.textures[0] = t;
  QxGxSetMaterial(&m);
  QxGxDrawRectScreenSpace(0, 0, static_cast<int16_t>(w()), static_cast<int16_t>(h()));
  QxGxDrawPending();
  EXPECT_TRUE(real_.pixelIs(w() / 4, h() / 2, {255, 0, 0, 255}));
  EXPECT_TRUE(real_.pixelIs(3 * w() / 4, h() / 2, {0, 0, 255, 255})) << "discarded: the clear shows";
  QxGxSetMaterial(nullptr);
  m.textures[0] = nullptr;
  delete t;
}

TEST_F(RealGlBackEnd, AQuadFacingTheLightIsBrighterThanOneFacingAway) {
  clearTo(0, 0, 0);
  CQxMaterial m;
  m.flags = 0;
  const uint8_t ambient[4] = {64, 64, 64, 255}, diffuse[4] = {255, 255, 255, 255};
  std::memcpy(m.colAmbient, ambient, 4);
  std::memcpy(m.colDiffuse, diffuse, 4);
  QxGxSetMaterial(&m);
  QxGx().flags |= QX_GX_LIGHT_DIFFUSE;
  QxGx().lightDirection[2] = 1.0f;  // shining along +z, away from the camera
  // Two quads at distance 100: the left one faces the camera (and so the light), the right one
  // faces away.
  const float positions[2][12] = {{-60, -25, 100, -60, 25, 100, -10, -25, 100, -10, 25, 100},
                                  {10, -25, 100, 10, 25, 100, 60, -25, 100, 60, 25, 100}};
  const float normals[2][12] = {{0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}};
  for (int q = 0; q < 2; ++q) {
    QxGxSetVertStream(QX_GX_KIND_WORLD, positions[q], 4, 0);
    QxGxSetNormStream(normals[q], 4);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
  }
  QxGxDrawPending();
  const float focal = QxGx().perspMul;
  const int left = static_cast<int>(w() / 2 - 35 * focal / 100), right = static_cast<int>(w() / 2 + 35 * focal / 100);
  const Rgba facing = real_.pixel(left, h() / 2), away = real_.pixel(right, h() / 2);
  EXPECT_GT(facing[0], away[0] + 100) << "facing " << facing[0] << ", away " << away[0];
  EXPECT_TRUE(real_.pixelIs(right, h() / 2, {64, 64, 64, 255})) << "the ambient part alone";
  QxGx().flags &= ~QX_GX_LIGHTING_BITS;
  QxGxSetMaterial(nullptr);
}

// The game leaves the depth test off while it draws its world, so each opaque draw covers the
// ones before it; the back end draws such a list last to first on the depth buffer, and the
// picture must stay the painter's: a later draw over an earlier one, and inside one draw a later
// triangle over an earlier one.
TEST_F(RealGlBackEnd, WithTheDepthTestOffTheLastOpaqueDrawShowsWhereDrawsOverlap) {
  QxGxBack().freshDepth = false;  // as after any earlier frame: the clear clears the depth too
  clearTo(0, 0, 0);
  glDisable(GL_DEPTH_TEST);
  CQxMaterial m;
  m.flags = 0;
  QxGxSetMaterial(&m);
  // Quads at distance 100 (corners in kQuad's order), each in one colour: a red band, a green
  // band over its right end, and one draw of the same narrow quad twice, yellow then cyan. The
  // green band lies farther from the eye than the red: what shows follows the order of the draws,
  // not the depth of the scene.
  auto paint = [](uint8_t* colours, int from, int count, const std::array<uint8_t, 4>& c) {
    for (int v = from; v < from + count; ++v) std::memcpy(colours + 4 * v, c.data(), 4);
  };
  float red[12], green[12], narrow[24];
  band(-40, 10, 100, red);
  band(-10, 60, 110, green);
  band(-60, -45, 120, narrow);
  std::memcpy(narrow + 12, narrow, sizeof red);
  uint8_t redColours[16], greenColours[16], narrowColours[32];
  paint(redColours, 0, 4, {220, 30, 30, 255});
  paint(greenColours, 0, 4, {30, 220, 30, 255});
  paint(narrowColours, 0, 4, {220, 220, 30, 255});
  paint(narrowColours, 4, 4, {30, 220, 220, 255});
  const uint16_t twice[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  QxGxSetVertStream(QX_GX_KIND_WORLD, red, 4, 0);
  QxGxSetColStream(redColours, 4);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
  QxGxSetVertStream(QX_GX_KIND_WORLD, green, 4, 0);
  QxGxSetColStream(greenColours, 4);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
  QxGxSetVertStream(QX_GX_KIND_WORLD, narrow, 8, 0);
  QxGxSetColStream(narrowColours, 8);
  QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, twice, 12);
  const uint32_t painted = QxGxBack().paintedLists;
  QxGxDrawPending();
  EXPECT_EQ(QxGxBack().paintedLists, painted + 1) << "drawn last to first on the depth buffer";

  const float f = QxGx().perspMul;
  auto at = [&](float x, float z) { return static_cast<int>(w() / 2 + x * f / z); };
  EXPECT_TRUE(real_.pixelIs(at(-30, 100), h() / 2, {220, 30, 30, 255})) << "red alone";
  EXPECT_TRUE(real_.pixelIs(at(0, 100), h() / 2, {30, 220, 30, 255})) << "green over red";
  EXPECT_TRUE(real_.pixelIs(at(45, 110), h() / 2, {30, 220, 30, 255})) << "green alone";
  EXPECT_TRUE(real_.pixelIs(at(-52, 120), h() / 2, {30, 220, 220, 255})) << "the later quad of one draw";
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test is left as the game set it";
  glEnable(GL_DEPTH_TEST);
  QxGxSetMaterial(nullptr);
}

// What lies behind the world (the sky) is drawn after it: the draws of a flush turned behind show
// only where no earlier draw of the frame left its depth, whatever their own depth in the scene,
// and cover one another in their order; afterwards the depth test is off again.
TEST_F(RealGlBackEnd, DrawsTurnedBehindShowOnlyWhereTheFrameDrewNothingYet) {
  QxGxBack().freshDepth = false;
  QxGxSetColClear(0, 0, 0, 255);
  QxGx().hooks.clear(3);
  glDisable(GL_DEPTH_TEST);
  EXPECT_TRUE(QxGxOpaqueDrawsWriteDepth()) << "painted on the depth buffer the pending clear clears";
  CQxMaterial m;
  m.flags = 0;
  QxGxSetMaterial(&m);
  auto draw = [](const float* positions, const std::array<uint8_t, 4>& c) {
    static uint8_t colours[4][16];
    static int next = 0;
    uint8_t* out = colours[next++ % 4];
    for (int v = 0; v < 4; ++v) std::memcpy(out + 4 * v, c.data(), 4);
    QxGxSetVertStream(QX_GX_KIND_WORLD, positions, 4, 0);
    QxGxSetColStream(out, 4);
    QxGx().hooks.drawPrimitives(QX_GX_TRIANGLE_LIST, kQuad, 6);
  };
  // The world: a red band far off. Behind it: a blue band across the view nearer the eye than the
  // red, and a yellow one over the blue band's right end.
  float red[12], blue[12], yellow[12];
  band(-20, 20, 200, red);
  band(-60, 60, 50, blue);
  band(30, 60, 50, yellow);
  draw(red, {220, 30, 30, 255});
  QxGxSetDrawBehind(true);
  draw(blue, {30, 30, 220, 255});
  draw(yellow, {220, 220, 30, 255});
  QxGxSetDrawBehind(false);

  const float f = QxGx().perspMul;
  auto at = [&](float x, float z) { return static_cast<int>(w() / 2 + x * f / z); };
  EXPECT_TRUE(real_.pixelIs(at(0, 200), h() / 2, {220, 30, 30, 255})) << "the world in front of what lies behind";
  EXPECT_TRUE(real_.pixelIs(at(-45, 50), h() / 2, {30, 30, 220, 255})) << "blue where the world drew nothing";
  EXPECT_TRUE(real_.pixelIs(at(45, 50), h() / 2, {220, 220, 30, 255})) << "the later of the draws behind";
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test is left as the game set it";
  glEnable(GL_DEPTH_TEST);
  QxGxSetMaterial(nullptr);
}

struct BrightnessCase {
  uint16_t level;
  int change;  // of the grey 100 under the overlay
};

class RealGlBrightness : public RealGlBackEnd, public ::testing::WithParamInterface<BrightnessCase> {};

TEST_P(RealGlBrightness, TheOverlayChangesTheFrameByItsLevel) {
  // The frame is read when the swap is asked for, before it is shown.
  zyrFunctionTable& table = real_.table();
  for (uint32_t i = 0; i < table.count; ++i)
    if (table.hashes[i] == zyrHashName("eglSwapBuffers")) table.functions[i] = reinterpret_cast<zyrFn>(&swapWatched);
  QxAppBindLoaderTable(&table);
  clearTo(100, 100, 100);
  QxGxSetBrightness(GetParam().level);
  QxGxPresent();
  EXPECT_NEAR(g_beforeSwap[0] - 100, GetParam().change, 2) << "red after the overlay: " << g_beforeSwap[0];
  EXPECT_EQ(g_beforeSwap[0], g_beforeSwap[2]) << "the overlay is grey";
}

INSTANTIATE_TEST_SUITE_P(Levels, RealGlBrightness,
                         ::testing::Values(BrightnessCase{0, 64}, BrightnessCase{10, 0},
                                           // Black at alpha 12 over grey 100.
                                           BrightnessCase{12, -5}),
                         [](const ::testing::TestParamInfo<BrightnessCase>& info) {
                           return "Level" + std::to_string(info.param.level);
                         });

}  // namespace
