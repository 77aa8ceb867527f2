// Shader techniques through the recorder: the text attributes, the stored record read back, the
// program build with its uniforms, the per-draw upload (transformed positions and directions,
// instance values) and parameters set by element; bad text and bad records are refused with a log
// line and lose nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gx/gx_shader.h"
#include "gx_fixture.h"
#include "technique_text.h"
#include "loader_side.h"
#include "support/temp_folder.h"
#include "util/serial.h"

namespace gxtest {
namespace {

using testsupport::glArgs;

// Uniforms named "missing..." are not in any program; the others get locations 1, 2, ...
std::vector<std::string> g_uniforms;
GLint uniformLocation(GLuint, const GLchar* name) {
  testsupport::GlRecorder::instance().record(testsupport::GL_RECORDER_glGetUniformLocation, glArgs(0, 0));
  if (std::strncmp(name, "missing", 7) == 0) return -1;
  g_uniforms.emplace_back(name);
  return static_cast<GLint>(g_uniforms.size());
}
GLint g_compileStatus = GL_TRUE;
void shaderiv(GLuint, GLenum pname, GLint* out) { *out = pname == GL_COMPILE_STATUS ? g_compileStatus : 0; }
void programiv(GLuint, GLenum pname, GLint* out) { *out = pname == GL_LINK_STATUS ? GL_TRUE : 0; }

class Technique : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    g_uniforms.clear();
    g_compileStatus = GL_TRUE;
    // Stored records are written to and read from memory files of the loader's file device.
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    loaderside::addFileEntries(table_);
    table_.set("glGetUniformLocation", &uniformLocation)
        .set("glGetShaderiv", &shaderiv)
        .set("glGetProgramiv", &programiv);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  void TearDown() override {
    delete t_;
    Gx::TearDown();
    loaderside::stopFiles();
  }

  // The technique read from text as a text resource reader drives it: attribute names, each
  // followed by what the attribute reads.
  CQxGxShaderTechnique& parse(const char* text) {
    delete t_;
    t_ = new CQxGxShaderTechnique();
    parseTechniqueText(*t_, text);
    return *t_;
  }
  static std::vector<float> floats(const CQxGxShaderParam& p) {
    const float* f = static_cast<const float*>(p.values);
    return std::vector<float>(f, f + p.count * p.Components());
  }
  static bool logged(const std::string& text) {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The technique written as a stored record and read back into a new one.
  CQxGxShaderTechnique* roundTrip(CQxGxShaderTechnique& t) {
    std::vector<uint8_t> block(64 * 1024);
    QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 0);
    t.Serialise();
    QxSerialClose();
    auto* back = new CQxGxShaderTechnique();
    QxSerialMemoryOpen(block.data(), static_cast<uint32_t>(block.size()), 1);
    back->Serialise();
    QxSerialClose();
    return back;
  }

