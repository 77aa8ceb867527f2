// Image file tests: the engine runtime bound to recording fakes, with the loader's real file
// device ("ram://" on a private folder) and decompression service behind it. Helpers put bytes
// into files, read them back, and build small file images byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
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
  static bool reported(const std::string& text) {
    for (const auto& event : harness::g_events)
      if (event.rfind("ErrorShow ", 0) == 0 && event.find(text) != std::string::npos) return true;
    return false;
  }
  static bool anyReport() {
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

// A BMP file: headers, `palette` (4 bytes an entry, as stored) and `pixels` as stored.
inline Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& palette,
                 const Bytes& pixels, uint32_t coloursUsed = 0) {
  Bytes b = {'B', 'M'};
  const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
  le32(b, offset + static_cast<uint32_t>(pixels.size()));
  le32(b, 0);
  le32(b, offset);
  le32(b, 40);
  le32(b, static_cast<uint32_t>(width));
  le32(b, static_cast<uint32_t>(height));
  le16(b, 1);
  le16(b, bits);
  le32(b, compression);
  le32(b, static_cast<uint32_t>(pixels.size()));
  le32(b, 2835);
  le32(b, 2835);
  le32(b, coloursUsed);
  le32(b, 0);
  append(b, palette);
  append(b, pixels);
  return b;
}

// A TGA file of the image type with `map` (3 bytes an entry) and `pixels` as stored.
inline Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& map,
                 const Bytes& pixels, const Bytes& id = {}) {
  Bytes b = {static_cast<uint8_t>(id.size()), static_cast<uint8_t>(map.empty() ? 0 : 1), type};
  le16(b, 0);
  le16(b, static_cast<uint16_t>(map.size() / 3));
  b.push_back(map.empty() ? 0 : 24);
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

// A GIF file with a global table of `colours` (3 bytes each, a power of two), one extension
// block, and the image's LZW data in sub-blocks of at most 255 bytes.
inline Bytes gif(uint16_t width, uint16_t height, const Bytes& colours, int minimumSize, const Bytes& data,
                 bool interlaced = false) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  le16(b, width);
  le16(b, height);
  int sizeBits = 0;
  while ((3u << (sizeBits + 1)) < colours.size()) ++sizeBits;
  b.push_back(static_cast<uint8_t>(0x80 | sizeBits));
  b.push_back(0);
  b.push_back(0);
  append(b, colours);
  append(b, Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0});  // a graphic control extension, skipped
  b.push_back(0x2C);
  le16(b, 0);
  le16(b, 0);
  le16(b, width);
  le16(b, height);
  b.push_back(interlaced ? 0x40 : 0);
  b.push_back(static_cast<uint8_t>(minimumSize));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = data.size() - at < 255 ? data.size() - at : 255;
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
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
  be32(c, 0);  // the reader ignores the CRC
  return c;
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
