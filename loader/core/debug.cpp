// The Debug device: see debug.h.
#include "debug.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "environment.h"
#include "errors.h"
#include "platform/x11_dialog/x11_dialog.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"

// ---- the built-in font ----------------------------------------------------------------------------
// One 5 x 7 glyph in a 6-pixel cell per printable ASCII character, written as seven rows of five
// pixels ('#' set) and turned into row bytes (bit 0 the leftmost pixel) when compiled. Control
// characters and codes from 128 up are blank.

namespace {

// Draws text into surface pixels with a font worked out at compile time from the drawings below,
// and decides what becomes of an error report. A report passes zyrDebugErrorShow, which asks the
// thread's callbacks first, then obeys the stop mode set by debugReadSettings, and only then opens
// a dialog, on the calling thread or the UI thread. The print scale set through zyrDebugSetInt
// lives in the same g_debug state and is read by debugPrintOn. zyrDebugPrint draws nothing until a
// surface provider has been set.
constexpr const char* kArt[95] = {
    "..... ..... ..... ..... ..... ..... .....",  // ' '
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",  // !
    ".#.#. .#.#. .#.#. ..... ..... ..... .....",  // "
    ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",  // #
    "..#.. .#### #.#.. .###. ..#.# ####. ..#..",  // $
    "##... ##..# ...#. ..#.. .#... #..## ...##",  // %
    ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",  // &
    "..#.. ..#.. .#... ..... ..... ..... .....",  // '
    "...#. ..#.. .#... .#... .#... ..#.. ...#.",  // (
    ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",  // )
    "..... ..#.. #.#.# .###. #.#.# ..#.. .....",  // *
    "..... ..#.. ..#.. ##### ..#.. ..#.. .....",  // +
    "..... ..... ..... ..... .##.. ..#.. .#...",  // ,
    "..... ..... ..... ##### ..... ..... .....",  // -
    "..... ..... ..... ..... ..... .##.. .##..",  // .
    "..... ....# ...#. ..#.. .#... #.... .....",  // /
    ".###. #...# #..## #.#.# ##..# #...# .###.",  // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",  // 1
    ".###. #...# ....# ...#. ..#.. .#... #####",  // 2
    "##### ...#. ..#.. ...#. ....# #...# .###.",  // 3
    "...#. ..##. .#.#. #..#. ##### ...#. ...#.",  // 4
    "##### #.... ####. ....# ....# #...# .###.",  // 5
    "..##. .#... #.... ####. #...# #...# .###.",  // 6
    "##### ....# ...#. ..#.. .#... .#... .#...",  // 7
    ".###. #...# #...# .###. #...# #...# .###.",  // 8
    ".###. #...# #...# .#### ....# ...#. .##..",  // 9
    "..... .##.. .##.. ..... .##.. .##.. .....",  // :
    "..... .##.. .##.. ..... .##.. ..#.. .#...",  // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#.",  // <
    "..... ..... ##### ..... ##### ..... .....",  // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#...",  // >
    ".###. #...# ....# ...#. ..#.. ..... ..#..",  // ?
    ".###. #...# ....# .##.# #.#.# #.#.# .###.",  // @
    ".###. #...# #...# ##### #...# #...# #...#",  // A
    "####. #...# #...# ####. #...# #...# ####.",  // B
    ".###. #...# #.... #.... #.... #...# .###.",  // C
    "###.. #..#. #...# #...# #...# #..#. ###..",  // D
    "##### #.... #.... ####. #.... #.... #####",  // E
    "##### #.... #.... ####. #.... #.... #....",  // F
    ".###. #...# #.... #.### #...# #...# .####",  // G
    "#...# #...# #...# ##### #...# #...# #...#",  // H
    ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",  // I
    "..### ...#. ...#. ...#. ...#. #..#. .##..",  // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...#",  // K
    "#.... #.... #.... #.... #.... #.... #####",  // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...#",  // M
    "#...# #...# ##..# #.#.# #..## #...# #...#",  // N
    ".###. #...# #...# #...# #...# #...# .###.",  // O
    "####. #...# #...# ####. #.... #.... #....",  // P
    ".###. #...# #...# #...# #.#.# #..#. .##.#",  // Q
    "####. #...# #...# ####. #.#.. #..#. #...#",  // R
    ".#### #.... #.... .###. ....# ....# ####.",  // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",  // T
    "#...# #...# #...# #...# #...# #...# .###.",  // U
    "#...# #...# #...# #...# #...# .#.#. ..#..",  // V
    "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",  // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...#",  // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",  // Y
    "##### ....# ...#. ..#.. .#... #.... #####",  // Z
    ".###. .#... .#... .#... .#... .#... .###.",  // [
    "..... #.... .#... ..#.. ...#. ....# .....",  // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###.",  // ]
    "..#.. .#.#. #...# ..... ..... ..... .....",  // ^
    "..... ..... ..... ..... ..... ..... #####",  // _
    ".#... ..#.. ...#. ..... ..... ..... .....",  // `
    "..... ..... .###. ....# .#### #...# .####",  // a
    "#.... #.... #.##. ##..# #...# #...# ####.",  // b
    "..... ..... .###. #.... #.... #...# .###.",  // c
    "....# ....# .##.# #..## #...# #...# .####",  // d
    "..... ..... .###. #...# ##### #.... .###.",  // e
    "..##. .#..# .#... ###.. .#... .#... .#...",  // f
    "..... .#### #...# #...# .#### ....# .###.",  // g
    "#.... #.... #.##. ##..# #...# #...# #...#",  // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",  // i
    "...#. ..... ..##. ...#. ...#. #..#. .##..",  // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#.",  // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",  // l
    "..... ..... ##.#. #.#.# #.#.# #...# #...#",  // m
    "..... ..... #.##. ##..# #...# #...# #...#",  // n
    "..... ..... .###. #...# #...# #...# .###.",  // o
    "..... ..... ####. #...# ####. #.... #....",  // p
    "..... ..... .##.# #..## .#### ....# ....#",  // q
    "..... ..... #.##. ##..# #.... #.... #....",  // r
    "..... ..... .###. #.... .###. ....# ####.",  // s
    ".#... .#... ###.. .#... .#... .#..# ..##.",  // t
    "..... ..... #...# #...# #...# #..## .##.#",  // u
    "..... ..... #...# #...# #...# .#.#. ..#..",  // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#.",  // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...#",  // x
    "..... ..... #...# #...# .#### ....# .###.",  // y
    "..... ..... ##### ...#. ..#.. .#... #####",  // z
    "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.",  // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",  // |
    ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#...",  // }
    "..... ..... .#... #.#.# ...#. ..... .....",  // ~
};

// Indexed by character code; codes without a drawing keep zero rows and so come out blank.
struct Font {
  uint8_t rows[128][7];
};

constexpr Font makeFont() {
  Font f{};
  for (int c = 32; c < 127; ++c) {
    const char* art = kArt[c - 32];
    for (int r = 0; r < 7; ++r) {
      // Rows in a drawing are five characters plus a space, hence the stride of 6. The top row of
      // '!' is "..#..", which sets bit 2 and gives 0x04.
      uint8_t bits = 0;
      for (int col = 0; col < 5; ++col)
        if (art[r * 6 + col] == '#') bits = static_cast<uint8_t>(bits | (1u << col));
      f.rows[c][r] = bits;
    }
  }
  return f;
}

constexpr Font kFont = makeFont();
// These checks stop the build if the stride or the bit order changes: the bar of 'A' must set all
// five bits, and the top of '!' only the middle one.
static_assert(kFont.rows[int{'A'}][3] == 0x1F, "glyph rows are read with bit 0 leftmost");
static_assert(kFont.rows[int{'!'}][0] == 0x04);

}  // namespace

