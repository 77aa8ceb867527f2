// Default shader programs through the recorder: keys and their preamble, the program cache (one
// compile a key, a full cache giving up its oldest entry with its GL objects), program records,
// the shader environment and stored binaries when the driver cannot compile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gx/gx_program.h"
#include "gx_fixture.h"
#include "loader_side.h"
#include "support/temp_folder.h"
#include "util/hash.h"

namespace gxtest {
namespace {

using testsupport::glArgs;

// Uniform locations tell their program apart: program * 100 + the name's place in the table.
GLint uniformLocation(GLuint program, const GLchar* name) {
  // For example, entry 40 of program 3 answers 340. A record that holds another program's
  // locations therefore shows up by its hundreds.
  for (int u = 0; u < QX_GX_UNIFORM_COUNT; ++u)
    if (std::strcmp(name, kQxGxUniformNames[u]) == 0) return static_cast<GLint>(program * 100 + u);
  return -1;
}
// Every program has "inVert" and "inUV0" only.
GLint attribLocation(GLuint, const GLchar* name) {
  // Two attributes at places 0 and 1 let the tests check both a present stream and an absent one,
  // which gets -1.
  if (std::strcmp(name, "inVert") == 0) return 0;
  if (std::strcmp(name, "inUV0") == 0) return 1;
  return -1;
}
GLint g_compileStatus, g_linkStatus;
// Queries other than the status, such as the length of the info log, answer 0.
void shaderiv(GLuint, GLenum pname, GLint* out) { *out = pname == GL_COMPILE_STATUS ? g_compileStatus : 0; }
void programiv(GLuint, GLenum pname, GLint* out) { *out = pname == GL_LINK_STATUS ? g_linkStatus : 0; }
std::vector<std::string> g_sources;
// Joins the pieces of one call into one string, so g_sources holds one entry a shader, in the
// order they were handed to GL. The lengths are ignored, so the pieces must end in a null
// character.
void shaderSource(GLuint, GLsizei count, const GLchar* const* strings, const GLint*) {
  std::string all;
  for (GLsizei i = 0; i < count; ++i) all += strings[i];
  g_sources.push_back(all);
}

class Programs : public Gx {
 protected:
  void SetUp() override {
    Gx::SetUp();
    g_compileStatus = g_linkStatus = GL_TRUE;
    g_sources.clear();
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    loaderside::addFileEntries(table_);
    table_.set("glGetUniformLocation", &uniformLocation)
        .set("glGetAttribLocation", &attribLocation)
        .set("glGetShaderiv", &shaderiv)
        .set("glGetProgramiv", &programiv)
        .set("glShaderSource", &shaderSource);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    texture_.texFlags |= QX_TEXTURE_UPLOADED;
    material_.flags = QX_MATERIAL_UNLIT;  // every mode 0
    material_.textures[0] = &texture_;
  }
  void TearDown() override {
    // The programs go first, while the base fixture still has the GL layer up; the file side stops
    // last.
    QxGxShaderProgramsReset();
    Gx::TearDown();
    loaderside::stopFiles();
  }
  void startPrograms() {
    start();
    QxGxShaderSetup();
  }
  // Of the five flags only the first is set, the one for the first texture coordinates. The input
  // holds the address of material_, so a key made from it follows whatever flags the material has
  // at that moment.
  QxGxShaderKeyInput textured() const { return QxGxShaderKeyInput{&material_, 0, true, false, false, false, false}; }
  // Matches the start of the message, since these reports end in a hash or a log text. rfind with
  // position 0 can only match at the very beginning.
  int reportsStartingWith(const std::string& text) const {
    int n = 0;
    for (const std::string& e : harness::g_events) n += e.rfind("ErrorShow " + text, 0) == 0;
    return n;
  }
  bool logged(const std::string& text) const {
    for (const std::string& line : harness::g_output)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  testsupport::TempFolder folder_;
  CQxTexture texture_;
  CQxMaterial material_;
};

TEST_F(Programs, ATexturedUnlitDrawHasKey10003AndThreeDefines) {
  startPrograms();
  const uint32_t key = QxGxMakeShaderKey(textured(), GL_FRAGMENT_SHADER);
  // Bit 0 is the fragment bit, bit 1 the UV0 stream and bit 16 the first texture. The preamble
  // names them in that order, one define a bit. The vertex key keeps only bit 1, hence 0x2.
  EXPECT_EQ(key, 0x10003u);
  char preamble[512];
  QxGxWriteShaderDefines(key, preamble, sizeof preamble);
  EXPECT_STREQ(preamble, "#define FRAGMENT \n#define UV0_STREAM \n#define TEX0 \n");
  // The vertex key has neither the fragment bit nor its fields.
  EXPECT_EQ(QxGxMakeShaderKey(textured(), GL_VERTEX_SHADER), 0x2u);
}

TEST_F(Programs, KeyBitsFollowTheMaterialAndTheDraw) {
  settings()["GX/AlphaBlendInFF"] = 0;
  startPrograms();
  // The draw has two textures and the key is expected to carry both, so two units are made
  // available.
  QxGx().numTextureUnits = 2;
  CQxMaterial lit;
  lit.flags = (3u << 25) | (2u << 19) | (4u << 22) | (1u << 16);  // alpha test 3, combine 2, preset 4, blend 1
  lit.textures[0] = lit.textures[1] = &texture_;
  QxGxShaderKeyInput d{&lit, QX_GX_LIGHTING_BITS | QX_GX_FOG | QX_GX_SKINNED_NORMALS, true, true, true, true, true};
  const uint32_t key = QxGxMakeShaderKey(d, GL_FRAGMENT_SHADER);
  for (uint32_t bit : {QX_KEY_FRAGMENT, QX_KEY_UV0_STREAM, QX_KEY_UV1_STREAM, QX_KEY_COL_STREAM, QX_KEY_NORM_STREAM,
                       QX_KEY_SKINWEIGHT_STREAM, QX_KEY_SKIN_NORMALS, QX_KEY_LIGHT_EMISSIVE, QX_KEY_LIGHT_SPECULAR,
                       QX_KEY_FOG, QX_KEY_TEX0, QX_KEY_TEX1})
    EXPECT_TRUE(key & bit) << std::hex << bit;
  EXPECT_FALSE(key & QX_KEY_SKIN_MAJOR_BONE);
  // The fields sit elsewhere in the key than in the material's flags: combine moves from bit 19 to
  // 18, alpha test from 25 to 21, the preset from 22 to 24 and blend from 16 to 28.
  EXPECT_EQ((key >> 18) & 7, 2u);
  EXPECT_EQ((key >> 21) & 7, 3u);
  EXPECT_EQ((key >> 24) & 0xF, 4u);
  EXPECT_EQ((key >> 28) & 7, 1u);
  // A material that takes no fog, and an unlit one, drop those bits.
  lit.flags |= QX_MATERIAL_NO_FOG | QX_MATERIAL_UNLIT;
  // d points at the material, so the new flags count without building the input again.
  const uint32_t unlit = QxGxMakeShaderKey(d, GL_FRAGMENT_SHADER);
  EXPECT_FALSE(unlit & (QX_KEY_FOG | QX_KEY_NORM_STREAM | QX_KEY_LIGHT_EMISSIVE));
  EXPECT_TRUE(unlit & QX_KEY_COL_STREAM) << "blend mode 1 keeps the colours";
}

TEST_F(Programs, OneCompileAKeyAndFogMakesAnotherProgram) {
  startPrograms();
  GLuint first = 0, again = 0, fogged = 0;
  QxGxProgramInfo* info = nullptr;
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &first, &info));
  // One program takes two compiles, a fragment and a vertex shader. The second request below adds
  // none because the key is found in the cache, while fog changes the key and brings the count to
  // four.
  EXPECT_EQ(gl().count("glCompileShader"), 2);
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &again, nullptr));
  EXPECT_EQ(again, first);
  EXPECT_EQ(gl().count("glCompileShader"), 2);
  QxGxShaderKeyInput fog = textured();
  fog.stateFlags = QX_GX_FOG;
  ASSERT_TRUE(QxGxGetDefaultProgram(fog, &fogged, nullptr));
  EXPECT_NE(fogged, first);
  EXPECT_EQ(gl().count("glCompileShader"), 4);
  // The fragment source is handed over first, so the last entry is the vertex shader of the fogged
  // program: the fog define reaches that stage as well.
  EXPECT_NE(g_sources.back().find("#define FOG \n"), std::string::npos);
  // The record: "inCol" is absent, so the colour stream has no place; the placeholder line gave
  // way to the preamble.
  EXPECT_EQ(info->attributes[3], -1);
  // One past the highest attribute place in use, here 1 + 1.
  EXPECT_EQ(info->attributeEnd, 2);
  EXPECT_EQ(info->uniforms[40], static_cast<GLint>(first * 100 + 40));
  EXPECT_NE(info->shadows[40], nullptr);
  EXPECT_EQ(g_sources[0].find("//define environment will go here"), std::string::npos);
  EXPECT_EQ(g_sources[0].rfind("//QxGxDefaultFragmentShader\n#define FRAGMENT \n", 0), 0u);
}

