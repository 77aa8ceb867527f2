// The video player: entries, the movie step on the UI thread, the video window, and JPEG images
// drawn into the surface.
#include "video.h"

#include <X11/Xlib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "pixel_convert.h"
#include "subsystems.h"
#include "thread_core.h"
#include "window.h"

namespace {

// videoStart and videoStop clear the same g_video record under this id, so the two calls must
// agree on it.
constexpr int kGlobalsId = 18;
constexpr uint32_t kWrongState = ZYR_MEDIA_ERR_WRONG_STATE;
constexpr uint32_t kFileFormat = ZYR_MEDIA_ERR_FILEFORMAT;
// Counts the terminating zero: the copy in zyrVideoPlay refuses a path of 257 bytes or more, so
// 256 characters is the longest that fits.
constexpr size_t kNativeMax = 257;
// 67,108,864 pixels. At three bytes a pixel this holds a decoded image to 192 MiB.
constexpr int64_t kMaxJpegPixels = 64ll << 20;

// The player's shared state. UI-thread steps create and delete the device while holding mediaLock,
// and the entries that look at it from other threads take the same lock. The volume is kept here
// between movies, because each movie gets a new device. pausedByApp marks a pause made by
// videoOnPause, so that videoOnResume leaves a movie alone that the game paused itself.
struct VideoGlobals {
  int32_t volume;
  int32_t defaultVolume;
  int32_t scale;
  bool pausedByApp;
  zyrVideoDevice* device;  // the one-slot table
};
VideoGlobals g_video;

bool started() { return subsystemIsStarted(SUBSYS_VIDEO); }

// Lets an entry report and fail in one statement. The detail goes through a "%s" format, so a
// percent sign in it stays plain text.
int32_t fail(uint32_t code, const char* detail) {
  errorRaise(ZYR_DEV_VIDEO, code, ZYR_PRI_FAILURE, detail ? "%s" : nullptr, detail);
  return 1;
}

// Raises the video device's unavailable error; returns result, the failure value of the entry.
template <typename T>
T unavailable(T result) {
  errorRaise(ZYR_DEV_VIDEO, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return result;
}

// The entries read 1 as playing and 2 as paused. The mutex is recursive, so zyrVideoGetInt can
// call this while it already holds the lock.
int32_t status() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  return mediaPublicStatus(g_video.device);
}

// Reached from four places: a movie that ran out, a stop of a playing movie, a JPEG that was
// drawn, and a rectangle that lies off the surface.
void raiseStopped() { mediaRaise(ZYR_DEV_VIDEO, VIDEO_CALLBACK_STOPPED, nullptr, 0); }

// The UI-thread steps return a small integer cast to a pointer: null is success and the pointer
// value 1 is failure. This undoes the cast.
int32_t uiResult(void* result) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(result)); }

// A negative answer becomes 0, so callers meet sizes of 0 or more. UpdateLayout still tests for 0
// before it divides.
void surfaceSize(int32_t* width, int32_t* height) {
  *width = zyrSurfaceGetInt(0);
  *height = zyrSurfaceGetInt(1);
  if (*width < 0) *width = 0;
  if (*height < 0) *height = 0;
}

// A width or height of 0 stands for the surface's.
void defaultToSurface(int32_t* width, int32_t* height) {
  int32_t sw = 0;
  int32_t sh = 0;
  surfaceSize(&sw, &sh);
  if (*width == 0) *width = sw;
  if (*height == 0) *height = sh;
}

// The main window stretches its children over the whole client area before it calls the listeners.
// The video window must therefore be put back on its own rectangle here.
void sizeListener(int32_t, int32_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  if (g_video.device) g_video.device->UpdateLayout();
}

// ---- UI-thread steps ------------------------------------------------------------------------------------

void destroyDevice() {
  // Callers hold mediaLock. The destructor releases the back end and the window, and the cleared
  // slot keeps the entries and the size listener away from a deleted object.
  if (!g_video.device) return;
  delete g_video.device;
  g_video.device = nullptr;
}

