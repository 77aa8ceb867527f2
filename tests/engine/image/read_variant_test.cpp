// Standard variants of each file kind that other programs write: each one decodes to the picture
// the file holds (compared as 8-bit RGBA, whatever format the record takes), or is refused with a
// report naming the reason while the record keeps what it held.
#include <gtest/gtest.h>

#include <initializer_list>

#include "read_fixture.h"

namespace {

using filetest::Bytes;
using filetest::ImageFile;

// Colours as 0xRRGGBBAA.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r << 24 | g << 16 | b << 8 | a; }
constexpr uint32_t R = rgba(255, 0, 0), G = rgba(0, 255, 0), B = rgba(0, 0, 255), W = rgba(255, 255, 255),
                   K = rgba(0, 0, 0);

// The record's texels as 0xRRGGBBAA, rows from the top; an absent alpha is 255.
std::vector<uint32_t> picture(const CQxBitmap& b) {
  const QxImageFormatRow& row = b.Row();
  auto to8 = [&](int channel, uint32_t v) -> uint32_t {
    if (row.bits[channel] == 0) return channel == 3 ? 255 : 0;
    return QxBitmapScaleChannel(row.bits[channel], 8, v);
  };
  std::vector<uint32_t> out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const uint8_t* at = b.IsPalettised() ? b.GetPalette() + b.IndexAt(x, y) * row.colourBytes
                                           : b.GetTexels() + y * b.GetPitch() + x * row.colourBytes;
      const QxImageChannels c = QxImageUnpack(row, QxImageReadColour(at, row.colourBytes));
      out.push_back(to8(0, c.r) << 24 | to8(1, c.g) << 16 | to8(2, c.b) << 8 | to8(3, c.a));
    }
  return out;
}

using filetest::le16s;
using filetest::le32s;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) filetest::append(b, p);
  return b;
}

struct Variant {
  const char* name;
  Bytes file;
  int width, height;
  std::vector<uint32_t> picture;  // when decoded
  const char* report;             // when refused: a part of the report
};

// Test names and failures show the variant's name, not its bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

Variant decoded(const char* name, Bytes file, int width, int height, std::vector<uint32_t> picture) {
  return {name, std::move(file), width, height, std::move(picture), nullptr};
}
Variant refused(const char* name, Bytes file, const char* report) { return {name, std::move(file), 0, 0, {}, report}; }

class ReadVariant : public ImageFile, public ::testing::WithParamInterface<Variant> {};

TEST_P(ReadVariant, DecodesOrRefuses) {
  const Variant& v = GetParam();
  CQxBitmap b;
  ASSERT_TRUE(read(b, filetest::bmp(1, 1, 24, 0, {}, {7, 8, 9, 0}), "held.bmp"));
  const uint8_t* held = b.GetTexels();
  harness::g_events.clear();
  harness::g_output.clear();
  if (v.report) {
    EXPECT_FALSE(read(b, v.file));
    EXPECT_TRUE(reported(v.report)) << (harness::g_output.empty() ? "no report" : harness::g_output.back());
    EXPECT_FALSE(anyErrorDisplay()) << "a reader puts up no error display";
    EXPECT_EQ(b.GetFormat(), CQxBitmap::RGB_888);
    EXPECT_EQ(b.GetTexels(), held);
    EXPECT_EQ(picture(b), std::vector<uint32_t>{rgba(9, 8, 7)});
    return;
  }
  ASSERT_TRUE(read(b, v.file)) << (harness::g_events.empty() ? "no report" : harness::g_events.back());
  ASSERT_EQ(b.GetWidth(), v.width);
  ASSERT_EQ(b.GetHeight(), v.height);
  EXPECT_EQ(picture(b), v.picture);
}

std::string variantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

// ---- BMP ----

