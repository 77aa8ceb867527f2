// Shader sources, stored shader binaries, the offline compiler's run and the program-binary
// entry points.
#include "gl/gl_binaries.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "gl/gl_egl.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_object_shadows.h"
#include "qxcrt/extensions.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

namespace {

// File properties of zyrFileGetFileInt: whether the path exists, the size in bytes; of
// zyrFileGetFileString: the host path.
constexpr int32_t kFileExists = 1;
constexpr int32_t kFileSize = 4;
constexpr int32_t kNativePath = 9;
// A stored binary larger than this is not believed.
constexpr int64_t kMaxStoredBinary = 64 << 20;
// Device operating systems on which shaders may be prepared.
constexpr int32_t kPrepareOs[] = {3, 5, 13};

struct SourceEntry {
  GLuint shader;
  char* source;
};

struct BinariesState {
  SourceEntry* sources;
  int32_t count, capacity;
  QxGLToolCommand command;
  uint32_t nextTemp;  // temporary names are numbered, never drawn at random
};
BinariesState g_bin{};

int32_t intSetting(const char* group, const char* key) {
  int32_t value = 0;
  zyrConfigGetInt(group, key, &value);
  return value;
}

// A string setting of up to 255 characters ("" when missing).
void stringSetting(const char* key, char* out) {
  char value[1024] = {};
  if (zyrConfigGetString("GL", key, value) != 0) value[0] = 0;
  std::snprintf(out, 256, "%s", value);
}

// The engine's string hash (djb2 from 5381 with A-Z folded to lower case): the layer sits below
// the utilities and carries its own copy.
uint32_t sourceHash(const char* text) {
  uint32_t h = 5381;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    h = h * 33u + (*c >= 'A' && *c <= 'Z' ? *c + 32u : *c);
  return h;
}

SourceEntry* find(GLuint shader) {
  for (int32_t i = 0; i < g_bin.count; ++i)
    if (g_bin.sources[i].shader == shader) return &g_bin.sources[i];
  return nullptr;
}

void freeEntry(SourceEntry& e) {
  QxGLHeapScope scope;
  QxCrtThreadFree(e.source);
  e.source = nullptr;
}

// Records the joined source of a shader; false when there was no memory for it.
bool record(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  size_t total = 0;
  for (GLsizei i = 0; i < count; ++i)
    if (strings[i]) total += lengths && lengths[i] >= 0 ? static_cast<size_t>(lengths[i]) : std::strlen(strings[i]);
  QxGLHeapScope scope;
  char* joined = static_cast<char*>(QxCrtThreadMalloc(total + 1));
  if (!joined) return false;
  size_t at = 0;
  for (GLsizei i = 0; i < count; ++i) {
    if (!strings[i]) continue;
    const size_t n = lengths && lengths[i] >= 0 ? static_cast<size_t>(lengths[i]) : std::strlen(strings[i]);
    std::memcpy(joined + at, strings[i], n);
    at += n;
  }
  joined[at] = 0;
  SourceEntry* e = find(shader);
  if (!e) {
    if (g_bin.count == g_bin.capacity) {
      const int32_t capacity = g_bin.capacity ? g_bin.capacity * 2 : 16;
      auto* grown = static_cast<SourceEntry*>(
          QxCrtThreadRealloc(g_bin.sources, sizeof(SourceEntry) * static_cast<size_t>(capacity)));
      if (!grown) {
        QxCrtThreadFree(joined);
        return false;
      }
      g_bin.sources = grown;
      g_bin.capacity = capacity;
    }
    e = &g_bin.sources[g_bin.count++];
    *e = SourceEntry{shader, nullptr};
  }
  QxCrtThreadFree(e->source);
  e->source = joined;
  return true;
}

uint32_t driverShader(GLuint shader) {
  return QxGLNamesActive(QX_GL_NAMES_SHADER) ? QxGLNamesMap(QX_GL_NAMES_SHADER, shader) : shader;
}
uint32_t driverProgram(GLuint program) {
  return QxGLNamesActive(QX_GL_NAMES_PROGRAM) ? QxGLNamesMap(QX_GL_NAMES_PROGRAM, program) : program;
}

// Reads a whole file of the file device; null when it is missing, empty or implausibly large.
uint8_t* readWhole(const char* path, int64_t* size) {
  if (!zyrFileCheckExists(path)) return nullptr;
  *size = zyrFileGetFileInt(path, kFileSize);
  if (*size <= 0 || *size > kMaxStoredBinary) return nullptr;
  auto* bytes = static_cast<uint8_t*>(qxcrt::malloc(static_cast<size_t>(*size)));
  if (!bytes) return nullptr;
  zyrFile file = zyrFileOpen(path, "rb");
  const bool read = file && zyrFileRead(bytes, 1, static_cast<uint32_t>(*size), file) == static_cast<uint32_t>(*size);
  if (file) zyrFileClose(file);
  if (!read) {
    qxcrt::free(bytes);
    return nullptr;
  }
  return bytes;
}

void loadStored(GLuint shader) {
  const char* source = QxGLShaderSourceOf(shader);
  char folder[256];
  stringSetting("PreCompileShaderBinariesOutputDir", folder);
  char path[320];
  QxGLStoredBinaryPath(folder, source ? source : "", path, sizeof path);
  int64_t size = 0;
  uint8_t* bytes = readWhole(path, &size);
  // Four bytes hold only the format: such a file has no binary to give.
  if (bytes && size > 4) {
    const uint32_t format = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    const GLuint name = driverShader(shader);
    QxDrv_glShaderBinary(1, &name, format, bytes + 4, static_cast<GLsizei>(size - 4));
  }
  qxcrt::free(bytes);
}

bool writeWhole(const char* path, const void* bytes, uint32_t size) {
  zyrFile file = zyrFileOpen(path, "wb");
  if (!file) return false;
  const bool ok = zyrFileWrite(bytes, 1, size, file) == size;
  zyrFileClose(file);
  return ok;
}

// Room for the quoted tool, its arguments and both quoted paths.
constexpr size_t kMaxToolLine = 1280;

// The tool in double quotes, a space, then the argument text with its first "<sourceFile>" and its
// first "<outputFile>" each replaced by the quoted path, so that paths with blanks stay one word.
void formToolLine(const char* tool, const char* arguments, const char* sourcePath, const char* outputPath,
                  char* line) {
  char text[kMaxToolLine];
  std::snprintf(text, sizeof text, "%s", arguments);
  for (const auto& [name, path] : {std::pair{"<sourceFile>", sourcePath}, std::pair{"<outputFile>", outputPath}}) {
    const char* found = std::strstr(text, name);
    if (!found) continue;
    char replaced[kMaxToolLine];
    std::snprintf(replaced, sizeof replaced, "%.*s\"%s\"%s", static_cast<int>(found - text), text, path,
                  found + std::strlen(name));
    std::memcpy(text, replaced, sizeof text);
  }
  std::snprintf(line, kMaxToolLine, "\"%s\" %s", tool, text);
}

// Stores what the tool wrote under the source's hash: the configured format value, then the
// binary. A tool that wrote nothing leaves a file of the format alone, which loading ignores.
void storePrepared(const char* source, const char* binaryFile) {
  char folder[256];
  stringSetting("PreCompileShaderBinariesOutputDir", folder);
  if (zyrFileGetFileInt(folder, kFileExists) == 0) zyrFileMakeDirectory(folder);
  int64_t size = 0;
  uint8_t* binary = readWhole(binaryFile, &size);
  const uint32_t format = static_cast<uint32_t>(intSetting("GL", "PreCompileShaderBinariesFormat"));
  const uint8_t head[4] = {static_cast<uint8_t>(format), static_cast<uint8_t>(format >> 8),
                           static_cast<uint8_t>(format >> 16), static_cast<uint8_t>(format >> 24)};
  char path[320];
  QxGLStoredBinaryPath(folder, source, path, sizeof path);
  zyrFile file = zyrFileOpen(path, "wb");
  if (file) {
    zyrFileWrite(head, 1, sizeof head, file);
    if (binary) zyrFileWrite(binary, 1, static_cast<uint32_t>(size), file);
    zyrFileClose(file);
  }
  qxcrt::free(binary);
}

// A temporary name of "tmp://" that no file has yet.
void tempName(const char* stem, uint32_t number, char* out, size_t size) {
  std::snprintf(out, size, "tmp://%s_%u", stem, number);
}

void prepare(GLuint shader) {
  const char* source = QxGLShaderSourceOf(shader);
  if (!source) return;
  char tool[256], arguments[256];
  stringSetting("PreCompileShaderBinariesToolPath", tool);
  GLint type = 0;
  glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  stringSetting(type == GL_VERTEX_SHADER ? "PreCompileShaderBinariesVertexArgs" : "PreCompileShaderBinariesPixelArgs",
                arguments);

  char sourceFile[64], binaryFile[64];
  uint32_t number;
  do {
    number = ++g_bin.nextTemp;
    tempName("source", number, sourceFile, sizeof sourceFile);
    tempName("binary", number, binaryFile, sizeof binaryFile);
  } while (zyrFileCheckExists(sourceFile) || zyrFileCheckExists(binaryFile));
  if (!writeWhole(sourceFile, source, static_cast<uint32_t>(std::strlen(source)))) {
    qxcrt::printf("GL: the shader source for the offline compiler could not be written to %s\n", sourceFile);
    zyrFileDelete(sourceFile);
    return;
  }
  char nativeSource[256] = {};
  zyrFileGetFileString(sourceFile, kNativePath, nativeSource, sizeof nativeSource);
  nativeSource[sizeof nativeSource - 1] = 0;
  char nativeBinary[320];
  const char* slash = std::strrchr(nativeSource, '/');
  const int folderLength = slash ? static_cast<int>(slash - nativeSource + 1) : 0;
  std::snprintf(nativeBinary, sizeof nativeBinary, "%.*sbinary_%u", folderLength, nativeSource, number);
  QxGLFormToolCommand(tool, arguments, nativeSource, nativeBinary, &g_bin.command);
  char line[kMaxToolLine];
  formToolLine(tool, arguments, nativeSource, nativeBinary, line);
  // The launcher answers 0 only for a tool that ended within its wait; one still running may still
  // be writing, and a binary cut short would be handed to the driver at every later start.
  if (qxcrt::zyrOSExecExecute(line, 0) == 0)
    storePrepared(source, binaryFile);
  else
    qxcrt::printf("GL: the offline compiler for shader %u did not run to its end; nothing is stored\n", shader);
  zyrFileDelete(sourceFile);
  zyrFileDelete(binaryFile);
}

bool mayPrepare() {
  const int32_t os = zyrDeviceGetInt(0);
  bool listed = false;
  for (int32_t id : kPrepareOs) listed = listed || id == os;
  return listed && intSetting("gl", "PreCompileShaderBinaries") != 0;
}

}  // namespace

