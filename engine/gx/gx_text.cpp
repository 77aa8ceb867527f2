// The debug text: the string queue, the built-in font and the glyph quads drawn from it.
#include "gx/gx_text.h"

#include <cstdio>
#include <cstring>

#include "graphics/material.h"
#include "graphics/texture.h"
#include "gx/gx.h"
#include "image/bitmap.h"
#include "qxcrt/zyr_api.h"

namespace {

// The font: 128 characters of 7 rows, bit i of a row byte giving pixel i from the left; the cell's
// eighth row is empty. Codes below 32 draw nothing, 127 an empty box.
constexpr uint8_t kFontRows[128 * 7] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2 3
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4 5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 6 7
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 8 9
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10 11
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 12 13
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 14 15
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 16 17
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 18 19
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 20 21
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 22 23
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 24 25
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 26 27
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 28 29
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 30 31
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04,  // ' ' '!'
    0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00,  0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A,  // '"' '#'
    0x04, 0x1E, 0x05, 0x0E, 0x14, 0x0F, 0x04,  0x03, 0x13, 0x08, 0x04, 0x02, 0x19, 0x18,  // '$' '%'
    0x06, 0x09, 0x05, 0x02, 0x15, 0x09, 0x16,  0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // '&' "'"
    0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08,  0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02,  // '(' ')'
    0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00,  0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00,  // '*' '+'
    0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x02,  0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,  // ',' '-'
    0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06,  0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00,  // '.' '/'
    0x0E, 0x11, 0x19, 0x15, 0x13, 0x11, 0x0E,  0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x0E,  // '0' '1'
    0x0E, 0x11, 0x10, 0x08, 0x04, 0x02, 0x1F,  0x1F, 0x08, 0x04, 0x08, 0x10, 0x11, 0x0E,  // '2' '3'
    0x08, 0x0C, 0x0A, 0x09, 0x1F, 0x08, 0x08,  0x1F, 0x01, 0x0F, 0x10, 0x10, 0x11, 0x0E,  // '4' '5'
    0x0C, 0x02, 0x01, 0x0F, 0x11, 0x11, 0x0E,  0x1F, 0x10, 0x08, 0x04, 0x02, 0x02, 0x02,  // '6' '7'
    0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E,  0x0E, 0x11, 0x11, 0x1E, 0x10, 0x08, 0x06,  // '8' '9'
    0x00, 0x06, 0x06, 0x00, 0x06, 0x06, 0x00,  0x00, 0x06, 0x06, 0x00, 0x06, 0x04, 0x02,  // ':' ';'
    0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08,  0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00,  // '<' '='
    0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02,  0x0E, 0x11, 0x10, 0x08, 0x04, 0x00, 0x04,  // '>' '?'
    0x0E, 0x11, 0x10, 0x16, 0x15, 0x15, 0x0E,  0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11,  // '@' 'A'
    0x0F, 0x11, 0x11, 0x0F, 0x11, 0x11, 0x0F,  0x0E, 0x11, 0x01, 0x01, 0x01, 0x11, 0x0E,  // 'B' 'C'
    0x07, 0x09, 0x11, 0x11, 0x11, 0x09, 0x07,  0x1F, 0x01, 0x01, 0x0F, 0x01, 0x01, 0x1F,  // 'D' 'E'
    0x1F, 0x01, 0x01, 0x0F, 0x01, 0x01, 0x01,  0x0E, 0x11, 0x01, 0x1D, 0x11, 0x11, 0x1E,  // 'F' 'G'
    0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11,  0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E,  // 'H' 'I'
    0x1C, 0x08, 0x08, 0x08, 0x08, 0x09, 0x06,  0x11, 0x09, 0x05, 0x03, 0x05, 0x09, 0x11,  // 'J' 'K'
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x1F,  0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11,  // 'L' 'M'
    0x11, 0x11, 0x13, 0x15, 0x19, 0x11, 0x11,  0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E,  // 'N' 'O'
    0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x01,  0x0E, 0x11, 0x11, 0x11, 0x15, 0x09, 0x16,  // 'P' 'Q'
    0x0F, 0x11, 0x11, 0x0F, 0x05, 0x09, 0x11,  0x1E, 0x01, 0x01, 0x0E, 0x10, 0x10, 0x0F,  // 'R' 'S'
    0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,  0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E,  // 'T' 'U'
    0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04,  0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A,  // 'V' 'W'
    0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11,  0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04,  // 'X' 'Y'
    0x1F, 0x10, 0x08, 0x04, 0x02, 0x01, 0x1F,  0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E,  // 'Z' '['
    0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00,  0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E,  // '\\' ']'
    0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F,  // '^' '_'
    0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x0E, 0x10, 0x1E, 0x11, 0x1E,  // '`' 'a'
    0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F,  0x00, 0x00, 0x0E, 0x01, 0x01, 0x11, 0x0E,  // 'b' 'c'
    0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E,  0x00, 0x00, 0x0E, 0x11, 0x1F, 0x01, 0x0E,  // 'd' 'e'
    0x0C, 0x12, 0x02, 0x07, 0x02, 0x02, 0x02,  0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x0E,  // 'f' 'g'
    0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x11,  0x04, 0x00, 0x06, 0x04, 0x04, 0x04, 0x0E,  // 'h' 'i'
    0x08, 0x00, 0x0C, 0x08, 0x08, 0x09, 0x06,  0x01, 0x01, 0x09, 0x05, 0x03, 0x05, 0x09,  // 'j' 'k'
    0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E,  0x00, 0x00, 0x0B, 0x15, 0x15, 0x11, 0x11,  // 'l' 'm'
    0x00, 0x00, 0x0D, 0x13, 0x11, 0x11, 0x11,  0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E,  // 'n' 'o'
    0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x01,  0x00, 0x00, 0x16, 0x19, 0x1E, 0x10, 0x10,  // 'p' 'q'
    0x00, 0x00, 0x0D, 0x13, 0x01, 0x01, 0x01,  0x00, 0x00, 0x0E, 0x01, 0x0E, 0x10, 0x0F,  // 'r' 's'
    0x02, 0x02, 0x07, 0x02, 0x02, 0x12, 0x0C,  0x00, 0x00, 0x11, 0x11, 0x11, 0x19, 0x16,  // 't' 'u'
    0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04,  0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A,  // 'v' 'w'
    0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11,  0x00, 0x00, 0x11, 0x11, 0x1E, 0x10, 0x0E,  // 'x' 'y'
    0x00, 0x00, 0x1F, 0x08, 0x04, 0x02, 0x1F,  0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08,  // 'z' '{'
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,  0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02,  // '|' '}'
    0x00, 0x00, 0x02, 0x15, 0x08, 0x00, 0x00,  0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F,  // '~' 127
};
// The 128 cells lie 16 across and 8 down at 8 pixels each, which gives 128 x 64; makeFont and
// queueGlyph both rely on this layout.
constexpr int32_t kFontWidth = 128, kFontHeight = 64;
// All four 4-bit channels full, so a set pixel is opaque white and the vertex colour alone tints
// it.
constexpr uint16_t kTexelOn = 0xFFFF;