// A code outside 0 to 127 gets the blank glyph 0, so the result is never null and always points at
// seven row bytes.
const uint8_t* debugGlyph(int code) { return kFont.rows[(code >= 0 && code < 128) ? code : 0]; }

// ---- state ------------------------------------------------------------------------------------------

namespace {

constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_DEBUG);
constexpr int kTextMax = 2048;          // report and dialog texts, terminator included
constexpr int kOutputLineMax = 511;     // characters of a debugger line that gets its newline

// All zeros is not a valid resting state here, so whatever clears this struct must call resetState
// afterwards. printScale, advance and lineHeight belong together and are changed together.
struct DebugState {
  char dialogText[kTextMax];  // what the dialog shows
  int stopMode;               // 0 normal, 1 continue, 2 quit on error
  int32_t autoStopMs;         // -1: none
  uint16_t printScale;        // 1 to 40
  int32_t advance;            // 6 x scale
  int32_t lineHeight;         // 9 x scale
  int32_t buttonSet;
  int32_t lastPressed;        // the dialog's default button
};

void resetState(DebugState& s) {
  std::memset(&s, 0, sizeof s);
  // Zero would mean a deadline of 0 ms, so "none" needs its own value.
  s.autoStopMs = -1;
  s.printScale = 1;
  s.advance = 6;
  s.lineHeight = 9;
  s.lastPressed = DIALOG_BREAK;
}

