/*
 * Turns named shader parameters into pointers once, so that drawing can copy an instance's floats
 * into them without any name lookup. Setting up goes through GetShaderTechniqueBinding and then
 * AddShaderBindingParam; drawing goes through ApplyVfxShaderBinding, which first has
 * MakeShaderBindingCurrent set the technique and then writes the values. The records and the
 * current binding share one state, which the game reset frees and clears, so a binding pointer
 * from the table must not be kept across a reset.
 */
#include "render/shader_binding.h"

#include <cstring>

#include "frame/day_night.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/resource_classes.h"
#include "frame/resource_tables.h"
#include "graphics/material.h"
#include "gx/gx_shader.h"
#include "qxcrt/qxcrt.h"
#include "util/hash.h"

namespace {

struct ShaderBindingState {
  VfxShaderBinding* tables[VFX_BINDING_TECHNIQUES];
  const VfxShaderBinding* current;
  // Null is a legal current binding (draw without a technique), so a null pointer alone cannot say
  // that nothing is known.
  bool currentKnown;  // false until something is made current, and after a forget
};
constinit ShaderBindingState g_bindings{};

void freeBinding(VfxShaderBinding* binding) {
  if (!binding) return;
  // The names are copies owned by the record and go before it; entries from paramCount on were
  // never filled.
  for (int32_t i = 0; i < binding->paramCount; ++i) qxcrt::free(binding->params[i].name);
  qxcrt::free(binding);
}

void resetBindings() {
  for (VfxShaderBinding*& binding : g_bindings.tables) freeBinding(binding);
  // Clearing the whole state also drops the current pointer, which could otherwise name a record
  // just freed.
  g_bindings = ShaderBindingState{};
}
GAME_RESET_HOOK(ShaderBindings, resetBindings);

CQxGxShaderTechnique* techniqueOf(const VfxShaderBinding* binding) {
  if (!binding || !binding->technique || !binding->technique->technique) return nullptr;
  return gResourceClassLink->technique(binding->technique->technique);
}

CQxGxShaderParam* lookUp(const VfxShaderBinding* binding, const char* name) {
  if (!binding->technique || !binding->technique->technique || !name) return nullptr;
  return gResourceClassLink->techniqueParam(binding->technique->technique, name);
}

int32_t heldComponents(int32_t components) { return components < 1 ? 1 : (components > 4 ? 4 : components); }

}  // namespace

VfxShaderBinding* GetShaderTechniqueBinding(int32_t enumId) {
  if (enumId < 0 || enumId >= VFX_BINDING_TECHNIQUES) return nullptr;
  VfxShaderBinding*& binding = g_bindings.tables[enumId];
  if (!binding) {
    binding = static_cast<VfxShaderBinding*>(qxcrt::calloc(1, sizeof(VfxShaderBinding)));
    if (!binding) return nullptr;
  }
  if (!binding->technique) {
    binding->technique = GetShaderTechnique(enumId, nullptr);
    // Parameters added while the technique was missing hold null pointers; this fills them in once
    // it is found.
    if (binding->technique) RefreshShaderBindingParams(binding);
  }
  return binding;
}

int32_t FindShaderTechniqueIndex(uint32_t nameHash) {
  const ResourceKindTable* table = GetResourceKindTable(RESOURCE_SHADER);
  if (!table || !table->nameHashes) return -1;
  const int32_t n = table->enumCount < VFX_BINDING_TECHNIQUES ? table->enumCount : VFX_BINDING_TECHNIQUES;
  for (int32_t i = 0; i < n; ++i)
    if (table->nameHashes[i] == nameHash) return i;
  return -1;
}

bool AddShaderBindingParam(VfxShaderBinding* binding, const char* name, int32_t components) {
  if (!binding || !name || !*name) return false;
  const uint32_t hash = QxStringHash(name);
  const int32_t existing = FindShaderBindingParam(binding, hash);
  if (existing >= 0) {
    VfxBoundParam& p = binding->params[existing];
    // The stored copy is looked up again, so a repeated add keeps the index and the owned name and
    // allocates nothing.
    p.param = lookUp(binding, p.name);
    p.components = heldComponents(components);
    return true;
  }
  if (binding->paramCount >= VFX_BINDING_PARAMS) {
    LogPrint(LOG_SEQUENCER, "Shader binding parameters full (%d): %s dropped", VFX_BINDING_PARAMS, name);
    return false;
  }
  // Copied before paramCount grows, so a failed allocation leaves the binding unchanged.
  char* copy = qxcrt::strdup(name);
  if (!copy) return false;
  VfxBoundParam& p = binding->params[binding->paramCount++];
  p.name = copy;
  p.nameHash = hash;
  p.components = heldComponents(components);
  p.param = lookUp(binding, copy);
  return true;
}

void RefreshShaderBindingParams(VfxShaderBinding* binding) {
  if (!binding) return;
  for (int32_t i = 0; i < binding->paramCount; ++i) binding->params[i].param = lookUp(binding, binding->params[i].name);
}

int32_t FindShaderBindingParam(const VfxShaderBinding* binding, uint32_t nameHash) {
  if (!binding) return -1;
  for (int32_t i = 0; i < binding->paramCount; ++i)
    if (binding->params[i].nameHash == nameHash) return i;
  return -1;
}

void MakeShaderBindingCurrent(const VfxShaderBinding* binding) {
  CQxGxShaderTechnique* technique = techniqueOf(binding);
  const CQxMaterial* material = RenderStateMaterial();
  // Compares with what the material really holds, which catches a technique set elsewhere while
  // this binding stayed current. Without a working material only the binding comparison decides.
  const bool stale = material && material->shader != technique;
  if (!g_bindings.currentKnown || binding != g_bindings.current || stale) SetShaderTechnique(technique);
  g_bindings.current = binding;
  g_bindings.currentKnown = true;
}

const VfxShaderBinding* GetCurrentShaderBinding() { return g_bindings.current; }

void ForgetCurrentShaderBinding() {
  g_bindings.current = nullptr;
  g_bindings.currentKnown = false;
}

void ApplyVfxShaderBinding(const VfxShaderBinding* binding, const float* slots, int32_t slotCount) {
  MakeShaderBindingCurrent(binding);
  if (!binding || !slots) return;
  // With 5 bound parameters and a slotCount of 3, parameters 0 to 2 are set and 3 and 4 keep their
  // values; a count of 0 sets none.
  const int32_t count = slotCount < binding->paramCount ? slotCount : binding->paramCount;
  for (int32_t i = 0; i < count; ++i) {
    const VfxBoundParam& bound = binding->params[i];
    CQxGxShaderParam* param = bound.param;
    // A parameter wider than a slot (a matrix) would read past the instance's four floats.
    if (!param || param->Components() <= 0 || param->Components() > 4) continue;
    float value[4];
    // Works on a copy, so a code stays in the instance's slot and is resolved afresh at each
    // apply.
    std::memcpy(value, slots + 4 * i, sizeof value);
    if (bound.components == 1 && value[0] >= EFFECT_VARIABLE_GAME_TIME) value[0] = GetEffectVariable(value[0]);
    param->Set(0, value);
  }
}
