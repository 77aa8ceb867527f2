// The clipboard extension: text through the in-process store without a display, and through the
// X11 CLIPBOARD selection, shared with other X clients, under a display.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "callbacks.h"
#include "subsystems.h"
#include "config.h"
#include "devices/clipboard.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "ext_world.h"
#include "support/xvfb.h"

namespace {

using SetText = int32_t (*)(const char*);
using GetText = int32_t (*)(char*, int32_t);

// zyrExtGet fills this struct as raw memory, sizeof table_ bytes of it, so the order and
// signatures of the members have to match the table the extension registers. Two swapped members
// would still compile and then call the wrong function.
struct ClipboardTable {
  const char* (*errorText)();
  uint32_t (*errorCode)();
  SetText set;
  GetText get;
};

// The loader's main thread with the registry started and the clipboard registered.
class Clipboard : public testsupport::ExtensionWorld {
 protected:
  void SetUp() override {
    ExtensionWorld::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this check keeps the
    // registration from running in a world that did not start.
    if (HasFatalFailure()) return;
    clipboardRegister();
    ASSERT_EQ(zyrExtGet("zyrClipboard", &table_, sizeof table_), 0);
  }
  // Only the display tests start the UI thread in their SetUp, so the stop depends on whether it
  // is running.
  void afterExtensionsStop() override {
    if (uiThreadRunning()) uiThreadStop();
  }
  // The buffer starts full of '#' to make untouched bytes visible, and the returned text ends at
  // the first zero byte. A call that writes nothing at size 8 therefore gives eight '#', the
  // string's own terminator ending the read.
  std::string get(int32_t size, int32_t* result) {
    std::string buffer(static_cast<size_t>(size), '#');
    *result = table_.get(buffer.data(), size);
    return buffer.c_str();
  }
  ClipboardTable table_{};
};

// The result counts the bytes written, not the bytes needed. "abc" takes 4 with its terminator:
// size 64 gives 4, size 2 holds "a" and a terminator and gives 2, size 1 holds the terminator
// alone and gives 1.
TEST_F(Clipboard, ReadIsCutToTheBufferAndCountsTheTerminator) {
  ASSERT_EQ(table_.set("abc"), 0);
  int32_t result = 0;
  EXPECT_EQ(get(2, &result), "a");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(get(64, &result), "abc");
  EXPECT_EQ(result, 4);
  EXPECT_EQ(get(1, &result), "");
  EXPECT_EQ(result, 1);
}

// Result 0 keeps an empty clipboard apart from a one-byte read, which also shows no text but gives
// 1 for its terminator.
TEST_F(Clipboard, EmptyTextEmptiesItAndReadingThenGivesZero) {
  ASSERT_EQ(table_.set("abc"), 0);
  ASSERT_EQ(table_.set(""), 0);
  int32_t result = -5;
  EXPECT_EQ(get(8, &result), "########") << "nothing is written";
  EXPECT_EQ(result, 0);
}

// The setter reports failure as 1 and the getter as -1, since 1 is a valid byte count for the
// getter. The last read shows that none of the refused calls changed the stored text.
TEST_F(Clipboard, NullTextAndBadBuffersAreRefusedWithoutTouchingTheText) {
  ASSERT_EQ(table_.set("keep"), 0);
  EXPECT_EQ(table_.set(nullptr), 1);
  EXPECT_EQ(table_.get(nullptr, 8), -1);
  EXPECT_EQ(table_.errorCode(), ZYR_ERR_PARAM);
  char one = '#';
  EXPECT_EQ(table_.get(&one, 0), -1);
  EXPECT_EQ(one, '#') << "no byte before or at the buffer is written";
  EXPECT_EQ(table_.errorCode(), ZYR_ERR_PARAM);
  int32_t result = 0;
  EXPECT_EQ(get(16, &result), "keep");
}

// ---- under a display ------------------------------------------------------------------------------

// Another X client on a connection of its own: owns CLIPBOARD offering one target, or reads it.
class OtherClient {
 public:
  // If the display can't be opened, the window and atoms stay 0 and ok() is false. The other
  // methods don't check for that, so a test has to assert ok() first.
  OtherClient() : display_(testsupport::openDisplay()) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    XSync(display_, False);
  }
  ~OtherClient() {
    // The thread uses the connection until its loop ends, so the order is flag, join, close. An
    // idle loop sees the flag within about 20 ms.
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Owns the selection and answers requests for the one target from a thread of its own.
  void own(const char* targetName, const std::string& data) {
    const Atom target = XInternAtom(display_, targetName, False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // Waits until the server has handled the change of owner, so a read right after own() already
    // finds this client.
    XSync(display_, False);
    // From here until the join the connection belongs to this thread. Calling read() on the same
    // object would use it from two threads at once.
    server_ = std::thread([this, target, data] {
      while (!stop_) {
        pollfd p = {ConnectionNumber(display_), POLLIN, 0};
        ::poll(&p, 1, 20);
        // Xlib may have read several events into its own queue, and those no longer wake poll, so
        // the queue is emptied before polling again.
        while (XPending(display_)) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != SelectionRequest) continue;
          const XSelectionRequestEvent& r = event.xselectionrequest;
          XSelectionEvent reply{};
          reply.type = SelectionNotify;
          reply.requestor = r.requestor;
          reply.selection = r.selection;
          reply.target = r.target;
          reply.time = r.time;
          // A reply with property None means refusal, and it stays so for a target that is neither
          // the offered one nor TARGETS.
          reply.property = None;
          if (r.target == target) {
            XChangeProperty(display_, r.requestor, r.property, target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            reply.property = r.property;
          } else if (r.target == targets_) {
            Atom offered[2] = {targets_, target};
            XChangeProperty(display_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.property = r.property;
          }
          // Goes out after the property is written, because this event tells the requestor that
          // the data is ready.
          XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(display_);
        }
      }
    });
  }

  // Asks the selection's owner for UTF8_STRING; "<none>" when refused or unanswered.
  std::string read() {
    const Atom property = XInternAtom(display_, "TEST_PROPERTY", False);
    XConvertSelection(display_, clipboard_, XInternAtom(display_, "UTF8_STRING", False), property, window_,
                      CurrentTime);
    XFlush(display_);
    // 200 tries 10 ms apart bound the wait to about two seconds.
    for (int i = 0; i < 200; ++i) {
      XEvent event;
      if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        if (event.xselection.property == None) return "<none>";
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so 1 << 20 allows 4 MiB. Passing True deletes the
        // property once it is read completely, leaving nothing behind for a later read.
        XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &after, &data);
        std::string text(reinterpret_cast<const char*>(data), items);
        XFree(data);
        return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<none>";
  }

 private:
  Display* display_;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0;
  // Atomic because the destructor sets it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread server_;
};

class ClipboardOnDisplay : public Clipboard {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so without a display neither the registry nor the UI thread
    // is started here.
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    Clipboard::SetUp();
    uiThreadStart();
  }
};

TEST_F(ClipboardOnDisplay, TextSetHereIsReadByAnotherClientAndCutHere) {
  ASSERT_EQ(table_.set("abc"), 0);
  OtherClient other;
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.read(), "abc");
  int32_t result = 0;
  EXPECT_EQ(get(2, &result), "a");
  EXPECT_EQ(result, 2);
}

