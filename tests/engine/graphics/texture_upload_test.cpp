// Texture uploads over the GL call recorder: power-of-two enlargement with its UV scales, the
// upload format of each image format, the red/blue swap, the mip-map offset, what happens to the
// texels afterwards, "NoTextureUpload", and a format GL cannot take.
#include "graphics_fixture.h"

namespace {

using gfxtest::g_texImages;
using gfxtest::Graphics;
using F = CQxBitmap::Format;

// 100 x 60 texels go up as 128 x 64, the next power of two on each side, so only part of the GL
// texture holds the image. The UV scales and shifts must follow the padded size, otherwise texture
// coordinates would reach into the padding.
TEST_F(Graphics, AnImageOfOddSizeIsEnlargedToPowersOfTwoWithItsShareInTheUvScales) {
  start();
  CQxTexture* t = texture(F::ABGR_8888, 100, 60);
  t->Upload();
  ASSERT_FALSE(g_texImages.empty());
  const gfxtest::TexImageCall& first = g_texImages[0];
  EXPECT_EQ(first.target, GLenum(GL_TEXTURE_2D));
  EXPECT_EQ(first.level, 0);
  EXPECT_EQ(first.width, 128);
  EXPECT_EQ(first.height, 64);
  EXPECT_EQ(first.format, GLenum(GL_RGBA));
  EXPECT_EQ(first.type, GLenum(GL_UNSIGNED_BYTE));
  // The scales are 4096 times the share of the padded side that the image fills: 4096 * 100 / 128
  // = 3200 and 4096 * 60 / 64 = 3840.
  EXPECT_EQ(t->uvScaleU, 3200.0f);
  EXPECT_EQ(t->uvScaleV, 3840.0f);
  // The shifts are 16 less the base-two logarithm of the padded side: 128 is 2 to the 7th and 64
  // is 2 to the 6th.
  EXPECT_EQ(t->uvShiftU, 16 - 7);
  EXPECT_EQ(t->uvShiftV, 16 - 6);
  // The image sits in the top-left corner of the padded texture.
  EXPECT_EQ(first.bytes[0], 0);
  // A padded row is 128 texels of 4 bytes, so row 1 starts at byte 512. Byte 400 in the next check
  // is the first one after the image's 100 texels of row 0.
  EXPECT_EQ(first.bytes[128 * 4], 16) << "row 1 starts at the padded pitch";
  EXPECT_EQ(first.bytes[100 * 4], 0) << "padding";
  // Then every mip level down to one texel, each half the size before.
  const std::vector<std::pair<int, int>> sizes = levelSizes();
  // A side that has reached 1 stays there while the other goes on halving, hence {2, 1} before {1,
  // 1}. That makes eight levels, numbered 0 to 7.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{
                       {128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}));
  EXPECT_EQ(g_texImages.back().level, 7);
  EXPECT_TRUE(t->texFlags & QX_TEXTURE_UPLOADED);
  EXPECT_TRUE(t->texFlags & QX_TEXTURE_GL_OBJECT);
  EXPECT_NE(t->glName, QX_TEXTURE_NO_NAME);
  EXPECT_EQ(gl().last("glPixelStorei"), testsupport::glArgs(GL_UNPACK_ALIGNMENT, 1));
  EXPECT_EQ(gl().last("glTexParameteri"),
            testsupport::glArgs(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
  delete t;
  EXPECT_EQ(gl().count("glDeleteTextures"), 1) << "the GL texture goes with the texture";
}

// One row of the format table. An uploadFormat of 0 asks for no particular format, and uploaded is
// the bitmap format expected in hwFormat afterwards. It also decides which GL call the test looks
// for, and glType stays 0 for paletted results because the compressed call takes no type.
struct FormatCase {
  const char* name;
  int32_t image;
  uint32_t extraFlags;
  uint8_t uploadFormat;
  GLenum glFormat, glType;
  int32_t uploaded;
};

class UploadFormats : public Graphics, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(UploadFormats, EachImageFormatReachesGLInAFormatItTakes) {
  const FormatCase& c = GetParam();
  start();
  CQxTexture* t = texture(c.image, 4, 4, [](int, int) { return uint8_t{0}; });
  // Each texel is index 0, and clearing the palette gives the expansion known colours to read.
  // Only formats and sizes are compared here, so the colours themselves do not matter.
  if (t->image.IsPalettised()) std::memset(t->image.m_palette, 0, CQxBitmap::GetPaletteSize(c.image));
  // Without mip-maps there is exactly one upload call, which both count checks below rely on.
  t->texFlags |= c.extraFlags | QX_TEXTURE_NO_MIPMAPS;
  t->uploadFormat = c.uploadFormat;
  t->Upload();
  // A result that still has a palette goes through glCompressedTexImage2D, any other through
  // glTexImage2D.
  if (CQxBitmap::GetPaletteEntries(c.uploaded)) {
    ASSERT_EQ(gl().count("glCompressedTexImage2D"), 1);
    const testsupport::GlArgs args = gl().last("glCompressedTexImage2D");
    EXPECT_EQ(args[2], c.glFormat);
    const double paletteBytes = CQxBitmap::GetPaletteSize(c.uploaded);
    // Argument 6 is the image size in bytes, palette and indices together. For PALETTE4_RGB_565
    // that is 16 entries of 2 bytes plus 16 texels of half a byte: 32 + 8 = 40.
    EXPECT_EQ(args[6], paletteBytes + 4 * 4 * CQxBitmap::GetTexelBitDepth(c.uploaded) / 8);
  } else {
    ASSERT_EQ(g_texImages.size(), 1u);
    EXPECT_EQ(g_texImages[0].format, c.glFormat);
    EXPECT_EQ(g_texImages[0].type, c.glType);
  }
  EXPECT_EQ(t->hwFormat, c.uploaded);
  delete t;
}

// For the byte formats the bitmap names list the channels in the reverse of GL's byte order:
// ABGR_8888 goes up as GL_RGBA, and BGR_888 as GL_RGB.
INSTANTIATE_TEST_SUITE_P(
    Textures, UploadFormats,
    ::testing::Values(
        FormatCase{"Rgb565", F::RGB_565, 0, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, F::RGB_565},
        // A texture with alpha cannot go up without an alpha channel.
        FormatCase{"Rgb565WithAlpha", F::RGB_565, QX_TEXTURE_HAS_ALPHA, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
                   F::RGBA_4444},
        FormatCase{"Bgr565", F::BGR_565, 0, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, F::RGB_565},
        FormatCase{"Abgr1555", F::ABGR_1555, 0, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, F::RGBA_5551},
        FormatCase{"Rgb888", F::RGB_888, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, F::BGR_888},
        FormatCase{"Argb8888", F::ARGB_8888, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, F::ABGR_8888},
        FormatCase{"Alpha8", F::A_8, 0, 0, GL_ALPHA, GL_UNSIGNED_BYTE, F::A_8},
        // Palettes expand to direct texels unless a format was asked for.
        FormatCase{"Palette8Expanded", F::PALETTE8_RGB_888, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, F::BGR_888},
        FormatCase{"Palette4Kept", F::PALETTE4_RGB_565, 0, F::PALETTE4_RGB_565, GL_PALETTE4_R5_G6_B5_OES, 0,
                   F::PALETTE4_RGB_565},
        FormatCase{"Palette8Mapped", F::PALETTE8_ABGR_1555, 0, F::PALETTE8_ABGR_1555, GL_PALETTE8_RGB5_A1_OES, 0,
                   F::PALETTE8_RGBA_5551}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Graphics, PaletteEntriesAreReversedAndFourBitIndicesSwappedForGL) {
  start();
  // Two four-bit indices share a byte, so each row of this 2 x 2 image is a single byte: 0x01,
  // then 0x23.
  CQxTexture* t = texture(F::PALETTE4_RGB_888, 2, 2, [](int, int y) { return static_cast<uint8_t>(y ? 0x23 : 0x01); });
  for (int i = 0; i < 16 * 3; ++i) t->image.m_palette[i] = static_cast<uint8_t>(i);
  t->uploadFormat = F::PALETTE4_RGB_888;
  t->Upload();
  const std::vector<uint8_t>& sent = gfxtest::g_compressed;
  // 16 palette entries of 3 bytes come first and the two index bytes follow, at offsets 48 and 49.
  ASSERT_EQ(sent.size(), 16u * 3 + 2);
  // The palette was filled with 0, 1, 2 and so on, so entry 0 (0, 1, 2) arrives as 2, 1, 0 and
  // entry 1 as 5, 4, 3.
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 6), (std::vector<uint8_t>{2, 1, 0, 5, 4, 3}));
  EXPECT_EQ(sent[48], 0x10) << "row 0: indices 1 and 0, halves swapped";
  EXPECT_EQ(sent[49], 0x32);
  // The test never sets this flag, so Upload itself must have added it.
  EXPECT_TRUE(t->texFlags & QX_TEXTURE_NO_MIPMAPS) << "paletted textures have no mip-maps";
  delete t;
}

