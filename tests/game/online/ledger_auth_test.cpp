// The ledger authorised by the game-server peer over the live link: a seeded session of a thousand
// postings (some with amounts their fields cannot carry, some wallet changes made outside the
// ledger) replayed and authorised in parts with no discrepancy, its saved chain loading back
// identical, and what the game does when the peer's answer is wrong, names too many records or
// never comes.
#include <random>
#include <string>
#include <vector>

#include "chain_checks.h"
#include "link_fixture.h"
#include "online/transactions.h"

namespace {

using linktest::LinkTest;

TransactionState g_wallet;
TransactionState walletState() { return g_wallet; }

class LedgerAuth : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    g_wallet = TransactionState{};
    g_wallet.belief = 5000;
    g_wallet.gems = 50;
    SetTransactionStateSource(&walletState);
    ResetTransactionChain();
    RegisterTransactionAuthResponder();
  }
  void TearDown() override {
    SetTransactionStateSource(nullptr);
    LinkTest::TearDown();
  }

  // One wallet change as the wallet makes it: a checkpoint, the change, the posting of its kind.
  // Amounts out of a field's range are left out of the ledger; the next checkpoint's marker
  // covers them.
  static void walletChange(std::mt19937& random) {
    const int kind = static_cast<int>(random() % 9);
    const bool outOfRange = random() % 25 == 0;
    const int32_t a = outOfRange ? (random() % 2 ? 20000 : -5) : static_cast<int32_t>(1 + random() % 400);
    const int32_t g = outOfRange ? 20000 : static_cast<int32_t>(1 + random() % 5);
    TransactionState& w = g_wallet;
    if (kind == 8) {
      w.belief += a;  // outside the ledger
      return;
    }
    MarkTransactionCheckpoint();
    switch (kind) {
      case 0:
        w.belief -= a;
        w.beliefOut += a;
        AddSculptCostTransaction(a);
        break;
      case 1:
        w.belief += a;
        w.beliefIn += a;
        AddCollectTransaction(a);
        break;
      case 2:
        w.gems += g;
        w.gemsIn += g;
        AddGemsReceivedTransaction(g, TRT_MINE_GEM);
        break;
      case 3:  // a god power paid: the record carries no amount
        w.belief -= a;
        w.beliefOut += a;
        AddGodPowerTransaction(a, true);
        break;
      case 4:  // a god power's belief returned
        w.belief += a;
        w.beliefIn += a;
        AddGodPowerTransaction(a, false);
        break;
      case 5:
        w.gems -= g;
        w.gemsOut += g;
        AddHouseBoostTransaction(g);
        break;
      case 6:
        w.gems -= g;
        w.gemsIn += g;
        w.belief += a;
        w.beliefIn += a;
        SetBuyBeliefGems(g);
        AddBuyBeliefTransaction(a);
        break;
      default:
        w.belief += a;
        w.beliefIn += a;
        AddBeliefTransaction(a, TRT_CARD_REWARD);
        break;
    }
  }

  static bool chainIntact() { return chaincheck::chainIntact(); }
  int peerSaw(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : peer_.Log()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // A frame of the store pump's two steps that matter here.
  void authFrame(int64_t stepMs = 1) {
    frame(stepMs);
    UpdateTransactionAuth();
  }
  // Postings until the chain is due for authorisation, alternating kinds so that every posting
  // makes a record of its own.
  static void growPastTrigger() {
    for (int i = 0; !IsTransactionAuthDue(); ++i) {
      MarkTransactionCheckpoint();
      if (i % 2) {
        g_wallet.belief -= 1;
        g_wallet.beliefOut += 1;
        AddSculptCostTransaction(1);
      } else {
        g_wallet.belief += 1;
        g_wallet.beliefIn += 1;
        AddCollectTransaction(1);
      }
    }
  }
};

