// The name tables and the entry points that translate names. Each entry point acts after the
// state cache has let the call through (gl_state.cpp hands its bindings on here).
#include "gl/gl_names.h"

#include <cstring>

#include "gl/gl_binaries.h"
#include "gl/gl_egl.h"
#include "gl/gl_entry_points.h"
#include "gl/gl_layer.h"
#include "gl/gl_object_shadows.h"
#include "gl/gl_shadows.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/zyr_api.h"

namespace {

// Positional: the order must match the fields of QxGLFramebufferFunctions. This set serves ES 2,
// where framebuffer objects are part of the core API, and also fills the state before start-up.
const QxGLFramebufferFunctions kCoreFramebufferFunctions = {
    QxDrv_glIsRenderbuffer,   QxDrv_glBindRenderbuffer,         QxDrv_glDeleteRenderbuffers,
    QxDrv_glGenRenderbuffers, QxDrv_glRenderbufferStorage,      QxDrv_glGetRenderbufferParameteriv,
    QxDrv_glIsFramebuffer,    QxDrv_glBindFramebuffer,          QxDrv_glDeleteFramebuffers,
    QxDrv_glGenFramebuffers,  QxDrv_glCheckFramebufferStatus,   QxDrv_glFramebufferRenderbuffer,
    QxDrv_glFramebufferTexture2D, QxDrv_glGetFramebufferAttachmentParameteriv, QxDrv_glGenerateMipmap};

QxGLNamesState makeInitial() {
  QxGLNamesState s{};
  s.fb = kCoreFramebufferFunctions;
  return s;
}
QxGLNamesState g_names = makeInitial();

QxGLNameTable& table(int kind) { return g_names.tables[kind]; }

bool option(int index) { return QxGLLayer().options.values[index] != 0; }

// Whether a kind's new objects get shadows now: its option is on and it has shadow functions.
bool makesShadows(int kind) {
  // Indexed by kind number, so the order must follow the QX_GL_NAMES_ constants. Two kinds share
  // the surfaces option and two share the shaders option.
  static const int kOption[QX_GL_NAME_KIND_COUNT] = {QX_GL_OPT_CACHE_TEXTURES, QX_GL_OPT_CACHE_VBOS,
                                                     QX_GL_OPT_CACHE_SURFACES, QX_GL_OPT_CACHE_SURFACES,
                                                     QX_GL_OPT_CACHE_SHADERS,  QX_GL_OPT_CACHE_SHADERS};
  return option(kOption[kind]) && g_names.shadowOps[kind].create;
}

// Makes one driver object and answers its driver name, or 0 when the framebuffer function is
// absent or the driver made nothing. shaderType matters for shaders alone.
GLuint driverCreate(int kind, GLenum shaderType) {
  GLuint name = 0;
  switch (kind) {
    case QX_GL_NAMES_TEXTURE: QxDrv_glGenTextures(1, &name); break;
    case QX_GL_NAMES_VBO: QxDrv_glGenBuffers(1, &name); break;
    case QX_GL_NAMES_FRAMEBUFFER:
      if (g_names.fb.genFramebuffers) g_names.fb.genFramebuffers(1, &name);
      break;
    case QX_GL_NAMES_RENDERBUFFER:
      if (g_names.fb.genRenderbuffers) g_names.fb.genRenderbuffers(1, &name);
      break;
    case QX_GL_NAMES_SHADER: name = QxDrv_glCreateShader(shaderType); break;
    case QX_GL_NAMES_PROGRAM: name = QxDrv_glCreateProgram(); break;
  }
  return name;
}

void driverDelete(int kind, GLuint name) {
  // Empty table entries carry driver name 0, so callers can pass each entry through without
  // testing it first.
  if (!name) return;
  switch (kind) {
    case QX_GL_NAMES_TEXTURE: QxDrv_glDeleteTextures(1, &name); break;
    case QX_GL_NAMES_VBO: QxDrv_glDeleteBuffers(1, &name); break;
    case QX_GL_NAMES_FRAMEBUFFER:
      if (g_names.fb.deleteFramebuffers) g_names.fb.deleteFramebuffers(1, &name);
      break;
    case QX_GL_NAMES_RENDERBUFFER:
      if (g_names.fb.deleteRenderbuffers) g_names.fb.deleteRenderbuffers(1, &name);
      break;
    case QX_GL_NAMES_SHADER: QxDrv_glDeleteShader(name); break;
    case QX_GL_NAMES_PROGRAM: QxDrv_glDeleteProgram(name); break;
  }
}

// Clearing the pointer makes a second call harmless. The caller must hold a QxGLHeapScope, so that
// the shadow is freed under the same heap choice it was made with; createShadow and growTo need
// the scope too.
void destroyShadow(int kind, QxGLNameEntry& entry) {
  if (!entry.shadow) return;
  if (g_names.shadowOps[kind].destroy) g_names.shadowOps[kind].destroy(entry.shadow);
  entry.shadow = nullptr;
}

void* createShadow(int kind) {
  void* shadow = g_names.shadowOps[kind].create ? g_names.shadowOps[kind].create() : nullptr;
  if (!shadow) qxcrt::printf("GL: no memory for a %s shadow; the object will not survive a lost context\n",
                             table(kind).name);
  return shadow;
}

// Grows the table to hold n entries (new ones empty); false when there is no memory.
bool growTo(QxGLNameTable& t, int32_t n) {
  if (n > t.capacity) {
    const int32_t c = t.capacity;
    // Leaves spare room so that a run of new names does not reallocate each time: a full table of
    // 80 asked for 81 gets 81 + 80 / 8 = 91 entries, while a capacity of 15 or less gets n + 2.
    // The sum is 64-bit so that it can be checked against INT32_MAX before it is narrowed.
    int64_t grown = static_cast<int64_t>(n) + (c > 15 ? c / 8 : 2);
    if (grown > INT32_MAX) grown = n;
    void* block = QxCrtThreadRealloc(t.entries, static_cast<size_t>(grown) * sizeof(QxGLNameEntry));
    // The table's fields change only after success, so on failure it still describes the old
    // block.
    if (!block) return false;
    t.entries = static_cast<QxGLNameEntry*>(block);
    t.capacity = static_cast<int32_t>(grown);
  }
  // Fresh memory is not cleared, and a table whose length was set back to 0 still has old entries
  // in its block; both must read as empty before the length covers them.
  for (int32_t i = t.length; i < n; ++i) t.entries[i] = QxGLNameEntry{0, nullptr};
  if (n > t.length) t.length = n;
  return true;
}

void logBadName(int kind, uint32_t name) {
  qxcrt::printf("GL: %s name %u was not made by the layer or was deleted; it stands for no object\n",
                table(kind).name, name);
}

}  // namespace

