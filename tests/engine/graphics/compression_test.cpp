// Compressed textures and cube maps against the GL recorder: the handler of a sub-format uploads
// the levels when the GPU lists its extension and the translucent checker otherwise; the mip-map
// offset drops the top levels; a header that claims more than its data holds is refused with a
// log line and reaches GL with nothing. A cube-map text file finds faces named beside it and
// makes one texture of six stacked faces.
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_egl.h"
#include "graphics_fixture.h"
#include "gx/gx_compression.h"
#include "util/textparser.h"

namespace {

using gfxtest::g_compressed;
using gfxtest::g_texImages;
using gfxtest::Graphics;

constexpr GLenum kDxt1 = 0x83F0;  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT

// A compressed image: the header (64 bytes for version 1, else 72) and levels of the given sizes,
// each level filled with its index.
std::vector<uint8_t> block(uint16_t subFormat, uint16_t version, uint32_t width, uint32_t height,
                           std::vector<uint32_t> sizes, uint32_t claimedLevels = ~0u) {
  const uint32_t header = version == 1 ? 64 : 72;
  std::vector<uint8_t> b(header, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, subFormat, 2);
  put(2, version, 2);
  put(8, kDxt1, 4);
  put(12, claimedLevels == ~0u ? static_cast<uint32_t>(sizes.size()) : claimedLevels, 4);
  put(16, width, 4);
  put(20, height, 4);
  for (size_t i = 0; i < sizes.size() && 24 + 4 * i < header; ++i) put(24 + 4 * i, sizes[i], 4);
  for (size_t i = 0; i < sizes.size(); ++i) b.insert(b.end(), sizes[i], static_cast<uint8_t>(i));
  put(4, static_cast<uint32_t>(b.size()), 4);
  return b;
}

class Compression : public Graphics {
 protected:
  void TearDown() override {
    QxGLEglReset();
    Graphics::TearDown();
  }
  // The GPU lists exactly these extensions.
  static void gpuLists(const std::vector<const char*>& names) {
    std::memset(QxGLEgl().extensions, 0, sizeof QxGLEgl().extensions);
    for (const char* name : names)
      for (int i = 0; i < QX_GL_EXTENSION_COUNT; ++i)
        if (std::strcmp(kQxGLExtensionNames[i], name) == 0) QxGLEgl().extensions[i] = 1;
  }
  // A texture holding a compressed image (a copy of the bytes).
  static CQxTexture* compressed(const std::vector<uint8_t>& bytes, uint32_t extraFlags = 0) {
    void* data = QxCrtThreadMalloc(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    CQxTexture* t = new CQxTexture();
    t->image.WrapCompressed(data);
    t->image.m_dataSize = static_cast<uint32_t>(bytes.size());
    t->texFlags |= extraFlags;
    return t;
  }
  bool gotPlaceholder() const {
    return g_texImages.size() == 2 && g_texImages[0].width == 2 && g_texImages[0].height == 2 &&
           g_texImages[1].level == 1 && g_texImages[0].bytes ==
               std::vector<uint8_t>{255, 255, 255, 128, 0, 0, 0, 128, 0, 0, 0, 128, 255, 255, 255, 128};
  }
};

struct SupportCase {
  const char* name;
  uint16_t subFormat;
  std::vector<const char*> extensions;
  bool uploads;  // else the placeholder
};

class CompressionSupport : public Compression, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(CompressionSupport, AFormatUploadsWhenTheGpuListsItsExtensionElseShowsTheChecker) {
  const SupportCase& c = GetParam();
  start();
  gpuLists(c.extensions);
  CQxTexture* t = compressed(block(c.subFormat, 2, 4, 4, {8}), QX_TEXTURE_NO_MIPMAPS);
  t->Upload();
  EXPECT_TRUE(t->IsUploaded());
  if (c.uploads) {
    EXPECT_EQ(gl().count("glCompressedTexImage2D"), 1);
    EXPECT_TRUE(g_texImages.empty());
    testsupport::GlArgs args = gl().last("glCompressedTexImage2D");
    args.pop_back();  // the data pointer
    EXPECT_EQ(args, testsupport::glArgs(GL_TEXTURE_2D, 0, kDxt1, 4, 4, 0, 8));
    EXPECT_EQ(g_compressed, std::vector<uint8_t>(8, 0));
  } else {
    EXPECT_EQ(gl().count("glCompressedTexImage2D"), 0);
    EXPECT_TRUE(gotPlaceholder());
  }
  delete t;
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, CompressionSupport,
    ::testing::Values(SupportCase{"Dxt1OnDxt1Only", CQxBitmap::DXT1, {"GL_EXT_texture_compression_dxt1"}, true},
                      SupportCase{"Dxt5OnDxt1Only", CQxBitmap::DXT5, {"GL_EXT_texture_compression_dxt1"}, false},
                      SupportCase{"Dxt5OnS3tc", CQxBitmap::DXT5, {"GL_EXT_texture_compression_s3tc"}, true},
                      SupportCase{"Dxt3OnAngle", CQxBitmap::DXT3, {"GL_ANGLE_texture_compression_dxt3"}, true},
                      SupportCase{"EtcOnEtc1", CQxBitmap::ETC, {"GL_OES_compressed_ETC1_RGB8_texture"}, true},
                      SupportCase{"EtcWithout", CQxBitmap::ETC, {"GL_EXT_texture_compression_s3tc"}, false},
                      SupportCase{"PvrtcOnPvrtc", CQxBitmap::PVRTC_4, {"GL_IMG_texture_compression_pvrtc"}, true},
                      SupportCase{"AtitcWithout", CQxBitmap::ATITC, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives the test's compressed-level arguments as (level, width, height, size).
std::vector<std::vector<double>> levelsSent(testsupport::GlRecorder& gl) {
  std::vector<std::vector<double>> out;
  for (const testsupport::GlArgs& a : gl.argsOf("glCompressedTexImage2D")) out.push_back({a[1], a[3], a[4], a[6]});
  return out;
}

TEST_F(Compression, TheMipmapOffsetDropsTheTopLevels) {
  settings()["GX/GLMipmapOffset"] = 1;
  start();
  gpuLists({"GL_EXT_texture_compression_s3tc"});
  CQxTexture* t = compressed(block(CQxBitmap::DXT1, 2, 16, 16, {128, 32, 8, 8, 8}));
  t->Upload();
  EXPECT_EQ(levelsSent(gl()), (std::vector<std::vector<double>>{{0, 8, 8, 32}, {1, 4, 4, 8}, {2, 2, 2, 8}, {3, 1, 1, 8}}));
  EXPECT_EQ(g_compressed, std::vector<uint8_t>(8, 4)) << "the last level sent is level 4's data";
  EXPECT_EQ(gl().last("glTexParameteri"), testsupport::glArgs(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR))
      << "a header version marks mip-maps: the filters follow";
  delete t;

  // Without mip-maps (or asked to start at level 0) every level goes.
  gl().clear();
  t = compressed(block(CQxBitmap::DXT1, 2, 16, 16, {128, 32, 8, 8, 8}), QX_TEXTURE_FROM_LEVEL_0);
  t->Upload();
  EXPECT_EQ(gl().count("glCompressedTexImage2D"), 5);
  EXPECT_EQ(gl().argsOf("glCompressedTexImage2D")[0][3], 16);
  delete t;
}

struct BadHeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* report;
};

class CompressedHeaders : public Compression, public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(CompressedHeaders, AHeaderThatClaimsMoreThanItsDataIsRefusedWithALogLine) {
  const BadHeaderCase& c = GetParam();
  start();
  gpuLists({"GL_EXT_texture_compression_s3tc"});
  CQxTexture* t = compressed(c.bytes);
  t->SetName("bad");
  t->Upload();
  EXPECT_EQ(gl().count("glCompressedTexImage2D"), 0);
  EXPECT_TRUE(g_texImages.empty());
  EXPECT_EQ(reports(c.report), 1);
  EXPECT_EQ(reports("Compressed texture"), 1) << "one line";
  delete t;

  // The next texture still uploads.
  CQxTexture* good = compressed(block(CQxBitmap::DXT1, 2, 4, 4, {8}), QX_TEXTURE_NO_MIPMAPS);
  good->Upload();
  EXPECT_EQ(gl().count("glCompressedTexImage2D"), 1);
  delete good;
}

std::vector<uint8_t> truncated(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}
// The header's size of a level set to a value its data does not hold.
std::vector<uint8_t> claiming(std::vector<uint8_t> b, int level, uint32_t size) {
  for (int i = 0; i < 4; ++i) b[24 + 4 * level + i] = static_cast<uint8_t>(size >> (8 * i));
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, CompressedHeaders,
    ::testing::Values(
        BadHeaderCase{"ThirtyLevels", block(CQxBitmap::DXT1, 2, 4, 4, {8}, 30), "more levels than the header"},
        BadHeaderCase{"ElevenLevelsInAShortHeader", block(CQxBitmap::DXT1, 1, 4, 4, {8}, 11),
                      "more levels than the header"},
        BadHeaderCase{"SizesPastTheData", truncated(block(CQxBitmap::DXT1, 2, 8, 8, {32, 8}), 72 + 39),
                      "level sizes run past the data"},
        BadHeaderCase{"SizesThatWrapAround", claiming(block(CQxBitmap::DXT1, 2, 4, 4, {8, 16}), 0, 0xFFFFFFF8u),
                      "level sizes run past"},
        BadHeaderCase{"ShorterThanAHeader", std::vector<uint8_t>(40, 0), "shorter than its header"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Compression, ACompressedCubeMapSendsSixFaceBlocks) {
  start();
  gpuLists({"GL_EXT_texture_compression_s3tc"});
  std::vector<uint8_t> faces;
  for (int f = 0; f < 6; ++f) {
    std::vector<uint8_t> face = block(CQxBitmap::DXT1, 0, 4, 4, {8});
    faces.insert(faces.end(), face.begin(), face.end());
  }
  CQxTexture* t = compressed(faces, QX_TEXTURE_CUBE_MAP | QX_TEXTURE_NO_MIPMAPS);
  t->Upload();
  const std::vector<testsupport::GlArgs> sent = gl().argsOf("glCompressedTexImage2D");
  ASSERT_EQ(sent.size(), 6u);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(sent[f][0], GL_TEXTURE_CUBE_MAP_POSITIVE_X + f);
  delete t;
}

// ---- cube maps from text files ----

class CubeMaps : public Graphics {
 protected:
  // A face image of 4 x 2 texels whose every byte is the face's number.
  void writeFace(const char* path, uint8_t value, int width = 4) {
    CQxBitmap face;
    face.SetFormat(CQxBitmap::ABGR_8888);
    face.SetWidth(static_cast<uint16_t>(width));
    face.SetHeight(2);
    face.SetBuffers(nullptr, 0, nullptr);
    std::memset(face.m_texels, value, face.GetDataSize());
    for (int i = 3; i < static_cast<int>(face.GetDataSize()); i += 4) face.m_texels[i] = 255;
    ASSERT_TRUE(face.SaveTga(path));
  }
  // Parses a cube-map text as the text-resource reader does: attribute names, then the end.
  void parse(const char* fileName, const char* text) {
    CQxTextParser parser;
    parser.SetFileName(fileName);
    parser.PushMemory(text);
    auto* cube = static_cast<CQxGxCubeMap*>(QxFactoryMake(QxStringHash("CQxGxCubeMap")));
    ASSERT_NE(cube, nullptr) << "the class joins the factory at the module's start";
    char attribute[64];
    for (;;) {
      parser.ReadString(attribute, sizeof attribute);
      if (!attribute[0]) break;
      EXPECT_TRUE(cube->ParseAttribute(&parser, attribute)) << attribute;
    }
    cube->ParseEnd(&parser);  // the cube map is gone afterwards
  }
  void SetUp() override {
    Graphics::SetUp();
    zyrFileMakeDirectory("ram://skies");
  }
  CQxResGroup* group() {
    CQxResGroup* g = new CQxResGroup();
    g->SetName("sky group");
    QxResManager()->AddGroup(g);
    QxResManager()->m_current = g;
    return g;
  }
};

TEST_F(CubeMaps, FacesNamedByBareFileNamesAreFoundBesideTheTextFile) {
  start();
  const char* names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
  for (int f = 0; f < 6; ++f) writeFace(("ram://skies/" + std::string(names[f]) + ".tga").c_str(), uint8_t(10 * (f + 1)));
  CQxResGroup* g = group();
  parse("ram://skies/sunset.txt",
        "positiveX px.tga negativeX nx.tga positiveY py.tga negativeY ny.tga positiveZ pz.tga negativeZ nz.tga");
  auto* t = dynamic_cast<CQxTexture*>(g->GetList("CQxTexture") ? g->GetList("CQxTexture")->Find(h("sunset")) : nullptr);
  ASSERT_NE(t, nullptr) << "named after the text file, in the current group";
  EXPECT_TRUE(t->texFlags & QX_TEXTURE_CUBE_MAP);
  EXPECT_EQ(t->image.m_width, 4);
  EXPECT_EQ(t->image.m_height, 12) << "six faces high";
  ASSERT_NE(t->image.m_texels, nullptr);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(t->image.m_texels[static_cast<size_t>(f) * 2 * t->image.m_pitch], 10 * (f + 1)) << f;
}

// A compressed PVR face of 32 x 32 texels: one level, or the given further levels too.
void writePvrFace(const std::string& path, uint32_t furtherLevels) {
  std::vector<uint8_t> bytes;
  const uint32_t header[13] = {52, 32, 32, furtherLevels, 0x318, 0, 2, 0, 0, 0, 0, 0x21525650u, 1};
  for (uint32_t v : header)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  const uint32_t sizes[4] = {256, 64, 32, 32};
  for (uint32_t level = 0; level <= furtherLevels; ++level) bytes.insert(bytes.end(), sizes[level], 7);
  const zyrFile file = zyrFileOpen(path.c_str(), "wb");
  ASSERT_TRUE(file) << path;
  EXPECT_EQ(zyrFileWrite(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), file), bytes.size());
  zyrFileClose(file);
}

TEST_F(CubeMaps, FacesThatDisagreeMakeNoTextureAndAreReported) {
  start();
  const char* names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
  for (int f = 0; f < 6; ++f)
    writeFace(("ram://skies/" + std::string(names[f]) + ".tga").c_str(), 1, f == 3 ? 8 : 4);
  CQxResGroup* g = group();
  parse("ram://skies/odd.txt",
        "positiveX px.tga negativeX nx.tga positiveY py.tga negativeY ny.tga positiveZ pz.tga negativeZ nz.tga");
  EXPECT_TRUE(g->GetList("CQxTexture") == nullptr || g->GetList("CQxTexture")->Find(h("odd")) == nullptr);
  EXPECT_EQ(reports("face negativeY is missing or differs"), 1);

  // Compressed faces of one format and size whose data differs in size: the stack holds six
  // copies of the first face's size, so a face with more levels would be copied past it.
  for (int f = 0; f < 6; ++f) writePvrFace("ram://skies/" + std::string(names[f]) + ".pvr", f == 4 ? 3 : 0);
  parse("ram://skies/levels.txt",
        "positiveX px.pvr negativeX nx.pvr positiveY py.pvr negativeY ny.pvr positiveZ pz.pvr negativeZ nz.pvr");
  EXPECT_TRUE(g->GetList("CQxTexture") == nullptr || g->GetList("CQxTexture")->Find(h("levels")) == nullptr);
  EXPECT_EQ(reports("Cube map levels: face positiveZ is missing or differs"), 1);

  // Six faces that agree make the texture.
  writePvrFace("ram://skies/pz.pvr", 0);
  parse("ram://skies/agree.txt",
        "positiveX px.pvr negativeX nx.pvr positiveY py.pvr negativeY ny.pvr positiveZ pz.pvr negativeZ nz.pvr");
  ASSERT_NE(g->GetList("CQxTexture"), nullptr);
  EXPECT_NE(g->GetList("CQxTexture")->Find(h("agree")), nullptr);
}

}  // namespace
