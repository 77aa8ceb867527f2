// The console: standard output and standard error are line-buffered and go to the system layer's
// debugger output one line at a time.
#include <cstdio>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr size_t kLineMax = 511;        // a line buffer holds at most this much
constexpr size_t kPassOnAt = 127;       // this much without a newline goes out as a line
constexpr size_t kPrintfBuffer = 512;
constexpr size_t kErrorTextMax = 2047;

struct LineBuffer {
  char text[kLineMax + 1];
  size_t length;
};

struct ConsoleState {
  LineBuffer streams[2];  // standard output, standard error
  char errorText[kErrorTextMax + 1];
};
constinit ConsoleState g_console{};

void emit(LineBuffer& line, size_t count) {
  char out[kLineMax + 1];
  std::memcpy(out, line.text, count);
  out[count] = 0;
  zyrDebugOutputString(out);
}

}  // namespace

void QxCrtConsoleWrite(bool error, const char* bytes, size_t count) {
  LineBuffer& line = g_console.streams[error ? 1 : 0];
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      emit(line, line.length);
      line.length = 0;
      continue;
    }
    if (line.length < kLineMax) line.text[line.length++] = bytes[i];
  }
  if (line.length >= kPassOnAt) {
    emit(line, line.length);
    line.length = 0;
  }
}

// This console has no input: typed lines come only from an on-screen console or a "SysStdIn" copy,
// neither of which it opens.
size_t QxCrtConsoleRead(void* buffer, size_t count) { return 0; }

void QxCrtConsoleReset() {
  for (LineBuffer& line : g_console.streams) line.length = 0;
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

namespace qxcrt {

int vprintf(const char* format, va_list args) {
  char text[kPrintfBuffer] = {};
  int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) return 0;
  if (static_cast<size_t>(length) >= sizeof text) {
    std::memcpy(text + 507, "...", 4);
    length = 510;
  }
  QxCrtConsoleWrite(false, text, static_cast<size_t>(length));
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
