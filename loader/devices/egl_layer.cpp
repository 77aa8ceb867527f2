#include "egl_layer.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "callbacks.h"
#include "capture.h"
#include "config.h"
#include "entries.h"
#include "errors.h"
#include "gl_library.h"
#include "subsystems.h"
#include "surface.h"
#include "table.h"
#include "ui_thread.h"
#include "window.h"

namespace {

// Cleared at GL start and stop.
struct GlRunState {
  EGLDisplay display;      // remembered by eglGetDisplay
  EGLContext context;      // the last one eglCreateContext made, until it is destroyed
  int32_t running;         // property 2
  bool suspendWithApp;
  bool eglInitialised;
};
GlRunState g_run;

// Lives for the whole process: the GL window outlasts the applications.
struct GlWindowState {
  XWindowId window;
  std::atomic<bool> resized;
  int switchState;         // 0 none, 1 entering fullscreen, 2 leaving
  XWindowId savedChild;    // the active child before eglInitialize
};
GlWindowState g_window;

template <typename F>
F slot(int entry) {
  return reinterpret_cast<F>(glEntrySlot(entry));
}

void raiseNow(int32_t callbackId) {
  zyrCallbackEvent event;
  callbackEventInit(&event, ZYR_DEV_GL, callbackId);
  callbacksDispatch(&event);
}

bool createGlWindow() {
  if (g_window.window) return false;
  // The surface's start makes the main window; GL needs it as the parent even when that start
  // did not run.
  if (!windowExists()) windowCreateAndShow();
  g_window.window = windowChildCreate(WINDOW_CHILD_GL);
  return g_window.window != 0;
}

void onClientResized(int32_t, int32_t) {
  if (g_window.window) g_window.resized.store(true);
}

std::atomic<int> g_uiServed;

// Whether there is a display to render on. A UI thread that has just started may still be opening
// its connection: one call served by it means the attempt is over. The wait ends then; its ceiling
// only guards against a thread that never serves. On a loaded machine the attempt (with its own
// retries of a busy server) has taken more than two seconds, and a shorter ceiling then started
// the game without GL although the display opened a moment later.
bool displayPresent() {
  if (!windowDisplay() && uiThreadRunning() && !uiThreadIsCurrent()) {
    const int before = g_uiServed.load();
    if (uiThreadPostCall([](void*) { g_uiServed.fetch_add(1); }, nullptr)) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (g_uiServed.load() == before && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    }
  }
  return windowDisplay() != nullptr;
}

bool hookEglReady() { return glEglReady(); }
bool hookGles2() { return glesVersion2InUse(); }
bool hookSwitch() { return glSwitchInProgress(); }
void hookChanged(bool entering) { glWindowChanged(entering); }
void hookResized() { glWindowSetResized(); }

const WindowGlHooks kHooks = {hookEglReady, hookGles2, hookSwitch, hookChanged, hookResized};

}  // namespace

// ---- the subsystem -------------------------------------------------------------------------------

int glStart() {
  g_run = {};
  g_run.running = 1;
  g_run.suspendWithApp = configGetBool("SysGlesSuspendWithApp", false);
  // GL ES is only there to be had when there is a display to render on.
  g_glesLibrariesLoaded = displayPresent();
  windowSetGlHooks(&kHooks);
  windowAddSizeListener(onClientResized);
  return 0;
}

void glStop() {
  glLoadAttemptsReset();
  if (g_run.display) {
    if (g_run.context) eglLayerDestroyContext(g_run.display, g_run.context);
    eglLayerTerminate(g_run.display);
  }
  windowRemoveSizeListener(onClientResized);
  windowSetGlHooks(nullptr);
  g_glesLibrariesLoaded = false;
  g_run = {};
}

bool glAvailable() {
  return subsystemIsStarted(SUBSYS_GL) && zyrGLGetInt(GL_PROPERTY_GLES_VERSION) != 0 &&
         zyrGLGetInt(GL_PROPERTY_EGL_VERSION) != 0;
}

bool glEglReady() { return subsystemIsStarted(SUBSYS_GL) && g_run.eglInitialised; }
bool glWantsPauseCallbacks() { return subsystemIsStarted(SUBSYS_GL) && g_run.suspendWithApp; }
unsigned long glWindowHandle() { return g_window.window; }
bool glWindowResizedTake() { return g_window.resized.exchange(false); }
void glWindowSetResized() { g_window.resized.store(true); }
bool glWindowResizedPending() { return g_window.resized.load(); }

void glWindowForget() {
  g_window.window = 0;
  g_window.resized.store(false);
  g_window.switchState = 0;
  g_window.savedChild = 0;
}
bool glSwitchInProgress() { return g_window.switchState != 0; }

void glWindowChanged(bool entering) {
  g_window.switchState = entering ? 1 : 2;
  if (!g_run.eglInitialised) return;
  raiseNow(GL_CALLBACK_SUSPEND);
  raiseNow(GL_CALLBACK_RESUME);
  zyrDeviceYield(0);
}

// ---- the device's entries ----------------------------------------------------------------------------

