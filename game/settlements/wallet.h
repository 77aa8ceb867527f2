// The player's wallet: belief, counted in whole points with the owed fraction of a point carried
// from one call to the next, and gems; the running totals of everything gained and spent that the
// save file keeps and the game server compares; and the temporary wallet that replaces the
// player's own in matches and special levels, during which nothing is recorded.
//
// Every change names its reason (a TransactionType). While the player's own wallet is in use the
// change is booked with the ledger in a fixed order: the transaction is opened (the ledger captures
// the state before the change), the wallet changes, then the reason's record is appended or the
// transaction closed without one. The ledger chains state hashes and relies on that order.
//
// Amounts that cannot be meant (negative, not a number, or past what a gain or cost can carry) are
// refused with a line on the transactions channel and change nothing. The wallet is saved as the
// "currencyDatav1" chunk; a chunk shorter than its version needs is refused.
//
// Application thread only.
#pragma once
#include <cstdint>

struct Wallet {
  int64_t gemsIn;      // gems gained in total while accounting is on
  float beliefCarry;   // owed fraction of a point, 0 <= carry < 1: credited ahead, paid by later gains
  int64_t stashedGems;  // the player's own while the temporary wallet is in use
  int64_t stashedBelief;
  int64_t gemsOut;  // gems spent in total while accounting is on
  int64_t gems;
  int64_t beliefOut;  // belief spent in total while accounting is on
  int64_t belief;
  int64_t beliefIn;  // belief gained in total while accounting is on
  int64_t beliefAdjust;  // adjustment totals: nothing changes them; the ledger's state records them
  int64_t gemsAdjust;
  uint8_t accountingOn;  // 1 the player's own wallet, 0 the temporary one
  bool operator==(const Wallet&) const = default;
};

// The largest amount one gain or cost may carry: a whole point count must fit the ledger's and
// the counter effect's 32 bits.
constexpr float WALLET_AMOUNT_MAX = 2147483520.0f;  // the largest float below 2^31

// The "currencyDatav1" save chunk: a version word then the totals, little-endian.
constexpr uint64_t CURRENCY_DATA_VERSION = 2;
constexpr int32_t CURRENCY_DATA_BYTES = 56;
// Bytes a chunk of each readable version must hold: the version word and its fields.
constexpr int32_t CURRENCY_DATA_V0_BYTES = 24;
constexpr int32_t CURRENCY_DATA_V1_BYTES = 40;

const Wallet& GetWallet();

// ---- queries ----
int64_t GetGems();
int64_t GetBelief();
bool HasGems(int64_t n);

// ---- gems ----
// Moves the totals by the delta's sign while accounting is on, then refreshes the gems text.
void ChangeGems(int64_t delta);
// False when fewer gems are held (or n is negative).
bool UseGems(int64_t n, int32_t reason);
void GainGems(int32_t n, int32_t reason);
// Raise the server's totals; a total not above the wallet's own does nothing. Both act with
// accounting on or off and always book their record.
void SetServerGemsIn(uint32_t total);
void SetServerGemsOut(uint32_t total);

// ---- belief in whole points ----
void ChangeBeliefRaw(int64_t delta);
// False when fewer points are held.
bool SpendBeliefRaw(int64_t n);
void AddBeliefRaw(uint32_t n);
// A penalty: taken only when the wallet holds strictly more, but booked either way.
void UseBelief(int64_t n, int32_t reason);
void GainBeliefWhole(int32_t n, int32_t reason);

// ---- belief in fractional amounts ----
// Credits whole points rounded up and owes the rest; a gain within the owed fraction only pays it
// off. True (false only for a refused amount).
bool GainBelief(float x, int32_t reason);
// Spends whole points rounded down and carries the rest; false, with the carry kept, when the
// whole points are not held.
bool TryUseBelief(float x, int32_t reason);
// A negative x is a cost (TryUseBelief), anything else a gain.
bool ChangeBelief(float x, int32_t reason);
// A negative x is a penalty of its truncated size (UseBelief), anything else a gain.
void ApplyBeliefChange(float x, int32_t reason);

// ---- switching and storage ----
// Every field 0 and accounting on.
void ResetWallet();
void UseTemporaryWallet();
void RestoreWallet();
// A version-2 chunk from qxcrt::malloc, which the save writer frees; *length 56 (-1 and null when
// no memory is left).
uint8_t* SaveCurrencyData(int32_t* length);
// Reads a chunk of version 0, 1 or 2; another version loads nothing. A chunk too short for its
// version is refused with a log line and changes nothing. Every case then restarts the ledger's
// chain and refreshes the gems text.
void LoadCurrencyData(int32_t length, const uint8_t* data);
