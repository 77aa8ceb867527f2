// The texture's way into GL: the upload hook and its companions, the choice of the upload format
// (mapping, palette expansion, alpha widening), the prepared image (conversion, colour key,
// power-of-two size), palette uploads, mip levels from the data cache, "NoTextureUpload", and the
// read-back of a GL copy through the screen.
#include <cstring>

#include "gl/gl_layer.h"
#include "gl/gl_shadows.h"
#include "gl/gl_state.h"
#include "graphics/material.h"
#include "graphics/texture.h"
#include "graphics/texture_pages.h"
#include "gx/gx_compression.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"

namespace {

QxGxTextureModuleState g_module{};

using F = CQxBitmap::Format;

struct FormatPair {
  int32_t from, to;
};

// Image formats GL cannot take, to the nearest one it can.
constexpr FormatPair kToGL[] = {
    {F::RGB_332, F::RGB_565},
    {F::BGR_233, F::RGB_565},
    {F::BGR_565, F::RGB_565},
    {F::ABGR_4444, F::RGBA_4444},
    {F::ABGR_1555, F::RGBA_5551},
    {F::RGB_888, F::BGR_888},
    {F::RGBA_6666, F::ABGR_8888},
    {F::ABGR_6666, F::ABGR_8888},
    {F::RGBA_8888, F::ABGR_8888},
    {F::RGBA_AAA2, F::ABGR_8888},
    {F::ABGR_2AAA, F::ABGR_8888},
    {F::ARGB_8888, F::ABGR_8888},
    {F::A5_PALETTE3_BGR_555, F::ABGR_8888},
    {F::A3_PALETTE5_BGR_555, F::ABGR_8888},
    {F::PALETTE4_ABGR_1555, F::PALETTE4_RGBA_5551},
    {F::PALETTE4_BGR555, F::PALETTE4_RGBA_5551},
    {F::PALETTE8_ABGR_1555, F::PALETTE8_RGBA_5551},
    {F::PALETTE7_ABGR_1555, F::PALETTE8_RGBA_5551},
    {F::PALETTE6_ABGR_1555, F::PALETTE8_RGBA_5551},
    {F::PALETTE5_ABGR_1555, F::PALETTE8_RGBA_5551},
    {F::PALETTE8_BGR555, F::PALETTE8_RGBA_5551},
};

// Palettes GL would take as they are, expanded to direct texels unless a format was asked for.
constexpr FormatPair kExpanded[] = {
    {F::PALETTE4_RGB_888, F::BGR_888},       {F::PALETTE8_RGB_888, F::BGR_888},
    {F::PALETTE4_RGBA_8888, F::ABGR_8888},   {F::PALETTE8_RGBA_8888, F::ABGR_8888},
    {F::PALETTE4_RGB_565, F::RGB_565},       {F::PALETTE8_RGB_565, F::RGB_565},
    {F::PALETTE4_RGBA_4444, F::RGBA_4444},   {F::PALETTE8_RGBA_4444, F::RGBA_4444},
    {F::PALETTE4_ABGR_4444, F::RGBA_4444},   {F::PALETTE8_ABGR_4444, F::RGBA_4444},
    {F::PALETTE4_RGBA_5551, F::RGBA_5551},   {F::PALETTE8_RGBA_5551, F::RGBA_5551},
};

// Formats without an alpha channel, widened for a texture whose texels have alpha.
constexpr FormatPair kWidened[] = {
    {F::RGB_565, F::RGBA_4444},
    {F::BGR_888, F::ABGR_8888},
    {F::PALETTE4_RGB_888, F::PALETTE4_RGBA_8888},
    {F::PALETTE4_RGB_565, F::PALETTE4_RGBA_4444},
    {F::PALETTE8_RGB_888, F::PALETTE8_RGBA_8888},
    {F::PALETTE8_RGB_565, F::PALETTE8_RGBA_4444},
};

template <size_t N>
int32_t lookUp(const FormatPair (&table)[N], int32_t format) {
  for (const FormatPair& p : table)
    if (p.from == format) return p.to;
  return format;
}

struct GLFormatRow {
  int32_t image;
  GLenum format, type;
  bool palette;
};
constexpr GLFormatRow kGLFormats[] = {
    {F::RGB_565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false},
    {F::RGBA_4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, false},
    {F::RGBA_5551, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, false},
    {F::BGR_888, GL_RGB, GL_UNSIGNED_BYTE, false},
    {F::ABGR_8888, GL_RGBA, GL_UNSIGNED_BYTE, false},
    {F::A_8, GL_ALPHA, GL_UNSIGNED_BYTE, false},
    {F::PALETTE4_RGB_888, GL_PALETTE4_RGB8_OES, 0, true},
    {F::PALETTE4_RGBA_8888, GL_PALETTE4_RGBA8_OES, 0, true},
    {F::PALETTE4_RGB_565, GL_PALETTE4_R5_G6_B5_OES, 0, true},
    {F::PALETTE4_RGBA_4444, GL_PALETTE4_RGBA4_OES, 0, true},
    {F::PALETTE4_RGBA_5551, GL_PALETTE4_RGB5_A1_OES, 0, true},
    {F::PALETTE8_RGB_888, GL_PALETTE8_RGB8_OES, 0, true},
    {F::PALETTE8_RGBA_8888, GL_PALETTE8_RGBA8_OES, 0, true},
    {F::PALETTE8_RGB_565, GL_PALETTE8_R5_G6_B5_OES, 0, true},
    {F::PALETTE8_RGBA_4444, GL_PALETTE8_RGBA4_OES, 0, true},
    {F::PALETTE8_RGBA_5551, GL_PALETTE8_RGB5_A1_OES, 0, true},
};

// "NoTextureUpload": one texel a texture, its colour cycling so that textures tell apart.
constexpr uint8_t kNoUploadColours[7][3] = {{0, 255, 0},   {255, 0, 0},     {255, 0, 255}, {255, 255, 0},
                                            {0, 255, 255}, {255, 255, 255}, {0, 0, 255}};

int ceilLog2(int v) {
  int n = 0;
  while ((1 << n) < v && n < 30) ++n;
  return n;
}

int nextPowerOfTwo(int v) { return 1 << ceilLog2(v < 1 ? 1 : v); }

uint32_t packedRowBytes(int32_t format, int width) {
  return (static_cast<uint32_t>(CQxBitmap::GetTexelBitDepth(format)) * static_cast<uint32_t>(width) + 7) / 8;
}

}  // namespace

