// The wallet: belief with its carried fraction, gems, the totals with accounting on and off, what
// the ledger books for each reason and in which order, the server's gem totals, refused amounts,
// and the "currencyDatav1" chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame/game_log.h"
#include "frame/svc_online.h"
#include "online/transactions.h"
#include "qxcrt/qxcrt.h"
#include "settlements/wallet.h"
#include "support/test_world.h"

namespace {

// Each test starts with the log open and a fresh transaction chain. The wallet and the chain are
// global, so the helpers that read only them are static; logged() needs the fixture's world.
class WalletTest : public testsupport::GameTest {
 protected:
  void SetUp() override {
    LogOpen(static_cast<uint64_t>(world().utcMs() / 1000));
    ResetTransactionChain();
  }
  void TearDown() override { LogClose(); }

  // Amounts to start from, outside the ledger: the chain starts again from them.
  static void fund(int32_t belief, int32_t gems) {
    // TRT_NONE books no record, so the ledger's next checkpoint would find an unexplained change
    // and post a marker. Resetting the chain afterwards makes the funded wallet its starting
    // state. The totals still count the funding: after fund(10, 0) beliefIn is 10.
    GainBeliefWhole(belief, TRT_NONE);
    GainGems(gems, TRT_NONE);
    ResetTransactionChain();
  }
  static size_t records() { return GetTransactionChain().size(); }
  // Needs a chain that is not empty. The reference points into the chain, so read it again after
  // each change.
  static const Transaction& lastRecord() { return GetTransactionChain().back(); }
  bool logged(const std::string& text) { return world().logText().find(text) != std::string::npos; }

  static void expectWallet(int64_t belief, int64_t gems, int64_t beliefIn, int64_t beliefOut, int64_t gemsIn,
                           int64_t gemsOut) {
    const Wallet& w = GetWallet();
    EXPECT_EQ(w.belief, belief);
    EXPECT_EQ(w.gems, gems);
    EXPECT_EQ(w.beliefIn, beliefIn);
    EXPECT_EQ(w.beliefOut, beliefOut);
    EXPECT_EQ(w.gemsIn, gemsIn);
    EXPECT_EQ(w.gemsOut, gemsOut);
  }
};

// ---- belief with the carried fraction ----

struct BeliefStep {
  bool gain;  // GainBelief, else TryUseBelief
  float amount;
  bool result;
  int64_t belief;
  float owed;
};
// The steps run in order on one wallet, so each expected value builds on the step before. The
// title becomes the test's name and may hold only letters, digits and underscores.
struct BeliefCase {
  const char* title;
  int32_t startPoints;
  std::vector<BeliefStep> steps;
};
void PrintTo(const BeliefCase& c, std::ostream* out) { *out << c.title; }

class Fractions : public WalletTest, public ::testing::WithParamInterface<BeliefCase> {};

// The wallet holds whole points, and beliefCarry is the fraction the player still owes. A gain
// first pays that off and rounds the rest up: 2.3 with nothing owed credits 3 and owes 0.7. A cost
// is added to it and only whole points are taken: 0.7 + 1.5 = 2.2 takes 2 and owes 0.2.
TEST_P(Fractions, CreditWholePointsAndCarryTheRest) {
  GainBeliefWhole(GetParam().startPoints, TRT_NONE);
  int step = 0;
  for (const BeliefStep& s : GetParam().steps) {
    const bool result = s.gain ? GainBelief(s.amount, TRT_NONE) : TryUseBelief(s.amount, TRT_NONE);
    EXPECT_EQ(result, s.result) << "step " << step;
    EXPECT_EQ(GetBelief(), s.belief) << "step " << step;
    // The carry sums floats such as 0.3, which have no exact binary form, so it gets a tolerance
    // while the whole belief is compared exactly.
    EXPECT_NEAR(GetWallet().beliefCarry, s.owed, 1e-5) << "step " << step;
    ++step;
  }
}

// In the first case 0.4 credits a whole point and owes 0.6; the later gains only pay that down, so
// belief stays at 1. In the third, three costs of 0.3 succeed on an empty wallet because no whole
// point is due yet. The fourth would bring the carry to 1.2 and need a point, so it fails and
// leaves 0.9.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fractions,
    ::testing::Values(
        BeliefCase{"GainsPayOffTheOwedFractionBeforeCreditingMore",
                   0,
                   {{true, 0.4f, true, 1, 0.6f}, {true, 0.5f, true, 1, 0.1f}, {true, 0.1f, true, 1, 0.0f}}},
        BeliefCase{"SmallCostsAddUpToAWholePoint",
                   5,
                   {{false, 0.3f, true, 5, 0.3f},
                    {false, 0.3f, true, 5, 0.6f},
                    {false, 0.3f, true, 5, 0.9f},
                    {false, 0.3f, true, 4, 0.2f}}},
        BeliefCase{"ACostThatCannotBePaidKeepsTheCarry",
                   0,
                   {{false, 0.3f, true, 0, 0.3f},
                    {false, 0.3f, true, 0, 0.6f},
                    {false, 0.3f, true, 0, 0.9f},
                    {false, 0.3f, false, 0, 0.9f}}},
        BeliefCase{"AGainThenACostSpendTheOwedFractionToo",
                   0,
                   {{true, 2.3f, true, 3, 0.7f}, {false, 1.5f, true, 1, 0.2f}}}),
    [](const auto& info) { return std::string(info.param.title); });

