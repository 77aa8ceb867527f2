// Writing image files: the exact bytes of the TGA and BMP writers, conversion before writing,
// round trips through the readers, the PNG read back by Debian's libpng, and failures reported.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "read_fixture.h"

namespace {

using filetest::Bytes;
using filetest::ImageFile;
using imagetest::make;
using imagetest::setTexel;
using imagetest::texel;

// A w x h image of the format whose texels follow a pattern of all four channels.
void pattern(CQxBitmap& b, int32_t format, int w, int h, bool opaque = false) {
  // Every channel is a function of x and y cut to eight bits, so swapped rows, columns or channels
  // show up in a comparison; texel (1,0) gets red 37, green 5, blue 3 and alpha 69.
  make(b, format, w, h);
  const QxImageFormatRow& row = b.Row();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      setTexel(b, x, y, QxImagePack8(row, (x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * y * 7 + 3) & 255,
                                     opaque ? 255 : (x * 29 + y * 17 + 40) & 255));
}

// The expected bytes are written out in full, so a writer and reader that share the same mistake
// cannot hide it here.
TEST_F(ImageFile, TgaOf2x2IsTheHeaderAndTheRowsBottomFirst) {
  CQxBitmap b;
  make(b, CQxBitmap::ARGB_8888, 2, 2);
  setTexel(b, 0, 0, 0x11223344);
  setTexel(b, 1, 0, 0x55667788);
  setTexel(b, 0, 1, 0x99AABBCC);
  setTexel(b, 1, 1, 0xDDEEFF00);
  ASSERT_TRUE(b.SaveTga(path("a.tga").c_str()));
  const Bytes file = get("a.tga");
  ASSERT_EQ(file.size(), 18u + 16);
  // Type 2 is uncompressed true colour, the two 2s further on are the little-endian width and
  // height, and 32 is the bits per texel. The final 0 leaves the origin at the bottom left, which
  // is why the rows below run bottom first.
  const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header);
  // Texel (0,1), 0x99AABBCC, comes first and low byte first: blue CC, green BB, red AA, alpha 99.
  // The top row's 0x11223344 starts only at the ninth byte.
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()),
            (Bytes{0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
}

TEST_F(ImageFile, BmpOf1x1Is58Bytes) {
  CQxBitmap b;
  make(b, CQxBitmap::RGB_888, 1, 1);
  setTexel(b, 0, 0, 0x030201);
  ASSERT_TRUE(b.SaveBmp(path("a.bmp").c_str()));
  const Bytes file = get("a.bmp");
  // The 54 bytes of headers are followed by one row: three colour bytes padded to a multiple of
  // four, 54 + 4 = 58.
  ASSERT_EQ(file.size(), 58u);
  EXPECT_EQ(QxImageReadColour(file.data() + 2, 4), 58u);   // file size
  EXPECT_EQ(QxImageReadColour(file.data() + 10, 4), 54u);  // data offset
  EXPECT_EQ(QxImageReadColour(file.data() + 34, 4), 4u);   // image size
  EXPECT_EQ(QxImageReadColour(file.data() + 38, 4), 1024u);
  EXPECT_EQ(QxImageReadColour(file.data() + 28, 2), 24u);
  // 0x030201 has red 3, green 2 and blue 1; the file stores blue first, then the zero pad byte.
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{1, 2, 3, 0}));
}

// One writer to try. The member pointer fits savers that take only a path, so SaveJpg, with its
// quality argument and its loss, has a test of its own.
struct RoundTrip {
  const char* name;
  int32_t source;
  bool (CQxBitmap::*save)(const char*) const;
  const char* file;
};

class WriteThenRead : public ImageFile, public ::testing::WithParamInterface<RoundTrip> {};

