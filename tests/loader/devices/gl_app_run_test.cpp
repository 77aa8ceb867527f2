// A module that renders through the function table's GL entries, run by the loader under a real
// display with Mesa: the colour it clears to is what glReadPixels and the X server show, with
// either GL ES version, and a fullscreen switch asked for before EGL was up happens in the first
// swap with the suspend and resume callbacks in order.
#include <gtest/gtest.h>
// After gtest: Xlib's macros would spoil its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "devices/egl_layer.h"
#include "devices/window.h"
#include "fixtures/gl_probe.h"
#include "loader.h"
#include "report.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "ui_thread.h"

namespace {

std::string g_reports;
void captureReport(const char* text) { g_reports += std::string(text) + "\n"; }

// The window's pixel at (1, 1) as the X server has it, 0xRRGGBB; read by the module's hook
// while it still runs, through a connection of the test's own.
Display* g_testDisplay;
unsigned long g_screenPixel;
uint32_t g_wantedPixel;

unsigned long readScreenPixel(unsigned long window) {
  XImage* image = XGetImage(g_testDisplay, window, 1, 1, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

void lookAtWindow(unsigned long window) {
  // Mesa's present travels on another connection: wait until the server shows it.
  testsupport::eventually([&] { return (g_screenPixel = readScreenPixel(window)) == g_wantedPixel; }, 2000);
}

bool near(int a, int b) { return a - b <= 1 && b - a <= 1; }

class GlAppRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    if (!::dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD) && !::dlopen("libEGL.so.1", RTLD_LAZY))
      GTEST_SKIP() << "no EGL library";
    g_reports.clear();
    loaderSetReportHook(captureReport);
    uiThreadStart();
    g_testDisplay = testsupport::openDisplay();
    ASSERT_NE(g_testDisplay, nullptr);
    std::string app = VARNOK_FIXTURE_DIR;
    app += "/gl_app.z86";
    data_.copyIn(app, "game.z86");
    library_ = ::dlopen(data_.file("game.z86").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr);
    probe_ = static_cast<GlProbe*>(::dlsym(library_, GL_PROBE_SYMBOL));
    ASSERT_NE(probe_, nullptr);
    *probe_ = {};
    probe_->red = 1.0f;
    probe_->green = 0.2f;
    probe_->blue = 0.6f;
    probe_->afterLastSwap = lookAtWindow;
    g_wantedPixel = 0xFF3399;
    g_screenPixel = 0;
  }
  void TearDown() override {
    if (library_) ::dlclose(library_);
    if (g_testDisplay) XCloseDisplay(g_testDisplay);
    g_testDisplay = nullptr;
    windowDestroy();
    glWindowForget();
    if (uiThreadRunning()) uiThreadStop();
    loaderSetReportHook(nullptr);
  }

  int run(const std::string& settings) {
    data_.write("zyr.qcf", "[ZYR]\nSysStackSize=1048576\n" + settings);
    std::string folder = data_.path();
    char program[] = "zyr_release";
    char* argv[] = {program, folder.data(), nullptr};
    return loaderMain(2, argv);
  }

  testsupport::TempFolder data_;
  void* library_ = nullptr;
  GlProbe* probe_ = nullptr;
};

TEST_F(GlAppRun, EachGlesVersionClearsTheWindowToTheColourReadBackAndShown) {
  for (int version : {2, 1}) {
    SCOPED_TRACE(version);
    *probe_ = {};
    probe_->red = 1.0f;
    probe_->green = 0.2f;
    probe_->blue = 0.6f;
    probe_->frames = 2;
    probe_->afterLastSwap = lookAtWindow;
    g_screenPixel = 0;
    run("SysGlesVersion=" + std::to_string(version) + "\n");
    const GlProbe& p = *probe_;
    EXPECT_EQ(p.glesVersion, version == 2 ? 0x200 : 0x101);
    EXPECT_EQ(p.eglVersion, 0x104);
    EXPECT_EQ(p.running, 1);
    EXPECT_EQ(p.badProperty, -1);
    EXPECT_TRUE(p.displayMade && p.initialised && p.configFound && p.surfaceMade && p.contextMade &&
                p.madeCurrent);
    EXPECT_NE(p.firstWindow, 0u);
    EXPECT_TRUE(near(p.pixel[0], 255) && near(p.pixel[1], 51) && near(p.pixel[2], 153))
        << int(p.pixel[0]) << " " << int(p.pixel[1]) << " " << int(p.pixel[2]);
    EXPECT_EQ(p.swapResults[0], 1);
    EXPECT_EQ(p.swapResults[1], 1);
    EXPECT_EQ(g_screenPixel, 0xFF3399u) << std::hex << g_screenPixel;
    EXPECT_EQ(p.rotateError, 0u);
    EXPECT_EQ(p.useProgramError, 0u);
    EXPECT_EQ(p.eventCount, 0);
    EXPECT_TRUE(p.terminated);
    EXPECT_EQ(g_reports, "");
  }
}

TEST_F(GlAppRun, FullscreenAskedBeforeEglIsEnteredByTheFirstSwapWithSuspendThenResume) {
  probe_->frames = 3;
  run("WinFullScreen=1\nWinFullScreenWidth=400\nWinFullScreenHeight=300\n");
  const GlProbe& p = *probe_;
  EXPECT_EQ(p.swapResults[0], 1) << "the first swap enters fullscreen instead of presenting";
  ASSERT_EQ(p.eventCount, 2);
  EXPECT_EQ(p.events[0], 0) << "suspend first";
  EXPECT_EQ(p.events[1], 1) << "then resume";
  EXPECT_EQ(p.rebuilds, 1);
  EXPECT_NE(p.lastWindow, p.firstWindow) << "the surface was rebuilt on the fullscreen window";
  EXPECT_EQ(p.swapResults[1], 1);
  EXPECT_EQ(p.swapResults[2], 1);
  EXPECT_EQ(g_screenPixel, 0xFF3399u) << std::hex << g_screenPixel;
}

}  // namespace
