// Reading image files: the whole file comes into memory, its first bytes choose the reader, and
// the reader fills a fresh record that replaces this one only when it succeeds.
#include "image/image_read.h"

#include <cstring>

#include "image/internal.h"
#include "qxcrt/zyr_api.h"

namespace {

constexpr uint32_t kLargestSide = 65535;  // the record's 16-bit sizes
constexpr uint32_t kContainerHeader = 72;
constexpr uint32_t kContainerLevels = 12;

bool startsWith(const QxImageFile& f, const char* bytes, uint32_t count) {
  return f.size >= count && std::memcmp(f.data, bytes, count) == 0;
}

// The first bytes a TGA of the common kinds begins with when its ID field is at most 1 byte long.
bool isShortIdTga(const QxImageFile& f) {
  if (f.size < 4 || f.data[0] > 1) return false;
  const uint8_t* b = f.data + 1;
  return (b[0] == 1 && b[1] == 1 && b[2] == 0) || (b[0] == 0 && b[1] == 2 && b[2] == 0) ||
         (b[0] == 0 && b[1] == 10 && b[2] == 0);
}

// TGA has no signature, so any other header is taken for one only when each field holds a value
// the format defines: an ID field of any length, a colour map that a true-colour image may carry
// unused and that may start at any entry, one of the six image types (colour-mapped, true colour
// and grey, each plain or run-length), a colour-map entry size and a texel size that exist, and a
// size that is not empty. Tried after every kind with a signature, so it takes no file they read.
bool isTga(const QxImageFile& f) {
  if (isShortIdTga(f)) return true;
  if (f.size < 18) return false;
  const uint8_t mapType = f.data[1], type = f.data[2], mapBits = f.data[7], bits = f.data[16];
  const bool mapped = type == 1 || type == 9;
  if (mapType > 1 || (mapped && mapType != 1)) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  return f.U16(12) != 0 && f.U16(14) != 0;
}

// A PNG whose signature was damaged (its high bit stripped, line ends converted): "PNG" still
// stands at byte 1, or the header chunk's type near byte 12.
bool isDamagedPng(const QxImageFile& f) {
  if (f.size < 17) return false;
  if (std::memcmp(f.data + 1, "PNG", 3) == 0) return true;
  for (uint32_t at = 11; at <= 13; ++at)
    if (std::memcmp(f.data + at, "IHDR", 4) == 0) return true;
  return false;
}

// The reader of the file's kind, or null for bytes no reader knows.
using Reader = bool (*)(CQxBitmap&, const QxImageFile&, const QxImageBuffers&);
Reader readerFor(const QxImageFile& f) {
  if (startsWith(f, "BM", 2)) return QxImageReadBmp;
  if (f.size < 4) return nullptr;
  if (startsWith(f, "\x34\0\0\0", 4)) return QxImageReadPvr;
  if (startsWith(f, "IRP4", 4)) return QxImageReadPalette4Raw;
  if (startsWith(f, "GIF8", 4)) return QxImageReadGif;
  if (startsWith(f, "\x89PNG", 4)) return QxImageReadPng;
  if (startsWith(f, "IRAW", 4)) return QxImageReadRaw;
  if (startsWith(f, "\x02\0\xC4\xCC", 4)) return QxImageReadAtitc;
  if (startsWith(f, "\xFF\xD8\xFF\xE0", 4) || startsWith(f, "\xFF\xD8\xFF\xE1", 4)) return QxImageReadJpg;
  if (isTga(f)) return QxImageReadTga;
  if (isDamagedPng(f)) return QxImageReadPng;  // which refuses it, naming the signature
  return nullptr;
}

}  // namespace

bool QxImageReadSetUp(CQxBitmap& out, const char* kind, int32_t format, uint64_t width, uint64_t height,
                      uint32_t pitch, const QxImageBuffers& buffers) {
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
    QxImageReadReport("%s refused: size %llu x %llu is outside 1 to 65535", kind, static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height));
    return false;
  }
  // Compressed data has no rows: its pitch is never used, so it limits nothing.
  const bool compressed = QxImageIsCompressedFormat(format);
  const uint64_t rowBytes =
      compressed ? 0 : (pitch ? pitch : CQxBitmap::PitchFor(format, static_cast<uint32_t>(width)));
  if (rowBytes > 0xFFFF) {
    QxImageReadReport("%s refused: rows of %llu bytes are too long for the record", kind,
                  static_cast<unsigned long long>(rowBytes));
    return false;
  }
  out.SetFormat(format);
  out.SetPitch(static_cast<uint16_t>(rowBytes));
  out.SetWidth(static_cast<uint16_t>(width));
  out.SetHeight(static_cast<uint16_t>(height));
  const uint32_t dataSize = out.GetDataSize();
  const uint32_t paletteBytes = static_cast<uint32_t>(CQxBitmap::GetPaletteSize(format));
  void* texels = buffers.texels && buffers.texelSize ? buffers.texels : nullptr;
  void* palette = paletteBytes && buffers.palette && buffers.paletteSize ? buffers.palette : nullptr;
  if (texels && buffers.texelSize < dataSize) {
    QxImageReadReport("%s refused: the image needs %u bytes, the buffer given holds %u", kind, dataSize,
                  buffers.texelSize);
    return false;
  }
  if (palette && buffers.paletteSize < paletteBytes) {
    QxImageReadReport("%s refused: the palette needs %u bytes, the buffer given holds %u", kind, paletteBytes,
                  buffers.paletteSize);
    return false;
  }
  out.SetBuffers(texels, dataSize, palette);
  if (!out.m_texels || (paletteBytes && !out.m_palette)) {
    QxImageReadReport("%s refused: no memory for %u bytes of texels", kind, dataSize);
    return false;
  }
  if (out.m_flags & CQxBitmap::kOwnsTexels) std::memset(out.m_texels, 0, dataSize);
  return true;
}