  CQxGxShaderTechnique* t_ = nullptr;
  testsupport::TempFolder folder_;
};

const char kSources[] =
    "shader vertex { attribute vec4 inVert; void main() { gl_Position = inVert; } }\n"
    "shader fragment { void main() { gl_FragColor = vec4(1.0); } }\n";

TEST_F(Technique, TextParametersReadTheirTypesCountsAndDefaults) {
  start();
  CQxGxShaderTechnique& t = parse(
      "param lights vec3 2 1 2 3 4 5 6\n"
      "param world mat4 1 { 1 0 0 0 0 1 0 0 0 0 1 0 7 8 9 1 }\n"
      "param quiet vec2 1 no_default\n"
      "param after float 1 0.5\n"
      "param odd quaternion 1 1 2 3 4\n"
      "param steps ivec2 1 3 -4\n");
  ASSERT_NE(t.GetParam("lights"), nullptr);
  EXPECT_EQ(floats(*t.GetParam("lights")), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  ASSERT_NE(t.GetParam("world"), nullptr);
  EXPECT_EQ(t.GetParam("world")->Components(), 16);
  EXPECT_EQ(floats(*t.GetParam("world"))[12], 7.0f);
  // "no_default" gives zeros and is not taken as a value: the next parameter reads whole.
  EXPECT_EQ(floats(*t.GetParam("quiet")), (std::vector<float>{0, 0}));
  ASSERT_NE(t.GetParam("after"), nullptr);
  EXPECT_EQ(floats(*t.GetParam("after")), (std::vector<float>{0.5f}));
  EXPECT_EQ(t.GetParam("odd"), nullptr);
  EXPECT_TRUE(logged("unknown type 'quaternion'"));
  const int32_t* steps = static_cast<const int32_t*>(t.GetParam("steps")->values);
  EXPECT_EQ(steps[1], -4);
  // Names are compared exactly.
  EXPECT_EQ(t.GetParam("Lights"), nullptr);
}

TEST_F(Technique, ShaderBlocksLoseTheirDelimitersAndAnUnknownStageIsRefused) {
  start();
  CQxGxShaderTechnique& t = parse(
      "shader vertex {abc}\n"
      "shader geometry {void main() {}}\n"
      "shader fragment {xy}\n");
  ASSERT_NE(t.sources[0], nullptr);
  EXPECT_STREQ(t.sources[0], "abc");
  EXPECT_EQ(t.sourceLengths[0], 3);
  EXPECT_STREQ(t.sources[1], "xy");
  EXPECT_TRUE(logged("shader stage 'geometry'"));
}

TEST_F(Technique, BadCountsDropTheParameterAlone) {
  start();
  CQxGxShaderTechnique& t = parse(
      "param none vec3 0\n"
      "param huge mat4 100000000\n"
      "param fine float 1 2\n");
  EXPECT_EQ(t.params.Length(), 1);
  EXPECT_NE(t.GetParam("fine"), nullptr);
  EXPECT_TRUE(logged("count of 0"));
}

TEST_F(Technique, SettingAnElementWritesItsOwnBytes) {
  start();
  CQxGxShaderTechnique& t = parse("param colours vec4 3 no_default\n");
  CQxGxShaderParam* p = t.GetParam("colours");
  const float value[4] = {1, 2, 3, 4};
  ASSERT_TRUE(p->Set(1, value));
  const uint8_t* bytes = static_cast<const uint8_t*>(p->values);
  for (int b = 0; b < 48; ++b) {
    float f;
    if (b % 4 == 0) {
      std::memcpy(&f, bytes + b, 4);
      EXPECT_EQ(f, b >= 16 && b < 32 ? value[(b - 16) / 4] : 0.0f) << b;
    }
  }
  EXPECT_TRUE(p->paramFlags & QX_PARAM_CHANGED);
  // Past the parameter's elements nothing is written.
  EXPECT_FALSE(p->Set(3, value));
  EXPECT_TRUE(logged("no element 3"));
}

TEST_F(Technique, BuildingFindsEachUniformAndMissingOnesUploadNothing) {
  start();
  CQxGxShaderTechnique& t = parse(
      "param tint vec4 1 1 1 1 1\n"
      "param missingFog float 1 3\n"
      "param blend mat 1 5\n"
      "shader vertex {v}\nshader fragment {f}\n");
  t.BuildProgram();
  ASSERT_NE(t.program, nullptr);
  EXPECT_EQ(gl().count("glCompileShader"), 2);
  EXPECT_EQ(gl().count("glLinkProgram"), 2);
  EXPECT_EQ(t.GetParam("missingFog")->uniform->location, -1);
  EXPECT_EQ(t.GetParam("tint")->uniform->location, 1);
  gl().clear();
  GLuint name = 0;
  void* info = &name;
  t.Prepare(QxGxShaderDraw{QX_GX_KIND_WORLD, nullptr, nullptr, nullptr}, &name, &info);
  EXPECT_EQ(name, t.program->program);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(gl().last("glUseProgram"), glArgs(t.program->program));
  // Only the parameter the program has reaches GL; "mat" has no setter.
  EXPECT_EQ(gl().count("glUniform4fv"), 1);
  EXPECT_EQ(gl().count("glUniform1fv"), 0);
  // Nothing changed since: the next draw uploads nothing.
  gl().clear();
  EXPECT_FALSE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_WORLD, nullptr, nullptr, nullptr}, &name, &info));
  EXPECT_EQ(gl().count("glUniform4fv"), 0);
}

TEST_F(Technique, AttributesAreBoundInTableOrderBetweenTheTwoLinks) {
  start();
  std::vector<std::string> bound;
  table_.set("glGetAttribLocation", +[](GLuint, const GLchar* name) -> GLint {
    return std::strcmp(name, "inCol") == 0 || std::strcmp(name, "inVert") == 0 ? 3 : -1;
  });
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  QxGxLinkProgram(0, 5, 6);
  EXPECT_EQ(gl().argsOf("glAttachShader").size(), 2u);
  const std::vector<testsupport::GlArgs> binds = gl().argsOf("glBindAttribLocation");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0][1], 0);
  EXPECT_EQ(binds[1][1], 1);
  // The binds fall between the two links.
  const std::vector<std::string> order = gl().sequence();
  std::vector<std::string> links;
  for (const std::string& call : order)
    if (call == "glLinkProgram" || call == "glBindAttribLocation") links.push_back(call);
  EXPECT_EQ(links, (std::vector<std::string>{"glLinkProgram", "glBindAttribLocation", "glBindAttribLocation",
                                             "glLinkProgram"}));
}

