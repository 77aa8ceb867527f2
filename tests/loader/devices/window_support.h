// The loader world the input devices and the main window run in, for the device tests: the core
// subsystems, an application running on the test's thread (which receives the queued callbacks),
// and optionally the UI thread with a display.
#pragma once
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "ui_thread.h"
#include "devices/window.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace testsupport {

class DeviceWorld : public ::testing::Test {
 protected:
  static constexpr uint32_t kCore = SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_EXT;

  void SetUp() override {
    ASSERT_EQ(subsystemsStart(kCore), 0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    record_->errorDepth = 1;
    g_appRunning = true;
  }

  void TearDown() override {
    windowDestroy();
    windowSetGlHooks(nullptr);
    g_appRunning = false;
    subsystemsStop(0xFFFFFFFFu);
    if (uiStarted_) uiThreadStop();
  }

  // Settings of [ZYR]; call before the devices start.
  static void set(const char* key, const char* value) { configSet("ZYR", key, value, true); }

  void startDevices(uint32_t mask) { ASSERT_EQ(subsystemsStart(mask), 0); }

  // The UI thread with a display; false (the test skips) when none can be had.
  bool startUiWithDisplay() {
    if (!ensureDisplay()) return false;
    uiThreadStart();
    uiStarted_ = true;
    return eventually([] { return uiThreadDisplay() != nullptr; }, 5000);
  }

  static uint32_t errorOf(uint32_t device, std::string* text = nullptr) {
    const char* t = nullptr;
    const uint32_t code = errorPeek(device, &t);
    if (text) *text = t ? t : "";
    return code;
  }

  zyrThreadRecord* record_ = nullptr;
  bool uiStarted_ = false;
};

// A second connection of the test's own, through which it looks at and drives the windows.
class Peer {
 public:
  Peer() : d_(openDisplay()) {}
  ~Peer() {
    if (d_) XCloseDisplay(d_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  Display* get() const { return d_; }
  explicit operator bool() const { return d_ != nullptr; }

  // The server has handled this connection's requests and the loader's UI thread has served what
  // came back; twice, because what it served may have sent requests of its own.
  void syncWithUi() const {
    XSync(d_, False);
    for (int round = 0; round < 2; ++round) {
      std::atomic<bool> served{false};
      uiThreadPostCall([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &served);
      eventually([&] { return served.load(); }, 3000);
      if (auto* d = static_cast<Display*>(windowDisplay())) XSync(d, False);
    }
  }

  // The window's top-left corner on the screen and its size.
  bool geometry(Window w, int* x, int* y, unsigned* width, unsigned* height) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return false;
    Window child;
    if (!XTranslateCoordinates(d_, w, a.root, 0, 0, x, y, &child)) return false;
    *width = static_cast<unsigned>(a.width);
    *height = static_cast<unsigned>(a.height);
    return true;
  }

  bool viewable(Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }

  std::string name(Window w) const {
    char* text = nullptr;
    std::string result;
    if (XFetchName(d_, w, &text) && text) {
      result = text;
      XFree(text);
    }
    return result;
  }

  // A 32-bit property as a number; -1 when absent.
  long cardinal(Window w, const char* property) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, property, False), 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
      value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
  }

 private:
  Display* d_;
};

// Drives the pointer on the main window from a connection of the test's own, in the window's client
// coordinates; each event is sent, handled by the server and served by the UI thread before the
// call returns.
class WindowPointerDriver {
 public:
  // False when no connection opens or the window has no place on the screen yet.
  bool attach() {
    peer_ = std::make_unique<Peer>();
    if (!*peer_) return false;
    unsigned w, h;
    if (!peer_->geometry(windowMainId(), &originX_, &originY_, &w, &h)) return false;
    // Input reaches the main window through whichever child covers it.
    windowSetActiveChild(windowChildCreate(WINDOW_CHILD_SURFACE), nullptr);
    peer_->syncWithUi();
    return true;
  }
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(peer_->get(), 0, originX_ + x, originY_ + y, CurrentTime);
    peer_->syncWithUi();
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(peer_->get(), b, down ? True : False, CurrentTime);
    peer_->syncWithUi();
  }

 private:
  std::unique_ptr<Peer> peer_;  // made once the display exists
  int originX_ = 0, originY_ = 0;
};

}  // namespace testsupport
