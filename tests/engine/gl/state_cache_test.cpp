// The GL state cache over the call recorder: which calls reach the driver, what the record
// answers, the window's alpha rule, indices outside the record, deletions, and the replay.
#include <functional>

#include "gl_fixture.h"

namespace {

using gltest::GlLayer;
using testsupport::glArgs;

struct RepeatCase {
  const char* name;     // the driver entry that must be reached once
  std::function<void()> call;
};

TEST_F(GlLayer, AnIdenticalCallReachesGlOnceAndAChangedOneAgain) {
  start(0x101);
  // Each value has to differ from the initial state. A call that matches the fresh record is
  // dropped even the first time, and its count would be 0 instead of 1.
  const RepeatCase cases[] = {
      {"glBlendFunc", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }},
      {"glEnable", [] { glEnable(GL_BLEND); }},
      {"glDepthFunc", [] { glDepthFunc(GL_LEQUAL); }},
      {"glColorMask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }},
      {"glBindTexture", [] { glBindTexture(GL_TEXTURE_2D, 7); }},
      {"glBindBuffer", [] { glBindBuffer(GL_ARRAY_BUFFER, 3); }},
      {"glColor4f", [] { glColor4f(0.5f, 0.25f, 1, 1); }},
      {"glLightfv", [] { const GLfloat v[4] = {1, 2, 3, 4}; glLightfv(GL_LIGHT2, GL_POSITION, v); }},
      {"glFogx", [] { glFogx(GL_FOG_MODE, GL_LINEAR); }},
      {"glTexEnvi", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); }},
      {"glStencilOp", [] { glStencilOp(GL_KEEP, GL_INCR, GL_DECR); }},
      {"glScissor", [] { glScissor(1, 2, 30, 40); }},
      {"glVertexPointer", [] { glVertexPointer(3, GL_FLOAT, 12, reinterpret_cast<void*>(16)); }},
      {"glMaterialfv", [] { const GLfloat v[4] = {0.1f, 0.2f, 0.3f, 1}; glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, v); }},
      {"glHint", [] { glHint(GL_FOG_HINT, GL_NICEST); }},
      {"glPixelStorei", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }},
  };
  for (const RepeatCase& c : cases) {
    // Clearing for each case keeps the counts apart, so every entry is judged only by its own two
    // calls.
    gl().clear();
    c.call();
    c.call();
    EXPECT_EQ(gl().count(c.name), 1) << c.name;
  }
  gl().clear();
  glBlendFunc(GL_ONE, GL_ONE);
  glDepthFunc(GL_ALWAYS);
  // Comparing the whole sequence also shows that nothing else was sent along with the two changed
  // calls.
  EXPECT_EQ(gl().sequence(), (std::vector<std::string>{"glBlendFunc", "glDepthFunc"}));
  EXPECT_EQ(gl().last("glBlendFunc"), glArgs(GL_ONE, GL_ONE));
}

TEST_F(GlLayer, APartlyChangedCallReachesGlWithAllItsArguments) {
  start();
  // This leaves the alpha factors at ONE and ZERO. The glBlendFunc after it asks for the same
  // colour factors but also sets alpha, so it must go out whole. Then all four factors match and
  // the repeat is dropped.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);  // only the alpha factors differ
  EXPECT_EQ(gl().count("glBlendFunc"), 1);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(gl().count("glBlendFunc"), 1);

  // Only the front face is set. glStencilFunc covers both faces, so it may be dropped only when
  // both already hold the values, and comparing the front alone would lose the change to the back.
  glStencilFuncSeparate(GL_FRONT, GL_EQUAL, 1, 0xFF);
  glStencilFunc(GL_EQUAL, 1, 0xFF);  // the back face still differs
  EXPECT_EQ(gl().count("glStencilFunc"), 1);
  EXPECT_EQ(gl().last("glStencilFunc"), glArgs(GL_EQUAL, 1, 0xFF));
}

TEST_F(GlLayer, TheSameValueThroughTheOtherKindOfEntryPointReachesGl) {
  start(0x101);
  // 0x8000 is 0.5 in 16.16 fixed point. The record tells fixed values from float ones, so the
  // equal float call still goes out, and only its repeat in the same kind is dropped.
  glAlphaFuncx(GL_GREATER, 0x8000);
  glAlphaFunc(GL_GREATER, 0.5f);
  EXPECT_EQ(gl().count("glAlphaFuncx"), 1);
  EXPECT_EQ(gl().count("glAlphaFunc"), 1);
  glAlphaFunc(GL_GREATER, 0.5f);
  EXPECT_EQ(gl().count("glAlphaFunc"), 1);
  glClearColorx(0, 0, 0, 0);  // the initial colour is float zeros
  EXPECT_EQ(gl().count("glClearColorx"), 1);
}

