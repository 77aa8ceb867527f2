// Outside bytes as a saved follower chunk: the first byte picks the version (2 to 9), the rest is
// the chunk. Loading never reads past the chunk, and whatever it loaded saves as the newest
// version at the length its counts give.
// FollowerChunksFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_follower_chunks, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "frame/game_reset.h"
#include "frame/world.h"
#include "fuzz_runtime.h"
#include "population/follower_chunks.h"
#include "population/follower.h"
#include "population/spatial_partition.h"
#include "qxcrt/qxcrt.h"
#include "save/save_file.h"
#include "support/fuzz_world.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

constexpr LoadChunkFn kLoaders[] = {LoadFollowerV2, LoadFollowerV3, LoadFollowerV4, LoadFollowerV5,
                                    LoadFollowerV6, LoadFollowerV7, LoadFollowerV8, LoadFollowerV9};

int followerChunksFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size < 1 || size > 1 << 20) return 0;
  testsupport::freshWorld();
  InitSpatialPartition();
  const std::vector<uint8_t> chunk(data + 1, data + size);
  kLoaders[data[0] % 8](static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  int32_t groups = 0;
  for (uint32_t g = 0; g < NAV_GROUP_COUNT; ++g) groups += GetNavGroup(g).head != NAV_GROUP_NONE;
  int32_t length = -1;
  uint8_t* saved = SaveFollowersChunk(&length);
  check(saved != nullptr &&
        length == FOLLOWER_CHUNK_FIXED_BYTES + 16 * groups + FOLLOWER_RECORD_V9 * G->followers.activeCount);
  qxcrt::free(saved);
  for (FollowerAgent* a = G->followers.First(); a; a = G->followers.Next(a)) a->body.Release();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return followerChunksFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(FollowerChunksFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_follower_chunks", followerChunksFuzzOne), 0);
  GameResetAll();
  onlinefuzz::unbind();
}
#endif
