// PNG files, by the engine's own decoder: 8-bit grey, RGB and RGBA, and palettes of 1, 2, 4 and
// 8 bits with or without transparency (a transparent grey or RGB colour gives the image alpha);
// no interlacing. No chunk's CRC-32 is checked: the chunks are read as they stand. The data
// stream is inflated by the system layer's decompression service. The collected data is
// module-wide, so one PNG at a time.

#include <cstdlib>
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr uint32_t kSignature = 8;
constexpr int32_t kZlib = 2;  // algorithm number of zyrCompressionDecomp

struct PngState {
  uint8_t* collected;
  uint32_t length;
};
PngState g_png;

void releaseCollected() {
  if (g_png.collected) QxCrtThreadFree(g_png.collected);
  g_png = {};
}

bool isType(const uint8_t* chunk, const char* type) { return std::memcmp(chunk + 4, type, 4) == 0; }

struct Header {
  uint32_t width, height;
  uint8_t depth, colourType;
  // Grey or RGB: the one colour a "tRNS" chunk makes transparent (16-bit samples).
  bool keyed;
  uint16_t key[3];
};

// A chunk type fit to print: letters stay, other bytes become '?'.
struct TypeName {
  char text[5];
  explicit TypeName(const uint8_t* chunk) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = chunk[4 + i];
      text[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?';
    }
    text[4] = 0;
  }
};

// The bytes of a grey or RGB image's transparent colour: one 16-bit sample a channel.
uint32_t keyBytes(int colourType) { return colourType == 2 ? 6 : 2; }

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Unfilters the rows in place and packs them without their filter bytes; the number of rows
// that were whole and had a known filter.
uint32_t unfilter(uint8_t* rows, uint32_t height, uint32_t rowBytes, uint32_t distance) {
  const uint32_t n = rowBytes - 1;
  const uint8_t* prior = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t filter = rows[static_cast<size_t>(y) * rowBytes];
    uint8_t* row = rows + static_cast<size_t>(y) * n;
    // The packed row starts y bytes before its filtered form; move it down first.
    std::memmove(row, rows + static_cast<size_t>(y) * rowBytes + 1, n);
    if (filter > 4) return y;
    for (uint32_t i = 0; i < n; ++i) {
      const int a = i >= distance ? row[i - distance] : 0;
      const int b = prior ? prior[i] : 0;
      const int c = prior && i >= distance ? prior[i - distance] : 0;
      switch (filter) {
        case 1: row[i] = static_cast<uint8_t>(row[i] + a); break;
        case 2: row[i] = static_cast<uint8_t>(row[i] + b); break;
        case 3: row[i] = static_cast<uint8_t>(row[i] + ((a + b) >> 1)); break;
        case 4: row[i] = static_cast<uint8_t>(row[i] + paeth(a, b, c)); break;
        default: break;
      }
    }
    prior = row;
  }
  return height;
}

