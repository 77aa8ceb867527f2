// Framebuffer, renderbuffer, shader and program shadows: recording, destroying and rebuilding.
#include "gl/gl_object_shadows.h"

#include <cstring>

#include "gl/gl_binaries.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

namespace {

// The longest uniform name read back after a link.
constexpr GLsizei kUniformNameSize = 256;
// More uniform locations than this is no program a driver makes: the record stops there.
constexpr int32_t kMaxUniformSlots = 4096;

bool option(int index) { return QxGLLayer().options.values[index] != 0; }
bool cachingShaders() { return option(QX_GL_OPT_CACHE_SHADERS); }
bool cachingSurfaces() { return option(QX_GL_OPT_CACHE_SURFACES); }

// Allocation and freeing of shadow memory: the caller is inside a QxGLHeapScope.
void* allocateZeroed(size_t bytes) {
  // An empty request still asks for one byte, so null means a failed allocation and nothing else.
  // QxGLShadowReadUniforms depends on this: a program without uniforms gets a non-null array with
  // no slots.
  void* p = QxCrtThreadMalloc(bytes ? bytes : 1);
  if (p) std::memset(p, 0, bytes ? bytes : 1);
  return p;
}
void release(void* p) {
  if (p) QxCrtThreadFree(p);
}
// Length 0 also gives a real block, so a stored binary of no bytes still counts as present where
// the pointer is tested.
void* copyOf(const void* data, size_t bytes) {
  void* p = QxCrtThreadMalloc(bytes ? bytes : 1);
  if (p && bytes) std::memcpy(p, data, bytes);
  return p;
}

// T must be the shadow type that belongs to Kind: the table hands back a void pointer and nothing
// checks the cast. Name 0 and a kind whose names are not translated now give null, so callers test
// the result before recording.
template <int Kind, typename T>
T* shadowOf(GLuint name) {
  if (!name || !QxGLNamesActive(Kind)) return nullptr;
  return static_cast<T*>(QxGLNamesShadowOf(Kind, name));
}
// The shadow as it is, never made here.
template <int Kind, typename T>
T* existingShadow(GLuint name) {
  if (!name || !QxGLNamesActive(Kind)) return nullptr;
  QxGLNameEntry* entry = QxGLNamesEntry(Kind, name);
  return entry ? static_cast<T*>(entry->shadow) : nullptr;
}

// ---- shaders ----

// A shader's shadow, made when missing; one made after the shader takes its type from GL.
QxGLShaderShadow* shaderShadow(GLuint shader) {
  // Type 0 marks a shadow whose shader type is not known yet. restoreShader needs the type for
  // glCreateShader, so it is fetched while the driver object still exists; the query takes the
  // driver's name, hence the mapping.
  auto* s = shadowOf<QX_GL_NAMES_SHADER, QxGLShaderShadow>(shader);
  if (s && !s->type) {
    GLint type = 0;
    QxDrv_glGetShaderiv(QxGLNamesMap(QX_GL_NAMES_SHADER, shader), GL_SHADER_TYPE, &type);
    s->type = static_cast<GLenum>(type);
  }
  return s;
}

// Drops source and binary together, so a shader never holds both and restoreShader has one form to
// load. Type, reference count and compiled flag stay.
void freeShaderData(QxGLShaderShadow* s) {
  release(s->sources);
  s->sources = nullptr;
  s->sourceCount = 0;
  release(s->binary);
  s->binary = nullptr;
  s->binaryLength = 0;
  s->binaryFormat = 0;
}

void* createShader() {
  auto* s = static_cast<QxGLShaderShadow*>(allocateZeroed(sizeof(QxGLShaderShadow)));
  // The first reference stands for the caller's own hold on the name, given up by deleting the
  // shader; each program slot that holds it adds one.
  if (s) s->refCount = 1;
  return s;
}
void destroyShader(void* shadow) {
  auto* s = static_cast<QxGLShaderShadow*>(shadow);
  freeShaderData(s);
  release(s);
}

// One reference less; the shader goes (with its table entry) when none remains.
void releaseShader(uint32_t name) {
  // A name whose entry or shadow is already gone is passed over, so a program can be destroyed
  // after its shaders.
  QxGLNameEntry* entry = name ? QxGLNamesEntry(QX_GL_NAMES_SHADER, name) : nullptr;
  auto* s = entry ? static_cast<QxGLShaderShadow*>(entry->shadow) : nullptr;
  if (!s) return;
  // Example: created 1, attached to one program 2, deleted by the caller 1
  // (QxGLShadowShaderDeleteKeeps), program destroyed 0, and here the shader goes.
  if (--s->refCount > 0) return;
  QxGLForgetShaderSource(name);
  GLuint gone = name;
  QxGLNamesDelete(QX_GL_NAMES_SHADER, 1, &gone);
}

void restoreShader(uint32_t layerName, QxGLNameEntry& entry) {
  auto* s = static_cast<QxGLShaderShadow*>(entry.shadow);
  // The new driver name goes into the entry first, because the compile below is called with the
  // layer name and has to find the new object through the table.
  entry.driverName = QxDrv_glCreateShader(s->type);
  if (s->binary) {
    GLuint driver = entry.driverName;
    QxDrv_glShaderBinary(1, &driver, s->binaryFormat, s->binary, s->binaryLength);
  } else if (s->sources) {
    // No lengths are passed: QxGLShadowShaderSource ends each stored text with a zero byte.
    QxDrv_glShaderSource(entry.driverName, s->sourceCount, s->sources, nullptr);
  }
  // The layer's compile: a stored binary or a build without a compiler is honoured again.
  if (s->compiled) {
    // The flag is put back after the call, so it ends as it was whatever the compile entry point
    // records on the way.
    const uint8_t compiled = s->compiled;
    QxGL_glCompileShader(layerName);
    s->compiled = compiled;
  }
}

// ---- programs ----

void freeUniforms(QxGLProgramShadow* p) {
  // Each slot owns its value block, so the blocks go before the array. Clearing the pointer and
  // the slot count makes a second call harmless and stops recordUniform until the next read-back.
  if (p->uniforms)
    for (int32_t i = 0; i < p->slotCount; ++i) release(p->uniforms[i].data);
  release(p->uniforms);
  p->uniforms = nullptr;
  p->slotCount = 0;
  p->activeUniforms = 0;
}

void* createProgram() { return allocateZeroed(sizeof(QxGLProgramShadow)); }
void destroyProgram(void* shadow) {
  auto* p = static_cast<QxGLProgramShadow*>(shadow);
  // The slot is emptied before its reference is given back, since that can delete the shader: the
  // program's shadow never names a shader that is gone.
  for (uint32_t& shader : p->shaders) {
    const uint32_t name = shader;
    shader = 0;
    releaseShader(name);
  }
  for (char*& a : p->attributes) {
    release(a);
    a = nullptr;
  }
  freeUniforms(p);
  release(p->binary);
  release(p);
}

using VectorSetter = void (*)(GLint, GLsizei, const void*);
using MatrixSetter = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

// Undoes the packing done by recordUniform: kind is components * 4 + base, with base 1 for floats,
// 2 for integers and 3 for square matrices. Kind 13 gives 3 and 1, so glUniform3fv; kind 19 gives
// 4 and 3, so glUniformMatrix4fv. It calls the driver directly, so nothing is recorded again, and
// it writes to whichever program is in use.
void sendUniform(GLint location, const QxGLUniformValue& v) {
  const int components = v.kind / 4, base = v.kind % 4;
  const GLsizei n = v.count;
  if (base == 1) {
    const auto* f = static_cast<const GLfloat*>(v.data);
    if (components == 1) QxDrv_glUniform1fv(location, n, f);
    if (components == 2) QxDrv_glUniform2fv(location, n, f);
    if (components == 3) QxDrv_glUniform3fv(location, n, f);
    if (components == 4) QxDrv_glUniform4fv(location, n, f);
  } else if (base == 2) {
    const auto* i = static_cast<const GLint*>(v.data);
    if (components == 1) QxDrv_glUniform1iv(location, n, i);
    if (components == 2) QxDrv_glUniform2iv(location, n, i);
    if (components == 3) QxDrv_glUniform3iv(location, n, i);
    if (components == 4) QxDrv_glUniform4iv(location, n, i);
  } else if (base == 3) {
    const auto* m = static_cast<const GLfloat*>(v.data);
    // Matrices go out untransposed, the one form GL ES 2 accepts.
    if (components == 2) QxDrv_glUniformMatrix2fv(location, n, GL_FALSE, m);
    if (components == 3) QxDrv_glUniformMatrix3fv(location, n, GL_FALSE, m);
    if (components == 4) QxDrv_glUniformMatrix4fv(location, n, GL_FALSE, m);
  }
}

void restoreProgram(uint32_t, QxGLNameEntry& entry) {
  auto* p = static_cast<QxGLProgramShadow*>(entry.shadow);
  entry.driverName = QxDrv_glCreateProgram();
  const GLuint driver = entry.driverName;
  // The shader names held are layer names. They map to rebuilt shaders only if the shader table
  // has been restored before the programs.
  for (uint32_t shader : p->shaders)
    if (shader) QxDrv_glAttachShader(driver, QxGLNamesMap(QX_GL_NAMES_SHADER, shader));
  if (p->binary) {
    // An extension function, so it is looked up at run time and called only when found.
    auto load = reinterpret_cast<void (*)(GLuint, GLenum, const void*, GLint)>(
        QxDrv_eglGetProcAddress("glProgramBinaryOES"));
    if (load) load(driver, p->binaryFormat, p->binary, p->binaryLength);
  }
  // Attribute bindings take effect at the next link, so they have to be set before the
  // glLinkProgram below.
  for (int i = 0; i < QX_GL_SHADOW_ATTRIBUTES; ++i)
    if (p->attributes[i]) QxDrv_glBindAttribLocation(driver, static_cast<GLuint>(i), p->attributes[i]);
  // The uniform array is made by QxGLShadowReadUniforms, so its absence means no read-back was
  // recorded; such a program gets its shaders, binary and attribute names back but no link and no
  // values.
  if (!p->uniforms) return;
  if (!p->binary) QxDrv_glLinkProgram(driver);
  // The current program comes back with the state re-apply that follows.
  QxDrv_glUseProgram(driver);
  // The slot index is the uniform's location. Kind 0 marks a slot never written; the smallest
  // recorded kind is 5 (one float: 1 * 4 + 1), so the two cannot be confused.
  for (int32_t location = 0; location < p->slotCount; ++location)
    if (p->uniforms[location].kind) sendUniform(location, p->uniforms[location]);
}

// The shadow that records uniforms: the program GL is using.
QxGLProgramShadow* currentProgram() {
  if (!cachingShaders()) return nullptr;
  return shadowOf<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(QxGLNames().program);
}

// Keeps the latest value of a uniform of the program in use. Calls it cannot store are skipped
// silently, while the entry points still hand them to the driver: location -1, a slot past the
// array, or a count too large for the 16-bit field.
void recordUniform(GLint location, int components, int base, GLsizei count, const void* values) {
  QxGLProgramShadow* p = currentProgram();
  if (!p || !p->uniforms || location < 0 || location >= p->slotCount || count <= 0 || !values || count > 0xFFFF)
    return;
  QxGLUniformValue& v = p->uniforms[location];
  const uint8_t kind = static_cast<uint8_t>(components * 4 + base);
  // Vectors take one word per component, matrices components squared. Two 3x3 matrices: 3 * 3 * 2
  // = 18 words, 72 bytes, kind 3 * 4 + 3 = 15.
  const size_t words = static_cast<size_t>(base == 3 ? components * components : components) * count;
  // Storage changes only with the kind or a larger count: the common call only copies.
  if (v.kind != kind || !v.data || count > v.count) {
    QxGLHeapScope scope;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // earlier value whole. v.count is the last count stored, not the block's capacity: counts 4,
    // 2, 3 in turn allocate again at the 3.
    void* data = QxCrtThreadMalloc(words * 4);
    if (!data) return;
    release(v.data);
    v.data = data;
  }
  v.kind = kind;
  v.count = static_cast<uint16_t>(count);
  std::memcpy(v.data, values, words * 4);
}

// ---- renderbuffers and framebuffers ----

void* createRenderbuffer() { return allocateZeroed(sizeof(QxGLRenderbufferShadow)); }
void* createFramebuffer() { return allocateZeroed(sizeof(QxGLFramebufferShadow)); }
void destroyPlain(void* shadow) { release(shadow); }

void restoreRenderbuffer(uint32_t, QxGLNameEntry& entry) {
  const QxGLFramebufferFunctions& fb = QxGLNames().fb;
  auto* r = static_cast<QxGLRenderbufferShadow*>(entry.shadow);
  GLuint name = 0;
  // The function set can be empty; the entry then gets driver name 0, which stands for no object.
  if (fb.genRenderbuffers) fb.genRenderbuffers(1, &name);
  entry.driverName = name;
  if (!fb.bindRenderbuffer) return;
  fb.bindRenderbuffer(GL_RENDERBUFFER, name);
  // Format 0 means storage was never specified, so there is nothing to allocate.
  if (r->internalFormat && fb.renderbufferStorage)
    fb.renderbufferStorage(GL_RENDERBUFFER, r->internalFormat, r->width, r->height);
  fb.bindRenderbuffer(GL_RENDERBUFFER, 0);
}

// Attachments are looked up by layer name, so textures and renderbuffers must already have their
// new driver names. The rebuilt framebuffer is still bound on return.
void restoreFramebuffer(uint32_t, QxGLNameEntry& entry) {
  const QxGLFramebufferFunctions& fb = QxGLNames().fb;
  auto* f = static_cast<QxGLFramebufferShadow*>(entry.shadow);
  GLuint name = 0;
  if (fb.genFramebuffers) fb.genFramebuffers(1, &name);
  entry.driverName = name;
  if (!fb.bindFramebuffer) return;
  fb.bindFramebuffer(GL_FRAMEBUFFER, name);
  static const GLenum kPoints[QX_GL_ATTACHMENT_SLOTS] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT,
                                                         GL_STENCIL_ATTACHMENT};
  // The slot order here (colour, depth, stencil) must match the one QxGLShadowFramebufferAttach
  // writes. Name 0 is an empty or detached point.
  for (int i = 0; i < QX_GL_ATTACHMENT_SLOTS; ++i) {
    const QxGLFramebufferShadow::Attachment& a = f->attachments[i];
    if (!a.name) continue;
    if (a.kind == GL_RENDERBUFFER) {
      if (fb.framebufferRenderbuffer)
        fb.framebufferRenderbuffer(GL_FRAMEBUFFER, kPoints[i], GL_RENDERBUFFER,
                                   QxGLNamesActive(QX_GL_NAMES_RENDERBUFFER)
                                       ? QxGLNamesMap(QX_GL_NAMES_RENDERBUFFER, a.name)
                                       : a.name);
    } else if (fb.framebufferTexture2D) {
      // For a texture, kind holds the texture target given at the attach: 2-D or one cube map
      // face.
      fb.framebufferTexture2D(GL_FRAMEBUFFER, kPoints[i], a.kind,
                              QxGLNamesActive(QX_GL_NAMES_TEXTURE) ? QxGLNamesMap(QX_GL_NAMES_TEXTURE, a.name) : a.name,
                              0);
    }
  }
}

