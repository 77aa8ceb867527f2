// The messages the game exchanges with its game server. A body is the message id (0..518 in 10
// bits), the class name (a text of at most 127 characters; the goodbye and the kick have none) and
// the class's fields. Each class is one record with one Serialise routine that runs over a
// counting, a writing or a reading pass, so the three can never disagree.
//
// Reading is bounded by the received body: a field past its end, a text too long for its buffer, or
// a list count that the remaining bits cannot hold fails the read, and the caller drops the message.
// A class name other than the expected one is only reported (the fields are read all the same),
// because requests and answers share names and the id alone says what a message is.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "online/bit_stream.h"
#include "qxcrt/qxcrt.h"

enum ServerMessageId : int32_t {
  MESG_USERSTATE = 8,
  MESG_REJOIN_SHARD = 15,
  MESG_ASSET_HASH = 16,  // the request and the answer
  MESG_ASSET_GET = 17,
  MESG_ASSET_DATA = 18,
  MESG_KICK = 19,
  MESG_IAP_REQUEST = 25,
  MESG_IAP_RESPONSE = 26,
  MESG_TRANSACTION_AUTH_REQUEST = 27,
  MESG_TRANSACTION_AUTH_RESPONSE = 28,
  MESG_STEAM_TICKET = 29,
  MESG_STEAM_INFO_REQUEST = 30,
  MESG_STEAM_INFO_ANSWER = 31,
  MESG_LOGIN_RESPONSE = 32,
  MESG_GOODBYE = 33,
  MESG_LOGIN_V2 = 34,
  MESG_ASSET_HASH_LIST = 259,
  MESG_CORE_SETTINGS = 515,
};
constexpr int32_t SERVER_MESSAGE_ID_MAX = 518;

// Text fields by their max (the buffer's size with the terminator).
constexpr uint32_t SERVER_CLASS_NAME_MAX = 128;
constexpr uint32_t SERVER_TEXT_MAX = 128;
constexpr uint32_t SERVER_NAME_MAX = 256;
constexpr uint32_t SERVER_SHARD_HOST_MAX = 64;
constexpr uint32_t SERVER_CODE_TEXT_MAX = 16;

// A list longer than this is refused when read, whatever the body's size: a hostile count must not
// size a large allocation.
constexpr uint32_t SERVER_LIST_ITEMS_MAX = 65536;
// Key/value pairs and names take 256 bytes each in memory.
constexpr uint32_t SERVER_TEXT_LIST_ITEMS_MAX = 4096;

// The buffers the senders write into.
constexpr uint32_t LOGIN_BUFFER_BYTES = 4096;
constexpr uint32_t SMALL_MESSAGE_BUFFER_BYTES = 256;
constexpr uint32_t IAP_REQUEST_BUFFER_BYTES = 1024;

template <typename T>
using ServerList = std::vector<T, qxcrt::Allocator<T>>;

struct ServerKeyValue {
  char key[SERVER_TEXT_MAX];
  char value[SERVER_TEXT_MAX];
};
struct ServerName {
  char text[SERVER_NAME_MAX];
};
struct ServerPair {
  uint32_t first;
  uint32_t second;
};

// ---- passes --------------------------------------------------------------------------------------

class CountPass {
 public:
  static constexpr bool kReading = false;
  explicit CountPass(BitCounter& counter) : c_(counter) {}
  void Bit(bool& v) { c_.AddBit(v); }
  void U32(uint32_t& v) { c_.AddU32(v); }
  void U64(uint64_t& v) { c_.AddU64(v); }
  void Ranged(int32_t& v, int32_t lo, int32_t hi) { c_.AddRanged(v, lo, hi); }
  void Quantised(float& v, int bits, float lo, float hi) { c_.AddQuantisedFloat(v, bits, lo, hi); }
  void Text(char* text, uint32_t max) { c_.AddString(text, max); }
  void Bytes(ByteBuffer& b) { c_.AddBytes(b.data, b.size); }
  bool Ok() const { return true; }
  void Fail() {}
  uint64_t RemainingBits() const { return UINT64_MAX; }

 private:
  BitCounter& c_;
};

