// What the terrain passes use of the landscape's drawing, which is not built yet: the live
// landscape chunks drawn with the current technique, one pass of five (0 opaque, 1 the additive
// sea, 2 the second layer, 3 the temple rings and the boundary overlay, 4 the final layer). Its
// null form (landscape_draw_null.cpp) draws nothing; the landscape drawing replaces it.
#pragma once
#include <cstdint>

constexpr int32_t LANDSCAPE_PASS_OPAQUE = 0;
constexpr int32_t LANDSCAPE_PASS_SEA = 1;
constexpr int32_t LANDSCAPE_PASS_SECOND_LAYER = 2;
constexpr int32_t LANDSCAPE_PASS_TEMPLE = 3;
constexpr int32_t LANDSCAPE_PASS_FINAL = 4;

void DrawLandscape(int32_t pass);