// The data cache a glyph takes (four corners of positions, UVs and colours and the six indices
// of its triangles, in both passes of inverse mode) and what the batches and the material of the
// glyph draws keep aside.
constexpr size_t kBytesPerGlyph = 112;
// Taken off the free room before it is divided by the bytes a glyph needs: with 16200 bytes free,
// (16200 - 5000) / 112 allows 100 glyphs a draw.
constexpr size_t kCacheReserve = 5000;

// The same byte opens an escape in drawString and the frame-rate text in QxGxPrintFrameRate, so
// the two cannot drift apart.
constexpr uint8_t kEscape = '`';
constexpr uint32_t kWhite = 0xFFFFFF;
// The alpha test modes as setAlphaTest shifts them into the material flags: 5 << 25 is 0x0A000000,
// 8 << 25 is 0x10000000.
constexpr uint32_t kAlphaTestGreater = 5;
constexpr uint32_t kAlphaTestAlways = 8;
constexpr int kAlphaTestShift = 25;
// Font texels have alpha 0 or full, so a reference in the middle separates them cleanly even when
// filtering is slightly off.
constexpr uint8_t kAlphaReference = 128;

// Zeroed at start, so QxGxPrintString drops everything until QxGxPrintStringInit has provided a
// text buffer.
QxGxTextState g_text{};

