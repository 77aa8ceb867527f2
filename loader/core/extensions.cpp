#include "entries.h"

// The loader's exported look-up forwards to the table's entry.
int32_t extGetForExport(const char* name, void* target, uint32_t size) {
  return zyrExtGet(name, target, size);
}
