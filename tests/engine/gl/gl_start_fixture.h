// The GL layer started through QxGLStart over the call recorder: EGL answers a display, one good
// config, a context and a window surface; the system layer says whether GL is given up on a
// suspend. GL events 0 and 1 are the handlers the layer registered, called as the system layer
// would.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "gl/gl_egl.h"
#include "gl/gl_names.h"
#include "gl/gl_shadows.h"
#include "gl_fixture.h"

namespace gltest {

// An EGL config's attributes; the defaults make a good 5-6-5 window config for GL ES 2.
inline std::map<EGLint, EGLint> eglConfig(EGLint id, EGLint red, EGLint green, EGLint blue,
                                          std::map<EGLint, EGLint> more = {}) {
  std::map<EGLint, EGLint> c = {{EGL_CONFIG_ID, id},
                                {EGL_RED_SIZE, red},
                                {EGL_GREEN_SIZE, green},
                                {EGL_BLUE_SIZE, blue},
                                {EGL_ALPHA_SIZE, 0},
                                {EGL_DEPTH_SIZE, 16},
                                {EGL_STENCIL_SIZE, 0},
                                {EGL_SAMPLES, 0},
                                {EGL_CONFIG_CAVEAT, EGL_NONE},
                                {EGL_SURFACE_TYPE, EGL_WINDOW_BIT},
                                {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT}};
  for (const auto& [k, v] : more) c[k] = v;
  return c;
}

class GlStarted : public GlLayer {
 protected:
  // The handlers the layer registered for GL events, by event.
  static inline std::map<int32_t, zyrCallback> handlers;
  static int32_t glRegister(int32_t id, zyrCallback callback, void*) {
    handlers[id] = callback;
    return 0;
  }
  static int32_t glUnRegister(int32_t id, zyrCallback) {
    handlers.erase(id);
    return 0;
  }

  void SetUp() override {
    GlLayer::SetUp();
    handlers.clear();
    QxGLEglReset();
    QxGLNamesReset();
    table_.set("zyrGLRegister", &glRegister).set("zyrGLUnRegister", &glUnRegister);
    ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr);
    testsupport::GlRecorder& r = gl();
    r.answer("eglGetDisplay", 0xD1);
    r.answer("eglInitialize", EGL_TRUE);
    r.answer("eglCreateContext", 0xC1);
    r.answer("eglCreateWindowSurface", 0x51);
    r.answer("eglMakeCurrent", EGL_TRUE);
    r.answer("eglSwapBuffers", EGL_TRUE);
    r.setConfigs({eglConfig(1, 5, 6, 5)});
    r.setString(GL_RENDERER, "Test renderer");
    r.setString(GL_EXTENSIONS, "");
    r.setString(GL_VENDOR, "Test");
  }
  void TearDown() override {
    while (QxGLEgl().startCount > 0) QxGLTerminate();
    QxGLEglReset();
    QxGLNamesReset();
    GlLayer::TearDown();
  }

  // Starts the layer on GL ES of this version; with suspends, the caches are on by default.
  bool startLayer(int32_t version = 0x200, bool suspends = true) {
    testsupport::GlWorld::glesVersion = version;
    testsupport::GlWorld::suspendsWithApp = suspends ? 1 : 0;
    const bool started = QxGLStart();
    gl().clear();
    return started;
  }

  static void raise(int32_t event) {
    auto it = handlers.find(event);
    ASSERT_NE(it, handlers.end()) << "no handler for GL event " << event;
    it->second(nullptr, nullptr);
  }
  static void suspendAndResume() {
    raise(0);
    raise(1);
  }
};

}  // namespace gltest