std::vector<Variant> bmpVariants() {
  using filetest::bmp;
  using filetest::bmpFile;
  using filetest::bmpInfo;
  const Bytes twoColours = {0, 0, 255, 0, 0, 255, 0, 0};  // red, green
  const Bytes sixColours = {0, 0, 0, 0,      0, 0, 255, 0,       0, 255, 0, 0,
                            255, 0, 0, 0,    255, 255, 255, 0,   128, 128, 128, 0};
  const uint32_t grey = rgba(128, 128, 128);
  return {
      decoded("BitFields16Of555", bmpFile(bmpInfo(4, 1, 16, 3), le32s({0x7C00, 0x03E0, 0x001F}),
                                          le16s({0x7C00, 0x03E0, 0x001F, 0x7FFF})),
              4, 1, {R, G, B, W}),
      decoded("BitFields16Of565", bmpFile(bmpInfo(4, 1, 16, 3), le32s({0xF800, 0x07E0, 0x001F}),
                                          le16s({0xF800, 0x07E0, 0x001F, 0xFFFF})),
              4, 1, {R, G, B, W}),
      decoded("BitFields32InAnyChannelOrder",
              bmpFile(bmpInfo(4, 1, 32, 3), le32s({0x0000FF, 0x00FF00, 0xFF0000}),
                      le32s({0x120000FF, 0x0000FF00, 0x00FF0000, 0x00302010})),
              4, 1, {R, G, B, rgba(0x10, 0x20, 0x30)}),
      decoded("HeaderMasksWithAlphaIn16Bits",
              bmpFile(bmpInfo(3, 1, 16, 3, 0, 56, {0x0F00, 0x00F0, 0x000F, 0xF000}), {},
                      cat({le16s({0xFF00, 0x80F0, 0x000F}), {0, 0}})),
              3, 1, {R, rgba(0, 255, 0, 0x88), rgba(0, 0, 255, 0)}),
      decoded("V4HeaderMasksWithAlphaIn32Bits",
              bmpFile(bmpInfo(2, 1, 32, 3, 0, 108, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}), {},
                      le32s({0x80102030, 0xFFFF0000})),
              2, 1, {rgba(0x10, 0x20, 0x30, 0x80), R}),
      decoded("Plain32BitsTakeTheirFourthByteAsAlpha",
              bmp(2, 1, 32, 0, {}, {0x30, 0x20, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}), 2, 1,
              {rgba(0x10, 0x20, 0x30, 0), rgba(0xFF, 0xFF, 0xFF, 0x7F)}),
      decoded("V5HeaderPaletteFollowsIt", bmpFile(bmpInfo(3, 1, 8, 0, 2, 124), twoColours, {1, 0, 1, 0}), 3, 1,
              {G, R, G}),
      decoded("Os2HeaderOf12Bytes",
              bmpFile(filetest::bmpCoreInfo(2, 2, 8), {255, 0, 0, 0, 0, 255}, {0, 1, 0, 0, 1, 1, 0, 0}), 2, 2,
              {R, R, B, R}),
      decoded("Os2HeaderOf64BytesWithThePaletteBeforeThePixels",
              bmpFile(bmpInfo(3, 1, 4, 0, 0, 64), {0, 0, 0, 0, 255, 255, 255, 0}, {0x10, 0x10, 0, 0}), 3, 1,
              {W, K, W}),
      decoded("Rle4RunsAlternateTheirNibbles",
              bmp(5, 2, 4, 2, sixColours, {5, 0x12, 0, 0, 1, 0x30, 4, 0x45, 0, 1}, 6), 5, 2,
              {B, W, grey, W, grey, R, G, R, G, R}),
      decoded("Rle4LiteralAtAnOddColumn", bmp(4, 1, 4, 2, sixColours, {1, 0x10, 0, 3, 0x23, 0x40, 0, 1}, 6), 4, 1,
              {R, G, B, W}),
      decoded("Os2HeaderCutAfterItsBitCount", bmpFile(bmpInfo(2, 1, 8, 0, 0, 16), {0, 255, 0, 0, 255, 0, 0, 0},
                                                      {1, 0, 0, 0}),
              2, 1, {B, G}),
      refused("Os2HuffmanCoded", bmpFile(bmpInfo(8, 1, 1, 3, 0, 64), {0, 0, 0, 0, 255, 255, 255, 0}, {0, 0, 0, 0}),
              "OS/2 header's Huffman-coded"),
      refused("Os2HeaderOf1Bit", bmpFile(filetest::bmpCoreInfo(8, 1, 1), {0, 0, 0, 255, 255, 255}, {0, 0, 0, 0}),
              "1 bits per pixel are not supported"),
      refused("HeaderOfAnUnknownSize", bmpFile(bmpInfo(1, 1, 24, 0, 0, 100), {}, {1, 2, 3, 0}),
              "information header of 100 bytes"),
      refused("PixelDataInsideTheHeaders", [] {
                Bytes b = bmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
                b[10] = 14;  // the offset field
                return b;
              }(),
              "pixel data offset 14 lies inside the headers, which end at 54"),
      refused("MaskOfScatteredBits", bmpFile(bmpInfo(1, 1, 16, 3), le32s({0x7C00, 0x0301, 0x001F}), {0, 0, 0, 0}),
              "green mask 0x301 is not one run of bits"),
      // Run-length data past the image's edge is cut there: a run of 3 in a row of 2, a move to a
      // row above the last and a run there.
      decoded("Rle8RunPastTheRowEnd", bmp(2, 1, 8, 1, twoColours, {3, 1, 0, 1}, 2), 2, 1, {G, G}),
      decoded("Rle8DeltaOffTheImage", bmp(2, 1, 8, 1, twoColours, {1, 1, 0, 2, 0, 1, 1, 1, 0, 1}, 2), 2, 1, {G, R}),
      refused("Rle4EndsEarly", bmp(4, 2, 4, 2, sixColours, {4, 0x12, 0, 0, 2}, 6), "ends before its end code"),
      refused("PaletteLargerThanTheFile", bmp(1, 1, 8, 0, twoColours, {0, 0, 0, 0}, 200),
              "colour table of 200 entries passes"),
      decoded("PaletteLargerThanTheDepthKeepsItsFirstEntries",
              bmp(2, 1, 4, 0, cat({twoColours, Bytes(15 * 4, 0)}), {0x01, 0, 0, 0}, 17), 2, 1, {R, G}),
      // An index past the colours the file stores names a cleared entry: black.
      decoded("IndexPastThePalette", bmp(2, 1, 8, 0, twoColours, {1, 5, 0, 0}, 2), 2, 1, {G, rgba(0, 0, 0)}),
      decoded("Rle8IndexPastThePalette", bmp(2, 1, 8, 1, twoColours, {2, 9, 0, 1}, 2), 2, 1,
              {rgba(0, 0, 0), rgba(0, 0, 0)}),
      // A 40-byte header, compression 3 (bit fields), and a fourth mask after the three colour
      // masks: the alpha mask, as the alpha form of the compression places it.
      decoded("BitFields32WithAnAlphaMaskAfterThe40ByteHeader",
              bmpFile(bmpInfo(3, 1, 32, 3), le32s({0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}),
                      le32s({0x80FF0000, 0x0000FF00, 0xFF0000FF})),
              3, 1, {rgba(255, 0, 0, 0x80), rgba(0, 255, 0, 0), B}),
      decoded("BitFields32WithAnAlphaMaskInTheLowByte",
              bmpFile(bmpInfo(2, 1, 32, 3), le32s({0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}),
                      le32s({0xFF000040, 0x102030FF})),
              2, 1, {rgba(255, 0, 0, 0x40), rgba(0x10, 0x20, 0x30)}),
      decoded("BitFields16WithAnAlphaMaskAfterThe40ByteHeader",
              bmpFile(bmpInfo(2, 1, 16, 3), le32s({0x0F00, 0x00F0, 0x000F, 0xF000}), cat({le16s({0x0F00, 0x70F0})})),
              2, 1, {rgba(255, 0, 0, 0), rgba(0, 255, 0, 0x77)}),
      // A fourth word that is no alpha mask of these texels leaves them opaque: zero, or bits a
      // colour mask already uses.
      decoded("BitFields32WithAZeroWordBeforeThePixels",
              bmpFile(bmpInfo(1, 1, 32, 3), le32s({0xFF0000, 0x00FF00, 0x0000FF, 0}), le32s({0x00FF0000})), 1, 1,
              {R}),
      decoded("BitFields32WithAFourthWordOverlappingTheColours",
              bmpFile(bmpInfo(1, 1, 32, 3), le32s({0xFF0000, 0x00FF00, 0x0000FF, 0x0000FFFF}), le32s({0x00FF0000})),
              1, 1, {R}),
      // V5 headers (124 bytes) with compression 0: the colours are the default x-8-8-8 (or
      // x-5-5-5) whatever the header's colour masks say, and the header's alpha mask field, which
      // the format does not tie to bit fields, decides the alpha.
      decoded("V5HeaderCompression0AlphaMaskFF000000",
              bmpFile(bmpInfo(2, 1, 32, 0, 0, 124, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}), {},
                      le32s({0x80102030, 0x00FFFFFF})),
              2, 1, {rgba(0x10, 0x20, 0x30, 0x80), rgba(255, 255, 255, 0)}),
      decoded("V5HeaderCompression0AlphaMask0",
              bmpFile(bmpInfo(2, 1, 32, 0, 0, 124, {0xFF0000, 0x00FF00, 0x0000FF, 0}), {},
                      le32s({0x80102030, 0x00FFFFFF})),
              2, 1, {rgba(0x10, 0x20, 0x30), W}),
      decoded("V5HeaderCompression0ColourMasksIgnored",
              bmpFile(bmpInfo(1, 1, 32, 0, 0, 124, {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000}), {},
                      le32s({0xFF102030})),
              1, 1, {rgba(0x10, 0x20, 0x30)}),
      decoded("V5Header16BitsCompression0AlphaMask8000",
              bmpFile(bmpInfo(2, 1, 16, 0, 0, 124, {0, 0, 0, 0x8000}), {}, cat({le16s({0x7C00, 0x83E0})})), 2, 1,
              {rgba(255, 0, 0, 0), G}),
      decoded("V5Header16BitsCompression0AlphaMaskOfAnotherDepth",
              bmpFile(bmpInfo(2, 1, 16, 0, 0, 124, {0, 0, 0, 0xFF000000}), {}, cat({le16s({0x7C00, 0x83E0})})), 2,
              1, {R, G}),
      decoded("V3HeaderOf56BytesCompression0AlphaMaskFF000000",
              bmpFile(bmpInfo(1, 1, 32, 0, 0, 56, {0, 0, 0, 0xFF000000}), {}, le32s({0x400000FF})), 1, 1,
              {rgba(0, 0, 255, 0x40)}),
  };
}

