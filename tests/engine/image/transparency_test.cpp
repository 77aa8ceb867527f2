// Transparency queries and colour-key fix-ups: alpha below a threshold across direct, palettised
// and alpha-in-index images; key texels and key entries; replacing a colour; bleeding colour into
// transparent texels; and gathering transparent entries into entry 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image_fixture.h"

namespace {

using imagetest::entry;
using imagetest::Image;
using imagetest::make;
using imagetest::setEntry;
using imagetest::setIndex;
using imagetest::setTexel;
using imagetest::texel;

// The bleed worked out from the texels before it, every neighbour within the diamond read: the
// colour each texel below the threshold c takes, and how many take one.
std::vector<QxImageChannels> plainBleed(const std::vector<QxImageChannels>& before, int w, int h, uint32_t c, int r,
                                        int* filled) {
  std::vector<QxImageChannels> out = before;
  *filled = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (before[y * w + x].a >= c) continue;
      uint64_t sr = 0, sg = 0, sb = 0, n = 0;
      for (int ny = 0; ny < h; ++ny)
        for (int nx = 0; nx < w; ++nx) {
          const int d = std::abs(nx - x) + std::abs(ny - y);
          const QxImageChannels& o = before[ny * w + nx];
          if (d == 0 || d > r || o.a < c) continue;
          sr += o.r, sg += o.g, sb += o.b, ++n;
        }
      if (n == 0) continue;
      out[y * w + x] = {uint32_t(sr / n), uint32_t(sg / n), uint32_t(sb / n), before[y * w + x].a};
      ++*filled;
    }
  return out;
}

TEST_F(Image, AlphaBelowOnDirectImages) {
  CQxBitmap b;
  make(b, CQxBitmap::RGBA_8888, 2, 2);
  for (int i = 0; i < 4; ++i) setTexel(b, i % 2, i / 2, 0x112233FF);
  EXPECT_FALSE(b.HasAlphaBelow(255));
  setTexel(b, 1, 1, 0x112233FE);
  EXPECT_TRUE(b.HasAlphaBelow(255));
  EXPECT_FALSE(b.HasAlphaBelow(128));

  CQxBitmap one;
  make(one, CQxBitmap::RGBA_5551, 2, 1);
  setTexel(one, 0, 0, 0xFFFF);
  setTexel(one, 1, 0, 0x0001);
  EXPECT_FALSE(one.HasAlphaBelow(255));

  CQxBitmap opaque;
  make(opaque, CQxBitmap::RGB_565, 2, 1);
  EXPECT_FALSE(opaque.HasAlphaBelow(255));  // no alpha at all
}

TEST_F(Image, AlphaBelowOnAlphaInIndexBytes) {
  CQxBitmap b;
  make(b, CQxBitmap::A5_PALETTE3_BGR_555, 8, 1);
  for (int x = 0; x < 8; ++x) b.m_texels[x] = static_cast<uint8_t>(0xF8 + x);
  EXPECT_FALSE(b.HasAlphaBelow(255));
  b.m_texels[5] = 0xF7;
  EXPECT_TRUE(b.HasAlphaBelow(255));

  CQxBitmap a3;
  make(a3, CQxBitmap::A3_PALETTE5_BGR_555, 2, 1);
  a3.m_texels[0] = a3.m_texels[1] = 0xE0;
  EXPECT_FALSE(a3.HasAlphaBelow(255));
  a3.m_texels[1] = 0xDF;
  EXPECT_TRUE(a3.HasAlphaBelow(255));
}

TEST_F(Image, AlphaBelowOnPalettesLooksAtTheEntriesTexelsUse) {
  CQxBitmap b;
  make(b, CQxBitmap::PALETTE4_RGBA_4444, 3, 2);
  for (int i = 0; i < 16; ++i) setEntry(b, i, 0xFFFF);
  setEntry(b, 9, 0xFFF0);  // the only transparent entry
  EXPECT_FALSE(b.HasAlphaBelow(255));  // not indexed yet
  setIndex(b, 2, 1, 9);
  EXPECT_TRUE(b.HasAlphaBelow(255));
  // Without texels a transparent entry is enough.
  CQxBitmap header;
  header.SetFormat(CQxBitmap::PALETTE4_RGBA_4444);
  header.SetBuffers(b.m_texels, 0, b.m_palette);
  header.m_texels = nullptr;
  EXPECT_TRUE(header.HasAlphaBelow(255));
}

