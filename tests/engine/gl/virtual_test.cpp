// The virtual screen over the call recorder: the sizes it takes from the settings (one table),
// viewport and scissor mapped onto a letterboxed surface, the clear that paints the bars, the
// scissor kept on inside them, the projection's rotation, framebuffer objects left alone, sizes
// of 0 and a minimised surface (the bars on Mesa are in real_gl_test.cpp).
#include <string>

#include "gl/gl_names.h"
#include "gl/gl_virtual.h"
#include "gl_fixture.h"

namespace gltest {
namespace {

using testsupport::GlArgs;
using testsupport::glArgs;

// Drives the GL entry points with chosen settings and surface sizes, then compares what the caller
// asked for with what reached the recorder. Settings must be in place before startOn, which sets
// the surface and its rotation, starts the layer, computes the virtual screen and empties the
// recorder, so the tests see only their own calls. From there a test calls gl functions as a game
// would, and reads back the last arguments, the call order or the computed state. The settings,
// the surface and the recorder are shared static state, so a test that starts the layer twice
// resets the virtual screen in between.
class Virtual : public GlLayer {
 protected:
  // The layer started on a 1024 x 768 surface with these "gl" settings.
  void startOn(int32_t width = 1024, int32_t height = 768, int32_t rotation = 0) {
    testsupport::GlWorld::setSurface(width, height);
    testsupport::GlWorld::surface[11] = rotation;
    start();
    QxGLVirtualInit();
    gl().clear();
  }
  static std::string calls() {
    std::string out;
    for (const testsupport::GlCall& c : gl().calls()) {
      // Other calls are dropped from the text, glClearColor among them, so the colour of the bars
      // needs a check of its own through argsOf.
      if (c.name() != "glScissor" && c.name() != "glClear" && c.name() != "glEnable" && c.name() != "glDisable") continue;
      out += c.name().substr(2);
      // The recorder keeps arguments as doubles; the cast prints 16384 rather than 16384.000000.
      for (double a : c.args) out += " " + std::to_string(static_cast<long long>(a));
      out += "; ";
    }
    return out;
  }
};

TEST_F(Virtual, TheVirtualScreenComesFromTheSettings) {
  struct Case {
    const char* what;
    std::map<std::string, int32_t> settings;
    int32_t surfaceRotation;
    int32_t width, height, rotate;
  };
  // A missing side follows the surface's 4:3 shape: width 480 gives 480 * 768 / 1024 = 360, height
  // 384 gives 512. Angles wrap to quarter turns, so -90 becomes 270, or 3, and 450 becomes 90, or
  // 1. An odd turn swaps a size taken from the surface, but not one given in the settings.
  const Case cases[] = {
      {"defaults follow the surface", {}, 0, 1024, 768, 0},
      {"a width alone keeps the surface's shape", {{"gl/VirtualWidth", 480}}, 0, 480, 360, 0},
      {"a height alone likewise", {{"gl/VirtualHeight", 384}}, 0, 512, 384, 0},
      {"-90 degrees is three quarter turns", {{"gl/VirtualRotate", -90}}, 0, 768, 1024, 3},
      {"450 degrees is one, width and height swapped", {{"gl/VirtualRotate", 450}}, 0, 768, 1024, 1},
      {"a size asked for is the size seen, whatever the turn",
       {{"gl/VirtualRotate", 90}, {"gl/VirtualWidth", 600}, {"gl/VirtualHeight", 400}}, 0, 600, 400, 1},
      {"sizes of 0 follow the surface", {{"gl/VirtualWidth", 0}, {"gl/VirtualHeight", 0}}, 0, 1024, 768, 0},
      {"a surface turned a quarter", {}, 1, 768, 1024, 1},
      {"off: the surface as it is", {{"gl/VirtualResolution", 0}, {"gl/VirtualWidth", 480}}, 0, 1024, 768, 0},
  };
  for (const Case& c : cases) {
    settings() = c.settings;
    // The rows share one fixture, so the screen computed for the row before is reset before the
    // layer starts again.
    QxGLVirtualReset();
    startOn(1024, 768, c.surfaceRotation);
    EXPECT_EQ(QxGLGetOption(QX_GL_OPT_WIDTH), c.width) << c.what;
    EXPECT_EQ(QxGLGetOption(QX_GL_OPT_HEIGHT), c.height) << c.what;
    EXPECT_EQ(QxGLGetOption(QX_GL_OPT_ROTATE), c.rotate) << c.what;
  }
}

TEST_F(Virtual, WithTheDefaultsViewportAndScissorPassUnchanged) {
  startOn();
  glViewport(10, 20, 300, 200);
  glScissor(5, 6, 70, 80);
  EXPECT_EQ(gl().last("glViewport"), glArgs(10, 20, 300, 200));
  EXPECT_EQ(gl().last("glScissor"), glArgs(5, 6, 70, 80));
  glClear(GL_COLOR_BUFFER_BIT);
  // 16384 is GL_COLOR_BUFFER_BIT. A single clear with the caller's own mask shows that no bars
  // were painted.
  EXPECT_EQ(calls(), "Scissor 5 6 70 80; Clear 16384; ");
}

TEST_F(Virtual, ASquareOnAWideSurfaceIsLetterboxedBetweenBlackBars) {
  settings() = {{"gl/VirtualWidth", 800}, {"gl/VirtualHeight", 800}, {"gl/VirtualLetterbox", 1}};
  startOn();
  const QxGLVirtualState& v = QxGLVirtual();
  // The scales are the used share of the surface with 4096 as one. The 800 square fits as 768 x
  // 768, so x gets 768 / 1024 = 0.75, or 0xC00, and y the full 0x1000. The 256 columns left over
  // make two bars of 128.
  EXPECT_EQ(v.scaleX, 0xC00);
  EXPECT_EQ(v.scaleY, 0x1000);
  EXPECT_EQ(v.barX, 128);
  EXPECT_EQ(v.barY, 0);
  EXPECT_TRUE(QxGLVirtualBarsVisible());

  glViewport(0, 0, 800, 800);
  EXPECT_EQ(gl().last("glViewport"), glArgs(128, 0, 768, 768));
  GLint asked[4] = {};
  glGetIntegerv(GL_VIEWPORT, asked);
  EXPECT_EQ(GlArgs(asked, asked + 4), glArgs(0, 0, 800, 800)) << "the caller sees its own viewport";

  // The bands cleared black, then the inner area with the caller's mask.
  gl().clear();
  glClear(GL_COLOR_BUFFER_BIT);
  // 3089 is GL_SCISSOR_TEST and 16640 is colour plus depth (0x4000 | 0x100). The bars cover
  // columns 0 to 128 and 896 to 1024, the inner area the 768 between them. The closing Disable and
  // Scissor put back the state that the recorder reported.
  EXPECT_EQ(calls(),
            "Enable 3089; Scissor 0 0 128 768; Clear 16640; Scissor 896 0 128 768; Clear 16640; "
            "Scissor 128 0 768 768; Enable 3089; Scissor 128 0 768 768; Clear 16384; Disable 3089; Scissor 0 0 0 0; ")
      << "the recorder answers that the scissor was off";
  const std::vector<GlArgs> colours = gl().argsOf("glClearColor");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], glArgs(0.0, 0.0, 0.0, 1.0));

