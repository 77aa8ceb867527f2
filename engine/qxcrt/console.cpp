// The console: standard output and standard error are line-buffered and go to the system layer's
// debugger output one line at a time, optionally copied to files named in the settings. With the
// setting "SysConsole" the console is also a text screen drawn with the debug print, with typed
// input read back through descriptor 0. Drawing needs the surface: without one (its properties
// answer -1) the text and input paths work and nothing is drawn.
#include <cstdio>
#include <cstring>

#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr size_t kLineMax = 511;   // a line buffer holds at most this much
constexpr size_t kPassOnAt = 127;  // this much without a newline goes out as a line
constexpr size_t kPrintfBuffer = 512;
constexpr size_t kPrintfCut = 507;
constexpr size_t kErrorTextMax = 2047;
constexpr size_t kBriefTextMax = 127;
constexpr size_t kInputMax = 511;
constexpr uint32_t kCursorPeriodMs = 500;
constexpr int32_t kWaitForever = 2147483647;

// Debug print escapes: opaque white text, and inverse text for the cursor.
constexpr char kWhite[] = "`a";
constexpr char kInverse[] = "`i";
constexpr size_t kEscapeLength = 2;

enum : int32_t { kSurfaceWidth = 0, kSurfaceHeight = 1, kSurfacePitch = 2 };
enum : int32_t { kDebugAdvance = 5, kDebugLineHeight = 6 };
constexpr int32_t kKeyboardCharInput = 4;
constexpr int32_t kCharCallback = 1;

struct LineBuffer {
  char text[kLineMax + 1];
  size_t length;
};

struct Screen {
  char line[kEscapeLength + kLineMax + 1];  // escape, then the current line
  size_t length;                            // of the current line, without the escape
  size_t inputStart;                        // Backspace cannot erase before this
  char input[kInputMax + 1];
  size_t pending;
  int32_t row = 1;  // set-up moves it on to 2, so the console starts below the top two rows
  bool cursorShown;
  bool endOfInput;
};

struct ConsoleState {
  bool initialised;
  bool onScreen;
  zyrFile copies[3];      // standard output, standard error, standard input
  LineBuffer streams[2];  // standard output, standard error
  Screen screen;
  qxcrt::pthread_mutex_t mutex;
  char errorText[kErrorTextMax + 1];
  char briefText[kBriefTextMax + 1];
};
constinit ConsoleState g_console{};

// Serialises the console's buffers when threads exist at all.
class ConsoleLock {
 public:
  ConsoleLock() : held_(QxCrtInitLock() != 0) {
    if (held_) qxcrt::pthread_mutex_lock(&g_console.mutex);
  }
  ~ConsoleLock() {
    if (held_) qxcrt::pthread_mutex_unlock(&g_console.mutex);
  }
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;

 private:
  bool held_;
};

// ---- the on-screen console ----------------------------------------------------------------------

int32_t surfaceInt(int32_t property) { return zyrSurfaceGetInt(property); }

bool canDraw() {
  return surfaceInt(kSurfaceWidth) > 0 && surfaceInt(kSurfaceHeight) > 0 &&
         zyrDebugGetInt(kDebugAdvance) > 0 && zyrDebugGetInt(kDebugLineHeight) > 0;
}

// Moves to a new text row and returns the y of the row just left; scrolls the surface up one row
// when the row after the new one would not fit.
int32_t newRow() {
  Screen& s = g_console.screen;
  const int32_t height = zyrDebugGetInt(kDebugLineHeight);
  const int32_t surfaceHeight = surfaceInt(kSurfaceHeight);
  int32_t y = s.row * height;
  ++s.row;
  if ((s.row + 1) * height <= surfaceHeight) return y;
  // Scrolling assumes 16-bit pixels.
  const int32_t pitch = surfaceInt(kSurfacePitch);
  auto* pixels = static_cast<unsigned char*>(zyrSurfacePtr());
  if (pixels && pitch > 0 && height < surfaceHeight) {
    const size_t rowBytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    const size_t total = static_cast<size_t>(pitch) * static_cast<size_t>(surfaceHeight);
    std::memmove(pixels, pixels + rowBytes, total - rowBytes);
    std::memset(pixels + total - rowBytes, 0, rowBytes);
  }
  --s.row;
  return y - height;
}

void printRow(int32_t y, const char* text) { zyrDebugPrint(0, y, text, 0); }