// Replaces the current device with a new one and takes it through name, window, Init, RenderFile,
// volume and Run; the first step that fails ends the sequence with 1. The old device goes first
// because both would use the one video child window.
void* movieOnUi(intptr_t nameArg, intptr_t repeats, intptr_t x, intptr_t y, intptr_t width, intptr_t height,
                intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  destroyDevice();
  auto* d = new (std::nothrow) zyrVideoDevice();
  if (!d) return reinterpret_cast<void*>(1);
  // The device enters the slot before the steps that can fail. A failed one stays there, released
  // and marked MEDIA_FAILED, until the next movie or the subsystem's stop deletes it.
  g_video.device = d;
  auto failed = [d]() {
    d->Release();
    d->SetStatus(MEDIA_FAILED);
    return reinterpret_cast<void*>(1);
  };
  if (!d->SetFileName(reinterpret_cast<const char*>(nameArg))) return failed();
  d->CreateWindow(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                  static_cast<int32_t>(height));
  if (d->Init() != 0) return failed();
  d->SetRepeatCount(static_cast<int32_t>(repeats));
  if (d->RenderFile() != 0) return failed();
  // A volume set while no movie was playing reaches the back end here.
  d->SetVolume(mediaDeviceVolume(g_video.volume));
  if (d->Run() != 0) return failed();
  d->SetStatus(MEDIA_PLAYING);
  return nullptr;
}

// Movies are played by file name, so the bytes go to a temporary file and movieOnUi plays that. A
// failed write returns 1 before the device slot is touched.
void* movieBufferOnUi(intptr_t data, intptr_t length, intptr_t repeats, intptr_t x, intptr_t y, intptr_t width,
                      intptr_t height, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  char path[262];
  if (!mediaWriteTempFile("zyrMediaBuffer_video", reinterpret_cast<const void*>(data), static_cast<size_t>(length),
                          path, sizeof path))
    return reinterpret_cast<void*>(1);
  return movieOnUi(reinterpret_cast<intptr_t>(path), repeats, x, y, width, height, 0, 0, 0, 0, 0, 0);
}

// Pause and resume: the device moves from one state to the other by one step; a step that fails
// leaves it failed and released.
void* switchOnUi(MediaStatus from, MediaStatus to, int (zyrVideoDevice::*step)(), const char* wrongState) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  zyrVideoDevice* d = g_video.device;
  // The state is tested again under the lock, because the movie may have ended between the entry's
  // own test and this step's turn on the UI thread.
  if (!d || d->GetStatus() != from)
    return reinterpret_cast<void*>(static_cast<intptr_t>(fail(kWrongState, wrongState)));
  if ((d->*step)() != 0) {
    d->SetStatus(MEDIA_FAILED);
    d->Release();
    return reinterpret_cast<void*>(1);
  }
  d->SetStatus(to);
  return nullptr;
}

void* pauseOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t) {
  return switchOnUi(MEDIA_PLAYING, MEDIA_PAUSED, &zyrVideoDevice::Pause, "Attempt to pause while no video is palying.");
}

void* resumeOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t) {
  // Resuming is the same Run that first starts a movie.
  return switchOnUi(MEDIA_PAUSED, MEDIA_PLAYING, &zyrVideoDevice::Run, "Attempt to resume while video isn't paused.");
}

// Acts on a playing or paused movie and leaves other states as they are, so a second stop does
// nothing. The result is null in every case; a back end that fails to stop shows as MEDIA_FAILED.
// The stopped callback is left to zyrVideoStop.
void* stopOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t, intptr_t) {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  zyrVideoDevice* d = g_video.device;
  if (d && (d->GetStatus() == MEDIA_PLAYING || d->GetStatus() == MEDIA_PAUSED)) {
    d->SetStatus(d->Stop() != 0 ? MEDIA_FAILED : MEDIA_STOPPED);
    d->DestroyWindow();
    d->Release();
  }
  return nullptr;
}

void* startOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t) {
  g_video.device = nullptr;
  // Adding a listener that is already registered changes nothing, so a repeated start does not
  // cause double calls.
  windowAddSizeListener(sizeListener);
  return nullptr;
}

void* stopSubsystemOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t, intptr_t, intptr_t, intptr_t) {
  // sizeListener takes this lock too, so a resize cannot reach the device while it is being
  // deleted.
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  windowRemoveSizeListener(sizeListener);
  destroyDevice();
  return nullptr;
}

