// The GL device and the EGL layer over a stand-in EGL library that counts its calls: the
// properties, the GL window that the display is bound to, the active child around eglInitialize
// and eglTerminate, the library's own extension functions, the swap that a resize costs, and the
// context that GL stop cleans up. Without a display GL is unavailable.
#include <gtest/gtest.h>
// After gtest: Xlib's macros would spoil its names.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "app_stack.h"
#include "config.h"
#include "devices/egl_layer.h"
#include "devices/gl_library.h"
#include "devices/surface.h"
#include "devices/window.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "report.h"
#include "subsystems.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "table.h"
#include "ui_thread.h"
#include "zyr/zyr_gl.h"

namespace testsupport {
// Called from TearDown with the fixture's table, which is still empty in a test that never used
// entry().
void realGlLoaderStop(zyrFunctionTable* table);
}

namespace {

// The configuration and the lookups by dlopen both build their paths here, so a lookup finds the
// very library that the loader opened.
std::string fixtureLibrary(const char* name) {
  std::string path = VARNOK_FIXTURE_DIR;
  path += "/";
  path += name;
  path += ".z86";
  return path;
}

// The stand-in libraries lack most names; their reports are expected and kept out of the way.
void ignoreReport(const char*) {}

enum FakeEgl { GET_DISPLAY, INITIALIZE, TERMINATE, CREATE_CONTEXT, DESTROY_CONTEXT, MAKE_CURRENT, SWAP };

class GlDevice : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::realGlLoaderStop(&table_); }

  // The settings are in place before the GL subsystem starts, because its start depends on them.
  // The extra text is parsed after the fixed settings. Without a display the UI thread is left
  // out, and that is what makes GL unavailable.
  void start(bool withDisplay, int version = 2, const char* extra = "") {
    loaderSetReportHook(ignoreReport);
    if (withDisplay) uiThreadStart();
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER), 0);
    configSet("ZYR", "SysGlesVersion", std::to_string(version).c_str(), true);
    configSet("ZYR", "SimulGles1Lib1", fixtureLibrary("gl_fake_gles").c_str(), true);
    configSet("ZYR", "SimulGles1Lib2", fixtureLibrary("gl_fake_egl").c_str(), true);
    configSet("ZYR", "SimulGles1Lib3", "", true);
    configParseText(extra, std::strlen(extra), "test.qcf");
    // Several tests check whether this thread holds the loader's lock, and one left over from the
    // start would spoil their answer.
    loaderLockReleaseAll();
    zyrThreadRecord* record = threadRecordCurrent();
    ASSERT_NE(record, nullptr);
    record->errorDepth = 1;
    ASSERT_EQ(subsystemsStart(SUBSYS_GL), 0);
    g_appRunning = true;
  }

  // Calls made through this go by way of the wrapped table, as an application's would, and not
  // straight to the layer. The table is wrapped at the first use. F has to be the function's true
  // type, since the cast checks nothing.
  template <typename F>
  F entry(const char* name) {
    if (!table_.functions) tableWrap(&table_);
    return reinterpret_cast<F>(table_.functions[tableIndexOf(name)]);
  }

  static int fakeCalls(int which) {
    // RTLD_NOLOAD finds the library only if it is already loaded. So -1 means that the loader
    // never loaded it, and 0 that it is loaded but the function was not called.
    void* handle = ::dlopen(fixtureLibrary("gl_fake_egl").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    const int calls = static_cast<int*>(::dlsym(handle, "g_fakeEglCalls"))[which];
    ::dlclose(handle);
    return calls;
  }

  zyrFunctionTable table_{};
};

TEST_F(GlDevice, PropertiesBeforeAndAfterTheStart) {
  ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_THREADCORE), 0);
  threadRecordCurrent()->errorDepth = 1;
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_GLES_VERSION), 0);
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_EGL_VERSION), 0);
  EXPECT_EQ(zyrGLGetError(), 0u) << "the versions read 0 quietly before the start";
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_RUNNING), -1);
  EXPECT_EQ(zyrGLGetError(), uint32_t(ZYR_ERR_UNAVAIL));
  // start() brings the subsystems up itself, so the ones started for the first half go down before
  // it runs.
  subsystemsStop(0xFFFFFFFFu);

  if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
  for (int version : {2, 1}) {
    SCOPED_TRACE(version);
    start(true, version);
    // The version has its major number in the high byte: 512 is 0x200 for 2.0, 257 is 0x101 for
    // 1.1, and 0x104 below is EGL 1.4.
    EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_GLES_VERSION), version == 2 ? 512 : 257);
    EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_EGL_VERSION), 0x104);
    EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_RUNNING), 1);
    EXPECT_TRUE(glAvailable());
    EXPECT_EQ(zyrGLGetInt(3), -1);
    EXPECT_EQ(zyrGLGetError(), uint32_t(ZYR_ERR_PARAM));
    EXPECT_EQ(zyrGLUnavailable(), 0);
    // Called by hand so that the second version starts afresh. The framework calls it once more
    // after the test, so it has to bear being repeated.
    TearDown();
  }
}