INSTANTIATE_TEST_SUITE_P(Bmp, ReadVariant, ::testing::ValuesIn(bmpVariants()), variantName);

// ---- GIF ----

filetest::GifSpec gifOf(uint16_t width, uint16_t height, const Bytes& global, const Bytes& indices) {
  return filetest::gifSpec(width, height, global, 2, filetest::lzwLiterals(2, indices));
}

std::vector<Variant> gifVariants() {
  const Bytes redGreen = {255, 0, 0, 0, 255, 0}, blueWhite = {0, 0, 255, 255, 255, 255};
  const Bytes rgbk = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  filetest::GifSpec local = gifOf(2, 1, redGreen, {0, 1});
  local.local = blueWhite;
  filetest::GifSpec offset = gifOf(3, 2, rgbk, {0});
  offset.background = 2;
  offset.left = offset.top = 1;
  offset.frameWidth = offset.frameHeight = 1;
  filetest::GifSpec noGlobal = gifOf(2, 1, {}, {1, 0});
  noGlobal.local = redGreen;
  filetest::GifSpec transparent = gifOf(3, 1, rgbk, {0, 1, 2});
  transparent.transparent = 1;
  filetest::GifSpec localOffset = gifOf(2, 1, {0, 0, 0, 255, 255, 255}, {1});
  localOffset.local = redGreen;
  localOffset.background = 1;
  localOffset.frameWidth = localOffset.frameHeight = 1;
  filetest::GifSpec offsetNoGlobal = gifOf(2, 1, {}, {0});
  offsetNoGlobal.local = redGreen;
  offsetNoGlobal.left = 1;
  offsetNoGlobal.frameWidth = offsetNoGlobal.frameHeight = 1;
  filetest::GifSpec interlacedOffset = gifOf(2, 5, rgbk, {0, 1, 2, 1});
  interlacedOffset.interlaced = true;
  interlacedOffset.background = 3;
  interlacedOffset.left = 1;
  interlacedOffset.frameWidth = 1;
  interlacedOffset.frameHeight = 4;
  // A full table of its own leaves no entry for the background around the image: its nearest
  // entry stands in.
  filetest::GifSpec fullLocal = gifOf(2, 1, {1, 2, 3, 4, 5, 6}, {0});
  fullLocal.local = Bytes(256 * 3, 9);
  fullLocal.frameWidth = fullLocal.frameHeight = 1;
  return {
      decoded("LocalColourTableIsUsed", gifFile(local), 2, 1, {B, W}),
      decoded("SmallerFirstImageSitsAtItsOffset", gifFile(offset), 3, 2, {B, B, B, B, R, B}),
      decoded("InterlacedImageAtAnOffset", gifFile(interlacedOffset), 2, 5, {K, R, K, B, K, G, K, G, K, K}),
      decoded("NoGlobalColourTable", gifFile(noGlobal), 2, 1, {G, R}),
      decoded("TransparentIndex", gifFile(transparent), 3, 1, {R, rgba(0, 255, 0, 0), B}),
      decoded("BackgroundAroundAnImageWithItsOwnTable", gifFile(localOffset), 2, 1, {G, W}),
      decoded("BlackAroundAnImageWithoutAGlobalTable", gifFile(offsetNoGlobal), 2, 1, {K, R}),
      refused("NoColourTableAtAll", gifFile(gifOf(1, 1, {}, {0})), "no colour table"),
      decoded("FullOwnTableWithoutTheBackground", gifFile(fullLocal), 2, 1, {rgba(9, 9, 9), rgba(9, 9, 9)}),
  };
}

