// The messages between the store client library and the store service: one JSON object a line
// over a loopback TCP connection. The client sends requests, the service answers each with one
// reply; records for the user travel in the reply to a "poll" request.
//
// Both sides treat what they read as outside data: every field is checked for its type and range,
// a bad line is refused with a reason, and a bad record inside a good reply is dropped (with its
// reason) while the good ones are kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace storewire {

// The relay's store port unless told otherwise; the client names it in its "store is off" line.
constexpr uint16_t kDefaultServicePort = 46300;
constexpr size_t kMaxLine = 65536;        // bytes of one message, newline excluded
constexpr size_t kMaxText = 255;          // persona, lobby data key, overlay dialog
constexpr size_t kMaxValue = 8192;        // a lobby data value
constexpr size_t kMaxTicket = 2048;       // bytes of a ticket (sent as hexadecimal)
constexpr size_t kMaxRecords = 256;       // records in one reply
constexpr size_t kMaxMembers = 250;       // members of one lobby

// The secret a session's hello is answered with: the client's proof, when its link is made again,
// that it is the same session (bytes, sent as hexadecimal).
constexpr size_t kSecretBytes = 16;

enum class Op {
  Hello,           // user, persona, secret (only to resume a lapsed session): opens the session
  Ticket,          // ticket (the client's own bytes; absent: the service makes them) for the user
  VerifyTicket,    // ticket: whose is it (the game-server peer asks)
  CreateLobby,     // lobbyType, maxMembers
  JoinLobby,       // lobby
  LeaveLobby,      // lobby
  MemberCount,     // lobby
  SetLobbyData,    // lobby, key, value
  GetLobbyData,    // lobby, key
  Overlay,         // dialog
  Poll,            // the records waiting for the user
  AuthorizeOrder,  // user, app, order, authorized: the game-server peer's answer to an order
  Bye,             // the session ends now (a clean shut-down), kept for no reconnect
};

struct Request {
  Op op = Op::Poll;
  uint64_t user = 0;
  uint64_t lobby = 0;
  uint64_t order = 0;
  uint32_t app = 0;
  int32_t lobbyType = 0;   // 0 to 3
  int32_t maxMembers = 0;  // 1 to 250
  bool authorized = false;
  std::string persona, key, value, dialog;
  std::string ticket;  // raw bytes
  std::string secret;  // raw bytes; empty: a new session
};

// A record for the client's binders; which fields count depends on id (333, 505, 506, 152, 513,
// 504). Call results (513, 504) carry the call they complete.
struct Record {
  int32_t id = 0;
  uint64_t call = 0;
  uint64_t lobby = 0;
  uint64_t user = 0;    // 333 friend, 505 member, 506 user changed
  uint64_t other = 0;   // 506 making change
  uint64_t order = 0;   // 152
  uint32_t app = 0;     // 152
  uint32_t code = 0;    // 513 result, 504 response, 506 state change mask
  uint8_t flag = 0;     // 505 success, 152 authorized
  // What the client keeps of its lobbies: 504 the members of the lobby entered, 505 the key set and
  // its value (absent from a service of the build before: nothing to keep).
  std::vector<uint64_t> members{};
  bool hasEntry = false;
  std::string key{}, value{};
};

struct Reply {
  bool ok = false;
  std::string error;       // why not ok
  uint64_t call = 0;       // CreateLobby, JoinLobby
  uint64_t user = 0;       // VerifyTicket
  int32_t count = 0;       // MemberCount
  bool userInterface = true;  // Hello: false when the service offers no user interface
  std::string value;       // GetLobbyData
  std::string ticket;      // Ticket: raw bytes
  std::string secret;      // Hello: raw bytes
  bool resumed = false;    // Hello: the session the secret named goes on
  int64_t heldMs = 0;      // a refused hello: the user's lapsed session is held this long yet
  std::vector<Record> records;  // Poll
};

std::string WriteRequest(const Request& request);
// False with the reason when the line is not a well-formed request.
bool ParseRequest(std::string_view line, Request* out, std::string* error);

std::string WriteReply(const Reply& reply);
// False with the reason when the line is not a well-formed reply. Records that fail their checks
// are left out; *dropped (when given) receives the reason of each.
bool ParseReply(std::string_view line, Reply* out, std::string* error, std::vector<std::string>* dropped = nullptr);

// The lobby ids the service issues: universe 1, account type 8 in bits 52 to 55, the lobby flag
// (bit 50) and the serial in the low word.
uint64_t MakeLobbyId(uint32_t serial);
// Whether the id has the form of the ids MakeLobbyId makes (whatever its serial).
bool IsServiceLobbyId(uint64_t id);
// The bytes one record takes in a reply, so that a reply can be kept within kMaxLine.
size_t RecordBytes(const Record& record);

}  // namespace storewire
