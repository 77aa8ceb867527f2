// The layer's start and stop, EGL, the GPU's strings, the callbacks and the suspend and resume.
#include "gl/gl_egl.h"

#include <cstring>

#include "gl/gl_binaries.h"
#include "gl/gl_layer.h"
#include "gl/gl_names.h"
#include "gl/gl_virtual.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "qxcrt/gl_driver.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

// Defined in gl_extensions.cpp and declared in no header. detectExtensions passes one byte table
// to the first two, in this order: the names set the bytes, then the resolving tries just the
// extensions whose byte is set and clears the byte of one that lacks a function.
void QxGLDetectExtensionNames(const char* extensions, int32_t glVersion, uint8_t* available);
void QxGLResolveExtensionEntries(uint8_t* available);
void QxGLForgetExtensionEntries();

namespace {

// Zeroed at load, which reads as "never started": no display, no count, no callbacks. QxGLEglReset
// returns it to the same state.
QxGLEglState g_egl;

// The preset survives whenever the read leaves value alone, since the call's result is not looked
// at. createEgl tests that result itself for "ForceConfigID", where being set matters and not just
// the number.
int32_t readInt(const char* group, const char* key, int32_t preset) {
  int32_t value = preset;
  zyrConfigGetInt(group, key, &value);
  return value;
}

// A failed query reads as 0. For the sizes in QxGLChooseConfig this means the config falls below
// the minimum and is passed over.
int32_t configAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  if (!eglGetConfigAttrib(display, config, attribute, &value)) return 0;
  return value;
}

// The config of an id: among all configs first, else through EGL's own choice.
EGLConfig configById(EGLDisplay display, EGLint id) {
  EGLint count = 0;
  if (eglGetConfigs(display, nullptr, 0, &count) && count > 0) {
    EGLConfig* all = static_cast<EGLConfig*>(qxcrt::malloc(sizeof(EGLConfig) * static_cast<size_t>(count)));
    EGLConfig found = nullptr;
    // The second call writes the number of configs it filled in back to count, so the loop stays
    // within valid handles.
    if (all && eglGetConfigs(display, all, count, &count))
      for (EGLint i = 0; i < count && !found; ++i)
        if (configAttrib(display, all[i], EGL_CONFIG_ID) == id) found = all[i];
    // Just the array is freed. The handles belong to EGL, so found stays usable.
    qxcrt::free(all);
    if (found) return found;
  }
  const EGLint want[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  return eglChooseConfig(display, want, &config, 1, &n) && n == 1 ? config : nullptr;
}

// One handler serves both the resize and the resume event. The pair of handler and event number
// must be the same when unregistering, see terminateEgl.
int32_t recreateSurfaceHandler(void*, void*) {
  QxGLRecreateSurface();
  return 0;
}
int32_t suspendHandler(void*, void*) {
  QxGLSuspend();
  return 0;
}
int32_t resumeHandler(void*, void*) {
  QxGLResume();
  return 0;
}

constexpr uint32_t kResizeEvent = 1;
constexpr uint32_t kResumeEvent = 2;

// With a force, or when the layer made EGL itself: context, surface and display go.
void terminateEgl(bool force) {
  QxGLEglState& e = g_egl;
  // Events go first, so that none can ask for a new surface on a display that is being taken down.
  // This happens for an adopted context too, as the registrations are the layer's own in either
  // case.
  if (e.surfaceEvents & kResizeEvent) zyrSurfaceUnRegister(1, &recreateSurfaceHandler);
  if (e.surfaceEvents & kResumeEvent) zyrDeviceUnRegister(1, &recreateSurfaceHandler);
  e.surfaceEvents = 0;
  // QxGLTerminate passes false, which leaves an adopted context to whoever made it. QxGLSuspend
  // and the failure paths of createEgl pass true.
  if (!force && !e.ownsEGL) return;
  if (e.display) {
    // EGL puts off destroying a context or surface that is still current, so both are released
    // from the thread before they are destroyed.
    eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (e.context) eglDestroyContext(e.display, e.context);
    if (e.surface) eglDestroySurface(e.display, e.surface);
    eglTerminate(e.display);
  }
  // QxGLSwapBuffers and QxGLRecreateSurface test the display, so clearing it turns them into
  // no-ops until the next attach.
  e.display = EGL_NO_DISPLAY;
  e.context = EGL_NO_CONTEXT;
  e.surface = EGL_NO_SURFACE;
  e.ready = false;
}

// Leaves a current context and a window surface on success. On failure the display, context and
// surface are cleared again, so attach can simply return false.
bool createEgl(int32_t glVersion) {
  QxGLEglState& e = g_egl;
  e.ownsEGL = true;
  e.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (!eglInitialize(e.display, &major, &minor) && eglGetError() != EGL_SUCCESS) {
    e.display = EGL_NO_DISPLAY;
    return false;
  }
  EGLConfig chosen = nullptr;
  const bool found = QxGLChooseConfig(e.display, glVersion, QxGLConfigWishes(), &chosen);
  int32_t forced = 0;
  // A configured id overrides the scored choice, and it also rescues the case in which no config
  // passed the scoring.
  if (zyrConfigGetInt("GL", "ForceConfigID", &forced) == 0) {
    chosen = configById(e.display, forced);
  } else if (!found) {
    terminateEgl(true);
    return false;
  }
  e.config = chosen;
  e.configId = configAttrib(e.display, chosen, EGL_CONFIG_ID);
  // The mask drops the minor version: 0x101 becomes 0x100 and takes the plain ES 1 context below,
  // while 0x200 passes and asks for client version 0x200 >> 8 = 2.
  if ((glVersion & 0xFFFFFF00) > 0x100) {
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, glVersion >> 8, EGL_NONE};
    e.context = eglCreateContext(e.display, chosen, EGL_NO_CONTEXT, attributes);
  } else {
    e.context = eglCreateContext(e.display, chosen, EGL_NO_CONTEXT, nullptr);
  }
  if (!e.context) {
    terminateEgl(true);
    return false;
  }
  e.surface = eglCreateWindowSurface(e.display, chosen,
                                     reinterpret_cast<EGLNativeWindowType>(zyrGLGetNativeWindow()), nullptr);
  if (!e.surface) {
    terminateEgl(true);
    return false;
  }
  if (!eglMakeCurrent(e.display, e.surface, e.surface, e.context)) {
    terminateEgl(true);
    return false;
  }
  return true;
}

