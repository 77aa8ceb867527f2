// Bitmap fonts on a font file made in code: reading the file (and refusing a damaged one), the
// measuring and drawing rules glyph by glyph, the styles, the reveal and multi-byte text.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/bitmap_font.h"
#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/quad_batch.h"
#include "graphics/texture.h"
#include "support/font_file.h"
#include "support/step_technique.h"
#include "support/test_world.h"

namespace {

// SetUp puts these into gFrame before anything is drawn, and the helpers of the fixture use the
// same two to turn vertex positions back into pixels. Changing one here moves both sides together.
constexpr float kWidth = 1280;
constexpr float kHeight = 720;
// The quad is half a pixel larger than the glyph, while measuring counts the bare 10 pixels. That
// is why drawn and measured widths differ below: 10.5 + 1 of spacing against 10 + 1.
constexpr float kGlyph = 10.5f;  // a 10-pixel glyph's quad at scale 1

// Holds a loaded sample font and an empty quad batch for the tests. Text is checked in two ways:
// by the widths and pen positions the font returns, and by the vertices it leaves in the batch,
// read back as pixels on the 1280 x 720 screen.
class Fonts : public testsupport::GameTest {
 protected:
  // The log is opened before the font is loaded, since tests read refusals out of the log text.
  // The batch is reset last, so that a quad's index in a test counts from that test's first glyph.
  void SetUp() override {
    gFrame.ScreenWidth = kWidth;
    gFrame.ScreenHeight = kHeight;
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    font_ = load(testsupport::SampleFontFile(), 1.0f);
    ResetQuadBatch();
  }
  void TearDown() override { DestroyBitmapFont(font_); }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before CreateBitmapFont reads it. The same file name is reused by later loads, so a second
  // call replaces the file but not the font already made. The caller destroys the result; only
  // font_ is destroyed by TearDown.
  BitmapFont* load(const testsupport::FontFile& file, float scale) {
    std::ofstream(world().folder().file("sample.font"), std::ios::binary) << file.bytes();
    return CreateBitmapFont("sample.font", scale);
  }

  // The fields of FontText go x, y, scale, colour, flags, reveal, count, text. A count of -1 takes
  // the whole text, and a reveal of -1 means no reveal.
  float measure(const char* text, int32_t flags = 0, float scale = 1, int32_t count = -1) {
    return font_->MeasureText(FontText{0, 0, scale, 0, flags, -1, count, text});
  }
  // Returns the pen's x after the text, not a width: drawing from 100 gives 100 plus what the
  // glyphs advanced.
  float draw(const char* text, int32_t flags = 0, float scale = 1, int32_t reveal = -1, int32_t count = -1,
             float x = 100, float y = 200, uint32_t colour = 0xFF336699u) {
    return font_->DrawText(FontText{x, y, scale, colour, flags, reveal, count, text});
  }

  static int quads() { return GetQuadBatchCounts().quads; }
  // A quad is four vertices: 0 is the top left corner, 1 lies to its right, 2 below it and 3
  // diagonally opposite.
  static const QuadVertex* quad(int i) { return GetQuadVertices() + 4 * i; }
  // Maps x from -1..1 to 0..1280.
  static float left(int i) { return (quad(i)[0].x + 1) * kWidth / 2; }
  // Both axes are scaled by half the width, so y does not span -1..1 on a wide screen. The 280
  // taken off is half of 1280 - 720: y = 0 gives 640 - 280 = 360, the middle, and y = -0.25 gives
  // 480 - 280 = 200. Larger y is further down.
  static float top(int i) { return (quad(i)[0].y + 1) * kWidth / 2 - (kWidth - kHeight) / 2; }
  static float width(int i) { return (quad(i)[1].x - quad(i)[0].x) * kWidth / 2; }
  static float height(int i) { return (quad(i)[2].y - quad(i)[0].y) * kWidth / 2; }
  static float bottom(int i) { return top(i) + height(i); }
  // The glyph a quad shows, by where its texture rectangle starts in the atlas.
  static char glyphOf(int i) { return static_cast<char>(std::lround(quad(i)[0].u * 1024 / 11) + 33); }

