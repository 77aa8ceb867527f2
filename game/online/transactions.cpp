/*
 * Keeps a hash-linked record of belief and gem changes, from the reading of the wallet to the
 * server's release of old records. MarkTransactionCheckpoint reads the wallet into the open
 * record, an Add call fills in type and amounts, and post takes it through staging into the chain,
 * where like neighbours merge and the links are compared. The chain is encoded into the archive
 * for saving and for authorisation requests, and an answer cuts its head off. These stages share
 * g_ledger, and a checkpoint has to come before its posting, because the Add calls write no state
 * or prior hash themselves.
 */
#include "online/transactions.h"

#include <cinttypes>
#include <cstring>

#include "frame/game_log.h"
#include "frame/game_reset.h"
#include "frame/svc_settlements.h"
#include "online/server_link.h"
#include "online/server_messages.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

const char* const TransactionTypeNames[TRT_MAX + 1] = {
    "TRT_NONE",         "TRT_SCULPT_COST",     "TRT_SCULPT_REFUND",     "TRT_FOLLOWER_BOOST",
    "TRT_FOLLOWER_DIED", "TRT_COLLECT",        "TRT_HOUSE_BOOST",       "TRT_MINE_GEM",
    "TRT_WOLF_CLICK",   "TRT_GOD_POWER",       "TRT_SHOP_PURCHASE",     "TRT_SHOP_PURCHASE_GEMS",
    "TRT_BEAUTIFY",     "TRT_BASIC_GEMS",      "TRT_BUY_BELIEF",        "TRT_CARD_REWARD",
    "TRT_TREE_DESTROY", "TRT_PLAYER_AWARD",    "TRT_CHEAT_BELIEF",      "TRT_SERVER_GEM_UPDATE",
    "TRT_GOD_POWER_GEMS", "TRT_IAP",           "TRT_IAP_REWARD",        "TRT_MARKER",
    "TRT_HOUSE_DESTROY", "TRT_SCULPT_ELASTIC_BREAK", "TRT_NEW_ONE",     "TRT_MAX",
};

namespace {

// Where the type's fields go in the encoding: one walk of its row serves the range check, the
// counter, the writer and the reader, so they cannot disagree.
template <typename Field>
void forEachEncodedField(int32_t type, Field field) {
  const TransactionKind& kind = TransactionKindOf(type);
  for (int32_t i = 0; i < kind.wireFields; ++i) field(kind.wire[i].field, kind.wire[i].range);
}

// Count, write and read share this routine (Pass is a CountPass, WritePass or ReadPass).
template <typename Pass>
void serialiseTransaction(Pass& p, Transaction& r) {
  // The type comes first because a read needs it to find out which of the later parts follow.
  p.Ranged(r.type, 0, 255);
  p.Ranged(r.count, 0, 255);
  p.U64(r.priorHash);
  // Kinds without carriesState encode the prior hash and their amounts alone; LoadTransactions
  // hands them the replayed state instead.
  if (TransactionKindOf(r.type).carriesState) {
    TransactionState& s = r.state;
    for (int64_t* word : {&s.belief, &s.beliefIn, &s.beliefOut, &s.beliefCheat, &s.gems, &s.gemsIn, &s.gemsOut,
                          &s.gemsCheat}) {
      // U64 works on an unsigned word, so the value goes through v and back; in a read pass the
      // way back is what stores the decoded word.
      uint64_t v = static_cast<uint64_t>(*word);
      p.U64(v);
      *word = static_cast<int64_t>(v);
    }
    p.U64(r.postHash);
  }
  forEachEncodedField(r.type, [&](int32_t Transaction::*field, int32_t hi) { p.Ranged(r.*field, 0, hi); });
}

}  // namespace

bool TransactionFitsEncoding(const Transaction& r) {
  // The type is tested before the row walk below, so the kind look-up is made for 0 to 255 alone.
  if (r.type < 0 || r.type > 255 || r.count < 0 || r.count > TRANSACTION_COUNT_RANGE) return false;
  bool fits = true;
  forEachEncodedField(r.type, [&](int32_t Transaction::*field, int32_t hi) {
    if (r.*field < 0 || r.*field > hi) fits = false;
  });
  return fits;
}

