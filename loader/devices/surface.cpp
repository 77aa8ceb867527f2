/*
 * Gives the application an RGB565 pixel block of the window's client size and brings it to an X11
 * window. The device and app descriptions share that one block on the loader heap; zyrSurfaceShow
 * converts it into a second buffer in the display's own format, which an XImage then sends from
 * the UI thread. A change of the window's size is merely noted in a flag, and the next
 * zyrSurfaceShow replaces both buffers instead of presenting. Without a display or main window the
 * device still runs, and just the window and its image are left out.
 */
#include "surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "callbacks.h"
#include "config.h"
#include "debug.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "heap.h"
#include "pixel_convert.h"
#include "subsystems.h"
#include "thread_core.h"
#include "window.h"

namespace {

// The display's image that presents go through: the surface window's client size in the
// display's own format.
struct Presenter {
  XImage* image;
  void* data;        // the image's pixels, owned here
  GC gc;
  int32_t pitch;
  int32_t pixelType;  // -1 when the display's format is none of the recognised ones
};

struct SurfaceState {
  bool running;
  XWindowId window;
  // Set by the size listener and taken by zyrSurfaceShow.
  std::atomic<bool> resized;
  Presenter presenter;
  zyrSurfaceDesc device;
  zyrSurfaceDesc app;  // the same five values: one pixel block
  // zyrSurfaceSetup accepts 0 and 4. With 4 the blit does not rotate, and surfaceRotation reports
  // the device's rotation instead.
  int32_t blitDirection;
  int32_t deviceRotation;
  int32_t blitRotation;
  int32_t dirty[4];  // left, top, right, bottom; left -1 = none
};
SurfaceState g_surface;

struct DisplayFormat {
  int bits;
  uint32_t red, green, blue;
  int32_t pixelType;
};

// The last column packs the bytes per pixel into bits 4 to 6: 0x422 has 2, 0x435 has 3, 0x445 has
// 4.
const DisplayFormat kDisplayFormats[] = {
    {16, 0x7C00, 0x03E0, 0x001F, 0x423},       {16, 0x001F, 0x03E0, 0x7C00, 0x823},
    {16, 0xF800, 0x07E0, 0x001F, 0x422},       {16, 0x001F, 0x07E0, 0xF800, 0x822},
    {16, 0x7C00, 0x03E0, 0x001F, 0x423},       {16, 0x001F, 0x03E0, 0x7C00, 0x823},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0x435}, {24, 0x0000FF, 0x00FF00, 0xFF0000, 0x835},
    {32, 0xFF0000, 0x00FF00, 0x0000FF, 0x445}, {32, 0x0000FF, 0x00FF00, 0xFF0000, 0x845},
};

Display* display() { return static_cast<Display*>(windowDisplay()); }

// Runs fn(context) on the UI thread and waits for it.
void* uiTrampoline(intptr_t fn, intptr_t context, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  // runOnOsThread passes only integers, so the function and its context travel as intptr_t and are
  // cast back here.
  reinterpret_cast<void (*)(void*)>(fn)(reinterpret_cast<void*>(context));
  return nullptr;
}

void onUi(void (*fn)(void*), void* context = nullptr) {
  runOnOsThread(uiTrampoline, 2, reinterpret_cast<intptr_t>(fn), reinterpret_cast<intptr_t>(context));
}

void markClean() {
  // A left edge of -1 alone marks the empty state. zyrSurfaceInvalidate clamps to 0 or more, so a
  // real rectangle cannot be taken for it.
  g_surface.dirty[0] = -1;
  g_surface.dirty[1] = g_surface.dirty[2] = g_surface.dirty[3] = 0;
}

// ---- resize (UI thread) -------------------------------------------------------------------------------

