/*
 * Range-checks kind-to-hash lookups and turns the shared table's negative miss into
 * GAME_NAME_NONE.
 */
#include "settlements/game_names.h"

uint32_t GameNameHash(int32_t kind) { return kind >= 0 && kind < GAME_NAME_KINDS ? TEMPLE_KIND_HASHES[kind] : 0u; }

int32_t GameNameKind(uint32_t hash) {
  const int kind = TempleKindOfHash(hash);
  return kind < 0 ? GAME_NAME_NONE : kind;
}
