// The GL layer's object name tables. With "ConsistentHandles" the callers never see the driver's
// names: each kind of object has a table whose index (the layer name) the callers hold, and whose
// entry holds the driver's current name and the object's shadow. A lost context changes the
// driver's names; the tables are walked, shadowed objects are rebuilt and their entries get the
// new names, so the layer names held all over the engine stay valid.
// A name that never came from the layer, or was deleted, maps to driver name 0 (with a log line);
// glBindTexture alone makes a texture for any name up to QX_GL_MAX_PROVIDED_TEXTURE.
// All bookkeeping lives in heap 6 when the loader has it, else in the main heap (QxGLHeapScope).
#pragma once
#include <cstdint>

#include "gl/gl_state.h"
#include "qxcrt/qxcrt.h"
#include "zyr/zyr_gl.h"

enum QxGLNameKind : int {
  QX_GL_NAMES_TEXTURE,
  QX_GL_NAMES_VBO,
  QX_GL_NAMES_FRAMEBUFFER,
  QX_GL_NAMES_RENDERBUFFER,
  QX_GL_NAMES_SHADER,
  QX_GL_NAMES_PROGRAM,
  QX_GL_NAME_KIND_COUNT
};

// Room reserved in each table at start-up.
constexpr int32_t QX_GL_NAMES_RESERVED = 150;
// The largest name glBindTexture makes a texture for: a caller's stray name must not grow the
// table without bound.
constexpr uint32_t QX_GL_MAX_PROVIDED_TEXTURE = 65536;

struct QxGLNameEntry {
  uint32_t driverName;  // 0: no driver object
  void* shadow;         // the kind's shadow record, or null
};

// Grows as the engine's arrays do (to n + c / 8 past 15 entries, else n + 2), in the layer's heap;
// a plain record, so that the layer's state needs no destructor at process end.
struct QxGLNameTable {
  QxGLNameEntry* entries;  // entry 0 stands for the GL name 0
  int32_t length;
  int32_t capacity;
  const char* name;
  bool live;  // set up by the layer's start
};

// What a kind's shadows do. Textures and buffers have theirs (gl_shadows.h); the others have none
// until a shadow module installs its functions.
struct QxGLShadowOps {
  void* (*create)();
  void (*destroy)(void* shadow);
  // Suspend: keeps what the object needs (the driver object still exists).
  void (*save)(uint32_t layerName, QxGLNameEntry& entry);
  // Resume: makes the driver object again and writes its name into the entry.
  void (*restore)(uint32_t layerName, QxGLNameEntry& entry);
};
void QxGLSetShadowOps(int kind, const QxGLShadowOps* ops);

// The framebuffer function set: the GL ES 2 core functions, or the extension's entry points on a
// GL ES 1.1 driver that offers framebuffer objects; empty without either.
struct QxGLFramebufferFunctions {
  decltype(&glIsRenderbuffer) isRenderbuffer;
  decltype(&glBindRenderbuffer) bindRenderbuffer;
  decltype(&glDeleteRenderbuffers) deleteRenderbuffers;
  decltype(&glGenRenderbuffers) genRenderbuffers;
  decltype(&glRenderbufferStorage) renderbufferStorage;
  decltype(&glGetRenderbufferParameteriv) getRenderbufferParameteriv;
  decltype(&glIsFramebuffer) isFramebuffer;
  decltype(&glBindFramebuffer) bindFramebuffer;
  decltype(&glDeleteFramebuffers) deleteFramebuffers;
  decltype(&glGenFramebuffers) genFramebuffers;
  decltype(&glCheckFramebufferStatus) checkFramebufferStatus;
  decltype(&glFramebufferRenderbuffer) framebufferRenderbuffer;
  decltype(&glFramebufferTexture2D) framebufferTexture2D;
  decltype(&glGetFramebufferAttachmentParameteriv) getFramebufferAttachmentParameteriv;
  decltype(&glGenerateMipmap) generateMipmap;
};

