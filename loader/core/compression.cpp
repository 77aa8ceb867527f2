// The compression device: four decompression streams over zlib and liblzma, format detection,
// input staging with a replayed look-ahead, and the one-shot call over an in-memory source.
#include "compression.h"

#include <lzma.h>
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "callbacks.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"

// ---- Allocation seam ------------------------------------------------------------------------

namespace {

int g_failCountdown = -1;

bool allocationShouldFail() {
  if (g_failCountdown < 0) return false;
  if (g_failCountdown == 0) {
    g_failCountdown = -1;
    return true;
  }
  --g_failCountdown;
  return false;
}

void* noteFailure(void* block) {
  if (!block) g_outOfMemory = true;
  return block;
}

}  // namespace

// The loader's own heap (loaderHeapAlloc and its kin) replaces the host allocator here.
void* codecHeapAlloc(size_t size) {
  if (allocationShouldFail()) return noteFailure(nullptr);
  return noteFailure(std::malloc(size ? size : 1));
}

void* codecHeapCalloc(size_t count, size_t size) {
  if (allocationShouldFail()) return noteFailure(nullptr);
  return noteFailure(std::calloc(count ? count : 1, size ? size : 1));
}

void* codecHeapRealloc(void* block, size_t size) {
  if (allocationShouldFail()) return noteFailure(nullptr);
  return noteFailure(std::realloc(block, size ? size : 1));
}

void codecHeapFree(void* block) { std::free(block); }

void codecHeapFailAfter(int countdown) { g_failCountdown = countdown; }

// ---- Device state ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kLookAheadMax = 14;       // enough for the LZMA header and one spare byte
constexpr uint32_t kLzmaHeaderSize = 13;     // properties, dictionary size, uncompressed size
constexpr uint32_t kLzmaDictionaryMax = 0x900000;
constexpr uint32_t kLzmaPropertiesMax = 225;
constexpr uint32_t kGzipTrailerSize = 8;     // CRC-32 and length, both little-endian
constexpr int kDetailMax = 128;

struct DecompStream {
  bool inUse;
  int32_t algorithm;  // after detection: 1 to 4
  zyrDecompressionReadFn read;
  void* userData;
  bool directCall;    // the read function is called on this stack with the loader lock held
  bool inputEnded;    // the read function gave less than asked: no more requests
  uint8_t lookAhead[kLookAheadMax];
  uint32_t lookCount;
  uint32_t lookOffset;  // look-ahead bytes already handed out again
  // A failed zlib, gzip or LZMA stream repeats its own failure until Final.
  uint32_t lastError;
  char lastDetail[kDetailMax];
  bool finished;        // the decoder reached the end of the data

  // zlib and gzip
  z_stream zs;
  bool zsReady;
  uint8_t* zInput;
  bool gzipHeaderPending;
  bool gzipTrailer;     // a gzip header was parsed: the trailer is checked at the end
  uint32_t crc;

  // LZMA
  lzma_stream ls;
  lzma_allocator lzmaAllocator;
  bool lzmaReady;
  bool lzmaAppHeap;     // set up while the application ran
  uint8_t* lzmaInput;
  uint32_t lzmaPos;
  uint32_t lzmaHave;
};

// The one-shot call's input, read through the same read-function interface as a stream.
struct MemorySource {
  uint32_t remaining;
  const uint8_t* next;
};

struct CompressionState {
  DecompStream streams[DECOMP_STREAMS];
  uint32_t nextSlot;  // round-robin start of the next free-record search
  MemorySource memory;
};
CompressionState g_compression;

constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_COMPRESSION);

void raiseCode(uint32_t code, uint32_t priority) {
  errorSetDetailText("");
  errorSet(ZYR_DEV_COMPRESSION, code, priority);
}

__attribute__((format(printf, 3, 4))) void raiseDetail(uint32_t code, uint32_t priority,
                                                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_COMPRESSION, code, priority, format, args);
  va_end(args);
}