DebugState makeInitialState() {
  DebugState s;
  resetState(s);
  return s;
}

// Filled during static initialisation, so the defaults already hold before debugStart runs.
DebugState g_debug = makeInitialState();
// Taken with an exchange in zyrDebugErrorShow and cleared on the paths that return after taking
// it; a new early return there must clear it too, or later reports are dropped.
std::atomic<bool> g_showing;  // a report is being shown
std::atomic<DebugSurfaceProvider> g_surfaceProvider;

// The attribute has the compiler check the arguments against the format. zyrDebugGetInt and
// zyrDebugSetInt pass a null format when they have no detail to give.
void debugError(uint32_t code, uint32_t priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void debugError(uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_DEBUG, code, priority, format, args);
  va_end(args);
}

// Offers the text to the calling thread's Debug error callbacks (callback id 1), at once on this
// thread. True when at least one ran; result receives the last one's answer.
bool offerToErrorCallbacks(const char* text, int32_t* result) {
  zyrCallbackEvent event;
  callbackEventInit(&event, ZYR_DEV_DEBUG, DEBUG_CALLBACK_ERROR);
  // The event points at the caller's own text; the cast only satisfies the field's type, and the
  // text has to outlive the call.
  event.data = const_cast<char*>(text);
  // The terminator counts, so "abc" gives a dataSize of 4, and the event's size is the header plus
  // 4.
  event.dataSize = static_cast<uint32_t>(std::strlen(text) + 1);
  event.size = CALLBACK_EVENT_HEADER_SIZE + event.dataSize;
  return callbacksProcessEvent(&event, result) == 0;
}

// Lives on the stack of showErrorDialog, which reads result as soon as the run returns; the dialog
// must therefore be finished by then, on whichever thread it ran.
struct DialogRequest {
  ErrorDialogSetup setup;
  int result;
};

int runDialog(DialogRequest* request) {
  // A copy is changed, so the wake hooks are added only for a run on the UI thread and the request
  // keeps its own setup.
  ErrorDialogSetup setup = request->setup;
  if (uiThreadIsCurrent()) {
    // On the UI thread the dialog keeps serving the UI queue, and so hand-overs.
    setup.wakeFd = uiThreadWakeFd();
    setup.onWake = [] { uiThreadDispatchPending(); };
  }
  // A negative value stands for "no answer yet": the headless dialog takes over both when the
  // setting asks for it and when errorDialogRun returns a negative result.
  int result = -1;
  if (!configGetBool("SysDialogsHeadless", false)) result = errorDialogRun(setup);
  if (result < 0) result = errorDialogHeadless(setup);
  request->result = result;
  return result;
}

