#include "graphics/texture.h"

#include <cstdio>

#include "qxcrt/zyr_api.h"
#include "util/serial.h"

QxResTextureSourceHook QxGxTextureSourceHook = nullptr;

// The stored texture record (image header, texels, mip-maps) comes with the texture upload; until
// then a texture stores its name, and reading one marks it as coming from a group file.
void CQxTexture::Serialise() {
  CQxResource::Serialise();
  if (QxSerial.reading) texFlags |= QX_TEXTURE_FROM_GROUP;
}

CQxTexture* CQxTexture::FindSource() {
  if (!(texFlags & QX_TEXTURE_SHARES_TEXELS) || !QxGxTextureSourceHook) return nullptr;
  return static_cast<CQxTexture*>(QxGxTextureSourceHook(this, baseTexture, &texFlags));
}

uint32_t QxGxTextureSize() { return sizeof(CQxTexture); }
CQxManaged* QxGxTextureCreate() { return new CQxTexture(); }

int QxGxTextureNameQuery(CQxResource*, char* buffer, int size) {
  if (!buffer || size <= 0) return 1;
  char style[256] = {};
  const int missing = zyrConfigGetString("GX", "ResBuildStyle", style);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", missing == 0 ? style : "");
  return missing == 0 ? 0 : 1;
}