INSTANTIATE_TEST_SUITE_P(Gif, ReadVariant, ::testing::ValuesIn(gifVariants()), variantName);

// ---- TGA ----

std::vector<Variant> tgaVariants() {
  using filetest::tga;
  const Bytes red = {0, 0, 255}, green = {0, 255, 0}, blue = {255, 0, 0}, white = {255, 255, 255};
  return {
      decoded("RightToLeftTopFirst", tga(2, 3, 1, 24, 0x30, {}, cat({red, green, blue})), 3, 1, {B, G, R}),
      decoded("RightToLeftBottomFirst", tga(2, 2, 2, 24, 0x10, {}, cat({red, green, blue, white})), 2, 2,
              {W, B, G, R}),
      decoded("RunLengthRightToLeft", tga(10, 3, 1, 24, 0x30, {}, cat({{0x81}, red, {0x00}, blue})), 3, 1, {B, R, R}),
      decoded("ColourMapped", tga(1, 2, 1, 8, 0x20, cat({red, green}), {1, 0}), 2, 1, {G, R}),
      refused("ColourMapOf15Bits", tga(1, 1, 1, 8, 0x20, {0x1F, 0x00, 0xE0, 0x03}, {0}, {}, 0, 15),
              "colour-map entries of 15 bits"),
      // Indices outside the stored map name cleared entries of the 256: black.
      decoded("ColourMapFromEntry256", tga(1, 1, 1, 8, 0x20, red, {0}, {}, 256), 1, 1, {rgba(0, 0, 0)}),
      decoded("IndexPastTheColourMap", tga(1, 2, 1, 8, 0x20, cat({red, green}), {0, 2}), 2, 1, {R, rgba(0, 0, 0)}),
      // Headers the narrow first-bytes test missed: an ID field past 1 byte, an unused colour map
      // in a true-colour file (skipped by its own entry size), a map from a non-zero first entry.
      decoded("IdFieldOf2Bytes", tga(2, 2, 1, 24, 0x20, {}, cat({red, blue}), Bytes(2, 0xAA)), 2, 1, {R, B}),
      decoded("IdFieldOf6Bytes", tga(2, 2, 1, 32, 0x20, {}, {0, 0, 255, 255, 255, 0, 0, 0x40}, Bytes(6, 'x')), 2, 1,
              {R, rgba(0, 0, 255, 0x40)}),
      decoded("IdFieldOf26BytesRunLength", tga(10, 3, 1, 24, 0x20, {}, cat({{0x82}, green}), Bytes(26, 0)), 3, 1,
              {G, G, G}),
      decoded("TrueColourWithAnUnusedMapOf24Bits", tga(2, 2, 1, 24, 0x20, cat({white, white}), cat({red, green})),
              2, 1, {R, G}),
      decoded("TrueColourWithAnUnusedMapOf32Bits",
              tga(2, 2, 1, 24, 0x20, Bytes(3 * 4, 0xEE), cat({red, green}), {}, 0, 32), 2, 1, {R, G}),
      decoded("TrueColourWithAnUnusedMapOf16Bits",
              tga(2, 1, 2, 24, 0x00, Bytes(5 * 2, 0xEE), cat({red, green}), {}, 7, 16), 1, 2, {G, R}),
      decoded("RunLengthWithAnUnusedMapOf15BitsAndAnId",
              tga(10, 2, 1, 24, 0x20, Bytes(2 * 2, 0xEE), cat({{0x01}, blue, red}), Bytes(6, 1), 0, 15), 2, 1,
              {B, R}),
      decoded("ColourMapFromEntry5", tga(1, 3, 1, 8, 0x20, cat({red, green}), {6, 5, 6}, {}, 5), 3, 1, {G, R, G}),
      decoded("ColourMapFromEntry3WithAnIdBottomFirst",
              tga(1, 1, 2, 8, 0x00, cat({blue, white, red}), {5, 3}, Bytes(26, 'i'), 3), 1, 2, {B, R}),
      // 16-bit texels become RGB_565: their attribute bit is dropped, as the record's format has none.
      decoded("SixteenBitsKeepNoAlpha", tga(2, 2, 1, 16, 0x20, {}, le16s({0x7C00, 0xFC00})), 2, 1, {R, R}),
      decoded("ColourMapFromEntry5IndexBelowIt", tga(1, 2, 1, 8, 0x20, cat({red, green}), {5, 4}, {}, 5), 2, 1,
              {R, rgba(0, 0, 0)}),
      refused("ColourMapOf32Bits", tga(1, 1, 1, 8, 0x20, Bytes(4, 0), {0}, Bytes(6, 0), 0, 32),
              "colour-map entries of 32 bits"),
      refused("GreyWithAnId", tga(3, 1, 1, 8, 0x20, {}, {0x80}, Bytes(6, 0)), "image type 3 (grey) is not supported"),
      refused("RunLengthColourMapped", tga(9, 1, 1, 8, 0x20, red, {0x80, 0}), "image type 9 (run-length colour"),
      refused("RunLengthGrey", tga(11, 1, 1, 8, 0x20, {}, {0x80, 0}, Bytes(2, 0)), "image type 11 (run-length grey)"),
  };
}