  // A scissor reaching into a bar is cut at it; switching the scissor off keeps it on the inside.
  gl().clear();
  glScissor(-100, 0, 400, 800);
  // The asked columns -100 to 300 scale by 768 / 800 to -96 to 288, and the bar moves them to 32
  // to 416. Cutting at 128 leaves a width of 288.
  EXPECT_EQ(gl().last("glScissor"), glArgs(128, 0, 288, 768));
  glEnable(GL_SCISSOR_TEST);
  gl().clear();
  glDisable(GL_SCISSOR_TEST);
  // The disable is held back, because with the test really off the caller could draw over the
  // bars.
  EXPECT_EQ(gl().count("glDisable"), 0);
  EXPECT_EQ(gl().last("glScissor"), glArgs(128, 0, 768, 768));
}

TEST_F(Virtual, TheProjectionTurnsWithTheScreenAndOnlyThere) {
  settings() = {{"gl/VirtualRotate", 90}};
  startOn();
  const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLoadMatrixf(m);
  EXPECT_EQ(gl().count("glRotatef"), 0);
  EXPECT_EQ(gl().count("glLoadMatrixf"), 1);

  gl().clear();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  EXPECT_EQ(gl().last("glRotatef"), glArgs(-90.0, 0.0, 0.0, 1.0));
  glLoadMatrixf(m);
  // Only the names of the calls are compared, so the values in this matrix don't matter.
  const GLfixed x[16] = {};
  glLoadMatrixx(x);
  std::vector<std::string> order;
  for (const std::string& name : gl().sequence())
    if (name != "glMatrixMode") order.push_back(name);
  // A plain load would overwrite the rotation, so each load becomes identity, rotation and a
  // multiply by the caller's matrix.
  EXPECT_EQ(order, (std::vector<std::string>{"glLoadIdentity", "glRotatef", "glLoadIdentity", "glRotatef",
                                             "glMultMatrixf", "glLoadIdentity", "glRotatef", "glMultMatrixx"}));
}

