// Outside bytes as a saved temple chunk: the first byte picks the version (1 to 10), the rest is
// the chunk. Loading never reads past the chunk, and what it loaded saves as the newest version,
// 324 bytes a temple.
// TempleChunksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_temple_chunks, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "settlements/temple_chunks.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/temple.h"
#include "support/fuzz_world.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

constexpr LoadChunkFn kLoaders[] = {LoadTempleV1, LoadTempleV2, LoadTempleV3, LoadTempleV4, LoadTempleV5,
                                    LoadTempleV6, LoadTempleV7, LoadTempleV8, LoadTempleV9, LoadTempleV10};

int templeChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  testsupport::freshWorld();
  InitSpatialPartition();
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kLoaders[data[0] % 10](static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  int32_t length = -1;
  uint8_t* saved = SaveTemplesChunk(&length);
  check(saved != nullptr && length == TEMPLE_RECORD_V10 * G->temples.activeCount);
  qxcrt::free(saved);
  for (Temple* t = G->temples.First(); t; t = G->temples.Next(t)) t->Release();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return templeChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TempleChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_temple_chunks", templeChunksFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