void resize(void*) {
  int32_t width = 0, height = 0;
  if (!windowClientSize(&width, &height)) width = height = 0;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The old block goes before the new one is made and its contents are not carried over. Pointers
  // obtained earlier from zyrSurfacePtr are invalid from here on.
  if (g_surface.device.pixels) loaderHeapFree(g_surface.device.pixels);
  // Two bytes a pixel: 320 x 480 takes 307200 bytes with a pitch of 640.
  const size_t bytes = static_cast<size_t>(width) * 2 * static_cast<size_t>(height);
  void* pixels = bytes ? loaderHeapAlloc(bytes) : nullptr;
  // A failed allocation becomes a 0 x 0 surface, so the description never gives a size without
  // pixels behind it.
  if (!pixels) width = height = 0;
  else std::memset(pixels, 0, bytes);
  g_surface.device = {width, height, width * 2, PIXEL_RGB565, pixels};
  g_surface.app = g_surface.device;
  g_surface.deviceRotation = 0;
  g_surface.blitRotation = 0;
  zyrSurfaceSizeInfo info{};
  info.width = width;
  info.height = height;
  info.pitch = width * 2;
  callbacksEnqueueEvent(ZYR_DEV_SURFACE, SURFACE_CALLBACK_SIZE, &info, sizeof info, nullptr, false,
                        nullptr, nullptr);
}

// ---- the display image (UI thread) ---------------------------------------------------------------------

void presenterRelease(void*) {
  Presenter& p = g_surface.presenter;
  Display* d = display();
  if (p.image) {
    // XDestroyImage would free the data along with the image, and the free below would then
    // release it a second time.
    p.image->data = nullptr;  // ours, freed below
    XDestroyImage(p.image);
  }
  std::free(p.data);
  if (p.gc && d) XFreeGC(d, p.gc);
  p = {};
  // The reset above leaves 0, which would read as a recognised format; -1 means none.
  p.pixelType = -1;
}

// Depth and storage differ: a window of depth 24 is commonly stored with 32 bits a pixel, and the
// format table goes by the stored size. An unlisted depth gives 0, which matches no row of the
// table.
int bitsPerPixelOfDepth(Display* d, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return bits;
}

// 0 on success; 1 when the display's format is not recognised or the image cannot be made.
int presenterSetup() {
  Presenter& p = g_surface.presenter;
  // Drops the old pointers without freeing them, so presenterRelease has to run first, as it does
  // in presenterRebuild.
  p = {};
  p.pixelType = -1;
  Display* d = display();
  if (!d || !g_surface.window) return 1;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, g_surface.window, &attributes) || !attributes.visual) return 1;
  const Visual* visual = attributes.visual;
  const int bits = bitsPerPixelOfDepth(d, attributes.depth);
  p.pixelType = surfaceMatchDisplayFormat(bits, static_cast<uint32_t>(visual->red_mask),
                                          static_cast<uint32_t>(visual->green_mask),
                                          static_cast<uint32_t>(visual->blue_mask));
  if (p.pixelType < 0) return 1;
  p.gc = XCreateGC(d, g_surface.window, 0, nullptr);
  if (!p.gc) return 1;
  const int32_t width = g_surface.device.width, height = g_surface.device.height;
  if (width <= 0 || height <= 0) return 0;  // nothing to show until the window has a size
  // Rounds the row up to whole 32-bit units, matching the padding of 32 given to XCreateImage. A
  // width of 101 at 16 bits is 1616 bits, which makes 51 units or 204 bytes.
  p.pitch = ((width * bits + 31) / 32) * 4;
  // Zero-filled: the first present of an untouched surface shows black.
  p.data = std::calloc(static_cast<size_t>(p.pitch) * height, 1);
  if (!p.data) return 1;
  p.image = XCreateImage(d, attributes.visual, attributes.depth, ZPixmap, 0, static_cast<char*>(p.data),
                         width, height, 32, p.pitch);
  if (!p.image) return 1;
  // Our pixels are little-endian whatever the server's order: Xlib converts when they differ.
  p.image->byte_order = LSBFirst;
  return 0;
}

struct SetupCall {
  int result;
};

void presenterRebuild(void* context) {
  presenterRelease(nullptr);
  const int result = presenterSetup();
  // A setup that fails partway may already have made the graphics context or the buffer; this
  // releases whatever exists.
  if (result != 0) presenterRelease(nullptr);
  if (context) static_cast<SetupCall*>(context)->result = result;
}

// The order is needed: presenterSetup takes the image size from the device description that resize
// has just written.
void resizeAndRebuild(void*) {
  resize(nullptr);
  presenterRebuild(nullptr);
}

