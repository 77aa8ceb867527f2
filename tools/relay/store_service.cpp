#include "store_service.h"

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loopback_listen.h"
#include "peer_owner.h"

namespace {

using storewire::Op;
using storewire::Record;
using storewire::Reply;
using storewire::Request;

constexpr size_t kTicketBytes = 64;
constexpr uint32_t kResultFail = 2;
constexpr uint32_t kEnterSuccess = 1, kEnterDoesntExist = 2, kEnterFull = 4;
constexpr uint32_t kMemberEntered = 0x1, kMemberLeft = 0x2;

Reply refused(const std::string& why) {
  Reply r;
  r.ok = false;
  r.error = why;
  return r;
}

Reply done() {
  Reply r;
  r.ok = true;
  return r;
}

// A lobby's data entry as its members hear of it (record 505, with the entry for the client to
// keep).
Record dataRecord(uint64_t lobby, const std::string& key, const std::string& value) {
  Record r;
  r.id = 505;
  r.lobby = lobby;
  r.user = lobby;
  r.flag = 1;
  r.hasEntry = true;
  r.key = key;
  r.value = value;
  return r;
}

bool number(const std::string& text, uint64_t low, uint64_t high, uint64_t* out) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// A user or lobby id as a room names it: exactly 16 hexadecimal digits.
bool hexId(std::string_view text, uint64_t* out) {
  if (text.size() != 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  *out = v;
  return true;
}

bool onOff(const std::string& text, bool* out) {
  if (text != "on" && text != "off") return false;
  *out = text == "on";
  return true;
}

}  // namespace

// ---- the service ---------------------------------------------------------------------------------

void StoreService::open(uint32_t connection) { sessions_[connection] = 0; }

void StoreService::close(uint32_t connection) {
  auto it = sessions_.find(connection);
  if (it == sessions_.end()) return;
  const uint64_t user = it->second;
  sessions_.erase(it);
  if (user == 0 || connected(user)) return;
  // The session waits for its client to make the link again; only its own client may resume it.
  auto u = users_.find(user);
  if (u != users_.end() && !u->second.secret.empty()) u->second.lapsedUntilMs = nowMs_ + kSessionGraceMs;
  else endSession(user);
}

void StoreService::tick(int64_t nowMs) {
  nowMs_ = nowMs;
  std::vector<uint64_t> ended;
  for (const auto& [id, u] : users_)
    if (u.lapsedUntilMs >= 0 && nowMs >= u.lapsedUntilMs) ended.push_back(id);
  for (uint64_t id : ended) endSession(id);
}

void StoreService::reset() {
  const bool seeded = seeded_;
  const uint32_t next = nextLobby_;
  const int64_t now = nowMs_;
  *this = StoreService();
  nowMs_ = now;
  if (seeded) seedLobbySerials(next);
}

bool StoreService::connected(uint64_t user) const {
  for (const auto& [connection, connectedAs] : sessions_)
    if (connectedAs == user) return true;
  return false;
}

bool StoreService::lapsed(uint64_t user) const {
  auto it = users_.find(user);
  return it != users_.end() && it->second.lapsedUntilMs >= 0;
}

bool StoreService::hasSession(uint32_t connection) const {
  auto it = sessions_.find(connection);
  return it != sessions_.end() && it->second != 0;
}

bool StoreService::isProbing(uint32_t connection) const {
  auto it = sessions_.find(connection);
  if (it == sessions_.end() || it->second == 0) return false;
  auto user = users_.find(it->second);
  return user != users_.end() && user->second.failedJoins > kMaxFailedJoins;
}

void StoreService::endSession(uint64_t user) {
  std::vector<uint64_t> held;
  for (const auto& [id, lobby] : lobbies_)
    if (std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end()) held.push_back(id);
  for (uint64_t id : held) leave(user, id);
  users_.erase(user);
  // Its tickets go with it: a seat is for the session that joined the lobby, not for its user's
  // next one, nor for whoever kept an old ticket.
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    if (it->second != user) {
      ++it;
      continue;
    }
    ticketOrder_.erase(std::remove(ticketOrder_.begin(), ticketOrder_.end(), it->first), ticketOrder_.end());
    it = tickets_.erase(it);
  }
}

