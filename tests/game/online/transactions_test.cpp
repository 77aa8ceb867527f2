// The ledger: SHA-1 against published vectors, the state hash chain, record merging and its
// encoding, markers for changes made outside the ledger, amounts the encoding cannot carry, the
// authorisation trigger, clearing authorised records, and the saved chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chain_checks.h"
#include "frame/game_log.h"
#include "online/server_messages.h"
#include "online/transactions.h"
#include "support/test_world.h"

namespace {

// The wallet as the ledger sees it: the test changes it, then posts as the wallet would.
TransactionState g_wallet;
TransactionState walletState() { return g_wallet; }

class Ledger : public testsupport::GameTest {
 protected:
  void SetUp() override {
    g_wallet = TransactionState{};
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    SetTransactionStateSource(&walletState);
    ResetTransactionChain();
  }
  void TearDown() override { LogClose(); }

  // A belief spend through the ledger.
  static void sculpt(int32_t amount) {
    MarkTransactionCheckpoint();
    g_wallet.belief -= amount;
    g_wallet.beliefOut += amount;
    AddSculptCostTransaction(amount);
  }
  static void collect(int32_t amount) {
    MarkTransactionCheckpoint();
    g_wallet.belief += amount;
    g_wallet.beliefIn += amount;
    AddCollectTransaction(amount);
  }
  static void mineGems(int32_t gems) {
    MarkTransactionCheckpoint();
    g_wallet.gems += gems;
    g_wallet.gemsIn += gems;
    AddGemsReceivedTransaction(gems, TRT_MINE_GEM);
  }
  // A god power whose spend is returned: belief is where it was, both totals grow.
  static void godPower(int32_t amount) {
    MarkTransactionCheckpoint();
    g_wallet.beliefIn += amount;
    g_wallet.beliefOut += amount;
    AddGodPowerTransaction(amount, false);
  }
  static bool chainIntact() { return chaincheck::chainIntact(); }
  std::string log() { return world().logText(); }
};

std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(Sha1, MatchesThePublishedVectors) {
  const std::string million(1000000, 'a');
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      // 56 bytes: the length no longer fits the last block; a million end exactly on a block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {std::string(64, '\0'), "c8d7d0ef0eedfa82d2ea1aa592845b9a6d4b02b7"},
  };
  for (const auto& c : cases) {
    uint8_t digest[SHA1_DIGEST_BYTES];
    Sha1Digest(reinterpret_cast<const uint8_t*>(c.input.data()), static_cast<int32_t>(c.input.size()), digest);
    EXPECT_EQ(hex(digest, sizeof digest), c.digest) << c.input.size() << " bytes";
  }
  EXPECT_EQ(Sha1Hash64("abc", 3), 0x6A810647363E99A9ull);
  EXPECT_EQ(Sha1Hash64("", 0), 0x0D4B6B5EEEA339DAull);
}

TEST(TransactionRecords, TheZeroStateHashAndASculptCostEncodeExactly) {
  EXPECT_EQ(TransactionStateHash(TransactionState{}), 0x82FAED0EEFD0D7C8ull);

  Transaction r;
  r.type = TRT_SCULPT_COST;
  r.count = 1;
  r.priorHash = 0x82FAED0EEFD0D7C8ull;
  r.amount = 25;
  EXPECT_EQ(CountTransactionBits(r), 100u);
  uint8_t bytes[13] = {};
  BitStream w(bytes, sizeof bytes);
  ASSERT_TRUE(WriteTransaction(w, r));
  EXPECT_EQ(hex(bytes, sizeof bytes), "0101c8d7d0ef0eedfa82190000");
}

