// Stands in until the bitmap fonts are built: no font loads, so no text is drawn.
#include "frame/bitmap_font.h"
#include "frame/svc_null.h"

BitmapFont* CreateBitmapFont(const char*, float scale) {
  SeamNote("CreateBitmapFont", scale);
  return nullptr;
}
void DestroyBitmapFont(BitmapFont*) {}
