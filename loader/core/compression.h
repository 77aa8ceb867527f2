// The compression device (device 21): decompression of zlib, gzip, LZMA (13-byte stand-alone
// header) and uncompressed data, in one call or as a stream fed by the application's read
// function. Its entries are declared with all others in entries.h; this header holds what the
// loader and the tests use besides them.
//
// It also holds the allocation seam of the loader's codec files (decompression, crypto, big
// integers): every block they take from the loader's heap goes through these four functions.
#pragma once
#include <cstddef>
#include <cstdint>

// Algorithm numbers of zyrCompressionDecomp and zyrCompressionDecompInit.
enum : int32_t {
  DECOMP_DETECT = 0,
  DECOMP_UNCOMPRESSED = 1,
  DECOMP_ZLIB = 2,
  DECOMP_GZIP = 3,
  DECOMP_LZMA = 4,
};

constexpr int DECOMP_STREAMS = 4;             // open streams at once
constexpr uint32_t DECOMP_ZLIB_INPUT = 2048;  // compressed input pulled per refill (zlib, gzip)
constexpr uint32_t DECOMP_LZMA_INPUT = 1024;  // compressed input pulled per refill (LZMA)

// Allocation seam of the codec files: blocks of the loader's own that no application frees. A
// failure sets g_outOfMemory. (The output of a one-shot zyrCompressionDecomp that the service
// allocated comes from the application's current heap through zyrRealloc, and the caller frees it
// with zyrFree; an LZMA decoder set up while the application runs takes its memory through
// zyrMalloc.)
void* codecHeapAlloc(size_t size);
void* codecHeapCalloc(size_t count, size_t size);
void* codecHeapRealloc(void* block, size_t size);
void codecHeapFree(void* block);
// Test hook: the allocation that follows `countdown` successful ones fails (-1: none fails);
// it counts the application-heap allocations of the service too.
void codecHeapFailAfter(int countdown);
