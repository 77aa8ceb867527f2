// The video player (device 8): one movie at a time in a rectangle of the surface, shown in the
// video child window of the main window, with volume, repeats, pause, resume and the
// video-stopped callback (id 2, no data). A JPEG "movie" is decoded with libjpeg and drawn into
// the surface with bilinear scaling, and ends at once. Movies play through the media back end
// (media.h), which keeps their timing (the duration comes from the file's "mvhd" box) but draws
// no frames. Playing video stops audio; playing audio stops video.
//
// Settings read: [ZYR] VideoVolDefault, VideoVolScale, VideoAllowBackground, DefaultVideoFormat.
#pragma once
#include <cstddef>
#include <cstdint>

#include "media.h"

constexpr int32_t VIDEO_CALLBACK_STOPPED = 2;

class zyrVideoDevice : public zyrMediaDevice {
 public:
  ~zyrVideoDevice() override;
  void Release() override;
  void HandleGraphEvents() override;
  void UpdateLayout() override;
  int Stop() override;

  // Creates (or re-creates) the video window at the surface rectangle.
  void CreateWindow(int32_t x, int32_t y, int32_t width, int32_t height);
  void DestroyWindow();
  unsigned long WindowId() const { return window_; }
  // The rectangle in window pixels.
  void WindowRect(int32_t out[4]) const;

 private:
  unsigned long window_ = 0;
  int32_t surfaceRect_[4] = {};
  int32_t windowRect_[4] = {};
};

void videoOnPause();
void videoOnResume();
// The file-format probe of an open file (the audio player's too).
bool videoDetectFormat(zyrFile file, int32_t* container, int32_t* video, int32_t* audio);
// Whether a kind plays here: 1, 3, 8, 9 and 10.
bool videoKindSupported(int32_t kind);

// Draws an RGB image (rows of 3 bytes a pixel) into a 16- or 32-bit pixel block of the given
// type, stretched bilinearly to the rectangle (x, y, width, height) and clipped to the block.
// A source or rectangle one pixel wide or high samples position 0 in that direction.
void videoDrawScaled(const uint8_t* rgb, int32_t sourceWidth, int32_t sourceHeight, void* pixels,
                     int32_t surfaceWidth, int32_t surfaceHeight, int32_t pitchBytes, int32_t pixelType,
                     int32_t x, int32_t y, int32_t width, int32_t height);
// Decodes a JPEG into rows of RGB bytes; false for anything libjpeg refuses (never ends the
// process). Images above 64 megapixels are refused.
bool videoDecodeJpeg(const uint8_t* data, size_t size, uint8_t** rgbOut, int32_t* width, int32_t* height);
void videoFreeJpeg(uint8_t* rgb);
