// Texture containers (PVR, ATI-compressed) and the engine's two raw formats ("IRP4", "IRAW").
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

// Each reader checks that its header fits in the file, takes size and data offset from fixed
// header positions and reports why it refuses. For plain texels and the ATI format,
// QxImageReadSetUp then prepares the record, and copyTexels fills it with as many bytes as the
// record says it holds, so set-up has to come first. The compressed PVR types go another way:
// their levels are measured in the file and handed to a container that the record wraps.
constexpr uint32_t kPvrHeader = 52;
constexpr uint32_t kPvrMipMaps = 0x100;
constexpr uint32_t kPvrTwiddled = 0x200;
constexpr uint32_t kMaxLevels = 12;  // a container's level slots

// GL ES extension values of the compressed formats.
constexpr uint32_t kGlPvrtc4Rgb = 0x8C00, kGlPvrtc2Rgb = 0x8C01, kGlPvrtc4Rgba = 0x8C02, kGlPvrtc2Rgba = 0x8C03;
constexpr uint32_t kGlEtc1 = 0x8D64;

// Copies `count` bytes of texels from the file into the set-up record.
bool copyTexels(CQxBitmap& out, const QxImageFile& file, uint32_t at, const char* kind) {
  // The byte count comes from the record, not from the file, so a header that claims a larger size
  // than the file can back is caught by the bounds check before the copy.
  const uint32_t count = out.GetDataSize();
  if (!file.Has(at, count)) {
    QxImageReadReport("%s refused: %u bytes of texels from offset %u pass the end of the file (%u bytes)", kind, count, at,
                  file.size);
    return false;
  }
  std::memcpy(out.m_texels, file.data + at, count);
  return true;
}

}  // namespace

bool QxImageReadPvr(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  if (!file.Has(0, kPvrHeader)) {
    QxImageReadReport("PVR refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint32_t dataAt = file.U32(0), height = file.U32(4), width = file.U32(8), mipMaps = file.U32(12);
  const uint32_t flags = file.U32(16), bits = file.U32(24), alphaMask = file.U32(40);
  // The low byte is the pixel type and the bits above it are flags, so the mask must go on before
  // the type is compared.
  const uint32_t type = flags & 0xFF;
  // Types 24 and 25 are the only ones read with the twiddled flag set; types 12 and 13 reach the
  // same formats below but are refused when they carry it.
  if ((flags & kPvrTwiddled) && type != 24 && type != 25) {
    QxImageReadReport("PVR refused: twiddled data of pixel type %u is not supported", type);
    return false;
  }
  int32_t format = 0;
  switch (type) {
    case 16: format = CQxBitmap::RGBA_4444; break;
    case 17: format = CQxBitmap::RGBA_5551; break;
    case 18: format = CQxBitmap::ABGR_8888; break;
    case 19: format = CQxBitmap::RGB_565; break;
    case 21: format = CQxBitmap::BGR_565; break;
    case 22:
    case 27: format = CQxBitmap::A_8; break;
    case 26: format = CQxBitmap::RGBA_8888; break;
    default: break;
  }
  // A format of 0 means the switch did not know the type, which leaves it to the compressed types
  // below. This branch reads neither the header's bits field nor its mip-map flag.
  if (format != 0) {
    if (!QxImageReadSetUp(out, "PVR", format, width, height, 0, buffers)) return false;
    return copyTexels(out, file, dataAt, "PVR");
  }
  uint32_t gl;
  if (type == 12 || type == 24) {
    format = CQxBitmap::PVRTC_2;
    // The alpha mask is only tested for being non-zero, to choose between the GL values with and
    // without alpha; the record format is the same either way.
    gl = alphaMask ? kGlPvrtc2Rgba : kGlPvrtc2Rgb;
  } else if (type == 13 || type == 25) {
    format = CQxBitmap::PVRTC_4;
    gl = alphaMask ? kGlPvrtc4Rgba : kGlPvrtc4Rgb;
  } else if (type == 54) {
    format = CQxBitmap::ETC;
    gl = kGlEtc1;
  } else {
    QxImageReadReport("PVR refused: pixel type %u is not supported", type);
    return false;
  }
  // With both sides at most 65535, width times height stays below 2^32, so multiplying by the
  // 32-bit bits field cannot overflow the 64-bit level size below.
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    QxImageReadReport("PVR refused: size %u x %u is outside 1 to 65535", width, height);
    return false;
  }
  // The header counts the levels after the first, hence the added 1. The sum is made in 64 bits
  // because a count of 0xFFFFFFFF would wrap to 0 and slip past the limit check.
  const uint64_t levels = (flags & kPvrMipMaps) ? static_cast<uint64_t>(mipMaps) + 1 : 1;
  if (levels > kMaxLevels) {
    QxImageReadReport("PVR refused: %llu levels, at most %u fit a container", static_cast<unsigned long long>(levels),
                  kMaxLevels);
    return false;
  }
  const void* data[kMaxLevels];
  uint32_t sizes[kMaxLevels];
  uint64_t at = dataAt;
  uint64_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    // Small levels still take up a minimum area. A 4 x 4 level of type 25 at 4 bits counts as 8 x
    // 8, so it takes 8 * 8 * 4 / 8 = 32 bytes.
    const uint64_t minW = type == 24 ? 16 : (type == 25 ? 8 : 4), minH = type == 24 || type == 25 ? 8 : 4;
    const uint64_t size = (w > minW ? w : minW) * (h > minH ? h : minH) * bits / 8;
    if (!file.Has(at, size)) {
      QxImageReadReport("PVR refused: level %u of %llu bytes passes the end of the file (%u bytes)", i,
                    static_cast<unsigned long long>(size), file.size);
      return false;
    }
    // The pointer leads into the file's own bytes, so the file must stay in memory until the
    // container has been created.
    data[i] = file.data + at;
    sizes[i] = static_cast<uint32_t>(size);
    at += size;
    // Halving rounds down and stops at 1, so a width of 10 runs 10, 5, 2, 1, 1.
    w = w > 3 ? w / 2 : 1;
    h = h > 3 ? h / 2 : 1;
  }
  void* block = QxCompressedImageCreate(format, gl, width, height, static_cast<uint32_t>(levels), data, sizes);
  if (!block) {
    QxImageReadReport("PVR refused: no memory for the container");
    return false;
  }
  out.WrapCompressed(block);
  return true;
}