TEST_F(Graphics, RedAndBlueAreSwappedForByteRgbaUploadsUnlessTheGpuTakesRgba) {
  for (const bool rgbaUpload : {false, true}) {
    start();
    // The capability has to be cleared after start() and before Upload(); the other round relies
    // on start() leaving it set.
    if (!rgbaUpload) QxGx().caps &= ~QX_GX_CAP_RGBA_UPLOAD;
    const uint8_t rgba[4] = {10, 20, 30, 40};
    CQxTexture* t = texture(F::ABGR_8888, 1, 1, [&](int b, int) { return rgba[b]; });
    // Modifiable keeps the texels in memory after the upload. Without it m_texels would be null by
    // the time the swap back is checked.
    t->texFlags |= QX_TEXTURE_MODIFIABLE | QX_TEXTURE_NO_MIPMAPS;
    t->Upload();
    ASSERT_EQ(g_texImages.size(), 1u);
    const std::vector<uint8_t> want = rgbaUpload ? std::vector<uint8_t>{10, 20, 30, 40} : std::vector<uint8_t>{30, 20, 10, 40};
    EXPECT_EQ(g_texImages[0].bytes, want) << rgbaUpload;
    EXPECT_EQ(std::vector<uint8_t>(t->image.m_texels, t->image.m_texels + 4), (std::vector<uint8_t>{10, 20, 30, 40}))
        << "the texture's own texels are swapped back";
    delete t;
    // The module is reset so that the second round can call start() again with the capability as
    // start() leaves it.
    QxGxRunReset();
  }
}

