// Conversion between formats and sizes: the dispatcher and its routes (copy, direct to direct,
// direct to palette, palette to direct, palette to palette), resizing and mip levels.
#include <cstring>

#include "image/bitmap.h"
#include "image/internal.h"

namespace {

// Turns the texels of one image record into the format and size of another, and makes reduced
// levels. ConvertInto is the hub: it checks both records, evens out different sizes through Resize
// and a temporary, then picks a route by whether each side has a palette, calling itself again
// where an intermediate record is needed. Routes into a palette first settle the palette's
// entries, then store an index for each texel. The level code works apart from that: it adds up
// raw channel values over blocks and divides once at the end, and the chain keeps those sums
// between calls.
constexpr uint16_t kCarriedFlags = CQxBitmap::kHasAlpha | CQxBitmap::kNoColourKey;

// Accepts 1 to 53. Code 0 is the undefined format, and the upper bound keeps the lookups in
// QxImageFormatNames inside the array.
bool validFormat(int32_t format) { return format > 0 && format < kQxImageFormatCount; }

// The colour key is full magenta, whatever its alpha. The comparison is on raw channel values, so
// a format whose red or blue is narrower than 8 bits has no texel that matches: full red in 5 bits
// is 31, not 255.
bool isKey(const QxImageChannels& c) { return c.r == 255 && c.g == 0 && c.b == 255; }

// Two bytes give 0xFFFF and three give 0xFFFFFF. Four bytes are handled apart because shifting a
// 32-bit value by 32 is undefined.
uint32_t colourMask(int colourBytes) {
  return colourBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * colourBytes)) - 1u;
}

// Copies the texel rows of a record into another of the same format and size.
void copyTexelsAcross(const CQxBitmap& s, CQxBitmap& t) {
  // Records can share one buffer. There is then nothing to copy, and memcpy on overlapping memory
  // is undefined.
  if (!s.m_texels || !t.m_texels || s.m_texels == t.m_texels) return;
  if (s.IsCompressed()) {
    // The smaller of the two sizes, so that neither the source is read nor the target written past
    // its end.
    const uint32_t n = s.m_dataSize < t.m_dataSize ? s.m_dataSize : t.m_dataSize;
    std::memcpy(t.m_texels, s.m_texels, n);
    return;
  }
  // Equal pitches let the whole block go across in one copy, row padding included.
  if (s.m_pitch == t.m_pitch) {
    std::memcpy(t.m_texels, s.m_texels, s.GetDataSize());
    return;
  }
  // Bytes of a row that hold texels, rounded up for 4-bit formats: 5 texels of 4 bits are 20 bits,
  // (20 + 7) / 8 = 3 bytes. Copying a whole pitch instead would overrun the row of whichever
  // record has the smaller one.
  const uint32_t row = (static_cast<uint32_t>(CQxBitmap::GetTexelBitDepth(s.m_format)) * s.m_width + 7) / 8;
  for (uint32_t y = 0; y < s.m_height; ++y)
    std::memcpy(t.m_texels + static_cast<size_t>(y) * t.m_pitch, s.m_texels + static_cast<size_t>(y) * s.m_pitch, row);
}

// Gives an owned palette of the record's current format's size (after a change of format).
void renewPalette(CQxBitmap& t) { t.SetBuffers(t.m_texels, t.m_dataSize, nullptr); }

// A palette decoded once into raw channel values, in the palette's own bit widths, so that a
// search per texel does not unpack every entry again.
struct Unpacked {
  QxImageChannels c[256];
  int count;
};

// The palette must not be null and must hold the format's full number of entries; callers check
// the pointer first. The count is capped at the 256 places of the array.
void unpackPalette(const CQxBitmap& record, const uint8_t* palette, Unpacked& out) {
  const QxImageFormatRow& row = record.Row();
  out.count = row.paletteEntries > 256 ? 256 : row.paletteEntries;
  for (int i = 0; i < out.count; ++i)
    out.c[i] = QxImageUnpack(row, QxImageReadColour(palette + static_cast<size_t>(i) * row.colourBytes, row.colourBytes));
}