// The glyphs queued for the next draw.
struct Glyphs {
  int16_t* positions;  // 4 corners of x, y
  float* uvs;          // 4 corners of u, v
  uint32_t* colours;   // 4 corners of R, G, B, A bytes
  // Both count glyphs, not corners. count stays below capacity between calls because queueGlyph
  // draws as soon as they meet.
  int32_t count, capacity;
  uint8_t* cacheMark;  // where the glyphs began in the data cache
  CQxMaterial* material;
  // Set by the "i" escape and cleared when the next string starts; while it holds, each batch is
  // drawn twice.
  bool inverse;
};

// Expands the row bytes into a 4444 texture. Returns null when the texel buffer cannot be had or
// the texture did not take the size; g_text.font then stays null and the next draw of queued
// strings tries again.
CQxTexture* makeFont() {
  const size_t bytes = sizeof(uint16_t) * kFontWidth * kFontHeight;
  auto* texels = static_cast<uint16_t*>(qxcrt::malloc(bytes));
  if (!texels) return nullptr;
  // Only set bits are written below, so the clear provides the transparent pixels and each cell's
  // empty eighth row.
  std::memset(texels, 0, bytes);
  for (int k = 0; k < 128; ++k)
    for (int r = 0; r < 7; ++r) {
      const uint8_t row = kFontRows[7 * k + r];
      // The high bits of the code pick the cell row and the low four the cell column: 'A' is 65,
      // so k >> 4 is 4 and k & 15 is 1, and its first pixel is at row 32, column 8.
      uint16_t* line = texels + ((k >> 4) * QX_GX_GLYPH_SIZE + r) * kFontWidth + (k & 15) * QX_GX_GLYPH_SIZE;
      for (int i = 0; i < 8; ++i)
        if (row & (1u << i)) line[i] = kTexelOn;
    }
  CQxTexture* font = new CQxTexture();
  if (font) {
    font->CopyFromBuffer(kFontWidth, kFontHeight, CQxBitmap::RGBA_4444, kFontWidth * 2, nullptr, texels);
    font->SetMipMapping(false);
    // The image width tells whether the copy took effect; a texture without it is deleted instead
    // of uploaded.
    if (font->image.m_width == kFontWidth) {
      font->Upload();
    } else {
      delete font;
      font = nullptr;
    }
  }
  qxcrt::free(texels);
  return font;
}

// Replaces the mode bits and leaves the other flags. The mode belongs to the material and so to a
// whole batch: glyphs queued under the old mode must be drawn before this is called.
void setAlphaTest(CQxMaterial* m, uint32_t mode) {
  m->flags = (m->flags & ~QX_MATERIAL_ALPHA_TEST_MASK) | (mode << kAlphaTestShift);
}

// Draws the queued glyphs as quads and empties the queue. Inverse mode takes two passes over the
// same corners: coloured cells without texture, then the glyphs in black on top. An empty queue
// returns at once, so callers can flush without checking.
void drawGlyphs(Glyphs& q) {
  if (q.count == 0) return;
  QxGxState& s = QxGx();
  CQxMaterial* m = q.material;
  const int32_t corners = 4 * q.count;
  uint8_t ambient[4];
  // The black pass overwrites the material's ambient, so it is saved here and put back after the
  // passes.
  std::memcpy(ambient, m->colAmbient, 4);
  const int passes = q.inverse ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool cells = q.inverse && pass == 0;  // the cells in their colours, untextured
    const bool blackGlyphs = q.inverse && pass == 1;
    s.hooks.setPositions[QX_GX_KIND_SCREEN_SHORTS](QX_GX_KIND_SCREEN_SHORTS, q.positions, corners, 3);
    QxGxSetUVStream(q.uvs, 0);
    // The black pass has no colour stream, as the queued colours belong to the cells; its black
    // goes into the material's ambient instead.
    QxGxSetColStream(blackGlyphs ? nullptr : q.colours, blackGlyphs ? 0 : corners);
    m->textures[0] = cells ? nullptr : g_text.font;
    if (blackGlyphs) {
      const uint8_t black[4] = {0, 0, 0, 255};
      std::memcpy(m->colAmbient, black, 4);
    }
    // The lock is cleared before each QxGxSetMaterial in this module; QxGxDrawPrintedStrings gives
    // the caller its own lock back at the end.
    s.lockedMaterial = nullptr;
    QxGxSetMaterial(m);
    // While a texture is pending the draw is skipped, but the queue is still emptied below, so
    // these glyphs are lost for this draw and not kept for a later one.
    if (!(s.flags2 & QX_GX2_TEXTURE_PENDING)) {
      s.hooks.drawPrimitives(QX_GX_QUAD_LIST, nullptr, corners);
      QxGxDrawPending();
    }
    // The flush ended the batch; the material and the glyph arrays before the mark stay.
    s.dataCacheCursor = q.cacheMark;
  }
  std::memcpy(m->colAmbient, ambient, 4);
  m->textures[0] = g_text.font;
  q.count = 0;
}