TEST_F(Graphics, AMipMapOffsetLeavesOutTheTopLevels) {
  settings()["GX/GLMipmapOffset"] = 1;
  start();
  CQxTexture* t = texture(F::ABGR_8888, 8, 8);
  t->Upload();
  // The image has levels 8, 4, 2 and 1, and an offset of 1 drops the 8 x 8 one. GL's numbering
  // must still begin at 0, or the texture would lack its base level.
  EXPECT_EQ(levelSizes(), (std::vector<std::pair<int, int>>{{4, 4}, {2, 2}, {1, 1}}));
  ASSERT_EQ(g_texImages.size(), 3u);
  EXPECT_EQ(g_texImages[0].level, 0) << "level 1 of the image is GL's level 0";
  EXPECT_EQ(g_texImages[2].level, 2);

  // Textures that must keep their top level, and those without mip-maps, ignore the offset.
  g_texImages.clear();
  CQxTexture* whole = texture(F::ABGR_8888, 8, 8);
  whole->texFlags |= QX_TEXTURE_FROM_LEVEL_0;
  whole->Upload();
  EXPECT_EQ(levelSizes().front(), (std::pair<int, int>{8, 8}));
  delete t;
  delete whole;
}

TEST_F(Graphics, AMaximumTextureSizeStartsTheUploadAtTheFirstLevelThatFits) {
  start();
  gl().setValues(GL_MAX_TEXTURE_SIZE, {16});
  // 64 x 16 and 32 x 8 are both too wide for a limit of 16, so 16 x 4 is the first level sent. The
  // height shrinks with the width although 16 would have fitted by itself.
  CQxTexture* t = texture(F::RGB_565, 64, 16);
  t->Upload();
  ASSERT_FALSE(g_texImages.empty());
  EXPECT_EQ(levelSizes().front(), (std::pair<int, int>{16, 4}));
  EXPECT_EQ(g_texImages.front().level, 0);
  delete t;
}

