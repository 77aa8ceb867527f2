// Each ledger kind's arithmetic as the server replays it: the fields its entry carries on the wire
// (and which a read fills), its effect on the wallet's state, and what two records of it in a row
// merge to. The table was taken from the ledger before its kinds became one table of rows, so any
// change to what a peer or a stored chain sees shows here as a row that no longer matches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "online/bit_stream.h"
#include "online/transactions.h"
#include "support/test_world.h"

namespace {

TransactionState g_wallet;
TransactionState walletState() { return g_wallet; }

TransactionState someState() {
  TransactionState s;
  s.belief = 1000;
  s.beliefIn = 200;
  s.beliefOut = 300;
  s.beliefCheat = 7;
  s.gems = 50;
  s.gemsIn = 60;
  s.gemsOut = 70;
  s.gemsCheat = 1;
  return s;
}

// The record's entry, its fields as a read over a record of -1s leaves them, and its effect.
std::string wireAndEffect(int32_t type) {
  Transaction r;
  r.type = type;
  r.count = 3;
  r.priorHash = 0x0123456789abcdefull;
  r.postHash = 0x1122334455667788ull;
  r.state = someState();
  r.amount = 11;
  r.extra0 = 22;
  r.extra1 = 33;
  r.extra2 = 44;
  std::vector<uint8_t> bytes(BitStream::GetByteCount(CountTransactionBits(r)), 0);
  BitStream w(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(WriteTransaction(w, r));
  std::string out = "wire ";
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  Transaction read;
  read.amount = read.extra0 = read.extra1 = read.extra2 = -1;
  BitStream rd(static_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(ReadTransaction(rd, &read));
  out += " read " + std::to_string(read.amount) + "," + std::to_string(read.extra0) + "," +
         std::to_string(read.extra1) + "," + std::to_string(read.extra2);
  const TransactionState s = ApplyTransaction(r);
  out += " apply";
  for (int64_t v : {s.belief, s.beliefIn, s.beliefOut, s.beliefCheat, s.gems, s.gemsIn, s.gemsOut, s.gemsCheat})
    out += " " + std::to_string(v);
  return out;
}

class LedgerKinds : public testsupport::GameTest {
 protected:
  void SetUp() override {
    g_wallet = someState();
    SetTransactionStateSource(&walletState);
    ResetTransactionChain();
  }
  void TearDown() override { SetTransactionStateSource(nullptr); }

  // Two records of the type posted in a row (the second's belief amount 5, the first's 11, both
  // with gems 22, 33 and 44; a server gem update's second 7, 50 and 3): the newest chain record.
  static std::string merged(int32_t type) {
    MarkTransactionCheckpoint();
    AddServerGemUpdateTransaction(33, 22, 44);
    if (type == TRT_SERVER_GEM_UPDATE) {
      AddServerGemUpdateTransaction(7, 50, 3);
    } else {
      AddBeliefTransaction(11, type);
      AddBeliefTransaction(5, type);
    }
    const auto& chain = GetTransactionChain();
    if (chain.empty()) return "none";
    const Transaction& last = chain.back();
    return "merge " + std::to_string(chain.size()) + " " + TransactionTypeNames[last.type] + " " +
           std::to_string(last.count) + " " + std::to_string(last.amount) + "," + std::to_string(last.extra0) +
           "," + std::to_string(last.extra1) + "," + std::to_string(last.extra2);
  }
};

struct KindRow {
  int32_t type;
  const char* wireAndEffect;
  const char* merged;
};

// Taken from the ledger before the table (TRT_IAP's merge is its own: nothing to add).
const KindRow kGolden[] = {
#include "transaction_kinds_golden.inc"
};

TEST_F(LedgerKinds, EveryKindEncodesAppliesAndMergesAsTheServerReplaysIt) {
  if (std::getenv("VARNOK_PRINT_LEDGER_KINDS")) {
    for (int32_t t = 0; t < TRT_MAX; ++t) {
      ResetTransactionChain();
      const std::string a = wireAndEffect(t);
      const std::string b = merged(t);
      std::printf("    {%s, \"%s\", \"%s\"},\n", TransactionTypeNames[t], a.c_str(), b.c_str());
    }
    return;
  }
  ASSERT_EQ(std::size(kGolden), static_cast<size_t>(TRT_MAX));
  for (const KindRow& row : kGolden) {
    SCOPED_TRACE(TransactionTypeNames[row.type]);
    ResetTransactionChain();
    EXPECT_EQ(wireAndEffect(row.type), row.wireAndEffect);
    EXPECT_EQ(merged(row.type), row.merged);
  }
}

}  // namespace