// A penalty of 10 takes nothing from exactly 10, yet its record carries 10. TryUseBelief needs no
// more than the cost itself, so it may empty the wallet. beliefOut ends at 10 from that cost
// alone: a penalty not taken is not counted.
TEST_F(WalletTest, APenaltyIsTakenOnlyFromMoreThanItButIsBookedEitherWay) {
  fund(10, 0);
  const size_t before = records();
  UseBelief(10, TRT_FOLLOWER_DIED);
  EXPECT_EQ(GetBelief(), 10);
  ASSERT_EQ(records(), before + 1);
  EXPECT_EQ(lastRecord().type, TRT_FOLLOWER_DIED);
  EXPECT_EQ(lastRecord().amount, 10);

  EXPECT_TRUE(TryUseBelief(10, TRT_SCULPT_COST));
  EXPECT_EQ(GetBelief(), 0);
  expectWallet(0, 0, 10, 10, 0, 0);
}

TEST_F(WalletTest, ChangeAndApplyPickCostOrGainBySign) {
  GainBeliefWhole(3, TRT_NONE);
  EXPECT_FALSE(ChangeBelief(-5.0f, TRT_NONE)) << "a cost the wallet cannot pay";
  EXPECT_TRUE(ChangeBelief(1.5f, TRT_NONE));
  EXPECT_EQ(GetBelief(), 5);
  ApplyBeliefChange(-4.9f, TRT_NONE);  // a penalty of 4, taken from the 5 held
  EXPECT_EQ(GetBelief(), 1);
  ApplyBeliefChange(-1.0f, TRT_NONE);  // 1 is not more than 1: nothing taken
  EXPECT_EQ(GetBelief(), 1);
}

// ---- gems and the totals ----

TEST_F(WalletTest, GemsMoveTheirTotalsOnlyWhileAccountingIsOn) {
  ChangeGems(0);
  expectWallet(0, 0, 0, 0, 0, 0);
  GainGems(12, TRT_MINE_GEM);
  EXPECT_TRUE(HasGems(12));
  EXPECT_FALSE(UseGems(13, TRT_HOUSE_BOOST));
  EXPECT_TRUE(UseGems(5, TRT_HOUSE_BOOST));
  expectWallet(0, 7, 0, 0, 12, 5);
  EXPECT_EQ(lastRecord().type, TRT_HOUSE_BOOST);
  EXPECT_EQ(lastRecord().extra0, 5);
  EXPECT_TRUE(logged("Use Gems : 5"));
  EXPECT_TRUE(logged("Gain Gems : 12"));
}

TEST_F(WalletTest, TheTemporaryWalletBooksNothingAndThePlayersOwnComesBack) {
  GainBeliefWhole(50, TRT_COLLECT);
  GainGems(7, TRT_BASIC_GEMS);
  const size_t before = records();
  // The player's wallet is set aside and a zero balance takes its place. Gains, costs and
  // penalties work on it as usual, 20 - 5 - 1 = 14, but reach neither the ledger nor the player's
  // totals.
  UseTemporaryWallet();
  EXPECT_EQ(GetBelief(), 0);
  EXPECT_EQ(GetGems(), 0);
  GainBelief(20.0f, TRT_SCULPT_REFUND);
  EXPECT_TRUE(TryUseBelief(5.0f, TRT_SCULPT_COST));
  GainGems(3, TRT_BASIC_GEMS);
  UseBelief(1, TRT_FOLLOWER_DIED);
  EXPECT_EQ(GetBelief(), 14);
  EXPECT_EQ(records(), before) << "nothing booked";
  // Stashing again here would put the temporary wallet over the player's own, and the restore
  // would bring back 14 belief instead of 50.
  UseTemporaryWallet();  // already in use: the stash is kept
  RestoreWallet();
  expectWallet(50, 7, 50, 0, 7, 0);
  RestoreWallet();
  expectWallet(50, 7, 50, 0, 7, 0);
}

