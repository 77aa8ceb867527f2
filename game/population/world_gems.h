// The gems lying in the world: 30 slots a follower's find takes the first free one of. The table is
// saved as it stands in memory ("WorldGemsv1"), so its record keeps the saved 20-byte layout: the
// timer's four bytes are the float's own. Its life (appearing, lying, collected, freed) is
// population/mined_gems.h's. Application thread only.
#pragma once
#include <cstdint>

constexpr int WORLD_GEM_SLOTS = 30;
constexpr uint8_t WORLD_GEM_EMPTY = 0;
constexpr uint8_t WORLD_GEM_LYING = 1;      // spinning until the player clicks it
constexpr uint8_t WORLD_GEM_COLLECTED = 2;  // flying off after the click
constexpr uint8_t WORLD_GEM_PLACED = 3;     // appearing out of the ground

struct WorldGem {
  float x, y, z;
  float timer;  // seconds; its meaning depends on the state
  uint8_t state;  // one of the WORLD_GEM_ states
  uint8_t spare[3];
};
static_assert(sizeof(WorldGem) == 20);

// The table's first slot; WORLD_GEM_SLOTS of them, all empty at start and after the game's reset.
WorldGem* GetWorldGems();
