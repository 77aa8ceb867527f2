// The still camera "zyrCameraCapture": a preview on the surface with a "Capture" button, then one
// JPEG file on the writable data drive.
#include <X11/Xlib.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "camera.h"
#include "camera_source.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "heap.h"
#include "pixel_convert.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "window.h"
#include "zyr/zyr_table.h"

// libjpeg's header needs FILE declared first.
#include <jpeglib.h>

namespace {

constexpr char kName[] = "zyrCameraCapture";
constexpr uint32_t kId = zyrHashNameFolded(kName);
constexpr int kDevice = 0;
constexpr int kButtonWidth = 100, kButtonHeight = 30;
constexpr int kQuality = 100;
constexpr uint32_t kErrNotFound = 4;
constexpr int kPollMs = 5;

// Set by a click on the UI thread, by cameraCapturePress or by the preview itself when there is no
// button; the preview loop polls it from the capturing thread, hence the atomic.
std::atomic<bool> g_pressed;
std::atomic<bool> g_running;           // one capture at a time
std::atomic<unsigned long> g_button;   // the button's window while it exists
// Moves on once a picture has been encoded, so a capture that ends earlier leaves its number to
// the next one.
int32_t g_counter;                     // number of the next file

// Returns the given result after raising the error, so that callers can fail in a single return
// statement.
int32_t fail(uint32_t code, const char* detail, int32_t result) {
  errorRaise(kId, code, ZYR_PRI_FAILURE, "%s", detail);
  return result;
}

// ---- the button ------------------------------------------------------------------------------------

void drawButton(Display* d, Window w) {
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  // X draws an outline one pixel wider and higher than the size given, so 99 x 29 puts the right
  // and bottom edges on the last pixels of the 100 x 30 window.
  XDrawRectangle(d, w, gc, 0, 0, kButtonWidth - 1, kButtonHeight - 1);
  XDrawString(d, w, gc, 28, 19, "Capture", 7);
  XFreeGC(d, gc);
  XFlush(d);
}

// The button's clicks, on the UI thread; they stand for the button's command to the main window.
void buttonEvents(void* raw) {
  const XEvent& event = *static_cast<XEvent*>(raw);
  const unsigned long button = g_button.load();
  if (!button || event.xany.window != button) return;
  if (event.type == Expose && event.xexpose.count == 0) drawButton(event.xany.display, button);
  else if (event.type == ButtonPress) g_pressed.store(true);
}

// Runs on the UI thread through runOnOsThread and uses only the first argument, the button's left
// edge. The result is the window id as a pointer; null means there is no display, no parent window
// or no button, and the capture then runs without one.
void* createButtonOnUi(intptr_t x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t) {
  Display* d = static_cast<Display*>(uiThreadDisplay());
  unsigned long parent = windowActiveChild();
  if (!parent) parent = windowMainId();
  if (!d || !parent) return nullptr;
  const int screen = DefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, parent, static_cast<int>(x), 0, kButtonWidth, kButtonHeight, 0,
                                       BlackPixel(d, screen), 0xDDDDDD);
  if (!w) return nullptr;
  XStoreName(d, w, "Capture");
  // Events are selected before the window is mapped, otherwise the first Expose could be lost and
  // the button stay undrawn.
  XSelectInput(d, w, ExposureMask | ButtonPressMask);
  // Stored before the handler is added, because buttonEvents ignores everything while the id is 0.
  g_button.store(w);
  uiThreadAddXEventHandler(buttonEvents);
  XMapRaised(d, w);
  XFlush(d);
  return reinterpret_cast<void*>(w);
}

void* destroyButtonOnUi(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t, intptr_t, intptr_t) {
  // Taking the id and setting it to 0 in one step means that a second call finds no window to
  // destroy.
  const unsigned long w = g_button.exchange(0);
  uiThreadRemoveXEventHandler(buttonEvents);
  Display* d = static_cast<Display*>(uiThreadDisplay());
  if (w && d) {
    XDestroyWindow(d, w);
    XFlush(d);
  }
  return nullptr;
}

