// The debug text: the frame-rate figures, the string queue's limits, where glyphs land (cut or
// wrapped at the right edge, tabs and new lines), the escapes (colours per surface type, glyph
// backgrounds, inverse, a closing backquote), and a data cache too small for a glyph.
#include <cstring>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gx/gx_text.h"
#include "gx_fixture.h"

namespace gxtest {
namespace {

// One draw of the glyph quads as the hook saw it.
struct GlyphDraw {
  int32_t type, count;
  std::vector<int16_t> positions;  // x, y of each corner
  std::vector<float> uvs;
  std::vector<uint8_t> colours;  // empty: no colour stream
  int alphaTest;
  bool textured;
  uint8_t ambient[4];
};
std::vector<GlyphDraw> g_draws;

void captureGlyphs(int32_t type, const void*, int32_t count) {
  const QxGxState& s = QxGx();
  const QxGxStreamSet& st = s.streams;
  GlyphDraw d{type, count, {}, {}, {}, s.currentMaterial->AlphaTestMode(), s.currentMaterial->textures[0] != nullptr, {}};
  const auto* p = static_cast<const int16_t*>(st.positions);
  d.positions.assign(p, p + 2 * count);
  d.uvs.assign(st.uvs[0], st.uvs[0] + 2 * count);
  if (st.colours) d.colours.assign(st.colours, st.colours + 4 * count);
  std::memcpy(d.ambient, s.currentMaterial->colAmbient, 4);
  g_draws.push_back(d);
}

class Text : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    g_draws.clear();
  }
  void startText() {
    start();
    QxGx().hooks.drawPrimitives = captureGlyphs;
  }
  // The corners' top-left points of every glyph drawn, in order.
  static std::vector<std::pair<int, int>> glyphOrigins() {
    std::vector<std::pair<int, int>> out;
    for (const GlyphDraw& d : g_draws)
      for (int32_t k = 0; k < d.count; k += 4) out.emplace_back(d.positions[2 * k], d.positions[2 * k + 1]);
    return out;
  }
  // The character codes of every glyph drawn, from their texture coordinates.
  static std::string glyphCodes() {
    std::string out;
    for (const GlyphDraw& d : g_draws)
      for (int32_t k = 0; k < d.count; k += 4)
        out += static_cast<char>(static_cast<int>(d.uvs[2 * k] * 16 + 0.5f) + 16 * static_cast<int>(d.uvs[2 * k + 1] * 8 + 0.5f));
    return out;
  }
  static std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < QxGx().printStringCount; ++i) out.emplace_back(QxGxText().records[i].text);
    return out;
  }
};

TEST_F(Text, TheFrameRateIsHundredthsOfFramesASecondAndNoFrameTimeReadsZero) {
  startText();
  struct Case {
    uint32_t frameTime;
    const char* text;
  };
  const Case cases[] = {{65536, "`aFPS: 62.50"},    // 16 ms
                        {4096000, "`aFPS: 1.00"},   // a second
                        {70000, "`aFPS: 58.51"},    // a fraction of a millisecond
                        {0, "`aFPS: 0.00"},         // nothing measured: no division
                        {1, "`aFPS: 4096000.00"}};  // the smallest time there is
  for (const Case& c : cases) {
    QxGx().frameTime = c.frameTime;
    QxGxPrintFrameRate(0, 0);
    ASSERT_EQ(queued().size(), 1u) << c.frameTime;
    EXPECT_EQ(queued()[0], c.text);
    EXPECT_EQ(QxGxText().records[0].flags, QX_GX_PRINT_WRAP);
    QxGx().printStringCount = 0;
  }
}

