#include "terrain/sculpt_cost.h"

#include <algorithm>
#include <cmath>

#include "terrain/land_adjust.h"

namespace {

constexpr float kWaterLevel = 19.0f;
constexpr float kAboveWaterSpan = 44.0f;  // water level to the highest mountain
constexpr float kMultiStepBonus = 0.0625f;

struct Prices {
  float water, floor, mountain;
};

Prices prices(int32_t smart) {
  if (smart)
    return {Belief_required_per_SMART_sculpt_at_water_level, Belief_required_per_SMART_sculpt_at_ocean_floor,
            Belief_required_per_SMART_sculpt_at_highest_mountain};
  return {Belief_required_per_sculpt_at_water_level, Belief_required_per_sculpt_at_ocean_floor,
          Belief_required_per_sculpt_at_highest_mountain};
}

// The price of a step at height h above (or at) the water level, and below it.
float priceAbove(const Prices& p, float h) { return p.water + (h - kWaterLevel) / kAboveWaterSpan * (p.mountain - p.water); }
float priceBelow(const Prices& p, float h) { return p.water + (kWaterLevel - h) / kWaterLevel * (p.floor - p.water); }

// Where the linear price would reach 0, relative to the water level: the integral of a line is its
// value times half the distance to that zero. A flat price (equal at both ends) never reaches 0 and
// would make the integral infinity minus infinity, so it is summed plainly instead.
float zeroAt(float water, float other, float span) { return water != other ? span * water / (water - other) : 0.0f; }

}  // namespace

float SculptBeliefCost(float a, float b, int32_t smart) {
  if (BELIEF_FREE_SCULPTING != 0.0f) return 0.0f;
  const Prices p = prices(smart);
  const float hi = std::max(a, b), lo = std::min(a, b);

  float above = 0.0f;
  if (hi >= kWaterLevel) {
    const float x = hi - kWaterLevel, l = std::max(lo - kWaterLevel, 0.0f);
    if (p.water == p.mountain) {
      above = p.water * (x - l);
    } else {
      const float k = zeroAt(p.water, p.mountain, kAboveWaterSpan);
      above = (priceAbove(p, hi) - priceAbove(p, hi - 1.0f)) * 0.5f + priceAbove(p, hi) * 0.5f * (x - k) -
              priceAbove(p, kWaterLevel + l) * 0.5f * (l - k);
    }
  }
  float below = 0.0f;
  if (lo < kWaterLevel) {
    const float d = kWaterLevel - lo, h = std::max(kWaterLevel - hi, 0.0f);
    if (p.water == p.floor) {
      below = p.water * (d - h);
    } else {
      const float j = zeroAt(p.water, p.floor, kWaterLevel);
      below = (priceBelow(p, lo) - priceBelow(p, lo + 1.0f)) * 0.5f + priceBelow(p, lo) * 0.5f * (d - j) -
              priceBelow(p, kWaterLevel - h) * 0.5f * (h - j);
    }
  }
  const float steps = std::floor(std::fabs(a - b));
  const float sum = above + below;
  return steps >= 2.0f ? sum * (1.0f + 2.0f * steps * kMultiStepBonus) : sum;
}