TEST_F(Programs, FastFogNamesItsOwnDefine) {
  settings()["GX/GL2FastFog"] = 1;
  startPrograms();
  char preamble[512];
  // The key bit is the same as for ordinary fog; the setting alone decides which define it turns
  // into.
  QxGxWriteShaderDefines(QX_KEY_FOG, preamble, sizeof preamble);
  EXPECT_STREQ(preamble, "#define FAST_FOG \n");
}

TEST_F(Programs, AFullCacheGivesUpItsOldestProgramAndKeepsEveryRecordItsOwn) {
  settings()["GX/AlphaBlendInFF"] = 0;
  startPrograms();
  std::vector<GLuint> names;
  // 201 keys from the material's blend, combine and alpha-test modes.
  for (uint32_t i = 0; i < 201; ++i) {
    // The loop counter is split into three groups of three bits, so no two rounds share a key. The
    // last one, i = 200, gives blend 0, combine 1 and alpha test 3.
    material_.flags = QX_MATERIAL_UNLIT | ((i & 7) << 16) | (((i >> 3) & 7) << 19) | (((i >> 6) & 7) << 25);
    GLuint name = 0;
    ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &name, nullptr));
    names.push_back(name);
  }
  CQxGxProgramCache& cache = *QxGxPrograms();
  EXPECT_EQ(cache.count, QX_GX_CACHE_ENTRIES);
  // The first program went, with its GL object.
  EXPECT_EQ(gl().argsOf("glDeleteProgram").size(), 1u);
  EXPECT_EQ(gl().last("glDeleteProgram"), glArgs(names[0]));
  // Location 0 of each record must be its own program's name x 100. If replacing an entry left the
  // old record in its slot, or moved one without the other, the hundreds would differ.
  for (int slot = 0; slot < cache.count; ++slot)
    EXPECT_EQ(cache.infos[slot].uniforms[0], static_cast<GLint>(cache.entries[slot].name * 100)) << slot;
  // The first key builds a new program of its own again.
  material_.flags = QX_MATERIAL_UNLIT;
  // The key of the first round again. Its entry was given up, so this must be a fresh build, not a
  // hit on the deleted name.
  GLuint first = 0;
  QxGxProgramInfo* info = nullptr;
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &first, &info));
  EXPECT_NE(first, names[0]);
  EXPECT_EQ(info->uniforms[0], static_cast<GLint>(first * 100));
}

