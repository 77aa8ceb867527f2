// ".font" files made in code for the font tests, the font fuzz corpus and the quad benchmark: a
// table of 93 glyph records, the atlas size and its coverage bytes, laid out as the reader expects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FontFileGlyph {
  int16_t atlasX, width, atlasY, height, yOffset;
};

struct FontFile {
  std::vector<FontFileGlyph> glyphs;  // 93 for a whole file; fewer make a short table
  int32_t atlasWidth = 0;
  int32_t atlasHeight = 0;
  std::string coverage;  // row after row
  long cutTo = -1;       // the file ends after this many bytes (-1: whole)

  std::string bytes() const {
    std::string out;
    auto put = [&out](uint32_t value, int size) {
      for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    for (const FontFileGlyph& g : glyphs)
      for (int16_t v : {g.atlasX, g.width, g.atlasY, g.height, g.yOffset}) put(static_cast<uint16_t>(v), 2);
    put(static_cast<uint32_t>(atlasWidth), 4);
    put(static_cast<uint32_t>(atlasHeight), 4);
    out += coverage;
    if (cutTo >= 0 && static_cast<size_t>(cutTo) < out.size()) out.resize(static_cast<size_t>(cutTo));
    return out;
  }
};

// Every glyph 10 x 20, side by side 11 pixels apart in a 1,024 x 32 atlas, standing on the baseline (y
// offset -20), except the ones the measuring rules lean on: '!' 4 wide, '0' 8 wide and '1' 4 wide.
inline FontFile SampleFontFile() {
  FontFile f;
  for (int c = 33; c <= 125; ++c) {
    const auto x = static_cast<int16_t>((c - 33) * 11);
    int16_t width = 10;
    if (c == '!') width = 4;
    if (c == '0') width = 8;
    if (c == '1') width = 4;
    f.glyphs.push_back({x, width, 4, 20, -20});
  }
  f.atlasWidth = 1024;
  f.atlasHeight = 32;
  f.coverage.assign(static_cast<size_t>(f.atlasWidth * f.atlasHeight), '\x80');
  return f;
}

}  // namespace testsupport