TEST_F(WalletTest, ServerTotalsOnlyEverRaiseTheWallets) {
  GainGems(10, TRT_BASIC_GEMS);
  const size_t before = records();
  // The server sends running totals, not amounts, and the wallet applies the difference from its
  // own: 15 against 10 adds 5 gems, 3 spent against 0 takes 3. An equal or lower total is ignored,
  // so a repeated one is not counted twice.
  SetServerGemsIn(10);
  SetServerGemsIn(4);
  EXPECT_EQ(records(), before) << "no transaction opened";
  SetServerGemsIn(15);
  EXPECT_EQ(GetGems(), 15);
  EXPECT_EQ(lastRecord().type, TRT_SERVER_GEM_UPDATE);
  EXPECT_EQ(lastRecord().extra1, 5);
  SetServerGemsOut(3);
  expectWallet(0, 12, 0, 0, 15, 3);
  EXPECT_EQ(lastRecord().extra0, 3);
  // Also with the temporary wallet in use, which they change as they find it.
  UseTemporaryWallet();
  // Only the step from 15 to 20 is added, so the temporary wallet starts with no gems but with the
  // player's total in.
  SetServerGemsIn(20);
  EXPECT_EQ(GetGems(), 5);
  EXPECT_EQ(GetWallet().gemsIn, 20);
}

// The gem half is left open; the belief half appends the purchase (the ledger's checkpoint before
// it carries the gems spent in a marker).
TEST_F(WalletTest, ABeliefPurchaseIsAppendedByItsBeliefHalf) {
  GainGems(10, TRT_BASIC_GEMS);
  const size_t before = records();
  // With this reason the gems are taken at once, but the record comes only with GainBelief under
  // the same reason. It carries the points credited, 100, not the 99.5 asked for.
  EXPECT_TRUE(UseGems(4, TRT_BUY_BELIEF));
  EXPECT_EQ(records(), before) << "left open for the belief";
  EXPECT_TRUE(GainBelief(99.5f, TRT_BUY_BELIEF));
  EXPECT_EQ(lastRecord().type, TRT_BUY_BELIEF);
  EXPECT_EQ(lastRecord().amount, 100);
  expectWallet(100, 6, 100, 0, 10, 4);
  EXPECT_FALSE(TransactionDiscrepancyFound());
}

// One change and the record it should append. Whether a reason is booked depends on the operation
// too: GainBeliefWhole records TRT_COLLECT and GainBelief does not, while for TRT_SCULPT_REFUND it
// is the other way round.
struct Booking {
  const char* title;
  std::function<void()> change;
  int32_t type;  // the record appended, TRT_NONE for none
  int32_t amount;
  int32_t gems;  // extra0 (spent) or extra1 (gained)
};
void PrintTo(const Booking& c, std::ostream* out) { *out << c.title; }

class Bookings : public WalletTest, public ::testing::WithParamInterface<Booking> {};

// Each operation books its own reasons and closes the transaction for any other.
TEST_P(Bookings, AppendTheReasonsRecordOrNone) {
  fund(100, 50);
  const size_t before = records();
  GetParam().change();
  if (GetParam().type == TRT_NONE) {
    EXPECT_EQ(records(), before);
    return;
  }
  ASSERT_EQ(records(), before + 1);
  EXPECT_EQ(lastRecord().type, GetParam().type);
  EXPECT_EQ(lastRecord().amount, GetParam().amount);
  // A row's gems are either spent or gained, so the sum of both fields gives the expected number
  // without the row saying which.
  EXPECT_EQ(lastRecord().extra0 + lastRecord().extra1, GetParam().gems);
}