// Gives the work image owned texels with rows of exactly the texels' bytes (what GL reads with
// an unpack alignment of 1), placed in the top-left corner of a padded size.
bool QxGxTexturePackRows(CQxBitmap& work, int width, int height) {
  if (!work.m_texels) {
    work.m_width = static_cast<uint16_t>(width);
    work.m_height = static_cast<uint16_t>(height);
    work.m_pitch = static_cast<uint16_t>(packedRowBytes(work.m_format, width));
    return true;
  }
  const uint32_t pitch = packedRowBytes(work.m_format, width);
  const uint32_t used = packedRowBytes(work.m_format, work.m_width);
  if (pitch > 0xFFFF) return false;
  uint8_t* out = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(pitch) * height));
  if (!out) return false;
  std::memset(out, 0, static_cast<size_t>(pitch) * height);
  for (int y = 0; y < work.m_height; ++y)
    std::memcpy(out + static_cast<size_t>(y) * pitch, work.m_texels + static_cast<size_t>(y) * work.m_pitch, used);
  uint8_t* palette = work.m_palette;
  const bool ownsPalette = work.m_flags & CQxBitmap::kOwnsPalette;
  work.m_flags &= ~CQxBitmap::kOwnsPalette;
  work.FreeData();
  work.m_texels = out;
  work.m_palette = palette;
  work.m_flags |= CQxBitmap::kOwnsTexels | (ownsPalette ? CQxBitmap::kOwnsPalette : 0);
  work.m_width = static_cast<uint16_t>(width);
  work.m_height = static_cast<uint16_t>(height);
  work.m_pitch = static_cast<uint16_t>(pitch);
  return true;
}