// The device counts as running although GL is not available, so a caller has to ask for both. The
// entries can still be called and answer zero or nothing. The -1 from fakeCalls confirms that the
// library was never loaded.
TEST_F(GlDevice, WithoutADisplayGlIsUnavailableAndItsEntriesAnswerZero) {
  start(false);
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_GLES_VERSION), 0);
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_EGL_VERSION), 0);
  EXPECT_EQ(zyrGLGetInt(GL_PROPERTY_RUNNING), 1);
  EXPECT_FALSE(glAvailable());
  EXPECT_EQ(entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY), EGL_NO_DISPLAY);
  EXPECT_EQ(entry<decltype(&eglGetError)>("eglGetError")(), 0);
  entry<decltype(&glClear)>("glClear")(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glLoadAttempts(), 0) << "no library is loaded";
  EXPECT_EQ(fakeCalls(GET_DISPLAY), -1);
  EXPECT_EQ(zyrGLGetNativeWindow(), nullptr);
}

class GlDeviceOnDisplay : public GlDevice {
 protected:
  void SetUp() override {
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    // The suspend setting is turned on for all display tests, but only the one about GL stop looks
    // at it.
    start(true, 2, "[ZYR]\nSysGlesSuspendWithApp=1\n");
  }
};

TEST_F(GlDeviceOnDisplay, GetDisplayMakesTheGlWindowAndBindsTheDefaultDisplayOnly) {
  EXPECT_EQ(glWindowHandle(), 0u);
  EXPECT_EQ(entry<decltype(&eglGetDisplay)>("eglGetDisplay")(reinterpret_cast<EGLNativeDisplayType>(1)),
            EGL_NO_DISPLAY);
  const unsigned long window = glWindowHandle();
  EXPECT_NE(window, 0u) << "the window is made even for a display id that is refused";
  // 0 and not -1: the library is loaded by now, but the layer refused the display id without
  // asking it.
  EXPECT_EQ(fakeCalls(GET_DISPLAY), 0);
  const EGLDisplay display = entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY);
  EXPECT_EQ(display, reinterpret_cast<EGLDisplay>(0xD15));
  EXPECT_EQ(fakeCalls(GET_DISPLAY), 1);
  void* handle = ::dlopen(fixtureLibrary("gl_fake_egl").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The application passed the default display, yet the library was given the loader's own
  // connection.
  EXPECT_EQ(*static_cast<void**>(::dlsym(handle, "g_fakeEglLastDisplayId")), windowDisplay())
      << "the library renders through the loader's X connection";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zyrGLGetNativeWindow()), window);
  EXPECT_EQ(glWindowHandle(), window) << "made once";
  EXPECT_EQ(glLoadAttempts(), 1);
  ::dlclose(handle);
}

TEST_F(GlDeviceOnDisplay, InitializeShowsTheGlWindowAndTerminateShowsThePreviousChildAgain) {
  // The surface's window comes first, so that there is a child to go back to when the display is
  // terminated.
  ASSERT_EQ(surfaceDeviceStart(), 0);
  const unsigned long surfaceWindow = surfaceWindowHandle();
  ASSERT_EQ(windowActiveChild(), surfaceWindow);
  auto getDisplay = entry<decltype(&eglGetDisplay)>("eglGetDisplay");
  auto initialize = entry<decltype(&eglInitialize)>("eglInitialize");
  auto terminate = entry<decltype(&eglTerminate)>("eglTerminate");
  const EGLDisplay display = getDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  EXPECT_EQ(initialize(display, &major, &minor), EGL_TRUE);
  // EGL 1.4 gives 1 * 10 + 4 = 14.
  EXPECT_EQ(major * 10 + minor, 14);
  EXPECT_TRUE(glEglReady());
  EXPECT_EQ(windowActiveChild(), glWindowHandle());
  EXPECT_EQ(terminate(display), EGL_TRUE);
  EXPECT_FALSE(glEglReady());
  EXPECT_EQ(windowActiveChild(), surfaceWindow);
  // Initializing once more after the terminate must switch the child again, so the change is not a
  // one-time step.
  EXPECT_EQ(initialize(getDisplay(EGL_DEFAULT_DISPLAY), &major, &minor), EGL_TRUE);
  EXPECT_EQ(windowActiveChild(), glWindowHandle());
}

