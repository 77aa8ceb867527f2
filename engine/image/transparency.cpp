// Transparency queries and colour-key fix-ups. Texels are visited row by row; 4-bit indices take
// the low nibble for even columns.
#include "image/bitmap.h"

#include <cstring>

#include "image/internal.h"
#include "qxcrt/qxcrt.h"

namespace {

// The queries turn an 8-bit threshold or colour into the record's own channel widths and then
// compare stored values. For palettised records they mark the matching palette entries first and
// scan the indices only if one matched. The fix-ups change the record in place: one replaces a
// colour, one spreads visible colour into clear texels, and one gathers the transparent entries at
// index 0. They return counts, and 0 when the record is of a kind they do not handle.
uint32_t colourMask(int colourBytes) {
  // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. Two
  // bytes give 0xFFFF.
  return colourBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * colourBytes)) - 1u;
}

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Whether a texel of a palettised record uses one of the marked entries; true for a record with
// a palette and no texels, whose marked entries are all it has to go on.
bool usesMarkedEntry(const CQxBitmap& b, const bool marked[256], int entries) {
  if (!b.m_texels) return true;
  for (int y = 0; y < b.m_height; ++y)
    for (int x = 0; x < b.m_width; ++x) {
      const int index = b.IndexAt(x, y);
      // The bound keeps an index beyond the palette from counting as marked.
      if (index < entries && marked[index]) return true;
    }
  return false;
}

}  // namespace

// A_8 is left out whatever its flags.
bool CQxBitmap::UsesColourKey() const { return !(m_flags & kNoColourKey) && m_format != A_8; }

bool CQxBitmap::HasAlphaBelow(int threshold) const {
  const QxImageFormatRow& row = Row();
  const bool alphaIndex = IsAlphaInIndexFormat();
  // Without alpha bits in either the colours or the indices, nothing can lie below a threshold.
  if ((row.bits[3] == 0 && !alphaIndex) || IsCompressed() || !RowsFit()) return false;
  const int t = clampByte(threshold);
  if (alphaIndex) {
    if (!m_texels) return false;
    // In these formats alpha sits in the top bits of the index byte, so the threshold is scaled
    // and moved up there and the whole byte is compared. For A5_PALETTE3_BGR_555 a threshold of
    // 128 gives 128 * 31 / 255 = 15, times 8 is 120: bytes 0 to 119 have an alpha below 15.
    const int limit = m_format == A5_PALETTE3_BGR_555 ? (t * 31 / 255) * 8 : (t * 7 / 255) * 32;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x)
        if (IndexAt(x, y) < limit) return true;
    return false;
  }
  // The threshold is brought down to the format's alpha width, rounding down: 128 with 4 alpha
  // bits becomes 128 * 15 / 255 = 7, so alphas 0 to 6 count as below.
  const uint32_t c = static_cast<uint32_t>(t) * ((1u << row.bits[3]) - 1u) / 255u;
  if (IsPalettised()) {
    if (!m_palette) return false;
    bool transparent[256] = {};
    bool any = false;
    for (int i = 0; i < row.paletteEntries; ++i) {
      transparent[i] = QxImageUnpack(row, QxImagePaletteColour(*this, m_palette, i)).a < c;
      any = any || transparent[i];
    }
    if (!any) return false;
    return usesMarkedEntry(*this, transparent, row.paletteEntries);
  }
  if (!m_texels) return false;
  const QxImageChannelReader read(row);
  for (int y = 0; y < m_height; ++y) {
    // Rows are found by pitch, not by width times texel size, since a row may end in padding.
    const uint8_t* at = m_texels + static_cast<size_t>(y) * m_pitch;
    for (int x = 0; x < m_width; ++x, at += row.colourBytes)
      if (read.channel(read.rotate(read.colour(at)), 3) < c) return true;
  }
  return false;
}

bool CQxBitmap::HasColourKeyTexels() const {
  if (!UsesColourKey() || IsCompressed() || m_format <= 0 || m_format >= kQxImageFormatCount || !RowsFit())
    return false;
  const QxImageFormatRow& row = Row();
  // The key is opaque magenta in the record's own packing.
  const uint32_t key = QxImagePack8(row, 255, 0, 255, 255);
  if (IsPalettised()) {
    if (!m_palette) return false;
    // The entry's alpha does not matter: magenta is the key whatever its alpha.
    const uint32_t mask = colourMask(row.colourBytes) & ~QxImagePack8(row, 0, 0, 0, 255);
    bool match[256] = {};
    bool any = false;
    for (int i = 0; i < row.paletteEntries; ++i) {
      match[i] = (QxImagePaletteColour(*this, m_palette, i) & mask) == (key & mask);
      any = any || match[i];
    }
    if (!any) return false;
    return usesMarkedEntry(*this, match, row.paletteEntries);
  }
  if (!m_texels) return false;
  // Unlike the palette case, the full mask keeps alpha in the comparison, so a magenta texel that
  // is not fully opaque does not match in a format with alpha.
  const uint32_t mask = colourMask(row.colourBytes);
  const QxImageChannelReader read(row);
  for (int y = 0; y < m_height; ++y) {
    const uint8_t* at = m_texels + static_cast<size_t>(y) * m_pitch;
    for (int x = 0; x < m_width; ++x, at += row.colourBytes)
      if ((read.colour(at) & mask) == (key & mask)) return true;
  }
  return false;
}