TEST_F(Technique, ACompileFailureIsReportedWithItsSourcesAndTheProgramStillLinks) {
  start();
  g_compileStatus = GL_FALSE;
  CQxGxShaderTechnique& t = parse(kSources);
  t.BuildProgram();
  EXPECT_EQ(gl().count("glLinkProgram"), 2);
  int failures = 0;
  for (const std::string& e : harness::g_events) failures += e.find("Failed to compile shader ''") != std::string::npos;
  EXPECT_EQ(failures, 2);
}

TEST_F(Technique, AnInstanceParameterIsUploadedOnlyInAFrameThatSetsIt) {
  start();
  CQxGxShaderTechnique& t = parse("instanceParam fade float 1 0.25\nshader vertex {v}\nshader fragment {f}\n");
  t.BuildProgram();
  CQxGxShaderParam* p = t.GetParam("fade");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->values, nullptr) << "the default is not kept";
  GLuint name;
  void* info;
  // Frame 1: set, recorded with the draw, uploaded.
  const float half = 0.5f;
  ASSERT_TRUE(p->Set(0, &half));
  QxGxShaderInstance* nodes = t.RecordInstances();
  ASSERT_NE(nodes, nullptr);
  gl().clear();
  EXPECT_TRUE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_WORLD, nullptr, nullptr, nodes}, &name, &info));
  EXPECT_EQ(gl().count("glUniform1fv"), 1);
  EXPECT_EQ(p->values, nullptr);
  // Frame 2: not set, so nothing is recorded or uploaded.
  QxGxEndBatch();
  EXPECT_EQ(t.RecordInstances(), nullptr);
  gl().clear();
  EXPECT_FALSE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_WORLD, nullptr, nullptr, nullptr}, &name, &info));
  EXPECT_EQ(gl().count("glUniform1fv"), 0);
  // Only element 0 exists for a draw.
  EXPECT_FALSE(p->Set(2, &half));
  EXPECT_TRUE(logged("has only element 0"));
  EXPECT_EQ(p->values, nullptr);
}

std::vector<std::vector<float>> g_vec3s;
void uniform3fv(GLint, GLsizei count, const GLfloat* values) {
  g_vec3s.emplace_back(values, values + 3 * count);
}

TEST_F(Technique, PositionsMoveIntoModelSpaceWithScaleCompensationAndDirectionsRotate) {
  start();
  g_vec3s.clear();
  table_.set("glUniform3fv", &uniform3fv);
  ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  CQxGxShaderTechnique& t = parse(
      "param light vec3 1 12 0 0\nparam sun vec3 1 1 0 0\n"
      "shader vertex {v}\nshader fragment {f}\n");
  t.BuildProgram();
  t.GetParam("light")->paramFlags |= QX_PARAM_POSITIONS;
  t.GetParam("sun")->paramFlags |= QX_PARAM_DIRECTIONS;
  // A model turned a quarter about z, scaled by 2, standing at (2, 0, 0).
  CQxMat model{};
  const float rotation[9] = {0, 2, 0, -2, 0, 0, 0, 0, 2};
  std::memcpy(model.m, rotation, sizeof rotation);
  model.tx = 2;
  EXPECT_TRUE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_MODEL, &model, nullptr, nullptr}, nullptr, nullptr));
  ASSERT_EQ(g_vec3s.size(), 2u);
  // (0, -5, 0) in the model's unscaled space lands on (12, 0, 0) in the world.
  EXPECT_EQ(g_vec3s[0], (std::vector<float>{0, -5, 0}));
  EXPECT_EQ(g_vec3s[1], (std::vector<float>{0, -1, 0}));
  // Both stay changed: positions and directions are uploaded before every draw.
  EXPECT_TRUE(t.GetParam("light")->paramFlags & QX_PARAM_CHANGED);
  EXPECT_TRUE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_MODEL, &model, nullptr, nullptr}, nullptr, nullptr));
  EXPECT_EQ(g_vec3s.size(), 4u);
  // A world-space draw of a model at half scale divides positions by the square of twice it.
  CQxMat world{};
  world.m[0] = world.m[4] = world.m[8] = 1.0f;
  EXPECT_TRUE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_WORLD, nullptr, &world, nullptr}, nullptr, nullptr));
  EXPECT_EQ(g_vec3s[4], (std::vector<float>{3, 0, 0}));
  // Setting a value takes it as it is from then on.
  const float p[3] = {1, 2, 3};
  t.GetParam("light")->Set(0, p);
  EXPECT_TRUE(t.Prepare(QxGxShaderDraw{QX_GX_KIND_MODEL, &model, nullptr, nullptr}, nullptr, nullptr));
  EXPECT_EQ(g_vec3s[6], (std::vector<float>{1, 2, 3}));
}

