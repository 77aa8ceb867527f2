// Shader sources and stored binaries through the recorder: the stored file of a shader is named by
// its case-folded source however the source was split, a stored file is handed to the driver
// (one of 4 bytes is not), a driver without a compiler is imitated, the string arrays can be
// merged, the offline compiler runs through the loader's launcher and only a tool that ran to its
// end leaves a stored binary, and the program-binary entry points are the layer's own.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl/gl_binaries.h"
#include "gl/gl_egl.h"
#include "gl_fixture.h"
#include "loader_side.h"
#include "qxcrt/extensions.h"
#include "qxcrt/zyr_api.h"
#include "support/temp_folder.h"

// The loader's own mount of "tmp://" (the tests' loader runs without its start-up).
int fileMountTmpDrive(const char* nativeFolder);

namespace gltest {
namespace {

using testsupport::glArgs;

// The answer to property 0. Under 3 the tests below get a stored binary prepared, and under 1 they
// get none, so tests change it to switch the preparing on and off.
int32_t g_os = 3;
int32_t deviceGetInt(int32_t property) { return property == 0 ? g_os : 0; }
GLint g_shaderType = GL_VERTEX_SHADER;
void shaderiv(GLuint, GLenum pname, GLint* out) { *out = pname == GL_SHADER_TYPE ? g_shaderType : 0; }

// One entry for each glShaderSource call that reaches the driver: the string count, a colon, then
// the joined text, so three strings "a", "b", "c" give "3:abc".
std::vector<std::string> g_driverSources;
// The lengths are ignored and each string is read up to its terminator, so only tests with
// terminated strings may judge by what is recorded here.
void driverSource(GLuint, GLsizei count, const GLchar* const* strings, const GLint*) {
  std::string all = std::to_string(count) + ":";
  for (GLsizei i = 0; i < count; ++i) all += strings[i];
  g_driverSources.push_back(all);
}

int g_driverProgramBinaryCalls = 0;
GLuint g_driverProgramName = 0;
void driverProgramBinary(GLuint program, GLenum, const void*, GLint) {
  ++g_driverProgramBinaryCalls;
  g_driverProgramName = program;
}

class Binaries : public GlLayer {
 protected:
  // The order matters: the "tmp" folder must exist before it is mounted, and the replaced entries
  // must be in the table before it is bound and the layer started. Later changes to table_ are
  // each followed by another bind.
  void SetUp() override {
    GlLayer::SetUp();
    g_os = 3;
    g_shaderType = GL_VERTEX_SHADER;
    g_driverSources.clear();
    g_driverProgramBinaryCalls = 0;
    ASSERT_TRUE(loaderside::startFiles(folder_.path()));
    std::filesystem::create_directories(folder_.file("tmp"));
    ASSERT_EQ(fileMountTmpDrive(folder_.file("tmp").c_str()), 0);
    loaderside::addFileEntries(table_);
    table_.set("zyrDeviceGetInt", &deviceGetInt).set("glGetShaderiv", &shaderiv).set("glShaderSource", &driverSource);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    // The map is static and outlives a test, so a string set by one test would otherwise still be
    // answered in the next.
    strings_.clear();
    start();
  }
  // Undoes SetUp from the inside out: the layer's binaries are reset while the loader's files
  // still run, and the base fixture goes last.
  void TearDown() override {
    QxGLBinariesReset();
    loaderside::stopFiles();
    GlLayer::TearDown();
  }

  // String settings live in the loader's configuration; the test world answers integers only.
  void setString(const char* key, const std::string& value) {
    strings_[key] = value;
    table_.set("zyrConfigGetString", &configString);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
  }
  // Static because the table takes a plain function pointer, which is also why strings_ is static.
  // The first argument is ignored, so a key is found whatever group it is asked under. An unknown
  // key answers 1, a found one 0, and a value over 255 characters is cut.
  static int32_t configString(const char*, const char* key, char* out) {
    auto it = strings_.find(key);
    if (it == strings_.end()) return 1;
    std::snprintf(out, 256, "%s", it->second.c_str());
    return 0;
  }

