// Outside bytes as a saved land chunk: the first byte picks "landeffectv1" or "terrainv1", the rest
// is the chunk. Loading never reads past the chunk nor writes outside the layer and block tables,
// and the layers it loaded save back and load to the same bytes.
// LandChunksFuzzOne is the libFuzzer entry (tools/fuzz.sh builds it); here
// its corpus, tests/fuzz/corpus/game_online_land_chunks, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "terrain/land_chunks.h"
#include "qxcrt/qxcrt.h"
#include "terrain/data_chunk.h"
#include "terrain/voxel_map.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

std::vector<uint8_t> saveLayers() {
  int32_t length = -1;
  uint8_t* block = SaveLandEffectsChunk(&length);
  check(block != nullptr && length >= 24);
  std::vector<uint8_t> out(block, block + length);
  qxcrt::free(block);
  return out;
}

// The world is made once: each input's layers and blocks are cleared after it, and making the
// whole world anew for every input left the fuzzer at a few dozen inputs a second.
bool g_world = false;

int landChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 22) return 0;
  if (!g_world) {
    GameResetAll();
    check(WorldCreate());
    g_world = true;
  }
  const std::vector<uint8_t> chunk(data + 1, data + size);
  const auto length = static_cast<int32_t>(chunk.size());
  if (data[0] % 2 == 0) {
    LoadLandEffectsChunk(length, chunk.empty() ? nullptr : chunk.data());
    const std::vector<uint8_t> once = saveLayers();
    DataChunkClearAll();
    LoadLandEffectsChunk(static_cast<int32_t>(once.size()), once.data());
    check(saveLayers() == once);
  } else {
    LoadVoxelMapChunk(length, chunk.empty() ? nullptr : chunk.data());
    for (int32_t b = 0; b < VOXEL_BLOCK_COUNT; ++b) {
      const int32_t state = GetVoxelBlockState(b);
      check(state == BLOCK_ABSENT || state == BLOCK_EMPTY || state == BLOCK_VOXEL || state == BLOCK_FLAT);
    }
  }
  DataChunkClearAll();
  ResetVoxelMap();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return landChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(LandChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_land_chunks", landChunksFuzzOne), 0);
  if (g_world) WorldDestroy();
  g_world = false;
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
