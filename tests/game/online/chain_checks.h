// Checks on the ledger's chain that several online tests make.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "online/transactions.h"

namespace chaincheck {

// Every record's prior hash is the post hash of the one before.
inline bool chainIntact() {
  const auto& chain = GetTransactionChain();
  for (size_t i = 1; i < chain.size(); ++i)
    if (chain[i].priorHash != chain[i - 1].postHash) return false;
  return true;
}

// Saves the chain, loads it back over a fresh one and expects everything the chain and the server
// use to be as it was (fields a kind does not carry are not saved); the block the loaded chain
// saves is the same.
inline void expectSavedChainLoadsBack() {
  const std::deque<Transaction> saved = GetTransactionChain();
  const std::vector<uint8_t> block = SaveTransactions();
  ResetTransactionChain();
  ASSERT_TRUE(LoadTransactions(block.data(), static_cast<uint32_t>(block.size())));
  const auto& loaded = GetTransactionChain();
  ASSERT_EQ(loaded.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(loaded[i].type, saved[i].type) << i;
    EXPECT_EQ(loaded[i].count, saved[i].count) << i;
    EXPECT_EQ(loaded[i].priorHash, saved[i].priorHash) << i;
    EXPECT_EQ(loaded[i].postHash, saved[i].postHash) << i;
    EXPECT_EQ(loaded[i].state, saved[i].state) << i;
  }
  EXPECT_EQ(SaveTransactions(), block);
}

}  // namespace chaincheck