uint32_t CountTransactionBits(const Transaction& record) {
  Transaction copy = record;
  BitCounter counter;
  CountPass pass(counter);
  serialiseTransaction(pass, copy);
  return counter.Bits();
}

bool WriteTransaction(BitStream& stream, const Transaction& record) {
  Transaction copy = record;
  WritePass pass(stream);
  serialiseTransaction(pass, copy);
  return pass.Ok();
}

bool ReadTransaction(BitStream& stream, Transaction* record) {
  // Decoding goes into a copy, so an entry that ends early leaves the caller's record as it was
  // rather than half overwritten.
  Transaction read = *record;
  ReadPass pass(stream);
  serialiseTransaction(pass, read);
  if (!pass.Ok()) return false;
  *record = read;
  return true;
}

// ---- the ledger ---------------------------------------------------------------------------------

namespace {

TransactionState defaultStateSource() {
  const Wallet& w = GetWallet();
  TransactionState s;
  s.belief = w.belief;
  s.gems = w.gems;
  s.beliefIn = w.beliefIn;
  s.beliefOut = w.beliefOut;
  s.gemsIn = w.gemsIn;
  s.gemsOut = w.gemsOut;
  s.beliefCheat = w.beliefAdjust;
  s.gemsCheat = w.gemsAdjust;
  return s;
}

struct LedgerState {
  Transaction open;
  bool checkpointOpen = false;
  // The state the ledger's last record led to. The next checkpoint compares the wallet with it to
  // notice changes made without a posting.
  TransactionState lastPostState;
  // Stands for whatever came before the chain; its prior and post hash are equal, as it has no
  // effect of its own.
  Transaction start;
  std::deque<Transaction> staging;
  std::deque<Transaction> chain;
  std::deque<std::vector<uint8_t>> archive;
  // Latched by the first broken link and cleared by ResetLedger, not by ResetTransactionChain or a
  // load.
  bool discrepancy = false;
  int32_t authOutstanding = 0;
  TransactionStateSource source = &defaultStateSource;
};

LedgerState g_ledger;

void ResetLedger() { g_ledger = LedgerState{}; }
GAME_RESET_HOOK(Ledger, ResetLedger);

// Posting steps 2 to 4, once the open record's type and fields are set.
void post() {
  Transaction& r = g_ledger.open;
  g_ledger.checkpointOpen = false;
  // A refused record leaves lastPostState where it was. The wallet has moved on, so the next
  // checkpoint sees two different hashes and stages a marker.
  if (!TransactionFitsEncoding(r)) {
    LogPrint(LOG_TRANSACTIONS, "Left out a %s record whose amounts its fields cannot carry (%i, %i, %i, %i)",
             r.type >= 0 && r.type <= TRT_MAX ? TransactionTypeNames[r.type] : "?", r.amount, r.extra0, r.extra1,
             r.extra2);
    return;
  }
  g_ledger.lastPostState = ApplyTransaction(r);
  g_ledger.staging.push_back(r);
  CheckTransactionChain();
}

// Leaves extra0 to extra2 alone: for a belief purchase, extra0 already holds the gems that
// SetBuyBeliefGems put there.
void postAmount(int32_t type, int32_t amount) {
  g_ledger.open.type = type;
  g_ledger.open.amount = amount;
  g_ledger.open.count = 1;
  post();
}

// Spent gems travel in extra0 and received ones in extra1, as in AddGemsReceivedTransaction.
void postGems(int32_t type, int32_t gems) {
  g_ledger.open.type = type;
  g_ledger.open.extra0 = gems;
  post();
}

// Merges r into last when the result still fits the encoding; false leaves last untouched.
bool mergeInto(Transaction& last, const Transaction& r) {
  // The copy keeps last's prior hash and takes r's post hash, so one record spans both changes.
  // Counts of 255 and 1 would give 256, past the 8-bit count, and the merge is refused.
  Transaction m = last;
  m.postHash = r.postHash;
  m.count += r.count;
  TransactionKindOf(r.type).merge(m, r);
  if (!TransactionFitsEncoding(m)) return false;
  last = m;
  return true;
}

// The bits are counted first so that the buffer has the size the record needs; it starts out
// zeroed, which gives the unused bits of the last byte a fixed value.
std::vector<uint8_t> encodeEntry(const Transaction& r) {
  std::vector<uint8_t> bytes(BitStream::GetByteCount(CountTransactionBits(r)), 0);
  BitStream w(bytes.data(), static_cast<uint32_t>(bytes.size()));
  WriteTransaction(w, r);
  return bytes;
}

// Builds the start from a state alone. Whether it also goes into the chain is up to the caller: a
// reset and a clear put it there, a load does not.
void setStartFrom(const TransactionState& state) {
  g_ledger.start = Transaction{};
  g_ledger.start.state = state;
  g_ledger.start.priorHash = g_ledger.start.postHash = TransactionStateHash(state);
}

int32_t nowSeconds() { return qxcrt::time(nullptr); }

}  // namespace

