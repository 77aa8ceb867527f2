// The engine's name hash: every named thing of the engine (classes, resources, blocks,
// extensions) is known by the hash of its name. ASCII capitals are folded so that names match
// whatever case a file or a caller spells them in; bytes above 127 enter unchanged.
#pragma once
#include <cstdint>

constexpr uint32_t QX_STRING_HASH_SEED = 5381;

// The hash at compile time, for names that are constants of the code.
constexpr uint32_t QxStringHashConst(const char* name, uint32_t seed = QX_STRING_HASH_SEED) {
  uint32_t h = seed;
  if (!name) return h;
  for (const char* c = name; *c; ++c) {
    uint32_t value = static_cast<unsigned char>(*c);
    if (value >= 'A' && value <= 'Z') value += 32;
    h = h * 33u + value;
  }
  return h;
}

// Continues a hash from `seed`; chaining from 5381 gives the hash of the concatenation.
uint32_t QxStringHashSeeded(const char* name, uint32_t seed);
uint32_t QxStringHash(const char* name);
