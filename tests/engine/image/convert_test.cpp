// Conversion: channel scaling, direct to direct with the absent-alpha rule, palette expansion and
// its fast routes, exact palettisation against quantisation, the colour key's place in an octree
// palette, palette reduction with the module's switch, palette to palette, resizing and mip
// levels; and records the converter refuses or reads defensively.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "image_fixture.h"

namespace {

using imagetest::channels;
using imagetest::entry;
using imagetest::Image;
using imagetest::make;
using imagetest::setEntry;
using imagetest::setIndex;
using imagetest::setTexel;
using imagetest::texel;

int indexAt(const CQxBitmap& b, int x, int y) { return b.IndexAt(x, y); }

// ---- channels ----------------------------------------------------------------------------------

struct ScaleCase {
  // Widths in bits of the channel before and after.
  int from, to;
  uint32_t value, expected;
};

class ScaleChannel : public ::testing::TestWithParam<ScaleCase> {};

// Narrowing shifts right: 63 from 6 to 5 bits is 31. Widening shifts left and, when the value lies
// in the upper half of its range, sets the new low bits to ones: 16 from 5 to 8 bits is 128 + 7 =
// 135, while 15 is plain 120. This is not bit repetition, which would give 132 for 16.
TEST_P(ScaleChannel, DropsLowBitsOrFillsTheUpperHalf) {
  const ScaleCase& c = GetParam();
  EXPECT_EQ(QxBitmapScaleChannel(c.from, c.to, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ScaleChannel,
                         ::testing::Values(ScaleCase{6, 5, 63, 31}, ScaleCase{5, 6, 16, 33}, ScaleCase{5, 6, 15, 30},
                                           ScaleCase{0, 4, 255, 4080}, ScaleCase{5, 8, 31, 255},
                                           ScaleCase{5, 8, 16, 135}, ScaleCase{5, 8, 15, 120},
                                           ScaleCase{1, 8, 1, 255}, ScaleCase{8, 8, 77, 77}, ScaleCase{8, 2, 255, 3}));

// ---- direct to direct --------------------------------------------------------------------------

TEST_F(Image, SourceWithoutAlphaBecomesOpaqueInTheTarget) {
  CQxBitmap s;
  make(s, CQxBitmap::RGB_565, 3, 2);
  setTexel(s, 0, 0, 0xF800);
  setTexel(s, 1, 0, 0x07E0);
  setTexel(s, 2, 1, 0x001F);
  CQxBitmap t;
  // A target with a format but no size takes the size of the source.
  t.SetFormat(CQxBitmap::RGBA_5551);
  s.ConvertTo(t, false);
  ASSERT_NE(t.GetTexels(), nullptr);
  EXPECT_EQ(t.GetWidth(), 3);
  EXPECT_EQ(t.GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(texel(t, x, y) & 1, 1u) << x << "," << y;
  EXPECT_EQ(texel(t, 0, 0), 0xF801u);
  EXPECT_EQ(texel(t, 1, 0), 0x07C1u);
  EXPECT_EQ(texel(t, 2, 1), 0x003Fu);

  CQxBitmap wide;
  wide.SetFormat(CQxBitmap::ARGB_8888);
  s.ConvertTo(wide, false);
  EXPECT_EQ(texel(wide, 0, 0), 0xFFFF0000u);
  // The flag tells whether the picture has alpha worth looking at, so it does not follow from the
  // target's format alone.
  EXPECT_FALSE(wide.GetFlags() & CQxBitmap::kHasAlpha);  // carried from the source
}

// Even with equal formats the rows have to be copied one at a time: the source has a pitch of 10
// and the target one of 16. Only the 9 colour bytes of a row may be written; copying the source's
// full pitch would overwrite the marker at byte 9.
TEST_F(Image, SameFormatCopiesRowsAcrossDifferentPitches) {
  CQxBitmap s;
  make(s, CQxBitmap::RGB_888, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) setTexel(s, x, y, static_cast<uint32_t>(0x010203 * (x + 3 * y + 1)));
  uint8_t wide[2 * 16];
  std::memset(wide, 0xCC, sizeof wide);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::RGB_888);
  t.SetWidth(3);
  t.SetHeight(2);
  t.SetPitch(16);
  // The buffer is the caller's, so the target points at it but must not get the ownership bit.
  s.ConvertInto(t, wide, sizeof wide, nullptr, false);
  EXPECT_EQ(t.GetTexels(), wide);
  EXPECT_EQ(t.GetFlags() & 1, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(texel(t, x, y), texel(s, x, y));
  EXPECT_EQ(wide[9], 0xCC);  // beyond the row's bytes
}

// ---- palette to direct -------------------------------------------------------------------------

TEST_F(Image, FastRouteGivesGreenWithoutFillBitsUnlikeTheGeneralRule) {
  // Entry 1: red 31, green 16, blue 1, alpha 1.
  const uint32_t abgr = 0x8000u | (1u << 10) | (16u << 5) | 31u;
  CQxBitmap fast;
  make(fast, CQxBitmap::PALETTE8_ABGR_1555, 2, 1);
  setEntry(fast, 1, abgr);
  setIndex(fast, 0, 0, 1);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::RGB_565);
  fast.ConvertTo(t, false);
  // The fast route only shifts, so green 16 becomes 32. The general rule also fills the new low
  // bit and gives 33, as the second conversion shows. Merging the two routes would change the
  // colours of existing images.
  EXPECT_EQ((texel(t, 0, 0) >> 5) & 63, 32u);
  EXPECT_EQ(texel(t, 0, 0) >> 11, 31u);
  EXPECT_EQ(texel(t, 0, 0) & 31, 1u);

  CQxBitmap general;
  make(general, CQxBitmap::PALETTE8_RGBA_5551, 2, 1);
  setEntry(general, 1, (31u << 11) | (16u << 6) | (1u << 1) | 1u);
  setIndex(general, 0, 0, 1);
  CQxBitmap g;
  g.SetFormat(CQxBitmap::RGB_565);
  general.ConvertTo(g, false);
  EXPECT_EQ((texel(g, 0, 0) >> 5) & 63, 33u);

  // The 4444 fast route: top four bits of each channel, alpha all or nothing; nibbles in order.
  CQxBitmap nibbles;
  make(nibbles, CQxBitmap::PALETTE4_ABGR_1555, 2, 1);
  setEntry(nibbles, 2, abgr);
  setEntry(nibbles, 3, (31u << 10));
  setIndex(nibbles, 0, 0, 2);
  setIndex(nibbles, 1, 0, 3);
  CQxBitmap q;
  q.SetFormat(CQxBitmap::RGBA_4444);
  nibbles.ConvertTo(q, false);
  // Red 31, green 16 and blue 1 lose their lowest bit to become 15, 8 and 0, and the single alpha
  // bit spreads to 15: 0xF80F. The next entry is full blue with its alpha bit clear, hence 0x00F0.
  EXPECT_EQ(texel(q, 0, 0), 0xF80Fu);
  EXPECT_EQ(texel(q, 1, 0), 0x00F0u);
}

TEST_F(Image, ExpansionOfAlphaInIndexAndTransparentEntryZero) {
  CQxBitmap a5;
  make(a5, CQxBitmap::A5_PALETTE3_BGR_555, 3, 1);
  setEntry(a5, 2, 31u);  // red 31 (BGR: red in the low bits)
  // Three index bits at the bottom, five alpha bits above: 0xFA is 11111 010. The alpha is widened
  // by repeating its own top bits, so 10000 becomes 10000100, or 0x84; the fill rule for colour
  // channels would give 0x87.
  a5.m_texels[0] = 0xFA;  // index 2, alpha 31
  a5.m_texels[1] = 0x02;  // index 2, alpha 0
  a5.m_texels[2] = 0x82;  // index 2, alpha 16
  CQxBitmap t;
  t.SetFormat(CQxBitmap::RGBA_8888);
  a5.ConvertTo(t, false);
  EXPECT_EQ(texel(t, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(texel(t, 1, 0), 0xFF000000u);
  EXPECT_EQ(texel(t, 2, 0), 0xFF000084u);  // 0x80 | (0x82 >> 5)

  CQxBitmap a3;
  make(a3, CQxBitmap::A3_PALETTE5_BGR_555, 2, 1);
  setEntry(a3, 20, 31u << 10);  // blue
  // The split is the other way round here, three alpha bits over a five-bit index. Alpha 7 must
  // reach a full 255, and alpha 1 repeats as 001 001 00, which is 0x24.
  a3.m_texels[0] = static_cast<uint8_t>(0xE0 | 20);
  a3.m_texels[1] = static_cast<uint8_t>(0x20 | 20);
  CQxBitmap t3;
  t3.SetFormat(CQxBitmap::RGBA_8888);
  a3.ConvertTo(t3, false);
  EXPECT_EQ(texel(t3, 0, 0), 0x0000FFFFu);
  EXPECT_EQ(texel(t3, 1, 0), 0x0000FF24u);  // 32 | (36 >> 3)

  CQxBitmap keyed;
  make(keyed, CQxBitmap::PALETTE8_RGB_888, 2, 1);
  // With this flag, entry 0 stands for transparency and its stored colour is ignored: the texel
  // comes out as 0 in colour and alpha alike, not as 0x123456 with alpha 0.
  keyed.m_flags |= CQxBitmap::kIndexZeroTransparent;
  setEntry(keyed, 0, 0x123456);
  setEntry(keyed, 1, 0x00FF00);
  setIndex(keyed, 1, 0, 1);
  CQxBitmap k;
  k.SetFormat(CQxBitmap::RGBA_8888);
  keyed.ConvertTo(k, false);
  EXPECT_EQ(texel(k, 0, 0), 0u);
  EXPECT_EQ(texel(k, 1, 0), 0x00FF00FFu);
}

// An index beyond the entries gives packed colour 0, which in a format with alpha is transparent
// black. Entry 3 beside it is set to opaque white to show that valid indices of the same row are
// unaffected.
TEST_F(Image, IndicesPastThePaletteReadAsColourZero) {
  // Texel bytes come from files: a 32-entry palette indexed with 200 must not be read past.
  CQxBitmap s;
  make(s, CQxBitmap::PALETTE5_ABGR_1555, 2, 1);
  setEntry(s, 3, 0xFFFF);
  s.m_texels[0] = 200;
  s.m_texels[1] = 3;
  CQxBitmap t;
  t.SetFormat(CQxBitmap::RGBA_8888);
  s.ConvertTo(t, false);
  EXPECT_EQ(texel(t, 0, 0), 0u);
  EXPECT_EQ(texel(t, 1, 0), 0xFFFFFFFFu);
}

// ---- direct to palette -------------------------------------------------------------------------

// An RGB_888 image of n distinct colours, each texel once, in order.
void distinctColours(CQxBitmap& b, int n, int width) {
  // The height is rounded up so the last, possibly partial row fits: 17 colours at width 17 need
  // one row, 10 at width 4 would need three.
  make(b, CQxBitmap::RGB_888, width, (n + width - 1) / width);
  // Greys in steps of 15, which stay distinct bytes up to i = 17, where 15 * 17 = 255. Larger
  // counts would carry into the neighbouring channel.
  for (int i = 0; i < n; ++i) setTexel(b, i % width, i / width, static_cast<uint32_t>(0x0F0F0F * i));
}

TEST_F(Image, SixteenColoursFitExactlyInFirstAppearanceOrderSeventeenAreQuantised) {
  CQxBitmap sixteen;
  distinctColours(sixteen, 16, 4);
  // Overwrites the sixteenth colour, so fifteen distinct ones remain; the loops below stop at 15
  // for that reason.
  setTexel(sixteen, 3, 3, texel(sixteen, 1, 0));  // a repeat takes no new entry
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE4_RGB_888);
  sixteen.ConvertTo(t, false);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(entry(t, i), texel(sixteen, i % 4, i / 4)) << i;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(indexAt(t, i % 4, i / 4), i);
  EXPECT_EQ(indexAt(t, 3, 3), 1);

  // One colour more than the palette holds is enough to leave the exact route, and with it the
  // order of first appearance. Entry 0 is then set aside for the key, so ordinary texels may not
  // use it.
  CQxBitmap seventeen;
  distinctColours(seventeen, 17, 17);
  CQxBitmap q;
  q.SetFormat(CQxBitmap::PALETTE4_RGB_888);
  seventeen.ConvertTo(q, false);
  // Colour keying is on: entry 0 is the key, the other fifteen come from the octree.
  EXPECT_EQ(entry(q, 0), 0xFF00FFu);
  std::set<int> used;
  for (int x = 0; x < 17; ++x) {
    const int index = indexAt(q, x, 0);
    used.insert(index);
    EXPECT_NE(index, 0);
    // The chosen entry is the nearest one.
    const QxImageChannels c = channels(q, texel(seventeen, x, 0));
    const QxImageChannels e = channels(q, entry(q, index));
    // Squared distance in RGB. The test recomputes it against all sixteen entries, as a wrong
    // nearest-colour search would still give a plausible picture.
    const int d = (int(c.r) - int(e.r)) * (int(c.r) - int(e.r)) + (int(c.g) - int(e.g)) * (int(c.g) - int(e.g)) +
                  (int(c.b) - int(e.b)) * (int(c.b) - int(e.b));
    for (int i = 0; i < 16; ++i) {
      const QxImageChannels o = channels(q, entry(q, i));
      const int od = (int(c.r) - int(o.r)) * (int(c.r) - int(o.r)) + (int(c.g) - int(o.g)) * (int(c.g) - int(o.g)) +
                     (int(c.b) - int(o.b)) * (int(c.b) - int(o.b));
      EXPECT_GE(od, d);
    }
  }
  // Guards against a palette that collapses to a few greys, which the nearest-entry check alone
  // would accept.
  EXPECT_GT(used.size(), 8u);
}

TEST_F(Image, KeyColourTakesEntryZeroOnlyWhenTheImageMustBeQuantised) {
  const uint32_t magenta = 0xFF00FF;
  CQxBitmap many;
  make(many, CQxBitmap::RGB_888, 20, 20);
  // The multiplier is odd, so the 400 products stay distinct modulo 2^24. That is well over 256
  // colours and forces quantisation.
  for (int i = 0; i < 400; ++i) setTexel(many, i % 20, i / 20, (static_cast<uint32_t>(i) * 0x9E3779u) & 0xFFFFFF);
  setTexel(many, 5, 5, magenta);
  setTexel(many, 6, 9, magenta);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE8_RGB_565);
  many.ConvertTo(t, false);
  EXPECT_EQ(entry(t, 0), 0xF81Fu);
  // No other entry may round to the key in RGB_565, or ordinary texels would be keyed out together
  // with the real ones.
  for (int i = 1; i < 256; ++i) EXPECT_NE(entry(t, i), 0xF81Fu) << i;
  EXPECT_EQ(indexAt(t, 5, 5), 0);
  EXPECT_EQ(indexAt(t, 6, 9), 0);
  int zeros = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) zeros += indexAt(t, x, y) == 0;
  // Exactly the two magenta texels placed above: a nearly magenta colour must go to another entry,
  // not to the key.
  EXPECT_EQ(zeros, 2);

  CQxBitmap few;
  distinctColours(few, 10, 10);
  setTexel(few, 3, 0, magenta);
  CQxBitmap e;
  e.SetFormat(CQxBitmap::PALETTE8_RGB_565);
  few.ConvertTo(e, false);
  // Ten colours fit exactly, so the key gets no special place: it stays at entry 3, where the
  // fourth texel first used it.
  EXPECT_EQ(entry(e, 3), 0xF81Fu);
  EXPECT_EQ(indexAt(e, 3, 0), 3);
}

TEST_F(Image, TransparentTexelsMapToEntryZeroThroughTheNeuralPalette) {
  CQxBitmap s;
  make(s, CQxBitmap::RGBA_8888, 40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Every seventh diagonal is fully transparent. The red and green steps make the opaque
      // texels all different, far more than 256 colours, so the exact route cannot be taken.
      const uint32_t alpha = (x + y) % 7 == 0 ? 0 : 255;
      setTexel(s, x, y, (static_cast<uint32_t>(x * 6) << 24) | (static_cast<uint32_t>(y * 6) << 16) | (0x80u << 8) | alpha);
    }
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE8_RGBA_8888);
  s.ConvertTo(t, false);
  ASSERT_NE(t.GetPalette(), nullptr);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x + y) % 7 == 0) {
        EXPECT_EQ(indexAt(t, x, y), 0);
      }
  // Entries whose alpha is 0 come first.
  bool seenOpaque = false;
  // Once an opaque entry has been seen, no clear one may follow.
  for (int i = 0; i < 256; ++i) {
    const bool clear = (entry(t, i) & 0xFF) == 0;
    EXPECT_FALSE(clear && seenOpaque) << i;
    seenOpaque = seenOpaque || !clear;
  }
}