bool createButton() {
  int32_t width = zyrSurfaceGetInt(0);
  // Without a surface the button is centred in the main window. If that has no size either, the
  // button's own width is used, which puts it at x = 0.
  if (width <= 0) {
    int32_t h = 0;
    if (!windowClientSize(&width, &h)) width = kButtonWidth;
  }
  // Cleared before the button exists, so a press left over from an earlier capture cannot end this
  // preview.
  g_pressed.store(false);
  // A width of 320 gives x = (320 - 100) / 2 = 110. The call's result is available at once, so the
  // preview knows whether it has a button.
  return runOnOsThread(createButtonOnUi, 1, static_cast<intptr_t>((width - kButtonWidth) / 2)) != nullptr;
}

void destroyButton() { runOnOsThread(destroyButtonOnUi, 0); }

// ---- preview ---------------------------------------------------------------------------------------

// Draws a frame of 4-byte pixels into the top-left of the surface, cut to the smaller size.
void drawPreview(uint8_t* pixels, int32_t width, int32_t height) {
  auto* target = static_cast<uint8_t*>(zyrSurfacePtr());
  const int32_t sw = zyrSurfaceGetInt(0), sh = zyrSurfaceGetInt(1), pitch = zyrSurfaceGetInt(2),
                type = zyrSurfaceGetInt(3);
  if (!target || sw <= 0 || sh <= 0 || pitch <= 0) return;
  const int32_t w = width < sw ? width : sw, h = height < sh ? height : sh;
  // Width and height are cut, but the pitch stays that of the full frame so that each row starts
  // at the right place: a 640-pixel frame on a 320-pixel surface copies 320 pixels per row and
  // steps 2560 bytes. The format value 1093 equals 0x445, here used as the pixel type with four
  // bytes per pixel.
  const zyrSurfaceDesc source{w, h, width * 4, CAMERA_FORMAT_RGB24, pixels};
  const zyrSurfaceDesc destination{w, h, pitch, type, target};
  pixelConvert(source, destination, 0);
  zyrSurfaceShow();
}

}  // namespace

// ---- JPEG encoding ---------------------------------------------------------------------------------

namespace {

// The manager has to stay the first member: libjpeg knows only its address, and jpegFailed casts
// that back to the whole struct to find the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

// libjpeg requires that its error exit does not return, so this jumps back to the setjmp in
// cameraEncodeJpeg, whose frame is still active during each libjpeg call.
[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1); }
// Drops warnings and trace messages, which libjpeg would otherwise handle itself and could print
// to standard error.
void jpegQuiet(j_common_ptr, int) {}

constexpr size_t kChunk = 64 * 1024;

// The destination grows by chunks; "written" counts the bytes of finished chunks.
struct JpegDestination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* out;
  size_t written;
};

// Called by libjpeg from jpeg_start_compress; sets the vector to one chunk and points the encoder
// at its start.
void destInit(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  d->out->resize(kChunk);
  d->written = 0;
  d->manager.next_output_byte = d->out->data();
  d->manager.free_in_buffer = d->out->size();
}

boolean destGrow(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  // Called when the whole buffer is full, whatever free_in_buffer says.
  d->written = d->out->size();
  // Doubling keeps the number of reallocations low: a full 65536 bytes become 131072, with writing
  // resumed at offset 65536. The resize may move the storage, so the output pointer is computed
  // afresh from data().
  d->out->resize(d->out->size() * 2);
  d->manager.next_output_byte = d->out->data() + d->written;
  d->manager.free_in_buffer = d->out->size() - d->written;
  return TRUE;
}

void destTerm(j_compress_ptr info) {
  auto* d = reinterpret_cast<JpegDestination*>(info->dest);
  // Cuts off the unused tail: with 131072 bytes allocated and 30000 still free, the picture is
  // 101072 bytes long.
  d->out->resize(d->out->size() - d->manager.free_in_buffer);
}

}  // namespace

int cameraEncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t quality,
                     std::vector<uint8_t>* out) {
  // A row must hold at least four bytes per pixel; a larger stride is accepted, and the padding is
  // skipped.
  if (!pixels || !out || width <= 0 || height <= 0 || stride < width * 4) return 1;
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFailed;
  error.manager.emit_message = jpegQuiet;
  JpegDestination destination{};
  destination.out = out;
  // Set before the first libjpeg call that can fail, so that any error from there on lands here.
  // The zeroed info lets jpeg_destroy_compress cope even when creation itself failed, and the
  // caller gets an empty vector instead of half a picture.
  if (setjmp(error.back)) {
    jpeg_destroy_compress(&info);
    out->clear();
    return 1;
  }
  jpeg_create_compress(&info);
  destination.manager.init_destination = destInit;
  destination.manager.empty_output_buffer = destGrow;
  destination.manager.term_destination = destTerm;
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  // The input layout must be set before jpeg_set_defaults, which picks the file's colour space
  // from it. This value is a libjpeg-turbo extension that reads four bytes per pixel and ignores
  // the last.
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  // TRUE limits the quantisation values to the range baseline JPEG allows.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, so the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(stride) * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return 0;
}