TEST_F(Text, AStringThatDoesNotFitIsDroppedWholeAndLaterOnesMayStillFit) {
  settings()["GX/PrintStringNumChars"] = 16;
  settings()["GX/PrintStringNumStrings"] = 3;
  startText();
  QxGxPrintString(0, 0, "0123456789", 0);  // 11 bytes
  QxGxPrintString(0, 8, "abcdef", 0);      // 7 more would need 18
  QxGxPrintString(0, 16, "abcd", 0);       // exactly the 16
  QxGxPrintString(0, 24, "", 0);           // no byte left for its terminator
  EXPECT_EQ(queued(), (std::vector<std::string>{"0123456789", "abcd"}));
  QxGxDrawPrintedStrings();
  EXPECT_TRUE(queued().empty());
  // The buffer and the records are free again, up to the number of records.
  for (const char* s : {"a", "b", "c", "d"}) QxGxPrintString(0, 0, s, 0);
  EXPECT_EQ(queued(), (std::vector<std::string>{"a", "b", "c"}));
  QxGxPrintString(0, 0, nullptr, 0);
  EXPECT_EQ(queued().size(), 3u);

  // Sizes below one leave printing off.
  QxGxPrintStringInit(0, 5);
  QxGxPrintString(0, 0, "x", 0);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Text, ALongStringIsCutAtTheRightEdgeUnlessItWraps) {
  startText();  // 480 pixels wide: glyphs start up to x = 472
  const std::string line(100, 'A');
  QxGxPrintString(0, 40, line.c_str(), 0);
  QxGxDrawPrintedStrings();
  std::vector<std::pair<int, int>> at = glyphOrigins();
  ASSERT_EQ(at.size(), 79u);
  EXPECT_EQ(at.back(), std::make_pair(468, 40));

  g_draws.clear();
  QxGxPrintString(0, 40, line.c_str(), QX_GX_PRINT_WRAP);
  QxGxDrawPrintedStrings();
  at = glyphOrigins();
  ASSERT_EQ(at.size(), 100u);
  EXPECT_EQ(at[78], std::make_pair(468, 40));
  EXPECT_EQ(at[79], std::make_pair(2, 48)) << "two pixels right of the start, a line lower";
  EXPECT_EQ(at[99], std::make_pair(2 + 20 * 6, 48));

  // Tabs go to the next multiple of 32, a new line back to the string's x.
  g_draws.clear();
  QxGxPrintString(10, 0, "a\tb\ncd", 0);
  QxGxDrawPrintedStrings();
  EXPECT_EQ(glyphOrigins(), (std::vector<std::pair<int, int>>{{10, 0}, {32, 0}, {10, 8}, {16, 8}}));
  EXPECT_EQ(glyphCodes(), "abcd");
}

TEST_F(Text, GlyphsAreQuadsOfTheirFontCellInTheCurrentColour) {
  startText();
  QxGxPrintString(0, 0, "A`x00ff00B`1C", 0);
  QxGxDrawPrintedStrings();
  ASSERT_EQ(g_draws.size(), 1u);
  const GlyphDraw& d = g_draws[0];
  EXPECT_EQ(d.type, QX_GX_QUAD_LIST);
  ASSERT_EQ(d.count, 12);
  EXPECT_EQ(std::vector<int16_t>(d.positions.begin(), d.positions.begin() + 8),
            (std::vector<int16_t>{0, 0, 0, 8, 8, 8, 8, 0}));
  // 'A' is code 65: column 1, row 4 of the 16 x 8 cells.
  EXPECT_EQ(std::vector<float>(d.uvs.begin(), d.uvs.begin() + 8),
            (std::vector<float>{1 / 16.f, 0.5f, 1 / 16.f, 0.625f, 2 / 16.f, 0.625f, 2 / 16.f, 0.5f}));
  EXPECT_EQ(d.alphaTest, 5);
  EXPECT_TRUE(d.textured);
  // White, then green on the 5-6-5 surface, then white again.
  const uint8_t white[4] = {255, 255, 255, 255}, green[4] = {7, 255, 7, 255};
  EXPECT_EQ(0, std::memcmp(&d.colours[0], white, 4));
  EXPECT_EQ(0, std::memcmp(&d.colours[16], green, 4));
  EXPECT_EQ(0, std::memcmp(&d.colours[32], white, 4));
}

