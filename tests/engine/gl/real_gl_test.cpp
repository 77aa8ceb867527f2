// The GL layer on real GL: Mesa through the loader's GL device under a display. The state record
// is made and replayed on a real context without a GL error, and a clear through the layer shows
// in the pixels read back (with letterbox bars too), on GL ES 2 and on GL ES 1.1.
#include <fstream>

#include "gl/gl_layer.h"
#include "gl/gl_state.h"
#include "gl/gl_virtual.h"
#include "harness.h"
#include "support/real_gl.h"

namespace {

class RealGlLayer : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    harness::resetModule();
    if (!real_.start(GetParam())) return real_.skipOrFail();
    QxGLLayerReset();
    QxGLReadOptions();
    QxGLStateInit();
  }
  void TearDown() override {
    QxGLStateFree();
    QxGLLayerReset();
    real_.stop();
    harness::resetModule();
  }
  testsupport::RealGl real_;
};

TEST_P(RealGlLayer, AClearThroughTheLayerIsReadBackAndTheReplayRaisesNoError) {
  ASSERT_TRUE(QxGLStateCacheEnabled);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the record's replay on a fresh context";
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(real_.pixelIs(4, 4, {255, 0, 0, 255}));
  EXPECT_TRUE(real_.pixelIs(real_.width() - 1, real_.height() - 1, {255, 0, 0, 255}));

  QxGLStateReapply(QxGLStateRecord);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the replay of a changed record";
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(real_.pixelIs(4, 4, {255, 0, 0, 255})) << "the replayed clear colour";
}

TEST_P(RealGlLayer, ALetterboxedClearPaintsTheBarsBlackAndClearsTheInside) {
  const int w = real_.width(), h = real_.height();
  // A screen twice as tall as the window's shape: bars of a quarter of the width on each side.
  QxGLOptions& o = QxGLLayer().options;
  o.values[QX_GL_OPT_VIRTUAL_WIDTH] = w;
  o.values[QX_GL_OPT_VIRTUAL_HEIGHT] = 2 * h;
  o.values[QX_GL_OPT_VIRTUAL_LETTERBOX] = 1;
  QxGLVirtualUpdate(w, h, 0);
  ASSERT_EQ(QxGLVirtual().barX, w / 4);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(real_.pixelIs(w / 8, h / 2, {0, 0, 0, 255})) << "the left bar";
  EXPECT_TRUE(real_.pixelIs(w / 2, h / 2, {255, 0, 0, 255})) << "the picture";
  EXPECT_TRUE(real_.pixelIs(w - w / 8, h / 2, {0, 0, 0, 255})) << "the right bar";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RealGlLayer, AWrongPixelWritesTheFrameAsAPng) {
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::string path = testsupport::RealGl::framePath();
  std::remove(path.c_str());
  const ::testing::AssertionResult result = real_.pixelIs(4, 4, {0, 255, 0, 255});
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find(path), std::string::npos);
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file.good());
  char signature[8] = {};
  file.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Versions, RealGlLayer, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? std::string("Gles2") : std::string("Gles11"); });

}  // namespace
