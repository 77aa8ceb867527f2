// The console: the line buffers and their file copies, the on-screen console's typed input, its
// drawing and scrolling, and the error reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "qxcrt/qxcrt.h"

namespace {

// Files of the fake file device: handle -> contents.
std::map<zyrFile, std::string> g_files;
// Maps "path:mode" to the handle, as in "out.txt:w", so a test checks the mode along with the
// file. Opening the same pair again replaces the entry.
std::map<std::string, zyrFile> g_opened;
// One read position for the whole device, which is enough while a test reads a single file.
size_t g_readAt;
int32_t g_sysConsole;
zyrCallback g_charCallback;
std::vector<uint16_t> g_typedOnYield;  // typed while a read waits
int g_yields;
std::vector<std::string> g_prints;
std::vector<uint16_t> g_pixels;
int g_shows;
// While false, the surface has no size and no pixels, so console tests without drawing need no
// set-up for it.
bool g_surface;

// Answers the one key the tests steer; any other is refused with 1 and its value is left
// untouched.
int32_t configGetInt(const char* group, const char* key, int32_t* value) {
  if (std::string(group) == "ZYR" && std::string(key) == "SysConsole") {
    *value = g_sysConsole;
    return 0;
  }
  return 1;
}
zyrFile fileOpen(const char* path, const char* mode) {
  // Entries are not removed during a test, so handles count up from 1 without repeats and 0 is
  // never given out.
  const zyrFile handle = static_cast<zyrFile>(g_files.size() + 1);
  g_files[handle] = std::string(path) == "in.txt" ? "typed line\n" : "";
  g_opened[std::string(path) + ":" + mode] = handle;
  return handle;
}
uint32_t fileWrite(const void* buffer, uint32_t size, uint32_t count, zyrFile file) {
  g_files[file].append(static_cast<const char*>(buffer), size * count);
  return count;
}
uint32_t fileRead(void* buffer, uint32_t size, uint32_t count, zyrFile file) {
  const std::string& text = g_files[file];
  // Cuts the request to what is left of the text. The position moves on by just that much, so it
  // cannot pass the end and the subtraction cannot wrap.
  const size_t n = std::min<size_t>(count * size, text.size() - g_readAt);
  std::memcpy(buffer, text.data() + g_readAt, n);
  g_readAt += n;
  return static_cast<uint32_t>(n);
}
// Only the callback registered under id 1 is kept, since that is the one type() feeds.
int32_t keyboardRegister(int32_t id, zyrCallback callback, void*) {
  if (id == 1) g_charCallback = callback;
  return 0;
}
// Passes the character by address, as the callback expects. The console must have registered by
// now, because the callback is null until then.
void type(uint16_t ch) { g_charCallback(&ch, nullptr); }
// Plays the user who types while a read waits. The list is emptied afterwards, so the characters
// arrive once and a further wait brings nothing.
void yieldUntilEvent(int32_t) {
  ++g_yields;
  for (uint16_t ch : g_typedOnYield) type(ch);
  g_typedOnYield.clear();
}
int32_t surfaceGetInt(int32_t property) {
  if (!g_surface) return -1;
  switch (property) {
    case 0: return 64;       // width
    case 1: return 64;       // height: four text rows
    case 2: return 64 * 2;   // pitch of 16-bit pixels
    default: return -1;
  }
}
void* surfacePtr() { return g_surface ? g_pixels.data() : nullptr; }
int32_t surfaceShow() {
  ++g_shows;
  return 0;
}
// Together with the 64 by 64 surface these two sizes fix the layout the drawing test relies on: 64
// / 8 = 8 columns and 64 / 16 = 4 rows.
int32_t debugGetInt(int32_t property) { return property == 5 ? 8 : property == 6 ? 16 : -1; }
// Records position and text as "x,y:text", so a test can check the row a line landed on.
int32_t debugPrint(int32_t x, int32_t y, const char* text, int32_t) {
  g_prints.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
  return 0;
}
// Accepts the timer but never fires it, so nothing driven by a timer disturbs the recorded prints.
int32_t timerSetTimer(uint32_t, zyrCallback, void*) { return 0; }

class Console : public ::testing::Test {
 protected:
  // Fills the table but does not bind it: a test sets g_sysConsole and g_surface first and then
  // calls bind().
  void SetUp() override {
    harness::resetModule();
    g_files.clear();
    g_opened.clear();
    g_readAt = 0;
    g_sysConsole = 0;
    g_charCallback = nullptr;
    g_typedOnYield.clear();
    g_yields = 0;
    g_prints.clear();
    g_pixels.assign(64 * 64, 0);
    g_shows = 0;
    g_surface = false;
    table_ = harness::fakeTable();
    table_.set("zyrConfigGetInt", &configGetInt)
        .set("zyrFileOpen", &fileOpen)
        .set("zyrFileWrite", &fileWrite)
        .set("zyrFileRead", &fileRead)
        .set("zyrKeyboardRegister", &keyboardRegister)
        .set("zyrDeviceYieldUntilEvent", &yieldUntilEvent)
        .set("zyrSurfaceGetInt", &surfaceGetInt)
        .set("zyrSurfacePtr", &surfacePtr)
        .set("zyrSurfaceShow", &surfaceShow)
        .set("zyrDebugGetInt", &debugGetInt)
        .set("zyrDebugPrint", &debugPrint)
        .set("zyrTimerSetTimer", &timerSetTimer);
  }
  void bind() { ASSERT_EQ(QxAppBindLoaderTable(table_.table()), nullptr); }
  void TearDown() override { harness::resetModule(); }
  testsupport::TestTable table_;
};

TEST_F(Console, LinesGoToTheDebuggerOutputAndTheConfiguredCopies) {
  bind();
  harness::g_settings["zyr/SysStdOut"] = "out.txt";
  harness::g_settings["zyr/SysStdErr"] = "err.txt";
  // No newline yet, so this stays in the line buffer and comes out joined with the next call as
  // "abc".
  qxcrt::printf("ab");
  qxcrt::printf("c\n");
  ASSERT_EQ(harness::g_output, (std::vector<std::string>{"abc"}));
  EXPECT_EQ(g_files[g_opened.at("out.txt:w")], "abc\n");
  // Nine bytes: "oops" and its newline make a finished line, while "rest" stays buffered and must
  // not appear in the file yet.
  QxCrtConsoleWrite(true, "oops\nrest", 9);
  EXPECT_EQ(g_files[g_opened.at("err.txt:w")], "oops\n");
  // Without any newline, 130 characters still go out as one line, and the file copy gets a newline
  // that was not in the text.
  const std::string long130(130, 'x');
  QxCrtConsoleWrite(false, long130.data(), long130.size());
  EXPECT_EQ(harness::g_output.back(), long130);
  EXPECT_EQ(g_files[g_opened.at("out.txt:w")], "abc\n" + long130 + "\n");
}

TEST_F(Console, WithoutCopiesReadsDeliverNothingAndWithStdinTheFile) {
  bind();
  char buffer[32] = {};
  EXPECT_EQ(QxCrtConsoleRead(buffer, sizeof buffer), 0u);
  // Starts the module afresh, so the second read is not answered from the state set up while no
  // input file was configured.
  harness::resetModule();
  bind();
  harness::g_settings["zyr/SysStdIn"] = "in.txt";
  // Five of the eleven bytes in the file are asked for, so the read stops inside the line.
  EXPECT_EQ(QxCrtConsoleRead(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "typed");
  EXPECT_TRUE(g_opened.count("in.txt:r"));
}

TEST_F(Console, OnScreenTypingIsReadBackLineByLine) {
  g_sysConsole = 1;
  bind();
  QxCrtConsoleInit();
  ASSERT_NE(g_charCallback, nullptr);
  // Backspace (8) removes the 'i' and return (13) is stored as a newline, which leaves "ho\n",
  // three bytes.
  for (uint16_t ch : std::vector<uint16_t>{'h', 'i', 8, 'o', 13}) type(ch);
  EXPECT_EQ(QxCrtConsoleInputPending(), 3u);
  char buffer[10] = {};
  EXPECT_EQ(QxCrtConsoleRead(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ho\n");
  // A finished line was already waiting, so the read had no reason to yield.
  EXPECT_EQ(g_yields, 0);
}

TEST_F(Console, BackspaceCannotEraseThePromptAndAReadWaitsForInput) {
  g_sysConsole = 1;
  bind();
  qxcrt::printf("> ");
  type(8);
  type(8);
  // The line arrives only once the read yields. A line feed ends it here, just as the return
  // character does in the test above.
  g_typedOnYield = {'y', '\n'};
  char buffer[10] = {};
  EXPECT_EQ(QxCrtConsoleRead(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "y\n");
  EXPECT_EQ(g_yields, 1);
}

TEST_F(Console, CtrlDEndsInputForEveryLaterRead) {
  g_sysConsole = 1;
  bind();
  QxCrtConsoleInit();
  // Character 4 is Ctrl+D. It arrives while the read waits and makes it return 0 instead of
  // waiting on.
  g_typedOnYield = {4};
  char buffer[10];
  EXPECT_EQ(QxCrtConsoleRead(buffer, sizeof buffer), 0u);
  type('a');
  type('\n');  // taken no more
  EXPECT_EQ(QxCrtConsoleRead(buffer, sizeof buffer), 0u);
}

TEST_F(Console, OnScreenOutputPrintsRowsAndScrollsTheSurface) {
  g_sysConsole = 1;
  g_surface = true;
  bind();
  // Mark the third text row (y 32 to 47) so a scroll is visible.
  for (size_t i = 32 * 64; i < 48 * 64; ++i) g_pixels[i] = 0x1234;
  qxcrt::printf("one\n");
  // The row counter starts at 1 and set-up moves it on: the first line is the third row.
  EXPECT_EQ(g_prints.front(), "0,32:`aone");
  EXPECT_EQ(g_pixels[32 * 64], 0x1234);  // the row after it still fits
  qxcrt::printf("two\n");
  // The second newline needs a fifth row where only four fit, so everything moves up 16 pixel rows
  // and the mark from row 32 is found at row 16.
  EXPECT_EQ(g_pixels[16 * 64], 0x1234);  // moved up one text row
  EXPECT_EQ(g_pixels[48 * 64], 0);  // the freed bottom row is cleared
  // A line wider than the screen (8 columns) is printed in pieces.
  g_prints.clear();
  qxcrt::printf("abcdefghij\n");
  ASSERT_GE(g_prints.size(), 2u);
  // Only the text after the colon is compared, which leaves the position out. Ten characters over
  // 8 columns split into "abcdefgh" and "ij".
  EXPECT_EQ(g_prints[0].substr(g_prints[0].find(':') + 1), "`aabcdefgh");
  EXPECT_EQ(g_prints[1].substr(g_prints[1].find(':') + 1), "`aij");
  EXPECT_GT(g_shows, 0);
}

TEST_F(Console, ErrorReportsAreCutToTheirBuffers) {
  bind();
  QxCrtErrorShow("%s", std::string(3000, 'e').c_str());
  QxCrtErrorShowBrief("%s", std::string(300, 'b').c_str());
  QxCrtErrorShowBrief("%s", "");
  QxCrtErrorShow(nullptr);
  ASSERT_EQ(harness::g_events.size(), 4u);
  // 3000 characters are cut to 2047, as the 2048-byte buffer keeps one byte for the terminating
  // zero; the brief form cuts to 127 in the same way.
  EXPECT_EQ(harness::g_events[0], "ErrorShow " + std::string(2047, 'e'));
  EXPECT_EQ(harness::g_events[1], "ErrorShow " + std::string(127, 'b'));
  EXPECT_EQ(harness::g_events[2], "ErrorShow ");
  // A null format shows the fixed text "Error".
  EXPECT_EQ(harness::g_events[3], "ErrorShow Error");
}

}  // namespace
