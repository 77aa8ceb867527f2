// A game server for tests and development: TLS 1.2 or later on 127.0.0.1, one client at a time,
// serving on a thread of its own. It answers a login with a scripted key/value list, sends what a
// test asks for (core settings, hash lists, a kick, a shard redirect, any body), keeps a log of the
// messages it decoded and every frame it received, and can misbehave on purpose (the faults below).
// Every run ends by itself after maxSeconds.
//
// It also serves data files (a hash list, hash answers and file answers) and authorises the
// transaction ledger: it replays a request's records from the chain's start state with the game's
// own record rules (online/transaction_record.cpp, built into the peer) and answers with the count
// and the end hash when every link holds (a chain that does not hold gets no answer). Both have
// faults of their own.
//
// Store purchases: a purchase (request kind 0) opens an order, is answered with state 0 and then
// sent to the store service (Options::storeService) to be authorised for the buyer, as the store
// would once the player agreed; an authorised order (kind 1) is finalised with the scripted answer
// (state 1 with its pairs, or a failure); a confirmation (kind 2) closes the order. The store
// identity: a ticket (29) is verified with the store service; an information request (30) is
// answered with the scripted country and currency (31), an unknown user, or nothing.
//
// Its bit packing is written here again rather than taken from the game, so that the two sides
// check each other's encoding.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gsp {

enum class Fault {
  None,
  HeaderThenClose,   // the login answer: a header, then the connection closes
  OneBytePerWrite,   // every answer goes out one byte per TLS record, with a pause between
  BadLength,         // the login answer: a header with badLength, then a few bytes
  ShortBody,         // the login answer's body is cut short (its length matches the cut body)
  BadClassName,      // the login answer carries another class name
  Silence,           // nothing is answered
  NeverAccept,       // connections wait in the listener's queue and are never taken
  NoTlsAfterAccept,  // connections are taken, but no TLS is spoken on them
};

// How the peer answers data-file requests.
enum class FileFault {
  None,
  WrongHash,       // a file answer's bytes are not those the hash answers and the list announce
  OtherName,       // a file answer carries faultName in place of the name asked for
  ErrorAnswer,     // hash answers have the error bit set; file answers say "not found"
  DropMidFile,     // a file answer's frame is cut in the middle and the connection closed
  SilentFiles,     // hash and file requests are not answered
};

// How the peer answers an authorisation request that it found sound.
enum class LedgerFault {
  None,
  WrongHash,  // the answer's hash is not the chain's end hash
  TooMany,    // the answer names more records than were sent
  Silence,    // no answer
};

// How the peer finalises authorised orders.
enum class PurchaseFault {
  None,
  DuplicateFinal,     // the finalised answer goes out twice
  SilentFinal,        // authorised orders are not answered
  ResendUnconfirmed,  // after each login, finalised orders not yet confirmed are answered again
};

// How the peer answers an information request.
enum class InfoFault {
  None,
  UnknownUser,  // the answer's known bit is clear
  Silence,      // no answer
};

using KeyValues = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<uint8_t>;
using ItemPairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The game's id of an item name: the one-at-a-time hash with its final step.
uint32_t ItemHash(const std::string& name);

struct Options {
  std::string certFile;  // PEM: the server's certificate and key
  std::string keyFile;
  uint16_t port = 0;     // 0: a free port
  KeyValues login;       // the login answer's pairs
  Fault fault = Fault::None;
  uint32_t badLength = 0;
  int maxSeconds = 60;
  // The store service ("127.0.0.1:port"); empty: orders are not authorised, tickets not verified.
  std::string storeService;
  uint32_t storeAppId = 271828;  // the game's application id at the store
  // The finalised answer to an authorised order: success and the (item, count) pairs.
  bool purchaseSuccess = true;
  ItemPairs purchaseItems;
  PurchaseFault purchaseFault = PurchaseFault::None;
  std::string infoCountry = "GB";
  std::string infoCurrency = "GBP";
  InfoFault infoFault = InfoFault::None;
};

