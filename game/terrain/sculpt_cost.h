// The belief a sculpt costs: the price of moving one column from one height to another, from the
// per-step prices at the ocean floor (height 0), the water level (19) and the highest mountain
// (63), one set of prices for drag sculpts and one for smart (double-click) sculpts. The prices are
// tunables registered with the land's vertex adjustment (terrain/land_adjust.h); while
// BELIEF_FREE_SCULPTING is set every move is free.
//
// Application thread only.
#pragma once
#include <cstdint>

// The cost of moving a column between heights a and b (terrain steps, either order); smart 1 takes
// the smart sculpt's prices. A move of s >= 2 whole steps costs 1 + s / 8 times the summed price.
float SculptBeliefCost(float a, float b, int32_t smart);
