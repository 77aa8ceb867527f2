// Texture and buffer shadows over the call recorder: what an upload keeps, when a texture is read
// back at the suspend and how its pixels are converted, and what the resume uploads again.
#include <cstring>
#include <vector>

#include "gl_start_fixture.h"

namespace {

using gltest::GlStarted;

// glReadPixels answers a tile whose pixel (x, y) is (x, y, 10 * x + y, 200) offset by 40 per call.
std::vector<testsupport::GlArgs> g_reads;
// Red is 16 * column, green 16 * row and blue 10 * column + row, each cut to a byte, so column 2
// of row 1 reads (32, 16, 21, 200). The origin x, y is recorded but does not shift the values.
void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  g_reads.push_back(testsupport::glArgs(x, y, width, height, format, type));
  unsigned char* p = static_cast<unsigned char*>(pixels);
  for (GLsizei row = 0; row < height; ++row)
    for (GLsizei col = 0; col < width; ++col) {
      // Rows follow each other without padding at four bytes a pixel, whatever format and type ask
      // for, so the answer fits only RGBA with unsigned bytes, which is what the tests expect the
      // layer to request.
      unsigned char* px = p + (static_cast<size_t>(row) * width + col) * 4;
      px[0] = static_cast<unsigned char>(col * 16);
      px[1] = static_cast<unsigned char>(row * 16);
      px[2] = static_cast<unsigned char>(10 * col + row);
      px[3] = 200;
    }
}

class Shadows : public GlStarted {
 protected:
  // g_reads is global and would carry reads over from the test before. The replacement for
  // glReadPixels goes into the table before the table is bound here, ahead of any startLayer().
  void SetUp() override {
    GlStarted::SetUp();
    g_reads.clear();
    table_.set("glReadPixels", &readPixels);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }

  // The new texture stays bound to GL_TEXTURE_2D, so the uploads and parameters that follow in a
  // test belong to it.
  static GLuint boundTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
  }
  // The name must already have an entry, because the entry is dereferenced at once. The shadow
  // inside it can be null, as it is after a delete.
  static QxGLTextureShadow* textureShadow(GLuint name) {
    return static_cast<QxGLTextureShadow*>(QxGLNamesEntry(QX_GL_NAMES_TEXTURE, name)->shadow);
  }
  static QxGLBufferShadow* bufferShadow(GLuint name) {
    return static_cast<QxGLBufferShadow*>(QxGLNamesEntry(QX_GL_NAMES_VBO, name)->shadow);
  }
  // The pixels of the last glTexImage2D call of a level.
  static const unsigned char* uploadedAt(int level) {
    // Argument 1 of a recorded call is the level and argument 8 the pixel pointer, held as a
    // number. Only the address is recorded, so the memory behind it must still be alive when a
    // test reads it. A level that was not uploaded gives null.
    const auto all = gl().argsOf("glTexImage2D");
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if ((*it)[1] == level) return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>((*it)[8]));
    return nullptr;
  }
  static int uploadsAt(int level) {
    int n = 0;
    // The comparison adds 0 or 1. The target is not looked at, so a cube map face counts like a
    // 2-D image.
    for (const auto& args : gl().argsOf("glTexImage2D")) n += args[1] == level;
    return n;
  }
};

std::vector<unsigned char> pattern(size_t bytes) {
  std::vector<unsigned char> p(bytes);
  // The bytes run 3, 10, 17 and so on and repeat after 256. A 1200-byte row of the 300-pixel
  // textures is no multiple of 256, so neighbouring rows differ and a shifted or flipped row would
  // show.
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
  return p;
}

TEST_F(Shadows, AnUploadedTextureComesBackUnchangedWithoutAReadBack) {
  ASSERT_TRUE(startLayer());
  const GLuint name = boundTexture();
  const std::vector<unsigned char> pixels = pattern(300 * 200 * 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 300, 200, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Dropping the calls made so far leaves only what the resume sends, so the count of one upload
  // below cannot include the test's own.
  gl().clear();
  suspendAndResume();
  EXPECT_TRUE(g_reads.empty());
  ASSERT_EQ(uploadsAt(0), 1);
  const testsupport::GlArgs upload = gl().last("glTexImage2D");
  // The ninth argument is left out: it is the address of the pixels, which may differ from the
  // caller's. The pixels themselves are compared next.
  EXPECT_EQ(std::vector<double>(upload.begin(), upload.begin() + 8),
            testsupport::glArgs(GL_TEXTURE_2D, 0, GL_RGBA, 300, 200, 0, GL_RGBA, GL_UNSIGNED_BYTE));
  EXPECT_EQ(std::memcmp(uploadedAt(0), pixels.data(), pixels.size()), 0);
  bool minFilter = false;
  // The resume may set other parameters too, so the filter is searched for among all the calls
  // instead of being expected last.
  for (const auto& args : gl().argsOf("glTexParameteri"))
    minFilter = minFilter || args == testsupport::glArgs(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_TRUE(minFilter);
  EXPECT_EQ(gl().count("glGenerateMipmap"), 0);
  EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_TEXTURE, name), 0u);
}

