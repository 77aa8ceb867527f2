// Reading image files: each kind's layout and conversions, caller buffers, and malformed files
// refused with a report while the record keeps what it held.
#include <gtest/gtest.h>

#include "qxcrt/zyr_api.h"
#include "read_fixture.h"

namespace {

using filetest::Bytes;
using filetest::ImageFile;
using imagetest::entry;
using imagetest::texel;

// Copies the first `bytes` bytes of stored row y, stepping by the pitch, so padding behind the
// texels stays out of a comparison. Nothing is checked here: y and `bytes` must lie inside the
// record's texels.
Bytes row(const CQxBitmap& b, int y, int bytes) {
  return Bytes(b.m_texels + y * b.m_pitch, b.m_texels + y * b.m_pitch + bytes);
}

// ---- BMP ----

TEST_F(ImageFile, BmpOneTexelOf24BitsKeepsFileOrderWithPitchFour) {
  CQxBitmap b;
  // The last 0x00 is file padding: BMP rows are rounded up to a multiple of 4 bytes, so one 3-byte
  // texel takes 4, and the record keeps that as its pitch.
  ASSERT_TRUE(read(b, filetest::bmp(1, 1, 24, 0, {}, {0x11, 0x22, 0x33, 0x00})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_888);
  EXPECT_EQ(b.GetPitch(), 4);
  EXPECT_EQ(row(b, 0, 3), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_TRUE(b.GetFlags() & CQxBitmap::kOwnsTexels);
}

TEST_F(ImageFile, Bmp32BitTexelKeepsItsColourAndItsFourthByteAsAlpha) {
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::bmp(1, 1, 32, 0, {}, {0x10, 0x20, 0x30, 0x40})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGBA_8888);
  // The fourth file byte, 0x40, moves to the front and the other three keep their order behind it:
  // 10 20 30 40 becomes 40 10 20 30.
  EXPECT_EQ(row(b, 0, 4), (Bytes{0x40, 0x10, 0x20, 0x30}));
}

TEST_F(ImageFile, BmpRowOrderFollowsTheSignOfTheHeight) {
  // Each row is one 3-byte texel and a padding byte. A negative height means the first stored row
  // is the top one, a positive height that it is the bottom one; the record's height is positive
  // either way.
  const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
  CQxBitmap topDown, bottomUp;
  ASSERT_TRUE(read(topDown, filetest::bmp(1, -2, 24, 0, {}, rows)));
  ASSERT_TRUE(read(bottomUp, filetest::bmp(1, 2, 24, 0, {}, rows)));
  EXPECT_EQ(topDown.GetHeight(), 2);
  EXPECT_EQ(row(topDown, 0, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(row(topDown, 1, 3), (Bytes{4, 5, 6}));
  EXPECT_EQ(row(bottomUp, 0, 3), (Bytes{4, 5, 6}));
  EXPECT_EQ(row(bottomUp, 1, 3), (Bytes{1, 2, 3}));
}

TEST_F(ImageFile, Bmp16BitTexelsBecomeRgb565WithRoundedGreen) {
  // x-5-5-5 texels: white, pure green 31, green 1, red 31.
  CQxBitmap b;
  // The little-endian words are 0x7FFF, 0x03E0, 0x0020 and 0x7C00. Red and blue keep their 5 bits
  // while green widens to 6, so green 31 becomes 63 (0x07E0) and red 31 moves up one bit to
  // 0xF800.
  ASSERT_TRUE(read(b, filetest::bmp(4, 1, 16, 0, {}, {0xFF, 0x7F, 0xE0, 0x03, 0x20, 0x00, 0x00, 0x7C})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_565);
  EXPECT_EQ(texel(b, 0, 0), 0xFFFFu);
  EXPECT_EQ(texel(b, 1, 0), 0x07E0u);
  EXPECT_EQ(texel(b, 2, 0), 2u << 5);  // round(1 x 63 / 31) = 2
  EXPECT_EQ(texel(b, 3, 0), 0xF800u);
}

TEST_F(ImageFile, Bmp4BitSwapsNibblesAndTakesTheUsedColours) {
  const Bytes palette = {1, 2, 3, 0, 4, 5, 6, 0};
  CQxBitmap b;
  // The final 2 is the count of colours used, so the pixels start after 8 palette bytes instead of
  // 64. BMP puts the left texel in the high nibble, the record in the low one: 0x10 0x10 reads as
  // indices 1, 0, 1. Colours are stored blue first, hence 0x030201 for the bytes 1 2 3.
  ASSERT_TRUE(read(b, filetest::bmp(3, 1, 4, 0, palette, {0x10, 0x10, 0, 0}, 2)));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE4_RGB_888);
  EXPECT_EQ(b.IndexAt(0, 0), 1);
  EXPECT_EQ(b.IndexAt(1, 0), 0);
  EXPECT_EQ(b.IndexAt(2, 0), 1);
  EXPECT_EQ(entry(b, 0), 0x030201u);
  EXPECT_EQ(entry(b, 1), 0x060504u);
  EXPECT_EQ(entry(b, 2), 0u);  // past the colours used: cleared
}

TEST_F(ImageFile, BmpRle8RunsLiteralsDeltasAndRowEnds) {
  // 4 x 3, rows from the bottom: a run, a row end; a literal of 3 with padding and a run of 1;
  // a delta one right and one up; a run of 3 up to the row's edge; the end.
  const Bytes data = {2, 7, 0, 0,  0, 3, 1, 2, 3, 0, 1, 4, 0, 0,  0, 2, 1, 0, 3, 5, 0, 1};
  // Traced: 2,7 puts two 7s in row 2 and 0,0 moves to row 1. There 0,3 copies 1 2 3, skips the pad
  // byte that makes the literal even, and 1,4 fills the last texel. After the next 0,0 the delta's
  // bytes 1 and 0 skip one texel within row 0, and 3,5 fills the other three. Skipped texels read
  // as 0.
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::bmp(4, 3, 8, 1, Bytes(4 * 256, 0), data)));
  EXPECT_EQ(row(b, 2, 4), (Bytes{7, 7, 0, 0}));
  EXPECT_EQ(row(b, 1, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(row(b, 0, 4), (Bytes{0, 5, 5, 5}));
}

TEST_F(ImageFile, BmpRle4WritesWholeSwappedBytes) {
  // 4 x 2: a run of 4 texels of 0x12; then a literal of 3 texels (2 bytes, no padding) on row 2.
  const Bytes data = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
  // The run repeats the nibbles 1, 2, 1, 2, stored low nibble first as 0x21 0x21. The literal's 3,
  // 4, 5 become 0x43 0x05, the unused fourth nibble being 0.
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::bmp(4, 2, 4, 2, Bytes(4 * 16, 0), data)));
  EXPECT_EQ(row(b, 1, 2), (Bytes{0x21, 0x21}));
  EXPECT_EQ(row(b, 0, 2), (Bytes{0x43, 0x05}));
}

// A 5 x 3 run-length 4-bit file (40-byte header, compression 2) whose end code comes in its second
// row: the texels the stream never reaches hold index 0, the colour table's first entry (blue
// here, so it is told apart from black), with a caller's buffer as with the record's own.
// Indices are compared, since what other programs show there (black, transparency) is no part of
// the file.
TEST_F(ImageFile, BmpRle4EndingBeforeItsLastRowLeavesTheRestAtIndex0) {
  const Bytes table = {255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};  // blue, red, green
  // Five texels alternating 1 and 2 fill the bottom row, ending in the middle of a byte; after the
  // row end, two texels of index 2 start the middle row, and 0,1 ends the data. The top row is
  // never reached.
  const Bytes data = {5, 0x12, 0, 0, 2, 0x22, 0, 1};
  put("early.bmp", filetest::bmp(5, 3, 4, 2, table, data, 3));
  const std::vector<std::vector<int>> expected = {{0, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {1, 2, 1, 2, 1}};
  // Compares by index, not by stored bytes, so the spare nibble at the end of a 5-texel row and
  // any pitch padding play no part.
  auto indices = [](const CQxBitmap& b) {
    std::vector<std::vector<int>> rows(b.GetHeight());
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) rows[y].push_back(b.IndexAt(x, y));
    return rows;
  };
  CQxBitmap own;
  ASSERT_TRUE(own.LoadFromFile(path("early.bmp").c_str()));
  EXPECT_EQ(indices(own), expected);
  EXPECT_EQ(entry(own, 0), 0x0000FFu);

  // Five 4-bit texels need 3 bytes a row, so 64 bytes leave ample room for three rows; 48 bytes
  // hold 16 palette entries of 3 bytes.
  uint8_t texels[64], palette[48];
  // With 0xEE in every byte, a texel the reader neither writes nor clears would show as index 14.
  // A zeroed buffer would hide that.
  std::memset(texels, 0xEE, sizeof texels);
  const zyrFile file = zyrFileOpen(path("early.bmp").c_str(), "rb");
  ASSERT_NE(file, 0);
  CQxBitmap given;
  ASSERT_TRUE(given.ReadFile(file, texels, sizeof texels, palette, sizeof palette));
  zyrFileClose(file);
  EXPECT_EQ(given.GetTexels(), texels);
  EXPECT_EQ(indices(given), expected);
}

// ---- TGA ----

TEST_F(ImageFile, Tga16BitTexelsBecomeRgb565) {
  CQxBitmap b;
  // Descriptor 0x20 means the top row comes first. The words are 0x7FFF and 0x03E0, widened to
  // 5-6-5 like the 16-bit BMP texels.
  ASSERT_TRUE(read(b, filetest::tga(2, 2, 1, 16, 0x20, {}, {0xFF, 0x7F, 0xE0, 0x03})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_565);
  EXPECT_EQ(b.GetPitch(), 4);
  EXPECT_EQ(texel(b, 0, 0), 0xFFFFu);
  EXPECT_EQ(texel(b, 1, 0), 0x07E0u);
}

// What a texture asks of an image it loads: whether some texel is less than opaque, and whether
// the magenta key stands in for transparency. A 16-bit TGA keeps no alpha (its attribute bit is
// dropped) and so is keyed; a BMP's alpha comes from its alpha mask, wherever the file puts it.
TEST_F(ImageFile, TransparencyFollowsTheAlphaTheFileDeclares) {
  using filetest::le32s;
  CQxBitmap tga16;
  // The words are 0x7C1F and 0x8000. Magenta has its attribute bit clear, so if that bit were read
  // as alpha the texel would be transparent and the check for alpha below 255 would fail.
  ASSERT_TRUE(read(tga16, filetest::tga(2, 2, 1, 16, 0x20, {}, {0x1F, 0x7C, 0x00, 0x80})));  // magenta, black
  EXPECT_FALSE(tga16.HasAlphaBelow(255));
  EXPECT_TRUE(tga16.HasColourKeyTexels());
  // All three files hold the same texel, 0x7FFFFFFF. Under the mask 0xFF000000 its alpha is 0x7F,
  // or 127, which is below 255; under a mask of 0 the texel counts as opaque, although the format
  // is still RGBA_8888. The masks sit behind the 40-byte header in the first file and inside the
  // 124-byte header in the others.
  const struct {
    const char* name;
    Bytes file;
    bool translucent;
  } bmps[] = {
      {"mask after a 40-byte header",
       filetest::bmpFile(filetest::bmpInfo(1, 1, 32, 3), le32s({0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
                         le32s({0x7FFFFFFF})),
       true},
      {"V5, compression 0, alpha mask FF000000",
       filetest::bmpFile(filetest::bmpInfo(1, 1, 32, 0, 0, 124, {0, 0, 0, 0xFF000000}), {}, le32s({0x7FFFFFFF})), true},
      {"V5, compression 0, alpha mask 0",
       filetest::bmpFile(filetest::bmpInfo(1, 1, 32, 0, 0, 124, {0, 0, 0, 0}), {}, le32s({0x7FFFFFFF})), false},
  };
  for (const auto& c : bmps) {
    CQxBitmap b;
    ASSERT_TRUE(read(b, c.file)) << c.name;
    EXPECT_EQ(b.GetFormat(), CQxBitmap::RGBA_8888) << c.name;
    EXPECT_EQ(b.HasAlphaBelow(255), c.translucent) << c.name;
  }
}

TEST_F(ImageFile, TgaTrueColourSwapsRedAndBlueAndFollowsTheDescriptor) {
  // 24 bits, 1 x 2, bottom row first (descriptor 0); pitch 3, not rounded.
  CQxBitmap b;
  // The first stored texel, 1 2 3, lands in the bottom row as 3 2 1. TGA rows have no padding, so
  // the second row starts at byte 3, where a BMP row would start at byte 4.
  ASSERT_TRUE(read(b, filetest::tga(2, 1, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::BGR_888);
  EXPECT_EQ(b.GetPitch(), 3);
  EXPECT_EQ(row(b, 1, 3), (Bytes{3, 2, 1}));
  EXPECT_EQ(row(b, 0, 3), (Bytes{6, 5, 4}));
  CQxBitmap c;
  // With 32 bits the first and third bytes swap and the alpha byte stays last, unlike the BMP
  // case, where it moves to the front.
  ASSERT_TRUE(read(c, filetest::tga(2, 1, 1, 32, 0x20, {}, {1, 2, 3, 4})));
  EXPECT_EQ(c.GetFormat(), CQxBitmap::ABGR_8888);
  EXPECT_EQ(row(c, 0, 4), (Bytes{3, 2, 1, 4}));
}

TEST_F(ImageFile, TgaRunLengthPacketsRepeatAndCopy) {
  // 3 x 2 top first: a run of 4, then 2 raw values; packets run on across the row end.
  const Bytes data = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  // A packet's low 7 bits are its count less one, and the high bit marks a run: 0x83 repeats one
  // value 4 times and 0x01 copies 2 values. The run's fourth texel is therefore the first of row
  // 1.
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::tga(10, 3, 2, 24, 0x20, {}, data)));
  EXPECT_EQ(row(b, 0, 9), (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1}));
  EXPECT_EQ(row(b, 1, 9), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST_F(ImageFile, TgaColourMapFillsThePalette) {
  const Bytes map = {10, 20, 30, 40, 50, 60};
  CQxBitmap b;
  // The one-byte id 0xAA lies between header and map and has to be skipped; otherwise entry 0
  // would start with 0xAA. Map entries are stored blue first, so 10 20 30 reads as 0x1E140A.
  ASSERT_TRUE(read(b, filetest::tga(1, 2, 1, 8, 0x20, map, {1, 0}, {0xAA})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE8_RGB_888);
  EXPECT_EQ(b.IndexAt(0, 0), 1);
  EXPECT_EQ(entry(b, 0), 0x1E140Au);
  EXPECT_EQ(entry(b, 1), 0x3C3228u);
}

// ---- GIF ----

TEST_F(ImageFile, GifWithTwoColoursIsPalette4WithWhiteBeyondTheTable) {
  const Bytes indices = {0, 1, 1, 1, 1, 0};
  CQxBitmap b;
  // GIF colours are stored red first, so 1 2 3 reads as 0x010203. The row 0 1 1 packs low nibble
  // first into 0x10 0x01, and 1 1 0 into 0x11 0x00.
  ASSERT_TRUE(read(b, filetest::gif(3, 2, {1, 2, 3, 4, 5, 6}, 2, filetest::lzwLiterals(2, indices))));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE4_RGB_888);
  EXPECT_EQ(entry(b, 0), 0x010203u);
  EXPECT_EQ(entry(b, 1), 0x040506u);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(entry(b, i), 0xFFFFFFu) << i;
  EXPECT_EQ(row(b, 0, 2), (Bytes{0x10, 0x01}));
  EXPECT_EQ(row(b, 1, 2), (Bytes{0x11, 0x00}));
}

TEST_F(ImageFile, GifDecodesRepeatedStringsAndInterlacedRows) {
  // Repeated strings exercise table codes and the code-equals-next case; 8 rows interlaced.
  Bytes colours(3 * 256, 0);
  // Hand-made codes (size 8, 9 bits): clear; 5; 258, the next free code ("5 5"); 259, again the
  // next free code ("5 5 5"); 6; 258 again; end: the indices 5 5 5 5 5 5 6 5 5.
  Bytes codes;
  // Codes are packed from the low bit up. Seven codes of 9 bits make 63 bits: seven whole bytes
  // leave the loop and the remaining 7 bits, the top of the end code, are pushed after it. The
  // table stays far below 512 entries, so the width never grows.
  uint32_t buffer = 0;
  int bits = 0;
  for (int code : {256, 5, 258, 259, 6, 258, 257}) {
    buffer |= static_cast<uint32_t>(code) << bits;
    bits += 9;
    while (bits >= 8) {
      codes.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  }
  codes.push_back(static_cast<uint8_t>(buffer));
  CQxBitmap b;
  // Codes 258 and 259 each arrive before their entry exists, so the decoder has to build it from
  // the previous string plus that string's first index. The strings have 1, 2, 3, 1 and 2 indices,
  // exactly the 9 texels of the image.
  ASSERT_TRUE(read(b, filetest::gif(3, 3, colours, 8, codes)));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE8_RGB_888);
  EXPECT_EQ(b.GetPitch(), 3);
  EXPECT_EQ(row(b, 0, 3), (Bytes{5, 5, 5}));
  EXPECT_EQ(row(b, 1, 3), (Bytes{5, 5, 5}));
  EXPECT_EQ(row(b, 2, 3), (Bytes{6, 5, 5}));

  // Stream rows 0..7 hold their pass order 0, 4, 2, 6, 1, 3, 5, 7.
  const Bytes order = {0, 4, 2, 6, 1, 3, 5, 7};
  // GIF interlacing sends every 8th row from 0, every 8th from 4, every 4th from 2, then the odd
  // rows. Each stream row carries its target row number as its index, so a correctly placed row y
  // reads y.
  CQxBitmap i;
  ASSERT_TRUE(read(i, filetest::gif(1, 8, colours, 8, filetest::lzwLiterals(8, order), true)));
  for (int y = 0; y < 8; ++y) EXPECT_EQ(i.IndexAt(0, y), y);
}

TEST_F(ImageFile, GifWithBadCodesKeepsTheDecodedPartAndReports) {
  // 3-bit codes: clear, 1, then 7 (neither in the table nor the next free code 6).
  CQxBitmap b;
  // The bytes form 0x01CC, which splits from the low end into the codes 4, 1 and 7. One texel is
  // decoded before the bad code; the read still succeeds and the other texels stay at index 0.
  ASSERT_TRUE(read(b, filetest::gif(2, 2, {0, 0, 0, 9, 9, 9}, 2, {0xCC, 0x01})));
  EXPECT_EQ(b.IndexAt(0, 0), 1);
  EXPECT_EQ(b.IndexAt(1, 0), 0);
  EXPECT_TRUE(reported("stops early"));
}

// ---- PNG ----

TEST_F(ImageFile, PngRgbaOpaqueBecomesBgr888AndOneTranslucentTexelKeepsAlpha) {
  // A filter byte, then two RGBA texels with alpha 255. When every texel is opaque the alpha bytes
  // are squeezed out within each row, so 6 of the 8 bytes are in use while the pitch stays 8.
  const Bytes opaque = {0, 1, 2, 3, 255, 4, 5, 6, 255};
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::png(2, 1, 8, 6, opaque)));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::BGR_888);
  EXPECT_EQ(b.GetPitch(), 8);  // the pitch of the RGBA image stays
  EXPECT_FALSE(b.GetFlags() & CQxBitmap::kHasAlpha);
  EXPECT_EQ(row(b, 0, 6), (Bytes{1, 2, 3, 4, 5, 6}));
  Bytes translucent = opaque;
  // Index 8 is the second texel's alpha: one filter byte, four bytes of the first texel and three
  // colour bytes come before it. A single 254 is enough to keep the alpha channel.
  translucent[8] = 254;
  CQxBitmap c;
  ASSERT_TRUE(read(c, filetest::png(2, 1, 8, 6, translucent)));
  EXPECT_EQ(c.GetFormat(), CQxBitmap::ABGR_8888);
  EXPECT_EQ(row(c, 0, 8), (Bytes{1, 2, 3, 255, 4, 5, 6, 254}));
}

TEST_F(ImageFile, PngOneBitIndicesSpreadToNibblesLowFirst) {
  CQxBitmap b;
  // 0xB0 is 1011 0000 in binary, with the leftmost texel in the top bit: indices 1 0 1 1 0 0 0 0.
  // Paired low nibble first they become 0x01, 0x11, 0x00, 0x00.
  ASSERT_TRUE(read(b, filetest::png(8, 1, 1, 3, {0, 0xB0}, {filetest::pngChunk("PLTE", {1, 2, 3, 4, 5, 6})})));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE4_RGB_888);
  EXPECT_EQ(row(b, 0, 4), (Bytes{0x01, 0x11, 0x00, 0x00}));
  EXPECT_EQ(entry(b, 0), 0x010203u);
  CQxBitmap four;
  ASSERT_TRUE(read(four, filetest::png(3, 1, 4, 3, {0, 0x12, 0x30})));
  EXPECT_EQ(row(four, 0, 2), (Bytes{0x21, 0x03}));
}

TEST_F(ImageFile, PngPaletteWithTransparencyAndGrey) {
  // The tRNS chunk holds one alpha for two colours: entry 0 gets 128 and entry 1, which it does
  // not cover, gets 255. One alpha is enough to give the whole palette the RGBA format.
  const std::vector<Bytes> chunks = {filetest::pngChunk("PLTE", {10, 20, 30, 40, 50, 60}),
                                     filetest::pngChunk("tRNS", {128})};
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::png(2, 1, 8, 3, {0, 1, 0}, chunks)));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::PALETTE8_RGBA_8888);
  EXPECT_EQ(row(b, 0, 2), (Bytes{1, 0}));
  EXPECT_EQ(entry(b, 0), 0x0A141E80u);
  EXPECT_EQ(entry(b, 1), 0x28323CFFu);
  CQxBitmap g;
  // Colour type 0 is grey: each sample is written three times, so 7 and 9 become two BGR_888
  // texels.
  ASSERT_TRUE(read(g, filetest::png(2, 1, 8, 0, {0, 7, 9})));
  EXPECT_EQ(g.GetFormat(), CQxBitmap::BGR_888);
  EXPECT_EQ(row(g, 0, 6), (Bytes{7, 7, 7, 9, 9, 9}));
}

