#include "util/hash.h"

uint32_t QxStringHashSeeded(const char* name, uint32_t seed) {
  uint32_t h = seed;
  if (!name) return h;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
    uint32_t value = *c;
    if (value >= 'A' && value <= 'Z') value += 32;
    h = h * 33u + value;
  }
  return h;
}

uint32_t QxStringHash(const char* name) { return QxStringHashSeeded(name, QX_STRING_HASH_SEED); }