TEST_F(Image, AlphaInIndexTargetTriesThreeBitIndicesFirst) {
  CQxBitmap few;
  make(few, CQxBitmap::RGBA_8888, 4, 1);
  const uint32_t colours[4] = {0xFF0000FF, 0x00FF0080, 0x0000FF00, 0xFF0000FF};
  for (int x = 0; x < 4; ++x) setTexel(few, x, 0, colours[x]);
  CQxBitmap t;
  // The format asked for is a starting point and not a promise: three distinct colours fit eight
  // entries, so the result switches to the layout with fewer index bits and finer alpha. Callers
  // must read the format back from the target.
  t.SetFormat(CQxBitmap::A3_PALETTE5_BGR_555);
  few.ConvertTo(t, true);
  EXPECT_EQ(t.GetFormat(), CQxBitmap::A5_PALETTE3_BGR_555);
  // The index ignores alpha and the alpha is cut to five bits: 255 gives 0xF8, 0x80 stays 0x80,
  // and 0 leaves the bare index. The fourth texel repeats the first colour and so its index.
  EXPECT_EQ(t.m_texels[0], 0xF8 | 0);
  EXPECT_EQ(t.m_texels[1], 0x80 | 1);
  EXPECT_EQ(t.m_texels[2], 0x00 | 2);
  EXPECT_EQ(t.m_texels[3], 0xF8 | 0);

  CQxBitmap many;
  distinctColours(many, 12, 12);
  CQxBitmap m;
  m.SetFormat(CQxBitmap::A5_PALETTE3_BGR_555);
  many.ConvertTo(m, true);
  // Twelve colours exceed the eight entries of a three-bit index, so the switch goes the other
  // way, to 32 entries with coarser alpha.
  EXPECT_EQ(m.GetFormat(), CQxBitmap::A3_PALETTE5_BGR_555);
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(m.m_texels[x] & 0xE0, 0xE0) << x;  // opaque source: full 3-bit alpha
    EXPECT_EQ(entry(m, m.m_texels[x] & 0x1F), QxImagePack8(m.Row(), 15 * x, 15 * x, 15 * x, 255) & 0x7FFF);
  }
}

