// What the image file readers share; not part of the module's interface. Every reader gets the
// whole file in memory and an empty record to fill; it reads nothing outside the file's bytes,
// refuses sizes the record cannot hold, and says why it refused (QxImageReadReport).
//
// What they read: BMP (40, 52, 56, 108 and 124-byte headers and the OS/2 headers; 4 and 8-bit
// palettes, 16 and 32 bits through channel masks, an alpha mask after a 40-byte header's colour
// masks or in a larger header's alpha field, 24 bits; RLE4 and RLE8), GIF (the first image at its
// offset, local or global colour table, transparency), TGA (an ID field of any length;
// colour-mapped 8-bit with a 24-bit map from any first entry, true colour 16, 24 and 32 bits with
// or without an unused map, run-length, any origin corner) and PNG (8-bit grey, RGB and RGBA, 1 to
// 8-bit palettes, tRNS; chunk CRCs are not checked, and chunks are read as far as they lie whole in
// the file when "IEND" is missing). TGA has no signature: a header is taken for one, after every
// kind that has a signature, when each of its fields holds a value the format defines.
//
// What they refuse, with a report naming the kind: 1, 2 and 64-bit BMPs, BMPs holding JPEG or PNG
// data, OS/2 Huffman and RLE24, TGA grey and run-length colour-mapped files, TGA colour maps of
// other than 24 bits, 16-bit PNG samples, grey below 8 bits, grey with alpha and interlaced PNGs; a
// GIF's images after the first are not read. Bytes that begin no kind of image are refused with a
// report too. A report is a line of the debug output ("Image: ..."), never the error display.
// Run-length BMP data past the image's edge is cut there, and an index past the colours a BMP or
// TGA stores reads the palette's cleared (black) entry.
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
