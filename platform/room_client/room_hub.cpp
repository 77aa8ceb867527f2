/*
 * Keeps the rooms and connections of a relay and turns what one client sends into frames for the
 * clients it concerns. receive() takes one frame body, insists on a hello first, and passes later
 * frames to handle(). Answers are encoded into the outboxes of the connections, where they wait
 * until take() collects them. Rooms know their players by connection id and connections know their
 * room by name, because elements of both lists can move when one is added or removed. close()
 * undoes both sides and tells the players who stay.
 */
#include "room_client/room_hub.h"

#include <cstdio>

namespace room {

Hub::Connection* Hub::find(uint32_t id) {
  for (Connection& c : connections_)
    if (c.id == id) return &c;
  return nullptr;
}

const Hub::Connection* Hub::find(uint32_t id) const {
  for (const Connection& c : connections_)
    if (c.id == id) return &c;
  return nullptr;
}

Hub::Room* Hub::findRoom(const Text& name) {
  for (Room& r : rooms_)
    if (r.name == name) return &r;
  return nullptr;
}

uint32_t Hub::open() {
  // Limits only the connections still without a welcome; the number of welcomed ones is checked
  // when the hello arrives.
  if (greetingCount() >= kHubMaxGreetings) return 0;
  Connection c{};
  c.id = nextId_++;
  // Callers read 0 as no connection, so the counter skips it when it wraps.
  if (nextId_ == 0) nextId_ = 1;
  connections_.push_back(c);
  return c.id;
}

bool Hub::isOpen(uint32_t id) const { return find(id) != nullptr; }

bool Hub::isWelcomed(uint32_t id) const {
  const Connection* c = find(id);
  return c && c->welcomed;
}

bool Hub::keepsAlive(uint32_t id) const {
  const Connection* c = find(id);
  return c && c->welcomed && c->keepsAlive;
}

size_t Hub::greetingCount() const {
  size_t count = 0;
  for (const Connection& c : connections_) count += c.welcomed ? 0 : 1;
  return count;
}

uint32_t Hub::oldestGreeting() const {
  for (const Connection& c : connections_)
    if (!c.welcomed) return c.id;
  return 0;
}

uint32_t Hub::findPlayer(const Text& roomName, int32_t playerNr) const {
  for (const Room& r : rooms_)
    if (r.name == roomName)
      for (const Player& p : r.players)
        if (p.number == playerNr) return p.connection;
  return 0;
}

// Appends to out rather than replacing it. An unknown id leaves out unchanged, so a caller that
// must tell a closed connection from a quiet one asks isOpen().
void Hub::take(uint32_t id, Bytes* out) {
  Connection* c = find(id);
  if (!c || c->outbox.empty()) return;
  out->insert(out->end(), c->outbox.begin(), c->outbox.end());
  c->outbox.clear();
}

void Hub::send(Connection& to, const Frame& frame) {
  const char* why = nullptr;
  if (EncodeFrame(frame, &to.outbox, &why)) return;
  // A frame built from a client's near-limit input can outgrow the limit by a few bytes; the
  // client is told instead of being left waiting.
  Frame error;
  error.kind = FrameKind::ServerError;
  error.error = kHubTooLarge;
  error.text = Widen(why);
  EncodeFrame(error, &to.outbox, &why);
}

void Hub::result(Connection& to, Operation operation, int32_t error, const char* text, int32_t number,
                 const Room* room) {
  Frame f;
  f.kind = FrameKind::OperationResult;
  f.operation = static_cast<uint8_t>(operation);
  f.number = number;
  f.error = error;
  f.text = Widen(text);
  if (room) {
    f.name = room->name;
    f.table = room->properties;
  }
  send(to, f);
}

void Hub::announceRooms() {
  Frame f;
  f.kind = FrameKind::RoomList;
  // A running estimate of the encoded size: it starts at 8, and each listed room adds 5 plus 4 per
  // character of its name. One visible room with a 10-character name brings it to 53.
  size_t bytes = 8;
  for (const Room& r : rooms_) {
    if (!r.visible) continue;
    // The list shows the oldest rooms that fit one frame.
    bytes += 5 + 4 * r.name.size();
    // Stops at the first room that does not fit; a later one with a shorter name is not tried.
    if (f.rooms.size() == kMaxListedRooms || bytes > kMaxFrameBytes) break;
    RoomSummary s;
    s.name = r.name;
    s.players = static_cast<uint8_t>(r.players.size());
    s.maxPlayers = r.maxPlayers;
    s.open = r.open;
    f.rooms.push_back(s);
  }
  for (Connection& c : connections_)
    if (c.welcomed) send(c, f);
}

bool Hub::admits(const Connection& who, const Text& roomName) const {
  return !admit_ || admit_(admitContext_, roomName, who.user, who.ticket);
}

const char* Hub::refusalText(const Connection& who) { return who.ticket.empty() ? kHubNoTicketText : kHubLobbyRoomText; }

// Counts towards the limit that receive() checks after each request; entering a room sets the
// count back to 0.
void Hub::failedJoin(Connection& who, Operation operation, int32_t error, const char* text) {
  ++who.failedJoins;
  result(who, operation, error, text);
}

// The caller has made sure that who is in no room and that this one has a place. The result goes
// first, so the client knows its number before a PlayerJoined arrives. When player 2 enters, it
// gets its result, then joined for 1 and for 2, while player 1 gets joined for 2.
void Hub::enter(Connection& who, Room& room, Operation operation) {
  who.failedJoins = 0;
  // Numbers are not reused while the room exists: if player 2 leaves, the next to enter is 3.
  const int32_t number = room.nextNumber++;
  room.players.push_back({number, who.id, who.user});
  who.room = room.name;
  result(who, operation, kHubOk, "", number, &room);
  // The newcomer learns who is there already, then everyone sees the newcomer.
  Frame joined;
  joined.kind = FrameKind::PlayerJoined;
  for (const Player& p : room.players) {
    if (p.connection == who.id) continue;
    joined.number = p.number;
    joined.name = p.name;
    send(who, joined);
  }
  joined.number = number;
  joined.name = who.user;
  for (const Player& p : room.players)
    if (Connection* c = find(p.connection)) send(*c, joined);
}

void Hub::leaveRoom(Connection& who) {
  if (who.room.empty()) return;
  Room* room = findRoom(who.room);
  who.room.clear();
  if (!room) return;
  int32_t number = 0;
  for (size_t i = 0; i < room->players.size(); ++i)
    if (room->players[i].connection == who.id) {
      number = room->players[i].number;
      room->players.erase(room->players.begin() + static_cast<long>(i));
      break;
    }
  Frame left;
  left.kind = FrameKind::PlayerLeft;
  left.number = number;
  // The leaver is already out of the list, so only those who stay are told.
  for (const Player& p : room->players)
    if (Connection* c = find(p.connection)) send(*c, left);
  // A room ends with its last player, which frees its name. The pointer is dead after the erase,
  // so code that held one must look the room up again.
  if (room->players.empty()) {
    for (size_t i = 0; i < rooms_.size(); ++i)
      if (&rooms_[i] == room) {
        rooms_.erase(rooms_.begin() + static_cast<long>(i));
        break;
      }
  }
}

void Hub::handle(Connection& from, Frame& f) {
  switch (f.kind) {
    case FrameKind::CreateRoom: {
      if (!from.room.empty()) return result(from, Operation::CreateRoom, kHubNotAllowed, "already in a room");
      // Admission first: a refused caller must not learn whether a lobby's room exists.
      if (!f.name.empty() && !admits(from, f.name))
        return failedJoin(from, Operation::CreateRoom, kHubNotAllowed, refusalText(from));
      if (!f.name.empty() && findRoom(f.name))
        return failedJoin(from, Operation::CreateRoom, kHubRoomExists, "a room of that name exists");
      if (rooms_.size() >= kHubMaxRooms) return result(from, Operation::CreateRoom, kHubFull, "no room left");
      Room room{};
      room.name = f.name;
      // A room without a name gets one no other room has.
      while (room.name.empty() || findRoom(room.name)) {
        char name[32];
        // Serial 26 gives "room-0000001a"; the loop goes on if a room already has that name.
        std::snprintf(name, sizeof name, "room-%08x", nextRoomSerial_++);
        room.name = Widen(name);
      }
      room.visible = (f.flags & kRoomVisible) != 0;
      room.open = (f.flags & kRoomOpen) != 0;
      room.maxPlayers = f.maxPlayers == 0 || f.maxPlayers > kHubMaxPlayers ? kHubMaxPlayers : f.maxPlayers;
      room.properties = f.table;
      room.listed = f.names;
      room.nextNumber = 1;
      rooms_.push_back(room);
      // Enters the stored room, not the local copy, and does so before the announcement, so a
      // visible room is listed with its first player.
      enter(from, rooms_.back(), Operation::CreateRoom);
      announceRooms();
      return;
    }
    case FrameKind::JoinRoom: {
      if (!from.room.empty()) return result(from, Operation::JoinRoom, kHubNotAllowed, "already in a room");
      if (!admits(from, f.name)) return failedJoin(from, Operation::JoinRoom, kHubNotAllowed, refusalText(from));
      Room* room = findRoom(f.name);
      if (!room) return failedJoin(from, Operation::JoinRoom, kHubRoomMissing, "no room of that name");
      if (!room->open) return failedJoin(from, Operation::JoinRoom, kHubRoomClosed, "the room is closed");
      if (room->players.size() >= room->maxPlayers)
        return failedJoin(from, Operation::JoinRoom, kHubRoomFull, "the room is full");
      enter(from, *room, Operation::JoinRoom);
      announceRooms();
      return;
    }
    case FrameKind::JoinRandomRoom: {
      if (!from.room.empty()) return result(from, Operation::JoinRandomRoom, kHubNotAllowed, "already in a room");
      for (Room& room : rooms_) {
        if (!room.visible || !room.open || room.players.size() >= room.maxPlayers) continue;
        if (f.maxPlayers != 0 && room.maxPlayers != f.maxPlayers) continue;
        if (!room.properties.includes(f.table)) continue;
        enter(from, room, Operation::JoinRandomRoom);
        announceRooms();
        return;
      }
      // Finding no match is an ordinary answer and does not count as a failed join.
      return result(from, Operation::JoinRandomRoom, kHubNoMatch, "no room matches");
    }
    case FrameKind::LeaveRoom: {
      if (from.room.empty()) return result(from, Operation::LeaveRoom, kHubNotAllowed, "not in a room");
      leaveRoom(from);
      result(from, Operation::LeaveRoom, kHubOk, "");
      announceRooms();
      return;
    }
    case FrameKind::KeepAlive: {
      Frame answer;
      answer.kind = FrameKind::KeepAliveAnswer;
      return send(from, answer);
    }
    case FrameKind::RaiseEvent: {
      Room* room = from.room.empty() ? nullptr : findRoom(from.room);
      if (!room) {
        Frame e;
        e.kind = FrameKind::ServerError;
        e.error = kHubNotAllowed;
        e.text = Widen("an event outside a room goes nowhere");
        return send(from, e);
      }
      Frame event;
      event.kind = FrameKind::Event;
      event.code = f.code;
      event.table = f.table;
      // The sender's number goes with the event, so receivers can tell who raised it; the sender
      // itself gets no copy.
      for (const Player& p : room->players)
        if (p.connection == from.id) event.number = p.number;
      for (const Player& p : room->players)
        if (p.connection != from.id)
          if (Connection* c = find(p.connection)) send(*c, event);
      return;
    }
    default:
      return;
  }
}

// False means the connection is no longer open at the hub, and why, if given, says what ended it.
// close() removes the element that from points at, so each path returns right after it.
bool Hub::receive(uint32_t id, const uint8_t* body, size_t size, const char** why) {
  Connection* from = find(id);
  if (!from) {
    if (why) *why = "the connection is closed";
    return false;
  }
  Frame f;
  const char* reason = nullptr;
  if (!DecodeFrame(body, size, &f, &reason)) {
    close(id);
    if (why) *why = reason;
    return false;
  }
  if (static_cast<uint8_t>(f.kind) >= static_cast<uint8_t>(FrameKind::Welcome)) {
    close(id);
    if (why) *why = "a client sent a frame only the hub sends";
    return false;
  }
  if (!from->welcomed) {
    if (f.kind != FrameKind::Hello) {
      close(id);
      if (why) *why = "a client spoke before its hello";
      return false;
    }
    Frame welcome;
    welcome.kind = FrameKind::Welcome;
    if (refusals_ > 0) {
      --refusals_;
      welcome.error = kHubRefused;
      welcome.text = Widen("the relay refused the connection");
    } else if (f.version == kFirstProtocolVersion) {
      welcome.error = kHubBadVersion;
      welcome.text = Widen("the relay speaks protocol version 2: a hello of version 1 carries no store ticket");
    } else if (f.version != kProtocolVersion) {
      welcome.error = kHubBadVersion;
      welcome.text = Widen("the relay speaks another protocol version");
    } else if (connections_.size() - greetingCount() >= kHubMaxConnections) {
      welcome.error = kHubFull;
      welcome.text = Widen("the relay serves as many connections as it can");
    } else {
      from->welcomed = true;
      from->keepsAlive = !firstVersionWelcome_;
      from->user = f.text;
      from->ticket = f.ticket;
    }
    // The welcome says the relay's version, which tells the client it may keep its link alive; a
    // refusal and the first version's welcome do not.
    if (from->keepsAlive) welcome.version = kProtocolVersion;
    // A refused connection gets here too: it stays open but not welcomed, so that the answer can
    // still be collected with take().
    send(*from, welcome);
    if (from->welcomed) announceRooms();
    return true;
  }
  if (f.kind == FrameKind::Hello) {
    close(id);
    if (why) *why = "a client said hello twice";
    return false;
  }
  handle(*from, f);
  // handle() adds no connection, so `from` still points at it.
  if (from->failedJoins > kHubMaxFailedJoins) {
    close(id);
    if (why) *why = "too many failed joins in a row";
    return false;
  }
  return true;
}

void Hub::close(uint32_t id) {
  Connection* c = find(id);
  if (!c) return;
  const bool wasInRoom = !c->room.empty();
  // Must come before the erase, which would leave c pointing at another element or past the end.
  // The new room list is announced last, when the closed connection can no longer be sent it.
  leaveRoom(*c);
  for (size_t i = 0; i < connections_.size(); ++i)
    if (connections_[i].id == id) {
      connections_.erase(connections_.begin() + static_cast<long>(i));
      break;
    }
  if (wasInRoom) announceRooms();
}

// No PlayerLeft is sent; a client notices through isOpen(). The id counter is not restarted, so a
// connection opened next does not get an id that an old client still holds.
void Hub::reset() {
  connections_.clear();
  rooms_.clear();
  refusals_ = 0;
  firstVersionWelcome_ = false;
}

}  // namespace room