// These four kinds have no save step: their shadows are filled as the GL calls come in, so nothing
// has to be read from the driver at suspend.
const QxGLShadowOps kShaderOps = {createShader, destroyShader, nullptr, restoreShader};
const QxGLShadowOps kProgramOps = {createProgram, destroyProgram, nullptr, restoreProgram};
const QxGLShadowOps kRenderbufferOps = {createRenderbuffer, destroyPlain, nullptr, restoreRenderbuffer};
const QxGLShadowOps kFramebufferOps = {createFramebuffer, destroyPlain, nullptr, restoreFramebuffer};

}  // namespace

void QxGLObjectShadowsInstall() {
  QxGLSetShadowOps(QX_GL_NAMES_SHADER, &kShaderOps);
  QxGLSetShadowOps(QX_GL_NAMES_PROGRAM, &kProgramOps);
  QxGLSetShadowOps(QX_GL_NAMES_RENDERBUFFER, &kRenderbufferOps);
  QxGLSetShadowOps(QX_GL_NAMES_FRAMEBUFFER, &kFramebufferOps);
}

// ---- recording ----

void QxGLShadowShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  // Keeps a private copy of the source, since GL lets the caller free its strings as soon as
  // glShaderSource returns.
  if (!cachingShaders() || count < 0 || (count > 0 && !strings)) return;
  auto* s = shaderShadow(shader);
  if (!s) return;
  size_t texts = 0;
  for (GLsizei i = 0; i < count; ++i) {
    // As in GL, a null length array or a negative length means the string ends at its zero byte.
    // The copy loop below must work out the same n, or it would run past the block.
    const size_t n = !strings[i] ? 0 : lengths && lengths[i] >= 0 ? static_cast<size_t>(lengths[i]) : std::strlen(strings[i]);
    texts += n + 1;
  }
  QxGLHeapScope scope;
  freeShaderData(s);
  // One block holds the pointer array and then the texts, so a single free releases both. With
  // 4-byte pointers, "ab" and "c" take 8 + 3 + 2 + 1 = 14 bytes, the texts starting at offsets 8
  // and 11. The extra byte keeps the size above zero when count is 0.
  auto* block = static_cast<char**>(QxCrtThreadMalloc(sizeof(char*) * static_cast<size_t>(count) + texts + 1));
  if (!block) return;
  char* at = reinterpret_cast<char*>(block + count);
  for (GLsizei i = 0; i < count; ++i) {
    const size_t n = !strings[i] ? 0 : lengths && lengths[i] >= 0 ? static_cast<size_t>(lengths[i]) : std::strlen(strings[i]);
    if (n) std::memcpy(at, strings[i], n);
    at[n] = 0;
    block[i] = at;
    at += n + 1;
  }
  s->sources = block;
  s->sourceCount = count;
}

