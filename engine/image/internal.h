// Helpers shared by the image module's files; not part of its interface.
#pragma once
#include <cstdint>

#include "image/bitmap.h"

// Reports a refused operation through the engine's error report ("Image: ..."), with a debugger
// break when a debugger is attached.
void QxImageReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The packed colour of the direct-format texel at (x, y).
inline uint32_t QxImageTexelColour(const CQxBitmap& b, int x, int y) {
  const int cb = b.Row().colourBytes;
  return QxImageReadColour(b.m_texels + static_cast<size_t>(y) * b.m_pitch + static_cast<size_t>(x) * cb, cb);
}

// Palette entry i, or 0 for an index past the palette (texel bytes come from outside data).
inline uint32_t QxImagePaletteColour(const CQxBitmap& b, const uint8_t* palette, int index) {
  const QxImageFormatRow& row = b.Row();
  if (!palette || index < 0 || index >= row.paletteEntries) return 0;
  return QxImageReadColour(palette + static_cast<size_t>(index) * row.colourBytes, row.colourBytes);
}

// Stores a palette index at (x, y): 4-bit images keep the other nibble of the byte.
inline void QxImageStoreIndex(CQxBitmap& b, int x, int y, int index) {
  uint8_t* row = b.m_texels + static_cast<size_t>(y) * b.m_pitch;
  if (CQxBitmap::GetTexelBitDepth(b.m_format) == 4) {
    uint8_t& byte = row[x >> 1];
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0x0F) | ((index & 0x0F) << 4))
                   : static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
  } else {
    row[x] = static_cast<uint8_t>(index);
  }
}
