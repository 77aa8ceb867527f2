/*
 * Plays the game server's side of the online protocol over TLS for one client at a time, with
 * faults that can be switched on while it runs. Start opens the listener and a thread running
 * serve, which owns the client, cuts the received bytes into frames and hands each to handleFrame;
 * the answer methods decode it with BitReader and reply with a body built by BitWriter. The other
 * public methods change or copy state under mutex_, or queue work for that thread. What happens is
 * written to a log, on which WaitFor can wait. Stop joins the thread before it releases what serve
 * uses.
 */
#include "peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wolfssl/options.h>
#include <wolfssl/ssl.h>
#include <wolfssl/wolfcrypt/ecc.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "loopback_listen.h"
#include "online/transaction_record.h"
#include "store_wire.h"

namespace gsp {

namespace {

// Sets the width of the id field in every message: 518 takes 10 bits. Writer and readers share it,
// and a maximum below 512 would make the field 9 bits and shift all that follows.
constexpr int kMessageIdMax = 518;
constexpr int kIdLoginResponse = 32;
constexpr int kIdCoreSettings = 515;
constexpr int kIdHashList = 259;
constexpr int kIdKick = 19;
constexpr int kIdRejoinShard = 15;
constexpr int kIdGoodbye = 33;
constexpr int kIdLoginV2 = 34;
constexpr int kIdAssetHash = 16;
constexpr int kIdAssetGet = 17;
constexpr int kIdAssetData = 18;
constexpr int kIdAuthRequest = 27;
constexpr int kIdAuthResponse = 28;
constexpr int kIdIapRequest = 25;
constexpr int kIdIapResponse = 26;
constexpr int kIdSteamTicket = 29;
constexpr int kIdInfoRequest = 30;
constexpr int kIdInfoAnswer = 31;
// Covers the whole wait for a reply line, not each read of it.
constexpr int kStoreReplyMs = 3000;
constexpr uint32_t kErrorNotFound = 404;
constexpr uint32_t kTooManyExtra = 1000;
// The two ranges fix field widths in the ledger records: 1000000 takes 20 bits and 10000 takes 14.
constexpr int kLargeRange = 1000000;
constexpr int kSmallRange = 10000;
// A client that announces a longer body than this is closed before the body is collected.
constexpr uint32_t kFrameMax = 16u * 1024 * 1024;
// Bounds each wait of the serving loop, so a stop, a drop request or a queued message is noticed
// soon even when the sockets are quiet.
constexpr int kPollMs = 5;
constexpr int kOneBytePauseMs = 20;

// Gives the bits needed for a value from 0 to range: 128 takes 8, 256 takes 9, 3 takes 2. A range
// of 0 still takes one bit.
int widthOf(uint32_t range) {
  int bits = 0;
  while (range) {
    ++bits;
    range >>= 1;
  }
  return bits == 0 ? 1 : bits;
}

// The game's bit order: least significant bit first, bytes filled from their low bit.
class BitWriter {
 public:
  // Appends the low n bits of value. A zero byte is opened at each multiple of 8, so the unused
  // high bits of the last byte stay 0: 19 in 10 bits becomes 0x13 0x00.
  void bits(uint64_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (count_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(1u << (count_ % 8));
      ++count_;
    }
  }
  // Stores the distance from lo, so value must lie between lo and hi; a value outside would lose
  // its high bits or come back as another number.
  void ranged(int value, int lo, int hi) { bits(static_cast<uint32_t>(value - lo), widthOf(static_cast<uint32_t>(hi - lo))); }
  void u32(uint32_t v) { bits(v, 32); }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  // The length field is only as wide as max needs, so the caller keeps the text within max. With
  // 128 the field has 8 bits, and a length of 300 would be written as 44.
  void text(const std::string& t, uint32_t max) {
    bits(t.size(), widthOf(max));
    for (unsigned char c : t) bits(c, 8);
  }
  // The count takes a full 32 bits, and the contents follow at whatever bit comes next, with no
  // padding to a byte boundary.
  void bytes(const Bytes& b) {
    u32(static_cast<uint32_t>(b.size()));
    for (uint8_t c : b) bits(c, 8);
  }
  Bytes take() { return out_; }

 private:
  Bytes out_;
  // Bits written so far; its remainder by 8 is the place of the next bit in the last byte.
  uint64_t count_ = 0;
};

// Reads what BitWriter writes, in the same order and widths. It keeps a reference, so the body
// must outlive the reader. A failure stays set, which lets callers read several fields and test
// failed() once at the end.
class BitReader {
 public:
  explicit BitReader(const Bytes& body) : body_(body) {}
  uint64_t bits(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      // Running off the end gives 0 and sets the failure, so a value of 0 means nothing until
      // failed() has been checked.
      if (at_ >= body_.size() * 8) {
        failed_ = true;
        return 0;
      }
      if ((body_[at_ / 8] >> (at_ % 8)) & 1) v |= uint64_t{1} << i;
      ++at_;
    }
    return v;
  }
  int ranged(int lo, int hi) { return lo + static_cast<int>(bits(widthOf(static_cast<uint32_t>(hi - lo)))); }
  uint64_t u64() {
    // The low half is read in a statement of its own because C++ does not fix which operand of |
    // is evaluated first, and the low half comes first in the body.
    const uint64_t low = bits(32);
    return low | bits(32) << 32;
  }
  uint32_t u32() { return static_cast<uint32_t>(bits(32)); }
  Bytes bytes() {
    const uint64_t n = bits(32);
    Bytes b;
    // The count is compared with the bits left before anything is read, so a huge count in a short
    // body fails at once instead of growing the vector.
    if (n * 8 > remaining()) {
      failed_ = true;
      return b;
    }
    for (uint64_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(bits(8)));
    return b;
  }
  // Cannot wrap below zero, since at_ moves only after the check against the end of the body.
  uint64_t remaining() const { return body_.size() * 8 - at_; }
  std::string text(uint32_t max) {
    const uint64_t n = bits(widthOf(max));
    std::string t;
    // Stops at the first failed read; the text may then end in a zero character, so it is usable
    // only when failed() is false.
    for (uint64_t i = 0; i < n && !failed_; ++i) t.push_back(static_cast<char>(bits(8)));
    return t;
  }
  bool failed() const { return failed_; }

