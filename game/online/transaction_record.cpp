/*
 * Computes SHA-1 and uses it to tie each ledger record to the wallet state it leads to. A record's
 * type picks a row of one constant table, which holds its wire fields, the function that merges a
 * following record into it and the function that changes the wallet. ApplyTransaction runs that
 * effect on a copy of the record's state and hashes the result into the post hash. No mutable data
 * is shared between calls. Word order, byte order and the wrapping sums all feed the hash, so a
 * change to any of them breaks agreement with a peer replaying the chain.
 */
#include "online/transaction_record.h"

#include <cstring>

// ---- SHA-1 ------------------------------------------------------------------------------------

namespace {
// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers pass 1, 5 and 30.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
}  // namespace

void Sha1Transform(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    // SHA-1 reads its words big-endian, so the bytes are assembled by shifts and the host's byte
    // order does not matter. Each byte is widened to uint32_t first, because a byte of 0x80 or
    // more shifted by 24 would not fit a signed int.
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
           uint32_t{block[4 * i + 3]};
  }
  // Must run upwards: from i = 19 on, w[i - 3] is itself a word made by this loop.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Computed before the five values shift along, since it needs the old a and e. The moves below
    // then run from e back to a, so that each value is copied before it is overwritten.
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding to the old state, not replacing it, chains the blocks: each block's result depends on
  // all those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void Sha1Digest(const uint8_t* data, int32_t length, uint8_t out[SHA1_DIGEST_BYTES]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  // A zero or negative length hashes as the empty message, and data is then never read.
  const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
  uint32_t done = 0;
  for (; n - done >= 64; done += 64) Sha1Transform(state, data + done);
  uint8_t tail[128] = {};
  const uint32_t rest = n - done;
  if (rest) std::memcpy(tail, data + done, rest);
  // The 0x80 marker is added even when the data fills its last block exactly: 64 bytes leave rest
  // at 0, and a whole extra block of padding follows.
  tail[rest] = 0x80;
  // The marker takes one byte and the bit length eight, so at most 55 data bytes fit in a single
  // closing block. With 55 the marker lands at index 55 and the length fills 56 to 63; with 56 a
  // second block is needed.
  const uint32_t tailBytes = rest < 56 ? 64 : 128;
  // Widened before multiplying, as the bit count of a message of 512 MiB or more does not fit 32
  // bits.
  const uint64_t bits = uint64_t{n} * 8;
  for (int i = 0; i < 8; ++i) tail[tailBytes - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  Sha1Transform(state, tail);
  if (tailBytes == 128) Sha1Transform(state, tail + 64);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<uint8_t>(state[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(state[i]);
  }
}

uint64_t Sha1Hash64(const void* data, int32_t length) {
  uint8_t digest[SHA1_DIGEST_BYTES];
  Sha1Digest(static_cast<const uint8_t*>(data), length, digest);
  uint64_t v = 0;
  // Runs from byte 7 down so that digest[0] ends up lowest. The digest of "abc" starts a9 99 3e 36
  // 47 06 81 6a and gives 0x6a810647363e99a9.
  for (int i = 7; i >= 0; --i) v = v << 8 | digest[i];
  return v;
}

// ---- records ------------------------------------------------------------------------------------

uint64_t TransactionStateHash(const TransactionState& s) {
  // The order of these words is part of the hash, so a reordered or added field changes every post
  // hash.
  const int64_t words[8] = {s.belief, s.gems, s.beliefIn, s.beliefOut, s.gemsIn, s.gemsOut, s.beliefCheat, s.gemsCheat};
  uint8_t bytes[64];
  for (int w = 0; w < 8; ++w) {
    for (int i = 0; i < 8; ++i) bytes[8 * w + i] = static_cast<uint8_t>(static_cast<uint64_t>(words[w]) >> (8 * i));
  }
  return Sha1Hash64(bytes, sizeof bytes);
}

namespace {

// The totals come from saves and the server and may stand near the limits: they wrap as 64-bit
// two's complement sums, which is what the state hash a peer checks was always taken over.
int64_t wrapAdd(int64_t x, int64_t y) {
  return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
}
// Subtracts as unsigned because signed overflow is undefined; the lowest int64_t minus 1 wraps to
// the highest.
int64_t wrapSub(int64_t x, int64_t y) {
  return static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y));
}


