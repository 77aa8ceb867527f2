/*
 * Reads the system timer, switches the window between windowed and fullscreen, and keeps the
 * chosen size and flag in a small settings file. The size lives in gFrame and the fullscreen flag
 * in gDisplay; the functions that change the mode update the window, then these records, then call
 * SaveVideoConfig, which writes what the records hold. LoadVideoConfig goes the other way at
 * start-up and uses the same toggle as the player to return to fullscreen.
 */
#include "frame/game_clock.h"

#include <cstdio>
#include <cstring>

#include "frame/game_log.h"
#include "frame/frame_state.h"
#include "frame/game_reset.h"
#include "qxcrt/extensions.h"
#include "qxcrt/files.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

const char* const VIDEO_CONFIG_FILE = "videoConfig.bin";
DisplayState gDisplay{};

namespace {

// The mode list is freed before the record is cleared, as the record holds the pointer to it.
// Clearing modesFetched as well makes the next entry into fullscreen ask for a new list.
void resetDisplayState() {
  qxcrt::free(gDisplay.modes);
  gDisplay = DisplayState{};
}
GAME_RESET_HOOK(DisplayState, resetDisplayState);

// The extension's list in a block of the runtime's heap; null (count 0) when it has none.
zyrWindowDisplayMode* fetchModes(int32_t* count) {
  *count = 0;
  int32_t n = 0;
  // The first call, without a buffer, asks only for the number of modes; the second fills the
  // block. The list may change between the two, so the smaller of both numbers is used and the
  // count never exceeds the block. The caller owns the block.
  if (qxcrt::zyrWindowGetDisplayModes(nullptr, &n) != 0 || n <= 0) return nullptr;
  auto* modes = static_cast<zyrWindowDisplayMode*>(qxcrt::malloc(sizeof(zyrWindowDisplayMode) * n));
  if (!modes) return nullptr;
  int32_t got = n;
  if (qxcrt::zyrWindowGetDisplayModes(modes, &got) != 0 || got <= 0) {
    qxcrt::free(modes);
    return nullptr;
  }
  *count = got < n ? got : n;
  return modes;
}

// Writes the lowest byte first whatever the machine's own byte order: 1280 (0x500) becomes 00 05
// 00 00. The shift is done on an unsigned value, so negative numbers keep their bit pattern.
void putInt32(uint8_t* out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t getInt32(const uint8_t* in) {
  uint32_t v = 0;
  // Runs from the highest byte down, undoing putInt32: each step moves the earlier bytes up by
  // eight bits and adds the next.
  for (int i = 3; i >= 0; --i) v = v << 8 | in[i];
  return static_cast<int32_t>(v);
}

}  // namespace

// The scaling from milliseconds is done in double and rounded to float once at the end; a large
// count turned into a float first would already have lost its last digits.
float GetGameTime() { return static_cast<float>(static_cast<double>(static_cast<uint64_t>(zyrTimerGetUST())) * 0.001); }
float GetFrameTime() { return gFrame.FrameTime; }
int64_t GetTimerMs() { return zyrTimerGetUST(); }
int IsFullscreen() { return gDisplay.fullscreen; }

// The pairs array must have room for twice maxPairs floats. The list is fetched and freed on each
// call, apart from the one cached in gDisplay.
int ListDisplayModes(float* pairs, int maxPairs) {
  int32_t count = 0;
  zyrWindowDisplayMode* modes = fetchModes(&count);
  int written = 0;
  // Two counters, so a mode that is too small leaves no gap: 800 x 600 followed by 1024 x 768 puts
  // 1024 and 768 into the first two places.
  for (int32_t i = 0; i < count && written < maxPairs; ++i) {
    if (modes[i].width < DISPLAY_MIN_WIDTH || modes[i].height < DISPLAY_MIN_HEIGHT) continue;
    pairs[written * 2] = static_cast<float>(modes[i].width);
    pairs[written * 2 + 1] = static_cast<float>(modes[i].height);
    ++written;
  }
  qxcrt::free(modes);
  return written;
}

void EnterFullscreen(int width, int height) {
  // The flag, not the pointer, records that the list was asked for, so an empty answer is
  // remembered as well and not asked for again.
  if (!gDisplay.modesFetched) {
    gDisplay.modes = fetchModes(&gDisplay.modeCount);
    gDisplay.modesFetched = true;
  }
  if (width == -1) {
    width = DEFAULT_FULLSCREEN_WIDTH;
    height = DEFAULT_FULLSCREEN_HEIGHT;
  }
  if (gDisplay.modeCount <= 0) {
    LogPrint(LOG_FRAMEWORK, "No FS modes found");
    return;
  }
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < gDisplay.modeCount; ++i) {
    // Widened to 64 bits, since the square of a large difference would overflow an int. For a
    // request of 1280 x 720, 1366 x 768 scores 86² + 48² = 9,700 and 1280 x 800 scores 80² =
    // 6,400, so the latter wins.
    const int64_t dx = static_cast<int64_t>(gDisplay.modes[i].width) - width;
    const int64_t dy = static_cast<int64_t>(gDisplay.modes[i].height) - height;
    const int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    if (distance == 0) break;
  }
  const zyrWindowDisplayMode& mode = gDisplay.modes[best];
  LogPrint(LOG_FRAMEWORK, "Found FS res %dx%d (requested %dx%d)", mode.width, mode.height, width, height);
  qxcrt::zyrWindowSetSize(mode.width, mode.height);
  qxcrt::zyrWindowSetFullscreen(&mode);
  gDisplay.fullscreen = 1;
  // The size of the mode found is recorded, not the size requested, so the settings file and a
  // later ExitFullscreen use what is really on screen.
  gFrame.ScreenWidth = static_cast<float>(mode.width);
  gFrame.ScreenHeight = static_cast<float>(mode.height);
  SaveVideoConfig();
}