 private:
  const Bytes& body_;
  uint64_t at_ = 0;
  bool failed_ = false;
};

// Begins a body with the id and, unless className is null, the class name. The writer is returned
// so that the caller can go on from the same bit.
BitWriter header(int id, const char* className) {
  BitWriter w;
  w.ranged(id, 0, kMessageIdMax);
  if (className) w.text(className, 128);
  return w;
}

// Writes the number of pairs, then each key and value in the container's order. Keys and values
// are each limited to 128 characters by the 8-bit length.
void keyValues(BitWriter& w, const KeyValues& pairs) {
  w.u32(static_cast<uint32_t>(pairs.size()));
  for (const auto& [k, v] : pairs) {
    w.text(k, 128);
    w.text(v, 128);
  }
}

// Always 16 digits with leading zeros, so 255 becomes "00000000000000ff" and log lines can be
// matched by exact text.
std::string hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// Records of these types hold the eight state words and a second hash; the others hold just their
// own fields, and their state comes from replaying the chain.
bool carriesState(int type) { return type == TRT_NONE || type == TRT_MARKER || type == TRT_NEW_ONE; }

// One ledger record over the previous one (fields its type does not carry keep their values),
// decoded here by the encoding's own description rather than the game's reader.
bool readRecord(const Bytes& entry, Transaction& r) {
  // The caller fills r beforehand with the record before this one, and only the fields present in
  // the entry are overwritten. Type, count and prior hash take 80 bits; a carried state adds 576
  // more.
  BitReader in(entry);
  r.type = static_cast<int32_t>(in.bits(8));
  r.count = static_cast<int32_t>(in.bits(8));
  r.priorHash = in.u64();
  if (carriesState(r.type)) {
    TransactionState& s = r.state;
    for (int64_t* word : {&s.belief, &s.beliefIn, &s.beliefOut, &s.beliefCheat, &s.gems, &s.gemsIn, &s.gemsOut,
                          &s.gemsCheat})
      *word = static_cast<int64_t>(in.u64());
    r.postHash = in.u64();
  }
  auto field = [&](int32_t& target, int hi) { target = in.ranged(0, hi); };
  // The type alone decides which fields follow and how wide they are, so a case in the wrong group
  // would misread the record.
  switch (r.type) {
    case 1: case 3: case 8: case 10: case 12: case 25:
      field(r.amount, kLargeRange);
      break;
    case 2: case 5: case 16: case 18:
      field(r.amount, kSmallRange);
      break;
    case 4: case 9: case 24:
      // Two values follow for these types. The second one stays in amount, and an entry that ends
      // before it counts as malformed.
      field(r.amount, kLargeRange);
      field(r.amount, kLargeRange);
      break;
    case 6: case 11: case 20:
      field(r.extra0, kSmallRange);
      break;
    case 7: case 13:
      field(r.extra1, kSmallRange);
      break;
    case 14:
      field(r.extra0, kSmallRange);
      field(r.amount, kSmallRange);
      break;
    case 15: case 17:
      field(r.extra1, kSmallRange);
      field(r.amount, kSmallRange);
      break;
    case 19:
      field(r.extra1, kLargeRange);
      field(r.extra0, kLargeRange);
      field(r.extra2, kLargeRange);
      break;
    // Other types have no further fields here and are accepted as they are.
    default:
      break;
  }
  return !in.failed();
}

// Replays the records from the first one's state; empty when every link holds, else the reason.
std::string replayChain(const std::vector<Bytes>& entries, uint64_t startHash, uint64_t endHash) {
  // Without a first record there is no state to start from, so an empty list is refused even if
  // the two hashes agree.
  if (entries.empty()) return "no records";
  Transaction r;
  if (!readRecord(entries[0], r)) return "record 0 is malformed";
  // The start hash has to match twice, as the record's prior hash and as the hash of the state it
  // carries. This ties the replay to a known state before a later record is applied.
  if (r.type != TRT_NONE || r.priorHash != startHash || TransactionStateHash(r.state) != startHash)
    return "the start hash is not the first record's state";
  TransactionState running = r.state;
  for (size_t i = 1; i < entries.size(); ++i) {
    // Starts from a copy of the previous record, because fields a record leaves out keep their
    // values, and takes the replayed state in place of the one that record held.
    Transaction next = r;
    next.state = running;
    if (!readRecord(entries[i], next)) return "record " + std::to_string(i) + " is malformed";
    // Checked before the record is applied: the prior hash speaks of the state that the earlier
    // records led to.
    if (next.priorHash != TransactionStateHash(running))
      return "record " + std::to_string(i) + " does not follow from the one before";
    running = ApplyTransaction(next);
    r = next;
  }
  // With a single record the loop does not run, so the end hash must then equal the start hash.
  if (TransactionStateHash(running) != endHash) return "the end hash is not where the records lead";
  return "";
}

}  // namespace

