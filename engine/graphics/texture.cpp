// The texture resource: construction and destruction through the GL hooks, the stored record,
// resolve and upload, image files with their mip-map files, caller texels and the texture's
// settings (mip-maps, filtering, modifiable texels).
#include "graphics/texture.h"

#include <cstdio>
#include <cstring>

#include "gx/gx.h"
#include "gx/gx_stream.h"
#include "qxcrt/zyr_api.h"
#include "util/bucket.h"
#include "util/serial.h"

// While no hook is set, FindSource returns null, and textures that share texels are handled
// without a base.
QxResTextureSourceHook QxGxTextureSourceHook = nullptr;

namespace {

// Versions of the group file at which the stored texture changed.
constexpr uint32_t kClearsBit2 = 0x30409;
// Serialise compares these with the file version both when reading and when writing, so each field
// is present in exactly the same versions on both sides.
constexpr uint32_t kUvScales = 0x30501;
constexpr uint32_t kUserWords = 0x30502;
constexpr int kUserWordCount = 32;

// A texture whose stored record does not fit its own data: one report naming it (the image
// record reports its own faults), and the reader drops the texture (CQxResource::kRefused).
void refuse(CQxTexture* texture, const char* reason, int64_t value) {
  // The flag is set before the reason is looked at, so a null reason still refuses the texture but
  // stays silent.
  texture->m_resFlags |= CQxResource::kRefused;
  if (!reason) return;
  QxCrtErrorShow("Texture %08x refused: %s (%lld)", texture->m_nameHash, reason, static_cast<long long>(value));
  if (zyrDebugIsDebuggerPresent()) asm volatile("int3");
}

bool graphicsStarted() { return QxGxStatePtr != nullptr; }

// The one white texel a texture gets when its file cannot be read.
void whiteTexel(CQxBitmap& image) {
  image.FreeData();
  image.m_width = image.m_height = image.m_pitch = 0;
  image.SetFormat(CQxBitmap::ABGR_1555);
  image.SetWidth(1);
  image.SetHeight(1);
  image.SetBuffers(nullptr, 0, nullptr);
  // All bits set in a 1555 texel give full red, green, blue and alpha.
  if (image.m_texels) std::memset(image.m_texels, 0xFF, image.GetDataSize());
}

// The mip-map file of a level: the path's extension split off at its last "." (only a "." in
// the file name counts, so folders with dots stay whole).
void mipPath(const char* path, int level, char* out, size_t size) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  if (dot && slash && dot < slash) dot = nullptr;
  if (!dot) {
    std::snprintf(out, size, "%s_mm%d", path, level);
    return;
  }
  std::snprintf(out, size, "%.*s_mm%d.%s", static_cast<int>(dot - path), path, level, dot + 1);
}

// A power of two has a single bit set, so 64 & 63 is 0 while 48 & 47 is 32. The first test keeps
// out 0, which would otherwise pass.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// ---- life ----------------------------------------------------------------------------------------

CQxTexture::CQxTexture() {
  // A texture may be created before the graphics module starts; the hook is then simply not
  // called.
  if (graphicsStarted() && QxGx().hooks.textureCreated) QxGx().hooks.textureCreated(this);
}

CQxTexture::~CQxTexture() {
  if (QxGxShadow().removeTexture) QxGxShadow().removeTexture(this);
  // The GL side goes first, while the object is still whole. Without a started module or a hook,
  // QxGxTextureDestroyedGL does this work instead.
  if (graphicsStarted() && QxGx().hooks.textureDestroyed)
    QxGx().hooks.textureDestroyed(this);
  else
    QxGxTextureDestroyedGL(this);
  FreeMips();
  if (userWords) QxCrtThreadFree(userWords);
  userWords = nullptr;
  image.FreeData();
}

// The base operation destroys this texture (its GL texture and buffers go) and becomes the
// other at this address: everything that pointed at this texture now sees the replacement.
void CQxTexture::ReplaceWith(CQxManaged* other) {
  // The old address is kept only as a key for finding the shadow entry; it is not read through
  // after the base call.
  const void* was = other;
  CQxManagedRefCount::ReplaceWith(other);
  // The replacement's context-shadow entry follows it to this address.
  if (QxGxShadow().rebind) QxGxShadow().rebind(was, this);
}