bool QxImageReadAtitc(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  if (!file.Has(0, 20)) {
    QxImageReadReport("ATI texture refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint32_t width = file.U32(4), height = file.U32(8), dataAt = file.U32(16);
  // This check also keeps the subtraction below from wrapping round to a huge size.
  if (dataAt > file.size) {
    QxImageReadReport("ATI texture refused: its header of %u bytes passes the end of the file (%u bytes)", dataAt,
                  file.size);
    return false;
  }
  // The data size is everything from the offset to the end of the file, not a figure worked out
  // from width and height. It is stored before set-up runs.
  out.m_dataSize = file.size - dataAt;
  if (!QxImageReadSetUp(out, "ATI texture", CQxBitmap::ATITC, width, height, 0, buffers)) return false;
  return copyTexels(out, file, dataAt, "ATI texture");
}

bool QxImageReadPalette4Raw(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  constexpr uint32_t kPaletteAt = 12, kPaletteBytes = 32;
  if (!file.Has(0, kPaletteAt + kPaletteBytes)) {
    QxImageReadReport("IRP4 image refused: %u bytes hold no header and palette", file.size);
    return false;
  }
  if (!QxImageReadSetUp(out, "IRP4 image", CQxBitmap::PALETTE4_RGB_565, file.U32(4), file.U32(8), 0, buffers))
    return false;
  // The 32 bytes are 16 colours of 2 bytes each, and the indices follow directly at offset 44.
  std::memcpy(out.m_palette, file.data + kPaletteAt, kPaletteBytes);
  return copyTexels(out, file, kPaletteAt + kPaletteBytes, "IRP4 image");
}

bool QxImageReadRaw(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  constexpr uint32_t kTexelsAt = 12;
  // The caller passes the wanted format in through the record. It is cleared at once, so a refusal
  // before set-up leaves 0 there rather than a format with no texels behind it.
  const int32_t format = out.m_format;
  out.m_format = 0;
  if (format <= 0 || format >= kQxImageFormatCount) return false;  // no format to apply the size to
  if (QxImageIsCompressedFormat(format)) {
    QxImageReadReport("IRAW image refused: its texels cannot be read as %s", QxImageFormatNames[format]);
    return false;
  }
  if (!file.Has(0, kTexelsAt)) {
    QxImageReadReport("IRAW image refused: %u bytes hold no complete header", file.size);
    return false;
  }
  if (!QxImageReadSetUp(out, "IRAW image", format, file.U32(4), file.U32(8), 0, buffers)) return false;
  return copyTexels(out, file, kTexelsAt, "IRAW image");
}
