/*
 * Opens the GL ES and EGL libraries by name, looks up each table entry that fits the GL ES version
 * in use, and keeps the functions found in one slot per entry. A request for an entry returns a
 * filled slot directly; an empty one may start a load attempt, which drops the old handles, builds
 * the names from the settings, opens the libraries and then fills the slots. The handles, the
 * attempt counter and the success flag sit in one shared record, and together they decide whether
 * an empty slot means "load now" or "not in either library".
 */
#include "gl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_stack.h"
#include "config.h"
#include "debug.h"
#include "errors.h"
#include "extensions.h"
#include "report.h"
#include "table.h"

namespace {

// Names only OpenGL ES 1.x has.
const char* const kEs1Only[] = {
    "eglBindTexImage", "eglReleaseTexImage", "eglSurfaceAttrib", "glAlphaFunc", "glAlphaFuncx",
    "glClearColorx", "glClearDepthx", "glClientActiveTexture", "glClipPlanef", "glClipPlanex",
    "glColor4f", "glColor4ub", "glColor4x", "glColorPointer", "glCopyTexImage2D",
    "glCopyTexSubImage2D", "glDepthRangex", "glDisableClientState", "glEnableClientState", "glFogf",
    "glFogfv", "glFogx", "glFogxv", "glFrustumf", "glFrustumx", "glGetClipPlanef", "glGetClipPlanex",
    "glGetFixedv", "glGetLightfv", "glGetLightxv", "glGetMaterialfv", "glGetMaterialxv",
    "glGetPointerv", "glGetTexEnvfv", "glGetTexEnviv", "glGetTexEnvxv", "glGetTexParameterxv",
    "glLightModelf", "glLightModelfv", "glLightModelx", "glLightModelxv", "glLightf", "glLightfv",
    "glLightx", "glLightxv", "glLineWidthx", "glLoadIdentity", "glLoadMatrixf", "glLoadMatrixx",
    "glLogicOp", "glMaterialf", "glMaterialfv", "glMaterialx", "glMaterialxv", "glMatrixMode",
    "glMultMatrixf", "glMultMatrixx", "glMultiTexCoord4f", "glMultiTexCoord4x", "glNormal3f",
    "glNormal3x", "glNormalPointer", "glOrthof", "glOrthox", "glPointParameterf",
    "glPointParameterfv", "glPointParameterx", "glPointParameterxv", "glPointSize",
    "glPointSizePointerOES", "glPointSizex", "glPolygonOffsetx", "glPopMatrix", "glPushMatrix",
    "glRotatef", "glRotatex", "glSampleCoveragex", "glScalef", "glScalex", "glShadeModel",
    "glTexCoordPointer", "glTexEnvf", "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexEnvx",
    "glTexEnvxv", "glTexParameterx", "glTexParameterxv", "glTranslatef", "glTranslatex",
    "glVertexPointer"};

// Names only OpenGL ES 2.0 has.
const char* const kEs2Only[] = {
    "eglBindAPI", "eglCreatePbufferFromClientBuffer", "eglQueryAPI", "eglReleaseThread",
    "eglWaitClient", "glAttachShader", "glBindAttribLocation", "glBindFramebuffer",
    "glBindRenderbuffer", "glBlendColor", "glBlendEquation", "glBlendEquationSeparate",
    "glBlendFuncSeparate", "glCheckFramebufferStatus", "glCompileShader", "glCreateProgram",
    "glCreateShader", "glDeleteFramebuffers", "glDeleteProgram", "glDeleteRenderbuffers",
    "glDeleteShader", "glDetachShader", "glDisableVertexAttribArray", "glEnableVertexAttribArray",
    "glFramebufferRenderbuffer", "glFramebufferTexture2D", "glGenFramebuffers",
    "glGenRenderbuffers", "glGenerateMipmap", "glGetActiveAttrib", "glGetActiveUniform",
    "glGetAttachedShaders", "glGetAttribLocation", "glGetFramebufferAttachmentParameteriv",
    "glGetProgramInfoLog", "glGetProgramiv", "glGetRenderbufferParameteriv", "glGetShaderInfoLog",
    "glGetShaderPrecisionFormat", "glGetShaderSource", "glGetShaderiv", "glGetUniformLocation",
    "glGetUniformfv", "glGetUniformiv", "glGetVertexAttribPointerv", "glGetVertexAttribfv",
    "glGetVertexAttribiv", "glIsFramebuffer", "glIsProgram", "glIsRenderbuffer", "glIsShader",
    "glLinkProgram", "glReleaseShaderCompiler", "glRenderbufferStorage", "glShaderBinary",
    "glShaderSource", "glStencilFuncSeparate", "glStencilMaskSeparate", "glStencilOpSeparate",
    "glUniform1f", "glUniform1fv", "glUniform1i", "glUniform1iv", "glUniform2f", "glUniform2fv",
    "glUniform2i", "glUniform2iv", "glUniform3f", "glUniform3fv", "glUniform3i", "glUniform3iv",
    "glUniform4f", "glUniform4fv", "glUniform4i", "glUniform4iv", "glUniformMatrix2fv",
    "glUniformMatrix3fv", "glUniformMatrix4fv", "glUseProgram", "glValidateProgram",
    "glVertexAttrib1f", "glVertexAttrib1fv", "glVertexAttrib2f", "glVertexAttrib2fv",
    "glVertexAttrib3f", "glVertexAttrib3fv", "glVertexAttrib4f", "glVertexAttrib4fv",
    "glVertexAttribPointer"};

// The table offers them, but no library version has them: they are always the zero function.
const char* const kNeither[] = {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES",
                                "glWeightPointerOES"};

// Built from the same list as the GlEntry enum, so index i is the name of entry i and also of slot
// i. The two expansions must keep using one list, or functions would land in the wrong slots.
const char* const kEntryNames[GL_ENTRY_COUNT] = {
#define ZYR_GL_ENTRY(name) #name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
};

// The array is wrapped in a struct because a function cannot return a bare array by value, and the
// lambda in masks() does so.
struct Masks {
  uint8_t mask[GL_ENTRY_COUNT];
};

bool listed(const char* name, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(list[i], name) == 0) return true;
  return false;
}

