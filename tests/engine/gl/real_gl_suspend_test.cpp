// The layer's life on real GL: QxGLStart makes display, context and window surface on Mesa
// through the loader's GL device; GL events 0 and 1, raised by the loader and delivered in a
// yield, really end EGL and make it again; state, textures and rendered pictures survive.
#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "harness.h"
#include "qxcrt/gl_driver.h"
#include "support/real_gl.h"

namespace {

// Runs the whole life of the layer on a real driver, once for GL ES 2 and once for GL ES 1.1:
// start, a suspend that ends EGL, a resume that makes it again, then a check of what survived.
// Each test sets state or draws, calls suspendAndResume, and then asks the driver or reads pixels
// back. The parameter picks the version, and es2() chooses between calls that exist in only one of
// them. After each resume the new surface must be adopted before pixels are read, which
// suspendAndResume does.
class RealGlLife : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    // The parameter, 2 or 1, is the major GL ES version asked for. When the start is refused,
    // SetUp ends here and the layer is never started.
    if (!real_.startLoader(GetParam(), true)) return real_.skipOrFail();
    ASSERT_GT(zyrSurfaceGetInt(4), 1) << "the read-back tiles need the window's size";
    ASSERT_TRUE(QxGLStart());
    real_.adoptCurrentSurface();
  }
  void TearDown() override {
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    real_.stop();
    harness::resetModule();
  }
  bool es2() const { return GetParam() == 2; }

  void suspendAndResume() {
    testsupport::RealGl::raiseGlEvent(0);
    ASSERT_TRUE(QxGLEgl().suspended) << "GL event 0 reached the layer";
    // Asks EGL itself, so the context is known to be gone from this thread and not just marked as
    // suspended in the layer.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    testsupport::RealGl::raiseGlEvent(1);
    ASSERT_FALSE(QxGLEgl().suspended) << "GL event 1 reached the layer";
    ASSERT_TRUE(QxGLIsReady());
    EXPECT_EQ(eglGetCurrentContext(), QxGLGetContext());
    real_.adoptCurrentSurface();
  }

  // Draws a texture alone at the surface's corner with its first row at the top (the blit draws
  // textures upside down).
  void drawTexture(GLuint texture, int32_t width, int32_t height) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // This makes textures without mipmaps drawable, and it also means that a mipmapped texture is
    // sampled from level 0 alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glDisable(GL_BLEND);
    // Texturing is a switch only in GL ES 1.1; GL ES 2 answers this enable with an error.
    if (!es2()) glEnable(GL_TEXTURE_2D);
    QxGLBlit(0, 0, width, height, 0, 0, 1, 1, 255, 255, 255, 255);
  }

  testsupport::RealGl real_;
};

TEST_P(RealGlLife, StartMakesAContextAndAFrameAfterResumeReadsBack) {
  EXPECT_TRUE(QxGLEgl().ownsEGL);
  EXPECT_NE(QxGLGetDisplay(), EGL_NO_DISPLAY);
  EXPECT_NE(QxGLGetSurface(), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetCurrentContext(), QxGLGetContext());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(real_.pixelIs(3, 3, {255, 0, 0, 255}));

  suspendAndResume();
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(real_.pixelIs(3, 3, {0, 255, 0, 255}));
  // The swap comes before the error check, so presenting through the remade surface is covered
  // too.
  QxGLSwapBuffers();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RealGlLife, StateSetBeforeTheSuspendIsInGlAfterTheResume) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // Unit 1 is chosen because 0 is GL's default, which a fresh context would show without any
  // restoring. The blend and depth functions below differ from their defaults for the same effect.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthFunc(GL_GEQUAL);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  static const float kVertices[6] = {0, 0, 1, 0, 0, 1};
  glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
  if (es2()) {
    // A buffer is bound, so the null pointer means offset 0 in it. The stride of 12 bytes is three
    // floats.
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(2);
  } else {
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
  }

  suspendAndResume();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint value = 0;
  // The QxDrv_ calls ask the driver rather than the layer, so they show what the resume really put
  // into GL. For the same reason the bindings below are compared with mapped names.
  QxDrv_glGetIntegerv(GL_BLEND_SRC_RGB, &value);
  EXPECT_EQ(value, GL_SRC_ALPHA);
  QxDrv_glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_GEQUAL);
  QxDrv_glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE1);
  QxDrv_glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(static_cast<uint32_t>(value), QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture)) << "the rebuilt texture";
  EXPECT_NE(value, 0);
  QxDrv_glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(static_cast<uint32_t>(value), QxGLNamesMap(QX_GL_NAMES_VBO, buffer)) << "the rebuilt buffer";
  EXPECT_NE(value, 0);
  if (es2()) {
    // A size of 3 differs from GL's default of 4, so it proves that the attribute was set again.
    QxDrv_glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
    EXPECT_EQ(value, 3);
    QxDrv_glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 1);
  } else {
    QxDrv_glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &value);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A 300 x 200 picture: red rises along x, green along y, blue marks the quarter.
