// Outside bytes as a saved house chunk: the first byte picks the version (1 to 12), the rest is
// the chunk. Loading never reads past the chunk, and what it loaded saves as the newest version at
// the length its abodes and names give.
// HouseChunksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_house_chunks, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "settlements/house_chunks.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "settlements/abode.h"
#include "support/fuzz_world.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

constexpr LoadChunkFn kLoaders[] = {LoadHousesV1, LoadHousesV2, LoadHousesV3,  LoadHousesV4,  LoadHousesV5,
                                    LoadHousesV6, LoadHousesV7, LoadHousesV8,  LoadHousesV9,  LoadHousesV10,
                                    LoadHousesV11, LoadHousesV12};

int houseChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  testsupport::freshWorld();
  InitSpatialPartition();
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kLoaders[data[0] % 12](static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  size_t expected = 0;
  for (const Abode* a = G->abodes.First(); a; a = G->abodes.Next(a))
    expected += HOUSE_RECORD_V12 + 4 * a->building.m_names.size();
  int32_t length = -1;
  uint8_t* saved = SaveHousesChunk(&length);
  check(saved != nullptr && static_cast<size_t>(length) == expected);
  qxcrt::free(saved);
  for (Abode* a = G->abodes.First(); a; a = G->abodes.Next(a)) a->Release();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return houseChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(HouseChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_house_chunks", houseChunksFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