// A state read from a save or the server may stand at the limits: its totals wrap as 64-bit sums
// (the hash a peer checks is taken over those) rather than overflowing.
TEST(TransactionRecords, TotalsAtTheLimitsWrapAsSixtyFourBitSums) {
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  Transaction cheat;
  cheat.type = TRT_CHEAT_BELIEF;
  cheat.amount = 1;
  cheat.state.belief = kMax;
  cheat.state.beliefCheat = kMin;
  EXPECT_EQ(ApplyTransaction(cheat).belief, 0);  // 1 - kMin wraps to kMin + 1; kMax + kMin + 1 = 0
  Transaction collect;
  collect.type = TRT_COLLECT;
  collect.amount = 2;
  collect.state.belief = kMax;
  collect.state.beliefIn = kMax - 1;
  const TransactionState after = ApplyTransaction(collect);
  EXPECT_EQ(after.belief, kMin + 1);
  EXPECT_EQ(after.beliefIn, kMin);
  EXPECT_EQ(collect.postHash, TransactionStateHash(after));
}

TEST_F(Ledger, RunsOfOneKindMergeAndOtherKindsAppend) {
  sculpt(5);
  sculpt(7);
  const auto& chain = GetTransactionChain();
  ASSERT_EQ(chain.size(), 2u);  // the start record and one merged record
  EXPECT_EQ(chain[1].type, TRT_SCULPT_COST);
  EXPECT_EQ(chain[1].count, 2);
  EXPECT_EQ(chain[1].amount, 12);
  EXPECT_EQ(chain[1].postHash, TransactionStateHash(g_wallet));

  // God powers count their amount twice when merged; the wallet's spend is returned as it goes.
  godPower(5);
  godPower(7);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2].type, TRT_GOD_POWER);
  EXPECT_EQ(chain[2].amount, 19);
  EXPECT_EQ(chain[2].count, 2);

  // A house boost carries gems and no count.
  MarkTransactionCheckpoint();
  g_wallet.gems -= 3;
  g_wallet.gemsOut += 3;
  AddHouseBoostTransaction(3);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[3].type, TRT_HOUSE_BOOST);
  EXPECT_EQ(chain[3].count, 0);
  EXPECT_EQ(chain[3].extra0, 3);
  EXPECT_TRUE(chainIntact());
  EXPECT_FALSE(TransactionDiscrepancyFound());
}

TEST_F(Ledger, OnlyAChangeMadeOutsideTheLedgerAddsAMarker) {
  sculpt(5);
  collect(9);
  const auto& chain = GetTransactionChain();
  ASSERT_EQ(chain.size(), 3u);
  for (const Transaction& r : chain) EXPECT_NE(r.type, TRT_MARKER);

  g_wallet.gems += 40;  // e.g. a change the wallet made with no kind of record
  MarkTransactionCheckpoint();
  ClearTransactionOpen();
  ASSERT_EQ(chain.size(), 3u);  // a marker is staged; it joins at the next check
  collect(1);
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_EQ(chain[3].type, TRT_MARKER);
  EXPECT_EQ(chain[3].state, (TransactionState{.belief = 4, .gems = 40, .beliefIn = 9, .beliefOut = 5}));
  EXPECT_EQ(chain[4].type, TRT_COLLECT);
  EXPECT_TRUE(chainIntact());
  EXPECT_FALSE(TransactionDiscrepancyFound());
}

TEST_F(Ledger, AnAmountItsFieldCannotCarryIsLeftOutAndTheNextMarkerCoversIt) {
  const auto& chain = GetTransactionChain();
  // A collect of 20,000 in a 0..10,000 field, and a negative spend.
  collect(20000);
  sculpt(-3);
  EXPECT_EQ(chain.size(), 1u);
  EXPECT_NE(log().find("Left out a TRT_COLLECT record"), std::string::npos);
  EXPECT_NE(log().find("Left out a TRT_SCULPT_COST record"), std::string::npos);
  sculpt(10);
  // Both changes' markers merged into one that carries the latest state.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1].type, TRT_MARKER);
  EXPECT_EQ(chain[1].count, 2);
  EXPECT_EQ(chain[1].state.belief, 20003);
  EXPECT_EQ(chain[2].amount, 10);
  EXPECT_TRUE(chainIntact());

  // A merge that would pass the field's range starts a new record instead.
  collect(6000);
  collect(6000);
  ASSERT_EQ(chain.size(), 5u);
  EXPECT_EQ(chain[3].amount, 6000);
  EXPECT_EQ(chain[4].amount, 6000);
  for (const Transaction& r : chain) EXPECT_TRUE(TransactionFitsEncoding(r));
  EXPECT_TRUE(chainIntact());
}