// The masks are worked out on the first call and then kept. A name in none of the three lists
// belongs to both versions, so a new entry that only one version has must be added to its list.
const Masks& masks() {
  static const Masks m = [] {
    Masks out{};
    for (int i = 0; i < GL_ENTRY_COUNT; ++i) {
      const char* name = kEntryNames[i];
      if (listed(name, kEs1Only, sizeof kEs1Only / sizeof *kEs1Only)) out.mask[i] = GL_VERSION_ES1;
      else if (listed(name, kEs2Only, sizeof kEs2Only / sizeof *kEs2Only)) out.mask[i] = GL_VERSION_ES2;
      else if (listed(name, kNeither, sizeof kNeither / sizeof *kNeither)) out.mask[i] = 0;
      else out.mask[i] = GL_VERSION_BOTH;
    }
    return out;
  }();
  return m;
}

// State of the latest load attempt. attempts also counts failed ones, and paths is indexed by
// GlLibraryKind and kept for the messages.
struct Libraries {
  void* gles;
  void* egl;
  void* extra;
  void* primary;  // the GL ES library's handle
  int attempts;
  bool loaded;    // the latest attempt succeeded
  char paths[3][GL_LIBRARY_PATH_SIZE];
};
Libraries g_libs;
char g_pathBuffer[GL_LIBRARY_PATH_SIZE];

// A null text becomes an empty string, and a text longer than 255 characters is cut to fit with
// its terminator.
void copyPath(char* out, const char* text) {
  std::snprintf(out, GL_LIBRARY_PATH_SIZE, "%s", text ? text : "");
}