// Inflates the collected data into the record's texels.
bool decodeImage(CQxBitmap& out, const Header& h) {
  const uint32_t w = h.width;
  uint64_t rowBytes;
  uint32_t distance = 1;
  if (h.colourType == 0) rowBytes = w;
  else if (h.depth < 8) rowBytes = (static_cast<uint64_t>(h.depth) * w + 7) / 8;
  else {
    const uint32_t bytes = h.colourType == 2 ? 3 : (h.colourType == 6 ? 4 : 1);
    rowBytes = static_cast<uint64_t>(w) * bytes;
    distance = bytes;
  }
  rowBytes += 1;
  const uint64_t total = rowBytes * h.height;
  if (total > 0xFFFFFFFFu) {
    QxImageReadReport("PNG refused: %llu bytes of rows are too many", static_cast<unsigned long long>(total));
    return false;
  }
  uint8_t* rows = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(total)));
  if (!rows) {
    QxImageReadReport("PNG refused: no memory for %llu bytes of rows", static_cast<unsigned long long>(total));
    return false;
  }
  std::memset(rows, 0, static_cast<size_t>(total));
  void* target = rows;
  uint32_t produced = static_cast<uint32_t>(total);
  if (!g_png.collected || zyrCompressionDecomp(g_png.collected, g_png.length, &target, &produced, kZlib) != 0) {
    QxImageReadReport("PNG refused: its image data does not inflate (%s)", zyrCompressionGetErrorString());
    QxCrtThreadFree(rows);
    return false;
  }
  uint32_t good = unfilter(rows, h.height, static_cast<uint32_t>(rowBytes), distance);
  const uint32_t whole = static_cast<uint32_t>(produced / rowBytes);
  if (good > whole) good = whole;
  if (good < h.height)
    QxImageReadReport("PNG: the image data ends or breaks after %u of %u rows; the rest is left black", good, h.height);

  const uint32_t n = static_cast<uint32_t>(rowBytes - 1);
  const uint32_t pitch = out.m_pitch;
  if (out.m_format == CQxBitmap::ABGR_8888) {
    // RGBA texels, the transparent colour's alpha 0; when every alpha is 255 they are repacked
    // without alpha in place (3 bytes a texel never pass the 4 they came from).
    const uint32_t channels = h.colourType == 6 ? 4 : h.colourType == 2 ? 3 : 1;
    bool opaque = true;
    for (uint32_t y = 0; y < good; ++y) {
      const uint8_t* from = rows + static_cast<size_t>(y) * n;
      uint8_t* to = out.m_texels + static_cast<size_t>(y) * pitch;
      for (uint32_t x = 0; x < w; ++x, from += channels, to += 4) {
        if (channels == 4) {
          std::memcpy(to, from, 4);
        } else {
          to[0] = from[0];
          to[1] = from[channels == 3 ? 1 : 0];
          to[2] = from[channels == 3 ? 2 : 0];
          to[3] = h.keyed && to[0] == h.key[0] && to[1] == h.key[1] && to[2] == h.key[2] ? 0 : 255;
        }
        opaque = opaque && to[3] == 255;
      }
    }
    if (opaque) {
      // An RGBA image keeps its pitch; a grey or RGB one whose transparent colour no texel has
      // takes the pitch of the format its colour type names, as if it had no transparency. Rows
      // and texels only move down in memory, so the repacking goes in place, first to last.
      out.m_format = CQxBitmap::BGR_888;
      out.m_flags &= ~CQxBitmap::kHasAlpha;
      const uint32_t packed = channels == 4 ? pitch : CQxBitmap::PitchFor(CQxBitmap::BGR_888, w);
      out.m_pitch = static_cast<uint16_t>(packed);
      for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* from = out.m_texels + static_cast<size_t>(y) * pitch;
        uint8_t* to = out.m_texels + static_cast<size_t>(y) * packed;
        for (uint32_t x = 0; x < w; ++x) std::memmove(to + 3 * x, from + 4 * x, 3);
        if (packed > 3 * w) std::memset(to + 3 * w, 0, packed - 3 * w);
      }
    }
  } else if (h.depth == 8 && h.colourType != 0) {
    for (uint32_t y = 0; y < good; ++y)
      std::memcpy(out.m_texels + static_cast<size_t>(y) * pitch, rows + static_cast<size_t>(y) * n, n < pitch ? n : pitch);
  } else if (h.depth == 8) {
    for (uint32_t y = 0; y < good; ++y) {
      const uint8_t* from = rows + static_cast<size_t>(y) * n;
      uint8_t* to = out.m_texels + static_cast<size_t>(y) * pitch;
      for (uint32_t x = 0; x < w; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
    }
  } else {
    const uint32_t perByte = 8 / h.depth, mask = (1u << h.depth) - 1;
    for (uint32_t y = 0; y < good; ++y) {
      const uint8_t* from = rows + static_cast<size_t>(y) * n;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t shift = 8 - h.depth * (x % perByte + 1);
        QxImageStoreIndex(out, static_cast<int>(x), static_cast<int>(y), (from[x / perByte] >> shift) & mask);
      }
    }
  }
  QxCrtThreadFree(rows);
  return true;
}

// The record's format for a header, or 0 for one the decoder does not take.
int32_t formatFor(const Header& h, bool transparency) {
  if ((h.colourType == 0 || h.colourType == 2) && h.depth == 8)
    return transparency ? CQxBitmap::ABGR_8888 : CQxBitmap::BGR_888;
  if (h.colourType == 3 && (h.depth == 1 || h.depth == 2 || h.depth == 4))
    return transparency ? CQxBitmap::PALETTE4_RGBA_8888 : CQxBitmap::PALETTE4_RGB_888;
  if (h.colourType == 3 && h.depth == 8) return transparency ? CQxBitmap::PALETTE8_RGBA_8888 : CQxBitmap::PALETTE8_RGB_888;
  if (h.colourType == 6 && h.depth == 8) return CQxBitmap::ABGR_8888;
  return 0;
}