// Compares by the sum of squared channel differences. Both sides are raw values, so the colour
// must first be converted to the palette's format, or the widths would not match. Against
// (31,0,0), an entry (28,0,0) scores 9 and (31,4,0) scores 16, so the first wins. Equal distances
// keep the lower index, and an empty palette gives 0.
int nearest(const QxImageChannels& c, const Unpacked& palette) {
  int best = 0;
  uint64_t bestDistance = ~uint64_t{0};
  for (int i = 0; i < palette.count; ++i) {
    const QxImageChannels& e = palette.c[i];
    const int64_t dr = static_cast<int64_t>(c.r) - e.r, dg = static_cast<int64_t>(c.g) - e.g,
                  db = static_cast<int64_t>(c.b) - e.b, da = static_cast<int64_t>(c.a) - e.a;
    const uint64_t d = static_cast<uint64_t>(dr * dr + dg * dg + db * db + da * da);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The high bits of an index byte that hold alpha: five over a 3-bit index, or three over a 5-bit
// one. An alpha of 200 (0xC8) keeps 0xC8 under the first mask and 0xC0 under the second. Callers
// apply it only after testing for an alpha-in-index format.
uint8_t alphaIndexMask(int32_t format) { return format == CQxBitmap::A5_PALETTE3_BGR_555 ? 0xF8 : 0xE0; }

}  // namespace

// ---- the dispatcher ----------------------------------------------------------------------------

void CQxBitmap::ConvertTo(CQxBitmap& target, bool option) const {
  if (&target == this) return;
  // Only the alpha and colour-key bits come from the source. The ownership bits must stay the
  // target's, as they describe its own buffers.
  target.m_flags = static_cast<uint16_t>((target.m_flags & ~kCarriedFlags) | (m_flags & kCarriedFlags));
  // A side left at 0 means "as the source". It has to be filled in here, because ConvertInto
  // refuses a target with a zero side.
  if (target.m_width == 0) target.SetWidth(m_width);
  if (target.m_height == 0) target.SetHeight(m_height);
  ConvertInto(target, nullptr, 0, nullptr, option);
}

// The target's format and size must be set beforehand. Nothing is returned, so a caller tells
// success by the target's buffers. The carried flags are not copied from the source on most
// routes; ConvertTo does that before it calls. With option set, equal formats are not simply
// copied, a direct source may choose between the two alpha-in-index formats, and a palette may be
// reduced.
void CQxBitmap::ConvertInto(CQxBitmap& T, void* texels, uint32_t dataSize, void* palette, bool option) const {
  if (&T == this || !validFormat(T.m_format) || !validFormat(m_format)) return;
  if (T.m_width == 0 || T.m_height == 0) return;
  const bool compressed = IsCompressed() || T.IsCompressed();
  // A compressed block is opaque here, so it can be copied to its own format and nothing else.
  if (compressed && m_format != T.m_format) {
    QxImageReport("no conversion between %s and %s", QxImageFormatNames[m_format], QxImageFormatNames[T.m_format]);
    return;
  }
  // The routes below step through width texels in each row without checking the pitch again, so
  // both records have to pass here.
  if (!RowsFit() || !T.RowsFit()) {
    QxImageReport("a pitch is too small for its width (%s %u/%u, %s %u/%u)", QxImageFormatNames[m_format],
                  m_pitch, m_width, QxImageFormatNames[T.m_format], T.m_pitch, T.m_width);
    return;
  }

  // 1. Different sizes: resample into this format first.
  if (T.m_width != m_width || T.m_height != m_height) {
    if (compressed) {
      QxImageReport("a compressed %s cannot be resized", QxImageFormatNames[m_format]);
      return;
    }
    // The temporary has the source's format and the target's size, so the second call finds equal
    // sizes and goes on to the format routes. It owns what Resize gave it and frees that on
    // leaving.
    CQxBitmap temp;
    temp.SetFormat(m_format);
    temp.SetWidth(T.m_width);
    temp.SetHeight(T.m_height);
    Resize(temp);
    // Resize reports no result; the temporary's size and texels show whether it worked.
    if (temp.m_width == T.m_width && temp.m_height == T.m_height && temp.m_texels)
      temp.ConvertInto(T, texels, dataSize, palette, option);
    return;
  }

  // 2. Same format: a copy (compressed data is never interpreted, so it is always copied).
  if (m_format == T.m_format && (!option || compressed)) {
    // The size of compressed data is not derived from width and height, so it is set before
    // SetBuffers has to allocate. With a caller's buffer, the size passed in is used instead.
    if (compressed && !texels) T.m_dataSize = m_dataSize;
    T.SetBuffers(texels, dataSize, palette);
    if (IsPalettised() && T.m_palette && m_palette && T.m_palette != m_palette)
      std::memcpy(T.m_palette, m_palette, static_cast<size_t>(GetPaletteSize(m_format)));
    copyTexelsAcross(*this, T);
    return;
  }

  const bool sourcePalettised = IsPalettised(), targetPalettised = T.IsPalettised();

  // 3. Direct colour source.
  if (!sourcePalettised) {
    // A palette passed in comes first, then one the target already has. Either is kept as it is
    // and texels are matched to it; only when there is neither does the conversion build one.
    void* available = palette ? palette : T.m_palette;
    T.SetBuffers(texels, dataSize, available);
    if (!T.m_texels || !m_texels) return;
    if (!targetPalettised) {
      ConvertTexels(m_texels, T.m_texels, T, m_height, m_width);
      return;
    }
    if (!T.m_palette) return;
    // With a free choice, the format with 3 index bits and 5 alpha bits is tried first, for its
    // finer alpha. It is kept only when the colours fit its palette exactly; otherwise the one
    // with 5 index bits and 3 alpha bits is used, and colours may be approximated.
    if (option && !available && T.IsAlphaInIndexFormat()) {
      T.SetFormat(A5_PALETTE3_BGR_555);
      renewPalette(T);
      if (T.m_palette && PalettiseExact(T)) return;
      T.SetFormat(A3_PALETTE5_BGR_555);
      renewPalette(T);
      if (T.m_palette) QuantiseToPalette(T, false);
      return;
    }
    QuantiseToPalette(T, available != nullptr);
    return;
  }

  // 4. Palettised source, direct target.
  if (!targetPalettised) {
    T.SetBuffers(texels, dataSize, palette);
    if (m_palette && m_texels && T.m_texels) ExpandPalette(m_palette, m_texels, T.m_texels, T);
    return;
  }

  // 5. Both palettised.
  const bool sourceAlphaIndex = IsAlphaInIndexFormat(), targetAlphaIndex = T.IsAlphaInIndexFormat();
  const int sourceEntries = GetPaletteEntries(m_format), targetEntries = GetPaletteEntries(T.m_format);
  // A 4-bit source cannot be remapped byte by byte; it takes the direct-colour route instead.
  if ((targetEntries < sourceEntries || (option && QxImageSettingsState.reducePalettes != 0)) &&
      GetTexelBitDepth(T.m_format) == 8 && GetTexelBitDepth(m_format) == 8 && !sourceAlphaIndex &&
      !targetAlphaIndex) {
    // With option set this can also change the target's format, to one of the ABGR_1555 palettes.
    ReducePalette(T, option);
    return;
  }
  // Index bytes carry alpha bits only in alpha-in-index formats, so only like kinds share them.
  if (targetEntries == sourceEntries && sourceAlphaIndex == targetAlphaIndex) {
    // Palettes of equal length need only their entries converted; the index bytes keep their
    // meaning and are copied.
    T.SetBuffers(texels, dataSize, palette);
    if (T.m_palette && m_palette) {
      const QxImageFormatRow &sr = Row(), &tr = T.Row();
      for (int i = 0; i < sourceEntries; ++i)
        QxBitmapConvertTexel(m_palette + static_cast<size_t>(i) * sr.colourBytes,
                             T.m_palette + static_cast<size_t>(i) * tr.colourBytes, sr, tr);
      // This flag is not among the carried ones, so it is passed on here. Entry 0 is cleared along
      // with it, which makes the stored colour agree with the flag.
      if (m_flags & kIndexZeroTransparent) {
        T.m_flags |= kIndexZeroTransparent;
        QxImageWriteColour(T.m_palette, tr.colourBytes, 0);
      }
    }
    copyTexelsAcross(*this, T);
    return;
  }
  // The remaining pairs meet in direct colour, such as a 4-bit source for an 8-bit target, or an
  // alpha-in-index source for a plain palette.
  CQxBitmap intermediate;
  // Entries of four bytes (32 bits) and index bytes with alpha go through RGBA_8888, which has
  // room for their alpha. Entries of two or three bytes go through RGB_888.
  const bool wide = GetColourBytes(m_format) * 8 > 24 || sourceAlphaIndex;
  intermediate.SetFormat(wide ? RGBA_8888 : RGB_888);
  ConvertTo(intermediate, false);
  if (!intermediate.m_texels) return;
  // ConvertInto leaves these flags alone, so they are taken from the intermediate, which had them
  // from this image. The quantiser reads the colour-key bit from the intermediate as well.
  T.m_flags = static_cast<uint16_t>((T.m_flags & ~kCarriedFlags) | (intermediate.m_flags & kCarriedFlags));
  intermediate.ConvertInto(T, texels, dataSize, palette, option);
}

bool CQxBitmap::IsAlphaInIndexFormat() const { return QxImageIsAlphaInIndex(m_format); }

// ---- direct colour -----------------------------------------------------------------------------

void CQxBitmap::ConvertTexels(const uint8_t* sourceTexels, uint8_t* targetTexels, const CQxBitmap& target,
                              int rows, int columns) const {
  if (!sourceTexels || !targetTexels) return;
  // Each side advances by its own pitch, so the two may pad their rows differently. The caller
  // vouches that both buffers hold the given rows and columns.
  const QxImageFormatRow &sr = Row(), &tr = target.Row();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = sourceTexels + static_cast<size_t>(y) * m_pitch;
    uint8_t* t = targetTexels + static_cast<size_t>(y) * target.m_pitch;
    // Equal formats need no unpacking. The dispatcher comes here with them when option is set,
    // since its plain copy is then passed over.
    if (m_format == target.m_format) {
      std::memcpy(t, s, static_cast<size_t>(columns) * sr.colourBytes);
      continue;
    }
    for (int x = 0; x < columns; ++x, s += sr.colourBytes, t += tr.colourBytes) QxBitmapConvertTexel(s, t, sr, tr);
  }
}