// Appends one quad and draws the batch when it becomes full, so on entry there must be room for
// one more glyph, and on return there is again.
void queueGlyph(Glyphs& q, int32_t x, int32_t y, uint8_t c, uint32_t colour) {
  const int16_t x0 = static_cast<int16_t>(x), y0 = static_cast<int16_t>(y);
  const int16_t x1 = static_cast<int16_t>(x + QX_GX_GLYPH_SIZE), y1 = static_cast<int16_t>(y + QX_GX_GLYPH_SIZE);
  // For 'A' (65) the cell is column 1, row 4: u0 = 8 / 128 = 0.0625 and v0 = 32 / 64 = 0.5, with
  // u1 = 0.125 and v1 = 0.625.
  const float u0 = static_cast<float>((c & 15) * QX_GX_GLYPH_SIZE) / kFontWidth;
  const float v0 = static_cast<float>((c >> 4) * QX_GX_GLYPH_SIZE) / kFontHeight;
  const float u1 = u0 + 1.0f / 16, v1 = v0 + 1.0f / 8;
  // Corners run top left, bottom left, bottom right, top right; the UVs below must keep the same
  // order or the glyph comes out twisted.
  const int16_t p[8] = {x0, y0, x0, y1, x1, y1, x1, y0};
  const float t[8] = {u0, v0, u0, v1, u1, v1, u1, v0};
  std::memcpy(q.positions + 8 * q.count, p, sizeof p);
  std::memcpy(q.uvs + 8 * q.count, t, sizeof t);
  for (int i = 0; i < 4; ++i) q.colours[4 * q.count + i] = colour;
  if (++q.count == q.capacity) drawGlyphs(q);
}

