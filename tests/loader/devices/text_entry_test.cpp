// Text entry: the headless form's answers and the X11 dialog driven by key events.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "callbacks.h"
#include "config.h"
#include "devices/text_entry.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "support/wait.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"

namespace {

// Filled as one block by zyrExtGet, so the order and types of these pointers must match what the
// extension hands out. A swapped pair would still compile and call the wrong function.
struct TextEntryTable {
  const char* (*read)(const char*, int32_t);
  const char* (*readDefault)(const char*, const char*, int32_t);
  const char* (*readUtf8)(const char*, int32_t);
  const char* (*readDefaultUtf8)(const char*, const char*, int32_t);
};

class TextEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_EXT), 0);
    loaderLockReleaseAll();
    threadRecordCurrent()->errorDepth = 1;
    // Registered first, because the lookup by name on the next line has to find it.
    textEntryRegister();
    ASSERT_EQ(zyrExtGet("zyrOSReadString", &t_, sizeof t_), 0);
  }
  void TearDown() override {
    // The answer is not part of the fixture and would otherwise carry over into the next test.
    textEntryClearHeadlessAnswer();
    subsystemsStop(0xFFFFFFFFu);
    if (uiThreadRunning()) uiThreadStop();
  }
  // Makes a cancelled entry distinguishable from an empty one, and lets both be compared as
  // strings.
  static std::string text(const char* result) { return result ? result : "<null>"; }
  TextEntryTable t_{};
};

TEST_F(TextEntry, HeadlessFormTakesTheDefaultButtonWithTheFieldsFirstText) {
  EXPECT_EQ(text(t_.readDefault("Name?", "Ada", 0)), "Ada");
  EXPECT_EQ(text(t_.read("Name?", 0)), "");
  EXPECT_EQ(text(t_.readDefaultUtf8("Password?", "secret", 1)), "") << "the password field starts empty";
}

TEST_F(TextEntry, GivenAnswersAreReturnedAndCancelGivesNull) {
  textEntrySetHeadlessAnswer("Grüße");
  EXPECT_EQ(text(t_.readUtf8("Greeting?", 2)), "Grüße");
  // A null answer means cancel, and it wins over the default text given in the call.
  textEntrySetHeadlessAnswer(nullptr);
  EXPECT_EQ(t_.readDefault("Name?", "Ada", 0), nullptr);
}

TEST_F(TextEntry, BufferIsClearedAtTheNextCallAndWhenTheExtensionStops) {
  textEntrySetHeadlessAnswer("first answer");
  // The pointer is kept across the following calls on purpose: they reuse the same buffer, which
  // is how the test sees it being cleared.
  const char* buffer = t_.read("?", 0);
  ASSERT_NE(buffer, nullptr);
  textEntrySetHeadlessAnswer(nullptr);
  EXPECT_EQ(t_.read("?", 0), nullptr);
  EXPECT_EQ(buffer[0], 0) << "the cancelled call left nothing of the last answer";
  textEntrySetHeadlessAnswer("second");
  ASSERT_NE(t_.read("?", 0), nullptr);
  extStop();
  EXPECT_EQ(std::strlen(buffer), 0u);
}

TEST_F(TextEntry, LongAnswersAreCutToTheBufferOnACharacterBoundary) {
  // With the two bytes of the last letter the text is exactly as long as the buffer. The
  // terminator needs one byte, so only half of the letter would fit, and it must be dropped whole.
  std::string longText(TEXT_ENTRY_BUFFER_SIZE - 2, 'a');
  longText += "é";  // two bytes that do not both fit
  textEntrySetHeadlessAnswer(longText.c_str());
  const std::string got = text(t_.read("?", 0));
  EXPECT_EQ(got, std::string(TEXT_ENTRY_BUFFER_SIZE - 2, 'a'));
}

TEST(TextEntryHints, EmailHintWinsOverUrl) {
  EXPECT_STREQ(textEntryHint(0), "");
  EXPECT_STREQ(textEntryHint(1), "");
  EXPECT_STREQ(textEntryHint(2), "Please enter a valid Email address.");
  EXPECT_STREQ(textEntryHint(4), "Please enter a valid URL.");
  // 6 has both the 2 and the 4 bit set.
  EXPECT_STREQ(textEntryHint(6), "Please enter a valid Email address.");
}

// ---- the X11 dialog ---------------------------------------------------------------------------------

void sendKey(Display* d, Window w, KeySym sym) {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  // A key event carries a keycode, not a symbol, so it is looked up in the server's keyboard
  // mapping. The zeroed state means no modifier is held.
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.same_screen = True;
  XSendEvent(d, w, False, KeyPressMask, &e);
  XFlush(d);
}

class TextEntryDialog : public TextEntry {
 protected:
  void SetUp() override {
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    // With the UI thread running, the read calls open a real dialog instead of giving the headless
    // answer.
    uiThreadStart();
    TextEntry::SetUp();
  }
  // Runs a user on another connection that waits for the dialog and then acts on it.
  template <typename Act>
  std::thread user(const char* title, Act act) {
    // Started before the read call, which blocks until the dialog is closed. Title and action are
    // captured by value because the thread outlives this function, and it opens a connection of
    // its own so as not to share one between threads.
    return std::thread([title, act] {
      Display* d = testsupport::openDisplay();
      if (!d) return;
      Window w = 0;
      testsupport::eventually([&] { return (w = testsupport::findViewableWindow(d, title)) != 0; }, 5000);
      if (w) act(d, w);
      XCloseDisplay(d);
    });
  }
};

TEST_F(TextEntryDialog, TypedTextReplacesNothingAndIsConfirmedWithReturn) {
  std::thread u = user("Your name", [](Display* d, Window w) {
    // The field goes from Ada to Ad, then Adx and Adxy.
    sendKey(d, w, XK_BackSpace);  // takes the default's last letter
    for (KeySym k : {XK_x, XK_y}) sendKey(d, w, k);
    sendKey(d, w, XK_Return);
  });
  const std::string got = text(t_.readDefault("Your name", "Ada", 0));
  u.join();
  EXPECT_EQ(got, "Adxy");
}

TEST_F(TextEntryDialog, ClosingTheDialogCancels) {
  std::thread u = user("Close me", [](Display* d, Window w) {
    // The message a window manager sends when the user closes a window. With an empty event mask
    // it goes to the client that created the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  });
  EXPECT_EQ(t_.read("Close me", 0), nullptr);
  u.join();
}

TEST_F(TextEntryDialog, EscapeCancelsAndPasswordFieldStartsEmpty) {
  std::thread u = user("Secret", [](Display* d, Window w) {
    sendKey(d, w, XK_a);
    sendKey(d, w, XK_Return);
  });
  EXPECT_EQ(text(t_.readDefault("Secret", "preset", 1)), "a") << "the default went to the hidden plain field";
  // The first user must be done before the second dialog opens.
  u.join();
  std::thread v = user("Again", [](Display* d, Window w) { sendKey(d, w, XK_Escape); });
  EXPECT_EQ(t_.read("Again", 0), nullptr);
  v.join();
}

}  // namespace
