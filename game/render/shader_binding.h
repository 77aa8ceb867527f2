// Shader bindings: a technique of the game's shader table with up to 16 named parameters that
// effect scripts feed from per-instance slots of four floats, and the one current binding that
// every world drawing pass (effects, followers, buildings) shares.
//
// Drawing code makes a binding current before it draws; the technique is switched only when the
// binding changes, because switching a technique also empties the texture stages. Code that puts a
// technique on the working material by other means (the terrain passes, the quad batch) is caught
// too: a binding whose technique is no longer the material's is applied again.
//
// The shader table's 32 techniques each own one binding record, made on first request and kept
// until the game's reset; scripts add parameters to them (AddShaderBindingParam) and the
// development link may register bindings of techniques no table names.
//
// Application thread only.
#pragma once
#include <cstdint>

class CQxGxShaderParam;
struct ShaderTechniqueRef;

constexpr int VFX_BINDING_PARAMS = 16;
constexpr int VFX_BINDING_TECHNIQUES = 32;  // the shader table's techniques
// A parameter slot's first float may hold a code instead of a value: the codes of
// GetEffectVariable (frame/day_night.h: game clock, day fraction, a random number), resolved when
// the slot is read, and 1e22, resolved when the slot is written (a random number kept for the
// instance).
constexpr float VFX_CODE_RANDOM_PER_INSTANCE = 1e22f;

struct VfxBoundParam {
  CQxGxShaderParam* param;  // the technique's parameter of that name, null when it has none
  char* name;               // owned copy
  uint32_t nameHash;        // QxStringHash of the name
  int32_t components;       // 1 to 4
};

struct VfxShaderBinding {
  ShaderTechniqueRef* technique;  // null: drawing without a technique
  int32_t paramCount;
  VfxBoundParam params[VFX_BINDING_PARAMS];
};

// The binding of the shader table's technique (0 to 31), made on first request; null for another
// index. Its technique is looked up again while it is still missing (its group may load later).
VfxShaderBinding* GetShaderTechniqueBinding(int32_t enumId);
// The table index of the technique name hash, or -1.
int32_t FindShaderTechniqueIndex(uint32_t nameHash);

// Adds the parameter to the binding, or re-points the entry with the same name hash at the
// technique's parameter of that name. Components are held to 1..4. False (with one log line) when
// the binding already holds 16 parameters or the name is empty.
bool AddShaderBindingParam(VfxShaderBinding* binding, const char* name, int32_t components);
// Looks every bound parameter up again in the binding's technique (after the technique changed).
void RefreshShaderBindingParams(VfxShaderBinding* binding);
// The index of the bound parameter with the name hash, or -1.
int32_t FindShaderBindingParam(const VfxShaderBinding* binding, uint32_t nameHash);

// Makes the binding current: its technique is set (none for a null binding or a binding without
// one) when the binding differs from the current one or its technique is no longer the working
// material's.
void MakeShaderBindingCurrent(const VfxShaderBinding* binding);
const VfxShaderBinding* GetCurrentShaderBinding();
// The next MakeShaderBindingCurrent sets its technique whatever was current.
void ForgetCurrentShaderBinding();

// Makes the binding current and sets each bound parameter i that the technique has from slot i
// (four floats a slot; null slots set nothing). A one-component parameter whose slot holds a code
// of 1e23 or more receives what the code stands for. Only the first slotCount parameters are set:
// a binding is shared by every script that names its shader, and a script read later may have
// added parameters that the caller's slots, sized when its own script was read, do not hold.
void ApplyVfxShaderBinding(const VfxShaderBinding* binding, const float* slots, int32_t slotCount);