// ---- palette to palette ------------------------------------------------------------------------

TEST_F(Image, ReducePaletteSwitchWithDefaultLimitKeepsTheSizeAndChangesTheFormat) {
  CQxBitmap s;
  make(s, CQxBitmap::PALETTE8_RGB_888, 16, 16);
  for (int i = 0; i < 256; ++i) {
    // The low nibble of i goes to the top of red and the high nibble to the top of green, with
    // blue constant. Entry 0x5A is red 0xA0, green 0x50, blue 0x40, so all 256 colours differ
    // widely and halving the palette costs a real error.
    setEntry(s, i, static_cast<uint32_t>(((i & 0xF) << 20) | ((i >> 4) << 12) | 0x40));
    setIndex(s, i % 16, i / 16, i);
  }
  // A module-wide setting: it stays in force for the second conversion further down as well.
  QxImageSetReducePalettes(1);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE8_RGB_565);
  s.ConvertTo(t, true);
  EXPECT_EQ(t.GetFormat(), CQxBitmap::PALETTE8_ABGR_1555);
  EXPECT_EQ(CQxBitmap::GetPaletteEntries(t.GetFormat()), 256);
  // Every texel's entry is close to its source colour (6 bits kept per channel by the octree).
  for (int i = 0; i < 256; ++i) {
    const QxImageChannels want = QxImageUnpack(s.Row(), entry(s, i));
    const QxImageChannels got = QxImageUnpack(t.Row(), entry(t, indexAt(t, i % 16, i / 16)));
    // The source channels have 8 bits and the target's 5, so the source is shifted by 3 before
    // comparing. One step of tolerance allows for the octree's averaging.
    EXPECT_NEAR(int(got.r), int(want.r >> 3), 1) << i;
    EXPECT_NEAR(int(got.g), int(want.g >> 3), 1) << i;
    EXPECT_EQ(got.a, 1u);
  }

  // A limit that the first round's error cannot reach halves the palette down to 32 entries.
  QxImageSetColourReductionLimit(~uint64_t{0});
  CQxBitmap small;
  small.SetFormat(CQxBitmap::PALETTE8_RGB_565);
  s.ConvertTo(small, true);
  // Three halvings, 256 to 128 to 64 to 32, after which the smallest palette of this series is
  // reached and reduction ends whatever the limit.
  EXPECT_EQ(small.GetFormat(), CQxBitmap::PALETTE5_ABGR_1555);
  for (int i = 0; i < 256; ++i) EXPECT_LT(indexAt(small, i % 16, i / 16), 32);
}