void readSurfaceOptions() {
  QxGLEglState& e = g_egl;
  uint32_t options = 0;
  int32_t noAlpha = -1;
  // Only an explicit 0 here makes alpha the default; unset stays -1 and gives 0.
  // "AlphaInFrameBuffer" in group "GL" then overrides either default.
  zyrConfigGetInt("GX", "GlesFrameBuffNoAlpha", &noAlpha);
  if (readInt("GL", "AlphaInFrameBuffer", noAlpha == 0 ? 1 : 0)) options |= QX_GL_SURF_ALPHA_IN_FRAMEBUFFER;
  static const struct {
    uint32_t bit;
    const char* key;
  } kKeys[] = {{QX_GL_SURF_FINISH_ON_FBO_BIND, "GlesFinishOnFboBind"},
               {QX_GL_SURF_RECREATE_ON_RESIZE, "GlesSurfRecreateOnResize"},
               {QX_GL_SURF_RECREATE_ON_RESUME, "GlesSurfRecreateOnResume"}};
  // The "GL" key wins, the "GX" key of the same name is its default, and 0 applies when neither is
  // set.
  for (const auto& k : kKeys)
    if (readInt("GL", k.key, readInt("GX", k.key, 0))) options |= k.bit;
  QxGLLayer().surfaceOptions = options;
  if (options & QX_GL_SURF_ALPHA_IN_FRAMEBUFFER) {
    // Both buffers start opaque: the window's alpha is never written after this.
    QxDrv_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    QxDrv_glClearColor(0, 0, 0, 1);
    QxDrv_glClear(GL_COLOR_BUFFER_BIT);
    // The swap brings up the other buffer, which the second clear then fills. It works at this
    // point because attach has stored the display and surface already.
    QxGLSwapBuffers();
    QxDrv_glClear(GL_COLOR_BUFFER_BIT);
  }
  // The bit is kept only when the registration returned 0, so terminateEgl unregisters exactly
  // what was registered. Each attach registers anew, as the teardown before it cleared the bits.
  if ((options & QX_GL_SURF_RECREATE_ON_RESIZE) && zyrSurfaceRegister(1, &recreateSurfaceHandler, nullptr) == 0)
    e.surfaceEvents |= kResizeEvent;
  if ((options & QX_GL_SURF_RECREATE_ON_RESUME) && zyrDeviceRegister(1, &recreateSurfaceHandler, nullptr) == 0)
    e.surfaceEvents |= kResumeEvent;
}