TEST_F(Image, KeyTexelsDependOnKeyingAndFormat) {
  CQxBitmap b;
  make(b, CQxBitmap::RGB_565, 2, 2);
  EXPECT_FALSE(b.HasColourKeyTexels());
  setTexel(b, 1, 1, 0xF81F);
  EXPECT_TRUE(b.UsesColourKey());
  EXPECT_TRUE(b.HasColourKeyTexels());
  b.m_flags |= CQxBitmap::kNoColourKey;
  EXPECT_FALSE(b.UsesColourKey());
  EXPECT_FALSE(b.HasColourKeyTexels());

  CQxBitmap alphaOnly;
  make(alphaOnly, CQxBitmap::A_8, 2, 1);
  EXPECT_FALSE(alphaOnly.UsesColourKey());
  EXPECT_FALSE(alphaOnly.HasColourKeyTexels());

  // A magenta entry counts whatever its alpha, once a texel uses it.
  CQxBitmap p;
  make(p, CQxBitmap::PALETTE8_RGBA_8888, 2, 1);
  setEntry(p, 1, 0xFF00FFFF);
  setEntry(p, 4, 0xFF00FF00);
  EXPECT_FALSE(p.HasColourKeyTexels());
  setIndex(p, 1, 0, 4);
  EXPECT_TRUE(p.HasColourKeyTexels());
}

TEST_F(Image, ApplyColourKeyReplacesEntriesOrTexelsAndCounts) {
  CQxBitmap b;
  make(b, CQxBitmap::RGBA_8888, 3, 2);
  setTexel(b, 0, 0, 0xFF00FFFF);
  setTexel(b, 2, 1, 0xFF00FFFF);
  setTexel(b, 1, 0, 0xFF00FF80);  // not opaque: not the from-colour
  EXPECT_EQ(b.ApplyColourKey(255, 0, 255, 255, 0, 0, 0, 0), 2);
  EXPECT_EQ(texel(b, 0, 0), 0u);
  EXPECT_EQ(texel(b, 2, 1), 0u);
  EXPECT_EQ(texel(b, 1, 0), 0xFF00FF80u);

  CQxBitmap p;
  make(p, CQxBitmap::PALETTE4_RGBA_5551, 2, 1);
  setEntry(p, 3, 0xF83F);
  setEntry(p, 7, 0xF83F);
  EXPECT_EQ(p.ApplyColourKey(255, 0, 255, 255, 0, 0, 0, 0), 2);
  EXPECT_EQ(entry(p, 3), 0u);
  EXPECT_EQ(entry(p, 7), 0u);
}

TEST_F(Image, BleedFillsTransparentTexelsFromOpaqueNeighboursWithinReach) {
  CQxBitmap b;
  make(b, CQxBitmap::RGBA_8888, 5, 1);
  setTexel(b, 0, 0, (10u << 24) | 0xFF);
  setTexel(b, 4, 0, (20u << 24) | 0xFF);
  EXPECT_EQ(b.BleedTransparent(128, 2), 3);
  EXPECT_EQ(texel(b, 1, 0), 10u << 24);
  EXPECT_EQ(texel(b, 2, 0), 15u << 24);
  EXPECT_EQ(texel(b, 3, 0), 20u << 24);
  // Filled texels keep their alpha, so a second pass fills them again from the same sources.
  EXPECT_EQ(b.BleedTransparent(128, 2), 3);
  EXPECT_EQ(texel(b, 2, 0), 15u << 24);

  CQxBitmap far;
  make(far, CQxBitmap::RGBA_8888, 5, 1);
  setTexel(far, 0, 0, 0xFF0000FF);
  EXPECT_EQ(far.BleedTransparent(128, 1), 1);
  EXPECT_EQ(texel(far, 2, 0), 0u);

  CQxBitmap p;
  make(p, CQxBitmap::PALETTE8_RGBA_8888, 2, 1);
  EXPECT_EQ(p.BleedTransparent(128, 2), 0);
}

