// What the chunks of the world's objects (houses, followers, temples, trees, wolves, treasure,
// swamps) share: the map test every loader makes of a stored position, and the block a saver
// hands the save file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qxcrt/qxcrt.h"

// The map's cells run from 0 to 1,023: a stored x or y outside [0, 1024), or not a number, names
// no cell, and every grid a loaded object writes is indexed by it.
inline bool OnWorldMap(float x, float y) { return x >= 0.0f && x < 1024.0f && y >= 0.0f && y < 1024.0f; }

// A saver's block of n bytes from the runtime's allocator (at least one byte, so that an empty
// chunk is still a block and not a failed saver); null when memory ran out.
inline uint8_t* AllocChunkBlock(size_t n) { return static_cast<uint8_t*>(qxcrt::malloc(n ? n : 1)); }