int32_t zyrGLGetInt(int32_t property) {
  const bool running = subsystemIsStarted(SUBSYS_GL);
  switch (property) {
    case GL_PROPERTY_GLES_VERSION:
      if (!running || !g_glesLibrariesLoaded) return 0;
      return glesVersion2InUse() ? 0x200 : 0x101;
    case GL_PROPERTY_EGL_VERSION:
      return running && g_glesLibrariesLoaded ? 0x104 : 0;
    case GL_PROPERTY_RUNNING:
      if (running) return g_run.running;
      errorRaise(ZYR_DEV_GL, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
      return -1;
    default:
      errorRaise(ZYR_DEV_GL, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

void* zyrGLGetNativeWindow(void) {
  // Without GL the table's eglGetDisplay answers null too: nothing to load, no window to make.
  if (!glAvailable()) return nullptr;
  if (!g_window.window) eglLayerGetDisplay(EGL_DEFAULT_DISPLAY);
  XWindowId current = windowGlCurrent();
  if (!current) current = g_window.window;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(current));
}

int32_t zyrGLUnavailable(void) { return 0; }

// ---- the EGL layer -------------------------------------------------------------------------------------

EGLDisplay EGLAPIENTRY eglLayerGetDisplay(EGLNativeDisplayType displayId) {
  if (glLoadAttempts() == 0) glLoadAndResolve();
  if (!glesVersion2InUse()) {
    // The GL ES 1 library set may offer a switch for a control window of its own: off.
    auto getProc = reinterpret_cast<decltype(&::eglGetProcAddress)>(g_glResolved[GL_ENTRY_eglGetProcAddress]);
    if (getProc) {
      auto control = reinterpret_cast<void (*)(int)>(glLibraryCall(getProc, "PVRVFrameEnableControlWindow"));
      if (control) glLibraryCall(control, 0);
    }
  }
  if (!g_window.window && !createGlWindow()) return EGL_NO_DISPLAY;
  if (displayId != EGL_DEFAULT_DISPLAY) return EGL_NO_DISPLAY;
  auto getDisplay = slot<decltype(&::eglGetDisplay)>(GL_ENTRY_eglGetDisplay);
  if (!getDisplay) return EGL_NO_DISPLAY;
  g_run.display = glLibraryCall(getDisplay, reinterpret_cast<EGLNativeDisplayType>(windowDisplay()));
  return g_run.display;
}

EGLBoolean EGLAPIENTRY eglLayerInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  g_run.eglInitialised = true;
  if (g_window.switchState == 0) windowSetActiveChild(g_window.window, &g_window.savedChild);
  auto initialize = slot<decltype(&::eglInitialize)>(GL_ENTRY_eglInitialize);
  const EGLBoolean result = initialize ? glLibraryCall(initialize, display, major, minor) : EGL_FALSE;
  g_window.switchState = 0;
  return result;
}

EGLBoolean EGLAPIENTRY eglLayerTerminate(EGLDisplay display) {
  g_run.eglInitialised = false;
  g_run.display = EGL_NO_DISPLAY;
  auto terminate = slot<decltype(&::eglTerminate)>(GL_ENTRY_eglTerminate);
  const EGLBoolean result = terminate ? glLibraryCall(terminate, display) : EGL_FALSE;
  if (g_window.switchState == 0) windowSetActiveChild(g_window.savedChild, nullptr);
  return result;
}

EGLContext EGLAPIENTRY eglLayerCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                             const EGLint* attributes) {
  auto create = slot<decltype(&::eglCreateContext)>(GL_ENTRY_eglCreateContext);
  if (!create) return EGL_NO_CONTEXT;
  g_run.context = glLibraryCall(create, display, config, share, attributes);
  return g_run.context;
}

EGLBoolean EGLAPIENTRY eglLayerDestroyContext(EGLDisplay display, EGLContext context) {
  if (context == g_run.context) g_run.context = EGL_NO_CONTEXT;
  auto destroy = slot<decltype(&::eglDestroyContext)>(GL_ENTRY_eglDestroyContext);
  return destroy ? glLibraryCall(destroy, display, context) : EGL_FALSE;
}

EGLBoolean EGLAPIENTRY eglLayerMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                           EGLContext context) {
  auto makeCurrent = slot<decltype(&::eglMakeCurrent)>(GL_ENTRY_eglMakeCurrent);
  return makeCurrent ? glLibraryCall(makeCurrent, display, draw, read, context) : EGL_FALSE;
}

__eglMustCastToProperFunctionPointerType EGLAPIENTRY eglLayerGetProcAddress(const char* name) {
  // The wrappers are compiled for a fixed list of names: no code is made at run time.
  auto getProc = slot<decltype(&::eglGetProcAddress)>(GL_ENTRY_eglGetProcAddress);
  if (!getProc || !name) return nullptr;
  const zyrFn library = reinterpret_cast<zyrFn>(glLibraryCall(getProc, name));
  return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(tableGlProcFunction(name, library));
}

EGLBoolean EGLAPIENTRY eglLayerSwapBuffers(EGLDisplay display, EGLSurface surface) {
  if (windowFullscreenPending()) return windowApplyFullscreen() == 0 ? EGL_TRUE : EGL_FALSE;
  if (glWindowResizedTake()) {
    surfaceWindowUpdate();
    return EGL_TRUE;
  }
  zyrDeviceYield(0);
  auto swap = slot<decltype(&::eglSwapBuffers)>(GL_ENTRY_eglSwapBuffers);
  captureSwapBegin();
  const bool swapped = swap && glLibraryCall(swap, display, surface) != 0;
  captureSwapEnd();
  return swapped ? EGL_TRUE : EGL_FALSE;
}
