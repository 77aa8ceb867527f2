// Real GL for tests: the loader's GL device in-process on Mesa (under Xvfb when DISPLAY is unset),
// the module bound to the loader's table, and an EGL context of GL ES 2 or 1.1 made current on
// the GL window through the module's GL names, so every call crosses the GL layer as the game's
// do. Pixels are read back; a failed pixel comparison writes the frame as a PNG.
//
//   testsupport::RealGl real;
//   if (!real.start(2)) { real.skipOrFail(); return; }
//   glClearColor(1, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);
//   EXPECT_TRUE(real.pixelIs(4, 4, {255, 0, 0, 255}));
//
// Under the test command (VARNOK_REQUIRE_DISPLAY set) a missing display or GL fails the test
// instead of skipping it. The test program links the loader, libpng and real_gl_loader.cpp.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "qxcrt/bind.h"
#include "qxcrt/zyr_api.h"
#include "zyr/zyr_gl.h"

namespace testsupport {

// heapBytes above 0 sizes the loader's main heap (a whole world needs more than its default).
bool realGlLoaderStart(int version, zyrFunctionTable* table, std::string* why, int32_t heapBytes = 0);
void realGlLoaderStop(zyrFunctionTable* table);
// Raises a GL event (0 suspend, 1 resume) as the loader's GL device does; it is delivered in the
// application's next yield.
void realGlLoaderRaiseGlEvent(int32_t event);
// The surface device too, for code that reads the size of the window GL draws into.
bool realGlLoaderStartSurface();
// The file device too, for code that reads or writes memory files (stored records).
bool realGlLoaderStartFiles();

using Rgba = std::array<int, 4>;

class RealGl {
 public:
  ~RealGl() { stop(); }

  // GL ES 2 (version 2) or 1.1 (version 1) current on the GL window; false (with why()) when
  // there is no display or no GL.
  bool start(int version) {
    if (!startLoader(version)) return false;
    display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (!display_ || !eglInitialize(display_, &major, &minor)) return fail("eglInitialize failed");
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, version == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
                                 EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, attributes, &config, 1, &count) || count < 1) return fail("no EGL config");
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
    if (!context_) return fail("no EGL context");
    surface_ = eglCreateWindowSurface(display_, config,
                                      reinterpret_cast<EGLNativeWindowType>(zyrGLGetNativeWindow()), nullptr);
    if (!surface_) return fail("no window surface");
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) return fail("eglMakeCurrent failed");
    eglQuerySurface(display_, surface_, EGL_WIDTH, &width_);
    eglQuerySurface(display_, surface_, EGL_HEIGHT, &height_);
    return true;
  }

  // Only the loader's GL device and the module bound to it: the code under test makes the context
  // (then adoptCurrentSurface reads the size of the surface it made current).
  bool startLoader(int version, bool surface = false) {
#if defined(__SANITIZE_ADDRESS__)
    // Mesa keeps blocks of its own past the end of a context and its library: not ours to report.
    __lsan_disable();
    leakChecksOff_ = true;
#endif
    loaderStarted_ = realGlLoaderStart(version, &table_, &why_, heapBytes_);
    if (!loaderStarted_) return false;
    if (surface && !realGlLoaderStartSurface()) return fail("the surface device did not start");
    QxAppBindLoaderTable(&table_);
    return true;
  }
  void adoptCurrentSurface() {
    eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &width_);
    eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_HEIGHT, &height_);
  }
  // A GL event raised by the loader and delivered in a yield, as the game meets it.
  static void raiseGlEvent(int32_t event) {
    realGlLoaderRaiseGlEvent(event);
    zyrDeviceYield(0);
  }

  // Skips the test, or fails it under the test command, saying why GL is missing.
  void skipOrFail() const {
    if (std::getenv("VARNOK_REQUIRE_DISPLAY"))
      GTEST_FAIL() << why_;
    else
      GTEST_SKIP() << why_;
  }

  void stop() {
    if (display_) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (surface_) eglDestroySurface(display_, surface_);
      if (context_) eglDestroyContext(display_, context_);
      eglTerminate(display_);
    }
    display_ = nullptr;
    surface_ = nullptr;
    context_ = nullptr;
    if (loaderStarted_) realGlLoaderStop(&table_);
    loaderStarted_ = false;
#if defined(__SANITIZE_ADDRESS__)
    if (leakChecksOff_) __lsan_enable();
    leakChecksOff_ = false;
#endif
  }

  // The main heap's size for the next start (0: the loader's default).
  void setHeapBytes(int32_t bytes) { heapBytes_ = bytes; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& why() const { return why_; }
  // The loader's table the module is bound to (a test may put an entry of its own in it and bind
  // again).
  zyrFunctionTable& table() { return table_; }

  Rgba pixel(int x, int y) const {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  // The pixel's colour within one step per channel; otherwise the frame goes to "<test>.png" in
  // the working folder (its path in the message).
  ::testing::AssertionResult pixelIs(int x, int y, Rgba wanted) const {
    const Rgba got = pixel(x, y);
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && std::abs(got[i] - wanted[i]) <= 1;
    if (same) return ::testing::AssertionSuccess();
    const std::string path = framePath();
    const bool written = writeFrame(path);
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", "
                                         << got[2] << ", " << got[3] << "), wanted (" << wanted[0] << ", " << wanted[1]
                                         << ", " << wanted[2] << ", " << wanted[3] << "); frame "
                                         << (written ? "written to " + path : "could not be written to " + path);
  }

  // The PNG a failed comparison writes.
  static std::string framePath() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
    for (char& c : name)
      if (c == '/') c = '_';
    return name + ".png";
  }

  // The whole frame as GL reads it: RGBA, bottom row first.
  std::vector<unsigned char> readFrame() const {
    std::vector<unsigned char> pixels(static_cast<size_t>(width_ > 0 ? width_ : 0) * (height_ > 0 ? height_ : 0) * 4);
    if (pixels.empty()) return pixels;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // The whole frame, top row first, as an RGBA PNG.
  bool writeFrame(const std::string& path) const {
    if (width_ <= 0 || height_ <= 0) return false;
    return writePng(path, readFrame(), width_, height_);
  }

  // Pixels as readFrame gives them, top row first, as an RGBA PNG.
  static bool writePng(const std::string& path, const std::vector<unsigned char>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height * 4) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
      png_init_io(png, file);
      png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int row = height - 1; row >= 0; --row)  // GL's first row is the bottom one
        png_write_row(png, const_cast<unsigned char*>(pixels.data()) + static_cast<size_t>(row) * width * 4);
      png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    return ok;
  }

 private:
  bool fail(const char* what) {
    why_ = what;
    return false;
  }

  zyrFunctionTable table_{};
  bool loaderStarted_ = false;
  EGLDisplay display_ = nullptr;
  EGLSurface surface_ = nullptr;
  EGLContext context_ = nullptr;
  EGLint width_ = 0, height_ = 0;
  int32_t heapBytes_ = 0;
  std::string why_;
#if defined(__SANITIZE_ADDRESS__)
  bool leakChecksOff_ = false;  // only a sanitized build turns the leak checks off
#endif
};

}  // namespace testsupport