INSTANTIATE_TEST_SUITE_P(Tga, ReadVariant, ::testing::ValuesIn(tgaVariants()), variantName);

// ---- bytes no reader knows ----

// A header that looks like TGA's in every field but one is no TGA; it is reported as unknown.
Bytes tgaWith(size_t at, uint8_t value) {
  Bytes b = filetest::tga(2, 1, 1, 24, 0x20, {}, {1, 2, 3}, Bytes(4, 0));
  b[at] = value;
  return b;
}

std::vector<Variant> unknownVariants() {
  return {
      refused("TextFile", {'N', 'O', 'P', 'E', '\n', 0}, "first bytes 4E 4F 50 45 begin no kind of image"),
      refused("JpegWithoutAnApplicationSegment", {0xFF, 0xD8, 0xFF, 0xDB, 0, 0}, "first bytes FF D8 FF DB"),
      refused("ThreeBytes", {0, 2, 0}, "a file of 3 bytes is too short"),
      refused("EmptyFile", {}, "a file of 0 bytes is too short"),
      refused("TgaLikeWithMapType2", tgaWith(1, 2), "first bytes 04 02 02 00"),
      refused("TgaLikeWithImageType4", tgaWith(2, 4), "first bytes 04 00 04 00"),
      refused("TgaLikeWith12BitTexels", tgaWith(16, 12), "first bytes 04 00 02 00"),
      refused("TgaLikeOfWidth0", tgaWith(12, 0), "first bytes 04 00 02 00"),
  };
}