// Marks the stream failed and raises the failure; later reads raise the same code and text.
__attribute__((format(printf, 3, 4))) void streamFail(DecompStream& s, uint32_t code,
                                                      const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s.lastDetail, sizeof s.lastDetail, format, args);
  va_end(args);
  s.lastError = code;
  errorSetDetailText(s.lastDetail);
  errorSet(ZYR_DEV_COMPRESSION, code, ZYR_PRI_FAILURE);
}

DecompStream* streamOf(zyrDecompressionHandle handle) {
  if (handle < 1 || handle > DECOMP_STREAMS) return nullptr;
  DecompStream& s = g_compression.streams[handle - 1];
  return s.inUse ? &s : nullptr;
}

bool handleCheck(zyrDecompressionHandle handle, DecompStream** out) {
  *out = streamOf(handle);
  if (*out) return true;
  raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid zyrDecompressionStruct descriptor %#x",
              static_cast<unsigned>(handle));
  return false;
}

// zlib's working memory comes from the loader's heap.
voidpf zlibAlloc(voidpf, uInt items, uInt size) { return codecHeapCalloc(items, size); }
void zlibFree(voidpf, voidpf block) { codecHeapFree(block); }

// The LZMA decoder's memory (its state, probabilities, dictionary and input buffer): while the
// application runs it comes from the application's heap through its memory manager, so a big
// dictionary counts against the application; otherwise from the loader's heap. The allocator's
// opaque word is the stream, which remembers which of the two it used.
void* lzmaAlloc(void* opaque, size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) return nullptr;
  const auto* s = static_cast<const DecompStream*>(opaque);
  if (s && s->lzmaAppHeap) {
    if (allocationShouldFail()) return noteFailure(nullptr);
    return zyrMalloc(count * size);
  }
  return codecHeapAlloc(count * size);
}
void lzmaFree(void* opaque, void* block) {
  const auto* s = static_cast<const DecompStream*>(opaque);
  if (!s || !s->lzmaAppHeap) return codecHeapFree(block);
  // The application's heaps go with the application: what it held then is already gone.
  if (g_appRunning) zyrFree(block);
}

int32_t memorySourceRead(zyrDecompressionRequest* request, void* userData);

int32_t callRead(DecompStream& s, void* buffer, uint32_t length) {
  zyrDecompressionRequest request{buffer, length};
  // The one-shot call's own source is loader code over a record that the loader lock guards:
  // it runs here, lock held.
  if (s.directCall || s.read == memorySourceRead) return s.read(&request, s.userData);
  // Application code: on its own stack and without the loader lock, so a read function that
  // waits for another application thread (which may need the lock) cannot deadlock.
  return static_cast<int32_t>(callAppFunction(reinterpret_cast<const void*>(s.read),
                                              reinterpret_cast<intptr_t>(&request),
                                              reinterpret_cast<intptr_t>(s.userData), 0, 0, 0));
}

// Hands out up to length bytes: the look-ahead first when replaying (each byte once), then one
// request to the read function for the rest. A short or negative answer ends the input.
uint32_t decompReadInput(DecompStream& s, uint8_t* buffer, uint32_t length, bool replay) {
  uint32_t got = 0;
  if (replay && s.lookOffset < s.lookCount) {
    got = s.lookCount - s.lookOffset;
    if (got > length) got = length;
    std::memcpy(buffer, s.lookAhead + s.lookOffset, got);
    s.lookOffset += got;
    if (got == length) return got;
  }
  if (s.inputEnded) return got;
  const uint32_t wanted = length - got;
  int32_t n = callRead(s, buffer + got, wanted);
  if (n < 0) n = 0;
  // A read function that claims more than it was asked for has not written more than that.
  if (static_cast<uint32_t>(n) > wanted) n = static_cast<int32_t>(wanted);
  if (static_cast<uint32_t>(n) < wanted) s.inputEnded = true;
  return got + static_cast<uint32_t>(n);
}