const char* QxGLShaderSourceOf(GLuint shader) {
  const SourceEntry* e = find(shader);
  return e ? e->source : nullptr;
}

void QxGLStoredBinaryPath(const char* folder, const char* source, char* out, uint32_t size) {
  std::snprintf(out, size, "%s/%08x.bin", folder ? folder : "", sourceHash(source ? source : ""));
}

const QxGLToolCommand& QxGLLastToolCommand() { return g_bin.command; }

void QxGLFormToolCommand(const char* tool, const char* arguments, const char* sourcePath, const char* outputPath,
                         QxGLToolCommand* command) {
  *command = QxGLToolCommand{};
  size_t at = 0;
  auto add = [&](const char* text, size_t length) {
    if (command->count >= QX_GL_MAX_TOOL_ARGS || at + length + 1 > sizeof command->text) return;
    std::memcpy(command->text + at, text, length);
    command->text[at + length] = 0;
    command->args[command->count++] = command->text + at;
    at += length + 1;
  };
  add(tool, std::strlen(tool));
  // Each placeholder is replaced once, by the whole path, whatever blanks the path holds.
  struct Placeholder {
    const char* name;
    const char* path;
    bool done;
  } placeholders[2] = {{"<sourceFile>", sourcePath, false}, {"<outputFile>", outputPath, false}};
  for (const char* p = arguments; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    if (end == p) break;
    char word[600];
    std::snprintf(word, sizeof word, "%.*s", static_cast<int>(end - p), p);
    for (Placeholder& h : placeholders) {
      const char* found = h.done ? nullptr : std::strstr(word, h.name);
      if (!found) continue;
      char replaced[600];
      std::snprintf(replaced, sizeof replaced, "%.*s%s%s", static_cast<int>(found - word), word, h.path,
                    found + std::strlen(h.name));
      std::memcpy(word, replaced, sizeof word);
      h.done = true;
    }
    add(word, std::strlen(word));
    p = end;
  }
}

void QxGLGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat, void* binary) {
  auto get = reinterpret_cast<void (*)(GLuint, GLsizei, GLsizei*, GLenum*, void*)>(
      QxDrv_eglGetProcAddress("glGetProgramBinaryOES"));
  if (get) get(driverProgram(program), bufSize, length, binaryFormat, binary);
}

void QxGLProgramBinary(GLuint program, GLenum binaryFormat, const void* binary, GLint length) {
  auto load =
      reinterpret_cast<void (*)(GLuint, GLenum, const void*, GLint)>(QxDrv_eglGetProcAddress("glProgramBinaryOES"));
  if (!load) return;
  QxGLShadowProgramBinary(program, binaryFormat, binary, length);
  load(driverProgram(program), binaryFormat, binary, length);
  QxGLShadowReadUniforms(program);
}

void QxGLForgetShaderSource(GLuint shader) {
  for (int32_t i = 0; i < g_bin.count; ++i) {
    if (g_bin.sources[i].shader != shader) continue;
    freeEntry(g_bin.sources[i]);
    g_bin.sources[i] = g_bin.sources[--g_bin.count];
    return;
  }
}

void QxGLBinariesReset() {
  for (int32_t i = 0; i < g_bin.count; ++i) freeEntry(g_bin.sources[i]);
  {
    QxGLHeapScope scope;
    QxCrtThreadFree(g_bin.sources);
  }
  g_bin = BinariesState{};
}

