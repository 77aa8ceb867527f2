/*
 * Holds the gem slots in one static record; the reset zeroes it, and a zero state is
 * WORLD_GEM_EMPTY.
 */
#include "population/world_gems.h"

#include "frame/game_reset.h"

namespace {

struct WorldGemsState {
  WorldGem slots[WORLD_GEM_SLOTS];
};
WorldGemsState g_worldGems;

void resetWorldGems() { g_worldGems = WorldGemsState{}; }
GAME_RESET_HOOK(WorldGems, resetWorldGems);

}  // namespace

WorldGem* GetWorldGems() { return g_worldGems.slots; }
