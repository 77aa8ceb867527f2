// BMP files: the information headers of 40, 52, 56, 108 and 124 bytes and the OS/2 headers of 12
// bytes and of 16 to 64 bytes; 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8, RLE4 and bit fields.
// 16- and 32-bit texels go through channel masks (the file's own with bit fields, else the
// defaults x-5-5-5 and x-8-8-8, whose spare bits are padding unless the header's alpha mask names
// them): without an alpha mask 16 bits become RGB_565, otherwise the image is RGBA_8888 (opaque
// without an alpha mask). Run-length images start from index 0, which the texels that the
// stream skips (deltas, row ends, an early end code) keep.
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

bool refuse(const char* why) {
  QxImageReadReport("BMP refused: %s", why);
  return false;
}

// What the information header says, whichever its size.
struct Header {
  uint32_t size = 0;  // of the information header
  bool os2 = false;
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, coloursUsed = 0;
  uint32_t paletteAt = 0;   // file offset of the colour table
  uint32_t entryBytes = 4;  // 3 in the 12-byte header's table
  uint32_t masks[4] = {};   // red, green, blue, alpha
};

// The OS/2 header of the second form runs to 64 bytes, but its writers may end it after any of
// its fields from the 16th byte on: the fields it leaves out are 0.
bool isOs2Second(uint32_t size) { return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56; }

// A non-zero mask that is one run of bits within a texel of `bits` bits.
bool isOneRun(uint32_t mask, uint32_t bits) {
  if (!mask || (bits < 32 && (mask >> bits) != 0)) return false;
  const uint64_t run = static_cast<uint64_t>(mask) >> __builtin_ctz(mask);
  return (run & (run + 1)) == 0;
}

bool readHeader(const QxImageFile& file, Header& h) {
  if (!file.Has(0, kFileHeader + 4)) {
    QxImageReadReport("BMP refused: %u bytes hold no complete header", file.size);
    return false;
  }
  h.size = file.U32(kFileHeader);
  if (h.size != 12 && h.size != 40 && h.size != 52 && h.size != 56 && h.size != 108 && h.size != 124 &&
      !isOs2Second(h.size)) {
    QxImageReadReport("BMP refused: an information header of %u bytes is not one this reader knows", h.size);
    return false;
  }
  if (!file.Has(kFileHeader, h.size)) {
    QxImageReadReport("BMP refused: %u bytes hold no complete header of %u bytes", file.size, h.size);
    return false;
  }
  h.os2 = h.size == 12 || isOs2Second(h.size);
  h.paletteAt = kFileHeader + h.size;
  if (h.size == 12) {
    h.width = file.U16(18);
    h.height = file.U16(20);
    h.bits = file.U16(24);
    h.entryBytes = 3;
    return true;
  }
  // A field the header is too short to hold reads as 0.
  auto field = [&](uint32_t at) { return at + 4 <= kFileHeader + h.size ? file.U32(at) : 0; };
  h.width = static_cast<int32_t>(file.U32(18));
  h.height = static_cast<int32_t>(file.U32(22));
  h.bits = file.U16(28);
  h.compression = field(30);
  h.coloursUsed = field(46);
  if (h.os2 && h.compression == 3) return refuse("the OS/2 header's Huffman-coded images are not supported");
  if (h.os2 && h.compression == 4) return refuse("the OS/2 header's 24-bit run-length images are not supported");
  if (h.os2) return true;
  const uint32_t at = kFileHeader + 40;
  if (h.compression != kBitFields && h.compression != kAlphaBitFields) {
    // The colour masks of the larger headers count only with bit fields; their alpha mask has no
    // such condition, and names the alpha bits of uncompressed 16- and 32-bit texels.
    if (h.size >= 56 && h.compression == 0) h.masks[3] = file.U32(at + 12);
    return true;
  }
  // Bit-field masks: inside the larger headers (alpha from 56 bytes on), or right after the
  // 40-byte one (alpha with the alpha form of the compression).
  const uint32_t count = h.size >= 56 || (h.size == 40 && h.compression == kAlphaBitFields) ? 4 : 3;
  if (!file.Has(at, 4 * count)) return refuse("the file ends inside its bit-field masks");
  for (uint32_t i = 0; i < count; ++i) h.masks[i] = file.U32(at + 4 * i);
  if (h.size != 40) return true;
  h.paletteAt += 4 * count;
  // Writers of bit-field files with alpha often keep the plain compression code and follow the
  // three colour masks with the alpha mask, as the alpha form does. The fourth word is that mask
  // when the file has no colour table, the pixel data starts after it, and it is one run of bits
  // of the texel that no colour mask uses.
  if (count == 3 && h.coloursUsed == 0 && file.U32(10) >= at + 16 && file.Has(at + 12, 4)) {
    const uint32_t alpha = file.U32(at + 12);
    if (isOneRun(alpha, h.bits) && !(alpha & (h.masks[0] | h.masks[1] | h.masks[2]))) {
      h.masks[3] = alpha;
      h.paletteAt += 4;
    }
  }
  return true;
}

