// TGA files: colour-mapped (8-bit indices into a 24-bit map), true colour of 16, 24 and 32 bits,
// and run-length true colour, stored from either corner, after an ID field of any length. The
// colour map holds its entries from its first-entry index on, and indices name map entries
// directly; a true-colour file may carry a map it does not use, of any entry size, which is
// skipped. Grey and run-length colour-mapped files are refused by name.
#include <cstring>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

constexpr uint32_t kHeader = 18;

// One stored value as the record keeps it.
void storeTexel(uint8_t* to, const uint8_t* from, uint32_t bytes) {
  switch (bytes) {
    case 4:
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
      break;
    case 3:
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      break;
    case 2:
      QxImageWriteColour(to, 2, QxImage555To565(QxImageReadColour(from, 2)));
      break;
    default:
      to[0] = from[0];
      break;
  }
}


}  // namespace

bool QxImageReadTga(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  if (!file.Has(0, kHeader)) {
    QxImageReadReport("TGA refused: %u bytes hold no complete header", file.size);
    return false;
  }
  const uint8_t* h = file.data;
  const uint32_t idLength = h[0], mapType = h[1], type = h[2];
  const uint32_t firstEntry = file.U16(3), mapLength = file.U16(5), mapBits = h[7];
  const uint32_t width = file.U16(12), height = file.U16(14), bits = h[16];
  const bool topFirst = (h[17] & 0x20) != 0, rightFirst = (h[17] & 0x10) != 0;
  if (type != 1 && type != 2 && type != 10) {
    const char* kind = type == 3 ? " (grey)" : type == 9 ? " (run-length colour-mapped)"
                                             : type == 11 ? " (run-length grey)" : "";
    QxImageReadReport("TGA refused: image type %u%s is not supported", type, kind);
    return false;
  }
  int32_t format;
  if (type == 1) {
    if (mapBits != 24) {
      QxImageReadReport("TGA refused: colour-map entries of %u bits are not supported (only 24)", mapBits);
      return false;
    }
    if (bits != 8) {
      QxImageReadReport("TGA refused: colour-mapped texels of %u bits are not supported (only 8)", bits);
      return false;
    }
    format = CQxBitmap::PALETTE8_RGB_888;
  } else if (bits == 32) {
    format = CQxBitmap::ABGR_8888;
  } else if (bits == 24) {
    format = CQxBitmap::BGR_888;
  } else if (bits == 16) {
    format = CQxBitmap::RGB_565;
  } else {
    QxImageReadReport("TGA refused: %u bits per pixel of image type %u are not supported", bits, type);
    return false;
  }
  const uint32_t texelBytes = bits / 8;
  if (!QxImageReadSetUp(out, "TGA", format, width, height, texelBytes * width, buffers)) return false;

  const uint32_t mapAt = kHeader + idLength;
  // Entries of 15 bits take 2 bytes, like those of 16.
  const uint32_t mapBytes = mapType == 1 ? mapLength * ((mapBits + 7) / 8) : 0;
  if (!file.Has(mapAt, mapBytes)) {
    QxImageReadReport("TGA refused: the file ends inside its colour map");
    return false;
  }
  if (out.m_palette) {
    std::memset(out.m_palette, 0, static_cast<size_t>(CQxBitmap::GetPaletteSize(format)));
    for (uint32_t i = 0; i < mapLength && firstEntry + i < 256; ++i)
      std::memcpy(out.m_palette + 3 * (firstEntry + i), file.data + mapAt + 3 * i, 3);
  }

  uint32_t at = mapAt + mapBytes;
  const uint32_t pitch = out.m_pitch;
  // Texel `done` in file order, placed by the descriptor's corner bits.
  auto place = [&](uint64_t done) {
    const uint32_t r = static_cast<uint32_t>(done / width), x = static_cast<uint32_t>(done % width);
    return out.m_texels + static_cast<size_t>(topFirst ? r : height - 1 - r) * pitch +
           static_cast<size_t>(rightFirst ? width - 1 - x : x) * texelBytes;
  };
  const uint64_t total = static_cast<uint64_t>(width) * height;
  if (type != 10) {
    if (!file.Has(at, texelBytes * total)) {
      QxImageReadReport("TGA refused: %u x %u texels pass the end of the file (%u bytes)", width, height, file.size);
      return false;
    }
    for (uint64_t done = 0; done < total; ++done, at += texelBytes) storeTexel(place(done), file.data + at, texelBytes);
    return true;
  }
  // Packets run on across row ends, as the format defines; texels past the last row are dropped.
  uint64_t done = 0;
  while (done < total) {
    if (!file.Has(at, 1)) {
      QxImageReadReport("TGA refused: the run-length data ends after %llu of %llu texels",
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
      return false;
    }
    const uint8_t header = file.data[at++];
    const uint32_t count = (header & 0x7Fu) + 1;
    const bool repeat = (header & 0x80) != 0;
    const uint32_t stored = repeat ? texelBytes : texelBytes * count;
    if (!file.Has(at, stored)) {
      QxImageReadReport("TGA refused: a run-length packet passes the end of the file");
      return false;
    }
    for (uint32_t i = 0; i < count && done < total; ++i, ++done)
      storeTexel(place(done), file.data + at + (repeat ? 0 : i * texelBytes), texelBytes);
    at += stored;
  }
  return true;
}