void SetTransactionStateSource(TransactionStateSource source) {
  g_ledger.source = source ? source : &defaultStateSource;
}

TransactionState CaptureTransactionState() { return g_ledger.source(); }

// Has to run before the wallet changes, since the state read here becomes the record's prior
// state.
void MarkTransactionCheckpoint() {
  // A fresh record wipes the amounts of the last posting; the Add calls set just the fields they
  // need.
  g_ledger.open = Transaction{};
  g_ledger.open.state = CaptureTransactionState();
  g_ledger.open.priorHash = TransactionStateHash(g_ledger.open.state);
  g_ledger.checkpointOpen = true;
  // Equal hashes mean that the wallet stands where the last record left it. With 100 belief in the
  // ledger and 150 in the wallet, a marker links the hash of the 100 state to the 150 state, and
  // the open record follows on from there.
  if (TransactionStateHash(g_ledger.lastPostState) == g_ledger.open.priorHash) return;
  // The wallet changed outside the ledger: a marker carries the whole new state.
  Transaction marker;
  marker.type = TRT_MARKER;
  marker.priorHash = TransactionStateHash(g_ledger.lastPostState);
  marker.state = g_ledger.open.state;
  marker.count = 1;
  // lastPostState has to catch up with the marker, or the same difference would be found again at
  // a checkpoint that follows without a posting between.
  g_ledger.lastPostState = ApplyTransaction(marker);
  g_ledger.staging.push_back(marker);
}

void ClearTransactionOpen() { g_ledger.checkpointOpen = false; }

// Called between the checkpoint and AddBuyBeliefTransaction, which adds the belief amount and
// posts both halves as one record. A plain cast would turn 4294967297 gems into 1, hence the -1,
// which no field range accepts.
void SetBuyBeliefGems(int64_t gems) {
  g_ledger.open.type = TRT_BUY_BELIEF;
  // Outside the field's range the posting is left out whole (post checks it).
  g_ledger.open.extra0 = gems < 0 || gems > TRANSACTION_SMALL_RANGE ? -1 : static_cast<int32_t>(gems);
  g_ledger.open.count = 1;
}

