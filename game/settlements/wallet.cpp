/*
 * Keeps the belief and gem balances in one shared g_wallet and pairs changes to them with ledger
 * records. A reasoned gain or cost first refuses amounts it cannot take, then opens a transaction,
 * moves the balance through ChangeGems, SpendBeliefRaw or AddBeliefRaw, and lets a book function
 * pick the record for the reason. Those three only move balances and running totals, so calling
 * them directly leaves no ledger record. Fractional belief is turned into whole points first, with
 * beliefCarry holding the difference between calls. The server totals and loading write the fields
 * directly instead.
 */
#include "settlements/wallet.h"

#include <cmath>
#include <limits>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_gui.h"
#include "online/transactions.h"
#include "qxcrt/qxcrt.h"

namespace {

// Zero-initialised, so accountingOn starts at 0, the temporary wallet's value, until ResetWallet
// sets it to 1.
Wallet g_wallet{};

void resetWalletState() { ResetWallet(); }
GAME_RESET_HOOK(Wallet, resetWalletState);

bool accounting() { return g_wallet.accountingOn != 0; }

// Call it after the refusal checks and before the balance moves: a refused amount then leaves
// nothing open, and the checkpoint still sees the old state. Whoever opens must also append a
// record or call ClearTransactionOpen.
void openTransaction() {
  if (accounting()) MarkTransactionCheckpoint();
}

// The ledger's amounts are 32-bit: a larger one saturates, so the ledger leaves it out with its
// own line instead of booking a wrapped, smaller number.
int32_t ledgerAmount(int64_t amount) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(amount < lo ? lo : amount > hi ? hi : amount);
}

// A fractional amount a gain or cost can carry: a number, not negative, within the 32-bit points.
bool acceptedAmount(float x, const char* operation) {
  // Not-a-number fails both comparisons, so it is refused here without a test of its own.
  if (x >= 0.0f && x <= WALLET_AMOUNT_MAX) return true;
  LogPrint(LOG_TRANSACTIONS, "%s refused the amount %f", operation, static_cast<double>(x));
  return false;
}

bool acceptedCount(int64_t n, const char* operation) {
  if (n >= 0) return true;
  LogPrint(LOG_TRANSACTIONS, "%s refused the amount %lld", operation, static_cast<long long>(n));
  return false;
}

// ---- the ledger's record of each reason ----

void bookGemsUsed(int64_t gems, int32_t reason) {
  switch (reason) {
    case TRT_HOUSE_BOOST: AddHouseBoostTransaction(ledgerAmount(gems)); break;
    case TRT_SHOP_PURCHASE_GEMS: AddShopPurchaseGemsTransaction(ledgerAmount(gems)); break;
    // The belief gain that follows the purchase appends it.
    case TRT_BUY_BELIEF: SetBuyBeliefGems(gems); break;
    default: ClearTransactionOpen(); break;
  }
}

// The same reason can arrive as a gain or a loss: TRT_HOUSE_DESTROY passes true here and in
// bookCost but false in bookGain. A reason without a case must still close the transaction that
// was opened for it.
void bookPenalty(int64_t n, int32_t reason) {
  switch (reason) {
    case TRT_FOLLOWER_DIED: AddFollowerDiedTransaction(ledgerAmount(n)); break;
    case TRT_HOUSE_DESTROY: AddHouseDestroyTransaction(ledgerAmount(n), true); break;
    case TRT_SCULPT_ELASTIC_BREAK: AddElasticBreakTransaction(ledgerAmount(n)); break;
    default: ClearTransactionOpen(); break;
  }
}

void bookWholeGain(int32_t n, int32_t reason) {
  switch (reason) {
    case TRT_COLLECT: AddCollectTransaction(n); break;
    case TRT_CARD_REWARD: case TRT_PLAYER_AWARD: case TRT_NEW_ONE: AddBeliefTransaction(n, reason); break;
    case TRT_TREE_DESTROY: AddTreeDestroyTransaction(n); break;
    default: ClearTransactionOpen(); break;
  }
}

void bookGain(int32_t points, int32_t reason) {
  switch (reason) {
    case TRT_SCULPT_REFUND: AddSculptRefundTransaction(points); break;
    case TRT_FOLLOWER_DIED: AddFollowerDiedTransaction(points); break;
    case TRT_BUY_BELIEF: AddBuyBeliefTransaction(points); break;
    case TRT_GOD_POWER: AddGodPowerTransaction(points, false); break;
    case TRT_HOUSE_DESTROY: AddHouseDestroyTransaction(points, false); break;
    default: ClearTransactionOpen(); break;
  }
}

