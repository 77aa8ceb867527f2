// Streams of the runtime: 32 records over the descriptors, the first three the standard streams.
// Nothing is buffered here; the file device keeps its own cache, and stdout and stderr go to the
// line-buffered console.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

using qxcrt::FILE;

// How much fscanf looks at: a field that runs past this is cut there.
constexpr size_t kScanAhead = 1024;
constexpr size_t kPrintBuffer = 1024;
// The longest text fprintf writes.
constexpr size_t kPrintMax = 16 * 1024 * 1024;
// The most a single read or write call is asked for; readBytes and writeBytes loop over longer
// requests.
constexpr size_t kTransferMax = 0x7FFFFFFF;

constexpr FILE kStandardStreams[qxcrt::QXCRT_STANDARD_STREAMS] = {
    {0, 1, 0, 0, "r", 0, {}},
    {1, 1, 0, 0, "w", 0, {}},
    {2, 1, 0, 0, "w", 0, {}},
};

struct StreamState {
  FILE streams[qxcrt::QXCRT_STREAMS];
  // fputs and puts add to these totals too. ftell reports them as the position of stdout and
  // stderr; being 32 bits wide, they wrap to 0 after 4 GiB.
  uint32_t stdoutBytes;  // written through fwrite and fputc
  uint32_t stderrBytes;
};
constinit StreamState g_streams{{kStandardStreams[0], kStandardStreams[1], kStandardStreams[2]}, 0, 0};

FILE* const kStdout = &g_streams.streams[1];
FILE* const kStderr = &g_streams.streams[2];

// Compares addresses only and reads nothing through the pointer, so null or a foreign pointer can
// be tested.
bool inTable(const FILE* stream) {
  return stream >= g_streams.streams && stream < g_streams.streams + qxcrt::QXCRT_STREAMS;
}

// A stream pointer is valid when it lies in the table and is in use; otherwise EBADF.
bool valid(const FILE* stream) {
  if (inTable(stream) && __atomic_load_n(&stream->inUse, __ATOMIC_ACQUIRE)) return true;
  QxCrtErrno() = EBADF;
  return false;
}

// Goes by address alone, not by the in-use flag. The writing calls ask this before valid, so
// console output still works after QxCrtStreamsClear has emptied the table.
bool isConsole(const FILE* stream) { return stream == kStdout || stream == kStderr; }

void countConsole(const FILE* stream, size_t bytes) {
  uint32_t& counter = stream == kStdout ? g_streams.stdoutBytes : g_streams.stderrBytes;
  counter += static_cast<uint32_t>(bytes);
}

// Reads from the stream's descriptor: pushed-back characters first, the last pushed first. A short
// read that is not the end of the file marks the stream.
size_t readBytes(FILE* stream, unsigned char* buffer, size_t count) {
  size_t done = 0;
  while (done < count && stream->pushedCount > 0) buffer[done++] = stream->pushed[--stream->pushedCount];
  while (done < count) {
    const size_t piece = count - done < kTransferMax ? count - done : kTransferMax;
    const ssize_t got = qxcrt::read(stream->descriptor, buffer + done, piece);
    // End of file and failure both end the loop here; what was read before still counts, and the
    // check below tells the two apart.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // Descriptor 0 is exempt, so a short read of standard input never sets the error. Another stream
  // without a file cannot be asked for its end and is marked on any short read.
  if (done < count && stream->descriptor != 0 && !(stream->file && zyrFileEOF(stream->file))) stream->error = 1;
  return done;
}

// Writes to the stream's descriptor; a short write marks the stream.
size_t writeBytes(FILE* stream, const unsigned char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const size_t piece = count - done < kTransferMax ? count - done : kTransferMax;
    const ssize_t put = qxcrt::write(stream->descriptor, bytes + done, piece);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  if (done < count) stream->error = 1;
  return done;
}

bool seekTo(FILE* stream, int64_t offset, int origin) {
  // zyrFileSeek takes a 32-bit offset, so a larger one is refused here instead of being cut by the
  // cast. A refused or failed seek leaves the pushed-back characters in place.
  if (offset < INT32_MIN || offset > INT32_MAX || origin < 0 || origin > 2) {
    QxCrtErrno() = EINVAL;
    return false;
  }
  if (zyrFileSeek(stream->file, static_cast<int32_t>(offset), origin) != 0) return false;
  // What was pushed back belonged to the old position.
  stream->pushedCount = 0;
  return true;
}

}  // namespace