// Writes the default name for the version in use first, then overwrites it when the setting is
// found. which indexes the arrays unchecked, so it must be 0 to 2.
void buildPath(int which, char* out) {
  const bool v2 = glesVersion2InUse();
  static const char* const kV2[3] = {"libGLESv2.so.2", "libEGL.so.1", "libGLESv1_CM.so.1"};
  static const char* const kV1[3] = {"libGLESv1_CM.so.1", "libEGL.so.1", "libGLESv2.so.2"};
  static const char* const kSettings[3] = {"SimulGles1Lib1", "SimulGles1Lib2", "SimulGles1Lib3"};
  copyPath(out, (v2 ? kV2 : kV1)[which]);
  char value[CONFIG_VALUE_MAX];
  value[0] = 0;
  if (configFind("ZYR", kSettings[which], value) == 0) copyPath(out, value);
}

// Carries the path in and the handle out through the single context pointer of
// glRunOnLibraryStack. It lives in openLibrary's frame, so the callback must have finished before
// that function returns.
struct OpenCall {
  const char* path;
  void* handle;
};

void* openLibrary(const char* path) {
  OpenCall call{path, nullptr};
  glRunOnLibraryStack([](void* c) {
    auto* p = static_cast<OpenCall*>(c);
    p->handle = extLibraryOpen(p->path);
  }, &call);
  return call.handle;
}

void releaseHandles() {
  // Each handle is released once: a further release of a handle already let go would unload a
  // library that someone else still holds.
  void* handles[3] = {g_libs.gles, g_libs.egl, g_libs.extra};
  // primary holds the same handle as gles, so it is closed through its own field only when gles
  // and egl are both empty; otherwise one handle would be closed twice.
  if (!g_libs.gles && !g_libs.egl && g_libs.primary) handles[0] = g_libs.primary;
  for (void* h : handles)
    if (h) extLibraryClose(h);
  g_libs.gles = g_libs.egl = g_libs.extra = g_libs.primary = nullptr;
  g_libs.loaded = false;
}

// The counter is raised before any library is opened, so the first attempt sees 1 and reports,
// while a second one sees 2 and stays silent.
void reportMissingLibrary(const char* path) {
  if (g_libs.attempts != 1) return;
  loaderError("Couldn't load GL dll %s. Please place this dll next to the zyr executable", path);
  debugBreakIfAttached();
}

// A missing GL ES or EGL library ends the attempt with 1, and a handle opened before that stays in
// g_libs until the next release. A missing function is only reported: its slot stays null and the
// load still succeeds.
int loadAndResolve() {
  ++g_libs.attempts;
  releaseHandles();
  for (int i = 0; i < 3; ++i) buildPath(i, g_libs.paths[i]);
  g_libs.gles = openLibrary(g_libs.paths[GL_LIBRARY_GLES]);
  g_libs.primary = g_libs.gles;
  if (!g_libs.gles) {
    reportMissingLibrary(g_libs.paths[GL_LIBRARY_GLES]);
    return 1;
  }
  g_libs.egl = openLibrary(g_libs.paths[GL_LIBRARY_EGL]);
  if (!g_libs.egl) {
    reportMissingLibrary(g_libs.paths[GL_LIBRARY_EGL]);
    return 1;
  }
  // An empty name skips the extra library. Failing to open it is no error, because no function is
  // looked up in it.
  if (g_libs.paths[GL_LIBRARY_EXTRA][0]) g_libs.extra = openLibrary(g_libs.paths[GL_LIBRARY_EXTRA]);
  const bool v2 = glesVersion2InUse();
  const Masks& m = masks();
  for (int i = 0; i < GL_ENTRY_COUNT; ++i) {
    const uint8_t mask = m.mask[i];
    // With version 2, masks 8 and 9 fit. Otherwise the low three bits decide: 1 and 9 both give 1
    // and fit, while 8 and 0 give 0 and do not.
    const bool fits = v2 ? (mask & GL_VERSION_ES2) != 0 : (mask & 7) >= 1 && (mask & 7) <= 4;
    if (!fits) {
      // The zero function makes the slot non-null, so a call to an entry of the other version
      // never starts a load.
      g_glResolved[i] = tableGlZeroFunction(i);
      continue;
    }
    g_glResolved[i] = reinterpret_cast<zyrFn>(glResolveName(g_libs.gles, g_libs.egl, kEntryNames[i]));
    if (!g_glResolved[i]) {
      // dlerror describes the latest failed lookup, which here is the last decorated name tried,
      // not the plain one.
      const char* why = ::dlerror();
      loaderError("Could not find function %s in GL libraries %s or %s: %s", kEntryNames[i],
                  g_libs.paths[GL_LIBRARY_GLES], g_libs.paths[GL_LIBRARY_EGL], why ? why : "");
      debugBreakIfAttached();
    }
  }
  g_libs.loaded = true;
  return 0;
}

}  // namespace