TEST_F(Image, SmallerPaletteKeepsTheKeyAtEntryZero) {
  CQxBitmap s;
  make(s, CQxBitmap::PALETTE8_RGB_888, 8, 8);
  for (int i = 0; i < 64; ++i) {
    setEntry(s, i, static_cast<uint32_t>(i * 0x030303));
    setIndex(s, i % 8, i / 8, i);
  }
  // Placed at a used index: texel (1, 1) has index 1 + 8 * 1 = 9. The 64 source entries cannot all
  // survive in 32, so the key needs its reserved place.
  setEntry(s, 9, 0xFF00FF);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE5_ABGR_1555);
  s.ConvertTo(t, false);
  EXPECT_EQ(t.GetFormat(), CQxBitmap::PALETTE5_ABGR_1555);
  // The key is stored as a zero word, alpha bit included, and no longer as magenta: the target has
  // alpha and can express transparency itself.
  EXPECT_EQ(entry(t, 0), 0u);
  EXPECT_EQ(indexAt(t, 1, 1), 0);  // the key texel
  // Source entry 0 is black, close to the zero word of the key in colour; it too must find another
  // entry or black would turn transparent.
  for (int i = 0; i < 64; ++i)
    if (i != 9) {
      EXPECT_GT(indexAt(t, i % 8, i / 8), 0) << i;
    }
}

