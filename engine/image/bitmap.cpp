// The image record: sizes, ownership of its buffers, copies, mip sizes, power-of-two padding and
// the serialised form.
#include "image/bitmap.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "image/internal.h"
#include "qxcrt/zyr_api.h"
#include "util/serial.h"

namespace {

// Returns null for a size of zero as well as for lack of memory, so a caller that may ask for
// nothing has to tell the two apart itself, as MakeOwned does.
uint8_t* allocate(size_t size) {
  if (size == 0) return nullptr;
  return static_cast<uint8_t*>(QxCrtThreadMalloc(size));
}

// The partner of allocate: a block marked as owned ends up here, so it must have come from
// QxCrtThreadMalloc.
void release(void* block) {
  if (block) QxCrtThreadFree(block);
}

// The description of the other's texels: format, size, pitch and data size (not the blocks or
// who owns them).
void copyShape(CQxBitmap& to, const CQxBitmap& from) {
  to.m_format = from.m_format;
  to.m_width = from.m_width;
  to.m_height = from.m_height;
  to.m_pitch = from.m_pitch;
  to.m_dataSize = from.m_dataSize;
}

}  // namespace

// ---- format table queries ----------------------------------------------------------------------

int CQxBitmap::GetFormatBitDepth(int32_t format) { return QxImageFormatRowOf(format).colourBytes * 8; }
// For a palettised format this is the size of one palette entry, not of one texel;
// GetTexelBitDepth gives the latter.
int CQxBitmap::GetColourBytes(int32_t format) { return QxImageFormatRowOf(format).colourBytes; }
int CQxBitmap::GetPaletteEntries(int32_t format) { return QxImageFormatRowOf(format).paletteEntries; }
int CQxBitmap::GetPaletteSize(int32_t format) {
  const QxImageFormatRow& row = QxImageFormatRowOf(format);
  return row.paletteEntries * row.colourBytes;
}

// Bits one stored texel takes; 0 for a format outside the table. The alpha-in-index test must come
// first: such a texel takes a whole byte even when its palette has just 16 entries, which the next
// test would count as 4 bits.
int CQxBitmap::GetTexelBitDepth(int32_t format) {
  if (format <= 0 || format >= kQxImageFormatCount) return 0;
  const QxImageFormatRow& row = QxImageFormats[format];
  if (row.properties & kQxFormatAlphaInIndex) return 8;
  if (row.paletteEntries == 16) return 4;
  if (row.paletteEntries != 0) return 8;
  return row.colourBytes * 8;
}

// Row bytes rounded up to an even count. At 4 bits a texel is added first so that an odd width
// keeps its last half byte: width 5 gives 4 * 6 / 8 = 3, then 4. At 8 bits, width 5 gives 5, then
// 6.
uint32_t CQxBitmap::PitchFor(int32_t format, uint32_t width) {
  const uint32_t t = static_cast<uint32_t>(GetTexelBitDepth(format));
  uint32_t bytes = t * (t <= 4 ? width + 1 : width) / 8;
  return (bytes + 1) & ~1u;
}

// ---- construction and setters ------------------------------------------------------------------

CQxBitmap::CQxBitmap(const CQxBitmap& other) : QxCrtAllocated() { CopyFrom(other); }

CQxBitmap::~CQxBitmap() { FreeData(); }

// The pitch is computed here just when a width is known and no pitch is set; one already set is
// kept. The alpha flag is raised for two or more bits in the fourth entry and is not lowered for a
// format without them.
void CQxBitmap::SetFormat(int32_t format) {
  m_format = format;
  if (m_width != 0 && m_pitch == 0) ComputePitch();
  if (QxImageFormatRowOf(format).bits[3] >= 2) m_flags |= kHasAlpha;
}

// Ignored until a valid format is set, because the pitch depends on the format's texel depth. Set
// the format first.
void CQxBitmap::SetWidth(uint16_t width) {
  if (m_format < 1 || m_format >= kQxImageFormatCount) return;
  m_width = width;
  if (m_pitch == 0) ComputePitch();
}

void CQxBitmap::SetHeight(uint16_t height) {
  if (m_format < 1 || m_format >= kQxImageFormatCount) return;
  m_height = height;
}

// A pitch past 16 bits cannot be stored; it is cut like the field, and RowsFit then reports the
// record as unusable so that no texel walk runs over its buffer.
void CQxBitmap::ComputePitch() { m_pitch = static_cast<uint16_t>(PitchFor(m_format, m_width)); }