TEST_F(GlLayer, DrawingWithTheColourArrayMakesTheCurrentColourStale) {
  start(0x101);
  glColor4f(1, 1, 1, 1);  // the initial colour: dropped
  EXPECT_EQ(gl().count("glColor4f"), 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);  // without the colour array nothing is stale
  glColor4f(1, 1, 1, 1);
  EXPECT_EQ(gl().count("glColor4f"), 0);

  glEnableClientState(GL_COLOR_ARRAY);
  // In GL ES 1.1 the current colour is undefined after a draw that takes colours from an array.
  // The record can no longer vouch for it, so the same glColor4f has to be sent again.
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
  glColor4f(1, 1, 1, 1);
  EXPECT_EQ(gl().count("glColor4f"), 1);
  EXPECT_EQ(gl().count("glDrawElements"), 1);

  // Colour material overwrites the material colours in GL: the next material call reaches it.
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  // These are GL's initial ambient values, so the call is dropped as long as the record can be
  // trusted for the material.
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  EXPECT_EQ(gl().count("glMaterialfv"), 0);
  glEnable(GL_COLOR_MATERIAL);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  EXPECT_EQ(gl().count("glMaterialfv"), 1);
}

TEST_F(GlLayer, TheWindowKeepsItsAlphaAndAFramebufferGetsTheRequestedMask) {
  start();
  QxGLLayer().surfaceOptions |= QX_GL_SURF_ALPHA_IN_FRAMEBUFFER;
  // The caller asks for all four channels, but on the window the layer sends alpha as 0. The
  // request must be remembered apart from what was sent, since the framebuffer below gets it in
  // full.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  EXPECT_EQ(gl().last("glColorMask"), glArgs(1, 1, 1, 0));

  // Binding a framebuffer object sends the requested mask again (QxGLReapplyColourMask).
  glBindFramebuffer(GL_FRAMEBUFFER, 5);
  EXPECT_EQ(gl().last("glColorMask"), glArgs(1, 1, 1, 1));
  // One mask went out for the window and one for the framebuffer. Without the second, drawing into
  // the framebuffer would leave its alpha unwritten.
  EXPECT_EQ(gl().count("glColorMask"), 2);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);  // back on the window: alpha closed again
  EXPECT_EQ(gl().last("glColorMask"), glArgs(1, 1, 1, 0));
}

TEST_F(GlLayer, QueriesTheRecordKnowsAreAnsweredWithoutGl) {
  settings()["gl/CacheTextures"] = 1;
  start();
  glViewport(10, 20, 300, 200);
  glBindTexture(GL_TEXTURE_2D, 42);
  glUseProgram(9);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 4);
  // The driver is given a different viewport on purpose: an answer fetched from GL would read 0,
  // 0, 480, 320 and fail the comparison.
  gl().setValues(GL_VIEWPORT, {0, 0, 480, 320});  // what the driver would say
  gl().clear();

  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 20, 300, 200}));
  GLfloat fviewport[4] = {};
  // The record's integers are converted for the float query, so both forms of the question give
  // the same rectangle.
  glGetFloatv(GL_VIEWPORT, fviewport);
  EXPECT_EQ(fviewport[2], 300.0f);
  GLint value = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(value, 42);
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, 9);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(gl().count("glGetIntegerv") + gl().count("glGetFloatv"), 0);

  // The setting is changed after the start and still takes effect, so it is looked up when the
  // query comes and not only at the start.
  settings()["GL/SimulateNoShaderCompiler"] = 1;
  GLboolean compiler = GL_TRUE;
  glGetBooleanv(GL_SHADER_COMPILER, &compiler);
  EXPECT_EQ(compiler, GL_FALSE);
  gl().setValues(GL_MAX_TEXTURE_SIZE, {2048});
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);  // not the layer's: asked of GL
  EXPECT_EQ(value, 2048);
  // The counter stood at 0 after the cached queries, so the single call is the texture size.
  EXPECT_EQ(gl().count("glGetIntegerv"), 1);
}

