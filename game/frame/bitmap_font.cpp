/*
 * Loads bitmap fonts from files and draws and measures text with them, one textured quad or more
 * for each visible glyph. The constructor runs Load, which turns the file into a glyph table and a
 * texture; a font that fails to load still exists, but measures 0 and draws nothing. DrawText
 * walks the bytes of a text through readCharacter and moves the pen by what DrawGlyph returns,
 * while MeasureText adds up CharAdvance over the same walk. Formatted text passes through one
 * buffer shared by all fonts.
 */
#include "frame/bitmap_font.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/texture_files.h"
#include "frame/game_reset.h"
#include "frame/quad_batch.h"
#include "frame/text_boxes.h"
#include "graphics/texture.h"
#include "qxcrt/files.h"

namespace {

// DrawGlyph draws nothing for this character and does not move the pen.
constexpr int32_t kGrave = 96;
constexpr int32_t kSubstitute = '#';
constexpr float kSmallCapScale = 0.9f;
// Effects are offset by a fixed share of the screen width, so they look alike at every size.
constexpr float kEffectOffsetPixels = 352.0f;
// The narrowest coverage ramp a large glyph gets, so its edges stay smooth.
constexpr float kNarrowestRampHalf = 0.02f;
constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr int32_t kPixelPairs = 1;  // CreateTextureFromPixels: (value, alpha) byte pairs

// Each DrawTextFormatted call overwrites this buffer, so its content is good only until the next
// one.
struct FontModuleState {
  char formatBuffer[FONT_FORMAT_BUFFER];
};
constinit FontModuleState g_fonts{};
void resetFonts() { g_fonts = FontModuleState{}; }
GAME_RESET_HOOK(BitmapFonts, resetFonts);

// What a texture made from pixels can hold.
constexpr int32_t kAtlasWidthMax = 0xFFFF / 4;
constexpr int32_t kAtlasHeightMax = 0xFFFF;

// Measures by seeking to the end and then returns to where the file stood, so reading can go on. A
// failure gives a negative number, which Load treats as too few bytes.
long bytesLeft(qxcrt::FILE* file) {
  const long here = qxcrt::ftell(file);
  if (here < 0 || qxcrt::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = qxcrt::ftell(file);
  if (qxcrt::fseek(file, here, SEEK_SET) != 0) return -1;
  return end - here;
}

// Puts the bytes together low byte first, whatever the order of the machine. The cast keeps the
// sign, so FF FF reads as -1.
int16_t readInt16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift, because a high byte of 0x80 or more would
// not fit a signed int when moved up by 24 bits.
int32_t readInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The character that starts at text[p] and how many bytes it takes. A multi-byte sequence is one
// '#'; a sequence cut short by the end of the text ends there, never past it.
int32_t readCharacter(const char* text, int32_t p, int32_t* length) {
  // Read as unsigned, since a plain char may be negative for bytes from 0x80 up.
  const auto lead = static_cast<uint8_t>(text[p]);
  *length = 1;
  if (lead < 126) return lead;
  if (lead < 0x80) return kSubstitute;
  // The lead byte tells how many bytes follow: C3 A9 becomes one '#' of length 2. A byte that fits
  // none of the patterns leaves this at 0 and is a '#' by itself.
  int32_t continuation = 0;
  if ((lead & 0xE0) == 0xC0)
    continuation = 1;
  else if ((lead & 0xF0) == 0xE0)
    continuation = 2;
  else if ((lead & 0xF8) == 0xF0)
    continuation = 3;
  else if ((lead & 0xFC) == 0xF8)
    continuation = 4;
  else if ((lead & 0xFE) == 0xFC)
    continuation = 5;
  for (int32_t k = 0; k < continuation && text[p + *length] != 0; ++k) ++*length;
  return kSubstitute;
}

bool isLower(int32_t c) { return c >= 'a' && c <= 'z'; }
bool isDigit(int32_t c) { return c >= '0' && c <= '9'; }

// The character a style draws in place of c, and its scale.
int32_t styled(int32_t c, int32_t flags, float* scale) {
  // Upper case goes first, so with both flags set the letter is already a capital and keeps its
  // full size.
  if ((flags & FONT_UPPER_CASE) && isLower(c)) c -= 'a' - 'A';
  if ((flags & FONT_SMALL_CAPS) && isLower(c)) {
    c -= 'a' - 'A';
    *scale *= kSmallCapScale;
  }
  return c;
}

// The count is in bytes, not characters, and a negative one means up to the terminator. The
// terminator ends the text even when the count is larger.
bool endOfText(const char* text, int32_t p, int32_t count) { return text[p] == 0 || (count >= 0 && p >= count); }

}  // namespace

BitmapFont::BitmapFont(const char* path, float scale) : fontScale(scale) {
  loaded = path && Load(path);
  // Load may have stored an atlas size before it failed, so the numbers are cleared to leave no
  // half-loaded font.
  if (!loaded) {
    std::memset(glyphs, 0, sizeof glyphs);
    atlasWidth = atlasHeight = 0;
  }
}

// The font owns its texture.
BitmapFont::~BitmapFont() { delete texture; }

// The file holds the glyph records, then width and height as 32-bit numbers, then one coverage
// byte per pixel. The first fault skips the remaining steps, so the file and the buffer are
// released on one common path.
bool BitmapFont::Load(const char* path) {
  qxcrt::FILE* file = qxcrt::fopen(path, "rb");
  if (!file) {
    LogPrint(LOG_FRAMEWORK, "Font %s could not be opened", path);
    return false;
  }
  uint8_t table[FONT_GLYPHS * FONT_GLYPH_RECORD_BYTES];
  uint8_t size[8];
  const char* fault = nullptr;
  uint8_t* pairs = nullptr;
  if (qxcrt::fread(table, 1, sizeof table, file) != sizeof table) {
    fault = "its glyph table is short";
  } else if (qxcrt::fread(size, 1, sizeof size, file) != sizeof size) {
    fault = "its atlas size is missing";
  } else {
    atlasWidth = readInt32(size);
    atlasHeight = readInt32(size + 4);
    if (atlasWidth <= 0 || atlasHeight <= 0)
      fault = "its atlas is empty";
    else if (atlasWidth > kAtlasWidthMax || atlasHeight > kAtlasHeightMax)
      fault = "its atlas is larger than a texture";
  }
  // The two limits hold the product to 1073659905, so neither it nor its double overflows even a
  // 32-bit size.
  const size_t pixels = fault ? 0 : static_cast<size_t>(atlasWidth) * static_cast<size_t>(atlasHeight);
  // A size that the rest of the file cannot hold is refused before any memory is taken for it.
  if (!fault && bytesLeft(file) < static_cast<long>(pixels)) fault = "its atlas is short";
  if (!fault) {
    // The coverage is read into the second half of the pair buffer and spread out from the front,
    // so one block serves both.
    pairs = static_cast<uint8_t*>(qxcrt::malloc(pixels * 2));
    if (!pairs) fault = "its atlas does not fit in memory";
  }
  if (!fault && qxcrt::fread(pairs + pixels, 1, pixels, file) != pixels) fault = "its atlas is short";
  qxcrt::fclose(file);
  if (!fault) {
    // Going forward is what makes the shared block work: step i writes bytes 2i and 2i + 1 and
    // reads byte pixels + i, which no earlier step has reached. With 4 pixels, step 2 writes bytes
    // 4 and 5 after steps 0 and 1 have read them.
    for (size_t i = 0; i < pixels; ++i) {
      pairs[2 * i + 1] = pairs[pixels + i];
      pairs[2 * i] = 0xFF;
    }
    texture = CreateTextureFromPixels(atlasWidth, atlasHeight, pairs, 0, kPixelPairs);
    if (!texture) fault = "its atlas cannot be a texture";
  }
  qxcrt::free(pairs);
  if (fault) {
    LogPrint(LOG_FRAMEWORK, "Font %s refused: %s", path, fault);
    return false;
  }
  for (int32_t i = 0; i < FONT_GLYPHS; ++i) {
    const uint8_t* r = table + i * FONT_GLYPH_RECORD_BYTES;
    glyphs[i] = FontGlyph{readInt16(r), readInt16(r + 2), readInt16(r + 4), readInt16(r + 6), readInt16(r + 8)};
  }
  return true;
}

// How far one character moves the pen when measuring. The final 1 is a gap that does not scale: a
// width of 10 at a total scale of 0.5, without extra spacing, gives 6.
float BitmapFont::CharAdvance(int32_t c, int32_t flags, float scale) const {
  if (!loaded || c < ' ') return 0;
  float s = fontScale * scale;
  const float space = 2.0f * static_cast<float>(Glyph('!').width);
  if (c == ' ') return space * s;
  if (c > FONT_LAST_CHAR) c = kSubstitute;
  c = styled(c, flags, &s);
  // Digits all take the width of '0', so columns of numbers line up.
  if ((flags & FONT_TABULAR_DIGITS) && isDigit(c)) c = '0';
  const int32_t width = Glyph(c).width + extraSpacing;
  // A negative width marks a character without a glyph, which then takes the room of a space.
  if (width < 0) return space * s;
  return s * static_cast<float>(width) + 1.0f;
}

float BitmapFont::MeasureText(const FontText& t) const {
  if (!loaded || !t.text) return 0;
  float width = 0;
  int32_t length = 1;
  for (int32_t p = 0; !endOfText(t.text, p, t.count); p += length) {
    const int32_t c = readCharacter(t.text, p, &length);
    width += CharAdvance(c, t.flags, t.scale);
  }
  return width;
}

// Draws one character and returns how far the pen moves. It does not check that the font is
// loaded; DrawText does that before the first call.
float BitmapFont::DrawGlyph(float x, float y, uint32_t colour, int32_t flags, int32_t reveal, int32_t c,
                            float scale) {
  const float s = fontScale * scale;
  if (c == kGrave || c < ' ') return 0;
  const int32_t bang = Glyph('!').width;
  if (c == ' ') return s * static_cast<float>(bang * 3 / 2);
  if (c > FONT_LAST_CHAR) c = kSubstitute;
  float t = s;
  c = styled(c, flags, &t);
  const FontGlyph& g = Glyph(c);
  if (g.width < 0) return 2.0f * static_cast<float>(bang) * t;

  // The extra half texel is also in du and dv below, so the quad and its part of the atlas stay in
  // proportion.
  float w = t * (static_cast<float>(g.width) + 0.5f);
  float h = t * (static_cast<float>(g.height) + 0.5f);
  float qx = x;
  float qy = y + t * static_cast<float>(g.yOffset);
  // A small capital drops by what it lost in height, so it stands on the full letters' baseline.
  if (t != s) qy += (s - t) * static_cast<float>(g.height + g.yOffset);
  float shift = 0;
  // Centres a narrower digit in the cell of '0'. At scale 1 without extra spacing, widths of 10
  // and 6 give a shift of 2, and the returned 6.5 + 1 + 4 equals the 11.5 of '0' itself.
  if ((flags & FONT_TABULAR_DIGITS) && isDigit(c) && c != '0') {
    shift = ((static_cast<float>(Glyph('0').width) + 0.5f) * t - w - t * static_cast<float>(extraSpacing)) * 0.5f;
    qx += shift;
  }
  const auto aw = static_cast<float>(atlasWidth);
  const auto ah = static_cast<float>(atlasHeight);
  // The atlas rows were flipped on upload, so v runs down from 1.
  const float u = static_cast<float>(g.atlasX) / aw;
  const float v = 1.0f - static_cast<float>(g.atlasY) / ah;
  const float du = (static_cast<float>(g.width) + 0.5f) / aw;
  const float dv = -(static_cast<float>(g.height) + 0.5f) / ah;
  // Shrinks the quad around its centre while the atlas rectangle stays whole, so the glyph grows
  // into place and is not cropped. At half reveal a width of 20 becomes 10 and starts 5 further
  // right.
  if (reveal != FONT_REVEAL_FULL) {
    const float r = static_cast<float>(reveal) / FONT_REVEAL_FULL;
    qx += w * (1 - r) * 0.5f;
    qy += h * (1 - r) * 0.5f;
    w *= r;
    h *= r;
  }
  // Text drawn larger than its atlas gets a narrower coverage ramp, so its edges stay sharp.
  const float half = t <= 1 ? 0.5f : std::max(0.5f / t, kNarrowestRampHalf);
  // The ramp is centred on 0.5: scale 1 or less uses the full 0 to 1, scale 2 uses 0.25 to 0.75.
  const float a = 0.5f - half, b = 0.5f + half;
  const float offset = gFrame.ScreenWidth > 0 ? kEffectOffsetPixels / gFrame.ScreenWidth : 0;
  // The effect copies take the alpha of the text, so they fade together with it.
  const uint32_t black = colour & kAlphaMask;
  const uint32_t white = black | 0x00FFFFFFu;
  auto copy = [&](float dx, float dy, uint32_t c2) {
    DrawQuad(qx + dx, qy + dy, w, h, 0, c2, texture, FONT_QUAD_FLAGS, u, v, du, dv, a, b);
  };
  // Only one effect applies, the shadow before the two embossings. Its copies are drawn before the
  // glyph so that they lie beneath it.
  if (flags & FONT_SHADOW) {
    copy(offset, offset, black);
  } else if (flags & FONT_EMBOSS) {
    copy(0, -offset, black);
    copy(0, offset, white);
  } else if (flags & FONT_EMBOSS_DIAGONAL) {
    copy(-offset, -offset, black);
    copy(offset, offset, white);
  }
  copy(0, 0, colour);
  return w + t * static_cast<float>(extraSpacing) + 1.0f + 2.0f * shift;
}

namespace {

// The box a drawn line's glyphs cover, for the text box report.
void noteLine(const BitmapFont& font, const FontText& t, float right) {
  const float s = font.fontScale * t.scale;
  float top = 0, bottom = 0;
  // The first visible glyph sets both edges; otherwise the starting zeros would stretch the box to
  // the top of the screen.
  bool any = false;
  int32_t length = 1;
  for (int32_t p = 0; !endOfText(t.text, p, t.count); p += length) {
    int32_t c = readCharacter(t.text, p, &length);
    if (c <= ' ' || c == kGrave) continue;
    if (c > FONT_LAST_CHAR) c = kSubstitute;
    const FontGlyph& g = font.Glyph(c);
    if (g.width < 0) continue;
    const float glyphTop = t.y + s * static_cast<float>(g.yOffset);
    const float glyphBottom = glyphTop + s * (static_cast<float>(g.height) + 0.5f);
    top = any ? std::min(top, glyphTop) : glyphTop;
    bottom = any ? std::max(bottom, glyphBottom) : glyphBottom;
    any = true;
  }
  if (any) NoteTextBox(t.x, top, right, bottom, t.colour >> 24, 'F', t.text, t.count);
}

}  // namespace

float BitmapFont::DrawText(const FontText& t) {
  if (!loaded || !t.text) return t.x;
  if (IsTextBoxReportOn() && (t.colour >> 24) != 0) noteLine(*this, t, MeasureText(t) + t.x);
  // When the whole text is one of these two slash pairs, each glyph gives back part of its
  // advance, so the strokes close up into one arrow shape.
  const float shortening = (std::strcmp(t.text, "/\\") == 0 || std::strcmp(t.text, "\\/") == 0) ? 4.0f * t.scale : 0;
  float pen = t.x;
  int32_t length = 1;
  for (int32_t p = 0; !endOfText(t.text, p, t.count); p += length) {
    const int32_t c = readCharacter(t.text, p, &length);
    int32_t factor = FONT_REVEAL_FULL;
    // Two units of reveal uncover one byte of text, with a short ramp behind the front. At reveal
    // 10, byte 5 is full, byte 6 is at three fifths, byte 7 at one fifth and byte 8 at zero. A
    // negative reveal shows everything.
    if (t.reveal >= 0) {
      if (2 * p < t.reveal)
        factor = FONT_REVEAL_FULL;
      else if (t.reveal < 2 * p - 5)
        factor = 0;
      else
        factor = ((t.reveal - 2 * p + 5) * FONT_REVEAL_FULL) / 5;
    }
    pen += DrawGlyph(pen, t.y, t.colour, t.flags, factor, c, t.scale) - shortening;
  }
  return pen;
}

// Alignment 0, 1 and 2 mean left, centred and right: text 60 wide in a box of 100 starts 0, 20 or
// 40 after x. Text wider than the box starts left of x unless it is left-aligned.
void BitmapFont::DrawTextAligned(float x, float y, float width, float scale, int32_t alignment, uint32_t colour,
                                 int32_t flags, int32_t reveal, int32_t count, const char* text) {
  const FontText measured{x, y, scale, colour, flags, reveal, count, text};
  const float left = x + (width - MeasureText(measured)) * static_cast<float>(alignment) * 0.5f;
  DrawText(FontText{left, y, scale, colour, flags, reveal, count, text});
}

float DrawTextFormatted(BitmapFont* font, float x, float y, float scale, uint32_t colour, int32_t flags,
                        int32_t reveal, const char* format, ...) {
  if (!font || !format) return x;
  va_list args;
  va_start(args, format);
  // Longer results are cut to the buffer and still terminated.
  std::vsnprintf(g_fonts.formatBuffer, sizeof g_fonts.formatBuffer, format, args);
  va_end(args);
  return font->DrawText(FontText{x, y, scale, colour, flags, reveal, -1, g_fonts.formatBuffer});
}

// Returns a font object even when the file could not be loaded; the caller releases it with
// DestroyBitmapFont.
BitmapFont* CreateBitmapFont(const char* path, float scale) { return new BitmapFont(path, scale); }

void DestroyBitmapFont(BitmapFont* font) { delete font; }

// Returns the width drawn, not the pen position as DrawText does, and 0 while there is no thin
// font.
float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char* text) {
  if (!gFrame.ThinFont) return 0;
  return gFrame.ThinFont->DrawText(FontText{x, y, scale, colour, 0, -1, -1, text}) - x;
}
