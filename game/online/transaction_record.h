// The ledger's records and their effect, and SHA-1: what the game and a server replaying its chain
// must compute alike. Nothing here touches the game's state or its runtime, so the game-server
// test peer builds this file too and replays a chain with the very same rules.
#pragma once
#include <cstdint>

#include "frame/svc_online.h"

// ---- SHA-1 ----
constexpr int SHA1_DIGEST_BYTES = 20;
// One 64-byte block into the five-word state.
void Sha1Transform(uint32_t state[5], const uint8_t block[64]);
void Sha1Digest(const uint8_t* data, int32_t length, uint8_t out[SHA1_DIGEST_BYTES]);
// The first 8 bytes of the digest as a little-endian number.
uint64_t Sha1Hash64(const void* data, int32_t length);

// ---- records ----
struct TransactionState {
  int64_t belief = 0;
  int64_t gems = 0;
  int64_t beliefIn = 0;
  int64_t beliefOut = 0;
  int64_t gemsIn = 0;
  int64_t gemsOut = 0;
  int64_t beliefCheat = 0;
  int64_t gemsCheat = 0;
  bool operator==(const TransactionState&) const = default;
};

struct Transaction {
  uint64_t priorHash = 0;
  uint64_t postHash = 0;
  TransactionState state;  // before the record; a marker's is the state after it
  int32_t type = TRT_NONE;
  int32_t count = 0;
  int32_t amount = 0;  // belief
  int32_t extra0 = 0;  // gems spent
  int32_t extra1 = 0;  // gems gained
  int32_t extra2 = 0;  // the third value of a server gem update
  bool operator==(const Transaction&) const = default;
};

// The ranges an entry's fields are encoded in.
constexpr int32_t TRANSACTION_LARGE_RANGE = 1000000;
constexpr int32_t TRANSACTION_SMALL_RANGE = 10000;
constexpr int32_t TRANSACTION_COUNT_RANGE = 255;

// One row a kind of record, everything the server replays of it: the fields its entry carries after
// the type, count and prior hash (in their order, each with its range; a kind that carries its
// state writes the eight words and the post hash first), how a second record of the kind posted
// right after it merges in, and its effect on the wallet's state. Adding a kind is adding its row.
struct TransactionWireField {
  int32_t Transaction::*field;
  int32_t range;
};
struct TransactionKind {
  int32_t type;
  bool carriesState;
  int32_t wireFields;
  TransactionWireField wire[3];
  // m starts as the earlier record with the later one's count added and its post hash.
  void (*merge)(Transaction& m, const Transaction& later);
  void (*apply)(TransactionState& s, int64_t amount, int64_t spent, int64_t gained, int64_t third);
};
// The row of a type; a type outside the kinds gets a row that carries, merges and applies nothing.
const TransactionKind& TransactionKindOf(int32_t type);

// Sha1Hash64 of the eight words, each little-endian.
uint64_t TransactionStateHash(const TransactionState& state);
// The record's effect on its state; also sets the record's post hash.
TransactionState ApplyTransaction(Transaction& record);
