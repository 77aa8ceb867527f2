// The main window under a real X server: its defaults and settings, closing as a quit, the title,
// display modes, fullscreen requests (the invalid mode, the GL ES 1 refusal, Alt+Enter, entering and
// leaving with the fullscreen window's properties), position, the cursor, child windows, focus
// loss that releases input without pausing, and the window without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "devices/keyboard.h"
#include "devices/pointer.h"
#include "entries.h"
#include "extensions.h"
#include "ui_thread.h"
#include "window_support.h"

namespace {

using testsupport::DeviceWorld;
using testsupport::eventually;
using testsupport::Peer;

// The extension's functions by slot, as an application reaches them.
struct WindowExtension {
  // The fourteen slots are filled by the fixture's SetUp, which copies the registered record
  // whole. Slots 2 and 11 have no wrapper below; the tests that need them go through call
  // directly, slot 2 to register an event callback and slot 11 to minimise.
  zyrFn table[14] = {};
  // Casts the untyped slot to a function type made from R, which the caller names, and from the
  // argument types as passed. Nothing checks that type against the real function, so each argument
  // must already have the exact type the slot expects: a plain int literal stands for int32_t,
  // while a 64-bit value would call through the wrong signature.
  template <typename R, typename... A>
  R call(int slot, A... args) const {
    return reinterpret_cast<R (*)(A...)>(table[slot])(args...);
  }
  std::string errorString() const { return call<const char*>(0); }
  uint32_t error() const { return call<uint32_t>(1); }
  int32_t setInt(int32_t p, int32_t v) const { return call<int32_t>(4, p, v); }
  int32_t getInt(int32_t p) const { return call<int32_t>(5, p); }
  int32_t modes(zyrWindowDisplayMode* b, int32_t* n) const { return call<int32_t>(6, b, n); }
  bool available(int32_t w, int32_t h) const { return call<bool>(7, w, h); }
  int32_t setFullscreen(const zyrWindowDisplayMode* m) const { return call<int32_t>(8, m); }
  int32_t setSize(int32_t w, int32_t h) const { return call<int32_t>(9, w, h); }
  // One slot both reads and moves: with set 0 the current corner is written to x and y, with set 1
  // the window is asked to move to the values found there.
  int32_t position(int32_t* x, int32_t* y, int32_t set) const { return call<int32_t>(10, x, y, set); }
  int32_t setTitle(const char* t) const { return call<int32_t>(12, t); }
  bool isFullscreen() const { return call<bool>(13); }
};

using Procedure = intptr_t (*)(uintptr_t, uint32_t, uintptr_t, intptr_t);

// SetUp makes the extension table and the host's message procedure ready but creates no window. A
// test therefore calls set() for its settings first and createWithDisplay() afterwards, since the
// window takes its size, place and caption from them as it is created.
class MainWindow : public DeviceWorld {
 protected:
  void SetUp() override {
    DeviceWorld::SetUp();
    // Each extension is registered only when the lookup by hash finds none, so the set-up works
    // whether or not the registry already holds it.
    if (!extFindByHash(windowExtensionId())) extWindowRegister();
    if (!extFindByHash(zyrHashNameFolded("Win32UIProcessMessage"))) extWindowProcedureRegister();
    const zyrExtensionRecord* record = extFindByHash(windowExtensionId());
    ASSERT_NE(record, nullptr);
    // The copy below reads sizeof ext_.table bytes from the record, so the sizes must agree first.
    // A table that gains or loses a slot stops the test here, because a fatal failure in SetUp
    // keeps the test body from running.
    ASSERT_EQ(record->size, sizeof ext_.table);
    std::memcpy(ext_.table, record->table, sizeof ext_.table);
    const zyrExtensionRecord* host = extFindByHash(zyrHashNameFolded("Win32UIProcessMessage"));
    ASSERT_NE(host, nullptr);
    procedure_ = reinterpret_cast<Procedure>(host->table[0]);
  }

  // The window under a display; false skips the test.
  bool createWithDisplay() {
    // The two ways to return false differ: without a display nothing is recorded and the test is
    // just skipped, while a window that could not be created also leaves a failed expectation
    // behind.
    if (!startUiWithDisplay()) return false;
    EXPECT_EQ(windowCreateAndShow(), 0);
    return windowMainId() != 0;
  }

