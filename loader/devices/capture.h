// Capture mode: a test aid, off unless [ZYR] "CaptureMode" is set, that makes a run repeatable and
// records what it showed.
//
// - The application's clocks (zyrTimerGetMs, zyrTimerGetUST, zyrTimerGetUTC) step by
//   "CaptureStepMs" (default 33) at each frame end instead of following real time; UTC starts at
//   "CaptureUtcSeconds" (default 2026-01-01 00:00:00). Within one frame the clock stands still, so
//   a frame's work cannot depend on how fast the machine is. A frame stuck for longer than ten
//   seconds lets its clock run on from there, so that a wait with a time limit inside one frame
//   still ends.
// - The application reports each frame end through zyrDeviceSetInt(CAPTURE_FRAME_END_PROPERTY,
//   frame number).
// - The frames listed in "CaptureFrames" ("30,90,120") are read from the X server (XGetImage of the
//   main window, as a user sees it) and written as "capture_<frame>.png" (4 digits) into the data
//   folder; nothing is captured without a display.
// - After the frame "CaptureQuitFrame" the run is asked to quit, as a closed window would.
// - At the end of every frame within "CaptureHoldFrames" ("first-last") the run waits, with a
//   display only, until a test has removed the file "capture_hold_<frame>" (4 digits) that it
//   makes in the data folder; the input that the test sent meanwhile through the X server is
//   taken in before the frame goes on, so it reaches the next frame and no other.
// - Every present is timed (the time from the previous present's end to this one's start, the
//   engine's part, and the whole frame); the times are written to "capture_frames.txt" in the data
//   folder at the end of the run, one line a frame: "<frame> <frame us> <engine us>".
//
// Settings read: [ZYR] CaptureMode, CaptureStepMs, CaptureUtcSeconds, CaptureFrames,
// CaptureQuitFrame, CaptureHoldFrames.
#pragma once
#include <cstdint>

// The device property through which the application reports the end of a frame.
constexpr int32_t CAPTURE_FRAME_END_PROPERTY = 40;

// Read as an application starts and dropped as it ends (writes the frame times).
void captureRunStart();
void captureRunEnd();
bool captureActive();

// The application's clock in capture mode, in milliseconds, and its UTC form.
int64_t captureClockMs();
int64_t captureUtcMs();

// The application's frame end: steps the clock, captures, holds and quits as configured.
void captureFrameEnd(int32_t frame);

// Around the library's swap: the times of the present.
void captureSwapBegin();
void captureSwapEnd();

// Reads the main window from the X server and writes it as PNG; false without a display or when
// the file cannot be written. For the loader's own tests as well.
bool captureWindowToPng(const char* path);