// The long parameter list only matches the function type runOnOsThread is given; the first
// argument carries the DialogRequest, and the others are ignored.
void* runDialogOnUiThread(intptr_t request, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return reinterpret_cast<void*>(
      static_cast<intptr_t>(runDialog(reinterpret_cast<DialogRequest*>(request))));
}

int showErrorDialog(int32_t buttonSet, const char* text) {
  // Text beyond 2,047 characters is cut off, and the dialog reads this copy instead of the
  // caller's buffer.
  std::snprintf(g_debug.dialogText, sizeof g_debug.dialogText, "%s", text);
  g_debug.buttonSet = buttonSet;
  char caption[256] = "";
  productNameSubstitute(productVersionText(), caption, sizeof caption);
  DialogRequest request = {};
  request.setup.caption = caption;
  request.setup.text = g_debug.dialogText;
  request.setup.buttonSet = buttonSet;
  // The button pressed last time is offered as the default; DIALOG_BREAK is the first default
  // after a reset.
  request.setup.defaultButton = g_debug.lastPressed;
  request.setup.debuggerAttached = zyrDebugIsDebuggerPresent();
  request.setup.wakeFd = -1;
  request.setup.onWake = nullptr;
  request.setup.closeRequested = deviceQuitSignalled;
  // With stack switching the dialog runs on the calling thread; otherwise on the UI thread.
  if (configGetBool("SysStackSwitch", true)) runDialog(&request);
  else runOnOsThread(runDialogOnUiThread, 1, reinterpret_cast<intptr_t>(&request));
  g_debug.lastPressed = request.result;
  return request.result;
}

// Surface pixels: RGB to the surface's format; "all bits set" is white in every format.
uint32_t rgbToPixel(uint32_t rgb, int32_t pixelType) {
  // For 0xFF8000 a 32-bit pixel is 0xFFFF8000, or 0xFF0080FF with blue in the high place. Other
  // sizes are packed as 5-6-5 bits: 31 << 11 plus 32 << 5 gives 0xFC00, or 0x041F with blue high.
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const bool blueHigh = (pixelType & 0x800) != 0;
  const int bytes = (pixelType >> 4) & 7;
  if (bytes == 4) return 0xFF000000u | (blueHigh ? (b << 16 | g << 8 | r) : (r << 16 | g << 8 | b));
  const uint32_t hi = blueHigh ? b : r, lo = blueHigh ? r : b;
  return ((hi >> 3) << 11) | ((g >> 2) << 5) | (lo >> 3);
}

// Only lower-case letters count as digits. The -1 for anything else, the terminator included, is
// what ends a colour number in debugPrintOn.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// ---- subsystem and settings ---------------------------------------------------------------------

int debugStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_debug, sizeof g_debug);
  // Needed after the zeroing, which would leave a scale of 0 and a deadline of 0 ms.
  resetState(g_debug);
  return 0;
}

void debugStop() {
  zeroGlobals(kSubsystemIndex, &g_debug, sizeof g_debug);
  resetState(g_debug);
}

void debugReadSettings() {
  g_debug.stopMode = configGetBool("SysErrorDontStop", false) ? 1 : 0;
  const int quitAfter = configGetIntDefault("SysQuitAfterTime", -1);
  const int autoStop = configGetIntDefault("AutoStop", -1);
  // The larger setting wins, and -1 stands for unset: 5000 and -1 give 5000, while 5000 and 8000
  // give 8000.
  const int stopAfter = quitAfter > autoStop ? quitAfter : autoStop;
  if (stopAfter < 0) {
    g_debug.autoStopMs = -1;
    return;
  }
  g_debug.autoStopMs = stopAfter;
  // With a deadline set, an error ends the process instead of waiting for an answer in a dialog;
  // an explicit "SysErrorDontStop" keeps mode 1.
  if (g_debug.stopMode == 0) g_debug.stopMode = 2;
}