class WritePass {
 public:
  static constexpr bool kReading = false;
  explicit WritePass(BitStream& stream) : s_(stream) {}
  void Bit(bool& v) { s_.WriteBit(v); }
  void U32(uint32_t& v) { s_.WriteU32(v); }
  void U64(uint64_t& v) { s_.WriteU64(v); }
  void Ranged(int32_t& v, int32_t lo, int32_t hi) { s_.WriteRanged(v, lo, hi); }
  void Quantised(float& v, int bits, float lo, float hi) { s_.WriteQuantisedFloat(v, bits, lo, hi); }
  void Text(char* text, uint32_t max) { s_.WriteString(text, max); }
  void Bytes(ByteBuffer& b) { s_.WriteBytes(b.data, b.size); }
  bool Ok() const { return !s_.Failed(); }
  void Fail() { s_.Fail(); }
  uint64_t RemainingBits() const { return s_.RemainingBits(); }

 private:
  BitStream& s_;
};

class ReadPass {
 public:
  static constexpr bool kReading = true;
  explicit ReadPass(BitStream& stream) : s_(stream) {}
  void Bit(bool& v) { s_.ReadBit(&v); }
  void U32(uint32_t& v) { s_.ReadU32(&v); }
  void U64(uint64_t& v) { s_.ReadU64(&v); }
  void Ranged(int32_t& v, int32_t lo, int32_t hi) { s_.ReadRanged(&v, lo, hi); }
  void Quantised(float& v, int bits, float lo, float hi) { s_.ReadQuantisedFloat(&v, bits, lo, hi); }
  void Text(char* text, uint32_t max) { s_.ReadString(text, max); }
  void Bytes(ByteBuffer& b) {
    b.PrepareToRead(true);
    s_.ReadBytes(&b.data, &b.size, true);
  }
  bool Ok() const { return !s_.Failed(); }
  void Fail() { s_.Fail(); }
  uint64_t RemainingBits() const { return s_.RemainingBits(); }

 private:
  BitStream& s_;
};

// A list: u32 count, then the items. Reading refuses a count above maxItems or one whose items,
// at minItemBits each, could not fit in what is left of the body.
template <typename Pass, typename T, typename Each>
void SerialiseList(Pass& p, ServerList<T>& items, uint32_t minItemBits, uint32_t maxItems, Each each) {
  uint32_t n = static_cast<uint32_t>(items.size());
  p.U32(n);
  if constexpr (Pass::kReading) {
    items.clear();
    if (!p.Ok()) return;
    if (n > maxItems || uint64_t{n} * minItemBits > p.RemainingBits()) {
      p.Fail();
      return;
    }
    items.resize(n);
  }
  for (T& item : items) {
    each(p, item);
    if (!p.Ok()) return;
  }
}

template <typename Pass>
void SerialiseKeyValues(Pass& p, ServerList<ServerKeyValue>& list) {
  const uint32_t minBits = 2 * static_cast<uint32_t>(BitWidth(SERVER_TEXT_MAX));
  SerialiseList(p, list, minBits, SERVER_TEXT_LIST_ITEMS_MAX, [](Pass& q, ServerKeyValue& kv) {
    q.Text(kv.key, SERVER_TEXT_MAX);
    q.Text(kv.value, SERVER_TEXT_MAX);
  });
}

template <typename Pass>
void SerialisePairs(Pass& p, ServerList<ServerPair>& list) {
  SerialiseList(p, list, 64, SERVER_LIST_ITEMS_MAX, [](Pass& q, ServerPair& pair) {
    q.U32(pair.first);
    q.U32(pair.second);
  });
}

// ---- the message classes -------------------------------------------------------------------------

struct MsgUserState {
  static constexpr int32_t kId = MESG_USERSTATE;
  static constexpr const char* kClassName = "MESG_USERSTATE";
  uint64_t first = 0;
  uint64_t second = 0;
  char textA[SERVER_TEXT_MAX] = {};
  char textB[SERVER_TEXT_MAX] = {};
  template <typename P>
  void Serialise(P& p) {
    p.U64(first);
    p.U64(second);
    p.Text(textA, SERVER_TEXT_MAX);
    p.Text(textB, SERVER_TEXT_MAX);
  }
};

