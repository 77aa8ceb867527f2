// Stands in until the bitmap fonts are built: no font loads, so no text is drawn.
#include "frame/bitmap_font.h"
#include "frame/svc_null.h"

BitmapFont* CreateBitmapFont(const char*, float scale) {
  SeamNote("CreateBitmapFont", scale);
  return nullptr;
}
void DestroyBitmapFont(BitmapFont*) {}
float DrawDebugFontText(float x, float y, float scale, uint32_t colour, const char*) {
  return SeamAnswer("DrawDebugFontText", 0.0f, x, y, scale, colour);
}
