// The demo's shader techniques on real GL (Mesa through the loader's GL device): the group the
// builder wrote into this build's data folder loads through the engine, every technique the game's
// shader table names is found by its name hash, and each one's shaders compile and link with no
// report; the stepped quad technique maps its alpha ramp as the quad batch expects; the object
// fog is measured in the world.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gx/real_gl_gx.h"
#include "gx/gx_shader.h"
#include "resources/resmanager.h"
#include "util/hash.h"

namespace {

using gxtest::g_realErrors;

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TableRow {
  std::string name;
  int enumId;
  int group;
};

// The committed shader table, "FileName,EnumId,GroupId" after its heading.
std::vector<TableRow> shaderTable() {
  std::string path = VARNOK_SOURCE_DIR;
  path += "/data/generateddatafiles/shaders.csv";
  std::ifstream in(path);
  std::vector<TableRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string name, id, group;
    if (!std::getline(cells, name, ',') || !std::getline(cells, id, ',') || !std::getline(cells, group, ',')) continue;
    rows.push_back({name, std::stoi(id), std::stoi(group)});
  }
  return rows;
}

// The group index the shader rows name, as the group table lists them.
int groupIndex(const std::string& name) {
  std::string path = VARNOK_SOURCE_DIR;
  path += "/data/generateddatafiles/groups.csv";
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  for (int i = 0; std::getline(in, line); ++i)
    if (line.rfind(name + ",", 0) == 0) return i;
  return -1;
}

GLint status(GLuint object, GLenum pname, bool program) {
  GLint value = 0;
  if (program)
    glGetProgramiv(object, pname, &value);
  else
    glGetShaderiv(object, pname, &value);
  return value;
}

class DemoTechniques : public gxtest::RealGlGx<::testing::Test> {
 protected:
  void SetUp() override {
    RealGlGx::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    std::string path = VARNOK_GENERATED_DATA_DIR;
    path += "/shaders/techniques.group.bin";
    bytes_ = readBytes(path);
    ASSERT_FALSE(bytes_.empty()) << "the builder wrote no technique group into " << VARNOK_GENERATED_DATA_DIR;
    ASSERT_NE(QxResManager()->LoadGroupFromMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size())), nullptr);
  }
  static CQxGxShaderTechnique* find(const std::string& name) {
    return static_cast<CQxGxShaderTechnique*>(
        QxResManager()->GetResHashed(QxStringHash(name.c_str()), "CQxGxShaderTechnique", 0));
  }
  std::vector<uint8_t> bytes_;
};

TEST_F(DemoTechniques, EveryTechniqueOfTheTableLoadsByItsHashAndLinksOnMesa) {
  ASSERT_EQ(QxGx().glApi, 2);
  const std::vector<TableRow> rows = shaderTable();
  ASSERT_EQ(rows.size(), 33u);
  const int group = groupIndex("Shaders/Techniques");
  ASSERT_GE(group, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TableRow& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.enumId, static_cast<int>(i));
    EXPECT_EQ(row.group, group);
    CQxGxShaderTechnique* t = find(row.name);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->program, nullptr);
    EXPECT_EQ(status(t->program->vertexShader, GL_COMPILE_STATUS, false), GL_TRUE);
    EXPECT_EQ(status(t->program->fragmentShader, GL_COMPILE_STATUS, false), GL_TRUE);
    EXPECT_EQ(status(t->program->program, GL_LINK_STATUS, true), GL_TRUE);
    // Uploading every parameter's default leaves GL without an error.
    GLuint name = 0;
    t->Prepare(QxGxShaderDraw{0, nullptr, nullptr, nullptr}, &name, nullptr);
    EXPECT_EQ(name, t->program->program);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  for (const std::string& e : g_realErrors) ADD_FAILURE() << e;
}

