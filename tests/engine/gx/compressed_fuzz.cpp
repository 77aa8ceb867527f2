// Outside bytes as compressed-image data: read as up to six blocks (a cube map's faces), each
// header checked against the bytes that remain and every level it claims walked. Nothing may be
// read past the data. CompressedFuzzOne is the libFuzzer entry's body (tools/fuzz.sh
// engine_gx_compressed SECONDS); here its corpus, tests/fuzz/corpus/engine_gx_compressed, replays
// as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_on_files.h"
#include "gx/gx_compression.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

testsupport::TempFolder* g_folder;
volatile uint32_t g_sink;

}  // namespace

int CompressedFuzzOne(const uint8_t* data, size_t size) {
  if (!g_folder) g_folder = harness::bindOnFiles();
  // A block of exactly the input's size, so that a read past it is seen.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  const uint8_t* at = copy;
  uint32_t left = static_cast<uint32_t>(size);
  for (int block = 0; block < 6; ++block) {
    QxGxCompressedHeader header;
    if (!QxGxReadCompressedHeader(at, left, 0, &header)) break;
    check(header.levels <= QX_COMPRESSED_MAX_LEVELS);
    check(header.headerBytes == QX_COMPRESSED_HEADER_SHORT || header.headerBytes == QX_COMPRESSED_HEADER_LONG);
    check(header.totalBytes >= header.headerBytes && header.totalBytes <= left);
    const uint8_t* level = at + header.headerBytes;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < header.levels; ++i) {
      if (header.levelSizes[i]) sum += level[0] + level[header.levelSizes[i] - 1];
      level += header.levelSizes[i];
    }
    check(level == at + header.totalBytes);
    g_sink = sum;
    at += header.totalBytes;
    left -= header.totalBytes;
  }
  std::free(copy);
  harness::g_events.clear();
  harness::g_output.clear();
  return 0;
}

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return CompressedFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(CompressedFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("engine_gx_compressed", CompressedFuzzOne), 0);
  harness::unbindFromFiles(g_folder);
}
#endif