void drawCursor(bool hiding) {
  Screen& s = g_console.screen;
  if (!canDraw()) return;
  size_t column = s.length;
  if (hiding && column > 0) --column;
  char cell[kEscapeLength + 2];
  std::memcpy(cell, s.cursorShown && !hiding ? kInverse : kWhite, kEscapeLength);
  cell[kEscapeLength] = ' ';
  cell[kEscapeLength + 1] = 0;
  zyrDebugPrint(static_cast<int32_t>(column) * zyrDebugGetInt(kDebugAdvance),
                s.row * zyrDebugGetInt(kDebugLineHeight), cell, 0);
}

void appendToLine(const char* bytes, size_t count) {
  Screen& s = g_console.screen;
  const size_t room = kLineMax - s.length;
  if (count > room) count = room;
  std::memcpy(s.line + kEscapeLength + s.length, bytes, count);
  s.length += count;
  s.line[kEscapeLength + s.length] = 0;
}

// Prints the finished line in pieces of one screen row each.
void flushLine() {
  Screen& s = g_console.screen;
  if (s.length && canDraw()) {
    const size_t columns =
        static_cast<size_t>(surfaceInt(kSurfaceWidth) / zyrDebugGetInt(kDebugAdvance));
    for (size_t at = 0; columns && at < s.length; at += columns) {
      char piece[kEscapeLength + kLineMax + 1];
      const size_t n = s.length - at < columns ? s.length - at : columns;
      std::memcpy(piece, kWhite, kEscapeLength);
      std::memcpy(piece + kEscapeLength, s.line + kEscapeLength + at, n);
      piece[kEscapeLength + n] = 0;
      printRow(newRow(), piece);
    }
  }
  s.length = 0;
  s.line[kEscapeLength] = 0;
}

void drawText(const char* bytes, size_t count, bool show) {
  Screen& s = g_console.screen;
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\n') continue;
    appendToLine(bytes + start, i - start);
    flushLine();
    start = i + 1;
  }
  appendToLine(bytes + start, count - start);
  s.inputStart = s.length;
  if (show && canDraw()) {
    printRow(s.row * zyrDebugGetInt(kDebugLineHeight), s.line);
    zyrSurfaceShow();
  }
}

int32_t cursorTick(void*, void*) {
  Screen& s = g_console.screen;
  s.cursorShown = !s.cursorShown;
  drawCursor(false);
  if (canDraw()) zyrSurfaceShow();
  zyrTimerSetTimer(kCursorPeriodMs, &cursorTick, nullptr);
  return 0;
}

void takeCharacter(uint16_t ch) {
  Screen& s = g_console.screen;
  if (s.endOfInput) return;
  if (ch == '\r') ch = '\n';
  if (ch == 4) {
    s.endOfInput = true;
    return;
  }
  if (ch == 3) return;
  if (ch == 8) {
    if (s.length > s.inputStart) s.line[kEscapeLength + --s.length] = 0;
  } else if (ch != '\n') {
    // The console's lines are bytes; a character above one byte is kept as its low byte.
    const char byte = static_cast<char>(ch);
    appendToLine(&byte, 1);
  }
  if (ch == '\n') {
    drawCursor(true);
    if (canDraw()) newRow();
    for (size_t i = s.inputStart; i < s.length && s.pending < kInputMax; ++i)
      s.input[s.pending++] = s.line[kEscapeLength + i];
    if (s.pending < kInputMax) s.input[s.pending++] = '\n';
    s.length = s.inputStart = 0;
    s.line[kEscapeLength] = 0;
  } else if (canDraw()) {
    // Padding to the full width wipes a character Backspace removed.
    char padded[kEscapeLength + kLineMax + 1];
    std::memcpy(padded, s.line, kEscapeLength + s.length);
    std::memset(padded + kEscapeLength + s.length, ' ', kLineMax - s.length);
    padded[kEscapeLength + kLineMax] = 0;
    printRow(s.row * zyrDebugGetInt(kDebugLineHeight), padded);
    drawCursor(false);
  }
  if (canDraw()) zyrSurfaceShow();
}

int32_t characterEvent(void* systemData, void*) {
  if (systemData) takeCharacter(*static_cast<const uint16_t*>(systemData));
  return 0;
}

// ---- set-up and the line buffers ----------------------------------------------------------------

