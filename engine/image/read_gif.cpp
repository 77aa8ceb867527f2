// GIF files: the first image of the file, placed at its offset on the logical screen, through its
// own colour table when it has one, else the global one; the screen around it shows the background
// colour. A transparent index (graphic control extension) gives the palette an alpha channel.
// The LZW decoder keeps its table in module-wide state, so one GIF is decoded at a time.
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

constexpr int kCodes = 4096;  // 12-bit codes

struct LzwState {
  uint16_t prefix[kCodes];
  uint8_t suffix[kCodes];
  uint8_t first[kCodes];  // first index of each code's string
  uint8_t stack[kCodes];
};
LzwState g_lzw;

// Codes least significant bit first across the data sub-blocks; no code once the sub-blocks or
// the file end.
class CodeReader {
 public:
  CodeReader(const QxImageFile& file, uint32_t at) : m_file(file), m_at(at) {}
  int Next(int width) {
    while (m_bits < width) {
      if (m_left == 0) {
        if (m_done || !m_file.Has(m_at, 1) || m_file.data[m_at] == 0) {
          m_done = true;
          return -1;
        }
        m_left = m_file.data[m_at++];
      }
      if (!m_file.Has(m_at, 1)) {
        m_done = true;
        return -1;
      }
      m_buffer |= static_cast<uint32_t>(m_file.data[m_at++]) << m_bits;
      m_bits += 8;
      --m_left;
    }
    const int code = static_cast<int>(m_buffer & ((1u << width) - 1));
    m_buffer >>= width;
    m_bits -= width;
    return code;
  }

 private:
  const QxImageFile& m_file;
  uint32_t m_at;
  uint32_t m_left = 0;  // bytes left in the current sub-block
  uint32_t m_buffer = 0;
  int m_bits = 0;
  bool m_done = false;
};

// Where the decoded indices go: the frame's rows in order, or the four interlace passes, placed at
// the frame's offset; indices that fall off the screen are dropped.
class IndexSink {
 public:
  IndexSink(CQxBitmap& image, int left, int top, int width, int height, bool interlaced)
      : m_image(image), m_left(left), m_top(top), m_width(width), m_height(height), m_interlaced(interlaced) {}
  bool Full() const { return m_y >= m_height || m_width == 0; }
  void Put(uint8_t index) {
    const int x = m_left + m_x, y = m_top + m_y;
    if (x < m_image.m_width && y < m_image.m_height) QxImageStoreIndex(m_image, x, y, index);
    if (++m_x < m_width) return;
    m_x = 0;
    if (!m_interlaced) {
      ++m_y;
      return;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    m_y += kStep[m_pass];
    while (m_y >= m_height && m_pass < 3) m_y = kStart[++m_pass];
  }

 private:
  CQxBitmap& m_image;
  int m_left, m_top, m_width, m_height;
  bool m_interlaced;
  int m_x = 0, m_y = 0, m_pass = 0;
};

// Decodes until the image is full or the data stops; false when it stopped early.
bool decodeLzw(CodeReader& codes, int minimumSize, IndexSink& sink) {
  const int clear = 1 << minimumSize, end = clear + 1;
  int width = minimumSize + 1, next = clear + 2, previous = -1;
  for (int i = 0; i < clear; ++i) g_lzw.first[i] = static_cast<uint8_t>(i);
  while (!sink.Full()) {
    const int code = codes.Next(width);
    if (code < 0 || code == end) return false;
    if (code == clear) {
      width = minimumSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > clear) return false;
      sink.Put(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= kCodes)) return false;
    // The string of a code is read backwards through its prefixes onto the stack.
    int depth = 0;
    int walk = code == next ? previous : code;
    if (code == next) g_lzw.stack[depth++] = g_lzw.first[previous];
    while (walk >= clear) {
      if (depth >= kCodes - 1) return false;
      g_lzw.stack[depth++] = g_lzw.suffix[walk];
      walk = g_lzw.prefix[walk];
    }
    g_lzw.stack[depth++] = static_cast<uint8_t>(walk);
    const uint8_t head = static_cast<uint8_t>(walk);
    if (next < kCodes) {
      g_lzw.prefix[next] = static_cast<uint16_t>(previous);
      g_lzw.suffix[next] = head;
      g_lzw.first[next] = g_lzw.first[previous];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    while (depth > 0 && !sink.Full()) sink.Put(g_lzw.stack[--depth]);
    previous = code;
  }
  return true;
}

}  // namespace