void QxBitmapConvertBuffer(const void* source, void* target, int32_t sourceFormat, int32_t targetFormat, int width,
                           int height) {
  if (!source || !target || !validFormat(sourceFormat) || !validFormat(targetFormat) || width <= 0 || height <= 0)
    return;
  // These two records never get buffers. They serve to work out pitch and data size, and to give
  // ConvertTexels its formats.
  CQxBitmap s, t;
  s.SetFormat(sourceFormat);
  s.SetWidth(static_cast<uint16_t>(width));
  s.SetHeight(static_cast<uint16_t>(height));
  t.SetFormat(targetFormat);
  t.SetWidth(static_cast<uint16_t>(width));
  t.SetHeight(static_cast<uint16_t>(height));
  // No palette is passed in, so indices cannot be looked up: a palettised source is copied as
  // bytes and not converted, whatever the target format.
  if (sourceFormat == targetFormat || s.IsPalettised()) {
    // Never more than the source holds: a palettised source is smaller than most targets.
    const uint32_t n = s.GetDataSize() < t.GetDataSize() ? s.GetDataSize() : t.GetDataSize();
    std::memcpy(target, source, n);
    return;
  }
  if (t.IsPalettised() || s.IsCompressed() || t.IsCompressed() || !s.RowsFit() || !t.RowsFit()) return;
  s.ConvertTexels(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), t, height, width);
}

// ---- palette to direct colour ------------------------------------------------------------------

void CQxBitmap::ExpandPalette(const uint8_t* sourcePalette, const uint8_t* sourceTexels, uint8_t* targetTexels,
                              CQxBitmap& T) const {
  if (!sourcePalette || !sourceTexels || !targetTexels) return;
  const QxImageFormatRow &sr = Row(), &tr = T.Row();
  // The overlap of both images, so that neither buffer is walked past its end.
  const int width = m_width < T.m_width ? m_width : T.m_width;
  const int height = m_height < T.m_height ? m_height : T.m_height;
  const bool fourBit = GetTexelBitDepth(m_format) == 4;
  // Two 4-bit texels share a byte, the even column in the low half: in 0xA3, the even column has
  // index 3 and the odd one 10.
  auto indexAt = [&](int x, int y) -> int {
    const uint8_t* row = sourceTexels + static_cast<size_t>(y) * m_pitch;
    return fourBit ? ((x & 1) ? row[x >> 1] >> 4 : row[x >> 1] & 0x0F) : row[x];
  };
  auto entry = [&](int index) -> uint32_t {
    // An 8-bit index can be larger than a short palette, such as 200 with 32 entries. It reads as
    // colour 0 rather than as memory behind the palette.
    if (index >= sr.paletteEntries) return 0;
    return QxImageReadColour(sourcePalette + static_cast<size_t>(index) * sr.colourBytes, sr.colourBytes);
  };

  // These pairs are computed with shifts alone, without the general unpacking, scaling and
  // packing.
  const bool fastSource = m_format == PALETTE4_ABGR_1555 || m_format == PALETTE8_ABGR_1555;
  const bool fastTarget = T.m_format == RGBA_4444 || T.m_format == RGB_565;
  if (fastSource && fastTarget && m_width == T.m_width && m_height == T.m_height) {
    for (int y = 0; y < height; ++y) {
      uint8_t* out = targetTexels + static_cast<size_t>(y) * T.m_pitch;
      for (int x = 0; x < width; ++x, out += 2) {
        const uint32_t e = entry(indexAt(x, y));
        // Red is in the low five bits and the single alpha bit on top. Entry 0x801F has red 31 and
        // alpha 1 and becomes 0xF00F in RGBA_4444. For RGB_565, green is doubled to fill six bits,
        // so 31 becomes 62.
        const uint32_t r = e & 31, g = (e >> 5) & 31, b = (e >> 10) & 31, a = e >> 15;
        const uint32_t v = T.m_format == RGBA_4444 ? ((r >> 1) << 12) | ((g >> 1) << 8) | ((b >> 1) << 4) | (a ? 0xF : 0)
                                                   : (r << 11) | ((g << 1) << 5) | b;
        QxImageWriteColour(out, 2, v);
      }
    }
    return;
  }

  const bool alphaIndex = IsAlphaInIndexFormat();
  const bool zeroTransparent = (m_flags & kIndexZeroTransparent) != 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = targetTexels + static_cast<size_t>(y) * T.m_pitch;
    for (int x = 0; x < width; ++x, out += tr.colourBytes) {
      const int raw = indexAt(x, y);
      uint32_t value;
      if (alphaIndex) {
        int index;
        uint32_t alpha;
        if (m_format == A5_PALETTE3_BGR_555) {
          // The five alpha bits are widened to eight by repeating the top three below them. Byte
          // 0xB5 gives index 5 and alpha 0xB0 | 5 = 181, and 0xFF gives the full 255.
          index = raw & 7;
          alpha = static_cast<uint32_t>((raw & 0xF8) | (raw >> 5));
        } else {
          index = raw & 0x1F;
          const uint32_t a = static_cast<uint32_t>(raw) >> 5;
          // Repeats the three bits across the byte, so 0 stays 0 and 7 becomes 224 | 31 = 255. For
          // 3 it is 96 | 13 = 109.
          alpha = (a * 32) | ((a * 36) >> 3);
        }
        const QxImageChannels e = QxImageUnpack(sr, entry(index));
        // Widens the palette's 5-bit channels to 8 bits, with 31 giving 255 and 16 giving 132.
        // Colour and alpha then both start from 8 bits when scaled to the target's widths.
        auto to8 = [](uint32_t v) { return (v << 3) | (v >> 2); };
        const QxImageChannels c{QxBitmapScaleChannel(8, tr.bits[0], to8(e.r)),
                                QxBitmapScaleChannel(8, tr.bits[1], to8(e.g)),
                                QxBitmapScaleChannel(8, tr.bits[2], to8(e.b)),
                                QxBitmapScaleChannel(8, tr.bits[3], alpha)};
        value = QxImagePack(tr, c);
      } else if (raw == 0 && zeroTransparent) {
        value = QxImagePack(tr, QxImageChannels{0, 0, 0, 0});
      } else {
        value = QxImageConvertColour(sr, tr, entry(raw));
      }
      QxImageWriteColour(out, tr.colourBytes, value);
    }
  }
}