INSTANTIATE_TEST_SUITE_P(Unknown, ReadVariant, ::testing::ValuesIn(unknownVariants()), variantName);

// ---- PNG ----

std::vector<Variant> pngVariants() {
  using filetest::png;
  using filetest::pngChunk;
  const Bytes rgbRow = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  Bytes damagedData = png(1, 1, 8, 2, {0, 1, 2, 3});
  damagedData[8 + 25 + 8 + 2 + 5] ^= 0x01;  // a stored texel byte inside "IDAT"
  Bytes damagedCrc = png(1, 1, 8, 2, {0, 1, 2, 3});
  damagedCrc[8 + 8 + 13] ^= 0xFF;  // the first byte of the "IHDR" chunk's CRC-32
  Bytes damagedTail = png(1, 1, 8, 2, {0, 1, 2, 3});
  damagedTail[6] = 0x0A;  // line ends converted
  Bytes highBitStripped = png(1, 1, 8, 2, {0, 1, 2, 3});
  highBitStripped[0] = 0x09;
  Bytes firstBytesZeroed = png(1, 1, 8, 2, {0, 1, 2, 3});
  std::fill(firstBytesZeroed.begin(), firstBytesZeroed.begin() + 8, 0);
  return {
      decoded("RgbTransparentColour", png(3, 1, 8, 2, rgbRow, {pngChunk("tRNS", {0, 0, 0, 255, 0, 0})}), 3, 1,
              {R, rgba(0, 255, 0, 0), B}),
      decoded("RgbTransparentColourAbsent", png(3, 1, 8, 2, rgbRow, {pngChunk("tRNS", {0, 9, 0, 9, 0, 9})}), 3, 1,
              {R, G, B}),
      decoded("GreyTransparentColour", png(2, 1, 8, 0, {0, 0x40, 0x80}, {pngChunk("tRNS", {0, 0x40})}), 2, 1,
              {rgba(0x40, 0x40, 0x40, 0), rgba(0x80, 0x80, 0x80)}),
      // A chunk's CRC-32 is not checked; image data whose zlib check fails does not inflate.
      decoded("ChunkWithADamagedCrc", damagedCrc, 1, 1, {rgba(1, 2, 3)}),
      refused("DamagedImageData", damagedData, "does not inflate"),
      refused("DamagedSignatureTail", damagedTail, "signature is damaged"),
      refused("SignatureHighBitStripped", highBitStripped, "signature is damaged"),
      refused("SignatureZeroed", firstBytesZeroed, "signature is damaged"),
      decoded("TransparencyOfTheWrongLength", png(1, 1, 8, 2, {0, 1, 2, 3}, {pngChunk("tRNS", {0, 1, 0, 2})}), 1, 1,
              {rgba(1, 2, 3)}),
  };
}

