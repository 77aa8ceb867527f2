// Textures: an image, optional mip-map images and, once uploaded, a GL texture. Here are the type
// with the fields the resource manager and the texture pages use, and the hooks the manager
// installs; the stored texture record and the upload come with the rest of the graphics module.
// Settings: "ResBuildStyle" of group "GX" (the name query).
// Depends on: the managed classes, the image record, the graphics link of the resource manager.
#pragma once
#include <cstdint>

#include "image/bitmap.h"
#include "resources/graphics_link.h"
#include "util/managed.h"

// Texture bits (texFlags).
constexpr uint32_t QX_TEXTURE_UPLOADED = 0x1;
constexpr uint32_t QX_TEXTURE_HAS_ALPHA = 0x8;
constexpr uint32_t QX_TEXTURE_SOURCE_PENDING = 0x100;
constexpr uint32_t QX_TEXTURE_FROM_GROUP = 0x200;
constexpr uint32_t QX_TEXTURE_SHARES_TEXELS = 0x1000;
constexpr uint32_t QX_TEXTURE_NO_MIPMAPS = 0x40000;

class CQxTexture : public CQxResource {
 public:
  CQxBitmap image;
  uint32_t texFlags = 0x4304;
  void* mips = nullptr;
  int32_t mipCount = 0;
  uint8_t uploadFormat = 0;
  uint8_t hwFormat = 0;
  void* atlasPage = nullptr;
  uint32_t* userWords = nullptr;
  uint32_t baseTexture = 0;  // the texture whose texels this one shares (bit 0x1000)
  uint32_t glName = 0xffffffffu;
  uint8_t uvShiftU = 0;
  uint8_t uvShiftV = 0;
  float uvScaleU = 4096.0f;
  float uvScaleV = 4096.0f;

  void Serialise() override;
  const char* GetClassName() const override { return "CQxTexture"; }
  virtual void Upload() {}
  // The texture whose texels this one shares, found through the resource manager's hook.
  CQxTexture* FindSource();
};

uint32_t QxGxTextureSize();
CQxManaged* QxGxTextureCreate();
// Set by the resource manager while it runs.
extern QxResTextureSourceHook QxGxTextureSourceHook;
// Fills the buffer from the "GX" settings (the build style; empty when unset); 0 when set.
int QxGxTextureNameQuery(CQxResource* texture, char* buffer, int size);