bool StoreService::admitsToRoom(std::string_view room, std::string_view ticket) const {
  uint64_t lobbyId = 0;
  if (!hexId(room, &lobbyId) || !storewire::IsServiceLobbyId(lobbyId)) return true;
  // Whether the lobby is live or not, a caller that is not one of its members gets one answer.
  auto holder = tickets_.find(std::string(ticket));
  auto it = lobbies_.find(lobbyId);
  if (ticket.empty() || holder == tickets_.end() || it == lobbies_.end()) return false;
  const std::vector<uint64_t>& members = it->second.members;
  return std::find(members.begin(), members.end(), holder->second) != members.end();
}

uint32_t StoreService::drawLobbySerial() {
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint32_t serial = 0;
    if (seeded_) serial = nextLobby_++;
    else if (getrandom(&serial, sizeof serial, 0) != static_cast<ssize_t>(sizeof serial)) return 0;
    if (serial != 0 && !lobbies_.count(storewire::MakeLobbyId(serial))) return serial;
  }
  return 0;
}

void StoreService::queue(uint64_t user, const Record& record, bool fromControl) {
  // Records for a user nobody is connected as have no one to go to, and would keep an entry alive;
  // only the test controls (which the relay's own starter types) leave one for a user to come.
  if (!fromControl && !connected(user) && !lapsed(user)) return;
  std::deque<Record>& q = users_[user].queued;
  if (q.size() >= kMaxQueued) q.pop_front();
  q.push_back(record);
}

void StoreService::tellMembers(const Lobby& lobby, const Record& record) {
  for (uint64_t member : lobby.members) queue(member, record);
}

void StoreService::leave(uint64_t user, uint64_t lobbyId) {
  auto it = lobbies_.find(lobbyId);
  if (it == lobbies_.end()) return;
  std::vector<uint64_t>& members = it->second.members;
  const auto at = std::find(members.begin(), members.end(), user);
  if (at == members.end()) return;
  members.erase(at);
  if (members.empty()) {
    lobbies_.erase(it);
    return;
  }
  if (it->second.owner == user) it->second.owner = members.front();
  Record r;
  r.id = 506;
  r.lobby = lobbyId;
  r.user = user;
  r.other = user;
  r.code = kMemberLeft;
  tellMembers(it->second, r);
}

// The invite dialog of a real store lets the player pick a friend; here two games on one machine
// are each other's only friends, so the one other user connected gets the invitation to the
// inviter's newest lobby. With none or several others connected nobody is invited: a guess could
// send a stranger into the match (the test controls' "invite" still reaches anyone).
size_t StoreService::inviteTheOtherUser(uint64_t user) {
  std::vector<uint64_t> others;
  for (const auto& [connection, connected] : sessions_)
    if (connected != 0 && connected != user && std::find(others.begin(), others.end(), connected) == others.end())
      others.push_back(connected);
  uint64_t lobbyId = 0;
  for (const auto& [id, lobby] : lobbies_)
    if (std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end()) lobbyId = id;
  if (lobbyId == 0 || others.size() != 1) return others.size();
  Record r;
  r.id = 333;
  r.user = user;
  r.lobby = lobbyId;
  queue(others[0], r);
  return 1;
}