// Compares the stored pitch with the bytes a row really needs. With 32-bit texels and width 20000
// a row needs 80000 bytes, but the 16-bit field holds 80000 - 65536 = 14464, so the answer is
// false.
bool CQxBitmap::RowsFit() const {
  if (IsCompressed()) return true;
  const uint32_t need = (static_cast<uint32_t>(GetTexelBitDepth(m_format)) * m_width + 7) / 8;
  return m_pitch >= need;
}

// A pointer given is borrowed and stays the caller's; null asks for an owned block, for the
// palette only if the format has one. Passing the pointer already held changes nothing, ownership
// included. Format, sizes and pitch must be set beforehand, since the block is sized from them;
// for a compressed format with null texels it is the stored data size that counts, not the
// argument.
void CQxBitmap::SetBuffers(void* texels, uint32_t dataSize, void* palette) {
  if (m_format <= 0 || m_format >= kQxImageFormatCount) return;
  if (texels != m_texels || !texels) {
    if (m_flags & kOwnsTexels) release(m_texels);
    m_flags &= ~kOwnsTexels;
    m_texels = nullptr;
    if (texels) {
      m_texels = static_cast<uint8_t*>(texels);
      if (IsCompressed()) m_dataSize = dataSize;
    } else {
      m_texels = allocate(GetDataSize());
      if (m_texels) m_flags |= kOwnsTexels;
    }
  }
  if (palette != m_palette || (!palette && IsPalettised())) {
    if (m_flags & kOwnsPalette) release(m_palette);
    m_flags &= ~kOwnsPalette;
    m_palette = static_cast<uint8_t*>(palette);
    if (!palette && IsPalettised()) {
      m_palette = allocate(static_cast<size_t>(GetPaletteSize(m_format)));
      if (m_palette) m_flags |= kOwnsPalette;
    }
  }
}

// Takes over the texels, which FreeData will later release, but leaves the palette with the
// caller. The old blocks are freed first, so neither argument may be a block this object already
// owns. Format and sizes are left as they are.
void CQxBitmap::SetData(void* texels, void* palette) {
  FreeData();
  m_texels = static_cast<uint8_t*>(texels);
  m_palette = static_cast<uint8_t*>(palette);
  if (m_texels) m_flags |= kOwnsTexels;
}

// Only owned blocks are released and cleared. Borrowed pointers stay in place, so a caller that
// wants them gone must overwrite them.
void CQxBitmap::FreeData() {
  if (m_flags & kOwnsTexels) {
    release(m_texels);
    m_texels = nullptr;
    m_flags &= ~kOwnsTexels;
  }
  if (m_flags & kOwnsPalette) {
    release(m_palette);
    m_palette = nullptr;
    m_flags &= ~kOwnsPalette;
  }
}

uint32_t CQxBitmap::GetDataSize() const {
  if (IsCompressed()) return m_dataSize;
  // Two 16-bit factors: the largest product, 65535 * 65535, still fits 32 bits.
  return static_cast<uint32_t>(m_pitch) * m_height;
}

void CQxBitmap::GetMipSize(int level, int* width, int* height) const {
  // Shifting an int by 32 or more is undefined, hence the limit of 31. A side never drops below 1:
  // 256 by 64 at level 7 gives 2 by 1.
  const int shift = level < 0 ? 0 : (level > 31 ? 31 : level);
  const int w = m_width >> shift, h = m_height >> shift;
  if (width) *width = w < 1 ? 1 : w;
  if (height) *height = h < 1 ? 1 : h;
}

uint32_t CQxBitmap::GetMipDataSize(int level) const {
  int w, h;
  GetMipSize(level, &w, &h);
  return static_cast<uint32_t>(GetColourBytes(m_format)) * w * h;
}