QxGLNamesState& QxGLNames() { return g_names; }

// The functions are copied, so the caller's record need not outlive the call. A null ops empties
// the slot, and the kind then gets no new shadows.
void QxGLSetShadowOps(int kind, const QxGLShadowOps* ops) {
  if (kind < 0 || kind >= QX_GL_NAME_KIND_COUNT) return;
  g_names.shadowOps[kind] = ops ? *ops : QxGLShadowOps{};
}

// Without heap 6 the bookkeeping goes to the main heap, never to a short-lived heap that a caller
// made current for its own loads (the splash pages' heap is destroyed after each page).
QxGLHeapScope::QxGLHeapScope() : savedHeap_(zyrMemoryGetInt(0)) {
  // Both the current heap and the thread's allocator are switched, since the table code allocates
  // through the thread allocator. Each was saved before its own switch, which lets scopes nest.
  zyrMemorySetInt(0, g_names.heap6 ? 6 : 0);
  QxCrtGetThreadAllocator(&savedAllocator_);
  static const QxCrtAllocatorRecord kBase = {zyrMallocBase, zyrReallocBase, zyrFreeBase};
  QxCrtSetThreadAllocator(&kBase);
}

// Undoes the constructor's steps in reverse order, allocator first and heap second.
QxGLHeapScope::~QxGLHeapScope() {
  QxCrtSetThreadAllocator(&savedAllocator_);
  zyrMemorySetInt(0, savedHeap_);
}

// While this is true the caller's names are table indexes; otherwise they are the driver's own
// names. The two must not be mixed: index 5 may stand for driver name 12, and passing 5 straight
// on would reach another object.
bool QxGLNamesActive(int kind) { return table(kind).live && option(QX_GL_OPT_CONSISTENT_HANDLES); }

// Starts a kind's table with no objects. The old entries are dropped without deleting what they
// hold, so a table in use has to go through QxGLNamesTerminate first.
void QxGLNamesInit(int kind, const char* name) {
  QxGLNameTable& t = table(kind);
  QxGLHeapScope scope;
  t.length = 0;
  // A failed reservation is not fatal: growTo below then tries for just 1 + 2 = 3 entries, and the
  // table goes live if that works.
  if (t.capacity < QX_GL_NAMES_RESERVED) {
    void* block = QxCrtThreadRealloc(t.entries, QX_GL_NAMES_RESERVED * sizeof(QxGLNameEntry));
    if (block) {
      t.entries = static_cast<QxGLNameEntry*>(block);
      t.capacity = QX_GL_NAMES_RESERVED;
    }
  }
  t.name = name;
  // Entry 0 is made here and stays empty, because name 0 means "no object" in GL. The searches and
  // passes over the table therefore start at 1.
  t.live = growTo(t, 1);
}

// Gives each new object the lowest free index as its name. A slot is free only when it has neither
// a driver name nor a shadow, so an object that waits with a shadow for its driver object keeps
// its number. With 1 and 3 taken, the next two names are 2 and 4.
void QxGLNamesGenerate(int kind, GLsizei count, GLuint* names, bool makeShadows, GLenum shaderType) {
  QxGLNameTable& t = table(kind);
  for (GLsizei n = 0; n < count && names; ++n) {
    int32_t index = 1;
    while (index < t.length && (t.entries[index].driverName != 0 || t.entries[index].shadow)) ++index;
    if (index == t.length) {
      QxGLHeapScope scope;
      if (!growTo(t, index + 1)) {
        qxcrt::printf("GL: no memory for another %s name\n", t.name);
        // Name 0 tells the caller that this object was not made; the loop goes on with the
        // remaining names.
        names[n] = 0;
        continue;
      }
    }
    t.entries[index].driverName = driverCreate(kind, shaderType);
    if (makeShadows) {
      QxGLHeapScope scope;
      t.entries[index].shadow = createShadow(kind);
    }
    names[n] = static_cast<GLuint>(index);
  }
}

