// Fuzz target of the splash image: any bytes read as a JPEG (its header size, then drawn at a
// placement taken from the first bytes onto a small surface of either pixel size, clipped), and
// the ";"-separated file and size lists. Every pixel written must lie inside the surface; the
// surface is allocated to its exact size so the sanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/splash.h"
#include "report.h"

namespace {

uint32_t pack(int32_t r, int32_t g, int32_t b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }
void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  loaderSetReportHook(quiet);
  const bool wide = (data[0] & 1) != 0;
  const int32_t width = 1 + data[1] % 48;
  const int32_t height = 1 + data[2] % 48;
  const SplashPlacement at = {static_cast<int8_t>(data[3]), static_cast<int8_t>(data[4]), data[5] % 96,
                              (data[5] * 7) % 96};
  const uint8_t* body = data + 6;
  const size_t length = size - 6;

  int32_t w = 0, h = 0;
  splashJpegSize(body, length, &w, &h);
  const int32_t bytes = wide ? 4 : 2;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(width * height * bytes)]());
  const zyrSurfaceDesc surface = {width, height, width * bytes, wide ? 0x440 : 0x422, pixels.get()};
  splashJpegDraw(surface, pack, body, length, at);

  // The same bytes as three setting texts.
  const std::string text(reinterpret_cast<const char*>(body), length);
  const size_t a = text.size() / 3, b = 2 * text.size() / 3;
  const std::string files = text.substr(0, a), widths = text.substr(a, b - a), heights = text.substr(b);
  char file[256];
  splashChooseFile(files.c_str(), widths.c_str(), heights.c_str(), width, height, file, sizeof file, &w, &h);
  loaderSetReportHook(nullptr);
  return 0;
}