TEST_F(Shadows, AMipmappedTextureIsReadBackInOneTileAndGetsItsMipmapsAgain) {
  // The surface has to be large enough for the whole tile: 300 x 200 rounds up to powers of two as
  // 512 x 256, which fits in 1024 x 768 and so takes a single read.
  testsupport::GlWorld::setSurface(1024, 768);
  ASSERT_TRUE(startLayer());
  const GLuint name = boundTexture();
  const std::vector<unsigned char> pixels = pattern(300 * 200 * 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 300, 200, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  EXPECT_TRUE(textureShadow(name)->mipmapsGenerated);
  // The round trip is split in two here: raise(0) does the read-back and raise(1) uploads again,
  // so each half can be checked alone.
  raise(0);
  ASSERT_EQ(g_reads.size(), 1u);
  EXPECT_EQ(g_reads[0], testsupport::glArgs(0, 0, 512, 256, GL_RGBA, GL_UNSIGNED_BYTE));
  gl().clear();
  raise(1);
  EXPECT_EQ(gl().count("glGenerateMipmap"), 1);
  // The read pixels, rows flipped: image row 0 is the tile's row 255.
  const unsigned char* restored = uploadedAt(0);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored[0], 0);
  // 255 * 16 is 4080, which wraps to 240 in a byte. Row 199, the last one of the image's height,
  // would give 112, so the check tells a flip over the tile from a flip over the image.
  EXPECT_EQ(restored[1], static_cast<unsigned char>(255 * 16));
  EXPECT_EQ(restored[3], 200);
}