// The hash list, the hash answer and the file data all use this one function, so they agree on a
// file whose contents have not changed.
uint64_t FileHash64(const Bytes& contents) {
  return Sha1Hash64(contents.data(), static_cast<int32_t>(contents.size()));
}

// One bit chooses what follows the name: 1 for a 32-bit error code, 0 for the 64-bit hash. The
// argument not chosen is ignored.
Bytes AssetHashAnswerBody(const std::string& name, bool error, uint32_t code, uint64_t hash) {
  BitWriter w = header(kIdAssetHash, "MESG_ASSET_HASH");
  w.text(name, 256);
  w.bits(error ? 1 : 0, 1);
  if (error) w.u32(code);
  else w.u64(hash);
  return w.take();
}

// A file that was not found ends after the zero bit; hash and contents are then left out, so
// callers may pass 0 and an empty body.
Bytes AssetDataBody(const std::string& name, bool found, uint64_t hash, const Bytes& contents) {
  BitWriter w = header(kIdAssetData, "MESG_ASSET_HASH");
  w.text(name, 256);
  w.bits(found ? 1 : 0, 1);
  if (found) {
    w.u64(hash);
    w.bytes(contents);
  }
  return w.take();
}

// A 64-bit zero stands between the count and the hash, so the hash begins 96 bits after the class
// name.
Bytes TransactionAuthResponseBody(uint32_t records, uint64_t hash) {
  BitWriter w = header(kIdAuthResponse, "MESG_TRANSACTION_AUTH_RESPONSE");
  w.u32(records);
  w.u64(0);
  w.u64(hash);
  return w.take();
}

// The class name comes from the caller so that answerLogin can send a wrong one over an otherwise
// normal body.
Bytes LoginResponseBody(const KeyValues& pairs, const char* className) {
  BitWriter w = header(kIdLoginResponse, className);
  keyValues(w, pairs);
  return w.take();
}

// The bit is set when no settings follow, and pairs is then ignored. An empty list with the bit
// clear is a different message: it still carries a count of 0.
Bytes CoreSettingsBody(bool noSettings, const KeyValues& pairs) {
  BitWriter w = header(kIdCoreSettings, "MESG_CORE_SETTINGS");
  w.bits(noSettings ? 1 : 0, 1);
  if (!noSettings) keyValues(w, pairs);
  return w.take();
}

// Names and hashes go out as two lists, each with its own count, and belong together by position.
// The caller passes them in equal number and order.
Bytes HashListBody(const std::vector<std::string>& names, const std::vector<uint64_t>& hashes) {
  BitWriter w = header(kIdHashList, "MESG_ASSET_HASH_LIST");
  w.u32(static_cast<uint32_t>(names.size()));
  for (const std::string& n : names) w.text(n, 256);
  w.u32(static_cast<uint32_t>(hashes.size()));
  for (uint64_t h : hashes) w.u64(h);
  return w.take();
}

// The id alone, without a class name: 10 bits, sent as two bytes.
Bytes KickBody() { return header(kIdKick, nullptr).take(); }

Bytes RejoinShardBody(const std::string& host, bool onRightShard) {
  BitWriter w = header(kIdRejoinShard, "MESG_REJOIN_SHARD");
  w.text(host, 64);
  w.bits(onRightShard ? 1 : 0, 1);
  return w.take();
}

