// Whole-population operations of the follower agents: the first followers of a level appear
// around the level's spawn cells whenever the local player has none (and the world is not a versus
// one); the match checks count the local player's and the other players' followers, those walking
// about and those held inside abodes; and at shut-down every agent is released.
//
// The spawn cells are the level's start lists in G (one list a side, x in bits 0..9 and y from
// bit 10); the level set-up fills them and CountSpawnGroups tells G how many there are.
//
// Application thread only.
#pragma once
#include <cstdint>

extern float InitialFollowers;  // followers spawned per group (registered by the level start)
extern float InitialLife;       // life of a spawned follower (registered by the level start)

constexpr float SPAWN_HEADING = 0.5f;  // radians: the spawned all face one way

// Spawns InitialFollowers followers on each group's cells when the own population count is 0,
// the world's value set is 0 and the first group has cells; a follower the pool cannot hold is
// skipped.
void SpawnInitialFollowers();
// Adds every live agent that is not dead, building an abode or inside a building to the own count
// (G->populationCount) when it is the local player's, else to the other count. The caller clears
// the counts first.
void CountWalkingFollowers();
// Adds every abode's residents and invaders: an own abode's residents to the own count and its
// invaders to the other count, a rival abode's the other way about.
void CountAbodeFollowers();
// Releases every live agent in pool order; the pool itself is reset by the world reset.
void ReleaseAllFollowers();
// The number of spawn groups: the start lists up to the last one that holds a cell. The level set-up
// calls it once the lists are filled.
void CountSpawnGroups();