TEST_F(GlLayer, WithCacheStateZeroEveryCallPassesAndNoRecordIsKept) {
  settings()["gl/CacheState"] = 0;
  start();
  EXPECT_EQ(QxGLStateRecord, nullptr);
  EXPECT_FALSE(QxGLStateCacheEnabled);
  // The two rounds are identical, so with a record the second would be dropped. A count of 2 shows
  // that each call passes.
  for (int i = 0; i < 2; ++i) {
    glBlendFunc(GL_ONE, GL_ZERO);
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 1);
    glEnableVertexAttribArray(0);
  }
  EXPECT_EQ(gl().count("glBlendFunc"), 2);
  EXPECT_EQ(gl().count("glEnable"), 2);
  EXPECT_EQ(gl().count("glBindTexture"), 2);
  EXPECT_EQ(gl().count("glEnableVertexAttribArray"), 2);
}

TEST_F(GlLayer, IndicesOutsideTheRecordPassUncachedAndWriteNothing) {
  start(0x101);
  // A byte copy of the whole record catches a write to any field, including one beside an array
  // that was indexed past its end.
  std::vector<unsigned char> before(sizeof(QxGLCachedState));
  std::memcpy(before.data(), QxGLStateRecord, before.size());
  const GLfloat diffuse[4] = {1, 0, 0, 1};
  // Each call is made twice because a repeat is what the cache would drop. Without a slot to
  // compare with, both have to reach GL.
  for (int i = 0; i < 2; ++i) {
    glEnableVertexAttribArray(40);
    glVertexAttribPointer(40, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glLightfv(GL_LIGHT0 + 9, GL_DIFFUSE, diffuse);
    glLightf(GL_LIGHT0 + 9, GL_SPOT_EXPONENT, 2.0f);
    glMultiTexCoord4f(GL_TEXTURE0 + 40, 1, 2, 3, 4);
    glClipPlanef(GL_CLIP_PLANE0 + 7, diffuse);
  }
  glActiveTexture(GL_TEXTURE0 + 40);
  glClientActiveTexture(GL_TEXTURE0 + 40);
  // The selected units themselves are recorded even when they are out of range, so these two
  // fields may change. They are carried into the copy, and the final comparison then covers all
  // the others.
  std::memcpy(before.data() + offsetof(QxGLCachedState, activeTexture), &QxGLStateRecord->activeTexture, 4);
  std::memcpy(before.data() + offsetof(QxGLCachedState, clientActiveTexture),
              &QxGLStateRecord->clientActiveTexture, 4);
  // These calls act on the active or client-active unit, now 40, for which the record has no slot.
  // Treating them as belonging to another unit would drop the repeat or spoil that unit's state.
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, 3);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  }
  for (const char* name : {"glEnableVertexAttribArray", "glVertexAttribPointer", "glLightfv", "glLightf",
                           "glMultiTexCoord4f", "glClipPlanef", "glBindTexture", "glEnable", "glTexEnvi",
                           "glTexCoordPointer"})
    EXPECT_EQ(gl().count(name), 2) << name;
  EXPECT_EQ(std::memcmp(before.data(), QxGLStateRecord, before.size()), 0);
}

TEST_F(GlLayer, ADeletedNameBindsAgainAndItsPointersForgetIt) {
  start(0x101);
  glBindTexture(GL_TEXTURE_2D, 7);
  glBindBuffer(GL_ARRAY_BUFFER, 3);
  // The pointer is recorded with the array buffer bound at this moment, buffer 3. Deleting that
  // buffer must clear the reference, or a replay would bind a name that no longer exists.
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  const GLuint texture = 7, buffer = 3;
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(QxGLStateRecord->vertexPointer.buffer, 0u);
  // GL unbinds a texture when it is deleted. If the record still held 7, this bind would look like
  // a repeat and a new texture with the same name would never be bound.
  glBindTexture(GL_TEXTURE_2D, 7);
  glBindBuffer(GL_ARRAY_BUFFER, 3);
  EXPECT_EQ(gl().count("glBindTexture"), 2);
  EXPECT_EQ(gl().count("glBindBuffer"), 2);

  glUseProgram(5);
  glDeleteProgram(5);
  glUseProgram(0);
  EXPECT_EQ(gl().count("glUseProgram"), 1) << "the deleted program is no longer current";
}

