// GIF files: the first image of the file over the logical screen, through the global colour table.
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

// Where the decoded indices go: rows in order, or the four interlace passes.
class IndexSink {
 public:
  IndexSink(CQxBitmap& image, bool interlaced) : m_image(image), m_interlaced(interlaced) {}
  bool Full() const { return m_y >= m_image.m_height; }
  void Put(uint8_t index) {
    QxImageStoreIndex(m_image, m_x, m_y, index);
    if (++m_x < m_image.m_width) return;
    m_x = 0;
    if (!m_interlaced) {
      ++m_y;
      return;
    }
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    m_y += kStep[m_pass];
    while (m_y >= m_image.m_height && m_pass < 3) m_y = kStart[++m_pass];
  }
  bool RowStarted() const { return m_x != 0; }

 private:
  CQxBitmap& m_image;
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

bool QxImageReadGif(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  constexpr uint32_t kScreen = 13;
  if (!file.Has(0, kScreen)) {
    QxImageReport("GIF refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint32_t width = file.U16(6), height = file.U16(8), flags = file.data[10];
  const uint32_t entries = 1u << ((flags & 7) + 1);
  const int32_t format = entries > 16 ? CQxBitmap::PALETTE8_RGB_888 : CQxBitmap::PALETTE4_RGB_888;
  if (!file.Has(kScreen, 3ull * entries)) {
    QxImageReport("GIF refused: the file ends inside its colour table of %u entries", entries);
    return false;
  }
  if (!QxImageReadSetUp(out, "GIF", format, width, height, format == CQxBitmap::PALETTE8_RGB_888 ? width : 0,
                        buffers))
    return false;
  const uint32_t paletteEntries = static_cast<uint32_t>(CQxBitmap::GetPaletteEntries(format));
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    uint8_t* e = out.m_palette + 3 * i;
    if (i < entries) {
      const uint8_t* rgb = file.data + kScreen + 3 * i;
      e[0] = rgb[2];
      e[1] = rgb[1];
      e[2] = rgb[0];
    } else {
      e[0] = e[1] = e[2] = 0xFF;
    }
  }

  uint32_t at = kScreen + 3 * entries;
  while (file.Has(at, 1) && file.data[at] == 0x21) {
    at += 2;  // introducer and label
    while (file.Has(at, 1) && file.data[at] != 0) at += 1u + file.data[at];
    at += 1;
  }
  if (!file.Has(at, 11) || file.data[at] != 0x2C) {
    QxImageReport("GIF refused: no image descriptor follows the colour table and extensions");
    return false;
  }
  const uint8_t packed = file.data[at + 9];
  uint32_t dataAt = at + 10;
  // A local colour table sits between the descriptor and the code size; its colours are not used.
  if (packed & 0x80) dataAt += 3u << ((packed & 7) + 1);
  if (!file.Has(dataAt, 2)) {
    QxImageReport("GIF refused: the file ends before the image data");
    return false;
  }
  const int minimumSize = file.data[dataAt];
  if (minimumSize < 1 || minimumSize > 11) {
    QxImageReport("GIF refused: LZW code size %d", minimumSize);
    return false;
  }
  CodeReader codes(file, dataAt + 1);
  IndexSink sink(out, (packed & 0x40) != 0);
  if (!decodeLzw(codes, minimumSize, sink))
    QxImageReport("GIF: the image data stops early; the rest of the image is left black");
  return true;
}