TEST_F(GlDeviceOnDisplay, AnUnlistedProcAddressIsTheLibrarysOwnFunctionEveryTime) {
  auto getProc = entry<decltype(&eglGetProcAddress)>("eglGetProcAddress");
  // Loads the library. Without this call the dlopen below would find nothing, as it doesn't load
  // by itself.
  entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY);
  void* handle = ::dlopen(fixtureLibrary("gl_fake_egl").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // The library exports the function under another name than the one asked for, so a matching
  // pointer can only have come from its own eglGetProcAddress.
  const auto own = reinterpret_cast<__eglMustCastToProperFunctionPointerType>(::dlsym(handle, "fakeExtension"));
  EXPECT_EQ(getProc("glFakeExtension"), own);
  EXPECT_EQ(getProc("glFakeExtension"), own);
  EXPECT_EQ(getProc("glNoSuchExtension"), nullptr);
  EXPECT_EQ(getProc(nullptr), nullptr);
  ::dlclose(handle);
}

// What the fake library's listed function saw while it ran.
struct ProcCallSeen {
  const void* local = nullptr;
  unsigned value = 0;
  bool lockHeld = false;
  std::string running;
};
// The probe and the application function are plain functions without a user argument, so the test
// passes its data through globals.
ProcCallSeen g_procSeen;
zyrFunctionTable* g_procTable;
__eglMustCastToProperFunctionPointerType g_procHandedOut;

// Runs inside the library's function. The address of a local variable there tells which stack the
// call is on, and the thread's record tells which entry is marked as running.
void probeProcCall(const void* local, unsigned value) {
  g_procSeen.local = local;
  g_procSeen.value = value;
  g_procSeen.lockHeld = loaderLockHeldByCurrentThread();
  const zyrThreadRecord* record = threadRecordCurrent();
  const char* name = record ? tableNameOfFunction(record->currentFunction) : nullptr;
  g_procSeen.running = name ? name : "";
}

// The application asks for a listed function and calls it from its own stack.
const char* appCallingAListedProc(zyrFunctionTable*) {
  // Goes through the wrapped table, as an application would. The pointer is kept so that the test
  // can compare it with the library's own function.
  auto getProc = reinterpret_cast<decltype(&eglGetProcAddress)>(
      g_procTable->functions[tableIndexOf("eglGetProcAddress")]);
  g_procHandedOut = getProc("glBindVertexArrayOES");
  if (g_procHandedOut) reinterpret_cast<void (*)(GLuint)>(g_procHandedOut)(77);
  return nullptr;
}

bool inBlock(const void* p, StackBlock block) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // The end is exclusive: base + size already lies outside the block.
  return a >= block.base && a < block.base + block.size;
}

TEST_F(GlDeviceOnDisplay, AListedProcRunsOnTheLoadersStackUnderTheLockWithSwitchingOn) {
  entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY);
  void* handle = ::dlopen(fixtureLibrary("gl_fake_egl").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // The library exports a pointer that its function calls. It is set back to null at the end, so
  // later calls don't reach the probe.
  auto** probe = static_cast<void (**)(const void*, unsigned)>(::dlsym(handle, "g_fakeGlProbe"));
  const auto own = reinterpret_cast<__eglMustCastToProperFunctionPointerType>(::dlsym(handle, "fakeBindVertexArray"));
  *probe = probeProcCall;
  g_procTable = &table_;
  for (const char* switching : {"1", "0"}) {
    SCOPED_TRACE(switching);
    configSet("ZYR", "SysStackSwitch", switching, true);
    // Cleared for each round, or the second could pass on what the first one saw.
    g_procSeen = {};
    g_procHandedOut = nullptr;
    // Gives the application a stack of 1 << 16, that is 65536, bytes.
    ASSERT_EQ(appStackRun(appCallingAListedProc, 1 << 16), 0);
    ASSERT_NE(g_procHandedOut, nullptr);
    EXPECT_NE(g_procHandedOut, own) << "a listed name gets a wrapper";
    EXPECT_EQ(g_procSeen.value, 77u) << "the argument arrives";
    const StackBlock app = appStackLastBlock();
    ASSERT_NE(g_procSeen.local, nullptr);
    // This holds in both rounds. The exact stack, the lock and the recorded name are expected only
    // with switching on.
    EXPECT_FALSE(inBlock(g_procSeen.local, app)) << "the library runs off the application's stack";
    if (switching[0] == '1') {
      EXPECT_TRUE(inBlock(g_procSeen.local, threadOwnStack())) << "on the loader's side";
      EXPECT_TRUE(g_procSeen.lockHeld);
      EXPECT_EQ(g_procSeen.running, "glBindVertexArrayOES") << "recorded for error texts";
    } else {
      EXPECT_FALSE(g_procSeen.lockHeld) << "without switching, the call wrapper takes no lock";
    }
  }
  EXPECT_FALSE(loaderLockHeldByCurrentThread()) << "released after the call";
  *probe = nullptr;
  ::dlclose(handle);
}