TEST_F(Image, EqualPalettesConvertEntriesAndCarryTheTransparentEntry) {
  CQxBitmap s;
  make(s, CQxBitmap::PALETTE4_RGB_888, 3, 1);
  s.m_flags |= CQxBitmap::kIndexZeroTransparent;
  setEntry(s, 0, 0x123456);
  setEntry(s, 5, 0xFF0000);
  setIndex(s, 0, 0, 5);
  setIndex(s, 2, 0, 5);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE4_RGBA_4444);
  s.ConvertTo(t, false);
  // Equal palette sizes let the indices stand and convert just the entries, so the flag has to
  // travel along: without it index 0 would lose its meaning in the target.
  EXPECT_TRUE(t.GetFlags() & CQxBitmap::kIndexZeroTransparent);
  // Not the converted 0x123456: the transparent entry is cleared as a whole, alpha included.
  EXPECT_EQ(entry(t, 0), 0u);
  EXPECT_EQ(entry(t, 5), 0xF00Fu);
  EXPECT_EQ(indexAt(t, 0, 0), 5);
  EXPECT_EQ(indexAt(t, 1, 0), 0);
  EXPECT_EQ(indexAt(t, 2, 0), 5);
}

TEST_F(Image, AlphaInIndexAndPlainPalettesOfOneSizeGoThroughDirectColour) {
  // Copying the bytes would leave alpha bits in the indices of a 32-entry palette.
  CQxBitmap s;
  make(s, CQxBitmap::A3_PALETTE5_BGR_555, 2, 1);
  setEntry(s, 4, 31u);
  // Alpha 7 above index 4. Taken as a plain index this byte would be 228, far beyond the 32
  // entries, though both formats have palettes of equal size.
  s.m_texels[0] = 0xE4;
  s.m_texels[1] = 0xE4;
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE5_ABGR_1555);
  s.ConvertTo(t, false);
  ASSERT_NE(t.GetTexels(), nullptr);
  for (int x = 0; x < 2; ++x) {
    // Stops the test before a bad index is used to look up an entry.
    ASSERT_LT(indexAt(t, x, 0), 32);
    const QxImageChannels c = channels(t, entry(t, indexAt(t, x, 0)));
    EXPECT_EQ(c.r, 31u);
    EXPECT_EQ(c.a, 1u);
  }
}

TEST_F(Image, FourBitToLargerPaletteWithTheSwitchWidensThroughDirectColour) {
  QxImageSetReducePalettes(1);
  CQxBitmap s;
  make(s, CQxBitmap::PALETTE4_RGB_888, 3, 1);
  setEntry(s, 1, 0x00FF00);
  setEntry(s, 2, 0x0000FF);
  setIndex(s, 0, 0, 1);
  setIndex(s, 1, 0, 2);
  setIndex(s, 2, 0, 1);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::PALETTE8_RGB_888);
  s.ConvertTo(t, true);
  // Compares colours through the index and not the indices themselves: going through direct colour
  // builds a new palette, so entries need not keep their old places.
  EXPECT_EQ(entry(t, indexAt(t, 0, 0)), 0x00FF00u);
  EXPECT_EQ(entry(t, indexAt(t, 1, 0)), 0x0000FFu);
  EXPECT_EQ(indexAt(t, 2, 0), indexAt(t, 0, 0));
}

// ---- settings ----------------------------------------------------------------------------------