// ---- direct colour to palette ------------------------------------------------------------------

int CQxBitmap::FindPaletteEntry(uint32_t colour, const uint8_t* palette, const CQxBitmap& paletteRecord, int count) {
  if (!palette) return -1;
  const QxImageFormatRow& row = paletteRecord.Row();
  // A negative count, or one beyond the palette, searches the whole palette. PalettiseExact passes
  // the number of entries filled so far, so a black texel does not match the zeroed places after
  // them.
  const int entries = count < 0 || count > row.paletteEntries ? row.paletteEntries : count;
  // Packed values are compared, so the colour must already be in the palette's format. The mask
  // drops bits above its width.
  const uint32_t mask = colourMask(row.colourBytes);
  for (int i = 0; i < entries; ++i)
    if ((QxImageReadColour(palette + static_cast<size_t>(i) * row.colourBytes, row.colourBytes) & mask) ==
        (colour & mask))
      return i;
  return -1;
}

int CQxBitmap::NearestPaletteEntry(const uint8_t* sourceTexel, const uint8_t* palette,
                                   const CQxBitmap& paletteRecord) const {
  // Decodes the whole palette on each call, which suits single lookups; QuantiseToPalette decodes
  // it once and searches by itself. A null texel or palette gives index 0.
  if (!sourceTexel || !palette) return 0;
  const QxImageFormatRow &sr = Row(), &pr = paletteRecord.Row();
  Unpacked entries;
  unpackPalette(paletteRecord, palette, entries);
  const uint32_t colour = QxImageConvertColour(sr, pr, QxImageReadColour(sourceTexel, sr.colourBytes));
  return nearest(QxImageUnpack(pr, colour), entries);
}

// Fills the palette with colours in the order they first appear and stores indices in the same
// pass. On false the palette and some texels have already been overwritten, so the caller must go
// on to build both anew, as both callers do.
bool CQxBitmap::PalettiseExact(CQxBitmap& T) const {
  if (!T.m_palette || !T.m_texels || !m_texels || IsPalettised() || !T.IsPalettised()) return false;
  const QxImageFormatRow &sr = Row(), &tr = T.Row();
  std::memset(T.m_palette, 0, static_cast<size_t>(GetPaletteSize(T.m_format)));
  int used = 0;
  const bool alphaIndex = T.IsAlphaInIndexFormat();
  const uint8_t mask = alphaIndexMask(T.m_format);
  const int width = m_width < T.m_width ? m_width : T.m_width;
  const int height = m_height < T.m_height ? m_height : T.m_height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t raw = QxImageTexelColour(*this, x, y);
      // Colours are compared after conversion, so source colours that differ only in bits the
      // palette cannot hold share one entry.
      const uint32_t colour = QxImageConvertColour(sr, tr, raw);
      int index = FindPaletteEntry(colour, T.m_palette, T, used);
      if (index < 0) {
        if (used == tr.paletteEntries) return false;
        QxImageWriteColour(T.m_palette + static_cast<size_t>(used) * tr.colourBytes, tr.colourBytes, colour);
        index = used++;
      }
      // Alpha goes in the bits above the index: with an 8-bit alpha of 200 and index 5, the
      // five-bit mask gives 0xC8 | 5 = 0xCD.
      if (alphaIndex) index |= QxImageUnpack(sr, raw).a & mask;
      QxImageStoreIndex(T, x, y, index);
    }
  }
  return true;
}