void AddSculptCostTransaction(int32_t a) {
  LogPrint(LOG_TRANSACTIONS, "Scult Cost %i", a);
  postAmount(TRT_SCULPT_COST, a);
}
void AddSculptRefundTransaction(int32_t a) {
  LogPrint(LOG_TRANSACTIONS, "Sculpt Refund %i", a);
  postAmount(TRT_SCULPT_REFUND, a);
}
void AddWolfClickTransaction(int32_t a) { postAmount(TRT_WOLF_CLICK, a); }
// With noAmount the use is recorded with a count of 1 and an amount of 0, while the log line still
// shows a.
void AddGodPowerTransaction(int32_t a, bool noAmount) {
  LogPrint(LOG_TRANSACTIONS, "God Power %i", a);
  postAmount(TRT_GOD_POWER, noAmount ? 0 : a);
}
void AddBeautifyTransaction(int32_t a) { postAmount(TRT_BEAUTIFY, a); }
void AddShopPurchaseTransaction(int32_t a) {
  LogPrint(LOG_TRANSACTIONS, "Shop Purchase %i Belief", a);
  postAmount(TRT_SHOP_PURCHASE, a);
}
void AddShopPurchaseGemsTransaction(int32_t gems) {
  LogPrint(LOG_TRANSACTIONS, "Shop Purchase %i Gems", gems);
  postGems(TRT_SHOP_PURCHASE_GEMS, gems);
}
void AddBuyBeliefTransaction(int32_t a) { postAmount(TRT_BUY_BELIEF, a); }
void AddHouseBoostTransaction(int32_t gems) {
  LogPrint(LOG_TRANSACTIONS, "Gem House Boost %i", gems);
  postGems(TRT_HOUSE_BOOST, gems);
}
void AddCollectTransaction(int32_t a) {
  LogPrint(LOG_TRANSACTIONS, "Collect %i", a);
  postAmount(TRT_COLLECT, a);
}
void AddTreeDestroyTransaction(int32_t a) { postAmount(TRT_TREE_DESTROY, a); }
// Each credit is logged with its reason, as the other postings are, so that a card's gift can be
// counted in the log.
void AddBeliefTransaction(int32_t a, int32_t type) {
  LogPrint(LOG_TRANSACTIONS, "Belief %i [%s]", a, type >= 0 && type <= TRT_MAX ? TransactionTypeNames[type] : "?");
  postAmount(type, a);
}
void AddGemsReceivedTransaction(int32_t gems, int32_t type) {
  LogPrint(LOG_TRANSACTIONS, "Gem Recv (%i) [%i]", gems, type);
  g_ledger.open.type = type;
  g_ledger.open.extra1 = gems;
  g_ledger.open.count = 1;
  post();
}
void AddFollowerDiedTransaction(int32_t a) { postAmount(TRT_FOLLOWER_DIED, a); }
void AddElasticBreakTransaction(int32_t a) { postAmount(TRT_SCULPT_ELASTIC_BREAK, a); }
void AddHouseDestroyTransaction(int32_t a, bool noAmount) { postAmount(TRT_HOUSE_DESTROY, noAmount ? 0 : a); }
void AddServerGemUpdateTransaction(int32_t a, int32_t b, int32_t c) {
  LogPrint(LOG_TRANSACTIONS, "Server Gem Update (%i,%i,%i)", a, b, c);
  Transaction& r = g_ledger.open;
  r.type = TRT_SERVER_GEM_UPDATE;
  if (a != 0) r.extra1 = a;
  if (b != 0) r.extra0 = b;
  if (c != 0) r.extra2 = c;
  r.count = 1;
  post();
}
void AddIapTransaction() {
  g_ledger.open.type = TRT_IAP;
  g_ledger.open.count = 1;
  post();
}

// Works in three passes: apply what is staged, fold it into the chain, then walk the chain's links
// from the front.
void CheckTransactionChain() {
  for (Transaction& r : g_ledger.staging) {
    // A mismatch is logged and the record still goes on. A marker is one such case: its prior hash
    // is that of the ledger's last state, while its state is the wallet's new one.
    if (TransactionStateHash(r.state) != r.priorHash) {
      LogPrintNoNewline(LOG_TRANSACTIONS, "Prior state hash and state out of sync.\n");
    }
    ApplyTransaction(r);
  }
  std::deque<Transaction>& chain = g_ledger.chain;
  for (const Transaction& r : g_ledger.staging) {
    // Merging with the last record alone keeps the order of events. Two collects in a row can
    // become one record with a count of 2; a collect, a wolf click and a collect stay three.
    if (chain.empty() || chain.back().type != r.type || !mergeInto(chain.back(), r)) chain.push_back(r);
  }
  g_ledger.staging.clear();
  // After the first discrepancy the walk is skipped, so the conflict lines are logged once and not
  // again with later postings.
  if (g_ledger.discrepancy || chain.empty()) return;
  uint64_t expected = chain.front().priorHash;
  for (const Transaction& r : chain) {
    if (r.priorHash != expected) {
      LogPrintNoNewline(LOG_TRANSACTIONS,
                        "Found discrepancy at transaction from %" PRIx64 " to %" PRIx64
                        " (should have been %" PRIx64 " to... )\n",
                        r.priorHash, r.postHash, expected);
      ReportTransactionConflicts();
      g_ledger.discrepancy = true;
      return;
    }
    expected = r.postHash;
  }
}