bool readChunks(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  static const uint8_t kSignatureBytes[kSignature] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!file.Has(0, kSignature) || std::memcmp(file.data, kSignatureBytes, kSignature) != 0) {
    uint8_t seen[kSignature] = {};
    std::memcpy(seen, file.data, file.size < kSignature ? file.size : kSignature);
    QxImageReadReport("PNG refused: its signature is damaged (89 50 4E 47 0D 0A 1A 0A expected, %02X %02X %02X %02X %02X "
                  "%02X %02X %02X found)",
                  seen[0], seen[1], seen[2], seen[3], seen[4], seen[5], seen[6], seen[7]);
    return false;
  }
  // First pass: the chunks up to "IEND", or up to the last one that lies whole in the file when
  // there is none; whether there is transparency and how much image data there is. A chunk's
  // CRC-32 is not checked: the chunks are read as they stand. A palette image has transparency
  // with any "tRNS" chunk; a grey or RGB one only with a chunk the second pass applies (after the
  // header, before the image data, of the length its colour type needs), so that one it passes
  // over leaves the image in the format of its colour type.
  bool transparency = false;
  int colourType = -1;  // of the first "IHDR"
  bool afterData = false;
  uint64_t dataLength = 0;
  uint32_t at = kSignature;
  while (file.Has(at, 12)) {
    const uint32_t length = file.Be32(at);
    const uint8_t* chunk = file.data + at;
    if (!file.Has(at, 12ull + length) || isType(chunk, "IEND")) break;
    if (isType(chunk, "IHDR") && colourType < 0 && length >= 13) colourType = chunk[8 + 9];
    if (isType(chunk, "tRNS"))
      transparency = transparency || colourType == 3 ||
                     (!afterData && (colourType == 0 || colourType == 2) && length == keyBytes(colourType));
    if (isType(chunk, "IDAT")) {
      dataLength += length;
      afterData = true;
    }
    at += 12 + length;
  }
  const uint32_t stop = at;
  Header h{};
  bool haveHeader = false, inData = false;
  for (at = kSignature;; ) {
    const bool last = at >= stop;
    const uint32_t length = last ? 0 : file.Be32(at);
    const uint8_t* chunk = file.data + at;
    const uint8_t* data = chunk + 8;
    if (inData && (last || !isType(chunk, "IDAT"))) {
      if (!haveHeader) {
        QxImageReadReport("PNG refused: image data comes before \"IHDR\"");
        return false;
      }
      return decodeImage(out, h);
    }
    if (last) {
      QxImageReadReport("PNG refused: the file holds no image data");
      return false;
    }
    if (isType(chunk, "IHDR")) {
      if (haveHeader || length < 13) {
        QxImageReadReport("PNG refused: a second or short \"IHDR\"");
        return false;
      }
      h = Header{file.Be32(at + 8), file.Be32(at + 12), data[8], data[9], false, {}};
      if (data[12] != 0) {
        QxImageReadReport("PNG refused: interlaced images are not supported");
        return false;
      }
      const bool keyed = h.colourType == 0 || h.colourType == 2;
      const int32_t format = formatFor(h, transparency && !(keyed && buffers.withoutColourKey));
      if (format == 0) {
        QxImageReadReport("PNG refused: colour type %u with %u bits is not supported", h.colourType, h.depth);
        return false;
      }
      if (!QxImageReadSetUp(out, "PNG", format, h.width, h.height, 0, buffers)) return false;
      if (out.m_palette) std::memset(out.m_palette, 0, static_cast<size_t>(CQxBitmap::GetPaletteSize(format)));
      haveHeader = true;
    } else if (isType(chunk, "PLTE") && haveHeader && out.m_palette) {
      const int cb = CQxBitmap::GetColourBytes(out.m_format);
      const uint32_t skip = cb == 4 ? 1 : 0;
      const uint32_t entries = static_cast<uint32_t>(CQxBitmap::GetPaletteEntries(out.m_format));
      for (uint32_t i = 0; i < length / 3 && i < entries; ++i) {
        uint8_t* e = out.m_palette + static_cast<size_t>(i) * cb;
        if (skip) e[0] = 255;
        e[skip] = data[3 * i + 2];
        e[skip + 1] = data[3 * i + 1];
        e[skip + 2] = data[3 * i];
      }
    } else if (isType(chunk, "tRNS") && haveHeader && h.colourType == 3 && out.m_palette) {
      const uint32_t entries = static_cast<uint32_t>(CQxBitmap::GetPaletteEntries(out.m_format));
      for (uint32_t i = 0; i < length && i < entries; ++i) out.m_palette[4 * i] = data[i];
    } else if (isType(chunk, "tRNS") && haveHeader && (h.colourType == 0 || h.colourType == 2)) {
      // The key is kept as red, green, blue in the order the texels are stored in. A chunk of
      // another length names no colour: the image is read as if it had none.
      const uint32_t samples = h.colourType == 2 ? 3 : 1;
      if (length != keyBytes(h.colourType)) {
        QxImageReadReport("PNG: its \"tRNS\" chunk holds %u bytes where colour type %u needs %u; the image is "
                          "read without a transparent colour",
                          length, h.colourType, keyBytes(h.colourType));
        at += 12 + length;
        continue;
      }
      if (out.m_format != CQxBitmap::ABGR_8888) {  // read without its key (the caller asked so)
        at += 12 + length;
        continue;
      }
      for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t s = samples == 3 ? i : 0;
        h.key[i] = static_cast<uint16_t>(data[2 * s] << 8 | data[2 * s + 1]);
      }
      h.keyed = true;
    } else if (isType(chunk, "IDAT")) {
      if (!inData) {
        g_png.collected = static_cast<uint8_t*>(QxCrtThreadMalloc(dataLength ? static_cast<size_t>(dataLength) : 1));
        if (!g_png.collected) {
          QxImageReadReport("PNG refused: no memory for %llu bytes of image data", static_cast<unsigned long long>(dataLength));
          return false;
        }
        g_png.length = 0;
        inData = true;
      }
      std::memcpy(g_png.collected + g_png.length, data, length);
      g_png.length += length;
    }
    at += 12 + length;
  }
}

}  // namespace

bool QxImageReadPng(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  releaseCollected();
  const bool ok = readChunks(out, file, buffers);
  releaseCollected();
  return ok;
}
