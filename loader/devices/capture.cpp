// Capture mode: see capture.h.
#include "capture.h"

#include <fcntl.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "drives.h"
#include "entries.h"
#include "paths.h"
#include "thread_core.h"
#include "timers.h"
#include "ui_thread.h"
#include "window.h"

namespace {

constexpr int64_t kDefaultStepMs = 33;
constexpr int64_t kDefaultUtcSeconds = 1767225600;  // 2026-01-01 00:00:00 UTC
// A frame that takes longer than this lets the clock run on, so that no wait inside it hangs.
// ("CaptureStuckMs" sets it: a run whose pictures must match, on a slow sanitized build, gives its
// loading frames longer, as a clock that ran on leaves every later frame at another time.)
constexpr int64_t kStuckFrameMs = 10000;
// How long a held frame waits for its test before going on by itself.
constexpr int64_t kHoldLimitMs = 120000;

struct FrameTime {
  int32_t frame;
  int64_t frameUs;
  int64_t engineUs;
};

struct CaptureState {
  std::atomic<bool> active{false};
  int64_t stepMs = kDefaultStepMs;
  int64_t stuckMs = kStuckFrameMs;
  int64_t utcBaseMs = 0;
  std::atomic<bool> stuckSaid{false};  // this frame's run-on has been reported
  // The application's clock: base + frames x step, plus the run-on of stuck frames.
  std::atomic<int64_t> clockMs{0};
  std::atomic<int64_t> frameStartRealMs{0};
  std::vector<int32_t> frames;  // captured
  int32_t quitFrame = -1;
  int32_t holdFirst = -1;
  int32_t holdLast = -2;
  int32_t lastFrame = 0;
  // Presents.
  int64_t lastPresentEndNs = -1;
  int64_t presentBeginNs = -1;
  std::vector<FrameTime> presents;
};
CaptureState g_capture;

int64_t realMs() { return timerNowMs(); }
int64_t realNs() { return timerNowNs(); }

// "30,90, 120" or "160-173": the whole numbers of a list, whatever separates them.
std::vector<int32_t> parseList(const char* text) {
  std::vector<int32_t> out;
  const char* p = text;
  while (*p) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 10);
    if (value < 0x7FFFFFFF) out.push_back(static_cast<int32_t>(value));
    p = end;
  }
  return out;
}

// A file of the capture's own in the data folder, made as the file device makes one.
FILE* createInDataFolder(const char* path) {
  const int fd = fileNativeCreate(path, O_WRONLY, 0666);
  FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (fd >= 0 && !file) ::close(fd);
  return file;
}