// Replays the chain and, where a prior hash differs from that of the replayed state, prints the
// state words that differ.
void ReportTransactionConflicts() {
  if (g_ledger.chain.empty()) return;
  TransactionState running = g_ledger.chain.front().state;
  for (Transaction& r : g_ledger.chain) {
    if (r.priorHash != TransactionStateHash(running)) {
      const TransactionState& s = r.state;
      const struct {
        const char* format;
        int64_t was, is;
      } lines[] = {
          {"CONFLICT Current belief : %lli -> %lli\n", running.belief, s.belief},
          {"CONFLICT Accounted belief in : %lli -> %lli\n", running.beliefIn, s.beliefIn},
          {"CONFLICT Accounted belief out : %lli -> %lli\n", running.beliefOut, s.beliefOut},
          {"CONFLICT Accounted belief cheat : determined:%lli -> actual:%lli\n", running.beliefCheat, s.beliefCheat},
          {"CONFLICT Current gems : %lli -> %lli\n", running.gems, s.gems},
          {"CONFLICT Accounted gems in : %lli -> %lli\n", running.gemsIn, s.gemsIn},
          {"CONFLICT Accounted gems out : %lli -> %lli\n", running.gemsOut, s.gemsOut},
          {"CONFLICT Accounted gems cheat : %lli -> %lli\n", running.gemsCheat, s.gemsCheat},
      };
      for (const auto& line : lines) {
        if (line.was == line.is) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The casts match %lli on platforms where int64_t is long rather than long long.
        LogPrintNoNewline(LOG_TRANSACTIONS, line.format, static_cast<long long>(line.was),
                          static_cast<long long>(line.is));
#pragma GCC diagnostic pop
      }
    }
    // Continues from r's own state, so a break is reported where it happens and not again at the
    // records after it.
    running = ApplyTransaction(r);
  }
}

// Starts over from the wallet as it is now. Staged records are dropped, and lastPostState agrees
// with the wallet, so an unchanged wallet brings no marker at the next checkpoint.
void ResetTransactionChain() {
  setStartFrom(CaptureTransactionState());
  g_ledger.lastPostState = ApplyTransaction(g_ledger.start);
  g_ledger.staging.clear();
  g_ledger.chain.clear();
  g_ledger.chain.push_back(g_ledger.start);
}

bool ClearTransactions(int32_t n, uint64_t hash) {
  std::deque<Transaction>& chain = g_ledger.chain;
  const int32_t size = static_cast<int32_t>(chain.size());
  // Record n has to exist, as its prior hash is compared and its state seeds the new start; with 5
  // records, n can be 1 to 4.
  if (n >= size) {
    LogPrintNoNewline(LOG_TRANSACTIONS, "can't really Clear any more. Down to %i\n", size);
    return false;
  }
  if (n <= 0) {
    LogPrint(LOG_TRANSACTIONS, "Nothing to clear: %i transactions", n);
    return false;
  }
  if (hash == 0) hash = chain[static_cast<size_t>(n - 1)].postHash;
  if (chain[static_cast<size_t>(n)].priorHash != hash) {
    LogPrintNoNewline(LOG_TRANSACTIONS, "cannot clear transactions as state hashes don't match.\n");
    return false;
  }
  chain.erase(chain.begin(), chain.begin() + n);
  // What was record n is now at the front. Clearing 3 of 5 records leaves a new start and the last
  // 2.
  setStartFrom(chain.front().state);
  chain.push_front(g_ledger.start);
  return true;
}

const std::deque<Transaction>& GetTransactionChain() { return g_ledger.chain; }
bool TransactionDiscrepancyFound() { return g_ledger.discrepancy; }
const TransactionState& GetLastPostedTransactionState() { return g_ledger.lastPostState; }

// ---- the chunk ----------------------------------------------------------------------------------

void BuildTransactionArchive() {
  std::deque<std::vector<uint8_t>>& archive = g_ledger.archive;
  archive.clear();
  // After a reset or a clear the start is already at the front. A chain that began with an
  // ordinary posting lacks it, so it goes into the archive ahead of the chain.
  if (!g_ledger.chain.empty() && g_ledger.chain.front().type != TRT_NONE) {
    g_ledger.start.priorHash = g_ledger.start.postHash = TransactionStateHash(g_ledger.start.state);
    archive.push_back(encodeEntry(g_ledger.start));
  }
  for (const Transaction& r : g_ledger.chain) archive.push_back(encodeEntry(r));
  uint64_t bytes = 0;
  for (const std::vector<uint8_t>& entry : archive) bytes += entry.size() + 4;
  LogPrintNoNewline(LOG_TRANSACTIONS, "archive byte count (%i bytes / %ik / %im)\n", static_cast<int>(bytes),
                    static_cast<int>(bytes >> 10), static_cast<int>(bytes >> 20));
}