  // The result is relative and starts with "bins/", so callers pass it through folder_.file() to
  // reach the file on disk.
  std::string storedName(const std::string& source) {
    char path[320];
    QxGLStoredBinaryPath("bins", source.c_str(), path, sizeof path);
    return path;
  }
  // Opening the stream truncates, so a second call with the same source replaces the earlier file
  // instead of adding to it.
  void writeStored(const std::string& source, const std::string& bytes) {
    std::filesystem::create_directories(folder_.file("bins"));
    std::ofstream out(folder_.file(storedName(source)), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Lists the mounted folder through the loader's own file calls rather than the native path. A
  // null list gives an empty result and must not be closed.
  std::vector<std::string> tmpFiles() {
    std::vector<std::string> names;
    zyrFileList list = zyrFileListDirectory("tmp://");
    char name[256];
    while (list && zyrFileListNext(list, name, sizeof name) == 0) names.push_back(name);
    if (list) zyrFileListClose(list);
    return names;
  }

  static inline std::map<std::string, std::string> strings_;
  testsupport::TempFolder folder_;
};

TEST_F(Binaries, TheStoredFileIsNamedByTheCaseFoldedSourceHoweverItWasSplit) {
  // A source is kept only while something will read it, and loading stored binaries is such a
  // reader. The end of the test turns this off again.
  settings()["gl/LoadPreCompiledShaderBinaries"] = 1;
  const char* three[] = {"void ", "Main", "() {}"};
  const char* one[] = {"VOID main() {}"};
  glShaderSource(1, 3, three, nullptr);
  glShaderSource(2, 1, one, nullptr);
  EXPECT_STREQ(QxGLShaderSourceOf(1), "void Main() {}");
  EXPECT_EQ(storedName(QxGLShaderSourceOf(1)), storedName(QxGLShaderSourceOf(2)));
  // The file name has 12 characters even for a source of one character, so its length does not
  // follow the source's.
  EXPECT_EQ(storedName("a").size(), std::string("bins/").size() + 12);

  // Lengths cut the strings they go with.
  const GLint lengths[] = {4, -1};
  // A length of 4 takes "void" out of "voidXXXX", and -1 means the string runs to its terminator,
  // which together give "void main() {}".
  const char* cut[] = {"voidXXXX", " main() {}"};
  glShaderSource(3, 2, cut, lengths);
  EXPECT_STREQ(QxGLShaderSourceOf(3), "void main() {}");
  glDeleteShader(3);
  EXPECT_EQ(QxGLShaderSourceOf(3), nullptr);

  // With nothing to read it, a source is not kept.
  settings()["gl/LoadPreCompiledShaderBinaries"] = 0;
  // Shader 2 still has the source kept from the call above, so a null answer shows that this call
  // also dropped the old one.
  glShaderSource(2, 1, one, nullptr);
  EXPECT_EQ(QxGLShaderSourceOf(2), nullptr);
}

TEST_F(Binaries, AStoredBinaryReplacesTheCompileAndOneOfFourBytesIsIgnored) {
  setString("PreCompileShaderBinariesOutputDir", "bins");
  settings()["gl/LoadPreCompiledShaderBinaries"] = 1;
  g_os = 1;
  const char* source[] = {"void main() {}"};
  glShaderSource(5, 1, source, nullptr);
  // The first four bytes are the format, lowest byte first: 0A 8C 00 00 is 0x8C0A. The explicit
  // length 4 is needed because the literal holds zero bytes. The three bytes "xyz" are the binary,
  // hence the length of 3 expected below.
  writeStored("void main() {}", std::string("\x0A\x8C\x00\x00", 4) + "xyz");
  glCompileShader(5);
  EXPECT_EQ(gl().count("glCompileShader"), 0);
  ASSERT_EQ(gl().count("glShaderBinary"), 1);
  // Argument 2 of glShaderBinary is the format and argument 4 the length in bytes.
  EXPECT_EQ(gl().last("glShaderBinary")[2], 0x8C0A);
  EXPECT_EQ(gl().last("glShaderBinary")[4], 3);

  gl().clear();
  // Overwrites the file with the format alone, so no bytes are left for the driver once the first
  // four are taken off.
  writeStored("void main() {}", std::string("\x0A\x8C\x00\x00", 4));
  glCompileShader(5);
  EXPECT_EQ(gl().count("glShaderBinary"), 0) << "a file of 4 bytes holds no binary";
  EXPECT_EQ(gl().count("glCompileShader"), 0) << "and nothing falls back to compiling";
}

TEST_F(Binaries, WithoutASimulatedCompilerNothingReachesTheDriverAndGlSaysSo) {
  settings()["GL/SimulateNoShaderCompiler"] = 1;
  g_os = 1;
  glCompileShader(4);
  EXPECT_EQ(gl().count("glCompileShader"), 0);
  // Starts as GL_TRUE so that GL_FALSE can only come from the call.
  GLboolean compiler = GL_TRUE;
  glGetBooleanv(GL_SHADER_COMPILER, &compiler);
  EXPECT_EQ(compiler, GL_FALSE);

  // The setting is changed without a new start and the next compile already follows it, so it is
  // not fixed when the layer starts.
  settings()["GL/SimulateNoShaderCompiler"] = 0;
  glCompileShader(4);
  EXPECT_EQ(gl().last("glCompileShader"), glArgs(4));
}

TEST_F(Binaries, MergedStringArraysReachTheDriverAsOneString) {
  const char* parts[] = {"a", "b", "c"};
  glShaderSource(6, 3, parts, nullptr);
  settings()["GL/MergeShaderStringArrays"] = 1;
  // The same three strings are sent again with only the setting changed; the driver sees a count
  // of 1 instead of 3 and the same text.
  glShaderSource(6, 3, parts, nullptr);
  EXPECT_EQ(g_driverSources, (std::vector<std::string>{"3:abc", "1:abc"}));
}

// A shell-script compiler the launcher may start: it writes known bytes to the path after "-o".
class Prepared : public Binaries {
 protected:
  // Runs after the base SetUp has started the layer, so the launcher's entries need a bind of
  // their own before a tool can be started.
  void SetUp() override {
    Binaries::SetUp();
    loaderside::addOsExecEntries(table_);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    QxCrtExtensionsReset();
    settings()["gl/PreCompileShaderBinaries"] = 1;
    settings()["GL/PreCompileShaderBinariesFormat"] = 0x8C0A;
    // With the tool itself as argument 0, a script sees -v as $1, -o as $2, the output path as $3
    // and the source path as $4. The scripts below rely on $3.
    setString("PreCompileShaderBinariesVertexArgs", "-v -o <outputFile> <sourceFile>");
    setString("PreCompileShaderBinariesPixelArgs", "-p -o <outputFile> <sourceFile>");
    setString("PreCompileShaderBinariesOutputDir", "bins");
  }
  void TearDown() override {
    // The wait belongs to the loader side and not to the fixture, so a test that shortened it must
    // not leave it so for the next one.
    loaderside::setToolWait(0);
    QxCrtExtensionsReset();
    Binaries::TearDown();
  }
  // Writes the script and names it in the settings, but does not allow it: the launcher runs it
  // only after allowTool. The folder name has a space, so the path must stay one argument all the
  // way to the launcher.
  std::string tool(const std::string& name, const std::string& body) {
    const std::string path = folder_.file("tools dir/" + name);
    std::filesystem::create_directories(folder_.file("tools dir"));
    // The unnamed stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. It exits with 3 if its second argument is not -o.
    std::ofstream(path) << "#!/bin/sh\n[ \"$2\" = -o ] || exit 3\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setString("PreCompileShaderBinariesToolPath", path);
    return path;
  }
  // A missing file reads as an empty string; isStored tells the two apart.
  std::string stored(const std::string& source) {
    std::ifstream in(folder_.file(storedName(source)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool isStored(const std::string& source) { return std::filesystem::exists(folder_.file(storedName(source))); }
};

TEST_F(Prepared, TheToolsBinaryIsStoredBehindTheFormatAndThenLoadedInPlaceOfACompile) {
  // The shell's printf turns the escapes into the bytes 1 and 0, so the tool writes six bytes: B,
  // I, N, 1, 0, z. The zero in the middle shows that the binary is handled by length and not as a
  // string.
  loaderside::allowTool(0, tool("compile", "printf 'BIN\\001\\000z' > \"$3\""));
  const char* source[] = {"void main() {}"};
  glShaderSource(8, 1, source, nullptr);
  glCompileShader(8);
  // Four bytes of format and six of the tool make 10. The literal is split because a hex escape
  // would otherwise take the B of "BIN" as one more digit.
  EXPECT_EQ(stored("void main() {}"), std::string("\x0A\x8C\x00\x00" "BIN\x01\x00z", 10))
      << "the output folder was made and the file holds the format, then the tool's bytes";
  EXPECT_TRUE(tmpFiles().empty()) << "the source and the tool's binary both go";
  EXPECT_EQ(gl().last("glCompileShader"), glArgs(8)) << "preparing does not replace the compile";
  const QxGLToolCommand& c = QxGLLastToolCommand();
  // The tool, -v, -o, the output file and the source file; the placeholders are thus at 3 and 4.
  ASSERT_EQ(c.count, 5);
  EXPECT_NE(std::string(c.args[3]).find("binary_"), std::string::npos);
  EXPECT_NE(std::string(c.args[4]).find("source_"), std::string::npos);

  gl().clear();
  settings()["gl/PreCompileShaderBinaries"] = 0;
  settings()["gl/LoadPreCompiledShaderBinaries"] = 1;
  // Another shader with the same source finds the file, because it is named by the source and not
  // by the shader.
  glShaderSource(9, 1, source, nullptr);
  glCompileShader(9);
  EXPECT_EQ(gl().count("glCompileShader"), 0);
  ASSERT_EQ(gl().count("glShaderBinary"), 1);
  EXPECT_EQ(gl().last("glShaderBinary")[2], 0x8C0A);
  EXPECT_EQ(gl().last("glShaderBinary")[4], 6) << "exactly the tool's bytes";
}

TEST_F(Prepared, AToolTheLauncherRefusesOrThatOutlivesTheWaitStoresNothing) {
  const char* source[] = {"void main() {}"};
  glShaderSource(8, 1, source, nullptr);
  // Only the setting names this tool; without an allowTool call the launcher refuses it, and the
  // compile goes on as usual.
  tool("unlisted", "printf 'BIN' > \"$3\"");
  glCompileShader(8);
  EXPECT_FALSE(isStored("void main() {}")) << "a tool the configuration does not list never runs";
  EXPECT_EQ(gl().last("glCompileShader"), glArgs(8));

  // Still running when the wait ends: what it wrote so far is no binary to keep.
  loaderside::setToolWait(100);
  // The partial output is written before the sleep, so a file does exist when the wait ends and
  // must still be thrown away.
  loaderside::allowTool(0, tool("slow", "printf 'PART' > \"$3\"; sleep 1"));
  glCompileShader(8);
  EXPECT_FALSE(isStored("void main() {}"));
  EXPECT_TRUE(tmpFiles().empty());

  // Elsewhere than on the listed systems nothing is prepared.
  loaderside::setToolWait(0);
  loaderside::allowTool(0, tool("compile", "printf 'BIN' > \"$3\""));
  g_os = 1;
  glCompileShader(8);
  EXPECT_FALSE(isStored("void main() {}"));
  g_os = 3;
  // Only the system's answer differs from the compile just before, so that answer alone decided
  // that nothing was stored.
  glCompileShader(8);
  EXPECT_TRUE(isStored("void main() {}"));
}

TEST_F(Binaries, TheProgramBinaryEntryPointsAreTheLayersOwn) {
  gl().setProcAddress("glProgramBinaryOES", reinterpret_cast<void (*)()>(&driverProgramBinary));
  gl().setProcAddress("glGetProgramBinaryOES", reinterpret_cast<void (*)()>(&driverProgramBinary));
  // The caller gets the layer's function although the driver offers one, and the call below still
  // reaches the driver's through it.
  EXPECT_EQ(QxGLGetProcAddress("glProgramBinaryOES"), reinterpret_cast<QxGLProc>(&QxGLProgramBinary));
  EXPECT_EQ(QxGLGetProcAddress("glGetProgramBinaryOES"), reinterpret_cast<QxGLProc>(&QxGLGetProgramBinary));
  QxGLProgramBinary(9, 0x1234, "abc", 3);
  EXPECT_EQ(g_driverProgramBinaryCalls, 1);
  EXPECT_EQ(g_driverProgramName, 9u) << "without name tables the name is the driver's";

  gl().setProcAddress("glProgramBinaryOES", nullptr);
  EXPECT_EQ(QxGLGetProcAddress("glProgramBinaryOES"), nullptr) << "EGL must know the function";
}

}  // namespace
}  // namespace gltest