uint32_t readLe32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int32_t decompDetect(DecompStream& s) {
  s.lookCount = decompReadInput(s, s.lookAhead, 2, false);
  if (s.lookCount < 2) return DECOMP_UNCOMPRESSED;
  const uint8_t b0 = s.lookAhead[0], b1 = s.lookAhead[1];
  if (b0 == 0x1F && b1 == 0x8B) return DECOMP_GZIP;
  if ((b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0 && !(b1 & 0x20))
    return DECOMP_ZLIB;
  s.lookCount += decompReadInput(s, s.lookAhead + 2, kLzmaHeaderSize - 2, false);
  const uint8_t* h = s.lookAhead;
  if (s.lookCount == kLzmaHeaderSize && h[0] <= kLzmaPropertiesMax &&
      readLe32(h + 1) <= kLzmaDictionaryMax && readLe32(h + 9) == 0)
    return DECOMP_LZMA;
  return DECOMP_UNCOMPRESSED;
}

void streamRelease(DecompStream& s) {
  if (s.zsReady) inflateEnd(&s.zs);
  codecHeapFree(s.zInput);
  if (s.lzmaReady) lzma_end(&s.ls);
  if (s.lzmaInput) lzmaFree(&s, s.lzmaInput);
  std::memset(&s, 0, sizeof s);
}

bool setupZlib(DecompStream& s) {
  s.zInput = static_cast<uint8_t*>(codecHeapAlloc(DECOMP_ZLIB_INPUT));
  if (!s.zInput) {
    raiseDetail(ZYR_ERR_MEM, ZYR_PRI_MISUSE, "Out of memory during decompression");
    return false;
  }
  s.zs.zalloc = zlibAlloc;
  s.zs.zfree = zlibFree;
  s.zs.opaque = nullptr;
  s.zs.next_in = nullptr;
  s.zs.avail_in = 0;
  const int r = s.algorithm == DECOMP_ZLIB ? inflateInit(&s.zs) : inflateInit2(&s.zs, -MAX_WBITS);
  if (r != Z_OK) {
    raiseDetail(ZYR_ERR_DEVICE, ZYR_PRI_FAILURE, "call to inflateInit failed");
    codecHeapFree(s.zInput);
    s.zInput = nullptr;
    return false;
  }
  s.zsReady = true;
  s.gzipHeaderPending = s.algorithm == DECOMP_GZIP;
  return true;
}

bool setupLzma(DecompStream& s) {
  uint8_t header[kLzmaHeaderSize];
  if (decompReadInput(s, header, kLzmaHeaderSize, true) < kLzmaHeaderSize) {
    raiseCode(ZYR_COMPRESSION_ERR_BAD_DATA, ZYR_PRI_FAILURE);
    return false;
  }
  s.lzmaAppHeap = g_appRunning;
  s.lzmaAllocator = {lzmaAlloc, lzmaFree, &s};
  s.ls = LZMA_STREAM_INIT;
  s.ls.allocator = &s.lzmaAllocator;
  lzma_ret r = lzma_alone_decoder(&s.ls, UINT64_MAX);
  if (r != LZMA_OK) {
    raiseCode(r == LZMA_MEM_ERROR ? uint32_t{ZYR_ERR_MEM} : uint32_t{ZYR_COMPRESSION_ERR_BAD_DATA},
          ZYR_PRI_FAILURE);
    lzma_end(&s.ls);
    return false;
  }
  s.lzmaReady = true;
  // The header alone makes the decoder check the properties and take its dictionary. It only
  // works while it has output room; without data after the header it writes nothing there.
  uint8_t unused;
  s.ls.next_in = header;
  s.ls.avail_in = kLzmaHeaderSize;
  s.ls.next_out = &unused;
  s.ls.avail_out = 1;
  r = lzma_code(&s.ls, LZMA_RUN);
  if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) {
    raiseDetail(ZYR_ERR_MEM, ZYR_PRI_FAILURE,
                "Out of memory during lzma init, dictionary buf size = %d bytes",
                static_cast<int>(readLe32(header + 1)));
    return false;
  }
  s.ls.next_out = nullptr;
  s.ls.avail_out = 0;
  if (r != LZMA_OK || s.ls.avail_in != 0) {
    raiseCode(ZYR_COMPRESSION_ERR_BAD_DATA, ZYR_PRI_FAILURE);
    return false;
  }
  s.lzmaInput = static_cast<uint8_t*>(lzmaAlloc(&s, 1, DECOMP_LZMA_INPUT));
  if (!s.lzmaInput) {
    raiseCode(ZYR_ERR_MEM, ZYR_PRI_FAILURE);
    return false;
  }
  return true;
}