void QxGLShadowShaderBinary(GLsizei count, const GLuint* shaders, GLenum format, const void* binary, GLsizei length) {
  if (!cachingShaders() || count <= 0 || !shaders || length < 0 || (length > 0 && !binary)) return;
  for (GLsizei i = 0; i < count; ++i) {
    auto* s = shaderShadow(shaders[i]);
    if (!s) continue;
    QxGLHeapScope scope;
    freeShaderData(s);
    // Each shader gets its own copy, so freeing one shader's data leaves the others' intact.
    s->binary = copyOf(binary, static_cast<size_t>(length));
    if (!s->binary) continue;
    s->binaryFormat = format;
    s->binaryLength = length;
  }
}

void QxGLShadowShaderCompiled(GLuint shader) {
  if (!cachingShaders()) return;
  if (auto* s = shaderShadow(shader)) s->compiled = 1;
}

// True means a program still holds the shader: the caller's reference is given up, but the shader
// must stay until releaseShader drops the last one. False leaves the count alone, and the deletion
// is the caller's to carry out.
bool QxGLShadowShaderDeleteKeeps(GLuint shader) {
  auto* s = existingShadow<QX_GL_NAMES_SHADER, QxGLShaderShadow>(shader);
  if (!s || s->refCount <= 1) return false;
  --s->refCount;
  return true;
}