void initialise() {
  if (g_console.initialised) return;
  g_console.initialised = true;
  int32_t onScreen = 0;
  if (zyrConfigGetInt("ZYR", "SysConsole", &onScreen) != 0) onScreen = 0;
  g_console.onScreen = onScreen != 0;
  if (g_console.onScreen) {
    Screen& s = g_console.screen;
    zyrKeyboardSetInt(kKeyboardCharInput, 1);
    zyrTimerSetTimer(0, &cursorTick, nullptr);
    zyrKeyboardRegister(kCharCallback, &characterEvent, nullptr);
    std::memcpy(s.line, kWhite, kEscapeLength);
    s.line[kEscapeLength] = 0;
    s.length = s.inputStart = s.pending = 0;
    ++s.row;
    return;
  }
  static const char* const kKeys[3] = {"SysStdOut", "SysStdErr", "SysStdIn"};
  static const char* const kModes[3] = {"w", "w", "r"};
  for (int i = 0; i < 3; ++i) {
    char path[260] = {};
    if (zyrConfigGetString("zyr", kKeys[i], path) == 0 && path[0])
      g_console.copies[i] = zyrFileOpen(path, kModes[i]);
  }
}

void passOn(int stream, const char* text, size_t count, bool newline) {
  char out[kLineMax + 1];
  std::memcpy(out, text, count);
  out[count] = 0;
  if (const zyrFile copy = g_console.copies[stream]) {
    zyrFileWrite(out, 1, static_cast<uint32_t>(count), copy);
    if (newline) zyrFileWrite("\n", 1, 1, copy);
  }
  zyrDebugOutputString(out);
}

}  // namespace

void QxCrtConsoleInit() {
  ConsoleLock lock;
  initialise();
}

void QxCrtConsoleWrite(bool error, const char* bytes, size_t count) {
  ConsoleLock lock;
  initialise();
  if (g_console.onScreen) drawText(bytes, count, true);
  const int stream = error ? 1 : 0;
  LineBuffer& line = g_console.streams[stream];
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      passOn(stream, line.text, line.length, true);
      line.length = 0;
      continue;
    }
    if (line.length < kLineMax) line.text[line.length++] = bytes[i];
  }
  if (line.length >= kPassOnAt) {
    passOn(stream, line.text, line.length, true);
    line.length = 0;
  }
}

size_t QxCrtConsoleRead(void* buffer, size_t count) {
  ConsoleLock lock;
  initialise();
  if (g_console.onScreen) {
    Screen& s = g_console.screen;
    while (!s.pending && !s.endOfInput) zyrDeviceYieldUntilEvent(kWaitForever);
    if (s.endOfInput) return 0;
    const size_t n = count < s.pending ? count : s.pending;
    std::memcpy(buffer, s.input, n);
    std::memmove(s.input, s.input + n, s.pending - n);
    s.pending -= n;
    return n;
  }
  if (const zyrFile in = g_console.copies[2])
    return zyrFileRead(buffer, 1, static_cast<uint32_t>(count), in);
  return 0;
}

size_t QxCrtConsoleInputPending() { return g_console.screen.pending; }

int32_t QxCrtConsoleCharacter(void* systemData, void* userData) {
  ConsoleLock lock;
  return characterEvent(systemData, userData);
}

void QxCrtConsoleReset() {
  g_console = ConsoleState{};
}

void QxCrtErrorShow(const char* format, ...) {
  if (!format || !*format) {
    zyrDebugErrorShow(0, "Error");
    return;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_console.errorText, sizeof g_console.errorText, format, args);
  va_end(args);
  zyrDebugErrorShow(0, g_console.errorText);
}

void QxCrtErrorShowBrief(const char* format, ...) {
  if (!format || !*format) {
    zyrDebugErrorShow(0, "Error");
    return;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_console.briefText, sizeof g_console.briefText, format, args);
  va_end(args);
  zyrDebugErrorShow(0, g_console.briefText);
}

void QxCrtErrorReset() { std::memset(g_console.errorText, 0, sizeof g_console.errorText); }

namespace qxcrt {

int vprintf(const char* format, va_list args) {
  char text[kPrintfBuffer] = {};
  int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) return 0;
  if (static_cast<size_t>(length) >= sizeof text) {
    std::memcpy(text + kPrintfCut, "...", 4);
    length = kPrintfCut + 3;
  }
  // Through the stream, so that ftell(stdout) counts what printf wrote as it counts fwrite's.
  if (length > 0) qxcrt::fwrite(text, static_cast<size_t>(length), 1, qxcrt::stdout);
  return 0;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  return 0;
}

}  // namespace qxcrt