TEST_F(Image, SettingsComeFromGroupGx) {
  QxImageReadSettings();
  EXPECT_EQ(QxImageSettingsState.reducePalettes, 0);
  EXPECT_EQ(QxImageSettingsState.colourReductionLimit, 0u);
  imagetest::g_ints = {{"GX/ColourReduction", 1}, {"GX/ColourReductionThreshold", 4}};
  QxImageReadSettings();
  EXPECT_EQ(QxImageSettingsState.reducePalettes, 1);
  // The stored threshold is an exponent: 4 gives (1 << 4) - 1 = 15, and a missing value counts as
  // 0 and gives a limit of 0.
  EXPECT_EQ(QxImageSettingsState.colourReductionLimit, 15u);
  imagetest::g_ints = {{"GX/ColourReductionThreshold", 33}};  // the shift takes the low 5 bits
  QxImageReadSettings();
  // 33 & 31 is 1, so the limit is (1 << 1) - 1 = 1. Masking keeps the shift defined for any value
  // found in the settings.
  EXPECT_EQ(QxImageSettingsState.colourReductionLimit, 1u);
}

// ---- sizes -------------------------------------------------------------------------------------

TEST_F(Image, ResizeUpSamplesBilinearlyAndDownAveragesBlocks) {
  CQxBitmap s;
  make(s, CQxBitmap::RGBA_8888, 2, 1);
  setTexel(s, 0, 0, 0x000000FF);
  setTexel(s, 1, 0, 0xFF000001);
  CQxBitmap up;
  up.SetFormat(CQxBitmap::RGBA_8888);
  up.SetWidth(3);
  up.SetHeight(1);
  s.ConvertTo(up, false);
  EXPECT_EQ(texel(up, 0, 0), 0x000000FFu);
  // The middle of three texels falls halfway between the two sources: red 255 / 2 truncates to
  // 127, or 0x7F. The outer texels coincide with the source's ends and stay exact.
  EXPECT_EQ(texel(up, 1, 0), 0x7F000080u);  // alpha (255 + 1) / 2
  EXPECT_EQ(texel(up, 2, 0), 0xFF000001u);

  CQxBitmap big;
  make(big, CQxBitmap::RGB_565, 4, 4);
  // Each 2 x 2 block has a single colour, so its average is that colour exactly and rounding in
  // RGB_565 plays no part.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) setTexel(big, x, y, (x < 2) == (y < 2) ? 0xFFFF : 0x0000);
  CQxBitmap down;
  down.SetFormat(CQxBitmap::RGB_565);
  down.SetWidth(2);
  down.SetHeight(2);
  big.ConvertTo(down, false);
  EXPECT_EQ(texel(down, 0, 0), 0xFFFFu);
  EXPECT_EQ(texel(down, 1, 0), 0x0000u);
  EXPECT_EQ(texel(down, 1, 1), 0xFFFFu);
}

// Level 1 of 5 x 5 is 2 x 2, made of whole 2 x 2 blocks from the top left, so the fifth row and
// column contribute nothing. With skipping, transparent texels are left out of the colour average
// but still count towards alpha.
TEST_F(Image, MipLevelAveragesTheTopLeftBlocksAndSkipsTransparentColour) {
  CQxBitmap s;
  make(s, CQxBitmap::RGBA_8888, 5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) setTexel(s, x, y, (static_cast<uint32_t>(10 * x + y) << 24) | 0xFF);
  setTexel(s, 4, 0, 0xFFFFFFFF);  // fifth column: never used
  setTexel(s, 1, 1, 0xC8000000);  // red 200, alpha 0
  uint8_t buffer[64];
  CQxBitmap mip;
  ASSERT_TRUE(s.MakeMipLevel(mip, 1, buffer, sizeof buffer, false));
  EXPECT_EQ(mip.GetWidth(), 2);
  EXPECT_EQ(mip.GetHeight(), 2);
  EXPECT_EQ(mip.GetPitch(), 8);
  EXPECT_EQ(mip.GetTexels(), buffer);
  // Block (0,0): reds 0, 10, 1, 200 -> 52; alpha (255 * 3 + 0) / 4 = 191.
  EXPECT_EQ(texel(mip, 0, 0), (52u << 24) | 191u);
  EXPECT_EQ(texel(mip, 1, 0) >> 24, (20u + 30 + 21 + 31) / 4);
  EXPECT_EQ(texel(mip, 1, 1) >> 24, (22u + 32 + 23 + 33) / 4);
  CQxBitmap skipping;
  ASSERT_TRUE(s.MakeMipLevel(skipping, 1, buffer, sizeof buffer, true));
  // Without the transparent red of 200, the colour is (0 + 10 + 1) / 3 = 3. The alpha stays 191,
  // since the transparent texel still thins the block.
  EXPECT_EQ(texel(skipping, 0, 0), (11u / 3 << 24) | 191u);

  // RGB_888 mip rows are not padded to even: 3 x 2 bytes needs exactly 6.
  CQxBitmap rgb;
  make(rgb, CQxBitmap::RGB_888, 6, 6);
  CQxBitmap level;
  // Level 1 is 3 x 3, and tight rows of 9 bytes take 27, so 26 is refused. The usual pitch rule
  // would ask for 10 a row and 30 in all.
  EXPECT_FALSE(rgb.MakeMipLevel(level, 1, buffer, 26, false));
  ASSERT_TRUE(rgb.MakeMipLevel(level, 1, buffer, 27, false));
  EXPECT_EQ(level.GetPitch(), 9);

  CQxBitmap palettised;
  make(palettised, CQxBitmap::PALETTE8_RGB_888, 4, 4);
  CQxBitmap none;
  // Averaging indices would give meaningless colours, so palettised sources are refused instead of
  // converted.
  EXPECT_FALSE(palettised.MakeMipLevel(none, 1, buffer, sizeof buffer, false));
}