// Parses the gzip header from the first refill. A header that breaks the rules or runs out of
// input makes the stream a zlib-wrapped one from the byte where the check stopped.
bool gzipHeader(DecompStream& s) {
  const uint32_t have = decompReadInput(s, s.zInput, DECOMP_ZLIB_INPUT, true);
  const uint8_t* p = s.zInput;
  uint32_t pos = 0;
  auto parse = [&]() -> bool {
    if (have < 1 || p[0] != 0x1F) return false;
    pos = 1;
    if (have < 2 || p[1] != 0x8B) return false;
    pos = 2;
    if (have < 3 || p[2] != 8) return false;
    pos = 3;
    if (have < 4 || (p[3] & 0xE0)) return false;
    const uint8_t flags = p[3];
    if (have < 10) return (pos = have), false;
    pos = 10;  // time, extra flags, operating system
    if (flags & 0x04) {
      if (have - pos < 2) return (pos = have), false;
      const uint32_t extra = p[pos] | (uint32_t{p[pos + 1]} << 8);
      pos += 2;
      if (have - pos < extra) return (pos = have), false;
      pos += extra;
    }
    for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {  // file name, comment
      if (!(flags & bit)) continue;
      const void* nul = std::memchr(p + pos, 0, have - pos);
      if (!nul) return (pos = have), false;
      pos = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p) + 1;
    }
    if (flags & 0x02) {
      if (have - pos < 2) return (pos = have), false;
      pos += 2;
    }
    return true;
  };
  const bool ok = parse();
  s.gzipHeaderPending = false;
  if (ok) {
    s.gzipTrailer = true;
    s.crc = crc32(0, Z_NULL, 0);
  } else {
    inflateEnd(&s.zs);
    s.zsReady = false;
    s.zs.next_in = nullptr;
    s.zs.avail_in = 0;
    if (inflateInit(&s.zs) != Z_OK) {
      streamFail(s, ZYR_ERR_DEVICE, "call to inflateInit failed");
      return false;
    }
    s.zsReady = true;
  }
  s.zs.next_in = s.zInput + pos;
  s.zs.avail_in = have - pos;
  return true;
}

// Reads the 8 trailer bytes after the deflate data and compares them with what was produced.
bool gzipTrailerCheck(DecompStream& s) {
  uint8_t trailer[kGzipTrailerSize];
  uint32_t got = s.zs.avail_in < kGzipTrailerSize ? s.zs.avail_in : kGzipTrailerSize;
  std::memcpy(trailer, s.zs.next_in, got);
  s.zs.next_in += got;
  s.zs.avail_in -= got;
  if (got < kGzipTrailerSize) got += decompReadInput(s, trailer + got, kGzipTrailerSize - got, true);
  if (got < kGzipTrailerSize) {
    streamFail(s, ZYR_COMPRESSION_ERR_INSUFF, "Input stream ended before the gzip trailer");
    return false;
  }
  if (readLe32(trailer) != s.crc ||
      readLe32(trailer + 4) != static_cast<uint32_t>(s.zs.total_out & 0xFFFFFFFFu)) {
    streamFail(s, ZYR_COMPRESSION_ERR_BAD_DATA,
               "gzip trailer does not match the data (CRC or length)");
    return false;
  }
  return true;
}