struct MsgRejoinShard {
  static constexpr int32_t kId = MESG_REJOIN_SHARD;
  static constexpr const char* kClassName = "MESG_REJOIN_SHARD";
  char shardHost[SERVER_SHARD_HOST_MAX] = {};
  bool onRightShard = false;
  template <typename P>
  void Serialise(P& p) {
    p.Text(shardHost, SERVER_SHARD_HOST_MAX);
    p.Bit(onRightShard);
  }
};

struct MsgAssetHashRequest {
  static constexpr int32_t kId = MESG_ASSET_HASH;
  static constexpr const char* kClassName = "MESG_ASSET_HASH";
  char assetName[SERVER_NAME_MAX] = {};
  bool flag = true;
  uint32_t zero = 0;
  template <typename P>
  void Serialise(P& p) {
    p.Text(assetName, SERVER_NAME_MAX);
    p.Bit(flag);
    p.U32(zero);
  }
};

struct MsgAssetHashAnswer {
  static constexpr int32_t kId = MESG_ASSET_HASH;
  static constexpr const char* kClassName = "MESG_ASSET_HASH";
  char assetName[SERVER_NAME_MAX] = {};
  bool error = false;
  uint32_t errorCode = 0;  // only with error
  uint64_t hash = 0;       // only without
  template <typename P>
  void Serialise(P& p) {
    p.Text(assetName, SERVER_NAME_MAX);
    p.Bit(error);
    if (error) p.U32(errorCode);
    else p.U64(hash);
  }
};

struct MsgAssetGet {
  static constexpr int32_t kId = MESG_ASSET_GET;
  static constexpr const char* kClassName = "MESG_ASSET_GET";
  char assetName[SERVER_NAME_MAX] = {};
  template <typename P>
  void Serialise(P& p) {
    p.Text(assetName, SERVER_NAME_MAX);
  }
};

// The asset data answer carries the asset hash class's name.
struct MsgAssetData {
  static constexpr int32_t kId = MESG_ASSET_DATA;
  static constexpr const char* kClassName = "MESG_ASSET_HASH";
  char assetName[SERVER_NAME_MAX] = {};
  bool found = false;
  uint64_t hash = 0;    // only when found
  ByteBuffer contents;  // only when found
  template <typename P>
  void Serialise(P& p) {
    p.Text(assetName, SERVER_NAME_MAX);
    p.Bit(found);
    if (!found) return;
    p.U64(hash);
    p.Bytes(contents);
  }
};

struct MsgKick {
  static constexpr int32_t kId = MESG_KICK;
  static constexpr const char* kClassName = nullptr;
  template <typename P>
  void Serialise(P&) {}
};

constexpr int32_t IAP_KIND_PURCHASE = 0;
constexpr int32_t IAP_KIND_AUTHORIZED = 1;
constexpr int32_t IAP_KIND_CONFIRM = 2;
constexpr int32_t IAP_KIND_OTHER = 3;

struct MsgIapRequest {
  static constexpr int32_t kId = MESG_IAP_REQUEST;
  static constexpr const char* kClassName = "MESG_IAP_REQUEST";
  int32_t kind = IAP_KIND_PURCHASE;
  uint64_t storeUserId = 0;        // kind 0
  ServerList<ServerPair> basket;   // kind 0: (bundle id, count)
  uint64_t orderId = 0;            // kinds 1 and 2
  template <typename P>
  void Serialise(P& p) {
    p.Ranged(kind, 0, 3);
    if (kind == IAP_KIND_PURCHASE) {
      p.U64(storeUserId);
      SerialisePairs(p, basket);
    } else if (kind == IAP_KIND_AUTHORIZED || kind == IAP_KIND_CONFIRM) {
      p.U64(orderId);
    }
  }
};

