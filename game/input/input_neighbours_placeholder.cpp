// Placeholders for the input system's neighbours (input_neighbours.h): no landscape is hit until
// its owner lands.
#include "input/input_neighbours.h"

#include "frame/svc_null.h"

bool ScreenToLandscapeS16(const int16_t* screen, float* out, float fixedHeight) {
  out[0] = out[1] = out[2] = out[3] = 0;
  return SeamAnswer("ScreenToLandscapeS16", false, screen[0], screen[1], fixedHeight);
}