// Gives an object to a name the caller chose itself. The table is stretched to reach it: name 500
// in a table of length 10 makes the length 501, and entries 10 to 499 stay empty for
// QxGLNamesGenerate to hand out. The upper limit bounds how far one name can stretch the table. No
// shader type is passed, so this does not suit shaders.
bool QxGLNamesProvide(int kind, uint32_t name, bool makeShadow) {
  QxGLNameTable& t = table(kind);
  if (name == 0 || name > QX_GL_MAX_PROVIDED_TEXTURE) return false;
  QxGLHeapScope scope;
  if (static_cast<int64_t>(name) >= t.length && !growTo(t, static_cast<int32_t>(name) + 1)) {
    qxcrt::printf("GL: no memory for %s name %u\n", t.name, name);
    return false;
  }
  QxGLNameEntry& entry = t.entries[name];
  // What the entry already has is kept; only a missing driver object or a wanted, missing shadow
  // is added.
  if (!entry.driverName) entry.driverName = driverCreate(kind, 0);
  if (makeShadow && !entry.shadow) entry.shadow = createShadow(kind);
  return true;
}

void QxGLNamesDelete(int kind, GLsizei count, const GLuint* names) {
  QxGLNameTable& t = table(kind);
  for (GLsizei n = 0; n < count && names; ++n) {
    const uint32_t name = names[n];
    // GL ignores 0 and unknown names in a delete, and so does this loop. A name listed twice is
    // harmless too, as its entry is empty the second time.
    if (name == 0 || static_cast<int64_t>(name) >= t.length) continue;
    QxGLNameEntry& entry = t.entries[name];
    driverDelete(kind, entry.driverName);
    // With the driver name and the shadow both gone the slot is free, and the next object of this
    // kind may get the same number. Whoever remembers a name as bound has to forget it at the
    // delete.
    entry.driverName = 0;
    QxGLHeapScope scope;
    destroyShadow(kind, entry);
  }
}

bool QxGLNamesIsValid(int kind, uint32_t name) {
  const QxGLNameTable& t = table(kind);
  // Zero counts as valid because binding it is a legal request for no object.
  return name == 0 || (static_cast<int64_t>(name) < t.length && t.entries[name].driverName != 0);
}

// The pointer goes into the table's block, which growTo may move, so it must not be kept across a
// call that can add names. The entry answered may be an empty one.
QxGLNameEntry* QxGLNamesEntry(int kind, uint32_t name) {
  QxGLNameTable& t = table(kind);
  return name != 0 && static_cast<int64_t>(name) < t.length ? &t.entries[name] : nullptr;
}

// Turns a caller's name into the driver's. A name without an object is logged and becomes 0, so a
// bind of a deleted buffer ends up binding none.
uint32_t QxGLNamesMap(int kind, uint32_t name) {
  if (name == 0) return 0;
  const QxGLNameEntry* entry = QxGLNamesEntry(kind, name);
  if (!entry || entry->driverName == 0) {
    logBadName(kind, name);
    return 0;
  }
  return entry->driverName;
}

void* QxGLNamesShadowOf(int kind, uint32_t name) {
  QxGLNameEntry* entry = QxGLNamesEntry(kind, name);
  if (!entry) return nullptr;
  // Makes a missing shadow on demand, whatever the kind's cache option says. From then on the
  // shadow marks the slot as taken. The answer is null for name 0, for a name past the table,
  // without a create function, or without memory.
  if (!entry->shadow && g_names.shadowOps[kind].create) {
    QxGLHeapScope scope;
    entry->shadow = createShadow(kind);
  }
  return entry->shadow;
}

// Runs while the driver objects still exist. Objects with a shadow are handed to the save
// function; those without one could not be rebuilt later, so they are deleted and their names
// become free.
void QxGLNamesSuspendPass(int kind) {
  QxGLNameTable& t = table(kind);
  if (!t.live) return;
  for (int32_t i = 1; i < t.length; ++i) {
    QxGLNameEntry& entry = t.entries[i];
    if (entry.shadow) {
      if (g_names.shadowOps[kind].save) g_names.shadowOps[kind].save(static_cast<uint32_t>(i), entry);
    } else {
      driverDelete(kind, entry.driverName);
      entry.driverName = 0;
    }
  }
}

void QxGLNamesResumePass(int kind) {
  QxGLNameTable& t = table(kind);
  if (!t.live) return;
  for (int32_t i = 1; i < t.length; ++i) {
    QxGLNameEntry& entry = t.entries[i];
    if (!entry.shadow) continue;
    // The old driver name belongs to the lost context and must not be used or deleted in the new
    // one. The index stays, so the caller goes on using the same name: texture 5 is still 5,
    // whatever driver name it gets now.
    entry.driverName = 0;
    if (g_names.shadowOps[kind].restore) g_names.shadowOps[kind].restore(static_cast<uint32_t>(i), entry);
  }
}

