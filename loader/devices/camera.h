// The camera extensions. "zyrCamera" streams frames from the capture device to the application:
// after Start, every yield that finds a new frame copies it, converts it when asked and queues the
// frame callback (id 1) with a frame record; Stop queues the camera-stopped callback (id 0).
// "zyrCameraCapture" takes one still picture: it previews the camera on the surface with a
// "Capture" button over it and, once the button is pressed, writes the frame as a JPEG file
// "ram://output_capture%d.jpg" (quality 100, counter from 0) and hands back its path.
//
// Formats: 0xABCD streams RGB565 frames (pitch width x 2); 1093 and any other format stream the
// device's 24-bit frames unchanged (pitch width x 3). Size hints of Start: 0 a quarter of the
// surface, 1 a half, 2 the whole surface; a larger hint from 16 to 4096 asks for a square of that
// side; the device's default size otherwise (or when there is no surface).
//
// The capture button is an X11 child window over the main window's active child when there is a
// display and a main window; otherwise (the headless form) the picture is taken as soon as the
// first frame is shown, after a line on standard error. Only one capture runs at a time.
//
// Errors carry the error name as detail: camera codes 1 parameter, 3 not found, 6 device,
// 7 unsupported, 8 memory, 1002 wrong state; capture codes 1 parameter, 4 not found, 6 device,
// 7 unsupported, 13 access, 1002 already in progress.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t CAMERA_FORMAT_BEST = 0xABCD;
constexpr int32_t CAMERA_FORMAT_RGB24 = 1093;
constexpr uint32_t CAMERA_ERR_WRONG_STATE = 1002;
constexpr uint32_t CAMERA_ERR_ACCESS = 13;
constexpr int32_t CAMERA_CALLBACK_STOPPED = 0;
constexpr int32_t CAMERA_CALLBACK_FRAME = 1;
constexpr int32_t CAMERA_CAPTURE_JPEG_FILE = 1;

// The record handed to the frame callback.
struct CameraFrame {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int32_t format;
  int32_t reserved;  // always 0
};

// Registers "zyrCamera" and "zyrCameraCapture" (each unless registered) and the yield service.
void cameraRegister();
void cameraCaptureRegister();

// The per-yield frame service.
void cameraUpdate();

// "zyrCamera" in table order.
int32_t cameraRegisterCallback(int32_t callbackId, void* function, void* userData);
int32_t cameraUnRegisterCallback(int32_t callbackId, void* function);
const char* cameraGetErrorString();
uint32_t cameraGetError();
int32_t cameraGetInt(int32_t property);
int32_t cameraSetInt(int32_t property, int32_t value);
int32_t cameraIsFormatSupported(int32_t format);
int32_t cameraStart(int32_t sizeHint, int32_t format, int32_t unused);
int32_t cameraStop();

// "zyrCameraCapture" in table order.
const char* cameraCaptureGetErrorString();
uint32_t cameraCaptureGetError();
int32_t cameraCaptureIsFormatSupported(int32_t format);
int32_t cameraCaptureToFile(char* path, int32_t size, int32_t format);
void* cameraCaptureToBuffer(int32_t format);
int32_t cameraCaptureReleaseResult(void* result);

// Converts 24-bit pixels (b0, b1, b2) in place into 16-bit (b0 >> 3) << 11 | (b1 >> 2) << 5 | b2 >> 3.
void cameraConvertTo565(uint8_t* pixels, int32_t width, int32_t height);

// Encodes 4-byte pixels read as red, green, blue (the fourth byte unused) as a baseline JPEG with
// all tables; the output grows as needed. 0 on success, 1 when libjpeg refuses.
int cameraEncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t quality,
                     std::vector<uint8_t>* out);

// The capture button: pressing it (the button's window, or this call from a test) ends the preview.
void cameraCapturePress();
// The button's X window while a capture runs, 0 otherwise.
unsigned long cameraCaptureButtonWindow();
// The number the next capture's file takes.
int32_t cameraCaptureNextNumber();
