// The tools behind conversion: the colour octree's merging and look-ups, the neural quantiser's
// stepping and palette order, box reduction and bilinear resampling of 32-bit images.
#include <gtest/gtest.h>

#include <vector>

#include "image_fixture.h"

namespace {

using imagetest::entry;
using imagetest::Image;
using imagetest::make;
using imagetest::setTexel;

TEST_F(Image, OctreeMergesToItsMaximumAndAveragesTheMergedColours) {
  CQxColourOctree one(1, 6);
  one.AddColour(0, 0, 0);
  one.AddColour(255, 255, 255);
  EXPECT_EQ(one.GetLeafCount(), 1u);
  uint8_t palette[4];
  one.GetPalette(palette);
  EXPECT_EQ(std::vector<uint8_t>(palette, palette + 4), (std::vector<uint8_t>{127, 127, 127, 255}));

  CQxColourOctree six(16, 6);
  six.AddColour(0x40, 0x80, 0xC0);
  six.AddColour(0x43, 0x81, 0xC2);  // differs only in the lowest two bits
  six.AddColour(0x10, 0x20, 0x30);
  EXPECT_EQ(six.GetLeafCount(), 2u);
  uint8_t two[8];
  six.GetPalette(two);
  EXPECT_EQ(six.GetIndex(0x41, 0x80, 0xC1), six.GetIndex(0x40, 0x80, 0xC0));
  EXPECT_NE(six.GetIndex(0x10, 0x20, 0x30), six.GetIndex(0x40, 0x80, 0xC0));
  EXPECT_EQ(six.GetIndex(0xFF, 0x00, 0x00), 0);  // never added: its path leaves the tree
  uint8_t c1 = 0x40, c2 = 0x80, c3 = 0xC0;
  six.QuantiseColour(&c1, &c2, &c3);
  EXPECT_EQ(c1, 0x41);
  EXPECT_EQ(c2, 0x80);
  EXPECT_EQ(c3, 0xC1);
  // Read-out order of the bytes: first, third, second component.
  const int k = six.GetIndex(0x10, 0x20, 0x30);
  EXPECT_EQ(std::vector<uint8_t>(two + 4 * k, two + 4 * k + 3), (std::vector<uint8_t>{0x10, 0x30, 0x20}));
}

TEST_F(Image, OctreeOfNoColoursStopsReducingAtTheRoot) {
  CQxColourOctree none(0, 4);
  none.AddColour(1, 2, 3);
  none.AddColour(200, 100, 50);
  EXPECT_EQ(none.GetLeafCount(), 1u);
  none.SetMaxColours(5);
  none.AddColour(0, 0, 0);
  EXPECT_EQ(none.GetLeafCount(), 1u);  // the root is a leaf now: everything falls into it
}

TEST(NeuralQuantiser, StepAvoidsLengthsThatAreMultiplesOfIt) {
  EXPECT_EQ(QxNeuQuantStep(4 * 100), 4u * 499);
  EXPECT_EQ(QxNeuQuantStep(499 * 4), 4u * 491);
  EXPECT_EQ(QxNeuQuantStep(499 * 491), 4u * 487);
  EXPECT_EQ(QxNeuQuantStep(499 * 491 * 487), 4u * 503);
}

TEST(NeuralQuantiser, StartsFromAGreyRampWithRisingAlphaUntilLearning) {
  // Gamma 1 clears the lowest bit of each grey; alpha is 16 x i below 16 neurons, else 255.
  const uint8_t picture[4] = {};
  QxNeuQuantInit(picture, 4, 20, 1.0);
  uint8_t palette[20 * 4];
  QxNeuQuantWritePalette(palette);
  for (int i = 0; i < 20; ++i) {
    const int grey = (i * 256 / 20) & 0xFE;
    const int colour = grey * 256 / 255 > 255 ? 255 : grey * 256 / 255;
    const int alpha = i < 16 ? 16 * i * 256 / 255 : 255;
    EXPECT_EQ(std::vector<uint8_t>(palette + 4 * i, palette + 4 * i + 4),
              (std::vector<uint8_t>{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour),
                                    static_cast<uint8_t>(colour), static_cast<uint8_t>(alpha)}))
        << i;
  }
}

TEST_F(Image, NeuralPaletteTakesClearEntriesFirstThenTheRestInReverse) {
  CQxBitmap s;
  make(s, CQxBitmap::ARGB_8888, 32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      setTexel(s, x, y, (x + y) % 5 == 0 ? 0u : 0xFF000000u | (x * 8u << 16) | (y * 8u << 8) | 0x40u);
  CQxBitmap t;
  make(t, CQxBitmap::PALETTE8_ARGB_8888, 32, 32);
  s.QuantiseNeural(t);
  // The same run by hand gives the network; the target takes it reordered.
  uint8_t network[256 * 4];
  QxNeuQuantInit(s.m_texels, 32 * 32 * 4, 256, 1.0);
  QxNeuQuantLearn(1);
  QxNeuQuantWritePalette(network);
  std::vector<int> order;
  for (int i = 0; i < 256; ++i)
    if (network[4 * i + 3] == 0) order.push_back(i);
  for (int i = 255; i >= 0; --i)
    if (network[4 * i + 3] != 0) order.push_back(i);
  for (int k = 0; k < 256; ++k) {
    const uint8_t* e = network + 4 * order[k];
    EXPECT_EQ(entry(t, k), (uint32_t{e[3]} << 24) | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2]) << k;
  }
}

TEST_F(Image, BoxReductionCountsOnlyTexelsInsideTheSource) {
  std::vector<uint8_t> texels(5 * 3 * 4);
  for (int i = 0; i < 15; ++i) texels[i * 4] = static_cast<uint8_t>(i * 10);
  const QxImage32 source{5, 3, texels.data()};
  QxImage32 result{0, 0, nullptr};
  ASSERT_TRUE(QxImageBoxReduce(source, result, 2, 2));
  EXPECT_EQ(result.width, 3);
  EXPECT_EQ(result.height, 2);
  EXPECT_EQ(result.texels[0], (0 + 10 + 50 + 60) / 4);
  EXPECT_EQ(result.texels[2 * 4], (40 + 90) / 2);  // right column: 2 texels
  EXPECT_EQ(result.texels[5 * 4], 140);            // bottom right: 1 texel
  QxCrtThreadFree(result.texels);
}

TEST(Bilinear, InterpolatesEveryByteAndTruncates) {
  const uint8_t source[8] = {0, 10, 20, 0, 255, 30, 40, 255};
  uint8_t target[12] = {};
  const QxImage32 s{2, 1, const_cast<uint8_t*>(source)};
  QxImage32 t{3, 1, target};
  QxImageResampleBilinear(s, t);
  EXPECT_EQ(std::vector<uint8_t>(target, target + 12),
            (std::vector<uint8_t>{0, 10, 20, 0, 127, 20, 30, 127, 255, 30, 40, 255}));
  uint8_t single[4] = {};
  QxImage32 one{1, 1, single};
  QxImageResampleBilinear(s, one);
  EXPECT_EQ(single[1], 10);  // a one-texel target samples position 0
}

}  // namespace
