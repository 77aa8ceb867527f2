// The name tables over the call recorder: layer names handed out and reused, driver names behind
// them, names made on a bind, bad names refused or mapped to nothing, and what a suspend and a
// resume leave of each.
#include <algorithm>

#include "gl/gl_entry_points.h"
#include "gl_start_fixture.h"

namespace {

using gltest::GlStarted;

// Checks how the names callers hold are turned into driver names, using a recorder in place of a
// real driver. Each test puts settings and recorder answers in place first, then starts the layer,
// makes GL calls and compares the arguments that reached the recorder with what QxGLNamesMap
// gives. Driver names begin at 100 while layer names begin at 1, so a name passed on untranslated
// shows up as a wrong argument. The later tests raise a suspend and a resume, switch between the
// window and a framebuffer object, and run the layer on GL ES 1.1.
class NameTables : public GlStarted {
 protected:
  void SetUp() override {
    GlStarted::SetUp();
    // Driver names differ from layer names.
    gl().setFirstName(100);
  }
  // The length counts entry 0 as well, so a table whose highest name is 40 has length 41.
  static int32_t tableLength(int kind) { return QxGLNames().tables[kind].length; }
  // Searches all the output gathered so far, so the text looked for has to name the object and its
  // number to be sure of the right line.
  static bool logged(const std::string& part) {
    return std::any_of(harness::g_output.begin(), harness::g_output.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
};

TEST_F(NameTables, GenerateHandsOutLayerNamesAndReusesDeletedOnesWithNewDriverNames) {
  ASSERT_TRUE(startLayer());
  GLuint names[2] = {};
  glGenTextures(2, names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[1], 2u);
  const uint32_t firstDriver = QxGLNamesMap(QX_GL_NAMES_TEXTURE, 1);
  EXPECT_GE(firstDriver, 100u);
  // Emptying entry 1 while 2 is still in use makes the next generate give 1 again rather than 3.
  glDeleteTextures(1, &names[0]);
  EXPECT_EQ(gl().count("glDeleteTextures"), 1);
  EXPECT_EQ(QxGLNamesMap(QX_GL_NAMES_TEXTURE, 1), 0u) << "deleted";
  GLuint again = 0;
  glGenTextures(1, &again);
  EXPECT_EQ(again, 1u);
  EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_TEXTURE, 1), firstDriver);
  EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_TEXTURE, 1), 0u);

  // Name 2 was not touched by the delete and reuse of 1, so its mapping must still hold.
  glBindTexture(GL_TEXTURE_2D, 2);
  EXPECT_EQ(gl().last("glBindTexture"), testsupport::glArgs(GL_TEXTURE_2D, QxGLNamesMap(QX_GL_NAMES_TEXTURE, 2)));
}

// Every first name here is 1, shader and program included, because each kind counts in its own
// table. A lookup in the wrong table would therefore send another object's driver name.
TEST_F(NameTables, EveryKindTranslatesItsNames) {
  ASSERT_TRUE(startLayer());
  GLuint buffer = 0, framebuffer = 0, renderbuffer = 0;
  glGenBuffers(1, &buffer);
  glGenFramebuffers(1, &framebuffer);
  glGenRenderbuffers(1, &renderbuffer);
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  const GLuint program = glCreateProgram();
  EXPECT_EQ(buffer, 1u);
  EXPECT_EQ(framebuffer, 1u);
  EXPECT_EQ(renderbuffer, 1u);
  EXPECT_EQ(shader, 1u);
  EXPECT_EQ(program, 1u);
  gl().clear();
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  glAttachShader(program, shader);
  glLinkProgram(program);
  glUseProgram(program);
  // The result is a double so that it compares directly with a recorded argument.
  const auto driver = [](int kind, GLuint name) { return static_cast<double>(QxGLNamesMap(kind, name)); };
  EXPECT_EQ(gl().last("glBindBuffer")[1], driver(QX_GL_NAMES_VBO, buffer));
  EXPECT_EQ(gl().last("glBindFramebuffer")[1], driver(QX_GL_NAMES_FRAMEBUFFER, framebuffer));
  EXPECT_EQ(gl().last("glBindRenderbuffer")[1], driver(QX_GL_NAMES_RENDERBUFFER, renderbuffer));
  EXPECT_EQ(gl().last("glFramebufferRenderbuffer")[3], driver(QX_GL_NAMES_RENDERBUFFER, renderbuffer));
  EXPECT_EQ(gl().last("glAttachShader"),
            testsupport::glArgs(driver(QX_GL_NAMES_PROGRAM, program), driver(QX_GL_NAMES_SHADER, shader)));
  EXPECT_EQ(gl().last("glLinkProgram")[0], driver(QX_GL_NAMES_PROGRAM, program));
  EXPECT_EQ(gl().last("glUseProgram")[0], driver(QX_GL_NAMES_PROGRAM, program));
  // A query goes the other way: the driver was given a name of 100 or more, and the caller must
  // still read back 1.
  GLint answer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &answer);
  EXPECT_EQ(answer, 1) << "the caller's name";
}

