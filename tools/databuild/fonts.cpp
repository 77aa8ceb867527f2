/*
 * Renders a fixed run of characters from a font face into one coverage atlas and saves that atlas
 * through the engine's serialiser. RenderFont first rasterises and places the glyphs, then sizes
 * the atlas and copies the bitmaps in. It builds the result in a local atlas and moves it out at
 * the end, so a failure leaves the caller's atlas untouched.
 */
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "util/serial.h"

namespace databuild {

namespace {

constexpr int kPadding = 2;  // empty texels around each glyph so filtering never bleeds in a neighbour

// Gives the smallest power of two not below n: 300 becomes 512, 512 stays, and 1 or less gives 1.
int nextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Frees the FreeType handles on every return path. The face must go first, because
// FT_Done_FreeType also destroys the faces of its library.
struct Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Library() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

}  // namespace

bool RenderFont(const std::string& facePath, int pixelSize, FontAtlas& atlas, std::string& error) {
  Library ft;
  if (FT_Init_FreeType(&ft.library) != 0) {
    error = "FreeType did not start";
    return false;
  }
  if (FT_New_Face(ft.library, facePath.c_str(), 0, &ft.face) != 0) {
    error = "cannot read the font face " + facePath;
    return false;
  }
  if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    error = "the face " + facePath + " has no size " + std::to_string(pixelSize);
    return false;
  }
  // FreeType gives the ascender in 1/64 pixels, so 1216 becomes 19. A glyph whose top is 14 above
  // the baseline then gets y offset 5.
  const int ascent = static_cast<int>(ft.face->size->metrics.ascender >> 6);

  // Shelf packing in character order: a glyph goes right of the last one, or starts a new shelf.
  struct Rendered {
    int width, rows, top;
    std::vector<uint8_t> pixels;
  };
  // The bitmaps are kept because the atlas height is known only after the last glyph is placed,
  // and each FT_Load_Char overwrites the face's glyph slot.
  std::vector<Rendered> rendered(FONT_GLYPHS);
  FontAtlas made{};
  int penX = kPadding, penY = kPadding, shelf = 0;
  for (int i = 0; i < FONT_GLYPHS; ++i) {
    const FT_ULong code = static_cast<FT_ULong>(FONT_FIRST_CHAR + i);
    if (FT_Load_Char(ft.face, code, FT_LOAD_RENDER) != 0 || ft.face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      error = "the face " + facePath + " does not render character " + std::to_string(code);
      return false;
    }
    const FT_Bitmap& bitmap = ft.face->glyph->bitmap;
    Rendered& r = rendered[i];
    r.width = static_cast<int>(bitmap.width);
    r.rows = static_cast<int>(bitmap.rows);
    r.top = ft.face->glyph->bitmap_top;
    r.pixels.resize(static_cast<size_t>(r.width) * r.rows);
    // Rows are copied one at a time because FreeType's pitch can differ from the width.
    for (int y = 0; y < r.rows; ++y)
      std::memcpy(r.pixels.data() + static_cast<size_t>(y) * r.width, bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch,
                  static_cast<size_t>(r.width));
    if (penX + r.width + kPadding > FONT_ATLAS_WIDTH) {
      penX = kPadding;
      penY += shelf + kPadding;
      shelf = 0;
    }
    made.glyphs[i] = {static_cast<int16_t>(penX), static_cast<int16_t>(r.width), static_cast<int16_t>(penY),
                      static_cast<int16_t>(r.rows), static_cast<int16_t>(ascent - r.top)};
    penX += r.width + kPadding;
    shelf = std::max(shelf, r.rows);
  }
  made.width = FONT_ATLAS_WIDTH;
  made.height = nextPowerOfTwo(penY + shelf + kPadding);
  made.coverage.assign(static_cast<size_t>(made.width) * made.height, 0);
  for (int i = 0; i < FONT_GLYPHS; ++i) {
    const Rendered& r = rendered[i];
    for (int y = 0; y < r.rows; ++y)
      std::memcpy(made.coverage.data() + static_cast<size_t>(made.glyphs[i].y + y) * made.width + made.glyphs[i].x,
                  r.pixels.data() + static_cast<size_t>(y) * r.width, static_cast<size_t>(r.width));
  }
  atlas = std::move(made);
  return true;
}

bool WriteFont(const FontAtlas& atlas, const char* path) {
  FontAtlas copy = atlas;  // the serialiser moves through non-const pointers
  QxSerialFileOpen(path, 0);
  if (!QxSerial.handle) return false;
  uint32_t written = 0;
  for (FontGlyph& g : copy.glyphs) {
    int16_t fields[5] = {g.x, g.width, g.y, g.height, g.yOffset};
    written += QxSerialS16(fields, 5);
  }
  written += QxSerialS32(&copy.width, 1);
  written += QxSerialS32(&copy.height, 1);
  written += QxSerialU8(copy.coverage.data(), static_cast<int>(copy.coverage.size()));
  QxSerialClose();
  // 93 glyphs of five 16-bit fields make 930 bytes, and the two dimensions add 8; a smaller total
  // means a short write.
  return written == FONT_GLYPHS * 10 + 8 + copy.coverage.size();
}

}  // namespace databuild