TEST_F(Shadows, AFailedMipmapGenerationReadsNothingBackAndLeavesTheErrorForTheCaller) {
  ASSERT_TRUE(startLayer());
  boundTexture();
  const std::vector<unsigned char> pixels = pattern(4 * 4 * 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // The queued errors are handed out in order. The clean one answers the check ahead of the
  // generation and the second one is the failure found after it, so swapping them would blame the
  // error on an earlier call.
  gl().pushError(GL_NO_ERROR);  // before the call
  gl().pushError(GL_INVALID_OPERATION);
  glGenerateMipmap(GL_TEXTURE_2D);
  raise(0);
  // A texture whose mipmaps failed still has its uploaded pixels as the valid copy, so there is
  // nothing to fetch.
  EXPECT_TRUE(g_reads.empty());
  // The layer has already taken the error from GL to learn of the failure, so it has to hand it on
  // for the caller's own glGetError to see it.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

struct ConversionCase {
  const char* name;
  GLenum format, type;
  uint32_t pixelBytes;
};
class Conversions : public Shadows, public ::testing::WithParamInterface<ConversionCase> {};

// What a read pixel (r, g, b, a) becomes in each stored format.
std::vector<unsigned char> converted(const ConversionCase& c, unsigned r, unsigned g, unsigned b, unsigned a) {
  uint16_t v = 0;
  if (c.format == GL_RGBA && c.type == GL_UNSIGNED_BYTE) return {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
  if (c.format == GL_RGB && c.type == GL_UNSIGNED_BYTE) return {uint8_t(r), uint8_t(g), uint8_t(b)};
  if (c.type == GL_UNSIGNED_SHORT_4_4_4_4) v = uint16_t((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
  if (c.type == GL_UNSIGNED_SHORT_5_6_5) v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  // The 16-bit formats keep the top bits of each channel and are stored low byte first. Pixel (32,
  // 16, 21, 200) becomes 0x211C in 4444, stored as 1C 21, and 0x2082 in 565, stored as 82 20.
  return {uint8_t(v & 0xFF), uint8_t(v >> 8)};
}

TEST_P(Conversions, ARenderedTextureIsReadBackIntoItsOwnFormatRowsFlipped) {
  const ConversionCase& c = GetParam();
  ASSERT_TRUE(startLayer());
  const GLuint texture = boundTexture();
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.format), 3, 2, 0, c.format, c.type, nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Once the texture is a colour attachment, drawing can change it without any upload, so a copy
  // kept from the caller could no longer be relied on and the pixels have to come from GL.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  EXPECT_EQ(textureShadow(texture)->levels[0].data, nullptr) << "dropped: to be read back";
  raise(0);
  // A 3 x 2 texture on a 480 x 320 surface: one 4 x 2 tile.
  ASSERT_EQ(g_reads.size(), 1u);
  EXPECT_EQ(g_reads[0], testsupport::glArgs(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE));
  const QxGLImage& image = textureShadow(texture)->levels[0];
  ASSERT_NE(image.data, nullptr);
  // The size has neither row padding nor the tile's fourth column: 24 bytes for Rgba8888, 18 for
  // Rgb888 and 12 for the two 16-bit formats.
  ASSERT_EQ(image.size, 3 * 2 * c.pixelBytes);
  const unsigned char* stored = static_cast<const unsigned char*>(image.data);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) {
      // Image row 0 comes from tile row 1 and row 1 from tile row 0. Pixel (2, 0) is therefore
      // expected to be (32, 16, 21, 200) before its conversion.
      const int tileRow = 1 - row;
      const std::vector<unsigned char> want = converted(c, col * 16, tileRow * 16, 10 * col + tileRow, 200);
      EXPECT_EQ(std::vector<unsigned char>(stored + (row * 3 + col) * c.pixelBytes,
                                           stored + (row * 3 + col + 1) * c.pixelBytes),
                want)
          << "pixel " << col << ", " << row;
    }
}
INSTANTIATE_TEST_SUITE_P(Formats, Conversions,
                         ::testing::Values(ConversionCase{"Rgba8888", GL_RGBA, GL_UNSIGNED_BYTE, 4},
                                           ConversionCase{"Rgba4444", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
                                           ConversionCase{"Rgb888", GL_RGB, GL_UNSIGNED_BYTE, 3},
                                           ConversionCase{"Rgb565", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shadows, BadLevelsAndATinySurfaceAreKeptOutOfTheShadow) {
  // The size is set before the layer starts, so the layer never sees a larger surface in this
  // test.
  testsupport::GlWorld::setSurface(1, 1);
  ASSERT_TRUE(startLayer());
  const GLuint texture = boundTexture();
  const std::vector<unsigned char> pixels = pattern(64);
  // Level 20 lies past the levels the shadow keeps and level -1 before them. Neither may index the
  // level table, which is not even allocated for them.
  glTexImage2D(GL_TEXTURE_2D, 20, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(uploadsAt(20), 1) << "GL still gets it";
  EXPECT_EQ(textureShadow(texture)->levels, nullptr) << "nothing kept";
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Generated mipmaps would normally cause a read-back, as in the mipmap test above. Here the
  // surface has no room for one, and the uploaded pixels must not be thrown away for it.
  glGenerateMipmap(GL_TEXTURE_2D);
  raise(0);
  EXPECT_TRUE(g_reads.empty()) << "a 1 x 1 surface holds no tile";
  gl().clear();
  raise(1);
  EXPECT_EQ(uploadsAt(20), 0);
  EXPECT_EQ(uploadsAt(0), 1);
  EXPECT_EQ(std::memcmp(uploadedAt(0), pixels.data(), 64), 0) << "the upload survives the skipped read-back";
}

TEST_F(Shadows, RowsAreKeptPackedWhateverTheCallersAlignment) {
  ASSERT_TRUE(startLayer());
  const GLuint texture = boundTexture();
  // 5 RGB pixels a row: 15 bytes, 16 with the default alignment of 4.
  std::vector<unsigned char> rows(16 * 3, 0xEE);
  // The sixteenth byte of each row stays 0xEE. The others count from 0 to 44 across the rows, so a
  // padding byte copied by mistake would break the sequence.
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 15; ++i) rows[row * 16 + i] = static_cast<unsigned char>(row * 15 + i);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 5, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  const QxGLImage& image = textureShadow(texture)->levels[0];
  ASSERT_EQ(image.size, 45u);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(static_cast<const unsigned char*>(image.data)[i], i);
  gl().clear();
  suspendAndResume();
  // The unpack alignment in force when the image goes up again.
  testsupport::GlArgs alignment;
  // The search stops at the first image upload, so it keeps the last alignment set before it and
  // ignores one restored afterwards.
  for (const testsupport::GlCall& call : gl().calls()) {
    if (call.name() == "glPixelStorei" && call.args[0] == GL_UNPACK_ALIGNMENT) alignment = call.args;
    if (call.name() == "glTexImage2D") break;
  }
  EXPECT_EQ(alignment, testsupport::glArgs(GL_UNPACK_ALIGNMENT, 1)) << "packed rows go up packed";
}

TEST_F(Shadows, ASubImageUpdatesTheKeptImageClippedToIt) {
  ASSERT_TRUE(startLayer());
  const GLuint texture = boundTexture();
  const std::vector<unsigned char> zero(4 * 4 * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  const std::vector<unsigned char> sub(4 * 4 * 4, 0x55);
  // Placed at (2, 3), the 4 x 4 block overlaps the image only in columns 2 and 3 of row 3. The
  // second block starts at (9, 9), wholly outside, and must write nothing to the kept image.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 9, 9, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  const unsigned char* image = static_cast<const unsigned char*>(textureShadow(texture)->levels[0].data);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(image[(y * 4 + x) * 4], (x >= 2 && y >= 3) ? 0x55 : 0) << x << ", " << y;
  EXPECT_EQ(gl().count("glTexSubImage2D"), 2) << "GL gets both";
}

TEST_F(Shadows, CompressedAndCubeMapImagesComeBackThroughTheirOwnCalls) {
  ASSERT_TRUE(startLayer());
  const GLuint texture = boundTexture();
  const std::vector<unsigned char> blocks = pattern(32);
  // ETC1 stores each 4 x 4 block in 8 bytes, so 8 x 8 pixels take four blocks, the 32 bytes passed
  // here.
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, 32, blocks.data());
  GLuint cube = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  const std::vector<unsigned char> face = pattern(2 * 2 * 4);
  glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
  EXPECT_TRUE(textureShadow(cube)->cubeMap);
  EXPECT_TRUE(textureShadow(texture)->compressed);
  gl().clear();
  suspendAndResume();
  ASSERT_EQ(gl().count("glCompressedTexImage2D"), 1);
  const auto compressed = gl().last("glCompressedTexImage2D");
  EXPECT_EQ(std::vector<double>(compressed.begin(), compressed.begin() + 7),
            testsupport::glArgs(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, 32));
  // The cube map's one face is the only plain upload. A count of two would mean that the
  // compressed texture also went through glTexImage2D or that faces never given were made up.
  ASSERT_EQ(uploadsAt(0), 1);
  EXPECT_EQ(gl().last("glTexImage2D")[0], GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
}

TEST_F(Shadows, BufferDataTwiceKeepsOneCopyOfTheSecondSize) {
  ASSERT_TRUE(startLayer());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  std::vector<unsigned char> first = pattern(64), second(24, 0x42);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, 64, first.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, 24, second.data(), GL_DYNAMIC_DRAW);
  const QxGLBufferShadow* shadow = bufferShadow(buffer);
  EXPECT_EQ(shadow->size, 24u);
  EXPECT_TRUE(shadow->ownsData);
  EXPECT_NE(shadow->data, second.data()) << "a copy";
  // Clearing the caller's vector after the call shows that the resume reads the layer's own copy:
  // the restored bytes must still be 0x42.
  second.assign(24, 0);
  gl().clear();
  suspendAndResume();
  const auto data = gl().argsOf("glBufferData");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0][0], GL_ARRAY_BUFFER) << "rebuilt through the array buffer binding";
  EXPECT_EQ(data[0][1], 24);
  EXPECT_EQ(data[0][3], GL_DYNAMIC_DRAW);
  const unsigned char* restored = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(data[0][2]));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(restored[i], 0x42);
  EXPECT_NE(QxGLNamesMap(QX_GL_NAMES_VBO, buffer), 0u);
}

TEST_F(Shadows, WithCachedPointersTheCallersLaterDataComesBack) {
  // With this option the shadow holds the caller's pointer and no copy, so the caller's memory has
  // to stay valid until the resume. The option is set before the layer starts.
  settings()["gl/CacheVBOPointers"] = 1;
  ASSERT_TRUE(startLayer());
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  std::vector<float> vertices = {1, 2, 3, 4};
  glBufferData(GL_ARRAY_BUFFER, 16, vertices.data(), GL_STATIC_DRAW);
  // GL received 3 in this place. The resume uploads from the same address and so sends 99.
  vertices[2] = 99;
  gl().clear();
  suspendAndResume();
  const auto data = gl().argsOf("glBufferData");
  ASSERT_EQ(data.size(), 1u);
  const float* restored = reinterpret_cast<const float*>(static_cast<uintptr_t>(data[0][2]));
  EXPECT_EQ(restored, vertices.data());
  EXPECT_EQ(restored[2], 99);
}

TEST_F(Shadows, DeletingAShadowedObjectFreesWhatItKept) {
  ASSERT_TRUE(startLayer());
  // The count is taken after the start, so frees made while starting are not credited to the
  // delete.
  const int freesBefore = harness::g_frees;
  const GLuint texture = boundTexture();
  const std::vector<unsigned char> pixels = pattern(16);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glDeleteTextures(1, &texture);
  // The entry itself outlives the delete and can still be looked up. Only its shadow is gone.
  EXPECT_EQ(QxGLNamesEntry(QX_GL_NAMES_TEXTURE, texture)->shadow, nullptr);
  EXPECT_GE(harness::g_frees - freesBefore, 3) << "the image, the level table and the shadow";
}

}  // namespace