// ---- JPEG -----------------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts that
  // to the whole JpegError to reach the jump buffer.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return. The jump lands in videoDecodeJpeg at its setjmp,
// which cleans up and returns false.
void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings are dropped, so damaged data that libjpeg can recover from still gives an image.
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Shows a JPEG from memory in the rectangle; 0, or 1 when it cannot be decoded.
int32_t showJpeg(const uint8_t* data, size_t size, int32_t x, int32_t y, int32_t width, int32_t height) {
  uint8_t* rgb = nullptr;
  int32_t sw = 0;
  int32_t sh = 0;
  if (!videoDecodeJpeg(data, size, &rgb, &sw, &sh)) return 1;
  void* pixels = zyrSurfacePtr();
  int32_t surfaceWidth = 0;
  int32_t surfaceHeight = 0;
  surfaceSize(&surfaceWidth, &surfaceHeight);
  // Without surface pixels nothing is drawn, but the image still counts as played: the show, the
  // callback and the result 0 follow.
  if (pixels)
    videoDrawScaled(rgb, sw, sh, pixels, surfaceWidth, surfaceHeight, zyrSurfaceGetInt(2), zyrSurfaceGetInt(3), x, y,
                    width, height);
  videoFreeJpeg(rgb);
  zyrSurfaceShow();
  raiseStopped();
  return 0;
}

int32_t showJpegFile(const char* path, int32_t x, int32_t y, int32_t width, int32_t height) {
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return fail(ZYR_ERR_DEVICE, nullptr);
  int32_t size = 0;
  // Seek origin 2 is the end of the file, as in fseek. When the seek fails the size stays 0 and
  // the file is refused below.
  if (zyrFileSeek(file, 0, 2) == 0) size = zyrFileTell(file);
  zyrFileSeek(file, 0, 0);
  if (size <= 0) {
    zyrFileClose(file);
    return 1;
  }
  auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!data) {
    zyrFileClose(file);
    return 1;
  }
  const uint32_t got = zyrFileRead(data, 1, static_cast<uint32_t>(size), file);
  zyrFileClose(file);
  // Passes on the number of bytes that were really read, so after a short read the decoder does
  // not run into unfilled memory.
  const int32_t result = showJpeg(data, got, x, y, width, height);
  std::free(data);
  return result;
}

// ---- the play entries' shared steps --------------------------------------------------------------------

bool supportedProbe(const MediaProbe& p) {
  // Container and picture must both be playable kinds. An audio kind of 0 also passes, so silent
  // movies play, while a video kind of 0 is refused.
  return (p.container == KIND_JPEG || videoKindSupported(p.container)) &&
         (p.video == KIND_JPEG || videoKindSupported(p.video)) &&
         (p.audio == 0 || p.audio == KIND_JPEG || videoKindSupported(p.audio));
}

// The kind to play, or 0 after recording why there is none.
int32_t detectKind(MediaSource& source, bool fallback) {
  MediaProbe probe;
  if (!mediaProbeFormat(source, &probe)) {
    fail(kFileFormat, "unable to determine file format");
  } else if (!supportedProbe(probe)) {
    fail(kFileFormat, "platform does not support this file format");
  } else {
    return probe.container;
  }
  // zyrVideoPlay asks for this fallback and zyrVideoPlayFromBuffer does not. The error raised
  // above stays raised even when the configured kind takes over, and a setting of 0 or less counts
  // as none.
  if (fallback) {
    const int32_t kind = configGetIntDefault("DefaultVideoFormat", 0);
    if (kind > 0) return kind;
  }
  return 0;
}

// True when the rectangle lies wholly past an edge; touching the edge still counts as inside. On a
// surface 320 wide, x = 321 is outside and x = 320 is not; x = -100 with width 100 ends at 0 and
// is not. The sums are 64-bit so that a large x plus width cannot overflow.
bool outsideSurface(int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t sw = 0;
  int32_t sh = 0;
  surfaceSize(&sw, &sh);
  return x > sw || y > sh || static_cast<int64_t>(x) + width < 0 || static_cast<int64_t>(y) + height < 0;
}