  // Waits until the X server has handled everything the test and the window asked for, and the UI
  // thread has served the events that came back.
  void settle(Display* peer) {
    // The order matters. This round trip makes the server finish the peer's requests, so the
    // events they cause are already on their way to the window's connection. The posted call then
    // marks the point where the UI thread has worked through its queue.
    XSync(peer, False);
    std::atomic<bool> served{false};
    uiThreadPostCall([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &served);
    // The captureless lambda gets the flag through the void pointer, and the wait ends when the UI
    // thread has stored true or after three seconds. The result is not checked, so a timeout shows
    // up in the caller's own expectations.
    eventually([&] { return served.load(); }, 3000);
    // A round trip on the window's own connection, then once more through the queue.
    if (auto* d = static_cast<Display*>(windowDisplay())) XSync(d, False);
    // While serving the first batch the UI thread may have sent requests of its own. The round
    // trip above completes those, and this second pass lets the thread serve whatever events they
    // produced.
    served = false;
    uiThreadPostCall([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &served);
    eventually([&] { return served.load(); }, 3000);
  }

  WindowExtension ext_;
  Procedure procedure_ = nullptr;
};

TEST_F(MainWindow, WithoutSettingsIsCentredWithItsClientSizeAndCaptionAndFixedSize) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  ASSERT_TRUE(peer);
  const Window main = windowMainId();
  int x, y;
  unsigned width, height;
  ASSERT_TRUE(peer.geometry(main, &x, &y, &width, &height));
  const int screenWidth = DisplayWidth(peer.get(), 0), screenHeight = DisplayHeight(peer.get(), 0);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 480u);
  // Centring puts the window's middle on the screen's middle, so half the 320 x 480 client size is
  // taken off. On a 1280 x 1024 screen that gives x = 640 - 160 = 480 and y = 512 - 240 = 272.
  EXPECT_EQ(x, screenWidth / 2 - 160);
  EXPECT_EQ(y, screenHeight / 2 - 240);
  EXPECT_EQ(peer.name(main), "Quillmere System Runtime");
  EXPECT_TRUE(peer.viewable(main));
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(peer.get(), main, &hints, &supplied));
  // X has no flag for a fixed size; it is told to the window manager as a minimum and a maximum
  // that are equal, here both 320 x 480.
  EXPECT_TRUE((hints.flags & PMaxSize) && hints.max_width == 320 && hints.max_height == 480 &&
              hints.min_width == 320 && hints.min_height == 480)
      << "not resizable";
  // The handle given to applications is the X window id itself, so the two can be compared as
  // integers.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zyrEdkGetHwnd()), main);
  EXPECT_EQ(windowCreateAndShow(), 1) << "created once";
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(windowClientSize(&cw, &ch));
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 480);
}

// A null winTitle or appCaption leaves that setting unset, which is how the second case falls
// through to SysAppCaption. The first case sets both, so it shows which one wins.
struct CaptionCase {
  const char* name;
  const char* winTitle;
  const char* appCaption;
  const char* expected;
};

class WindowCaption : public MainWindow, public ::testing::WithParamInterface<CaptionCase> {};

// Each case also sets size, position and resizability, so the configured geometry is checked along
// with the caption: the window must open at 10, 20 with 200 x 100 rather than centred with the
// default size.
TEST_P(WindowCaption, ComesFromTheFirstSettingPresent) {
  const CaptionCase& c = GetParam();
  if (c.winTitle) set("WinTitle", c.winTitle);
  if (c.appCaption) set("SysAppCaption", c.appCaption);
  set("WinWidth", "200");
  set("WinHeight", "100");
  set("WinPosX", "10");
  set("WinPosY", "20");
  set("WinResizable", "1");
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer.name(windowMainId()), c.expected);
  int x, y;
  unsigned width, height;
  ASSERT_TRUE(peer.geometry(windowMainId(), &x, &y, &width, &height));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(height, 100u);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(peer.get(), windowMainId(), &hints, &supplied));
  // The counterpart of the fixed-size check: a resizable window gives no maximum at all, so the
  // flag itself must be missing.
  EXPECT_FALSE(hints.flags & PMaxSize) << "resizable";
}

INSTANTIATE_TEST_SUITE_P(Settings, WindowCaption,
                         ::testing::Values(CaptionCase{"WinTitleFirst", "Varnok", "Other", "Varnok"},
                                           CaptionCase{"ThenTheAppCaption", nullptr, "Other", "Other"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ClosingIsAQuitRequest) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  ASSERT_TRUE(peer);
  ASSERT_FALSE(zyrDeviceCheckQuitRequest());
  // Builds the message a window manager sends when the user closes a window: a WM_PROTOCOLS client
  // message whose first long is the WM_DELETE_WINDOW atom. Format 32 makes the server treat the
  // data as longs.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = windowMainId();
  close.xclient.message_type = XInternAtom(peer.get(), "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(peer.get(), "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client has selected.
  ASSERT_TRUE(XSendEvent(peer.get(), windowMainId(), False, NoEventMask, &close));
  XFlush(peer.get());
  // The message crosses the server and the UI thread before it counts as a quit, so the request is
  // polled for rather than read once.
  EXPECT_TRUE(eventually([] { return zyrDeviceCheckQuitRequest(); }));
  EXPECT_EQ(deviceState(), DEVICE_QUITTING);
}

TEST_F(MainWindow, SetTitleRenamesTheXWindow) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  ASSERT_TRUE(peer);
  EXPECT_EQ(ext_.setTitle("Varnok - The Isle"), 0);
  EXPECT_EQ(peer.name(windowMainId()), "Varnok - The Isle");
  EXPECT_EQ(ext_.setTitle(nullptr), 1);
  EXPECT_EQ(peer.name(windowMainId()), "Varnok - The Isle") << "a refused title keeps the old one";
}

// A game sets its title every frame, many times faster than a busy UI thread serves its queue: the
// wakes those calls leave behind are one at a time, so the queue never fills.
TEST_F(MainWindow, TitlesSetWhileTheUiThreadIsBusyLeaveItsQueueRoom) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  static std::atomic<bool> release;  // outlives the call, whenever the UI thread gets to look
  release = false;
  // Keeps the UI thread inside this one call, looking at the flag every millisecond, so nothing
  // posted after it can be served until release turns true.
  ASSERT_TRUE(uiThreadPostCall(
      [](void* flag) {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) ::usleep(1000);
      },
      &release));
  testing::internal::CaptureStderr();
  // The expectations in this loop are not fatal on purpose of the order that follows: even if one
  // fails, the loop runs on to the line that sets release, without which the UI thread would stay
  // in its call.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(ext_.setTitle(("Varnok " + std::to_string(i)).c_str()), 0);
  release = true;
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("queue full"), std::string::npos);
  Peer peer;
  ASSERT_TRUE(peer);
  // Titles 0 to 2998 may be skipped on the way to the X window, but the last one set has to be
  // what the window ends up with.
  EXPECT_EQ(peer.name(windowMainId()), "Varnok 2999");
}