uint8_t glEntryVersionMask(int entry) {
  return entry >= 0 && entry < GL_ENTRY_COUNT ? masks().mask[entry] : 0;
}

bool glesVersion2InUse() { return configGetIntDefault("SysGlesVersion", 2) == 2; }

// An index out of range is taken as 0, the GL ES library. The next call overwrites the buffer, so
// a caller that needs two names must copy the first.
const char* glLibraryPath(int which) {
  if (which < 0 || which > 2) which = 0;
  buildPath(which, g_pathBuffer);
  return g_pathBuffer;
}

// The leave and return calls must stay paired, so the early returns are kept inside loadAndResolve
// and the result is held until after the second call.
int glLoadAndResolve() {
  loaderCallLeave();
  const int result = loadAndResolve();
  loaderCallReturn();
  return result;
}

int glLoadAttempts() { return g_libs.attempts; }
// Leaves the slots and the loaded flag alone. Filled slots go on working, while an empty one
// causes a new load, because glEntrySlot accepts it as final only when the counter is above 0.
void glLoadAttemptsReset() { g_libs.attempts = 0; }

// The slots point into the libraries just released, so they are emptied too; the next glEntrySlot
// then loads afresh.
void glLibrariesRelease() {
  releaseHandles();
  for (zyrFn& slot : g_glResolved) slot = nullptr;
  g_libs.attempts = 0;
}

void* glResolveName(void* gles, void* egl, const char* name) {
  if (!name) return nullptr;
  void* handles[2] = {gles, egl};
  for (void* h : handles)
    if (void* f = h ? ::dlsym(h, name) : nullptr) return f;
  char decorated[160];
  // Tries ten decorated forms, each in both libraries before the next size: for glClear these are
  // "_glClear@0", "_glClear@4" and so on up to "_glClear@36".
  for (int size = 0; size <= 36; size += 4) {
    std::snprintf(decorated, sizeof decorated, "_%s@%d", name, size);
    for (void* h : handles)
      if (void* f = h ? ::dlsym(h, decorated) : nullptr) return f;
  }
  return nullptr;
}

zyrFn glEntrySlot(int entry) {
  if (entry < 0 || entry >= GL_ENTRY_COUNT) return nullptr;
  if (zyrFn f = g_glResolved[entry]) return f;
  // A function that neither library has keeps its slot empty after a successful load: the call
  // answers 0 instead of loading the libraries again and again.
  if (g_libs.loaded && g_libs.attempts > 0) return nullptr;
  if (glLoadAndResolve() != 0) {
    // _Exit neither flushes the C streams nor runs exit handlers, so without this flush buffered
    // messages about the failed load could be lost.
    std::fflush(nullptr);
    std::_Exit(-1);
  }
  return g_glResolved[entry];
}

void glRunOnLibraryStack(void (*fn)(void*), void* context) { callOnGlStack(fn, context); }
