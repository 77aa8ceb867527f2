// Fuzz target of the configuration reader: any bytes are parsed as a ".qcf" file into a fresh
// store, then read back through the applications' readers. Malformed input must be skipped
// without reading or writing outside any buffer.
#include <cstddef>
#include <cstdint>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    // A fixed display keeps runs independent of the machine; recording on exercises the texts.
    configScreenSizeOverride(1280, 1024);
    threadRecordAttach()->errorDepth = 1;
    return true;
  }();
  (void)once;
  if (configStart() != 0) return 0;
  configParseText(reinterpret_cast<const char*>(data), size, "fuzz.qcf");
  // The same bytes as a second file: conditions and references now see the first one's settings.
  configParseText(reinterpret_cast<const char*>(data), size, "append");
  static const char* const kKeys[] = {"A", "B", "MemSize", "SysStackSwitch", "SCREENSIZE", "x", "y"};
  char text[CONFIG_VALUE_MAX];
  int32_t value;
  for (const char* key : kKeys) {
    zyrConfigGetString("ZYR", key, text);
    zyrConfigGetInt("ZYR", key, &value);
    zyrConfigGetIntHash(configHash("A", key), &value);
    configGetBool(key, false);
  }
  configStop();
  return 0;
}
