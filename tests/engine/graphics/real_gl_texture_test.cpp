// Textures on real GL: Mesa through the loader's GL device under a display. A texture of four
// colours is uploaded through the graphics module, drawn on a screen quad and read back; the
// pixels on the screen and the texels recovered both hold the four colours.
#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "graphics/texture.h"
#include "graphics_fixture.h"
#include "harness.h"
#include "support/real_gl.h"

namespace {

class RealGlTexture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    if (!real_.startLoader(GetParam(), true)) return real_.skipOrFail();
    ASSERT_TRUE(QxGLStart());
    real_.adoptCurrentSurface();
    QxCrtStart();
    QxGxSetBackEnd(&gfxtest::g_backEnd);
    QxGxStart();
    QxGxStartGL();
  }
  void TearDown() override {
    QxGxRunReset();
    QxGLBlitDestroy();
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    while (QxUtilStartCount() > 0) QxUtilStop();
    QxCrtStop();
    // The runtime's records go back to the loader's heaps while the loader still runs.
    harness::resetModule();
    real_.stop();
  }
  testsupport::RealGl real_;
};

TEST_P(RealGlTexture, FourColoursUploadedDrawnAndReadBack) {
  ASSERT_TRUE(QxGx().hardware);
  const uint8_t colours[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
  CQxTexture* t = new CQxTexture();
  t->CopyFromBuffer(2, 2, CQxBitmap::ABGR_8888, 8, nullptr, colours);
  t->SetFiltering(false);
  t->Upload();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(t->texFlags & QX_TEXTURE_UPLOADED);
  EXPECT_EQ(t->image.m_texels, nullptr) << "GL holds the texels now";

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  t->ReadBack();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The screen's bottom row shows the image's last row.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const uint8_t* c = colours[1 - y][x];
      EXPECT_TRUE(real_.pixelIs(x, y, {c[0], c[1], c[2], c[3]})) << x << "," << y;
    }
  ASSERT_NE(t->image.m_texels, nullptr);
  EXPECT_EQ(t->image.m_format, CQxBitmap::ABGR_8888);
  EXPECT_EQ(std::vector<uint8_t>(t->image.m_texels, t->image.m_texels + 16),
            std::vector<uint8_t>(&colours[0][0][0], &colours[0][0][0] + 16));
  delete t;
}

INSTANTIATE_TEST_SUITE_P(Versions, RealGlTexture, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? std::string("Gles2") : std::string("Gles11"); });

}  // namespace