namespace {

void swapRedBlue(CQxBitmap& b) {
  if (!b.m_texels) return;
  for (int y = 0; y < b.m_height; ++y) {
    uint8_t* p = b.m_texels + static_cast<size_t>(y) * b.m_pitch;
    for (int x = 0; x < b.m_width; ++x, p += 4) {
      const uint8_t r = p[0];
      p[0] = p[2];
      p[2] = r;
    }
  }
}

// Unbinds 2-D textures on every unit in use, so that no stage samples a texture while it changes.
void unbindUnits() {
  const QxGxState& s = QxGx();
  const uint32_t units = s.numTextureUnits ? (s.numTextureUnits > 8 ? 8 : s.numTextureUnits) : 1;
  for (uint32_t i = 0; i < units; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  QxGxForgetBoundStages();
}

// The palette and the indices as a paletted GL texture takes them: entries of 3 and 4 bytes in
// reversed byte order, 4-bit indices with their halves swapped, rows packed.
bool uploadPalette(GLenum target, const CQxBitmap& work, GLenum internal) {
  const int entries = CQxBitmap::GetPaletteEntries(work.m_format);
  const int colourBytes = CQxBitmap::GetColourBytes(work.m_format);
  const size_t paletteBytes = static_cast<size_t>(entries) * colourBytes;
  const uint32_t rowBytes = packedRowBytes(work.m_format, work.m_width);
  const size_t indexBytes = static_cast<size_t>(rowBytes) * work.m_height;
  if (!work.m_palette || !work.m_texels) return false;
  uint8_t* data = static_cast<uint8_t*>(QxCrtThreadMalloc(paletteBytes + indexBytes));
  if (!data) return false;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* from = work.m_palette + static_cast<size_t>(i) * colourBytes;
    uint8_t* to = data + static_cast<size_t>(i) * colourBytes;
    for (int b = 0; b < colourBytes; ++b) to[b] = colourBytes >= 3 ? from[colourBytes - 1 - b] : from[b];
  }
  for (int y = 0; y < work.m_height; ++y) {
    const uint8_t* from = work.m_texels + static_cast<size_t>(y) * work.m_pitch;
    uint8_t* to = data + paletteBytes + static_cast<size_t>(y) * rowBytes;
    for (uint32_t b = 0; b < rowBytes; ++b)
      to[b] = entries == 16 ? static_cast<uint8_t>((from[b] << 4) | (from[b] >> 4)) : from[b];
  }
  glCompressedTexImage2D(target, 0, internal, work.m_width, work.m_height, 0,
                         static_cast<GLsizei>(paletteBytes + indexBytes), data);
  QxCrtThreadFree(data);
  return true;
}

// The mip levels below the first one GL gets, each made from the prepared image; scratch from
// the data cache when it has room, else from the heap.
void uploadMipLevels(GLenum target, const CQxBitmap& work, int first, GLenum format, GLenum type, bool alpha) {
  QxGxState& s = QxGx();
  uint8_t* savedCursor = s.dataCacheCursor;
  uint8_t* savedLast = s.dataCacheLast;
  const int levels = work.GetMipLevels();
  CQxMipChain chain(work, alpha);
  for (int level = first > 1 ? first : 1; level < levels; ++level) {
    const uint32_t size = work.GetMipDataSize(level);
    void* buffer = size <= QxGxDataCacheRoom() ? QxGxDataCacheAlloc(size) : nullptr;
    const bool heap = buffer == nullptr;
    if (heap) buffer = QxCrtThreadMalloc(size);
    if (!buffer) break;
    CQxBitmap mip;
    mip.SetFormat(work.m_format);
    if (chain.Make(mip, level, buffer, size)) {
      if (alpha) mip.BleedTransparent(128, 2);
      glTexImage2D(target, level - first, static_cast<GLint>(format), mip.m_width, mip.m_height, 0, format, type,
                   mip.m_texels);
    }
    mip.FreeData();
    if (heap) QxCrtThreadFree(buffer);
  }
  s.dataCacheCursor = savedCursor;
  s.dataCacheLast = savedLast;
}

}  // namespace