TEST_F(Text, ColoursArePackedForTheSurfacesPixelType) {
  struct Case {
    int32_t type;
    uint32_t colour, packed;
  };
  const Case cases[] = {
      {QX_GX_PIXELS_565, 0x00ff00, 0x07E0},  // the digits' middle byte is green
      {QX_GX_PIXELS_565, 0xff0000, 0x001F},  // their high byte blue
      {QX_GX_PIXELS_565, 0x0000ff, 0xF800},
      {QX_GX_PIXELS_4444, 0x123456, 0x0531},
      {QX_GX_PIXELS_555, 0x00ff00, 0x03E0},
      {QX_GX_PIXELS_8888, 0x112233, 0xFF332211},
      {1234, 0xffffff, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QxGxTextColourForSurface(c.colour, c.type), c.packed) << c.type << " " << std::hex << c.colour;
  EXPECT_EQ(QxGxTextVertexColour(0xFFFF), 0xFFFFFFFFu);
}

TEST_F(Text, EscapesSwitchBackgroundsAndInverseAndABackquoteAtTheEndStopsThere) {
  startText();
  QxGxPrintString(0, 0, "a`ab", 0);
  QxGxPrintString(0, 8, "c", 0);  // the next string is back to alpha testing
  QxGxPrintString(0, 16, "``d`q`", 0);
  QxGxDrawPrintedStrings();
  ASSERT_EQ(g_draws.size(), 3u);
  EXPECT_EQ(g_draws[0].alphaTest, 5);
  EXPECT_EQ(g_draws[1].alphaTest, 8) << "b with its cell";
  EXPECT_EQ(g_draws[1].count, 4);
  EXPECT_EQ(g_draws[2].alphaTest, 5);
  EXPECT_EQ(glyphCodes(), "abc`d`q");

  // Inverse: the cells untextured in their colour, then the glyphs textured in black.
  g_draws.clear();
  QxGxPrintString(0, 0, "`iXY", 0);
  QxGxDrawPrintedStrings();
  ASSERT_EQ(g_draws.size(), 2u);
  EXPECT_FALSE(g_draws[0].textured);
  EXPECT_EQ(g_draws[0].colours.size(), 32u);
  EXPECT_TRUE(g_draws[1].textured);
  EXPECT_TRUE(g_draws[1].colours.empty());
  EXPECT_EQ(std::vector<uint8_t>(g_draws[1].ambient, g_draws[1].ambient + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(QxGx().streams.colours, nullptr) << "the streams are cleared after the text";
}

TEST_F(Text, TheFontHasTheSevenBitSetAndCodesAboveDrawAsZero) {
  startText();
  QxGxPrintString(0, 0, "\xC3\xA9!", 0);
  QxGxDrawPrintedStrings();
  EXPECT_EQ(glyphCodes(), std::string("\0\0!", 3));
  const CQxTexture* font = QxGxFontTexture();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->image.m_width, 128);
  EXPECT_EQ(font->image.m_height, 64);
  EXPECT_EQ(font->image.m_format, CQxBitmap::RGBA_4444);
  EXPECT_FALSE(font->HasMipMaps());
}

TEST_F(Text, ADataCacheTooSmallForOneGlyphDrawsNothingAndForgetsTheStrings) {
  startText();
  QxGxSetDataCacheSize(64);
  QxGxPrintString(0, 0, "hello", 0);
  QxGxDrawPrintedStrings();
  EXPECT_TRUE(g_draws.empty());
  EXPECT_TRUE(queued().empty());

  // Room for a few glyphs only: they are drawn a few at a time.
  QxGxSetDataCacheSize(4096);
  QxGxPrintString(0, 0, "hello", 0);
  QxGxDrawPrintedStrings();
  EXPECT_EQ(glyphCodes(), "hello");
  EXPECT_GT(g_draws.size(), 1u);
}

TEST_F(Text, PresentingWithTheFrameRateOnDrawsItAtTheTopLeft) {
  settings()["GX/DisplayFramerate"] = 1;
  QxGxBackEnd withText = g_backEnd;
  withText.drawFrameRate = QxGxDrawFrameRateText;
  withText.drawTextStrings = QxGxDrawPrintedStrings;
  QxGxSetBackEnd(&withText);
  QxGxStart();
  QxGxStartGL();
  QxGx().hooks.drawPrimitives = captureGlyphs;
  QxGx().frameTime = 65536;
  QxGxPresent();
  EXPECT_EQ(glyphCodes(), "FPS: 62.50");
  EXPECT_EQ(glyphOrigins().front(), std::make_pair(0, 0));
  EXPECT_EQ(g_draws[0].alphaTest, 8);
}

}  // namespace
}  // namespace gxtest