// A still picture has no sound, so audio may go on behind it. A running movie is stopped in both
// cases, and its stopped callback is raised before the new one starts.
void stopOthers(int32_t kind) {
  if (kind != KIND_JPEG && subsystemIsStarted(SUBSYS_AUDIO)) zyrAudioStop();
  zyrVideoStop();
}

}  // namespace

// ---- the device class --------------------------------------------------------------------------------------------

zyrVideoDevice::~zyrVideoDevice() { zyrVideoDevice::Release(); }

void zyrVideoDevice::Release() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  // Notifications go off before the back end is torn down, the same order as in Stop.
  SetNotify(false);
  zyrMediaDevice::Release();
  DestroyWindow();
}

// Finishes a movie that has run out. A false answer from TakeGraphEvents means there is nothing to
// finish yet.
void zyrVideoDevice::HandleGraphEvents() {
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  if (!TakeGraphEvents([] {})) return;
  Release();
  // Set before the callback is raised, so that code asking for the status from there no longer
  // sees a playing movie.
  SetStatus(MEDIA_STOPPED);
  raiseStopped();
}

void zyrVideoDevice::WindowRect(int32_t out[4]) const { std::memcpy(out, windowRect_, sizeof windowRect_); }

// Turns the surface rectangle into window pixels. A surface of 320 x 480 in a client area of 640 x
// 960 gives factors of 2, so (10, 20, 100, 50) becomes (20, 40, 200, 100). Fractions are cut off.
void zyrVideoDevice::UpdateLayout() {
  int32_t sw = 0;
  int32_t sh = 0;
  surfaceSize(&sw, &sh);
  int32_t cw = sw;
  int32_t ch = sh;
  // Leaves cw and ch as they are when there is no main window; they then equal the surface's size
  // and the factors come out as 1.
  windowClientSize(&cw, &ch);
  const double fx = sw > 0 ? static_cast<double>(cw) / sw : 1.0;
  const double fy = sh > 0 ? static_cast<double>(ch) / sh : 1.0;
  windowRect_[0] = static_cast<int32_t>(surfaceRect_[0] * fx);
  windowRect_[1] = static_cast<int32_t>(surfaceRect_[1] * fy);
  windowRect_[2] = static_cast<int32_t>(surfaceRect_[2] * fx);
  windowRect_[3] = static_cast<int32_t>(surfaceRect_[3] * fy);
  auto* display = static_cast<Display*>(windowDisplay());
  // X refuses a window of zero width or height, so the request uses at least 1 for each, while
  // windowRect_ keeps the computed value.
  if (display && window_) {
    XMoveResizeWindow(display, window_, windowRect_[0], windowRect_[1],
                      static_cast<unsigned>(windowRect_[2] > 0 ? windowRect_[2] : 1),
                      static_cast<unsigned>(windowRect_[3] > 0 ? windowRect_[3] : 1));
    XFlush(display);
  }
}

int zyrVideoDevice::Stop() {
  SetNotify(false);
  const int result = zyrMediaDevice::Stop();
  DestroyWindow();
  return result;
}

void zyrVideoDevice::CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  DestroyWindow();
  surfaceRect_[0] = x;
  surfaceRect_[1] = y;
  surfaceRect_[2] = width;
  surfaceRect_[3] = height;
  // The child comes back unmapped and as large as the client area. UpdateLayout puts it on its
  // rectangle before the map below, so it is not seen at the wrong size.
  window_ = windowChildCreate(WINDOW_CHILD_VIDEO);
  UpdateLayout();
  auto* display = static_cast<Display*>(windowDisplay());
  if (display && window_) {
    // Shown above the surface it sits in; the surface stays the active child around it.
    XStoreName(display, window_, "zyrVideo");
    XMapRaised(display, window_);
    XFlush(display);
  }
}

void zyrVideoDevice::DestroyWindow() {
  // stopOnUi gets here several times for one window, through Stop, directly and through Release.
  // The test also keeps a device without a window from destroying the child by its kind.
  if (!window_) return;
  windowChildDestroy(WINDOW_CHILD_VIDEO);
  window_ = 0;
}

// ---- probing, decoding, drawing -------------------------------------------------------------------------------