QxGxTextureModuleState& QxGxTextures() { return g_module; }
void QxGxTexturesReset() { g_module = QxGxTextureModuleState{}; }

bool QxGxTextureGLFormat(int32_t imageFormat, GLenum* format, GLenum* type, bool* palette) {
  for (const GLFormatRow& row : kGLFormats)
    if (row.image == imageFormat) {
      *format = row.format;
      *type = row.type;
      *palette = row.palette;
      return true;
    }
  *format = GL_RGB;
  *type = GL_UNSIGNED_SHORT_5_6_5;
  *palette = false;
  return false;
}

int32_t QxGxTextureUploadFormat(const CQxTexture& texture, int32_t imageFormat) {
  int32_t target = lookUp(kToGL, texture.uploadFormat ? texture.uploadFormat : imageFormat);
  if (!texture.uploadFormat) target = lookUp(kExpanded, target);
  if (texture.texFlags & QX_TEXTURE_HAS_ALPHA) target = lookUp(kWidened, target);
  return target;
}

// ---- the hooks ---------------------------------------------------------------------------------

void QxGxTextureCreatedGL(CQxTexture* texture) { texture->glName = QX_TEXTURE_NO_NAME; }

void QxGxTextureUploadGL(CQxTexture* texture) { texture->UploadGL(); }

void QxGxTextureDestroyedGL(CQxTexture* texture) {
  const uint32_t both = QX_TEXTURE_GL_OBJECT | QX_TEXTURE_GL_COPY;
  if ((texture->texFlags & both) == both && texture->glName != QX_TEXTURE_NO_NAME) {
    const GLuint name = texture->glName;
    glDeleteTextures(1, &name);
  }
  texture->glName = QX_TEXTURE_NO_NAME;
}

void QxGxTextureParameterES1(GLenum target, GLenum pname, GLint value) {
  glTexParameterx(target, pname, static_cast<GLfixed>(value));
}
void QxGxTextureParameterES2(GLenum target, GLenum pname, GLint value) { glTexParameteri(target, pname, value); }

// ---- one upload ----------------------------------------------------------------------------------