// Jenkins's one-at-a-time hash, wrapping at 32 bits. The bytes are taken as unsigned so that
// characters from 0x80 up are not sign-extended. An empty name gives 0 and "a" gives 0xca2e9442.
uint32_t ItemHash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) {
    h += c;
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Only state 1 carries the outcome and the items; for states 0 and 2 the body ends after the
// state's two bits, whatever success and items hold.
Bytes IapResponseBody(uint64_t order, int state, bool success, const ItemPairs& items) {
  BitWriter w = header(kIdIapResponse, "MESG_IAP_RESPONSE");
  w.u64(order);
  w.ranged(state, 0, 2);
  if (state == 1) {
    w.bits(success ? 1 : 0, 1);
    w.u32(static_cast<uint32_t>(items.size()));
    for (const auto& [item, count] : items) {
      w.u32(item);
      w.u32(count);
    }
  }
  return w.take();
}

// The user's id is sent back in either case; country and currency, at most 16 characters each,
// follow only for a known user.
Bytes StoreInfoAnswerBody(uint64_t user, bool known, const std::string& country, const std::string& currency) {
  BitWriter w = header(kIdInfoAnswer, "MESG_STEAM_INFO_REQUEST");
  w.u64(user);
  w.bits(known ? 1 : 0, 1);
  if (known) {
    w.text(country, 16);
    w.text(currency, 16);
  }
  return w.take();
}

// Puts the body's length in front, low byte first and without counting its own four bytes: a body
// of 300 bytes starts with 2C 01 00 00.
Bytes Frame(const Bytes& body) {
  Bytes frame;
  frame.reserve(body.size() + 4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(n >> (8 * i)));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Belongs to the serving thread alone and is therefore used without the lock. An fd of -1 means no
// client; received keeps the bytes of an unfinished frame from one pass to the next.
struct Peer::Client {
  int fd = -1;
  WOLFSSL* tls = nullptr;
  bool handshaken = false;
  Bytes received;
};

// Returns false when the certificate, the key or the port cannot be used, and no thread runs then.
// After a failure to listen, the TLS context stays in context_ until Stop frees it.
bool Peer::Start(const Options& options) {
  options_ = options;
  wolfSSL_Init();
  WOLFSSL_CTX* context = wolfSSL_CTX_new(wolfSSLv23_server_method());
  if (!context || wolfSSL_CTX_SetMinVersion(context, WOLFSSL_TLSV1_2) != WOLFSSL_SUCCESS ||
      wolfSSL_CTX_use_certificate_chain_file(context, options.certFile.c_str()) != WOLFSSL_SUCCESS ||
      wolfSSL_CTX_use_PrivateKey_file(context, options.keyFile.c_str(), WOLFSSL_FILETYPE_PEM) != WOLFSSL_SUCCESS) {
    std::fprintf(stderr, "game server peer: cannot use the certificate %s and key %s\n", options.certFile.c_str(),
                 options.keyFile.c_str());
    if (context) wolfSSL_CTX_free(context);
    return false;
  }
  context_ = context;
  listener_ = RelayListen(options.port, &port_);
  if (listener_ < 0) {
    std::fprintf(stderr, "game server peer: cannot listen on port %u: %s\n", options.port, std::strerror(errno));
    return false;
  }
  stop_ = false;
  // Started last, since serve uses the options, the context and the listener as soon as it runs.
  thread_ = std::thread([this] { serve(); });
  return true;
}

// The join comes first because serve still uses the listener and the context. It may have to wait
// for a store exchange in progress, which does not look at stop_. A second call finds nothing left
// to release.
void Peer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (context_) wolfSSL_CTX_free(static_cast<WOLFSSL_CTX*>(context_));
  context_ = nullptr;
}

// Takes effect from the next pass of serve or the next login answer, as both copy the fault under
// the lock; a write already begun is not changed.
void Peer::SetFault(Fault fault, uint32_t badLength) {
  std::lock_guard<std::mutex> hold(mutex_);
  options_.fault = fault;
  options_.badLength = badLength;
}

void Peer::SetLogin(const KeyValues& pairs) {
  std::lock_guard<std::mutex> hold(mutex_);
  options_.login = pairs;
}

// Only queues the frame. The serving thread sends it once a client has finished its handshake, so
// a message queued with nobody connected waits for the next client.
void Peer::Send(const Bytes& body) {
  std::lock_guard<std::mutex> hold(mutex_);
  outgoing_.push_back(Frame(body));
}

// Leaves a request for serve, which closes the connections itself; closing them from the caller's
// thread could free the TLS session while it is in use.
void Peer::DropClient() {
  std::lock_guard<std::mutex> hold(mutex_);
  dropRequested_ = true;
}

// A known name has its contents replaced in place, so names stay unique and the hash list keeps
// the order in which files were first added.
void Peer::SetFile(const std::string& name, const Bytes& contents) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto& [n, bytes] : files_)
    if (n == name) {
      bytes = contents;
      return;
    }
  files_.emplace_back(name, contents);
}

void Peer::SendHashList() {
  std::vector<std::string> names;
  std::vector<uint64_t> hashes;
  {
    // The lock ends with this block because Send takes the same mutex, and a std::mutex must not
    // be locked twice by one thread.
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [name, bytes] : files_) {
      names.push_back(name);
      hashes.push_back(FileHash64(bytes));
    }
  }
  Send(HashListBody(names, hashes));
}

// The second argument matters for FileFault::OtherName alone, where it replaces the name in the
// data answer.
void Peer::SetFileFault(FileFault fault, const std::string& faultName) {
  std::lock_guard<std::mutex> hold(mutex_);
  fileFault_ = fault;
  faultName_ = faultName;
}

void Peer::SetLedgerFault(LedgerFault fault) {
  std::lock_guard<std::mutex> hold(mutex_);
  ledgerFault_ = fault;
}

// Results are built from these settings when they are sent, so a change also affects orders placed
// earlier.
void Peer::SetPurchase(bool success, const ItemPairs& items, PurchaseFault fault) {
  std::lock_guard<std::mutex> hold(mutex_);
  options_.purchaseSuccess = success;
  options_.purchaseItems = items;
  options_.purchaseFault = fault;
}

void Peer::SetInfo(const std::string& country, const std::string& currency, InfoFault fault) {
  std::lock_guard<std::mutex> hold(mutex_);
  options_.infoCountry = country;
  options_.infoCurrency = currency;
  options_.infoFault = fault;
}

std::vector<uint64_t> Peer::Orders() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<uint64_t> ids;
  for (const Order& o : orders_) ids.push_back(o.id);
  return ids;
}

// In the order the confirmations came, each order once, because a repeated confirmation is not
// added again.
std::vector<uint64_t> Peer::ConfirmedOrders() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return confirmedOrder_;
}