TEST_F(Ledger, APostingWithoutItsCheckpointIsReportedAsADiscrepancy) {
  sculpt(5);
  // The wallet changes again but posts without a new checkpoint: the record claims the old state.
  g_wallet.belief -= 2;
  g_wallet.beliefOut += 2;
  AddWolfClickTransaction(2);
  EXPECT_TRUE(TransactionDiscrepancyFound());
  EXPECT_NE(log().find("Found discrepancy at transaction from"), std::string::npos);
  EXPECT_NE(log().find("CONFLICT Current belief : -5 -> 0"), std::string::npos);
  EXPECT_NE(log().find("CONFLICT Accounted belief out : 5 -> 0"), std::string::npos);
  EXPECT_EQ(log().find("CONFLICT Current gems"), std::string::npos);
  // Clearing up to the break uses the last good record's post hash and is refused there only.
  EXPECT_FALSE(ClearTransactions(2, 0));
  EXPECT_EQ(GetTransactionChain().size(), 3u);
  EXPECT_TRUE(ClearTransactions(1, 0));
}

TEST_F(Ledger, TheRequestWaitsForMoreThanAHundredRecordsAndLeavesTheNewestOut) {
  // Alternating kinds never merge: each posting is one record.
  for (int i = 0; i < 99; ++i) (i % 2 ? collect(1) : mineGems(1));
  ASSERT_EQ(GetTransactionChain().size(), 100u);
  EXPECT_FALSE(IsTransactionAuthDue());
  sculpt(1);
  ASSERT_EQ(GetTransactionChain().size(), 101u);
  EXPECT_TRUE(IsTransactionAuthDue());

  ByteBuffer body = BuildTransactionAuthRequest();
  ASSERT_NE(body.data, nullptr);
  BitStream reader(static_cast<const uint8_t*>(body.data), body.size);
  MsgTransactionAuthRequest request;
  ASSERT_TRUE(ReadServerMessage(reader, request));
  EXPECT_EQ(request.recordCount, 100u);
  ASSERT_EQ(request.records.size(), 100u);
  const auto& chain = GetTransactionChain();
  EXPECT_EQ(request.chainStartHash, chain.front().priorHash);
  EXPECT_EQ(request.chainEndHash, chain.back().priorHash);
  EXPECT_EQ(request.chainEndHash, chain[99].postHash);

  // The server authorises the 100 it was sent: the newest record stays, behind a new start.
  const Transaction newest = chain.back();
  EXPECT_FALSE(ClearTransactions(101, 0));
  EXPECT_NE(log().find("can't really Clear any more. Down to 101"), std::string::npos);
  EXPECT_FALSE(ClearTransactions(100, 0x1234));
  EXPECT_NE(log().find("cannot clear transactions as state hashes don't match."), std::string::npos);
  ASSERT_EQ(chain.size(), 101u);
  EXPECT_TRUE(ClearTransactions(100, request.chainEndHash));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].type, TRT_NONE);
  EXPECT_EQ(chain[0].state, newest.state);
  EXPECT_EQ(chain[0].postHash, newest.priorHash);
  EXPECT_EQ(chain[1], newest);
  EXPECT_TRUE(chainIntact());
}