void CQxBitmap::QuantiseToPalette(CQxBitmap& T, bool paletteGiven) const {
  if (!T.m_palette || !T.m_texels || !m_texels || IsPalettised() || !T.IsPalettised()) return;
  // A palette that holds every colour loses nothing beyond the format's own precision, so it is
  // tried before either quantiser.
  if (!paletteGiven && PalettiseExact(T)) return;
  const QxImageFormatRow &sr = Row(), &tr = T.Row();
  const int width = m_width < T.m_width ? m_width : T.m_width;
  const int height = m_height < T.m_height ? m_height : T.m_height;
  // The key is looked for only in formats without alpha; where there is alpha, it alone marks
  // transparency.
  const bool keying = !(m_flags & kNoColourKey);
  const bool alphaTransparency = sr.bits[3] > 0 || IsAlphaInIndexFormat();
  bool keyPresent = false;
  if (!alphaTransparency && keying) {
    for (int y = 0; y < height && !keyPresent; ++y)
      for (int x = 0; x < width; ++x)
        if (isKey(QxImageUnpack(sr, QxImageTexelColour(*this, x, y)))) {
          keyPresent = true;
          break;
        }
  }
  const bool transparent = alphaTransparency || keyPresent;
  const bool targetAlphaIndex = T.IsAlphaInIndexFormat();
  const int entries = tr.paletteEntries;

  if (!paletteGiven) {
    // The neural quantiser learns alpha along with colour, so it is used when there is
    // transparency and the palette has at least two alpha bits to express it. The octree works on
    // three channels.
    if (transparent && tr.bits[3] >= 2) {
      QuantiseNeural(T);
    } else {
      // One entry fewer than the palette holds, 255 of 256 for instance, so that the key colour
      // can have entry 0. Alpha-in-index targets do not store a key and use every entry.
      CQxColourOctree octree(static_cast<unsigned>(targetAlphaIndex ? entries : entries - 1), 6);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const QxImageChannels c = QxImageUnpack(sr, QxImageTexelColour(*this, x, y));
          // Key and fully transparent texels are left out, so that colours nobody sees do not take
          // up palette entries.
          if (keyPresent && isKey(c)) continue;
          if (alphaTransparency && c.a == 0) continue;
          octree.AddColour(static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[0], 8, c.r)),
                           static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[1], 8, c.g)),
                           static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[2], 8, c.b)));
        }
      uint8_t colours[256 * 4];
      octree.GetPalette(colours);
      const int leaves = static_cast<int>(octree.GetLeafCount());
      int k = 0;
      auto put = [&](uint32_t value) {
        QxImageWriteColour(T.m_palette + static_cast<size_t>(k) * tr.colourBytes, tr.colourBytes, value);
        ++k;
      };
      if (keying && !targetAlphaIndex) put(QxImagePack8(tr, 255, 0, 255, 255));
      // GetPalette writes the second and third channels swapped, hence 0, 2, 1. Entries left over
      // are filled with opaque black.
      for (int i = 0; i < leaves && k < entries; ++i)
        put(QxImagePack8(tr, colours[4 * i], colours[4 * i + 2], colours[4 * i + 1], 255));
      while (k < entries) put(QxImagePack8(tr, 0, 0, 0, 255));
    }
  }

  Unpacked palette;
  unpackPalette(T, T.m_palette, palette);
  const uint8_t mask = alphaIndexMask(T.m_format);
  const bool fromAlpha = alphaTransparency && !keyPresent;
  // Neighbouring texels repeat: the last colour's answer is kept.
  uint32_t lastColour = 0;
  // -1 means no answer is kept yet. Without it, a first texel with raw value 0 would match the
  // initial lastColour and take an index never computed.
  int lastIndex = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t raw = QxImageTexelColour(*this, x, y);
      const QxImageChannels c = QxImageUnpack(sr, raw);
      int index;
      // Fully transparent texels skip the search and take entry 0, which is where QuantiseNeural
      // puts a transparent colour when it has one.
      if (fromAlpha && c.a == 0) {
        index = 0;
      } else if (lastIndex >= 0 && raw == lastColour) {
        index = lastIndex;
      } else {
        // Going through the palette's format puts both sides of the distance in the same bit
        // widths. The kept index has no alpha bits; they are added below to the local copy only.
        index = nearest(QxImageUnpack(tr, QxImageConvertColour(sr, tr, raw)), palette);
        lastColour = raw;
        lastIndex = index;
      }
      if (targetAlphaIndex) index |= c.a & mask;
      QxImageStoreIndex(T, x, y, index);
    }
  }
}

void CQxBitmap::QuantiseNeural(CQxBitmap& T) const {
  if (!T.m_palette || !m_texels || IsPalettised() || IsCompressed()) return;
  CQxBitmap copy;
  const uint8_t* picture = m_texels;
  // The network reads one unbroken run of four-byte texels, so any other format, or rows with
  // padding, are copied first.
  if (m_format != ARGB_8888 || m_pitch != 4u * m_width) {
    copy.SetFormat(ARGB_8888);
    copy.SetWidth(m_width);
    copy.SetHeight(m_height);
    // The pitch is a 16-bit field, and 16,384 texels of four bytes would need 65,536. Rows that
    // are not exactly packed end the call with the palette untouched.
    if (copy.m_pitch != 4u * m_width) return;
    copy.SetBuffers(nullptr, 0, nullptr);
    if (!copy.m_texels) return;
    ConvertTexels(m_texels, copy.m_texels, copy, m_height, m_width);
    picture = copy.m_texels;
  }
  const QxImageFormatRow& tr = T.Row();
  const int n = tr.paletteEntries > 256 ? 256 : tr.paletteEntries;
  uint8_t network[256 * 4];
  // The network is module-wide state, so these three calls must stay together and in this order;
  // another picture started in between would replace it.
  QxNeuQuantInit(picture, 4u * m_width * m_height, n, 1.0);
  QxNeuQuantLearn(1);
  QxNeuQuantWritePalette(network);
  int k = 0;
  auto put = [&](int i) {
    const uint8_t* e = network + 4 * i;
    QxImageWriteColour(T.m_palette + static_cast<size_t>(k) * tr.colourBytes, tr.colourBytes,
                       QxImagePack8(tr, e[0], e[1], e[2], e[3]));
    ++k;
  };
  // Fully transparent entries go first, so that one of them lands at index 0 for the texels
  // QuantiseToPalette sends there. The others follow from the last to the first, and together they
  // fill all n places.
  for (int i = 0; i < n; ++i)
    if (network[4 * i + 3] == 0) put(i);
  for (int i = n - 1; i >= 0; --i)
    if (network[4 * i + 3] != 0) put(i);
}

// ---- palette to palette ------------------------------------------------------------------------