TEST_F(LedgerAuth, ASeededSessionIsAuthorisedInPartsWithNoDiscrepancyAndSavesIdentical) {
  startPeer({{"off", "true"}});
  ASSERT_TRUE(logIn());
  std::mt19937 random(91);
  for (int i = 0; i < 1000; ++i) {
    walletChange(random);
    authFrame();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  MarkTransactionCheckpoint();  // the last outside change, if any, becomes its marker
  ClearTransactionOpen();
  ASSERT_TRUE(pumpUntil([] {
    UpdateTransactionAuth();
    return GetTransactionAuthOutstanding() == 0 && !IsTransactionAuthDue();
  }));

  EXPECT_EQ(peerSaw("AUTH refused"), 0);
  EXPECT_GE(peerSaw("AUTH "), 3);
  EXPECT_FALSE(TransactionDiscrepancyFound());
  EXPECT_TRUE(chainIntact());
  EXPECT_EQ(GetLastPostedTransactionState(), g_wallet);
  const std::string log = logText();
  EXPECT_NE(log.find("Left out a"), std::string::npos);
  EXPECT_NE(log.find("Clearing"), std::string::npos);
  EXPECT_EQ(log.find("cannot clear"), std::string::npos);

  // What is left of the chain saves and loads back as it was.
  chaincheck::expectSavedChainLoadsBack();
}

struct BadAuthAnswer {
  const char* title;
  gsp::LedgerFault fault;
  const char* logLine;
};

class LedgerAuthFaults : public LedgerAuth, public ::testing::WithParamInterface<BadAuthAnswer> {};

TEST_P(LedgerAuthFaults, ClearNothing) {
  const BadAuthAnswer& c = GetParam();
  startPeer({{"off", "true"}});
  ASSERT_TRUE(logIn());
  peer_.SetLedgerFault(c.fault);
  growPastTrigger();
  const std::deque<Transaction> before = GetTransactionChain();
  authFrame();
  ASSERT_TRUE(peer_.WaitFor("AUTH ", 5000));
  if (c.fault != gsp::LedgerFault::Silence) {
    ASSERT_TRUE(pumpUntil([] { return GetTransactionAuthOutstanding() == 0; }));
    EXPECT_NE(logText().find(c.logLine), std::string::npos);
  } else {
    // Unanswered, the request goes out again, but not before 6 seconds have passed.
    for (int i = 0; i < 50; ++i) authFrame(100);
    EXPECT_EQ(peerSaw("AUTH "), 1);
    ASSERT_TRUE(pumpUntil([&] {
      UpdateTransactionAuth();
      return peerSaw("AUTH ") >= 2;
    }, 5000, 100));
  }
  EXPECT_EQ(GetTransactionChain(), before);
  EXPECT_EQ(peerSaw("AUTH refused"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LedgerAuthFaults,
    ::testing::Values(BadAuthAnswer{"WrongHash", gsp::LedgerFault::WrongHash,
                                    "cannot clear transactions as state hashes don't match."},
                      BadAuthAnswer{"TooMany", gsp::LedgerFault::TooMany, "can't really Clear any more"},
                      BadAuthAnswer{"Silence", gsp::LedgerFault::Silence, ""}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(LedgerAuth, APeerThatFindsABrokenChainRefusesIt) {
  startPeer({{"off", "true"}});
  ASSERT_TRUE(logIn());
  growPastTrigger();
  // A posting made without its checkpoint: its record claims the state before it was the last
  // post-state, and the wallet has moved on, so the chain no longer follows.
  g_wallet.belief -= 9;
  g_wallet.beliefOut += 9;
  AddWolfClickTransaction(9);
  MarkTransactionCheckpoint();
  g_wallet.gems += 1;
  g_wallet.gemsIn += 1;
  AddGemsReceivedTransaction(1, TRT_MINE_GEM);
  EXPECT_TRUE(TransactionDiscrepancyFound());
  const std::deque<Transaction> before = GetTransactionChain();
  authFrame();
  ASSERT_TRUE(peer_.WaitFor("AUTH refused: record", 5000));
  for (int i = 0; i < 20; ++i) authFrame();
  EXPECT_EQ(GetTransactionChain(), before);
  EXPECT_EQ(peerSaw("AUTH "), 1);
}

}  // namespace
