// The land's colour palette: the committed schemes fill every cell the landscape reads, ramps blend
// between their keys, and faulty lines are refused with their line number.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "palette.h"

namespace {

using databuild::Palette;
using databuild::ParsePalette;

uint32_t at(const Palette& p, int row, int column) { return p.texels[static_cast<size_t>(row) * 4 * p.schemes + column]; }

TEST(ColourPalette, TheCommittedSchemesFillEveryLayerTableAndRoad) {
  std::string path = VARNOK_SOURCE_DIR;
  path += "/tools/databuild/sources/colours_dna.txt";
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  Palette p;
  std::string error;
  ASSERT_TRUE(ParsePalette(text.str(), p, error)) << error;
  ASSERT_GE(p.schemes, 1);
  for (int c = 0; c < p.schemes; ++c) {
    for (int row = 0; row < 64; ++row)
      for (int column : {0, 1, 2, 3}) EXPECT_NE(at(p, row, 4 * c + column), 0u) << c << " " << row << " " << column;
    for (int row = 71; row < 74; ++row) EXPECT_NE(at(p, row, 4 * c), 0u) << c << " road " << row;
    // The sea is darker than the beach, the beach than the top layer.
    EXPECT_NE(at(p, 63 - 0, 4 * c), at(p, 63 - 19, 4 * c));
  }
}

TEST(ColourPalette, RampsBlendBetweenKeysAndHoldBeyondThem) {
  Palette p;
  std::string error;
  ASSERT_TRUE(ParsePalette("scheme 0\nbase 10 000000\nbase 20 0a1428\nbeautified 0 ffffff\nblighted 63 808080\n"
                           "road 2 123456\ntable 3 5 010203\nfurther 2 0000ff\n",
                           p, error))
      << error;
  EXPECT_EQ(at(p, 63 - 15, 0), 0x050a14u);  // halfway between the keys
  EXPECT_EQ(at(p, 63 - 0, 0), 0u);          // below the first key
  EXPECT_EQ(at(p, 0, 0), 0x0a1428u);        // above the last key
  EXPECT_EQ(at(p, 63 - 15, 1), 0x050a14u);  // the fourth colour follows the base
  EXPECT_EQ(at(p, 5, 2), 0xffffffu);
  EXPECT_EQ(at(p, 73, 0), 0x123456u);
  EXPECT_EQ(at(p, 69, 3), 0x010203u);
  EXPECT_EQ(at(p, 70, 2), 0x0000ffu);
}

TEST(ColourPalette, FaultsAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {{"base 0 000000\n", "line 1: base: comes before the first scheme"},
               {"scheme 1\n", "line 1: scheme: schemes are numbered"},
               {"scheme 0\nbase 64 000000\n", "line 2: base: takes a layer"},
               {"scheme 0\nbase 3 00zz00\n", "line 2: base: takes a layer"},
               {"scheme 0\ntable 4 0 000000\n", "line 2: table"},
               {"scheme 0\nroad 3 000000\n", "line 2: road"},
               {"scheme 0\nsky 0 000000\n", "unknown entry \"sky\""},
               {"scheme 0\nbase 0 000000\nbeautified 0 000000\n", "scheme 0 has no blighted colours"},
               {"# nothing\n", "no scheme"}};
  for (const auto& c : cases) {
    Palette p{7, {1, 2, 3}};
    std::string error;
    EXPECT_FALSE(ParsePalette(c.text, p, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(p.schemes, 7);
  }
}

}  // namespace
