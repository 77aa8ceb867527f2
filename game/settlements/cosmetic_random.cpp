#include "settlements/cosmetic_random.h"

#include "frame/game_reset.h"

namespace {
constexpr uint32_t kDefaultSeed = 0x2545F491u;
struct CosmeticRandomState {
  uint32_t state = kDefaultSeed;
};
CosmeticRandomState g_cosmetic{};
void resetCosmetic() { g_cosmetic = CosmeticRandomState{}; }
GAME_RESET_HOOK(CosmeticRandom, resetCosmetic);
}  // namespace

int32_t CosmeticRand() {
  // A 32-bit linear congruential step; the high bits are the better ones.
  g_cosmetic.state = g_cosmetic.state * 1664525u + 1013904223u;
  return static_cast<int32_t>((g_cosmetic.state >> 16) & 0x7FFFu);
}

float CosmeticRandomRange(float a, float b) { return a + (b - a) * static_cast<float>(CosmeticRand()) / 32767.0f; }
