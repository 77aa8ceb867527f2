// The GL subsystem and the EGL layer. The application renders with OpenGL ES through EGL into the
// GL window: a child of the main window, or the fullscreen window while fullscreen. Eight EGL
// entries of the function table are this layer's own: eglGetDisplay binds the display to the GL
// window (made on first use), eglInitialize and eglTerminate make the GL window the shown child and
// back, eglCreateContext and eglDestroyContext track the context that GL stop destroys,
// eglGetProcAddress hands out the library's own function, and eglSwapBuffers is where a pending
// fullscreen switch or a resize of the GL window takes effect. Every other GL ES and EGL entry goes
// straight to the library (gl_library.h).
//
// The device "GL" (id 20) answers zyrGLGetInt and zyrGLGetNativeWindow and raises the suspend (0)
// and resume (1) callbacks around fullscreen switches, and around pauses with
// "SysGlesSuspendWithApp". Without a display GL is unavailable: the version properties read 0 and
// the table's GL entries answer 0.
//
// Settings read: [ZYR] SysGlesSuspendWithApp, SysGlesVersion.
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// ---- the EGL layer's entries ------------------------------------------------------------------------

EGLDisplay EGLAPIENTRY eglLayerGetDisplay(EGLNativeDisplayType displayId);
EGLBoolean EGLAPIENTRY eglLayerInitialize(EGLDisplay display, EGLint* major, EGLint* minor);
EGLBoolean EGLAPIENTRY eglLayerTerminate(EGLDisplay display);
EGLContext EGLAPIENTRY eglLayerCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                             const EGLint* attributes);
EGLBoolean EGLAPIENTRY eglLayerDestroyContext(EGLDisplay display, EGLContext context);
EGLBoolean EGLAPIENTRY eglLayerMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                           EGLContext context);
__eglMustCastToProperFunctionPointerType EGLAPIENTRY eglLayerGetProcAddress(const char* name);
EGLBoolean EGLAPIENTRY eglLayerSwapBuffers(EGLDisplay display, EGLSurface surface);

// ---- for the loader ---------------------------------------------------------------------------------

// GL properties (zyrGLGetInt).
enum : int32_t { GL_PROPERTY_GLES_VERSION = 0, GL_PROPERTY_EGL_VERSION = 1, GL_PROPERTY_RUNNING = 2 };

// GL callbacks (device GL).
enum : int32_t { GL_CALLBACK_SUSPEND = 0, GL_CALLBACK_RESUME = 1 };

// The GL subsystem runs and both version properties are non-zero (there is a display).
bool glAvailable();
// The GL subsystem runs and EGL is initialised.
bool glEglReady();
// Pausing the application also raises GL suspend before and resume after ("SysGlesSuspendWithApp").
bool glWantsPauseCallbacks();
// The GL window (the child of the main window), 0 until the first eglGetDisplay makes it.
unsigned long glWindowHandle();
// Reads and clears the resized flag of the GL window; sets it.
bool glWindowResizedTake();
void glWindowSetResized();
bool glWindowResizedPending();
// Forgets the GL window after the main window and its children were destroyed (tests).
void glWindowForget();
// A fullscreen switch has changed the GL window and has not been through eglInitialize yet.
bool glSwitchInProgress();
// The GL window changes for a fullscreen switch (entering or leaving): the application gets GL
// suspend and then resume, so that it rebuilds its EGL surface on the new window.
void glWindowChanged(bool entering);