TEST_F(Virtual, AFramebufferObjectIsNeverMappedNorRotated) {
  settings() = {{"gl/VirtualWidth", 800}, {"gl/VirtualHeight", 800}, {"gl/VirtualLetterbox", 1}, {"gl/VirtualRotate", 90}};
  startOn();
  // The flag is set by hand, without a bind call; the mapping follows it from the next call on.
  QxGLNames().framebufferObjectBound = true;
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_ROTATE), 0);
  glViewport(0, 0, 64, 64);
  glScissor(1, 2, 3, 4);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 64, 64));
  EXPECT_EQ(calls(), "Scissor 1 2 3 4; Clear 16384; ");
  QxGLNames().framebufferObjectBound = false;
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_ROTATE), 1);
}

TEST_F(Virtual, AMinimisedSurfaceAndSizesOfZeroMapNothingAndDivideByNothing) {
  settings() = {{"gl/VirtualWidth", 800}, {"gl/VirtualHeight", 600}, {"gl/VirtualLetterbox", 1}};
  startOn(0, 0);
  glViewport(0, 0, 800, 600);
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 800, 600));
  glClear(GL_COLOR_BUFFER_BIT);
  // One clear means that no bar was painted, although letterboxing is on.
  EXPECT_EQ(gl().count("glClear"), 1);

  // The window comes back: the surface change maps again.
  QxGLVirtualUpdate(1600, 1200, 0);
  glViewport(0, 0, 800, 600);
  // 800 x 600 has the same shape as 1600 x 1200, so the viewport doubles and no bars appear.
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 1600, 1200));
  // It goes again.
  QxGLVirtualUpdate(0, 0, 0);
  glViewport(0, 0, 800, 600);
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 800, 600));

  // A height of 0 on a surface: the surface's shape.
  settings() = {{"gl/VirtualWidth", 512}, {"gl/VirtualHeight", 0}, {"gl/VirtualLetterbox", 1}};
  QxGLVirtualReset();
  startOn();
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_HEIGHT), 384);
  EXPECT_EQ(QxGLVirtual().barX, 0);
}

TEST_F(Virtual, SettingAnOptionRecomputesAtOnce) {
  startOn();
  QxGLSetOption(QX_GL_OPT_VIRTUAL_WIDTH, 512);
  // The height follows the new width without a reset or a restart: 512 * 768 / 1024 = 384.
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_HEIGHT), 384);
  glViewport(0, 0, 512, 384);
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 1024, 768));
  QxGLSetOption(QX_GL_OPT_VIRTUAL_RESOLUTION, 0);
  glViewport(0, 0, 512, 384);
  // With the virtual screen off the viewport passes one to one, and the width of 512 set above no
  // longer counts.
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 512, 384));
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_WIDTH), 1024) << "the screen is the surface";
}

}  // namespace
}  // namespace gltest