Reply StoreService::hello(std::map<uint32_t, uint64_t>::iterator session, const Request& q) {
  if (refuseInit_) return refused("the store refuses to start");
  // A user is connected once: a second hello as a connected user would take its records and its
  // place in its lobbies.
  for (const auto& [other, user] : sessions_)
    if (other != session->first && user == q.user) return refused("the user is connected already");
  auto known = users_.find(q.user);
  const bool lapsed = known != users_.end() && known->second.lapsedUntilMs >= 0;
  if (lapsed && q.secret != known->second.secret) {
    // The session is its own client's while that client makes its link again.
    Reply r = refused("the user's last session is kept for its game for " +
                      std::to_string((known->second.lapsedUntilMs - nowMs_ + 999) / 1000) + " s");
    r.heldMs = std::max<int64_t>(1, known->second.lapsedUntilMs - nowMs_);
    return r;
  }
  if (session->second == 0) {
    size_t open = 0;
    for (const auto& entry : sessions_) open += entry.second != 0 ? 1 : 0;
    if (open >= kMaxSessions) return refused("the store serves as many sessions as it can");
  }
  const uint64_t before = session->second;
  session->second = q.user;
  if (before != 0 && before != q.user && !connected(before)) endSession(before);
  User& u = users_[q.user];
  u.persona = q.persona;
  Reply r = done();
  r.userInterface = !nullUser_;
  r.resumed = lapsed;
  if (lapsed) {
    u.lapsedUntilMs = -1;
  } else if (before != q.user || u.secret.empty()) {
    u.secret.resize(storewire::kSecretBytes);
    if (getrandom(u.secret.data(), u.secret.size(), 0) != static_cast<ssize_t>(u.secret.size()))
      return refused("no random bytes for a session");
  }
  r.secret = u.secret;
  return r;
}

std::string StoreService::handle(uint32_t connection, std::string_view line) {
  Request q;
  std::string error;
  if (!storewire::ParseRequest(line, &q, &error)) return storewire::WriteReply(refused("bad request: " + error));
  auto session = sessions_.find(connection);
  if (session == sessions_.end()) session = sessions_.emplace(connection, 0).first;
  if (q.op == Op::Hello) return storewire::WriteReply(hello(session, q));
  if (q.op == Op::Bye) {
    // A clean goodbye: nothing is kept for a reconnect, and the user may start again at once.
    const uint64_t user = session->second;
    session->second = 0;
    if (user != 0 && !connected(user)) endSession(user);
    return storewire::WriteReply(done());
  }
  // The game-server peer verifies tickets and answers orders without a session of its own.
  if (session->second == 0 && q.op != Op::VerifyTicket && q.op != Op::AuthorizeOrder)
    return storewire::WriteReply(refused("no session: say hello first"));
  return storewire::WriteReply(serve(session->second, q));
}