TEST_F(Image, EveryAlphaFormatBleedsAndAnswersItsQueriesAsItsChannelsSay) {
  // Each direct format with alpha, rotated and reversed ones among them: a checker of opaque and
  // clear texels. What the queries and the bleed give is worked out here through the format
  // table's own unpacking, one texel at a time.
  int formats = 0;
  for (int32_t format = 1; format < kQxImageFormatCount; ++format) {
    const QxImageFormatRow& row = QxImageFormatRowOf(format);
    if (QxImageIsPalettised(format) || QxImageIsCompressedFormat(format) || QxImageIsAlphaInIndex(format) ||
        row.colourBytes == 0 || row.bits[3] == 0)
      continue;
    ++formats;
    const uint32_t full = (1u << row.bits[3]) - 1u;
    CQxBitmap b;
    make(b, format, 6, 5);
    std::vector<QxImageChannels> before;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const uint32_t r = (7u * x + 3u * y) & ((1u << row.bits[0]) - 1u);
        const QxImageChannels c{r, (5u * y + 1) & ((1u << row.bits[1]) - 1u), (x + y) & ((1u << row.bits[2]) - 1u),
                                (x + 2 * y) % 3 == 0 ? 0u : full};
        setTexel(b, x, y, QxImagePack(row, c));
        before.push_back(QxImageUnpack(row, texel(b, x, y)));
      }
    EXPECT_TRUE(b.HasAlphaBelow(255)) << QxImageFormatNames[format];
    const uint32_t c = QxBitmapScaleChannel(8, row.bits[3], 128);
    int expectedFilled = 0;
    const std::vector<QxImageChannels> expected = plainBleed(before, 6, 5, c, 2, &expectedFilled);
    EXPECT_EQ(b.BleedTransparent(128, 2), expectedFilled) << QxImageFormatNames[format];
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const QxImageChannels got = QxImageUnpack(row, texel(b, x, y)), want = expected[y * 6 + x];
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
            << QxImageFormatNames[format] << " at " << x << "," << y;
      }
    // Every texel opaque: no alpha below any threshold.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) setTexel(b, x, y, QxImagePack(row, {0, 0, 0, full}));
    EXPECT_FALSE(b.HasAlphaBelow(255)) << QxImageFormatNames[format];
  }
  EXPECT_GE(formats, 5);
}

TEST_F(Image, ASparseSheetBleedsAsIfEveryNeighbourWereRead) {
  // A sheet of clear ground with a few icons: at the corners, on the edges, a cluster, a lone
  // texel, and half-clear texels beside them; rows far from any icon among them.
  constexpr int kW = 48, kH = 40;
  const struct {
    int x, y;
    uint32_t alpha;
  } solids[] = {{0, 0, 255},   {47, 39, 200}, {47, 10, 128}, {0, 25, 255}, {20, 20, 255}, {21, 20, 255},
                {20, 21, 255}, {22, 22, 127}, {35, 5, 255},  {36, 5, 60},  {10, 37, 255}, {30, 30, 129}};
  for (const int radius : {0, 1, 2, 3})
    for (const int threshold : {128, 1, 255}) {
      CQxBitmap b;
      make(b, CQxBitmap::RGBA_8888, kW, kH);
      const QxImageFormatRow& row = QxImageFormatRowOf(CQxBitmap::RGBA_8888);
      for (int i = 0; i < kW * kH; ++i) setTexel(b, i % kW, i / kW, QxImagePack(row, {uint32_t(i % 7), 3, 9, 0}));
      for (const auto& s : solids)
        setTexel(b, s.x, s.y, QxImagePack(row, {uint32_t(s.x * 5), uint32_t(s.y * 6), uint32_t(s.x + s.y), s.alpha}));
      std::vector<QxImageChannels> before;
      for (int i = 0; i < kW * kH; ++i) before.push_back(QxImageUnpack(row, texel(b, i % kW, i / kW)));
      int expectedFilled = 0;
      const std::vector<QxImageChannels> expected =
          plainBleed(before, kW, kH, QxBitmapScaleChannel(8, row.bits[3], static_cast<uint32_t>(threshold)), radius,
                     &expectedFilled);
      SCOPED_TRACE("radius " + std::to_string(radius) + ", threshold " + std::to_string(threshold));
      EXPECT_EQ(b.BleedTransparent(threshold, radius), expectedFilled);
      for (int i = 0; i < kW * kH; ++i) {
        const QxImageChannels got = QxImageUnpack(row, texel(b, i % kW, i / kW)), want = expected[i];
        ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
            << "at " << i % kW << "," << i / kW;
      }
    }
}