  // Owned by the fixture. A test that lends it elsewhere has to take it back before TearDown
  // destroys it.
  BitmapFont* font_ = nullptr;
};

TEST_F(Fonts, AWholeFileLoadsItsGlyphsAndAWhiteAtlasWithCoverageAsAlpha) {
  ASSERT_TRUE(font_->Loaded());
  EXPECT_EQ(font_->Glyph('!').width, 4);
  // The atlas cells are 11 pixels apart and start at '!' (33), so '}' (125) is cell 92 and starts
  // at 1012, inside the 1024 pixels.
  EXPECT_EQ(font_->Glyph('}').atlasX, 92 * 11);
  EXPECT_EQ(font_->Glyph('A').yOffset, -20);
  EXPECT_EQ(font_->atlasWidth, 1024);
  EXPECT_EQ(font_->atlasHeight, 32);
  EXPECT_EQ(font_->extraSpacing, 0);
  ASSERT_NE(font_->Texture(), nullptr);
  const CQxBitmap& image = font_->Texture()->image;
  EXPECT_EQ(image.GetWidth(), 1024);
  EXPECT_EQ(image.GetHeight(), 32);
  const uint8_t* texel = image.GetTexels();
  // The coverage byte lands in alpha only; red, green and blue stay at 255.
  EXPECT_EQ(std::vector<int>(texel, texel + 4), (std::vector<int>{255, 255, 255, 0x80}));
}

struct DamagedFile {
  const char* title;
  // Changes the sample file in memory before it is written. The reason is the text expected in the
  // log straight after "refused: ".
  std::function<void(testsupport::FontFile&)> damage;
  const char* reason;
};
void PrintTo(const DamagedFile& c, std::ostream* out) { *out << c.title; }

class DamagedFont : public Fonts, public ::testing::WithParamInterface<DamagedFile> {};

// A refused file still gives a font object, which callers can use without a check and must
// destroy. Measuring then yields 0 and drawing hands back the pen where it was, 100 and 5 here,
// with no quad added.
TEST_P(DamagedFont, IsRefusedWithALogLineAndThenMeasuresAndDrawsNothing) {
  testsupport::FontFile file = testsupport::SampleFontFile();
  GetParam().damage(file);
  BitmapFont* damaged = load(file, 1.0f);
  ASSERT_NE(damaged, nullptr);
  EXPECT_FALSE(damaged->Loaded());
  EXPECT_EQ(damaged->Texture(), nullptr);
  EXPECT_EQ(damaged->MeasureText(FontText{0, 0, 1, 0, 0, -1, -1, "Hi there"}), 0.0f);
  EXPECT_EQ(damaged->CharAdvance('A', 0, 1), 0.0f);
  EXPECT_EQ(damaged->DrawText(FontText{100, 0, 1, 0, FONT_SHADOW, -1, -1, "Hi there"}), 100.0f);
  EXPECT_EQ(DrawTextFormatted(damaged, 5, 0, 1, 0, 0, -1, "%d", 12), 5.0f);
  EXPECT_EQ(quads(), 0);
  const std::string log = world().logText();
  EXPECT_NE(log.find(std::string("Font sample.font refused: ") + GetParam().reason), std::string::npos) << log;
  DestroyBitmapFont(damaged);
}

// The damages are chosen so that the named reason is the one that applies. A cut at 500 bytes
// falls inside the glyph table, while one at 936 passes the table and stops within the atlas size.
// ShortCoverage lacks a single byte. The 20000 x 1 atlas needs 20,000 bytes and the sample's 1024
// x 32 = 32,768 are still there, so its length is no reason to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFont,
    ::testing::Values(
        DamagedFile{"ZeroWidth", [](auto& f) { f.atlasWidth = 0, f.coverage.clear(); }, "its atlas is empty"},
        DamagedFile{"ZeroHeight", [](auto& f) { f.atlasHeight = 0, f.coverage.clear(); }, "its atlas is empty"},
        DamagedFile{"NegativeSize", [](auto& f) { f.atlasWidth = -4; }, "its atlas is empty"},
        DamagedFile{"ShortGlyphTable", [](auto& f) { f.cutTo = 500; }, "its glyph table is short"},
        DamagedFile{"NoAtlasSize", [](auto& f) { f.cutTo = 930 + 6; }, "its atlas size is missing"},
        DamagedFile{"ShortCoverage", [](auto& f) { f.coverage.pop_back(); }, "its atlas is short"},
        // A size that would take gigabytes is refused before anything is allocated for it.
        DamagedFile{"HugeSizeShortFile", [](auto& f) { f.atlasWidth = 16000, f.atlasHeight = 60000; },
                    "its atlas is short"},
        DamagedFile{"LargerThanATexture", [](auto& f) { f.atlasWidth = 20000, f.atlasHeight = 1; },
                    "its atlas is larger than a texture"}),
    [](const auto& info) { return std::string(info.param.title); });