// One PNG row filter with the bytes it should yield. The second row is the one under test because
// Up, Average and Paeth also look at the row above.
struct FilterCase {
  const char* name;
  uint8_t filter;
  Bytes secondRow;  // as filtered in the file, over a first row of 10 20 30 / 40 50 60
  Bytes expected;
};

class PngFilter : public ImageFile, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(PngFilter, UndoesTheRowFilter) {
  const FilterCase& c = GetParam();
  // The first row has filter 0 and so is taken as it stands; the last byte of this list is the
  // filter byte that opens the second row.
  Bytes rows = {0, 10, 20, 30, 40, 50, 60, c.filter};
  filetest::append(rows, c.secondRow);
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::png(2, 2, 8, 2, rows)));
  EXPECT_EQ(row(b, 1, 6), c.expected);
}

// The byte to the left is the one 3 bytes back, and 0 for the first texel. For the fourth byte Sub
// gives 4 + 1 = 5, Up 4 + 40 = 44 and Average 4 + (6 + 40) / 2 = 27. Paeth predicts from left 11,
// above 40 and above left 10: 11 + 40 - 10 = 41 is nearest to 40, giving 44. It picks the byte
// above throughout, so its row equals Up's.
INSTANTIATE_TEST_SUITE_P(
    Filters, PngFilter,
    ::testing::Values(FilterCase{"None", 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
                      FilterCase{"Sub", 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 5, 7, 9}},
                      FilterCase{"Up", 2, {1, 2, 3, 4, 5, 6}, {11, 22, 33, 44, 55, 66}},
                      FilterCase{"Average", 3, {1, 2, 3, 4, 5, 6}, {6, 12, 18, 27, 36, 45}},
                      FilterCase{"Paeth", 4, {1, 2, 3, 4, 5, 6}, {11, 22, 33, 44, 55, 66}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PVR, ATI and raw ----

Bytes pvrHeader(uint32_t width, uint32_t height, uint32_t mipMaps, uint32_t flags, uint32_t bits, uint32_t alpha) {
  // Thirteen little-endian words, 52 bytes, which is also the value of the first one. Height comes
  // before width, the reverse of the parameter order.
  Bytes b;
  for (uint32_t v : {52u, height, width, mipMaps, flags, 0u, bits, 0u, 0u, 0u, alpha, 0x21525650u, 1u})
    filetest::le32(b, v);
  return b;
}

TEST_F(ImageFile, PvrTwiddledPvrtc2LevelsFillAContainer) {
  // The count 3 excludes the base level, so four levels follow. At 2 bits a texel, 32 x 32 takes
  // 256 bytes and 16 x 16 takes 64; 8 x 8 would take 16 but the format's minimum is 32, which also
  // holds for the last level. Each level is filled with its number plus one, so a misplaced level
  // shows.
  Bytes file = pvrHeader(32, 32, 3, 0x318, 2, 0);
  for (int level = 0; level < 4; ++level)
    filetest::append(file, Bytes(level == 0 ? 256 : level == 1 ? 64 : 32, static_cast<uint8_t>(level + 1)));
  CQxBitmap b;
  ASSERT_TRUE(read(b, file));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::COMPRESSED);
  EXPECT_EQ(b.GetWidth(), 32);
  EXPECT_EQ(b.m_dataSize, 72u + 256 + 64 + 32 + 32);
  // The container starts with a 72-byte header whose level sizes begin at offset 24, 4 bytes each.
  // The levels follow without gaps, so level 3 starts at 72 + 256 + 64 + 32 = 424.
  const uint8_t* block = b.GetTexels();
  EXPECT_EQ(QxImageReadColour(block, 2), static_cast<uint32_t>(CQxBitmap::PVRTC_2));
  EXPECT_EQ(QxImageReadColour(block + 2, 2), 2u);
  EXPECT_EQ(QxImageReadColour(block + 8, 4), 0x8C01u);
  EXPECT_EQ(QxImageReadColour(block + 12, 4), 4u);
  const uint32_t sizes[4] = {256, 64, 32, 32};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(QxImageReadColour(block + 24 + 4 * i, 4), sizes[i]) << i;
  EXPECT_EQ(block[72 + 256 + 64 + 32], 4);  // level 3's first byte
}

TEST_F(ImageFile, PvrUncompressedTypesCopyTheirTexelsAndOddTwiddlingIsRefused) {
  Bytes file = pvrHeader(2, 1, 0, 19, 16, 0);
  filetest::append(file, {0x34, 0x12, 0x78, 0x56});
  CQxBitmap b;
  ASSERT_TRUE(read(b, file));
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_565);
  EXPECT_EQ(texel(b, 1, 0), 0x5678u);
  // Differs from the accepted header in the twiddling flag 0x200 alone. The 2 x 1 image is then
  // refused, and the record still holds the texels of the first read.
  Bytes twiddled = pvrHeader(2, 1, 0, 0x200 | 19, 16, 0);
  filetest::append(twiddled, {0, 0, 0, 0});
  EXPECT_FALSE(read(b, twiddled));
  EXPECT_EQ(texel(b, 1, 0), 0x5678u);
}

TEST_F(ImageFile, AtiContainerAndRawFormats) {
  Bytes ati = {0x02, 0x00, 0xC4, 0xCC};
  // The last word is the offset of the data: 4 magic bytes and four words make 20. The expected
  // data size, 8, is what the file holds from there on.
  for (uint32_t v : {40000u, 4u, 0u, 20u}) filetest::le32(ati, v);  // compressed: no row limits the width
  filetest::append(ati, Bytes(8, 0xAB));
  CQxBitmap a;
  ASSERT_TRUE(read(a, ati));
  EXPECT_EQ(a.GetFormat(), CQxBitmap::ATITC);
  EXPECT_EQ(a.GetWidth(), 40000);
  EXPECT_EQ(a.GetDataSize(), 8u);
  EXPECT_EQ(a.GetTexels()[7], 0xAB);

  Bytes irp4 = {'I', 'R', 'P', '4'};
  filetest::le32(irp4, 3);
  filetest::le32(irp4, 1);
  // Sixteen entries of 2 bytes. Bytes 2 and 3 are entry 1, low byte first. The texel bytes that
  // follow already have the left texel in the low nibble, so 0x21 reads as indices 1, 2.
  Bytes palette(32, 0);
  palette[2] = 0x1F;  // entry 1 = 0x001F
  filetest::append(irp4, palette);
  filetest::append(irp4, {0x21, 0x00});
  CQxBitmap p;
  ASSERT_TRUE(read(p, irp4));
  EXPECT_EQ(p.GetFormat(), CQxBitmap::PALETTE4_RGB_565);
  EXPECT_EQ(p.IndexAt(0, 0), 1);
  EXPECT_EQ(p.IndexAt(1, 0), 2);
  EXPECT_EQ(entry(p, 1), 0x001Fu);

  // This kind stores a width and a height but no texel format, so the record's own format decides
  // how many bytes to read. SetFormat must come before the read: at RGB_565, 2 x 1 texels take the
  // 4 bytes given.
  Bytes raw = {'I', 'R', 'A', 'W'};
  filetest::le32(raw, 2);
  filetest::le32(raw, 1);
  filetest::append(raw, {1, 2, 3, 4});
  CQxBitmap none;
  EXPECT_FALSE(read(none, raw));  // no format to apply the size to
  CQxBitmap r;
  r.SetFormat(CQxBitmap::RGB_565);
  ASSERT_TRUE(read(r, raw));
  EXPECT_EQ(r.GetWidth(), 2);
  EXPECT_EQ(texel(r, 1, 0), 0x0403u);
}

// ---- caller buffers ----

TEST_F(ImageFile, CallerBuffersAreUsedAndATooSmallOneIsRefused) {
  put("one.bmp", filetest::bmp(2, 1, 8, 0, {1, 2, 3, 0}, {0, 0, 0, 0}, 1));
  uint8_t texels[4] = {9, 9, 9, 9};
  uint8_t palette[3 * 256];
  CQxBitmap b;
  zyrFile f = zyrFileOpen(path("one.bmp").c_str(), "rb");
  ASSERT_NE(f, 0);
  // The two texels are padded to a 4-byte row, which the buffer holds exactly. The palette buffer
  // needs all 256 entries of 3 bytes, although the file uses one colour.
  ASSERT_TRUE(b.ReadFile(f, texels, sizeof texels, palette, sizeof palette));
  EXPECT_EQ(b.GetTexels(), texels);
  EXPECT_EQ(b.GetPalette(), palette);
  // With both ownership flags clear the record must not free these arrays, which live on the
  // stack.
  EXPECT_FALSE(b.GetFlags() & (CQxBitmap::kOwnsTexels | CQxBitmap::kOwnsPalette));
  EXPECT_EQ(texels[0], 0);
  EXPECT_EQ(palette[0], 1);

  CQxBitmap small;
  // The same handle is read three times with no seek in between, so ReadFile has to find the start
  // of the image itself. The first refusal is about the texel buffer, the second about the palette
  // buffer, 10 bytes against 768.
  EXPECT_FALSE(small.ReadFile(f, texels, 1, nullptr, 0));
  EXPECT_TRUE(reported("the buffer given holds 1"));
  EXPECT_FALSE(small.ReadFile(f, nullptr, 0, palette, 10));
  EXPECT_TRUE(reported("the palette needs 768 bytes"));
  EXPECT_EQ(small.GetFormat(), 0);
  zyrFileClose(f);
}

// ---- malformed files ----

struct BadCase {
  // Becomes part of the test's name, so it has to be unique in the list and made of letters,
  // digits and underscores.
  const char* name;
  Bytes file;
  // A piece of text the report must contain, which ties the refusal to the intended check and not
  // to some other one.
  const char* report;
};

// Cuts the file after `keep` bytes while its headers go on declaring the full sizes. `keep` must
// not pass the length, since resize would then add zeros.
Bytes truncated(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

std::vector<BadCase> badCases() {
  Bytes pngBadZlib = filetest::png(1, 1, 8, 2, {0, 1, 2, 3});
  // The signature takes 8 bytes, the IHDR chunk 25 (13 of data and 12 around them), and the data
  // chunk's length and type another 8.
  pngBadZlib[8 + 25 + 8] = 0x00;  // the zlib header of the data
  // Without new checksums the chunk could be refused for its CRC before anything tried to inflate
  // it.
  filetest::pngFixCrcs(pngBadZlib);
  Bytes pngHuge = filetest::png(70000, 1, 8, 2, {0, 1, 2, 3});
  Bytes pngTooLong = filetest::png(1, 1, 8, 2, {0, 1, 2, 3});
  // The lowest byte of the big-endian length: the chunk now claims 127 bytes where it holds 15.
  pngTooLong[8 + 25 + 3] = 0x7F;  // the data chunk claims more than the file holds
  // Twelve levels besides the base make 13, one more than the container takes.
  Bytes pvrLevels = pvrHeader(32, 32, 12, 0x118, 2, 0);
  // The cuts are placed by the layouts. A BMP's pixels start at 54, so 54 + 12 keeps 12 of 16 row
  // bytes. The GIF cut at 27 ends behind header (13), table (6) and control extension (8), just
  // before the image descriptor. The PNG cut at 50 falls inside the data chunk, which runs from 33
  // to 60.
  return {
      {"BmpHeaderCut", truncated(filetest::bmp(1, 1, 24, 0, {}, {1, 2, 3, 0}), 40), "no complete header"},
      {"BmpRowsCut", truncated(filetest::bmp(2, 2, 24, 0, {}, Bytes(16, 1)), 54 + 12), "pass the end of the file"},
      {"BmpWidthTooLarge", filetest::bmp(70000, 1, 8, 0, Bytes(1024, 0), {}), "outside 1 to 65535"},
      {"BmpRowsTooLongForThePitch", filetest::bmp(20000, 1, 32, 0, {}, {}), "too long for the record"},
      {"BmpNegativeWidth", filetest::bmp(-4, 1, 24, 0, {}, Bytes(12, 0)), "width -4"},
      {"BmpRleWithoutEnd", filetest::bmp(4, 2, 8, 1, Bytes(1024, 0), {2, 7, 0, 0, 3}), "before its end code"},
      {"BmpRleOn24Bits", filetest::bmp(4, 2, 24, 1, {}, {0, 1}), "does not go with"},
      {"BmpPaletteCut", truncated(filetest::bmp(1, 1, 8, 0, Bytes(1024, 0), {0, 0, 0, 0}, 256), 200), "colour table"},
      {"Bmp1Bit", filetest::bmp(8, 1, 1, 0, Bytes(8, 0), {0, 0, 0, 0}), "1 bits per pixel"},
      {"TgaPixelsCut", filetest::tga(2, 2, 2, 24, 0, {}, Bytes(10, 1)), "pass the end of the file"},
      {"TgaPacketCut", filetest::tga(10, 4, 4, 32, 0, {}, {0x8F, 1, 2}), "passes the end of the file"},
      {"TgaNoPackets", filetest::tga(10, 2, 2, 32, 0, {}, {0x80, 1, 2, 3, 4}), "run-length data ends"},
      {"TgaZeroWidth", filetest::tga(2, 0, 2, 24, 0, {}, {}), "outside 1 to 65535"},
      {"TgaMapCut", filetest::tga(1, 2, 1, 8, 0, Bytes(9, 0), {}), "pass the end"},
      {"GifTableCut", truncated(filetest::gif(1, 1, Bytes(768, 0), 8, {0}), 100), "colour table"},
      {"GifNoDescriptor", truncated(filetest::gif(1, 1, Bytes(6, 0), 2, {0}), 27), "no image descriptor"},
      {"GifCodeSize", filetest::gif(1, 1, Bytes(6, 0), 12, {0}), "LZW code size"},
      // Chunks are read as far as they lie whole in the file: a cut data chunk leaves none.
      {"PngDataCut", truncated(filetest::png(1, 1, 8, 2, {0, 1, 2, 3}), 50), "holds no image data"},
      {"PngChunkPastTheEnd", pngTooLong, "holds no image data"},
      {"PngBadZlib", pngBadZlib, "does not inflate"},
      {"PngHuge", pngHuge, "outside 1 to 65535"},
      {"PngInterlaced", filetest::png(1, 1, 8, 2, {0, 1, 2, 3}, {}, 1), "interlaced"},
      {"Png16Bit", filetest::png(1, 1, 16, 2, Bytes(7, 0)), "not supported"},
      {"PvrHeaderCut", truncated(pvrHeader(4, 4, 0, 19, 16, 0), 40), "no complete header"},
      {"PvrLevelsCut", pvrHeader(32, 32, 3, 0x318, 2, 0), "passes the end"},
      {"PvrTooManyLevels", pvrLevels, "at most 12"},
      {"PvrTexelsCut", pvrHeader(64, 64, 0, 26, 32, 0), "pass the end"},
      {"JpegGarbage", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xC4,
                            0, 3, 0x77},
       "JPEG refused"},
      {"AtiHeaderPastEnd", [] {
         Bytes b = {0x02, 0x00, 0xC4, 0xCC};
         // The data offset 99 lies beyond the 20 bytes of the file.
         for (uint32_t v : {4u, 4u, 0u, 99u}) filetest::le32(b, v);
         return b;
       }(), "passes the end"},
      {"Irp4Cut", Bytes{'I', 'R', 'P', '4', 2, 0, 0, 0, 2, 0, 0, 0}, "no header and palette"},
  };
}

class MalformedFile : public ImageFile, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedFile, IsRefusedWithAReportAndTheRecordKept) {
  CQxBitmap b;
  // Fills the record first, so that the test can tell a kept image from one that was cleared or
  // half replaced.
  ASSERT_TRUE(read(b, filetest::bmp(1, 1, 24, 0, {}, {7, 8, 9, 0}), "good.bmp"));
  uint8_t* texels = b.GetTexels();
  // Drops whatever the good read logged, so that a report found below comes from the bad file.
  harness::g_events.clear();
  harness::g_output.clear();
  EXPECT_FALSE(read(b, GetParam().file));
  EXPECT_TRUE(reported(GetParam().report)) << (harness::g_output.empty() ? "" : harness::g_output.back());
  // `reported` also accepts a text from the error display, so this check is what pins the report
  // to the debug output.
  EXPECT_FALSE(anyErrorDisplay()) << "a reader puts up no error display";
  EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_888);
  // The same pointer, not just equal bytes: the refused read must not have freed or replaced the
  // old texels.
  EXPECT_EQ(b.GetTexels(), texels);
  EXPECT_EQ(row(b, 0, 3), (Bytes{7, 8, 9}));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedFile, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFile, NothingLeaksAcrossReadsGoodOrBad) {
  // Counts blocks still held, so earlier allocations cancel out. The inner scope destroys the
  // record before the second count.
  const int before = harness::g_allocations - harness::g_frees;
  {
    CQxBitmap b;
    // One record takes every bad file in turn, results ignored, and then two good ones, so the
    // second good read also has to release the texels of the first.
    for (const BadCase& c : badCases()) read(b, c.file);
    ASSERT_TRUE(read(b, filetest::png(2, 1, 8, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8})));
    ASSERT_TRUE(read(b, filetest::gif(1, 1, Bytes(6, 0), 2, filetest::lzwLiterals(2, {1}))));
  }
  EXPECT_EQ(harness::g_allocations - harness::g_frees, before);
}

}  // namespace