// Deletes the driver objects as well as the shadows, so the GL context must still be current.
void QxGLNamesTerminate(int kind) {
  QxGLNameTable& t = table(kind);
  QxGLHeapScope scope;
  for (int32_t i = 1; i < t.length; ++i) {
    driverDelete(kind, t.entries[i].driverName);
    destroyShadow(kind, t.entries[i]);
  }
  QxCrtThreadFree(t.entries);
  // Clears live as well, after which QxGLNamesActive is false and names go to the driver
  // untranslated.
  t = QxGLNameTable{};
}

void QxGLNamesSetUpFramebufferFunctions(bool gles2, bool framebufferObjects) {
  QxGLFramebufferFunctions& fb = g_names.fb;
  if (gles2) {
    fb = kCoreFramebufferFunctions;
    return;
  }
  // Without the extension each pointer stays null, which is why the entry points below test a
  // pointer before they call through it.
  fb = QxGLFramebufferFunctions{};
  if (!framebufferObjects) return;
  // The extension's driver functions serve the layer; code that asks for the extension's
  // functions gets the layer's, so that its names are translated too.
  auto entry = [](int i) { return QxGLExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, i); };
  // The driver's functions have to be taken before the table is overwritten below. In the other
  // order fb.bindFramebuffer would hold the layer's own function, and a bind would come back to
  // the layer instead of reaching the driver. The indexes 0 to 14 follow the field order of
  // QxGLFramebufferFunctions.
  fb.isRenderbuffer = reinterpret_cast<decltype(fb.isRenderbuffer)>(entry(0));
  fb.bindRenderbuffer = reinterpret_cast<decltype(fb.bindRenderbuffer)>(entry(1));
  fb.deleteRenderbuffers = reinterpret_cast<decltype(fb.deleteRenderbuffers)>(entry(2));
  fb.genRenderbuffers = reinterpret_cast<decltype(fb.genRenderbuffers)>(entry(3));
  fb.renderbufferStorage = reinterpret_cast<decltype(fb.renderbufferStorage)>(entry(4));
  fb.getRenderbufferParameteriv = reinterpret_cast<decltype(fb.getRenderbufferParameteriv)>(entry(5));
  fb.isFramebuffer = reinterpret_cast<decltype(fb.isFramebuffer)>(entry(6));
  fb.bindFramebuffer = reinterpret_cast<decltype(fb.bindFramebuffer)>(entry(7));
  fb.deleteFramebuffers = reinterpret_cast<decltype(fb.deleteFramebuffers)>(entry(8));
  fb.genFramebuffers = reinterpret_cast<decltype(fb.genFramebuffers)>(entry(9));
  fb.checkFramebufferStatus = reinterpret_cast<decltype(fb.checkFramebufferStatus)>(entry(10));
  fb.framebufferRenderbuffer = reinterpret_cast<decltype(fb.framebufferRenderbuffer)>(entry(11));
  fb.framebufferTexture2D = reinterpret_cast<decltype(fb.framebufferTexture2D)>(entry(12));
  fb.getFramebufferAttachmentParameteriv =
      reinterpret_cast<decltype(fb.getFramebufferAttachmentParameteriv)>(entry(13));
  fb.generateMipmap = reinterpret_cast<decltype(fb.generateMipmap)>(entry(14));
  const struct {
    int index;
    QxGLProc layer;
  } kLayer[] = {{1, reinterpret_cast<QxGLProc>(&QxGL_glBindRenderbuffer)},
                {2, reinterpret_cast<QxGLProc>(&QxGL_glDeleteRenderbuffers)},
                {3, reinterpret_cast<QxGLProc>(&QxGL_glGenRenderbuffers)},
                {4, reinterpret_cast<QxGLProc>(&QxGL_glRenderbufferStorage)},
                {7, reinterpret_cast<QxGLProc>(&QxGL_glBindFramebuffer)},
                {8, reinterpret_cast<QxGLProc>(&QxGL_glDeleteFramebuffers)},
                {9, reinterpret_cast<QxGLProc>(&QxGL_glGenFramebuffers)},
                {10, reinterpret_cast<QxGLProc>(&QxGL_glCheckFramebufferStatus)},
                {11, reinterpret_cast<QxGLProc>(&QxGL_glFramebufferRenderbuffer)},
                {12, reinterpret_cast<QxGLProc>(&QxGL_glFramebufferTexture2D)}};
  // Only entries the driver filled are replaced, so a function the driver lacks still reads as
  // absent to code that looks it up.
  for (const auto& l : kLayer)
    if (entry(l.index)) QxGLSetExtensionEntry(QX_GL_EXT_FRAMEBUFFER_OBJECT, l.index, l.layer);
}

void QxGLNamesReadWindowFramebuffer() {
  QxGLEglState& e = QxGLEgl();
  GLint name = 0;
  // The window's framebuffer is not 0 on every platform, so its name is asked for. Whatever is
  // bound at this moment is taken for the window, which means this must run before a framebuffer
  // object is bound.
  QxDrv_glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
  e.defaultFramebuffer = e.framebufferQueryFailed ? 0 : name;
}

