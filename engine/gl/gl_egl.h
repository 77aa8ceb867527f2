// The GL layer's life: start (counted), the EGL display, config, context and window surface (made
// here, or adopted when a context is already current), the GPU's strings and extensions, the
// layer's callbacks, the delayed GL error, and the teardown on a suspend with the rebuild on the
// resume that follows. A suspend loses every GL object: the name tables and the shadows
// (gl_names.h, gl_shadows.h) bring back those they kept, under the names the callers hold.
// Settings read: "gl" (the layer options, gl_layer.h); "GL": the EGL attribute wishes
// ("EGL_SAMPLE_BUFFERS", "EGL_SAMPLES", "EGL_RED_SIZE", "EGL_GREEN_SIZE", "EGL_BLUE_SIZE",
// "EGL_ALPHA_SIZE", "EGL_STENCIL_SIZE"), "ForceConfigID", "AlphaInFrameBuffer" and the three
// surface options below; "GX": "GlesFrameBuffNoAlpha", "GlesFinishOnFboBind",
// "GlesSurfRecreateOnResize", "GlesSurfRecreateOnResume".
#pragma once
#include <cstdint>

#include "zyr/zyr_gl.h"

// The extensions the layer knows, by index of its availability table.
constexpr int QX_GL_EXTENSION_COUNT = 87;
enum QxGLExtensionIndex : int {
  QX_GL_EXT_MAPBUFFER = 2,
  QX_GL_EXT_FRAMEBUFFER_OBJECT = 14,
  QX_GL_EXT_GET_PROGRAM_BINARY = 21,
  QX_GL_EXT_TEXTURE_ENV_COMBINE = 32,
  QX_GL_EXT_ATC_TEXTURE = 83,
};
extern const char* const kQxGLExtensionNames[QX_GL_EXTENSION_COUNT];

// The layer callbacks: key 0 runs on a suspend, key 1 on a resume; each is called with (0, its
// user value).
constexpr int QX_GL_MAX_CALLBACKS = 12;
constexpr int32_t QX_GL_CALLBACK_SUSPEND = 0;
constexpr int32_t QX_GL_CALLBACK_RESUME = 1;
using QxGLCallback = void (*)(int32_t, void*);

// Configuration wish bits.
constexpr uint32_t QX_GL_WISH_ALPHA = 0x1;
constexpr uint32_t QX_GL_WISH_RGB888 = 0x4;
constexpr uint32_t QX_GL_WISH_SAMPLES2 = 0x8;
constexpr uint32_t QX_GL_WISH_SAMPLES4 = 0x10;
constexpr uint32_t QX_GL_WISH_STENCIL = 0x20;

using QxGLProc = void (*)();

struct QxGLEglState {
  int32_t startCount;   // QxGLStart calls not matched by QxGLTerminate
  bool ready;           // an EGL context is in use
  bool ownsEGL;         // display, context and surface were made here (not adopted)
  bool suspended;       // torn down by a suspend
  bool handlersRegistered;
  uint32_t surfaceEvents;  // which surface-option events are registered (bit 0 resize, bit 1 resume)
  EGLDisplay display;
  EGLConfig config;
  EGLint configId;
  EGLSurface surface;
  EGLContext context;
  bool angle;           // the renderer string names ANGLE
  uint8_t extensions[QX_GL_EXTENSION_COUNT];
  GLint defaultFramebuffer;      // the window's framebuffer name
  bool framebufferQueryFailed;   // reading it raised a GL error
  struct Callback {
    int32_t key;
    QxGLCallback function;
    void* user;
  } callbacks[QX_GL_MAX_CALLBACKS];
  int32_t callbackCount;
};

QxGLEglState& QxGLEgl();

bool QxGLStart();
void QxGLTerminate();
bool QxGLIsReady();
EGLDisplay QxGLGetDisplay();
EGLSurface QxGLGetSurface();
EGLContext QxGLGetContext();
void QxGLSwapBuffers();
// The window surface made again on the current native window with the config in use.
void QxGLRecreateSurface();
QxGLProc QxGLGetProcAddress(const char* name);
bool QxGLIsExtensionAvailable(int index);
// The entry point of an extension's function, by the extension's index and the function's place
// in its list; null when unresolved.
QxGLProc QxGLExtensionEntry(int extension, int function);
void QxGLSetExtensionEntry(int extension, int function, QxGLProc entry);

// 0, or 1 when the table is full.
int32_t QxGLRegisterCallback(int32_t key, QxGLCallback function, void* user);
void QxGLRunCallbacks(int32_t key);

// The delayed error: a kept error is answered first; otherwise the driver's error is read and
// kept, and marked consumed when it is the expected one (so the caller never sees it).
GLenum QxGLPeekError(GLenum expected);

// GL event 0 and GL event 1 (the system layer raises them; tests may call them directly).
void QxGLSuspend();
void QxGLResume();

// The wishes of group "GL" as QX_GL_WISH_ bits.
uint32_t QxGLConfigWishes();
// The first config with the best score for the GL version and wishes; false when none passes.
bool QxGLChooseConfig(EGLDisplay display, int32_t glVersion, uint32_t wishes, EGLConfig* chosen);

// Back to the state before any start (tests; the layer's own reset).
void QxGLEglReset();