// The bitmaps come from new and the array from QxCrtThreadMalloc, so each is released its own way.
// Null entries for missing levels are harmless to delete. The fields are reset, so a second call
// does nothing.
void CQxTexture::FreeMips() {
  if (mips) {
    for (int32_t i = 0; i < mipCount; ++i) delete mips[i];
    QxCrtThreadFree(mips);
  }
  mips = nullptr;
  mipCount = 0;
}

// ---- the stored record ---------------------------------------------------------------------------

void CQxTexture::Serialise() {
  CQxResource::Serialise();
  const bool reading = QxSerial.reading;
  const uint32_t version = QxSerial.fileVersion;
  const uint32_t before = texFlags;
  QxSerialU32(&texFlags, 1);
  if (reading) {
    texFlags |= QX_TEXTURE_FROM_GROUP;
    if (version < kClearsBit2) texFlags &= ~QX_TEXTURE_OLD_FILE_BIT;
    // These two bits describe the live object and not the stored one, so they are taken from the
    // flags held before the read.
    texFlags = (texFlags & ~(QX_TEXTURE_KEPT_2000 | QX_TEXTURE_GL_COPY)) |
               (before & (QX_TEXTURE_KEPT_2000 | QX_TEXTURE_GL_COPY));
    if (texFlags & QX_TEXTURE_CLEARS_2000) texFlags &= ~QX_TEXTURE_KEPT_2000;
    // A stored bit cannot say that this process has uploaded anything, and if it stayed set Upload
    // would return without doing its work.
    texFlags &= ~QX_TEXTURE_UPLOADED;
  }
  QxSerialU8(&uploadFormat, 1);
  QxSerialU8(&hwFormat, 1);
  if (version >= kUvScales) {
    QxSerialFloat(&uvScaleU, 1);
    QxSerialFloat(&uvScaleV, 1);
  }
  if (reading && QxMemGetSelector() && !(texFlags & (QX_TEXTURE_MODIFIABLE | QX_TEXTURE_KEEP_TEXELS)))
    image.m_flags |= CQxBitmap::kReserved;
  if (!(texFlags & QX_TEXTURE_TEXELS_NOT_STORED)) {
    bool ok;
    // A texture that shares texels stores only the id of its base and an image header; the texels
    // come from the base in Upload.
    if (texFlags & QX_TEXTURE_SHARES_TEXELS) {
      QxSerialU32(&baseTexture, 1);
      ok = image.SerialiseHeader();
    } else {
      ok = image.Serialise();
      texFlags &= ~QX_TEXTURE_SHARES_TEXELS;
    }
    if (!ok) return refuse(this, nullptr, 0);
  }

  bool hasMips = mips && mipCount > 0;
  // When writing, this records whether mip-maps exist; when reading, the stored value replaces the
  // one computed from the object.
  QxSerialBool(&hasMips, 1);
  if (hasMips) {
    int32_t count = mipCount;
    if (QxSerialS32(&count, 1) != 4 && reading) return refuse(this, "the record ends inside the mip-map count", 0);
    if (reading) {
      // A count must fit the levels below the image; an image not stored is bounded by its
      // largest possible size.
      const int32_t most = image.m_width && image.m_height ? image.GetMipLevels() - 1 : QX_TEXTURE_MAX_MIPS;
      if (count < 0 || count > most) return refuse(this, "mip-map count out of range", count);
      FreeMips();
      if (count > 0) {
        mips = static_cast<CQxBitmap**>(QxCrtThreadMalloc(sizeof(CQxBitmap*) * static_cast<size_t>(count)));
        if (!mips) return refuse(this, "no memory for the mip-maps", count);
        // The zeroed entries matter if a later level fails: FreeMips then meets null pointers
        // rather than random ones.
        std::memset(mips, 0, sizeof(CQxBitmap*) * static_cast<size_t>(count));
        mipCount = count;
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      // Every level carries its own presence mark, because LoadFromFile can leave gaps where a
      // level had no file.
      bool present = mips[i] != nullptr;
      if (QxSerialBool(&present, 1) != 1 && reading) return refuse(this, "the record ends inside the mip-maps", i);
      if (!present) continue;
      if (reading) {
        mips[i] = new CQxBitmap();
        if (!mips[i]) return refuse(this, "no memory for a mip-map", i);
      }
      if (!mips[i]->Serialise()) return refuse(this, nullptr, 0);
    }
  } else if (reading) {
    FreeMips();
  }

  if (version >= kUserWords && (texFlags & QX_TEXTURE_USER_WORDS)) {
    if (reading && !userWords) {
      userWords = static_cast<uint32_t*>(QxCrtThreadMalloc(sizeof(uint32_t) * kUserWordCount));
      if (!userWords) return refuse(this, "no memory for the user words", kUserWordCount);
      std::memset(userWords, 0, sizeof(uint32_t) * kUserWordCount);
    }
    // The flag promises 32 words in the record. A writer that has the flag but no words stores
    // zeros, so the record keeps its length and the next one starts where the reader expects it.
    if (userWords) {
      QxSerialU32(userWords, kUserWordCount);
    } else {
      uint32_t zeros[kUserWordCount] = {};
      QxSerialU32(zeros, kUserWordCount);
    }
  }
  // This must come last, since Upload may free the image and mip-maps that the steps above have
  // filled.
  if (reading && (texFlags & QX_TEXTURE_UPLOAD_ON_READ)) Upload();
}

CQxTexture* CQxTexture::FindSource() {
  if (!(texFlags & QX_TEXTURE_SHARES_TEXELS) || !QxGxTextureSourceHook) return nullptr;
  // The hook gets a pointer to the flags and may change them. Upload therefore tests
  // QX_TEXTURE_GL_COPY only after this call.
  return static_cast<CQxTexture*>(QxGxTextureSourceHook(this, baseTexture, &texFlags));
}

void CQxTexture::Resolve() {
  if (texFlags & QX_TEXTURE_SHARES_TEXELS) {
    CQxTexture* base = FindSource();
    // The base is uploaded first. A texture that names itself as its base is skipped here and
    // handled once by the call below.
    if (base && base != this) base->Upload();
  }
  Upload();
}

// ---- upload ------------------------------------------------------------------------------------

void CQxTexture::Upload() {
  // Without the graphics module there is nothing to upload to yet; the texture stays as it is.
  if ((texFlags & QX_TEXTURE_UPLOADED) || !graphicsStarted()) return;
  if (QxGxShadow().addTexture) QxGxShadow().addTexture(this);
  if (texFlags & QX_TEXTURE_SHARES_TEXELS) {
    CQxTexture* base = FindSource();
    if ((texFlags & QX_TEXTURE_GL_COPY) && base && base != this) {
      if (base->image.m_flags & CQxBitmap::kIndexZeroTransparent) image.m_flags |= CQxBitmap::kIndexZeroTransparent;
      // A texture that shares texels was read as a header only, so it needs a buffer of its own
      // before the copy.
      if (!image.m_texels) image.SetBuffers(nullptr, image.GetDataSize(), image.m_palette);
      if (image.m_texels) {
        const uint32_t size = image.GetDataSize();
        if (base->image.m_texels) {
          // Only the bytes both images hold: a base of another size cannot overrun either.
          const uint32_t baseSize = base->image.GetDataSize();
          std::memcpy(image.m_texels, base->image.m_texels, size < baseSize ? size : baseSize);
        } else {
          std::memset(image.m_texels, 0xF0, size);
        }
      }
    }
  }
  QxGxTextureModuleState& module = QxGxTextures();
  // The upload path reports success through this field. A true left over from another texture
  // would free texels that GL never received.
  module.uploadReachedGL = false;
  if ((texFlags & QX_TEXTURE_GL_COPY) && QxGx().hooks.textureUpload) QxGx().hooks.textureUpload(this);
  // The texels leave only once GL holds a copy: without GL they are the texture's only one.
  if (module.uploadReachedGL && !(texFlags & (QX_TEXTURE_MODIFIABLE | QX_TEXTURE_KEEP_TEXELS))) {
    image.FreeData();
    FreeMips();
  }
  // Set even when no hook ran or nothing reached GL, so the bit means that this step is done, not
  // that GL holds the texels.
  texFlags |= QX_TEXTURE_UPLOADED;
}

// ---- making images ---------------------------------------------------------------------------------

bool CQxTexture::LoadFromFile(const char* path) {
  FreeMips();
  zyrFile file = path ? QxFileOpenSearched(path, "rb") : 0;
  if (!file) {
    whiteTexel(image);
    return false;
  }
  image.FreeData();
  image.m_width = image.m_height = image.m_pitch = 0;
  image.m_format = 0;
  const bool read = image.ReadHandle(file);
  zyrFileClose(file);
  // A file that is no image reads as a missing one.
  if (!read || !image.m_width || !image.m_height) {
    whiteTexel(image);
    return false;
  }
  int c = image.m_width / 2, d = image.m_height / 2;
  const int smaller = c < d ? c : d;
  int levels = 0;
  // A 64 x 16 image halves to 32 x 8; the smaller side, 8, counts 8, 4, 2, 1 and gives 4 levels.
  // The loop below tries 32 x 8, 16 x 4, 8 x 2 and 4 x 1.
  for (int s = smaller; s > 0; s >>= 1) ++levels;  // floor(log2(min)) + 1
  char name[512];
  for (int level = 1; c > 0 && d > 0 && level <= levels; ++level, c /= 2, d /= 2) {
    mipPath(path, level, name, sizeof name);
    if (!QxFileExistsSearched(name)) continue;
    // The array is made when the first mip-map file turns up, sized for all levels. An image
    // without such files keeps mips null.
    if (!mips) {
      mips = static_cast<CQxBitmap**>(QxCrtThreadMalloc(sizeof(CQxBitmap*) * static_cast<size_t>(levels)));
      if (!mips) break;
      std::memset(mips, 0, sizeof(CQxBitmap*) * static_cast<size_t>(levels));
      mipCount = levels;
    }
    CQxBitmap* mip = new CQxBitmap();
    // A level that exists but cannot be read is treated like a missing one, and the search goes on
    // with the next.
    if (mip && !mip->LoadFromFile(name)) {
      delete mip;
      mip = nullptr;
    }
    mips[level - 1] = mip;
  }
  return true;
}

void CQxTexture::CopyFromBuffer(int width, int height, int32_t format, int pitch, const void* palette,
                                const void* texels) {
  image.FreeData();
  image.m_width = image.m_height = image.m_pitch = 0;
  image.m_flags = 0;
  // The sizes are stored in 16 bits, and 65537 would silently become 1. A refused size leaves the
  // image empty, with its old texels already freed.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
  image.SetFormat(format);
  image.SetWidth(static_cast<uint16_t>(width));
  image.SetHeight(static_cast<uint16_t>(height));
  image.SetBuffers(nullptr, 0, nullptr);
  // A pitch of 0 or less means the caller's rows have the same pitch as the image just set up.
  image.CopyTexelRows(pitch > 0 ? static_cast<uint32_t>(pitch) : image.m_pitch, texels, palette);
}

void CQxTexture::SetImage(CQxBitmap& from) { image.TakeData(from); }

void CQxTexture::ChangeTexels(const void* texels, int32_t sourceFormat) {
  // The source must have the image's width and height; only its format may differ. Passing the
  // image's own buffer skips the conversion, so a caller may edit the texels in place and call
  // this to send them to GL.
  if (image.m_texels && texels && texels != image.m_texels)
    QxBitmapConvertBuffer(texels, image.m_texels, sourceFormat, image.m_format, image.m_width, image.m_height);
  if (!(texFlags & QX_TEXTURE_GL_COPY) || !graphicsStarted()) return;
  GLenum format = 0, type = 0;
  bool palette = false;
  const bool plain = QxGxTextureGLFormat(image.m_format, &format, &type, &palette) && !palette;
  // GL is told nothing about row padding, so the direct path needs rows that follow each other
  // without gaps. Five texels of 3 bytes need a pitch of 15; with 16, each row would start one
  // byte off.
  const bool packed = image.m_pitch == CQxBitmap::GetColourBytes(image.m_format) * image.m_width;
  // The direct path replaces level 0 of an existing GL texture, which suits only a plain image
  // without palette or mip-maps and with power-of-two sides. Everything else goes through
  // UploadGL.
  if (IsUploaded() && plain && packed && !HasMipMaps() && isPowerOfTwo(image.m_width) &&
      isPowerOfTwo(image.m_height) && glName != QX_TEXTURE_NO_NAME && image.m_texels) {
    glBindTexture(GL_TEXTURE_2D, glName);
    // By default GL expects rows aligned to 4 bytes, which would misread packed rows of, say, 15
    // bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), image.m_width, image.m_height, 0, format, type,
                 image.m_texels);
    return;
  }
  UploadGL();
}