// The null test matters because glGetString can return null.
bool contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// Shared by QxGLStart and QxGLResume. It adopts the context that is current on the calling thread,
// or else makes one, and sets ready only once everything has succeeded.
bool attach() {
  QxGLEglState& e = g_egl;
  QxGLLayerState& layer = QxGLLayer();
  const int32_t glVersion = zyrGLGetInt(0);
  if (EGLContext current = eglGetCurrentContext()) {
    e.ownsEGL = false;
    e.display = eglGetCurrentDisplay();
    e.surface = eglGetCurrentSurface(EGL_DRAW);
    e.context = current;
    EGLint id = 0;
    eglQueryContext(e.display, current, EGL_CONFIG_ID, &id);
    e.configId = id;
    // An adopted context tells only its config's id. The handle is looked up because
    // QxGLRecreateSurface needs it to make a surface.
    e.config = configById(e.display, id);
  } else if (!createEgl(glVersion)) {
    return false;
  }
  layer.glVersion = glVersion;
  layer.isGLES2 = glVersion >= 0x200;
  const char* renderer = reinterpret_cast<const char*>(QxDrv_glGetString(GL_RENDERER));
  layer.emulatorLevel = 0;
  if (contains(renderer, "PVRVFrame"))
    layer.emulatorLevel = contains(renderer, "Intel") && contains(renderer, "GM") ? 2 : 1;
  e.angle = contains(renderer, "ANGLE");
  // Needs a current context, as it may clear and swap.
  readSurfaceOptions();
  e.ready = true;
  return true;
}

void detectExtensions() {
  QxGLEglState& e = g_egl;
  const char* extensions = reinterpret_cast<const char*>(QxDrv_glGetString(GL_EXTENSIONS));
  QxGLDetectExtensionNames(extensions, QxGLLayer().glVersion, e.extensions);
  if (e.extensions[QX_GL_EXT_FRAMEBUFFER_OBJECT]) {
    GLint name = 0;
    QxDrv_glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    // The error stays kept for the layer, so that the application never sees it.
    e.framebufferQueryFailed = QxGLTakeError() != GL_NO_ERROR;
    e.defaultFramebuffer = e.framebufferQueryFailed ? 0 : name;
  }
  // This can clear the framebuffer object byte again, so framebufferObjects gives its final answer
  // for ES 1 only after this call.
  QxGLResolveExtensionEntries(e.extensions);
}

// ES 2 has framebuffer objects in its core; ES 1 has them only through the extension.
bool framebufferObjects() {
  return QxGLLayer().isGLES2 || g_egl.extensions[QX_GL_EXT_FRAMEBUFFER_OBJECT];
}

}  // namespace

QxGLEglState& QxGLEgl() { return g_egl; }

// Only forgets: nothing is destroyed or unregistered here. The start count and the registered
// callbacks go as well.
void QxGLEglReset() {
  std::memset(&g_egl, 0, sizeof(g_egl));
  QxGLForgetExtensionEntries();
}