void CQxBitmap::ReducePalette(CQxBitmap& T, bool option) const {
  // The remapping below replaces whole index bytes, so both formats must store 8 bits a texel.
  if (!m_palette || !m_texels || GetTexelBitDepth(m_format) != 8 || GetTexelBitDepth(T.m_format) != 8) return;
  const QxImageFormatRow& sr = Row();
  const int sourceEntries = sr.paletteEntries;
  const bool keying = !(m_flags & kNoColourKey);
  bool keyEntry[256] = {};
  uint8_t c8[256][3];
  bool keyPresent = false;
  for (int i = 0; i < sourceEntries; ++i) {
    const QxImageChannels c = QxImageUnpack(sr, QxImagePaletteColour(*this, m_palette, i));
    keyEntry[i] = keying && isKey(c);
    keyPresent = keyPresent || keyEntry[i];
    c8[i][0] = static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[0], 8, c.r));
    c8[i][1] = static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[1], 8, c.g));
    c8[i][2] = static_cast<uint8_t>(QxBitmapScaleChannel(sr.bits[2], 8, c.b));
  }
  // With a key colour present, entry 0 is set aside for it: the octree gets one colour fewer and
  // its leaf numbers all move up by one.
  const int key = keyPresent ? 1 : 0;
  int targetEntries = GetPaletteEntries(T.m_format);
  CQxColourOctree octree(static_cast<unsigned>(targetEntries - key), 6);
  int added = 0;
  // Each palette entry counts once, however many texels use it.
  for (int i = 0; i < sourceEntries; ++i)
    if (!keyEntry[i]) {
      octree.AddColour(c8[i][0], c8[i][1], c8[i][2]);
      ++added;
    }

  if (option && targetEntries >= 32) {
    int j = targetEntries;
    // Halves the palette while the mean squared error stays below the limit, and stops at the
    // first size that reaches it, or at 32. With errors of 0 at 256, 3 at 128 and 20 at 64, a
    // limit of 15 stops at 64. A limit of 0 stops in the first round, so the size is kept. The
    // same tree shrinks further each time, and the colours are not added again.
    for (;;) {
      octree.SetMaxColours(static_cast<unsigned>(j - key));
      uint64_t error = 0;
      for (int i = 0; i < sourceEntries; ++i) {
        if (keyEntry[i]) continue;
        uint8_t q[3] = {c8[i][0], c8[i][1], c8[i][2]};
        octree.QuantiseColour(&q[0], &q[1], &q[2]);
        for (int k = 0; k < 3; ++k) {
          const int64_t d = static_cast<int64_t>(c8[i][k]) - q[k];
          error += static_cast<uint64_t>(d * d);
        }
      }
      // The error is a mean per colour over its three channels together. The test avoids a
      // division by zero when every entry is the key.
      if (added > 0) error /= static_cast<uint64_t>(added);
      if (error >= QxImageSettingsState.colourReductionLimit || j <= 32) break;
      j /= 2;
    }
    // The format has to be settled before SetBuffers below, as the palette's size follows from it;
    // the entry count is read again for the same reason.
    T.SetFormat(j <= 32 ? PALETTE5_ABGR_1555 : j <= 64 ? PALETTE6_ABGR_1555 : j <= 128 ? PALETTE7_ABGR_1555
                                                                                       : PALETTE8_ABGR_1555);
    targetEntries = GetPaletteEntries(T.m_format);
  }

  T.SetBuffers(nullptr, 0, nullptr);
  if (!T.m_palette || !T.m_texels) return;
  const QxImageFormatRow& tr = T.Row();
  uint8_t colours[256 * 4];
  octree.GetPalette(colours);
  const int leaves = static_cast<int>(octree.GetLeafCount());
  int k = 0;
  auto put = [&](uint32_t value) {
    QxImageWriteColour(T.m_palette + static_cast<size_t>(k) * tr.colourBytes, tr.colourBytes, value);
    ++k;
  };
  // The key becomes an all-zero entry instead of magenta.
  if (keyPresent) put(0);
  for (int i = 0; i < leaves && k < targetEntries; ++i)
    put(QxImagePack8(tr, colours[4 * i], colours[4 * i + 2], colours[4 * i + 1], 255));
  while (k < targetEntries) put(QxImagePack8(tr, 255, 255, 255, 255));

  // Starts at 0, so key entries, skipped in the loop, lead to entry 0, and so do index bytes
  // beyond the source's palette.
  uint8_t map[256] = {};
  for (int i = 0; i < sourceEntries; ++i) {
    if (keyEntry[i]) continue;
    int index = octree.GetIndex(c8[i][0], c8[i][1], c8[i][2]) + key;
    if (index >= targetEntries) index = targetEntries - 1;
    map[i] = static_cast<uint8_t>(index);
  }
  // One byte is one texel here, so the smaller pitch covers the row and any padding both have, and
  // stays inside both buffers.
  const uint32_t row = m_pitch < T.m_pitch ? m_pitch : T.m_pitch;
  const uint32_t rows = m_height < T.m_height ? m_height : T.m_height;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* s = m_texels + static_cast<size_t>(y) * m_pitch;
    uint8_t* t = T.m_texels + static_cast<size_t>(y) * T.m_pitch;
    for (uint32_t x = 0; x < row; ++x) t[x] = map[s[x]];
  }
}

// ---- resizing and mip levels -------------------------------------------------------------------

void CQxBitmap::Resize(CQxBitmap& T) const {
  if (!m_texels || m_width == 0 || m_height == 0 || T.m_width == 0 || T.m_height == 0) return;
  if (!validFormat(m_format) || !validFormat(T.m_format) || IsCompressed() || T.IsCompressed()) return;
  // The resamplers take packed rows of four-byte texels. Anything else is converted first and sent
  // through here again; the pitch test before that call makes sure it does not convert a second
  // time.
  if (m_format != ARGB_8888 || m_pitch != 4u * m_width) {
    CQxBitmap argb;
    argb.SetFormat(ARGB_8888);
    ConvertTo(argb, false);
    if (!argb.m_texels || argb.m_pitch != 4u * m_width) return;
    argb.Resize(T);
    return;
  }
  const QxImage32 source{m_width, m_height, m_texels};
  QxImage32 result{T.m_width, T.m_height, nullptr};
  result.texels = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(T.m_width) * T.m_height * 4));
  if (!result.texels) return;
  // When either side grows, bilinear sampling does it all. Otherwise whole blocks are averaged
  // first, so that texels between the sampling points still count: 1000 to 300 averages blocks of
  // 3, and bilinear sampling covers the rest.
  if (m_height < T.m_height || m_width < T.m_width) {
    QxImageResampleBilinear(source, result);
  } else {
    QxImage32 reduced{0, 0, nullptr};
    if (!QxImageBoxReduce(source, reduced, m_width / T.m_width, m_height / T.m_height)) {
      // No record owns the result yet, so it is freed by hand on this way out.
      QxCrtThreadFree(result.texels);
      return;
    }
    QxImageResampleBilinear(reduced, result);
    QxCrtThreadFree(reduced.texels);
  }
  CQxBitmap wrapper;
  wrapper.SetFormat(ARGB_8888);
  wrapper.SetWidth(T.m_width);
  wrapper.SetHeight(T.m_height);
  // From here the wrapper owns the result's texels and frees them when it goes, so they must not
  // be freed again.
  wrapper.SetData(result.texels, nullptr);
  // Resizing loses the source's key and alpha flags, and the conversion to the target depends on
  // them. The wrapper's ownership bit is left in place.
  wrapper.m_flags = static_cast<uint16_t>((wrapper.m_flags & ~kCarriedFlags) | (m_flags & kCarriedFlags));
  wrapper.ConvertTo(T, false);
}