TEST_F(MainWindow, DisplayModesAreCountedListedAndMatchedBySize) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  // A second mode on the display's output, so that a short buffer has something to leave out.
  Display* p = peer.get();
  // The mode list is looked through first and 800 x 600 is added only if the display lacks it, so
  // a server that already offers that size is left as it is.
  const Window root = DefaultRootWindow(p);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(p, root);
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  bool present = false;
  for (int i = 0; i < resources->nmode; ++i)
    present = present || (resources->modes[i].width == 800 && resources->modes[i].height == 600);
  if (!present) {
    char name[] = "800x600";
    XRRModeInfo info{};
    info.width = 800;
    info.height = 600;
    info.name = name;
    // The length leaves out the terminating null: the array holds 8 bytes, the name 7. The array
    // is writable because XRRModeInfo takes a plain char pointer.
    info.nameLength = sizeof name - 1;
    // Creating a mode makes it known to the server, but it belongs to no output until it is
    // attached. The round trip after it makes sure the server has done both before the window's
    // own connection asks for the list.
    XRRAddOutputMode(p, resources->outputs[0], XRRCreateMode(p, root, &info));
    XSync(p, False);
  }
  XRRFreeScreenResources(resources);

  // Called without a buffer, the function just reports the number of modes. Starting from -1 shows
  // that the count was really written.
  int32_t count = -1;
  ASSERT_EQ(ext_.modes(nullptr, &count), 0);
  ASSERT_GE(count, 2);
  EXPECT_TRUE(ext_.available(800, 600));
  // The buffer has one entry more than there are modes, so the count must come back lowered: with
  // 2 modes, room goes in as 3 and returns as 2. The -1 fill makes an entry that was not written
  // fail the checks on bits and reserved.
  std::vector<zyrWindowDisplayMode> modes(count + 1, zyrWindowDisplayMode{-1, -1, -1, -1, -1});
  int32_t room = count + 1;
  ASSERT_EQ(ext_.modes(modes.data(), &room), 0);
  EXPECT_EQ(room, count);
  bool screen = false;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(modes[i].bitsPerPixel, 32);
    EXPECT_EQ(modes[i].reserved, 0);
    screen = screen || (modes[i].width == DisplayWidth(peer.get(), 0) && modes[i].height == DisplayHeight(peer.get(), 0));
  }
  EXPECT_TRUE(screen) << "the screen's own size is offered";
  zyrWindowDisplayMode one[2] = {};
  // A marker in the second entry. With room for 1 the call may write one[0] alone, so 777 must
  // survive.
  one[1].width = 777;
  room = 1;
  ASSERT_EQ(ext_.modes(one, &room), 0);
  EXPECT_EQ(room, 1);
  EXPECT_EQ(one[0].width, modes[0].width) << "in the order listed";
  EXPECT_EQ(one[1].width, 777) << "no more than *count written";
  EXPECT_EQ(ext_.modes(nullptr, nullptr), 1);
  EXPECT_TRUE(ext_.available(modes[0].width, modes[0].height));
  EXPECT_FALSE(ext_.available(123, 45));
  // Bits per pixel never decide validity; a refresh rate of 0 matches any.
  zyrWindowDisplayMode probe = modes[0];
  probe.bitsPerPixel = 16;
  probe.refreshRate = 0;
  EXPECT_TRUE(windowIsDisplayModeValid(probe));
  // The size still matches, but a rate that is not 0 has to match too. If the first mode runs at
  // 60 Hz, this asks for 67.
  probe.refreshRate = modes[0].refreshRate + 7;
  EXPECT_FALSE(windowIsDisplayModeValid(probe));
}

// A configured window larger than its screen would hang off the screen's edges (its corners and
// bars out of sight and reach): it opens at the screen's size, at the screen's corner; a side that
// fits keeps its size.
TEST_F(MainWindow, AConfiguredWindowLargerThanTheScreenOpensNoLargerThanTheScreen) {
  set("WinWidth", "16000");
  set("WinHeight", "100");
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  ASSERT_TRUE(peer);
  int x, y;
  unsigned width, height;
  ASSERT_TRUE(peer.geometry(windowMainId(), &x, &y, &width, &height));
  const int screenWidth = DisplayWidth(peer.get(), 0), screenHeight = DisplayHeight(peer.get(), 0);
  EXPECT_EQ(width, static_cast<unsigned>(screenWidth));
  EXPECT_EQ(height, 100u);
  EXPECT_EQ(x, 0);
  // The two sides are handled apart. The width of 16000 is cut to the screen's, which leaves x at
  // 0, while the height of 100 fits and is centred: on a screen 1024 high, 512 - 50 = 462.
  EXPECT_EQ(y, screenHeight / 2 - 50);
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(windowClientSize(&cw, &ch));
  EXPECT_EQ(cw, screenWidth) << "the game lays out for the window it has";
  EXPECT_EQ(ch, 100);
}

TEST_F(MainWindow, AConfiguredFullscreenSizeTheDisplayLacksBecomesTheScreens) {
  set("WinFullScreenWidth", "123");
  set("WinFullScreenHeight", "45");
  set("WinBpp", "16");
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  // No listed mode is 123 x 45, so the screen's mode is taken instead, and with it the depth: the
  // configured 16 bits per pixel do not survive beside the new size.
  const zyrWindowDisplayMode mode = windowConfiguredMode();
  EXPECT_EQ(mode.width, DisplayWidth(peer.get(), 0));
  EXPECT_EQ(mode.height, DisplayHeight(peer.get(), 0));
  EXPECT_EQ(mode.bitsPerPixel, 32) << "the listed mode replaces the configured one whole";
}

