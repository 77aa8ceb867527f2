// The streaming camera "zyrCamera": frames copied and converted inside the application thread's
// yield and delivered as queued callbacks.
#include "camera.h"

#include <cstring>

#include "camera_source.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "heap.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrCamera";
// The same id keys the globals block, the errors and the callback registrations, so each call
// below reaches this extension's own state through it.
constexpr uint32_t kId = zyrHashNameFolded(kName);
// Passed when registering and unregistering; the two ids in use are 0 (stopped) and 1 (frame).
constexpr int32_t kCallbackIds = 2;
constexpr int kDevice = 0;
constexpr int32_t kInitialNative = 0x1002;
constexpr uint32_t kErrNotFound = 3;  // this extension's own number for a missing camera

// The extension's globals block, made by the registry at its start.
struct CameraGlobals {
  void* conversionBuffer;  // not needed: frames convert in place
  CameraFrame frame;
  int32_t convert;
  int32_t nativeFormat;
  CameraCaptureObject* capture;  // held from Start to Stop
  int32_t device;
  int32_t streaming;
  uint8_t* buffer;  // the capture buffer, width x height x 3 bytes
};

// Can be null while the extension has no globals block, so each caller tests the result before
// using it.
CameraGlobals* globals() { return static_cast<CameraGlobals*>(zyrEdkGlobalsGet(kId)); }

// Raises the error and hands back the result, so a caller can do both in one return statement. The
// name goes in as an argument of "%s" and is not read as a format itself.
int32_t fail(uint32_t code, const char* name, int32_t result) {
  errorRaise(kId, code, ZYR_PRI_FAILURE, "%s", name);
  return result;
}

int32_t wrongState() { return fail(CAMERA_ERR_WRONG_STATE, "ZYR_CAMERA_ERR_WRONG_STATE", 1); }

// The requested frame size for a hint; 0 x 0 asks for the device's default size.
void sizeForHint(int32_t hint, int* width, int* height) {
  *width = *height = 0;
  // Hints above 2 are a side length: 640 asks for 640 x 640, while 5 or 5000 leaves 0 x 0 and so
  // the device's default size.
  if (hint > 2) {
    if (hint >= 16 && hint <= 4096) *width = *height = hint;
    return;
  }
  const int32_t w = zyrSurfaceGetInt(0), h = zyrSurfaceGetInt(1);
  if (w <= 0 || h <= 0) return;
  // On a 320 x 480 surface hint 0 gives 80 x 120, hint 1 gives 160 x 240 and hint 2 the full 320 x
  // 480.
  const int divisor = hint == 0 ? 4 : hint == 1 ? 2 : 1;
  *width = w / divisor;
  *height = h / divisor;
}

// Gives the library back after a start that went wrong.
int32_t abandon(CameraGlobals* g, int32_t result) {
  // Clearing the pointer makes the camera count as stopped again, so a later Start is not refused
  // as a wrong state. The caller has stopped the device first where its setup had succeeded.
  g->capture = nullptr;
  cameraLibraryRelease();
  return result;
}

int32_t cameraInit() {
  CameraGlobals* g = globals();
  if (!g) return 1;
  g->convert = 0;
  g->streaming = 0;
  g->nativeFormat = kInitialNative;
  g->device = kDevice;
  // Acquired only to learn whether the library is available, and released at once; Start acquires
  // it again for the time it streams.
  if (!cameraLibraryAcquire()) {
    errorRaise(kId, ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "ZYR_CAMERA_ERR_DEVICE");
    return 1;
  }
  cameraLibraryRelease();
  return 0;
}

void cameraTerminate() {
  CameraGlobals* g = globals();
  if (!g) return;
  // Only a held camera is stopped, since cameraStop raises a wrong-state error without one.
  if (g->capture) cameraStop();
  zyrFreeOS(g->conversionBuffer);
  g->conversionBuffer = nullptr;
}

}  // namespace

