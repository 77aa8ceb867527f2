// The built-in extensions register their function tables the same way: under a name, once, with
// no flags on any entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "entries.h"
#include "extensions.h"
#include "zyr/zyr_table.h"

// Registers table under name unless an extension of that name is registered already (a second
// start of the device, or an extension of the same name loaded from disk, keeps the one there).
template <size_t N>
void extRegisterOnce(const char* name, const zyrFn (&table)[N], zyrExtInitFn init, zyrExtTerminateFn terminate,
                     uint32_t globalsSize) {
  static const uint32_t kNoFlags[N] = {};
  if (extFindByHash(zyrHashNameFolded(name))) return;
  zyrEdkRegister(name, table, sizeof table, kNoFlags, init, terminate, globalsSize);
}
