// TGA has no signature, and the TGA test now takes any header that reads as one of the format's
// kinds. The narrow test it replaced took an ID field of 0 or 1 byte and the first bytes
// "01 01 00", "00 02 00" or "00 0A 00"; every such file must still decode as it did then, to the
// byte, or be refused as it was. A few thousand of them, made from a fixed seed around the shapes
// those readers meet (good files, bad maps, odd depths, cut files), are read with and without
// caller buffers, and everything the record holds afterwards is folded into one digest, taken
// from the reader as it stood before the wider test.
#include <gtest/gtest.h>

#include "qxcrt/zyr_api.h"
#include "read_fixture.h"

namespace {

using filetest::Bytes;
using filetest::ImageFile;

// A fixed generator, so the files are the same on every machine.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
};

// One file the narrow test recognised: ID length 0 or 1, and one of its three type-byte triples.
Bytes narrowTga(Lcg& rng) {
  static const uint8_t kTypes[3][2] = {{1, 1}, {0, 2}, {0, 10}};
  const uint8_t* kind = kTypes[rng.Below(3)];
  const bool mapped = kind[1] == 1;
  Bytes id(rng.Below(2), 0);
  for (uint8_t& c : id) c = static_cast<uint8_t>(rng.Next());
  const uint32_t first = rng.OneIn(4) ? rng.Below(3) << 8 : 0;  // its low byte is 0
  const uint32_t mapLength = mapped ? (rng.OneIn(8) ? rng.Below(300) : 1 + rng.Below(6)) : rng.Below(3);
  static const uint8_t kMapBits[] = {24, 24, 24, 24, 15, 16, 32, 0};
  const uint8_t mapBits = kMapBits[rng.Below(8)];
  uint32_t width = 1 + rng.Below(5), height = 1 + rng.Below(4);
  if (rng.OneIn(40)) width = 0;
  if (rng.OneIn(40)) height = rng.OneIn(2) ? 0 : 300;
  static const uint8_t kBits[] = {8, 16, 24, 32, 24, 32, 15, 12};
  const uint8_t bits = mapped && !rng.OneIn(6) ? 8 : kBits[rng.Below(8)];
  const uint8_t descriptor = static_cast<uint8_t>(rng.OneIn(4) ? rng.Next() : rng.Below(4) << 4);

  Bytes b = {static_cast<uint8_t>(id.size()), kind[0], kind[1]};
  filetest::le16(b, first);
  filetest::le16(b, mapLength);
  b.push_back(mapBits);
  filetest::le16(b, rng.Below(3));
  filetest::le16(b, rng.Below(3));
  filetest::le16(b, width);
  filetest::le16(b, height);
  b.push_back(bits);
  b.push_back(descriptor);
  filetest::append(b, id);
  if (mapped)
    for (uint32_t i = 0; i < 3 * mapLength; ++i) b.push_back(static_cast<uint8_t>(rng.Next()));
  const uint32_t texels = width * height, bytes = (bits + 7) / 8;
  if (kind[1] == 1) {
    for (uint32_t i = 0; i < texels; ++i)
      b.push_back(static_cast<uint8_t>(rng.OneIn(30) || !mapLength ? rng.Next() : first + rng.Below(mapLength)));
  } else if (kind[1] == 2) {
    for (uint32_t i = 0; i < texels * bytes; ++i) b.push_back(static_cast<uint8_t>(rng.Next()));
  } else {
    for (uint32_t done = 0; done < texels;) {
      const uint32_t count = 1 + rng.Below(rng.OneIn(3) ? 128 : 4);
      const bool repeat = rng.OneIn(2);
      b.push_back(static_cast<uint8_t>((repeat ? 0x80 : 0) | (count - 1)));
      for (uint32_t i = 0; i < (repeat ? 1 : count) * bytes; ++i) b.push_back(static_cast<uint8_t>(rng.Next()));
      done += count;
    }
  }
  if (rng.OneIn(8)) b.resize(4 + rng.Below(static_cast<uint32_t>(b.size()) - 3));
  if (rng.OneIn(8))
    for (uint32_t i = rng.Below(20); i > 0; --i) b.push_back(static_cast<uint8_t>(rng.Next()));
  return b;
}

struct Digest {
  uint64_t value = 14695981039346656037ull;
  void Add(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  void Add(uint32_t v) { Add(&v, sizeof v); }
};

// What a read left in the record.
void fold(Digest& d, bool ok, const CQxBitmap& b) {
  d.Add(ok ? 1u : 0u);
  if (!ok) return;
  d.Add(static_cast<uint32_t>(b.GetFormat()));
  d.Add(static_cast<uint32_t>(b.GetWidth()) << 16 | static_cast<uint32_t>(b.GetHeight()));
  d.Add(static_cast<uint32_t>(b.GetPitch()) << 16 | b.GetFlags());
  d.Add(b.GetTexels(), b.GetDataSize());
  if (b.GetPalette()) d.Add(b.GetPalette(), static_cast<size_t>(CQxBitmap::GetPaletteSize(b.GetFormat())));
}

TEST_F(ImageFile, TgaFilesOfTheNarrowTestDecodeAsTheyDidBeforeTheWiderOne) {
  Lcg rng{0x7A6A};
  Digest digest;
  int decoded = 0;
  static uint8_t texels[4096], palette[768];
  for (int n = 0; n < 4000; ++n) {
    const Bytes file = narrowTga(rng);
    CQxBitmap b;
    const bool ok = b.ReadMemory(file.data(), static_cast<uint32_t>(file.size()));
    fold(digest, ok, b);
    decoded += ok;
    if (n % 4 == 0) {
      // Through a handle into caller buffers, which start out holding the same bytes every time.
      std::memset(texels, 0x5A, sizeof texels);
      std::memset(palette, 0xA5, sizeof palette);
      Bytes copy = file;
      const zyrFile handle = zyrFileOpenFromMemory(copy.data(), static_cast<uint32_t>(file.size()));
      ASSERT_NE(handle, 0);
      CQxBitmap c;
      const bool read = c.ReadFile(handle, texels, sizeof texels, palette, sizeof palette);
      zyrFileClose(handle);
      fold(digest, read, c);
    }
  }
  // A fair share of both outcomes, so the digest weighs decoding and refusal alike. (Taken again
  // once colour-mapped texels outside the stored map read as cleared entries, where the reader
  // had refused such files: 153 more of them decode.)
  EXPECT_EQ(decoded, 1922);
  EXPECT_EQ(digest.value, 2943849432631349580ull);
}

}  // namespace
