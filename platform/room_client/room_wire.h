// The frames that room clients and the relay exchange, over a TCP stream or in memory.
//
// A frame is a u32 little-endian body length followed by the body: a kind byte, then the kind's
// fields. Numbers are little-endian; a text is a u16 character count and one u32 code point a
// character (1 to 0x10FFFF, no surrogates), so every text survives exactly; a float or double
// travels as its bits. A table is a u16 entry count, then per entry a text key, a type byte and
// the value (a byte array carries a u32 length). Bytes that come from the other end are outside
// data: every count and length is checked against the limits below and against the bytes left
// before anything is read or allocated, and a bad frame is refused with a reason.
#pragma once
#include <cstddef>
#include <cstdint>

#include "room_client/room_values.h"

namespace room {

// Version 2: the hello carries the store session's ticket, the welcome says the relay's version,
// and the link is kept alive (KeepAlive, KeepAliveAnswer). A relay of version 1 refuses a frame
// kind it does not know, so a client keeps its link alive only where the welcome says 2 or more.
constexpr uint16_t kProtocolVersion = 2;
constexpr uint16_t kFirstProtocolVersion = 1;  // a welcome without a version field
constexpr uint16_t kKeepAliveVersion = 2;
constexpr uint32_t kMaxTicketBytes = 2048;  // the store's tickets are at most this long
// Between the 5 s a stalled link may come back from and the session's 10 s of silence after which
// the other player is given up: a link that carried nothing this long, either way, is taken for
// lost by the client and by the relay.
constexpr int64_t kLinkSilenceMs = 7000;
// A client keeps its link alive by sending a keep-alive when it has sent nothing, or heard
// nothing, for this long.
constexpr int64_t kKeepAliveSendMs = 1000;
// The most that the time between two turns of either side counts towards silence: a longer gap is
// a process that was not running, not a peer that said nothing.
constexpr int64_t kPolledGapMs = 1000;
constexpr uint32_t kMaxFrameBytes = 65536;  // body bytes of one frame
constexpr uint32_t kMaxTextLength = 1024;   // characters of one text
constexpr uint32_t kMaxTableEntries = 256;  // entries of one table
constexpr uint32_t kMaxListedNames = 64;    // property names listed in the lobby
constexpr uint32_t kMaxListedRooms = 256;   // rooms of one room list

enum class FrameKind : uint8_t {
  // client to relay
  Hello = 1,           // version, name = client text, text = user name, ticket (version 2 on)
  CreateRoom = 2,      // name, flags (1 visible, 2 open), maxPlayers, table = properties, names = listed
  JoinRoom = 3,        // name
  JoinRandomRoom = 4,  // table = expected properties, maxPlayers
  LeaveRoom = 5,       // nothing
  RaiseEvent = 6,      // flags (1 reliable), code, channel, table = content
  KeepAlive = 7,       // nothing: the link is alive; the relay answers each
  // relay to client
  Welcome = 64,          // error (0 accepted), text, version (absent from a version 1 relay: 1)
  OperationResult = 65,  // operation, number = local player number, error, text, name = room, table = room properties
  PlayerJoined = 66,     // number, name = player name
  PlayerLeft = 67,       // number
  Event = 68,            // number = sender, code, table = content
  RoomList = 69,         // rooms
  ServerError = 70,      // error, text
  KeepAliveAnswer = 71,  // nothing: the answer to a keep-alive
};

enum class Operation : uint8_t {
  CreateRoom = 1,
  JoinRoom = 2,
  JoinRandomRoom = 3,
  LeaveRoom = 4,
};

constexpr uint8_t kRoomVisible = 1;
constexpr uint8_t kRoomOpen = 2;
constexpr uint8_t kEventReliable = 1;

// A room as the room list shows it.
struct RoomSummary {
  Text name;
  uint8_t players = 0;
  uint8_t maxPlayers = 0;
  bool open = false;
  bool operator==(const RoomSummary& other) const {
    return name == other.name && players == other.players && maxPlayers == other.maxPlayers && open == other.open;
  }
};

// Every field any kind uses; a kind reads and writes only its own (see FrameKind).
struct Frame {
  FrameKind kind = FrameKind::Hello;
  uint16_t version = 0;
  uint8_t operation = 0;
  uint8_t flags = 0;
  uint8_t maxPlayers = 0;
  uint8_t code = 0;
  uint8_t channel = 0;
  int32_t number = 0;
  int32_t error = 0;
  Text name;
  Text text;
  Bytes ticket;
  Hashtable table;
  TextList names;
  Vec<RoomSummary> rooms;
};

// Appends the frame (length and body) to out. False with a reason when a field breaks a limit
// (a text too long or holding a character the wire cannot carry, too many entries, a body over
// kMaxFrameBytes); out is then unchanged.
bool EncodeFrame(const Frame& frame, Bytes* out, const char** why);
// Reads one frame body (without its length). False with a reason for anything malformed: an
// unknown kind or value type, a count or length past the limits or the bytes left, a bad
// character, a key that appears twice, bytes left over after the last field.
bool DecodeFrame(const uint8_t* body, size_t size, Frame* frame, const char** why);

// Cuts a byte stream into frame bodies.
class FrameStream {
 public:
  enum class Result { Frame, More, Bad };
  void feed(const uint8_t* data, size_t size);
  // The next whole body into `body`; More until one has arrived; Bad (with a reason) when a length
  // is out of range, after which the stream cannot be trusted and nothing more comes out.
  Result next(Bytes* body, const char** why);
  void clear();
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  Bytes buffer_;
  size_t start_ = 0;
  bool bad_ = false;
};

}  // namespace room
