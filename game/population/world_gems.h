// The gems lying in the world: 30 slots a follower's find takes the first free one of. The table is
// saved as it stands in memory ("WorldGemsv1"), so its record keeps the saved 20-byte layout.
// Application thread only.
#pragma once
#include <cstdint>

constexpr int WORLD_GEM_SLOTS = 30;
constexpr uint8_t WORLD_GEM_EMPTY = 0;
constexpr uint8_t WORLD_GEM_PLACED = 3;

struct WorldGem {
  float x, y, z;
  uint32_t timer;
  uint8_t state;  // WORLD_GEM_EMPTY or WORLD_GEM_PLACED
  uint8_t spare[3];
};
static_assert(sizeof(WorldGem) == 20);

// The table's first slot; WORLD_GEM_SLOTS of them, all empty at start and after the game's reset.
WorldGem* GetWorldGems();
