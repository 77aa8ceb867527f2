// Textures: an image, optional mip-map images and, once uploaded, a GL texture. Textures come from
// group files (the class factory), from image files (LoadFromFile, with their "_mmN" mip-map
// files), from caller texels or from the texture pages, a source texture copied into its atlas
// page; uploading prepares the image for GL (format mapped to GL's, palette, colour key, alpha,
// power-of-two padding with UV scales, mip levels within the GL maximum) and hands it to GL
// through the GL layer (texture_upload.cpp). A file that is missing or not an image gives one
// white texel.
// A stored texture whose counts or sizes do not fit its own data is refused whole: the reader
// drops it (CQxResource::kRefused) and a reference to it resolves to null.
// Settings: "ResBuildStyle" of group "GX" (the name query); "NoTextureUpload" and
// "GLMipmapOffset" of group "GX" through the graphics module's start.
#pragma once
#include <cstdint>

#include "image/bitmap.h"
#include "resources/graphics_link.h"
#include "util/managed.h"
#include "zyr/zyr_gl.h"

// Texture bits (texFlags).
constexpr uint32_t QX_TEXTURE_UPLOADED = 0x1;
constexpr uint32_t QX_TEXTURE_OLD_FILE_BIT = 0x2;  // cleared for files older than 0x30409
constexpr uint32_t QX_TEXTURE_UPLOAD_ON_READ = 0x4;
constexpr uint32_t QX_TEXTURE_HAS_ALPHA = 0x8;
constexpr uint32_t QX_TEXTURE_NO_ALPHA = 0x10;  // checked, and it has none
constexpr uint32_t QX_TEXTURE_FORCE_ALPHA = 0x20;
constexpr uint32_t QX_TEXTURE_POINT_SAMPLING = 0x40;
constexpr uint32_t QX_TEXTURE_SOURCE_PENDING = 0x100;
constexpr uint32_t QX_TEXTURE_FROM_GROUP = 0x200;
constexpr uint32_t QX_TEXTURE_USER_WORDS = 0x400;
constexpr uint32_t QX_TEXTURE_SHARES_TEXELS = 0x1000;
constexpr uint32_t QX_TEXTURE_KEPT_2000 = 0x2000;  // kept from memory when read again
constexpr uint32_t QX_TEXTURE_GL_COPY = 0x4000;    // has (or will have) a GL copy
constexpr uint32_t QX_TEXTURE_MODIFIABLE = 0x8000;
constexpr uint32_t QX_TEXTURE_CLEARS_2000 = 0x20000;
constexpr uint32_t QX_TEXTURE_NO_MIPMAPS = 0x40000;
constexpr uint32_t QX_TEXTURE_CLAMP = 0x80000;
constexpr uint32_t QX_TEXTURE_MIPMAPS_FOLLOW = 0x100000;
constexpr uint32_t QX_TEXTURE_KEEP_TEXELS = 0x800000;
constexpr uint32_t QX_TEXTURE_WRAP_CLAMPED = 0x1000000;  // the wrap mode GL has now is clamp
constexpr uint32_t QX_TEXTURE_TEXELS_NOT_STORED = 0x2000000;
constexpr uint32_t QX_TEXTURE_GL_OBJECT = 0x10000000;
constexpr uint32_t QX_TEXTURE_CUBE_MAP = 0x20000000;
constexpr uint32_t QX_TEXTURE_FROM_LEVEL_0 = 0x40000000;

constexpr uint32_t QX_TEXTURE_FLAGS_AT_START = 0x4304;
constexpr uint32_t QX_TEXTURE_NO_NAME = 0xffffffffu;
// UV scales are 12-bit fixed point in floats: 4096 = the whole uploaded texture.
constexpr float QX_TEXTURE_UV_ONE = 4096.0f;
// Mip images a stored texture may carry when its own size does not bound them (16-bit sizes).
constexpr int32_t QX_TEXTURE_MAX_MIPS = 15;

