// Compressed data comes from outside (image files, downloads): every form of the decompression
// service runs over the input. The first byte picks the algorithm and the read sizes; the rest
// is the data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "compression.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "support/app_memory.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int32_t feedRead(zyrDecompressionRequest* request, void* userData) {
  auto& f = *static_cast<Feed*>(userData);
  size_t n = f.size - f.pos;
  if (n > request->length) n = request->length;
  std::memcpy(request->buffer, f.data + f.pos, n);
  f.pos += n;
  return static_cast<int32_t>(n);
}

// An LZMA header may promise up to 4 GB from a few bytes; the service-allocated output is only
// tried where the promise stays small, so that the fuzzer's memory limit is not the finding.
bool outputBounded(const uint8_t* data, size_t size) {
  if (size < 13) return true;
  uint64_t declared = 0;
  for (int i = 0; i < 8; ++i) declared |= uint64_t{data[5 + i]} << (8 * i);
  return declared <= (uint64_t{1} << 22);
}

constexpr size_t kStreamOutputMax = size_t{1} << 23;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  static const bool ready = [] {
    threadRecordAttach();
    errorRecordingPush();
    testsupport::startAppMemoryOnProcessHeap();
    compressionStart();
    return true;
  }();
  (void)ready;
  if (inputSize < 1) return 0;
  const uint8_t mode = input[0];
  const uint8_t* data = input + 1;
  const size_t size = inputSize - 1;
  const int32_t algorithm = mode % 5;
  const size_t piece = 1 + static_cast<size_t>((mode >> 3) & 31) * 131;

  // One-shot into a caller buffer.
  std::vector<uint8_t> buffer(4096);
  void* output = buffer.data();
  uint32_t length = static_cast<uint32_t>(buffer.size());
  zyrCompressionDecomp(data, static_cast<uint32_t>(size), &output, &length, algorithm);
  if (length > buffer.size()) __builtin_trap();

  // One-shot into an output the service grows.
  if (outputBounded(data, size)) {
    output = nullptr;
    length = 0;
    if (zyrCompressionDecomp(data, static_cast<uint32_t>(size), &output, &length, algorithm) == 0) {
      volatile uint8_t sink = 0;
      for (uint32_t i = 0; i < length; i += 4096) sink = sink + static_cast<uint8_t*>(output)[i];
      zyrFree(output);
    } else if (output || length) {
      __builtin_trap();
    }
  }

  // A stream read in pieces until it ends or fails, then read once more.
  Feed feed{data, size, 0};
  const zyrDecompressionHandle h = zyrCompressionDecompInit(algorithm, feedRead, &feed);
  if (h) {
    std::vector<uint8_t> chunk(piece);
    size_t total = 0;
    for (;;) {
      uint32_t n = static_cast<uint32_t>(piece);
      const int32_t r = zyrCompressionDecompRead(h, chunk.data(), &n);
      if (n > piece) __builtin_trap();
      total += n;
      if (r != 0 || n < piece || total > kStreamOutputMax) break;
    }
    uint32_t n = static_cast<uint32_t>(piece);
    zyrCompressionDecompRead(h, chunk.data(), &n);
    zyrCompressionDecompFinal(h);
  }
  zyrCompressionGetError();
  return 0;
}