// One channel of a masked texel, rounded to `to` bits.
struct Channel {
  uint32_t mask, shift, max;
  uint32_t Get(uint32_t texel, uint32_t to) const {
    if (!mask) return 0;
    const uint64_t raw = (texel & mask) >> shift;
    const uint64_t top = (1u << to) - 1;
    if (max == top) return static_cast<uint32_t>(raw);
    return static_cast<uint32_t>((((raw << 18) / max) * top + (1u << 17)) >> 18);
  }
};

// A mask must be one run of bits inside the texel.
bool makeChannel(uint32_t mask, uint32_t bits, const char* name, Channel& c) {
  c = {mask, 0, 0};
  if (!mask) return true;
  if (!isOneRun(mask, bits)) {
    QxImageReadReport("BMP refused: the %s mask 0x%X is not one run of bits within %u bits", name, mask, bits);
    return false;
  }
  c.shift = static_cast<uint32_t>(__builtin_ctz(mask));
  c.max = mask >> c.shift;
  return true;
}

// The run-length decoder over the stream from the pixel data offset. A stream that ends before its
// end code refuses the file; runs, literals and moves past a row's end or the last row are cut at
// the image's edge (the texels outside are dropped, the stream read on).
class RleReader {
 public:
  RleReader(CQxBitmap& image, const QxImageFile& file, uint32_t at, bool nibbles)
      : m_image(image), m_file(file), m_at(at), m_nibbles(nibbles) {}

  bool Decode() {
    for (;;) {
      uint8_t pair[2];
      if (!Take(pair, 2)) return false;
      if (pair[0] > 0) {
        for (uint32_t i = 0; i < pair[0]; ++i) Put(m_nibbles ? Nibble(pair[1], i) : pair[1]);
        continue;
      }
      switch (pair[1]) {
        case 0:
          m_x = 0;
          ++m_y;
          break;
        case 1:
          return true;
        case 2: {
          uint8_t delta[2];
          if (!Take(delta, 2)) return false;
          m_x += delta[0];
          m_y += delta[1];
          break;
        }
        default: {
          const uint32_t n = pair[1];
          const uint32_t bytes = m_nibbles ? (n + 1) / 2 : n;
          if (!m_file.Has(m_at, bytes + (bytes & 1))) return Truncated();
          const uint8_t* from = m_file.data + m_at;
          for (uint32_t i = 0; i < n; ++i) Put(m_nibbles ? Nibble(from[i / 2], i) : from[i]);
          m_at += bytes + (bytes & 1);
          break;
        }
      }
    }
  }

