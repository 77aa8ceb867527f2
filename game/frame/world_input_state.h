// What the land's sculpting control and the landscape mesher read of the world input
// (input/world_input.h): the panning tunables, the land under this frame's drag and whether the last
// double tap became a smart sculpt.
//
// Code in input/world_input.cpp. Application thread only.
#pragma once
#include <cstdint>

// Tunables the sculpting control reads.
extern float SINGLE_POINTER_PANNING;
extern float SWIPE_TO_PAN;

// The land under this frame's drag, (-1, -1, -1, 0) when no drag is tracked (4 floats).
const float* GetDragWorldPoint();
// The last mouse double tap became a smart sculpt (read by the landscape mesher).
bool IsSmartSculpting();