void put(void*) {
  Presenter& p = g_surface.presenter;
  Display* d = display();
  if (!d || !p.image || !g_surface.window) return;
  XPutImage(d, g_surface.window, p.gc, p.image, 0, 0, 0, 0, static_cast<unsigned>(p.image->width),
            static_cast<unsigned>(p.image->height));
  // XPutImage merely queues the request in Xlib's buffer; the flush sends it to the server now.
  XFlush(d);
}

void destroyWindow(void*) {
  windowChildDestroy(WINDOW_CHILD_SURFACE);
}

void onClientResized(int32_t width, int32_t height) {
  // The surface window follows the client area; a notice of the size it already has (the first
  // map) needs no rebuild.
  if (!g_surface.running) return;
  // Only notes the change. The buffers may be in use by the application at this moment, so they
  // are replaced later, in its own call of zyrSurfaceShow.
  if (width != g_surface.device.width || height != g_surface.device.height) g_surface.resized.store(true);
}

bool debugSurface(zyrSurfaceDesc* out) {
  if (!g_surface.running || !g_surface.app.pixels) return false;
  *out = g_surface.app;
  return true;
}

// Also used after a start that failed halfway, so it copes with parts that were not made. The
// graphics context and image go before the window they were made for, and the pixels last.
void releaseEverything() {
  onUi(presenterRelease);
  if (g_surface.window) {
    onUi(destroyWindow);
    g_surface.window = 0;
  }
  if (g_surface.device.pixels) loaderHeapFree(g_surface.device.pixels);
  g_surface.device = {};
  g_surface.app = {};
}

}  // namespace

// ---- the subsystem -------------------------------------------------------------------------------------

int surfaceStart() { return 0; }
void surfaceStop() { surfaceDeviceStop(); }

int surfaceDeviceStart() {
  if (g_surface.running) return 1;
  g_surface.window = 0;
  g_surface.resized.store(false);
  g_surface.presenter = {};
  g_surface.presenter.pixelType = -1;
  g_surface.device = {};
  g_surface.app = {};
  g_surface.blitDirection = g_surface.deviceRotation = g_surface.blitRotation = 0;
  markClean();
  windowCreateAndShow();  // made once per process; later starts find it there
  const bool headless = display() == nullptr || windowMainId() == 0;
  if (!headless) {
    if (windowChild(WINDOW_CHILD_SURFACE)) return 1;
    g_surface.window = windowChildCreate(WINDOW_CHILD_SURFACE);
    if (!g_surface.window) return 1;
    // Another child that is already active means the start must be given up: the window just made
    // is destroyed again and the call fails.
    XWindowId previous = 0;
    windowSetActiveChild(g_surface.window, &previous);
    if (previous) {
      onUi(destroyWindow);
      g_surface.window = 0;
      return 1;
    }
  }
  onUi(resize);
  if (!headless) {
    SetupCall setup{0};
    // setup lives on this stack; that works because onUi waits until the rebuild has finished.
    onUi(presenterRebuild, &setup);
    if (setup.result != 0) {
      releaseEverything();
      return 1;
    }
  }
  // Set once everything is built. Until then onClientResized and debugSurface do nothing, and
  // surfaceDeviceStop would return without releasing.
  g_surface.running = true;
  windowAddSizeListener(onClientResized);
  debugSetSurfaceProvider(debugSurface);
  deviceSetRotationSource(surfaceRotation);
  markClean();
  // One step for every 320 pixels of width, at least 1: a width of 640 gives 2, and 200 gives 0,
  // raised to 1.
  zyrDebugSetInt(4, std::max(1, g_surface.app.width / 320));
  return 0;
}

void surfaceDeviceStop() {
  if (!g_surface.running) return;
  // Cleared first, and the listener and providers are taken away before the pixels are freed, so
  // none of them can hand out or act on a block that is gone.
  g_surface.running = false;
  windowRemoveSizeListener(onClientResized);
  debugSetSurfaceProvider(nullptr);
  deviceSetRotationSource(nullptr);
  releaseEverything();
  g_surface.resized.store(false);
  markClean();
}

bool surfaceDeviceRunning() { return g_surface.running; }