TEST_F(Programs, ALongUserEnvironmentIsCutWithALogLine) {
  harness::g_settings["GX/UserShaderEnvironment"] = std::string(300, 'x');
  gl().setString(GL_RENDERER, "NVIDIA Tegra");
  startPrograms();
  // Of the 300 characters 255 are kept, and the cut is logged instead of passing unnoticed.
  EXPECT_EQ(std::strlen(QxGxShaderEnvironment()), 255u);
  EXPECT_TRUE(logged("shader environment"));
  // The environment comes first in every compile.
  GLuint program = 0;
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &program, nullptr));
  EXPECT_EQ(g_sources[0].rfind(std::string(255, 'x'), 0), 0u);
}

TEST_F(Programs, WithoutACompilerAMissingBinaryIsReportedByItsHash) {
  settings()["GX/CompileShaders"] = 0;
  startPrograms();
  GLuint program = 0;
  // The call still succeeds and yields a program; the failure is visible only in the two reports,
  // one for each shader.
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &program, nullptr));
  EXPECT_EQ(gl().count("glCompileShader"), 0);
  EXPECT_EQ(reportsStartingWith("Could not load shader binary shader_bin/"), 2);
  char expected[64];
  const char* sources[] = {"a", "B", nullptr};
  std::snprintf(expected, sizeof expected, "%08x", QxGxShaderSourceHash(sources));
  // The hash runs through the pieces in order, each seeded with the result of the one before, and
  // ignores case: "B" counts as "b". The list must end in a null pointer.
  EXPECT_EQ(QxGxShaderSourceHash(sources), QxStringHashSeeded("b", QxStringHashSeeded("a", 0)));
  EXPECT_EQ(std::string(expected).size(), 8u);
}