// What a writer stores, its reader gives back: compared as ARGB_8888, odd sizes so that rows pad.
TEST_P(WriteThenRead, GivesBackTheSameTexels) {
  const RoundTrip& c = GetParam();
  CQxBitmap source, reference;
  // Only the two 8888 sources get varied alpha; the others are packed with 255. A 24-bit row of 7
  // texels is 21 bytes, so a BMP has to pad it to 24.
  pattern(source, c.source, 7, 5, c.source != CQxBitmap::ARGB_8888 && c.source != CQxBitmap::ABGR_8888);
  reference.SetFormat(CQxBitmap::ARGB_8888);
  // The reference comes from the packed source, not from the pattern, so the precision RGB_565
  // loses on packing is on both sides and the comparison can be exact.
  source.ConvertTo(reference, false);
  ASSERT_TRUE((source.*c.save)(path(c.file).c_str()));
  CQxBitmap back, backArgb;
  ASSERT_TRUE(back.LoadFromFile(path(c.file).c_str()));
  ASSERT_EQ(back.GetWidth(), 7);
  ASSERT_EQ(back.GetHeight(), 5);
  backArgb.SetFormat(CQxBitmap::ARGB_8888);
  back.ConvertTo(backArgb, false);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(texel(backArgb, x, y), texel(reference, x, y)) << x << "," << y;
}