 private:
  bool Take(uint8_t* out, uint32_t count) {
    if (!m_file.Has(m_at, count)) return Truncated();
    std::memcpy(out, m_file.data + m_at, count);
    m_at += count;
    return true;
  }
  static bool Truncated() { return refuse("the run-length data ends before its end code"); }
  // Texel i of a 4-bit run or literal: the high nibble first.
  static uint8_t Nibble(uint8_t byte, uint32_t i) { return (i & 1) ? byte & 0x0F : byte >> 4; }
  void Put(uint8_t index) {
    if (m_x >= 0 && m_x < m_image.m_width && m_y >= 0 && m_y < m_image.m_height)
      QxImageStoreIndex(m_image, static_cast<int>(m_x), static_cast<int>(m_image.m_height - 1 - m_y), index);
    ++m_x;
  }

  CQxBitmap& m_image;
  const QxImageFile& m_file;
  uint32_t m_at;
  bool m_nibbles;
  int64_t m_x = 0, m_y = 0;  // m_y counts rows from the bottom
};

// The colour table: as many entries as the header says (the bit depth indexes no more than the
// record holds), or when it says none, all the bit depth indexes that lie before the pixel data.
// The table the header states must lie whole before the pixel data. Returns the entry count, or
// -1 when refused.
int64_t readPalette(CQxBitmap& out, const QxImageFile& file, const Header& h, uint32_t dataOffset) {
  const uint32_t entries = static_cast<uint32_t>(CQxBitmap::GetPaletteEntries(out.m_format));
  std::memset(out.m_palette, 0, static_cast<size_t>(CQxBitmap::GetPaletteSize(out.m_format)));
  const uint64_t end = dataOffset < file.size ? dataOffset : file.size;
  const uint64_t room = end > h.paletteAt ? (end - h.paletteAt) / h.entryBytes : 0;
  uint64_t n = h.coloursUsed;
  if (n > room) {
    QxImageReadReport("BMP refused: its colour table of %llu entries passes the pixel data at offset %u or the end of "
                  "the file (%u bytes)",
                  static_cast<unsigned long long>(n), dataOffset, file.size);
    return -1;
  }
  if (n == 0) n = room;
  if (n > entries) n = entries;
  if (n == 0) {
    QxImageReadReport("BMP refused: a %u-bit image without a colour table", h.bits);
    return -1;
  }
  for (uint64_t i = 0; i < n; ++i) std::memcpy(out.m_palette + 3 * i, file.data + h.paletteAt + h.entryBytes * i, 3);
  return static_cast<int64_t>(n);
}


// 16- and 32-bit rows through the channel masks.
void maskedRow(uint8_t* to, const uint8_t* from, uint32_t width, uint32_t bytes, const Channel* c, int32_t format) {
  const QxImageFormatRow& row = QxImageFormatRowOf(format);
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t v = QxImageReadColour(from + bytes * x, static_cast<int>(bytes));
    if (format == CQxBitmap::RGB_565) {
      QxImageWriteColour(to + 2 * x, 2, c[0].Get(v, 5) << 11 | c[1].Get(v, 6) << 5 | c[2].Get(v, 5));
    } else {
      const QxImageChannels ch{c[0].Get(v, 8), c[1].Get(v, 8), c[2].Get(v, 8), c[3].mask ? c[3].Get(v, 8) : 255};
      QxImageWriteColour(to + 4 * x, 4, QxImagePack(row, ch));
    }
  }
}

}  // namespace