void QxGLShadowAttach(GLuint program, GLuint shader) {
  if (!cachingShaders() || !shader) return;
  auto* p = shadowOf<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  auto* s = shaderShadow(shader);
  if (!p || !s) return;
  for (uint32_t held : p->shaders)
    if (held == shader) return;  // GL refuses a second attachment of one shader
  // Two slots suffice for the one vertex and one fragment shader of a GL ES 2 program. With both
  // taken, the second is replaced: {5, 7} and a new 9 gives 7 back and leaves {5, 9}.
  uint32_t& slot = p->shaders[0] == 0 ? p->shaders[0] : p->shaders[1];
  if (slot) releaseShader(slot);
  slot = shader;
  ++s->refCount;
}

void QxGLShadowDetach(GLuint program, GLuint shader) {
  if (!cachingShaders() || !shader) return;
  auto* p = existingShadow<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  if (!p) return;
  // A reference is given back only when a slot really held the shader, so a stray detach cannot
  // lower the count.
  for (uint32_t& held : p->shaders)
    if (held == shader) {
      held = 0;
      releaseShader(shader);
      return;
    }
}

void QxGLShadowBindAttribute(GLuint program, GLuint index, const GLchar* name) {
  if (!cachingShaders() || index >= QX_GL_SHADOW_ATTRIBUTES || !name) return;
  auto* p = shadowOf<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  if (!p) return;
  QxGLHeapScope scope;
  release(p->attributes[index]);
  p->attributes[index] = static_cast<char*>(copyOf(name, std::strlen(name) + 1));
}

