// Debug text over the frame: short strings queued during the frame and drawn with a built-in 8 x 8
// font at the end of every flush and at present, and the frame-rate text ("DisplayFramerate").
// A string may carry escapes after a backquote: "1" white, a second backquote prints one, "a"
// glyph cells with their background, "i" inverse (coloured cells, black glyphs), "x" and up to six
// hexadecimal digits a colour (0xBBGGRR, red in the low byte).
// Settings (group "GX", read by QxGxStart): "PrintStringNumChars", "PrintStringNumStrings".
#pragma once
#include <cstdint>

class CQxTexture;

// The wrap flag of a queued string: past the right edge it goes on one line lower.
constexpr uint32_t QX_GX_PRINT_WRAP = 0x1;
// Font metrics: an 8 x 8 cell, 6 pixels a character, 8 a line, tabs every 32 pixels.
constexpr int32_t QX_GX_GLYPH_SIZE = 8;
constexpr int32_t QX_GX_GLYPH_ADVANCE = 6;
constexpr int32_t QX_GX_TAB_WIDTH = 32;
// The surface pixel types whose colours the text knows (surface property 3).
constexpr int32_t QX_GX_PIXELS_4444 = 1057;
constexpr int32_t QX_GX_PIXELS_565 = 1058;
constexpr int32_t QX_GX_PIXELS_555 = 1059;
constexpr int32_t QX_GX_PIXELS_8888 = 1093;

// Frees the previous buffers and takes a text buffer of this many characters and this many string
// records; counts below 1 leave printing off.
void QxGxPrintStringInit(int32_t characters, int32_t strings);
// Queues a copy of the text at (x, y) when it and its terminator fit into the text buffer and a
// record is free; otherwise the string is dropped whole.
void QxGxPrintString(int32_t x, int32_t y, const char* text, uint32_t flags);
// Queues "FPS: n.nn" (the glyph cells drawn with their background) for the averaged frame time.
void QxGxPrintFrameRate(int32_t x, int32_t y);
// Draws and forgets every queued string; nothing while it already runs or nothing is queued.
void QxGxDrawPrintedStrings();
// The back end's frame-rate entry: the text queued and drawn at once.
void QxGxDrawFrameRateText(int32_t x, int32_t y);

// A colour (0xBBGGRR) in the surface's pixel format, 0 for a type the text does not know.
uint32_t QxGxTextColourForSurface(uint32_t colour, int32_t pixelType);
// The vertex colour (R, G, B, A bytes in memory order) of a glyph in a packed surface colour.
uint32_t QxGxTextVertexColour(uint32_t packed);
// The 128 x 64 font texture (made on first use; null before).
CQxTexture* QxGxFontTexture();

// The text module's state: one record, one reset (buffers freed, font texture deleted).
struct QxGxPrintRecord {
  int32_t x, y;
  const char* text;
  uint32_t flags;
};
struct QxGxTextState {
  char* text;  // the queued strings back to back, each with its terminator
  int32_t textSize, textUsed;
  QxGxPrintRecord* records;
  int32_t recordCapacity;
  CQxTexture* font;
  bool drawing;
};
QxGxTextState& QxGxText();
void QxGxTextReset();