TEST_F(Ledger, TheAuthorisationAnswerClearsWhatItNames) {
  for (int i = 0; i < 4; ++i) (i % 2 ? collect(2) : sculpt(1));
  const uint64_t hash = GetTransactionChain()[3].priorHash;
  const auto answer = [](int32_t id, uint32_t n, uint64_t h) {
    MsgTransactionAuthResponse m;
    m.recordsAuthorised = n;
    m.hash = h;
    std::vector<uint8_t> bytes(64, 0);
    BitStream w(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(WriteServerMessage(w, m));
    if (id != MESG_TRANSACTION_AUTH_RESPONSE) {
      BitStream patch(bytes.data(), static_cast<uint32_t>(bytes.size()));
      patch.WriteRanged(id, 0, SERVER_MESSAGE_ID_MAX);
    }
    return bytes;
  };
  std::vector<uint8_t> wrongId = answer(MESG_IAP_RESPONSE, 3, hash);
  BitStream r1(static_cast<const uint8_t*>(wrongId.data()), static_cast<uint32_t>(wrongId.size()));
  OnTransactionAuthResponse(0, &r1);
  EXPECT_EQ(GetTransactionChain().size(), 5u);
  EXPECT_NE(log().find("Got a message, but not the right type"), std::string::npos);

  std::vector<uint8_t> good = answer(MESG_TRANSACTION_AUTH_RESPONSE, 3, hash);
  BitStream r2(static_cast<const uint8_t*>(good.data()), static_cast<uint32_t>(good.size()));
  OnTransactionAuthResponse(0, &r2);
  EXPECT_NE(log().find("Got a message. Clearing 3 transactions now."), std::string::npos);
  EXPECT_EQ(GetTransactionChain().size(), 3u);
  EXPECT_TRUE(chainIntact());
}

TEST_F(Ledger, ASavedChainLoadsBackIdentical) {
  collect(300);
  sculpt(20);
  sculpt(30);
  mineGems(4);
  g_wallet.gems += 7;  // outside the ledger: a marker
  MarkTransactionCheckpoint();
  g_wallet.belief += 50;
  g_wallet.gems -= 2;
  g_wallet.gemsIn += 2;
  g_wallet.beliefIn += 50;
  SetBuyBeliefGems(2);
  AddBuyBeliefTransaction(50);
  MarkTransactionCheckpoint();
  g_wallet.gems += 5;
  g_wallet.gemsIn += 5;
  AddServerGemUpdateTransaction(5, 0, 0);
  ASSERT_TRUE(chainIntact());
  const size_t length = GetTransactionChain().size();
  chaincheck::expectSavedChainLoadsBack();
  EXPECT_EQ(GetLastPostedTransactionState(), g_wallet);
  // The restored chain goes on without a marker.
  sculpt(1);
  EXPECT_EQ(GetTransactionChain().size(), length + 1);
  EXPECT_TRUE(chainIntact());
}

TEST_F(Ledger, AMalformedBlockIsRefusedAndTheChainKept) {
  collect(300);
  sculpt(20);
  const std::vector<uint8_t> good = SaveTransactions();
  mineGems(1);
  const std::deque<Transaction> before = GetTransactionChain();
  std::vector<uint8_t> manyEntries = good;
  manyEntries[4] = 0xff;
  std::vector<uint8_t> longEntry = good;
  longEntry[8] = 0xff;
  std::vector<uint8_t> shortEntry = good;
  shortEntry[8] = 1;  // the start record's entry claims 1 byte
  const struct {
    const char* what;
    std::vector<uint8_t> block;
    const char* reason;
  } cases[] = {
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), "shorter than its header"},
      {"entries cut", std::vector<uint8_t>(good.begin(), good.end() - 3), "runs past the block"},
      {"too many entries", manyEntries, "more entries than the block can hold"},
      {"entry too long", longEntry, "runs past the block"},
      {"entry too short", shortEntry, "shorter than its record"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(LoadTransactions(c.block.data(), static_cast<uint32_t>(c.block.size()))) << c.what;
    EXPECT_NE(log().find(c.reason), std::string::npos) << c.what;
    EXPECT_EQ(GetTransactionChain(), before) << c.what;
  }
}

}  // namespace
