// The binding of the loader's names: every name of the loader's table is listed here, generated
// from the one entry list, and bound by hash through 256 buckets.
#include <cstring>

#include "vantlet.h"
#include "vantlet_calls.h"

namespace {

struct LoaderName {
  const char* name;
  LoaderName* next;  // the next record of the same bucket
  zyrFn bound;
  uint32_t hash;
};

// The loader's table order: EGL and GL ES, then the zyr functions.
LoaderName g_names[] = {
#define ZYR_GL_ENTRY(name) {#name, nullptr, nullptr, 0},
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) {#name, nullptr, nullptr, 0},
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};
constexpr int kNameCount = sizeof g_names / sizeof g_names[0];
static_assert(kNameCount == ZYR_TABLE_ENTRIES, "one record for each entry of the loader's table");

LoaderName* g_buckets[256];
char g_warning[sizeof VANTLET_BIND_HEADER + VANTLET_BIND_LIST_SIZE];

uint8_t bucketOf(uint32_t hash) {
  return static_cast<uint8_t>(hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24));
}

zyrFn boundOf(const char* name) {
  for (const LoaderName& n : g_names)
    if (std::strcmp(n.name, name) == 0) return n.bound;
  return nullptr;
}

}  // namespace

VantletCalls g_vantletCalls;

const char* BindLoaderFunctions(const zyrFunctionTable* table) {
  std::memset(g_buckets, 0, sizeof g_buckets);
  for (LoaderName& n : g_names) {
    n.hash = zyrHashName(n.name);
    n.bound = nullptr;
    const uint8_t b = bucketOf(n.hash);
    n.next = g_buckets[b];
    g_buckets[b] = &n;
  }
  // A record without hashes or functions binds nothing, and the warning lists every name.
  if (table && table->hashes && table->unwrapped) {
    for (uint32_t i = 0; i < table->count; ++i) {
      const uint32_t hash = table->hashes[i];
      for (LoaderName* n = g_buckets[bucketOf(hash)]; n; n = n->next)
        if (n->hash == hash) {
          n->bound = table->unwrapped[i];
          break;
        }
    }
  }
  g_vantletCalls.edkRegister = reinterpret_cast<VantletCalls::RegisterFn>(boundOf("zyrEdkRegister"));
  g_vantletCalls.runOnOsV = reinterpret_cast<VantletCalls::RunOnOsVFn>(boundOf("zyrEdkThreadRunOnOSV"));
  g_vantletCalls.configGetInt = reinterpret_cast<VantletCalls::ConfigGetIntFn>(boundOf("zyrConfigGetInt"));

  char list[VANTLET_BIND_LIST_SIZE];
  size_t used = 0;
  list[0] = 0;
  for (const LoaderName& n : g_names) {
    if (n.bound) continue;
    for (const char* c = n.name; used < sizeof list - 1; ++c) {
      const char ch = *c ? *c : '\n';
      list[used++] = ch;
      if (!*c) break;
    }
    list[used] = 0;
  }
  if (used == 0) return nullptr;
  std::memcpy(g_warning, VANTLET_BIND_HEADER, sizeof VANTLET_BIND_HEADER);
  std::memcpy(g_warning + sizeof VANTLET_BIND_HEADER - 1, list, used + 1);
  return g_warning;
}
