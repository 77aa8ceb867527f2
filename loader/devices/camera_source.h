// The capture device behind the camera extensions: a stand-in with the operations of a video-input
// library's capture object, since no such library exists on this platform. It offers one device
// (or as many as a test sets) that delivers synthetic 24-bit frames: stored bottom-up in blue,
// green, red byte order as capture devices deliver them; a pixel (x, y) of frame n, counted from
// the top, has red x * 255 / (width - 1), green y * 255 / (height - 1) and blue n * 8 modulo 256.
//
// The "library" is acquired and released with a user count: the first user loads it (a test can
// make loading fail), the last one unloads it.
// Thread-safe: one lock guards the state.
#pragma once
#include <cstdint>

class CameraCaptureObject {
 public:
  virtual ~CameraCaptureObject() = default;
  virtual int listDevices(bool silent) = 0;             // number of devices
  virtual const char* deviceName(int device) = 0;
  virtual void setVerbose(bool verbose) = 0;
  virtual bool setupDevice(int device, int width, int height) = 0;
  virtual bool setupDevice(int device) = 0;              // the device's default size
  virtual bool isFrameNew(int device) = 0;
  virtual bool isDeviceSetup(int device) = 0;
  // Copies the latest frame (width x height x 3 bytes, pitch width x 3): swapRedBlue gives red,
  // green, blue byte order, flip gives top-down rows.
  virtual bool getPixels(int device, uint8_t* buffer, bool swapRedBlue, bool flip) = 0;
  virtual int width(int device) = 0;
  virtual int height(int device) = 0;
  virtual int size(int device) = 0;
  virtual void stopDevice(int device) = 0;
};

// Null when the library cannot be loaded.
CameraCaptureObject* cameraLibraryAcquire();
void cameraLibraryRelease();
int cameraLibraryUsers();

// The stand-in's settings, for tests; each holds until changed, cameraSourceReset restores them.
struct CameraSourceSettings {
  bool loadable = true;
  int devices = 1;
  bool setupFails = false;
  int defaultWidth = 320;   // the size of the default set-up
  int defaultHeight = 240;
  int frameIntervalMs = 33;  // 0: every question finds a new frame
};
void cameraSourceConfigure(const CameraSourceSettings& settings);
void cameraSourceReset();
// The pixel (x, y) of frame n as red, green and blue.
void cameraSourcePixel(int width, int height, int frame, int x, int y, uint8_t rgb[3]);
// Frames copied out since the device was set up.
int cameraSourceFramesCopied();