TEST_F(MainWindow, AnInvalidFullscreenModeIsRefusedWithItsText) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  // The fields run width, height, bits per pixel, refresh rate, reserved. The error text names the
  // rate before the bits, so 16 and 75 appear there the other way round.
  const zyrWindowDisplayMode bad{123, 45, 16, 75, 0};
  EXPECT_EQ(ext_.setFullscreen(&bad), 1);
  EXPECT_THAT(ext_.errorString(),
              ::testing::HasSubstr("zyrWindowSetFullscreen was passed an invalid display mode (123 x 45, 75 Hz, 16 bpp)"));
  EXPECT_EQ(ext_.error(), ZYR_ERR_PARAM);
  EXPECT_FALSE(windowFullscreenPending()) << "nothing requested";
  // A null mode means going back to the window. Asked for when already windowed, it succeeds and
  // does nothing, unlike the invalid mode, which returns 1.
  EXPECT_EQ(ext_.setFullscreen(nullptr), 0) << "leaving while windowed";
}

TEST_F(MainWindow, WithTheGles1LibraryFullscreenIsRefusedWithoutAnError) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  WindowGlHooks hooks{};
  hooks.gles2InUse = [] { return false; };
  windowSetGlHooks(&hooks);
  // The configured mode is a valid one, so the refusal can come only from the hook that denies GL
  // ES 2. The error is read as 0 before the call as well, which makes the 0 after it meaningful.
  const zyrWindowDisplayMode mode = windowConfiguredMode();
  EXPECT_EQ(ext_.error(), 0u);
  EXPECT_EQ(ext_.setFullscreen(&mode), 1);
  EXPECT_EQ(ext_.error(), 0u);
  EXPECT_FALSE(windowFullscreenPending());
}

// Serves as the callback for both window and device events: user points to the test's own int
// counter, which must live as long as the registration can deliver. The event data is ignored.
int32_t countEvent(void*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

// Follows one full round. A request only marks the switch as pending, windowApplyFullscreen
// carries it out, and the GL target moves from the GL child to the fullscreen window and back. The
// event callbacks and the windowChanged hook each have to see one entry and one exit.
TEST_F(MainWindow, FullscreenIsAnUndecoratedWindowOfTheModeWithItsProperties) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  int entered = 0, left = 0;
  ASSERT_EQ(ext_.call<int32_t>(2, WINDOW_EVENT_FULLSCREEN, countEvent, &entered), 0);
  ASSERT_EQ(ext_.call<int32_t>(2, WINDOW_EVENT_WINDOWED, countEvent, &left), 0);
  std::vector<bool> changes;
  // The hook's lambda captures nothing, so it reaches the local vector through this static
  // pointer, which has to be set before the hook can run.
  static std::vector<bool>* s_changes;
  s_changes = &changes;
  WindowGlHooks hooks{};
  hooks.windowChanged = [](bool entering) { s_changes->push_back(entering); };
  windowSetGlHooks(&hooks);
  // Without a GL child there would be nothing for windowGlCurrent to return to after fullscreen,
  // so it is created before the request.
  const XWindowId gl = windowChildCreate(WINDOW_CHILD_GL);
  ASSERT_NE(gl, 0u);
  EXPECT_EQ(windowGlCurrent(), gl);

  const zyrWindowDisplayMode mode = windowConfiguredMode();
  ASSERT_EQ(ext_.setFullscreen(&mode), 0);
  EXPECT_TRUE(windowFullscreenPending()) << "EGL is not up: the swap applies it";
  EXPECT_FALSE(ext_.isFullscreen());
  ASSERT_EQ(windowApplyFullscreen(), 0);
  EXPECT_EQ(windowApplyFullscreen(), 1) << "nothing left to apply";
  const XWindowId full = windowFullscreenId();
  ASSERT_NE(full, 0u);
  EXPECT_TRUE(ext_.isFullscreen());
  // Property 0 reads the fullscreen state, the same answer as isFullscreen gives.
  EXPECT_EQ(ext_.getInt(0), 1);
  EXPECT_EQ(windowGlCurrent(), full);
  settle(peer.get());
  int x, y;
  unsigned width, height;
  ASSERT_TRUE(peer.geometry(full, &x, &y, &width, &height));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(static_cast<int>(width), mode.width);
  EXPECT_EQ(static_cast<int>(height), mode.height);
  EXPECT_EQ(peer.cardinal(full, "ZYR_FULLSCREEN"), 1);
  EXPECT_EQ(peer.cardinal(full, "ZYR_FULLSCREEN_WIDTH"), mode.width);
  EXPECT_EQ(peer.cardinal(full, "ZYR_FULLSCREEN_HEIGHT"), mode.height);
  EXPECT_TRUE(peer.viewable(full));
  EXPECT_FALSE(peer.viewable(windowMainId())) << "the main window hides meanwhile";
  int32_t px = -1, py = -1;
  EXPECT_EQ(ext_.position(&px, &py, 0), 0);
  EXPECT_EQ(px, 0) << "the fullscreen window's corner";
  px = py = 1;
  EXPECT_EQ(ext_.position(&px, &py, 1), 1) << "no moving while fullscreen";

  ASSERT_EQ(ext_.setFullscreen(nullptr), 0);
  ASSERT_EQ(windowApplyFullscreen(), 0);
  EXPECT_FALSE(ext_.isFullscreen());
  EXPECT_EQ(windowGlCurrent(), gl);
  settle(peer.get());
  EXPECT_TRUE(peer.viewable(windowMainId()));
  XWindowAttributes gone;
  // Passes whether leaving destroyed the window, in which case the query returns zero, or just
  // unmapped it.
  EXPECT_FALSE(XGetWindowAttributes(peer.get(), full, &gone) && gone.map_state == IsViewable);
  // The window events wait in a queue, so the two counters are worth reading only after this
  // delivery. The hook writes to its vector directly.
  callbacksDeliverQueued();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// With eglReady answering true there is no wait for a swap: setFullscreen makes the switch before
// it returns, so nothing is pending and no call to windowApplyFullscreen is needed in either
// direction.
TEST_F(MainWindow, WithEglUpARequestAppliesAtOnce) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  WindowGlHooks hooks{};
  hooks.eglReady = [] { return true; };
  windowSetGlHooks(&hooks);
  const zyrWindowDisplayMode mode = windowConfiguredMode();
  ASSERT_EQ(ext_.setFullscreen(&mode), 0);
  EXPECT_FALSE(windowFullscreenPending());
  EXPECT_TRUE(windowIsFullscreen());
  ASSERT_EQ(ext_.setFullscreen(nullptr), 0);
  EXPECT_FALSE(windowIsFullscreen());
}