namespace {

// The sums of one target texel's block: every texel's alpha, and the colour of those counted.
struct MipSums {
  // Colour sums need 64 bits: a level can average an entire image, and 65,535 x 65,535 texels of
  // 255 overflow 32. The texel count itself, 4,294,836,225, still fits in 32 bits.
  uint64_t r, g, b, a;
  uint32_t counted, all;
};

// Adds one source row to the sums of target columns x0 to x1, whose blocks are fx texels wide (cut
// at the image's width). Made for the common four-byte colours and for skipping transparent
// texels or not, so the loop tests neither per texel.
template <bool kFourBytes, bool kSkipTransparent>
void sumMipRow(const QxImageChannelReader& read, const uint8_t* source, int x0, int x1, int fx, int width,
               MipSums* sums) {
  const int bytes = kFourBytes ? 4 : read.colourBytes;
  for (int x = x0; x < x1; ++x) {
    MipSums& s = sums[x - x0];
    // The last block can be narrower: with blocks of 4 in a width of 10, column 2 covers texels 8
    // and 9. Only texels really read are counted, so the average stays right.
    const int end = x * fx + fx < width ? x * fx + fx : width;
    const uint8_t* at = source + static_cast<size_t>(x) * fx * bytes;
    for (int sx = x * fx; sx < end; ++sx, at += bytes) {
      const uint32_t value = read.rotate(kFourBytes ? QxImageChannelReader::colour4(at) : read.colour(at));
      const uint32_t a = read.channel(value, 3);
      // Alpha is added before the skip, so transparent texels thin out the result without tinting
      // it. One opaque red texel and three transparent ones give pure red with alpha 255 / 4 = 63.
      s.a += a;
      ++s.all;
      if (kSkipTransparent && a == 0) continue;
      s.r += read.channel(value, 0);
      s.g += read.channel(value, 1);
      s.b += read.channel(value, 2);
      ++s.counted;
    }
  }
}

// Sets the target up as level `level` of the source in the buffer, with the level's size; false
// when either record cannot take a mip level.
bool prepareMipTarget(const CQxBitmap& source, CQxBitmap& T, int level, void* buffer, uint32_t bufferSize, int* mw,
                      int* mh) {
  if (!source.HasDirectTexels() || !source.RowsFit() || &T == &source || level < 0) return false;
  if (T.m_format == 0) T.SetFormat(source.m_format);
  if (!validFormat(T.m_format) || T.IsPalettised() || T.IsCompressed()) return false;
  source.GetMipSize(level, mw, mh);
  // Rows of a level are packed without the rounding of the pitch rule: one RGB_888 texel has a
  // pitch of 3, not 4. A row that does not fit the 16-bit field is refused.
  const uint32_t pitch = static_cast<uint32_t>(CQxBitmap::GetColourBytes(T.m_format)) * static_cast<uint32_t>(*mw);
  if (pitch > 0xFFFF) return false;
  T.m_width = static_cast<uint16_t>(*mw);
  T.m_height = static_cast<uint16_t>(*mh);
  T.m_pitch = static_cast<uint16_t>(pitch);
  // Checked once the size and pitch are set, as the data size depends on them. A refusal here
  // therefore leaves the target with its new size.
  if (bufferSize < T.GetDataSize()) return false;
  T.SetBuffers(buffer, bufferSize, nullptr);
  return T.m_texels != nullptr;
}

// The side of a level's blocks along a side of the source: 2 to the level, or the whole side.
int mipBlock(int level, int side) { return level >= 16 || (1 << level) > side ? side : (1 << level); }

using MipRowSummer = void (*)(const QxImageChannelReader&, const uint8_t*, int, int, int, int, MipSums*);
// The choice is made once per level, so the loops over texels carry no such tests.
MipRowSummer mipRowSummer(const QxImageChannelReader& read, bool skipTransparent) {
  const bool four = read.colourBytes == 4;
  return skipTransparent ? (four ? sumMipRow<true, true> : sumMipRow<false, true>)
                         : (four ? sumMipRow<true, false> : sumMipRow<false, false>);
}

// Target texel (x, y): the average colour of the counted texels and alpha of all of its block.
void writeMipTexel(const QxImageFormatRow& sr, const QxImageFormatRow& tr, const MipSums& s, CQxBitmap& T, int x,
                   int y) {
  // The averages are raw values in the source's widths, rounded down, so they are packed in the
  // source's format before conversion. A block with no counted texel becomes black instead of
  // dividing by zero.
  QxImageChannels average{s.counted ? static_cast<uint32_t>(s.r / s.counted) : 0,
                          s.counted ? static_cast<uint32_t>(s.g / s.counted) : 0,
                          s.counted ? static_cast<uint32_t>(s.b / s.counted) : 0,
                          s.all ? static_cast<uint32_t>(s.a / s.all) : 0};
  const uint32_t value = QxImageConvertColour(sr, tr, QxImagePack(sr, average));
  QxImageWriteColour(T.m_texels + static_cast<size_t>(y) * T.m_pitch + static_cast<size_t>(x) * tr.colourBytes,
                     tr.colourBytes, value);
}

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 48 & 47 leaves 32. Zero is ruled out
// separately.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

bool CQxBitmap::MakeMipLevel(CQxBitmap& T, int level, void* buffer, uint32_t bufferSize, bool skipTransparent) const {
  int mw, mh;
  if (!prepareMipTarget(*this, T, level, buffer, bufferSize, &mw, &mh)) return false;
  const int fx = mipBlock(level, m_width), fy = mipBlock(level, m_height);
  const QxImageFormatRow &sr = Row(), &tr = T.Row();
  const QxImageChannelReader read(sr);
  // The block of target texel (x, y) is the source's columns x * fx to x * fx + fx and rows
  // y * fy to y * fy + fy, cut at the image's edge. A target row's blocks are summed a source row
  // at a time, kColumns target texels at once, so the source is read in its own order.
  constexpr int kColumns = 64;
  MipSums sums[kColumns];
  const MipRowSummer sumRow = mipRowSummer(read, skipTransparent);
  for (int y = 0; y < mh; ++y) {
    const int rowEnd = y * fy + fy < m_height ? y * fy + fy : m_height;
    // A level 150 texels wide is done in strips from 0, 64 and 128, the last 22 wide. The sums
    // thus stay in a small array on the stack and cannot fail to allocate.
    for (int x0 = 0; x0 < mw; x0 += kColumns) {
      const int x1 = x0 + kColumns < mw ? x0 + kColumns : mw;
      // Every strip starts from zero, or the sums of the one before would run into it.
      std::memset(sums, 0, sizeof sums);
      for (int sy = y * fy; sy < rowEnd; ++sy)
        sumRow(read, m_texels + static_cast<size_t>(sy) * m_pitch, x0, x1, fx, m_width, sums);
      for (int x = x0; x < x1; ++x) writeMipTexel(sr, tr, sums[x - x0], T, x, y);
    }
  }
  return true;
}

// ---- a chain of mip levels ---------------------------------------------------------------------

CQxMipChain::CQxMipChain(const CQxBitmap& source, bool skipTransparent)
    : m_source(source), m_skipTransparent(skipTransparent) {}

// The sums return to the calling thread's allocator, so the chain should end on the thread that
// made its levels.
CQxMipChain::~CQxMipChain() {
  if (m_sums) QxCrtThreadFree(m_sums);
}

bool CQxMipChain::Make(CQxBitmap& T, int level, void* buffer, uint32_t bufferSize) {
  const CQxBitmap& S = m_source;
  // Sums can only be merged into coarser ones, so a level below the kept one is made from the
  // texels, and the kept sums stay as they are. Asking for the same level again reuses them.
  if (level < 1 || level < m_level || !isPowerOfTwo(S.m_width) || !isPowerOfTwo(S.m_height))
    return S.MakeMipLevel(T, level, buffer, bufferSize, m_skipTransparent);
  int mw, mh;
  if (!prepareMipTarget(S, T, level, buffer, bufferSize, &mw, &mh)) return false;
  const QxImageFormatRow &sr = S.Row(), &tr = T.Row();
  if (m_level == 0) {
    // Level 1 straight from the texels, as its sums would take a block each of a quarter of the
    // texels; the first level after it from the texels too, a source row at a time, and kept.
    if (level == 1) return S.MakeMipLevel(T, level, buffer, bufferSize, m_skipTransparent);
    // A block's sums take 40 bytes, so level 2 of a 1,024 x 1,024 image needs 256 x 256 x 40 =
    // 2,621,440 bytes.
    auto* sums = static_cast<MipSums*>(QxCrtThreadMalloc(sizeof(MipSums) * static_cast<size_t>(mw) * mh));
    if (!sums) return S.MakeMipLevel(T, level, buffer, bufferSize, m_skipTransparent);
    std::memset(sums, 0, sizeof(MipSums) * static_cast<size_t>(mw) * mh);
    const QxImageChannelReader read(sr);
    const MipRowSummer sumRow = mipRowSummer(read, m_skipTransparent);
    const int fx = mipBlock(level, S.m_width), fy = mipBlock(level, S.m_height);
    for (int y = 0; y < mh; ++y) {
      const int rowEnd = y * fy + fy < S.m_height ? y * fy + fy : S.m_height;
      for (int sy = y * fy; sy < rowEnd; ++sy)
        sumRow(read, S.m_texels + static_cast<size_t>(sy) * S.m_pitch, 0, mw, fx, S.m_width,
               sums + static_cast<size_t>(y) * mw);
    }
    // The fields are set together once the sums are complete, so that m_level always tells which
    // level m_sums holds.
    m_sums = sums;
    m_level = level;
    m_width = mw;
    m_height = mh;
  }
  // With sides that are powers of two, a block of the next level is the two by two blocks of this
  // one below it (one or two where this level is a block wide or high already), and sums add up.
  while (m_level < level) {
    int w, h;
    S.GetMipSize(m_level + 1, &w, &h);
    auto* next = static_cast<MipSums*>(QxCrtThreadMalloc(sizeof(MipSums) * static_cast<size_t>(w) * h));
    // The kept sums and their level are still a matching pair at this point, so a later call can
    // carry on from them.
    if (!next) return S.MakeMipLevel(T, level, buffer, bufferSize, m_skipTransparent);
    const auto* from = static_cast<const MipSums*>(m_sums);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        MipSums s{};
        for (int py = 2 * y; py < 2 * y + 2 && py < m_height; ++py)
          for (int px = 2 * x; px < 2 * x + 2 && px < m_width; ++px) {
            // Sums are added, not averages, so blocks weigh by their counted texels and rounding
            // happens once. One texel of red 200 and four adding up to 400 give 600 / 5 = 120;
            // averaging the two averages would give 150.
            const MipSums& f = from[static_cast<size_t>(py) * m_width + px];
            s.r += f.r;
            s.g += f.g;
            s.b += f.b;
            s.a += f.a;
            s.counted += f.counted;
            s.all += f.all;
          }
        next[static_cast<size_t>(y) * w + x] = s;
      }
    // The finer sums are freed only after all of them have been read; level and size then change
    // along with the pointer.
    QxCrtThreadFree(m_sums);
    m_sums = next;
    ++m_level;
    m_width = w;
    m_height = h;
  }
  // The kept sums are now exactly of the requested level. They stay with the chain after writing,
  // for the next level to build on.
  const auto* sums = static_cast<const MipSums*>(m_sums);
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) writeMipTexel(sr, tr, sums[static_cast<size_t>(y) * m_width + x], T, x, y);
  return true;
}