void CQxTexture::SetMipMapping(bool on) {
  if (on)
    texFlags &= ~QX_TEXTURE_NO_MIPMAPS;
  else
    texFlags |= QX_TEXTURE_NO_MIPMAPS;
  ApplyFilters(false);
  // Turning mip-maps on drops QX_TEXTURE_MIPMAPS_FOLLOW; turning them off leaves it as it was.
  if (texFlags & QX_TEXTURE_MIPMAPS_FOLLOW)
    texFlags = (texFlags & ~QX_TEXTURE_MIPMAPS_FOLLOW) | ((texFlags & QX_TEXTURE_NO_MIPMAPS) ? QX_TEXTURE_MIPMAPS_FOLLOW : 0);
}

// Changes the flag only, without a GL call.
void CQxTexture::SetAllowNonPowerOfTwo(bool on) {
  if (on)
    texFlags |= QX_TEXTURE_CLAMP;
  else
    texFlags &= ~QX_TEXTURE_CLAMP;
}

void CQxTexture::SetFiltering(bool on) {
  if (on)
    texFlags &= ~QX_TEXTURE_POINT_SAMPLING;
  else
    texFlags |= QX_TEXTURE_POINT_SAMPLING;
  ApplyFilters(false);
}

void CQxTexture::SetModifiable(bool on) {
  if (on) {
    // Accepted only before the upload, because Upload may already have freed the texels. On an
    // uploaded texture the request is ignored.
    if (!IsUploaded()) texFlags |= QX_TEXTURE_MODIFIABLE;
    return;
  }
  texFlags &= ~QX_TEXTURE_MODIFIABLE;
  // The client copy was held only for the modifiable bit, so once uploaded it is freed now, unless
  // QX_TEXTURE_KEEP_TEXELS still asks for it.
  if (IsUploaded() && !(texFlags & QX_TEXTURE_KEEP_TEXELS)) {
    image.FreeData();
    FreeMips();
  }
}

