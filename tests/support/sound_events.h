// A sound extension for tests that only listens: every posted event id goes into the list the test
// points at, and every other call succeeds doing nothing. Bind it through the loader table's
// "zyrExtGetHash".
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "qxcrt/bind.h"
#include "sound/sound_slots.h"

namespace testsupport {

inline std::vector<uint32_t>* g_postedSoundEvents = nullptr;

inline int32_t soundEventsOk() { return 0; }
inline uint32_t soundEventsPost(uint32_t event, uint32_t) {
  if (g_postedSoundEvents) g_postedSoundEvents->push_back(event);
  return 1;
}
inline int32_t soundEventsExtGetHash(uint32_t hash, void* target, uint32_t size) {
  if (hash != SOUND_EXTENSION_ID || size > SOUND_SLOT_COUNT * sizeof(zyrFn)) return 1;
  zyrFn slots[SOUND_SLOT_COUNT];
  for (zyrFn& s : slots) s = reinterpret_cast<zyrFn>(&soundEventsOk);
  slots[SOUND_SLOT_POST_EVENT] = reinterpret_cast<zyrFn>(&soundEventsPost);
  if (target) std::memcpy(target, slots, size);
  return 0;
}

}  // namespace testsupport
