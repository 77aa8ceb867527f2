// The game's clock, the window's size and fullscreen mode, the window caption and the player's
// video settings file "videoConfig.bin" (three little-endian int32: width, height, fullscreen
// flag), read once at start-up and written after every change.
//
// The clock is the system layer's UST, which counts milliseconds from process start, so a float
// of seconds keeps millisecond steps for hours of play whatever the machine's uptime.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

constexpr int DISPLAY_MIN_WIDTH = 1024;  // smaller modes are not offered to the player
constexpr int DISPLAY_MIN_HEIGHT = 768;
constexpr int DEFAULT_FULLSCREEN_WIDTH = 1280;  // what a width of -1 asks for
constexpr int DEFAULT_FULLSCREEN_HEIGHT = 720;
constexpr int VIDEO_CONFIG_BYTES = 12;
constexpr int VIDEO_CONFIG_MAX_SIDE = 16384;  // a stored size beyond this is damage, not a display
constexpr int WINDOW_CAPTION_MAX = 64;
extern const char* const VIDEO_CONFIG_FILE;  // "videoConfig.bin"

// One record for the whole run; a reset frees the cached mode list and forgets everything.
struct DisplayState {
  int32_t fullscreen;
  zyrWindowDisplayMode* modes;  // fetched on the first entry into fullscreen, kept for the run
  int32_t modeCount;
  bool modesFetched;
  char caption[WINDOW_CAPTION_MAX];
};
extern DisplayState gDisplay;

// Seconds since process start.
float GetGameTime();
// The clamped duration of the current frame in seconds.
float GetFrameTime();
int64_t GetTimerMs();

int IsFullscreen();
// Asks the window extension for its modes afresh and writes (width, height) float pairs of those
// at least 1,024 x 768 into pairs, in the extension's order, at most maxPairs of them; how many.
int ListDisplayModes(float* pairs, int maxPairs);
// The mode nearest (squared distance) to the size, or 1,280 x 720 for a width of -1; an exact
// match ends the search, the first of equal distances wins. "No FS modes found" when there is none.
void EnterFullscreen(int width, int height);
void ExitFullscreen();
// Toggles between windowed and fullscreen at the current size.
void ApplyDisplayMode();
void FrameworkSetRes(int width, int height);
// Nothing when the file cannot be written.
void SaveVideoConfig();
// A missing file, one shorter than 12 bytes or one whose size is not 1 to 16,384 on each side
// changes nothing.
void LoadVideoConfig();
// "<width> x <height> - fs:<flag>" as the window caption.
void UpdateWindowTitle();

// Development switches; neither is ever set in this game.
int IsParticleLoadingDisabled();
int IsSavingEnabled();
