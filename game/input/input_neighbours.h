// What the input system calls on its neighbours in the game frame: the quad batch (the debug
// markers of the pointers, frame/quad_batch.h) and the landscape pick of a screen position (logged
// with every tap, frame/picking.h).
#pragma once
#include <cstdint>

#include "frame/picking.h"
#include "frame/quad_batch.h"
