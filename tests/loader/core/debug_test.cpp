// The Debug device and the loader error report: the error callback, the stop settings, the
// headless and the X11 error dialog, debugger output, the properties, and text drawn with the
// built-in font.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "debug.h"
#include "device.h"
#include "entries.h"
#include "environment.h"
#include "errors.h"
#include "platform/x11_dialog/x11_dialog.h"
#include "report.h"
#include "subsystems.h"
#include "support/temp_folder.h"
#include "support/xvfb.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// An application thread with the Debug subsystem started and dialogs in their headless form.
class Debug : public ::testing::Test {
 protected:
  // Order matters: the configuration is started first so that configSet has somewhere to store the
  // headless setting, and TearDown stops the four parts in the reverse order of their start here.
  void SetUp() override {
    configStart();
    configSet("ZYR", "SysDialogsHeadless", "1", true);
    ASSERT_EQ(debugStart(), 0);
    ASSERT_EQ(threadCoreStart(), 0);
    ASSERT_EQ(callbacksStart(), 0);
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    record_->errorDepth = 1;
  }
  void TearDown() override {
    callbacksStop();
    threadCoreStop();
    debugStop();
    configStop();
  }
  // debugStart has already run when a test body begins, so storing a value is not enough:
  // debugReadSettings makes the Debug code take it up.
  void settings(const char* key, const char* value) {
    configSet("ZYR", key, value, true);
    debugReadSettings();
  }
  zyrThreadRecord* record_ = nullptr;
};

std::vector<std::string> g_seen;
// What errorCallback returns: 0 means the report was handled and no dialog shows, 1 lets the
// dialog show. Being global, it keeps its value between tests, so each test that depends on it
// sets it first.
int32_t g_answer;
// Records the text of every report it is offered, in order. It also checks the user pointer, so a
// test that lets a report reach it has to register it with 0x1234.
int32_t errorCallback(void* data, void* user) {
  g_seen.emplace_back(static_cast<const char*>(data));
  EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
  return g_answer;
}