// force skips only the uploaded test; a started module and a GL name are needed in any case. The
// texture stays bound to its target afterwards.
void CQxTexture::ApplyFilters(bool force) {
  if ((!force && !IsUploaded()) || !graphicsStarted() || glName == QX_TEXTURE_NO_NAME) return;
  QxGxState& s = QxGx();
  const GLenum target = (texFlags & QX_TEXTURE_CUBE_MAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glBindTexture(target, glName);
  auto parameter = s.hooks.textureParameter ? s.hooks.textureParameter : QxGxTextureParameterES2;
  // With this off, GL does not rebuild the lower levels itself when level 0 changes.
  if (s.glApi == 1 && s.glVersion > 0x100) parameter(target, GL_GENERATE_MIPMAP, GL_FALSE);
  const bool linearLevels = s.flags & QX_GX_MIPMAP_LINEAR;
  GLint minFilter, magFilter;
  if (texFlags & QX_TEXTURE_POINT_SAMPLING) {
    magFilter = GL_NEAREST;
    // A minifying filter that uses mip-maps on a texture without them makes it incomplete in GL,
    // so the plain filter is chosen then. Magnifying has no mip-map variants.
    minFilter = !HasMipMaps() ? GL_NEAREST : (linearLevels ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  } else {
    magFilter = GL_LINEAR;
    minFilter = !HasMipMaps() ? GL_LINEAR : (linearLevels ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
  }
  parameter(target, GL_TEXTURE_MIN_FILTER, minFilter);
  parameter(target, GL_TEXTURE_MAG_FILTER, magFilter);
}

// ---- factory and resource manager ------------------------------------------------------------

uint32_t QxGxTextureSize() { return sizeof(CQxTexture); }
CQxManaged* QxGxTextureCreate() { return new CQxTexture(); }

// Returns 0 when the setting was found and 1 otherwise. A usable buffer is always written, with an
// empty string when the setting is missing and a shortened one when it does not fit.
int QxGxTextureNameQuery(CQxResource*, char* buffer, int size) {
  if (!buffer || size <= 0) return 1;
  char style[256] = {};
  const int missing = zyrConfigGetString("GX", "ResBuildStyle", style);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", missing == 0 ? style : "");
  return missing == 0 ? 0 : 1;
}