// Alt+Enter typed on the real keyboard path: nothing unless allowed; a second one while the first
// is pending does nothing.
class AltEnter : public MainWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(AltEnter, TogglesFullscreenOnlyWhenAllowed) {
  if (GetParam()) set("WinAllowAltEnter", "1");
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  startDevices(SUBSYS_KEYBOARD);
  Peer peer;
  Display* p = peer.get();
  // Faked key events go to whichever window has the input focus. The focus is set and settled
  // before any key is typed, or the first Alt+Enter could miss the window.
  XSetInputFocus(p, windowMainId(), RevertToParent, CurrentTime);
  settle(p);
  const KeyCode alt = XKeysymToKeycode(p, XK_Alt_L), enter = XKeysymToKeycode(p, XK_Return);
  // Enter goes down and up while Alt is held, as a player would type it. Settling at the end lets
  // the UI thread see all four events before the state is checked.
  auto altEnter = [&] {
    XTestFakeKeyEvent(p, alt, True, CurrentTime);
    XTestFakeKeyEvent(p, enter, True, CurrentTime);
    XTestFakeKeyEvent(p, enter, False, CurrentTime);
    XTestFakeKeyEvent(p, alt, False, CurrentTime);
    settle(p);
  };
  altEnter();
  zyrKeyboardUpdate();
  // Both edges fell between two updates, so Enter shows as pressed and released at once and not as
  // down.
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyEnter), KEY_STATE_PRESSED | KEY_STATE_RELEASED) << "the keys still arrive";
  EXPECT_EQ(windowFullscreenPending(), GetParam());
  // Were the second one treated as a toggle, it would cancel the first and the pending flag would
  // drop. With the setting on, the flag has to stay true.
  altEnter();
  EXPECT_EQ(windowFullscreenPending(), GetParam());
  if (GetParam()) {
    ASSERT_EQ(windowApplyFullscreen(), 0);
    EXPECT_TRUE(windowIsFullscreen());
    EXPECT_EQ(windowApplyFullscreen(), 1) << "the second Alt+Enter asked for nothing more";
  }
}

INSTANTIATE_TEST_SUITE_P(Setting, AltEnter, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Allowed" : "NotAllowed"); });

TEST_F(MainWindow, PositionRefusesPlacesOffTheScreenAndKeepsTheWindow) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  int32_t x = 0, y = 0;
  ASSERT_EQ(ext_.position(&x, &y, 0), 0);
  EXPECT_EQ(x, DisplayWidth(peer.get(), 0) / 2 - 160);
  struct Place {
    int32_t x, y;
    int32_t result;
  };
  // Three places off the screen, then one on it. On a 1280 x 1024 screen the refused ones are 10,
  // 1025 and -1, 10 and 1281, 0. The valid place comes last, so the geometry read afterwards must
  // be 25, 35.
  const Place places[] = {{10, DisplayHeight(peer.get(), 0) + 1, 1}, {-1, 10, 1},
                          {DisplayWidth(peer.get(), 0) + 1, 0, 1}, {25, 35, 0}};
  for (const Place& place : places) {
    int32_t px = place.x, py = place.y;
    EXPECT_EQ(ext_.position(&px, &py, 1), place.result) << place.x << "," << place.y;
  }
  settle(peer.get());
  int gx, gy;
  unsigned w, h;
  ASSERT_TRUE(peer.geometry(windowMainId(), &gx, &gy, &w, &h));
  EXPECT_EQ(gx, 25);
  EXPECT_EQ(gy, 35);
  EXPECT_EQ(ext_.position(nullptr, &y, 0), 1);
}

