// Splash screens: see splash.h.
#include "splash.h"

#include <strings.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "report.h"
#include "surface.h"
#include "timers.h"
#include "video.h"

namespace {

// ---- the devices -----------------------------------------------------------------------------------

bool realSurface(zyrSurfaceDesc* out) {
  if (!surfaceDeviceRunning()) return false;
  surfaceDescCopy(out);
  return out->pixels && out->width > 0 && out->height > 0;
}
void realPresent() { zyrSurfaceShow(); }
bool realVideoShowsJpeg() { return zyrVideoIsCodecSupported(3); }
void realKeyboardUpdate() { zyrKeyboardUpdate(); }

// The initialisers are positional: their order must follow the fields of SplashDevices.
const SplashDevices kRealDevices = {realSurface,         zyrSurfaceConvertRGB,      realPresent,
                                    surfaceWindowUpdate, realVideoShowsJpeg,        zyrVideoPlayFromBuffer,
                                    zyrDeviceYield,      zyrDeviceCheckQuitRequest, realKeyboardUpdate};
// Never null: splashSetDevices puts the real devices back when it is given null, so the calls
// through it need no check.
const SplashDevices* g_devices = &kRealDevices;

// ---- the queue -------------------------------------------------------------------------------------

std::vector<zyrISplashScreen*>& queue() {
  // Made on first use; the run loop empties it after every module load.
  static std::vector<zyrISplashScreen*>* screens = new std::vector<zyrISplashScreen*>();
  return *screens;
}

bool g_startupChanceTaken;

// ---- settings -----------------------------------------------------------------------------------

// A ";"-separated entry: the index-th, or "" when the list has fewer.
void listEntry(const char* list, int index, char* out, size_t size) {
  // Emptied first, so a list that runs out below leaves "". For "a;b;c" and index 1, p moves to
  // "b;c", the next separator gives n = 1, and "b" is copied; index 3 finds no third separator and
  // returns.
  out[0] = 0;
  const char* p = list;
  for (int i = 0; i < index; ++i) {
    p = std::strchr(p, ';');
    if (!p) return;
    ++p;
  }
  const char* end = std::strchr(p, ';');
  const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
  std::snprintf(out, size, "%.*s", static_cast<int>(n), p);
}

// Separators plus one: "a;b" has two entries, "a;" also has two with the second empty, and an
// empty list counts as one empty entry.
int listCount(const char* list) {
  int n = 1;
  for (const char* p = list; *p; ++p)
    if (*p == ';') ++n;
  return n;
}

// The whole file through the file device; empty when it cannot be read whole.
std::vector<unsigned char> readWhole(const char* path) {
  std::vector<unsigned char> data;
  if (!*path) return data;
  // From here on there is no early return, so the leave is always matched by the return below.
  loaderCallLeave();
  if (zyrFile file = zyrFileOpen(path, "rb")) {
    const int32_t size = zyrFileGetSize(file);
    if (size > 0) {
      data.resize(static_cast<size_t>(size));
      // A short read empties the data, so callers see a file that failed partway just like an
      // unreadable one and never get half an image.
      if (zyrFileRead(data.data(), 1, static_cast<uint32_t>(size), file) != static_cast<uint32_t>(size))
        data.clear();
    }
    zyrFileClose(file);
  }
  loaderCallReturn();
  return data;
}

bool fileExists(const char* path) {
  if (!*path) return false;
  loaderCallLeave();
  const bool exists = zyrFileCheckExists(path);
  loaderCallReturn();
  return exists;
}

// ---- JPEG through libjpeg, whose errors return here instead of ending the process ----------------

struct JpegError {
  // Must stay the first member: jpegFail gets a pointer to the manager and casts it to the whole
  // JpegError to reach the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

// libjpeg requires that error_exit does not return to it, so this jumps back to the setjmp in
// splashJpegSize.
void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1); }
void jpegQuiet(j_common_ptr, int) {}

}  // namespace

// ---- the splash-screen interface ------------------------------------------------------------------

bool zyrISplashScreen::isFinished() const {
  // A screen that was never started is not finished. Started at 1000 with a minimum of 2000, it is
  // finished from 3000 on; with a minimum of 0, as soon as show has returned.
  return timer.started && timerNowMs() - timer.startMs >= timer.minimumMs && !showing;
}