namespace {

// The alpha check of a texture not yet uploaded: marks 0x8 (alpha below 255 or colour-key
// texels, or a format marked as having alpha) or 0x10.
void checkAlpha(CQxTexture& t, CQxBitmap& source) {
  if (t.IsUploaded()) return;
  if (t.texFlags & QX_TEXTURE_FORCE_ALPHA) source.m_flags |= CQxBitmap::kNoColourKey;
  const bool alpha = (t.texFlags & QX_TEXTURE_FORCE_ALPHA) || (source.Row().properties & kQxFormatAlpha) ||
                     source.HasAlphaBelow(255) || source.HasColourKeyTexels();
  t.texFlags |= alpha ? QX_TEXTURE_HAS_ALPHA : QX_TEXTURE_NO_ALPHA;
}

// One GL target (a 2-D texture or a cube face) from one image. False when GL got nothing.
bool uploadTarget(CQxTexture& t, GLenum target, CQxBitmap& source) {
  QxGxState& s = QxGx();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (s.settings.noTextureUpload) {
    t.ApplyFilters(true);
    const uint8_t* colour = kNoUploadColours[g_module.noUploadColour % 7];
    g_module.noUploadColour = (g_module.noUploadColour + 1) % 7;
    glTexImage2D(target, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, colour);
    return true;
  }

  const int pages = QxGxTexturePagesCopySource(&t, source);
  if (pages == QX_ATLAS_COPY_FAILED) return false;
  if (pages == QX_ATLAS_COPIED) return true;
  t.texFlags |= QX_TEXTURE_GL_OBJECT;

  // Compressed images go to the handler of their sub-format.
  if (source.IsCompressed()) {
    bool mipmapped = false;
    if (!QxGxUploadCompressed(&t, source, target, 1, &mipmapped)) return false;
    if (mipmapped) t.ApplyFilters(true);
    return true;
  }

  checkAlpha(t, source);
  if ((t.texFlags & QX_TEXTURE_HAS_ALPHA) && (source.m_flags & CQxBitmap::kHasAlpha))
    t.texFlags = (t.texFlags & ~QX_TEXTURE_HAS_ALPHA) | QX_TEXTURE_NO_ALPHA;
  const int32_t format = QxGxTextureUploadFormat(t, source.m_format);

  CQxBitmap work;
  if (format == source.m_format && source.m_pitch == packedRowBytes(format, source.m_width)) {
    work.ShareData(source);
  } else {
    work.SetFormat(format);
    work.SetWidth(source.m_width);
    work.SetHeight(source.m_height);
    if (source.m_texels) source.ConvertTo(work, false);
    if (source.m_texels && !work.m_texels) return false;
  }
  const QxImageFormatRow& row = work.Row();
  if (row.bits[3] > 0 && work.m_texels && work.UsesColourKey() && work.HasColourKeyTexels()) {
    work.MakeOwned(1);
    work.ApplyColourKey(255, 0, 255, 255, 0, 0, 0, 0);
  }

  int width = work.m_width, height = work.m_height;
  const bool ownSize = s.glApi == 2 && (t.texFlags & QX_TEXTURE_NO_MIPMAPS) && (t.texFlags & QX_TEXTURE_CLAMP);
  if (!ownSize) {
    width = nextPowerOfTwo(width);
    height = nextPowerOfTwo(height);
  }
  if (width > 0 && height > 0) {
    t.uvScaleU = static_cast<float>(static_cast<int64_t>(work.m_width) * 4096 / width);
    t.uvScaleV = static_cast<float>(static_cast<int64_t>(work.m_height) * 4096 / height);
  }
  const bool packed = work.m_pitch == packedRowBytes(work.m_format, work.m_width);
  if ((width != work.m_width || height != work.m_height || !packed) && !QxGxTexturePackRows(work, width, height)) return false;
  if (!(t.texFlags & QX_TEXTURE_HAS_ALPHA) && work.HasAlphaBelow(255)) t.texFlags |= QX_TEXTURE_HAS_ALPHA;

  GLenum glFormat = 0, glType = 0;
  bool palette = false;
  if (!QxGxTextureGLFormat(work.m_format, &glFormat, &glType, &palette)) {
    // Sending these texels as 16-bit ones would read past their buffer: they are left out.
    QxCrtErrorShow("Texture %08x: format %s cannot be uploaded", t.m_nameHash,
                   QxImageFormatNames[work.m_format < kQxImageFormatCount ? work.m_format : 0]);
    if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
    return false;
  }
  bool sent = true;
  if (palette) {
    t.texFlags |= QX_TEXTURE_NO_MIPMAPS;
    sent = uploadPalette(target, work, glFormat);
  } else {
    const bool alpha = t.texFlags & QX_TEXTURE_HAS_ALPHA;
    if (alpha && !(source.m_flags & CQxBitmap::kHasAlpha) && work.m_texels) {
      work.MakeOwned(1);
      work.BleedTransparent(128, 2);
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest <= 0) largest = 1 << 16;
    int first = (t.texFlags & (QX_TEXTURE_NO_MIPMAPS | QX_TEXTURE_FROM_LEVEL_0)) ? 0 : g_module.mipmapOffset;
    if (first < 0) first = 0;
    while (first < 16 && ((work.m_width >> first) > largest || (work.m_height >> first) > largest)) ++first;
    const bool swap = glFormat == GL_RGBA && glType == GL_UNSIGNED_BYTE && !(s.caps & QX_GX_CAP_RGBA_UPLOAD);
    if (swap) swapRedBlue(work);
    if (first == 0)
      glTexImage2D(target, 0, static_cast<GLint>(glFormat), work.m_width, work.m_height, 0, glFormat, glType,
                   work.m_texels);
    if (!(t.texFlags & QX_TEXTURE_NO_MIPMAPS) && work.m_texels)
      uploadMipLevels(target, work, first, glFormat, glType, alpha);
    if (swap) swapRedBlue(work);
  }
  t.uvShiftU = static_cast<uint8_t>(16 - ceilLog2(work.m_width));
  t.uvShiftV = static_cast<uint8_t>(16 - ceilLog2(work.m_height));
  t.hwFormat = static_cast<uint8_t>(work.m_format);
  t.ApplyFilters(true);
  return sent;
}

// A face of a cube map: a sixth of the image's rows, sharing its texels.
void faceOf(const CQxBitmap& image, int face, CQxBitmap& out) {
  out.ShareData(image);
  out.m_height = static_cast<uint16_t>(image.m_height / 6);
  if (image.m_texels)
    out.m_texels = image.m_texels + static_cast<size_t>(face) * out.m_height * image.m_pitch;
}

}  // namespace

