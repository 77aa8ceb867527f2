// Drawing a movie: the HAL that owns the GL resources and the 2-D renderer that draws a movie's
// capture through it. Every visible clip becomes a quad of its colour and alpha, or of its
// picture when it has one that can be read, back to front, and every visible text field its text,
// rasterised with FreeType in the font the font provider maps, all through the engine's GL layer
// (the standard GL ES 2 names inside the module) with a small program of the HAL's own. The
// movie's viewport places the stage in the frame buffer and the user matrix (rows a b 0 tx /
// c d 0 ty) turns the frame for the device's orientation.
//
// Without a GL ES 2 context (headless, or GL ES 1.1) the HAL still initialises and the renderer
// counts its frames, but nothing is drawn. Drawing leaves depth testing and face culling off and
// blending on.
// The implementation (platform/movie/movie_render.cpp) draws through the GL layer (gl/gl_egl.h,
// gl/gl_layer.h) and FreeType, reads font files through the bound system layer's files and pictures
// through the engine's image reader (image/bitmap.h); none of them reaches the engine through this
// header.
#pragma once
#include <cstdint>

#include "flash/movie.h"

namespace movie {

// Where a text field's text breaks into lines at a width in pixels: breaks[i] is 1 where the
// space at i ends a line (it is not drawn). A line breaks at the space before the first word that
// would pass the width; a word wider than the width alone keeps its own line (and is cut there);
// line breaks in the text start a line as well. advance(c) is the width of character c.
template <typename AdvanceOf>
void WrapAtSpaces(const Vec<uint32_t>& chars, int width, AdvanceOf advance, Vec<uint8_t>* breaks) {
  breaks->assign(chars.size(), 0);
  int penX = 0;
  size_t i = 0;
  while (i < chars.size()) {
    if (chars[i] == '\n') {
      penX = 0;
      ++i;
      continue;
    }
    size_t end = i;
    int wordWidth = 0;
    while (end < chars.size() && chars[end] != ' ' && chars[end] != '\n') wordWidth += advance(chars[end++]);
    if (penX > 0 && penX + wordWidth > width && i > 0 && chars[i - 1] == ' ') {
      (*breaks)[i - 1] = 1;
      penX = 0;
    }
    penX += wordWidth;
    i = end;
    while (i < chars.size() && chars[i] == ' ') penX += advance(chars[i++]);
  }
}

// Told of every text field a capture draws: the box its text's ink covers in frame-buffer pixels,
// its alpha 0..1, whether some of the text fell outside the field (cut) and the text; for a test
// aid that checks how texts are laid out. None by default.
using TextBoxObserver = void (*)(float left, float top, float right, float bottom, float alpha, bool cut,
                                 const char* text);
void SetTextBoxObserver(TextBoxObserver observer);

// Two rows of four floats: (a, b, 0, tx) and (c, d, 0, ty).
struct Matrix2F {
  float m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
};

struct HALInitParams {
  uint64_t renderThreadId = 0;
  uint32_t configFlags = 0;
};

class HAL : public RefCounted {
 public:
  explicit HAL(void* commandQueue = nullptr);
  ~HAL() override;
  // Always succeeds: with no GL ES 2 context the HAL runs without drawing.
  bool InitHAL(const HALInitParams& params);
  bool ShutdownHAL();
  bool IsInitialized() const { return initialised_; }
  void SetUserMatrix(const Matrix2F& matrix) { user_ = matrix; }
  const Matrix2F& GetUserMatrix() const { return user_; }
  // True when a GL ES 2 context is there to draw into.
  bool CanDraw() const;

  // The renderer's part: one capture drawn; items of text not used in a frame are let go at its end.
  void DrawCapture(const Capture& capture, FontProviderFile* fonts);
  void EndFrame();
  // Quads and text items drawn so far (tests read them).
  uint32_t QuadsDrawn() const { return quads_; }
  uint32_t TextsDrawn() const { return texts_; }
  uint32_t PicturesDrawn() const { return pictures_; }

  struct Resources;

 private:
  bool EnsureProgram();
  void FreeResources();

  bool initialised_ = false;
  Matrix2F user_;
  Resources* gl_ = nullptr;
  uint32_t quads_ = 0;
  uint32_t texts_ = 0;
  uint32_t pictures_ = 0;
};

class Renderer2D : public RefCounted {
 public:
  explicit Renderer2D(HAL* hal);
  ~Renderer2D() override;
  HAL* GetHAL() const { return hal_; }
  bool BeginFrame();
  void EndFrame();
  // The handle's capture, when it has one this renderer has not drawn yet; true when drawn.
  bool NextCapture(DisplayHandle* handle) { return handle && handle->NextCapture(&readSerial_); }
  void Display(DisplayHandle* handle);
  uint32_t FramesBegun() const { return frames_; }

 private:
  HAL* hal_;  // one reference held
  uint32_t readSerial_ = 0;
  uint32_t frames_ = 0;
  bool inFrame_ = false;
};

}  // namespace movie
