// The pointer device: the mouse over the main window as one position and five buttons (0 left,
// 1 right, 2 middle, 3 wheel forward, 4 wheel backward), published to the application once a frame
// by zyrPointerUpdate, with button and motion callbacks; touch 0 is the mouse.
//
// Mouse messages arrive on the UI thread; the application reads from its own thread. One small
// lock keeps a press that lands while an update publishes the frame from being lost.
//
// Settings read: [ZYR] PointCapTouchArea.
#pragma once
#include <cstdint>

enum : uint8_t { POINTER_STATE_DOWN = 1, POINTER_STATE_PRESSED = 2, POINTER_STATE_RELEASED = 4 };
constexpr int POINTER_BUTTONS = 5;
constexpr int32_t POINTER_NO_SUCH = 5;  // the state of a button or touch that does not exist

// ---- for the main window (each does nothing while the pointer is not started) -----------------------

// A mouse move in client coordinates; capped to the device size when "PointCapTouchArea" is on.
void pointerMouseMove(int32_t x, int32_t y);
// -1 keeps a coordinate; negative ones become 0.
void pointerMove(int32_t x, int32_t y);
// With x and y both given (not -1) the pointer moves there first.
void pointerButtonEvent(int32_t button, bool down, int32_t x, int32_t y);
// Every button shown down is released at (0, 0): the mouse left the window or focus changed.
void pointerReleaseAll();

// The device size that "PointCapTouchArea" caps to; by default the main window's client size.
// Null restores the default.
void pointerSetDeviceSizeSource(void (*source)(int32_t* width, int32_t* height));