// Each name becomes the suffix of its test and must be unique in the list. The files differ too,
// so no case reads what another wrote.
INSTANTIATE_TEST_SUITE_P(
    Writers, WriteThenRead,
    ::testing::Values(RoundTrip{"Tga", CQxBitmap::ARGB_8888, &CQxBitmap::SaveTga, "r.tga"},
                      RoundTrip{"TgaFromRgb565", CQxBitmap::RGB_565, &CQxBitmap::SaveTga, "s.tga"},
                      RoundTrip{"Bmp", CQxBitmap::RGB_888, &CQxBitmap::SaveBmp, "r.bmp"},
                      RoundTrip{"Png", CQxBitmap::ABGR_8888, &CQxBitmap::SavePng, "r.png"},
                      RoundTrip{"PngOpaque", CQxBitmap::BGR_888, &CQxBitmap::SavePng, "s.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFile, JpegRoundTripStaysCloseAndQualityIsCappedAt100) {
  CQxBitmap source;
  make(source, CQxBitmap::BGR_888, 32, 16);
  // The ramps stay in range, 31 * 8 = 248 and 15 * 16 = 240, and change gently, which keeps the
  // JPEG loss small enough for the limit at the end.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) setTexel(source, x, y, QxImagePack8(source.Row(), x * 8, y * 16, 128, 255));
  ASSERT_TRUE(source.SaveJpg(path("q100.jpg").c_str(), 100));
  ASSERT_TRUE(source.SaveJpg(path("q150.jpg").c_str(), 150));
  // Identical bytes show that 150 was treated as 100 and not refused or wrapped to another
  // quality.
  EXPECT_EQ(get("q100.jpg"), get("q150.jpg"));
  ASSERT_TRUE(source.SaveJpg(path("q10.jpg").c_str(), 10));
  EXPECT_LT(get("q10.jpg").size(), get("q100.jpg").size());

  CQxBitmap back;
  ASSERT_TRUE(back.LoadFromFile(path("q100.jpg").c_str()));
  EXPECT_EQ(back.GetFormat(), CQxBitmap::BGR_888);
  // 32 texels of 3 bytes make 96 with no padding. The loop below relies on it, walking both
  // buffers with one index over 16 * 96 bytes.
  EXPECT_EQ(back.GetPitch(), 96);
  int worst = 0;
  for (int i = 0; i < 16 * 96; ++i) worst = std::max(worst, std::abs(back.GetTexels()[i] - source.GetTexels()[i]));
  EXPECT_LE(worst, 8);
}

TEST_F(ImageFile, CorruptJpegIsRefusedAndTheProcessGoesOn) {
  CQxBitmap source;
  pattern(source, CQxBitmap::BGR_888, 16, 16, true);
  ASSERT_TRUE(source.SaveJpg(path("good.jpg").c_str(), 90));
  Bytes file = get("good.jpg");
  // Break the first Huffman table: its class and number byte becomes an impossible one.
  for (size_t i = 2; i + 4 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC4) {
      // After the marker FF C4 come two length bytes, so the class and number byte is at i + 4.
      // 0x3F asks for class 3, while only 0 and 1 exist. The loop bound keeps i + 4 inside the
      // file.
      file[i + 4] = 0x3F;
      break;
    }
  CQxBitmap b;
  EXPECT_FALSE(read(b, file, "bad.jpg"));
  EXPECT_TRUE(reported("JPEG refused"));
  // A refused file leaves the bitmap without a format.
  EXPECT_EQ(b.GetFormat(), 0);
  // A cut file still decodes (the source ends with an end-of-image marker).
  const Bytes whole = get("good.jpg");
  // Dropping the last 20 bytes takes the closing marker and the end of the coded data, while the
  // headers that give the size stay whole.
  const Bytes cut(whole.begin(), whole.end() - 20);
  EXPECT_TRUE(read(b, cut, "cut.jpg"));
  EXPECT_EQ(b.GetWidth(), 16);
}

TEST_F(ImageFile, PngFromRgba4444WidensChannelsAndOpensWithDebiansLibpng) {
  CQxBitmap b;
  make(b, CQxBitmap::RGBA_4444, 2, 1);
  setTexel(b, 0, 0, 0xF00F);  // red 15, alpha 15
  setTexel(b, 1, 0, 0x0F80);  // green 15, blue 8, alpha 0
  ASSERT_TRUE(b.SavePng(path("w.png").c_str()));
  const Bytes file = get("w.png");
  // libpng's simplified reader needs a zeroed structure with the version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  // Set between the two calls, this makes libpng deliver four 8-bit channels whatever the file
  // holds: 2 texels * 4 = the 8 bytes of the buffer. The row stride 0 passed below means tightly
  // packed rows.
  image.format = PNG_FORMAT_RGBA;
  uint8_t pixels[8];
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) << image.message;
  const uint8_t blue = static_cast<uint8_t>(QxBitmapScaleChannel(4, 8, 8));  // the widening rule
  // The second texel has alpha 0 yet keeps green 255 and its blue, so colour is neither multiplied
  // by alpha nor cleared on the way out.
  EXPECT_EQ(Bytes(pixels, pixels + 8), (Bytes{255, 0, 0, 255, 0, 255, blue, 0}));
}

TEST_F(ImageFile, WritersReportWhatTheyCannotWrite) {
  CQxBitmap b;
  pattern(b, CQxBitmap::ARGB_8888, 2, 2);
  EXPECT_FALSE(b.SaveTga(path("missing/a.tga").c_str()));
  EXPECT_TRUE(reported("cannot be created"));
  // The first report is dropped here so that the count below covers just the three calls that
  // follow.
  harness::g_events.clear();
  EXPECT_FALSE(b.SaveBmp(path("missing/a.bmp").c_str()));
  EXPECT_FALSE(b.SavePng(path("missing/a.png").c_str()));
  EXPECT_FALSE(b.SaveJpg(path("missing/a.jpg").c_str(), 50));
  int reports = 0;
  // rfind with position 0 is a starts-with test, and its result adds 0 or 1; three writers must
  // give exactly three reports.
  for (const auto& e : harness::g_events) reports += e.rfind("ErrorShow ", 0) == 0;
  EXPECT_EQ(reports, 3);
  EXPECT_FALSE(std::filesystem::exists(ram_.file("missing")));

  // A device that takes no bytes: every writer notices the writes that did not happen.
  if (std::filesystem::exists("/dev/full")) {
    // /dev/full opens normally and fails on writing, so this reaches a different failure from the
    // missing folder. SaveJpg has another signature and is called separately below.
    for (auto save : {&CQxBitmap::SaveTga, &CQxBitmap::SaveBmp, &CQxBitmap::SavePng}) {
      harness::g_events.clear();
      EXPECT_FALSE((b.*save)("raw:///dev/full"));
      EXPECT_TRUE(anyReport());
    }
    harness::g_events.clear();
    EXPECT_FALSE(b.SaveJpg("raw:///dev/full", 80));
    EXPECT_TRUE(anyReport());
  }

  CQxBitmap empty;
  harness::g_events.clear();
  EXPECT_FALSE(empty.SavePng(path("empty.png").c_str()));
  EXPECT_TRUE(reported("has no texels"));
  // The refusal must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(ram_.file("empty.png")));
  CQxBitmap compressed;
  compressed.WrapCompressed(QxCompressedImageCreate(CQxBitmap::ETC, 0x8D64, 4, 4, 0, nullptr, nullptr));
  EXPECT_FALSE(compressed.SaveTga(path("c.tga").c_str()));
  EXPECT_TRUE(reported("does not convert"));
}

}  // namespace
