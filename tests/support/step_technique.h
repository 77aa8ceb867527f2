// A stand-in for the quad batch's stepped technique, so a test sees the coverage ramp a..b that a
// batch is drawn with: the technique is made current and its "stepValues" parameter is set to
// (1 / (b - a), -a / (b - a)), which the seam recorder notes as ShaderParamSet (2, both values).
// The technique is an empty one of the engine's class; nothing reads the parameter.
#pragma once
#include <utility>
#include <vector>

#include "frame/game_loop_services.h"
#include "frame/resource_tables.h"
#include "gx/gx_shader.h"

namespace testsupport {

class StepTechnique {
 public:
  StepTechnique() {
    ref_.technique = &technique_;
    ref_.params[9] = reinterpret_cast<CQxGxShaderParam*>(&parameter_);
    gTerrainTechniques.quadStep = &ref_;
  }
  ~StepTechnique() { gTerrainTechniques.quadStep = nullptr; }
  StepTechnique(const StepTechnique&) = delete;
  StepTechnique& operator=(const StepTechnique&) = delete;

  // The ramp (a, b) from the noted parameter values (count, 1 / (b - a), -a / (b - a)).
  static std::pair<double, double> Ramp(const std::vector<double>& noted) {
    if (noted.size() != 3 || noted[1] == 0) return {-1, -1};
    const double a = -noted[2] / noted[1];
    return {a, a + 1 / noted[1]};
  }

 private:
  CQxGxShaderTechnique technique_;
  ShaderTechniqueRef ref_{};
  long parameter_ = 0;
};

}  // namespace testsupport