TEST_F(Graphics, TexelsAreFreedOnceGLHoldsThemUnlessTheTextureIsModifiable) {
  start();
  CQxTexture* kept = texture(F::ABGR_8888, 4, 4);
  kept->texFlags |= QX_TEXTURE_MODIFIABLE;
  CQxTexture* freed = texture(F::ABGR_8888, 4, 4);
  kept->Upload();
  freed->Upload();
  EXPECT_NE(kept->image.m_texels, nullptr);
  EXPECT_EQ(freed->image.m_texels, nullptr);
  EXPECT_EQ(freed->image.m_width, 4) << "the header stays";
  // Turning modifiable off afterwards frees them too.
  kept->SetModifiable(false);
  // SetModifiable(false) frees at once because the texture is already uploaded; no second Upload()
  // is needed.
  EXPECT_EQ(kept->image.m_texels, nullptr);
  delete kept;
  delete freed;
}

TEST_F(Graphics, WithoutGLATextureKeepsItsTexels) {
  // Started without a back end: nothing reaches GL, and the texels are the only copy.
  QxGxStart();
  QxGxStartGL();
  CQxTexture* t = texture(F::ABGR_8888, 4, 4);
  t->Upload();
  // The uploaded flag is set even though no GL texture was made, so by itself it does not prove
  // that GL holds the texels.
  EXPECT_TRUE(t->texFlags & QX_TEXTURE_UPLOADED);
  EXPECT_NE(t->image.m_texels, nullptr);
  EXPECT_EQ(gl().count("glGenTextures"), 0);
  delete t;
}

TEST_F(Graphics, NoTextureUploadGivesEachTextureOneTexelOfTheNextColour) {
  settings()["GX/NoTextureUpload"] = 1;
  start();
  std::vector<CQxTexture*> textures;
  for (int i = 0; i < 3; ++i) {
    textures.push_back(texture(F::ABGR_8888, 8, 8));
    textures.back()->Upload();
  }
  // Three images for three textures: the 8 x 8 textures allow mip-maps, yet each sends a single
  // level.
  ASSERT_EQ(g_texImages.size(), 3u);
  const std::vector<std::vector<uint8_t>> colours = {{0, 255, 0}, {255, 0, 0}, {255, 0, 255}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_texImages[i].width, 1);
    EXPECT_EQ(g_texImages[i].format, GLenum(GL_RGB));
    EXPECT_EQ(g_texImages[i].bytes, colours[i]) << i;
  }
  for (CQxTexture* t : textures) delete t;
}

TEST_F(Graphics, AFormatGLCannotTakeIsReportedAndNothingIsSent) {
  start();
  CQxTexture* t = texture(F::PALETTE4_ABGR_8888, 4, 4);
  // Asking for the palette format rules out the expansion to direct texels that an uploadFormat of
  // 0 would get.
  t->uploadFormat = F::PALETTE4_ABGR_8888;
  t->texFlags |= QX_TEXTURE_MODIFIABLE;
  t->Upload();
  EXPECT_EQ(reports("cannot be uploaded"), 1);
  // Both upload paths are checked, since a paletted image could go out through either call.
  EXPECT_TRUE(g_texImages.empty());
  EXPECT_EQ(gl().count("glCompressedTexImage2D"), 0);
  EXPECT_NE(t->image.m_texels, nullptr) << "nothing reached GL, so the texels stay";
  delete t;
}

TEST_F(Graphics, ChangedTexelsOfAnUploadedTextureGoStraightToLevelZero) {
  start();
  CQxTexture* t = texture(F::ABGR_8888, 4, 4);
  t->texFlags |= QX_TEXTURE_MODIFIABLE | QX_TEXTURE_NO_MIPMAPS;
  t->Upload();
  // The first upload is forgotten here, so the single image counted below can only come from
  // ChangeTexels.
  g_texImages.clear();
  std::vector<uint8_t> rgb(4 * 4 * 3, 7);
  t->ChangeTexels(rgb.data(), F::BGR_888);
  ASSERT_EQ(g_texImages.size(), 1u);
  EXPECT_EQ(g_texImages[0].width, 4);
  EXPECT_EQ(g_texImages[0].bytes[0], 7);
  // The source has three bytes per texel and no alpha, so byte 3 is the alpha filled in by the
  // conversion. Unconverted data would show a 7 there.
  EXPECT_EQ(g_texImages[0].bytes[3], 255) << "converted into the image's own format";
  delete t;
}

}  // namespace