TEST_F(Image, IndexZeroTransparentGathersKeyEntriesAndMovesEntryZero) {
  CQxBitmap b;
  make(b, CQxBitmap::PALETTE8_RGB_888, 4, 1);
  setEntry(b, 0, 0x0000FF);  // blue
  setEntry(b, 3, 0xFF00FF);
  setEntry(b, 5, 0xFF00FF);
  setEntry(b, 6, 0x00FF00);
  const int indices[4] = {0, 3, 5, 6};
  for (int x = 0; x < 4; ++x) setIndex(b, x, 0, indices[x]);
  EXPECT_EQ(b.MakeIndexZeroTransparent(128, 255, 0, 255), 2);
  EXPECT_EQ(entry(b, 0), 0u);
  EXPECT_EQ(entry(b, 3), 0x0000FFu);
  EXPECT_EQ(entry(b, 5), 0xFFFFFFu);
  EXPECT_EQ(entry(b, 6), 0x00FF00u);
  EXPECT_EQ(b.IndexAt(0, 0), 3);
  EXPECT_EQ(b.IndexAt(1, 0), 0);
  EXPECT_EQ(b.IndexAt(2, 0), 0);
  EXPECT_EQ(b.IndexAt(3, 0), 6);
  EXPECT_TRUE(b.GetFlags() & CQxBitmap::kIndexZeroTransparent);
  // A second call changes nothing.
  EXPECT_EQ(b.MakeIndexZeroTransparent(128, 255, 0, 255), 1);
  EXPECT_EQ(entry(b, 3), 0x0000FFu);
  EXPECT_EQ(b.IndexAt(0, 0), 3);
}

TEST_F(Image, IndexZeroTransparentByAlphaOnFourBitImages) {
  CQxBitmap b;
  make(b, CQxBitmap::PALETTE4_RGBA_4444, 3, 1);
  for (int i = 0; i < 16; ++i) setEntry(b, i, 0x888F);
  setEntry(b, 0, 0x1230);  // already the transparent entry
  setEntry(b, 2, 0x4563);  // alpha 3 of 15, below 128
  setIndex(b, 0, 0, 2);
  setIndex(b, 1, 0, 1);
  setIndex(b, 2, 0, 2);
  EXPECT_EQ(b.MakeIndexZeroTransparent(128, 255, 0, 255), 2);
  EXPECT_EQ(entry(b, 0), 0u);
  EXPECT_EQ(entry(b, 2), 0xFFFFu);
  EXPECT_EQ(b.IndexAt(0, 0), 0);
  EXPECT_EQ(b.IndexAt(1, 0), 1);
  EXPECT_EQ(b.IndexAt(2, 0), 0);

  CQxBitmap none;
  make(none, CQxBitmap::PALETTE4_RGB_888, 2, 1);
  setEntry(none, 0, 0x112233);
  EXPECT_EQ(none.MakeIndexZeroTransparent(128, 255, 0, 255), 0);  // no key entry, no alpha
  EXPECT_FALSE(none.GetFlags() & CQxBitmap::kIndexZeroTransparent);
  CQxBitmap direct;
  make(direct, CQxBitmap::RGB_888, 2, 1);
  EXPECT_EQ(direct.MakeIndexZeroTransparent(128, 255, 0, 255), 0);
}

}  // namespace