void cameraConvertTo565(uint8_t* pixels, int32_t width, int32_t height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Each 2-byte result lands at or before the 3-byte source it came from, so one forward pass works.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = pixels + i * 3;
    // The value is complete before either byte is stored, because the first pixel's result
    // overwrites its own source. Bytes 255, 128, 8 give 31 << 11 | 32 << 5 | 1 = 0xFC01, stored
    // low byte first as 01 FC.
    const uint16_t value = static_cast<uint16_t>((in[0] >> 3) << 11 | (in[1] >> 2) << 5 | (in[2] >> 3));
    pixels[i * 2] = static_cast<uint8_t>(value);
    pixels[i * 2 + 1] = static_cast<uint8_t>(value >> 8);
  }
}

void cameraUpdate() {
  // The yield service is installed at registration, so it can run before the extension has been
  // started; nothing is touched until then.
  if (!zyrEdkIsInitialised(kId)) return;
  CameraGlobals* g = globals();
  if (!g || !g->streaming || !g->capture || !g->capture->isFrameNew(g->device)) return;
  if (!g->capture->getPixels(g->device, g->buffer, true, true)) return;
  g->frame.pixels = g->buffer;
  // Set anew for each frame because the conversion below shrinks it: at width 320 the captured row
  // has 960 bytes and the converted one 640.
  g->frame.pitch = g->frame.width * 3;
  g->frame.format = g->convert ? CAMERA_FORMAT_RGB24 : g->frame.format;
  g->frame.reserved = 0;
  // Conversion and the record's final pitch and format have to come before the enqueue, which
  // copies the record as it stands.
  if (g->convert) {
    cameraConvertTo565(g->buffer, g->frame.width, g->frame.height);
    g->frame.pitch = g->frame.width * 2;
    g->frame.format = CAMERA_FORMAT_BEST;
  }
  // A queued event carries a copy of the record.
  zyrEdkCallbacksEnqueue(kId, CAMERA_CALLBACK_FRAME, &g->frame, sizeof g->frame, nullptr, 0, nullptr, nullptr);
}

int32_t cameraRegisterCallback(int32_t callbackId, void* function, void* userData) {
  return zyrEdkCallbacksRegister(kId, kCallbackIds, callbackId, reinterpret_cast<zyrCallback>(function), userData, 0);
}

int32_t cameraUnRegisterCallback(int32_t callbackId, void* function) {
  return zyrEdkCallbacksUnRegister(kId, kCallbackIds, callbackId, reinterpret_cast<zyrCallback>(function), nullptr);
}

const char* cameraGetErrorString() { return errorGetString(kId); }
uint32_t cameraGetError() { return errorGet(kId); }

int32_t cameraGetInt(int32_t property) {
  const CameraGlobals* g = globals();
  const bool started = g && g->capture;
  switch (property) {
    case 0: {
      // While the camera is held the answer is a plain 1, without listing the devices again.
      if (started) return 1;
      CameraCaptureObject* capture = cameraLibraryAcquire();
      if (!capture) return 0;
      const int devices = capture->listDevices(true);
      cameraLibraryRelease();
      return devices;
    }
    case 1:
    case 2:
      return started ? 1 : 0;
    default:
      return 0;
  }
}

int32_t cameraSetInt(int32_t property, int32_t value) {
  (void)property;
  (void)value;
  // No property can be set: each call raises the unsupported error, whatever the property or
  // value.
  return fail(ZYR_ERR_UNSUPPORTED, "ZYR_CAMERA_ERR_UNSUPPORTED", 1);
}

int32_t cameraIsFormatSupported(int32_t format) {
  return format == CAMERA_FORMAT_BEST || format == CAMERA_FORMAT_RGB24 ? 1 : 0;
}