void QxGLNamesStart(bool gles2, bool framebufferObjects) {
  QxGLNamesState& s = g_names;
  // Heap 6 holds the layer's bookkeeping when the loader was given one ("MemSize6").
  const int32_t heap = zyrMemoryGetInt(0);
  s.heap6 = false;
  // Heap 6 is made current only to ask about it, and the caller's heap is put back at once. Flags
  // of 8 are accepted outright, 12 is refused because bit 4 is set, and 0 depends on the second
  // query being above zero. This is settled before the first QxGLNamesInit because QxGLHeapScope
  // reads heap6.
  if (zyrMemorySetInt(0, 6) == 0) {
    const int32_t flags = zyrMemoryGetInt(5);
    s.heap6 = flags >= 0 && !(flags & 4) && ((flags & 8) || zyrMemoryGetInt(1) > 0);
    zyrMemorySetInt(0, heap);
  }
  QxGLNamesInit(QX_GL_NAMES_TEXTURE, "Texture");
  std::memset(s.boundTextures, 0, sizeof(s.boundTextures));
  s.activeUnit = 0;
  QxGLNamesInit(QX_GL_NAMES_VBO, "VBO");
  s.arrayBuffer = s.elementArrayBuffer = 0;
  // Elsewhere the shader and program tables stay dead, and their names pass straight to the
  // driver.
  if (gles2) {
    QxGLNamesInit(QX_GL_NAMES_SHADER, "Shader");
    QxGLNamesInit(QX_GL_NAMES_PROGRAM, "Program");
  }
  s.program = 0;
  QxGLNamesSetUpFramebufferFunctions(gles2, framebufferObjects);
  if (framebufferObjects) {
    QxGLNamesInit(QX_GL_NAMES_FRAMEBUFFER, "FrameBufferObject");
    QxGLNamesInit(QX_GL_NAMES_RENDERBUFFER, "RenderBufferObject");
    QxGLNamesReadWindowFramebuffer();
  }
  s.framebuffer = s.renderbuffer = 0;
  s.framebufferObjectBound = false;
}

void QxGLNamesStop() {
  // Shader names die with the tables, and their sources with them.
  QxGLBinariesReset();
  // Holders go before what they hold: GL keeps a deleted shader alive while a program has it
  // attached, and framebuffers refer to renderbuffers and textures.
  static const int kOrder[] = {QX_GL_NAMES_PROGRAM,     QX_GL_NAMES_SHADER,  QX_GL_NAMES_FRAMEBUFFER,
                               QX_GL_NAMES_RENDERBUFFER, QX_GL_NAMES_TEXTURE, QX_GL_NAMES_VBO};
  for (int kind : kOrder)
    if (table(kind).live) QxGLNamesTerminate(kind);
}

void QxGLNamesReset() {
  // The tables must be freed before the state is overwritten, or their blocks and driver objects
  // would be lost.
  QxGLNamesStop();
  // The shadow functions were registered from outside through QxGLSetShadowOps, so they are
  // carried over the reset.
  const QxGLShadowOps ops[QX_GL_NAME_KIND_COUNT] = {g_names.shadowOps[0], g_names.shadowOps[1],
                                                    g_names.shadowOps[2], g_names.shadowOps[3],
                                                    g_names.shadowOps[4], g_names.shadowOps[5]};
  g_names = makeInitial();
  std::memcpy(g_names.shadowOps, ops, sizeof(ops));
}

uint32_t QxGLNamesBoundTexture(GLenum target) {
  const int32_t unit = g_names.activeUnit;
  if (unit < 0 || unit >= QX_GL_MAX_UNITS) return 0;
  // Each unit has two slots, one for GL_TEXTURE_2D and one shared by the other targets: on unit 1
  // they are slots 2 and 3. The answer is the caller's name, not the driver's.
  return g_names.boundTextures[unit * 2 + (target == GL_TEXTURE_2D ? 0 : 1)];
}

uint32_t QxGLNamesBoundBuffer(GLenum target) {
  if (target == GL_ARRAY_BUFFER) return g_names.arrayBuffer;
  if (target == GL_ELEMENT_ARRAY_BUFFER) return g_names.elementArrayBuffer;
  return 0;
}

// ---- what the state cache's entry points hand on (gl_state.cpp) ----

void QxGLNamesSetActiveUnit(GLenum texture) { g_names.activeUnit = static_cast<int32_t>(texture - GL_TEXTURE0); }

// Has to be asked before QxGLNamesBindTexture. There a name past the limit would be turned down by
// QxGLNamesProvide, map to 0 and unbind the texture in place.
bool QxGLNamesRefuseTexture(GLuint texture) {
  if (!QxGLNamesActive(QX_GL_NAMES_TEXTURE) || texture <= QX_GL_MAX_PROVIDED_TEXTURE) return false;
  // Kept for the caller's glGetError, as the driver would report a name it cannot take.
  QxGLLayerState& layer = QxGLLayer();
  // An error already waiting is not overwritten, so the caller learns of the earlier one first.
  if (layer.pendingError <= 1) layer.pendingError = GL_INVALID_VALUE;
  qxcrt::printf("GL: texture name %u is past the layer's %u; the bind is refused\n", texture,
                QX_GL_MAX_PROVIDED_TEXTURE);
  return true;
}