INSTANTIATE_TEST_SUITE_P(Png, ReadVariant, ::testing::ValuesIn(pngVariants()), variantName);

// ---- what a file's transparency cannot say ----

class ReadTransparency : public ImageFile {
 protected:
  int reports() const {
    int n = 0;
    for (const std::string& line : harness::g_output) n += line.rfind("Image: ", 0) == 0;
    return n;
  }
};

// A grey or RGB PNG keeps the format and pitch of its colour type unless its transparent colour
// marks a texel: a "tRNS" chunk of the wrong length (said in one line), one after the image data
// (which the decoder never reaches), or a colour no texel has. Only a key that marks a texel gives
// RGBA, and a reader of data (a map, a mask) reads even that one as the file's colour type.
TEST_F(ReadTransparency, AGreyOrRgbPngTakesAnAlphaFormatOnlyForAKeyThatMarksATexel) {
  using filetest::png;
  using filetest::pngChunk;
  const Bytes rgbRows = {0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // red, green, blue
  Bytes keyAfterData = png(3, 1, 8, 2, rgbRows);
  const Bytes key = pngChunk("tRNS", {0, 0, 0, 255, 0, 0});
  keyAfterData.insert(keyAfterData.end() - 12, key.begin(), key.end());
  const uint32_t evenPitch = CQxBitmap::PitchFor(CQxBitmap::BGR_888, 3);
  const struct Case {
    const char* name;
    Bytes file;
    bool colourKey;
    int32_t format;
    uint32_t pitch;
    std::vector<uint32_t> picture;
    const char* report;  // the one line said, or none
  } cases[] = {
      {"RGB key of 4 bytes", png(3, 1, 8, 2, rgbRows, {pngChunk("tRNS", {0, 0, 0, 255})}), true, CQxBitmap::BGR_888,
       evenPitch, {R, G, B}, "\"tRNS\" chunk holds 4 bytes where colour type 2 needs 6; the image is read without"},
      {"grey key of 6 bytes", png(2, 1, 8, 0, {0, 0x40, 0x80}, {pngChunk("tRNS", {0, 0x40, 0, 0, 0, 0})}), true,
       CQxBitmap::BGR_888, CQxBitmap::PitchFor(CQxBitmap::BGR_888, 2), {rgba(0x40, 0x40, 0x40), rgba(0x80, 0x80, 0x80)},
       "\"tRNS\" chunk holds 6 bytes where colour type 0 needs 2"},
      {"RGB key after the image data", keyAfterData, true, CQxBitmap::BGR_888, evenPitch, {R, G, B}, nullptr},
      {"RGB key no texel has", png(3, 1, 8, 2, rgbRows, {pngChunk("tRNS", {0, 9, 0, 9, 0, 9})}), true,
       CQxBitmap::BGR_888, evenPitch, {R, G, B}, nullptr},
      {"RGB key that marks green", png(3, 1, 8, 2, rgbRows, {key}), true, CQxBitmap::ABGR_8888, 12,
       {R, rgba(0, 255, 0, 0), B}, nullptr},
      {"the same read as data", png(3, 1, 8, 2, rgbRows, {key}), false, CQxBitmap::BGR_888, evenPitch, {R, G, B},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::g_output.clear();
    put("image.png", c.file);
    CQxBitmap b;
    ASSERT_TRUE(b.LoadFromFile(path("image.png").c_str(), c.colourKey));
    EXPECT_EQ(b.GetFormat(), c.format);
    EXPECT_EQ(static_cast<uint32_t>(b.GetPitch()), c.pitch);
    EXPECT_EQ(picture(b), c.picture);
    EXPECT_EQ(reports(), c.report ? 1 : 0);
    if (c.report) { EXPECT_TRUE(reported(c.report)); }
  }
}

// A smaller first image whose own table is full and lacks the background colour: the surround
// takes the table's nearest entry to that colour, the first of equals, never the transparent one,
// and one line says so.
TEST_F(ReadTransparency, AFullOwnTableWithoutTheBackgroundSurroundsTheImageWithItsNearestEntry) {
  filetest::GifSpec g = gifOf(2, 1, {1, 2, 3, 4, 5, 6}, {0});
  g.background = 1;  // (4, 5, 6)
  g.frameWidth = g.frameHeight = 1;
  g.local = Bytes(256 * 3, 255);
  const Bytes entries = {200, 200, 200, 4, 5, 8, 4, 5, 7, 3, 5, 6, 4, 5, 6};
  std::copy(entries.begin(), entries.end(), g.local.begin());
  struct Case {
    const char* name;
    int transparent;
    bool exactEntry;  // entry 4 holds the background colour itself
    uint32_t surround;
  };
  for (const Case& c : {Case{"of two one step away, the first", -1, false, rgba(4, 5, 7)},
                        Case{"the transparent one passed over", 2, false, rgba(3, 5, 6)},
                        Case{"the exact colour passed over when transparent", 4, true, rgba(4, 5, 7)}}) {
    SCOPED_TRACE(c.name);
    harness::g_output.clear();
    filetest::GifSpec spec = g;
    spec.transparent = c.transparent;
    if (!c.exactEntry) std::fill(spec.local.begin() + 12, spec.local.begin() + 15, 255);
    CQxBitmap b;
    ASSERT_TRUE(read(b, filetest::gifFile(spec)));
    const std::vector<uint32_t> seen = picture(b);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], rgba(200, 200, 200));
    EXPECT_EQ(seen[1], c.surround);
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(reported("full colour table lacks the background colour around it"));
  }
}

}  // namespace