int32_t readInflate(DecompStream& s, uint8_t* output, uint32_t* length) {
  const uint32_t wanted = *length;
  *length = 0;
  if (s.gzipHeaderPending && !gzipHeader(s)) return 1;
  if (s.finished) return 0;
  s.zs.next_out = output;
  s.zs.avail_out = wanted;
  int ret;
  bool inputEnded = false;
  for (;;) {
    if (s.zs.avail_in == 0 && !s.inputEnded) {
      s.zs.avail_in = decompReadInput(s, s.zInput, DECOMP_ZLIB_INPUT, true);
      s.zs.next_in = s.zInput;
    }
    const uInt inBefore = s.zs.avail_in, outBefore = s.zs.avail_out;
    ret = inflate(&s.zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    if (s.zs.avail_out == 0) {
      ret = Z_OK;
      break;
    }
    if (s.zs.avail_in == 0 && s.inputEnded) {
      inputEnded = true;
      break;
    }
    if (s.zs.avail_in == inBefore && s.zs.avail_out == outBefore && s.zs.avail_in != 0) {
      ret = Z_BUF_ERROR;  // no progress with input and room: never loop on it
      break;
    }
  }
  const uint32_t produced = wanted - s.zs.avail_out;
  if (s.gzipTrailer) s.crc = crc32(s.crc, output, produced);
  if (ret == Z_STREAM_END) {
    s.finished = true;
    if (s.gzipTrailer && !gzipTrailerCheck(s)) return 1;
    *length = produced;
    return 0;
  }
  // Input that ends before the end of the deflate data is a cut stream, whatever came out.
  if (inputEnded) {
    streamFail(s, ZYR_COMPRESSION_ERR_INSUFF,
               "Input stream ended before all output data could be produced");
    return 1;
  }
  if (ret == Z_OK) {
    *length = produced;
    return 0;
  }
  if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT)
    streamFail(s, ZYR_COMPRESSION_ERR_BAD_DATA, "incorrect data format or corrupt data");
  else
    streamFail(s, ZYR_ERR_DEVICE, "unexpected error from inflate: %d", ret);
  return 1;
}

int32_t readLzma(DecompStream& s, uint8_t* output, uint32_t* length) {
  const uint32_t wanted = *length;
  *length = 0;
  if (s.finished) return 0;
  s.ls.next_out = output;
  s.ls.avail_out = wanted;
  for (;;) {
    if (s.lzmaPos == s.lzmaHave && !s.inputEnded) {
      s.lzmaHave = decompReadInput(s, s.lzmaInput, DECOMP_LZMA_INPUT, true);
      s.lzmaPos = 0;
    }
    s.ls.next_in = s.lzmaInput + s.lzmaPos;
    s.ls.avail_in = s.lzmaHave - s.lzmaPos;
    const size_t inBefore = s.ls.avail_in, outBefore = s.ls.avail_out;
    // The decoder may still hold output of a match cut by a full buffer, so it is asked once
    // more even when no input is left.
    const lzma_ret r = lzma_code(&s.ls, LZMA_RUN);
    s.lzmaPos = s.lzmaHave - static_cast<uint32_t>(s.ls.avail_in);
    if (r == LZMA_STREAM_END) {
      s.finished = true;
      break;
    }
    if (r == LZMA_MEM_ERROR) {
      streamFail(s, ZYR_ERR_MEM, "Out of memory during lzma decoding");
      return 1;
    }
    if (r != LZMA_OK && r != LZMA_BUF_ERROR) {
      streamFail(s, ZYR_COMPRESSION_ERR_BAD_DATA, "incorrect data format or corrupt data");
      return 1;
    }
    if (s.ls.avail_out == 0) break;
    const bool progress = s.ls.avail_in != inBefore || s.ls.avail_out != outBefore;
    if (!progress && s.lzmaPos == s.lzmaHave && s.inputEnded) {
      streamFail(s, ZYR_COMPRESSION_ERR_INSUFF,
                 "Input stream ended before all output data could be produced");
      return 1;
    }
    if (!progress && s.lzmaPos != s.lzmaHave) {
      streamFail(s, ZYR_ERR_DEVICE, "unexpected error from the lzma decoder: %d", r);
      return 1;
    }
  }
  *length = wanted - static_cast<uint32_t>(s.ls.avail_out);
  return 0;
}

