// Outside bytes as a saved player data chunk: the first byte picks the version (1 to 16), the rest
// is the chunk. Loading never reads past the chunk; whatever it loaded saves as the newest version,
// which loads back and saves to the same bytes.
// PlayerDataFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_online_player_data, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "online/player_data.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "support/fuzz_world.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

constexpr LoadChunkFn kLoaders[PLAYER_DATA_VERSIONS] = {
    LoadPlayerDataV1,  LoadPlayerDataV2,  LoadPlayerDataV3,  LoadPlayerDataV4,  LoadPlayerDataV5,  LoadPlayerDataV6,
    LoadPlayerDataV7,  LoadPlayerDataV8,  LoadPlayerDataV9,  LoadPlayerDataV10, LoadPlayerDataV11, LoadPlayerDataV12,
    LoadPlayerDataV13, LoadPlayerDataV14, LoadPlayerDataV15, LoadPlayerDataV16};

std::vector<uint8_t> saveChunk() {
  int32_t length = -1;
  uint8_t* data = SavePlayerDataChunk(&length);
  check(data != nullptr && length >= PLAYER_DATA_FIXED_BYTES + 8);
  std::vector<uint8_t> out(data, data + length);
  qxcrt::free(data);
  return out;
}

int playerDataFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  testsupport::freshWorld();
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kLoaders[data[0] % PLAYER_DATA_VERSIONS](static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  const std::vector<uint8_t> once = saveChunk();
  LoadPlayerDataV16(static_cast<int32_t>(once.size()), once.data());
  // A name a text NUL cut short saves shorter the second time; that one is then stable.
  const std::vector<uint8_t> twice = saveChunk();
  LoadPlayerDataV16(static_cast<int32_t>(twice.size()), twice.data());
  check(saveChunk() == twice);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return playerDataFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(PlayerDataFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_player_data", playerDataFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