// Amounts are the whole points moved: a cost of 2.5 takes 2 and a refund of 1.2 credits 2. A spent
// god power and a destroyed house's penalty are recorded with amount 0 although belief is taken.
// The funding covers each cost here, so no row depends on a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bookings,
    ::testing::Values(
        Booking{"CostOfSculpting", [] { TryUseBelief(2.5f, TRT_SCULPT_COST); }, TRT_SCULPT_COST, 2, 0},
        Booking{"CostOfAWolfClick", [] { TryUseBelief(3, TRT_WOLF_CLICK); }, TRT_WOLF_CLICK, 3, 0},
        Booking{"CostOfAShopItem", [] { TryUseBelief(4, TRT_SHOP_PURCHASE); }, TRT_SHOP_PURCHASE, 4, 0},
        Booking{"CostOfBeautify", [] { TryUseBelief(5, TRT_BEAUTIFY); }, TRT_BEAUTIFY, 5, 0},
        Booking{"SpentGodPowerCarriesNoAmount", [] { TryUseBelief(6, TRT_GOD_POWER); }, TRT_GOD_POWER, 0, 0},
        Booking{"ReturnedGodPowerCarriesItsAmount", [] { GainBelief(6, TRT_GOD_POWER); }, TRT_GOD_POWER, 6, 0},
        Booking{"CostWithoutARecord", [] { TryUseBelief(7, TRT_MINE_GEM); }, TRT_NONE, 0, 0},
        Booking{"RefundOfSculpting", [] { GainBelief(1.2f, TRT_SCULPT_REFUND); }, TRT_SCULPT_REFUND, 2, 0},
        Booking{"GainWithoutARecord", [] { GainBelief(3, TRT_COLLECT); }, TRT_NONE, 0, 0},
        Booking{"Collection", [] { GainBeliefWhole(8, TRT_COLLECT); }, TRT_COLLECT, 8, 0},
        Booking{"TreeDestroyed", [] { GainBeliefWhole(9, TRT_TREE_DESTROY); }, TRT_TREE_DESTROY, 9, 0},
        Booking{"CardReward", [] { GainBeliefWhole(11, TRT_CARD_REWARD); }, TRT_CARD_REWARD, 11, 0},
        Booking{"NewOne", [] { GainBeliefWhole(12, TRT_NEW_ONE); }, TRT_NEW_ONE, 12, 0},
        Booking{"WholeGainWithoutARecord", [] { GainBeliefWhole(3, TRT_SCULPT_REFUND); }, TRT_NONE, 0, 0},
        Booking{"HouseDestroyedPenalty", [] { UseBelief(13, TRT_HOUSE_DESTROY); }, TRT_HOUSE_DESTROY, 0, 0},
        Booking{"ElasticBreakPenalty", [] { UseBelief(14, TRT_SCULPT_ELASTIC_BREAK); }, TRT_SCULPT_ELASTIC_BREAK,
                14, 0},
        Booking{"PenaltyWithoutARecord", [] { UseBelief(3, TRT_COLLECT); }, TRT_NONE, 0, 0},
        Booking{"BasicGems", [] { GainGems(3, TRT_BASIC_GEMS); }, TRT_BASIC_GEMS, 0, 3},
        Booking{"AwardedGemsAreNotBooked", [] { GainGems(3, TRT_IAP_REWARD); }, TRT_NONE, 0, 0},
        Booking{"ShopGems", [] { UseGems(6, TRT_SHOP_PURCHASE_GEMS); }, TRT_SHOP_PURCHASE_GEMS, 0, 6},
        Booking{"GodPowerGemsAreNotBooked", [] { UseGems(6, TRT_GOD_POWER_GEMS); }, TRT_NONE, 0, 0}),
    [](const auto& info) { return std::string(info.param.title); });

// The ledger captures the state before each change and replays the record over it: with the
// wallet booking in that order, a run of changes needs no marker and the chain stays whole.
TEST_F(WalletTest, BookedChangesChainWithoutMarkers) {
  // Belief runs 40, 28 (12.5 takes 12, owing 0.5), 31 (3.2 pays the 0.5 and credits 3 for the
  // other 2.7), 37 and 36, and gems go from 9 to 7. A record holding the asked amount instead of
  // the points moved would not replay to these balances.
  GainBeliefWhole(40, TRT_COLLECT);
  GainGems(9, TRT_BASIC_GEMS);
  EXPECT_TRUE(TryUseBelief(12.5f, TRT_SCULPT_COST));
  GainBelief(3.2f, TRT_SCULPT_REFUND);
  GainBeliefWhole(6, TRT_TREE_DESTROY);
  EXPECT_TRUE(UseGems(2, TRT_HOUSE_BOOST));
  EXPECT_TRUE(TryUseBelief(1.0f, TRT_BEAUTIFY));
  for (const Transaction& r : GetTransactionChain()) EXPECT_NE(r.type, TRT_MARKER);
  EXPECT_EQ(lastRecord().postHash, TransactionStateHash(CaptureTransactionState()));
  EXPECT_FALSE(TransactionDiscrepancyFound());
}