// The copy is stored under the lower-case name but the font is asked for as "Ariel_36BI.font", so
// on a case-sensitive file system the test also covers how the loader finds the name.
TEST_F(Fonts, TheDemoFontsLoadWithTheirGlyphsAndAtlas) {
  for (const char* name : {"Ariel_36BI.font", "Ariel_36I.font"}) {
    SCOPED_TRACE(name);
    std::string file = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::path from = std::filesystem::path(VARNOK_GENERATED_DATA_DIR) / file;
    if (!std::filesystem::exists(from)) from = std::filesystem::path(VARNOK_SOURCE_DIR "/data") / file;
    ASSERT_TRUE(std::filesystem::exists(from)) << "the data builder makes " << file;
    std::filesystem::copy_file(from, world().folder().file(file), std::filesystem::copy_options::overwrite_existing);
    BitmapFont* demo = CreateBitmapFont(name, 1.0f);
    ASSERT_TRUE(demo->Loaded());
    ASSERT_NE(demo->Texture(), nullptr);
    EXPECT_EQ(demo->Texture()->image.GetWidth(), demo->atlasWidth);
    EXPECT_EQ(demo->Texture()->image.GetHeight(), demo->atlasHeight);
    // A glyph rectangle reaching past the atlas would sample outside the picture. Zero width is
    // accepted.
    for (int c = FONT_FIRST_CHAR; c <= FONT_LAST_CHAR; ++c) {
      const FontGlyph& g = demo->Glyph(c);
      EXPECT_TRUE(g.width >= 0 && g.atlasX + g.width <= demo->atlasWidth && g.atlasY + g.height <= demo->atlasHeight)
          << static_cast<char>(c);
    }
    EXPECT_GT(demo->MeasureText(FontText{0, 0, 1, 0, 0, -1, -1, "Loading..."}), 0.0f);
    DestroyBitmapFont(demo);
  }
}

// As with a refused file, the result is an empty object rather than null, but the log says "could
// not be opened" instead of "refused".
TEST_F(Fonts, AFileThatCannotBeOpenedLeavesAnEmptyFont) {
  BitmapFont* missing = CreateBitmapFont("nowhere.font", 1.0f);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->Loaded());
  EXPECT_EQ(missing->MeasureText(FontText{0, 0, 1, 0, 0, -1, -1, "A"}), 0.0f);
  EXPECT_NE(world().logText().find("Font nowhere.font could not be opened"), std::string::npos);
  DestroyBitmapFont(missing);
}

// The '!' is 4 pixels wide, so a space measures 2 x 4 = 8 and moves the pen 1.5 x 4 = 6, both
// without the extra pixel that makes '!' measure 5. A space adds no quad.
TEST_F(Fonts, ASpaceMeasuresTwiceButDrawsOneAndAHalfTheWidthOfTheBang) {
  EXPECT_EQ(measure(" "), 8.0f);
  EXPECT_EQ(measure("!"), 5.0f);
  EXPECT_EQ(draw(" "), 100.0f + 6.0f);
  EXPECT_EQ(quads(), 0);
  // The font's own scale multiplies the caller's.
  BitmapFont* big = load(testsupport::SampleFontFile(), 2.0f);
  // The scales 2 and 1.5 multiply to 3, and 3 x 8 = 24.
  EXPECT_EQ(big->MeasureText(FontText{0, 0, 1.5f, 0, 0, -1, -1, " "}), 24.0f);
  DestroyBitmapFont(big);
}

struct Ramp {
  const char* title;
  float scale;
  // The coverage values where the ramp starts and ends.
  float a, b;
};
void PrintTo(const Ramp& c, std::ostream* out) { *out << c.title; }

class FontRamp : public Fonts, public ::testing::WithParamInterface<Ramp> {};

TEST_P(FontRamp, GlyphsLargerThanTheAtlasGetANarrowerCoverageRamp) {
  // The skip flag is cleared and the step technique put in place before the text is drawn and
  // flushed, so that Ramp() can report what the batch was drawn with.
  GameGxView.flags &= ~QXGX_FLAG_SKIP_QUADS;
  testsupport::StepTechnique step;
  draw("A", FONT_SHADOW, GetParam().scale);
  FlushQuads();
  // The shadow and the glyph share the ramp, so they are one batch.
  EXPECT_EQ(GetQuadBatchCounts().draws, 1);
  const auto [a, b] = step.Ramp();
  EXPECT_NEAR(a, GetParam().a, 1e-5);
  EXPECT_NEAR(b, GetParam().b, 1e-5);
}

