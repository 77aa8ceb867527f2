// What the input system calls on its neighbours in the game frame: the quad batch (the debug
// markers of the pointers, frame/quad_batch.h) and the landscape pick of a screen position (logged
// with every tap).
// Until each owner lands, input_neighbours_placeholder.cpp gives the owner's empty outcome and
// reports the call to the seam recorder; the owner deletes its placeholder (a duplicate symbol
// says when).
#pragma once
#include <cstdint>

#include "frame/quad_batch.h"

// The landscape point under a screen position (two 16-bit pixels): out = (x, y, z, 0). A
// fixedHeight of -1 means the land itself, any other value the plane z = fixedHeight. False when
// the ray misses.
bool ScreenToLandscapeS16(const int16_t* screen, float* out, float fixedHeight);