void zyrISplashScreen::start() {
  // A second start shows the screen again but keeps the first start time, so the minimum time is
  // not extended.
  if (!timer.started) {
    timer.started = true;
    timer.startMs = timerNowMs();
  }
  // While show runs, the flag keeps isFinished false and stops the queue functions from starting
  // the same screen again, should they be entered meanwhile.
  showing = true;
  show();
  showing = false;
}

// Fills the background, then chooses, reads and places the image over it. The drawn flag carries
// the pending present through the branches. Without a surface nothing is drawn, but the file is
// still chosen and looked for, so a missing one is reported.
void zyrSplashScreenApp::show() {
  zyrSurfaceDesc surface{};
  const bool haveSurface = g_devices->surface(&surface);
  bool drawn = false;  // pixels of the surface changed and are not presented yet
  if (background && haveSurface) {
    drawn = true;
    const uint32_t colour = g_devices->convertRGB(red, green, blue);
    auto* row = static_cast<unsigned char*>(surface.pixels);
    // Pixel type 0x422 has this bit and is written as 16-bit pixels; 0x445 lacks it and is written
    // as 32-bit pixels.
    const bool twoBytes = (surface.pixelType & 0x20) != 0;
    // Rows advance by the pitch in bytes, which may be more than the visible width takes.
    for (int32_t y = 0; y < surface.height; ++y, row += surface.pitch) {
      if (twoBytes) {
        auto* p = reinterpret_cast<uint16_t*>(row);
        for (int32_t x = 0; x < surface.width; ++x) p[x] = static_cast<uint16_t>(colour);
      } else {
        auto* p = reinterpret_cast<uint32_t*>(row);
        for (int32_t x = 0; x < surface.width; ++x) p[x] = colour;
      }
    }
  }
  if (files[0]) {
    char widths[CONFIG_VALUE_MAX] = "";
    char heights[CONFIG_VALUE_MAX] = "";
    configGetStringDefault("SplashScreenWidth", widths);
    configGetStringDefault("SplashScreenHeight", heights);
    char file[CONFIG_VALUE_MAX] = "";
    int32_t width = 0, height = 0;
    // Without a surface the target is 0 x 0, so the entry with the smallest width plus height is
    // chosen.
    splashChooseFile(files, widths, heights, haveSurface ? surface.width : 0,
                     haveSurface ? surface.height : 0, file, sizeof file, &width, &height);
    std::vector<unsigned char> data = readWhole(file);
    if ((width == 0) != (height == 0))
      loaderError("SplashScreenWidth should co-exist with SplashScreenHeight.");
    // A size given as 0 means that the image's own size is used, read from its header. If the file
    // could not be read, data is empty, splashJpegSize fails and both stay 0.
    if (width == 0 || height == 0) {
      width = height = 0;
      splashJpegSize(data.data(), data.size(), &width, &height);
    }
    // Asked apart from the reading, so that a missing file gets its own message. The background
    // already drawn is still presented before returning.
    if (!fileExists(file)) {
      loaderError("Splashscreen not found: %s.  Is this file included in your assets?", file);
      if (drawn) g_devices->present();
      return;
    }
    if (haveSurface && !data.empty() && width > 0 && height > 0) {
      const SplashScale scale = splashScaleSetting();
      const SplashAlign hor = splashAlignSetting(true);
      const SplashAlign ver = splashAlignSetting(false);
      const SplashPlacement at = splashPlace(surface.width, surface.height, width, height, scale, hor, ver);
      if (g_devices->videoShowsJpeg()) {
        // The background first: the image is shown over it.
        if (drawn) g_devices->present();
        // Keeps the present at the end from showing the surface once more after the image has gone
        // to the video device.
        drawn = false;
        g_devices->videoPlay(data.data(), static_cast<uint32_t>(data.size()), 0, at.x, at.y, at.width,
                             at.height);
      } else if (splashJpegDraw(surface, g_devices->convertRGB, data.data(), data.size(), at)) {
        drawn = true;
      } else {
        loaderError("Splashscreen is not a JPEG image that can be shown: %s", file);
      }
    } else if (haveSurface && (data.empty() || width <= 0 || height <= 0)) {
      // The file exists here, but it could not be read whole or gave no usable size.
      loaderError("Splashscreen is not a JPEG image that can be shown: %s", file);
    }
  }
  if (drawn) g_devices->present();
}