TEST_F(NameTables, BindingAnUnknownTextureNameMakesItsEntries) {
  ASSERT_TRUE(startLayer());
  glBindTexture(GL_TEXTURE_2D, 40);
  EXPECT_EQ(tableLength(QX_GL_NAMES_TEXTURE), 41);
  EXPECT_EQ(gl().count("glGenTextures"), 1) << "one driver texture, for entry 40";
  EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_TEXTURE, 40), 0u);
  // Growing the table to reach 40 leaves the entries in between empty, and an empty entry is not a
  // valid name.
  EXPECT_FALSE(QxGLNamesIsValid(QX_GL_NAMES_TEXTURE, 39));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 40);
  GLuint next = 0;
  glGenTextures(1, &next);
  EXPECT_EQ(next, 1u) << "the empty entries below are handed out first";
}

TEST_F(NameTables, WithoutConsistentHandlesCallersSeeDriverNames) {
  settings()["gl/ConsistentHandles"] = 0;
  // The setting is off and the system keeps GL over a suspend, so the caches are not on by default
  // either.
  ASSERT_TRUE(startLayer(0x200, false));
  GLuint names[2] = {};
  glGenTextures(2, names);
  EXPECT_GE(names[0], 100u) << "the driver's own";
  EXPECT_EQ(names[1], names[0] + 1);
  // Name 7 was never generated, yet it goes to the driver as it is. The count stays at 1 from the
  // call above, so no texture is made for it, unlike name 40 in the test before.
  glBindTexture(GL_TEXTURE_2D, 7);
  EXPECT_EQ(gl().last("glBindTexture"), testsupport::glArgs(GL_TEXTURE_2D, 7));
  EXPECT_EQ(gl().count("glGenTextures"), 1);
}

TEST_F(NameTables, BadNamesAreRefusedOrStandForNothingWithALogLine) {
  ASSERT_TRUE(startLayer());
  EXPECT_EQ(QxGLNamesMap(QX_GL_NAMES_TEXTURE, 77), 0u);
  EXPECT_TRUE(logged("Texture name 77"));
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glDeleteBuffers(1, &buffer);
  // A buffer bind does not revive a dead name as a texture bind makes an unknown one: the driver
  // gets 0 and a line is logged.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  EXPECT_EQ(gl().last("glBindBuffer"), testsupport::glArgs(GL_ARRAY_BUFFER, 0)) << "a deleted name binds nothing";
  EXPECT_TRUE(logged("VBO name 1"));
  glUseProgram(9);
  EXPECT_EQ(gl().last("glUseProgram")[0], 0.0);

  const int32_t before = tableLength(QX_GL_NAMES_TEXTURE);
  gl().clear();
  // A texture bind normally grows the table up to the name, so a huge name has to be refused
  // before that happens. The driver sees no bind, and the error is reported once and then cleared.
  glBindTexture(GL_TEXTURE_2D, 0xFFFFFFFFu);
  EXPECT_EQ(tableLength(QX_GL_NAMES_TEXTURE), before) << "nothing grows";
  EXPECT_EQ(gl().count("glBindTexture"), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // One past the limit is the smallest name refused for its size.
  glBindTexture(GL_TEXTURE_2D, QX_GL_MAX_PROVIDED_TEXTURE + 1);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // Starting at -1 keeps an answer that was never written from passing as 0.
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0) << "the refused name is not the binding";
}

TEST_F(NameTables, AfterResumeShadowedObjectsKeepTheirNamesAndOthersMapToNothing) {
  // Textures keep shadows; buffers and programs do not.
  settings()["gl/CacheVBOs"] = 0;
  // With these two caches off, buffers and programs have no shadow to be rebuilt from, so their
  // names lose their driver objects over the suspend.
  settings()["gl/CacheShaders"] = 0;
  ASSERT_TRUE(startLayer());
  GLuint texture = 0, buffer = 0;
  glGenTextures(1, &texture);
  glGenBuffers(1, &buffer);
  const GLuint program = glCreateProgram();
  const uint32_t textureBefore = QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  suspendAndResume();
  const uint32_t textureAfter = QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture);
  EXPECT_NE(textureAfter, 0u);
  EXPECT_NE(textureAfter, textureBefore) << "a new driver texture";
  EXPECT_EQ(QxGLNamesMap(QX_GL_NAMES_VBO, buffer), 0u);
  EXPECT_EQ(QxGLNamesMap(QX_GL_NAMES_PROGRAM, program), 0u);
  gl().clear();
  // The texture was bound on unit 0 before the suspend. On unit 1 the bind is a real change of
  // state, so it has to reach the recorder with the new driver name.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture);
  EXPECT_EQ(gl().last("glBindTexture"), testsupport::glArgs(GL_TEXTURE_2D, textureAfter));
}