// Gives back the standard streams that QxCrtStreamsClear or fclose emptied; one still in use keeps
// its state, including its error mark.
void QxCrtStreamsStart() {
  for (int i = 0; i < qxcrt::QXCRT_STANDARD_STREAMS; ++i)
    if (!g_streams.streams[i].inUse) g_streams.streams[i] = kStandardStreams[i];
}

// Closes no descriptor, it only forgets the records. The standard streams go as well, so stdin
// fails the valid check until QxCrtStreamsStart has run again.
void QxCrtStreamsClear() {
  for (qxcrt::FILE& stream : g_streams.streams) stream = {};
  g_streams.stdoutBytes = g_streams.stderrBytes = 0;
}

namespace qxcrt {

FILE* const stdin = &g_streams.streams[0];
FILE* const stdout = kStdout;
FILE* const stderr = kStderr;

FILE* fopen(const char* path, const char* mode) {
  // strchr also finds the terminating zero, so an empty mode has to be turned away before the
  // search.
  if (!path || !mode || !mode[0] || !std::strchr("rwa", mode[0])) {
    QxCrtErrno() = EINVAL;
    return nullptr;
  }
  FILE* stream = nullptr;
  // The atomic exchange claims the record: only the caller that gets 0 back owns it, and writing 1
  // over a 1 does not disturb a stream already open. The search starts after the standard streams,
  // so a closed one is never handed out here.
  for (int i = QXCRT_STANDARD_STREAMS; i < QXCRT_STREAMS && !stream; ++i)
    if (!__atomic_exchange_n(&g_streams.streams[i].inUse, 1, __ATOMIC_ACQUIRE)) stream = &g_streams.streams[i];
  if (!stream) return nullptr;
  stream->error = 0;
  stream->pushedCount = 0;
  stream->descriptor = -1;
  stream->file = 0;
  size_t length = 0;
  while (mode[length] && length < 3) {
    stream->mode[length] = mode[length];
    ++length;
  }
  // Adds the binary flag when the mode lacks it and there is room: "r" becomes "rb" and "r+"
  // becomes "r+b", while "rb+" stays as it is. At most three characters are kept, plus the
  // terminator.
  if (!std::strchr(mode, 'b') && length < 3) stream->mode[length++] = 'b';
  stream->mode[length] = 0;

  const int descriptor = QxCrtOpenMode(path, stream->mode);
  if (descriptor < 0) {
    *stream = {};
    __atomic_store_n(&stream->inUse, 0, __ATOMIC_RELEASE);
    return nullptr;
  }
  stream->descriptor = static_cast<int16_t>(descriptor);
  // Reading and writing mostly go through the descriptor; seeking, position, end of file, flushing
  // and the read-ahead of vfscanf use this file directly.
  stream->file = QxCrtFdFile(descriptor);
  return stream;
}

// The record is freed even when close fails, so the stream must not be used again after a -1 from
// that close.
int fclose(FILE* stream) {
  if (!valid(stream)) return -1;
  const int closed = stream->descriptor != -1 ? close(stream->descriptor) : 0;
  *stream = {};
  __atomic_store_n(&stream->inUse, 0, __ATOMIC_RELEASE);
  return closed == 0 ? 0 : -1;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (!valid(stream)) return 0;
  size_t total;
  if (size == 0 || count == 0) return 0;
  if (!buffer || __builtin_mul_overflow(size, count, &total)) {
    QxCrtErrno() = EINVAL;
    return 0;
  }
  // Only whole items count. With size 4 and count 3, a file with 10 bytes left gives 10 / 4 = 2;
  // the last 2 bytes are in the buffer and consumed all the same. The zero check above also keeps
  // this division valid.
  return readBytes(stream, static_cast<unsigned char*>(buffer), total) / size;
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  size_t total;
  if (size == 0 || count == 0) return 0;
  if (!buffer || __builtin_mul_overflow(size, count, &total)) {
    QxCrtErrno() = EINVAL;
    return 0;
  }
  // The console path comes before the valid check and has no short write: the full count is
  // returned.
  if (isConsole(stream)) {
    QxCrtConsoleWrite(stream == kStderr, static_cast<const char*>(buffer), total);
    countConsole(stream, total);
    return count;
  }
  if (!valid(stream)) return 0;
  return writeBytes(stream, static_cast<const unsigned char*>(buffer), total) / size;
}

int fgetc(FILE* stream) {
  if (!valid(stream)) return -1;
  unsigned char c;
  // The byte comes back unsigned, so 0xFF reads as 255 and cannot be mistaken for the -1 of a
  // failed read.
  return readBytes(stream, &c, 1) == 1 ? c : -1;
}

int getc(FILE* stream) { return fgetc(stream); }

char* fgets(char* buffer, int size, FILE* stream) {
  if (!valid(stream)) return nullptr;
  if (!buffer || size <= 0) {
    QxCrtErrno() = EINVAL;
    return nullptr;
  }
  int length = 0;
  int c = 0;
  // One place is kept for the terminator: with size 4, "hello" gives "hel" and the rest stays for
  // the next call. With size 1 nothing is read and the result is an empty string.
  while (length < size - 1) {
    c = fgetc(stream);
    if (c == -1) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // Null only when nothing was read, with the buffer left untouched; a last line without a newline
  // is still returned.
  if (length == 0 && c == -1) return nullptr;
  buffer[length] = 0;
  return buffer;
}

int ungetc(int character, FILE* stream) {
  // -1 is refused because it is the end mark of fgetc, so the result of a failed read can be
  // passed on without harm.
  if (character == -1 || !inTable(stream) || stream->pushedCount >= QXCRT_PUSHBACK_MAX) return -1;
  stream->pushed[stream->pushedCount++] = static_cast<unsigned char>(character);
  return character;
}

int fputc(int character, FILE* stream) {
  const unsigned char byte = static_cast<unsigned char>(character);
  if (isConsole(stream)) {
    QxCrtConsoleWrite(stream == kStderr, reinterpret_cast<const char*>(&byte), 1);
    countConsole(stream, 1);
    return byte;
  }
  if (!valid(stream)) return -1;
  return writeBytes(stream, &byte, 1) == 1 ? byte : -1;
}

int putc(int character, FILE* stream) { return fputc(character, stream); }

int fputs(const char* text, FILE* stream) {
  if (!text) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  const size_t length = std::strlen(text);
  if (isConsole(stream)) {
    QxCrtConsoleWrite(stream == kStderr, text, length);
    countConsole(stream, length);
    return 1;
  }
  if (!valid(stream)) return -1;
  return writeBytes(stream, reinterpret_cast<const unsigned char*>(text), length) == length ? 1 : -1;
}

// A null text prints just the newline and counts one byte.
int puts(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  if (text) QxCrtConsoleWrite(false, text, length);
  QxCrtConsoleWrite(false, "\n", 1);
  countConsole(kStdout, length + 1);
  return 1;
}

int fseek(FILE* stream, long offset, int origin) {
  if (!valid(stream)) return -1;
  return seekTo(stream, offset, origin) ? 0 : -1;
}

long ftell(FILE* stream) {
  if (stream == kStdout) return g_streams.stdoutBytes;
  if (stream == kStderr) return g_streams.stderrBytes;
  if (!valid(stream)) return -1;
  const int32_t position = zyrFileTell(stream->file);
  if (position < 0) return -1;
  // Pushed-back characters are still to be read, so they lie before the file's own position: at 10
  // with two pushed back, the stream stands at 8.
  return position - stream->pushedCount;
}

void rewind(FILE* stream) {
  if (!valid(stream)) return;
  seekTo(stream, 0, 0);
  // Cleared even when the seek fails; rewind has no result to report that with.
  stream->error = 0;
}

int fgetpos(FILE* stream, fpos_t* position) {
  if (!valid(stream)) return -1;
  if (!position) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  const long at = ftell(stream);
  if (at == -1) return -1;
  *position = at;
  return 0;
}

int fsetpos(FILE* stream, const fpos_t* position) {
  if (!valid(stream)) return -1;
  if (!position) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  return seekTo(stream, *position, 0) ? 0 : -1;
}

int feof(FILE* stream) {
  if (!valid(stream)) return 0;
  return zyrFileEOF(stream->file) ? 1 : 0;
}

int ferror(FILE* stream) {
  if (!valid(stream)) return -1;
  return stream->error;
}

void clearerr(FILE* stream) {
  if (valid(stream)) stream->error = 0;
}

int fflush(FILE* stream) {
  if (!stream) {
    int result = 0;
    // Goes on after a failure, so one bad stream does not keep the others from being flushed; the
    // result is 1 if any failed.
    for (FILE& each : g_streams.streams)
      if (each.inUse && each.file && fflush(&each) != 0) result = 1;
    return result;
  }
  // The console streams and streams without a file have nothing to flush here, which counts as
  // success.
  if (isConsole(stream) || (inTable(stream) && stream->inUse && !stream->file)) return 0;
  if (!valid(stream)) return -1;
  if (zyrFileFlush(stream->file) == 0) return 0;
  stream->error = 1;
  return 1;
}

int fileno(FILE* stream) {
  if (!inTable(stream)) {
    QxCrtErrno() = EBADF;
    return -1;
  }
  return stream->descriptor;
}

int vfscanf(FILE* stream, const char* format, va_list args) {
  if (!valid(stream)) return -1;
  if (!format) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  // The pushed-back characters come first, as any read would take them.
  char text[QXCRT_PUSHBACK_MAX + kScanAhead + 1];
  size_t pushed = 0;
  // The last character pushed is the first to be read, so the array is copied from its end.
  for (int i = stream->pushedCount - 1; i >= 0; --i) text[pushed++] = static_cast<char>(stream->pushed[i]);
  // Remembers where the read-ahead begins, to seek back afterwards. At -1 nothing is read and only
  // the pushed-back characters are scanned.
  const int32_t start = stream->file ? zyrFileTell(stream->file) : -1;
  size_t got = 0;
  if (start >= 0) got = zyrFileRead(text + pushed, 1, kScanAhead, stream->file);
  text[pushed + got] = 0;

  size_t consumed = 0;
  const int result = QxCrtScanText(text, format, args, &consumed);
  // The stream goes on after what the scan used, as with any C library.
  if (consumed <= pushed) {
    // Lowering the count drops the characters the scan saw first, since they sit at the top of the
    // array. The file goes back to where it was, as none of its bytes were used.
    stream->pushedCount -= static_cast<int32_t>(consumed);
    if (start >= 0) zyrFileSeek(stream->file, start, 0);
  } else {
    stream->pushedCount = 0;
    // The pushed-back characters are used up, and the rest of the consumed text came from the
    // file. With 2 pushed back, start 100 and 5 consumed, the stream goes on at 103.
    zyrFileSeek(stream->file, start + static_cast<int32_t>(consumed - pushed), 0);
  }
  return result;
}

int fscanf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vfscanf(stream, format, args);
  va_end(args);
  return result;
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  if (!format) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  // A first buffer on the stack serves nearly every call; a longer text is formatted again into
  // buffers of twice the size until it fits, up to 16 MB.
  char first[kPrintBuffer];
  char* text = first;
  size_t size = sizeof first;
  va_list pass;
  // Each formatting pass uses up its argument list, so every pass works on a copy and args stays
  // fresh for the next.
  va_copy(pass, args);
  int length = std::vsnprintf(text, size, format, pass);
  va_end(pass);
  // vsnprintf reports the length without the terminator, so a length equal to the size does not
  // fit either. A text of 3000 characters fails at 1024 and 2048 and fits at 4096.
  while (length >= 0 && static_cast<size_t>(length) >= size) {
    size *= 2;
    char* bigger = size <= kPrintMax ? static_cast<char*>(malloc(size)) : nullptr;
    // The old text need not be kept, as the next pass formats from the beginning. Freeing it
    // before the null check also covers a failed allocation.
    if (text != first) free(text);
    text = bigger;
    if (!text) return -1;
    va_copy(pass, args);
    length = std::vsnprintf(text, size, format, pass);
    va_end(pass);
  }
  if (length < 0) {
    if (text != first) free(text);
    return -1;
  }
  // Written as one item, so fwrite returns 1 only when the whole text went out. An empty text
  // skips the call, because fwrite returns 0 for size 0 and that would look like a failure.
  const bool written = length == 0 || fwrite(text, static_cast<size_t>(length), 1, stream) == 1;
  if (text != first) free(text);
  return written ? length : -1;
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vfprintf(stream, format, args);
  va_end(args);
  return result;
}

}  // namespace qxcrt
