// Compressed textures on real GL (Mesa under a display): a single-colour block of each format the
// driver lists is uploaded through its handler, drawn on the screen and read back.
#include <cstring>

#include "engine/gx/real_gl_gx.h"
#include "graphics/texture.h"
#include "gx/gx_compression.h"

namespace {

struct ColourCase {
  const char* name;
  uint16_t subFormat;
  uint32_t glFormat;
  const char* extension;
  uint8_t block[8];  // one 4 x 4 block of a single colour
  testsupport::Rgba colour;
};

class RealGlCompression : public gxtest::RealGlGx<::testing::TestWithParam<ColourCase>> {};

TEST_P(RealGlCompression, ASingleColourBlockSamplesItsColour) {
  const ColourCase& c = GetParam();
  const char* listed = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!listed || !std::strstr(listed, c.extension)) GTEST_SKIP() << "the driver does not list " << c.extension;

  uint8_t data[72 + 8] = {};
  data[0] = static_cast<uint8_t>(c.subFormat);
  data[2] = 2;  // a 72-byte header
  std::memcpy(data + 8, &c.glFormat, 4);
  data[12] = 1;                 // one level
  data[16] = data[20] = 4;      // of 4 x 4
  data[24] = 8;                 // of 8 bytes
  std::memcpy(data + 72, c.block, 8);
  void* owned = QxCrtThreadMalloc(sizeof data);
  std::memcpy(owned, data, sizeof data);
  CQxTexture* t = new CQxTexture();
  t->image.WrapCompressed(owned);
  t->image.m_dataSize = sizeof data;
  t->texFlags |= QX_TEXTURE_NO_MIPMAPS;
  t->Upload();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(t->IsUploaded());

  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  QxGLBlitCreate();
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t->glName);
  QxGLBlit(0, 0, 8, 8, 0, 0, 1, 1, 255, 255, 255, 255);
  EXPECT_TRUE(real_.pixelIs(3, 3, c.colour));
  delete t;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RealGlCompression,
    ::testing::Values(
        // Colour 0 pure red in 5:6:5, every texel index 0.
        ColourCase{"Dxt1", CQxBitmap::DXT1, 0x83F0, "GL_EXT_texture_compression_dxt1", {0x00, 0xF8, 0, 0, 0, 0, 0, 0},
                   {255, 0, 0, 255}},
        // Individual mode, base colours (15, 0, 0) widened to (255, 0, 0), table 0: index 0 adds 2.
        ColourCase{"Etc1", CQxBitmap::ETC, 0x8D64, "GL_OES_compressed_ETC1_RGB8_texture",
                   {0xFF, 0x00, 0x00, 0x00, 0, 0, 0, 0}, {255, 2, 2, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