struct MsgIapResponse {
  static constexpr int32_t kId = MESG_IAP_RESPONSE;
  static constexpr const char* kClassName = "MESG_IAP_RESPONSE";
  uint64_t orderId = 0;
  int32_t state = 0;
  bool success = false;          // state 1
  ServerList<ServerPair> items;  // state 1: (item hash, count)
  template <typename P>
  void Serialise(P& p) {
    p.U64(orderId);
    p.Ranged(state, 0, 2);
    if (state != 1) return;
    p.Bit(success);
    SerialisePairs(p, items);
  }
};

struct MsgTransactionAuthRequest {
  static constexpr int32_t kId = MESG_TRANSACTION_AUTH_REQUEST;
  static constexpr const char* kClassName = "MESG_TRANSACTION_AUTH_REQUEST";
  uint32_t recordCount = 0;
  uint64_t chainStartHash = 0;
  uint64_t chainEndHash = 0;
  ServerList<ByteBuffer> records;  // one serialised transaction record each
  template <typename P>
  void Serialise(P& p) {
    p.U32(recordCount);
    p.U64(chainStartHash);
    p.U64(chainEndHash);
    SerialiseList(p, records, 32, SERVER_LIST_ITEMS_MAX, [](P& q, ByteBuffer& b) { q.Bytes(b); });
  }
};

struct MsgTransactionAuthResponse {
  static constexpr int32_t kId = MESG_TRANSACTION_AUTH_RESPONSE;
  static constexpr const char* kClassName = "MESG_TRANSACTION_AUTH_RESPONSE";
  uint32_t recordsAuthorised = 0;
  uint64_t unused = 0;
  uint64_t hash = 0;
  template <typename P>
  void Serialise(P& p) {
    p.U32(recordsAuthorised);
    p.U64(unused);
    p.U64(hash);
  }
};

struct MsgSteamTicket {
  static constexpr int32_t kId = MESG_STEAM_TICKET;
  static constexpr const char* kClassName = "MESG_STEAM_TICKET";
  uint64_t storeUserId = 0;
  ByteBuffer ticket;
  template <typename P>
  void Serialise(P& p) {
    p.U64(storeUserId);
    p.Bytes(ticket);
  }
};

struct MsgSteamInfoRequest {
  static constexpr int32_t kId = MESG_STEAM_INFO_REQUEST;
  static constexpr const char* kClassName = "MESG_STEAM_INFO_REQUEST";
  uint64_t storeUserId = 0;
  template <typename P>
  void Serialise(P& p) {
    p.U64(storeUserId);
  }
};

// The answer carries the request's class name.
struct MsgSteamInfoAnswer {
  static constexpr int32_t kId = MESG_STEAM_INFO_ANSWER;
  static constexpr const char* kClassName = "MESG_STEAM_INFO_REQUEST";
  uint64_t storeUserId = 0;
  bool known = false;
  char country[SERVER_CODE_TEXT_MAX] = {};   // only when known
  char currency[SERVER_CODE_TEXT_MAX] = {};  // only when known
  template <typename P>
  void Serialise(P& p) {
    p.U64(storeUserId);
    p.Bit(known);
    if (!known) return;
    p.Text(country, SERVER_CODE_TEXT_MAX);
    p.Text(currency, SERVER_CODE_TEXT_MAX);
  }
};

struct MsgLoginResponse {
  static constexpr int32_t kId = MESG_LOGIN_RESPONSE;
  static constexpr const char* kClassName = "MESG_LOGIN_RESPONSE";
  ServerList<ServerKeyValue> pairs;
  template <typename P>
  void Serialise(P& p) {
    SerialiseKeyValues(p, pairs);
  }
};

struct MsgGoodbye {
  static constexpr int32_t kId = MESG_GOODBYE;
  static constexpr const char* kClassName = nullptr;
  char reason[SERVER_NAME_MAX] = {};
  template <typename P>
  void Serialise(P& p) {
    p.Text(reason, SERVER_NAME_MAX);
  }
};

struct MsgLoginV2 {
  static constexpr int32_t kId = MESG_LOGIN_V2;
  static constexpr const char* kClassName = "MESG_LOGIN_V2";
  uint64_t playerId = 0;
  char persona[SERVER_TEXT_MAX] = {};
  template <typename P>
  void Serialise(P& p) {
    p.U64(playerId);
    p.Text(persona, SERVER_TEXT_MAX);
  }
};