// Takes lower-case digits only. "x" followed by "FF" therefore reads no digit, sets colour 0 and
// prints the FF.
int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Walks one string, handling escapes, tabs, line ends and the right edge, and queues its visible
// glyphs. The colour is the caller's variable, so a colour set in one string carries on into the
// next, while the alpha mode and inverse start afresh.
void drawString(Glyphs& q, const QxGxPrintRecord& r, uint32_t& colour, int32_t pixelType) {
  QxGxState& s = QxGx();
  CQxMaterial* m = q.material;
  // Glyphs still waiting from the previous string are drawn under its mode before the mode goes
  // back to normal.
  if (static_cast<uint32_t>(m->AlphaTestMode()) != kAlphaTestGreater || q.inverse) {
    drawGlyphs(q);
    setAlphaTest(m, kAlphaTestGreater);
    q.inverse = false;
  }
  int32_t x = r.x, y = r.y;
  const auto* p = reinterpret_cast<const uint8_t*>(r.text);
  while (*p) {
    uint8_t c = *p++;
    if (c == '\t') {
      // Tab stops are counted from the left of the viewport, not from the string's start: x = 10
      // goes to 32, and x = 32 goes on to 64. The mask needs a tab width that is a power of two.
      x = (x + QX_GX_TAB_WIDTH) & ~(QX_GX_TAB_WIDTH - 1);
      continue;
    }
    if (c == '\n') {
      x = r.x;
      y += QX_GX_GLYPH_SIZE;
      continue;
    }
    if (c == kEscape) {
      const uint8_t e = *p;
      if (e == 0) break;  // a closing backquote ends the string: its terminator is never passed
      if (e == '1') {
        colour = kWhite;
        ++p;
        continue;
      }
      if (e == 'a' || e == 'i') {
        ++p;
        // The waiting glyphs belong to the old mode and must go out before the material or the
        // inverse flag changes. "a" leaves the inverse flag as it is; "i" also puts the alpha test
        // back to greater.
        drawGlyphs(q);
        setAlphaTest(m, e == 'a' ? kAlphaTestAlways : kAlphaTestGreater);
        if (e == 'i') q.inverse = true;
        continue;
      }
      if (e == 'x') {
        ++p;
        uint32_t value = 0;
        // Digits fill from the right: "ff" gives 0x0000FF, red, and "ff00" gives green. With fewer
        // than six, following text that looks like a digit is swallowed too. The terminator is no
        // digit, so the loop cannot run past the end.
        for (int d = 0; d < 6 && hexDigit(*p) >= 0; ++d) value = value * 16 + static_cast<uint32_t>(hexDigit(*p++));
        colour = value;
        continue;
      }
      if (e == kEscape) ++p;  // a doubled backquote prints one; any other byte follows the one printed
    }
    // The font has 128 cells; higher codes become code 0, which has no pixels but still takes up
    // its 6 pixels of advance.
    if (c >= 128) c = 0;
    // In a viewport 320 wide the last usable x is 312. Without the wrap flag x is not advanced, so
    // the rest of the line is skipped until a line end resets it; with the flag the text goes on
    // one line lower, indented by 2 pixels.
    if (x >= s.viewportWidth - 7) {
      if (!(r.flags & QX_GX_PRINT_WRAP)) continue;
      x = r.x + 2;
      y += QX_GX_GLYPH_SIZE;
    }
    // Checked even after a wrap, since the string's own start may lie outside the viewport. A
    // glyph left out still advances x, so text that starts left of the screen comes into view at
    // its proper place.
    if (y < s.viewportHeight && x >= 0 && x < s.viewportWidth - 7)
      queueGlyph(q, x, y, c, QxGxTextVertexColour(QxGxTextColourForSurface(colour, pixelType)));
    x += QX_GX_GLYPH_ADVANCE;
  }
}

// Sets up a material of its own, takes the glyph arrays from the data cache and runs every queued
// string through one queue. If the material or the arrays cannot be had it draws nothing, and the
// caller forgets the strings all the same.
void drawQueued() {
  QxGxState& s = QxGx();
  Glyphs q{};
  q.material = QxGxAllocMaterial();
  if (!q.material) return;
  CQxMaterial* m = q.material;
  for (CQxTexture*& t : m->textures) t = nullptr;
  m->textures[0] = g_text.font;
  m->shader = nullptr;
  m->alphaTestRef = kAlphaReference;
  // With the unlit bit set, valueOf in gx_uniforms.cpp sends white as the material ambient
  // whatever the colour is, and the black pass of inverse mode depends on that colour.
  m->flags &= ~(QX_MATERIAL_BLEND_MASK | QX_MATERIAL_UNLIT);
  setAlphaTest(m, kAlphaTestGreater);
  s.lockedMaterial = nullptr;
  QxGxSetMaterial(m);
  // QxGxDrawPrintedStrings saved the flags beforehand and restores them, lighting bits included.
  s.flags &= ~QX_GX_LIGHTING_BITS;
  // At least one glyph a draw, as long as the data cache can hold it at all.
  const size_t room = QxGxDataCacheRoom();
  int64_t capacity = room > kCacheReserve + kBytesPerGlyph ? static_cast<int64_t>((room - kCacheReserve) / kBytesPerGlyph) : 1;
  // Each glyph takes four corners, so the table for unindexed draws limits a batch to a quarter of
  // its entries.
  if (capacity > QxGxUnIndexedTableSize() / 4) capacity = QxGxUnIndexedTableSize() / 4;
  if (capacity < 1) return;
  q.capacity = static_cast<int32_t>(capacity);
  q.positions = static_cast<int16_t*>(QxGxDataCacheAlloc(static_cast<size_t>(capacity) * 4 * 2 * sizeof(int16_t)));
  q.uvs = static_cast<float*>(QxGxDataCacheAlloc(static_cast<size_t>(capacity) * 4 * 2 * sizeof(float)));
  q.colours = static_cast<uint32_t*>(QxGxDataCacheAlloc(static_cast<size_t>(capacity) * 4 * sizeof(uint32_t)));
  if (!q.positions || !q.uvs || !q.colours) return;
  // Must come after the three allocations: drawGlyphs moves the cursor back to this mark after
  // every pass, and an earlier mark would let the next batch overwrite the arrays.
  q.cacheMark = s.dataCacheCursor;
  const int32_t pixelType = zyrSurfaceGetInt(3);
  uint32_t colour = kWhite;
  // The count lives in QxGxState and the records here, and each can be reset without the other, so
  // the index is held below both.
  for (uint32_t i = 0; i < s.printStringCount && i < static_cast<uint32_t>(g_text.recordCapacity); ++i)
    drawString(q, g_text.records[i], colour, pixelType);
  // Draws what the last string left in a batch that never became full.
  drawGlyphs(q);
}

}  // namespace