// The one-shot output grows on the application's current heap (the caller frees it with zyrFree).
void* outputRealloc(void* block, size_t size) {
  if (allocationShouldFail()) return noteFailure(nullptr);
  return zyrRealloc(block, size);
}

int32_t memorySourceRead(zyrDecompressionRequest* request, void* userData) {
  MemorySource& m = *static_cast<MemorySource*>(userData);
  const uint32_t n = request->length < m.remaining ? request->length : m.remaining;
  std::memcpy(request->buffer, m.next, n);
  m.next += n;
  m.remaining -= n;
  return static_cast<int32_t>(n);
}

}  // namespace

// ---- Entries --------------------------------------------------------------------------------

zyrDecompressionHandle zyrCompressionDecompInit(int32_t algorithm, zyrDecompressionReadFn read,
                                                void* userData) {
  if (algorithm < DECOMP_DETECT || algorithm > DECOMP_LZMA || !read) {
    raiseCode(ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
    return 0;
  }
  int slot = -1;
  for (int i = 0; i < DECOMP_STREAMS; ++i) {
    const int candidate = static_cast<int>((g_compression.nextSlot + i) % DECOMP_STREAMS);
    if (!g_compression.streams[candidate].inUse) {
      slot = candidate;
      break;
    }
  }
  if (slot < 0) {
    raiseDetail(ZYR_ERR_TOO_MANY, ZYR_PRI_MISUSE, "Out of zyrDecompressionHandle handles");
    return 0;
  }
  g_compression.nextSlot = static_cast<uint32_t>(slot + 1) % DECOMP_STREAMS;
  DecompStream& s = g_compression.streams[slot];
  std::memset(&s, 0, sizeof s);
  s.inUse = true;
  s.read = read;
  s.userData = userData;
  const zyrThreadRecord* thread = threadRecordCurrent();
  s.directCall = !g_appRunning || (thread && thread->internalDepth > 0);

  const int32_t detected = decompDetect(s);
  // Data named uncompressed is copied whatever its first bytes happen to look like.
  if (algorithm != DECOMP_DETECT && algorithm != DECOMP_UNCOMPRESSED && detected != algorithm) {
    raiseDetail(ZYR_COMPRESSION_ERR_BAD_DATA, ZYR_PRI_FAILURE,
                "Wrong algorithm %d detected when decompression data (user specified %d)",
                detected, algorithm);
    streamRelease(s);
    return 0;
  }
  s.algorithm = algorithm == DECOMP_UNCOMPRESSED ? DECOMP_UNCOMPRESSED : detected;
  bool ready = true;
  if (s.algorithm == DECOMP_ZLIB || s.algorithm == DECOMP_GZIP) ready = setupZlib(s);
  else if (s.algorithm == DECOMP_LZMA) ready = setupLzma(s);
  if (!ready) {
    streamRelease(s);
    return 0;
  }
  return slot + 1;
}

int32_t zyrCompressionDecompRead(zyrDecompressionHandle handle, void* output, uint32_t* length) {
  DecompStream* s;
  if (!handleCheck(handle, &s)) return 1;
  if (!output || !length) {
    raiseCode(ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
    return 1;
  }
  if (*length == 0) {
    raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "*lenOut is zero");
    return 1;
  }
  if (s->lastError) {
    *length = 0;
    errorSetDetailText(s->lastDetail);
    errorSet(ZYR_DEV_COMPRESSION, s->lastError, ZYR_PRI_FAILURE);
    return 1;
  }
  auto* out = static_cast<uint8_t*>(output);
  switch (s->algorithm) {
    case DECOMP_ZLIB:
    case DECOMP_GZIP:
      return readInflate(*s, out, length);
    case DECOMP_LZMA:
      return readLzma(*s, out, length);
    default: {
      const uint32_t got = decompReadInput(*s, out, *length, true);
      *length = got;
      if (got == 0) {
        raiseCode(ZYR_COMPRESSION_ERR_INSUFF, ZYR_PRI_FAILURE);
        return 1;
      }
      return 0;
    }
  }
}

int32_t zyrCompressionDecompFinal(zyrDecompressionHandle handle) {
  DecompStream* s;
  if (!handleCheck(handle, &s)) return 1;
  streamRelease(*s);
  return 0;
}

int32_t zyrCompressionDecomp(const void* input, uint32_t inputLength, void** output,
                             uint32_t* outputLength, int32_t algorithm) {
  if (!input || !output) {
    raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Null ptr bufferIn or bufferOut");
    return 1;
  }
  if (algorithm < DECOMP_DETECT || algorithm > DECOMP_LZMA) {
    raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Invalid compresion algorithm");
    return 1;
  }
  if (!outputLength || (*output && *outputLength == 0)) {
    raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "valid lenOut required");
    return 1;
  }
  if (inputLength == 0) {
    raiseDetail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "zero input length supplied");
    return 1;
  }
  g_compression.memory = {inputLength, static_cast<const uint8_t*>(input)};
  const zyrDecompressionHandle handle =
      zyrCompressionDecompInit(algorithm, memorySourceRead, &g_compression.memory);
  const bool callerBuffer = *output != nullptr;
  if (!handle) {
    if (!callerBuffer) *output = nullptr;
    *outputLength = 0;
    return 1;
  }
  bool ok = true;
  uint8_t* buffer = nullptr;
  uint32_t produced = 0;
  if (callerBuffer) {
    uint32_t got = *outputLength;
    ok = zyrCompressionDecompRead(handle, *output, &got) == 0;
    produced = got;
  } else {
    uint64_t capacity = inputLength;
    for (;;) {
      // Grows by half each round; small inputs still grow, and the total stays a 32-bit length.
      uint64_t next = capacity * 3 / 2;
      if (next < capacity + 16) next = capacity + 16;
      if (next > UINT32_MAX) next = UINT32_MAX;
      if (next <= produced) {
        raiseDetail(ZYR_ERR_MEM, ZYR_PRI_FAILURE, "Decompressed data exceeds 4 GB");
        ok = false;
        break;
      }
      capacity = next;
      // The caller frees the output with zyrFree: it comes from its current heap.
      auto* grown = static_cast<uint8_t*>(outputRealloc(buffer, capacity));
      if (!grown) {
        raiseDetail(ZYR_ERR_MEM, ZYR_PRI_FAILURE, "Out of memory during decompression");
        ok = false;
        break;
      }
      buffer = grown;
      const uint32_t wanted = static_cast<uint32_t>(capacity) - produced;
      uint32_t got = wanted;
      if (zyrCompressionDecompRead(handle, buffer + produced, &got) != 0) {
        ok = false;
        break;
      }
      produced += got;
      if (got < wanted) {
        if (auto* shrunk = static_cast<uint8_t*>(outputRealloc(buffer, produced ? produced : 1)))
          buffer = shrunk;
        break;
      }
    }
  }
  zyrCompressionDecompFinal(handle);
  g_compression.memory = {};
  if (!ok) {
    if (buffer) zyrFree(buffer);
    // A caller's own buffer stays the caller's: only a service-allocated output is cleared.
    if (!callerBuffer) *output = nullptr;
    *outputLength = 0;
    return 1;
  }
  if (!callerBuffer) *output = buffer;
  *outputLength = produced;
  return 0;
}

int compressionStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_compression, sizeof g_compression);
  return 0;
}

void compressionStop() {
  for (DecompStream& s : g_compression.streams)
    if (s.inUse) streamRelease(s);
  zeroGlobals(kSubsystemIndex, &g_compression, sizeof g_compression);
}