void QxGLShadowProgramBinary(GLuint program, GLenum format, const void* binary, GLint length) {
  if (!cachingShaders() || length < 0 || (length > 0 && !binary)) return;
  auto* p = shadowOf<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  if (!p) return;
  QxGLHeapScope scope;
  release(p->binary);
  p->binary = copyOf(binary, static_cast<size_t>(length));
  // After a failed copy, format and length are cleared too, and restoreProgram goes by way of the
  // link instead.
  p->binaryFormat = p->binary ? format : 0;
  p->binaryLength = p->binary ? length : 0;
}

void QxGLShadowReadUniforms(GLuint program) {
  if (!cachingShaders()) return;
  auto* p = shadowOf<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  if (!p) return;
  const GLuint driver = QxGLNamesMap(QX_GL_NAMES_PROGRAM, program);
  GLint active = 0;
  QxDrv_glGetProgramiv(driver, GL_ACTIVE_UNIFORMS, &active);
  if (active < 0) active = 0;
  int32_t slots = active;
  // Slots are indexed by location, and locations may have gaps: three uniforms at 0, 1 and 7 need
  // 8 slots, not 3. A location of -1, as built-in uniforms have, changes nothing.
  for (GLint i = 0; i < active; ++i) {
    char name[kUniformNameSize] = {};
    GLint size = 0;
    GLenum type = 0;
    QxDrv_glGetActiveUniform(driver, static_cast<GLuint>(i), kUniformNameSize - 1, nullptr, &size, &type, name);
    const GLint location = QxDrv_glGetUniformLocation(driver, name);
    if (location >= slots) slots = location + 1;
  }
  if (slots > kMaxUniformSlots) slots = kMaxUniformSlots;
  QxGLHeapScope scope;
  // Linking sets a program's uniforms back to zero, so values recorded before it are dropped, not
  // carried over.
  freeUniforms(p);
  p->uniforms = static_cast<QxGLUniformValue*>(allocateZeroed(sizeof(QxGLUniformValue) * static_cast<size_t>(slots)));
  p->activeUniforms = active;
  p->slotCount = p->uniforms ? slots : 0;
}

