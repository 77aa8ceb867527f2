// The default shaders on Mesa: every feature of the key compiles and links as GLSL ES 1.00.
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gx/gx_program.h"
#include "real_gl_gx.h"

namespace {

using gxtest::g_realErrors;

// One row holds what the shader key is built from: material flags and the second texture on one
// side, render state and the vertex streams present on the other. The name becomes the test's
// suffix, so it must be unique and made of letters, digits or underscores.
struct KeyCase {
  const char* name;
  uint32_t materialFlags;
  bool texture1;
  uint32_t state;
  bool uv0, uv1, colours, normals, skinned;
};

class RealGlPrograms : public gxtest::RealGlGx<::testing::TestWithParam<KeyCase>> {
 protected:
  // A fatal failure or skip in the base SetUp returns from that function alone, so both are
  // checked here before shader set-up touches a context that may not exist.
  void SetUp() override {
    RealGlGx::SetUp();
    if (!HasFatalFailure() && !IsSkipped()) QxGxShaderSetup();
  }
};

TEST_P(RealGlPrograms, CompilesAndLinks) {
  const KeyCase& c = GetParam();
  CQxTexture texture;
  CQxMaterial material;
  material.flags = c.materialFlags;
  material.textures[0] = &texture;
  // Nothing is drawn, so both stages can share one texture that was never given an image.
  if (c.texture1) material.textures[1] = &texture;
  QxGx().numTextureUnits = 2;
  GLuint program = 0;
  QxGxProgramInfo* info = nullptr;
  // Five bools follow one another in this initialiser; swapping two would still compile and
  // silently test another key.
  ASSERT_TRUE(QxGxGetDefaultProgram(QxGxShaderKeyInput{&material, c.state, c.uv0, c.uv1, c.colours, c.normals, c.skinned},
                                    &program, &info));
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  // The streamed message is evaluated on failure alone, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(g_realErrors.empty()) << g_realErrors.front();
  EXPECT_EQ(info->attributes[0], 0) << "inVert comes first";
  // The texture lives on the stack and is not the material's, so the slots are emptied before
  // either is destroyed.
  material.textures[0] = material.textures[1] = nullptr;
}

constexpr uint32_t kUnlit = QX_MATERIAL_UNLIT;
// The shifts 19, 22 and 25 lie three bits apart, so a value above 7 would spill into the next
// field: 6u << 19 is 0x300000, bits 20 and 21, and leaves bit 22 clear.
INSTANTIATE_TEST_SUITE_P(
    Keys, RealGlPrograms,
    ::testing::Values(KeyCase{"Textured", kUnlit, false, 0, true, false, false, false, false},
                      KeyCase{"Coloured", kUnlit | 0x10000, false, 0, false, false, true, false, false},
                      KeyCase{"LitEverything", 0, false, QX_GX_LIGHTING_BITS, true, false, true, true, false},
                      KeyCase{"LitSkinned", 0, false, QX_GX_LIGHTING_BITS | 0x10000000, true, false, false, true, true},
                      KeyCase{"MajorBone", 0, false, QX_GX_LIGHT_DIFFUSE | 0x30000000, true, false, false, true, true},
                      KeyCase{"Fogged", 0, false, QX_GX_FOG | QX_GX_LIGHT_AMBIENT, true, false, false, false, false},
                      KeyCase{"TwoStagesDecal", kUnlit | (1u << 19), true, 0, true, true, false, false, false},
                      KeyCase{"TwoStagesModulate4x", kUnlit | (6u << 19), true, 0, true, true, false, false, false},
                      KeyCase{"SecondStageOnly", kUnlit | (2u << 19), true, 0, false, true, false, false, false},
                      KeyCase{"AlphaTestGreater", kUnlit | (5u << 25), false, 0, true, false, false, false, false},
                      KeyCase{"AlphaTestNever", kUnlit | (1u << 25), false, 0, true, false, false, false, false},
                      KeyCase{"PresetOne", kUnlit | (1u << 22), false, 0, true, false, true, false, false},
                      KeyCase{"PresetFour", kUnlit | (4u << 22), false, 0, true, false, false, false, false},
                      KeyCase{"TextureWithoutUVs", kUnlit, false, 0, false, false, false, false, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

}  // namespace