void QxGLNamesBindTexture(GLenum target, GLuint texture) {
  if (!QxGLNamesActive(QX_GL_NAMES_TEXTURE)) return QxDrv_glBindTexture(target, texture);
  const int32_t unit = g_names.activeUnit;
  if (unit >= 0 && unit < QX_GL_MAX_UNITS) g_names.boundTextures[unit * 2 + (target == GL_TEXTURE_2D ? 0 : 1)] = texture;
  // GL lets a caller bind a texture name it never generated, so the object is made at the bind.
  // For a fresh name 7 the table grows to 8 entries, and the driver is given the name found in
  // entry 7.
  if (!QxGLNamesIsValid(QX_GL_NAMES_TEXTURE, texture))
    QxGLNamesProvide(QX_GL_NAMES_TEXTURE, texture, makesShadows(QX_GL_NAMES_TEXTURE));
  QxDrv_glBindTexture(target, QxGLNamesMap(QX_GL_NAMES_TEXTURE, texture));
}

// GL unbinds a deleted texture, so its name is cleared from the slots of all units. A stale record
// would later point at whichever new texture reuses the number.
void QxGLNamesDeleteTextures(GLsizei n, const GLuint* textures) {
  if (!QxGLNamesActive(QX_GL_NAMES_TEXTURE)) return QxDrv_glDeleteTextures(n, textures);
  for (GLsizei i = 0; i < n && textures; ++i)
    for (uint32_t& bound : g_names.boundTextures)
      if (textures[i] && bound == textures[i]) bound = 0;
  QxGLNamesDelete(QX_GL_NAMES_TEXTURE, n, textures);
}

void QxGLNamesBindBuffer(GLenum target, GLuint buffer) {
  if (!QxGLNamesActive(QX_GL_NAMES_VBO)) return QxDrv_glBindBuffer(target, buffer);
  if (target == GL_ARRAY_BUFFER) g_names.arrayBuffer = buffer;
  if (target == GL_ELEMENT_ARRAY_BUFFER) g_names.elementArrayBuffer = buffer;
  // Unlike textures, buffers are not made at the bind: an unknown name is logged and the driver
  // gets 0, though the record above keeps the name the caller asked for.
  QxDrv_glBindBuffer(target, QxGLNamesMap(QX_GL_NAMES_VBO, buffer));
}

void QxGLNamesDeleteBuffers(GLsizei n, const GLuint* buffers) {
  if (!QxGLNamesActive(QX_GL_NAMES_VBO)) return QxDrv_glDeleteBuffers(n, buffers);
  for (GLsizei i = 0; i < n && buffers; ++i) {
    if (buffers[i] && g_names.arrayBuffer == buffers[i]) g_names.arrayBuffer = 0;
    if (buffers[i] && g_names.elementArrayBuffer == buffers[i]) g_names.elementArrayBuffer = 0;
  }
  QxGLNamesDelete(QX_GL_NAMES_VBO, n, buffers);
}

void QxGLNamesBindFramebuffer(GLenum target, GLuint framebuffer) {
  QxGLLayerState& layer = QxGLLayer();
  // The flag still describes the target being left, so the finish happens when drawing moves away
  // from a framebuffer object, not when it moves away from the window. It must therefore come
  // before the flag is updated.
  if (g_names.framebufferObjectBound && (layer.surfaceOptions & QX_GL_SURF_FINISH_ON_FBO_BIND)) QxDrv_glFinish();
  g_names.framebuffer = framebuffer;
  // Must be set before the colour mask is applied again at the end, since the window's alpha rule
  // looks at it.
  layer.boundFramebuffer = framebuffer;
  uint32_t driver = QxGLNamesActive(QX_GL_NAMES_FRAMEBUFFER) ? QxGLNamesMap(QX_GL_NAMES_FRAMEBUFFER, framebuffer)
                                                             : framebuffer;
  // Decided on the mapped name and before the window's own name is put in. If the window were
  // driver framebuffer 1, testing after the next line would take it for an object. An unknown name
  // maps to 0 and so counts as the window.
  g_names.framebufferObjectBound = driver != 0;
  if (driver == 0) driver = static_cast<uint32_t>(QxGLEgl().defaultFramebuffer);
  if (g_names.fb.bindFramebuffer) g_names.fb.bindFramebuffer(target, driver);
  // Alpha writes are masked exactly while the window is the target.
  if (layer.surfaceOptions & QX_GL_SURF_ALPHA_IN_FRAMEBUFFER) QxGLReapplyColourMask();
}

void QxGLNamesBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  g_names.renderbuffer = renderbuffer;
  const uint32_t driver = QxGLNamesActive(QX_GL_NAMES_RENDERBUFFER)
                              ? QxGLNamesMap(QX_GL_NAMES_RENDERBUFFER, renderbuffer)
                              : renderbuffer;
  if (g_names.fb.bindRenderbuffer) g_names.fb.bindRenderbuffer(target, driver);
}

void QxGLNamesUseProgram(GLuint program) {
  g_names.program = program;
  QxDrv_glUseProgram(QxGLNamesActive(QX_GL_NAMES_PROGRAM) ? QxGLNamesMap(QX_GL_NAMES_PROGRAM, program) : program);
}