int debugErrorStopMode() { return g_debug.stopMode; }
int32_t debugAutoStopMs() { return g_debug.autoStopMs; }

void debugBreakIfAttached() {
  // Without a debugger to catch it, SIGTRAP would by default end the process, hence the test
  // first.
  if (zyrDebugIsDebuggerPresent()) std::raise(SIGTRAP);
}

void debugSetSurfaceProvider(DebugSurfaceProvider provider) { g_surfaceProvider.store(provider); }

int32_t zyrDebugErrorShow(int32_t buttonSet, const char* text) {
  // A report that arrives while another is being shown, from a different thread or from within a
  // callback, is dropped at once with answer 0.
  if (g_showing.exchange(true)) return 0;
  if (threadCurrent()) {
    // Starts at 1 so that a callback which leaves the result alone does not suppress the report;
    // only an answer of 0 does.
    int32_t answer = 1;
    if (offerToErrorCallbacks(text ? text : "<null text pointer>", &answer) && answer == 0) {
      g_showing.store(false);
      return 0;
    }
  }
  // Checked after the callbacks, so they still see the text in continue mode.
  if (g_debug.stopMode == 1) {
    g_showing.store(false);
    return 0;
  }
  if (g_debug.stopMode == 2) {
    std::fprintf(stderr, "%s\n", text ? text : "<null text pointer>");
    // _exit does not flush stdio, so buffered output of all streams has to be written out first.
    std::fflush(nullptr);
    ::_exit(1);
  }
  const int result = showErrorDialog(buttonSet, text ? text : "<null text pointer>");
  if (result == ERROR_DIALOG_QUIT) {
    // The player asked the process to end; the application behind the dialog may be stuck in its
    // start and never reach a place where it looks, so the process ends here, as a quit would.
    // The application never reached its own end (a start that failed, a save not made): unless
    // it gave a failure code already, the process ends with 1 so that a script sees the failure.
    std::fprintf(stderr, "A quit request closed the error report; the game ends.\n");
    std::fflush(nullptr);
    // A code already given is kept, such as 3 staying 3, while 0 becomes 1.
    const int exitCode = appResults().exitCode;
    ::_exit(exitCode != 0 ? static_cast<uint8_t>(exitCode) : 1);
  }
  g_showing.store(false);
  return result;
}

int32_t zyrDebugAssertShow(int32_t type, const char* text) { return 0; }

// ---- debugger output ----------------------------------------------------------------------------

void zyrDebugOutputString(const char* text) {
  if (!text) return;
  const zyrThreadRecord* record = threadRecordCurrent();
  // Output is silenced while the thread's internalDepth is not zero; a thread without a record
  // does print.
  if (record && record->internalDepth != 0) return;
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') {
    // Text that brings its own newline goes out whole, whatever its length.
    std::fputs(text, stderr);
  } else {
    // Room for 511 characters, the newline and the terminator. snprintf is given one byte less
    // than the buffer, which leaves the place strcat needs; a text of 600 characters without a
    // newline is cut to 511.
    char line[kOutputLineMax + 2];
    std::snprintf(line, sizeof line - 1, "%.*s", kOutputLineMax, text);
    std::strcat(line, "\n");
    std::fputs(line, stderr);
  }
  std::fflush(stderr);
}

// Linux lists the tracing process in the status file, with 0 for none. The file is read anew on
// each call, so a debugger attached later is noticed; if it cannot be opened, the answer is false.
bool zyrDebugIsDebuggerPresent(void) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // Parsing starts behind the 10 characters of "TracerPid:", and strtol skips the white space
      // before the number.
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  std::fclose(f);
  return tracer != 0;
}

// ---- properties ---------------------------------------------------------------------------------