// Counts the full size and each halving of the longer side down to 1: 256 by 64 has 9 levels. An
// empty image still reports 1.
int CQxBitmap::GetMipLevels() const {
  uint32_t largest = m_width > m_height ? m_width : m_height;
  int levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// ---- copying and sharing -----------------------------------------------------------------------

void CQxBitmap::ShareData(const CQxBitmap& other) {
  // Both blocks stay with their present owner, so that owner must keep them alive while this
  // object uses them. Sharing with itself has to be a no-op, or FreeData would destroy the data
  // about to be shared.
  if (&other == this) return;
  FreeData();
  m_flags = other.m_flags & ~(kOwnsTexels | kOwnsPalette);
  copyShape(*this, other);
  m_texels = other.m_texels;
  m_palette = other.m_palette;
}

// Ownership moves over exactly as the other had it: what it merely borrowed is borrowed here too.
// The other keeps its pointers as a borrower, so it can still be read until this object frees the
// blocks.
void CQxBitmap::TakeData(CQxBitmap& other) {
  if (&other == this) return;
  FreeData();
  m_flags = other.m_flags;
  copyShape(*this, other);
  m_texels = other.m_texels;
  m_palette = other.m_palette;
  other.m_flags &= ~(kOwnsTexels | kOwnsPalette);
}

// Duplicates what the other owns and shares what it borrows, so a copy is not always independent;
// MakeOwned makes it so. When memory runs out the block stays null and its owner flag is cleared,
// while format and sizes are still copied.
void CQxBitmap::CopyFrom(const CQxBitmap& other) {
  if (&other == this) return;
  FreeData();
  m_flags = other.m_flags;
  copyShape(*this, other);
  m_texels = nullptr;
  if (!other.m_texels) {
    m_flags &= ~kOwnsTexels;
  } else if (other.m_flags & kOwnsTexels) {
    m_texels = allocate(GetDataSize());
    if (m_texels) {
      std::memcpy(m_texels, other.m_texels, GetDataSize());
    } else {
      m_flags &= ~kOwnsTexels;
    }
  } else {
    m_texels = other.m_texels;
  }
  m_palette = nullptr;
  if ((m_flags & kOwnsPalette) && IsPalettised() && other.m_palette) {
    m_palette = allocate(static_cast<size_t>(GetPaletteSize(m_format)));
    if (m_palette) {
      std::memcpy(m_palette, other.m_palette, static_cast<size_t>(GetPaletteSize(m_format)));
    } else {
      m_flags &= ~kOwnsPalette;
    }
  } else {
    // A shared palette is never freed here, whatever the other's flags said.
    m_palette = other.m_palette;
    m_flags &= ~kOwnsPalette;
  }
}

// Bit 1 of the argument selects the texels, bit 2 the palette. Blocks that are already owned or
// absent are passed over, and a failed allocation leaves the borrowed block in use.
void CQxBitmap::MakeOwned(int which) {
  if ((which & 2) && m_palette && !(m_flags & kOwnsPalette)) {
    const size_t size = static_cast<size_t>(GetPaletteSize(m_format));
    uint8_t* copy = allocate(size);
    if (copy) {
      std::memcpy(copy, m_palette, size);
      m_palette = copy;
      m_flags |= kOwnsPalette;
    }
  }
  if ((which & 1) && m_texels && !(m_flags & kOwnsTexels)) {
    if (IsCompressed()) {
      uint8_t* copy = allocate(m_dataSize);
      if (!copy) return;
      std::memcpy(copy, m_texels, m_dataSize);
      m_texels = copy;
      m_flags |= kOwnsTexels;
      return;
    }
    // Uncompressed rows are repacked to the pitch the format calls for, so callers must read the
    // pitch again afterwards: an 8-bit image of width 5 borrowed with pitch 16 ends up with pitch
    // 6.
    const uint32_t oldPitch = m_pitch;
    const uint32_t newPitch = static_cast<uint16_t>(PitchFor(m_format, m_width));
    uint8_t* copy = allocate(static_cast<size_t>(newPitch) * m_height);
    // A null copy for an empty image is no failure; the code goes on and drops the borrowed
    // pointer.
    if (!copy && newPitch * m_height != 0) return;
    // The shorter of the two pitches keeps the copy inside both the old and the new row.
    const uint32_t row = oldPitch < newPitch ? oldPitch : newPitch;
    for (uint32_t y = 0; y < m_height; ++y)
      std::memcpy(copy + static_cast<size_t>(y) * newPitch, m_texels + static_cast<size_t>(y) * oldPitch, row);
    m_pitch = static_cast<uint16_t>(newPitch);
    m_texels = copy;
    if (copy) m_flags |= kOwnsTexels;
  }
}

// Copies in one run, so the source must have this record's pitch and hold GetDataSize bytes. For
// another row spacing use CopyTexelRows.
void CQxBitmap::CopyTexels(const void* source) {
  if (m_texels && source) std::memcpy(m_texels, source, GetDataSize());
}

void CQxBitmap::CopyPalette(const void* source) {
  if (m_palette && source) std::memcpy(m_palette, source, static_cast<size_t>(GetPaletteSize(m_format)));
}

void CQxBitmap::CopyTexelRows(uint32_t sourceStride, const void* source, const void* palette) {
  if (m_texels && source) {
    const uint32_t row = sourceStride < m_pitch ? sourceStride : m_pitch;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint32_t y = 0; y < m_height; ++y)
      std::memcpy(m_texels + static_cast<size_t>(y) * m_pitch, from + static_cast<size_t>(y) * sourceStride, row);
  }
  if (palette) CopyPalette(palette);
}

