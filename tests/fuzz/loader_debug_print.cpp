// Fuzz target of the debug text printer: texts from anywhere (with escapes, tabs, newlines, codes
// above 127) drawn at any position, scale and wrap onto small surfaces of both pixel sizes. Every
// pixel written must lie inside the surface; the surface is allocated to its exact size so the
// sanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "debug.h"
#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int32_t x = static_cast<int8_t>(data[0]);
  const int32_t y = static_cast<int8_t>(data[1]);
  const int32_t wrap = data[2] & 1;
  const int32_t scale = 1 + data[3] % 4;
  const bool wide = (data[4] & 1) != 0;
  const int32_t width = 1 + data[5] % 64;
  const int32_t height = 1 + (data[5] >> 2) % 48;
  const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

  const int32_t bytes = wide ? 4 : 2;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(width * height * bytes)]());
  zyrSurfaceDesc surface = {width, height, width * bytes, wide ? 0x440 : 0x422, pixels.get()};
  zyrDebugSetInt(4, scale);
  debugPrintOn(surface, x, y, text.c_str(), wrap);
  return 0;
}