// Up to scale 1 the ramp is the full 0..1. At 2 it is 0.5 plus and minus 0.5 / 2, giving
// 0.25..0.75. At 50 the same rule would give 0.49..0.51, but 0.48..0.52 is expected: the ramp
// stops narrowing at 0.02 on either side.
INSTANTIATE_TEST_SUITE_P(Cases, FontRamp,
                         ::testing::Values(Ramp{"Half", 0.5f, 0, 1}, Ramp{"One", 1, 0, 1}, Ramp{"Two", 2, 0.25f, 0.75f},
                                           Ramp{"Fifty", 50, 0.48f, 0.52f}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(Fonts, ARevealOfTenDrawsSixWholeCharactersThenShrinksThem) {
  const float pen = draw("ABCDEFGHIJ", 0, 1, 10);
  ASSERT_EQ(quads(), 10);
  // In 256ths of full size. The values fit 1 - (2i - reveal) / 5, held to 0..1 and cut to a whole
  // number: for i = 6 that is 0.6, or 153; for i = 7 it is 0.2, or 51; from i = 8 on it is 0.
  const float factors[10] = {256, 256, 256, 256, 256, 256, 153, 51, 0, 0};
  float expectedPen = 100;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const float w = kGlyph * factors[i] / 256;
    EXPECT_NEAR(width(i), w, 1e-3);
    EXPECT_NEAR(height(i), 20.5f * factors[i] / 256, 1e-3);
    // Shrunk about its centre.
    EXPECT_NEAR(left(i), expectedPen + (kGlyph - w) / 2, 1e-3);
    // A glyph shrunk to nothing still adds its quad and one pixel of spacing, so the last two move
    // the pen by 1 each.
    expectedPen += w + 1;
  }
  EXPECT_NEAR(pen, expectedPen, 1e-3);
}

TEST_F(Fonts, AMultiByteCharacterIsOneHashTakingAllItsBytePositions) {
  EXPECT_EQ(measure("\xC3\xA9"), measure("#"));
  draw("\xC3\xA9" "A");
  ASSERT_EQ(quads(), 2);
  EXPECT_EQ(glyphOf(0), '#');
  EXPECT_EQ(glyphOf(1), 'A');
  // The 'A' starts at byte 2: a count of 2 stops before it, and the reveal sees it two bytes on.
  ResetQuadBatch();
  draw("\xC3\xA9" "A", 0, 1, -1, 2);
  EXPECT_EQ(quads(), 1);
  ResetQuadBatch();
  draw("\xC3\xA9" "A", 0, 1, 3);
  ASSERT_EQ(quads(), 2);
  // The 'A' sits at byte position 2 under a reveal of 3, so it is drawn at 1 - (4 - 3) / 5 = 0.8,
  // which is 204 of 256. Counting characters instead of bytes would put it at position 1 and at
  // full size.
  EXPECT_NEAR(width(1), kGlyph * 204 / 256, 1e-3);
}

// '~' comes right after '}', the sample's last glyph. Two stray continuation bytes are two hashes,
// a whole four-byte or six-byte sequence is one, and a sequence cut off by the end of the text is
// one hash with no read past the terminator. Measuring must agree with drawing on the number.
TEST_F(Fonts, BytesBeyondTheTableAreHashesAndACutSequenceEndsWithTheText) {
  struct Case {
    const char* text;
    int hashes;
  };
  for (const Case& c : {Case{"~", 1}, Case{"\x7F", 1}, Case{"\x80\x80", 2}, Case{"\xF0\x9F\x98\x80", 1},
                        Case{"\xFC\x80\x80\x80\x80\x80", 1}, Case{"\xE2\x82", 1}, Case{"\xFF", 1}}) {
    SCOPED_TRACE(c.text);
    ResetQuadBatch();
    draw(c.text);
    EXPECT_EQ(quads(), c.hashes);
    for (int i = 0; i < quads(); ++i) EXPECT_EQ(glyphOf(i), '#');
    EXPECT_EQ(measure(c.text), c.hashes * measure("#"));
  }
}

TEST_F(Fonts, TheGraveAccentIsMeasuredButNotDrawn) {
  EXPECT_EQ(measure("`"), 11.0f);
  EXPECT_EQ(draw("`"), 100.0f);
  EXPECT_EQ(quads(), 0);
  // A drawn glyph moves the pen past its quad, half a pixel wider than its measure.
  EXPECT_EQ(draw("a`b"), 100.0f + 2 * (kGlyph + 1));
  EXPECT_EQ(quads(), 2);
}

// The smaller capital's top has to drop for its bottom to stay level: at scale 1 it is 18 pixels
// tall instead of 20.
TEST_F(Fonts, SmallCapitalsAreCapitalsAtNineTenthsOnTheFullLettersBaseline) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    ResetQuadBatch();
    draw("Aab", 0, scale);
    draw("ab", FONT_SMALL_CAPS, scale);
    ASSERT_EQ(quads(), 5);
    EXPECT_EQ(glyphOf(3), 'A');
    EXPECT_EQ(glyphOf(4), 'B');
    EXPECT_NEAR(width(3), 0.9f * scale * kGlyph, 1e-3);
    EXPECT_NEAR(height(3), 0.9f * scale * 20.5f, 1e-3);
    // The quads keep half a pixel of padding, so the bottoms differ by at most that.
    EXPECT_NEAR(bottom(3), bottom(0), 0.5f * scale);
    // Only the glyph shrinks, not the pixel of spacing: 9 + 1 = 10 per letter at scale 1 and 18 +
    // 1 = 19 at scale 2.
    EXPECT_EQ(measure("ab", FONT_SMALL_CAPS, scale), 2 * (0.9f * scale * 10 + 1));
  }
  ResetQuadBatch();
  draw("ab", FONT_UPPER_CASE);
  EXPECT_EQ(glyphOf(0), 'A');
  EXPECT_NEAR(width(0), kGlyph, 1e-3);
}

