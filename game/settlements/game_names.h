// The temple kinds by name: a temple kind is written to the save file and read from the level's
// tables as the engine's name hash of its name ("story", "vsFriend", ... "shrineLandExp"; letter
// case does not count), while the game works with its number 0..15. The hashes are the one table
// the world's tunables keep (TEMPLE_KIND_HASHES, worked out by the compiler).
#pragma once
#include <cstdint>

#include "frame/world_tunables.h"

constexpr int32_t GAME_NAME_KINDS = TEMPLE_KIND_COUNT;
// The kind of a hash that names no temple kind; callers refuse it.
constexpr int32_t GAME_NAME_NONE = GAME_NAME_KINDS;

// The hash of kind k; 0 for a kind outside 0..15.
uint32_t GameNameHash(int32_t kind);
// The first kind whose hash it is; GAME_NAME_NONE when none.
int32_t GameNameKind(uint32_t hash);
