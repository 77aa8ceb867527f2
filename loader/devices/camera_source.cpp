// The synthetic capture device.
#include "camera_source.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Serves one shared, reference-counted camera object whose frames are computed rather than
// captured. A caller acquires the object, sets up a device, polls for a new frame and copies it
// out, then releases the object. The settings sit outside the object under the same lock, so they
// can be changed before it exists and outlive it. Although several devices may be listed and set
// up, there is a single set-up state, and frames are delivered for device 0.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::mutex g_lock;
CameraSourceSettings g_settings;

class SyntheticCamera final : public CameraCaptureObject {
 public:
  int listDevices(bool) override {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_settings.devices;
  }
  // Takes the lock through valid(), and std::mutex is not recursive, so this must not be called
  // with the lock held.
  const char* deviceName(int device) override { return valid(device) ? "Synthetic camera" : ""; }
  void setVerbose(bool verbose) override { verbose_ = verbose; }
  bool setupDevice(int device, int width, int height) override {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!validLocked(device) || g_settings.setupFails) return false;
    // A real device picks the nearest size it has; this one has every size within its limits.
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide) {
      // One side out of range replaces both: with the default settings, 8 x 480 becomes 320 x 240.
      width = g_settings.defaultWidth;
      height = g_settings.defaultHeight;
    }
    start(width, height);
    return true;
  }
  bool setupDevice(int device) override {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!validLocked(device) || g_settings.setupFails) return false;
    start(g_settings.defaultWidth, g_settings.defaultHeight);
    return true;
  }
  bool isFrameNew(int device) override {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!setUp_ || device != 0) return false;
    // The interval runs from the last copy, not the last question, so asking does not use the
    // frame up.
    return g_settings.frameIntervalMs <= 0 || nowMs() - lastCopyMs_ >= g_settings.frameIntervalMs;
  }
  bool isDeviceSetup(int device) override { return device == 0 && setUp_; }
  bool getPixels(int device, uint8_t* buffer, bool swapRedBlue, bool flip) override {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!setUp_ || device != 0 || !buffer) return false;
    for (int row = 0; row < height_; ++row) {
      // Stored bottom-up: memory row r holds picture row height - 1 - r unless flipped.
      const int y = flip ? row : height_ - 1 - row;
      uint8_t* out = buffer + static_cast<size_t>(row) * static_cast<size_t>(width_) * 3;
      for (int x = 0; x < width_; ++x, out += 3) {
        uint8_t rgb[3];
        cameraSourcePixel(width_, height_, frame_, x, y, rgb);
        out[0] = swapRedBlue ? rgb[0] : rgb[2];
        out[1] = rgb[1];
        out[2] = swapRedBlue ? rgb[2] : rgb[0];
      }
    }
    // Copying is what advances the picture; getPixels does not ask isFrameNew, so two quick calls
    // give two different frames.
    ++frame_;
    ++copied_;
    lastCopyMs_ = nowMs();
    return true;
  }
  int width(int device) override { return device == 0 && setUp_ ? width_ : 0; }
  int height(int device) override { return device == 0 && setUp_ ? height_ : 0; }
  int size(int device) override { return width(device) * height(device) * 3; }
  void stopDevice(int device) override {
    if (device == 0) setUp_ = false;
  }
  int copied() const { return copied_; }

 private:
  bool valid(int device) {
    std::lock_guard<std::mutex> hold(g_lock);
    return validLocked(device);
  }
  // The caller must hold g_lock.
  static bool validLocked(int device) { return device >= 0 && device < g_settings.devices; }
  // The caller must hold g_lock. frame_ is left alone, so a second set-up continues the picture
  // sequence while the copy count restarts.
  void start(int width, int height) {
    width_ = width;
    height_ = height;
    setUp_ = true;
    copied_ = 0;
    lastCopyMs_ = nowMs() - 1000000;  // the first frame is ready at once
  }

  bool verbose_ = false;
  bool setUp_ = false;
  int width_ = 0, height_ = 0;
  int frame_ = 0;
  int copied_ = 0;
  int64_t lastCopyMs_ = 0;
};

SyntheticCamera* g_instance;
int g_users;

}  // namespace

CameraCaptureObject* cameraLibraryAcquire() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_instance) {
    // Consulted only while nothing is loaded; a failed load adds no user.
    if (!g_settings.loadable) return nullptr;
    g_instance = new SyntheticCamera();
  }
  ++g_users;
  return g_instance;
}

void cameraLibraryRelease() {
  SyntheticCamera* gone = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_users == 0) return;
    if (--g_users == 0) {
      // Detached under the lock but deleted after it, so a concurrent acquire builds a fresh
      // object.
      gone = g_instance;
      g_instance = nullptr;
    }
  }
  delete gone;
}

int cameraLibraryUsers() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_users;
}

void cameraSourceConfigure(const CameraSourceSettings& settings) {
  std::lock_guard<std::mutex> hold(g_lock);
  // A loaded camera sees the new interval and device count on its next call, but keeps its frame
  // size until set up again.
  g_settings = settings;
}

void cameraSourceReset() { cameraSourceConfigure(CameraSourceSettings{}); }

void cameraSourcePixel(int width, int height, int frame, int x, int y, uint8_t rgb[3]) {
  // At width 320, x = 160 gives 127 and x = 319 gives 255; a width of 1 would divide by zero.
  rgb[0] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
  rgb[1] = static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
  // Wraps modulo 256: frame 31 gives 248, frame 32 gives 0 again.
  rgb[2] = static_cast<uint8_t>(frame * 8);
}

int cameraSourceFramesCopied() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_instance ? g_instance->copied() : 0;
}