// The mip level by its definition, one texel at a time through the format table: each target
// texel averages its block of the source (cut at the edge), the colour of the counted texels only.
std::vector<uint32_t> mipByDefinition(const CQxBitmap& s, int level, bool skipTransparent) {
  int mw, mh;
  s.GetMipSize(level, &mw, &mh);
  // A block is never larger than the image. For 37 x 21 at level 5 the factors are 32 and 21; at
  // level 6 they are 37 and 21, one block covering the whole image.
  const int fx = std::min(1 << level, int(s.GetWidth())), fy = std::min(1 << level, int(s.GetHeight()));
  std::vector<uint32_t> out;
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      uint64_t r = 0, g = 0, b = 0, a = 0, counted = 0, all = 0;
      for (int sy = y * fy; sy < std::min(y * fy + fy, int(s.GetHeight())); ++sy)
        for (int sx = x * fx; sx < std::min(x * fx + fx, int(s.GetWidth())); ++sx) {
          const QxImageChannels c = channels(s, texel(s, sx, sy));
          // Added before the skip on purpose: alpha is divided by all texels of the block, colour
          // only by the counted ones.
          a += c.a;
          ++all;
          if (skipTransparent && c.a == 0) continue;
          r += c.r, g += c.g, b += c.b, ++counted;
        }
      // A block with nothing counted gets colour 0, which avoids dividing by zero when all its
      // texels are transparent and skipped.
      const QxImageChannels average{counted ? uint32_t(r / counted) : 0, counted ? uint32_t(g / counted) : 0,
                                    counted ? uint32_t(b / counted) : 0, uint32_t(a / all)};
      out.push_back(QxImagePack(s.Row(), average));
    }
  return out;
}

// The direct formats with texels of whole bytes: every format a mip level is made in.
std::vector<int32_t> directFormats() {
  std::vector<int32_t> out;
  // Starts at 1 because code 0 is the undefined format. Taking the list from the table brings new
  // direct formats into the tests by themselves.
  for (int32_t format = 1; format < kQxImageFormatCount; ++format)
    if (!QxImageIsPalettised(format) && !QxImageIsCompressedFormat(format) && QxImageFormatRowOf(format).colourBytes != 0)
      out.push_back(format);
  return out;
}

// Random texels of the format, one in `clearOneIn` of them fully transparent where it has alpha.
void fillRandom(CQxBitmap& s, uint32_t* seed, uint32_t clearOneIn) {
  // A linear congruential generator whose state lives with the caller, so successive images differ
  // while each run repeats the same ones.
  const auto next = [seed] { return *seed = *seed * 1664525u + 1013904223u; };
  const QxImageFormatRow& row = s.Row();
  for (int y = 0; y < s.GetHeight(); ++y)
    for (int x = 0; x < s.GetWidth(); ++x) {
      // The lowest bits of such a generator repeat after a few steps, so three are dropped.
      // Four-byte formats get their mask separately, because shifting a 32-bit value by 32 is
      // undefined.
      uint32_t value = (next() >> 3) & (row.colourBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * row.colourBytes)) - 1u);
      if (row.bits[3] && next() % clearOneIn == 0) {
        QxImageChannels c = QxImageUnpack(row, value);
        c.a = 0;
        value = QxImagePack(row, c);
      }
      setTexel(s, x, y, value);
    }
}

TEST_F(Image, EveryDirectFormatsMipLevelsAreTheAveragesOfTheirBlocksByDefinition) {
  // Odd sizes leave columns and rows outside every block; a fifth of the texels are transparent
  // where the format has alpha, so skipping them changes the colour.
  uint32_t seed = 12345;
  const std::vector<int32_t> formats = directFormats();
  for (int32_t format : formats) {
    CQxBitmap s;
    make(s, format, 37, 21);
    fillRandom(s, &seed, 5);
    for (int level : {1, 2, 3, 5, 6})
      for (bool skip : {false, true}) {
        // Exactly the size reported for the level, so a disagreement between GetMipDataSize and
        // MakeMipLevel shows up as a refusal.
        std::vector<uint8_t> buffer(s.GetMipDataSize(level));
        CQxBitmap mip;
        ASSERT_TRUE(s.MakeMipLevel(mip, level, buffer.data(), uint32_t(buffer.size()), skip))
            << QxImageFormatNames[format] << " level " << level;
        const std::vector<uint32_t> expected = mipByDefinition(s, level, skip);
        std::vector<uint32_t> made;
        for (int y = 0; y < mip.GetHeight(); ++y)
          for (int x = 0; x < mip.GetWidth(); ++x) made.push_back(texel(mip, x, y));
        EXPECT_EQ(made, expected) << QxImageFormatNames[format] << " level " << level << (skip ? " skipping" : "");
      }
  }
  // Keeps the test from passing emptily if the format filter ever lets nothing through.
  EXPECT_GE(formats.size(), 10u);
}