std::string dataPath(const char* name) {
  std::string path = dataFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

void writeFrameTimes() {
  if (g_capture.presents.empty()) return;
  const std::string path = dataPath("capture_frames.txt");
  FILE* out = createInDataFolder(path.c_str());
  if (!out) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  for (const FrameTime& t : g_capture.presents)
    std::fprintf(out, "%d %lld %lld\n", t.frame, static_cast<long long>(t.frameUs), static_cast<long long>(t.engineUs));
  std::fclose(out);
}

// ---- reading the window ------------------------------------------------------------------------------

struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int bitsOf(unsigned long mask) {
  int bits = 0;
  for (mask >>= shiftOf(mask); mask & 1; mask >>= 1) ++bits;
  return bits;
}

uint8_t channel(unsigned long pixel, unsigned long mask) {
  const int bits = bitsOf(mask);
  if (bits == 0) return 0;
  const unsigned long value = (pixel & mask) >> shiftOf(mask);
  return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

// On the UI thread, which owns the connection.
void* readWindowOnUi(intptr_t shotWord, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, intptr_t) {
  auto* shot = reinterpret_cast<Shot*>(shotWord);
  Display* display = static_cast<Display*>(uiThreadDisplay());
  const XWindowId window = windowMainId();
  if (!display || !window) return nullptr;
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return nullptr;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  shot->width = image->width;
  shot->height = image->height;
  shot->rgb.resize(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 3);
  uint8_t* out = shot->rgb.data();
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      *out++ = channel(pixel, image->red_mask);
      *out++ = channel(pixel, image->green_mask);
      *out++ = channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return shot;
}

// libpng leaves through longjmp on an error: nothing here lives across it.
bool encodePng(png_structp png, png_infop info, FILE* out, const Shot& shot) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(shot.width), static_cast<png_uint_32>(shot.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < shot.height; ++y)
    png_write_row(png, shot.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(shot.width) * 3);
  png_write_end(png, info);
  return true;
}

bool writePng(const char* path, const Shot& shot) {
  // Written aside and renamed, so that a reader never sees half a picture.
  const std::string temporary = std::string(path) + ".part";
  FILE* out = createInDataFolder(temporary.c_str());
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = png && info && encodePng(png, info, out, shot);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(out) != 0) written = false;
  if (written && std::rename(temporary.c_str(), path) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

// ---- holding a frame for a test --------------------------------------------------------------------

// On the UI thread: whatever the X server holds for the loader's connection is taken in, so input a
// test sent before it removed the hold file is queued to the application now.
void* takeInputOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                    intptr_t, intptr_t, intptr_t) {
  Display* display = static_cast<Display*>(uiThreadDisplay());
  if (!display) return nullptr;
  XSync(display, False);
  uiThreadDispatchPending();
  return nullptr;
}

void holdFrame(int32_t frame) {
  char name[64];
  std::snprintf(name, sizeof name, "capture_hold_%04d", frame);
  const std::string path = dataPath(name);
  FILE* marker = createInDataFolder(path.c_str());
  if (!marker) {
    std::fprintf(stderr, "capture: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  std::fclose(marker);
  const int64_t start = realMs();
  while (::access(path.c_str(), F_OK) == 0) {
    if (realMs() - start > kHoldLimitMs) {
      std::fprintf(stderr, "capture: frame %d held for %lld ms; going on\n", frame,
                   static_cast<long long>(kHoldLimitMs));
      std::remove(path.c_str());
      break;
    }
    ::usleep(1000);
  }
  runOnOsThread(&takeInputOnUi, 0);
}

}  // namespace

void captureRunStart() {
  g_capture.active.store(false);
  g_capture.frames.clear();
  g_capture.presents.clear();
  g_capture.quitFrame = -1;
  g_capture.holdFirst = -1;
  g_capture.holdLast = -2;
  g_capture.lastFrame = 0;
  g_capture.lastPresentEndNs = -1;
  g_capture.presentBeginNs = -1;
  if (configGetIntDefault("CaptureMode", 0) == 0) return;
  const int step = configGetIntDefault("CaptureStepMs", static_cast<int>(kDefaultStepMs));
  g_capture.stepMs = step > 0 ? step : kDefaultStepMs;
  const int stuck = configGetIntDefault("CaptureStuckMs", static_cast<int>(kStuckFrameMs));
  g_capture.stuckMs = stuck > 0 ? stuck : kStuckFrameMs;
  g_capture.stuckSaid.store(false);
  int utcSeconds = 0;
  g_capture.utcBaseMs =
      (configGetIntOut("CaptureUtcSeconds", &utcSeconds) == 0 ? utcSeconds : kDefaultUtcSeconds) * int64_t{1000};
  char text[CONFIG_VALUE_MAX] = {};
  configGetStringDefault("CaptureFrames", text);
  g_capture.frames = parseList(text);
  g_capture.quitFrame = configGetIntDefault("CaptureQuitFrame", -1);
  text[0] = 0;
  configGetStringDefault("CaptureHoldFrames", text);
  const std::vector<int32_t> hold = parseList(text);
  if (!hold.empty()) {
    g_capture.holdFirst = hold[0];
    g_capture.holdLast = hold.size() > 1 ? hold[1] : hold[0];
  }
  // The clock starts where a run's clock would, a little after zero.
  g_capture.clockMs.store(g_capture.stepMs);
  g_capture.frameStartRealMs.store(realMs());
  g_capture.active.store(true);
}

void captureRunEnd() {
  if (!g_capture.active.load()) return;
  std::fprintf(stderr, "capture: the run ended after frame %d\n", g_capture.lastFrame);
  writeFrameTimes();
  g_capture.active.store(false);
}

bool captureActive() { return g_capture.active.load(std::memory_order_relaxed); }

int64_t captureClockMs() {
  const int64_t clock = g_capture.clockMs.load(std::memory_order_acquire);
  const int64_t stuck = realMs() - g_capture.frameStartRealMs.load(std::memory_order_acquire) - g_capture.stuckMs;
  if (stuck <= 0) return clock;
  // Said once a frame: a picture that differs from its reference after this line has its reason.
  if (!g_capture.stuckSaid.exchange(true))
    std::fprintf(stderr, "capture: frame %d ran past %lld ms; its clock runs on\n", g_capture.lastFrame + 1,
                 static_cast<long long>(g_capture.stuckMs));
  return clock + stuck;
}

int64_t captureUtcMs() { return g_capture.utcBaseMs + captureClockMs(); }

void captureFrameEnd(int32_t frame) {
  if (!captureActive()) return;
  g_capture.lastFrame = frame;
  for (int32_t wanted : g_capture.frames) {
    if (wanted != frame) continue;
    char name[64];
    std::snprintf(name, sizeof name, "capture_%04d.png", frame);
    const std::string path = dataPath(name);
    if (captureWindowToPng(path.c_str())) std::fprintf(stderr, "capture: frame %d written to %s\n", frame, path.c_str());
    else if (uiThreadDisplay()) std::fprintf(stderr, "capture: frame %d could not be captured\n", frame);
  }
  // The clock moves by one step; what a stuck frame ran on is kept, so it never goes back. A held
  // frame's wait for its test is not the game's time: the clock is read before it.
  g_capture.clockMs.store(captureClockMs() + g_capture.stepMs, std::memory_order_release);
  if (frame >= g_capture.holdFirst && frame <= g_capture.holdLast && uiThreadDisplay()) holdFrame(frame);
  g_capture.frameStartRealMs.store(realMs(), std::memory_order_release);
  g_capture.stuckSaid.store(false);
  if (g_capture.quitFrame >= 0 && frame >= g_capture.quitFrame) zyrDeviceRequestQuit();
}

void captureSwapBegin() {
  if (captureActive()) g_capture.presentBeginNs = realNs();
}

void captureSwapEnd() {
  if (!captureActive() || g_capture.presentBeginNs < 0) return;
  const int64_t end = realNs();
  if (g_capture.lastPresentEndNs >= 0)
    g_capture.presents.push_back(FrameTime{g_capture.lastFrame + 1, (end - g_capture.lastPresentEndNs) / 1000,
                                           (g_capture.presentBeginNs - g_capture.lastPresentEndNs) / 1000});
  g_capture.lastPresentEndNs = end;
  g_capture.presentBeginNs = -1;
}

bool captureWindowToPng(const char* path) {
  if (!path || !uiThreadDisplay()) return false;
  Shot shot;
  if (!runOnOsThread(&readWindowOnUi, 1, reinterpret_cast<intptr_t>(&shot))) return false;
  return writePng(path, shot);
}