class CQxTexture : public CQxResource {
 public:
  CQxBitmap image;
  uint32_t texFlags = QX_TEXTURE_FLAGS_AT_START;
  CQxBitmap** mips = nullptr;  // level 1 first; entries may be null
  int32_t mipCount = 0;
  uint8_t uploadFormat = 0;  // 0: chosen from the image
  uint8_t hwFormat = 0;      // the format of the GL copy
  void* atlasPage = nullptr;
  uint32_t* userWords = nullptr;  // 32 words (bit 0x400)
  uint32_t baseTexture = 0;       // the texture whose texels this one shares (bit 0x1000)
  uint32_t glName = QX_TEXTURE_NO_NAME;  // a GL layer name
  uint8_t uvShiftU = 0;
  uint8_t uvShiftV = 0;
  float uvScaleU = QX_TEXTURE_UV_ONE;
  float uvScaleV = QX_TEXTURE_UV_ONE;

  CQxTexture();
  CQxTexture(const CQxTexture&) = delete;
  CQxTexture& operator=(const CQxTexture&) = delete;
  ~CQxTexture() override;

  bool ParseAttribute(CQxTextParser*, const char*) override { return false; }
  void Serialise() override;
  void Resolve() override;
  void ReplaceWith(CQxManaged* other) override;
  const char* GetClassName() const override { return "CQxTexture"; }
  virtual void Upload();

  // The texture whose texels this one shares, found through the resource manager's hook.
  CQxTexture* FindSource();
  // False when the file could not be opened or read: the image is then one white texel.
  bool LoadFromFile(const char* path);
  void CopyFromBuffer(int width, int height, int32_t format, int pitch, const void* palette, const void* texels);
  // Takes over the image's header and buffers.
  void SetImage(CQxBitmap& from);
  void ChangeTexels(const void* texels, int32_t sourceFormat);
  void SetMipMapping(bool on);
  void SetAllowNonPowerOfTwo(bool on);
  void SetFiltering(bool on);
  void SetModifiable(bool on);
  void ApplyFilters(bool force);
  void FreeMips();
  // The upload hook's work: false when nothing reached GL.
  bool UploadGL();
  // Recovers the texels of the GL copy by drawing it on the screen and reading the pixels.
  void ReadBack();

  bool IsUploaded() const { return texFlags & QX_TEXTURE_UPLOADED; }
  bool HasMipMaps() const { return !(texFlags & QX_TEXTURE_NO_MIPMAPS); }
};

uint32_t QxGxTextureSize();
CQxManaged* QxGxTextureCreate();
// Set by the resource manager while it runs.
extern QxResTextureSourceHook QxGxTextureSourceHook;
// Fills the buffer from the "GX" settings (the build style; empty when unset); 0 when set.
int QxGxTextureNameQuery(CQxResource* texture, char* buffer, int size);

// ---- the GL side: hooks the graphics module installs when it draws with GL ----
void QxGxTextureCreatedGL(CQxTexture* texture);
void QxGxTextureUploadGL(CQxTexture* texture);
void QxGxTextureDestroyedGL(CQxTexture* texture);
// The texture-parameter function of each pipeline.
void QxGxTextureParameterES1(GLenum target, GLenum pname, GLint value);
void QxGxTextureParameterES2(GLenum target, GLenum pname, GLint value);

// The texture module's own state: one record, one reset.
struct QxGxTextureModuleState {
  int32_t mipmapOffset;    // "GLMipmapOffset": levels left out at the top of every upload
  int32_t noUploadColour;  // the next colour of "NoTextureUpload"
  bool uploadReachedGL;    // the last upload hook gave GL a copy
};
QxGxTextureModuleState& QxGxTextures();
void QxGxTexturesReset();

// The GL format and type of an image format; false (GL_RGB, GL_UNSIGNED_SHORT_5_6_5 written) when
// the format has none. Palette formats give their compressed internal format in *format.
bool QxGxTextureGLFormat(int32_t imageFormat, GLenum* format, GLenum* type, bool* palette);
// Owned texels in rows of exactly their bytes (as GL reads them with an unpack alignment of 1), in
// the top-left corner of the given size; false when that cannot be allocated.
bool QxGxTexturePackRows(CQxBitmap& image, int width, int height);
// The format a texture's image is uploaded in (the mapping, palette expansion and widening).
int32_t QxGxTextureUploadFormat(const CQxTexture& texture, int32_t imageFormat);