bool CQxTexture::UploadGL() {
  if (!QxGxStatePtr) return false;
  QxGxState& s = QxGx();
  unbindUnits();
  if (glName == QX_TEXTURE_NO_NAME) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glName = name;
    // Bound below even when the texels go to an atlas page: the name must go with the texture.
    texFlags |= QX_TEXTURE_GL_OBJECT;
  }
  bool sent = false;
  const bool cube = texFlags & QX_TEXTURE_CUBE_MAP;
  if (cube) {
    texFlags |= QX_TEXTURE_CLAMP;
    if (s.glApi != 2) texFlags &= ~QX_TEXTURE_CUBE_MAP;
  }
  if ((texFlags & QX_TEXTURE_CUBE_MAP) && image.IsCompressed()) {
    // Six stored blocks, one a face.
    glBindTexture(GL_TEXTURE_CUBE_MAP, glName);
    texFlags |= QX_TEXTURE_GL_OBJECT;
    bool mipmapped = false;
    sent = QxGxUploadCompressed(this, image, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 6, &mipmapped);
    if (sent && mipmapped) ApplyFilters(true);
  } else if ((texFlags & QX_TEXTURE_CUBE_MAP) && !image.IsCompressed()) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, glName);
    sent = true;
    for (int face = 0; face < 6; ++face) {
      CQxBitmap faceImage;
      faceOf(image, face, faceImage);
      sent = uploadTarget(*this, GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), faceImage) && sent;
    }
  } else {
    glBindTexture(GL_TEXTURE_2D, glName);
    if (cube && !image.IsCompressed()) {
      // The fixed-function pipeline has no cube maps: the first face stands for all six.
      CQxBitmap faceImage;
      faceOf(image, 0, faceImage);
      sent = uploadTarget(*this, GL_TEXTURE_2D, faceImage);
    } else {
      sent = uploadTarget(*this, GL_TEXTURE_2D, image);
    }
  }
  g_module.uploadReachedGL = sent;
  return sent;
}

// ---- read-back ---------------------------------------------------------------------------------

