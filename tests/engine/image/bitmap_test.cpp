// The image record: the format table and colour packing, the pitch rule and setters, mip sizes,
// who owns which buffer across copies, power-of-two padding, and the serialised form with its
// version fixes and its refusal of records that do not fit their format or the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "image_fixture.h"
#include "qxcrt/zyr_api.h"

namespace {

using imagetest::Image;
using imagetest::make;
using imagetest::setTexel;
using imagetest::texel;

// ---- format table ------------------------------------------------------------------------------

struct FormatCase {
  // Index into the names table as well as the argument of the static size queries.
  int32_t code;
  const char* name;
  // For a palettised format colourBytes is the size of one palette entry, not of a texel;
  // texelBits is the size of the index, including any alpha bits stored beside it.
  int colourBytes, entries, texelBits, paletteSize;
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Palette size is entries times colour bytes, and the format's bit depth describes the colour, not
// the index. PALETTE4_RGB_888 shows the difference: 3 colour bytes give a depth of 24, while a
// texel has 4 bits and the 16 entries take 16 * 3 = 48 bytes.
TEST_P(FormatTable, DerivedQuantitiesFollowTheRow) {
  const FormatCase& c = GetParam();
  EXPECT_STREQ(QxImageFormatNames[c.code], c.name);
  EXPECT_EQ(CQxBitmap::GetColourBytes(c.code), c.colourBytes);
  EXPECT_EQ(CQxBitmap::GetFormatBitDepth(c.code), c.colourBytes * 8);
  EXPECT_EQ(CQxBitmap::GetPaletteEntries(c.code), c.entries);
  EXPECT_EQ(CQxBitmap::GetTexelBitDepth(c.code), c.texelBits);
  EXPECT_EQ(CQxBitmap::GetPaletteSize(c.code), c.paletteSize);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatTable,
    ::testing::Values(FormatCase{0, "FORMAT_UNDEFINED", 0, 0, 0, 0}, FormatCase{1, "RGB_332", 1, 0, 8, 0},
                      FormatCase{9, "RGB_888", 3, 0, 24, 0}, FormatCase{16, "ABGR_2AAA", 4, 0, 32, 0},
                      FormatCase{17, "PALETTE4_RGB_888", 3, 16, 4, 48},
                      FormatCase{24, "PALETTE8_RGBA_8888", 4, 256, 8, 1024},
                      FormatCase{29, "PALETTE7_ABGR_1555", 2, 128, 8, 256},
                      FormatCase{33, "PVRTC_4", 2, 0, 16, 0}, FormatCase{38, "A_8", 1, 0, 8, 0},
                      FormatCase{40, "ARGB_8888", 4, 0, 32, 0},
                      FormatCase{46, "A5_PALETTE3_BGR_555", 2, 8, 8, 16},
                      FormatCase{47, "A3_PALETTE5_BGR_555", 2, 32, 8, 64},
                      FormatCase{49, "PALETTE4_ABGR_8888", 4, 16, 4, 64}, FormatCase{53, "DXT5", 2, 0, 16, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatTableCodes, CompressedAreExactlyTheOpaqueBlockFormatsAndUnknownCodesHaveNoTexels) {
  const std::set<int> compressed = {32, 33, 34, 35, 39, 43, 52, 53};
  for (int code = 0; code < kQxImageFormatCount; ++code)
    EXPECT_EQ(QxImageIsCompressedFormat(code), compressed.count(code) == 1) << code;
  // Format codes can come from a file, so codes outside the table, above or below it, must get a
  // harmless answer.
  EXPECT_FALSE(QxImageIsCompressedFormat(54));
  EXPECT_EQ(CQxBitmap::GetTexelBitDepth(54), 0);
  EXPECT_EQ(CQxBitmap::GetTexelBitDepth(-1), 0);
}

// ---- colour packing ----------------------------------------------------------------------------

struct PackCase {
  int32_t code;
  std::vector<uint8_t> bytes;  // memory order of red 0x11, green 0x22, blue 0x33, alpha 0x44
};

class ColourPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(ColourPacking, ByteOrderInMemoryAndBack) {
  const PackCase& c = GetParam();
  const QxImageFormatRow& row = QxImageFormatRowOf(c.code);
  uint8_t bytes[4] = {};
  // Names list channels from the highest bits down, and the packed value goes to memory low byte
  // first. RGB_888 packs to 0x112233 and is therefore stored as 33 22 11, the reverse of its name.
  QxImageWriteColour(bytes, row.colourBytes, QxImagePack(row, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + row.colourBytes), c.bytes);
  const QxImageChannels back = QxImageUnpack(row, QxImageReadColour(bytes, row.colourBytes));
  EXPECT_EQ(back.r, 0x11u);
  EXPECT_EQ(back.b, 0x33u);
  EXPECT_EQ(back.a, row.bits[3] ? 0x44u : 255u);  // an absent alpha unpacks as 255
}

INSTANTIATE_TEST_SUITE_P(ByFormat, ColourPacking,
                         ::testing::Values(PackCase{CQxBitmap::RGB_888, {0x33, 0x22, 0x11}},
                                           PackCase{CQxBitmap::BGR_888, {0x11, 0x22, 0x33}},
                                           PackCase{CQxBitmap::RGBA_8888, {0x44, 0x33, 0x22, 0x11}},
                                           PackCase{CQxBitmap::ABGR_8888, {0x11, 0x22, 0x33, 0x44}},
                                           PackCase{CQxBitmap::ARGB_8888, {0x33, 0x22, 0x11, 0x44}}),
                         [](const auto& info) { return std::string(QxImageFormatNames[info.param.code]); });

TEST(ColourPackingBits, SixteenBitLayoutsPutChannelsWhereTheNameSays) {
  const QxImageFormatRow& rgba4444 = QxImageFormatRowOf(CQxBitmap::RGBA_4444);
  EXPECT_EQ(QxImagePack(rgba4444, {0xA, 0xB, 0xC, 0xD}), 0xABCDu);
  const QxImageFormatRow& abgr1555 = QxImageFormatRowOf(CQxBitmap::ABGR_1555);
  // Here the name starts with alpha, so it lands in bit 15, with blue from bit 10, green from bit
  // 5 and red at the bottom: 0x8000 + 0x0C00 + 0x0040 + 1 = 0x8C41.
  EXPECT_EQ(QxImagePack(abgr1555, {1, 2, 3, 1}), 0x8000u | (3u << 10) | (2u << 5) | 1u);
  const QxImageFormatRow& rgb565 = QxImageFormatRowOf(CQxBitmap::RGB_565);
  // Unlike QxImagePack, this form takes channels of eight bits and reduces them itself: 255
  // becomes 31 in red and blue, and the alpha has no place in the format and is dropped.
  EXPECT_EQ(QxImagePack8(rgb565, 255, 0, 255, 255), 0xF81Fu);
}

// ---- pitch and setters -------------------------------------------------------------------------

struct PitchCase {
  int32_t code;
  int width;
  int pitch;
};

class PitchRule : public ::testing::TestWithParam<PitchCase> {};

// The row's bits are rounded up to whole bytes first and then to an even count. Five 4-bit texels
// are 20 bits, so 3 bytes and a pitch of 4; three RGB_888 texels are 9 bytes and a pitch of 10.
TEST_P(PitchRule, RowBytesRoundedUpToEven) {
  const PitchCase& c = GetParam();
  CQxBitmap b;
  // The format has to come first: a width set on a bitmap without a format is ignored and the
  // pitch would stay unset.
  b.SetFormat(c.code);
  b.SetWidth(static_cast<uint16_t>(c.width));
  EXPECT_EQ(b.GetPitch(), c.pitch);
}

INSTANTIATE_TEST_SUITE_P(Widths, PitchRule,
                         ::testing::Values(PitchCase{CQxBitmap::PALETTE4_RGB_888, 3, 2},
                                           PitchCase{CQxBitmap::PALETTE4_RGB_888, 5, 4},
                                           PitchCase{CQxBitmap::PALETTE4_RGB_565, 1, 2},
                                           PitchCase{CQxBitmap::PALETTE8_RGB_888, 3, 4},
                                           PitchCase{CQxBitmap::RGB_888, 3, 10},
                                           PitchCase{CQxBitmap::RGB_565, 3, 6},
                                           PitchCase{CQxBitmap::RGBA_8888, 5, 20},
                                           PitchCase{CQxBitmap::A3_PALETTE5_BGR_555, 3, 4}),
                         [](const auto& info) {
                           return std::string(QxImageFormatNames[info.param.code]) + "_width" +
                                  std::to_string(info.param.width);
                         });

// The pitch depends on the format, so sizes given before one are dropped, not remembered. A later
// change of format keeps the width and works out the pitch anew, while the alpha flag, once raised
// by a format, survives a return to one without alpha.
TEST(BitmapSetters, SizesNeedAFormatFirstAndAlphaFlagIsNeverCleared) {
  CQxBitmap b;
  b.SetWidth(3);
  b.SetHeight(2);
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  b.SetFormat(CQxBitmap::RGB_565);
  b.SetWidth(3);
  EXPECT_EQ(b.GetPitch(), 6);
  EXPECT_FALSE(b.GetFlags() & CQxBitmap::kHasAlpha);
  b.SetFormat(CQxBitmap::RGBA_4444);
  EXPECT_EQ(b.GetPitch(), 6);
  EXPECT_TRUE(b.GetFlags() & CQxBitmap::kHasAlpha);
  b.SetFormat(CQxBitmap::RGB_565);
  EXPECT_TRUE(b.GetFlags() & CQxBitmap::kHasAlpha);
  // One alpha bit is not enough for the flag.
  CQxBitmap one;
  one.SetFormat(CQxBitmap::RGBA_5551);
  EXPECT_FALSE(one.GetFlags() & CQxBitmap::kHasAlpha);
}

TEST(BitmapMips, SizesLevelsAndDataSizes) {
  CQxBitmap b;
  b.SetFormat(CQxBitmap::RGB_565);
  b.SetWidth(300);
  b.SetHeight(20);
  int w = 0, h = 0;
  // Both sides shift to 0 at level 10 (300 >> 10 and 20 >> 10), and each is held at 1 so that a
  // level has at least one texel.
  b.GetMipSize(10, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  b.GetMipSize(2, &w, &h);
  EXPECT_EQ(w, 75);
  EXPECT_EQ(h, 5);
  // The longer side decides: 300, 150, 75, 37, 18, 9, 4, 2, 1 are nine levels, the full image
  // included.
  EXPECT_EQ(b.GetMipLevels(), 9);
  EXPECT_EQ(b.GetMipDataSize(2), 2u * 75 * 5);
  CQxBitmap palettised;
  palettised.SetFormat(CQxBitmap::PALETTE8_RGBA_8888);
  palettised.SetWidth(4);
  palettised.SetHeight(4);
  EXPECT_EQ(palettised.GetMipDataSize(1), 4u * 2 * 2);  // colour bytes, not index bytes
}

// ---- ownership ---------------------------------------------------------------------------------

TEST_F(Image, TakeMovesOwnershipAndShareTakesNone) {
  const int before = liveBlocks();
  {
    CQxBitmap source;
    make(source, CQxBitmap::PALETTE8_RGB_888, 4, 2);
    // One block for the texels and one for the palette.
    EXPECT_EQ(liveBlocks(), before + 2);
    CQxBitmap taker;
    taker.TakeData(source);
    EXPECT_EQ(source.GetFlags() & 3, 0);
    EXPECT_EQ(taker.GetFlags() & 3, 3);
    source.FreeData();
    EXPECT_EQ(liveBlocks(), before + 2);  // the source freed nothing
    {
      CQxBitmap sharer;
      sharer.ShareData(taker);
      EXPECT_EQ(sharer.GetFlags() & 3, 0);
      EXPECT_EQ(sharer.GetTexels(), taker.GetTexels());
    }
    EXPECT_EQ(liveBlocks(), before + 2);  // the sharer freed nothing
  }
  EXPECT_EQ(liveBlocks(), before);  // the taker freed both
}

// A copy follows the ownership bits of its source. Owned buffers are duplicated, since two owners
// of one block would free it twice; buffers the source was merely lent are lent on, and their
// provider must then outlive both bitmaps.
TEST_F(Image, CopyDuplicatesOwnedBuffersAndSharesTheOthers) {
  CQxBitmap owned;
  make(owned, CQxBitmap::PALETTE4_RGB_565, 3, 2);
  owned.m_texels[0] = 0x21;
  imagetest::setEntry(owned, 1, 0x1234);
  CQxBitmap copy(owned);
  EXPECT_NE(copy.GetTexels(), owned.GetTexels());
  EXPECT_NE(copy.GetPalette(), owned.GetPalette());
  EXPECT_EQ(copy.m_texels[0], 0x21);
  EXPECT_EQ(imagetest::entry(copy, 1), 0x1234u);
  EXPECT_EQ(copy.GetFlags() & 3, 3);

  uint8_t texels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t palette[32] = {};
  CQxBitmap given;
  given.SetFormat(CQxBitmap::PALETTE4_RGB_565);
  given.SetWidth(3);
  given.SetHeight(2);
  // A size of 0 leaves the texel size to pitch and height: three 4-bit texels need a pitch of 2,
  // so two rows use 4 of the 8 bytes given. The 32 palette bytes are 16 entries of 2.
  given.SetBuffers(texels, 0, palette);
  EXPECT_EQ(given.GetFlags() & 3, 0);
  CQxBitmap shared(given);
  EXPECT_EQ(shared.GetTexels(), texels);
  EXPECT_EQ(shared.GetPalette(), palette);
  EXPECT_EQ(shared.GetFlags() & 3, 0);
}

TEST_F(Image, SetBuffersAllocatesOnlyWhatIsNotGivenAndNothingForUnknownFormats) {
  CQxBitmap direct;
  direct.SetFormat(CQxBitmap::RGB_888);
  direct.SetWidth(3);
  direct.SetHeight(2);
  direct.SetBuffers(nullptr, 0, nullptr);
  EXPECT_NE(direct.GetTexels(), nullptr);
  EXPECT_EQ(direct.GetPalette(), nullptr);
  EXPECT_EQ(direct.GetFlags() & 3, 1);
  // Three texels of 3 bytes are 9, rounded to a pitch of 10, times 2 rows.
  EXPECT_EQ(direct.GetDataSize(), 20u);

  uint8_t block[64];
  CQxBitmap compressed;
  compressed.SetFormat(CQxBitmap::DXT1);
  compressed.SetWidth(4);
  compressed.SetHeight(4);
  // For a block format the size cannot be had from pitch and height, so the caller's 8 is what
  // GetDataSize reports.
  compressed.SetBuffers(block, 8, nullptr);
  EXPECT_EQ(compressed.GetDataSize(), 8u);
  EXPECT_EQ(compressed.GetFlags() & 1, 0);

  const int before = liveBlocks();
  CQxBitmap unknown;
  // Written straight into the field to get past SetFormat, as a damaged record might leave it.
  // Without a known format there is no size to allocate, so the block count must not move.
  unknown.m_format = 54;
  unknown.SetBuffers(nullptr, 0, nullptr);
  EXPECT_EQ(unknown.GetTexels(), nullptr);
  EXPECT_EQ(liveBlocks(), before);
}

TEST_F(Image, SetDataOwnsTexelsButNotThePalette) {
  uint8_t palette[48] = {};
  CQxBitmap b;
  b.SetFormat(CQxBitmap::PALETTE4_RGB_888);
  // Ownership of the texels passes to the bitmap, so they must come from the runtime's allocator.
  // The palette stays the caller's; here it lies on the stack, and freeing it would corrupt
  // memory.
  b.SetData(QxCrtThreadMalloc(8), palette);
  EXPECT_EQ(b.GetFlags() & 3, 1);
  b.FreeData();
  EXPECT_EQ(b.GetTexels(), nullptr);
  EXPECT_EQ(b.GetPalette(), palette);  // not ours: left alone
}

// Taking a private copy also drops a foreign pitch. Width 3 at one byte a texel gives a pitch of
// 4, so bytes 0 to 3 and 8 to 11 survive and the rest of each 8-byte row is left behind.
TEST_F(Image, MakeOwnedRelaysRowsWithThePitchRule) {
  uint8_t texels[2 * 8];
  for (int i = 0; i < 16; ++i) texels[i] = static_cast<uint8_t>(i);
  CQxBitmap b;
  b.SetFormat(CQxBitmap::RGB_332);
  b.SetWidth(3);
  b.SetHeight(2);
  // Must follow SetWidth, which works out the pitch itself and would overwrite this one.
  b.SetPitch(8);
  b.SetBuffers(texels, 0, nullptr);
  b.MakeOwned(3);
  EXPECT_EQ(b.GetPitch(), 4);
  EXPECT_EQ(b.GetFlags() & 1, 1);
  ASSERT_NE(b.GetTexels(), texels);
  EXPECT_EQ(std::vector<uint8_t>(b.m_texels, b.m_texels + 8), (std::vector<uint8_t>{0, 1, 2, 3, 8, 9, 10, 11}));
}

// ---- power-of-two padding ----------------------------------------------------------------------

TEST_F(Image, Pow2PaddingRepeatsRowsAndKeepsTheLastTexelAtTheEdge) {
  CQxBitmap b;
  make(b, CQxBitmap::RGB_332, 6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) setTexel(b, x, y, static_cast<uint32_t>(y * 16 + x));
  int w = 0, h = 0;
  uint8_t* out = static_cast<uint8_t*>(b.GetPow2Size(&w, &h, 0, 0, 8, 8));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  // Six columns grow to eight. Column 6 starts the row over with texel 0, but column 7 holds texel
  // 5, the row's last, so that filtering across the edge meets the colour of the true border.
  // Downwards there is no such exception: row 3 is plainly row 0 again.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0, 5}));
  EXPECT_EQ(std::vector<uint8_t>(out + 8, out + 16), (std::vector<uint8_t>{16, 17, 18, 19, 20, 21, 16, 21}));
  EXPECT_EQ(std::vector<uint8_t>(out + 24, out + 32), std::vector<uint8_t>(out, out + 8));
  QxCrtThreadFree(out);

  CQxBitmap square;
  make(square, CQxBitmap::RGBA_8888, 3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) setTexel(square, x, y, static_cast<uint32_t>(y * 16 + x));
  uint32_t* padded = static_cast<uint32_t*>(square.GetPow2Size(&w, &h, 0, 0, 4, 4));
  ASSERT_NE(padded, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // With three texels of four bytes, the one added column is column 0 again and not the last
  // texel, unlike the byte-sized case above.
  EXPECT_EQ(std::vector<uint32_t>(padded, padded + 4), (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(std::vector<uint32_t>(padded + 12, padded + 16), (std::vector<uint32_t>{0, 1, 2, 0}));
  QxCrtThreadFree(padded);
}

TEST_F(Image, Pow2GivesNothingWhenTheSizeStaysOrTexelsAreSubByte) {
  CQxBitmap b;
  make(b, CQxBitmap::RGB_565, 4, 8);
  int w = 0, h = 0;
  // A null result is not a failure here: 4 x 8 already has power-of-two sides, so the caller goes
  // on using the bitmap's own texels. The sizes are still written and can be relied on.
  EXPECT_EQ(b.GetPow2Size(&w, &h, 0, 0, 64, 64), nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 8);
  // Asking for a square takes the longer side for both, so 4 x 8 becomes 8 x 8 and now needs a
  // buffer.
  void* square = b.GetPow2SquareSize(&w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  QxCrtThreadFree(square);
  // Half-byte indices have no texel bytes to repeat; no buffer rather than a wrong one.
  CQxBitmap nibbles;
  make(nibbles, CQxBitmap::PALETTE4_RGB_888, 3, 3);
  EXPECT_EQ(nibbles.GetPow2Size(&w, &h, 0, 0, 8, 8), nullptr);
  // The padded width, 3 rounded up to 4, is reported even though no buffer came back.
  EXPECT_EQ(w, 4);
}

// ---- serialisation -----------------------------------------------------------------------------

class Serialised : public Image {
 protected:
  // The same Serialise call writes or reads depending on how the stream was opened: the last
  // argument of QxSerialMemoryOpen is 0 to write and 1 to read. The position must be taken before
  // the close, and the buffer is then cut to it, so a later read sees the record and not one byte
  // more.
  void write(CQxBitmap& b, uint32_t version, bool header = false) {
    buffer_.assign(4096, 0xEE);
    // The version is global state of the stream, not part of the record, so writer and reader must
    // each set it to the same value for a round trip.
    QxSerial.fileVersion = version;
    QxSerialMemoryOpen(buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0);
    ASSERT_NE(QxSerial.handle, 0);
    if (header) b.SerialiseHeader();
    else b.Serialise();
    written_ = static_cast<size_t>(zyrFileTell(QxSerial.handle));
    QxSerialClose();
    buffer_.resize(written_);
  }
  // Returns a value, so a failed open is reported with EXPECT; the ASSERT macros work only in
  // functions returning void.
  bool read(CQxBitmap& b, uint32_t version, bool header = false) {
    QxSerial.fileVersion = version;
    QxSerialMemoryOpen(buffer_.data(), static_cast<uint32_t>(buffer_.size()), 1);
    EXPECT_NE(QxSerial.handle, 0);
    const bool ok = header ? b.SerialiseHeader() : b.Serialise();
    QxSerialClose();
    return ok;
  }
  std::vector<uint8_t> buffer_;
  size_t written_ = 0;
};

constexpr uint32_t kCurrent = 0x030500;

TEST_F(Serialised, RoundTripKeepsFieldsTexelsAndPaletteWithoutOwnershipBits) {
  CQxBitmap b;
  make(b, CQxBitmap::PALETTE4_RGB_565, 3, 2);
  // Flags are filtered on writing: the reserved bit and the two ownership bits describe this
  // bitmap in memory and mean nothing in a file, while kNoColourKey is a property of the image and
  // must come back.
  b.m_flags |= CQxBitmap::kReserved | CQxBitmap::kNoColourKey;
  b.m_texels[0] = 0x10;
  b.m_texels[3] = 0x2F;
  imagetest::setEntry(b, 15, 0xF81F);
  write(b, kCurrent);
  // format, flags, width, height, pitch, data size, 4 texel bytes, 32 palette bytes
  ASSERT_EQ(written_, 1u + 2 + 6 + 4 + 4 + 32);
  EXPECT_EQ(buffer_[0], CQxBitmap::PALETTE4_RGB_565);
  EXPECT_EQ(buffer_[1] | (buffer_[2] << 8), CQxBitmap::kNoColourKey);  // 0x0803 never written

  CQxBitmap back;
  // Claims ownership while holding no texels. After the read both ownership bits must be set,
  // because the reader allocated both buffers itself.
  back.m_flags = CQxBitmap::kOwnsTexels;
  ASSERT_TRUE(read(back, kCurrent));
  EXPECT_EQ(back.GetFlags(), CQxBitmap::kNoColourKey | CQxBitmap::kOwnsTexels | CQxBitmap::kOwnsPalette);
  EXPECT_EQ(back.GetFormat(), CQxBitmap::PALETTE4_RGB_565);
  EXPECT_EQ(back.GetWidth(), 3);
  EXPECT_EQ(back.GetHeight(), 2);
  EXPECT_EQ(back.GetPitch(), 2);
  EXPECT_EQ(std::vector<uint8_t>(back.m_texels, back.m_texels + 4),
            std::vector<uint8_t>(b.m_texels, b.m_texels + 4));
  EXPECT_EQ(imagetest::entry(back, 15), 0xF81Fu);
}

// A stored code has a meaning only together with the file version: 26 reads as PALETTE8_ABGR_4444
// in version 0x030402 but as PALETTE8_RGBA_4444 in 0x030403. Changing the translation for one
// version must not touch the others.
TEST_F(Serialised, OlderFilesRenumberFormatsAndLackTheDataSize) {
  struct Case {
    uint32_t version;
    uint8_t stored;
    int32_t read;
  };
  const Case cases[] = {{0x030402, 26, CQxBitmap::PALETTE8_ABGR_4444},
                        {0x030402, 20, CQxBitmap::PALETTE4_ABGR_4444},
                        {0x030403, 26, CQxBitmap::PALETTE8_RGBA_4444},
                        {0x030400, 23, CQxBitmap::PALETTE8_RGB_888}};
  for (const Case& c : cases) {
    CQxBitmap b;
    make(b, c.stored, 2, 1);
    // Unrelated to the real texel size, so finding 77 after the read shows that it came from the
    // stored field. Version 0x030400 has no such field and leaves 0.
    b.m_dataSize = 77;
    write(b, c.version);
    CQxBitmap back;
    ASSERT_TRUE(read(back, c.version)) << c.version;
    EXPECT_EQ(back.GetFormat(), c.read) << c.version;
    EXPECT_EQ(back.m_dataSize, c.version >= 0x030401 ? 77u : 0u);
  }
}

TEST_F(Serialised, OldCompressedRecordsTakeTheirSizeFromTheLeadingWords) {
  // An old PVRTC record: header, then 12 bytes whose second word is the size, then the data.
  buffer_ = {CQxBitmap::PVRTC_4, 0, 0, 8, 0, 8, 0, 16, 0};
  const uint8_t lead[12] = {0x34, 0x12, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
  buffer_.insert(buffer_.end(), lead, lead + 12);
  buffer_.insert(buffer_.end(), {0xA1, 0xA2, 0xA3, 0xA4});
  CQxBitmap b;
  ASSERT_TRUE(read(b, 0x030400));
  // The lead's second word, 4, is the size; the twelve lead bytes are skipped and must not appear
  // among the texels.
  EXPECT_EQ(b.GetDataSize(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(b.m_texels, b.m_texels + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(Serialised, TexelsStoredElsewhereAreNeitherWrittenNorRead) {
  CQxBitmap b;
  make(b, CQxBitmap::RGBA_8888, 2, 2);
  b.m_flags |= CQxBitmap::kTexelsElsewhere;
  write(b, kCurrent);
  // Thirteen bytes are the fixed fields alone: the flag suppresses the 16 texel bytes on writing,
  // and as the flag itself is stored, the reader knows not to expect them.
  EXPECT_EQ(written_, 1u + 2 + 6 + 4);
  CQxBitmap back;
  ASSERT_TRUE(read(back, kCurrent));
  EXPECT_EQ(back.GetTexels(), nullptr);
  EXPECT_EQ(back.GetWidth(), 2);
  // The header form carries the palette but never texels or the data size.
  CQxBitmap p;
  make(p, CQxBitmap::PALETTE4_RGB_888, 2, 2);
  write(p, kCurrent, true);
  EXPECT_EQ(written_, 1u + 2 + 6 + 48);
}

// The reader decides from the format whether a palette follows. If the writer left out a palette
// merely because the bitmap does not own it, the reader would take the next 32 bytes of the stream
// for one.
TEST_F(Serialised, SharedPaletteIsWrittenSoTheReaderStaysInStep) {
  uint8_t palette[32];
  for (int i = 0; i < 32; ++i) palette[i] = static_cast<uint8_t>(i);
  uint8_t texels[2] = {0x21, 0x00};
  CQxBitmap b;
  b.SetFormat(CQxBitmap::PALETTE4_RGB_565);
  b.SetWidth(2);
  b.SetHeight(1);
  b.SetBuffers(texels, 0, palette);
  write(b, kCurrent);
  CQxBitmap back;
  ASSERT_TRUE(read(back, kCurrent));
  EXPECT_EQ(std::vector<uint8_t>(back.m_palette, back.m_palette + 32), std::vector<uint8_t>(palette, palette + 32));
}

TEST_F(Serialised, RecordsThatDoNotFitAreRefusedAndTheTargetKeepsItsImage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  // Byte order of each record: format (1), flags (2), width, height and pitch (2 each), data size
  // (4), then texels and palette, low bytes first. In the compressed case the size bytes 0, 1, 0,
  // 0 mean 256 with a single byte following; the cut header stops in the middle of the width.
  const Case cases[] = {
      // RGB_565 of width 3 needs 6 bytes a row; 4 is claimed.
      {"pitch too small", {3, 0, 0, 3, 0, 1, 0, 4, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "pitch 4 is too small"},
      {"unknown format", {60, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 1, 2}, "format code 60 is unknown"},
      // 32 x 32 texels of RGBA_8888 announced, 4 bytes present.
      {"texels past the end", {13, 0, 0, 32, 0, 32, 0, 128, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "left in the stream"},
      // A palettised record whose palette is cut short.
      {"palette past the end", {17, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0x10, 0, 1, 2, 3}, "left in the stream"},
      // A compressed block larger than the stream.
      {"data size past the end", {52, 0, 0, 4, 0, 4, 0, 8, 0, 0, 1, 0, 0, 7}, "left in the stream"},
      {"header cut short", {13, 0, 0, 2}, "ends inside"},
  };
  for (const Case& c : cases) {
    // Without this, a report left over from the previous case could satisfy the check below.
    harness::g_events.clear();
    CQxBitmap keep;
    make(keep, CQxBitmap::RGB_332, 2, 2);
    keep.m_texels[0] = 0x5A;
    // Kept to show that the very same buffer survives, not an equal copy: a refused read must
    // leave the target untouched.
    uint8_t* texels = keep.GetTexels();
    const int before = liveBlocks();
    buffer_ = c.bytes;
    EXPECT_FALSE(read(keep, kCurrent)) << c.what;
    EXPECT_TRUE(reported(c.report)) << c.what;
    EXPECT_EQ(keep.GetFormat(), CQxBitmap::RGB_332) << c.what;
    EXPECT_EQ(keep.GetWidth(), 2) << c.what;
    EXPECT_EQ(keep.GetTexels(), texels) << c.what;
    EXPECT_EQ(keep.m_texels[0], 0x5A) << c.what;
    // Catches a reader that allocates buffers for the new record and forgets them when it gives up
    // halfway.
    EXPECT_EQ(liveBlocks(), before) << c.what;
  }
}

}  // namespace