// The i-th hash belongs to the i-th name.
struct MsgAssetHashList {
  static constexpr int32_t kId = MESG_ASSET_HASH_LIST;
  static constexpr const char* kClassName = "MESG_ASSET_HASH_LIST";
  ServerList<ServerName> names;
  ServerList<uint64_t> hashes;
  template <typename P>
  void Serialise(P& p) {
    SerialiseList(p, names, static_cast<uint32_t>(BitWidth(SERVER_NAME_MAX)), SERVER_TEXT_LIST_ITEMS_MAX,
                  [](P& q, ServerName& name) { q.Text(name.text, SERVER_NAME_MAX); });
    SerialiseList(p, hashes, 64, SERVER_LIST_ITEMS_MAX, [](P& q, uint64_t& hash) { q.U64(hash); });
  }
};

struct MsgCoreSettings {
  static constexpr int32_t kId = MESG_CORE_SETTINGS;
  static constexpr const char* kClassName = "MESG_CORE_SETTINGS";
  bool noSettings = false;
  ServerList<ServerKeyValue> pairs;  // only without noSettings
  template <typename P>
  void Serialise(P& p) {
    p.Bit(noSettings);
    if (!noSettings) SerialiseKeyValues(p, pairs);
  }
};

// ---- whole messages ------------------------------------------------------------------------------

// Id, class name, fields, through a counting or writing pass (reading checks the id and the name
// on the way: ReadServerMessage).
template <typename Pass, typename M>
void SerialiseServerMessage(Pass& p, M& m) {
  static_assert(!Pass::kReading);
  int32_t id = M::kId;
  p.Ranged(id, 0, SERVER_MESSAGE_ID_MAX);
  if constexpr (M::kClassName != nullptr) {
    // The pass takes a writable text; the constant is copied so that none is cast away.
    char name[SERVER_CLASS_NAME_MAX];
    std::strcpy(name, M::kClassName);
    p.Text(name, SERVER_CLASS_NAME_MAX);
  }
  m.Serialise(p);
}

template <typename M>
uint32_t CountServerMessageBits(M& m) {
  BitCounter counter;
  CountPass pass(counter);
  SerialiseServerMessage(pass, m);
  return counter.Bits();
}

// Writes from the stream's position; false when the message did not fit or a text was too long
// (the stream has failed then).
template <typename M>
bool WriteServerMessage(BitStream& s, M& m) {
  WritePass pass(s);
  SerialiseServerMessage(pass, m);
  return pass.Ok();
}

// Reports a class name other than the expected one (the read goes on).
void ReportBadClassName(const char* read, const char* expected);

// Reads a whole message from bit 0. False when the id is not the class's ("Got a message, but not
// the right type") or the body is malformed; the record's contents are then not to be used.
template <typename M>
bool ReadServerMessage(BitStream& s, M& m) {
  s.SetPosition(0);
  int32_t id = 0;
  s.ReadRanged(&id, 0, SERVER_MESSAGE_ID_MAX);
  if (s.Failed()) return false;
  if (id != M::kId) {
    qxcrt::printf("Got a message, but not the right type\n");
    return false;
  }
  ReadPass pass(s);
  if constexpr (M::kClassName != nullptr) {
    char name[SERVER_CLASS_NAME_MAX];
    pass.Text(name, SERVER_CLASS_NAME_MAX);
    if (!pass.Ok()) return false;
    if (std::strcmp(name, M::kClassName) != 0) ReportBadClassName(name, M::kClassName);
  }
  m.Serialise(pass);
  return pass.Ok();
}

// The message id at the start of a body, or -1 when the body is too short to hold one.
int32_t PeekServerMessageId(const uint8_t* body, uint32_t length);

// The two messages the link itself sends. SendLogin writes into its one 4,096-byte buffer; a persona
// of 128 characters or more is not sent (the login goes out with an empty persona and a log line).
void SendLogin(uint64_t playerId, const char* persona);
// Only on a live link; otherwise the goodbye is dropped with a log line, never queued. A reason of
// 256 characters or more is refused with a log line.
void SendGoodbye(const char* reason);