std::vector<unsigned char> picture() {
  std::vector<unsigned char> p(300 * 200 * 4);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      unsigned char* px = &p[(static_cast<size_t>(y) * 300 + x) * 4];
      // Scales x from 0 to 299 onto 0 to 255: x 0 gives 0, x 150 gives 127 and x 299 gives 255.
      px[0] = static_cast<unsigned char>(x * 255 / 299);
      px[1] = static_cast<unsigned char>(y * 255 / 199);
      // Blue is 255 in the quarters where x is below 150 and y below 100, or neither is. At (10,
      // 10) it is 255, at (200, 10) it is 0.
      px[2] = static_cast<unsigned char>((x < 150) == (y < 100) ? 255 : 0);
      px[3] = 255;
    }
  return p;
}

TEST_P(RealGlLife, AnUploadedTextureAndAMipmappedOneComeBackWithTheirPixels) {
  if (real_.width() < 300 || real_.height() < 200) GTEST_SKIP() << "the surface is too small";
  const std::vector<unsigned char> pixels = picture();
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 300, 200, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // The loop leaves textures[1] bound, so this filter goes to that one; textures[0] gets its own
  // in drawTexture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // GL ES 1.1 makes mipmaps only through the framebuffer extension's function.
  const bool mipmaps = es2() || QxGLNames().fb.generateMipmap;
  if (mipmaps) {
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glGenerateMipmap(GL_TEXTURE_2D);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(static_cast<QxGLTextureShadow*>(QxGLNamesEntry(QX_GL_NAMES_TEXTURE, textures[1])->shadow)
                    ->mipmapsGenerated);
  }
  auto* kept = static_cast<QxGLTextureShadow*>(QxGLNamesEntry(QX_GL_NAMES_TEXTURE, textures[0])->shadow);
  ASSERT_NE(kept, nullptr);
  // The address of the stored pixels is kept to show that the suspend did not replace them.
  const void* storedBefore = kept->levels[0].data;

  suspendAndResume();
  EXPECT_EQ(kept->levels[0].data, storedBefore) << "an uploaded texture is not read back";
  for (GLuint texture : textures) {
    if (texture == textures[1] && !mipmaps) break;
    SCOPED_TRACE(texture);
    drawTexture(texture, 300, 200);
    // One point in each quarter of the picture, so a swapped or mirrored result fails at least one
    // of them.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{290, 20}, std::pair{20, 190}, std::pair{200, 150}}) {
      // Pixels are counted from the bottom but the picture's first row is drawn at the top, so y
      // 10 looks up row 189. At x 10 that row holds red 8, green 242 and blue 0.
      const unsigned char* want = &pixels[(static_cast<size_t>(199 - y) * 300 + x) * 4];
      EXPECT_TRUE(real_.pixelIs(x, y, {want[0], want[1], want[2], 255}));
    }
  }
}

TEST_P(RealGlLife, AFramebufferTextureHoldsItsRenderedPictureAfterResume) {
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // GL ES 1.1 has framebuffer objects only as an extension, so without it there is nothing to
  // test.
  if (!es2() && !QxGLIsExtensionAvailable(QX_GL_EXT_FRAMEBUFFER_OBJECT))
    GTEST_SKIP() << "this GL ES 1.1 driver offers no framebuffer objects";
  if (es2()) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  } else {
    // On GL ES 1.1 the functions are fetched by their index in the extension: 9 generates, 7 binds
    // and 12 attaches a texture.
    auto gen = reinterpret_cast<decltype(&glGenFramebuffers)>(QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, 9));
    auto bind = reinterpret_cast<decltype(&glBindFramebuffer)>(QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, 7));
    auto attach =
        reinterpret_cast<decltype(&glFramebufferTexture2D)>(QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, 12));
    gen(1, &framebuffer);
    bind(GL_FRAMEBUFFER, framebuffer);
    attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  }
  // The layer's own table of driver functions is filled for both versions, so this one check
  // serves the two branches above.
  ASSERT_EQ(QxGLNames().fb.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 64, 32);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // Only x 0 to 31 turns yellow; the rest keeps the blue of the first clear.
  glScissor(0, 0, 32, 32);
  glClearColor(1, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!es2())
    reinterpret_cast<decltype(&glBindFramebuffer)>(QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, 7))(
        GL_FRAMEBUFFER, 0);
  glViewport(0, 0, real_.width(), real_.height());

  suspendAndResume();
  drawTexture(texture, 64, 32);
  EXPECT_TRUE(real_.pixelIs(8, 16, {255, 255, 0, 255})) << "the left half was cleared yellow";
  EXPECT_TRUE(real_.pixelIs(56, 16, {0, 0, 255, 255})) << "the right half blue";
  // The picture has to survive either way, as the pixel checks above show. Only the framebuffer's
  // own name depends on the option: with surface caching off it maps to 0 after the resume.
  if (QxGLGetOption(QX_GL_OPT_CACHE_SURFACES))
    EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_FRAMEBUFFER, framebuffer), 0u) << "a framebuffer with a shadow is rebuilt";
  else
    EXPECT_EQ(QxGLNamesMap(QX_GL_NAMES_FRAMEBUFFER, framebuffer), 0u) << "a framebuffer without a shadow is gone";
}

// The values 2 and 1 become the test name endings Gles2 and Gles11.
INSTANTIATE_TEST_SUITE_P(Versions, RealGlLife, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? std::string("Gles2") : std::string("Gles11"); });

}  // namespace