void QxGLNamesDeleteProgram(GLuint program) {
  if (!QxGLNamesActive(QX_GL_NAMES_PROGRAM)) return QxDrv_glDeleteProgram(program);
  // Forgotten before the slot is freed, because the next program may get the same number.
  if (program && g_names.program == program) g_names.program = 0;
  QxGLNamesDelete(QX_GL_NAMES_PROGRAM, 1, &program);
}

// ---- the entry points that only translate names ----

namespace {
// Names stay as they are while the kind's table is not in use; the entry points below rely on this
// to serve both modes.
uint32_t map(int kind, GLuint name) { return QxGLNamesActive(kind) ? QxGLNamesMap(kind, name) : name; }
uint32_t shader(GLuint name) { return map(QX_GL_NAMES_SHADER, name); }
uint32_t program(GLuint name) { return map(QX_GL_NAMES_PROGRAM, name); }

// Names come from the table when it is active, else from the driver function. When that is
// missing, the caller's array is filled with 0 so that it does not go on with uninitialised names.
template <int Kind, typename Driver>
void generate(GLsizei n, GLuint* names, Driver driver) {
  if (QxGLNamesActive(Kind))
    QxGLNamesGenerate(Kind, n, names, makesShadows(Kind));
  else if (driver)
    driver(n, names);
  else
    for (GLsizei i = 0; i < n && names; ++i) names[i] = 0;
}
}  // namespace

extern "C" {

void QxGL_glGenTextures(GLsizei n, GLuint* textures) {
  generate<QX_GL_NAMES_TEXTURE>(n, textures, QxDrv_glGenTextures);
}
void QxGL_glGenBuffers(GLsizei n, GLuint* buffers) { generate<QX_GL_NAMES_VBO>(n, buffers, QxDrv_glGenBuffers); }
void QxGL_glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  generate<QX_GL_NAMES_FRAMEBUFFER>(n, framebuffers, g_names.fb.genFramebuffers);
}
void QxGL_glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  generate<QX_GL_NAMES_RENDERBUFFER>(n, renderbuffers, g_names.fb.genRenderbuffers);
}

void QxGL_glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  for (GLsizei i = 0; i < n && framebuffers; ++i)
    if (framebuffers[i] && framebuffers[i] == g_names.framebuffer) {
      // GL binds the window when the bound framebuffer goes.
      g_names.framebuffer = 0;
      // The flag, the layer's record and the state cache's record all follow the unbinding; one
      // left behind would still name a framebuffer that is gone.
      g_names.framebufferObjectBound = false;
      QxGLLayer().boundFramebuffer = 0;
      if (QxGLStateRecord) QxGLStateRecord->framebuffer = 0;
    }
  if (QxGLNamesActive(QX_GL_NAMES_FRAMEBUFFER))
    QxGLNamesDelete(QX_GL_NAMES_FRAMEBUFFER, n, framebuffers);
  else if (g_names.fb.deleteFramebuffers)
    g_names.fb.deleteFramebuffers(n, framebuffers);
}
void QxGL_glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  for (GLsizei i = 0; i < n && renderbuffers; ++i)
    if (renderbuffers[i] && renderbuffers[i] == g_names.renderbuffer) {
      g_names.renderbuffer = 0;
      if (QxGLStateRecord) QxGLStateRecord->renderbuffer = 0;
    }
  if (QxGLNamesActive(QX_GL_NAMES_RENDERBUFFER))
    QxGLNamesDelete(QX_GL_NAMES_RENDERBUFFER, n, renderbuffers);
  else if (g_names.fb.deleteRenderbuffers)
    g_names.fb.deleteRenderbuffers(n, renderbuffers);
}

GLboolean QxGL_glIsFramebuffer(GLuint framebuffer) {
  // An unknown name is asked about as 0, which GL answers with GL_FALSE.
  return g_names.fb.isFramebuffer ? g_names.fb.isFramebuffer(map(QX_GL_NAMES_FRAMEBUFFER, framebuffer)) : GL_FALSE;
}
GLboolean QxGL_glIsRenderbuffer(GLuint renderbuffer) {
  return g_names.fb.isRenderbuffer ? g_names.fb.isRenderbuffer(map(QX_GL_NAMES_RENDERBUFFER, renderbuffer))
                                   : GL_FALSE;
}
void QxGL_glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                    GLuint renderbuffer) {
  // Attachments are noted only for a framebuffer object, never for the window. The shadow gets the
  // caller's name, which outlives a lost context, while the driver gets the mapped one.
  if (g_names.framebuffer) QxGLShadowFramebufferAttach(attachment, renderbuffertarget, renderbuffer);
  if (g_names.fb.framebufferRenderbuffer)
    g_names.fb.framebufferRenderbuffer(target, attachment, renderbuffertarget,
                                       map(QX_GL_NAMES_RENDERBUFFER, renderbuffer));
}
void QxGL_glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  // Storage belongs to the bound renderbuffer, so with none bound there is no shadow to note it
  // in.
  if (g_names.renderbuffer) QxGLShadowRenderbufferStorage(internalformat, width, height);
  if (g_names.fb.renderbufferStorage) g_names.fb.renderbufferStorage(target, internalformat, width, height);
}
GLenum QxGL_glCheckFramebufferStatus(GLenum target) {
  // The 0 answered without the function differs from GL_FRAMEBUFFER_COMPLETE, so callers that test
  // for completeness see a failure.
  return g_names.fb.checkFramebufferStatus ? g_names.fb.checkFramebufferStatus(target) : 0;
}
void QxGL_glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname, GLint* params) {
  if (g_names.fb.getFramebufferAttachmentParameteriv)
    g_names.fb.getFramebufferAttachmentParameteriv(target, attachment, pname, params);
}
void QxGL_glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  if (g_names.fb.getRenderbufferParameteriv) g_names.fb.getRenderbufferParameteriv(target, pname, params);
}

