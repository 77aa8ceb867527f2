// Outside bytes as a saved "AcquisitionsV1" chunk. Loading never reads past the chunk; whatever it
// loads saves to a chunk that loads back to the same counts and saves to the same bytes.
// AcquisitionsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_acquisitions, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "fuzz_runtime.h"
#include "online/acquisitions.h"
#include "qxcrt/qxcrt.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

std::vector<uint8_t> saveChunk() {
  int32_t length = -1;
  uint8_t* data = SaveAcquisitions(&length);
  check(data != nullptr && length >= 8);
  std::vector<uint8_t> out(data, data + length);
  qxcrt::free(data);
  return out;
}

int acquisitionsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 1 << 20) return 0;
  ResetAcquisitions();
  // A copy of exactly the given size, so a read past the chunk is one past the allocation.
  const std::vector<uint8_t> chunk(data, data + size);
  LoadAcquisitions(static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  const std::vector<uint8_t> once = saveChunk();
  ResetAcquisitions();
  LoadAcquisitions(static_cast<int32_t>(once.size()), once.data());
  check(saveChunk() == once);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return acquisitionsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(AcquisitionsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_acquisitions", acquisitionsFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
