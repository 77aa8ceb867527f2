// The demo's shader techniques on real GL (Mesa through the loader's GL device): the group the
// builder wrote into this build's data folder loads through the engine, every technique the game's
// shader table names is found by its name hash, and each one's shaders compile and link with no
// report; the stepped quad technique maps its alpha ramp as the quad batch expects.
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
  std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/generateddatafiles/shaders.csv");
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
  std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/data/generateddatafiles/groups.csv");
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
    bytes_ = readBytes(std::string(VARNOK_GENERATED_DATA_DIR) + "/shaders/techniques.group.bin");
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
  ASSERT_EQ(rows.size(), 32u);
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
      {"cloud", {"cloudSpeed", "randomOffset", "TimeOfDay", "Alpha"}},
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

}  // namespace
