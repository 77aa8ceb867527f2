// The record that crosses every module boundary: the loader builds it, the game module and the
// extension modules bind their calls from it by name hash. Shared by all three deliverables.
#pragma once
#include <cstddef>
#include <cstdint>

// One slot of the table; callers cast it back to the entry's own prototype.
typedef void (*zyrFn)(void);

struct zyrFunctionTable {
  uint32_t count;             // number of entries (ZYR_TABLE_ENTRIES)
  const char* const* names;   // always null: modules bind by hash, never by text
  const uint32_t* hashes;     // djb2 of each entry's name, case-sensitive
  zyrFn* functions;           // what modules call: wrapped entries when wrappers are in use
  const uint8_t* flags;       // zyrFunctionFlags of each entry
  zyrFn* unwrapped;           // the loader functions themselves; extension modules bind these
};
static_assert(offsetof(zyrFunctionTable, names) == 8, "count is followed by pointer-aligned fields");
static_assert(sizeof(zyrFunctionTable) == 8 + 5 * sizeof(void*), "layout shared by all deliverables");

enum zyrFunctionFlags : uint8_t {
  ZYR_FLAG_WIDTH_MASK = 0x0f,  // width of the result in bytes: 0, 1, 2, 4 or 8
  ZYR_FLAG_MARKER = 0x10,      // handed to the wrapper maker, which ignores it
  ZYR_FLAG_GL = 0x20,          // GL ES or EGL entry: answers 0 while GL ES is unavailable
  ZYR_FLAG_NOLOCK = 0x40,      // called without the loader lock
};

constexpr uint32_t ZYR_TABLE_ENTRIES = 546;
constexpr uint32_t ZYR_TABLE_GL_ENTRIES = 266;  // 34 EGL, then 232 GL ES
constexpr uint32_t ZYR_TABLE_EDK_ENTRIES = 31;  // the extension kit, last in the table

// djb2 over the bytes of a name: seed 5381, h = h * 33 + byte, modulo 2^32, case-sensitive.
constexpr uint32_t zyrHashName(const char* s) {
  uint32_t h = 5381;
  for (; *s; ++s) h = h * 33u + static_cast<unsigned char>(*s);
  return h;
}

// The same hash with A-Z taken as a-z: extension names and engine names.
constexpr uint32_t zyrHashNameFolded(const char* s) {
  uint32_t h = 5381;
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = h * 33u + c;
  }
  return h;
}

// Versions of the system layer that this loader speaks; modules export theirs.
constexpr int ZYR_VERSION_MAJOR = 4;
constexpr int ZYR_VERSION_MINOR = 36;
