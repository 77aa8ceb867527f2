// The image module's tests run on the engine runtime bound to recording fakes, with the loader's
// real file device behind the serialiser's memory streams. Helpers build small images texel by
// texel and read them back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "image/bitmap.h"
#include "loader_side.h"
#include "module_on_files.h"
#include "qxcrt/qxcrt.h"
#include "support/temp_folder.h"
#include "util/serial.h"

namespace imagetest {

inline std::map<std::string, int32_t> g_ints;  // "group/key" -> value

inline int32_t configGetInt(const char* group, const char* key, int32_t* value) {
  auto it = g_ints.find(std::string(group) + "/" + key);
  if (it == g_ints.end()) return 1;
  *value = it->second;
  return 0;
}

class Image : public harness::ModuleOnFiles {
 protected:
  void SetUp() override {
    g_ints.clear();
    ModuleOnFiles::SetUp();
    QxImageSettingsState = {0, 0};
  }
  void addEntries(testsupport::TestTable& table) override { table.set("zyrConfigGetInt", &configGetInt); }
  void TearDown() override {
    QxSerialClose();
    QxImageSettingsState = {0, 0};
    ModuleOnFiles::TearDown();
  }

  // Blocks taken from the system layer and not yet given back.
  static int liveBlocks() { return harness::g_allocations - harness::g_frees; }
  static bool reported(const std::string& text) {
    for (const auto& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0 && event.find(text) != std::string::npos) return true;
    return false;
  }

};

// A record of the format and size with owned buffers laid out by the pitch rule, zero-filled.
inline void make(CQxBitmap& b, int32_t format, int width, int height) {
  b.SetFormat(format);
  b.SetWidth(static_cast<uint16_t>(width));
  b.SetHeight(static_cast<uint16_t>(height));
  b.SetBuffers(nullptr, 0, nullptr);
  if (b.m_texels) std::memset(b.m_texels, 0, b.GetDataSize());
  if (b.m_palette) std::memset(b.m_palette, 0, static_cast<size_t>(CQxBitmap::GetPaletteSize(format)));
}

inline uint32_t texel(const CQxBitmap& b, int x, int y) {
  const int cb = CQxBitmap::GetColourBytes(b.m_format);
  return QxImageReadColour(b.m_texels + y * b.m_pitch + x * cb, cb);
}
inline void setTexel(CQxBitmap& b, int x, int y, uint32_t value) {
  const int cb = CQxBitmap::GetColourBytes(b.m_format);
  QxImageWriteColour(b.m_texels + y * b.m_pitch + x * cb, cb, value);
}
inline uint32_t entry(const CQxBitmap& b, int i) {
  const int cb = CQxBitmap::GetColourBytes(b.m_format);
  return QxImageReadColour(b.m_palette + i * cb, cb);
}
inline void setEntry(CQxBitmap& b, int i, uint32_t value) {
  const int cb = CQxBitmap::GetColourBytes(b.m_format);
  QxImageWriteColour(b.m_palette + i * cb, cb, value);
}
inline void setIndex(CQxBitmap& b, int x, int y, int index) {
  uint8_t* row = b.m_texels + y * b.m_pitch;
  if (CQxBitmap::GetTexelBitDepth(b.m_format) == 4)
    row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4))
                          : static_cast<uint8_t>((row[x >> 1] & 0xF0) | index);
  else
    row[x] = static_cast<uint8_t>(index);
}
inline QxImageChannels channels(const CQxBitmap& b, uint32_t value) { return QxImageUnpack(b.Row(), value); }

}  // namespace imagetest