// A god power's cost, the totem's worship among them (reason 9), is booked as a record without an
// amount, as the server's replay of that kind expects: the spend is left to the marker that the
// next change's checkpoint posts, which carries the wallet as it stands. One marker a spend, each
// covering exactly that spend; the chain stays whole.
TEST_F(WalletTest, AGodPowerSpendIsCarriedByTheMarkerOfTheNextChange) {
  GainBeliefWhole(500, TRT_COLLECT);
  // The first spend goes from 500 to 450, the collection's checkpoint posts a marker holding 450,
  // and the collected point makes 451. The next two markers hold 401 and 352.
  for (int charge = 0; charge < 3; ++charge) {
    const int64_t before = GetBelief();
    ASSERT_TRUE(TryUseBelief(50.0f, TRT_GOD_POWER));
    GainBeliefWhole(1, TRT_COLLECT);
    int markers = 0;
    for (const Transaction& r : GetTransactionChain()) {
      if (r.type != TRT_MARKER) continue;
      ++markers;
      if (markers == charge + 1) {
        EXPECT_EQ(r.state.belief, before - 50) << "charge " << charge;
      }
    }
    EXPECT_EQ(markers, charge + 1);
  }
  EXPECT_EQ(lastRecord().postHash, TransactionStateHash(CaptureTransactionState()));
  EXPECT_FALSE(TransactionDiscrepancyFound());
}

// ---- refused amounts ----

struct Refusal {
  const char* title;
  std::function<void()> change;
  const char* line;
};
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.title; }

class Refused : public WalletTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, AmountsChangeNothingAndSaySo) {
  fund(20, 20);
  // Credits one point and leaves 0.75 owed, so the refusals meet a wallet whose carry is not zero.
  GainBelief(0.25f, TRT_NONE);
  const Wallet before = GetWallet();
  const size_t booked = records();
  GetParam().change();
  EXPECT_EQ(GetWallet(), before);
  EXPECT_EQ(records(), booked);
  EXPECT_TRUE(logged(GetParam().line)) << world().logText();
}

// A comparison with NaN is false, so a test for negative amounts alone would let it through. 1e12
// is finite but beyond a 32-bit count, and converting such a float to one is undefined. Rows with
// these values match only the start of the line, not the printed number.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"NegativeGain", [] { GainBelief(-3, TRT_COLLECT); }, "GainBelief refused the amount -3"},
        Refusal{"NotANumberGain", [] { GainBelief(std::nanf(""), TRT_COLLECT); }, "GainBelief refused"},
        Refusal{"EndlessGain", [] { GainBelief(INFINITY, TRT_COLLECT); }, "GainBelief refused"},
        Refusal{"NegativeCost", [] { TryUseBelief(-3, TRT_SCULPT_COST); }, "TryUseBelief refused the amount -3"},
        Refusal{"CostPastAPointCount", [] { TryUseBelief(1e12f, TRT_SCULPT_COST); }, "TryUseBelief refused"},
        Refusal{"NegativeWholeGain", [] { GainBeliefWhole(-5, TRT_CARD_REWARD); },
                "GainBeliefWhole refused the amount -5"},
        Refusal{"NegativePenalty", [] { UseBelief(-5, TRT_FOLLOWER_DIED); }, "UseBelief refused the amount -5"},
        Refusal{"PenaltyPastAPointCount", [] { ApplyBeliefChange(-1e12f, TRT_FOLLOWER_DIED); },
                "ApplyBeliefChange refused"},
        Refusal{"NegativeGems", [] { GainGems(-2, TRT_BASIC_GEMS); }, "GainGems refused the amount -2"},
        Refusal{"NegativeGemSpend", [] { UseGems(-2, TRT_HOUSE_BOOST); }, "UseGems refused the amount -2"}),
    [](const auto& info) { return std::string(info.param.title); });

// ---- the currency chunk ----

std::vector<uint8_t> chunk(std::vector<int64_t> words) {
  std::vector<uint8_t> bytes;
  // Shifting the unsigned value puts the lowest byte first on any machine and keeps a negative
  // word's bits: 300 becomes 2C 01 and six zero bytes.
  for (int64_t w : words)
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(w) >> (8 * i)));
  return bytes;
}