bool CQxBitmap::HasDirectTexels() const {
  return m_texels && !m_palette && m_format != 0 && m_format < kQxImageFormatCount && !IsCompressed();
}

// Returns -1 outside the image or without texels. Two 4-bit texels share a byte, the even column
// in the low half: 0xA3 holds 3 at x = 0 and 10 at x = 1.
int CQxBitmap::IndexAt(int x, int y) const {
  if (!m_texels || x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
  const uint8_t* row = m_texels + static_cast<size_t>(y) * m_pitch;
  if (GetTexelBitDepth(m_format) == 4) return (x & 1) ? row[x >> 1] >> 4 : row[x >> 1] & 0x0F;
  return row[x];
}

// ---- power-of-two padding ----------------------------------------------------------------------

void* CQxBitmap::GetPow2Size(int* outWidth, int* outHeight, int minWidth, int minHeight, int maxWidth,
                             int maxHeight) const {
  constexpr int64_t kLargest = int64_t{1} << 16;  // beyond any 16-bit size
  int64_t w = 1, h = 1;
  while (((w < m_width && w <= maxWidth) || w < minWidth) && w < kLargest) w *= 2;
  while (((h < m_height && h <= maxHeight) || h < minHeight) && h < kLargest) h *= 2;
  // The sizes are reported even when null is returned. Null can mean that the image already has
  // this size or that no padded copy could be made, so the caller has to compare the sizes. A
  // block that is returned belongs to the caller.
  if (outWidth) *outWidth = static_cast<int>(w);
  if (outHeight) *outHeight = static_cast<int>(h);
  if (w == m_width && h == m_height) return nullptr;
  // Sub-byte and compressed texels cannot be laid out texel by texel.
  const int texelBits = GetTexelBitDepth(m_format);
  if (!m_texels || texelBits < 8 || IsCompressed() || m_width == 0 || m_height == 0 || !RowsFit())
    return nullptr;
  const size_t tb = static_cast<size_t>(texelBits / 8);
  uint8_t* out = allocate(static_cast<size_t>(w) * h * tb);
  if (!out) return nullptr;
  // The new area is filled by repeating the image. For width 100 grown to 128 the remainder is 28:
  // columns 100 to 126 repeat 0 to 26, and column 127 takes the image's last column, 99. Rows
  // repeat likewise, but the final row takes row 0. A remainder of 0 or 1 gets no such special
  // edge.
  const int64_t partialX = w % m_width, partialY = h % m_height;
  for (int64_t y = 0; y < h; ++y) {
    int64_t sy = y % m_height;
    if (partialY > 1 && y == h - 1) sy = 0;
    const uint8_t* row = m_texels + static_cast<size_t>(sy) * m_pitch;
    uint8_t* dst = out + static_cast<size_t>(y) * w * tb;
    for (int64_t x = 0; x < w; ++x) {
      int64_t sx = x % m_width;
      if (partialX > 1 && x == w - 1) sx = m_width - 1;
      std::memcpy(dst + x * tb, row + sx * tb, tb);
    }
  }
  return out;
}

void* CQxBitmap::GetPow2SquareSize(int* outWidth, int* outHeight) const {
  // The side is passed as both minimums, which forces a square: 300 by 40 gives 512 by 512.
  int s = 1;
  while (s < m_width || s < m_height) s *= 2;
  return GetPow2Size(outWidth, outHeight, s, s, 0x7FFFFFFF, 0x7FFFFFFF);
}

// ---- serialisation -----------------------------------------------------------------------------

namespace {

// From this version on a full record carries its data size after the pitch. Writer and reader both
// test this constant and must agree, or every later field is read from the wrong place.
constexpr uint32_t kDataSizeVersion = 0x030401;

// Moves a block of any size through the byte primitive, which counts in int.
uint64_t moveBytes(uint8_t* bytes, uint64_t size) {
  uint64_t moved = 0;
  while (moved < size) {
    const uint64_t left = size - moved;
    const int chunk = left > (1u << 30) ? (1 << 30) : static_cast<int>(left);
    const uint32_t got = QxSerialU8(bytes + moved, chunk);
    moved += got;
    // A short transfer ends the loop; otherwise a stream that delivers nothing more would keep it
    // running for ever. Callers compare the returned count with the size they asked for.
    if (got != static_cast<uint32_t>(chunk)) break;
  }
  return moved;
}

// Writes zero bytes where a record lacks the buffer its layout promises.
void writeZeros(uint64_t size) {
  uint8_t zeros[256] = {};
  while (size > 0) {
    const int chunk = size > sizeof zeros ? static_cast<int>(sizeof zeros) : static_cast<int>(size);
    QxSerialU8(zeros, chunk);
    size -= static_cast<uint64_t>(chunk);
  }
}

// Bytes left in the stream, or -1 when the stream cannot tell.
int64_t streamLeft() {
  // Without a handle nothing is left, so readRecord refuses a record that announces any texels or
  // palette.
  if (!QxSerial.handle) return 0;
  const int32_t size = zyrFileGetSize(QxSerial.handle);
  const int32_t at = zyrFileTell(QxSerial.handle);
  if (size < 0 || at < 0) return -1;
  // A positive read limit below the file size acts as the end: size 1000, limit 600 and position
  // 500 leave 100 bytes.
  const int64_t end = QxSerial.readLimit > 0 && QxSerial.readLimit < size ? QxSerial.readLimit : size;
  return end > at ? end - at : 0;
}

}  // namespace

namespace {

// Declared apart from its definition because GCC does not accept the attribute after the
// declarator of a definition. It lets the compiler check the arguments against the format.
void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  QxImageReport("record refused: %s", text);
}

// The order of fields here is the stream layout, and readRecord must follow it step by step. A
// header-only record leaves out data size and texels but still carries the palette.
void writeRecord(CQxBitmap& b, bool full) {
  uint8_t format = static_cast<uint8_t>(b.m_format);
  QxSerialU8(&format, 1);
  // Clears the three bits of 0x0803, which readRecord in turn keeps from the object being filled
  // and not from the stream.
  uint16_t flags = static_cast<uint16_t>(b.m_flags & 0xF7FC);
  QxSerialU16(&flags, 1);
  uint16_t sizes[3] = {b.m_width, b.m_height, b.m_pitch};
  QxSerialU16(sizes, 3);
  if (full) {
    if (QxSerial.fileVersion >= kDataSizeVersion) QxSerialU32(&b.m_dataSize, 1);
    if (!(b.m_flags & CQxBitmap::kTexelsElsewhere)) {
      const uint64_t size = b.GetDataSize();
      if (b.m_texels) moveBytes(b.m_texels, size);
      else writeZeros(size);
    }
  }
  // Every palettised record carries its palette, shared or owned, so that a reader, which always
  // expects one, stays in step with the stream.
  if (b.IsPalettised()) {
    const uint64_t size = static_cast<uint64_t>(CQxBitmap::GetPaletteSize(b.m_format));
    if (b.m_palette) moveBytes(b.m_palette, size);
    else writeZeros(size);
  }
}

// Reads into locals and new buffers first; the record changes only once all of it has arrived
// and fits its format.
bool readRecord(CQxBitmap& b, bool full) {
  uint8_t code = 0;
  uint16_t flags = 0;
  uint16_t sizes[3] = {0, 0, 0};
  // The primitives return bytes, not elements, hence 2 for one 16-bit value and 6 for three. The
  // left-to-right order of the tests is also the order of the fields.
  if (QxSerialU8(&code, 1) != 1 || QxSerialU16(&flags, 1) != 2 || QxSerialU16(sizes, 3) != 6) {
    refuse("the stream ends inside the image header");
    return false;
  }
  const int32_t format = QxImageFixFormatVersion(code, QxSerial.fileVersion);
  const uint16_t width = sizes[0], height = sizes[1], pitch = sizes[2];
  uint32_t dataSize = 0;
  if (full) {
    if (QxSerial.fileVersion >= kDataSizeVersion) {
      if (QxSerialU32(&dataSize, 1) != 4) {
        refuse("the stream ends inside the image header");
        return false;
      }
    } else if (format == CQxBitmap::PVRTC_2 || format == CQxBitmap::PVRTC_4) {
      // Older streams have no data size field, so for these two formats it is taken from offset 4
      // of a 12-byte lead. The lead is consumed here and does not become part of the stored
      // texels.
      uint8_t lead[12];
      if (QxSerialU8(lead, 12) != 12) {
        refuse("the stream ends inside the image header");
        return false;
      }
      dataSize = QxImageReadColour(lead + 4, 4);
    }
  }
  // Must precede the pitch test, whose message uses the format as an index into the name table.
  if (format >= kQxImageFormatCount) {
    refuse("format code %d is unknown", format);
    return false;
  }
  const bool compressed = QxImageIsCompressedFormat(format);
  const uint32_t need = (static_cast<uint32_t>(CQxBitmap::GetTexelBitDepth(format)) * width + 7) / 8;
  if (!compressed && pitch < need) {
    refuse("pitch %u is too small for %u texels of format %s", pitch, width, QxImageFormatNames[format]);
    return false;
  }
  const bool withTexels = full && !(flags & CQxBitmap::kTexelsElsewhere);
  // Widened before multiplying, so that the sum with the palette below cannot wrap.
  const uint64_t texelBytes = !withTexels ? 0 : (compressed ? dataSize : static_cast<uint64_t>(pitch) * height);
  const uint64_t paletteBytes = static_cast<uint64_t>(CQxBitmap::GetPaletteSize(format));
  const int64_t left = streamLeft();
  // Tested before anything is allocated, so a damaged header cannot ask for far more memory than
  // the stream could fill. When the stream cannot tell its length, the short-read tests below
  // catch the shortage.
  if (left >= 0 && texelBytes + paletteBytes > static_cast<uint64_t>(left)) {
    refuse("%llu bytes of texels and palette announced, %lld left in the stream",
           static_cast<unsigned long long>(texelBytes + paletteBytes), static_cast<long long>(left));
    return false;
  }
  uint8_t* texels = nullptr;
  uint8_t* palette = nullptr;
  if (texelBytes > 0) {
    texels = allocate(texelBytes);
    if (!texels || moveBytes(texels, texelBytes) != texelBytes) {
      release(texels);
      refuse("%llu bytes of texels could not be read", static_cast<unsigned long long>(texelBytes));
      return false;
    }
  }
  if (paletteBytes > 0) {
    palette = allocate(paletteBytes);
    if (!palette || moveBytes(palette, paletteBytes) != paletteBytes) {
      release(texels);
      release(palette);
      refuse("the palette of %llu bytes could not be read", static_cast<unsigned long long>(paletteBytes));
      return false;
    }
  }
  // These bits describe the object in memory, so they survive the load whatever the stream says.
  const uint16_t kept = b.m_flags & 0x0803;
  // A header-only read leaves the present texels and data size alone, yet the palette below is
  // replaced in both cases.
  if (full) {
    if (b.m_flags & CQxBitmap::kOwnsTexels) release(b.m_texels);
    b.m_texels = texels;
    b.m_dataSize = dataSize;
  }
  if (b.m_flags & CQxBitmap::kOwnsPalette) release(b.m_palette);
  b.m_palette = palette;
  b.m_flags = static_cast<uint16_t>((flags & ~0x0803) | kept);
  // The new blocks were allocated here, so the record becomes their owner, even if it borrowed its
  // buffers before.
  if (texels) b.m_flags |= CQxBitmap::kOwnsTexels;
  if (palette) b.m_flags |= CQxBitmap::kOwnsPalette;
  b.m_format = format;
  b.m_width = width;
  b.m_height = height;
  b.m_pitch = pitch;
  return true;
}

}  // namespace

// The stream's direction decides between saving and loading. Saving always reports true. After a
// failed load the record is unchanged, but the stream has already moved past the bytes that were
// read.
bool CQxBitmap::Serialise() {
  if (!QxSerial.reading) {
    writeRecord(*this, true);
    return true;
  }
  return readRecord(*this, true);
}

bool CQxBitmap::SerialiseHeader() {
  if (!QxSerial.reading) {
    writeRecord(*this, false);
    return true;
  }
  return readRecord(*this, false);
}