Reply StoreService::serve(uint64_t user, const Request& q) {
  switch (q.op) {
    case Op::Ticket: {
      Reply r = done();
      // The client makes its own ticket, as a store client does, and the service keeps it for the
      // session; a client of the build before asks the service to make one.
      if (!q.ticket.empty()) {
        auto taken = tickets_.find(q.ticket);
        if (taken != tickets_.end() && taken->second != user) return refused("the ticket is another user's");
        if (taken != tickets_.end()) {
          r.ticket = q.ticket;
          return r;
        }
        r.ticket = q.ticket;
      } else {
        r.ticket.resize(kTicketBytes);
        if (getrandom(r.ticket.data(), r.ticket.size(), 0) != static_cast<ssize_t>(r.ticket.size()))
          return refused("no random bytes for a ticket");
      }
      if (tickets_.size() >= kMaxTickets) {
        tickets_.erase(ticketOrder_.front());
        ticketOrder_.pop_front();
      }
      tickets_[r.ticket] = user;
      ticketOrder_.push_back(r.ticket);
      return r;
    }
    case Op::VerifyTicket: {
      auto it = tickets_.find(q.ticket);
      if (it == tickets_.end()) return refused("unknown ticket");
      Reply r = done();
      r.user = it->second;
      return r;
    }
    case Op::CreateLobby: {
      size_t held = 0;
      for (const auto& [id, lobby] : lobbies_)
        held += std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end() ? 1 : 0;
      if (held >= kMaxLobbiesPerSession) return refused("the session holds as many lobbies as it may");
      Reply r = done();
      r.call = nextCall_++;
      Record result;
      result.id = 513;
      result.call = r.call;
      const uint32_t serial = failCreate_ ? 0 : drawLobbySerial();
      if (serial == 0) {
        result.code = kResultFail;
      } else {
        const uint64_t id = storewire::MakeLobbyId(serial);
        Lobby& lobby = lobbies_[id];
        lobby.owner = user;
        lobby.maxMembers = q.maxMembers;
        lobby.members.push_back(user);
        result.code = 1;
        result.lobby = id;
      }
      queue(user, result);
      return r;
    }
    case Op::JoinLobby: {
      Reply r = done();
      r.call = nextCall_++;
      Record result;
      result.id = 504;
      result.call = r.call;
      result.lobby = q.lobby;
      auto it = lobbies_.find(q.lobby);
      if (failJoin_) {
        result.code = failJoin_;
        failJoin_ = 0;
      } else if (it == lobbies_.end()) {
        result.code = kEnterDoesntExist;
      } else if (std::find(it->second.members.begin(), it->second.members.end(), user) != it->second.members.end()) {
        result.code = kEnterSuccess;
      } else if (static_cast<int32_t>(it->second.members.size()) >= it->second.maxMembers) {
        result.code = kEnterFull;
      } else {
        Record entered;
        entered.id = 506;
        entered.lobby = q.lobby;
        entered.user = user;
        entered.other = user;
        entered.code = kMemberEntered;
        tellMembers(it->second, entered);
        it->second.members.push_back(user);
        result.code = kEnterSuccess;
      }
      uint32_t& failed = users_[user].failedJoins;
      failed = result.code == kEnterSuccess ? 0 : failed + 1;
      // The client keeps what it entered: the members with the result, then each data entry.
      if (result.code == kEnterSuccess) result.members = it->second.members;
      queue(user, result);
      if (result.code == kEnterSuccess)
        for (const auto& [key, value] : it->second.data) queue(user, dataRecord(q.lobby, key, value));
      return r;
    }
    case Op::LeaveLobby:
      leave(user, q.lobby);
      return done();
    case Op::MemberCount: {
      Reply r = done();
      auto it = lobbies_.find(q.lobby);
      r.count = it == lobbies_.end() ? 0 : static_cast<int32_t>(it->second.members.size());
      return r;
    }
    case Op::SetLobbyData: {
      auto it = lobbies_.find(q.lobby);
      if (it == lobbies_.end()) return refused("no such lobby");
      Lobby& lobby = it->second;
      if (std::find(lobby.members.begin(), lobby.members.end(), user) == lobby.members.end())
        return refused("not a member of the lobby");
      if (lobby.data.size() >= kMaxLobbyKeys && !lobby.data.count(q.key))
        return refused("the lobby holds " + std::to_string(kMaxLobbyKeys) + " keys already");
      lobby.data[q.key] = q.value;
      tellMembers(lobby, dataRecord(q.lobby, q.key, q.value));
      return done();
    }
    case Op::GetLobbyData: {
      Reply r = done();
      auto it = lobbies_.find(q.lobby);
      if (it != lobbies_.end()) {
        auto value = it->second.data.find(q.key);
        if (value != it->second.data.end()) r.value = value->second;
      }
      return r;
    }
    case Op::Overlay: {
      std::vector<std::string>& overlays = users_[user].overlays;
      if (overlays.size() < 64) overlays.push_back(q.dialog);
      if (q.dialog == "LobbyInvite") {
        // Several others connected: a guess could send a stranger into the match, so nobody is
        // invited, and the inviter is told why rather than left to wait for a friend.
        const size_t others = inviteTheOtherUser(user);
        if (others > 1)
          return refused("the invitation was not sent: " + std::to_string(others) +
                         " other players are connected to the store");
      }
      return done();
    }
    case Op::Poll: {
      Reply r = done();
      std::deque<Record>& queued = users_[user].queued;
      // A reply stays within a line's bound: what does not fit waits for the next poll.
      size_t bytes = 512;
      while (!queued.empty() && r.records.size() < storewire::kMaxRecords) {
        bytes += storewire::RecordBytes(queued.front());
        if (bytes > storewire::kMaxLine && !r.records.empty()) break;
        r.records.push_back(queued.front());
        queued.pop_front();
      }
      return r;
    }
    case Op::AuthorizeOrder: {
      if (q.user == 0) return refused("no user for the order");
      Record answer;
      answer.id = 152;
      answer.app = q.app;
      answer.order = q.order;
      answer.flag = q.authorized ? 1 : 0;
      queue(q.user, answer);
      return done();
    }
    case Op::Hello:
    case Op::Bye:
      break;
  }
  return refused("unexpected request");
}