int32_t zyrDebugGetInt(int32_t property) {
  // Unknown properties raise an error and give -1. 5 and 6 can only be read, as they follow from
  // the scale set through property 4.
  switch (property) {
    case 0:
    case 1:
    case 2:
    case 3: return 0;
    case 4: return g_debug.printScale;
    case 5: return g_debug.advance;
    case 6: return g_debug.lineHeight;
    default:
      debugError(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrDebugSetInt(int32_t property, int32_t value) {
  switch (property) {
    case 0:
    case 1:
    case 2: return 0;
    case 4: {
      // The scale is held between 1 and 40, and the spacing is derived from it at once: 3 gives an
      // advance of 18 and a line height of 27, and 100 is taken as 40.
      const int32_t scale = value < 1 ? 1 : value > 40 ? 40 : value;
      g_debug.printScale = static_cast<uint16_t>(scale);
      g_debug.advance = 6 * scale;
      g_debug.lineHeight = 9 * scale;
      return 0;
    }
    default:
      debugError(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return 1;
  }
}

// ---- the Debug device's callbacks ----------------------------------------------------------------

int32_t zyrDebugRegister(int32_t callbackId, zyrCallback callback, void* userData) {
  // Callbacks registered for DEBUG_CALLBACK_ERROR are the ones that see a report before any dialog
  // and can suppress it.
  return callbacksRegister(ZYR_DEV_DEBUG, DEBUG_CALLBACK_IDS, callbackId, callback, userData, false);
}

int32_t zyrDebugUnRegister(int32_t callbackId, zyrCallback callback) {
  return callbacksUnRegister(ZYR_DEV_DEBUG, DEBUG_CALLBACK_IDS, callbackId,
                             reinterpret_cast<CallbackFn>(callback), nullptr);
}

// ---- trace channels: none in this system ---------------------------------------------------------

bool zyrDebugTraceChannelSwitch(uint32_t channel, bool on) { return false; }
void zyrDebugTraceLine(uint32_t channel, const char* text) {}
void zyrDebugTraceFlush(void) {}
void zyrDebugTraceClearFile(void) {}

// ---- text on the surface -------------------------------------------------------------------------

int32_t debugPrintOn(const zyrSurfaceDesc& surface, int32_t x, int32_t y, const char* text,
                     int32_t wrap) {
  // On the normal path the result is the x position after the last character. The early exits
  // return other values: 0 without text or pixels, the text length for a negative y, and 8 x scale
  // for empty text or a y too near the bottom.
  if (!text || !surface.pixels) return 0;
  const int32_t scale = g_debug.printScale > 0 ? g_debug.printScale : 1;
  const int32_t lineHeight = g_debug.lineHeight > 0 ? g_debug.lineHeight : 9;
  const int32_t width = surface.width, height = surface.height;
  // Anything that is not 32 bits wide is written as 16-bit pixels.
  const bool wide = ((surface.pixelType >> 4) & 7) == 4;  // 32-bit pixels
  const uint32_t allBits = wide ? 0xFFFFFFFFu : 0xFFFFu;
  if (y < 0) return static_cast<int32_t>(std::strlen(text));
  if (y > height - 8 * scale || !*text) return 8 * scale;

  uint32_t colour = allBits;
  // Escapes in the text only switch these on, so an effect lasts until the end of the call.
  bool chosen = false, opaque = false, inverse = false, exclusive = false;
  const int32_t startX = x;
  // Writes one pixel without checking bounds, so callers must stay inside the surface. A set pixel
  // takes the colour if one was chosen or inverse is on; otherwise exclusive flips the old value,
  // and plain text is white. An unset pixel is cleared in opaque or inverse mode and left alone
  // otherwise.
  auto plot = [&](int32_t px, int32_t py, bool set) {
    char* row = static_cast<char*>(surface.pixels) + static_cast<ptrdiff_t>(py) * surface.pitch;
    uint32_t value;
    // memcpy is used because the pixel address need not be aligned; the old value is read first,
    // as exclusive mode needs it.
    if (wide) std::memcpy(&value, row + px * 4, 4);
    else {
      uint16_t v16;
      std::memcpy(&v16, row + px * 2, 2);
      value = v16;
    }
    if (set) value = (chosen || inverse) ? colour : exclusive ? value ^ allBits : allBits;
    else if (opaque || inverse) value = 0;
    else return;
    if (wide) std::memcpy(row + px * 4, &value, 4);
    else {
      const uint16_t v16 = static_cast<uint16_t>(value);
      std::memcpy(row + px * 2, &v16, 2);
    }
  };

  for (const char* p = text; *p && y < height - 7 * scale; ++p) {
    char c = *p;
    if (c == '\t') {
      // Tab stops count from the left edge of the surface, not from startX. At scale 1 they are 32
      // pixels apart: x = 40 moves to 64, and so does x = 32.
      x = (x / (32 * scale) + 1) * (32 * scale);
      continue;
    }
    if (c == '\n') {
      x = startX;
      y += lineHeight;
      continue;
    }
    if (c == '\r') continue;
    // The test of p[1] matters because strchr also finds the terminator, and a backquote at the
    // end would otherwise step past the text. A backquote before any other letter is printed as it
    // is.
    if (c == '`' && p[1] && std::strchr("1aisx", p[1])) {
      const char e = *++p;
      if (e == '1') {
        colour = allBits;
        chosen = true;
      } else if (e == 'a') {
        // Opaque mode keeps a colour chosen earlier and falls back to white only when there is
        // none.
        if (!chosen) colour = allBits;
        chosen = true;
        opaque = true;
      } else if (e == 'i') {
        inverse = true;
      } else if (e == 's') {
        exclusive = true;
      } else {
        uint32_t rgb = 0;
        // Takes at most six digits and looks ahead, so the first character that is no digit is
        // still printed. Short numbers are not padded: "`xff" is 0x0000FF, blue.
        for (int digits = 0; digits < 6 && hexValue(p[1]) >= 0; ++digits) rgb = rgb << 4 | static_cast<uint32_t>(hexValue(*++p));
        colour = rgbToPixel(rgb, surface.pixelType);
        chosen = true;
      }
      continue;
    }
    // Leaves a margin of 8 x scale at the right: with a width of 320 and scale 1, a character at x
    // = 307 wraps. Continued lines start 2 pixels to the right of startX.
    if (wrap && x + 6 * scale > width - 8 * scale) {
      x = startX + 2;
      y += lineHeight;
    }
    // This is what keeps plot in bounds. The height is tested again because a wrap may just have
    // moved y; up to 8 rows fit into the line height of 9, and the 6 columns into the width. A
    // character that fails is skipped, but x still moves on.
    if (y <= height - lineHeight && x >= 0 && x <= width - 6 * scale) {
      const uint8_t* glyph = debugGlyph(static_cast<unsigned char>(c));
      // The eighth row has no glyph bits; in opaque mode it clears the strip below the letter.
      const int rows = opaque ? 8 : 7;
      for (int r = 0; r < rows; ++r) {
        uint8_t bits = r < 7 ? glyph[r] : 0;
        // Swaps letter and background over all six columns, the gap included: the top row of '!'
        // turns from 0x04 into 0x3B, and the letter itself is written as 0.
        if (inverse) bits = static_cast<uint8_t>(~bits & 0x3F);
        for (int col = 0; col < 6; ++col) {
          const bool set = (bits >> col) & 1;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) plot(x + col * scale + dx, y + r * scale + dy, set);
        }
      }
    }
    x += 6 * scale;
  }
  return x;
}

int32_t zyrDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) {
  zyrSurfaceDesc surface = {};
  // Loaded once, so the null check and the call use the same provider even if another thread
  // replaces it meanwhile.
  DebugSurfaceProvider provider = g_surfaceProvider.load();
  if (!text || !provider || !provider(&surface)) return 0;
  return debugPrintOn(surface, x, y, text, wrap);
}