namespace {

// What the file says up to the first image's data.
struct Frame {
  uint32_t left, top, width, height;
  bool interlaced;
  const uint8_t* table;  // the colours in use: the local table, else the global one
  uint32_t tableEntries;
  int transparent;  // the transparent index, or -1
  uint32_t dataAt;  // the LZW code size byte
};

bool readFrame(const QxImageFile& file, Frame& f, const uint8_t*& global, uint32_t& globalEntries) {
  constexpr uint32_t kScreen = 13;
  const uint32_t flags = file.data[10];
  globalEntries = (flags & 0x80) ? 1u << ((flags & 7) + 1) : 0;
  if (!file.Has(kScreen, 3ull * globalEntries)) {
    QxImageReadReport("GIF refused: the file ends inside its global colour table of %u entries", globalEntries);
    return false;
  }
  global = file.data + kScreen;
  f.transparent = -1;
  uint32_t at = kScreen + 3 * globalEntries;
  while (file.Has(at, 2) && file.data[at] == 0x21) {
    // A graphic control extension before the image says whether one index is transparent.
    if (file.data[at + 1] == 0xF9 && file.Has(at, 7) && file.data[at + 2] >= 4)
      f.transparent = (file.data[at + 3] & 1) ? file.data[at + 6] : -1;
    at += 2;  // introducer and label, then the sub-blocks up to an empty one
    while (file.Has(at, 1) && file.data[at] != 0) at += 1u + file.data[at];
    at += 1;
  }
  if (!file.Has(at, 10) || file.data[at] != 0x2C) {
    QxImageReadReport("GIF refused: no image descriptor follows the colour table and extensions");
    return false;
  }
  f.left = file.U16(at + 1);
  f.top = file.U16(at + 3);
  f.width = file.U16(at + 5);
  f.height = file.U16(at + 7);
  const uint8_t packed = file.data[at + 9];
  f.interlaced = (packed & 0x40) != 0;
  f.dataAt = at + 10;
  if (packed & 0x80) {
    f.tableEntries = 1u << ((packed & 7) + 1);
    f.table = file.data + f.dataAt;
    if (!file.Has(f.dataAt, 3ull * f.tableEntries)) {
      QxImageReadReport("GIF refused: the file ends inside the first image's colour table of %u entries",
                    f.tableEntries);
      return false;
    }
    f.dataAt += 3 * f.tableEntries;
  } else if (globalEntries) {
    f.table = global;
    f.tableEntries = globalEntries;
  } else {
    QxImageReadReport("GIF refused: the first image has no colour table, and the file no global one");
    return false;
  }
  if (!file.Has(f.dataAt, 2)) {
    QxImageReadReport("GIF refused: the file ends before the image data");
    return false;
  }
  return true;
}

}  // namespace

