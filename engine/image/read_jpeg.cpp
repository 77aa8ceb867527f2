// JPEG files through libjpeg, from the file's bytes in memory. libjpeg's errors return here
// instead of ending the process, and its messages are kept to itself.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "image/image_read.h"
#include "image/internal.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr standard;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr info) {
  ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->back, 1);
}

void outputMessage(j_common_ptr) {}

// The source hands over the whole file at once; past its end it supplies an end-of-image
// marker, so a truncated file ends as a short (grey) image rather than a failure.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}
boolean fillInput(j_decompress_ptr info) {
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = 2;
  return TRUE;
}
void skipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  if (static_cast<size_t>(count) > src->bytes_in_buffer) {
    fillInput(info);
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}
void termSource(j_decompress_ptr) {}

struct Decoder {
  jpeg_decompress_struct info;
  ErrorManager error;
  jpeg_source_mgr source;
};

// Only plain data lives across the jump: the decoder and the output buffer sit in `d` and `out`.
bool decode(Decoder& d, CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  d.info.err = jpeg_std_error(&d.error.standard);
  d.error.standard.error_exit = errorExit;
  d.error.standard.output_message = outputMessage;
  if (setjmp(d.error.back)) {
    jpeg_destroy_decompress(&d.info);
    QxImageReadReport("JPEG refused: %s", d.error.message);
    return false;
  }
  jpeg_create_decompress(&d.info);
  d.source.next_input_byte = file.data;
  d.source.bytes_in_buffer = file.size;
  d.source.init_source = initSource;
  d.source.fill_input_buffer = fillInput;
  d.source.skip_input_data = skipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = termSource;
  d.info.src = &d.source;
  jpeg_read_header(&d.info, TRUE);
  d.info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&d.info);
  // The record's buffer is set up before libjpeg takes its own working memory, so a size the
  // record refuses costs nothing.
  const uint32_t components = static_cast<uint32_t>(d.info.output_components);
  if (components != 3 ||
      !QxImageReadSetUp(out, "JPEG", CQxBitmap::BGR_888, d.info.output_width, d.info.output_height,
                        components * d.info.output_width, buffers)) {
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  if (!jpeg_start_decompress(&d.info)) {
    jpeg_destroy_decompress(&d.info);
    QxImageReadReport("JPEG refused: decompression does not start");
    return false;
  }
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = out.m_texels + static_cast<size_t>(d.info.output_scanline) * out.m_pitch;
    if (jpeg_read_scanlines(&d.info, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&d.info);
  jpeg_destroy_decompress(&d.info);
  return true;
}

}  // namespace

bool QxImageReadJpg(CQxBitmap& out, const QxImageFile& file, const QxImageBuffers& buffers) {
  Decoder* d = static_cast<Decoder*>(QxCrtThreadMalloc(sizeof(Decoder)));
  if (!d) {
    QxImageReadReport("JPEG refused: no memory for the decoder");
    return false;
  }
  std::memset(d, 0, sizeof *d);
  const bool ok = decode(*d, out, file, buffers);
  QxCrtThreadFree(d);
  return ok;
}