TEST_F(MainWindow, SetSizeResizesTheClientAreaAndTheChildrenFollow) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  // Static because the listener captures nothing, and atomic because it is polled below while it
  // may still change. It keeps its value between runs, hence the reset.
  static std::atomic<int> s_lastWidth{0};
  s_lastWidth = 0;
  auto listener = [](int32_t width, int32_t) { s_lastWidth = width; };
  ASSERT_TRUE(windowAddSizeListener(listener));
  const XWindowId surface = windowChildCreate(WINDOW_CHILD_SURFACE);
  const XWindowId gl = windowChildCreate(WINDOW_CHILD_GL);
  ASSERT_NE(surface, 0u);
  EXPECT_EQ(windowChildCreate(WINDOW_CHILD_SURFACE), surface) << "one child of a kind";
  // A marker that is no real answer: with no child active before, the call must overwrite 99 with
  // 0.
  XWindowId previous = 99;
  EXPECT_EQ(windowSetActiveChild(surface, &previous), 0);
  EXPECT_EQ(previous, 0u);
  settle(peer.get());
  EXPECT_TRUE(peer.viewable(surface));
  // Both children exist, but just the active one is mapped; making the other active swaps which of
  // them can be seen.
  EXPECT_FALSE(peer.viewable(gl));
  EXPECT_EQ(windowSetActiveChild(gl, &previous), 0);
  EXPECT_EQ(previous, surface);
  settle(peer.get());
  EXPECT_FALSE(peer.viewable(surface));
  EXPECT_TRUE(peer.viewable(gl));

  // The window grows from its corner and is not centred again. On a screen 1280 wide x stays at
  // 640 - 160 = 480, where centring 400 pixels would give 440.
  EXPECT_EQ(ext_.setSize(400, 300), 0);
  settle(peer.get());
  int x, y;
  unsigned width, height;
  ASSERT_TRUE(peer.geometry(windowMainId(), &x, &y, &width, &height));
  EXPECT_EQ(width, 400u);
  EXPECT_EQ(height, 300u);
  EXPECT_EQ(x, DisplayWidth(peer.get(), 0) / 2 - 160) << "the corner stays";
  // The child gets its new size as a consequence of the main window's, possibly later than the
  // settle above, so its geometry is polled.
  ASSERT_TRUE(eventually([&] {
    unsigned cw = 0, ch = 0;
    int cx, cy;
    return peer.geometry(gl, &cx, &cy, &cw, &ch) && cw == 400 && ch == 300;
  }));
  EXPECT_TRUE(eventually([] { return s_lastWidth.load() == 400; }));
  windowRemoveSizeListener(listener);
}

TEST_F(MainWindow, CursorAndPropertyErrors) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  EXPECT_EQ(ext_.getInt(1), 1) << "shown at first";
  EXPECT_EQ(ext_.setInt(1, 0), 0);
  EXPECT_EQ(ext_.getInt(1), 0);
  EXPECT_EQ(ext_.setInt(1, 1), 0);
  EXPECT_EQ(ext_.getInt(1), 1);
  // Property 0 can be read but not set, and the refusal points to the function that does the
  // switch. Unknown properties fail by their own path: setInt returns 1, getInt returns -1, and
  // both leave a parameter error.
  EXPECT_EQ(ext_.setInt(0, 1), 1);
  EXPECT_THAT(ext_.errorString(),
              ::testing::HasSubstr("zyrWindowSetInt can't be used to switch display mode.  Use zyrWindowSetFullscreen"));
  EXPECT_EQ(ext_.error(), ZYR_ERR_PARAM);
  EXPECT_EQ(ext_.setInt(2, 1), 1);
  EXPECT_EQ(ext_.error(), ZYR_ERR_PARAM);
  EXPECT_EQ(ext_.getInt(7), -1);
  EXPECT_EQ(ext_.error(), ZYR_ERR_PARAM);
}

// Focus loss lets go of every held key and button and is no pause: a desktop player who switches
// windows keeps the game.
TEST_F(MainWindow, FocusLossReleasesKeysAndButtonsAndDoesNotPause) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  startDevices(SUBSYS_KEYBOARD | SUBSYS_POINTER);
  int paused = 0, deactivated = 0;
  ASSERT_EQ(zyrDeviceRegister(DEVICE_CALLBACK_PAUSE, countEvent, &paused), 0);
  ASSERT_EQ(ext_.call<int32_t>(2, WINDOW_EVENT_DEACTIVATED, countEvent, &deactivated), 0);
  Peer peer;
  Display* p = peer.get();
  const Window main = windowMainId();
  XSetInputFocus(p, main, RevertToParent, CurrentTime);
  int x, y;
  unsigned w, h;
  ASSERT_TRUE(peer.geometry(main, &x, &y, &w, &h));
  // A faked button press goes to the window under the pointer, so the pointer is first moved
  // inside the main window, 30 right and 40 down from its corner.
  XTestFakeMotionEvent(p, 0, x + 30, y + 40, CurrentTime);
  settle(p);
  XTestFakeKeyEvent(p, XKeysymToKeycode(p, XK_d), True, CurrentTime);
  XTestFakeButtonEvent(p, 1, True, CurrentTime);
  settle(p);
  // The device states change at an update, so the press has to be settled first and then picked up
  // here, before the focus moves. The test needs both held inputs on record to see them let go.
  zyrKeyboardUpdate();
  zyrPointerUpdate();
  ASSERT_EQ(zyrKeyboardGetState(zyrKeyD), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  ASSERT_EQ(zyrPointerGetState(0), POINTER_STATE_DOWN | POINTER_STATE_PRESSED);
  std::vector<std::pair<int32_t, int32_t>> keys;
  // A local struct's static member gives a plain function to register while keeping it next to its
  // use. It notes each event as a pair of key and pressed flag, so the release of D is the pair
  // zyrKeyD, 0.
  struct Keys {
    static int32_t log(void* data, void* user) {
      const auto* e = static_cast<zyrKeyboardKeyEvent*>(data);
      static_cast<std::vector<std::pair<int32_t, int32_t>>*>(user)->emplace_back(e->key, e->pressed);
      return 0;
    }
  };
  ASSERT_EQ(zyrKeyboardRegister(0, Keys::log, &keys), 0);

  // Another window of another client takes the focus.
  const Window other = XCreateSimpleWindow(p, DefaultRootWindow(p), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(p, other);
  // X refuses the focus to a window that is not viewable, so the mapping has to be complete before
  // the next request.
  settle(p);
  XSetInputFocus(p, other, RevertToParent, CurrentTime);
  settle(p);
  zyrKeyboardUpdate();
  zyrPointerUpdate();
  // Keyboard and pointer differ here: the key's state drops to 0 with no released mark, while the
  // button shows one released edge.
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyD), 0) << "the keys start afresh";
  EXPECT_EQ(zyrPointerGetState(0), POINTER_STATE_RELEASED);
  EXPECT_EQ(deviceState(), DEVICE_RUNNING);
  // Key events reach the registered callback during this yield, so the log is searched after it.
  // The state alone could not show that the release was announced.
  zyrDeviceYield(0);
  EXPECT_NE(std::find(keys.begin(), keys.end(), std::make_pair(int32_t{zyrKeyD}, int32_t{0})), keys.end())
      << "the held key's release was raised";
  EXPECT_EQ(paused, 0);
  EXPECT_GE(deactivated, 1);
  int activated = 0;
  ASSERT_EQ(ext_.call<int32_t>(2, WINDOW_EVENT_ACTIVATED, countEvent, &activated), 0);
  XSetInputFocus(p, main, RevertToParent, CurrentTime);
  settle(p);
  zyrDeviceYield(0);
  EXPECT_GE(activated, 1) << "focus back is an activation";
  // D and the button were still held on the server all this time. They are let go here so that the
  // X server is not left with pressed input once the test ends.
  XTestFakeButtonEvent(p, 1, False, CurrentTime);
  XTestFakeKeyEvent(p, XKeysymToKeycode(p, XK_d), False, CurrentTime);
  XDestroyWindow(p, other);
  XSync(p, False);
}