// ---- merges: m is the earlier record, later the one merged into it ----
void mergeNothing(Transaction&, const Transaction&) {}
// The merged record keeps the earlier state, so one effect stands for both: from a belief of 100,
// spends of 10 and 5 become one of 15 and still end at 85. The sum must fit an int32_t.
void mergeAmount(Transaction& m, const Transaction& later) { m.amount += later.amount; }
// Twice, as the server's replay expects of these kinds.
void mergeAmountTwice(Transaction& m, const Transaction& later) {
  m.amount += later.amount;
  m.amount += later.amount;
}
void mergeSpent(Transaction& m, const Transaction& later) { m.extra0 += later.extra0; }
void mergeGained(Transaction& m, const Transaction& later) { m.extra1 += later.extra1; }
void mergeAmountAndSpent(Transaction& m, const Transaction& later) {
  m.amount += later.amount;
  m.extra0 += later.extra0;
}
void mergeAmountAndGained(Transaction& m, const Transaction& later) {
  m.amount += later.amount;
  m.extra1 += later.extra1;
}
// The amount of a belief cheat is a running total, not a step, so the later one already includes
// the earlier and adding them would count it twice.
void mergeNewestAmount(Transaction& m, const Transaction& later) { m.amount = later.amount; }
// A marker's state is the state after it: the merged one must carry the newer, or its post hash
// would not be the hash of its own state and a saved chain would load broken.
void mergeNewerState(Transaction& m, const Transaction& later) { m.state = later.state; }
// Each field is compared on its own, so the result can mix both records: (5, 20, 10) and (8, 15,
// 10) give (8, 20, 10).
void mergeLargest(Transaction& m, const Transaction& later) {
  m.extra0 = m.extra0 > later.extra0 ? m.extra0 : later.extra0;
  m.extra1 = m.extra1 > later.extra1 ? m.extra1 : later.extra1;
  m.extra2 = m.extra2 > later.extra2 ? m.extra2 : later.extra2;
}

// ---- effects: a the belief amount, b the gems spent, c the gems gained, d the third value ----
void applyNothing(TransactionState&, int64_t, int64_t, int64_t, int64_t) {}
// The balance is not tested here: spending 30 from 20 leaves -10 and raises beliefOut by 30.
void spendBelief(TransactionState& s, int64_t a, int64_t, int64_t, int64_t) {
  s.belief = wrapSub(s.belief, a);
  s.beliefOut = wrapAdd(s.beliefOut, a);
}
void gainBelief(TransactionState& s, int64_t a, int64_t, int64_t, int64_t) {
  s.belief = wrapAdd(s.belief, a);
  s.beliefIn = wrapAdd(s.beliefIn, a);
}
// The server replays these kinds the same way: the spend and its return both counted.
void spendAndReturnBelief(TransactionState& s, int64_t a, int64_t, int64_t, int64_t) {
  s.beliefOut = wrapAdd(s.beliefOut, a);
  s.beliefIn = wrapAdd(s.beliefIn, a);
}
void spendGems(TransactionState& s, int64_t, int64_t b, int64_t, int64_t) {
  s.gems = wrapSub(s.gems, b);
  s.gemsOut = wrapAdd(s.gemsOut, b);
}
void gainGems(TransactionState& s, int64_t, int64_t, int64_t c, int64_t) {
  s.gems = wrapAdd(s.gems, c);
  s.gemsIn = wrapAdd(s.gemsIn, c);
}
void buyBelief(TransactionState& s, int64_t a, int64_t b, int64_t, int64_t) {
  s.gems = wrapSub(s.gems, b);
  s.gemsIn = wrapAdd(s.gemsIn, b);
  s.belief = wrapAdd(s.belief, a);
  s.beliefIn = wrapAdd(s.beliefIn, a);
}
void reward(TransactionState& s, int64_t a, int64_t, int64_t c, int64_t) {
  s.gems = wrapAdd(s.gems, c);
  s.gemsIn = wrapAdd(s.gemsIn, c);
  s.belief = wrapAdd(s.belief, a);
  s.beliefIn = wrapAdd(s.beliefIn, a);
}
// Applies only the change since the last total: with beliefCheat at 100 and a at 150, belief rises
// by 50, and the same total again adds nothing. beliefIn is left alone, so cheated belief stays
// out of the earned total.
void cheatBelief(TransactionState& s, int64_t a, int64_t, int64_t, int64_t) {
  s.belief = wrapAdd(s.belief, wrapSub(a, s.beliefCheat));
  s.beliefCheat = a;
}
// With b 5, c 20 and d 10, gems rise by 25, gemsIn by 20 and gemsOut by 5; d changes the balance
// without entering either total. ApplyTransaction passes values widened from int32_t, so d - b + c
// cannot overflow.
void serverGemUpdate(TransactionState& s, int64_t, int64_t b, int64_t c, int64_t d) {
  s.gemsIn = wrapAdd(s.gemsIn, c);
  s.gemsOut = wrapAdd(s.gemsOut, b);
  s.gems = wrapAdd(s.gems, d - b + c);
}