void surfaceClear(uint8_t value) {
  const zyrSurfaceDesc& s = g_surface.app;
  if (!s.pixels) return;
  // Bytes per pixel from the pixel type: 0x422 >> 4 is 0x42, and its low three bits give 2, so a
  // row of 320 pixels is 640 bytes. Other codes give 0 and clear nothing. Padding between the
  // row's end and the pitch is not touched.
  const int size = (s.pixelType >> 4) & 7;
  const int bits = size >= 1 && size <= 4 ? size * 8 : 0;
  const size_t rowBytes = static_cast<size_t>(s.width) * bits / 8;
  for (int32_t y = 0; y < s.height; ++y)
    std::memset(static_cast<uint8_t*>(s.pixels) + static_cast<ptrdiff_t>(y) * s.pitch, value, rowBytes);
}

void surfaceDescCopy(zyrSurfaceDesc* out) {
  if (out) *out = g_surface.device;
}

void surfaceWindowUpdate() {
  if (!g_surface.running) return;
  onUi(resize);
}

unsigned long surfaceWindowHandle() { return g_surface.window; }

int32_t surfaceScreenSizeClass(int32_t dimension) { return configScreenDimensionClass(dimension); }

void surfaceInvalidateAll() {
  zyrSurfaceInvalidate(0, 0, g_surface.app.width, g_surface.app.height);
}

int32_t surfaceRotation() {
  return g_surface.blitDirection == 4 ? g_surface.deviceRotation : g_surface.blitRotation;
}

int32_t surfaceDisplayPixelType() { return g_surface.presenter.image ? g_surface.presenter.pixelType : -1; }

int32_t surfaceMatchDisplayFormat(int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue) {
  // The whole table is scanned and the last match wins; the repeated rows carry the same type, so
  // this does not change the result.
  int32_t type = -1;
  for (const DisplayFormat& f : kDisplayFormats)
    if (f.bits == bitsPerPixel && f.red == red && f.green == green && f.blue == blue) type = f.pixelType;
  return type;
}

bool surfaceResizePending() { return g_surface.resized.load(); }

void surfaceDirtyRect(int32_t out[4]) { std::memcpy(out, g_surface.dirty, sizeof g_surface.dirty); }

// ---- the device's entries -----------------------------------------------------------------------------

void* zyrSurfacePtr(void) { return g_surface.app.pixels; }

