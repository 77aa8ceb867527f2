// The Debug device: the loader's one way of telling the person at the machine about a serious
// problem (the error report and its dialog), the debugger output, the debugger test, text drawn
// onto the surface with a built-in 6 x 7 font, and the device's integer properties.
// Settings read: [ZYR] SysErrorDontStop, SysQuitAfterTime, AutoStop (by debugReadSettings), and
// SysDialogsHeadless (each time a dialog is shown: true forces the headless form).
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

// Reads the error-display and quit-after-time settings; the start-up calls it after the
// configuration files have been read, and again at its end.
void debugReadSettings();

// 0 normal, 1 continue after every report, 2 end the process at the first report.
int debugErrorStopMode();
// The automatic stop time in milliseconds, or -1 for none.
int32_t debugAutoStopMs();

// Breaks into an attached debugger; nothing when none is attached.
void debugBreakIfAttached();

// The buttons of the error dialog and what they return.
enum DebugDialogResult : int32_t { DIALOG_CONTINUE = 0, DIALOG_BREAK = 1, DIALOG_IGNORE_ALL = 2 };

// What zyrDebugPrint draws on: the surface's current frame buffer. Until the surface exists (and
// in tests) a provider hands the buffer over; false when there is none.
using DebugSurfaceProvider = bool (*)(zyrSurfaceDesc* out);
void debugSetSurfaceProvider(DebugSurfaceProvider provider);

// Draws text onto the given surface as zyrDebugPrint does and returns the x after the last
// character.
int32_t debugPrintOn(const zyrSurfaceDesc& surface, int32_t x, int32_t y, const char* text,
                     int32_t wrap);

// The built-in font: 7 rows of 6 pixels per character code 0 to 127, bit 0 leftmost.
const uint8_t* debugGlyph(int code);

// The Debug device's callbacks (zyrDebugRegister): 2 ids, id 1 receives every error report first.
constexpr int DEBUG_CALLBACK_IDS = 2;
constexpr int DEBUG_CALLBACK_ERROR = 1;
