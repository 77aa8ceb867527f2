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

using KeyValues = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<uint8_t>;

struct Options {
  std::string certFile;  // PEM: the server's certificate and key
  std::string keyFile;
  uint16_t port = 0;     // 0: a free port
  KeyValues login;       // the login answer's pairs
  Fault fault = Fault::None;
  uint32_t badLength = 0;
  int maxSeconds = 60;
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
  // Closes the listener: further connects are refused.
  void StopListening();

  // "accepted", "tls", "LOGIN_V2 <id hex> <persona>", "GOODBYE <reason>", "ASSET_HASH <name>",
  // "ASSET_GET <name>", "AUTH <count> authorised", "AUTH refused: <why>", "MESSAGE <id> <class>",
  // "closed".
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
  bool dropRequested_ = false;
  bool stopListeningRequested_ = false;
};

}  // namespace gsp