TEST_F(Image, AChainOfMipLevelsGivesEachLevelByDefinitionInAnyOrderAndSize) {
  // Sides that are powers of two (square, wide, a texel high or wide) take the sums of the level
  // before; odd sides and a level asked after a higher one are made from the texels. Each chain
  // begins at level 1, at level 3, or goes back from the top to level 2.
  uint32_t seed = 777;
  const struct {
    int w, h;
  } sizes[] = {{32, 32}, {64, 8}, {1, 16}, {16, 1}, {2, 2}, {1, 1}, {37, 21}};
  const std::vector<int32_t> formats = directFormats();
  for (int32_t format : formats) {
    for (const auto& size : sizes) {
      CQxBitmap s;
      make(s, format, size.w, size.h);
      fillRandom(s, &seed, 4);
      const int top = s.GetMipLevels() - 1;
      // Ascending from level 1, ascending from level 3, and top level first followed by level 2.
      // The last order asks for more detail than the sums of the previous level still hold, so the
      // chain must return to the texels.
      std::vector<std::vector<int>> orders = {{}, {}, {}};
      for (int level = 1; level <= top; ++level) orders[0].push_back(level);
      for (int level = 3; level <= top; ++level) orders[1].push_back(level);
      // Small images have no level 2; their list stays empty and the loop makes nothing. For 1 x 1
      // the top is 0 and all three lists are empty.
      if (top >= 2) orders[2] = {top, 2};
      for (bool skip : {false, true})
        for (const std::vector<int>& order : orders) {
          // A fresh chain for each order, as it carries sums from one call to the next and would
          // otherwise blur which order caused a mismatch.
          CQxMipChain chain(s, skip);
          for (int level : order) {
            std::vector<uint8_t> buffer(s.GetMipDataSize(level));
            CQxBitmap mip;
            ASSERT_TRUE(chain.Make(mip, level, buffer.data(), uint32_t(buffer.size())));
            std::vector<uint32_t> made;
            for (int y = 0; y < mip.GetHeight(); ++y)
              for (int x = 0; x < mip.GetWidth(); ++x) made.push_back(texel(mip, x, y));
            EXPECT_EQ(made, mipByDefinition(s, level, skip))
                << QxImageFormatNames[format] << " " << size.w << " x " << size.h << " level " << level
                << (skip ? " skipping" : "");
          }
        }
    }
  }
  EXPECT_GE(formats.size(), 10u);
  // A buffer too small for the level is refused, as MakeMipLevel refuses it.
  CQxBitmap s;
  make(s, CQxBitmap::RGBA_8888, 8, 8);
  CQxMipChain chain(s, false);
  // Level 1 of 8 x 8 needs 4 * 4 * 4 = 64 bytes.
  uint8_t small[15];
  CQxBitmap mip;
  EXPECT_FALSE(chain.Make(mip, 1, small, sizeof small));
}

// ---- refused and bare conversions --------------------------------------------------------------

TEST_F(Image, ConversionsThatCannotBeDoneAreReportedAndWriteNothing) {
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CQxBitmap dxt;
  dxt.SetFormat(CQxBitmap::DXT1);
  dxt.SetWidth(4);
  dxt.SetHeight(4);
  dxt.SetBuffers(block, 8, nullptr);
  CQxBitmap t;
  t.SetFormat(CQxBitmap::RGBA_8888);
  dxt.ConvertTo(t, false);
  // The target had a format but no buffers; a refused conversion must not leave it with allocated
  // texels that look like a result.
  EXPECT_EQ(t.GetTexels(), nullptr);
  EXPECT_TRUE(reported("no conversion between DXT1 and RGBA_8888"));

  // Same compressed format: the block is copied, never interpreted.
  CQxBitmap copy;
  copy.SetFormat(CQxBitmap::DXT1);
  dxt.ConvertTo(copy, true);
  ASSERT_NE(copy.GetTexels(), nullptr);
  EXPECT_EQ(copy.GetDataSize(), 8u);
  EXPECT_EQ(copy.m_texels[7], 8);

  harness::g_events.clear();
  CQxBitmap narrow;
  make(narrow, CQxBitmap::RGBA_8888, 4, 2);
  // Set after make, which gave the right pitch of 16. The converter has to check the record
  // itself, since with this pitch each row would be read past its end.
  narrow.SetPitch(8);  // half of what four texels need
  CQxBitmap target;
  target.SetFormat(CQxBitmap::RGB_565);
  narrow.ConvertTo(target, false);
  EXPECT_EQ(target.GetTexels(), nullptr);
  EXPECT_TRUE(reported("pitch is too small"));
}

TEST_F(Image, BareBufferConversionFollowsThePitchRule) {
  // Bytes are blue, green, red, so 00 00 FF is red. Each row has 9 colour bytes and one of padding
  // to reach the pitch of 10; bytes not listed are zero.
  const uint8_t rgb[2 * 10] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint16_t out[2 * 3] = {};
  QxBitmapConvertBuffer(rgb, out, CQxBitmap::RGB_888, CQxBitmap::RGB_565, 3, 2);
  EXPECT_EQ(out[0], 0xF800);
  EXPECT_EQ(out[1], 0x07E0);
  EXPECT_EQ(out[2], 0x001F);
  // A palettised source is copied as it is, and never more than it holds.
  const uint8_t indices[2] = {0x21, 0x43};
  uint8_t wide[16];
  std::memset(wide, 0xCC, sizeof wide);
  // Two 4-bit texels make a row of 2 bytes, which is all the source holds. Sizing the copy by the
  // target, 8 bytes a row, would read past it, and the marker at index 2 shows that this does not
  // happen.
  QxBitmapConvertBuffer(indices, wide, CQxBitmap::PALETTE4_RGB_888, CQxBitmap::RGBA_8888, 2, 1);
  EXPECT_EQ(wide[0], 0x21);
  EXPECT_EQ(wide[1], 0x43);
  EXPECT_EQ(wide[2], 0xCC);
}

}  // namespace
