// The ledger of the player's belief and gems: every change the wallet makes is recorded as a
// Transaction, and the records form a hash chain (each carries the hash of the wallet state before
// it and of the state its own effect produces) that the game server replays, checks and
// authorises. Runs of one kind merge into one record; the chain is checked after every posting,
// sent for authorisation once it holds more than 100 records, and its authorised head dropped when
// the server answers. The chain is saved as the "TransactionsV1" chunk; a damaged saved chain is
// refused and the current one kept.
//
// An amount that its record field cannot carry (a negative one, or one past the field's range) is
// never sent as a different number: the posting is left out with a line on the transactions
// channel, and the marker of the next checkpoint, which carries the whole state, covers the change.
// For the same reason a merge that would take a field (or the 8-bit count) past its range appends
// a new record instead.
//
// SHA-1 lives here too: the chain's state hashes and the data files' 64-bit hashes take the first
// 8 bytes of its digest.
//
// Settings ([ZYR]): "TransactionsDump" (starting with 't' or '1': each authorisation request body
// is also written to "transactions.tdump").
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "frame/svc_online.h"
#include "online/bit_stream.h"
#include "online/transaction_record.h"

constexpr int32_t TRANSACTION_AUTH_TRIGGER = 100;  // records the chain must exceed before a request
constexpr int32_t TRANSACTION_AUTH_RESEND_S = 5;   // an unanswered request is repeated after this
constexpr uint32_t TRANSACTIONS_FORMAT = 1;

// The names of the types, in type order (TRT_MAX included).
extern const char* const TransactionTypeNames[TRT_MAX + 1];

// Whether every field the record's type carries fits its encoded range.
bool TransactionFitsEncoding(const Transaction& record);
// Bits of a record's encoding.
uint32_t CountTransactionBits(const Transaction& record);
// Writes the record; false when it did not fit the stream.
bool WriteTransaction(BitStream& stream, const Transaction& record);
// Reads over *record (fields the type does not carry keep their values); false on a short entry.
bool ReadTransaction(BitStream& stream, Transaction* record);

// ---- the wallet's side ----
// The wallet's current state: by default the wallet's amounts and totals (its adjustment totals as
// the cheat words); tests may install their own source.
using TransactionStateSource = TransactionState (*)();
void SetTransactionStateSource(TransactionStateSource source);
TransactionState CaptureTransactionState();

// MarkTransactionCheckpoint, ClearTransactionOpen, ResetTransactionChain: declared once, in
// frame/svc_online.h, for their callers below.
// The gem half of a belief purchase: sets the open record without posting it.
// SetBuyBeliefGems: declared once, in frame/svc_online.h, for its callers below.

void AddSculptCostTransaction(int32_t amount);
void AddSculptRefundTransaction(int32_t amount);
void AddWolfClickTransaction(int32_t amount);
void AddGodPowerTransaction(int32_t amount, bool noAmount);
void AddBeautifyTransaction(int32_t amount);
void AddShopPurchaseTransaction(int32_t amount);
void AddShopPurchaseGemsTransaction(int32_t gems);
void AddBuyBeliefTransaction(int32_t amount);
void AddHouseBoostTransaction(int32_t gems);
void AddCollectTransaction(int32_t amount);
void AddTreeDestroyTransaction(int32_t amount);
void AddBeliefTransaction(int32_t amount, int32_t type);
void AddGemsReceivedTransaction(int32_t gems, int32_t type);
void AddFollowerDiedTransaction(int32_t amount);
void AddElasticBreakTransaction(int32_t amount);
void AddHouseDestroyTransaction(int32_t amount, bool noAmount);
void AddServerGemUpdateTransaction(int32_t gemsIn, int32_t gemsOut, int32_t third);
void AddIapTransaction();

// ---- the chain ----
void CheckTransactionChain();
void ReportTransactionConflicts();
// Drops the first n records when record n's prior hash equals hash (0: record n - 1's post hash);
// false, with nothing dropped, otherwise.
bool ClearTransactions(int32_t n, uint64_t hash);
const std::deque<Transaction>& GetTransactionChain();
bool TransactionDiscrepancyFound();
const TransactionState& GetLastPostedTransactionState();

// ---- the "TransactionsV1" chunk ----
void BuildTransactionArchive();
// The chunk's block (format, entry count, then each entry's u32 length and bytes).
std::vector<uint8_t> SaveTransactions();
// Rebuilds the chain from a block; a malformed block is refused with a log line and the chain kept.
bool LoadTransactions(const uint8_t* block, uint32_t length);

// ---- authorisation ----
void RegisterTransactionAuthResponder();
void UpdateTransactionAuth();
// True when the chain is long enough for a request (the link's state aside).
bool IsTransactionAuthDue();
// The request's body: count = archive entries - 1 (the newest record may still merge).
ByteBuffer BuildTransactionAuthRequest();
void SendTransactionAuthRequest();
void OnTransactionAuthResponse(int32_t, BitStream* reader);
// The time the outstanding request was sent, 0 when none is.
int32_t GetTransactionAuthOutstanding();