GLuint QxGL_glCreateShader(GLenum type) {
  if (!QxGLNamesActive(QX_GL_NAMES_SHADER)) return QxDrv_glCreateShader(type);
  GLuint name = 0;
  QxGLNamesGenerate(QX_GL_NAMES_SHADER, 1, &name, makesShadows(QX_GL_NAMES_SHADER), type);
  // The create function takes no arguments, so the shader's type is put into the shadow here. If
  // no name could be made, name is 0, the entry is null and nothing is written.
  if (QxGLNameEntry* entry = QxGLNamesEntry(QX_GL_NAMES_SHADER, name))
    if (entry->shadow) static_cast<QxGLShaderShadow*>(entry->shadow)->type = type;
  return name;
}
void QxGL_glDeleteShader(GLuint name) {
  if (!QxGLNamesActive(QX_GL_NAMES_SHADER)) {
    QxGLForgetShaderSource(name);
    return QxDrv_glDeleteShader(name);
  }
  // A shader a program holds stays until the program lets it go.
  if (QxGLShadowShaderDeleteKeeps(name)) return;
  QxGLForgetShaderSource(name);
  QxGLNamesDelete(QX_GL_NAMES_SHADER, 1, &name);
}
GLuint QxGL_glCreateProgram() {
  if (!QxGLNamesActive(QX_GL_NAMES_PROGRAM)) return QxDrv_glCreateProgram();
  GLuint name = 0;
  QxGLNamesGenerate(QX_GL_NAMES_PROGRAM, 1, &name, makesShadows(QX_GL_NAMES_PROGRAM));
  return name;
}

void QxGL_glGetShaderiv(GLuint s, GLenum pname, GLint* params) { QxDrv_glGetShaderiv(shader(s), pname, params); }
void QxGL_glGetShaderInfoLog(GLuint s, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  QxDrv_glGetShaderInfoLog(shader(s), bufSize, length, infoLog);
}
void QxGL_glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryformat, const void* binary,
                         GLsizei length) {
  // Calls with nothing to translate go to the driver unchanged, which leaves the error reporting
  // to it.
  if (!QxGLNamesActive(QX_GL_NAMES_SHADER) || count <= 0 || !shaders)
    return QxDrv_glShaderBinary(count, shaders, binaryformat, binary, length);
  GLuint* mapped;
  {
    QxGLHeapScope scope;
    // The caller's array is const, so the driver names go into a copy. The inner block ends the
    // heap scope before the driver is called, and the copy is freed under a new scope of the same
    // kind.
    mapped = static_cast<GLuint*>(QxCrtThreadMalloc(sizeof(GLuint) * static_cast<size_t>(count)));
  }
  if (!mapped) return;
  QxGLShadowShaderBinary(count, shaders, binaryformat, binary, length);
  for (GLsizei i = 0; i < count; ++i) mapped[i] = shader(shaders[i]);
  QxDrv_glShaderBinary(count, mapped, binaryformat, binary, length);
  QxGLHeapScope scope;
  QxCrtThreadFree(mapped);
}
void QxGL_glAttachShader(GLuint p, GLuint s) {
  QxGLShadowAttach(p, s);
  QxDrv_glAttachShader(program(p), shader(s));
}
void QxGL_glDetachShader(GLuint p, GLuint s) {
  // Both names are mapped before the shadow lets go. Letting go may end a shader whose delete was
  // held back, and its name would then no longer map.
  QxDrv_glDetachShader(program(p), shader(s));
  QxGLShadowDetach(p, s);
}
void QxGL_glBindAttribLocation(GLuint p, GLuint index, const GLchar* name) {
  QxGLShadowBindAttribute(p, index, name);
  QxDrv_glBindAttribLocation(program(p), index, name);
}
GLint QxGL_glGetAttribLocation(GLuint p, const GLchar* name) { return QxDrv_glGetAttribLocation(program(p), name); }
GLint QxGL_glGetUniformLocation(GLuint p, const GLchar* name) {
  return QxDrv_glGetUniformLocation(program(p), name);
}
void QxGL_glGetProgramiv(GLuint p, GLenum pname, GLint* params) { QxDrv_glGetProgramiv(program(p), pname, params); }
void QxGL_glGetProgramInfoLog(GLuint p, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  QxDrv_glGetProgramInfoLog(program(p), bufSize, length, infoLog);
}
void QxGL_glLinkProgram(GLuint p) {
  // Linking assigns the uniform locations, so the shadow can read them only afterwards.
  QxDrv_glLinkProgram(program(p));
  QxGLShadowReadUniforms(p);
}

}  // extern "C"