QxGxTextState& QxGxText() { return g_text; }

// Leaves the string count in QxGxState alone; with a record capacity of 0, drawQueued reads no
// record.
void QxGxTextReset() {
  delete g_text.font;
  qxcrt::free(g_text.text);
  qxcrt::free(g_text.records);
  g_text = QxGxTextState{};
}

CQxTexture* QxGxFontTexture() { return g_text.font; }

void QxGxPrintStringInit(int32_t characters, int32_t strings) {
  qxcrt::free(g_text.text);
  qxcrt::free(g_text.records);
  g_text.text = nullptr;
  g_text.records = nullptr;
  // Cleared before the early return and the allocations, so every way out that leaves printing off
  // also leaves the sizes at 0.
  g_text.textSize = g_text.textUsed = g_text.recordCapacity = 0;
  if (QxGxStatePtr) QxGx().printStringCount = 0;
  if (characters < 1 || strings < 1) return;
  g_text.text = static_cast<char*>(qxcrt::malloc(static_cast<size_t>(characters)));
  g_text.records = static_cast<QxGxPrintRecord*>(qxcrt::malloc(sizeof(QxGxPrintRecord) * static_cast<size_t>(strings)));
  // Both buffers or neither: QxGxPrintString tests only the text pointer and takes the records for
  // granted.
  if (!g_text.text || !g_text.records) {
    qxcrt::free(g_text.text);
    qxcrt::free(g_text.records);
    g_text.text = nullptr;
    g_text.records = nullptr;
    return;
  }
  g_text.textSize = characters;
  g_text.recordCapacity = strings;
}

void QxGxPrintString(int32_t x, int32_t y, const char* text, uint32_t flags) {
  if (!QxGxStatePtr || !text || !g_text.text) return;
  QxGxState& s = QxGx();
  if (s.printStringCount == 0) g_text.textUsed = 0;  // a reset forgot the strings
  const size_t bytes = std::strlen(text) + 1;
  // textUsed never exceeds textSize, so the difference cannot go negative before the cast. With
  // 100 bytes and 90 used, 9 characters fit and 10 do not.
  if (bytes > static_cast<size_t>(g_text.textSize - g_text.textUsed) ||
      s.printStringCount >= static_cast<uint32_t>(g_text.recordCapacity))
    return;
  // The record points into the text buffer, which is not moved while strings are queued, so the
  // caller's own text may go away after this call.
  char* copy = g_text.text + g_text.textUsed;
  std::memcpy(copy, text, bytes);
  g_text.textUsed += static_cast<int32_t>(bytes);
  g_text.records[s.printStringCount++] = QxGxPrintRecord{x, y, copy, flags};
  s.dirty = 1;
}