// The '0' is 8 pixels wide, so with the flag four digits measure 4 x 9 = 36. Without it they
// measure 5 + 33 = 38, as '1' is narrower than '0' and the other three are wider.
TEST_F(Fonts, TabularDigitsTakeTheAdvanceOfZero) {
  EXPECT_EQ(measure("1234", FONT_TABULAR_DIGITS), 4 * measure("0"));
  EXPECT_EQ(measure("1234"), 5 + 3 * 11.0f);
  draw("10", FONT_TABULAR_DIGITS);
  ASSERT_EQ(quads(), 2);
  // The narrow '1' is centred in the width of '0'.
  const float shift = ((8 + 0.5f) - 4.5f) / 2;
  EXPECT_NEAR(left(0), 100 + shift, 1e-3);
  // The '1' starts 2 pixels in, and the '0' follows at 100 + 8.5 + 1 = 109.5, just where it would
  // be after another '0'.
  EXPECT_NEAR(left(1), 100 + 4.5f + 1 + 2 * shift, 1e-3);
}

struct Style {
  const char* title;
  int32_t flags;
  std::vector<std::pair<float, float>> offsets;  // of each copy before the glyph, in V
  std::vector<uint32_t> colours;
};
void PrintTo(const Style& c, std::ostream* out) { *out << c.title; }

class FontStyle : public Fonts, public ::testing::WithParamInterface<Style> {};

// The copies must come first in the batch so that the glyph lies over them; the glyph is therefore
// the last quad. The copies are black or white but take the text's alpha, 0x80 here.
TEST_P(FontStyle, DrawsItsCopiesBeforeTheGlyph) {
  const Style& s = GetParam();
  draw("A", s.flags, 1, -1, -1, 100, 200, 0x80336699u);
  ASSERT_EQ(quads(), static_cast<int>(s.offsets.size()) + 1);
  // The unit of the offsets: 352 / 1280 = 0.275 pixels at scale 1.
  const float v = 352 / kWidth;
  const int glyph = quads() - 1;
  EXPECT_EQ(quad(glyph)[0].colour, 0x80336699u);
  for (size_t i = 0; i < s.offsets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(left(static_cast<int>(i)) - left(glyph), s.offsets[i].first * v, 1e-3);
    EXPECT_NEAR(top(static_cast<int>(i)) - top(glyph), s.offsets[i].second * v, 1e-3);
    EXPECT_EQ(quad(static_cast<int>(i))[0].colour, s.colours[i]);
  }
}

