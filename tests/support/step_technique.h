// A stand-in for the quad batch's stepped technique, so a test sees the coverage ramp a..b that a
// batch is drawn with: the technique is made current and its "stepValues" parameter (a vec2 of
// the engine's own class) is set to (1 / (b - a), -a / (b - a)). The technique has no program, so
// nothing is uploaded; the parameter keeps the values.
#pragma once
#include <utility>

#include "frame/terrain_techniques.h"
#include "frame/resource_tables.h"
#include "gx/gx_shader.h"

namespace testsupport {

class StepTechnique {
 public:
  StepTechnique() {
    parameter_.name = nullptr;
    parameter_.type = 5;  // vec2
    parameter_.count = 1;
    parameter_.values = values_;
    parameter_.uniform = nullptr;
    parameter_.paramFlags = 0;
    ref_.technique = &technique_;
    ref_.params[9] = &parameter_;
    gTerrainTechniques.quadStep = &ref_;
  }
  ~StepTechnique() { gTerrainTechniques.quadStep = nullptr; }
  StepTechnique(const StepTechnique&) = delete;
  StepTechnique& operator=(const StepTechnique&) = delete;

  // Whether the parameter was set since the last Forget.
  bool WasSet() const { return parameter_.paramFlags & QX_PARAM_CHANGED; }
  void Forget() { parameter_.paramFlags &= ~QX_PARAM_CHANGED; }
  // The ramp (a, b) the parameter holds; (-1, -1) when it was not set.
  std::pair<double, double> Ramp() const {
    if (!WasSet() || values_[0] == 0) return {-1, -1};
    const double a = -static_cast<double>(values_[1]) / values_[0];
    return {a, a + 1 / static_cast<double>(values_[0])};
  }

 private:
  CQxGxShaderTechnique technique_;
  ShaderTechniqueRef ref_{};
  CQxGxShaderParam parameter_{};
  float values_[2] = {};
};

}  // namespace testsupport
