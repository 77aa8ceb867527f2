// Follower and house names. The player collects personal names (a name card adds one to the pool);
// a free name goes to a newly made follower, a follower that moves into a house leaves its name
// with the house, and one that comes out takes the house's last name back, with the kind and the
// trait that travel with it. Names belong to the home world only: in any other level every
// operation here does nothing, so mission followers never use up the player's names.
//
// The pool is ordered by name id; only the low 24 bits of an id are used (the packed form of a
// house entry keeps the trait in bit 24 and the kind above it). A name once given stays owned,
// even when its follower dies.
//
// Application thread only.
#pragma once
#include <cstdint>
#include <map>

struct FollowerAgent;
struct Abode;

constexpr uint32_t NAME_ID_MASK = 0xFFFFFFu;
constexpr int NAME_TRAIT_SHIFT = 24;
constexpr int NAME_KIND_SHIFT = 25;

struct NameEntry {
  const char* text;  // a copy kept until the game's state is reset; may be null
  int32_t owned;     // 1 once a follower was given the name
};

// Adds or restores a name (the card rewards and the save's reader). False, with the pool
// unchanged and a log line, for an id of 0 or above 24 bits, or one already in the pool.
bool AddName(uint32_t id, const char* text, int32_t owned);
// The pool in id order (the save writes it from here).
const std::map<uint32_t, NameEntry>& GetNamePool();
// Empties the pool (the save's reader, before it restores the saved names).
void ClearNamePool();

// "<no ID>" for 0; the text of id AND 0xFFFFFF, or "<invalid ID>" when the pool has no such
// entry or it has no text.
const char* NameText(uint32_t packedId);

void AssignNameFromUnassignedToFollower(FollowerAgent* follower);
void AssignNameFromFollowerToBuilding(FollowerAgent* follower, Abode* building);
void AssignNameFromBuildingToFollower(Abode* building, FollowerAgent* follower);

// The pool, the followers' and the houses' names to the log, headed by the context.
void DumpOwnedNames(const char* context);
