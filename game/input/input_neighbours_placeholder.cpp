// Placeholders for the input system's neighbours (input_neighbours.h): nothing is drawn and no
// landscape is hit until their owners land.
#include "input/input_neighbours.h"

#include "frame/svc_null.h"

void DrawQuad(float x, float y, float w, float h, float ignored, uint32_t colour, CQxTexture* texture,
              int32_t flags, float u, float v, float du, float dv, float a, float b) {
  SeamNote("DrawQuad", x, y, w, h, colour, flags);
}

bool ScreenToLandscapeS16(const int16_t* screen, float* out, float fixedHeight) {
  out[0] = out[1] = out[2] = out[3] = 0;
  return SeamAnswer("ScreenToLandscapeS16", false, screen[0], screen[1], fixedHeight);
}
