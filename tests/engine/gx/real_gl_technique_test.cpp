// Shader techniques on real GL: a technique written into a group and read back builds its program
// on Mesa with every parameter's uniform found; a broken fragment source is reported and the
// program still links.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gx/gx.h"
#include "gx/gx_shader.h"
#include "real_gl_gx.h"
#include "resources/resmanager.h"
#include "util/hash.h"
#include "technique_text.h"

namespace {

using gxtest::g_realErrors;

// Both shaders use each uniform they declare, because a linker may drop an unused one and its
// location would then be -1. The number after a parameter's type is its element count, and the
// defaults follow: lights has 2 vec3 elements, so its six numbers give lights[0] = (1, 2, 3) and
// lights[1] = (4, 5, 6).
const char kTechnique[] =
    "shader vertex {\n"
    "attribute vec4 inVert;\n"
    "attribute vec2 inUV0;\n"
    "uniform mat4 worldViewProj;\n"
    "uniform vec3 lights[2];\n"
    "varying vec2 uv;\n"
    "void main() { uv = inUV0 + lights[1].xy; gl_Position = worldViewProj * inVert + vec4(lights[0], 0.0); }\n"
    "}\n"
    "shader fragment {\n"
    "precision mediump float;\n"
    "uniform vec4 tint;\n"
    "uniform sampler2D image;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = tint * texture2D(image, uv); }\n"
    "}\n"
    "param worldViewProj mat4 1 no_default\n"
    "param lights vec3 2 1 2 3 4 5 6\n"
    "param tint vec4 1 1 1 1 1\n"
    "param image int 1 0\n";

class RealGlTechnique : public gxtest::RealGlGx<::testing::Test> {
 protected:
  // The technique is allocated with new, so the test must either hand it to a group or delete it.
  static CQxGxShaderTechnique* parse(const char* text) {
    auto* t = new CQxGxShaderTechnique();
    gxtest::parseTechniqueText(*t, text);
    return t;
  }
  // Shaders and programs have separate GL queries, chosen by the flag. The value starts at 0,
  // which equals GL_FALSE, so a query that fails and writes nothing does not read as success.
  static GLint status(GLuint object, GLenum pname, bool program) {
    GLint value = 0;
    if (program)
      glGetProgramiv(object, pname, &value);
    else
      glGetShaderiv(object, pname, &value);
    return value;
  }
};

TEST_F(RealGlTechnique, ATechniqueReadFromAGroupBuildsItsProgram) {
  ASSERT_EQ(QxGx().glApi, 2);
  CQxGxShaderTechnique* t = parse(kTechnique);
  t->SetName("glow");
  ASSERT_EQ(t->params.Length(), 4);
  CQxResGroup* group = new CQxResGroup();
  group->SetName("shaders");
  group->m_debugName = static_cast<char*>(qxcrt::malloc(QX_RES_PATH_SIZE));
  std::snprintf(group->m_debugName, QX_RES_PATH_SIZE, "%s", "shaders");
  std::snprintf(group->m_path, sizeof group->m_path, "%s", "shaders");
  QxResManager()->AddGroup(group);
  ASSERT_TRUE(group->AddRes("CQxGxShaderTechnique", t));
  // The 64 KiB buffer is just the upper limit for writing; the load below is given the written
  // count, not the buffer's size.
  std::vector<uint8_t> bytes(64 * 1024);
  uint32_t written = 0;
  ASSERT_TRUE(QxResManager()->WriteGroupToMemory(group, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
  // The first group goes before the load, so the lookup of "glow" has to find the copy read from
  // the bytes. The pointer t is not used after this.
  QxResManager()->DestroyGroup(group);

  ASSERT_NE(QxResManager()->LoadGroupFromMemory(bytes.data(), written), nullptr);
  auto* back = static_cast<CQxGxShaderTechnique*>(
      QxResManager()->GetResHashed(QxStringHash("glow"), "CQxGxShaderTechnique", 0));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->program, nullptr);
  EXPECT_EQ(status(back->program->vertexShader, GL_COMPILE_STATUS, false), GL_TRUE);
  EXPECT_EQ(status(back->program->fragmentShader, GL_COMPILE_STATUS, false), GL_TRUE);
  EXPECT_EQ(status(back->program->program, GL_LINK_STATUS, true), GL_TRUE);
  EXPECT_TRUE(g_realErrors.empty()) << g_realErrors.front();
  for (int32_t i = 0; i < back->params.Length(); ++i) {
    const CQxGxShaderParam& p = back->params[i];
    // This must be a fatal check, as the next lines dereference p.uniform.
    ASSERT_NE(p.uniform, nullptr) << p.name;
    EXPECT_NE(p.uniform->location, -1) << p.name;
    // The stored location is compared with GL's own answer. For the array, the plain name "lights"
    // gives the location of its first element.
    EXPECT_EQ(p.uniform->location, glGetUniformLocation(back->program->program, p.name)) << p.name;
  }
  // The attributes the program uses sit at 0 and 1 in table order.
  EXPECT_EQ(glGetAttribLocation(back->program->program, "inVert"), 0);
  EXPECT_EQ(glGetAttribLocation(back->program->program, "inUV0"), 1);
  // Uploading its parameters leaves GL without an error.
  GLuint name = 0;
  // GL keeps an error flag until it is read, so the glGetError check after this call would also
  // show an error left by an earlier step.
  back->Prepare(QxGxShaderDraw{0, nullptr, nullptr, nullptr}, &name, nullptr);
  EXPECT_EQ(name, back->program->program);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RealGlTechnique, ABrokenFragmentSourceIsReportedAndStillLinks) {
  CQxGxShaderTechnique* t = parse(
      "shader vertex { attribute vec4 inVert; void main() { gl_Position = inVert; } }\n"
      "shader fragment { void main() { gl_FragColor = vec4(undeclared); } }\n");
  // No group is involved here, so the test starts the build itself.
  t->BuildProgram();
  ASSERT_NE(t->program, nullptr);
  // Fatal, because the checks below index the first report.
  ASSERT_EQ(g_realErrors.size() >= 1u, true);
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test.
  EXPECT_EQ(g_realErrors[0].rfind("Failed to compile shader '': ", 0), 0u) << g_realErrors[0];
  EXPECT_NE(g_realErrors[0].find("undeclared"), std::string::npos) << "the source and the log are in the report";
  // The link is tried (and its failure reported) all the same.
  EXPECT_EQ(status(t->program->program, GL_LINK_STATUS, true), GL_FALSE);
  // The link report comes after at least one compile report, so the whole list is searched instead
  // of a fixed index.
  bool linkReported = false;
  for (const std::string& e : g_realErrors) linkReported |= e.rfind("Failed to link program. Log:\n", 0) == 0;
  EXPECT_TRUE(linkReported);
  // This technique never joined a group, so the test still owns it and deletes it before TearDown
  // shuts GL down.
  delete t;
}

}  // namespace
