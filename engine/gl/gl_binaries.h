// Shader binaries prepared beforehand: the layer keeps the source each shader was given, so that a
// driver without a compiler (or a build that should not compile) can take a stored binary named by
// the case-folded hash of that source instead. On a development machine compiling a shader can
// prepare a binary for it: the offline compiler runs through the loader's launcher (which starts
// only a tool its configuration lists) and what it writes is stored under the hash, behind the
// format value. The command is also kept as an argument vector for inspection. The program-binary entry points of GL_OES_get_program_binary
// are the layer's own, so they work with the layer's names.
// Settings: group "GL": "PreCompileShaderBinariesToolPath", "PreCompileShaderBinariesVertexArgs",
// "PreCompileShaderBinariesPixelArgs", "PreCompileShaderBinariesOutputDir", "PreCompileShaderBinariesFormat",
// "SimulateNoShaderCompiler", "MergeShaderStringArrays";
// group "gl": "PreCompileShaderBinaries", "LoadPreCompiledShaderBinaries". Each is read when it
// is used, so a change takes effect at the next shader.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// The source a shader was last given, joined into one string; null when it was given none or
// nothing was to read it (no merged strings, no stored binaries to load or prepare).
const char* QxGLShaderSourceOf(GLuint shader);
// The name of a shader's stored binary: "<folder>/<hash>.bin".
void QxGLStoredBinaryPath(const char* folder, const char* source, char* out, uint32_t size);

// The offline compiler's command for the last shader prepared: the tool first, then each argument.
constexpr int QX_GL_MAX_TOOL_ARGS = 64;
struct QxGLToolCommand {
  int32_t count;
  const char* args[QX_GL_MAX_TOOL_ARGS];
  char text[1024];  // the arguments' characters, each terminated
};
const QxGLToolCommand& QxGLLastToolCommand();
// Forms the command for a tool, its configured arguments and the two native paths: the text is
// split at blanks and the first "<sourceFile>" and "<outputFile>" become the paths as they are.
void QxGLFormToolCommand(const char* tool, const char* arguments, const char* sourcePath, const char* outputPath,
                         QxGLToolCommand* command);

// The layer's own program-binary functions (handed out by QxGLGetProcAddress).
void QxGLGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat, void* binary);
void QxGLProgramBinary(GLuint program, GLenum binaryFormat, const void* binary, GLint length);

// A shader's source goes with the shader; the layer's stop and reset forget them all.
void QxGLForgetShaderSource(GLuint shader);
void QxGLBinariesReset();