// ---- the queue -------------------------------------------------------------------------------------

size_t splashQueueSize() { return queue().size(); }

void splashQueuePush(zyrISplashScreen* screen) {
  if (!screen) return;
  auto& q = queue();
  q.push_back(screen);
  // start calls show directly, so pushing the first screen returns after it has been drawn.
  if (q.size() == 1 && !screen->showing) screen->start();
}

void splashQueueDrop(zyrISplashScreen* screen) {
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (*it != screen) continue;
    // Noted before the erase, which invalidates the iterator; for the same reason the loop is left
    // right after it.
    const bool first = it == q.begin();
    delete screen;
    q.erase(it);
    if (first && !q.empty() && !q.front()->showing) q.front()->start();
    return;
  }
}

void splashQueueAdvance() {
  auto& q = queue();
  // A lone screen stays, even when finished, because there is nothing to replace it.
  if (q.size() < 2) return;
  delete q.front();
  q.erase(q.begin());
  if (!q.front()->showing) q.front()->start();
}

void splashQueueCheck() {
  auto& q = queue();
  if (!q.empty() && q.front()->isFinished()) splashQueueAdvance();
}

void splashShowLoop() {
  auto& q = queue();
  // With two screens, the first is replaced once its minimum time has passed, and the loop ends
  // when the second is finished too. A quit request ends it without waiting for the remaining
  // time.
  while (!q.empty() && !(q.size() == 1 && q.front()->isFinished()) && !g_devices->quitRequested()) {
    if (q.front()->isFinished()) splashQueueAdvance();
    g_devices->yield(10);
    g_devices->keyboardUpdate();
  }
  for (zyrISplashScreen* screen : q) delete screen;
  q.clear();
}

zyrISplashScreen* splashAppCreate() {
  int32_t colour[3] = {0, 0, 0};
  bool anyColour = false;
  const char* const keys[3] = {"SplashScreenBkR", "SplashScreenBkG", "SplashScreenBkB"};
  // One colour key is enough to turn the background on; the parts that are not set stay 0. With
  // just SplashScreenBkR at 255 the background is pure red.
  for (int i = 0; i < 3; ++i)
    if (configGetIntOut(keys[i], &colour[i]) == 0) anyColour = true;
  char files[CONFIG_VALUE_MAX] = "";
  configGetStringDefault("SplashScreenFile", files);
  if (!files[0] && !anyColour) return nullptr;
  auto* screen = new zyrSplashScreenApp();
  // A longer list is cut to the 255 characters that fit before the terminator.
  std::snprintf(screen->files, sizeof screen->files, "%s", files);
  screen->background = anyColour;
  // The cast keeps the low eight bits, so a setting of 256 becomes 0, not 255.
  screen->red = static_cast<uint8_t>(colour[0]);
  screen->green = static_cast<uint8_t>(colour[1]);
  screen->blue = static_cast<uint8_t>(colour[2]);
  screen->timer.minimumMs = configGetIntDefault("SplashScreenMinTime", 0);
  return screen;
}

void splashStartupChance() {
  if (g_startupChanceTaken || g_devices->quitRequested()) return;
  zyrSurfaceDesc surface{};
  if (!g_devices->surface(&surface)) return;
  // Set only once a surface is there, so earlier calls without one do not use up the chance, and
  // set before the yield, so a call made during it does nothing.
  g_startupChanceTaken = true;
  g_devices->yield(1);
  g_devices->surfaceWindowUpdate();
}

// ---- choice, placement and drawing -------------------------------------------------------------

namespace {

long sizeSetting(const char* text) {
  // Text without a leading number gives 0, which the caller in show treats as no size given.
  const long value = std::strtol(text, nullptr, 10);
  return std::clamp<long>(value, INT32_MIN, INT32_MAX);
}

}  // namespace

