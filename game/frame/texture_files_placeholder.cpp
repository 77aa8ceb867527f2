// Stands in until image and texture loading is built: no texture file loads.
#include "frame/svc_null.h"
#include "frame/texture_files.h"

CQxTexture* LoadTextureFile(const char*) {
  SeamNote("LoadTextureFile");
  return nullptr;
}
void FreeTextureFile(CQxTexture* texture) { SeamNote("FreeTextureFile", texture != nullptr); }