TEST_F(Technique, AStoredRecordReadsBackAndItsProgramIsBuilt) {
  start();
  CQxGxShaderTechnique& t = parse(
      "param tint vec4 1 0.5 0.25 1 1\ninstanceParam fade float 1 1\nparam steps ivec2 1 3 -4\n"
      "shader vertex {vv}\nshader fragment {ff}\n");
  t.SetName("glow");
  CQxGxShaderTechnique* back = roundTrip(t);
  EXPECT_EQ(back->m_resFlags & CQxResource::kRefused, 0);
  EXPECT_EQ(back->m_nameHash, t.m_nameHash);
  EXPECT_STREQ(back->sources[0], "vv");
  EXPECT_STREQ(back->sources[1], "ff");
  ASSERT_EQ(back->params.Length(), 3);
  EXPECT_EQ(floats(*back->GetParam("tint")), (std::vector<float>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(back->GetParam("fade")->values, nullptr);
  EXPECT_TRUE(back->GetParam("fade")->paramFlags & QX_PARAM_INSTANCE);
  EXPECT_EQ(static_cast<const int32_t*>(back->GetParam("steps")->values)[1], -4);
  EXPECT_NE(back->program, nullptr);
  EXPECT_TRUE(back->GetParam("tint")->paramFlags & QX_PARAM_CHANGED);
  delete back;
}

TEST_F(Technique, ARecordWithTooManyPositionsDropsThatParameter) {
  start();
  CQxGxShaderTechnique& t = parse("param lights vec3 25 no_default\nparam keep float 1 2\n");
  t.GetParam("lights")->paramFlags |= QX_PARAM_POSITIONS;
  CQxGxShaderTechnique* back = roundTrip(t);
  EXPECT_EQ(back->params.Length(), 1);
  EXPECT_NE(back->GetParam("keep"), nullptr);
  EXPECT_TRUE(logged("holds 25 positions or directions"));
  EXPECT_EQ(back->m_resFlags & CQxResource::kRefused, 0);
  delete back;
}

// The transform reads three floats an element: a position or direction parameter of fewer
// components was read past its block, up to 39 floats, on every draw. It is dropped when read.
TEST_F(Technique, ARecordWithPositionsOrDirectionsOfFewerThanThreeComponentsDropsThatParameter) {
  start();
  CQxGxShaderTechnique& t =
      parse("param spots float 20 no_default\nparam ways vec2 4 no_default\nparam keep vec3 2 no_default\n");
  t.GetParam("spots")->paramFlags |= QX_PARAM_POSITIONS;
  t.GetParam("ways")->paramFlags |= QX_PARAM_DIRECTIONS;
  t.GetParam("keep")->paramFlags |= QX_PARAM_POSITIONS;
  CQxGxShaderTechnique* back = roundTrip(t);
  ASSERT_EQ(back->params.Length(), 1);
  EXPECT_NE(back->GetParam("keep"), nullptr);
  EXPECT_TRUE(logged("shader parameter spots holds positions or directions of 1 components (3 needed); it is dropped"));
  EXPECT_TRUE(logged("shader parameter ways holds positions or directions of 2 components (3 needed); it is dropped"));
  EXPECT_EQ(back->m_resFlags & CQxResource::kRefused, 0);
  delete back;
}

TEST_F(Technique, DamagedRecordsAreRefused) {
  start();
  struct Case {
    const char* name;
    std::vector<int32_t> words;  // after the name hash
  } cases[] = {{"negative source length", {-5}},
               {"huge source length", {0x7fffffff}},
               {"too many parameters", {0, 0, 5000}},
               {"bad type", {0, 0, 1, 4, 0x636261, 99, 1, 0}},
               {"negative count", {0, 0, 1, 4, 0x636261, 4, -3, 0}},
               {"values cut short", {0, 0, 1, 4, 0x636261, 4, 4, 0, 0}},
               {"name cut short", {0, 0, 1, 400}}};
  for (const Case& c : cases) {
    std::vector<int32_t> words{0x1234};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CQxGxShaderTechnique back;
    QxSerialMemoryOpen(words.data(), static_cast<uint32_t>(words.size() * 4), 1);
    back.Serialise();
    QxSerialClose();
    EXPECT_TRUE(back.m_resFlags & CQxResource::kRefused) << c.name;
  }
}

}  // namespace
}  // namespace gxtest
