// Mined gems: a gem a mining follower strikes pops out of the ground in front of it, grows to full
// size, then lies spinning until the player clicks it (the world click handling sets it to
// collected); a collected gem flies up, tumbles and shrinks away, and its slot is free again.
//
// The slots are the world gem table (population/world_gems.h), which the save keeps and a level
// start clears. UpdateMinedGems runs once a frame inside the followers' drawing pass: every slot's
// state change is worked out whether or not anything is drawn, so a headless game keeps its gems
// the same way; only the model draws are skipped.
//
// Application thread only.
#pragma once
#include <cstdint>

#include "frame/world_tunables.h"
#include "population/follower_neighbours.h"
#include "population/world_gems.h"

struct VfxShaderBinding;

// Its tunables (GEM_TIME_TO_APPEAR and the others) are registered with the world's:
// frame/world_tunables.h.

constexpr float MINED_GEM_SPACING_SQUARED = 0.25f;  // no two gems within 0.5 of each other
constexpr float MINED_GEM_SINK = 0.5f;              // an appearing gem starts this far underground
constexpr float MINED_GEM_LIFT = 0.5f;              // a lying gem floats this far above the land
constexpr float MINED_GEM_RISE_PER_FRAME = 0.05f;   // an appearing gem's climb out of the ground

// Places a gem at (x, y), appearing out of the ground below the land there; false when another
// gem lies within 0.5 of the point or all 30 slots are taken. z is not used: the gem sits on the
// land, not at the miner's height.
// SpawnMinedGem: declared once, in population/follower_neighbours.h, for its callers in
// game/population.

// One frame of every slot: appearing gems rise and grow and then lie, lying gems spin, collected
// gems fly off and are freed. With a graphics module the gems are drawn with the binding's
// technique (the followers' land technique).
void UpdateMinedGems(float dt, const VfxShaderBinding* binding);

// The number of slots in use.
int32_t CountMinedGems();
