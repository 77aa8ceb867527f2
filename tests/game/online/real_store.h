// The store extension's own code behind the game's table, as the loader binds it for a game that
// runs with the store: the tests that meet the store service for real (a purchase, a lobby) bind
// this in place of a scripted store.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/store_slots.h"
#include "store_api.h"
#include "util/hash.h"
#include "vantlet.h"

namespace storetest {

inline int32_t realExtGetHash(uint32_t hash, void* target, uint32_t size) {
  if (hash != QxStringHashConst("vantlet") || size != STORE_TABLE_SIZE || !VantletAgent()) return 1;
  zyrFn table[STORE_SLOT_COUNT];
  VantletBuildTable(table);
  std::memcpy(target, table, size);
  return 0;
}

// The extension's client finds its service and its user in the environment, as the loader starts it.
inline void UseStoreService(const std::string& address, uint64_t user, const char* persona) {
  ::setenv("VARNOK_STORE_SERVICE", address.c_str(), 1);
  ::setenv("VARNOK_STORE_USER_ID", std::to_string(user).c_str(), 1);
  ::setenv("VARNOK_STORE_PERSONA", persona, 1);
  ::setenv("VARNOK_STORE_RUNNING", "1", 1);
}

// The extension and its client ended, and their environment gone.
inline void EndRealStore() {
  if (VantletAgent()) VantletTerminate();
  VantletReset();
  SteamAPI_Shutdown();
  for (const char* name : {"VARNOK_STORE_SERVICE", "VARNOK_STORE_USER_ID", "VARNOK_STORE_PERSONA",
                           "VARNOK_STORE_RUNNING"})
    ::unsetenv(name);
}

}  // namespace storetest