// Matching is done on packed values, alpha included, so source colours that pack alike match
// alike. For a palettised record the palette entries are changed and counted, and the texels are
// not touched; otherwise the result is the number of texels changed.
int CQxBitmap::ApplyColourKey(int fromR, int fromG, int fromB, int fromA, int toR, int toG, int toB, int toA) {
  if (IsCompressed() || m_format <= 0 || m_format >= kQxImageFormatCount) return 0;
  const QxImageFormatRow& row = Row();
  const uint32_t mask = colourMask(row.colourBytes);
  const uint32_t from = QxImagePack8(row, clampByte(fromR), clampByte(fromG), clampByte(fromB), clampByte(fromA)) & mask;
  const uint32_t to = QxImagePack8(row, clampByte(toR), clampByte(toG), clampByte(toB), clampByte(toA));
  int count = 0;
  if (IsPalettised()) {
    if (!m_palette) return 0;
    for (int i = 0; i < row.paletteEntries; ++i) {
      uint8_t* at = m_palette + static_cast<size_t>(i) * row.colourBytes;
      if ((QxImageReadColour(at, row.colourBytes) & mask) == from) {
        QxImageWriteColour(at, row.colourBytes, to);
        ++count;
      }
    }
    return count;
  }
  if (!m_texels || !RowsFit()) return 0;
  for (int y = 0; y < m_height; ++y) {
    uint8_t* at = m_texels + static_cast<size_t>(y) * m_pitch;
    for (int x = 0; x < m_width; ++x, at += row.colourBytes)
      if ((QxImageReadColour(at, row.colourBytes) & mask) == from) {
        QxImageWriteColour(at, row.colourBytes, to);
        ++count;
      }
  }
  return count;
}

// Gives each texel whose alpha is below the threshold the average colour of the neighbours at or
// above it, and returns how many were filled. Alpha is left as it was. A radius of 0 reaches no
// neighbour and fills nothing.
int CQxBitmap::BleedTransparent(int threshold, int radius) {
  if (m_palette || IsPalettised() || IsCompressed() || !m_texels || !RowsFit()) return 0;
  if (m_format <= 0 || m_format >= kQxImageFormatCount) return 0;
  const QxImageFormatRow& row = Row();
  if (row.bits[3] == 0) return 0;
  const uint32_t c = QxBitmapScaleChannel(8, row.bits[3], static_cast<uint32_t>(clampByte(threshold)));
  const int r = clampByte(radius);
  int filled = 0;
  // Only texels below the threshold change, and only those at or above it are read for colour,
  // so filling in place gives the same result in any order.
  const QxImageChannelReader read(row);
  const auto colourAt = [&](int x, int y) {
    return read.unpack(read.colour(m_texels + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(x) * row.colourBytes));
  };
  // Which texels give colour, and which rows hold one: a filled texel keeps its alpha, so the map
  // holds for the whole pass. Most of an icon sheet is clear ground far from any icon, whose texels
  // then cost a look at the map instead of a read of every neighbour. Without room for the map,
  // every neighbour is read.
  const size_t w = static_cast<size_t>(m_width), h = static_cast<size_t>(m_height);
  // One block holds a byte for each texel followed by a byte for each row, so a single free at the
  // end releases both maps.
  auto* gives = static_cast<uint8_t*>(QxCrtThreadMalloc(w * h + h));
  uint8_t* rowGives = gives ? gives + w * h : nullptr;
  if (gives) {
    std::memset(rowGives, 0, h);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        gives[y * w + x] = colourAt(static_cast<int>(x), static_cast<int>(y)).a >= c ? 1 : 0;
        rowGives[y] |= gives[y * w + x];
      }
  }
  const auto anyGiverNear = [&](int x, int y) {
    for (int dy = -r; dy <= r; ++dy) {
      const int ny = y + dy;
      if (ny < 0 || ny >= m_height || !rowGives[ny]) continue;
      // The reach shrinks by one for each row away from the texel, which makes the area a diamond.
      // With a radius of 2 the rows span 1, 3, 5, 3 and 1 texels, 12 neighbours without the
      // centre.
      const int reach = r - (dy < 0 ? -dy : dy);
      for (int nx = x - reach < 0 ? 0 : x - reach; nx <= x + reach && nx < m_width; ++nx)
        if (gives[static_cast<size_t>(ny) * w + nx] && (nx != x || dy != 0)) return true;
    }
    return false;
  };
  for (int y = 0; y < m_height; ++y) {
    if (gives) {
      bool rowNear = false;
      // A row is skipped whole when no row within the radius holds a texel that gives colour.
      for (int ny = y - r < 0 ? 0 : y - r; ny <= y + r && ny < m_height && !rowNear; ++ny) rowNear = rowGives[ny] != 0;
      if (!rowNear) continue;
    }
    for (int x = 0; x < m_width; ++x) {
      if (gives && (gives[static_cast<size_t>(y) * w + x] || !anyGiverNear(x, y))) continue;
      QxImageChannels self = colourAt(x, y);
      // This matters when there was no room for the map; with the map, such texels were passed
      // over above.
      if (self.a >= c) continue;
      uint64_t sr = 0, sg = 0, sb = 0;
      uint32_t n = 0;
      for (int dy = -r; dy <= r; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= m_height) continue;
        const int reach = r - (dy < 0 ? -dy : dy);
        for (int dx = -reach; dx <= reach; ++dx) {
          const int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= m_width) continue;
          const QxImageChannels other = colourAt(nx, ny);
          if (other.a < c) continue;
          sr += other.r;
          sg += other.g;
          sb += other.b;
          ++n;
        }
      }
      if (n == 0) continue;
      // The average is taken in the format's own channel units and rounds down: 10, 11 and 11 give
      // 32 / 3 = 10.
      self.r = static_cast<uint32_t>(sr / n);
      self.g = static_cast<uint32_t>(sg / n);
      self.b = static_cast<uint32_t>(sb / n);
      QxImageWriteColour(m_texels + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(x) * row.colourBytes,
                         row.colourBytes, QxImagePack(row, self));
      ++filled;
    }
  }
  if (gives) QxCrtThreadFree(gives);
  return filled;
}

