// The technique source: snippets pasted where they are named, faults named by their line while
// the list keeps what it had, and every shipped technique read by the engine's own parser with
// all of its parameters and both stages.
#include "techniques.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "gx/gx_shader.h"
#include "host.h"
#include "support/temp_folder.h"

namespace {

using databuild::TechniqueSource;

std::string shippedText() {
  std::string path = VARNOK_DATABUILD_SOURCES;
  path += "/techniques.txt";
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

const char kSmall[] =
    "# a comment\n"
    "snippet plain_vertex\n"
    "attribute vec4 inVert;\n"
    "uniform mat4 inPMVMat;\n"
    "void main() { gl_Position = inPMVMat * inVert; }\n"
    "end\n"
    "technique flat\n"
    "param Tint vec4 1 1 0.5 0.25 1\n"
    "shader vertex {\n"
    "@plain_vertex\n"
    "}\n"
    "shader fragment {\n"
    "#define HALF 0.5\n"
    "precision mediump float;\n"
    "uniform vec4 Tint;\n"
    "void main() { gl_FragColor = Tint * HALF; }\n"
    "}\n"
    "end\n";

// The engine's runtime bound to the loader's file device, as the builder runs it.
class TechniqueEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(datahost::Start(folder_.path())); }
  void TearDown() override { datahost::Stop(); }
  testsupport::TempFolder folder_;
};

TEST_F(TechniqueEngine, SnippetsArePastedAndTheEngineReadsTheResult) {
  std::vector<TechniqueSource> list;
  std::string error;
  ASSERT_TRUE(databuild::ParseTechniques(kSmall, list, error)) << error;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "flat");
  EXPECT_EQ(list[0].params, 1);
  EXPECT_NE(list[0].text.find("gl_Position = inPMVMat * inVert;"), std::string::npos);

  CQxGxShaderTechnique* t = databuild::MakeTechnique(list[0], error);
  ASSERT_NE(t, nullptr) << error;
  ASSERT_NE(t->sources[0], nullptr);
  EXPECT_NE(std::string(t->sources[0]).find("uniform mat4 inPMVMat;"), std::string::npos);
  // A '#' inside a shader is GLSL's, not a comment of the source.
  EXPECT_NE(std::string(t->sources[1]).find("#define HALF 0.5"), std::string::npos);
  CQxGxShaderParam* tint = t->GetParam("Tint");
  ASSERT_NE(tint, nullptr);
  const float* v = static_cast<const float*>(tint->values);
  EXPECT_FLOAT_EQ(v[1], 0.5f);
  EXPECT_FLOAT_EQ(v[2], 0.25f);
  delete t;
}

struct FaultCase {
  const char* name;
  const char* from;  // a piece of the small source
  const char* to;    // what it becomes
  const char* fault;
};

class TechniqueFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TechniqueFaults, AreNamedByLineAndLeaveTheListAsItWas) {
  const FaultCase& c = GetParam();
  std::string text = kSmall;
  const size_t at = text.find(c.from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::strlen(c.from), c.to);
  std::vector<TechniqueSource> list{TechniqueSource{"kept", "", 0}};
  std::string error;
  EXPECT_FALSE(databuild::ParseTechniques(text, list, error));
  EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TechniqueFaults,
    ::testing::Values(
        FaultCase{"AnUnknownType", "Tint vec4 1", "Tint colour 1", "line 8: parameter Tint: unknown type \"colour\""},
        FaultCase{"TooFewValues", "1 0.5 0.25 1\n", "1 0.5\n", "line 8: parameter Tint: 4 values needed, 2 given"},
        FaultCase{"AValueNotANumber", "0.25 1\n", "0.25 one\n", "line 8: parameter Tint: \"one\" is not a number"},
        FaultCase{"AnUnknownSnippet", "@plain_vertex", "@plain_vertx", "line 10: no snippet plain_vertx"},
        FaultCase{"NoFragmentStage", "shader fragment {", "shader pixel {", "line 12: the shader stage \"pixel\""},
        FaultCase{"NoEnd", "HALF; }\n}\nend\n", "HALF; }\n}\n", "line 7: flat has no \"end\""},
        FaultCase{"ANameTwice", "# a comment", "technique flat\nshader vertex {\n}\nshader fragment {\n}\nend",
                  "line 12: technique flat is defined twice"},
        FaultCase{"AStrayLine", "# a comment", "material stone", "line 1: expected \"snippet NAME\""},
        FaultCase{"ANameWithAPath", "technique flat", "technique fx/flat", "is not letters, digits and '_'"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(TechniqueSource, WithoutAVertexStageIsRefused) {
  std::string error;
  std::vector<TechniqueSource> list;
  EXPECT_FALSE(databuild::ParseTechniques("technique lone\nshader fragment { void main() {} }\nend\n", list, error));
  EXPECT_NE(error.find("line 1: technique lone needs a vertex and a fragment shader"), std::string::npos) << error;
  EXPECT_FALSE(databuild::ParseTechniques("# nothing\n", list, error));
  EXPECT_EQ(error, "no technique is defined");
}

TEST_F(TechniqueEngine, EveryShippedTechniqueIsReadWhole) {
  std::vector<TechniqueSource> list;
  std::string error;
  ASSERT_TRUE(databuild::ParseTechniques(shippedText(), list, error)) << error;
  EXPECT_EQ(list.size(), 36u) << "the shader table's 33 and the scenery's tree, rock and burnt trunk";
  for (const TechniqueSource& s : list) {
    CQxGxShaderTechnique* t = databuild::MakeTechnique(s, error);
    ASSERT_NE(t, nullptr) << error;
    EXPECT_EQ(t->params.Length(), s.params) << s.name;
    delete t;
  }
}

// The objects the world's passes draw one by one take their light's turn, land mood and influence
// with each draw (the draws of a pass are sent together: a plain parameter gives every one the
// last value set). What some draws never set stays plain: an instance parameter holds no value
// until one is set, and a tint or alpha of nothing draws the object black or not at all.
TEST_F(TechniqueEngine, ObjectsDrawnOneByOneTakeTheirLightMoodAndInfluenceWithEachDraw) {
  std::vector<TechniqueSource> list;
  std::string error;
  ASSERT_TRUE(databuild::ParseTechniques(shippedText(), list, error)) << error;
  int checked = 0;
  for (const TechniqueSource& s : list) {
    if (s.name != "land_object" && s.name != "abode" && s.name != "building") continue;
    ++checked;
    CQxGxShaderTechnique* t = databuild::MakeTechnique(s, error);
    ASSERT_NE(t, nullptr) << error;
    for (const char* name : {"ObjectSpaceLightDir", "LandMood", "ObjectInfluence"}) {
      const CQxGxShaderParam* p = t->GetParam(name);
      ASSERT_NE(p, nullptr) << s.name << " " << name;
      EXPECT_NE(p->paramFlags & QX_PARAM_INSTANCE, 0u) << s.name << " " << name;
    }
    for (const char* name : {"Tint", "Alpha"}) {
      const CQxGxShaderParam* p = t->GetParam(name);
      ASSERT_NE(p, nullptr) << s.name << " " << name;
      EXPECT_EQ(p->paramFlags & QX_PARAM_INSTANCE, 0u) << s.name << " " << name;
    }
    delete t;
  }
  EXPECT_EQ(checked, 3);
}

// Each settlement temple in view draws its ring over the whole land, the draws sent together: the
// ring's centre goes with each draw, or every ring lies round the last temple (and they add up
// there). The ring's time and radius are the same for all of them.
TEST_F(TechniqueEngine, EachSettlementRingKeepsItsOwnCentre) {
  std::vector<TechniqueSource> list;
  std::string error;
  ASSERT_TRUE(databuild::ParseTechniques(shippedText(), list, error)) << error;
  const auto ring = std::find_if(list.begin(), list.end(), [](const TechniqueSource& s) { return s.name == "temple_effect"; });
  ASSERT_NE(ring, list.end());
  CQxGxShaderTechnique* t = databuild::MakeTechnique(*ring, error);
  ASSERT_NE(t, nullptr) << error;
  const CQxGxShaderParam* centre = t->GetParam("TempleLocation");
  ASSERT_NE(centre, nullptr);
  EXPECT_NE(centre->paramFlags & QX_PARAM_INSTANCE, 0u);
  for (const char* name : {"TempleEffectTime", "TempleEffectRadius"}) {
    const CQxGxShaderParam* p = t->GetParam(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->paramFlags & QX_PARAM_INSTANCE, 0u) << name;
  }
  delete t;
}

}  // namespace