// Ends the taking of new connections; a client already connected is served on.
void Peer::StopListening() {
  std::lock_guard<std::mutex> hold(mutex_);
  stopListeningRequested_ = true;
}

std::vector<std::string> Peer::Log() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return log_;
}

// The received frames as they came, with their four length bytes.
std::vector<Bytes> Peer::Frames() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return frames_;
}

bool Peer::Saw(const std::string& text) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const std::string& line : log_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Looks through the lines already logged before it waits, so a text noted before the call succeeds
// at once. Returns false when ms run out without it.
bool Peer::WaitFor(const std::string& text, int ms) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
    for (const std::string& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  });
}

// Takes mutex_ itself, so a caller must have released it. The waiters are woken after the lock is
// gone and can look at the log straight away.
void Peer::note(const std::string& line) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back(line);
  }
  changed_.notify_all();
}

// May be called with no client: "closed" is logged only when there was a socket. The reset also
// throws away a partial frame and the handshake flag, so the next connection starts afresh.
void Peer::closeClient(Client& client) {
  if (client.tls) {
    wolfSSL_free(client.tls);
    client.tls = nullptr;
  }
  if (client.fd >= 0) {
    ::close(client.fd);
    note("closed");
  }
  client = Client{};
}

// Returns true once the whole frame is written, and false on an error, a stop or a stall past the
// deadline. It leaves the client open in each case.
bool Peer::writeAll(Client& client, const Bytes& frame, bool oneByteAtATime) {
  size_t at = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (at < frame.size() && !stop_) {
    const int n = oneByteAtATime ? 1 : static_cast<int>(frame.size() - at);
    const int wrote = wolfSSL_write(client.tls, frame.data() + at, n);
    if (wrote > 0) {
      at += static_cast<size_t>(wrote);
      // A successful write skips the deadline check below, so slow sending is not cut off: 300
      // bytes at 20 ms each take 6 seconds, more than the 5 allowed for a stalled write.
      if (oneByteAtATime) std::this_thread::sleep_for(std::chrono::milliseconds(kOneBytePauseMs));
      continue;
    }
    const int error = wolfSSL_get_error(client.tls, wrote);
    // The socket does not block, so "want" results are normal and the same bytes are offered again
    // after a short poll.
    if ((error != WOLFSSL_ERROR_WANT_WRITE && error != WOLFSSL_ERROR_WANT_READ) ||
        std::chrono::steady_clock::now() > deadline)
      return false;
    pollfd p{client.fd, POLLOUT, 0};
    ::poll(&p, 1, kPollMs);
  }
  return at == frame.size();
}

void Peer::answerLogin(Client& client) {
  Fault fault;
  KeyValues login;
  uint32_t badLength;
  {
    // Settings are copied out and the lock released before writing: a write can last seconds, and
    // closeClient logs through note, which needs the mutex.
    std::lock_guard<std::mutex> hold(mutex_);
    fault = options_.fault;
    login = options_.login;
    badLength = options_.badLength;
  }
  Bytes body = LoginResponseBody(login, fault == Fault::BadClassName ? "MESG_NOT_A_LOGIN" : "MESG_LOGIN_RESPONSE");
  switch (fault) {
    case Fault::Silence:
      return;
    case Fault::HeaderThenClose:
      // Announces a body of 100 bytes and closes without sending any of it.
      writeAll(client, Bytes{100, 0, 0, 0}, false);
      closeClient(client);
      return;
    case Fault::BadLength: {
      // The prefix is written by hand, since Frame would put in the true length; four bytes follow
      // whatever badLength says.
      Bytes frame(4);
      for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(badLength >> (8 * i));
      frame.insert(frame.end(), {1, 2, 3, 4});
      writeAll(client, frame, false);
      return;
    }
    case Fault::ShortBody:
      // Cut before framing, so the prefix matches the shortened body: the frame is complete while
      // the message inside it ends early.
      body.resize(body.size() > 4 ? body.size() - 3 : 1);
      writeAll(client, Frame(body), false);
      return;
    default:
      writeAll(client, Frame(body), fault == Fault::OneBytePerWrite);
  }
}

void Peer::answerAssetHash(Client& client, const std::string& name) {
  Bytes body;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fileFault_ == FileFault::SilentFiles) return;
    // The answer starts out as "not found" and is replaced only if the file exists and no error
    // was asked for.
    body = AssetHashAnswerBody(name, true, kErrorNotFound, 0);
    for (const auto& [n, bytes] : files_)
      if (n == name && fileFault_ != FileFault::ErrorAnswer) body = AssetHashAnswerBody(name, false, 0, FileHash64(bytes));
  }
  writeAll(client, Frame(body), false);
}

void Peer::answerAssetGet(Client& client, const std::string& name) {
  Bytes frame;
  FileFault fault;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    fault = fileFault_;
    if (fault == FileFault::SilentFiles) return;
    // Points into files_, so it is used only inside this block, where the lock keeps SetFile from
    // changing the list.
    const Bytes* contents = nullptr;
    for (const auto& [n, bytes] : files_)
      if (n == name) contents = &bytes;
    if (!contents || fault == FileFault::ErrorAnswer) {
      frame = Frame(AssetDataBody(name, false, 0, {}));
    } else {
      Bytes sent = *contents;
      // The hash below is still taken from the real contents, so the extra byte makes hash and
      // data disagree.
      if (fault == FileFault::WrongHash) sent.push_back('!');
      frame = Frame(AssetDataBody(fault == FileFault::OtherName ? faultName_ : name, true, FileHash64(*contents), sent));
    }
  }
  if (fault == FileFault::DropMidFile) {
    // The prefix still announces the full length: of a 1000-byte frame 500 bytes go out, with 996
    // announced. A "not found" answer is halved in the same way.
    frame.resize(frame.size() / 2);
    writeAll(client, frame, false);
    closeClient(client);
    return;
  }
  writeAll(client, frame, false);
}