int32_t cameraStart(int32_t sizeHint, int32_t format, int32_t unused) {
  (void)unused;
  CameraGlobals* g = globals();
  if (!g) return fail(ZYR_ERR_UNAVAIL, "ZYR_CAMERA_ERR_UNAVAIL", 1);
  // The held capture object, not the streaming flag, marks the camera as started. A Start that
  // found no device therefore also needs a Stop before the next attempt.
  if (g->capture) return wrongState();
  if (format == CAMERA_FORMAT_BEST) {
    g->nativeFormat = CAMERA_FORMAT_RGB24;
    g->convert = 1;
  } else {
    g->frame.format = format;
    g->convert = 0;
  }
  g->capture = cameraLibraryAcquire();
  if (!g->capture) return fail(ZYR_ERR_DEVICE, "ZYR_CAMERA_ERR_DEVICE", 1);
  // Without a device the camera stays started, holding the library, until Stop.
  if (g->capture->listDevices(true) <= 0) return fail(kErrNotFound, "ZYR_CAMERA_ERR_NOT_FOUND", 1);
  g->capture->setVerbose(true);
  int width, height;
  sizeForHint(sizeHint, &width, &height);
  // A width of 0 from sizeForHint selects the setup call without a size, which leaves the choice
  // to the device.
  const bool setUp = width > 0 ? g->capture->setupDevice(g->device, width, height) : g->capture->setupDevice(g->device);
  if (!setUp) return abandon(g, fail(ZYR_ERR_DEVICE, "ZYR_CAMERA_ERR_DEVICE", 1));
  // The size is read back from the device and replaces the requested one; the buffer and the frame
  // record are built from it, so they match what the device delivers.
  width = g->capture->width(g->device);
  height = g->capture->height(g->device);
  if (!g->capture->isDeviceSetup(g->device) || width <= 0 || height <= 0) {
    g->capture->stopDevice(g->device);
    return abandon(g, fail(ZYR_ERR_DEVICE, "ZYR_CAMERA_ERR_DEVICE", 1));
  }
  // The factors are widened to size_t before multiplying. Three bytes per pixel also cover the
  // converted frame, which needs only two.
  g->buffer = static_cast<uint8_t*>(zyrMallocOS(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, false));
  if (!g->buffer) {
    g->capture->stopDevice(g->device);
    return abandon(g, fail(ZYR_ERR_MEM, "ZYR_CAMERA_ERR_MEM", 1));
  }
  // The new record is built completely before it is assigned, so the format stored above is still
  // read from the old record here.
  g->frame = CameraFrame{g->buffer, width, height, width * 3, g->convert ? CAMERA_FORMAT_RGB24 : g->frame.format, 0};
  // Set last: cameraUpdate does nothing until the flag is up, and by then the buffer and the
  // record are ready.
  g->streaming = 1;
  return 0;
}

// Undoes Start in reverse: streaming ends, the device stops, the library goes back and only then
// is the buffer freed. The pointers are cleared, so a second Stop reports a wrong state. It also
// ends a Start that found no device, where the buffer may be null.
int32_t cameraStop() {
  CameraGlobals* g = globals();
  if (!g || !g->capture) return wrongState();
  g->streaming = 0;
  g->capture->stopDevice(g->device);
  g->capture = nullptr;
  cameraLibraryRelease();
  zyrFreeOS(g->buffer);
  g->buffer = nullptr;
  g->frame.pixels = nullptr;
  zyrEdkCallbacksEnqueue(kId, CAMERA_CALLBACK_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
  return 0;
}

// The yield service is set on every call, while the table is handed to extRegisterOnce. The size
// given there is that of the block globals() casts to.
void cameraRegister() {
  deviceSetYieldService(DEVICE_SERVICE_CAMERA, cameraUpdate);
  using F = zyrFn;
  // The order is the interface and must match the list in camera.h; the assertion below checks
  // only the number of entries.
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(cameraRegisterCallback), reinterpret_cast<F>(cameraUnRegisterCallback),
      reinterpret_cast<F>(cameraGetErrorString),   reinterpret_cast<F>(cameraGetError),
      reinterpret_cast<F>(cameraGetInt),           reinterpret_cast<F>(cameraSetInt),
      reinterpret_cast<F>(cameraIsFormatSupported), reinterpret_cast<F>(cameraStart),
      reinterpret_cast<F>(cameraStop)};
  static_assert(sizeof kTable / sizeof kTable[0] == 9);
  extRegisterOnce(kName, kTable, cameraInit, cameraTerminate, sizeof(CameraGlobals));
}
