// A shader technique of the engine's own class whose parameters are every name the game
// registers (or all but some), each of the size the game's setters hand it: 2 floats for
// "stepValues", 4 for directions, colours, locations and the fog pair, 1 for the rest. It has no
// program, so nothing is uploaded; each parameter keeps the values set last and a changed mark,
// which a test reads. Its ref (ShaderTechniqueRef) has the parameters looked up by name, as the
// resource tables make them.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "frame/day_night.h"
#include "app/game_main.h"
#include "frame/resource_tables.h"
#include "gx/gx_shader.h"
#include "qxcrt/qxcrt.h"

namespace testsupport {

class TestTechnique {
 public:
  explicit TestTechnique(std::initializer_list<int> omitted = {}) {
    RegisterShaderParamNames();
    for (int i = 0; i < SHADER_PARAM_NAMES; ++i) {
      if (std::find(omitted.begin(), omitted.end(), i) != omitted.end()) continue;
      CQxGxShaderParam p{};
      p.name = qxcrt::strdup(GetShaderParamName(i));
      p.type = typeOf(i);
      p.count = 1;
      p.values = qxcrt::calloc(4, sizeof(float));
      technique_.params.InsertAt(p, technique_.params.Length());
    }
    ref_.technique = &technique_;
    for (int i = 0; i < SHADER_PARAM_NAMES; ++i) ref_.params[i] = technique_.GetParam(GetShaderParamName(i));
  }
  TestTechnique(const TestTechnique&) = delete;
  TestTechnique& operator=(const TestTechnique&) = delete;

  ShaderTechniqueRef* ref() { return &ref_; }
  CQxGxShaderTechnique* technique() { return &technique_; }

  // Whether the parameter was set since the last forget().
  bool wasSet(int index) const {
    const CQxGxShaderParam* p = ref_.params[index];
    return p && (p->paramFlags & QX_PARAM_CHANGED);
  }
  // The parameter's values (as many as its type holds); empty when it was not set.
  std::vector<float> value(int index) const {
    if (!wasSet(index)) return {};
    const CQxGxShaderParam* p = ref_.params[index];
    const auto* v = static_cast<const float*>(p->values);
    return std::vector<float>(v, v + p->Components());
  }
  float first(int index) const {
    if (!wasSet(index)) return -1e30f;
    const CQxGxShaderParam* p = ref_.params[index];
    return p->Components() > 0 ? static_cast<const float*>(p->values)[0] : -1e30f;
  }
  void forget() {
    for (int i = 0; i < technique_.params.Length(); ++i) technique_.params[i].paramFlags &= ~QX_PARAM_CHANGED;
  }

 private:
  static uint32_t typeOf(int index) {
    switch (index) {
      case SHADER_PARAM_STEP_VALUES: return 5;  // vec2
      case SHADER_PARAM_OBJECT_LIGHT_DIR:
      case SHADER_PARAM_LIGHT_COLOUR:
      case SHADER_PARAM_AMBIENT_COLOUR:
      case SHADER_PARAM_OUTLYING_COLOUR:
      case SHADER_PARAM_TEMPLE_LOCATION:
      case SHADER_PARAM_ADDITIONAL_DIRECTION:
      case SHADER_PARAM_TINT:
      case SHADER_PARAM_TINT2:
      case SHADER_PARAM_FOG_INFO:
      case SHADER_PARAM_FOG_INFO2: return QX_SHADER_VEC4;
      default: return QX_SHADER_FLOAT;
    }
  }

  CQxGxShaderTechnique technique_;
  ShaderTechniqueRef ref_{};
};

}  // namespace testsupport