namespace {
// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

// The archive is rebuilt here, so the block holds the chain as of this call; a marker still in
// staging is not in it.
std::vector<uint8_t> SaveTransactions() {
  BuildTransactionArchive();
  std::vector<uint8_t> block;
  putU32(block, TRANSACTIONS_FORMAT);
  putU32(block, static_cast<uint32_t>(g_ledger.archive.size()));
  for (const std::vector<uint8_t>& entry : g_ledger.archive) {
    putU32(block, static_cast<uint32_t>(entry.size()));
    block.insert(block.end(), entry.begin(), entry.end());
  }
  return block;
}

// Builds the chain in locals and moves it into the ledger at the end, so that a refusal halfway
// through leaves the ledger as it was.
bool LoadTransactions(const uint8_t* block, uint32_t length) {
  auto refuse = [](const char* why, uint32_t index) {
    LogPrint(LOG_TRANSACTIONS, "Transactions not loaded: %s (entry %u); the chain is kept", why, index);
    return false;
  };
  if (!block || length < 8) return refuse("the block is shorter than its header", 0);
  const uint32_t n = getU32(block + 4);
  // Every entry takes at least its length word: a count past that is not believed.
  if (n > (length - 8) / 4) return refuse("more entries than the block can hold", n);
  std::deque<Transaction> chain;
  Transaction previous;
  previous.priorHash = previous.postHash = TransactionStateHash(previous.state);
  TransactionState running;
  uint32_t at = 8;
  for (uint32_t i = 0; i < n; ++i) {
    // This test and the one on size keep at from passing length, so the subtraction cannot wrap.
    if (length - at < 4) return refuse("an entry's length is cut off", i);
    const uint32_t size = getU32(block + at);
    at += 4;
    // Written without adding at to size: 12 + 0xFFFFFFFF would wrap to 11 and look as if it
    // fitted.
    if (size > length - at) return refuse("an entry runs past the block", i);
    Transaction r = previous;
    // An entry that carries no state gets the one the records before it lead to; one that does
    // overwrites this in the read.
    r.state = running;
    BitStream reader(block + at, size);
    if (!ReadTransaction(reader, &r)) return refuse("an entry is shorter than its record", i);
    at += size;
    running = ApplyTransaction(r);
    chain.push_back(r);
    previous = r;
  }
  g_ledger.chain = std::move(chain);
  g_ledger.staging.clear();
  // An empty block is accepted: the chain is then empty, with the start and lastPostState as they
  // were.
  if (!g_ledger.chain.empty()) {
    // The restored chain goes on from where it ends, and its start is what a later clear rebuilds.
    setStartFrom(g_ledger.chain.front().state);
    g_ledger.lastPostState = running;
  }
  return true;
}

// ---- authorisation ------------------------------------------------------------------------------

bool IsTransactionAuthDue() { return g_ledger.chain.size() > static_cast<size_t>(TRANSACTION_AUTH_TRIGGER); }

ByteBuffer BuildTransactionAuthRequest() {
  BuildTransactionArchive();
  MsgTransactionAuthRequest request;
  const size_t entries = g_ledger.archive.size();
  // Testing for 0 first keeps entries - 1 from wrapping to a huge count.
  size_t count = entries == 0 ? 0 : entries - 1;
  // The server's reader refuses a longer list; the rest goes with a later request.
  if (count > SERVER_LIST_ITEMS_MAX) count = SERVER_LIST_ITEMS_MAX;
  request.recordCount = static_cast<uint32_t>(count);
  request.chainStartHash = g_ledger.start.priorHash;
  // The first record not sent ends the span: the newest one, unless the list was cut short. The
  // archive may hold the start record ahead of the chain.
  if (count > 0) {
    // entries - chain.size() is 1 when the start was put ahead of the chain, else 0. A chain of 5
    // in an archive of 6 gives count 5 and next 4; in an archive of 5, count 4 and next 4: the
    // newest record both times.
    const size_t next = count - (entries - g_ledger.chain.size());
    request.chainEndHash = g_ledger.chain[next].priorHash;
  }
  request.records.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t>& entry = g_ledger.archive[i];
    request.records[i].Set(entry.data(), static_cast<uint32_t>(entry.size()), false);
  }
  ByteBuffer body;
  const uint32_t bytes = BitStream::GetByteCount(CountServerMessageBits(request));
  std::vector<uint8_t> scratch(bytes, 0);
  BitStream w(scratch.data(), bytes);
  if (!WriteServerMessage(w, request)) return body;
  body.Set(scratch.data(), bytes, true);
  return body;
}