TEST_F(Programs, AStoredBinaryIsHandedToTheShader) {
  settings()["GX/CompileShaders"] = 0;
  startPrograms();
  const char* sources[] = {"", "void main() {}", nullptr};
  char name[64];
  // The file name is the hash of the same sources in eight hex digits, padded with zeros, so the
  // load below can find it.
  std::snprintf(name, sizeof name, "shader_bin/%08x.bin", QxGxShaderSourceHash(sources));
  std::filesystem::create_directories(folder_.file("shader_bin"));
  {
    // The inner scope closes the stream before the load, so that the buffered bytes are on disk by
    // then.
    std::ofstream out(folder_.file(name), std::ios::binary);
    const uint8_t header[4] = {61, 3, 6, 6};
    const uint16_t word = 0;
    const uint32_t format = 0x8C0A, length = 3;
    // The fields are written one at a time because a struct could be padded: 4 + 2 bytes put the
    // format at offset 6, the length at 10 and the data at 14.
    out.write(reinterpret_cast<const char*>(header), 4);
    out.write(reinterpret_cast<const char*>(&word), 2);
    out.write(reinterpret_cast<const char*>(&format), 4);
    out.write(reinterpret_cast<const char*>(&length), 4);
    out.write("abc", 3);
  }
  QxGxLoadShaderBinary(7, sources);
  ASSERT_EQ(gl().count("glShaderBinary"), 1);
  // glShaderBinary takes the format as its third argument and the length as its fifth, so both
  // must come through from the file unchanged.
  EXPECT_EQ(gl().last("glShaderBinary")[2], 0x8C0A);
  EXPECT_EQ(gl().last("glShaderBinary")[4], 3);
  EXPECT_EQ(reportsStartingWith("Could not load"), 0);
}

TEST_F(Programs, CompileAndLinkFailuresAreReportedAndTheProgramIsStillMade) {
  startPrograms();
  g_compileStatus = GL_FALSE;
  g_linkStatus = GL_FALSE;
  GLuint program = 0;
  // A true result does not mean that the program linked: with both statuses false the call still
  // returns true and a nonzero name.
  ASSERT_TRUE(QxGxGetDefaultProgram(textured(), &program, nullptr));
  EXPECT_NE(program, 0u);
  EXPECT_EQ(reportsStartingWith("Failed to compile shader 'default': "), 2);
  // One request links the program twice, so a link that keeps failing is reported twice as well.
  EXPECT_EQ(reportsStartingWith("Failed to link program. Log:\n"), 2);
  EXPECT_EQ(gl().count("glLinkProgram"), 2);
}

}  // namespace
}  // namespace gxtest