// The 14 characters and the terminator make 15.
TEST_F(ClipboardOnDisplay, TextOfAnotherClientIsReadHere) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  other.own("UTF8_STRING", "from elsewhere");
  int32_t result = 0;
  EXPECT_EQ(get(64, &result), "from elsewhere");
  EXPECT_EQ(result, 15);
}

// A clipboard that holds something but no text gives -1 and leaves the buffer alone, while an
// empty one gives 0.
TEST_F(ClipboardOnDisplay, ClipboardHoldingOnlyAPictureGivesMinusOne) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  other.own("image/png", std::string("\x89PNG", 4));
  int32_t result = 0;
  EXPECT_EQ(get(16, &result), "################");
  EXPECT_EQ(result, -1);
}

TEST_F(ClipboardOnDisplay, EmptiedClipboardOffersNoTextToOthersAndReadsZero) {
  ASSERT_EQ(table_.set("abc"), 0);
  ASSERT_EQ(table_.set(""), 0);
  OtherClient other;
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.read(), "<none>");
  int32_t result = -5;
  get(8, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(ClipboardOnDisplay, AnotherClientTakingTheSelectionReplacesOurText) {
  ASSERT_EQ(table_.set("ours"), 0);
  OtherClient other;
  ASSERT_TRUE(other.ok());
  other.own("UTF8_STRING", "theirs");
  int32_t result = 0;
  EXPECT_EQ(get(64, &result), "theirs");
}

}  // namespace
