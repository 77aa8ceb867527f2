// Outside bytes as a streamed chunk file: the reader either refuses them (and leaves the chunk all
// zero) or reads 16,384 values that the writer ships in a form reading back the same, and it never
// reads or writes past a buffer under the sanitizers.
// ChunkFileFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_render_chunk_file (files the writer made, whole and damaged),
// replays as an ordinary test.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/terrain_chunk_codec.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int chunkFileFuzzOne(const uint8_t* data, size_t size) {
  std::vector<uint8_t> values(TERRAIN_CHUNK_CELLS, 0xAA);
  const ChunkFileStatus status = DecodeTerrainChunkFile(data, size, values.data());
  if (status != CHUNK_FILE_OK) {
    for (uint8_t v : values) check(v == 0);
    return 0;
  }
  std::vector<uint8_t> file(TERRAIN_FILE_MAX), back(TERRAIN_CHUNK_CELLS);
  file.resize(EncodeTerrainChunkFile(values.data(), file.data()));
  check(file.size() <= TERRAIN_FILE_MAX);
  check(DecodeTerrainChunkFile(file.data(), file.size(), back.data()) == CHUNK_FILE_OK);
  check(back == values);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return chunkFileFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(ChunkFileFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_render_chunk_file", chunkFileFuzzOne), 0);
}
#endif