// The first position of each name in the recorded calls.
std::vector<size_t> firstPositions(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
  std::vector<size_t> positions;
  for (const std::string& name : names) {
    size_t i = 0;
    while (i < calls.size() && calls[i] != name) ++i;
    // A name that was not called gets the position calls.size(). For the calls a, b, a and the
    // names b, c the result is 1, 3.
    positions.push_back(i);
  }
  return positions;
}

TEST_F(GlLayer, TheReplayFollowsTheFixedOrderOnEachVersion) {
  start(0x200);
  QxGLStateReapply(QxGLStateRecord);
  const std::vector<std::string> es2 = {"glActiveTexture", "glBindTexture", "glUseProgram", "glBlendColor",
                                        "glBlendEquationSeparate", "glBlendFuncSeparate",
                                        "glDisableVertexAttribArray", "glStencilFuncSeparate",
                                        "glStencilMaskSeparate", "glStencilOpSeparate", "glBindFramebuffer",
                                        "glBindRenderbuffer", "glClearColor", "glClearDepthf", "glDepthRangef",
                                        "glEnable", "glColorMask", "glCullFace", "glDepthFunc", "glDepthMask",
                                        "glLineWidth", "glBindBuffer", "glScissor", "glClearStencil",
                                        "glFrontFace", "glPixelStorei", "glPolygonOffset", "glHint"};
  auto positions = firstPositions(gl().sequence(), es2);
  // This must be checked apart from the order: missing names at the end of the list all get the
  // same largest position, which still counts as sorted.
  for (size_t i = 0; i < positions.size(); ++i) EXPECT_LT(positions[i], gl().calls().size()) << es2[i];
  // Only first positions are compared, so an entry used again later in the replay does not disturb
  // the order.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(gl().count("glBindTexture"), 16) << "2-D and cube map on each of 8 units";
  EXPECT_EQ(gl().count("glLightfv") + gl().count("glBlendFunc"), 0) << "no fixed-function state on GL ES 2";

  // The fixture is taken down and set up by hand so that the second version starts with a fresh
  // record and an empty call list. The framework's own TearDown then ends the second run.
  TearDown();
  SetUp();
  start(0x101);
  QxGLStateReapply(QxGLStateRecord);
  const std::vector<std::string> es1 = {"glActiveTexture", "glBindTexture", "glDisable", "glClientActiveTexture",
                                        "glDisableClientState", "glMultiTexCoord4f", "glTexEnvx", "glTexEnvfv",
                                        "glTexEnvf", "glMatrixMode", "glLoadMatrixf", "glLightf", "glLightfv",
                                        "glAlphaFunc", "glColor4f", "glFogx", "glFogf", "glFogfv", "glEnable",
                                        "glClipPlanef", "glLightModelf", "glLightModelfv", "glMaterialf",
                                        "glMaterialfv", "glNormal3f", "glShadeModel", "glLogicOp", "glStencilFunc",
                                        "glStencilMask", "glStencilOp", "glClearColor", "glColorMask",
                                        "glBlendFunc", "glScissor", "glPolygonOffset"};
  positions = firstPositions(gl().sequence(), es1);
  for (size_t i = 0; i < positions.size(); ++i) EXPECT_LT(positions[i], gl().calls().size()) << es1[i];
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // GL ES 1.1 has no programs, so the replay must not touch them.
  EXPECT_EQ(gl().count("glUseProgram"), 0);
}

