// The game's side of the loader's capture mode, a test aid that is off unless [ZYR] "CaptureMode"
// is set: the loader steps the clocks and takes the pictures; the game seeds its random numbers
// with "CaptureSeed", holds the camera on "CaptureFocus" ("x,y" in map units, optionally ",zoom
// ratio") from the first frame on, and reports the end of each frame, so that the loader counts the
// same frames with or without a display; every 50th frame logs where the camera looks, each frame
// whose follower count changed logs the count ("followers N"), and the frame
// "CaptureReportFrame" logs the camera that drew it and where the followers, abodes, temples and
// wolves stand.
// "CaptureTimeOfDay" (seconds into the day-night cycle) holds the clock of the world's light, and
// "CaptureLandMood" (x0,y0,x1,y1,beauty,blight; up to four, separated by ';') holds rectangles of
// beautified or blighted land, so that a picture of the night or of the land's moods is the same
// on every run; "CaptureTemples" (kind,x,y[,size]; up to sixteen, separated by ';') places finished
// temples once the level has started, so that every temple's models can be pictured, and
// "CaptureAbodes" (x,y,belief; up to sixteen, separated by ';') places finished huts holding that
// belief, so that a test has an abode where it clicks. No game rule changes.
//
// Whatever the mode, the first frame that reaches a display logs the time it was presented at
// ("First frame presented at <ms> ms"), on standard output and in the game log.
// Application thread only.
#pragma once
#include <cstdint>

// Reads the settings (start-up, before the level is built).
void CaptureModeStart();
bool IsCaptureModeOn();
// Before the world input of each frame: the camera's focus and zoom, the time of day and the
// land's moods as configured.
void CaptureModeHoldCamera();
// After the present.
void CaptureModeFramePresented();
// The last step of a frame before the yield.
void CaptureModeFrameEnd(int32_t frame);