bool videoKindSupported(int32_t kind) {
  return kind == KIND_MP4 || kind == KIND_JPEG || kind == KIND_MPEG4 || kind == KIND_H264_MP4 || kind == KIND_AAC_MP4;
}

bool videoDetectFormat(zyrFile file, int32_t* container, int32_t* video, int32_t* audio) {
  MediaSourceFile source(file);
  MediaProbe probe;
  // The three outputs are written whether or not the probe succeeds; the return value alone tells
  // which it was.
  const bool ok = mediaProbeFormat(source, &probe);
  *container = probe.container;
  *video = probe.video;
  *audio = probe.audio;
  return ok;
}

bool videoDecodeJpeg(const uint8_t* data, size_t size, uint8_t** rgbOut, int32_t* width, int32_t* height) {
  *rgbOut = nullptr;
  if (!data || size == 0 || size > 0xFFFFFFFFu) return false;
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jpegErrorExit;
  error.base.emit_message = jpegQuiet;
  error.base.output_message = jpegNoOutput;
  // Changed after setjmp and read after longjmp. Without volatile its value would then be
  // indeterminate, and the free below could get a wrong pointer.
  uint8_t* volatile rgb = nullptr;
  // The landing point must exist before the first libjpeg call that can fail, creation included.
  // info starts zeroed, so destroying it is harmless when nothing has been set up yet.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(rgb);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Belongs between these two calls: jpeg_read_header picks a default colour space and
  // jpeg_start_decompress acts on the one it finds.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int64_t pixels = static_cast<int64_t>(info.output_width) * info.output_height;
  // Tested before the allocation. An image of 8192 x 8192 has exactly kMaxJpegPixels and passes;
  // one more row is refused.
  if (info.output_components != 3 || pixels <= 0 || pixels > kMaxJpegPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Rows follow each other without padding, which is the layout videoDrawScaled assumes.
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  rgb = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
  if (!rgb) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // jpeg_read_scanlines advances output_scanline itself, which moves the row pointer and ends the
  // loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  *rgbOut = rgb;
  *width = static_cast<int32_t>(info.output_width);
  *height = static_cast<int32_t>(info.output_height);
  return true;
}

// The caller of videoDecodeJpeg owns the pixels and gives them back here; null is allowed.
void videoFreeJpeg(uint8_t* rgb) { std::free(rgb); }

void videoDrawScaled(const uint8_t* rgb, int32_t sourceWidth, int32_t sourceHeight, void* pixels,
                     int32_t surfaceWidth, int32_t surfaceHeight, int32_t pitchBytes, int32_t pixelType,
                     int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t bytes = pixelBytes(pixelType);
  if (!rgb || !pixels || sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 ||
      (bytes != 2 && bytes != 4))
    return;
  // Clips the loops but not the scaling. With x = -10, width 100 and a surface 320 wide, px runs
  // from 0 to 89 and j from 10 to 99, so the hidden part is skipped instead of the image being
  // squeezed.
  const int64_t left = x > 0 ? x : 0;
  const int64_t top = y > 0 ? y : 0;
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, surfaceWidth);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, surfaceHeight);
  const size_t stride = static_cast<size_t>(sourceWidth) * 3;
  for (int64_t py = top; py < bottom; ++py) {
    const int64_t i = py - y;
    // A rectangle or image one pixel high has no second row to step toward: it samples row 0.
    const double sy = height > 1 ? static_cast<double>(i) * (sourceHeight - 1) / (height - 1) : 0.0;
    // The first and last rows of the rectangle fall on the first and last rows of the image. With
    // 3 source rows on 5, i = 1 gives sy = 0.5: y0 is 0, y1 is 1, and both count half.
    const int32_t y0 = static_cast<int32_t>(sy);
    const int32_t y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
    const double fy = sy - y0;
    // The pitch is in bytes, so the row is found by byte arithmetic before it is indexed as 16- or
    // 32-bit pixels.
    auto* row = static_cast<uint8_t*>(pixels) + py * pitchBytes;
    for (int64_t px = left; px < right; ++px) {
      const int64_t j = px - x;
      const double sx = width > 1 ? static_cast<double>(j) * (sourceWidth - 1) / (width - 1) : 0.0;
      const int32_t x0 = static_cast<int32_t>(sx);
      const int32_t x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
      const double fx = sx - x0;
      int32_t channel[3];
      for (int c = 0; c < 3; ++c) {
        const double a = rgb[y0 * stride + x0 * 3 + c];
        const double b = rgb[y0 * stride + x1 * 3 + c];
        const double d = rgb[y1 * stride + x0 * 3 + c];
        const double e = rgb[y1 * stride + x1 * 3 + c];
        const double value = (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
        // Adding 0.5 rounds to the nearest whole value: 125.5 becomes 126.
        channel[c] = value < 0 ? 0 : value > 255 ? 255 : static_cast<int32_t>(value + 0.5);
      }
      const uint32_t packed = pixelPack(pixelType, channel[0], channel[1], channel[2]);
      if (bytes == 2) reinterpret_cast<uint16_t*>(row)[px] = static_cast<uint16_t>(packed);
      else reinterpret_cast<uint32_t*>(row)[px] = packed;
    }
  }
}