TEST_F(GlLayer, TheReplayUsesEachValuesKindOfEntryPointAndLeavesTheRecordAlone) {
  start(0x101);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // The scale is given as an integer but replayed through glTexEnvx, so 2 must go out as 2 << 16,
  // or 131072. The environment mode above is an enum and goes through the same entry unscaled.
  glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
  glAlphaFunc(GL_GREATER, 0.5f);
  // 45 << 16 is 45 degrees in 16.16 fixed point. It is the only light value set in this kind, so
  // exactly one glLightx is expected in the replay and the other light values use the float
  // entries.
  glLightx(GL_LIGHT1, GL_SPOT_CUTOFF, 45 << 16);
  glVertexPointer(2, GL_SHORT, 4, reinterpret_cast<void*>(64));
  std::vector<unsigned char> before(sizeof(QxGLCachedState));
  // The copy is taken after the state is set and before the replay, so any difference at the end
  // was written by the replay itself.
  std::memcpy(before.data(), QxGLStateRecord, before.size());
  gl().clear();

  QxGLStateReapply(QxGLStateRecord);
  const auto envx = gl().argsOf("glTexEnvx");
  EXPECT_NE(std::find(envx.begin(), envx.end(), glArgs(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE)), envx.end());
  EXPECT_NE(std::find(envx.begin(), envx.end(), glArgs(GL_TEXTURE_ENV, GL_RGB_SCALE, 2 << 16)), envx.end())
      << "an integer scale comes back as the same scale in fixed point";
  EXPECT_EQ(gl().last("glAlphaFunc"), glArgs(GL_GREATER, 0.5f));
  EXPECT_EQ(gl().count("glAlphaFuncx"), 0);
  const auto lightx = gl().argsOf("glLightx");
  ASSERT_EQ(lightx.size(), 1u);
  EXPECT_EQ(lightx[0], glArgs(GL_LIGHT1, GL_SPOT_CUTOFF, 45 << 16));
  EXPECT_EQ(gl().argsOf("glVertexPointer"), (std::vector<testsupport::GlArgs>{glArgs(2, GL_SHORT, 4, 64)}));
  EXPECT_EQ(gl().count("glNormalPointer") + gl().count("glColorPointer") + gl().count("glTexCoordPointer"), 0)
      << "pointers never set are not replayed";
  EXPECT_EQ(std::memcmp(before.data(), QxGLStateRecord, before.size()), 0);
  EXPECT_TRUE(QxGLStateCacheEnabled);
}

TEST_F(GlLayer, AfterSuspendAndResumeTheStateIsAsBefore) {
  start(0x200);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  glStencilFunc(GL_NOTEQUAL, 3, 0x0F);
  glBindTexture(GL_TEXTURE_2D, 12);
  glBindBuffer(GL_ARRAY_BUFFER, 6);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(2);
  glViewport(0, 0, 200, 100);

  // The order matters: the matrices are read back while GL still holds the application's values,
  // before the reset puts defaults in their place.
  QxGLStateReadBackMatrices();
  // The cache stays off during the reset and the resume, and is turned on again only when GL and
  // the record agree.
  QxGLStateCacheEnabled = false;
  QxGLStateResetForSuspend();
  EXPECT_EQ(gl().last("glBlendFuncSeparate"), glArgs(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO)) << "defaults on suspend";
  gl().clear();
  QxGLStateResume();
  QxGLStateCacheEnabled = true;

  // GL ES 2 has nine capabilities. Each must be sent once, either on or off, because a new context
  // knows nothing of the earlier ones.
  EXPECT_EQ(gl().argsOf("glEnable").size() + gl().argsOf("glDisable").size(), 9u);
  const auto enables = gl().argsOf("glEnable");
  EXPECT_NE(std::find(enables.begin(), enables.end(), glArgs(GL_BLEND)), enables.end());
  EXPECT_EQ(gl().last("glBlendFuncSeparate"), glArgs(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE));
  // One glStencilFunc set both faces, and the replay sends them one by one, front first, so faces
  // with different values can be restored by the same path.
  EXPECT_EQ(gl().argsOf("glStencilFuncSeparate"),
            (std::vector<testsupport::GlArgs>{glArgs(GL_FRONT, GL_NOTEQUAL, 3, 0x0F), glArgs(GL_BACK, GL_NOTEQUAL, 3, 0x0F)}));
  const auto binds = gl().argsOf("glBindTexture");
  EXPECT_EQ(binds[0], glArgs(GL_TEXTURE_2D, 12));
  EXPECT_EQ(gl().last("glVertexAttribPointer"), glArgs(2, 3, GL_FLOAT, GL_FALSE, 12, 8));
  EXPECT_EQ(gl().last("glViewport"), glArgs(0, 0, 200, 100));
  const auto buffers = gl().argsOf("glBindBuffer");
  // The element array binding is restored last. Buffer 6 must also have been bound to
  // GL_ARRAY_BUFFER on the way, since glVertexAttribPointer takes its buffer from that binding and
  // the 8 is an offset into it.
  EXPECT_EQ(buffers.back(), glArgs(GL_ELEMENT_ARRAY_BUFFER, 0));
  EXPECT_NE(std::find(buffers.begin(), buffers.end(), glArgs(GL_ARRAY_BUFFER, 6)), buffers.end());
}

}  // namespace
