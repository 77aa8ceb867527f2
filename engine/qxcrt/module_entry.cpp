// The game module's entry: the loader calls it once with the function table, which the module
// keeps, and once with null to run the application.
#include <cstdio>

#include "zyr/zyr_table.h"

int GameMain(int argc, char** argv);

namespace {
zyrFunctionTable* g_table;
}

extern "C" {
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMajor;
__attribute__((visibility("default"))) extern const unsigned char _QxAppVersionMinor;
const unsigned char _QxAppVersionMajor = ZYR_VERSION_MAJOR;
const unsigned char _QxAppVersionMinor = ZYR_VERSION_MINOR;

__attribute__((visibility("default"))) const char* _QxAppEntry(zyrFunctionTable* table) {
  if (table) {
    g_table = table;
    return nullptr;
  }
  char name[] = "ZYR";
  char* argv[] = {name, nullptr};
  const int result = GameMain(1, argv);
  // Hand the result to the loader as the application's exit code.
  for (uint32_t i = 0; g_table && i < g_table->count; ++i)
    if (g_table->hashes[i] == zyrHashName("zyrDeviceSetInt")) {
      reinterpret_cast<int32_t (*)(int32_t, int32_t)>(g_table->functions[i])(15, result);
      break;
    }
  return nullptr;
}
}
