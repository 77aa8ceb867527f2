// Outside bytes as a saved "IapOrdersV1" chunk. Loading never reads past the chunk and restores
// only well-formed ids; what it restored saves to a chunk that restores the same orders again.
// IapOrdersFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_online_iap_orders, replays as an ordinary test.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/game_reset.h"
#include "fuzz_runtime.h"
#include "online/store_purchases.h"
#include "qxcrt/qxcrt.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

std::vector<uint8_t> save() {
  int32_t length = -1;
  uint8_t* chunk = SaveIapOrders(&length);
  check(chunk != nullptr && length >= 4);
  std::vector<uint8_t> bytes(chunk, chunk + length);
  qxcrt::free(chunk);
  return bytes;
}

int iapOrdersFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 1 << 20) return 0;
  GameResetAll();
  // A copy of its own size, so a read past the chunk would be seen.
  const std::vector<uint8_t> chunk(data, data + size);
  LoadIapOrders(static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  const int32_t restored = IapUnconfirmedOrderCount();
  check(restored >= 0 && static_cast<size_t>(restored) * 8 + 4 <= (size < 4 ? 4 : size));
  const std::vector<uint8_t> once = save();
  check(once.size() == 4 + 8 * static_cast<size_t>(restored));
  GameResetAll();
  LoadIapOrders(static_cast<int32_t>(once.size()), once.data());
  check(IapUnconfirmedOrderCount() == restored);
  check(save() == once);
  GameResetAll();
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return iapOrdersFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(IapOrdersFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_iap_orders", iapOrdersFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