int32_t zyrSurfaceGetInt(int32_t property) {
  const SurfaceState& s = g_surface;
  switch (property) {
    case SURFACE_PROPERTY_WIDTH: return s.app.width;
    case SURFACE_PROPERTY_HEIGHT: return s.app.height;
    case SURFACE_PROPERTY_PITCH: return s.app.pitch;
    case SURFACE_PROPERTY_PIXEL_TYPE: return s.app.pixelType;
    case SURFACE_PROPERTY_DEVICE_WIDTH: return s.device.width;
    case SURFACE_PROPERTY_DEVICE_HEIGHT: return s.device.height;
    case SURFACE_PROPERTY_DEVICE_PIXEL_TYPE: return s.device.pixelType;
    case SURFACE_PROPERTY_DEVICE_PITCH: return s.device.pitch;
    case SURFACE_PROPERTY_BLIT_DIRECTION: return s.blitDirection;
    case 9: return 0;
    case SURFACE_PROPERTY_DISPLAYS: return 1;
    case SURFACE_PROPERTY_DEVICE_ROTATION: return s.deviceRotation;
    case SURFACE_PROPERTY_WIDTH_CLASS: return surfaceScreenSizeClass(s.device.width);
    case SURFACE_PROPERTY_HEIGHT_CLASS: return surfaceScreenSizeClass(s.device.height);
    case 14:
    case 15: return 0;
    default:
      errorRaise(ZYR_DEV_SURFACE, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
      return -1;
  }
}

int32_t zyrSurfaceSetInt(int32_t property, int32_t value) {
  // Nothing can be set here. Property 14 is refused without raising an error, the others with one.
  if (property != 14) errorRaise(ZYR_DEV_SURFACE, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

int32_t zyrSurfaceSetDisplayID(int32_t displayId) {
  if (displayId == 0) return 0;
  errorRaise(ZYR_DEV_SURFACE, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Invalid display ID %d", displayId);
  return 1;
}

int32_t zyrSurfaceSetup(int32_t pixelType, int32_t reserved1, int32_t reserved2, int32_t blitDirection) {
  // The surface stays RGB565 whatever type is asked for.
  if ((blitDirection != 0 && blitDirection != 4) || reserved1 != 0) return 1;
  g_surface.blitDirection = blitDirection;
  // The mask keeps the sum within the four quarter turns, 0 to 3.
  g_surface.blitRotation = blitDirection == 4 ? 0 : (blitDirection + g_surface.deviceRotation) & 3;
  return 0;
}

void zyrSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Wide arithmetic: a rectangle far outside the surface must not wrap around into it.
  int64_t left = x, top = y, right = int64_t{x} + width, bottom = int64_t{y} + height;
  int32_t* d = g_surface.dirty;
  // Grows the stored rectangle to the smallest one holding both. With 10, 10, 20, 20 stored,
  // invalidating a 10 x 10 area at (50, 5) gives 10, 5, 60, 20.
  if (d[0] != -1) {
    left = std::min<int64_t>(left, d[0]);
    top = std::min<int64_t>(top, d[1]);
    right = std::max<int64_t>(right, d[2]);
    bottom = std::max<int64_t>(bottom, d[3]);
  }
  const int64_t w = g_surface.app.width, h = g_surface.app.height;
  left = std::clamp<int64_t>(left, 0, w);
  right = std::clamp<int64_t>(right, 0, w);
  top = std::clamp<int64_t>(top, 0, h);
  bottom = std::clamp<int64_t>(bottom, 0, h);
  // A negative width or height puts the edges in reverse order; the swap makes a proper rectangle
  // of them.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Even an area wholly outside the surface is stored, as an empty rectangle. It counts as dirty,
  // so the next show converts that empty part and not the whole surface.
  d[0] = static_cast<int32_t>(left);
  d[1] = static_cast<int32_t>(top);
  d[2] = static_cast<int32_t>(right);
  d[3] = static_cast<int32_t>(bottom);
}

int32_t zyrSurfaceShow(void) {
  // Reading and clearing in one step means a size change noted during the rebuild is not lost but
  // handled by the next show. The frame drawn for the old size is not presented.
  if (g_surface.resized.exchange(false)) {
    onUi(resizeAndRebuild);
  } else {
    zyrSurfacePresentInfo info{};
    info.application = g_surface.app;
    info.device = g_surface.device;
    info.deviceWidth = g_surface.device.width;
    info.deviceHeight = g_surface.device.height;
    zyrCallbackEvent event;
    callbackEventInit(&event, ZYR_DEV_SURFACE, SURFACE_CALLBACK_PRESENT);
    event.data = &info;
    event.dataSize = sizeof info;
    event.size = CALLBACK_EVENT_HEADER_SIZE + sizeof info;
    int32_t unused = 0;
    // Processed before the conversion below, so the event comes ahead of the frame's pixels. Its
    // data is on this stack and is valid only until the function returns.
    callbacksProcessEvent(&event, &unused);
    const Presenter& p = g_surface.presenter;
    if (p.image && g_surface.device.pixels) {
      const zyrSurfaceDesc back = {p.image->width, p.image->height, p.pitch, p.pixelType, p.data};
      const int32_t* d = g_surface.dirty;
      // With nothing invalidated the whole surface is converted, without rotation. Otherwise the
      // edges become a position and size: 10, 5, 60, 20 is passed as 10, 5 with 50 x 15. The rest
      // of the display buffer keeps the previous frame, and put sends all of it.
      if (d[0] == -1) pixelConvert(g_surface.device, back, 0);
      else pixelConvertRect(g_surface.app, back, g_surface.blitRotation, d[0], d[1], d[2] - d[0], d[3] - d[1]);
      onUi(put);
    }
  }
  zyrDeviceYield(0);
  // Also needed after a rebuild, when the stored rectangle still refers to the old size.
  markClean();
  return 0;
}

uint32_t zyrSurfaceConvertRGB(int32_t red, int32_t green, int32_t blue) {
  // Packed for the application's surface, not for the display, so the result can be written
  // straight into the pixels.
  return pixelPack(g_surface.app.pixelType, red, green, blue);
}