// Measures each complete entry against the target. With widths "320;640", heights "480;960" and a
// target of 640 x 1136, the distances are 320 + 656 = 976 and 0 + 176 = 176, so the second file is
// taken.
bool splashChooseFile(const char* files, const char* widths, const char* heights, int32_t targetWidth,
                      int32_t targetHeight, char* file, size_t fileSize, int32_t* width, int32_t* height) {
  if (fileSize) file[0] = 0;
  *width = *height = 0;
  if (!files || !*files) return false;
  if (!widths) widths = "";
  if (!heights) heights = "";
  bool taken = false;
  long best = 0;
  const int count = listCount(files);
  for (int i = 0; i < count; ++i) {
    char f[CONFIG_VALUE_MAX], w[CONFIG_VALUE_MAX], h[CONFIG_VALUE_MAX];
    listEntry(files, i, f, sizeof f);
    listEntry(widths, i, w, sizeof w);
    listEntry(heights, i, h, sizeof h);
    // Lists of different lengths end up here: files "a.jpg;b.jpg" with widths "320" leave w empty
    // for b.jpg, which is skipped while the others still compete.
    if (!f[0] || !w[0] || !h[0]) {
      loaderError(
          "Mismatch in specified splash screen triple (file, width, height) = (%s, %s, %s).  "
          "Check your qcf settings.",
          f, w, h);
      continue;
    }
    // Sizes are brought into the int range they are handed out in, so that a size of many digits
    // in the settings cannot wrap the distance and win over the entry that fits.
    const long ew = sizeSetting(w), eh = sizeSetting(h);
    const long distance = std::labs(targetWidth - ew) + std::labs(targetHeight - eh);
    // best starts at 0, which no distance could beat, so taken lets the first complete entry in.
    // The strict comparison keeps the earlier of two equal ones.
    if (!taken || distance < best) {
      taken = true;
      best = distance;
      std::snprintf(file, fileSize, "%s", f);
      *width = static_cast<int32_t>(ew);
      *height = static_cast<int32_t>(eh);
    }
  }
  return taken;
}

SplashScale splashScaleSetting() {
  char value[CONFIG_VALUE_MAX] = "";
  if (configFind("ZYR", "SplashScreenScale", value) != 0) return SPLASH_SCALE_NONE;
  // The index is cast to SplashScale, so the names must stay in the order of the enum.
  static const char* const kNames[] = {"none", "letterBox", "zoomEven", "zoomStretch"};
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(value, kNames[i]) == 0) return static_cast<SplashScale>(i);
  loaderError("Wrong value: SplashScreenScale=\"%s\". Defaulting to scale \"%s\"", value, "none");
  return SPLASH_SCALE_NONE;
}

SplashAlign splashAlignSetting(bool horizontal) {
  const char* key = horizontal ? "SplashScreenAlignmentHor" : "SplashScreenAlignmentVer";
  static const char* const kHor[] = {"Left", "Center", "Right"};
  static const char* const kVer[] = {"Top", "Middle", "Bottom"};
  const char* const* names = horizontal ? kHor : kVer;
  char value[CONFIG_VALUE_MAX] = "";
  if (configFind("ZYR", key, value) != 0) return SPLASH_ALIGN_CENTER;
  // As with the scale, the position in the list is the SplashAlign value: 0 start, 1 centre, 2
  // end.
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(value, names[i]) == 0) return static_cast<SplashAlign>(i);
  loaderError("Wrong value: %s=\"%s\". Defaulting to aligment \"%s\"", key, value, names[1]);
  return SPLASH_ALIGN_CENTER;
}

// For a 640 x 480 image on a 320 x 480 screen the ratios are 0.5 and 1. Letterbox takes the
// smaller and gives 320 x 240, centred at (0, 120); even zoom takes the larger and gives 640 x 480
// at (-160, 0), so the sides fall outside the screen. The result may thus have negative positions,
// which splashJpegDraw clips.
SplashPlacement splashPlace(int32_t sw, int32_t sh, int32_t w, int32_t h, SplashScale scale,
                            SplashAlign horizontal, SplashAlign vertical) {
  if (scale == SPLASH_SCALE_ZOOM_STRETCH) {
    w = sw;
    h = sh;
  } else if ((scale == SPLASH_SCALE_LETTERBOX || scale == SPLASH_SCALE_ZOOM_EVEN) && w > 0 && h > 0) {
    const float across = static_cast<float>(sw) / static_cast<float>(w);
    const float down = static_cast<float>(sh) / static_cast<float>(h);
    const float s =
        scale == SPLASH_SCALE_LETTERBOX ? (across < down ? across : down) : (across > down ? across : down);
    w = static_cast<int32_t>(static_cast<float>(w) * s);
    h = static_cast<int32_t>(static_cast<float>(h) * s);
  }
  SplashPlacement at{0, 0, w, h};
  at.x = horizontal == SPLASH_ALIGN_START ? 0 : horizontal == SPLASH_ALIGN_CENTER ? sw / 2 - w / 2 : sw - w;
  at.y = vertical == SPLASH_ALIGN_START ? 0 : vertical == SPLASH_ALIGN_CENTER ? sh / 2 - h / 2 : sh - h;
  return at;
}