void QxGLShadowFramebufferAttach(GLenum attachment, GLenum kind, GLuint name) {
  if (!cachingSurfaces()) return;
  // With the window as the target the layer name is 0, so no shadow is found and nothing is
  // recorded.
  auto* f = shadowOf<QX_GL_NAMES_FRAMEBUFFER, QxGLFramebufferShadow>(QxGLNames().framebuffer);
  if (!f) return;
  const int slot = attachment == GL_COLOR_ATTACHMENT0 ? 0
                   : attachment == GL_DEPTH_ATTACHMENT ? 1
                   : attachment == GL_STENCIL_ATTACHMENT ? 2
                                                         : -1;
  if (slot < 0) return;
  f->attachments[slot] = {kind, name};
}

void QxGLShadowRenderbufferStorage(GLenum internalFormat, GLsizei width, GLsizei height) {
  if (!cachingSurfaces()) return;
  auto* r = shadowOf<QX_GL_NAMES_RENDERBUFFER, QxGLRenderbufferShadow>(QxGLNames().renderbuffer);
  if (!r) return;
  *r = {internalFormat, width, height};
}

// The pointer leads into the program's shadow and is good until the next read-back or the
// program's destruction. A slot with kind 0 was never written.
const QxGLUniformValue* QxGLShadowUniform(GLuint program, GLint location) {
  auto* p = existingShadow<QX_GL_NAMES_PROGRAM, QxGLProgramShadow>(program);
  if (!p || !p->uniforms || location < 0 || location >= p->slotCount) return nullptr;
  return &p->uniforms[location];
}