// The callback answers 1, which would normally let the dialog show, so the empty stderr can only
// come from SysErrorDontStop. The setting silences the dialog but not the callback, which still
// receives both formatted texts.
TEST_F(Debug, DontStopContinuesAndStillOffersEveryReportToTheCallback) {
  settings("SysErrorDontStop", "1");
  g_seen.clear();
  g_answer = 1;  // not handled
  ASSERT_EQ(zyrDebugRegister(DEBUG_CALLBACK_ERROR, errorCallback, reinterpret_cast<void*>(0x1234)), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(loaderError("first report %d", 1), 0);
  EXPECT_EQ(loaderError("second report"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no dialog";
  EXPECT_EQ(g_seen, (std::vector<std::string>{"first report 1", "second report"}));
}

// The same callback stays registered for both reports and only g_answer changes between them. The
// final count of 2 shows that it was asked each time, whether or not the dialog followed.
TEST_F(Debug, CallbackReturningZeroSuppressesTheDialogAndAnyOtherLetsItShow) {
  g_seen.clear();
  ASSERT_EQ(zyrDebugRegister(DEBUG_CALLBACK_ERROR, errorCallback, reinterpret_cast<void*>(0x1234)), 0);
  g_answer = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zyrDebugErrorShow(1, "handled by the application"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_answer = 1;
  testing::internal::CaptureStderr();
  // The headless dialog does not wait for anybody: it prints the report to stderr and returns the
  // default button, which in button set 1 is "Abort".
  EXPECT_EQ(zyrDebugErrorShow(1, "shown to the person"), DIALOG_BREAK) << "\"Abort\" is the default";
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("An Error Has Occurred"), std::string::npos);
  EXPECT_NE(shown.find("shown to the person"), std::string::npos);
  EXPECT_NE(shown.find("\"Abort\""), std::string::npos);
  EXPECT_EQ(g_seen.size(), 2u);
}

// Neither registration may match: one has the wrong id on this thread, the other the right id on
// another thread. With g_answer at 0 a wrongly chosen callback would hide the dialog, so both the
// printed text and the empty g_seen count as proof.
TEST_F(Debug, CallbacksOfOtherThreadsAndOtherIdsAreNotOffered) {
  g_seen.clear();
  g_answer = 0;
  ASSERT_EQ(zyrDebugRegister(0, errorCallback, reinterpret_cast<void*>(0x1234)), 0);
  std::thread other([] {
    EXPECT_EQ(zyrDebugRegister(DEBUG_CALLBACK_ERROR, errorCallback, reinterpret_cast<void*>(0x1234)), 0);
  });
  other.join();
  testing::internal::CaptureStderr();
  EXPECT_EQ(zyrDebugErrorShow(0, "nobody here handles it"), DIALOG_CONTINUE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nobody here handles it"), std::string::npos);
  EXPECT_TRUE(g_seen.empty());
}

// The calls build on each other: id 1 must be registered before the duplicate can be refused, and
// unregistered once before the second attempt can report that nothing was found. No report is
// raised here, so the null user pointer never reaches errorCallback.
TEST_F(Debug, RegistrationErrors) {
  EXPECT_EQ(zyrDebugRegister(1, nullptr, nullptr), 1);
  EXPECT_EQ(zyrDebugGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_NE(std::string(zyrDebugGetErrorString()).find("Null callback"), std::string::npos);
  EXPECT_EQ(zyrDebugRegister(2, errorCallback, nullptr), 1);
  EXPECT_NE(std::string(zyrDebugGetErrorString()).find("Invalid callback ID: 2"), std::string::npos);
  EXPECT_EQ(zyrDebugRegister(1, errorCallback, nullptr), 0);
  EXPECT_EQ(zyrDebugRegister(1, errorCallback, nullptr), 1);
  EXPECT_EQ(zyrDebugGetError(), static_cast<uint32_t>(ZYR_ERR_ALREADY_REG));
  // A duplicate registration is graded as an expected error, unlike the unknown property in
  // PrintScaleAndItsDerivedSizes, which is graded as a failure.
  EXPECT_EQ(record_->slots[ZYR_DEV_DEBUG].priority, ZYR_PRI_EXPECTED);
  EXPECT_EQ(zyrDebugUnRegister(1, errorCallback), 0);
  EXPECT_EQ(zyrDebugUnRegister(1, errorCallback), 1);
  EXPECT_EQ(zyrDebugGetError(), static_cast<uint32_t>(ZYR_ERR_NOT_FOUND));
  const std::string text = zyrDebugGetErrorString();
  EXPECT_NE(text.find("not found for unregistering for notification 1 on device 7 "), std::string::npos) << text;
}

TEST_F(Debug, QuitAfterTimeEndsTheProcessAtTheFirstReport) {
  // The threadsafe style starts the test program afresh for the child and runs this test again
  // from its beginning, so the child does not inherit a fork of a process that may have other
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  settings("SysQuitAfterTime", "30000");
  EXPECT_EQ(debugErrorStopMode(), 2);
  EXPECT_EQ(debugAutoStopMs(), 30000);
  EXPECT_EXIT(loaderError("fatal for an automated run"), ::testing::ExitedWithCode(1), "");
}

// The settings pile up within the test. With none set the mode is 0 and the time is -1. A time
// from either key gives mode 2, with 900 chosen over 500, and SysErrorDontStop then turns the mode
// to 1 although both times are still stored.
TEST_F(Debug, StopSettings) {
  EXPECT_EQ(debugErrorStopMode(), 0);
  EXPECT_EQ(debugAutoStopMs(), -1);
  settings("AutoStop", "500");
  EXPECT_EQ(debugAutoStopMs(), 500);
  EXPECT_EQ(debugErrorStopMode(), 2);
  settings("SysQuitAfterTime", "900");
  EXPECT_EQ(debugAutoStopMs(), 900) << "the larger of the two";
  settings("SysErrorDontStop", "1");
  EXPECT_EQ(debugErrorStopMode(), 1) << "continuing wins over quitting";
}

std::string g_hooked;
void hookReport(const char* text) { g_hooked = text; }

// Only a null format is replaced by the word "Error"; a format that yields an empty text is passed
// on empty. Long texts are cut: 5000 characters arrive as 2047.
TEST_F(Debug, NullOrEmptyFormatReportsError) {
  loaderSetReportHook(hookReport);
  loaderError(nullptr);
  EXPECT_EQ(g_hooked, "Error");
  g_hooked.clear();
  loaderError("%s", "");
  EXPECT_EQ(g_hooked, "");
  const std::string longText(5000, 'x');
  loaderError("%s", longText.c_str());
  EXPECT_EQ(g_hooked.size(), 2047u);
  // The hook is taken off again so that reports raised by later tests do not land in g_hooked.
  loaderSetReportHook(nullptr);
}

// The callback raises a second report while the first is still being handled. That inner call has
// to return 0 without a dialog or another round through the callback, otherwise the two would call
// each other without end.
TEST_F(Debug, ReportShownWhileAnotherIsShownReturnsAtOnce) {
  g_answer = 1;
  // Static, because the callback is passed as a plain function pointer and its lambda therefore
  // cannot capture. The -1 set below differs from the expected 0, so a callback that never ran
  // would be noticed.
  static std::atomic<int> s_nested;
  s_nested = -1;
  ASSERT_EQ(zyrDebugRegister(DEBUG_CALLBACK_ERROR,
                             [](void*, void*) -> int32_t {
                               s_nested = zyrDebugErrorShow(2, "raised while showing");
                               return 0;
                             },
                             nullptr),
            0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zyrDebugErrorShow(1, "outer"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s_nested.load(), 0);
}

// One headless report and its expected outcome. The answers are 0 for Continue, 1 for Abort or
// Break and 2 for Ignore All, and defaultButton uses the same numbers.
struct HeadlessCase {
  const char* name;
  int buttonSet;
  int defaultButton;
  bool debugger;
  int answer;
  const char* label;
};

class HeadlessDialog : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessDialog, PrintsTheReportAndTakesTheDefaultAnswer) {
  const HeadlessCase& c = GetParam();
  ErrorDialogSetup setup = {"Quillmere v4.36.0 [1]", "the text", c.buttonSet, c.defaultButton, c.debugger,
                           -1,      nullptr,    nullptr};
  testing::internal::CaptureStderr();
  // The return value and the printed label are checked separately, since the label for answer 1
  // depends on the debugger flag while the number does not.
  EXPECT_EQ(errorDialogHeadless(setup), c.answer);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Quillmere v4.36.0 [1]: An Error Has Occurred\nthe text\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("answered \"") + c.label + "\""), std::string::npos) << out;
}

// A default that the set does not contain is replaced: set 0 with default 1 answers 0, because it
// has only Continue, and set 1 with default 2 answers 1. The case names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessDialog,
    ::testing::Values(HeadlessCase{"OnlyContinueInSetZero", 0, 1, false, 0, "Continue"},
                      HeadlessCase{"BreakReadsAbortWithoutDebugger", 1, 1, false, 1, "Abort"},
                      HeadlessCase{"BreakWithDebugger", 1, 1, true, 1, "Break"},
                      HeadlessCase{"LastPressedContinue", 2, 0, false, 0, "Continue"},
                      HeadlessCase{"IgnoreAllOnlyInTheFullSet", 2, 2, false, 2, "Ignore All"},
                      HeadlessCase{"IgnoreAllNotInSetOne", 1, 2, false, 1, "Abort"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- debugger output and properties --------------------------------------------------------------

TEST_F(Debug, OutputStringEndsEveryTextWithANewline) {
  // A newline is added only where the text does not already end in one, so "line\n" is not doubled
  // and the empty text becomes a bare newline. A null pointer writes nothing at all.
  struct {
    const char* text;
    std::string written;
  } cases[] = {{"", "\n"}, {"abc", "abc\n"}, {"line\n", "line\n"}, {nullptr, ""}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    zyrDebugOutputString(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written) << (c.text ? c.text : "(null)");
  }
  const std::string longText(700, 'y');
  testing::internal::CaptureStderr();
  zyrDebugOutputString(longText.c_str());
  // Of the 700 characters 511 are kept and the newline is added after them, which makes 512 bytes
  // written.
  std::string cut(511, 'y');
  cut += '\n';
  EXPECT_EQ(testing::internal::GetCapturedStderr(), cut);
  // Between loaderCallLeave and loaderCallReturn the thread counts as being inside an internal
  // call, where debugger output is dropped. The two must stay paired, or the thread would remain
  // in that state.
  loaderCallLeave();
  testing::internal::CaptureStderr();
  zyrDebugOutputString("inside an internal call");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  loaderCallReturn();
}

TEST_F(Debug, NoDebuggerIsAttachedToTheTests) { EXPECT_FALSE(zyrDebugIsDebuggerPresent()); }

// Property 4 is the print scale, held between 1 and 40: setting 100 stores 40 and setting 0 stores
// 1. Properties 5 and 6 follow from it as 6 and 9 times the scale, the advance of one character
// and of one line, so scale 40 gives 240 and 360.
TEST_F(Debug, PrintScaleAndItsDerivedSizes) {
  EXPECT_EQ(zyrDebugGetInt(4), 1);
  EXPECT_EQ(zyrDebugGetInt(5), 6);
  EXPECT_EQ(zyrDebugGetInt(6), 9);
  EXPECT_EQ(zyrDebugSetInt(4, 100), 0);
  EXPECT_EQ(zyrDebugGetInt(4), 40);
  EXPECT_EQ(zyrDebugGetInt(5), 240);
  EXPECT_EQ(zyrDebugGetInt(6), 360);
  EXPECT_EQ(zyrDebugSetInt(4, 0), 0);
  EXPECT_EQ(zyrDebugGetInt(4), 1);
  EXPECT_EQ(zyrDebugGetInt(5), 6);
  for (int p : {0, 1, 2, 3}) EXPECT_EQ(zyrDebugGetInt(p), 0);
  for (int p : {0, 1, 2}) EXPECT_EQ(zyrDebugSetInt(p, 5), 0);
  // An unknown property reads as -1 and sets the error. Property 3 can be read, as 0, but not set,
  // while 0 to 2 accept a value and still read as 0 before it.
  EXPECT_EQ(zyrDebugGetInt(7), -1);
  EXPECT_EQ(zyrDebugGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_EQ(record_->slots[ZYR_DEV_DEBUG].priority, ZYR_PRI_FAILURE);
  EXPECT_EQ(zyrDebugSetInt(3, 1), 1);
  EXPECT_EQ(zyrDebugGetError(), static_cast<uint32_t>(ZYR_ERR_PARAM));
  EXPECT_FALSE(zyrDebugTraceChannelSwitch(1, true));
  EXPECT_EQ(zyrDebugAssertShow(0, "never shown"), 0);
}

// ---- text on a surface --------------------------------------------------------------------------

// A test surface: 32-bit pixels, red in the high bits, or 16-bit RGB565.
struct Surface {
  // Only one of the two vectors is filled, depending on the type, and the other members use
  // pixels32 being empty as the sign of a 16-bit surface. A surface without pixels would therefore
  // be taken for a 16-bit one.
  int32_t width, height, type;
  std::vector<uint32_t> pixels32;
  std::vector<uint16_t> pixels16;
  Surface(int32_t w, int32_t h, int32_t t, uint32_t fill = 0) : width(w), height(h), type(t) {
    // Bits 4 to 6 of the type choose the pixel size: 0x440 gives 4 and so 32-bit pixels, 0x422
    // gives 2 and so 16-bit ones.
    if (((t >> 4) & 7) == 4) pixels32.assign(static_cast<size_t>(w * h), fill);
    else pixels16.assign(static_cast<size_t>(w * h), static_cast<uint16_t>(fill));
  }
  // The description points straight into this object's vector and owns nothing, so the Surface
  // must outlive it. The third value is the length of a row in bytes: 64 pixels make 256 bytes at
  // 32 bits and 128 at 16.
  zyrSurfaceDesc desc() {
    const bool wide = !pixels32.empty();
    return {width, height, width * (wide ? 4 : 2), type,
            wide ? static_cast<void*>(pixels32.data()) : static_cast<void*>(pixels16.data())};
  }
  uint32_t at(int x, int y) const {
    return pixels32.empty() ? pixels16[static_cast<size_t>(y * width + x)]
                            : pixels32[static_cast<size_t>(y * width + x)];
  }
};
constexpr int32_t kArgb = 0x440;   // 4 bytes, red most significant
constexpr int32_t kRgb565 = 0x422;

// Every pixel of the cell at (x, y) follows the glyph: set bits `set`, clear bits `clear`
// (clear < 0: unchanged from `background`).
void expectGlyph(const Surface& s, int x, int y, char c, uint32_t set, int64_t clear,
                 uint32_t background, int scale = 1) {
  // A glyph is seven rows of six columns, one byte per row, with the lowest bit as the leftmost
  // pixel.
  const uint8_t* glyph = debugGlyph(c);
  for (int r = 0; r < 7; ++r)
    for (int col = 0; col < 6; ++col) {
      const bool bit = (glyph[r] >> col) & 1;
      // The parameter for clear bits is 64 bits wide so that -1, meaning untouched, cannot be
      // confused with the white pixel 0xFFFFFFFF.
      const uint32_t want = bit ? set : clear < 0 ? background : static_cast<uint32_t>(clear);
      // Walks the block that one glyph bit covers. At scale 2, d runs from 0 to 3 and gives the
      // offsets (0,0), (1,0), (0,1) and (1,1).
      for (int d = 0; d < scale * scale; ++d) {
        const int px = x + col * scale + d % scale, py = y + r * scale + d / scale;
        ASSERT_EQ(s.at(px, py), want) << "'" << c << "' row " << r << " column " << col;
      }
    }
}

TEST_F(Debug, ColourEscapeDrawsTheWordInThatColour) {
  Surface s(64, 20, kArgb, 0x11111111);
  zyrSurfaceDesc d = s.desc();
  // The return value is the x position after the last glyph. The escape takes up no room, so two
  // letters of 6 pixels starting at 2 end at 14.
  EXPECT_EQ(debugPrintOn(d, 2, 3, "`xff0000Hi", 0), 2 + 12);
  expectGlyph(s, 2, 3, 'H', 0xFFFF0000u, -1, 0x11111111);
  expectGlyph(s, 8, 3, 'i', 0xFFFF0000u, -1, 0x11111111);
  EXPECT_EQ(s.at(0, 0), 0x11111111u) << "outside the text nothing changes";

  Surface g(64, 20, kRgb565);
  d = g.desc();
  // Full green becomes 0x07E0 in RGB565: its top six bits are all set and sit above the five bits
  // of blue.
  debugPrintOn(d, 0, 0, "`x00ff00A", 0);
  expectGlyph(g, 0, 0, 'A', 0x07E0, -1, 0);
}

// Without a provider zyrDebugPrint draws nothing and returns 0. With one, it asks for the surface
// and returns the end position as debugPrintOn does, here 6 for a single letter after the escape.
TEST_F(Debug, EntryDrawsOnTheSurfaceItIsGiven) {
  static Surface* s_surface;
  Surface s(40, 16, kArgb);
  s_surface = &s;
  EXPECT_EQ(zyrDebugPrint(0, 0, "A", 0), 0) << "no surface yet";
  debugSetSurfaceProvider([](zyrSurfaceDesc* out) {
    *out = s_surface->desc();
    return true;
  });
  EXPECT_EQ(zyrDebugPrint(0, 0, "`1A", 0), 6);
  expectGlyph(s, 0, 0, 'A', 0xFFFFFFFFu, -1, 0);
  // The provider reaches a local Surface through a static pointer, so it has to be removed before
  // that Surface goes out of scope.
  debugSetSurfaceProvider(nullptr);
}

struct PrintCase {
  const char* name;
  const char* text;
  uint32_t set;
  int64_t clear;  // -1: untouched
};

// Debug already derives from the test base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class PrintEscapes : public Debug, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintEscapes, ChooseHowSetAndClearBitsAreDrawn) {
  const PrintCase& c = GetParam();
  Surface s(32, 16, kArgb, 0x00000042);
  zyrSurfaceDesc d = s.desc();
  debugPrintOn(d, 0, 0, c.text, 0);
  expectGlyph(s, 0, 0, 'W', c.set, c.clear, 0x42);
}

// The surface starts at 0x42 so that untouched, black and combined pixels can be told apart.
// Exclusive or with white gives 0xFFFFFFFF ^ 0x42 = 0xFFFFFFBD. The last case shows that a colour
// chosen first survives the switch to an opaque background.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintEscapes,
    ::testing::Values(PrintCase{"PlainIsWhiteOnWhatWasThere", "W", 0xFFFFFFFFu, -1},
                      PrintCase{"OpaqueBackgroundIsBlack", "`aW", 0xFFFFFFFFu, 0},
                      PrintCase{"ExclusiveOr", "`sW", 0xFFFFFFBDu, -1},
                      PrintCase{"ColourKeptByOpaque", "`x0000ff`aW", 0xFF0000FFu, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Inverse drawing writes both kinds of bits, set ones black and clear ones white, so nothing of
// the 0x42 background may remain inside the cell.
TEST_F(Debug, InverseGlyphsSwapSetAndClearBits) {
  Surface s(32, 16, kArgb, 0x42);
  zyrSurfaceDesc d = s.desc();
  debugPrintOn(d, 0, 0, "`iW", 0);
  const uint8_t* glyph = debugGlyph('W');
  for (int r = 0; r < 7; ++r)
    for (int col = 0; col < 6; ++col)
      EXPECT_EQ(s.at(col, r), ((glyph[r] >> col) & 1) ? 0u : 0xFFFFFFFFu) << r << "," << col;
}

TEST_F(Debug, GraveAccentBeforeAnythingElseIsDrawnItself) {
  Surface s(32, 16, kArgb);
  zyrSurfaceDesc d = s.desc();
  // An unknown letter after the grave accent is not swallowed: both characters are drawn, which
  // makes 2 x 6 = 12.
  EXPECT_EQ(debugPrintOn(d, 0, 0, "`z", 0), 12);
  expectGlyph(s, 0, 0, '`', 0xFFFFFFFFu, -1, 0);
  expectGlyph(s, 6, 0, 'z', 0xFFFFFFFFu, -1, 0);
}

// Text that starts outside the surface is not drawn and returns fixed values instead of a
// position. The limit at the bottom is strict: y = 33 on a height of 40 already counts as below.
TEST_F(Debug, PositionsTabsNewlinesWrapAndEdges) {
  Surface s(60, 40, kArgb);
  zyrSurfaceDesc d = s.desc();
  EXPECT_EQ(debugPrintOn(d, 0, -1, "four", 0), 4) << "above the surface: the length";
  EXPECT_EQ(debugPrintOn(d, 0, 40 - 7, "x", 0), 8) << "below it: 8 x scale";
  EXPECT_EQ(debugPrintOn(d, 0, 0, "", 0), 8);
  // The "a" ends at 3 + 6 = 9, the tab moves on to 32, and "b" ends at 38.
  EXPECT_EQ(debugPrintOn(d, 3, 0, "a\tb", 0), 32 + 6);
  // A newline goes back to the x the text started at, not to 0, and 9 pixels down, so "bc" runs
  // from 3 to 15.
  EXPECT_EQ(debugPrintOn(d, 3, 0, "a\nbc", 0), 3 + 12);
  expectGlyph(s, 3, 9, 'b', 0xFFFFFFFFu, -1, 0);

  // A fresh surface, so that glyphs of the earlier calls cannot satisfy the checks. The call below
  // is the only one to pass 1 as the last argument, the mode in which long lines wrap.
  Surface w(60, 40, kArgb);
  d = w.desc();
  // 60 - 8 = 52: the ninth character (x = 48 + 6 > 52) moves to x = 2 on the next line.
  EXPECT_EQ(debugPrintOn(d, 0, 0, "ABCDEFGHIJ", 1), 2 + 12);
  expectGlyph(w, 0, 0, 'A', 0xFFFFFFFFu, -1, 0);
  expectGlyph(w, 2, 9, 'I', 0xFFFFFFFFu, -1, 0);
  expectGlyph(w, 8, 9, 'J', 0xFFFFFFFFu, -1, 0);
}

TEST_F(Debug, ScaleDrawsBlocks) {
  ASSERT_EQ(zyrDebugSetInt(4, 2), 0);
  Surface s(40, 40, kArgb);
  zyrSurfaceDesc d = s.desc();
  // At scale 2 a character advances by 12 pixels, so a text starting at 1 ends at 13.
  EXPECT_EQ(debugPrintOn(d, 1, 1, "A", 0), 13);
  expectGlyph(s, 1, 1, 'A', 0xFFFFFFFFu, -1, 0, 2);
}

// ---- the X11 dialog --------------------------------------------------------------------------------

// The test's own look at the display.
class Screen {
 public:
  // A connection of its own, apart from the one the dialog uses. It is null when no display can be
  // opened; only find() and the destructor allow for that, so tests check display() before calling
  // anything else.
  Screen() : d_(testsupport::openDisplay()) {}
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }

  // The top-level window with this name, waiting up to five seconds for it to be mapped.
  Window find(const std::string& name) {
    if (!d_) return 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(5)) {
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      // Looks only at direct children of the root window, so a dialog that a window manager has
      // placed inside a frame of its own would not be found.
      XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
      Window found = 0;
      for (unsigned i = 0; i < n && !found; ++i) {
        char* title = nullptr;
        XWindowAttributes a;
        if (XFetchName(d_, children[i], &title) && title) {
          // A window can carry its name before it is on screen. Such a match is passed over and
          // looked for again 20 ms later, so the caller gets a window that is already viewable.
          if (name == title && XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
          XFree(title);
        }
      }
      if (children) XFree(children);
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // Takes a single look without waiting, so it is meaningful only once the report has returned.
  bool exists(Window w) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n);
    bool found = false;
    for (unsigned i = 0; i < n; ++i) found |= children[i] == w;
    if (children) XFree(children);
    return found;
  }

  std::string property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string value;
    // Reads up to 65536 units of four bytes. The item count is used as a byte count, which holds
    // for properties of 8-bit format such as text. A property that is not set gives an empty
    // string.
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 1 << 16, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      value.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return value;
  }

  void size(Window w, int* width, int* height) {
    XWindowAttributes a;
    XGetWindowAttributes(d_, w, &a);
    *width = a.width;
    *height = a.height;
  }

  // Sends a press and a release straight to the window, without moving the real pointer. The root
  // coordinates repeat the window ones, so a menu opened by this click appears at (x, y) of the
  // screen. Without the flush the events could stay in this client's buffer while the test waits
  // for their effect.
  void click(Window w, int x, int y, unsigned button = Button1) {
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e = {};
      e.xbutton.type = type;
      e.xbutton.display = d_;
      e.xbutton.window = w;
      e.xbutton.root = DefaultRootWindow(d_);
      e.xbutton.x = x;
      e.xbutton.y = y;
      e.xbutton.x_root = x;
      e.xbutton.y_root = y;
      e.xbutton.button = button;
      e.xbutton.same_screen = True;
      XSendEvent(d_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(d_);
  }

  void key(Window w, KeySym sym, unsigned state = 0) {
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = d_;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d_);
    // The event carries a keycode, so the key symbol is first translated through the keyboard
    // mapping of this display.
    e.xkey.keycode = XKeysymToKeycode(d_, sym);
    e.xkey.state = state;
    e.xkey.same_screen = True;
    XSendEvent(d_, w, True, KeyPressMask, &e);
    XFlush(d_);
  }

  // The text the clipboard holds now, asked for as UTF8_STRING.
  std::string clipboard() {
    // A selection is delivered as a property on a window of the asking client, so a small one that
    // is never mapped is made for it. The owner must still be running to answer, which is why the
    // dialog has to be open when this is called.
    Window me = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    const Atom target = XInternAtom(d_, "TEST_CLIP", False);
    XConvertSelection(d_, XInternAtom(d_, "CLIPBOARD", False), XInternAtom(d_, "UTF8_STRING", False),
                      target, me, CurrentTime);
    XFlush(d_);
    std::string text;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3)) {
      XEvent e;
      // Checks without blocking, so the three-second limit holds even when nobody answers. A reply
      // whose property is None means the owner refused, and the text stays empty.
      if (XCheckTypedWindowEvent(d_, me, SelectionNotify, &e)) {
        if (e.xselection.property != None) text = property(me, "TEST_CLIP");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(d_, me);
    return text;
  }

 private:
  Display* d_;
};

// find() compares whole names, so the title has to be built from the version text and the product
// name exactly as the dialog shows it.
std::string caption() {
  char text[256] = "";
  productNameSubstitute(productVersionText(), text, sizeof text);
  return text;
}

// Runs a report on a thread of its own; when a test gives up on its window, the thread is left to
// finish on its own rather than end the program.
class Reporter {
 public:
  template <typename F>
  explicit Reporter(F report) : thread_([this, report] { result_ = report(); }) {}
  ~Reporter() {
    if (thread_.joinable()) thread_.detach();
  }
  int join() {
    thread_.join();
    return result_.load();
  }
  int peek() const { return result_.load(); }

 private:
  // Must stay declared before thread_: members are initialised in this order, and the thread may
  // store its result as soon as it starts. The value -1 means that the report has not returned
  // yet.
  std::atomic<int> result_{-1};
  std::thread thread_;
};

class Dialog : public Debug {
 protected:
  void SetUp() override {
    if (!testsupport::ensureDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    Debug::SetUp();
    // Has to follow Debug::SetUp, which sets the same key to "1".
    configSet("ZYR", "SysDialogsHeadless", "0", true);
  }
};

TEST_F(Dialog, WindowShowsTheTextAndClosesOnAbort) {
  // The call blocks until a button is pressed, so it runs on its own thread while the test acts as
  // the user.
  Reporter reporter([] { return zyrDebugErrorShow(1, "Something broke.\nSee http://example.com/help"); });
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Window w = screen.find(caption());
  ASSERT_NE(w, 0u) << "the dialog appears";
  EXPECT_EQ(screen.property(w, "_ZYR_DIALOG_TEXT"), "Something broke.\nSee http://example.com/help");
  EXPECT_EQ(screen.property(w, "_ZYR_DIALOG_BUTTONS"), "Abort|Continue");
  int width, height;
  screen.size(w, &width, &height);
  EXPECT_GE(width, 300);
  screen.key(w, XK_Escape);  // does nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(reporter.peek(), -1) << "Escape leaves the dialog open";
  // Buttons are placed from the middle and the bottom of the window, so its real size is needed.
  // This one starts 77 left of the middle and 35 above the bottom, and the 10 puts the click
  // inside it: in a window 300 wide, x is 83.
  screen.click(w, width / 2 - 77 + 10, height - 35 + 10);  // "Abort"
  EXPECT_EQ(reporter.join(), DIALOG_BREAK);
  EXPECT_FALSE(screen.exists(w));
}

TEST_F(Dialog, SetZeroShowsOnlyContinueAndEnterPressesIt) {
  Reporter reporter([] { return loaderError("only continue"); });
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Window w = screen.find(caption());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(screen.property(w, "_ZYR_DIALOG_BUTTONS"), "Continue");
  screen.key(w, XK_Return);
  EXPECT_EQ(reporter.join(), DIALOG_CONTINUE);
}

TEST_F(Dialog, CopyMenuPutsTheTextOnTheClipboard) {
  Reporter reporter([] { return zyrDebugErrorShow(2, "text to copy"); });
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Window w = screen.find(caption());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(screen.property(w, "_ZYR_DIALOG_BUTTONS"), "Abort|Continue|Ignore All");
  screen.click(w, 30, 75, Button3);  // opens the menu at (30, 75) of the screen
  Window menu = 0;
  // The menu is a top-level window recognised by its property, not by a name, so find() cannot be
  // used. It is looked for up to 100 times with 10 ms between.
  for (int i = 0; i < 100 && !menu; ++i) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(screen.display(), DefaultRootWindow(screen.display()), &root, &parent, &children, &n);
    for (unsigned k = 0; k < n; ++k)
      if (screen.property(children[k], "_ZYR_DIALOG_MENU") == "Copy") menu = children[k];
    if (children) XFree(children);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(menu, 0u) << "the \"Copy\" menu opens";
  screen.click(menu, 10, 10);
  // The click is handled on the dialog's thread, and clipboard() asks only once, so the dialog
  // gets a moment to take over the clipboard first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(screen.clipboard(), "text to copy");
  int width, height;
  screen.size(w, &width, &height);
  screen.click(w, width / 2 + 50 + 10, height - 35 + 10);  // "Ignore All"
  EXPECT_EQ(reporter.join(), DIALOG_IGNORE_ALL);
}

TEST_F(Dialog, CallHandedToTheUiThreadRunsWhileItsErrorDialogIsOpen) {
  uiThreadStart();
  static std::atomic<int> s_result;
  s_result = -1;
  // A report raised by the UI thread's own code shows the dialog on the UI thread.
  ASSERT_TRUE(uiThreadPostCall([](void*) { s_result = loaderError("raised on the UI thread"); }, nullptr));
  Screen screen;
  const Window w = screen.find(caption());
  ASSERT_NE(w, 0u);
  auto answer = [](intptr_t a, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t, intptr_t) -> void* { return reinterpret_cast<void*>(a * 2); };
  // The call has to be run by the UI thread from within the dialog's own waiting loop. If it were
  // held back until the dialog closed, the test would hang here, because Enter is sent only
  // afterwards. The function doubles its first argument, 21, to 42.
  EXPECT_EQ(runOnOsThread(answer, 1, intptr_t{21}), reinterpret_cast<void*>(42));
  EXPECT_EQ(s_result.load(), -1) << "the dialog is still open";
  screen.key(w, XK_Return);
  // A posted call offers nothing to join, so the result is polled for about three seconds before
  // the UI thread is stopped.
  for (int i = 0; i < 300 && s_result.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s_result.load(), DIALOG_CONTINUE);
  uiThreadStop();
}

// A quit request while the dialog waits: the application behind it may never look again, so the
// dialog closes and the process ends within moments, with the exit code a quit gives there (the
// application's own).
TEST_F(Dialog, AQuitRequestClosesItAndTheProcessEndsWithTheApplicationsExitCode) {
  // Empties the output buffers before the fork, since text still waiting in them would be copied
  // into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    deviceRunStart();
    // A code that differs from 0 and from the 99 below, so the exit status tells which way the
    // child ended.
    appResults().exitCode = 5;
    zyrDebugErrorShow(1, "waiting for a quit");
    ::_exit(99);  // the dialog was closed by a button, or not at all
  }
  ASSERT_GT(child, 0);
  Screen screen;
  ASSERT_NE(screen.display(), nullptr);
  const Window w = screen.find(caption());
  ASSERT_NE(w, 0u) << "the dialog appears";
  EXPECT_EQ(screen.property(w, "_ZYR_DIALOG_TEXT"), "waiting for a quit");
  const auto sent = Clock::now();
  ::kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  // With WNOHANG waitpid returns 0 while the child is still running. The wait lasts up to 10
  // seconds, longer than the 2 allowed below, so a slow end can be told from a process that never
  // ends.
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - sent < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto took = Clock::now() - sent;
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the dialog kept the process alive";
  }
  EXPECT_LT(took, std::chrono::seconds(2));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not by the quit";
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(DialogLinks, OnlyWebAddressesOpenAndOnlyAsOneArgument) {
  testsupport::TempFolder folder;
  const std::string log = folder.file("args.log");
  const std::string opener = folder.file("opener.sh");
  // The script writes each argument on a line of its own, so the log shows both the text it
  // received and whether it was split.
  folder.write("opener.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n");
  ::chmod(opener.c_str(), 0700);
  // The opener runs as a separate process, so it gets 200 ms to write. Deleting the log after
  // reading makes each check see only what was opened since the last one.
  auto opened = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());
    return all;
  };
  // Refused for different reasons: another scheme, a space, a control character, or no scheme at
  // all.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                              "http://host/a b", "http://host/\x01", "xdg-open"}) {
    EXPECT_FALSE(dialogOpenLink(refused, opener.c_str())) << refused;
  }
  // 607 characters, each of them acceptable by itself, so it is the length that gets this one
  // refused.
  EXPECT_FALSE(dialogOpenLink(("http://" + std::string(600, 'a')).c_str(), opener.c_str()));
  EXPECT_EQ(opened(), "");
  // A shell would expand this and create the file "pwned". It uses ${IFS} in place of a space,
  // because an address with a space is refused before anything is started.
  const std::string tricky = "https://example.com/$(touch${IFS}" + folder.file("pwned") + ")&x=`id`;y";
  EXPECT_TRUE(dialogOpenLink(tricky.c_str(), opener.c_str()));
  EXPECT_EQ(opened(), tricky + "\n") << "one argument, passed as it is";
  EXPECT_FALSE(std::ifstream(folder.file("pwned")).good()) << "no shell ran it";
  // The scheme is recognised in capitals too, and the address is handed on without being changed
  // to lower case.
  EXPECT_TRUE(dialogOpenLink("HTTP://EXAMPLE.COM/", opener.c_str()));
  EXPECT_EQ(opened(), "HTTP://EXAMPLE.COM/\n");
}

}  // namespace
