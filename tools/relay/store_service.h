// The store service, hosted by the relay program as its service "store" (store_relay.cpp): what
// the store platform's client library (platform/store_sdk) talks to over a loopback connection.
// It keeps the users, the lobbies with their members and data, the records
// waiting for each user, and the tickets it issued, which the game-server peer verifies.
//
// StoreService is the logic, one request line in and one reply line out; StoreServer adds the
// listening socket on 127.0.0.1 and the connections, driven by a poll loop in the shape of the
// relay program's services.
//
// Test controls (the words of a control line):
//   invite <user> <friend> <lobby>          a friend's invitation (record 333) for the user
//   order <user> <app> <order> authorize|decline   a micro-transaction answer (record 152)
//   refuse-init on|off                      hellos are refused: the client's init fails
//   null-user on|off                        sessions opened from now on have no user interface
//   fail-create on|off                      lobby creations fail (result 2)
//   fail-join <code>                        the next lobby entry is refused with code 2 to 11
//   lobbies | users                         how many there are
//   members <lobby>                         the lobby's member count
//   overlays <user>                         the overlay dialogs the user opened, comma-separated
//
// Without the controls a person still meets a friend: the "LobbyInvite" dialog invites the one
// other user connected to the inviter's lobby; with several others connected it invites nobody and
// the call is refused with the reason.
//
// A session whose connection ends without its goodbye is kept for kSessionGraceMs (its user,
// lobbies and the records that come for it), for its own client alone: the hello that resumes it carries the secret the
// service gave that session at its hello. Any other hello as that user is refused meanwhile, with
// the time left; once the grace passes the session ends as a closed one did.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store_wire.h"

class StoreService {
 public:
  static constexpr uint16_t kDefaultPort = storewire::kDefaultServicePort;
  static constexpr size_t kMaxQueued = 1024;  // records kept for one user; the oldest go first
  static constexpr size_t kMaxTickets = 4096;
  // Sessions (connections that said hello) in all: the service serves the games of one machine,
  // a handful at most; each session's user, records and lobbies cost memory.
  static constexpr size_t kMaxSessions = 16;
  // Lobbies one session holds at once: a game makes one lobby for a match and leaves it before the
  // next, so a few cover a leave the service has not seen yet.
  static constexpr size_t kMaxLobbiesPerSession = 4;
  // Keys of one lobby's data (each key up to storewire::kMaxText bytes, each value up to
  // storewire::kMaxValue): the game sets two.
  static constexpr size_t kMaxLobbyKeys = 64;
  // Failed lobby entries in a row one connection may make: a game enters the one lobby it was
  // invited to; a connection that keeps trying lobbies it cannot enter is probing for them.
  static constexpr uint32_t kMaxFailedJoins = 32;
  // A lapsed session waits this long for its client: longer than the client's first three
  // attempts to make its link again (1, 2 and 4 s apart).
  static constexpr int64_t kSessionGraceMs = 10000;

  // Lobby serials are drawn at random, so that a lobby's id (and the room named after it) cannot
  // be guessed from another's. A test that names lobby ids seeds them: they then count up from
  // `first`.
  void seedLobbySerials(uint32_t first) {
    seeded_ = true;
    nextLobby_ = first;
  }
  // Whether the holder of `ticket` (raw bytes; empty: none) may enter the room named `room`: a room
  // named after one of this service's lobby ids, live or not, takes only a member of that live
  // lobby whose session holds the ticket; a room of any other name is not the store's to guard.
  bool admitsToRoom(std::string_view room, std::string_view ticket) const;
  // The service's clock (milliseconds, monotonic): lapsed sessions past their grace end here.
  void tick(int64_t nowMs);
  // The connection has failed too many lobby entries in a row and should be closed.
  bool isProbing(uint32_t connection) const;
  // The connection has said hello.
  bool hasSession(uint32_t connection) const;

  // A connection's session starts with its hello.
  void open(uint32_t connection);
  void close(uint32_t connection);
  // The reply to one request line (without its newline).
  std::string handle(uint32_t connection, std::string_view line);
  bool control(const std::vector<std::string>& words, std::string* reply);
  void reset();

  size_t lobbyCount() const { return lobbies_.size(); }
  size_t userCount() const { return users_.size(); }

 private:
  struct User {
    std::string persona;
    std::deque<storewire::Record> queued;
    std::vector<std::string> overlays;
    uint32_t failedJoins = 0;
    std::string secret;          // the session's, given at its hello; empty: no session
    int64_t lapsedUntilMs = -1;  // the grace's end while its connection is gone, -1 otherwise
  };
  struct Lobby {
    uint64_t owner = 0;
    int32_t maxMembers = 0;
    std::vector<uint64_t> members;
    std::map<std::string, std::string> data;
  };

  storewire::Reply serve(uint64_t user, const storewire::Request& q);
  void queue(uint64_t user, const storewire::Record& record, bool fromControl = false);
  void tellMembers(const Lobby& lobby, const storewire::Record& record);
  void leave(uint64_t user, uint64_t lobbyId);
  // The number of other users connected; the one invited when it is exactly one.
  size_t inviteTheOtherUser(uint64_t user);
  storewire::Reply hello(std::map<uint32_t, uint64_t>::iterator session, const storewire::Request& q);
  // Ends the user's session: it leaves every lobby (the others are told) and its entry goes.
  void endSession(uint64_t user);
  bool connected(uint64_t user) const;
  // The user's session waits for its client (its connection gone, its grace not yet passed).
  bool lapsed(uint64_t user) const;
  // A serial no live lobby has, 0 when none could be drawn.
  uint32_t drawLobbySerial();

  std::map<uint32_t, uint64_t> sessions_;  // connection -> user (0 before the hello)
  std::map<uint64_t, User> users_;
  std::map<uint64_t, Lobby> lobbies_;
  std::map<std::string, uint64_t> tickets_;  // ticket bytes -> the user whose session holds it
  std::deque<std::string> ticketOrder_;
  uint64_t nextCall_ = 1;
  uint32_t nextLobby_ = 1;
  bool seeded_ = false;
  bool refuseInit_ = false;
  bool nullUser_ = false;
  bool failCreate_ = false;
  uint32_t failJoin_ = 0;
  int64_t nowMs_ = 0;
};

class StoreServer {
 public:
  ~StoreServer() { stop(); }
  const char* name() const { return "store"; }
  uint16_t defaultPort() const { return StoreService::kDefaultPort; }
  // Listens on 127.0.0.1 and the port (0: any free one); false with a message on standard error.
  bool start(uint16_t port);
  uint16_t port() const { return port_; }
  void collect(std::vector<pollfd>* entries, int64_t nowMs);
  void handle(const pollfd* entries, size_t count, int64_t nowMs);
  bool control(const std::vector<std::string>& words, int64_t nowMs, std::string* reply);
  void stop();
  StoreService& service() { return service_; }
  const StoreService& service() const { return service_; }

 private:
  struct Link {
    int fd;
    uint32_t id;
    int64_t openedMs;
    std::string in, out;
  };
  void closeLink(size_t index);
  bool readFrom(Link& link);
  bool writeTo(Link& link);

  StoreService service_;
  std::vector<Link> links_;
  int listener_ = -1;
  uint16_t port_ = 0;
  uint32_t nextLink_ = 1;
};
