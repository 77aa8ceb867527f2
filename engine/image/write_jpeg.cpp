// Writing JPEG files through libjpeg (Debian's): a destination manager of ours hands libjpeg a
// buffer and writes it through the engine's C runtime streams; libjpeg's errors return here.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "image/image_write.h"
#include "image/internal.h"

namespace {

// Encodes an image as JPEG with libjpeg and writes it to a stream in blocks of 4096 bytes. SaveJpg
// opens the stream, allocates one Encoder and calls encode, which drives libjpeg row by row. The
// destination callbacks find the buffer and stream through that same Encoder. An error inside
// libjpeg or a callback ends in errorExit, which stores the text and jumps back into encode;
// SaveJpg then reports it and releases everything.
constexpr size_t kBufferBytes = 4096;

struct Encoder {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  jmp_buf back;
  char message[JMSG_LENGTH_MAX];
  jpeg_destination_mgr destination;
  qxcrt::FILE* stream;
  JOCTET buffer[kBufferBytes];
};

Encoder* encoderOf(j_common_ptr info) { return reinterpret_cast<Encoder*>(info); }

// libjpeg requires that this never returns. The text is formatted before the jump because encode
// destroys the compressor on arrival.
void errorExit(j_common_ptr info) {
  Encoder* e = encoderOf(info);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->back, 1);
}
// Replaces libjpeg's default, which prints to standard error.
void outputMessage(j_common_ptr) {}

void initDestination(j_compress_ptr info) {
  Encoder* e = encoderOf(reinterpret_cast<j_common_ptr>(info));
  e->destination.next_output_byte = e->buffer;
  e->destination.free_in_buffer = kBufferBytes;
}
boolean emptyBuffer(j_compress_ptr info) {
  Encoder* e = encoderOf(reinterpret_cast<j_common_ptr>(info));
  // The buffer is written whole, whatever free_in_buffer says, since libjpeg calls this only when
  // it is full.
  if (qxcrt::fwrite(e->buffer, 1, kBufferBytes, e->stream) != kBufferBytes) ERREXIT(info, JERR_FILE_WRITE);
  initDestination(info);
  return TRUE;
}
void termDestination(j_compress_ptr info) {
  Encoder* e = encoderOf(reinterpret_cast<j_common_ptr>(info));
  // Only the used part is written: with 4000 bytes still free, 96 go out.
  const size_t left = kBufferBytes - e->destination.free_in_buffer;
  if (left && qxcrt::fwrite(e->buffer, 1, left, e->stream) != left) ERREXIT(info, JERR_FILE_WRITE);
  if (qxcrt::fflush(e->stream) != 0) ERREXIT(info, JERR_FILE_WRITE);
}

// The encoder is the first member of its record, so libjpeg's pointer finds the rest.
static_assert(offsetof(Encoder, info) == 0);

bool encode(Encoder& e, const CQxBitmap& image, int quality) {
  e.info.err = jpeg_std_error(&e.error);
  e.error.error_exit = errorExit;
  e.error.output_message = outputMessage;
  // The jump target has to exist before the first libjpeg call that can fail, which is
  // jpeg_create_compress itself.
  if (setjmp(e.back)) {
    jpeg_destroy_compress(&e.info);
    return false;
  }
  jpeg_create_compress(&e.info);
  e.destination.init_destination = initDestination;
  e.destination.empty_output_buffer = emptyBuffer;
  e.destination.term_destination = termDestination;
  // Set after jpeg_create_compress, which clears the record except for a few fields such as `err`.
  e.info.dest = &e.destination;
  e.info.image_width = image.m_width;
  e.info.image_height = image.m_height;
  e.info.input_components = 3;
  e.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e.info);
  // Must follow jpeg_set_defaults, which would put the default quality back. Values below 1 are
  // raised to 1 by libjpeg.
  jpeg_set_quality(&e.info, quality > 100 ? 100 : quality, FALSE);
  jpeg_start_compress(&e.info, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (e.info.next_scanline < e.info.image_height) {
    JSAMPROW row = image.m_texels + static_cast<size_t>(e.info.next_scanline) * image.m_pitch;
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  jpeg_finish_compress(&e.info);
  jpeg_destroy_compress(&e.info);
  return true;
}

}  // namespace

bool CQxBitmap::SaveJpg(const char* path, int quality) const {
  CQxBitmap copy;
  const CQxBitmap* image = QxImageWriteSource(*this, BGR_888, copy, "JPEG", path);
  if (!image) return false;
  qxcrt::FILE* stream = qxcrt::fopen(path, "wb");
  if (!stream) {
    QxImageReport("JPEG \"%s\" cannot be created", path);
    return false;
  }
  Encoder* e = static_cast<Encoder*>(QxCrtThreadMalloc(sizeof(Encoder)));
  bool ok = false;
  if (!e) {
    QxImageReport("JPEG \"%s\" not written: no memory for the encoder", path);
  } else {
    std::memset(e, 0, sizeof *e);
    e->stream = stream;
    ok = encode(*e, *image, quality);
    // The message lives in the encoder, so it is reported before the encoder is freed.
    if (!ok) QxImageReport("JPEG \"%s\" not written: %s", path, e->message);
    QxCrtThreadFree(e);
  }
  if (qxcrt::fclose(stream) != 0 && ok) {
    QxImageReport("JPEG \"%s\" could not be closed", path);
    ok = false;
  }
  return ok;
}