void CQxTexture::ReadBack() {
  if (!QxGxStatePtr || glName == QX_TEXTURE_NO_NAME) return;
  QxGxState& s = QxGx();
  const int32_t format = hwFormat ? hwFormat : image.m_format;
  const int width = image.m_width, height = image.m_height;
  image.FreeData();
  image.m_flags = 0;
  image.m_pitch = 0;
  image.SetFormat(format);
  image.SetWidth(static_cast<uint16_t>(width));
  image.SetHeight(static_cast<uint16_t>(height));
  image.SetBuffers(nullptr, 0, nullptr);
  const bool fillable = format == F::RGB_565 || format == F::RGBA_4444 || format == F::BGR_888 || format == F::ABGR_8888;
  if (!fillable || !image.m_texels || width <= 0 || height <= 0) return;

  // The tile: a power of two not below the image, but never past the screen.
  const int screenW = s.width > 0 ? s.width : QxGLSurfaceWidth();
  const int screenH = s.height > 0 ? s.height : QxGLSurfaceHeight();
  int tileW = 1, tileH = 1;
  while (tileW < width && tileW * 2 <= screenW) tileW *= 2;
  while (tileH < height && tileH * 2 <= screenH) tileH *= 2;
  // The GL copy's own size: the image's, padded to powers of two when the scales say so.
  const float glW = uvScaleU < QX_TEXTURE_UV_ONE ? static_cast<float>(nextPowerOfTwo(width)) : static_cast<float>(width);
  const float glH = uvScaleV < QX_TEXTURE_UV_ONE ? static_cast<float>(nextPowerOfTwo(height)) : static_cast<float>(height);

  const uint32_t savedFlags = s.flags;
  s.flags &= ~QX_GX_LIGHTING_BITS;
  uint8_t* tile = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(tileW) * tileH * 4));
  if (tile) {
    if (s.glApi == 2) QxGLBlitCreate();
    // The texture is drawn as it is: unblended, unlit, textured; the caller's switches come back.
    const bool ff = s.glApi == 1;
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean lighting = ff ? glIsEnabled(GL_LIGHTING) : GL_FALSE;
    const GLboolean textured = ff ? glIsEnabled(GL_TEXTURE_2D) : GL_TRUE;
    glDisable(GL_BLEND);
    if (ff) {
      glDisable(GL_LIGHTING);
      glEnable(GL_TEXTURE_2D);
    }
    const QxImageFormatRow& row = image.Row();
    for (int ty = 0; ty * tileH < height; ++ty)
      for (int tx = 0; tx * tileW < width; ++tx) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, glName);
        QxGLBlit(0, 0, tileW, tileH, static_cast<float>(tx * tileW) / glW, static_cast<float>(ty * tileH) / glH,
                 static_cast<float>(tileW) / glW, static_cast<float>(tileH) / glH, 255, 255, 255, 255);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, tileW, tileH, GL_RGBA, GL_UNSIGNED_BYTE, tile);
        const int validW = width - tx * tileW < tileW ? width - tx * tileW : tileW;
        const int validH = height - ty * tileH < tileH ? height - ty * tileH : tileH;
        // The screen's first row is the bottom one: image rows come bottom-up.
        for (int k = 0; k < validH; ++k) {
          const uint8_t* from = tile + static_cast<size_t>(tileH - 1 - k) * tileW * 4;
          uint8_t* to = image.m_texels + static_cast<size_t>(ty * tileH + k) * image.m_pitch +
                        static_cast<size_t>(tx * tileW) * row.colourBytes;
          for (int c = 0; c < validW; ++c, from += 4, to += row.colourBytes)
            QxImageWriteColour(to, row.colourBytes, QxImagePack8(row, from[0], from[1], from[2], from[3]));
        }
      }
    QxCrtThreadFree(tile);
    if (blend) glEnable(GL_BLEND);
    if (lighting) glEnable(GL_LIGHTING);
    if (!textured) glDisable(GL_TEXTURE_2D);
    // The blit set driver state behind the state cache's back; the record goes back to GL.
    if (QxGLStateCacheEnabled && QxGLStateRecord) QxGLStateReapply(QxGLStateRecord);
    QxGxForgetBoundStages();
  }
  s.flags = savedFlags;
  s.hooks.clear(1);
}