// ---- capture -----------------------------------------------------------------------------------------

namespace {

// Clears the running flag on each way out of cameraCaptureToFile. It is created only after the
// flag was won, so a refused call does not clear the flag of the capture in progress.
struct RunningCapture {
  ~RunningCapture() { g_running.store(false); }
};

void fileName(char* out, size_t size, int32_t number) { std::snprintf(out, size, "ram://output_capture%d.jpg", number); }

// The preview until the button is pressed: true with the last frame in frame32, false on a quit.
bool preview(CameraCaptureObject* capture, int32_t width, int32_t height, std::vector<uint8_t>& frame32) {
  std::vector<uint8_t> frame24(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const bool withButton = createButton();
  if (!withButton)
    std::fprintf(stderr, "zyrCameraCapture: no window for the Capture button; the first frame is taken\n");
  bool haveFrame = false;
  for (;;) {
    if (zyrDeviceCheckQuitRequest()) {
      if (withButton) destroyButton();
      return false;
    }
    if (capture->isFrameNew(kDevice) && capture->getPixels(kDevice, frame24.data(), false, true)) {
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
      // Spreads three bytes per pixel to four; the fourth keeps the 0 the vector was created with.
      for (size_t i = 0; i < count; ++i) std::memcpy(&frame32[i * 4], &frame24[i * 3], 3);
      drawPreview(frame32.data(), width, height);
      haveFrame = true;
    }
    // With no button to click, the first frame counts as the press, and the test below ends the
    // loop in the same pass.
    if (!withButton && haveFrame) g_pressed.store(true);
    zyrEdkThreadSleep(kPollMs);
    // A press before the first frame waits for it: there is nothing to take yet.
    if (g_pressed.load() && haveFrame) {
      if (withButton) destroyButton();
      return true;
    }
  }
}

int32_t captureInit() {
  // A trial acquire, released again, that makes the extension's start fail when the camera library
  // is unavailable.
  if (!cameraLibraryAcquire()) return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  cameraLibraryRelease();
  return 0;
}

void captureTerminate() {
  // Removes a button that is still there when the extension ends.
  if (g_button.load()) destroyButton();
}

}  // namespace

const char* cameraCaptureGetErrorString() { return errorGetString(kId); }
uint32_t cameraCaptureGetError() { return errorGet(kId); }

int32_t cameraCaptureIsFormatSupported(int32_t format) { return format == CAMERA_CAPTURE_JPEG_FILE ? 1 : 0; }

// Checks the arguments, claims the single capture slot, sets up the camera, previews, encodes and
// writes the file, in that order. The caller's path is filled only after the file has been written
// and closed; each failure raises an error and returns 1.
int32_t cameraCaptureToFile(char* path, int32_t size, int32_t format) {
  if (!path || size <= 0) return fail(ZYR_ERR_PARAM, "ZYR_CAMERACAPTURE_ERR_PARAM", 1);
  if (format != CAMERA_CAPTURE_JPEG_FILE) return fail(ZYR_ERR_PARAM, "Capture format not supported", 1);
  // The caller must be able to learn where the picture went: a buffer too short for the name is
  // refused before anything is captured.
  char name[64];
  fileName(name, sizeof name, g_counter);
  if (std::strlen(name) + 1 > static_cast<size_t>(size)) return fail(ZYR_ERR_PARAM, "ZYR_CAMERACAPTURE_ERR_PARAM", 1);
  // The exchange tests and claims the slot in one step, so of two simultaneous calls only one goes
  // on.
  if (g_running.exchange(true))
    return fail(CAMERA_ERR_WRONG_STATE, "ZYR_CAMERACAPTURE_ERR_ALREADY_IN_PROGRESS", 1);
  RunningCapture running;
  CameraCaptureObject* capture = cameraLibraryAcquire();
  if (!capture) return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  if (capture->listDevices(true) <= 0) {
    cameraLibraryRelease();
    return fail(kErrNotFound, "ZYR_CAMERACAPTURE_ERR_NOT_FOUND", 1);
  }
  capture->setVerbose(true);
  if (!capture->setupDevice(kDevice)) {
    cameraLibraryRelease();
    return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  }
  const int32_t width = capture->width(kDevice), height = capture->height(kDevice);
  if (!capture->isDeviceSetup(kDevice) || width <= 0 || height <= 0) {
    capture->stopDevice(kDevice);
    cameraLibraryRelease();
    return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  }
  std::vector<uint8_t> frame32(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const bool taken = preview(capture, width, height, frame32);
  // The device and the library are given back before the result is looked at, so a quit and a
  // taken picture share the same clean-up, and encoding runs without holding the camera.
  capture->stopDevice(kDevice);
  cameraLibraryRelease();
  if (!taken) return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  // Blue, green, red in memory become red, green, blue for the encoder.
  for (size_t i = 0; i < frame32.size(); i += 4) std::swap(frame32[i], frame32[i + 2]);
  std::vector<uint8_t> jpeg;
  if (cameraEncodeJpeg(frame32.data(), width, height, width * 4, kQuality, &jpeg) != 0)
    return fail(ZYR_ERR_DEVICE, "ZYR_CAMERACAPTURE_ERR_DEVICE", 1);
  // Advanced before the file is written, so a failed write still uses up the number.
  ++g_counter;
  // Brackets the file calls and must be matched by loaderCallReturn; the outcomes are therefore
  // kept in flags and no return stands between the two.
  loaderCallLeave();
  const zyrFile file = zyrFileOpen(name, "wb+");
  const uint32_t length = static_cast<uint32_t>(jpeg.size());
  const bool written = file && zyrFileWrite(jpeg.data(), 1, length, file) == length;
  // The file is closed even after a short write, and a failing close counts as a failed capture.
  const bool closed = file && zyrFileClose(file) == 0;
  loaderCallReturn();
  if (!written || !closed) return fail(CAMERA_ERR_ACCESS, "ZYR_CAMERACAPTURE_ERR_ACCESS", 1);
  std::memcpy(path, name, std::strlen(name) + 1);
  return 0;
}

void* cameraCaptureToBuffer(int32_t format) {
  // No format yields a buffer: the JPEG format is refused as unsupported, any other as a bad
  // parameter. The comma discards the number from fail and returns null.
  if (format == CAMERA_CAPTURE_JPEG_FILE) return fail(ZYR_ERR_UNSUPPORTED, "ZYR_CAMERACAPTURE_ERR_UNSUPPORTED", 0), nullptr;
  fail(ZYR_ERR_PARAM, "Capture format not supported", 0);
  return nullptr;
}

int32_t cameraCaptureReleaseResult(void* result) {
  struct Result {
    intptr_t first;
    void* data;
  };
  auto* r = static_cast<Result*>(result);
  if (!r) return fail(ZYR_ERR_PARAM, "capturedResult is null", 1);
  if (!r->data) return fail(ZYR_ERR_PARAM, "capturedResult contains no data", 1);
  // The data goes first, because its pointer is read from the record freed next.
  zyrFreeOS(r->data);
  zyrFreeOS(r);
  return 0;
}

// Has the effect of a click. It counts only while a preview runs, since createButton clears the
// flag at the start of each.
void cameraCapturePress() { g_pressed.store(true); }
unsigned long cameraCaptureButtonWindow() { return g_button.load(); }
int32_t cameraCaptureNextNumber() { return g_counter; }

void cameraCaptureRegister() {
  using F = zyrFn;
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(cameraCaptureGetErrorString), reinterpret_cast<F>(cameraCaptureGetError),
      reinterpret_cast<F>(cameraCaptureIsFormatSupported), reinterpret_cast<F>(cameraCaptureToFile),
      reinterpret_cast<F>(cameraCaptureToBuffer), reinterpret_cast<F>(cameraCaptureReleaseResult)};
  // The capture keeps its state in the variables above and does not read a globals block, hence
  // the size of 1.
  extRegisterOnce(kName, kTable, captureInit, captureTerminate, 1);
}