void Peer::answerAuthRequest(Client& client, const Bytes& body) {
  BitReader r(body);
  // The reader starts again at the first bit of the body, so the id and the class name are read
  // past before the request's own fields.
  r.ranged(0, kMessageIdMax);
  r.text(128);
  const uint32_t count = r.u32();
  const uint64_t startHash = r.u64();
  const uint64_t endHash = r.u64();
  const uint32_t n = r.u32();
  std::vector<Bytes> entries;
  // Ends at the first failed read, so a large n in a short body does not keep the loop running.
  for (uint32_t i = 0; i < n && !r.failed(); ++i) entries.push_back(r.bytes());
  std::string refusal = r.failed() ? "the request is malformed" : count != n ? "the count is not the list's" : "";
  // The chain is replayed only for a request that decoded whole and whose two counts agree.
  if (refusal.empty()) refusal = replayChain(entries, startHash, endHash);
  LedgerFault fault;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    fault = ledgerFault_;
  }
  // A chain that does not hold is not answered: the game asks again later, and nothing is cleared.
  if (!refusal.empty()) {
    note("AUTH refused: " + refusal);
    return;
  }
  note("AUTH " + std::to_string(count) + " authorised");
  if (fault == LedgerFault::Silence) return;
  // With TooMany, a request for 5 records is answered with 1005; WrongHash flips the lowest bit of
  // the end hash. Both are logged as authorised.
  const uint32_t records = fault == LedgerFault::TooMany ? count + kTooManyExtra : count;
  const uint64_t hash = fault == LedgerFault::WrongHash ? endHash ^ 1 : endHash;
  writeAll(client, Frame(TransactionAuthResponseBody(records, hash)), false);
}

// Sends one line to the store service over a connection of its own and returns the first line of
// the reply without its newline. An empty string stands for each kind of failure: no service set,
// a bad address, no connection or no full line in time. It runs on the serving thread, so the
// client waits meanwhile.
std::string Peer::storeRequest(const std::string& line) {
  std::string service;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    service = options_.storeService;
  }
  const size_t colon = service.rfind(':');
  if (service.empty() || colon == std::string::npos) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::strtoul(service.c_str() + colon + 1, nullptr, 10)));
  // Accepts a numeric IPv4 address only; a host name is not looked up and gives the empty result.
  if (inet_pton(AF_INET, service.substr(0, colon).c_str(), &address.sin_addr) != 1) return "";
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string out = line + "\n";
    size_t sent = 0;
    while (sent < out.size()) {
      // A send may take part of the line, hence the loop; MSG_NOSIGNAL turns a closed connection
      // into an error instead of a SIGPIPE.
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoreReplyMs);
    char buffer[4096];
    // One deadline holds for all the reads, so a service that sends a few bytes at a time cannot
    // prolong the wait by much.
    while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t newline = reply.find('\n');
  return newline == std::string::npos ? "" : reply.substr(0, newline);
}

// Handles a purchase in steps that arrive as separate requests: kind 0 creates an order and
// answers with its number, kind 1 asks for the final result, kind 2 confirms it. Kind 3 fits the
// two bits as well and is only logged.
void Peer::answerIapRequest(Client& client, const Bytes& body) {
  BitReader r(body);
  r.ranged(0, kMessageIdMax);
  r.text(128);
  const int kind = r.ranged(0, 3);
  if (kind == 0) {
    const uint64_t user = r.u64();
    const uint32_t n = r.u32();
    std::string basket;
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
      const uint32_t bundle = r.u32();
      const uint32_t count = r.u32();
      // Two of bundle 7 are logged as " 7x2".
      basket += " " + std::to_string(bundle) + "x" + std::to_string(count);
    }
    if (r.failed()) {
      note("IAP malformed purchase");
      return;
    }
    uint64_t order;
    uint32_t app;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      order = nextOrder_++;
      orders_.push_back({order, user});
      app = options_.storeAppId;
    }
    note("IAP purchase " + hex(user) + basket + " order " + std::to_string(order));
    // The order number goes out before the store is asked, so the client does not wait for the
    // store's reply. The outcome there is logged but not sent to the client.
    writeAll(client, Frame(IapResponseBody(order, 0, false, {})), false);
    // The store asks the player; here the player always agrees.
    storewire::Request q;
    q.op = storewire::Op::AuthorizeOrder;
    q.user = user;
    q.app = app;
    q.order = order;
    q.authorized = true;
    const std::string reply = storeRequest(storewire::WriteRequest(q));
    storewire::Reply answer;
    std::string error;
    note(std::string("STORE ") + (!reply.empty() && storewire::ParseReply(reply, &answer, &error) && answer.ok
                                      ? "authorised " + std::to_string(order)
                                      : "did not authorise " + std::to_string(order)));
    return;
  }
  if (kind != 1 && kind != 2) {
    note("IAP kind " + std::to_string(kind));
    return;
  }
  const uint64_t order = r.u64();
  if (r.failed()) {
    note("IAP malformed order request");
    return;
  }
  bool known = false, success;
  ItemPairs items;
  PurchaseFault fault;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Order& o : orders_) {
      if (o.id != order) continue;
      known = true;
      // Set even when SilentFinal then withholds the result, so resendUnconfirmed still counts the
      // order as due if that fault is chosen later.
      if (kind == 1) o.finalised = true;
      // A repeated confirmation is logged again but changes nothing.
      if (kind == 2 && !o.confirmed) {
        o.confirmed = true;
        confirmedOrder_.push_back(order);
      }
    }
    success = options_.purchaseSuccess;
    items = options_.purchaseItems;
    fault = options_.purchaseFault;
  }
  if (!known) {
    note("IAP unknown order " + std::to_string(order));
    return;
  }
  if (kind == 2) {
    note("IAP confirm " + std::to_string(order));
    return;
  }
  note("IAP authorized " + std::to_string(order));
  if (fault == PurchaseFault::SilentFinal) return;
  const Bytes frame = Frame(IapResponseBody(order, 1, success, items));
  writeAll(client, frame, false);
  if (fault == PurchaseFault::DuplicateFinal) writeAll(client, frame, false);
}