TEST_F(GlDeviceOnDisplay, TheSwapAfterAResizeOnlyRebuildsAndTheNextOnePresents) {
  ASSERT_EQ(surfaceDeviceStart(), 0);
  auto swap = entry<decltype(&eglSwapBuffers)>("eglSwapBuffers");
  const EGLDisplay display = entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY);
  entry<decltype(&eglInitialize)>("eglInitialize")(display, nullptr, nullptr);
  // Showing the window can itself count as a resize. Taking the flag here makes sure that the
  // first swap presents and the count starts at 1.
  glWindowResizedTake();  // whatever the first map said
  EXPECT_EQ(swap(display, nullptr), EGL_TRUE);
  EXPECT_EQ(fakeCalls(SWAP), 1);

  // The resize comes from a second connection, as one by a window manager would, and is made to
  // the main window, not the GL child.
  Display* x = testsupport::openDisplay();
  ASSERT_NE(x, nullptr);
  XResizeWindow(x, windowMainId(), 120, 90);
  XSync(x, False);
  XCloseDisplay(x);
  // XSync only says that the server has done the resize. The loader hears of it by an event of its
  // own, so the test waits until the flag is up.
  ASSERT_TRUE(testsupport::eventually([] { return glWindowResizedPending(); }));
  // The application is told that the swap worked although the library was not asked, so the count
  // stays at 1 and reaches 2 with the next swap.
  EXPECT_EQ(swap(display, nullptr), EGL_TRUE);
  EXPECT_EQ(fakeCalls(SWAP), 1) << "no present in the swap after the resize";
  EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_WIDTH), 120) << "the surface took the new size";
  EXPECT_EQ(zyrSurfaceGetInt(SURFACE_PROPERTY_HEIGHT), 90);
  EXPECT_EQ(swap(display, nullptr), EGL_TRUE);
  EXPECT_EQ(fakeCalls(SWAP), 2);
}

TEST_F(GlDeviceOnDisplay, GlStopDestroysTheTrackedContextAndTerminatesTheDisplay) {
  EXPECT_TRUE(glWantsPauseCallbacks()) << "SysGlesSuspendWithApp";
  const EGLDisplay display = entry<decltype(&eglGetDisplay)>("eglGetDisplay")(EGL_DEFAULT_DISPLAY);
  entry<decltype(&eglInitialize)>("eglInitialize")(display, nullptr, nullptr);
  const EGLContext context = entry<decltype(&eglCreateContext)>("eglCreateContext")(display, nullptr, nullptr, nullptr);
  EXPECT_EQ(context, reinterpret_cast<EGLContext>(0xC0));
  EXPECT_EQ(entry<decltype(&eglMakeCurrent)>("eglMakeCurrent")(display, nullptr, nullptr, context), EGL_TRUE);
  EXPECT_EQ(fakeCalls(MAKE_CURRENT), 1);
  subsystemsStop(SUBSYS_GL);
  // The application destroyed and terminated nothing here, so both calls come from the stop. A
  // count of 1 and not -1 also shows that the library is still loaded afterwards.
  EXPECT_EQ(fakeCalls(DESTROY_CONTEXT), 1);
  EXPECT_EQ(fakeCalls(TERMINATE), 1);
  EXPECT_EQ(glLoadAttempts(), 0) << "the next run loads again";
  EXPECT_FALSE(glWantsPauseCallbacks());

  // A context the application destroyed itself is not destroyed again.
  ASSERT_EQ(subsystemsStart(SUBSYS_GL), 0);
  // This half calls the layer directly and not through the wrapped entries.
  const EGLDisplay again = eglLayerGetDisplay(EGL_DEFAULT_DISPLAY);
  eglLayerDestroyContext(again, eglLayerCreateContext(again, nullptr, nullptr, nullptr));
  // The counters belong to the library and not to a GL run, so the check compares with the value
  // just before the stop and not with a fixed number.
  const int destroyed = fakeCalls(DESTROY_CONTEXT);
  subsystemsStop(SUBSYS_GL);
  EXPECT_EQ(fakeCalls(DESTROY_CONTEXT), destroyed);
}

}  // namespace
