// Framebuffer, renderbuffer, shader and program shadows on real GL (Mesa, GL ES 2): the context is
// really ended and made again by GL events 0 and 1, and what was built before comes back under
// the same names: a program draws with the colour it was given before, an attached shader that
// was deleted lives until its program goes, and a framebuffer with a colour texture and a depth
// renderbuffer is complete again and holds its picture.
#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_object_shadows.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "harness.h"
#include "qxcrt/gl_driver.h"
#include "support/real_gl.h"

namespace {

// Builds programs and framebuffers on a real driver, ends and remakes the context, and checks that
// the same layer names still work. The fixture starts the layer with shader and surface caching
// on; suspendAndResume raises the two GL events and adopts the new surface. Results are judged by
// pixels read back, by the recorded uniform values and by comparing driver queries with
// QxGLNamesMap. Objects must be made after the fixture has set the options and before the suspend,
// as the shadows are what they are rebuilt from.
const char kVertex[] = "attribute vec4 inPos; void main() { gl_Position = inPos; }";
const char kFragment[] = "precision mediump float; uniform vec4 colour; void main() { gl_FragColor = colour; }";

class RealGlObjectShadows : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    QxGLLayerReset();
    QxGLEglReset();
    QxGLNamesReset();
    // Leaving here skips the start, so startCount stays 0 and TearDown, which still runs, has
    // nothing to terminate.
    if (!real_.startLoader(2, true)) return real_.skipOrFail();
    ASSERT_TRUE(QxGLStart());
    // The window surface exists only once QxGLStart has made it, so it is adopted after the start,
    // and again after each resume.
    real_.adoptCurrentSurface();
    // Both options are set before a test makes its first object, so that the results do not hang
    // on the defaults.
    QxGLSetOption(QX_GL_OPT_CACHE_SHADERS, 1);
    QxGLSetOption(QX_GL_OPT_CACHE_SURFACES, 1);
    ASSERT_TRUE(QxGLNamesActive(QX_GL_NAMES_PROGRAM));
  }
  // The layer is terminated and its records dropped while the loader's GL is still running;
  // real_.stop comes after that.
  void TearDown() override {
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    QxGLStateFree();
    QxGLLayerReset();
    real_.stop();
    harness::resetModule();
  }

  void suspendAndResume() {
    testsupport::RealGl::raiseGlEvent(0);
    // Checking the flag between the two events shows that each one reached the layer, rather than
    // both being lost without a sign.
    ASSERT_TRUE(QxGLEgl().suspended);
    testsupport::RealGl::raiseGlEvent(1);
    ASSERT_FALSE(QxGLEgl().suspended);
    real_.adoptCurrentSurface();
  }

  static GLuint shader(GLenum type, const char* source) {
    const GLuint s = glCreateShader(type);
    // A null length array tells GL that the source ends at its null character.
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return s;
  }
  // A program of the two shaders, linked with inPos at 0; the shaders are deleted at once, as
  // code that needs them no more does.
  GLuint program(GLuint shaders[2]) {
    shaders[0] = shader(GL_VERTEX_SHADER, kVertex);
    shaders[1] = shader(GL_FRAGMENT_SHADER, kFragment);
    const GLuint p = glCreateProgram();
    glAttachShader(p, shaders[0]);
    glAttachShader(p, shaders[1]);
    // GL only marks an attached shader for deletion, so the link below still works and the shader
    // lives as long as the program holds it.
    glDeleteShader(shaders[0]);
    glDeleteShader(shaders[1]);
    // An attribute location takes effect at the next link, so it is bound before glLinkProgram.
    // drawQuad relies on inPos being at 0.
    glBindAttribLocation(p, 0, "inPos");
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    return p;
  }
  // A quad over the whole target.
  static void drawQuad() {
    static const GLfloat kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With a buffer bound, GL would read the pointer below as an offset into it; with 0 bound it
    // is the address of kQuad.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glEnableVertexAttribArray(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  testsupport::RealGl real_;
};