// Runs after each login and repeats the final result of orders that were asked for but not
// confirmed. The ids are gathered under the lock and sent after it, as note and the writes must
// not hold it.
void Peer::resendUnconfirmed(Client& client) {
  std::vector<uint64_t> due;
  bool success;
  ItemPairs items;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (options_.purchaseFault != PurchaseFault::ResendUnconfirmed) return;
    for (const Order& o : orders_)
      if (o.finalised && !o.confirmed) due.push_back(o.id);
    success = options_.purchaseSuccess;
    items = options_.purchaseItems;
  }
  for (uint64_t order : due) {
    note("IAP resend " + std::to_string(order));
    writeAll(client, Frame(IapResponseBody(order, 1, success, items)), false);
  }
}

// The client gets no answer; the verdict is found in the log alone. A ticket counts as verified
// only if the store accepts it and names the same user as the message does.
void Peer::answerTicket(const Bytes& body) {
  BitReader r(body);
  r.ranged(0, kMessageIdMax);
  r.text(128);
  const uint64_t user = r.u64();
  const Bytes ticket = r.bytes();
  if (r.failed()) {
    note("TICKET refused: malformed");
    return;
  }
  storewire::Request q;
  q.op = storewire::Op::VerifyTicket;
  q.ticket.assign(ticket.begin(), ticket.end());
  const std::string reply = storeRequest(storewire::WriteRequest(q));
  storewire::Reply answer;
  std::string error;
  if (reply.empty() || !storewire::ParseReply(reply, &answer, &error)) {
    note("TICKET refused: no store service");
  } else if (!answer.ok) {
    note("TICKET refused: " + answer.error);
  } else if (answer.user != user) {
    note("TICKET refused: issued to " + hex(answer.user) + ", not " + hex(user));
  } else {
    note("TICKET verified " + hex(user));
  }
}

void Peer::answerInfoRequest(Client& client, const Bytes& body) {
  BitReader r(body);
  r.ranged(0, kMessageIdMax);
  r.text(128);
  const uint64_t user = r.u64();
  if (r.failed()) {
    note("INFO malformed");
    return;
  }
  // Logged before the fault is looked at, so a request left unanswered can still be seen.
  note("INFO " + hex(user));
  std::string country, currency;
  InfoFault fault;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    country = options_.infoCountry;
    currency = options_.infoCurrency;
    fault = options_.infoFault;
  }
  if (fault == InfoFault::Silence) return;
  writeAll(client, Frame(StoreInfoAnswerBody(user, fault != InfoFault::UnknownUser, country, currency)), false);
}

// Expects a whole frame with its four length bytes; serve passes on none with an empty body. The
// frame is stored before decoding, so malformed ones are kept too.
void Peer::handleFrame(Client& client, const Bytes& frame) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    frames_.push_back(frame);
  }
  const Bytes body(frame.begin() + 4, frame.end());
  BitReader r(body);
  const int id = r.ranged(0, kMessageIdMax);
  // Tested before the class name is read, because in this message the text comes directly after
  // the id.
  if (id == kIdGoodbye) {
    note("GOODBYE " + r.text(256));
    return;
  }
  const std::string className = r.text(128);
  if (id == kIdLoginV2) {
    const uint64_t player = r.u64();
    const std::string persona = r.text(128);
    note("LOGIN_V2 " + hex(player) + " " + persona + (r.failed() ? " (malformed)" : ""));
    answerLogin(client);
    // Comes after the login answer, so the client has that answer before any repeated purchase
    // result.
    resendUnconfirmed(client);
  } else if (id == kIdAssetHash) {
    const std::string name = r.text(256);
    note("ASSET_HASH " + name);
    answerAssetHash(client, name);
  } else if (id == kIdAssetGet) {
    const std::string name = r.text(256);
    note("ASSET_GET " + name);
    answerAssetGet(client, name);
  } else if (id == kIdAuthRequest) {
    answerAuthRequest(client, body);
  } else if (id == kIdIapRequest) {
    answerIapRequest(client, body);
  } else if (id == kIdSteamTicket) {
    answerTicket(body);
  } else if (id == kIdInfoRequest) {
    answerInfoRequest(client, body);
  } else {
    note("MESSAGE " + std::to_string(id) + " " + className);
  }
}

