// The surface: the system layer's 2D frame buffer. A block of RGB565 pixels of the size of the
// surface window (a child of the main window) that the application writes through zyrSurfacePtr
// and presents with zyrSurfaceShow. Presenting converts the pixels (all of them, or the rectangle
// marked with zyrSurfaceInvalidate) into an image in the display's own pixel format and puts it
// into the surface window with XPutImage. Without a display the surface lives in memory only: it
// has the configured window size and presenting shows nothing.
//
// When the window changes size, the next zyrSurfaceShow rebuilds the pixel block and the image
// instead of presenting and queues surface callback 1 with the new size; a pointer from
// zyrSurfacePtr stays valid until then. Callback 0 runs inside every present.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

// Surface properties (zyrSurfaceGetInt).
enum : int32_t {
  SURFACE_PROPERTY_WIDTH = 0,
  SURFACE_PROPERTY_HEIGHT = 1,
  SURFACE_PROPERTY_PITCH = 2,
  SURFACE_PROPERTY_PIXEL_TYPE = 3,
  SURFACE_PROPERTY_DEVICE_WIDTH = 4,
  SURFACE_PROPERTY_DEVICE_HEIGHT = 5,
  SURFACE_PROPERTY_DEVICE_PIXEL_TYPE = 6,
  SURFACE_PROPERTY_DEVICE_PITCH = 7,
  SURFACE_PROPERTY_BLIT_DIRECTION = 8,
  SURFACE_PROPERTY_DISPLAYS = 10,
  SURFACE_PROPERTY_DEVICE_ROTATION = 11,
  SURFACE_PROPERTY_WIDTH_CLASS = 12,
  SURFACE_PROPERTY_HEIGHT_CLASS = 13,
  SURFACE_PROPERTY_COUNT = 16,
};

// Surface callbacks: 0 runs inside every present with a zyrSurfacePresentInfo; 1 is queued with a
// zyrSurfaceSizeInfo when the surface takes a new size.
enum : int32_t { SURFACE_CALLBACK_PRESENT = 0, SURFACE_CALLBACK_SIZE = 1 };

// Started once by the loader's start-up, after the settings are read: creates and shows the main
// window, makes the surface window its active child, sizes the pixel block and prepares the
// display image. 0 on success, 1 on failure (the start-up goes on either way).
int surfaceDeviceStart();
// Releases the image, destroys the surface window and frees the pixel block (Surface stop).
void surfaceDeviceStop();
bool surfaceDeviceRunning();

// Sets every row of the application surface to the byte value (start-up clears with 0).
void surfaceClear(uint8_t value);
// The device surface's description (splash screens draw into it).
void surfaceDescCopy(zyrSurfaceDesc* out);
// Rebuilds the surface for the window's current size on the UI thread (after a GL window resize,
// splash screens).
void surfaceWindowUpdate();
// The surface window's X id, 0 without one.
unsigned long surfaceWindowHandle();
// The screen size class of a dimension: the first of 128 ... 4096 not below it, else itself.
int32_t surfaceScreenSizeClass(int32_t dimension);
// Marks the whole surface to be presented again (after a pause).
void surfaceInvalidateAll();
// The rotation the device reports with its soft keys: 0 on this loader.
int32_t surfaceRotation();

// The display's pixel type as the present converts into it: one of the recognised formats, or -1
// when the display offers none of them (then nothing is shown). -1 before the image exists.
int32_t surfaceDisplayPixelType();
// Matches a display format (bits per pixel and channel masks) against the recognised ones: the
// pixel type, or -1. When two rows match, the later one wins.
int32_t surfaceMatchDisplayFormat(int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue);
// The window has changed size since the last show: the next one rebuilds instead of presenting.
bool surfaceResizePending();
// The dirty rectangle: left, top, right, bottom; left -1 when none.
void surfaceDirtyRect(int32_t out[4]);