// Bodies of the messages the peer sends, in the game's encoding.
Bytes LoginResponseBody(const KeyValues& pairs, const char* className = "MESG_LOGIN_RESPONSE");
Bytes CoreSettingsBody(bool noSettings, const KeyValues& pairs);
Bytes HashListBody(const std::vector<std::string>& names, const std::vector<uint64_t>& hashes);
Bytes KickBody();
Bytes AssetHashAnswerBody(const std::string& name, bool error, uint32_t code, uint64_t hash);
Bytes AssetDataBody(const std::string& name, bool found, uint64_t hash, const Bytes& contents);
Bytes TransactionAuthResponseBody(uint32_t records, uint64_t hash);
// The 64-bit hash of a file's bytes, as the game computes it.
uint64_t FileHash64(const Bytes& contents);
Bytes RejoinShardBody(const std::string& host, bool onRightShard);
// state 1 carries the success bit and the pairs.
Bytes IapResponseBody(uint64_t order, int state, bool success, const ItemPairs& items);
Bytes StoreInfoAnswerBody(uint64_t user, bool known, const std::string& country, const std::string& currency);
// The frame of a body: its u32 length, little-endian, then the body.
Bytes Frame(const Bytes& body);

class Peer {
 public:
  Peer() = default;
  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Listens and starts serving; false (with the reason on standard error) when it cannot.
  bool Start(const Options& options);
  void Stop();
  uint16_t Port() const { return port_; }

  // From the next answer (or connection) on.
  void SetFault(Fault fault, uint32_t badLength = 0);
  void SetLogin(const KeyValues& pairs);
  // Frames the body and sends it to the current client (dropped when none is connected).
  void Send(const Bytes& body);
  // Closes the current client's connection.
  void DropClient();

  // The data files served, by name; SendHashList announces them all (names in order).
  void SetFile(const std::string& name, const Bytes& contents);
  void SendHashList();
  void SetFileFault(FileFault fault, const std::string& faultName = "");
  void SetLedgerFault(LedgerFault fault);
  void SetPurchase(bool success, const ItemPairs& items, PurchaseFault fault = PurchaseFault::None);
  void SetInfo(const std::string& country, const std::string& currency, InfoFault fault = InfoFault::None);
  // Orders opened so far, and those confirmed (in the order their confirmations came).
  std::vector<uint64_t> Orders() const;
  std::vector<uint64_t> ConfirmedOrders() const;
  // Closes the listener: further connects are refused.
  void StopListening();

  // "accepted", "tls", "LOGIN_V2 <id hex> <persona>", "GOODBYE <reason>", "ASSET_HASH <name>",
  // "ASSET_GET <name>", "AUTH <count> authorised", "AUTH refused: <why>", "IAP purchase <user hex>
  // <bundle>x<count>...", "IAP authorized <order>", "IAP confirm <order>", "IAP unknown order
  // <order>", "STORE <what>" (the store service's answers), "TICKET verified <user hex>", "TICKET
  // refused: <why>", "INFO <user hex>", "MESSAGE <id> <class>", "closed".
  std::vector<std::string> Log() const;
  // Every frame received, length header included.
  std::vector<Bytes> Frames() const;
  bool Saw(const std::string& text) const;
  // Waits up to ms milliseconds for a log line containing the text.
  bool WaitFor(const std::string& text, int ms) const;
  int Accepted() const { return accepted_.load(); }

 private:
  struct Client;
  void serve();
  void note(const std::string& line);
  void handleFrame(Client& client, const Bytes& frame);
  void answerLogin(Client& client);
  void answerAssetHash(Client& client, const std::string& name);
  void answerAssetGet(Client& client, const std::string& name);
  void answerAuthRequest(Client& client, const Bytes& body);
  void answerIapRequest(Client& client, const Bytes& body);
  void answerTicket(const Bytes& body);
  void answerInfoRequest(Client& client, const Bytes& body);
  void resendUnconfirmed(Client& client);
  // One request line to the store service and its reply line; empty when there is none.
  std::string storeRequest(const std::string& line);
  void closeClient(Client& client);
  bool writeAll(Client& client, const Bytes& frame, bool oneByteAtATime);

  Options options_;
  uint16_t port_ = 0;
  int listener_ = -1;
  void* context_ = nullptr;  // WOLFSSL_CTX
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> log_;
  std::vector<Bytes> frames_;
  std::deque<Bytes> outgoing_;
  std::vector<std::pair<std::string, Bytes>> files_;
  FileFault fileFault_ = FileFault::None;
  std::string faultName_;
  LedgerFault ledgerFault_ = LedgerFault::None;
  struct Order {
    uint64_t id;
    uint64_t user;
    bool finalised = false;
    bool confirmed = false;
  };
  std::vector<Order> orders_;
  std::vector<uint64_t> confirmedOrder_;
  uint64_t nextOrder_ = 0x0000700000000001ull;
  bool dropRequested_ = false;
  bool stopListeningRequested_ = false;
};

}  // namespace gsp