bool QxImageReadBmp(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  Header h;
  if (!readHeader(file, h)) return false;
  const uint32_t dataOffset = file.U32(10);
  if (dataOffset < h.paletteAt) {
    QxImageReadReport("BMP refused: its pixel data offset %u lies inside the headers, which end at %u", dataOffset,
                  h.paletteAt);
    return false;
  }
  const uint32_t bits = h.bits, compression = h.compression;
  const bool masked = compression == kBitFields || compression == kAlphaBitFields;
  if (compression > 3 && compression != kAlphaBitFields) {
    QxImageReadReport("BMP refused: compression %u is not supported", compression);
    return false;
  }
  if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4) || (masked && bits != 16 && bits != 32)) {
    QxImageReadReport("BMP refused: compression %u does not go with %u bits per pixel", compression, bits);
    return false;
  }
  Channel channels[4] = {};
  if (bits == 16 || bits == 32) {
    if (!masked) {
      h.masks[0] = bits == 16 ? 0x7C00 : 0xFF0000;
      h.masks[1] = bits == 16 ? 0x03E0 : 0x00FF00;
      h.masks[2] = bits == 16 ? 0x001F : 0x0000FF;
      // Only the spare bits can hold alpha beside the default colours; a header mask elsewhere
      // (one written for another depth) names no channel of these texels, which stay opaque.
      const uint32_t spare = bits == 16 ? 0x8000 : 0xFF000000;
      if (h.masks[3] & ~spare) h.masks[3] = 0;
      // A 32-bit texel's fourth byte is its alpha unless a header with masks says it has none.
      if (bits == 32 && h.size < 56) h.masks[3] = spare;
    }
    static const char* const kNames[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i)
      if (!makeChannel(h.masks[i], bits, kNames[i], channels[i])) return false;
    if (!h.masks[0] && !h.masks[1] && !h.masks[2]) return refuse("its red, green and blue masks are all 0");
  }
  int32_t format;
  switch (bits) {
    case 4: format = CQxBitmap::PALETTE4_RGB_888; break;
    case 8: format = CQxBitmap::PALETTE8_RGB_888; break;
    case 16: format = h.masks[3] ? CQxBitmap::RGBA_8888 : CQxBitmap::RGB_565; break;
    case 24: format = CQxBitmap::RGB_888; break;
    case 32: format = CQxBitmap::RGBA_8888; break;
    default:
      QxImageReadReport("BMP refused: %u bits per pixel are not supported", bits);
      return false;
  }
  const bool rle = compression == 1 || compression == 2;
  if (h.width <= 0) {
    QxImageReadReport("BMP refused: width %lld", static_cast<long long>(h.width));
    return false;
  }
  if (rle && h.height < 0) return refuse("a run-length image cannot be stored top row first (negative height)");
  const int64_t rows = h.height < 0 ? -h.height : h.height;
  if (!QxImageReadSetUp(out, "BMP", format, static_cast<uint64_t>(h.width), static_cast<uint64_t>(rows), 0, buffers))
    return false;
  const uint32_t width = out.m_width;

  // An index past the entries the file stores names a cleared entry of the record's full-size
  // palette: black, never memory outside it.
  if (out.IsPalettised() && readPalette(out, file, h, dataOffset) < 0) return false;

  if (rle) {
    // A caller's buffer starts with whatever it held; the stream need not reach every texel.
    std::memset(out.m_texels, 0, out.GetDataSize());
    return RleReader(out, file, dataOffset, compression == 2).Decode();
  }

  const uint32_t fileRow = static_cast<uint32_t>((static_cast<uint64_t>(bits) * width + 7) / 8);
  const uint64_t stride = (fileRow + 3u) & ~3u;
  if (!file.Has(dataOffset, stride * (rows - 1) + fileRow)) {
    QxImageReadReport("BMP refused: %lld rows of %llu bytes from offset %u pass the end of the file (%u bytes)",
                  static_cast<long long>(rows), static_cast<unsigned long long>(stride), dataOffset, file.size);
    return false;
  }
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* from = file.data + dataOffset + stride * r;
    uint8_t* to = out.m_texels + static_cast<size_t>(h.height < 0 ? r : rows - 1 - r) * out.m_pitch;
    if (bits == 16 || bits == 32) {
      maskedRow(to, from, width, bits / 8, channels, format);
      continue;
    }
    std::memcpy(to, from, fileRow);
    // The file's left texel is the high nibble; the record keeps it in the low one.
    if (bits == 4)
      for (uint32_t i = 0; i < fileRow; ++i) to[i] = static_cast<uint8_t>(to[i] << 4 | to[i] >> 4);
  }
  return true;
}