// Needs no window and no display: messages are handed straight to the host procedure with their
// number, virtual key or character, and packed details, and the devices are then read as usual.
TEST_F(MainWindow, AHostsCharacterMessageQueuesItsRepeatCount) {
  set("KeyCharDisable", "0");
  startDevices(SUBSYS_KEYBOARD | SUBSYS_POINTER);
  // The low bits of the last argument carry the repeat count, here 3, so 'k' comes out of the
  // queue three times and the fourth read gives 0xFFFF for an empty queue.
  procedure_(0, 0x0102 /* character */, 'k', 3);
  EXPECT_EQ(zyrKeyboardGetChar(), 'k');
  EXPECT_EQ(zyrKeyboardGetChar(), 'k');
  EXPECT_EQ(zyrKeyboardGetChar(), 'k');
  EXPECT_EQ(zyrKeyboardGetChar(), 0xFFFF);
  // Key messages refine their virtual key: the extended Enter is the number pad's.
  procedure_(0, 0x0100 /* key down */, 13, 1 << 24);
  procedure_(0, 0x0104 /* system key down */, 18, 1 << 24);
  // A zero wheel delta counts as rolling backward.
  procedure_(0, 0x020A /* wheel */, 0, 0);
  zyrKeyboardUpdate();
  zyrPointerUpdate();
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyNumPadEnter), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyRAlt), KEY_STATE_DOWN | KEY_STATE_PRESSED);
  EXPECT_EQ(zyrKeyboardGetState(zyrKeyEnter), 0);
  // A wheel step has no duration, so button 4 gets both edges in one update and does not count as
  // down.
  EXPECT_EQ(zyrPointerGetState(4), POINTER_STATE_PRESSED | POINTER_STATE_RELEASED);
  procedure_(0, 0x0010 /* close */, 0, 0);
  EXPECT_TRUE(zyrDeviceCheckQuitRequest());
}

// Without a display the window is its record: the settings answer, and what needs a real window
// reports failure.
TEST_F(MainWindow, WithoutADisplayTheWindowIsItsRecord) {
  const char* old = std::getenv("DISPLAY");
  // The value is copied because the pointer from getenv need not stay valid once the environment
  // changes.
  const std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  // The thread starts with DISPLAY already removed, and the variable comes back after the window
  // is created, so later tests find their display again. The thread is started by hand here, so
  // the fixture's flag is set by hand too.
  uiThreadStart();
  uiStarted_ = true;
  set("WinWidth", "256");
  EXPECT_EQ(windowCreateAndShow(), 0);
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_TRUE(windowExists());
  EXPECT_EQ(windowMainId(), 0u);
  EXPECT_EQ(windowChildCreate(WINDOW_CHILD_GL), 0u);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(windowClientSize(&width, &height));
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 480);
  // A failing call must leave the count alone, so the 5 has to be there afterwards.
  int32_t count = 5;
  EXPECT_EQ(ext_.modes(nullptr, &count), 1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(ext_.setTitle("Headless"), 0);
  int32_t x = -1, y = -1;
  EXPECT_EQ(ext_.position(&x, &y, 0), 0);
  // The assumed screen is 2 * 256 = 512 wide. Its middle is 256, and half the window's 256 comes
  // off, which leaves x = 128.
  EXPECT_EQ(x, 256 - 128) << "centred on a screen twice the window";
  EXPECT_EQ(ext_.call<int32_t>(11), 1) << "nothing to minimise";
  EXPECT_EQ(ext_.setSize(100, 50), 0);
  ASSERT_TRUE(windowClientSize(&width, &height));
  EXPECT_EQ(width, 100);
}

}  // namespace

