// Writing PNG files through libpng (Debian's): libpng gets memory and a write function of ours,
// which writes through the engine's C runtime streams; its errors return here.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "image/image_write.h"
#include "image/internal.h"

namespace {

// Writes an image as a PNG of 8-bit RGBA through libpng. SavePng owns the libpng structures, the
// stream and the row table, while writeRows makes the calls that may jump. One PngOutput serves as
// both error and output pointer, so pngWrite finds the stream there and pngError leaves its text
// there. After success or failure in writeRows, control returns to SavePng for the clean-up.
struct PngOutput {
  qxcrt::FILE* stream;
  char message[160];
};

// libpng must not get control back from here, so this ends in a jump to writeRows. Text beyond 159
// characters is cut.
void pngError(png_structp png, png_const_charp text) {
  PngOutput* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(out->message, sizeof out->message, "%s", text ? text : "libpng error");
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep data, size_t length) {
  PngOutput* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  // A short write becomes a libpng error and leaves through pngError.
  if (qxcrt::fwrite(data, 1, length, out->stream) != length) png_error(png, "the file could not be written whole");
}
void pngFlush(png_structp) {}
void pngStatus(png_structp, png_uint_32, int) {}

// Everything the jump back needs was set before it: nothing here changes after setjmp.
bool writeRows(png_structp png, png_infop info, const CQxBitmap& image, png_bytep* rows) {
  // On a jump this only returns false; freeing is left to SavePng, whose locals the jump does not
  // disturb.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_status_fn(png, pngStatus);
  png_set_IHDR(png, info, image.m_width, image.m_height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool CQxBitmap::SavePng(const char* path) const {
  CQxBitmap copy;
  const CQxBitmap* image = QxImageWriteSource(*this, ABGR_8888, copy, "PNG", path);
  if (!image) return false;
  PngOutput out{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both failures, as `info` is also null when `png` is.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    QxImageReport("PNG \"%s\" not written: libpng could not start", path);
    return false;
  }
  // Opened only once libpng has started, so a failure before this leaves an existing file
  // untouched.
  out.stream = qxcrt::fopen(path, "wb");
  if (!out.stream) {
    png_destroy_write_struct(&png, &info);
    QxImageReport("PNG \"%s\" cannot be created", path);
    return false;
  }
  png_bytep* rows = static_cast<png_bytep*>(QxCrtThreadMalloc(sizeof(png_bytep) * image->m_height));
  bool ok = rows != nullptr;
  if (!ok) std::snprintf(out.message, sizeof out.message, "no memory for the row table");
  if (ok) {
    // libpng takes a pointer for each row, which lets m_pitch exceed the row's own bytes.
    for (int y = 0; y < image->m_height; ++y) rows[y] = image->m_texels + static_cast<size_t>(y) * image->m_pitch;
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    ok = writeRows(png, info, *image, rows);
  }
  if (rows) QxCrtThreadFree(rows);
  png_destroy_write_struct(&png, &info);
  if (qxcrt::fclose(out.stream) != 0 && ok) {
    std::snprintf(out.message, sizeof out.message, "the file could not be closed");
    ok = false;
  }
  // Reported last, so that one message covers the row table, libpng and the close.
  if (!ok) QxImageReport("PNG \"%s\" not written: %s", path, out.message);
  return ok;
}