struct QxGLNamesState {
  QxGLNameTable tables[QX_GL_NAME_KIND_COUNT];
  // Layer names bound now: per unit the 2-D texture (unit * 2) and the cube map (unit * 2 + 1).
  uint32_t boundTextures[QX_GL_MAX_UNITS * 2];
  int32_t activeUnit;
  uint32_t arrayBuffer, elementArrayBuffer;
  uint32_t framebuffer, renderbuffer, program;
  bool framebufferObjectBound;  // a framebuffer object (not the window) is the target
  QxGLFramebufferFunctions fb;
  QxGLShadowOps shadowOps[QX_GL_NAME_KIND_COUNT];
  bool heap6;  // the loader has heap 6 for the layer's bookkeeping
};

QxGLNamesState& QxGLNames();

// Every allocation and free of the layer's bookkeeping runs inside one: heap 6 selected (the main
// heap when the loader lacks it) and the thread's allocator set to the system layer's base heap functions.
class QxGLHeapScope {
 public:
  QxGLHeapScope();
  ~QxGLHeapScope();
  QxGLHeapScope(const QxGLHeapScope&) = delete;
  QxGLHeapScope& operator=(const QxGLHeapScope&) = delete;

 private:
  int32_t savedHeap_;
  QxCrtAllocatorRecord savedAllocator_;
};

// Whether a kind's names are translated now ("ConsistentHandles" on and the table set up).
bool QxGLNamesActive(int kind);

// Table operations.
void QxGLNamesInit(int kind, const char* name);
void QxGLNamesGenerate(int kind, GLsizei count, GLuint* names, bool makeShadows, GLenum shaderType = 0);
bool QxGLNamesProvide(int kind, uint32_t name, bool makeShadow);
void QxGLNamesDelete(int kind, GLsizei count, const GLuint* names);
bool QxGLNamesIsValid(int kind, uint32_t name);
uint32_t QxGLNamesMap(int kind, uint32_t name);
void* QxGLNamesShadowOf(int kind, uint32_t name);
QxGLNameEntry* QxGLNamesEntry(int kind, uint32_t name);
void QxGLNamesSuspendPass(int kind);
void QxGLNamesResumePass(int kind);
void QxGLNamesTerminate(int kind);

// The layer's start, suspend, resume and stop steps for all tables (gl_egl.cpp calls them).
void QxGLNamesStart(bool gles2, bool framebufferObjects);
void QxGLNamesSetUpFramebufferFunctions(bool gles2, bool framebufferObjects);
void QxGLNamesReadWindowFramebuffer();
void QxGLNamesStop();

// The layer name bound on the active unit for a texture target (2-D, or the cube map for any
// other target); the buffer bound to a buffer target.
uint32_t QxGLNamesBoundTexture(GLenum target);
uint32_t QxGLNamesBoundBuffer(GLenum target);

// Back to the state before any start.
void QxGLNamesReset();

// What the state cache's entry points hand on once a call goes through (gl_state.cpp).
void QxGLNamesSetActiveUnit(GLenum texture);
// A texture name past QX_GL_MAX_PROVIDED_TEXTURE: refused, with GL_INVALID_VALUE kept for the
// caller's glGetError. True when refused.
bool QxGLNamesRefuseTexture(GLuint texture);
void QxGLNamesBindTexture(GLenum target, GLuint texture);
void QxGLNamesDeleteTextures(GLsizei n, const GLuint* textures);
void QxGLNamesBindBuffer(GLenum target, GLuint buffer);
void QxGLNamesDeleteBuffers(GLsizei n, const GLuint* buffers);
// Finishes first when asked to and a framebuffer object was the target; the window's own
// framebuffer stands in for 0; the colour mask follows the target.
void QxGLNamesBindFramebuffer(GLenum target, GLuint framebuffer);
void QxGLNamesBindRenderbuffer(GLenum target, GLuint renderbuffer);
void QxGLNamesUseProgram(GLuint program);
void QxGLNamesDeleteProgram(GLuint program);
