// Float maths: the platform's double functions applied to the float arguments, narrowed. roundf
// rounds halves up (toward positive infinity), which the game's formulas were tuned against.
#include <cmath>

#include "qxcrt/qxcrt.h"

namespace qxcrt {

float sinf(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cosf(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float tanf(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float asinf(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float acosf(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float atanf(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
float atan2f(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
float ceilf(float x) { return static_cast<float>(std::ceil(static_cast<double>(x))); }
float fmodf(float x, float y) {
  return static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y)));
}
float logf(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
float log10f(float x) { return static_cast<float>(std::log10(static_cast<double>(x))); }
float powf(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
float roundf(float x) { return static_cast<float>(std::floor(static_cast<double>(x) + 0.5)); }

}  // namespace qxcrt