void QxGxPrintFrameRate(int32_t x, int32_t y) {
  if (!QxGxStatePtr) return;
  // Milliseconds * 4096 a frame to frames a second in hundredths; no frame time yet reads 0.
  const uint32_t t = QxGx().frameTime;
  uint32_t n = 0;
  // With a fraction the full value is divided: 16.5 ms is 67584 and gives 6060, printed as 60.60.
  // Whole milliseconds are shifted down first: 16 ms gives 100000 / 16 = 6250, printed as 62.50.
  if (t & 0xFFF)
    n = 409600000u / t;
  else if (t >> 12)
    n = 100000u / (t >> 12);
  // The longest text, for a frame time of 1, has 17 characters and its terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%caFPS: %u.%02u", kEscape, n / 100, n % 100);
  QxGxPrintString(x, y, text, QX_GX_PRINT_WRAP);
}

void QxGxDrawPrintedStrings() {
  if (!QxGxStatePtr) return;
  QxGxState& s = QxGx();
  // Drawing ends batches, and the end of a flush calls this function again; the flag stops that
  // inner call.
  if (g_text.drawing || s.printStringCount == 0) return;
  if (!g_text.font) g_text.font = makeFont();
  // Returns before the count is cleared, so the strings wait for the font. A font that could not
  // be made does not wait: the strings are dropped below.
  if (g_text.font && !g_text.font->IsUploaded()) return;  // drawn once GL has it
  g_text.drawing = true;
  CQxMaterial* locked = s.lockedMaterial;
  CQxMaterial* previous = s.currentMaterial;
  const uint32_t flags = s.flags;
  // The caller's batch is ended before the material, streams and flags change under it.
  QxGxEndBatch();
  if (g_text.font) drawQueued();
  // The text's streams point into the data cache and must not outlive this call. The caller's
  // streams are cleared, not restored, so it has to set them again.
  QxGxSetUVStream(nullptr, 0);
  QxGxSetColStream(nullptr, 0);
  QxGxSetNormStream(nullptr, 0);
  // The lock is off while the previous material goes back, and only then is the caller's lock
  // restored.
  s.lockedMaterial = nullptr;
  QxGxSetMaterial(previous);
  s.lockedMaterial = locked;
  s.flags = flags;
  s.printStringCount = 0;
  g_text.textUsed = 0;
  g_text.drawing = false;
}

void QxGxDrawFrameRateText(int32_t x, int32_t y) {
  // Draws everything queued so far, not just the frame rate.
  QxGxPrintFrameRate(x, y);
  QxGxDrawPrintedStrings();
}

uint32_t QxGxTextColourForSurface(uint32_t colour, int32_t pixelType) {
  const uint32_t b0 = colour & 0xFF, b1 = (colour >> 8) & 0xFF, b2 = (colour >> 16) & 0xFF;
  switch (pixelType) {
    // Four bits a channel with the top four left at 0: 0xFF8040 becomes 0x048F.
    case QX_GX_PIXELS_4444: return ((b0 & 0xF0) << 4) | (b1 & 0xF0) | (b2 >> 4);
    // Red goes to the top five bits: 0xFF8040 has red 0x40, green 0x80 and blue 0xFF, and becomes
    // 0x441F.
    case QX_GX_PIXELS_565: return ((((b0 & 0xF8) << 5) | (b1 & 0xFC)) << 3) | (b2 >> 3);
    // Green loses one more bit than in 565, so everything above blue moves down by one: 0xFF8040
    // becomes 0x221F.
    case QX_GX_PIXELS_555: return ((((b0 & 0xF8) << 5) | (b1 & 0xF8)) << 2) | (b2 >> 3);
    // Red and blue change places and alpha is full: 0xFF8040 becomes 0xFF4080FF.
    case QX_GX_PIXELS_8888: return 0xFF000000u | (b0 << 16) | (b1 << 8) | b2;
    default: return 0;
  }
}

uint32_t QxGxTextVertexColour(uint32_t packed) {
  // The low three bits of each channel are filled with ones, so full red stays 255 instead of 248.
  // 565 red, 0xF800, gives red 255, green 7 and blue 7.
  const uint32_t r = ((packed >> 8) | 7) & 0xFF, g = ((packed >> 3) | 7) & 0xFF, b = ((packed << 3) | 7) & 0xFF;
  return r | (g << 8) | (b << 16) | (0xFFu << 24);
}