// Emboss puts the dark copy up and the light one down. With both flags set the shadow alone is
// drawn.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontStyle,
    ::testing::Values(Style{"Plain", 0, {}, {}}, Style{"Shadow", FONT_SHADOW, {{1, 1}}, {0x80000000u}},
                      Style{"Emboss", FONT_EMBOSS, {{0, -1}, {0, 1}}, {0x80000000u, 0x80FFFFFFu}},
                      Style{"EmbossDiagonal", FONT_EMBOSS_DIAGONAL, {{-1, -1}, {1, 1}}, {0x80000000u, 0x80FFFFFFu}},
                      Style{"ShadowWins", FONT_SHADOW | FONT_EMBOSS, {{1, 1}}, {0x80000000u}}),
    [](const auto& info) { return std::string(info.param.title); });

// Texture v falls as the quad goes down the screen: the top edge is at 1 - 4/32 = 0.875 and the
// bottom edge 20.5/32 below that. The half pixel of padding is in the texture rectangle too. At
// scale 2 the top lies 2 x 20 pixels above the given y.
TEST_F(Fonts, AGlyphsQuadFollowsItsAtlasRectangleUpsideDown) {
  draw("A", 0, 2, -1, -1, 100, 200);
  ASSERT_EQ(quads(), 1);
  const FontGlyph& g = font_->Glyph('A');
  EXPECT_FLOAT_EQ(quad(0)[0].u, g.atlasX / 1024.0f);
  EXPECT_FLOAT_EQ(quad(0)[0].v, 1 - 4 / 32.0f);
  EXPECT_FLOAT_EQ(quad(0)[3].u, (g.atlasX + 10.5f) / 1024.0f);
  EXPECT_FLOAT_EQ(quad(0)[3].v, 1 - 4 / 32.0f - 20.5f / 32.0f);
  EXPECT_NEAR(top(0), 200 - 40, 1e-3);
  EXPECT_NEAR(width(0), 21, 1e-3);
}

// At scale 2 two glyphs advance 2 x 22 = 44. A '/' followed by a '\' is pulled together by 8
// pixels times the scale, leaving 28; two equal slashes are not.
TEST_F(Fonts, TheTwoSlashShapesCloseUp) {
  EXPECT_EQ(draw("/\\", 0, 2, -1, -1, 0), 2 * (2 * 10.5f + 1) - 2 * 8);
  EXPECT_EQ(draw("//", 0, 2, -1, -1, 0), 2 * (2 * 10.5f + 1));
}

// Alignment goes by the measured width, 2 x 11 = 22, not the drawn 23: within 100 pixels the
// centred text starts at 39 and the right-aligned one at 78.
TEST_F(Fonts, AlignedAndFormattedTextPlaceTheirPen) {
  font_->DrawTextAligned(0, 50, 100, 1, 1, 0xFFFFFFFFu, 0, -1, -1, "AB");
  font_->DrawTextAligned(0, 50, 100, 1, 2, 0xFFFFFFFFu, 0, -1, -1, "AB");
  ASSERT_EQ(quads(), 4);
  EXPECT_NEAR(left(0), (100 - 22) / 2.0f, 1e-3);
  EXPECT_NEAR(left(2), 100 - 22, 1e-3);
  // The '!' adds 4.5 + 1 = 5.5, so "42!" from 10 ends at 10 + 23 + 5.5 = 38.5.
  EXPECT_EQ(DrawTextFormatted(font_, 10, 0, 1, 0xFFFFFFFFu, 0, -1, "%d%s", 42, "!"), 10 + 2 * (kGlyph + 1) + 5.5f);
  EXPECT_EQ(glyphOf(4), '4');
  // Without a font the pen comes back unchanged.
  EXPECT_EQ(DrawTextFormatted(nullptr, 10, 0, 1, 0, 0, -1, "x"), 10.0f);
}

TEST_F(Fonts, TheDebugTextIsTheThinFontsWidth) {
  EXPECT_EQ(DrawDebugFontText(10, 10, 1, 0xFFFFFFFFu, "AB"), 0.0f);  // no thin font yet
  gFrame.ThinFont = font_;
  // Unlike DrawText this returns the width alone: 23, without the starting x of 10.
  EXPECT_EQ(DrawDebugFontText(10, 10, 1, 0xFFFFFFFFu, "AB"), 2 * (kGlyph + 1));
  // The global only borrows font_, so it is cleared before TearDown destroys the font.
  gFrame.ThinFont = nullptr;
}

}  // namespace
