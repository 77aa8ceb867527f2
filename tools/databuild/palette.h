// The land's colour picture ("sprites/colours_DNA.png") from its text palette. The picture holds one
// group of four columns per colour scheme (scheme c: columns 4c to 4c + 3) and 74 rows, counted from
// the top: rows 0 to 63 the colours of layers 63 down to 0 (base, a fourth colour, beautified,
// blighted), rows 64 to 69 three further six-entry tables, row 70 three further colours, rows 71 to
// 73 the road colours. The palette text says, one a line ('#' starts a comment):
//   scheme C                             the scheme the following lines describe (0, 1, ...)
//   base|fourth|beautified|blighted L RRGGBB
//                                        a key colour of that ramp at layer L; layers between keys
//                                        blend, layers beyond the last key keep it
//   table 1|2|3 I RRGGBB                 entry I (0-5) of a further table
//   further 1|2|3 RRGGBB                 a further colour
//   road I RRGGBB                        road colour I (0-2)
// A ramp without keys is a fault, except "fourth", which follows "base".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace databuild {

constexpr int PALETTE_ROWS = 74;
constexpr int PALETTE_SCHEMES_MAX = 16;

struct Palette {
  int schemes;
  std::vector<uint32_t> texels;  // 0xRRGGBB, (4 x schemes) wide, PALETTE_ROWS high, row 0 first
};

// False, with "line N: ..." in error, when the text has a fault.
bool ParsePalette(const std::string& text, Palette& palette, std::string& error);
bool WritePalettePicture(const Palette& palette, const std::string& path);

}  // namespace databuild