namespace {
bool dumpWanted() {
  char text[16] = {};
  if (zyrConfigGetString("ZYR", "TransactionsDump", text) != 0) return false;
  // The first letter decides, in lower case: "true" and "1" turn the dump on, "True" does not.
  return text[0] == 't' || text[0] == '1';
}
}  // namespace

void SendTransactionAuthRequest() {
  if (!IsGameServerConnected()) return;
  LogPrintNoNewline(LOG_TRANSACTIONS, " MessageTransactionAuthRequest\n");
  ByteBuffer body = BuildTransactionAuthRequest();
  if (!body.data) {
    LogPrint(LOG_TRANSACTIONS, "The authorisation request could not be built");
    return;
  }
  if (dumpWanted()) {
    zyrFile file = zyrFileOpen("transactions.tdump", "wb");
    if (file) {
      zyrFileWrite(body.data, 1, body.size, file);
      zyrFileClose(file);
    }
  }
  GameServerSend(body.data, body.size);
}

// Keeps one request in flight and relies on being called repeatedly: a request sent at second 1000
// counts as lost at 1006, and the call after that can send a new one.
void UpdateTransactionAuth() {
  const int32_t now = nowSeconds();
  if (IsGameServerConnected() && IsTransactionAuthDue() && g_ledger.authOutstanding == 0) {
    LogPrintNoNewline(LOG_TRANSACTIONS, "sending a request for auth for %i transactions\n",
                      static_cast<int>(g_ledger.chain.size()) - 1);
    SendTransactionAuthRequest();
    g_ledger.authOutstanding = now;
  }
  if (now - g_ledger.authOutstanding > TRANSACTION_AUTH_RESEND_S) g_ledger.authOutstanding = 0;
}

void OnTransactionAuthResponse(int32_t, BitStream* reader) {
  if (!reader) return;
  if (PeekServerMessageId(reader->Buffer(), reader->CapacityBytes()) != MESG_TRANSACTION_AUTH_RESPONSE) {
    LogPrintNoNewline(LOG_TRANSACTIONS, "Got a message, but not the right type\n");
    return;
  }
  MsgTransactionAuthResponse answer;
  // authOutstanding stays set after a bad answer, so the next request waits for the resend time.
  if (!ReadServerMessage(*reader, answer)) {
    LogPrint(LOG_TRANSACTIONS, "A malformed authorisation answer was dropped");
    return;
  }
  // The count arrives unsigned. Without the cap 4294967295 would turn into -1; with it the number
  // is past the chain's end, and ClearTransactions refuses it.
  const int32_t n = answer.recordsAuthorised > INT32_MAX ? INT32_MAX : static_cast<int32_t>(answer.recordsAuthorised);
  LogPrintNoNewline(LOG_TRANSACTIONS, "Got a message. Clearing %i transactions now.\n", n);
  ClearTransactions(n, answer.hash);
  // Released even when nothing was cleared, so a chain that is still too long can be sent again at
  // the next update.
  g_ledger.authOutstanding = 0;
}

void RegisterTransactionAuthResponder() {
  LogPrintNoNewline(LOG_TRANSACTIONS, "Initialising Transactions... registering AUTH responder\n");
  AddMessageCallback(MESG_TRANSACTION_AUTH_RESPONSE, &OnTransactionAuthResponse);
}

int32_t GetTransactionAuthOutstanding() { return g_ledger.authOutstanding; }