uint32_t QxGLConfigWishes() {
  const int32_t sampleBuffers = readInt("GL", "EGL_SAMPLE_BUFFERS", 0);
  const int32_t samples = readInt("GL", "EGL_SAMPLES", 0);
  uint32_t wishes = 0;
  // A sample count is a wish only together with EGL_SAMPLE_BUFFERS of 1. With 1 and 4, plus a
  // nonzero stencil size, the result is 0x10 | 0x20 = 0x30.
  if (sampleBuffers == 1 && samples == 2) wishes |= QX_GL_WISH_SAMPLES2;
  if (sampleBuffers == 1 && samples == 4) wishes |= QX_GL_WISH_SAMPLES4;
  if (readInt("GL", "EGL_RED_SIZE", 0) == 8 && readInt("GL", "EGL_GREEN_SIZE", 0) == 8 &&
      readInt("GL", "EGL_BLUE_SIZE", 0) == 8)
    wishes |= QX_GL_WISH_RGB888;
  if (readInt("GL", "EGL_ALPHA_SIZE", 0)) wishes |= QX_GL_WISH_ALPHA;
  if (readInt("GL", "EGL_STENCIL_SIZE", 0)) wishes |= QX_GL_WISH_STENCIL;
  return wishes;
}

bool QxGLChooseConfig(EGLDisplay display, int32_t glVersion, uint32_t wishes, EGLConfig* chosen) {
  *chosen = nullptr;
  EGLint count = 0;
  if (!eglGetConfigs(display, nullptr, 0, &count) || count <= 0) return false;
  EGLConfig* all = static_cast<EGLConfig*>(qxcrt::malloc(sizeof(EGLConfig) * static_cast<size_t>(count)));
  if (!all) return false;
  // A failed read empties the loops below, so the array is still freed and the result is false.
  if (!eglGetConfigs(display, all, count, &count)) count = 0;
  const EGLint renderable = (glVersion & 0xFFFFFF00) == 0x100 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
  // The renderable type filters only if at least one config reports the wanted bit. Otherwise the
  // filter would reject every config of a driver that does not fill the attribute in.
  bool checkRenderable = false;
  for (EGLint i = 0; i < count && !checkRenderable; ++i)
    checkRenderable = (configAttrib(display, all[i], EGL_RENDERABLE_TYPE) & renderable) != 0;
  int best = -1;
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = all[i];
    const int32_t red = configAttrib(display, c, EGL_RED_SIZE);
    if (checkRenderable && !(configAttrib(display, c, EGL_RENDERABLE_TYPE) & renderable)) continue;
    // RGB 565 is the least that is accepted.
    if (red < 5 || configAttrib(display, c, EGL_GREEN_SIZE) < 6 || configAttrib(display, c, EGL_BLUE_SIZE) < 5)
      continue;
    if (configAttrib(display, c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG) continue;
    if (configAttrib(display, c, EGL_DEPTH_SIZE) < 16) continue;
    if (!(configAttrib(display, c, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT)) continue;
    // Each weight exceeds the sum of the smaller ones (2 + 4 + 8 = 14 < 16), so a wished stencil
    // outranks all else. Wishing RGB888 and stencil, an 8-bit config with stencil and alpha scores
    // 2 + 16 = 18, and one with neither scores 2 + 8 = 10.
    int score = 0;
    // Without the upper limit a 10-bit red would count as a match when RGB888 is not wished.
    if ((red == 8) == ((wishes & QX_GL_WISH_RGB888) != 0) && red <= 8) score += 2;
    const int32_t samples = configAttrib(display, c, EGL_SAMPLES);
    if ((samples == 2 && (wishes & QX_GL_WISH_SAMPLES2)) || (samples == 4 && (wishes & QX_GL_WISH_SAMPLES4)))
      score += 4;
    if ((configAttrib(display, c, EGL_ALPHA_SIZE) != 0) == ((wishes & QX_GL_WISH_ALPHA) != 0)) score += 8;
    // Unlike alpha, a stencil nobody wished for costs nothing.
    if (configAttrib(display, c, EGL_STENCIL_SIZE) != 0 && (wishes & QX_GL_WISH_STENCIL)) score += 16;
    // Starting from -1 lets a config with score 0 be chosen, and the strict comparison keeps the
    // earlier one on a tie.
    if (score > best) {
      best = score;
      *chosen = c;
    }
  }
  qxcrt::free(all);
  return best >= 0;
}

bool QxGLStart() {
  QxGLEglState& e = g_egl;
  // Later starts only raise the count and report whether the first one succeeded.
  if (e.startCount++ > 0) return e.ready;
  if (!attach()) return false;
  if (zyrGLGetInt(2) != 0) {
    zyrGLRegister(0, &suspendHandler, nullptr);
    zyrGLRegister(1, &resumeHandler, nullptr);
    e.handlersRegistered = true;
  }
  QxGLReadOptions();
  // Must come before the calls below that ask framebufferObjects.
  detectExtensions();
  const QxGLLayerState& layer = QxGLLayer();
  QxGLVirtualInit();
  QxGLShadowsInstall();
  QxGLNamesStart(layer.isGLES2, framebufferObjects());
  // Takes away the error that the failed framebuffer query raised, before the application can read
  // it.
  if (framebufferObjects() && e.framebufferQueryFailed) glGetError();
  if (layer.isGLES2) QxGLBlitCreate();
  QxGLStateInit();
  e.suspended = false;
  return true;
}

void QxGLTerminate() {
  QxGLEglState& e = g_egl;
  if (e.startCount <= 0) return;
  // The count drops first; only the last matching call goes on to the teardown.
  if (--e.startCount > 0 || !e.ready) return;
  if (e.handlersRegistered) {
    zyrGLUnRegister(0, &suspendHandler);
    zyrGLUnRegister(1, &resumeHandler);
    e.handlersRegistered = false;
  }
  // These calls come before terminateEgl, while the context their GL objects live in still exists.
  QxGLBlitDestroy();
  QxGLVirtualStop();
  QxGLNamesStop();
  QxGLStateFree();
  terminateEgl(false);
}

bool QxGLIsReady() { return g_egl.ready; }
EGLDisplay QxGLGetDisplay() { return g_egl.display; }
EGLSurface QxGLGetSurface() { return g_egl.surface; }
EGLContext QxGLGetContext() { return g_egl.context; }

void QxGLSwapBuffers() {
  if (g_egl.display) eglSwapBuffers(g_egl.display, g_egl.surface);
}

void QxGLRecreateSurface() {
  QxGLEglState& e = g_egl;
  if (!e.display) return;
  if (e.surface) eglDestroySurface(e.display, e.surface);
  e.surface = eglCreateWindowSurface(e.display, e.config,
                                     reinterpret_cast<EGLNativeWindowType>(zyrGLGetNativeWindow()), nullptr);
  // The context is the same one as before, so its GL objects survive the change of surface.
  eglMakeCurrent(e.display, e.surface, e.surface, e.context);
}

QxGLProc QxGLGetProcAddress(const char* name) {
  QxGLProc driver = eglGetProcAddress(name);
  // A name the driver does not resolve stays null even for the layer's own two functions, so
  // QxGLResolveExtensionEntries can still find the extension absent.
  if (!driver || !name) return driver;
  // The layer's own, so that the calls work with the layer's program names.
  if (std::strcmp(name, "glGetProgramBinaryOES") == 0) return reinterpret_cast<QxGLProc>(&QxGLGetProgramBinary);
  if (std::strcmp(name, "glProgramBinaryOES") == 0) return reinterpret_cast<QxGLProc>(&QxGLProgramBinary);
  return driver;
}

bool QxGLIsExtensionAvailable(int index) {
  return index >= 0 && index < QX_GL_EXTENSION_COUNT && g_egl.extensions[index] != 0;
}

// There is no check for duplicates: a function registered twice runs twice. Registrations outlive
// a suspend, since the teardown does not touch them.
int32_t QxGLRegisterCallback(int32_t key, QxGLCallback function, void* user) {
  QxGLEglState& e = g_egl;
  if (e.callbackCount >= QX_GL_MAX_CALLBACKS) return 1;
  e.callbacks[e.callbackCount++] = {key, function, user};
  return 0;
}

void QxGLRunCallbacks(int32_t key) {
  const QxGLEglState& e = g_egl;
  // Runs in the order of registration. The count is read again on each pass, so a callback added
  // by a running one for the same key is called in this same round.
  for (int32_t i = 0; i < e.callbackCount; ++i)
    if (e.callbacks[i].key == key && e.callbacks[i].function) e.callbacks[i].function(0, e.callbacks[i].user);
}

GLenum QxGLPeekError(GLenum expected) {
  QxGLLayerState& layer = QxGLLayer();
  // pendingError holds 0 for none, 1 for consumed, or a GL error code, which is well above 1. If
  // the driver reports 0x500 and that was expected, the caller gets 0x500 but 1 is kept, so the
  // next peek asks the driver again. Had it not been expected, 0x500 would be kept and answered
  // again.
  if (layer.pendingError > 1) return static_cast<GLenum>(layer.pendingError);
  const GLenum error = QxDrv_glGetError();
  layer.pendingError = static_cast<int32_t>(error);
  if (error != GL_NO_ERROR && error == expected) layer.pendingError = 1;
  return error;
}

void QxGLSuspend() {
  QxGLEglState& e = g_egl;
  if (e.suspended || !e.ready) return;
  const QxGLLayerState& layer = QxGLLayer();
  // The matrices have to be read while the context still exists.
  QxGLStateReadBackMatrices();
  QxGLStateCacheEnabled = false;
  // The callbacks run before the name passes and the teardown, so they still find a live context.
  QxGLRunCallbacks(QX_GL_CALLBACK_SUSPEND);
  if (layer.isGLES2) {
    QxGLNamesSuspendPass(QX_GL_NAMES_SHADER);
    QxGLNamesSuspendPass(QX_GL_NAMES_PROGRAM);
  }
  if (framebufferObjects()) {
    QxGLNamesSuspendPass(QX_GL_NAMES_FRAMEBUFFER);
    QxGLNamesSuspendPass(QX_GL_NAMES_RENDERBUFFER);
  }
  QxGLStateResetForSuspend();
  QxGLNamesSuspendPass(QX_GL_NAMES_TEXTURE);
  QxGLNamesSuspendPass(QX_GL_NAMES_VBO);
  if (e.angle) {
    QxDrv_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    // The last frame shown while the context is gone is a plain one.
    QxDrv_glClear(GL_DEPTH_BUFFER_BIT);
    QxDrv_glBindTexture(GL_TEXTURE_2D, 0);
    if (!layer.isGLES2) QxDrv_glDisable(GL_TEXTURE_2D);
    QxGLBlit(0, 0, zyrSurfaceGetInt(4), zyrSurfaceGetInt(5), 0, 0, 1, 1, 255, 255, 255, 255);
  }
  if (layer.emulatorLevel) QxGLSwapBuffers();
  QxGLBlitDestroy();
  // Forced, so an adopted context is destroyed as well.
  terminateEgl(true);
  e.suspended = true;
}

void QxGLResume() {
  QxGLEglState& e = g_egl;
  if (!e.suspended) return;
  // On failure suspended stays set, so a later resume can try again.
  if (!attach()) return;
  // The context is a new one, so the extension bytes, entry points and default framebuffer are all
  // read afresh.
  detectExtensions();
  const QxGLLayerState& layer = QxGLLayer();
  QxGLNamesSetUpFramebufferFunctions(layer.isGLES2, framebufferObjects());
  if (layer.isGLES2) {
    QxGLBlitCreate();
    // Shaders come back before the programs that link them; likewise textures and renderbuffers
    // come before the framebuffers they are attached to.
    QxGLNamesResumePass(QX_GL_NAMES_SHADER);
    QxGLNamesResumePass(QX_GL_NAMES_PROGRAM);
  }
  QxGLNamesResumePass(QX_GL_NAMES_TEXTURE);
  QxGLNamesResumePass(QX_GL_NAMES_VBO);
  if (framebufferObjects()) {
    QxGLNamesReadWindowFramebuffer();
    QxGLNamesResumePass(QX_GL_NAMES_RENDERBUFFER);
    QxGLNamesResumePass(QX_GL_NAMES_FRAMEBUFFER);
    const QxGLNamesState& names = QxGLNames();
    glBindFramebuffer(GL_FRAMEBUFFER, names.framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, names.renderbuffer);
  }
  QxGLRunCallbacks(QX_GL_CALLBACK_RESUME);
  QxGLStateResume();
  e.suspended = false;
  // QxGLSuspend switched the cache off. It comes back last, after the state has been resumed, and
  // only when both the record and the option ask for it.
  QxGLStateCacheEnabled = QxGLStateRecord && layer.options.values[QX_GL_OPT_CACHE_STATE] != 0;
}
