/*
 * Run-time entries to the header's constexpr hash, sharing its loop and folding.
 */
#include "util/hash.h"

uint32_t QxStringHashSeeded(const char* name, uint32_t seed) { return QxStringHashConst(name, seed); }

uint32_t QxStringHash(const char* name) { return QxStringHashSeeded(name, QX_STRING_HASH_SEED); }