// Each constant pairs a record field with the range it is encoded in. The same field can have
// either range depending on the kind, so a row must name the one its peer decodes with. Entries of
// a row past its wireFields count hold a null member pointer and must not be used.
constexpr TransactionWireField kLargeAmount{&Transaction::amount, TRANSACTION_LARGE_RANGE};
constexpr TransactionWireField kSmallAmount{&Transaction::amount, TRANSACTION_SMALL_RANGE};
constexpr TransactionWireField kSmallSpent{&Transaction::extra0, TRANSACTION_SMALL_RANGE};
constexpr TransactionWireField kSmallGained{&Transaction::extra1, TRANSACTION_SMALL_RANGE};
constexpr TransactionWireField kLargeSpent{&Transaction::extra0, TRANSACTION_LARGE_RANGE};
constexpr TransactionWireField kLargeGained{&Transaction::extra1, TRANSACTION_LARGE_RANGE};
constexpr TransactionWireField kLargeThird{&Transaction::extra2, TRANSACTION_LARGE_RANGE};

// In type order. The amount of a spend that is returned goes on the wire twice.
constexpr TransactionKind kKinds[TRT_MAX] = {
    {TRT_NONE, true, 0, {}, mergeNothing, applyNothing},
    {TRT_SCULPT_COST, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_SCULPT_REFUND, false, 1, {kSmallAmount}, mergeAmount, gainBelief},
    {TRT_FOLLOWER_BOOST, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_FOLLOWER_DIED, false, 2, {kLargeAmount, kLargeAmount}, mergeAmountTwice, spendAndReturnBelief},
    {TRT_COLLECT, false, 1, {kSmallAmount}, mergeAmount, gainBelief},
    {TRT_HOUSE_BOOST, false, 1, {kSmallSpent}, mergeSpent, spendGems},
    {TRT_MINE_GEM, false, 1, {kSmallGained}, mergeGained, gainGems},
    {TRT_WOLF_CLICK, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_GOD_POWER, false, 2, {kLargeAmount, kLargeAmount}, mergeAmountTwice, spendAndReturnBelief},
    {TRT_SHOP_PURCHASE, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_SHOP_PURCHASE_GEMS, false, 1, {kSmallSpent}, mergeSpent, spendGems},
    {TRT_BEAUTIFY, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_BASIC_GEMS, false, 1, {kSmallGained}, mergeGained, gainGems},
    {TRT_BUY_BELIEF, false, 2, {kSmallSpent, kSmallAmount}, mergeAmountAndSpent, buyBelief},
    {TRT_CARD_REWARD, false, 2, {kSmallGained, kSmallAmount}, mergeAmountAndGained, reward},
    {TRT_TREE_DESTROY, false, 1, {kSmallAmount}, mergeAmount, gainBelief},
    {TRT_PLAYER_AWARD, false, 2, {kSmallGained, kSmallAmount}, mergeAmountAndGained, reward},
    {TRT_CHEAT_BELIEF, false, 1, {kSmallAmount}, mergeNewestAmount, cheatBelief},
    {TRT_SERVER_GEM_UPDATE, false, 3, {kLargeGained, kLargeSpent, kLargeThird}, mergeLargest, serverGemUpdate},
    {TRT_GOD_POWER_GEMS, false, 1, {kSmallSpent}, mergeSpent, spendGems},
    {TRT_IAP, false, 0, {}, mergeNothing, applyNothing},
    {TRT_IAP_REWARD, false, 0, {}, mergeNothing, applyNothing},
    {TRT_MARKER, true, 0, {}, mergeNewerState, applyNothing},
    {TRT_HOUSE_DESTROY, false, 2, {kLargeAmount, kLargeAmount}, mergeAmountTwice, spendAndReturnBelief},
    {TRT_SCULPT_ELASTIC_BREAK, false, 1, {kLargeAmount}, mergeAmount, spendBelief},
    {TRT_NEW_ONE, true, 0, {}, mergeNothing, applyNothing},
};

// Rows are looked up by index, so a misplaced one would give a type another kind's effect. A
// missing row is caught too: the array's last element would be zero-filled, and its type 0 would
// not match its index.
constexpr bool kindsInTypeOrder() {
  for (int32_t i = 0; i < TRT_MAX; ++i)
    if (kKinds[i].type != i) return false;
  return true;
}
static_assert(kindsInTypeOrder(), "the kinds' rows are in type order, one a type");

// What a type outside the kinds carries, merges and does: nothing.
constexpr TransactionKind kNoKind{TRT_MAX, false, 0, {}, mergeNothing, applyNothing};

}  // namespace

// The range test comes before the indexing, so a type read from a save or the wire can be passed
// unchecked. The rows are constants, so the reference stays valid.
const TransactionKind& TransactionKindOf(int32_t type) {
  return type >= 0 && type < TRT_MAX ? kKinds[type] : kNoKind;
}

// r.state keeps the state before the record, so a second call gives the same result. A spend of 30
// from a belief of 100 returns 70 while r.state.belief stays 100. The prior hash is neither
// checked nor set. For a marker the effect is empty, so the post hash is that of its own state.
TransactionState ApplyTransaction(Transaction& r) {
  TransactionState s = r.state;
  TransactionKindOf(r.type).apply(s, r.amount, r.extra0, r.extra1, r.extra2);
  r.postHash = TransactionStateHash(s);
  return s;
}

