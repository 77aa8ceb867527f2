/*
 * Keeps the pool of collected names and moves a name's id between the pool, followers and houses.
 * A follower carries the bare id, while a house stores one word that also holds trait and kind, so
 * moving in packs and moving out unpacks. The owned mark is set when a name is handed out, and no
 * transfer here clears it. Each completed transfer logs the whole state.
 */
#include "level/names.h"

#include <cstring>

#include "frame/data_tables.h"
#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/world.h"

namespace {

struct NamesState {
  std::map<uint32_t, NameEntry> pool;
};
NamesState g_names;

void resetNames() { g_names.pool.clear(); }
GAME_RESET_HOOK(FollowerNames, resetNames);

// Names travel in the home world only; a mission or match leaves the player's names alone.
bool namesInPlay() { return G && G->gameMode == 0; }

}  // namespace

bool AddName(uint32_t id, const char* text, int32_t owned) {
  if (id == 0 || id > NAME_ID_MASK) {
    LogPrint(LOG_VARNOK, "Name id %u is outside 1..%u; the name is not added", id, NAME_ID_MASK);
    return false;
  }
  // Checked before the text is copied, so a refused duplicate costs no copy and the existing entry
  // keeps its text and owned mark.
  if (g_names.pool.count(id)) {
    LogPrint(LOG_VARNOK, "Name id %u is already in the pool; the name is not added", id);
    return false;
  }
  const char* kept = text ? KeepTextCopy(text, std::strlen(text)) : nullptr;
  g_names.pool.emplace(id, NameEntry{kept, owned ? 1 : 0});
  return true;
}

const std::map<uint32_t, NameEntry>& GetNamePool() { return g_names.pool; }
void ClearNamePool() { g_names.pool.clear(); }

const char* NameText(uint32_t packedId) {
  if (packedId == 0) return "<no ID>";
  // The mask lets a follower's bare id and a house's packed word both be looked up: 0x03000005
  // finds id 5.
  const auto it = g_names.pool.find(packedId & NAME_ID_MASK);
  return it == g_names.pool.end() || !it->second.text ? "<invalid ID>" : it->second.text;
}

void AssignNameFromUnassignedToFollower(FollowerAgent* follower) {
  if (!follower || !namesInPlay()) return;
  // Cleared first, so a follower ends up without a name when every pool entry is owned; otherwise
  // the lowest free id wins.
  follower->nameId = 0;
  for (auto& [id, entry] : g_names.pool) {
    if (entry.owned) continue;
    entry.owned = 1;
    follower->nameId = id;
    break;
  }
  DumpOwnedNames("AssignNameFromUnassignedToFollower");
}

void AssignNameFromFollowerToBuilding(FollowerAgent* follower, Abode* building) {
  if (!follower || !building || !namesInPlay() || follower->nameId == 0) return;
  // Id 5 with a trait and kind 1 packs to 0x03000005. Kind has only bits 25 to 31, so it must lie
  // in 0 to 127 to come back unchanged.
  const uint32_t packed = (follower->nameId & NAME_ID_MASK) | (uint32_t{follower->trait != 0} << NAME_TRAIT_SHIFT) |
                          (static_cast<uint32_t>(follower->kind) << NAME_KIND_SHIFT);
  building->building.m_names.push_back(packed);
  follower->nameId = 0;
  DumpOwnedNames("AssignNameFromFollowerToBuilding");
}

void AssignNameFromBuildingToFollower(Abode* building, FollowerAgent* follower) {
  if (!follower || !building || !namesInPlay() || building->building.m_names.empty()) return;
  // Last in, first out. The follower's own trait and kind are overwritten by those packed with the
  // name.
  const uint32_t packed = building->building.m_names.back();
  building->building.m_names.pop_back();
  follower->nameId = packed & NAME_ID_MASK;
  follower->trait = static_cast<uint8_t>((packed >> NAME_TRAIT_SHIFT) & 1u);
  follower->kind = static_cast<int32_t>(packed >> NAME_KIND_SHIFT);
  DumpOwnedNames("AssignNameFromBuildingToFollower");
}

void DumpOwnedNames(const char* context) {
  LogPrint(LOG_VARNOK, "OwnedNames after %s", context ? context : "");
  LogPrint(LOG_VARNOK, "Names:");
  for (const auto& [id, entry] : g_names.pool)
    LogPrint(LOG_VARNOK, "Name %s id %d owned %d", NameText(id), static_cast<int>(id), entry.owned);
  if (!G) return;
  LogPrint(LOG_VARNOK, "Followers:");
  for (FollowerAgent* f = G->followers.First(); f; f = G->followers.Next(f))
    if (f->nameId) LogPrint(LOG_VARNOK, "Name %s owned by follower %p", NameText(f->nameId), static_cast<void*>(f));
  LogPrint(LOG_VARNOK, "Houses:");
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    for (uint32_t packed : a->building.m_names)
      LogPrint(LOG_VARNOK, "Name %s [%d:%d:%d] owned by building %p", NameText(packed),
               static_cast<int>(packed & NAME_ID_MASK), static_cast<int>((packed >> NAME_TRAIT_SHIFT) & 1u),
               static_cast<int>(packed >> NAME_KIND_SHIFT), static_cast<void*>(a));
}