namespace {

// Decodes the file's bytes into a fresh record that replaces `into` only when the reader succeeds.
bool decode(CQxBitmap& into, const QxImageFile& f, const QxImageBuffers& buffers) {
  Reader reader = f.size >= 2 ? readerFor(f) : nullptr;
  if (!reader) {
    if (f.size < 4) {
      QxImageReadReport("image refused: a file of %u bytes is too short to tell what kind of image it holds", f.size);
    } else {
      QxImageReadReport("image refused: its first bytes %02X %02X %02X %02X begin no kind of image this module reads",
                    f.data[0], f.data[1], f.data[2], f.data[3]);
    }
    return false;
  }
  CQxBitmap image;
  image.m_format = into.m_format;  // the raw reader applies its size to the format at hand
  if (!reader(image, f, buffers)) return false;
  into.TakeData(image);
  return true;
}

// Reads the open file from its start into `into`.
bool readOpenFile(CQxBitmap& into, zyrFile file, const QxImageBuffers& buffers) {
  const int32_t size = zyrFileGetSize(file);
  if (size < 0 || zyrFileSeek(file, 0, 0) != 0) {
    QxImageReadReport("image file %d cannot be read", static_cast<int>(file));
    return false;
  }
  // One byte more than the file, so that an empty file still has a buffer.
  uint8_t* bytes = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(size) + 1));
  if (!bytes) {
    QxImageReadReport("no memory for an image file of %d bytes", static_cast<int>(size));
    return false;
  }
  const uint32_t got = size ? zyrFileRead(bytes, 1, static_cast<uint32_t>(size), file) : 0;
  bool ok = false;
  if (got != static_cast<uint32_t>(size)) {
    QxImageReadReport("image file refused: %u of its %d bytes could be read", got, static_cast<int>(size));
  } else {
    ok = decode(into, QxImageFile{bytes, got}, buffers);
  }
  QxCrtThreadFree(bytes);
  return ok;
}

}  // namespace

bool CQxBitmap::ReadFile(zyrFile file, void* texels, uint32_t bufferSize, void* palette, uint32_t paletteSize) {
  return readOpenFile(*this, file, QxImageBuffers{texels, bufferSize, palette, paletteSize, false});
}

bool CQxBitmap::ReadHandle(zyrFile file) { return ReadFile(file, nullptr, 0, nullptr, 0); }

bool CQxBitmap::ReadMemory(const void* data, uint32_t size) {
  if (!data) return false;
  return decode(*this, QxImageFile{static_cast<const uint8_t*>(data), size}, QxImageBuffers{nullptr, 0, nullptr, 0, false});
}

bool CQxBitmap::LoadFromFile(const char* path) { return LoadFromFile(path, true); }

bool CQxBitmap::LoadFromFile(const char* path, bool colourKey) {
  const zyrFile file = zyrFileOpen(path, "rb");
  if (!file) return false;
  const bool ok = readOpenFile(*this, file, QxImageBuffers{nullptr, 0, nullptr, 0, !colourKey});
  zyrFileClose(file);
  return ok;
}

void* QxCompressedImageCreate(int32_t kind, uint32_t glFormat, uint32_t width, uint32_t height, uint32_t levels,
                              const void* const* levelData, const uint32_t* levelSizes) {
  if (levels > kContainerLevels) return nullptr;
  uint64_t total = kContainerHeader;
  for (uint32_t i = 0; i < levels; ++i) total += levelSizes[i];
  if (total > 0xFFFFFFFFu) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(total)));
  if (!block) return nullptr;
  std::memset(block, 0, kContainerHeader);
  QxImageWriteColour(block + 0, 2, static_cast<uint32_t>(kind));
  QxImageWriteColour(block + 2, 2, 2);
  QxImageWriteColour(block + 4, 4, static_cast<uint32_t>(total));
  QxImageWriteColour(block + 8, 4, glFormat);
  QxImageWriteColour(block + 12, 4, levels);
  QxImageWriteColour(block + 16, 4, width);
  QxImageWriteColour(block + 20, 4, height);
  uint8_t* at = block + kContainerHeader;
  for (uint32_t i = 0; i < levels; ++i) {
    QxImageWriteColour(block + 24 + 4 * i, 4, levelSizes[i]);
    if (levelSizes[i]) std::memcpy(at, levelData[i], levelSizes[i]);
    at += levelSizes[i];
  }
  return block;
}

void CQxBitmap::WrapCompressed(void* block) {
  FreeData();
  m_flags = 0;
  m_pitch = 0;
  m_palette = nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  m_format = COMPRESSED;
  m_width = static_cast<uint16_t>(QxImageReadColour(b + 16, 4));
  m_height = static_cast<uint16_t>(QxImageReadColour(b + 20, 4));
  m_texels = static_cast<uint8_t*>(block);
  m_dataSize = QxImageReadColour(b + 4, 4);
  m_flags |= kOwnsTexels;
}
