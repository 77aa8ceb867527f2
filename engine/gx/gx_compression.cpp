// Compression handlers: the header check, the shared level upload with its placeholder, and the
// handler table by sub-format.
#include "gx/gx_compression.h"

#include <cstring>

#include "gl/gl_egl.h"
#include "gx/gx.h"
#include "qxcrt/zyr_api.h"

namespace {

// Uploads block-compressed textures to GL. QxGxUploadCompressed walks the image data block by
// block: each header is checked and decoded, its sub-format picks a handler, and that handler's
// Upload sends the levels. The handlers share Upload and differ in which driver extension
// IsSupported asks for. They live in one static table that gives out nothing until
// QxGxCreateCompressionHandlers has run. The codes pinned here are compared directly with the
// number read from the data, so a changed enum value must stop the build.
static_assert(CQxBitmap::PVRTC_2 == 32 && CQxBitmap::PVRTC_4 == 33 && CQxBitmap::ATITC == 34 &&
                  CQxBitmap::ETC == 39 && CQxBitmap::DXT3 == 43 && CQxBitmap::DXT1 == 52 && CQxBitmap::DXT5 == 53,
              "the header's sub-format is the image format code");

// Assembled bytewise, lowest byte first, so neither alignment nor the machine's byte order
// matters: 10 27 00 00 in hex gives 10000. The casts keep the top byte's shift out of signed
// arithmetic.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Whether the GL layer found the extension of this name in the driver's list.
bool extension(const char* name) {
  // The position in the name table is also the id the GL layer is asked about; an unlisted name
  // counts as absent.
  for (int i = 0; i < QX_GL_EXTENSION_COUNT; ++i)
    if (std::strcmp(kQxGLExtensionNames[i], name) == 0) return QxGLIsExtensionAvailable(i);
  return false;
}

void refuse(uint32_t textureHash, const char* what, uint64_t value) {
  QxCrtErrorShow("Compressed texture %08x refused: %s (%llu)", textureHash, what,
                 static_cast<unsigned long long>(value));
}

// The translucent checker: level 0 of 2 x 2 and level 1 of 1 x 1, white and black at half alpha.
void uploadPlaceholder(CQxTexture* texture, GLenum target) {
  static const uint8_t kTexels[16] = {255, 255, 255, 128, 0, 0, 0, 128, 0, 0, 0, 128, 255, 255, 255, 128};
  // A name is generated only when the texture has none, so an existing one is reused.
  if (texture->glName == QX_TEXTURE_NO_NAME) {
    GLuint name = 0;
    glGenTextures(1, &name);
    texture->glName = name;
  }
  // A cube face keeps the cube map bound: the checker goes to that face.
  if (target == GL_TEXTURE_2D) glBindTexture(GL_TEXTURE_2D, texture->glName);
  // Level 1 completes the mipmap chain of a 2 x 2 image, so the checker also works with a
  // mipmapping filter. It reads only the first texel, the white one.
  glTexImage2D(target, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexImage2D(target, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
}

struct Handlers {
  bool made;
  CQxGxPVRCompressionHandler pvr;
  CQxGxATITCCompressionHandler atitc;
  CQxGxETCCompressionHandler etc;
  CQxGxDXTCompressionHandler dxt;
};
// Constant-initialised, so the table is valid before any dynamic initialiser runs.
constinit Handlers g_handlers{};

}  // namespace

bool QxGxReadCompressedHeader(const uint8_t* data, uint32_t size, uint32_t textureHash, QxGxCompressedHeader* out) {
  *out = QxGxCompressedHeader{};
  // Must precede the first read; the version that decides the real header length lies within the
  // short header.
  if (!data || size < QX_COMPRESSED_HEADER_SHORT) {
    refuse(textureHash, "data shorter than its header", size);
    return false;
  }
  QxGxCompressedHeader& h = *out;
  h.subFormat = readU16(data);
  h.version = readU16(data + 2);
  // Any version other than 1, including 0, takes the long header.
  h.headerBytes = h.version == 1 ? QX_COMPRESSED_HEADER_SHORT : QX_COMPRESSED_HEADER_LONG;
  // The fixed fields take 24 bytes and each level size 4, so a header of 24 + 4n bytes holds n
  // sizes.
  const uint32_t slots = (h.headerBytes - 24) / 4;
  if (size < h.headerBytes) {
    refuse(textureHash, "data shorter than its header", size);
    return false;
  }
  h.internalFormat = readU32(data + 8);
  h.levels = readU32(data + 12);
  h.width = readU32(data + 16);
  h.height = readU32(data + 20);
  // Bounds the loop below, which would otherwise read sizes from beyond the header.
  if (h.levels > slots) {
    refuse(textureHash, "more levels than the header has sizes for", h.levels);
    return false;
  }
  // Summed in 64 bits: two sizes of 0x80000000 would wrap to 0 in 32 bits and pass the check
  // against the data size.
  uint64_t total = h.headerBytes;
  for (uint32_t i = 0; i < h.levels; ++i) {
    h.levelSizes[i] = readU32(data + 24 + 4 * i);
    total += h.levelSizes[i];
  }
  if (total > size) {
    refuse(textureHash, "level sizes run past the data", total);
    return false;
  }
  // Loses nothing, as the total is at most the 32-bit size. Bytes left over are allowed, since
  // another block may follow.
  h.totalBytes = static_cast<uint32_t>(total);
  return true;
}

// True means GL was given an image, or that there were no levels to give; an unsupported format
// gets the checker and still succeeds. On the supported path nothing is bound here, so the caller
// must have the texture bound to the target.
bool CQxGxCompressionHandler::Upload(CQxTexture* texture, GLenum target, const QxGxCompressedHeader& header,
                                     const uint8_t* levels, bool* mipmapped) const {
  if (mipmapped) *mipmapped = false;
  if (!texture || !levels) return false;
  if (!IsSupported(header.subFormat)) {
    uploadPlaceholder(texture, target);
    return true;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Leaves before the clamp below, which needs at least one level to fall back on.
  if (header.levels == 0) return true;
  int64_t first = (texture->texFlags & (QX_TEXTURE_NO_MIPMAPS | QX_TEXTURE_FROM_LEVEL_0))
                      ? 0
                      : QxGxTextures().mipmapOffset;
  // An offset past the levels would leave GL without an image: the smallest level stands in.
  if (first < 0) first = 0;
  // With 5 levels and an offset of 7, first becomes 4 and only the smallest level is sent.
  if (first >= header.levels) first = header.levels - 1;
  const uint8_t* at = levels;
  for (uint32_t i = 0; i < header.levels; ++i) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap.
    const uint32_t shift = i < 31 ? i : 31;
    // Dimensions stop at 1: a width of 64 at level 7 shifts to 0 and is sent as 1.
    const uint32_t w = header.width >> shift ? header.width >> shift : 1;
    const uint32_t h = header.height >> shift ? header.height >> shift : 1;
    // Kept levels are renumbered from 0: with an offset of 2, level 2 of a 256 x 256 image becomes
    // GL level 0 at 64 x 64.
    if (i >= first)
      glCompressedTexImage2D(target, static_cast<GLint>(i - first), header.internalFormat, static_cast<GLsizei>(w),
                             static_cast<GLsizei>(h), 0, static_cast<GLsizei>(header.levelSizes[i]), at);
    // Skipped levels advance the pointer too, as their bytes are still in the data.
    at += header.levelSizes[i];
  }
  // Follows the header's version, not the number of levels sent.
  if (mipmapped) *mipmapped = header.version != 0;
  return true;
}

bool CQxGxPVRCompressionHandler::IsSupported(int32_t) const {
  return extension("GL_IMG_texture_compression_pvrtc");
}
bool CQxGxATITCCompressionHandler::IsSupported(int32_t) const { return extension("GL_AMD_compressed_ATC_texture"); }
bool CQxGxETCCompressionHandler::IsSupported(int32_t) const {
  return extension("GL_OES_compressed_ETC1_RGB8_texture");
}
bool CQxGxDXTCompressionHandler::IsSupported(int32_t subFormat) const {
  // This extension covers all three formats; without it each needs its own.
  if (extension("GL_EXT_texture_compression_s3tc")) return true;
  switch (subFormat) {
    case CQxBitmap::DXT1: return extension("GL_EXT_texture_compression_dxt1");
    case CQxBitmap::DXT3: return extension("GL_ANGLE_texture_compression_dxt3");
    case CQxBitmap::DXT5: return extension("GL_ANGLE_texture_compression_dxt5");
    default: return false;
  }
}

void QxGxCreateCompressionHandlers() { g_handlers.made = true; }
// Lookups return null again until the handlers are created anew; the objects themselves stay.
void QxGxCompressionReset() { g_handlers.made = false; }

// The pointer refers into the static table, so the caller must not free it.
const CQxGxCompressionHandler* QxGxFindCompressionHandler(int32_t subFormat) {
  if (!g_handlers.made) return nullptr;
  switch (subFormat) {
    case CQxBitmap::PVRTC_2:
    case CQxBitmap::PVRTC_4: return &g_handlers.pvr;
    case CQxBitmap::ATITC: return &g_handlers.atitc;
    case CQxBitmap::ETC: return &g_handlers.etc;
    case CQxBitmap::DXT3:
    case CQxBitmap::DXT1:
    case CQxBitmap::DXT5: return &g_handlers.dxt;
    default: return nullptr;
  }
}

// Block b goes to target + b, which suits the consecutive cube face targets. A failure partway
// leaves the earlier blocks uploaded.
bool QxGxUploadCompressed(CQxTexture* texture, const CQxBitmap& image, GLenum target, int blocks, bool* mipmapped) {
  if (mipmapped) *mipmapped = false;
  const uint8_t* data = image.m_texels;
  uint32_t left = image.GetDataSize();
  for (int b = 0; b < blocks; ++b) {
    QxGxCompressedHeader header;
    if (!QxGxReadCompressedHeader(data, left, texture->m_nameHash, &header)) return false;
    const CQxGxCompressionHandler* handler = QxGxFindCompressionHandler(header.subFormat);
    if (!handler) {
      qxcrt::printf("Gx: compressed texture %08x has sub-format %u, which no handler takes\n", texture->m_nameHash,
                    header.subFormat);
      return false;
    }
    bool levels = false;
    if (!handler->Upload(texture, target + static_cast<GLenum>(b), header, data + header.headerBytes, &levels))
      return false;
    // Upload overwrites its flag on each call, so the results are gathered here: one mipmapped
    // block is enough.
    if (mipmapped) *mipmapped = *mipmapped || levels;
    data += header.totalBytes;
    // Cannot wrap, because the header check held the total to what was left: 1000 bytes less a
    // block of 400 leaves 600.
    left -= header.totalBytes;
  }
  return true;
}