void Peer::serve() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options_.maxSeconds);
  Client client;
  std::vector<int> untouched;  // connections taken without TLS
  uint8_t buffer[16384];
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    Fault fault;
    bool drop, stopListening;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      fault = options_.fault;
      drop = dropRequested_;
      stopListening = stopListeningRequested_;
      // Cleared under the same lock that read them, so a request made after this point is kept for
      // the next pass.
      dropRequested_ = stopListeningRequested_ = false;
    }
    if (drop) {
      closeClient(client);
      for (int fd : untouched) ::close(fd);
      untouched.clear();
    }
    if (stopListening && listener_ >= 0) {
      ::close(listener_);
      // Marks the listener as closed, so that Stop does not close the same number again.
      listener_ = -1;
    }
    pollfd p[2];
    int count = 0;
    if (listener_ >= 0 && fault != Fault::NeverAccept) p[count++] = {listener_, POLLIN, 0};
    if (client.fd >= 0) p[count++] = {client.fd, POLLIN, 0};
    // With nothing to poll, the pause keeps the loop from spinning.
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    } else {
      ::poll(p, static_cast<nfds_t>(count), kPollMs);
    }
    // Untouched connections are drained so they stay open without an answer.
    for (int fd : untouched) while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    if (listener_ >= 0 && fault != Fault::NeverAccept) {
      // The new socket does not block, so the TLS calls below return "want" results instead of
      // holding up the loop.
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        ++accepted_;
        note("accepted");
        if (fault == Fault::NoTlsAfterAccept) {
          untouched.push_back(fd);
        } else {
          // A new connection replaces the current client, whose unfinished frame goes with it.
          closeClient(client);
          client.fd = fd;
          client.tls = wolfSSL_new(static_cast<WOLFSSL_CTX*>(context_));
          wolfSSL_set_fd(client.tls, fd);
          // A client that has gone makes a write fail, not end the peer's process by SIGPIPE.
          wolfSSL_SetIOWriteFlags(client.tls, MSG_NOSIGNAL);
        }
      }
    }
    // The steps below need a client with a finished handshake, so the outgoing queue is left alone
    // until then.
    if (client.fd < 0) continue;
    if (!client.handshaken) {
      const int result = wolfSSL_accept(client.tls);
      if (result == WOLFSSL_SUCCESS) {
        client.handshaken = true;
        note("tls");
      } else {
        const int error = wolfSSL_get_error(client.tls, result);
        if (error != WOLFSSL_ERROR_WANT_READ && error != WOLFSSL_ERROR_WANT_WRITE) {
          char text[128];
          wolfSSL_ERR_error_string_n(static_cast<unsigned long>(error), text, sizeof text);
          note(std::string("handshake failed: ") + text);
          closeClient(client);
        }
        continue;
      }
    }
    std::deque<Bytes> sending;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Swapped out under the lock and written without it. If a write fails, the rest of this
      // batch is dropped.
      sending.swap(outgoing_);
    }
    for (const Bytes& frame : sending)
      if (!writeAll(client, frame, fault == Fault::OneBytePerWrite)) break;
    // A client that says goodbye and closes delivers both at once: its frames are handled first.
    bool closing = false;
    // Reads until TLS has no more to give: decrypted bytes may already be inside the library,
    // where polling the socket would not show them.
    for (;;) {
      const int got = wolfSSL_read(client.tls, buffer, sizeof buffer);
      if (got > 0) {
        client.received.insert(client.received.end(), buffer, buffer + got);
        continue;
      }
      const int error = wolfSSL_get_error(client.tls, got);
      closing = error != WOLFSSL_ERROR_WANT_READ && error != WOLFSSL_ERROR_WANT_WRITE;
      break;
    }
    while (client.fd >= 0 && client.received.size() >= 4) {
      // The last byte is widened to unsigned first, as shifting it by 24 as an int could reach the
      // sign bit. 2C 01 00 00 gives 300.
      const uint32_t length = static_cast<uint32_t>(client.received[0]) | client.received[1] << 8 |
                              client.received[2] << 16 | static_cast<uint32_t>(client.received[3]) << 24;
      if (length == 0 || length > kFrameMax) {
        note("bad frame length " + std::to_string(length));
        closeClient(client);
        break;
      }
      // An incomplete frame stays in received until later reads complete it.
      if (client.received.size() < 4 + size_t{length}) break;
      // Copied out and removed before it is handled, because an answer may close the client and
      // empty received; the loop then sees the fd of -1 and ends.
      const Bytes frame(client.received.begin(), client.received.begin() + 4 + length);
      client.received.erase(client.received.begin(), client.received.begin() + 4 + length);
      handleFrame(client, frame);
    }
    if (closing) closeClient(client);
  }
  // Reached on a stop or when maxSeconds are over. The listener and the TLS context are left for
  // Stop.
  closeClient(client);
  for (int fd : untouched) ::close(fd);
  // The ECC fixed-point cache is kept per thread, and this thread ends here.
  wc_ecc_fp_free();
}

}  // namespace gsp