// ---- the uniform entry points ----

extern "C" {

void QxGL_glUniform1f(GLint location, GLfloat x) {
  recordUniform(location, 1, 1, 1, &x);
  QxDrv_glUniform1f(location, x);
}
void QxGL_glUniform1i(GLint location, GLint x) {
  recordUniform(location, 1, 2, 1, &x);
  QxDrv_glUniform1i(location, x);
}
void QxGL_glUniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  // The four values are laid out as an array because recordUniform copies from consecutive words.
  const GLfloat v[4] = {x, y, z, w};
  recordUniform(location, 4, 1, 1, v);
  QxDrv_glUniform4f(location, x, y, z, w);
}
// base has to agree with T (1 for GLfloat, 2 for GLint), as sendUniform picks the driver call and
// the data type from it alone.
#define QX_UNIFORM_VECTOR(name, components, base, T)              \
  void QxGL_##name(GLint location, GLsizei count, const T* v) {   \
    recordUniform(location, components, base, count, v);          \
    QxDrv_##name(location, count, v);                             \
  }
QX_UNIFORM_VECTOR(glUniform1fv, 1, 1, GLfloat)
QX_UNIFORM_VECTOR(glUniform2fv, 2, 1, GLfloat)
QX_UNIFORM_VECTOR(glUniform3fv, 3, 1, GLfloat)
QX_UNIFORM_VECTOR(glUniform4fv, 4, 1, GLfloat)
QX_UNIFORM_VECTOR(glUniform1iv, 1, 2, GLint)
QX_UNIFORM_VECTOR(glUniform2iv, 2, 2, GLint)
QX_UNIFORM_VECTOR(glUniform3iv, 3, 2, GLint)
QX_UNIFORM_VECTOR(glUniform4iv, 4, 2, GLint)
#undef QX_UNIFORM_VECTOR
#define QX_UNIFORM_MATRIX(name, components)                                                    \
  void QxGL_##name(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {     \
    recordUniform(location, components, 3, count, v);                                          \
    QxDrv_##name(location, count, transpose, v);                                               \
  }
QX_UNIFORM_MATRIX(glUniformMatrix2fv, 2)
QX_UNIFORM_MATRIX(glUniformMatrix3fv, 3)
QX_UNIFORM_MATRIX(glUniformMatrix4fv, 4)
#undef QX_UNIFORM_MATRIX

}  // extern "C"