void bookCost(int32_t points, int32_t reason) {
  switch (reason) {
    case TRT_SCULPT_COST: AddSculptCostTransaction(points); break;
    case TRT_WOLF_CLICK: AddWolfClickTransaction(points); break;
    case TRT_SHOP_PURCHASE: AddShopPurchaseTransaction(points); break;
    case TRT_BEAUTIFY: AddBeautifyTransaction(points); break;
    case TRT_GOD_POWER: AddGodPowerTransaction(points, true); break;
    case TRT_HOUSE_DESTROY: AddHouseDestroyTransaction(points, true); break;
    default: ClearTransactionOpen(); break;
  }
}

// ---- the chunk's little-endian words ----

void putWord(uint8_t* at, uint64_t value) {
  // Shifting fixes the byte order whatever the machine's own: the value 2 is stored as 2 followed
  // by seven zero bytes.
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getWord(const uint8_t* at) {
  uint64_t value = 0;
  // The byte is widened before the shift, because a plain int cannot be shifted by the 32 to 56
  // bits the upper bytes need.
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

// Words count from 0, the version word, so word 3 starts at byte 24.
int64_t getSigned(const uint8_t* data, int word) { return static_cast<int64_t>(getWord(data + 8 * word)); }

// in - out + adjust. Totals read from a file can be anything: the result wraps as the machine's
// words do rather than overflowing into undefined behaviour.
int64_t inLessOut(int64_t in, int64_t out, int64_t adjust) {
  return static_cast<int64_t>(static_cast<uint64_t>(in) - static_cast<uint64_t>(out) + static_cast<uint64_t>(adjust));
}

// Bytes a chunk of the version needs; 0 for a version that is not read.
int32_t bytesOfVersion(uint64_t version) {
  switch (version) {
    case 0: return CURRENCY_DATA_V0_BYTES;
    case 1: return CURRENCY_DATA_V1_BYTES;
    case 2: return CURRENCY_DATA_BYTES;
    default: return 0;
  }
}

void finishLoad() {
  ResetTransactionChain();
  FormatGemsText();
}

}  // namespace

const Wallet& GetWallet() { return g_wallet; }

int64_t GetGems() { return g_wallet.gems; }
int64_t GetBelief() { return g_wallet.belief; }
bool HasGems(int64_t n) { return g_wallet.gems >= n; }

// ---- gems ----

void ChangeGems(int64_t delta) {
  if (accounting()) {
    if (delta > 0) g_wallet.gemsIn += delta;
    // The delta is negative here, so subtracting it raises the total: -5 adds 5 to gemsOut.
    if (delta < 0) g_wallet.gemsOut -= delta;
  }
  g_wallet.gems += delta;
  FormatGemsText();
}

bool UseGems(int64_t n, int32_t reason) {
  // The balance is checked here because ChangeGems has no lower limit of its own.
  if (!acceptedCount(n, "UseGems") || g_wallet.gems < n) return false;
  LogPrint(LOG_TRANSACTIONS, "Use Gems : %i", ledgerAmount(n));
  openTransaction();
  ChangeGems(-n);
  if (accounting()) bookGemsUsed(n, reason);
  return true;
}

void GainGems(int32_t n, int32_t reason) {
  if (!acceptedCount(n, "GainGems")) return;
  LogPrint(LOG_TRANSACTIONS, "Gain Gems : %i", n);
  openTransaction();
  ChangeGems(n);
  if (!accounting()) return;
  if (reason == TRT_BASIC_GEMS)
    AddGemsReceivedTransaction(n, TRT_BASIC_GEMS);
  else
    ClearTransactionOpen();
}

void SetServerGemsIn(uint32_t total) {
  if (g_wallet.gemsIn >= static_cast<int64_t>(total)) return;
  MarkTransactionCheckpoint();
  // With gemsIn 100, gems 30 and a server total of 120, the difference is 20: gemsIn becomes 120
  // and gems 50. Going through ChangeGems would count the difference in gemsIn a second time while
  // accounting is on.
  const int64_t difference = static_cast<int64_t>(total) - g_wallet.gemsIn;
  g_wallet.gemsIn = total;
  AddServerGemUpdateTransaction(ledgerAmount(difference), 0, 0);
  g_wallet.gems += difference;
}

void SetServerGemsOut(uint32_t total) {
  if (g_wallet.gemsOut >= static_cast<int64_t>(total)) return;
  MarkTransactionCheckpoint();
  const int64_t difference = static_cast<int64_t>(total) - g_wallet.gemsOut;
  g_wallet.gemsOut = total;
  AddServerGemUpdateTransaction(0, ledgerAmount(difference), 0);
  g_wallet.gems -= difference;
}

// ---- belief in whole points ----

void ChangeBeliefRaw(int64_t delta) {
  if (accounting()) {
    if (delta > 0) g_wallet.beliefIn += delta;
    if (delta < 0) g_wallet.beliefOut -= delta;
  }
  g_wallet.belief += delta;
}

bool SpendBeliefRaw(int64_t n) {
  if (n < 0 || g_wallet.belief < n) return false;
  // The effect's flag is set only past ten points: 10 passes false, 11 passes true.
  SetGemChangeEffect(n > 10);
  ChangeBeliefRaw(-n);
  return true;
}

void AddBeliefRaw(uint32_t n) {
  SetGemChangeEffect(n > 10);
  if (accounting() && n > 0) g_wallet.beliefIn += n;
  g_wallet.belief += n;
}

void UseBelief(int64_t n, int32_t reason) {
  if (!acceptedCount(n, "UseBelief")) return;
  openTransaction();
  // With 5 points held, a penalty of 5 takes nothing while a penalty of 4 leaves 1.
  if (g_wallet.belief > n) SpendBeliefRaw(n);
  if (accounting()) bookPenalty(n, reason);
}

void GainBeliefWhole(int32_t n, int32_t reason) {
  if (!acceptedCount(n, "GainBeliefWhole")) return;
  openTransaction();
  // The cast cannot wrap, since negative counts were refused above. Whole gains leave beliefCarry
  // alone.
  AddBeliefRaw(static_cast<uint32_t>(n));
  if (accounting()) bookWholeGain(n, reason);
}

// ---- belief in fractional amounts ----

bool GainBelief(float x, int32_t reason) {
  if (!acceptedAmount(x, "GainBelief")) return false;
  // The carry is belief already credited ahead, so it comes off the gain first. With a carry of
  // 0.5, a gain of 2.25 owes 1.75, credits 2 points and leaves a carry of 0.25. A gain of 0.25
  // would owe -0.25, so it credits nothing and just lowers the carry to 0.25.
  const float owed = x - g_wallet.beliefCarry;
  if (owed <= 0.0f) {
    g_wallet.beliefCarry = -owed;
    return true;
  }
  openTransaction();
  const float points = std::ceil(owed);
  g_wallet.beliefCarry = points - owed;
  AddBeliefRaw(static_cast<uint32_t>(points));
  if (accounting()) bookGain(static_cast<int32_t>(points), reason);
  return true;
}

bool TryUseBelief(float x, int32_t reason) {
  if (!acceptedAmount(x, "TryUseBelief")) return false;
  // A cost adds to the carry and takes a point only when a whole one has built up. With a carry of
  // 0.25, a cost of 1.5 makes 1.75: 1 point is spent and 0.75 carried. A cost of 0.5 makes 0.75,
  // which is only carried, with no transaction opened.
  const float owed = g_wallet.beliefCarry + x;
  const int64_t points = static_cast<int64_t>(owed);
  if (points == 0) {
    g_wallet.beliefCarry = owed;
    return true;
  }
  openTransaction();
  // The transaction is already open at this point, so a failed spend has to close it. The carry is
  // written only after success, so a failed cost can be tried again without being counted twice.
  if (!SpendBeliefRaw(points)) {
    if (accounting()) ClearTransactionOpen();
    EndGemChangeEffect();
    return false;
  }
  if (accounting()) bookCost(ledgerAmount(points), reason);
  g_wallet.beliefCarry = owed - static_cast<float>(points);
  return true;
}

bool ChangeBelief(float x, int32_t reason) {
  if (x < 0.0f) return TryUseBelief(-x, reason);
  GainBelief(x, reason);
  return true;
}

void ApplyBeliefChange(float x, int32_t reason) {
  if (x < 0.0f) {
    // Out of a point count's range the cost is refused whole rather than truncated to nonsense.
    if (-x > WALLET_AMOUNT_MAX) {
      LogPrint(LOG_TRANSACTIONS, "ApplyBeliefChange refused the amount %f", static_cast<double>(x));
      return;
    }
    // The fraction is dropped, not carried: -2.75 becomes a penalty of 2.
    UseBelief(static_cast<int64_t>(-x), reason);
  } else {
    GainBelief(x, reason);
  }
}

// ---- switching and storage ----

void ResetWallet() {
  g_wallet = Wallet{};
  // The cleared wallet would otherwise count as the temporary one, and nothing would be booked.
  g_wallet.accountingOn = 1;
}

void UseTemporaryWallet() {
  // A second call would stash the temporary balances over the player's own, so it does nothing.
  if (!accounting()) return;
  g_wallet.stashedGems = g_wallet.gems;
  g_wallet.stashedBelief = g_wallet.belief;
  g_wallet.gems = 0;
  g_wallet.belief = 0;
  g_wallet.accountingOn = 0;
}

void RestoreWallet() {
  // Without a stash in use, restoring would overwrite the live balances with old or zero ones.
  if (accounting()) return;
  g_wallet.gems = g_wallet.stashedGems;
  g_wallet.belief = g_wallet.stashedBelief;
  g_wallet.accountingOn = 1;
}

uint8_t* SaveCurrencyData(int32_t* length) {
  auto* chunk = static_cast<uint8_t*>(qxcrt::malloc(CURRENCY_DATA_BYTES));
  if (!chunk) {
    *length = -1;
    return nullptr;
  }
  // The order is the file format: belief comes before gems, and LoadCurrencyData reads the words
  // back by position. With the version word, the six fields fill 7 * 8 = 56 bytes.
  const int64_t fields[] = {g_wallet.gemsIn, g_wallet.gemsOut, g_wallet.beliefIn,
                            g_wallet.beliefOut, g_wallet.belief, g_wallet.gems};
  putWord(chunk, CURRENCY_DATA_VERSION);
  for (int i = 0; i < 6; ++i) putWord(chunk + 8 * (i + 1), static_cast<uint64_t>(fields[i]));
  *length = CURRENCY_DATA_BYTES;
  return chunk;
}

void LoadCurrencyData(int32_t length, const uint8_t* data) {
  // Under 8 bytes there is no whole version word to read, so 8 stands as the needed size and the
  // length check below refuses the chunk.
  const uint64_t version = data && length >= 8 ? getWord(data) : 0;
  const int32_t needed = data && length >= 8 ? bytesOfVersion(version) : 8;
  // A version 2 chunk of 40 bytes stops here, as it needs 56. An unknown version needs 0, so it
  // passes this check and skips the field reads below.
  if (needed > 0 && length < needed) {
    LogPrint(LOG_TRANSACTIONS, "Currency data of %d bytes refused: version %llu needs %d", length,
             static_cast<unsigned long long>(version), needed);
    finishLoad();
    return;
  }
  // The player's own wallet must be back before the fields are read; a later restore would replace
  // the loaded balances with the stashed ones.
  RestoreWallet();
  if (needed > 0) {
    g_wallet.gemsIn = getSigned(data, 1);
    g_wallet.gemsOut = getSigned(data, 2);
  }
  if (version == 1) {
    g_wallet.beliefIn = getSigned(data, 3);
    g_wallet.beliefOut = getSigned(data, 4);
    // Version 1 stores totals but no balances, so they are derived: 100 in and 30 out with no
    // adjustment give 70. Version 0 brings only the two gem totals and leaves the balances as they
    // are.
    g_wallet.belief = inLessOut(g_wallet.beliefIn, g_wallet.beliefOut, g_wallet.beliefAdjust);
    g_wallet.gems = inLessOut(g_wallet.gemsIn, g_wallet.gemsOut, g_wallet.gemsAdjust);
  } else if (version == 2) {
    g_wallet.beliefIn = getSigned(data, 3);
    g_wallet.beliefOut = getSigned(data, 4);
    g_wallet.belief = getSigned(data, 5);
    g_wallet.gems = getSigned(data, 6);
  }
  finishLoad();
}
