// A random stream for what only looks different (sparkle timers, effect jitter while drawing). The
// simulation draws from the engine's rand alone, so a run that draws and a headless run take the
// same simulation numbers and compute the same world. Same range as rand: 0..32767.
#pragma once
#include <cstdint>

int32_t CosmeticRand();
// a + (b - a) x CosmeticRand() / 32767.
float CosmeticRandomRange(float a, float b);