TEST_F(NameTables, FramebufferBindingFinishesAfterAnObjectAndFollowsTheWindowsAlpha) {
  settings()["GX/GlesFinishOnFboBind"] = 1;
  settings()["GL/AlphaInFrameBuffer"] = 1;
  ASSERT_TRUE(startLayer());
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  EXPECT_EQ(gl().last("glColorMask"), testsupport::glArgs(1, 1, 1, 0)) << "the window's alpha stays";
  // Binding the object sends the mask the caller asked for, alpha included, without another
  // glColorMask call. Going back to 0 takes alpha out again.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  EXPECT_EQ(gl().count("glFinish"), 0) << "the window was the target";
  EXPECT_EQ(gl().last("glColorMask"), testsupport::glArgs(1, 1, 1, 1));
  EXPECT_TRUE(QxGLNames().framebufferObjectBound);
  testsupport::GlWorld::surface[11] = 1;
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_ROTATE), 0) << "a framebuffer object is never rotated";
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(QxGLGetOption(QX_GL_OPT_ROTATE), 1);
  // The finish belongs to leaving a framebuffer object: none was counted when the window was left,
  // one when the object was.
  EXPECT_EQ(gl().count("glFinish"), 1);
  EXPECT_EQ(gl().last("glColorMask"), testsupport::glArgs(1, 1, 1, 0));
  EXPECT_FALSE(QxGLNames().framebufferObjectBound);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(NameTables, TheWindowsOwnFramebufferStandsForZero) {
  // The recorder reports 5 as the bound framebuffer before the layer starts, so 5 is the window's
  // own and must be sent when a caller binds 0.
  gl().setValues(GL_FRAMEBUFFER_BINDING, {5});
  ASSERT_TRUE(startLayer());
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(gl().last("glBindFramebuffer"), testsupport::glArgs(GL_FRAMEBUFFER, 5));
}

// Never called: its address only marks which pointers came from the driver.
void* fakeFramebufferEntry() { return nullptr; }

TEST_F(NameTables, OnGles11TheExtensionsFramebufferFunctionsServeTheLayer) {
  gl().setString(GL_EXTENSIONS, "GL_OES_framebuffer_object");
  // glBindFramebufferOES stands at index 7 counting from 0, the same index QxGLExtensionEntry is
  // asked for below.
  static const char* const kNames[] = {
      "glIsRenderbufferOES",    "glBindRenderbufferOES",      "glDeleteRenderbuffersOES",
      "glGenRenderbuffersOES",  "glRenderbufferStorageOES",   "glGetRenderbufferParameterivOES",
      "glIsFramebufferOES",     "glBindFramebufferOES",       "glDeleteFramebuffersOES",
      "glGenFramebuffersOES",   "glCheckFramebufferStatusOES", "glFramebufferRenderbufferOES",
      "glFramebufferTexture2DOES", "glGetFramebufferAttachmentParameterivOES", "glGenerateMipmapOES"};
  for (const char* name : kNames) gl().setProcAddress(name, reinterpret_cast<void (*)()>(&fakeFramebufferEntry));
  ASSERT_TRUE(startLayer(0x101));
  EXPECT_TRUE(QxGLIsExtensionAvailable(QX_GL_EXT_FRAMEBUFFER_OBJECT));
  EXPECT_TRUE(QxGLNames().tables[QX_GL_NAMES_FRAMEBUFFER].live);
  EXPECT_FALSE(QxGLNames().tables[QX_GL_NAMES_SHADER].live) << "GL ES 1.1 has no shaders";
  // Callers must get the layer's function, since the driver's own would take their layer names
  // untranslated.
  EXPECT_EQ(reinterpret_cast<void*>(QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, 7)),
            reinterpret_cast<void*>(&QxGL_glBindFramebuffer))
      << "code asking for glBindFramebufferOES gets the layer's";
  EXPECT_EQ(reinterpret_cast<void*>(QxGLNames().fb.bindFramebuffer), reinterpret_cast<void*>(&fakeFramebufferEntry))
      << "the layer keeps the driver's";
}

}  // namespace