bool QxImageReadGif(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  if (!file.Has(0, 13)) {
    QxImageReadReport("GIF refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint32_t width = file.U16(6), height = file.U16(8), background = file.data[11];
  Frame f;
  const uint8_t* global = nullptr;
  uint32_t globalEntries = 0;
  if (!readFrame(file, f, global, globalEntries)) return false;
  const int minimumSize = file.data[f.dataAt];
  if (minimumSize < 1 || minimumSize > 11) {
    QxImageReadReport("GIF refused: LZW code size %d", minimumSize);
    return false;
  }

  // The screen around a smaller or offset image shows the background colour: the global table's
  // entry, or black without one. An image with its own table gets that colour as an extra entry
  // unless the table holds it already, or its nearest entry when the table is full.
  const bool covers = f.left == 0 && f.top == 0 && f.width >= width && f.height >= height;
  uint32_t entries = f.tableEntries;
  int fill = -1;
  uint8_t fillRgb[3] = {0, 0, 0};
  if (!covers) {
    const bool known = background < globalEntries;
    if (known) std::memcpy(fillRgb, global + 3 * background, 3);
    if (known && f.table == global) fill = static_cast<int>(background);
    for (uint32_t i = 0; fill < 0 && i < f.tableEntries; ++i)
      if (static_cast<int>(i) != f.transparent && std::memcmp(f.table + 3 * i, fillRgb, 3) == 0)
        fill = static_cast<int>(i);
    if (fill < 0 && entries == 256) {
      // No room for the colour: the surround takes the table's nearest entry (the first of equals),
      // never the transparent one.
      uint32_t best = ~0u;
      for (uint32_t i = 0; i < f.tableEntries; ++i) {
        if (static_cast<int>(i) == f.transparent) continue;
        uint32_t distance = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = static_cast<int>(f.table[3 * i + c]) - static_cast<int>(fillRgb[c]);
          distance += static_cast<uint32_t>(d * d);
        }
        if (distance < best) {
          best = distance;
          fill = static_cast<int>(i);
        }
      }
      QxImageReadReport("GIF: the first image's full colour table lacks the background colour around it; the "
                        "surround takes entry %d, the nearest",
                        fill);
    }
    if (fill < 0) fill = static_cast<int>(entries++);
  }
  const bool alpha = f.transparent >= 0;
  const bool wide = entries > 16;
  const int32_t format = wide ? (alpha ? CQxBitmap::PALETTE8_RGBA_8888 : CQxBitmap::PALETTE8_RGB_888)
                              : (alpha ? CQxBitmap::PALETTE4_RGBA_8888 : CQxBitmap::PALETTE4_RGB_888);
  if (!QxImageReadSetUp(out, "GIF", format, width, height, wide ? width : 0, buffers)) return false;
  const QxImageFormatRow& row = out.Row();
  const uint32_t paletteEntries = row.paletteEntries;
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    const uint8_t* rgb = i < f.tableEntries ? f.table + 3 * i : static_cast<int>(i) == fill ? fillRgb : nullptr;
    const uint32_t a = static_cast<int>(i) == f.transparent ? 0 : 255;
    const uint32_t colour = rgb ? QxImagePack(row, {rgb[0], rgb[1], rgb[2], a}) : QxImagePack(row, {255, 255, 255, a});
    QxImageWriteColour(out.m_palette + static_cast<size_t>(row.colourBytes) * i, row.colourBytes, colour);
  }
  // The background is filled a row at a time: a screen of 65,535 x 65,535 is allowed, and a file of
  // a few bytes claiming one must not cost a store per pixel.
  if (fill >= 0 && out.m_height > 0) {
    for (int x = 0; x < out.m_width; ++x) QxImageStoreIndex(out, x, 0, fill);
    const size_t used = CQxBitmap::GetTexelBitDepth(out.m_format) == 4 ? (static_cast<size_t>(out.m_width) + 1) / 2
                                                                       : static_cast<size_t>(out.m_width);
    for (int y = 1; y < out.m_height; ++y)
      std::memcpy(out.m_texels + static_cast<size_t>(y) * out.m_pitch, out.m_texels, used);
  }
  if (f.left + f.width > width || f.top + f.height > height)
    QxImageReadReport("GIF: the first image (%u x %u at %u, %u) passes the %u x %u screen; the part outside is dropped",
                  f.width, f.height, f.left, f.top, width, height);

  CodeReader codes(file, f.dataAt + 1);
  IndexSink sink(out, static_cast<int>(f.left), static_cast<int>(f.top), static_cast<int>(f.width),
                 static_cast<int>(f.height), f.interlaced);
  if (!decodeLzw(codes, minimumSize, sink))
    QxImageReadReport("GIF: the image data stops early; the rest of the image is left as it was");
  return true;
}