extern "C" {

void QxGL_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  if (count < 0 || (count > 0 && !strings)) return QxDrv_glShaderSource(driverShader(shader), count, strings, lengths);
  // The joined source is kept only when something will read it: a driver that is to get it in
  // one string, a stored binary to be loaded, or a binary to be prepared.
  const bool merge = intSetting("GL", "MergeShaderStringArrays") != 0;
  bool recorded = false;
  QxGLShadowShaderSource(shader, count, strings, lengths);
  if (merge || intSetting("gl", "LoadPreCompiledShaderBinaries") != 0 || mayPrepare()) {
    recorded = record(shader, count, strings, lengths);
    if (!recorded) qxcrt::printf("GL: no memory to keep the source of shader %u\n", shader);
  } else {
    QxGLForgetShaderSource(shader);
  }
  if (recorded && merge) {
    const char* merged = QxGLShaderSourceOf(shader);
    QxDrv_glShaderSource(driverShader(shader), 1, &merged, nullptr);
  } else {
    QxDrv_glShaderSource(driverShader(shader), count, strings, lengths);
  }
  // Some drivers raise an error for a call they accept; the caller must not see it.
  if (QxGLLayer().emulatorLevel != 0) QxGLPeekError(GL_INVALID_ENUM);
}

void QxGL_glCompileShader(GLuint shader) {
  if (mayPrepare()) prepare(shader);
  QxGLShadowShaderCompiled(shader);
  if (intSetting("gl", "LoadPreCompiledShaderBinaries") != 0) {
    loadStored(shader);
    return;
  }
  if (intSetting("GL", "SimulateNoShaderCompiler") != 0) return;
  QxDrv_glCompileShader(driverShader(shader));
}

}  // extern "C"
