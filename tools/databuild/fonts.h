// The game's bitmap fonts: the 93 glyphs '!' to '}' rendered with FreeType into one coverage atlas
// and written as a ".font" file: the glyph table (atlas x, width, atlas y, height, y offset; signed
// 16-bit little-endian each), the atlas width and height (32-bit), then the coverage bytes row
// after row. A glyph's y offset is measured down from the top of the line (the font's ascent), so
// glyphs of one line share their baseline.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

constexpr int FONT_FIRST_CHAR = 33;
constexpr int FONT_GLYPHS = 93;
constexpr int FONT_ATLAS_WIDTH = 512;

struct FontGlyph {
  int16_t x, width, y, height, yOffset;
};

struct FontAtlas {
  FontGlyph glyphs[FONT_GLYPHS];
  int32_t width, height;
  std::vector<uint8_t> coverage;  // width x height, row 0 first
};

// False, with the reason in error, when the face cannot be read or a glyph does not render.
bool RenderFont(const std::string& facePath, int pixelSize, FontAtlas& atlas, std::string& error);
// Through the engine's serialiser; false when the file could not be written whole.
bool WriteFont(const FontAtlas& atlas, const char* path);

}  // namespace databuild
