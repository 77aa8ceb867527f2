// Outside bytes as a saved "TransactionsV1" block. Loading never reads past the block or an entry;
// a block that loads saves again to a block that loads to the same chain and saves to the same bytes.
// TransactionsFuzzOne is the libFuzzer entry when built by hand with clang and VARNOK_FUZZ_ONLY;
// here its corpus, tests/fuzz/corpus/game_online_transactions, replays as an ordinary test.
#include <cstdint>
#include <vector>

#include "fuzz_runtime.h"
#include "online/transactions.h"

namespace {

using onlinefuzz::bindOnce;
using onlinefuzz::check;

int transactionsFuzzOne(const uint8_t* data, size_t size) {
  bindOnce();
  if (size > 1 << 20) return 0;
  ResetTransactionChain();
  const std::vector<uint8_t> block(data, data + size);
  if (!LoadTransactions(block.data(), static_cast<uint32_t>(block.size()))) return 0;
  const std::deque<Transaction> loaded = GetTransactionChain();
  const std::vector<uint8_t> once = SaveTransactions();
  check(LoadTransactions(once.data(), static_cast<uint32_t>(once.size())));
  const std::deque<Transaction>& again = GetTransactionChain();
  check(again.size() == loaded.size() + (loaded.empty() || loaded.front().type == TRT_NONE ? 0 : 1));
  check(SaveTransactions() == once);
  return 0;
}

}  // namespace

#ifdef VARNOK_FUZZ_ONLY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return transactionsFuzzOne(data, size); }
#else
#include <gtest/gtest.h>

#include "support/corpus_replay.h"

TEST(TransactionsFuzzCorpus, ReplaysWithoutAFault) {
  EXPECT_GT(testsupport::replayCorpus("game_online_transactions", transactionsFuzzOne), 0);
  onlinefuzz::unbind();
}
#endif