// Marks and retires the transparent palette entries, makes entry 0 the transparent one, then
// rewrites the indices to fit. It returns 1 if index 0 already served, 0 if no entry is
// transparent, and otherwise the number of texels that end up transparent.
int CQxBitmap::MakeIndexZeroTransparent(int alphaThreshold, int keyR, int keyG, int keyB) {
  if (m_flags & kIndexZeroTransparent) return 1;
  if (!IsPalettised() || !m_palette || !RowsFit()) return 0;
  const QxImageFormatRow& row = Row();
  const int entries = row.paletteEntries;
  const uint32_t mask = colourMask(row.colourBytes);
  const uint32_t key = QxImagePack8(row, clampByte(keyR), clampByte(keyG), clampByte(keyB), 255) & mask;
  const uint32_t h = QxBitmapScaleChannel(8, row.bits[3], static_cast<uint32_t>(clampByte(alphaThreshold)));
  const bool keying = !(m_flags & kNoColourKey);
  bool transparent[256] = {};
  bool any = false;
  int first = -1;  // the first transparent entry other than 0
  const uint32_t entryZero = QxImagePaletteColour(*this, m_palette, 0);
  for (int i = 0; i < entries; ++i) {
    uint8_t* at = m_palette + static_cast<size_t>(i) * row.colourBytes;
    const uint32_t e = QxImageReadColour(at, row.colourBytes);
    // An entry is transparent if it equals the opaque key colour, unless the record opts out of
    // keying, or if its alpha is below the scaled threshold.
    if (!((keying && (e & mask) == key) || QxImageUnpack(row, e).a < h)) continue;
    transparent[i] = true;
    any = true;
    // Entry 0 is cleared to all zero bits, while any other transparent entry gets all its bits
    // set, as its texels are about to move to index 0.
    QxImageWriteColour(at, row.colourBytes, i == 0 ? 0 : mask);
    if (i != 0 && first < 0) first = i;
  }
  if (!any) return 0;
  // Entry 0 is the sole transparent entry, so the indices are already right and only the flag is
  // needed.
  if (transparent[0] && first < 0) {
    m_flags |= kIndexZeroTransparent;
    return 1;
  }
  // Entry 0 holds a visible colour that needs a new place, and the first retired entry provides
  // it. If entries 3 and 7 are transparent, the old colour 0 moves to entry 3, texels of 3 and 7
  // become 0, and texels of 0 become 3.
  const bool moved = !transparent[0] && first >= 0;
  if (moved) {
    // This uses the copy of entry 0 saved before the loop, because the next write clears that
    // entry.
    QxImageWriteColour(m_palette + static_cast<size_t>(first) * row.colourBytes, row.colourBytes, entryZero);
    QxImageWriteColour(m_palette, row.colourBytes, 0);
  }
  if (!m_texels) return 0;
  int count = 0;
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x) {
      const int index = IndexAt(x, y);
      // Both changes must happen in one pass that reads each index once. In two passes, texels
      // just moved from 0 to the new place would be taken for transparent ones and sent back.
      if (index < entries && transparent[index]) {
        QxImageStoreIndex(*this, x, y, 0);
        ++count;
      } else if (index == 0 && moved) {
        QxImageStoreIndex(*this, x, y, first);
      }
    }
  // The flag is set only when at least one texel uses the transparent index.
  if (count) m_flags |= kIndexZeroTransparent;
  return count;
}