// ---- subsystem ---------------------------------------------------------------------------------------------------------

int videoStart() {
  zeroGlobalsOnce(kGlobalsId, &g_video, sizeof g_video);
  g_video.defaultVolume = configGetIntDefault("VideoVolDefault", 256);
  g_video.volume = g_video.defaultVolume;
  // Read for completeness; the device gets the unscaled volume, as the game has always heard it.
  g_video.scale = configGetIntDefault("VideoVolScale", 100);
  // runOnOsThread waits for the step, so the slot and the listener are in place before the media
  // service starts.
  runOnOsThread(startOnUi, 0);
  mediaServiceStart();
  return 0;
}

void videoStop() {
  // The service stops before the device is deleted, and the record is cleared last because the UI
  // step still needs its device pointer.
  mediaServiceStop();
  runOnOsThread(stopSubsystemOnUi, 0);
  zeroGlobals(kGlobalsId, &g_video, sizeof g_video);
}

void videoOnPause() {
  if (!started() || configGetBool("VideoAllowBackground", false)) return;
  // The mark is set after a pause that worked, so a movie that was not playing is not resumed
  // later.
  if (status() == 1 && uiResult(runOnOsThread(pauseOnUi, 0)) == 0) g_video.pausedByApp = true;
}

void videoOnResume() {
  if (!started() || !g_video.pausedByApp) return;
  // Cleared first, so one pause by the system leads to one resume.
  g_video.pausedByApp = false;
  runOnOsThread(resumeOnUi, 0);
}

// ---- entries ---------------------------------------------------------------------------------------------------------

