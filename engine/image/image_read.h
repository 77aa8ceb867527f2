// What the image file readers share; not part of the module's interface. Every reader gets the
// whole file in memory and an empty record to fill; it reads nothing outside the file's bytes,
// refuses sizes the record cannot hold, and says why it refused (QxImageReadReport).
#pragma once
#include <cstdint>

#include "image/bitmap.h"

// The file's bytes with bounds-checked little- and big-endian reads.
struct QxImageFile {
  const uint8_t* data;
  uint32_t size;

  bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
  uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }
  uint32_t U32(uint32_t at) const {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  }
  uint32_t Be32(uint32_t at) const {
    return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
  }
};

// The caller's buffers of ReadFile, and how a grey or RGB PNG's transparent colour is read.
struct QxImageBuffers {
  void* texels;
  uint32_t texelSize;
  void* palette;
  uint32_t paletteSize;
  bool withoutColourKey;  // true: such an image keeps the format of its colour type (BGR_888)
};

// Sets format, size and buffers of the empty record `out`. A pitch of 0 takes the pitch rule.
// Refuses (reporting `kind` and the reason) sizes of 0 or above 65,535, a pitch or data size the
// record cannot hold, a caller buffer smaller than the image and an allocation that fails. Owned
// texels start zeroed, so an image whose data ends early shows black, never old memory.
bool QxImageReadSetUp(CQxBitmap& out, const char* kind, int32_t format, uint64_t width, uint64_t height,
                      uint32_t pitch, const QxImageBuffers& buffers);

// The 6-bit green of a 5-bit one, rounded as ((g5 x 2^18 / 31) x 63 + 2^17) >> 18.
inline uint32_t QxImageGreen6(uint32_t g5) { return ((g5 * (1u << 18) / 31) * 63 + (1u << 17)) >> 18; }
// An x 5-5-5 texel as RGB_565.
inline uint16_t QxImage555To565(uint32_t v) {
  return static_cast<uint16_t>(((v >> 10) & 31) << 11 | QxImageGreen6((v >> 5) & 31) << 5 | (v & 31));
}

// The readers, by kind. False when refused; `out` may then hold partial state and is dropped.
bool QxImageReadBmp(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadTga(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadGif(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadPng(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadJpg(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadPvr(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadAtitc(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
bool QxImageReadPalette4Raw(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
// Applies the file's size to `out`'s format, which the caller carries over from the record.
bool QxImageReadRaw(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers);
