// The shared current binding (a technique is switched only when the binding changes, or when
// something else put another technique on the working material) and the applying of a binding's
// parameters from instance slots, with their time codes and the refusal of a 17th parameter.
#include "render/shader_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/day_night.h"
#include "frame/game_clock.h"
#include "frame/game_log.h"
#include "frame/resource_tables.h"
#include "frame/quad_batch.h"
#include "graphics/material.h"
#include "support/test_technique.h"
#include "support/vfx_world.h"

namespace {

using testsupport::TestTechnique;

class ShaderBinding : public testsupport::VfxWorld {
 protected:
  static VfxShaderBinding bindingOf(TestTechnique& t) {
    VfxShaderBinding b{};
    b.technique = t.ref();
    return b;
  }
  static CQxGxShaderTechnique* materialTechnique() { return RenderStateMaterial()->shader; }
};

TEST_F(ShaderBinding, TheTechniqueIsSwitchedOnlyWhenTheBindingChanges) {
  TestTechnique a, b;
  VfxShaderBinding first = bindingOf(a), second = bindingOf(b);
  MakeShaderBindingCurrent(&first);
  EXPECT_EQ(materialTechnique(), a.technique());
  EXPECT_EQ(GetCurrentShaderBinding(), &first);

  // Setting a technique empties the stages; the same binding again must keep what was set since.
  // (The texture is never drawn, only compared.)
  auto* texture = reinterpret_cast<CQxTexture*>(uintptr_t{0x1230});
  SetTexture(texture, 2);
  MakeShaderBindingCurrent(&first);
  EXPECT_EQ(RenderStateMaterial()->textures[2], texture);

  MakeShaderBindingCurrent(&second);
  EXPECT_EQ(materialTechnique(), b.technique());
  MakeShaderBindingCurrent(nullptr);
  EXPECT_EQ(materialTechnique(), nullptr);
  EXPECT_EQ(GetCurrentShaderBinding(), nullptr);
}

TEST_F(ShaderBinding, ATechniqueSetBehindTheBindingsBackIsReplacedOnTheNextUse) {
  TestTechnique a, other;
  VfxShaderBinding first = bindingOf(a);
  MakeShaderBindingCurrent(&first);
  SetShaderTechnique(other.technique());  // a terrain pass, say
  MakeShaderBindingCurrent(&first);
  EXPECT_EQ(materialTechnique(), a.technique());

  // After a forget the binding is applied whatever the material holds.
  ForgetCurrentShaderBinding();
  EXPECT_EQ(GetCurrentShaderBinding(), nullptr);
  MakeShaderBindingCurrent(&first);
  EXPECT_EQ(materialTechnique(), a.technique());
}

TEST_F(ShaderBinding, BoundParametersAreSetFromTheirSlotsWithTimeCodesResolved) {
  TestTechnique t;
  VfxShaderBinding binding = bindingOf(t);
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_TIME), 1));
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_TINT), 4));
  ASSERT_TRUE(AddShaderBindingParam(&binding, "NoSuchParameter", 1));
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_ALPHA), 1));
  ASSERT_EQ(binding.paramCount, 4);
  EXPECT_EQ(binding.params[2].param, nullptr);

  world().advance(2500);
  const float slots[16] = {EFFECT_VARIABLE_GAME_TIME, 0, 0, 0,  // the game clock
                           0.25f, 0.5f, 0.75f, 1.0f,            // a colour as it stands
                           9, 9, 9, 9,                          // no parameter: nothing set
                           7e23f, 0, 0, 0};                     // an unknown code reads 0
  ApplyVfxShaderBinding(&binding, slots, 4);
  EXPECT_EQ(materialTechnique(), t.technique());
  EXPECT_NEAR(t.first(SHADER_PARAM_TIME), GetGameTime(), 1e-4);
  EXPECT_GT(t.first(SHADER_PARAM_TIME), 2.0f);
  EXPECT_EQ(t.value(SHADER_PARAM_TINT), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(t.first(SHADER_PARAM_ALPHA), 0.0f);

  // A code in a wider parameter is not a code: the vector is copied as it stands.
  binding.params[1].components = 4;
  const float wide[16] = {0, 0, 0, 0, EFFECT_VARIABLE_GAME_TIME, 1, 2, 3};
  t.forget();
  ApplyVfxShaderBinding(&binding, wide, 4);
  EXPECT_EQ(t.value(SHADER_PARAM_TINT)[0], EFFECT_VARIABLE_GAME_TIME);

  for (int i = 0; i < binding.paramCount; ++i) qxcrt::free(binding.params[i].name);
}

// A binding is shared by every script that names its shader: a script read later can add a
// parameter that an earlier script's blocks hold no slot for. Only the caller's slots are read.
TEST_F(ShaderBinding, AParameterAddedAfterTheSlotsWereSizedIsLeftAsItStands) {
  TestTechnique t;
  VfxShaderBinding binding = bindingOf(t);
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_TINT), 4));
  ASSERT_TRUE(AddShaderBindingParam(&binding, GetShaderParamName(SHADER_PARAM_ALPHA), 1));
  // Exactly one slot, on the heap, so that a read of a second one is caught.
  const std::vector<float> slots{0.25f, 0.5f, 0.75f, 1.0f};
  ApplyVfxShaderBinding(&binding, slots.data(), 1);
  EXPECT_EQ(t.value(SHADER_PARAM_TINT), slots);
  EXPECT_FALSE(t.wasSet(SHADER_PARAM_ALPHA));

  // No slots at all: the binding is made current and nothing is set.
  t.forget();
  ApplyVfxShaderBinding(&binding, slots.data(), 0);
  EXPECT_EQ(materialTechnique(), t.technique());
  EXPECT_FALSE(t.wasSet(SHADER_PARAM_TINT));
  for (int i = 0; i < binding.paramCount; ++i) qxcrt::free(binding.params[i].name);
}

TEST_F(ShaderBinding, ASeventeenthParameterIsRefusedAndTheSixteenKept) {
  TestTechnique t;
  VfxShaderBinding binding = bindingOf(t);
  for (int i = 0; i < VFX_BINDING_PARAMS; ++i)
    ASSERT_TRUE(AddShaderBindingParam(&binding, ("p" + std::to_string(i)).c_str(), 1));
  EXPECT_FALSE(AddShaderBindingParam(&binding, "extra", 1));
  EXPECT_EQ(binding.paramCount, VFX_BINDING_PARAMS);
  EXPECT_EQ(logCount("Shader binding parameters full"), 1);
  // A known name is re-pointed, not added, also when the binding is full.
  EXPECT_TRUE(AddShaderBindingParam(&binding, "p3", 9));
  EXPECT_EQ(binding.params[3].components, 4);
  EXPECT_FALSE(AddShaderBindingParam(&binding, "", 1));
  for (int i = 0; i < binding.paramCount; ++i) qxcrt::free(binding.params[i].name);
}

TEST_F(ShaderBinding, TableBindingsExistOnlyForTheThirtyTwoTechniques) {
  EXPECT_EQ(GetShaderTechniqueBinding(-1), nullptr);
  EXPECT_EQ(GetShaderTechniqueBinding(VFX_BINDING_TECHNIQUES), nullptr);
  VfxShaderBinding* b = GetShaderTechniqueBinding(3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetShaderTechniqueBinding(3), b);  // one record a technique
  EXPECT_EQ(b->technique, nullptr);           // no tables loaded in this world
  EXPECT_EQ(FindShaderTechniqueIndex(0x12345678u), -1);
}

}  // namespace
