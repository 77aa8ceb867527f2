// The loader's second export: extension look-up for modules that find the loader by symbol.
#include <cstdint>

int32_t extGetForExport(const char* name, void* target, uint32_t size);

extern "C" __attribute__((visibility("default"))) int32_t zyrExtGet(const char* name, void* target,
                                                                   uint32_t size) {
  return extGetForExport(name, target, size);
}