void ExitFullscreen() {
  const int width = static_cast<int>(gFrame.ScreenWidth);
  const int height = static_cast<int>(gFrame.ScreenHeight);
  LogPrint(LOG_FRAMEWORK, "Exit FS res %dx%d", width, height);
  qxcrt::zyrWindowSetSize(width, height);
  gDisplay.fullscreen = 0;
  SaveVideoConfig();
}

void ApplyDisplayMode() {
  if (gDisplay.fullscreen)
    ExitFullscreen();
  else
    EnterFullscreen(static_cast<int>(gFrame.ScreenWidth), static_cast<int>(gFrame.ScreenHeight));
}

void FrameworkSetRes(int width, int height) {
  LogPrint(LOG_FRAMEWORK, "FrameworkSetRes %d %d %d", width, height, gDisplay.fullscreen);
  // In fullscreen the request is only a wish: EnterFullscreen picks the nearest mode, records its
  // size and saves. In a window the size is taken as given.
  if (gDisplay.fullscreen) {
    qxcrt::zyrWindowSetSize(static_cast<int32_t>(gFrame.ScreenWidth), static_cast<int32_t>(gFrame.ScreenHeight));
    EnterFullscreen(width, height);
    return;
  }
  gFrame.ScreenWidth = static_cast<float>(width);
  gFrame.ScreenHeight = static_cast<float>(height);
  qxcrt::zyrWindowSetSize(width, height);
  SaveVideoConfig();
}

void SaveVideoConfig() {
  uint8_t bytes[VIDEO_CONFIG_BYTES];
  putInt32(bytes, static_cast<int32_t>(gFrame.ScreenWidth));
  putInt32(bytes + 4, static_cast<int32_t>(gFrame.ScreenHeight));
  putInt32(bytes + 8, gDisplay.fullscreen);
  qxcrt::FILE* file = qxcrt::fopen(VIDEO_CONFIG_FILE, "wb");
  if (!file) return;
  const size_t written = qxcrt::fwrite(bytes, 1, sizeof bytes, file);
  // The close stands first in the condition so that it runs whatever the write returned; buffered
  // bytes may fail only at that point.
  if (qxcrt::fclose(file) != 0 || written != sizeof bytes)
    LogPrint(LOG_FRAMEWORK, "%s could not be written", VIDEO_CONFIG_FILE);
}

void LoadVideoConfig() {
  qxcrt::FILE* file = qxcrt::fopen(VIDEO_CONFIG_FILE, "rb");
  if (!file) return;
  uint8_t bytes[VIDEO_CONFIG_BYTES];
  const size_t got = qxcrt::fread(bytes, 1, sizeof bytes, file);
  qxcrt::fclose(file);
  if (got != sizeof bytes) {
    LogPrint(LOG_FRAMEWORK, "%s is too short (%zu bytes); ignored", VIDEO_CONFIG_FILE, got);
    return;
  }
  const int32_t width = getInt32(bytes);
  const int32_t height = getInt32(bytes + 4);
  const int32_t fullscreen = getInt32(bytes + 8);
  // Both sides are checked before the window or gFrame is touched, so a damaged file leaves the
  // current size as it was.
  if (width < 1 || width > VIDEO_CONFIG_MAX_SIDE || height < 1 || height > VIDEO_CONFIG_MAX_SIDE) {
    LogPrint(LOG_FRAMEWORK, "%s holds no usable size (%d x %d); ignored", VIDEO_CONFIG_FILE, width, height);
    return;
  }
  qxcrt::zyrWindowSetSize(width, height);
  gFrame.ScreenWidth = static_cast<float>(width);
  gFrame.ScreenHeight = static_cast<float>(height);
  // ApplyDisplayMode toggles, so this enters fullscreen only while the flag in gDisplay is still
  // 0, as it is at start-up. The size must be in gFrame by then, because the toggle reads it from
  // there.
  if (fullscreen != 0) ApplyDisplayMode();
}

void UpdateWindowTitle() {
  std::snprintf(gDisplay.caption, sizeof gDisplay.caption, "%d x %d - fs:%d", static_cast<int>(gFrame.ScreenWidth),
                static_cast<int>(gFrame.ScreenHeight), gDisplay.fullscreen);
  qxcrt::zyrWindowSetTitle(gDisplay.caption);
}

int IsParticleLoadingDisabled() { return 0; }
int IsSavingEnabled() { return 1; }
