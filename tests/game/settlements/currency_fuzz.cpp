// Outside bytes as a saved "currencyDatav1" chunk. Loading never reads past the chunk; a chunk it
// refuses changes nothing; whatever loads saves as a version-2 chunk that loads back to the same
// wallet and saves to the same bytes.
// CurrencyFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY; here
// its corpus, tests/fuzz/corpus/game_settlements_currency, replays as an ordinary test.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/game_reset.h"
#include "frame/svc_online.h"
#include "fuzz_runtime.h"
#include "qxcrt/qxcrt.h"
#include "settlements/wallet.h"

namespace {

using settlementsfuzz::check;

std::vector<uint8_t> save() {
  int32_t length = -1;
  uint8_t* bytes = SaveCurrencyData(&length);
  check(bytes != nullptr && length == CURRENCY_DATA_BYTES);
  std::vector<uint8_t> out(bytes, bytes + length);
  qxcrt::free(bytes);
  return out;
}

int currencyFuzzOne(const uint8_t* data, size_t size) {
  settlementsfuzz::bindOnce();
  if (size > 4096) return 0;
  GameResetAll();
  GainBeliefWhole(17, TRT_COLLECT);
  UseTemporaryWallet();
  // An exact copy on the heap, so that a read past the chunk is seen by the address checker.
  std::vector<uint8_t> chunk(data, data + size);
  const Wallet before = GetWallet();
  LoadCurrencyData(static_cast<int32_t>(chunk.size()), chunk.empty() ? nullptr : chunk.data());
  uint64_t version = 0;
  if (size >= 8) std::memcpy(&version, data, 8);  // the tests run little-endian
  const size_t needed = version == 0 ? 24 : version == 1 ? 40 : version == 2 ? 56 : 8;
  if (size < needed) {
    check(GetWallet() == before);
    return 0;
  }
  check(GetWallet().accountingOn == 1);
  const std::vector<uint8_t> once = save();
  const Wallet loaded = GetWallet();
  LoadCurrencyData(static_cast<int32_t>(once.size()), once.data());
  check(GetWallet() == loaded);
  check(save() == once);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return currencyFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(CurrencyFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_settlements_currency", currencyFuzzOne), 0);
  settlementsfuzz::unbind();
}
#endif
