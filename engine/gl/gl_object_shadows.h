// Shadows of framebuffers, renderbuffers, shaders and programs, so that they come back after a lost
// context under the names the callers hold ("CacheSurfaces", "CacheShaders"). A framebuffer keeps
// what is attached to its colour, depth and stencil points; a renderbuffer its storage; a shader
// its type, sources (or binary) and whether it was compiled; a program its two shaders, the
// attribute names bound to locations 0-15, its binary when it came from one, and the value last
// sent to each uniform location. On resume the program is linked again (or loaded from its
// binary) and every recorded uniform is sent again, so callers need not repeat them.
// A shader attached to a program is counted: deleting it keeps it (and its shadow) until the
// program lets it go, as GL keeps an attached shader.
// Uniforms are recorded into the program GL is using (the one last bound through the layer), so
// a link of another program in between cannot send values to the wrong record.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

constexpr int QX_GL_ATTACHMENT_SLOTS = 3;  // colour 0, depth, stencil
constexpr int QX_GL_SHADOW_ATTRIBUTES = 16;
constexpr int QX_GL_PROGRAM_SHADERS = 2;

struct QxGLFramebufferShadow {
  struct Attachment {
    GLenum kind;    // GL_RENDERBUFFER, or the texture target given to glFramebufferTexture2D
    uint32_t name;  // layer name; 0 = none
  } attachments[QX_GL_ATTACHMENT_SLOTS];
};

struct QxGLRenderbufferShadow {
  GLenum internalFormat;
  int32_t width, height;
};

struct QxGLShaderShadow {
  int32_t refCount;  // 1 at creation (the caller's), one more per program it is attached to
  GLenum type;
  char** sources;    // one block: sourceCount pointers, then the texts, each terminated
  int32_t sourceCount;
  GLenum binaryFormat;
  void* binary;
  int32_t binaryLength;
  uint8_t compiled;
};

// kind = components * 4 + base (1 float, 2 integer, 3 square matrix); 0 = never set.
struct QxGLUniformValue {
  uint8_t kind;
  uint16_t count;
  void* data;  // components (or components squared) * count 32-bit values
};

struct QxGLProgramShadow {
  uint32_t shaders[QX_GL_PROGRAM_SHADERS];  // layer names, in attachment order
  char* attributes[QX_GL_SHADOW_ATTRIBUTES];
  QxGLUniformValue* uniforms;  // slotCount values, one per location; null before a link
  int32_t activeUniforms;
  int32_t slotCount;
  GLenum binaryFormat;
  void* binary;
  int32_t binaryLength;
};

// Installs the four kinds' shadow functions in the name tables.
void QxGLObjectShadowsInstall();

// What the layer's entry points hand on (gl_names.cpp, gl_binaries.cpp, gl_shadows.cpp).
void QxGLShadowShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths);
void QxGLShadowShaderBinary(GLsizei count, const GLuint* shaders, GLenum format, const void* binary, GLsizei length);
void QxGLShadowShaderCompiled(GLuint shader);
// True when the shader must stay (a program still holds it): the caller then deletes nothing.
bool QxGLShadowShaderDeleteKeeps(GLuint shader);
void QxGLShadowAttach(GLuint program, GLuint shader);
void QxGLShadowDetach(GLuint program, GLuint shader);
void QxGLShadowBindAttribute(GLuint program, GLuint index, const GLchar* name);
void QxGLShadowProgramBinary(GLuint program, GLenum format, const void* binary, GLint length);
// Reads the program's uniforms after a link or a binary load (forgets the recorded values).
void QxGLShadowReadUniforms(GLuint program);
void QxGLShadowFramebufferAttach(GLenum attachment, GLenum kind, GLuint name);
void QxGLShadowRenderbufferStorage(GLenum internalFormat, GLsizei width, GLsizei height);

// The recorded value of a program's uniform location (tests), or null.
const QxGLUniformValue* QxGLShadowUniform(GLuint program, GLint location);
