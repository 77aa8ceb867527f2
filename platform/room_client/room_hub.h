// The rooms that clients meet in: one implementation for both transports, run by the relay program
// for clients over TCP and by the in-memory network for clients inside one process.
//
// A connection says hello, then creates, joins or leaves rooms and raises events; it may send a
// keep-alive at any time after its welcome, and each is answered. Rooms hold at
// most two players. Creating a name that exists, and joining a room that is missing, full or
// closed, fail with an error code. A random join takes the oldest visible, open room with a free
// place whose properties include every expected property with an equal value; rooms made not
// visible are never matched at random. Players are numbered 1, 2, ... in the order they joined
// the room. Events go to the other players of the room in the order their sender raised them; a
// player who leaves or whose connection ends is announced to the others.
//
// The hub only queues bytes: each connection has an outbox of encoded frames that its transport
// carries away. Frames from a connection are outside data and are decoded with the wire's checks;
// a frame that cannot be decoded ends that connection only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "room_client/room_wire.h"

namespace room {

// Error codes of the hub (operation results, welcome and server errors).
enum HubError : int32_t {
  kHubOk = 0,
  kHubRoomExists = 2001,      // a room of that name exists already
  kHubRoomMissing = 2002,     // no room of that name
  kHubRoomFull = 2003,        // the room has no free place
  kHubRoomClosed = 2004,      // the room takes no one
  kHubNoMatch = 2005,         // no room matches a random join
  kHubNotAllowed = 2006,      // the operation does not fit the connection's state
  kHubRefused = 2007,         // the hub refuses the connection
  kHubBadVersion = 2008,      // the client speaks another protocol version
  kHubFull = 2009,            // no room or connection left
  kHubTooLarge = 2010,        // an answer would not fit one frame
};

// The answer to a join or a named creation the admission check refuses: one answer for a room
// whose lobby is live and one whose lobby is gone, so that a refused caller learns nothing of which.
constexpr const char* kHubLobbyRoomText = "the room is for the members of its lobby";
constexpr const char* kHubNoTicketText = "the room is for the members of its lobby: the hello carried no store ticket";

constexpr uint8_t kHubMaxPlayers = 2;
// Connections that have said hello: a relay on one machine serves a handful of games, and each
// costs its outbox. Connections still before their hello are not counted, so that silent ones
// cannot lock a game out; their own bound is kHubMaxGreetings, and the transport closes each one
// that stays silent (the relay after 10 s).
constexpr size_t kHubMaxConnections = 256;
// Connections before their hello: past this the oldest of them is closed to make room (a silent
// connection holds no state, so the newest is the one most likely to be a game).
constexpr size_t kHubMaxGreetings = 512;
constexpr size_t kHubMaxRooms = 128;
// Failed joins in a row one connection may make (an entry resets the count): a game joins the one
// room its lobby names and retries that a few times while its host makes the room; a connection
// that keeps asking for rooms it cannot enter is probing for them and is closed.
constexpr int32_t kHubMaxFailedJoins = 32;

class Hub {
 public:
  // A new connection's id (never 0, never reused), or 0 when every place is taken.
  uint32_t open();
  // The oldest connection that has not said hello yet, or 0.
  uint32_t oldestGreeting() const;
  // The number of connections that have not said hello yet.
  size_t greetingCount() const;
  // The connection has said hello and was welcomed.
  bool isWelcomed(uint32_t id) const;
  // The connection was welcomed as one that keeps its link alive (its transport may close it when
  // it falls silent); one welcomed with the first version's welcome was not.
  bool keepsAlive(uint32_t id) const;
  // Whether a connection whose hello named `user` and carried `ticket` (empty: none) may enter
  // the room `roomName`. Without a check every connection may; the relay's check lets only the
  // members of its store's lobby into a room named after it.
  using AdmitCheck = bool (*)(void* context, const Text& roomName, const Text& user, const Bytes& ticket);
  void setAdmitCheck(AdmitCheck check, void* context) {
    admit_ = check;
    admitContext_ = context;
  }
  // One frame body from a connection. False with a reason when the frame is malformed or not one
  // a client sends; the connection has then been closed (its room told), nothing else changed.
  bool receive(uint32_t id, const uint8_t* body, size_t size, const char** why);
  // The connection ended: it leaves its room (the others are told) and is forgotten with
  // whatever was still queued for it.
  void close(uint32_t id);
  // Moves the connection's queued bytes to the end of out.
  void take(uint32_t id, Bytes* out);
  // The connection is known (opened and not closed).
  bool isOpen(uint32_t id) const;
  // The connection of a room's player, or 0.
  uint32_t findPlayer(const Text& roomName, int32_t playerNr) const;
  // Test control: the next `count` hellos are refused.
  void refuse(int count) { refusals_ = count < 0 ? 0 : count; }
  // Test control: hellos are welcomed as a relay of the first version welcomes them (no version,
  // no keep-alives), as long as it is on.
  void answerFirstVersionWelcome(bool on) { firstVersionWelcome_ = on; }
  // Forgets every connection and room (a restart); what was queued is lost.
  void reset();

  size_t roomCount() const { return rooms_.size(); }

 private:
  struct Player {
    int32_t number;
    uint32_t connection;
    Text name;
  };
  struct Room {
    Text name;
    bool visible;
    bool open;
    uint8_t maxPlayers;
    Hashtable properties;
    TextList listed;
    Vec<Player> players;
    int32_t nextNumber;
  };
  struct Connection {
    uint32_t id;
    bool welcomed;
    bool keepsAlive;
    Text user;
    Bytes ticket;
    Bytes outbox;
    Text room;  // empty when in no room
    int32_t failedJoins;
  };

  Connection* find(uint32_t id);
  const Connection* find(uint32_t id) const;
  Room* findRoom(const Text& name);
  void send(Connection& to, const Frame& frame);
  void result(Connection& to, Operation operation, int32_t error, const char* text, int32_t number = 0,
              const Room* room = nullptr);
  void enter(Connection& who, Room& room, Operation operation);
  // A join or a named creation that did not happen: answered, and counted against the connection.
  void failedJoin(Connection& who, Operation operation, int32_t error, const char* text);
  bool admits(const Connection& who, const Text& roomName) const;
  static const char* refusalText(const Connection& who);
  void leaveRoom(Connection& who);
  void announceRooms();
  void handle(Connection& from, Frame& frame);

  Vec<Connection> connections_;
  Vec<Room> rooms_;  // oldest first
  uint32_t nextId_ = 1;
  uint32_t nextRoomSerial_ = 1;
  int refusals_ = 0;
  bool firstVersionWelcome_ = false;
  AdmitCheck admit_ = nullptr;
  void* admitContext_ = nullptr;
};

}  // namespace room