bool StoreService::control(const std::vector<std::string>& words, std::string* reply) {
  const std::string what = words.empty() ? "" : words[0];
  uint64_t a = 0, b = 0, c = 0;
  bool on = false;
  if (what == "invite" && words.size() == 4) {
    if (!number(words[1], 1, UINT64_MAX, &a) || !number(words[2], 1, UINT64_MAX, &b) ||
        !number(words[3], 1, UINT64_MAX, &c)) {
      *reply = "invite takes three nonzero 64-bit ids: user, friend, lobby";
      return false;
    }
    Record r;
    r.id = 333;
    r.user = b;
    r.lobby = c;
    queue(a, r, true);
    *reply = "invited " + words[1];
    return true;
  }
  if (what == "order" && words.size() == 5) {
    if (!number(words[1], 1, UINT64_MAX, &a) || !number(words[2], 0, UINT32_MAX, &b) ||
        !number(words[3], 0, UINT64_MAX, &c) || (words[4] != "authorize" && words[4] != "decline")) {
      *reply = "order takes a user, an application id, an order id and authorize or decline";
      return false;
    }
    Record r;
    r.id = 152;
    r.app = static_cast<uint32_t>(b);
    r.order = c;
    r.flag = words[4] == "authorize" ? 1 : 0;
    queue(a, r, true);
    *reply = words[4] + "d order " + words[3];
    return true;
  }
  if ((what == "refuse-init" || what == "null-user" || what == "fail-create") && words.size() == 2) {
    if (!onOff(words[1], &on)) {
      *reply = what + " takes on or off";
      return false;
    }
    (what == "refuse-init" ? refuseInit_ : what == "null-user" ? nullUser_ : failCreate_) = on;
    *reply = what + " " + words[1];
    return true;
  }
  if (what == "fail-join" && words.size() == 2) {
    if (!number(words[1], 2, 11, &a)) {
      *reply = "fail-join takes a code from 2 to 11";
      return false;
    }
    failJoin_ = static_cast<uint32_t>(a);
    *reply = "the next entry fails with " + words[1];
    return true;
  }
  if (what == "lobbies" && words.size() == 1) {
    *reply = std::to_string(lobbies_.size());
    return true;
  }
  if (what == "users" && words.size() == 1) {
    *reply = std::to_string(users_.size());
    return true;
  }
  if (what == "members" && words.size() == 2) {
    if (!number(words[1], 1, UINT64_MAX, &a)) {
      *reply = "members takes a lobby id";
      return false;
    }
    auto it = lobbies_.find(a);
    *reply = std::to_string(it == lobbies_.end() ? 0 : it->second.members.size());
    return true;
  }
  if (what == "overlays" && words.size() == 2) {
    if (!number(words[1], 1, UINT64_MAX, &a)) {
      *reply = "overlays takes a user id";
      return false;
    }
    reply->clear();
    auto it = users_.find(a);
    if (it != users_.end())
      for (const std::string& d : it->second.overlays) *reply += (reply->empty() ? "" : ",") + d;
    return true;
  }
  *reply = "unknown store control";
  return false;
}

// ---- the server ----------------------------------------------------------------------------------

namespace {

// Replies waiting for a client: past this the server reads nothing more from it until they are
// gone, so a client that sends without reading holds at most this and one reply.
constexpr size_t kMaxOutBytes = 256u << 10;
// Connections in all: the sessions, the game-server peers (which say no hello) and room to spare.
// Past it the oldest connection without a session is closed to make room, so silent connections
// cannot lock a game out.
constexpr size_t kMaxConnections = 64;
// A game says hello as soon as its connection is up; a connection without a session for this long
// is not a game. The game-server peer keeps no connection: it asks and closes.
constexpr int64_t kHelloLimitMs = 10000;

}  // namespace