namespace {

// Handlers are plain functions without a user pointer, so their counters and the watched window
// live at namespace scope. They are atomic because the UI thread counts while the test thread
// reads.
std::atomic<int> g_firstSaw{0}, g_secondSaw{0};
std::atomic<unsigned long> g_watched{0};

void firstHandler(void* e) {
  // Other windows on the same connection get events too, and those could arrive between the two
  // registrations. Counting the watched window alone keeps the two counters comparable.
  if (static_cast<XEvent*>(e)->xany.window == g_watched.load()) ++g_firstSaw;
}
void secondHandler(void* e) {
  if (static_cast<XEvent*>(e)->xany.window == g_watched.load()) ++g_secondSaw;
}

// Other devices (clipboard, dialogs, video) hear the UI thread's X events beside the window.
TEST_F(MainWindow, EveryRegisteredXHandlerSeesEveryEvent) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  auto* d = static_cast<Display*>(windowDisplay());
  ASSERT_TRUE(uiThreadAddXEventHandler(firstHandler));
  ASSERT_TRUE(uiThreadAddXEventHandler(secondHandler));
  ASSERT_TRUE(uiThreadAddXEventHandler(secondHandler)) << "twice keeps one entry";
  // Created on the window's own connection, not the peer's, so its events arrive where the UI
  // thread reads them.
  const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(d, own, StructureNotifyMask);
  // Set before the mapping, or the map event could be served while the handlers still watch for 0.
  g_watched = own;
  XMapWindow(d, own);
  settle(peer.get());
  EXPECT_TRUE(eventually([] { return g_firstSaw.load() >= 1 && g_secondSaw.load() >= 1; }));
  // Equal counts also prove that the double registration kept one entry: with two, a single map
  // event would give 1 and 2.
  EXPECT_EQ(g_firstSaw.load(), g_secondSaw.load());
  uiThreadRemoveXEventHandler(secondHandler);
  // The counters were equal just now, so this one number serves both: after the unmap the first
  // must rise above it and the second must stay on it.
  const int before = g_secondSaw.load();
  XUnmapWindow(d, own);
  settle(peer.get());
  EXPECT_TRUE(eventually([&] { return g_firstSaw.load() > before; }));
  EXPECT_EQ(g_secondSaw.load(), before) << "a removed handler hears nothing more";
  uiThreadRemoveXEventHandler(firstHandler);
  XDestroyWindow(d, own);
  XSync(d, False);
}

}  // namespace

namespace {

// The fullscreen window losing the focus asks to go back to the window; the application hears of
// its deactivation once the switch is done.
TEST_F(MainWindow, FullscreenLosingFocusGoesBackAndThenReportsTheDeactivation) {
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  Display* p = peer.get();
  int deactivated = 0;
  ASSERT_EQ(ext_.call<int32_t>(2, WINDOW_EVENT_DEACTIVATED, countEvent, &deactivated), 0);
  const zyrWindowDisplayMode mode = windowConfiguredMode();
  ASSERT_EQ(windowRequestFullscreen(&mode, false), 0);
  ASSERT_EQ(windowApplyFullscreen(), 0);
  const XWindowId full = windowFullscreenId();
  ASSERT_NE(full, 0u);
  settle(p);
  XSetInputFocus(p, full, RevertToParent, CurrentTime);
  settle(p);
  // Entering fullscreen and taking the focus may raise events of their own. They are delivered
  // here and the counter is then cleared, so what follows counts just the loss of focus.
  zyrDeviceYield(0);
  deactivated = 0;
  const Window other = XCreateSimpleWindow(p, DefaultRootWindow(p), 0, 0, 20, 20, 0, 0, 0);
  XMapWindow(p, other);
  settle(p);
  XSetInputFocus(p, other, RevertToParent, CurrentTime);
  settle(p);
  // Losing the focus does not switch by itself; it leaves a pending request, as setFullscreen does
  // without EGL, and windowApplyFullscreen below completes it.
  ASSERT_TRUE(eventually([] { return windowFullscreenPending(); }));
  zyrDeviceYield(0);
  EXPECT_EQ(deactivated, 0) << "not before the switch";
  ASSERT_EQ(windowApplyFullscreen(), 0);
  EXPECT_FALSE(windowIsFullscreen());
  // The deactivation held back during the switch is delivered by this yield, exactly once.
  zyrDeviceYield(0);
  EXPECT_EQ(deactivated, 1);
  XDestroyWindow(p, other);
  XSync(p, False);
}

// Goes in and out of fullscreen as the other tests do, but with the setting on the main window
// must not come back into view, although the fullscreen state itself has ended.
TEST_F(MainWindow, FullscreenOnlyLeavesTheMainWindowHiddenWhenLeaving) {
  set("WinFullscreenOnly", "1");
  if (!createWithDisplay()) GTEST_SKIP() << "no display";
  Peer peer;
  const zyrWindowDisplayMode mode = windowConfiguredMode();
  ASSERT_EQ(windowRequestFullscreen(&mode, false), 0);
  ASSERT_EQ(windowApplyFullscreen(), 0);
  ASSERT_EQ(windowRequestFullscreen(nullptr, false), 0);
  ASSERT_EQ(windowApplyFullscreen(), 0);
  settle(peer.get());
  EXPECT_FALSE(windowIsFullscreen());
  EXPECT_FALSE(peer.viewable(windowMainId())) << "minimised rather than shown";
}

}  // namespace
