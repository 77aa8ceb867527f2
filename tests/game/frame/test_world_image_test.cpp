// The test world reads images as the game does: through the engine's readers over the loader's
// file and decompression entries. A PNG whose pixels came back as zeros while the read reported
// success would let every later image test pass on nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "image/bitmap.h"
#include "support/test_world.h"

namespace {

// 2 x 1 RGBA: opaque red, then (0, 128, 255) at alpha 64.
const uint8_t kTwoPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x9f, 0xa1, 0xe1, 0xbf, 0x03, 0x00, 0x10, 0xba, 0x03,
    0xbe, 0x3a, 0x79, 0xbf, 0xbe, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class TestWorldImages : public testsupport::GameTest {};

TEST_F(TestWorldImages, APngReadThroughTheEngineGivesItsPixels) {
  {
    std::ofstream out(world().folder().file("two.png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(kTwoPixelPng), sizeof kTwoPixelPng);
  }
  CQxBitmap image;
  ASSERT_TRUE(image.LoadFromFile("two.png"));
  ASSERT_EQ(image.GetWidth(), 2);
  ASSERT_EQ(image.GetHeight(), 1);
  CQxBitmap argb;
  argb.SetFormat(CQxBitmap::ARGB_8888);
  image.ConvertTo(argb, false);
  const auto* texels = reinterpret_cast<const uint32_t*>(argb.GetTexels());
  ASSERT_NE(texels, nullptr);
  EXPECT_EQ(texels[0], 0xFFFF0000u);
  EXPECT_EQ(texels[1], 0x400080FFu);

  // A file cut inside its image data is refused, not read as black.
  {
    std::ofstream out(world().folder().file("cut.png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(kTwoPixelPng), 45);
  }
  CQxBitmap cut;
  EXPECT_FALSE(cut.LoadFromFile("cut.png"));
}

}  // namespace
