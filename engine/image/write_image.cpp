// Writing TGA and BMP files by the module's own code, and the module's start.
#include <cstring>

#include "image/image_write.h"
#include "image/internal.h"
#include "qxcrt/zyr_api.h"
#include "util/util.h"

// Saves an image as TGA or BMP, and supplies the first step that the JPEG and PNG savers share.
// Each saver asks QxImageWriteSource for the image in the one format its file needs and gives up
// on null. The two savers here then build a header on the stack and pass it with the rows to
// writeFile. Failures are reported where they are found, so a saver only hands the result on.
void QxImageInit() { QxUtilInit(); }

// The result points at `image` itself or at `copy`, so both must outlive its use and the caller
// must not free it.
const CQxBitmap* QxImageWriteSource(const CQxBitmap& image, int32_t format, CQxBitmap& copy, const char* kind,
                                    const char* path) {
  if (!image.m_texels || image.m_width == 0 || image.m_height == 0) {
    QxImageReport("%s \"%s\" not written: the image has no texels", kind, path ? path : "(null)");
    return nullptr;
  }
  if (image.m_format == format && image.RowsFit()) return &image;
  copy.SetFormat(format);
  image.ConvertTo(copy, false);
  // The conversion is judged by what it left in `copy`: no texels or another size counts as
  // failure.
  if (!copy.m_texels || copy.m_width != image.m_width || copy.m_height != image.m_height) {
    QxImageReport("%s \"%s\" not written: %s does not convert to %s", kind, path ? path : "(null)",
                  image.m_format > 0 && image.m_format < kQxImageFormatCount ? QxImageFormatNames[image.m_format] : "?",
                  QxImageFormatNames[format]);
    return nullptr;
  }
  return &copy;
}

namespace {

// Writes the header and the rows from the last to the first, each row's first `rowBytes` bytes
// followed by `padding` zero bytes. Every write is checked.
bool writeFile(const char* kind, const char* path, const uint8_t* header, uint32_t headerBytes, const CQxBitmap& image,
               uint32_t rowBytes, uint32_t padding) {
  const zyrFile file = zyrFileOpen(path, "wb");
  if (!file) {
    QxImageReport("%s \"%s\" cannot be created (%s)", kind, path, zyrFileGetErrorString());
    return false;
  }
  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  bool ok = zyrFileWrite(header, 1, headerBytes, file) == headerBytes;
  // The index is signed so that it can reach -1 after row 0. The first failed write ends the loop.
  for (int y = image.m_height - 1; ok && y >= 0; --y) {
    ok = zyrFileWrite(image.m_texels + static_cast<size_t>(y) * image.m_pitch, 1, rowBytes, file) == rowBytes;
    if (ok && padding) ok = zyrFileWrite(kZeros, 1, padding, file) == padding;
  }
  if (!ok) QxImageReport("%s \"%s\" could not be written whole (%s)", kind, path, zyrFileGetErrorString());
  // The file is closed even after a failed write, but a failing close is reported only when
  // nothing failed before it.
  if (zyrFileClose(file) != 0 && ok) {
    QxImageReport("%s \"%s\" could not be closed (%s)", kind, path, zyrFileGetErrorString());
    ok = false;
  }
  return ok;
}

}  // namespace

bool CQxBitmap::SaveTga(const char* path) const {
  CQxBitmap copy;
  const CQxBitmap* image = QxImageWriteSource(*this, ARGB_8888, copy, "TGA", path);
  if (!image) return false;
  // Byte 17 stays zero, which in TGA puts the origin at the lower left and so matches writeFile's
  // order of last row first.
  uint8_t header[18] = {};
  header[2] = 2;  // uncompressed true colour
  QxImageWriteColour(header + 12, 2, image->m_width);
  QxImageWriteColour(header + 14, 2, image->m_height);
  header[16] = 32;
  return writeFile("TGA", path, header, sizeof header, *image, 4u * image->m_width, 0);
}

bool CQxBitmap::SaveBmp(const char* path) const {
  CQxBitmap copy;
  const CQxBitmap* image = QxImageWriteSource(*this, RGB_888, copy, "BMP", path);
  if (!image) return false;
  const uint32_t rowBytes = 3u * image->m_width;
  // BMP rows are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes, a stride of 16 and
  // 1 byte of padding; a width of 4 gives 12 and none. Padding is at most 3, within writeFile's
  // four zeros.
  const uint32_t stride = (rowBytes + 3) & ~3u;
  const uint32_t imageSize = stride * image->m_height;
  uint8_t header[54] = {'B', 'M'};
  QxImageWriteColour(header + 2, 4, 54 + imageSize);
  QxImageWriteColour(header + 10, 4, 54);
  QxImageWriteColour(header + 14, 4, 40);
  QxImageWriteColour(header + 18, 4, image->m_width);
  QxImageWriteColour(header + 22, 4, image->m_height);
  QxImageWriteColour(header + 26, 2, 1);   // planes
  QxImageWriteColour(header + 28, 2, 24);  // bits per pixel
  QxImageWriteColour(header + 34, 4, imageSize);
  QxImageWriteColour(header + 38, 4, 1024);  // pixels per metre
  QxImageWriteColour(header + 42, 4, 1024);
  return writeFile("BMP", path, header, sizeof header, *image, rowBytes, stride - rowBytes);
}
