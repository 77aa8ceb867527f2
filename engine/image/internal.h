// Helpers shared by the image module's files; not part of its interface.
#pragma once
#include <cstdint>

#include "image/bitmap.h"

// Reports a refused operation through the engine's error report ("Image: ..."), with a debugger
// break when a debugger is attached.
void QxImageReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Why a reader refused a file, as one line of the debug output: a reader puts up no error
// display, whatever the file holds.
void QxImageReadReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

// QxImageUnpack and QxImageReadColour with the format row's shifts and masks worked out once, for
// loops over every texel: a mip level reads the whole image and the upload makes every level, so
// one call through the format table a texel was most of a texture's upload and a fifth of the
// game's start-up.
struct QxImageChannelReader {
  uint32_t shift[4] = {};  // R G B A
  uint32_t mask[4] = {};
  bool rotated = false;
  bool opaque = false;  // no alpha bits: alpha reads as 255
  int colourBytes = 0;

  explicit QxImageChannelReader(const QxImageFormatRow& row) : colourBytes(row.colourBytes) {
    const int r = row.bits[0], g = row.bits[1], b = row.bits[2], a = row.bits[3];
    const bool reversed = (row.properties & kQxFormatReversed) != 0;
    const int shifts[4] = {reversed ? 0 : g + b + a, reversed ? r : b + a, reversed ? r + g : a,
                           reversed ? r + g + b : 0};
    for (int c = 0; c < 4; ++c) {
      const int bits = row.bits[c];
      // A channel of no bits reads 0 wherever it sits; past the word's 32 bits it cannot sit.
      if (bits == 0 || shifts[c] >= 32) continue;
      shift[c] = static_cast<uint32_t>(shifts[c]);
      mask[c] = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    }
    rotated = (row.properties & kQxFormatRotated) != 0;
    opaque = a == 0;
  }
  static uint32_t colour4(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
  }
  uint32_t colour(const uint8_t* at) const {
    if (colourBytes == 4) return colour4(at);
    uint32_t value = 0;
    for (int i = 0; i < colourBytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
  }
  // Channel c (R G B A) of a colour already turned by rotate(); alpha is 255 without alpha bits.
  uint32_t channel(uint32_t value, int c) const { return c == 3 && opaque ? 255u : (value >> shift[c]) & mask[c]; }
  uint32_t rotate(uint32_t value) const { return rotated ? (value << 8) | (value >> 24) : value; }
  QxImageChannels unpack(uint32_t value) const {
    value = rotate(value);
    return {channel(value, 0), channel(value, 1), channel(value, 2), channel(value, 3)};
  }
};