int32_t zyrVideoGetInt(int32_t property) {
  // Answered before the started test, so asking whether video is available raises no error.
  if (property == 5) return started() ? 1 : 0;
  if (!started()) return unavailable(int32_t{0});
  switch (property) {
    case 0: return g_video.volume;
    case 1: return status();
    case 2: {
      // Held across the state test and the position read, so the device cannot be replaced between
      // them.
      std::lock_guard<std::recursive_mutex> hold(mediaLock());
      const int32_t s = status();
      return g_video.device && (s == 1 || s == 2) ? static_cast<int32_t>(g_video.device->PositionMs()) : 0;
    }
    case 3: return g_video.defaultVolume;
    default:
      errorRaise(ZYR_DEV_VIDEO, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrVideoSetInt(int32_t property, int32_t value) {
  if (!started()) return unavailable(int32_t{1});
  if (property != 0) return fail(ZYR_ERR_PARAM, nullptr);
  if (value > 256) value = 256;
  if (value < 0) value = 0;
  std::lock_guard<std::recursive_mutex> hold(mediaLock());
  g_video.volume = value;
  // With no movie playing just the stored value changes; movieOnUi hands it to the next device.
  if (g_video.device && g_video.device->GetStatus() == MEDIA_PLAYING)
    g_video.device->SetVolume(mediaDeviceVolume(value));
  return 0;
}

int32_t zyrVideoPlay(const char* path, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!started()) return unavailable(int32_t{1});
  MediaPlayGuard play;
  if (!play.entered) return fail(kWrongState, "media play called recursively");
  MediaInCall inCall;
  if (!path || width < 0 || height < 0) return fail(ZYR_ERR_PARAM, nullptr);
  // Comes after the sign test, so 0 is the one special value left and stands for the surface's
  // size.
  defaultToSurface(&width, &height);
  char native[kNativeMax];
  if (!mediaNativePath(path, native, sizeof native)) {
    // A path without a native name is still accepted when the file layer can open it, and is then
    // used as given. This open is a test of that and nothing is read.
    const zyrFile probe = zyrFileOpen(path, "rb");
    if (!probe) return 1;
    zyrFileClose(probe);
    if (std::strlen(path) >= sizeof native) return fail(ZYR_ERR_PARAM, "path too long");
    std::strcpy(native, path);
  }
  // A movie that could not be seen counts as played to its end: the callback is raised and 0
  // returned, with the file unopened and other playback left running.
  if (outsideSurface(x, y, width, height)) {
    raiseStopped();
    return 0;
  }
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return fail(ZYR_ERR_DEVICE, nullptr);
  MediaSourceFile source(file);
  const int32_t kind = detectKind(source, true);
  zyrFileClose(file);
  if (!kind) return 1;
  // Comes after the format is known, so a refused file does not stop the movie that is running.
  stopOthers(kind);
  if (kind == KIND_JPEG) return showJpegFile(path, x, y, width, height);
  // native is a local array whose address goes to the UI thread. That holds because runOnOsThread
  // does not return before movieOnUi has.
  return uiResult(runOnOsThread(movieOnUi, 6, reinterpret_cast<intptr_t>(native), static_cast<intptr_t>(repeatCount),
                                static_cast<intptr_t>(x), static_cast<intptr_t>(y), static_cast<intptr_t>(width),
                                static_cast<intptr_t>(height)));
}

int32_t zyrVideoPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount, int32_t x, int32_t y,
                               int32_t width, int32_t height) {
  if (!started()) return unavailable(int32_t{1});
  MediaPlayGuard play;
  if (!play.entered) return fail(kWrongState, "media play called recursively");
  MediaInCall inCall;
  if (!data || length == 0 || width < 0 || height < 0) return fail(ZYR_ERR_PARAM, nullptr);
  defaultToSurface(&width, &height);
  if (outsideSurface(x, y, width, height)) {
    raiseStopped();
    return 0;
  }
  MediaSourceMemory source(data, length);
  const int32_t kind = detectKind(source, false);
  if (!kind) return 1;
  stopOthers(kind);
  if (kind == KIND_JPEG) return showJpeg(static_cast<const uint8_t*>(data), length, x, y, width, height);
  // The bytes are in the temporary file before this returns, so the caller's buffer is not needed
  // while the movie plays.
  return uiResult(runOnOsThread(movieBufferOnUi, 7, reinterpret_cast<intptr_t>(data), static_cast<intptr_t>(length),
                                static_cast<intptr_t>(repeatCount), static_cast<intptr_t>(x),
                                static_cast<intptr_t>(y), static_cast<intptr_t>(width),
                                static_cast<intptr_t>(height)));
}

int32_t zyrVideoPause(void) {
  if (!started()) return unavailable(int32_t{1});
  // Answers without a trip to the UI thread; switchOnUi makes the test that counts, under the
  // lock.
  if (status() != 1) return fail(kWrongState, nullptr);
  return uiResult(runOnOsThread(pauseOnUi, 0));
}

int32_t zyrVideoResume(void) {
  if (!started()) return unavailable(int32_t{1});
  if (status() != 2) return fail(kWrongState, nullptr);
  return uiResult(runOnOsThread(resumeOnUi, 0));
}

void zyrVideoStop(void) {
  if (!started()) return;
  MediaInCall inCall;
  // Read first because the step changes it. The callback goes out for a movie that was playing and
  // no longer is; stopping a paused one raises none.
  const bool wasPlaying = status() == 1;
  runOnOsThread(stopOnUi, 0);
  if (wasPlaying && status() != 1) raiseStopped();
}

bool zyrVideoIsPlaying(void) {
  if (!started()) return unavailable(false);
  return status() == 1;
}

bool zyrVideoIsCodecSupported(int32_t kind) {
  if (!started()) return unavailable(false);
  return kind == KIND_JPEG || videoKindSupported(kind);
}