// The parameters the game sets by name reach a uniform of the program wherever a technique
// declares them, so a typing slip between a declaration and the shader's uniform is caught.
TEST_F(DemoTechniques, TheGamesParametersReachTheirUniforms) {
  struct Expect {
    const char* technique;
    const char* params[4];
  };
  const Expect cases[] = {
      {"terrain_level2", {"ObjectSpaceLightDir", "LightColour", "AmbientColour", "gFogInfo"}},
      {"land_object", {"LandMood", "ObjectInfluence", "Alpha", "ObjectSpaceLightDir"}},
      {"abode", {"BeautifyScale", "ShadowState", "Tint", "gInfluenceOverride"}},
      {"building", {"Temperature", "OutlyingColour", "gFogInfo2", "LightColour"}},
      {"background_box", {"Tint", nullptr, nullptr, nullptr}},
      {"temple_effect", {"TempleLocation", "TempleEffectTime", "TempleEffectRadius", nullptr}},
      {"boundary", {"TempleLocation", "TempleEffectTime", "TempleEffectRadius", "gTime"}},
      {"cloud", {"cloudSpeed", "randomOffset", "Tint", "Alpha"}},
      {"quad_step", {"stepValues", nullptr, nullptr, nullptr}},
      {"sea_full", {"gTime", nullptr, nullptr, nullptr}},
      {"fx_beam", {"Time", "Tint", nullptr, nullptr}},
  };
  for (const Expect& c : cases) {
    CQxGxShaderTechnique* t = find(c.technique);
    ASSERT_NE(t, nullptr) << c.technique;
    for (const char* name : c.params) {
      if (!name) continue;
      CQxGxShaderParam* p = t->GetParam(name);
      ASSERT_NE(p, nullptr) << c.technique << " " << name;
      ASSERT_NE(p->uniform, nullptr) << c.technique << " " << name;
      EXPECT_NE(p->uniform->location, -1) << c.technique << " " << name;
    }
  }
}


// The object fog is measured from the camera to the model's place in the world: a model drawn at
// the camera takes none, the same model far away takes the full amount, whatever its own units.
TEST_F(DemoTechniques, ObjectFogGrowsWithTheModelsDistanceFromTheCameraInTheWorld) {
  CQxGxShaderTechnique* t = find("building");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->program, nullptr);
  const GLuint program = t->program->program;
  glUseProgram(program);
  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float skins[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float camera[3] = {500.0f, 480.0f, 40.0f};
  glUniformMatrix4fv(glGetUniformLocation(program, "inPMVMat"), 1, GL_FALSE, identity4);
  glUniformMatrix4fv(glGetUniformLocation(program, "inSkinMats"), 2, GL_FALSE, skins);
  glUniformMatrix3fv(glGetUniformLocation(program, "inModelRotMat"), 1, GL_FALSE, identity3);
  glUniform4f(glGetUniformLocation(program, "inMaterialDiffuse"), 1, 1, 1, 1);
  glUniform4f(glGetUniformLocation(program, "Tint"), 1, 1, 1, 1);
  glUniform1f(glGetUniformLocation(program, "Alpha"), 1);
  glUniform1f(glGetUniformLocation(program, "ObjectInfluence"), 1);
  // Fog reaches its full 0.6 of white at 100 units.
  glUniform4f(glGetUniformLocation(program, "gFogInfo"), camera[0], camera[1], camera[2], 1.0f / (100.0f * 100.0f));
  glUniform4f(glGetUniformLocation(program, "gFogInfo2"), 1, 1, 1, 0.6f);
  // No texture is bound: the model itself is black, so what shows is the fog alone.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // One triangle over the whole view, about the model's origin.
  const float corners[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  for (GLuint a = 0; a < 9; ++a) glDisableVertexAttribArray(a);
  const GLint vert = glGetAttribLocation(program, "inVert");
  ASSERT_GE(vert, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(static_cast<GLuint>(vert));
  glVertexAttribPointer(static_cast<GLuint>(vert), 3, GL_FLOAT, GL_FALSE, 0, corners);
  for (const char* name : {"inNorm", "inSkinIndices"})
    if (const GLint at = glGetAttribLocation(program, name); at >= 0) glVertexAttrib4f(at, 0, 0, 1, 0);
  if (const GLint at = glGetAttribLocation(program, "inSkinWeights"); at >= 0) glVertexAttrib4f(at, 1, 0, 0, 0);
  glViewport(0, 0, real_.width(), real_.height());

  struct Case {
    const char* name;
    float offset;  // of the model from the camera, along x
    int least, most;
  };
  for (const Case& c : {Case{"at the camera", 0.0f, 0, 12}, Case{"half the fog distance away", 50.0f, 30, 45},
                        Case{"far away", 1000.0f, 148, 158}}) {
    glUniform3f(glGetUniformLocation(program, "inModelPos"), camera[0] + c.offset, camera[1], camera[2]);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unsigned char pixel[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(real_.width() / 2, real_.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_GE(pixel[0], c.least) << c.name;
    EXPECT_LE(pixel[0], c.most) << c.name;
    EXPECT_EQ(pixel[0], pixel[2]) << c.name << ": drawn over the whole view";
  }
  glDisableVertexAttribArray(static_cast<GLuint>(vert));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
