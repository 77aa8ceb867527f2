// Image file tests: the engine runtime bound to recording fakes, with the loader's real file
// device ("ram://" on a private folder) and decompression service behind it. Helpers put bytes
// into files, read them back, and build small file images byte by byte.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "module_on_files.h"
#include "read_loader_side.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

class ImageFile : public harness::ModuleOnFiles {
 protected:
  void addEntries(testsupport::TestTable& table) override {
    ASSERT_TRUE(readtest::startDecompression());
    readtest::addDecompression(table);
  }

  void put(const std::string& name, const Bytes& bytes) {
    std::ofstream out(ram_.file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes get(const std::string& name) const {
    std::ifstream in(ram_.file(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string path(const std::string& name) const { return "ram://" + name; }
  // Writes the bytes to a file and reads it into the record.
  bool read(CQxBitmap& b, const Bytes& bytes, const std::string& name = "image.bin") {
    put(name, bytes);
    return b.LoadFromFile(path(name).c_str());
  }
  // A reader says why it refused a file in a line of the debug output; a writer on the error
  // display.
  static bool reported(const std::string& text) {
    for (const auto& line : harness::g_output)
      if (line.rfind("Image: ", 0) == 0 && line.find(text) != std::string::npos) return true;
    for (const auto& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0 && event.find(text) != std::string::npos) return true;
    return false;
  }
  static bool anyReport() {
    for (const auto& line : harness::g_output)
      if (line.rfind("Image: ", 0) == 0) return true;
    return anyErrorDisplay();
  }
  static bool anyErrorDisplay() {
    for (const auto& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0) return true;
    return false;
  }

};

inline void le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
inline void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Values stored as little-endian 16- or 32-bit words.
inline Bytes le16s(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) le16(b, v);
  return b;
}
inline Bytes le32s(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) le32(b, v);
  return b;
}

// A BMP information header of `size` bytes (40, or a larger one whose masks follow the first 40
// bytes; 64 for the OS/2 form, which shares those 40 bytes). The 12-byte OS/2 one is bmpCoreInfo.
inline Bytes bmpInfo(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t coloursUsed = 0,
                     uint32_t size = 40, const std::vector<uint32_t>& masks = {}) {
  Bytes b;
  le32(b, size);
  le32(b, static_cast<uint32_t>(width));
  le32(b, static_cast<uint32_t>(height));
  le16(b, 1);
  le16(b, bits);
  le32(b, compression);
  le32(b, 0);
  le32(b, 2835);
  le32(b, 2835);
  le32(b, coloursUsed);
  le32(b, 0);
  for (uint32_t m : masks) le32(b, m);
  b.resize(size, 0);
  return b;
}
inline Bytes bmpCoreInfo(uint16_t width, uint16_t height, uint16_t bits) {
  Bytes b;
  le32(b, 12);
  le16(b, width);
  le16(b, height);
  le16(b, 1);
  le16(b, bits);
  return b;
}
// A BMP file: the file header, the information header, `table` (masks or colours, as stored) and
// `pixels` from the offset right after them.
inline Bytes bmpFile(const Bytes& info, const Bytes& table, const Bytes& pixels) {
  Bytes b = {'B', 'M'};
  const uint32_t offset = 14 + static_cast<uint32_t>(info.size() + table.size());
  le32(b, offset + static_cast<uint32_t>(pixels.size()));
  le32(b, 0);
  le32(b, offset);
  append(b, info);
  append(b, table);
  append(b, pixels);
  return b;
}
// A BMP file with the 40-byte header: `palette` (4 bytes an entry, as stored) and `pixels` as stored.
inline Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& palette,
                 const Bytes& pixels, uint32_t coloursUsed = 0) {
  return bmpFile(bmpInfo(width, height, bits, compression, coloursUsed), palette, pixels);
}

// A TGA file of the image type with `map` (3 bytes an entry from `firstEntry`) and `pixels` as stored.
inline Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& map,
                 const Bytes& pixels, const Bytes& id = {}, uint16_t firstEntry = 0, uint8_t mapBits = 24) {
  Bytes b = {static_cast<uint8_t>(id.size()), static_cast<uint8_t>(map.empty() ? 0 : 1), type};
  le16(b, firstEntry);
  le16(b, static_cast<uint16_t>(map.size() * 8 / (mapBits == 15 ? 16 : mapBits)));
  b.push_back(map.empty() ? 0 : mapBits);
  le16(b, 0);
  le16(b, 0);
  le16(b, width);
  le16(b, height);
  b.push_back(bits);
  b.push_back(descriptor);
  append(b, id);
  append(b, map);
  append(b, pixels);
  return b;
}

// LZW codes of the indices without compression: literal codes only, the code width following
// the table as a decoder grows it; a clear code before the table fills.
inline Bytes lzwLiterals(int minimumSize, const Bytes& indices, bool withEnd = true) {
  const int clear = 1 << minimumSize;
  Bytes out;
  uint32_t buffer = 0;
  int bits = 0;
  auto emit = [&](int code, int width) {
    buffer |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  };
  int width = minimumSize + 1, next = clear + 2;
  bool first = true;
  emit(clear, width);
  for (uint8_t index : indices) {
    emit(index, width);
    if (!first) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
    if (next >= 4000) {
      emit(clear, width);
      width = minimumSize + 1;
      next = clear + 2;
      first = true;
    }
  }
  if (withEnd) emit(clear + 1, width);
  if (bits > 0) out.push_back(static_cast<uint8_t>(buffer));
  return out;
}

// The parts of a GIF file: a screen, its global table (none when empty), a transparent index (-1
// for none) and the first image with its offset, size and local table (none when empty).
struct GifSpec {
  uint16_t width = 1, height = 1;
  Bytes colours;  // the global table, 3 bytes an entry, a power of two entries
  int minimumSize = 2;
  Bytes data;  // LZW codes
  bool interlaced = false;
  uint8_t background = 0;
  int transparent = -1;
  uint16_t left = 0, top = 0, frameWidth = 0, frameHeight = 0;  // 0: the screen's
  Bytes local;
};

inline GifSpec gifSpec(uint16_t width, uint16_t height, const Bytes& colours, int minimumSize, const Bytes& data) {
  GifSpec g;
  g.width = width;
  g.height = height;
  g.colours = colours;
  g.minimumSize = minimumSize;
  g.data = data;
  return g;
}

inline uint8_t gifTableBits(const Bytes& colours) {
  uint8_t bits = 0;
  while ((3u << (bits + 1)) < colours.size()) ++bits;
  return bits;
}

// The file, its image data in sub-blocks of at most 255 bytes.
inline Bytes gifFile(const GifSpec& g) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, g.width);
  le16(b, g.height);
  b.push_back(g.colours.empty() ? 0 : static_cast<uint8_t>(0x80 | gifTableBits(g.colours)));
  b.push_back(g.background);
  b.push_back(0);
  append(b, g.colours);
  // A graphic control extension, with or without a transparent index.
  append(b, Bytes{0x21, 0xF9, 4, static_cast<uint8_t>(g.transparent >= 0 ? 1 : 0), 0, 0,
                  static_cast<uint8_t>(g.transparent >= 0 ? g.transparent : 0), 0});
  b.push_back(0x2C);
  le16(b, g.left);
  le16(b, g.top);
  le16(b, g.frameWidth ? g.frameWidth : g.width);
  le16(b, g.frameHeight ? g.frameHeight : g.height);
  b.push_back(static_cast<uint8_t>((g.interlaced ? 0x40 : 0) | (g.local.empty() ? 0 : 0x80 | gifTableBits(g.local))));
  append(b, g.local);
  b.push_back(static_cast<uint8_t>(g.minimumSize));
  for (size_t at = 0; at < g.data.size(); at += 255) {
    const size_t n = g.data.size() - at < 255 ? g.data.size() - at : 255;
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), g.data.begin() + static_cast<long>(at), g.data.begin() + static_cast<long>(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// A GIF file with a global table of `colours` covered by its one image.
inline Bytes gif(uint16_t width, uint16_t height, const Bytes& colours, int minimumSize, const Bytes& data,
                 bool interlaced = false) {
  GifSpec g = gifSpec(width, height, colours, minimumSize, data);
  g.interlaced = interlaced;
  return gifFile(g);
}

// zlib data of stored (uncompressed) blocks, so a test chooses every filtered byte itself.
inline Bytes zlibStored(const Bytes& data) {
  Bytes z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
    z.push_back(at + n == data.size() ? 1 : 0);
    le16(z, static_cast<uint32_t>(n));
    le16(z, static_cast<uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  uint32_t a = 1, s = 0;
  for (uint8_t v : data) {
    a = (a + v) % 65521;
    s = (s + a) % 65521;
  }
  be32(z, s << 16 | a);
  return z;
}

inline Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes c;
  be32(c, static_cast<uint32_t>(data.size()));
  c.insert(c.end(), type, type + 4);
  append(c, data);
  be32(c, static_cast<uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(data.size() + 4))));
  return c;
}

// Writes every whole chunk's CRC again, after a test changed its bytes on purpose.
inline void pngFixCrcs(Bytes& b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    if (at + 12 + length > b.size()) return;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

// A PNG file: the header, the extra chunks before the data, the rows (filter byte first) stored.
inline Bytes png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const Bytes& rows,
                 const std::vector<Bytes>& extra = {}, uint8_t interlace = 0) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  append(ihdr, Bytes{depth, colourType, 0, 0, interlace});
  append(b, pngChunk("IHDR", ihdr));
  for (const Bytes& chunk : extra) append(b, chunk);
  append(b, pngChunk("IDAT", zlibStored(rows)));
  append(b, pngChunk("IEND", {}));
  return b;
}

}  // namespace filetest
