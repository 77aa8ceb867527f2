// BMP files: 4, 8, 16, 24 and 32 bits per pixel, uncompressed, RLE8, RLE4 and bit fields.
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

constexpr uint32_t kHeaders = 54;  // 14-byte file header and 40-byte information header

// The run-length decoder over the stream from the pixel data offset. Runs and deltas past a row
// or the last row are cut at the image's edge; a stream that ends before its end code refuses.
class RleReader {
 public:
  RleReader(CQxBitmap& image, const QxImageFile& file, uint32_t at, bool nibbles)
      : m_image(image), m_file(file), m_at(at), m_nibbles(nibbles),
        m_rowBytes(nibbles ? (image.m_width + 1u) / 2 : image.m_width) {}

  bool Decode() {
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    for (;;) {
      uint8_t pair[2];
      if (!Take(pair, 2)) return false;
      if (pair[0] > 0) {
        Run(x, y, pair[0], pair[1]);
        x += pair[0];
        continue;
      }
      switch (pair[1]) {
        case 0:
          x = 0;
          ++y;
          break;
        case 1:
          return true;
        case 2: {
          uint8_t delta[2];
          if (!Take(delta, 2)) return false;
          x += delta[0];
          y += delta[1];
          break;
        }
        default: {
          const uint32_t n = pair[1];
          const uint32_t bytes = m_nibbles ? (n + 1) / 2 : n;
          if (!m_file.Has(m_at, bytes + (bytes & 1))) return Truncated();
          Literal(x, y, n, m_file.data + m_at);
          m_at += bytes + (bytes & 1);
          x += n;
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
  static bool Truncated() {
    QxImageReport("BMP refused: the run-length data ends before its end code");
    return false;
  }
  uint8_t* Row(int64_t y) const {
    if (y < 0 || y >= m_image.m_height) return nullptr;
    return m_image.m_texels + static_cast<size_t>(m_image.m_height - 1 - y) * m_image.m_pitch;
  }
  static uint8_t Swap(uint8_t v) { return static_cast<uint8_t>(v << 4 | v >> 4); }

  // Texel runs write whole bytes: a 4-bit run of n texels fills (n + 1) / 2 bytes from byte
  // (x + 1) / 2, as the files this engine reads were written.
  void Run(int64_t x, int64_t y, uint32_t n, uint8_t value) {
    uint8_t* row = Row(y);
    if (!row) return;
    const int64_t first = m_nibbles ? (x + 1) / 2 : x;
    const int64_t count = m_nibbles ? (n + 1) / 2 : n;
    const uint8_t v = m_nibbles ? Swap(value) : value;
    for (int64_t i = first; i < first + count && i < m_rowBytes; ++i) row[i] = v;
  }
  void Literal(int64_t x, int64_t y, uint32_t n, const uint8_t* from) {
    uint8_t* row = Row(y);
    if (!row) return;
    const int64_t first = m_nibbles ? (x + 1) / 2 : x;
    const int64_t count = m_nibbles ? (n + 1) / 2 : n;
    for (int64_t i = 0; i < count && first + i < m_rowBytes; ++i)
      row[first + i] = m_nibbles ? Swap(from[i]) : from[i];
  }

  CQxBitmap& m_image;
  const QxImageFile& m_file;
  uint32_t m_at;
  bool m_nibbles;
  int64_t m_rowBytes;
};

}  // namespace

bool QxImageReadBmp(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  if (!file.Has(0, kHeaders)) {
    QxImageReport("BMP refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint32_t dataOffset = file.U32(10);
  const int32_t width = static_cast<int32_t>(file.U32(18));
  const int32_t height = static_cast<int32_t>(file.U32(22));
  const uint32_t bits = file.U16(28);
  const uint32_t compression = file.U32(30);
  const uint32_t coloursUsed = file.U32(46);
  int32_t format;
  switch (bits) {
    case 4: format = CQxBitmap::PALETTE4_RGB_888; break;
    case 8: format = CQxBitmap::PALETTE8_RGB_888; break;
    case 16: format = CQxBitmap::RGB_565; break;
    case 24: format = CQxBitmap::RGB_888; break;
    case 32: format = CQxBitmap::RGBA_8888; break;
    default:
      QxImageReport("BMP refused: %u bits per pixel are not supported", bits);
      return false;
  }
  const bool rle = compression == 1 || compression == 2;
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (compression == 3 && bits != 16 && bits != 32)) {
    QxImageReport("BMP refused: compression %u does not go with %u bits per pixel", compression, bits);
    return false;
  }
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (width <= 0) {
    QxImageReport("BMP refused: width %d", static_cast<int>(width));
    return false;
  }
  if (!QxImageReadSetUp(out, "BMP", format, static_cast<uint64_t>(width), static_cast<uint64_t>(rows), 0, buffers))
    return false;

  if (out.IsPalettised()) {
    const uint32_t entries = static_cast<uint32_t>(CQxBitmap::GetPaletteEntries(format));
    const uint32_t n = coloursUsed == 0 || coloursUsed > entries ? entries : coloursUsed;
    std::memset(out.m_palette, 0, static_cast<size_t>(CQxBitmap::GetPaletteSize(format)));
    if (!file.Has(kHeaders, 4ull * n)) {
      QxImageReport("BMP refused: the file ends inside its colour table of %u entries", n);
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) std::memcpy(out.m_palette + 3 * i, file.data + kHeaders + 4 * i, 3);
  }

  if (rle) return RleReader(out, file, dataOffset, compression == 2).Decode();

  const uint32_t pitch = out.m_pitch;
  const uint64_t stride = (pitch + 3u) & ~3u;
  if (!file.Has(dataOffset, stride * (rows - 1) + pitch)) {
    QxImageReport("BMP refused: %lld rows of %llu bytes from offset %u pass the end of the file (%u bytes)",
                  static_cast<long long>(rows), static_cast<unsigned long long>(stride), dataOffset, file.size);
    return false;
  }
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* from = file.data + dataOffset + stride * r;
    uint8_t* to = out.m_texels + static_cast<size_t>(height < 0 ? r : rows - 1 - r) * pitch;
    std::memcpy(to, from, pitch);
    if (compression == 3) continue;  // bit fields are kept as stored
    if (bits == 4) {
      for (uint32_t i = 0; i < pitch; ++i) to[i] = static_cast<uint8_t>(to[i] << 4 | to[i] >> 4);
    } else if (bits == 16) {
      for (int32_t x = 0; x < width; ++x) QxImageWriteColour(to + 2 * x, 2, QxImage555To565(QxImageReadColour(to + 2 * x, 2)));
    } else if (bits == 32) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* t = to + 4 * x;
        const uint8_t b[4] = {t[0], t[1], t[2], t[3]};
        t[0] = b[3];
        t[1] = b[0];
        t[2] = b[1];
        t[3] = b[2];
      }
    }
  }
  return true;
}