bool StoreServer::start(uint16_t port) {
  listener_ = RelayListen(port, &port_);
  if (listener_ < 0) {
    std::fprintf(stderr, "store: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    return false;
  }
  return true;
}

void StoreServer::collect(std::vector<pollfd>* entries, int64_t) {
  entries->push_back({listener_, POLLIN, 0});
  for (const Link& l : links_) {
    const short in = l.out.size() < kMaxOutBytes ? POLLIN : 0;
    entries->push_back({l.fd, static_cast<short>(in | (l.out.empty() ? 0 : POLLOUT)), 0});
  }
}

bool StoreServer::readFrom(Link& link) {
  if (link.out.size() < kMaxOutBytes) {
    char buffer[8192];
    const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, 0);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    link.in.append(buffer, static_cast<size_t>(n));
  }
  size_t newline;
  while (link.out.size() < kMaxOutBytes && (newline = link.in.find('\n')) != std::string::npos) {
    link.out += service_.handle(link.id, std::string_view(link.in).substr(0, newline)) + "\n";
    link.in.erase(0, newline + 1);
    if (service_.isProbing(link.id)) {
      std::fprintf(stderr, "store: connection %u closed: too many failed lobby entries in a row\n", link.id);
      return false;
    }
  }
  if (link.in.size() > storewire::kMaxLine && link.in.find('\n') == std::string::npos) {
    // A line past any message's length: answer it once and drop the connection's input.
    link.out += storewire::WriteReply(refused("message too long")) + "\n";
    return false;
  }
  return true;
}

bool StoreServer::writeTo(Link& link) {
  while (!link.out.empty()) {
    const ssize_t n = ::send(link.fd, link.out.data(), link.out.size(), MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    link.out.erase(0, static_cast<size_t>(n));
  }
  return true;
}

void StoreServer::closeLink(size_t index) {
  service_.close(links_[index].id);
  ::close(links_[index].fd);
  links_.erase(links_.begin() + static_cast<long>(index));
}

void StoreServer::handle(const pollfd* entries, size_t count, int64_t nowMs) {
  service_.tick(nowMs);
  const size_t listed = count - 1;
  // Entries follow the links as collect() listed them; a link that ends is closed at once, so that
  // a session ended by its connection is gone before a later connection's hello in this turn.
  std::vector<char> alive(links_.size(), 1);
  for (size_t i = 0; i < listed && i < links_.size(); ++i) {
    const short ev = entries[1 + i].revents;
    if (ev == 0) continue;
    bool up = true;
    if (ev & (POLLIN | POLLHUP | POLLERR)) up = readFrom(links_[i]);
    up = writeTo(links_[i]) && up;
    if (!up) {
      alive[i] = 0;
      service_.close(links_[i].id);
    }
  }
  for (size_t i = alive.size(); i-- > 0;)
    if (!alive[i]) closeLink(i);
  for (size_t i = links_.size(); i-- > 0;)
    if (nowMs - links_[i].openedMs > kHelloLimitMs && !service_.hasSession(links_[i].id)) {
      std::fprintf(stderr, "store: connection %u closed: no hello within %lld s\n", links_[i].id,
                   static_cast<long long>(kHelloLimitMs / 1000));
      closeLink(i);
    }
  if (count > 0 && (entries[0].revents & POLLIN)) {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      long uid = -1;
      if (!PeerIsThisUser(fd, &uid)) {
        // A process of another user gets nothing: one refusal that says why.
        std::fprintf(stderr, "store: a connection of user %ld refused: the service serves its own user's games only\n",
                     uid);
        const std::string line = storewire::WriteReply(refused("the store serves the games of its own user only")) + "\n";
        (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(fd);
        continue;
      }
      if (links_.size() >= kMaxConnections) {
        size_t oldest = links_.size();
        for (size_t i = 0; i < links_.size() && oldest == links_.size(); ++i)
          if (!service_.hasSession(links_[i].id)) oldest = i;
        if (oldest == links_.size()) {
          ::close(fd);
          continue;
        }
        closeLink(oldest);
      }
      links_.push_back({fd, nextLink_, nowMs, {}, {}});
      service_.open(nextLink_++);
    }
  }
}

bool StoreServer::control(const std::vector<std::string>& words, int64_t, std::string* reply) {
  return service_.control(words, reply);
}

void StoreServer::stop() {
  for (Link& l : links_) {
    service_.close(l.id);
    ::close(l.fd);
  }
  links_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}