void load(const std::vector<uint8_t>& bytes) { LoadCurrencyData(static_cast<int32_t>(bytes.size()), bytes.data()); }

// The words are version, gems in, gems out, belief in, belief out, belief and gems; here 300 - 45
// = 255 and 70 - 20 = 50.
TEST_F(WalletTest, AVersionTwoChunkIsFiftySixLittleEndianBytesThatLoadBack) {
  GainBeliefWhole(300, TRT_NONE);
  GainGems(70, TRT_NONE);
  EXPECT_TRUE(TryUseBelief(45, TRT_NONE));
  EXPECT_TRUE(UseGems(20, TRT_NONE));
  int32_t length = -1;
  uint8_t* saved = SaveCurrencyData(&length);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(length, CURRENCY_DATA_BYTES);
  const std::vector<uint8_t> bytes(saved, saved + length);
  // The caller owns the saved buffer and must release it with the qxcrt free, so the bytes are
  // copied out first.
  qxcrt::free(saved);
  EXPECT_EQ(bytes, chunk({2, 70, 20, 300, 45, 255, 50}));

  ResetWallet();
  load(bytes);
  expectWallet(255, 50, 300, 45, 70, 20);
}

// Version 0 holds only the gem totals and leaves both amounts at 0. Version 1 adds the belief
// totals, and the amounts follow from them: 30 - 10 = 20 gems, 5 - 8 = -3 belief.
TEST_F(WalletTest, OlderVersionsLoadTheirFieldsAndVersionOneWorksOutTheAmounts) {
  load(chunk({0, 9, 4}));
  expectWallet(0, 0, 0, 0, 9, 4);
  // In less out, even below zero.
  load(chunk({1, 30, 10, 5, 8}));
  expectWallet(-3, 20, 5, 8, 30, 10);
  // Totals of any size: the difference wraps rather than overflowing.
  load(chunk({1, 0, 0, std::numeric_limits<int64_t>::min(), 1}));
  // The smallest 64-bit value less 1 wraps round to the largest; plain signed subtraction would be
  // undefined here.
  EXPECT_EQ(GetBelief(), std::numeric_limits<int64_t>::max());
}

// The player's 5 + 6 = 11 belief returns although nothing is read from the chunk. The chain is
// reset as well: the two collection records are gone and one record with the restored state
// remains.
TEST_F(WalletTest, AnUnknownVersionLoadsNothingButTheChainStartsAgain) {
  GainBeliefWhole(5, TRT_COLLECT);
  GainBeliefWhole(6, TRT_COLLECT);
  UseTemporaryWallet();
  load(chunk({7, 1, 2, 3, 4, 5, 6}));
  expectWallet(11, 0, 11, 0, 0, 0);
  EXPECT_EQ(GetWallet().accountingOn, 1) << "the player's own wallet comes back first";
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(GetTransactionChain().front().state, CaptureTransactionState());
}

// Three lengths are one byte short of their version's 24, 40 or 56, and the last cannot even hold
// the version word. Unlike an unknown version, a short chunk leaves the temporary wallet in use,
// with its 2 belief, though the chain still starts again.
TEST_F(WalletTest, AChunkShorterThanItsVersionNeedsIsRefusedWhole) {
  GainBeliefWhole(5, TRT_COLLECT);
  GainGems(3, TRT_BASIC_GEMS);
  UseTemporaryWallet();
  GainBeliefWhole(2, TRT_NONE);
  const Wallet before = GetWallet();
  const std::vector<uint8_t> full = chunk({2, 1, 2, 3, 4, 5, 6});
  for (const auto& [version, length] : std::vector<std::pair<int64_t, size_t>>{{0, 23}, {1, 39}, {2, 55}, {2, 7}}) {
    std::vector<uint8_t> bytes = full;
    bytes[0] = static_cast<uint8_t>(version);
    bytes.resize(length);
    load(bytes);
    EXPECT_EQ(GetWallet(), before) << length;
    EXPECT_EQ(records(), 1u) << "the chain starts again";
  }
  LoadCurrencyData(0, nullptr);
  EXPECT_EQ(GetWallet(), before);
  EXPECT_TRUE(logged("Currency data of 23 bytes refused: version 0 needs 24"));
  EXPECT_TRUE(logged("Currency data of 39 bytes refused: version 1 needs 40"));
  EXPECT_TRUE(logged("Currency data of 55 bytes refused: version 2 needs 56"));
}

}  // namespace