bool splashJpegSize(const void* data, size_t size, int32_t* width, int32_t* height) {
  if (!data || size == 0) return false;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  error.manager.emit_message = jpegQuiet;
  jpeg_create_decompress(&info);
  // Changed between setjmp and a possible longjmp; without volatile its value after the jump would
  // be indeterminate.
  volatile bool ok = false;
  if (setjmp(error.back) == 0) {
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
      *width = static_cast<int32_t>(info.image_width);
      *height = static_cast<int32_t>(info.image_height);
      ok = true;
    }
  }
  // Reached both normally and after a jump from jpegFail, so the decompressor's memory is released
  // either way.
  jpeg_destroy_decompress(&info);
  return ok;
}

bool splashJpegDraw(const zyrSurfaceDesc& surface, uint32_t (*convert)(int32_t, int32_t, int32_t),
                    const void* data, size_t size, const SplashPlacement& at) {
  if (!data || size == 0 || !surface.pixels || at.width <= 0 || at.height <= 0) return false;
  // Decoded whole first: a broken stream draws nothing rather than half an image.
  uint8_t* decoded = nullptr;
  int32_t decodedWidth = 0;
  int32_t decodedHeight = 0;
  if (!videoDecodeJpeg(static_cast<const uint8_t*>(data), size, &decoded, &decodedWidth, &decodedHeight))
    return false;
  const uint8_t* rgb = decoded;
  const uint32_t w = static_cast<uint32_t>(decodedWidth);
  const uint32_t h = static_cast<uint32_t>(decodedHeight);
  const bool twoBytes = (surface.pixelType & 0x20) != 0;
  // Clips the placement to the surface. The far edges are summed in 64 bits so that a large
  // position plus size cannot overflow; a placement wholly outside leaves the loops with nothing
  // to do.
  const int32_t x0 = at.x < 0 ? 0 : at.x, y0 = at.y < 0 ? 0 : at.y;
  const int64_t right = static_cast<int64_t>(at.x) + at.width,
                bottom = static_cast<int64_t>(at.y) + at.height;
  const int32_t x1 = right > surface.width ? surface.width : static_cast<int32_t>(right);
  const int32_t y1 = bottom > surface.height ? surface.height : static_cast<int32_t>(bottom);
  for (int32_t y = y0; y < y1; ++y) {
    // Nearest source row, measured from the unclipped placement so that clipping does not shift
    // the image. A 480-row image placed 240 high takes source row 20 for the tenth row below its
    // top. As y - at.y stays below at.height, sy stays below h.
    const uint32_t sy = static_cast<uint32_t>((static_cast<int64_t>(y - at.y) * h) / at.height);
    unsigned char* line =
        static_cast<unsigned char*>(surface.pixels) + static_cast<size_t>(y) * surface.pitch;
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t sx = static_cast<uint32_t>((static_cast<int64_t>(x - at.x) * w) / at.width);
      const unsigned char* p = &rgb[(static_cast<size_t>(sy) * w + sx) * 3];
      const uint32_t colour = convert(p[0], p[1], p[2]);
      if (twoBytes)
        reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(colour);
      else
        reinterpret_cast<uint32_t*>(line)[x] = colour;
    }
  }
  videoFreeJpeg(decoded);
  return true;
}

// The pointer is kept, not a copy, so a replacement must live as long as it is in use.
void splashSetDevices(const SplashDevices* devices) { g_devices = devices ? devices : &kRealDevices; }
