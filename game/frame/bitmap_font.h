// The game's bitmap fonts: a glyph atlas in one texture and a table of the 93 printable characters
// '!' to '}', read from a ".font" file, drawn glyph by glyph as quads of the frame's quad batch.
//
// ".font" file, little-endian, no header:
//   93 glyph records of five int16: atlas x, width, atlas y, height, y offset (pixels);
//   int32 atlas width, int32 atlas height;
//   width x height coverage bytes, row after row.
// A file that cannot be opened, or whose atlas is empty or shorter than its size says, leaves an
// empty font (logged): it measures 0 and draws nothing.
//
// Text is UTF-8; characters beyond '}' and every multi-byte sequence are drawn as '#', each
// sequence taking as many byte positions as it has bytes (which the reveal and count use).
#pragma once
#include <cstdint>

#include "qxcrt/qxcrt.h"

class CQxTexture;

constexpr int32_t FONT_GLYPHS = 93;
constexpr int32_t FONT_FIRST_CHAR = 33;  // '!'
constexpr int32_t FONT_LAST_CHAR = 125;  // '}'
constexpr int32_t FONT_GLYPH_RECORD_BYTES = 10;
constexpr int32_t FONT_REVEAL_FULL = 256;

// Style flags.
constexpr int32_t FONT_SHADOW = 0x1;
constexpr int32_t FONT_EMBOSS = 0x2;      // dark above, light below
constexpr int32_t FONT_EMBOSS_DIAGONAL = 0x4;
constexpr int32_t FONT_UPPER_CASE = 0x10;
constexpr int32_t FONT_SMALL_CAPS = 0x20;
constexpr int32_t FONT_TABULAR_DIGITS = 0x40;

// The quad batch flags of every glyph: alpha-blended.
constexpr int32_t FONT_QUAD_FLAGS = 0x40;
// The shared buffer of DrawTextFormatted; a longer text is cut.
constexpr int32_t FONT_FORMAT_BUFFER = 1024;

struct FontGlyph {
  int16_t atlasX, width, atlasY, height, yOffset;
};

// One text to measure or draw. reveal -1 shows everything; count is the byte position at which
// the text stops (-1: its end).
struct FontText {
  float x, y;
  float scale;
  uint32_t colour;
  int32_t flags;
  int32_t reveal;
  int32_t count;
  const char* text;
};

class BitmapFont : public QxCrtAllocated {
 public:
  BitmapFont(const char* path, float scale);
  ~BitmapFont();
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // The pen advance of one character as text measures it.
  float CharAdvance(int32_t character, int32_t flags, float scale) const;
  // The width of the text (scale, flags, count and text of the record).
  float MeasureText(const FontText& text) const;
  // Draws the text; the pen x after it.
  float DrawText(const FontText& text);
  // Alignment 0 left, 1 centre, 2 right within width.
  void DrawTextAligned(float x, float y, float width, float scale, int32_t alignment, uint32_t colour, int32_t flags,
                       int32_t reveal, int32_t count, const char* text);

  bool Loaded() const { return loaded; }
  CQxTexture* Texture() const { return texture; }
  const FontGlyph& Glyph(int32_t character) const { return glyphs[character - FONT_FIRST_CHAR]; }

  CQxTexture* texture = nullptr;
  int32_t atlasWidth = 0;
  int32_t atlasHeight = 0;
  int32_t extraSpacing = 0;
  FontGlyph glyphs[FONT_GLYPHS] = {};
  int32_t flag = 0;
  float fontScale = 1.0f;

 private:
  bool Load(const char* path);
  // Draws one character at the pen; its advance.
  float DrawGlyph(float x, float y, uint32_t colour, int32_t flags, int32_t reveal, int32_t character, float scale);

  bool loaded = false;
};

// Formats into one shared buffer and draws it; the pen x after it (x for a null font).
float DrawTextFormatted(BitmapFont* font, float x, float y, float scale, uint32_t colour, int32_t flags,
                        int32_t reveal, const char* format, ...) __attribute__((format(printf, 8, 9)));

// A font loaded from the file at the scale (empty when the file cannot be read); null only without
// memory.
BitmapFont* CreateBitmapFont(const char* path, float scale);
// Deletes the font and its texture; null is ignored.
void DestroyBitmapFont(BitmapFont* font);
// Draws a text in the debug font (the thin font) at the scale and colour; the width it took in
// pixels.
float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char* text);