TEST_F(RealGlObjectShadows, AProgramDrawsItsUniformColourAfterResumeWithoutBeingToldAgain) {
  GLuint shaders[2];
  const GLuint p = program(shaders);
  glUseProgram(p);
  const GLint colour = glGetUniformLocation(p, "colour");
  ASSERT_GE(colour, 0);
  // GL sets uniforms to zero on a link, so a program rebuilt without this value would draw
  // transparent black instead of green.
  glUniform4f(colour, 0.0f, 1.0f, 0.0f, 1.0f);
  for (GLuint s : shaders)
    EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_SHADER, s), 0u) << "deleted while attached: kept for the program";

  suspendAndResume();
  // A black background means that green at the test pixel can come only from the quad.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(p);
  drawQuad();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(real_.pixelIs(5, 5, {0, 255, 0, 255}));
  for (GLuint s : shaders) EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_SHADER, s), 0u) << "rebuilt with the program";

  glDeleteProgram(p);
  for (GLuint s : shaders) {
    // The entry itself stays in the table after the delete; what must be gone is its driver object
    // and its shadow.
    const QxGLNameEntry* entry = QxGLNamesEntry(QX_GL_NAMES_SHADER, s);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->driverName, 0u) << "gone with the program";
    EXPECT_EQ(entry->shadow, nullptr);
  }
}

TEST_F(RealGlObjectShadows, RelinkingAProgramForgetsItsRecordedUniforms) {
  GLuint shaders[2];
  const GLuint p = program(shaders);
  glUseProgram(p);
  const GLint colour = glGetUniformLocation(p, "colour");
  glUniform4f(colour, 1.0f, 0.0f, 0.0f, 1.0f);
  const QxGLUniformValue* value = QxGLShadowUniform(p, colour);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->kind, 4 * 4 + 1) << "a vec4 of floats";
  EXPECT_EQ(value->count, 1);
  EXPECT_EQ(static_cast<const float*>(value->data)[0], 1.0f);

  // A link resets the uniforms in GL, so replaying the old red after a resume would bring back a
  // value the program no longer has.
  glLinkProgram(p);
  value = QxGLShadowUniform(p, colour);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->kind, 0) << "relinked: nothing recorded";

  // A uniform given to a program GL is not using is not recorded against it.
  GLuint others[2];
  const GLuint q = program(others);
  // GL gives the value to the program in use. That is still p, as program() links q without using
  // it.
  glUniform4f(colour, 0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(QxGLShadowUniform(q, colour)->kind, 0);
  EXPECT_EQ(QxGLShadowUniform(p, colour)->kind, 4 * 4 + 1) << "the program in use has it";
  glDeleteProgram(q);
  glDeleteProgram(p);
}

TEST_F(RealGlObjectShadows, AFramebufferWithATextureAndADepthBufferIsCompleteAfterResumeAndHoldsItsPicture) {
  GLuint texture = 0, depth = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // No pixels are passed, so the picture exists only in GL once the clears below have drawn it,
  // and it has to be saved from there.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter needs mipmaps, and this texture has only level 0, so it could not
  // be sampled without this change.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 64, 32);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, 64, 32);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // The scissor limits the second clear to x 0 to 31, leaving x 32 to 63 blue.
  glScissor(0, 0, 32, 32);
  glClearColor(1, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, real_.width(), real_.height());

  suspendAndResume();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  GLint attached = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  // The query gives the driver's name for the attachment, so it is compared with the mapped name
  // and not with the caller's.
  EXPECT_EQ(static_cast<uint32_t>(attached), QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture));
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  EXPECT_EQ(static_cast<uint32_t>(attached), QxGLNamesMap(QX_GL_NAMES_RENDERBUFFER, depth));
  // Rules out a match of 0 with 0, which a missing renderbuffer would also give.
  EXPECT_NE(attached, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  GLint width = 0;
  // The width shows that the storage was made again, not just the name.
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  EXPECT_EQ(width, 64);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The picture is drawn 64 by 32 pixels, so x 8 falls in the yellow half and x 56 in the blue
  // one. Both halves span the full height, so the blit's upside-down drawing does not matter.
  QxGLBlit(0, 0, 64, 32, 0, 0, 1, 1, 255, 255, 255, 255);
  EXPECT_TRUE(real_.pixelIs(8, 16, {255, 255, 0, 255})) << "the left half was cleared yellow";
  EXPECT_TRUE(real_.pixelIs(56, 16, {0, 0, 255, 255})) << "the right half blue";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
