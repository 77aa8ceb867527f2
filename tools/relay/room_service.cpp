// The room service: the game's room clients over TCP, each connection one stream of frames into the
// shared room hub (platform/room_client/room_hub.h).
//
// Test controls ("room <control>"):
//   drop <room> <player>   ends that player's connection as a network failure would
//   pause <seconds>        holds everything the relay sends for that long (0 ends a pause)
//   restart                closes every connection, forgets every room and listens again
//   refuse <count>         refuses the next count connections at their hello
//   first-version-welcome on|off   welcomes as a relay of the first version does (no keep-alives)
//   rooms                  answers the number of rooms
//
// A welcomed connection that keeps its link alive and sends nothing for room::kLinkSilenceMs of
// the relay's own running time is closed (its room is told the player left): a game whose link
// went silent is gone for the other player too. Time in which the relay was not running (stopped)
// counts at most room::kPolledGapMs a turn, and what waits is read first.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "peer_owner.h"
#include "relay_service.h"
#include "room_client/room_hub.h"

namespace {

constexpr uint16_t kRoomPort = 46200;
constexpr size_t kMaxQueuedBytes = 8u << 20;  // a client that reads nothing is dropped past this
// Bytes queued for all connections together: past this the connection with the most waiting (the
// slowest reader) is dropped first, until the rest fit, so idle receivers cannot add up.
constexpr size_t kMaxQueuedTotalBytes = 32u << 20;
// Bytes read from one connection in one turn: the largest frame with its length, so a whole one
// arrives in a turn, while a fast sender waits its turn like everyone else and the input held for
// it stays under two frames.
constexpr size_t kReadBytes = 4 + room::kMaxFrameBytes;
// A game says hello as soon as its connection is up; one that is silent this long is not a game.
constexpr int64_t kHelloLimitMs = 10000;

class RoomService : public RelayService {
 public:
  explicit RoomService(const RoomGuard* guard) : guard_(guard) {
    if (guard_) hub_.setAdmitCheck(&RoomService::admits, this);
  }

  const char* name() const override { return "room"; }
  uint16_t defaultPort() const override { return kRoomPort; }
  uint16_t port() const override { return port_; }

  bool start(uint16_t port) override {
    listener_ = RelayListen(port, &port_);
    if (listener_ < 0) {
      std::fprintf(stderr, "room: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
      return false;
    }
    if (!guard_ && !warned_) {
      std::fprintf(stderr, "room: no store service: any connection may enter any room, lobby rooms too\n");
      warned_ = true;
    }
    return true;
  }

  void collect(std::vector<pollfd>* entries, int64_t now) override {
    entries->push_back({listener_, POLLIN, 0});
    const bool holding = now < pausedUntil_;
    for (const Link& l : links_)
      entries->push_back({l.fd, static_cast<short>(POLLIN | (!holding && !l.out.empty() ? POLLOUT : 0)), 0});
  }

  void handle(const pollfd* entries, size_t count, int64_t now) override {
    const int64_t gap = lastTurnMs_ < 0 ? 0 : now - lastTurnMs_;
    lastTurnMs_ = now;
    // The entries follow the links as collect() listed them; links added below come after.
    const size_t listed = count - 1;
    std::vector<uint32_t> ended;
    for (size_t i = 0; i < listed && i < links_.size(); ++i) {
      if (entries[1 + i].revents == 0) continue;
      if (!readFrom(links_[i])) ended.push_back(links_[i].id);
    }
    for (uint32_t id : ended) closeLink(id, true);
    if (entries[0].revents & POLLIN) acceptAll(now);
    closeSilent(now);
    closeQuiet(gap);
    flush(now);
  }

  bool control(const std::vector<std::string>& words, int64_t now, std::string* reply) override {
    const std::string what = words.empty() ? "" : words[0];
    if (what == "drop" && words.size() == 3) {
      const uint32_t id = hub_.findPlayer(room::Widen(words[1].c_str()), std::atoi(words[2].c_str()));
      if (id == 0) {
        *reply = "no player " + words[2] + " in room " + words[1];
        return false;
      }
      closeLink(id, true);
      *reply = "dropped player " + words[2] + " of room " + words[1];
      return true;
    }
    if (what == "pause" && words.size() == 2) {
      const long seconds = std::atol(words[1].c_str());
      if (seconds < 0 || seconds > 3600) {
        *reply = "pause takes 0 to 3600 seconds";
        return false;
      }
      pausedUntil_ = now + seconds * 1000;
      *reply = "paused for " + words[1] + " seconds";
      return true;
    }
    if (what == "restart" && words.size() == 1) {
      const uint16_t port = port_;
      stop();
      hub_.reset();  // the hub keeps its admission check
      pausedUntil_ = 0;
      if (!start(port)) {
        *reply = "cannot listen again";
        return false;
      }
      *reply = "restarted";
      return true;
    }
    if (what == "refuse" && words.size() == 2) {
      hub_.refuse(std::atoi(words[1].c_str()));
      *reply = "refusing " + words[1];
      return true;
    }
    if (what == "first-version-welcome" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      hub_.answerFirstVersionWelcome(words[1] == "on");
      *reply = "first-version welcome " + words[1];
      return true;
    }
    if (what == "rooms" && words.size() == 1) {
      *reply = std::to_string(hub_.roomCount());
      return true;
    }
    *reply = "unknown room control";
    return false;
  }

  void stop() override {
    for (Link& l : links_) ::close(l.fd);
    links_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  // What waits for a connection, in the pieces it was queued in, so that what has been sent gives
  // its memory back at once and a long queue is never copied to grow.
  struct Outbox {
    std::deque<room::Bytes> pieces;
    size_t offset = 0;  // bytes of the first piece already sent
    size_t bytes = 0;   // waiting in all
    bool empty() const { return bytes == 0; }
    size_t size() const { return bytes; }
    void append(room::Bytes&& piece) {
      bytes += piece.size();
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    // Sends what the socket takes now.
    void sendTo(int fd) {
      while (!pieces.empty()) {
        const room::Bytes& first = pieces.front();
        const ssize_t sent = ::send(fd, first.data() + offset, first.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0) return;  // a broken connection shows up as its end on the next read
        offset += static_cast<size_t>(sent);
        bytes -= static_cast<size_t>(sent);
        if (offset == first.size()) {
          pieces.pop_front();
          offset = 0;
        }
      }
    }
  };

  struct Link {
    int fd;
    uint32_t id;
    int64_t openedMs;
    room::FrameStream in;
    Outbox out;
    bool heard = false;     // bytes came in this turn
    int64_t silentMs = 0;   // the relay's running time since bytes last came
  };

  void acceptAll(int64_t now) {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (!fromThisUser(fd)) continue;
      // Silent connections make room for new ones: the oldest is the least likely to be a game.
      if (hub_.greetingCount() >= room::kHubMaxGreetings) closeLink(hub_.oldestGreeting(), true);
      const uint32_t id = hub_.open();
      if (id == 0) {
        ::close(fd);
        continue;
      }
      links_.push_back(Link{fd, id, now, {}, {}, false, 0});
    }
  }

  // A process of another user gets nothing: one refusal that says why, and the connection closes.
  static bool fromThisUser(int fd) {
    long uid = -1;
    if (PeerIsThisUser(fd, &uid)) return true;
    std::fprintf(stderr, "room: a connection of user %ld refused: the relay serves its own user's games only\n", uid);
    room::Frame refusal;
    refusal.kind = room::FrameKind::Welcome;
    refusal.error = room::kHubRefused;
    refusal.text = room::Widen("the relay serves the games of its own user only");
    room::Bytes bytes;
    if (room::EncodeFrame(refusal, &bytes, nullptr)) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
    return false;
  }

  void closeSilent(int64_t now) {
    std::vector<uint32_t> silent;
    for (const Link& l : links_)
      if (now - l.openedMs > kHelloLimitMs && !hub_.isWelcomed(l.id)) silent.push_back(l.id);
    for (uint32_t id : silent) {
      std::fprintf(stderr, "room: connection %u closed: no hello within %lld s\n", id,
                   static_cast<long long>(kHelloLimitMs / 1000));
      closeLink(id, true);
    }
  }

  // A client that keeps its link alive sends a keep-alive each second at least: one heard from
  // for none of the silence limit (of time the relay ran) has lost its link, and its seat goes.
  void closeQuiet(int64_t gap) {
    const int64_t counted = gap < 0 ? 0 : gap < room::kPolledGapMs ? gap : room::kPolledGapMs;
    std::vector<uint32_t> quiet;
    for (Link& l : links_) {
      l.silentMs = l.heard ? 0 : l.silentMs + counted;
      l.heard = false;
      if (hub_.keepsAlive(l.id) && l.silentMs >= room::kLinkSilenceMs) quiet.push_back(l.id);
    }
    for (uint32_t id : quiet) {
      std::fprintf(stderr, "room: connection %u closed: nothing came from it for %lld s\n", id,
                   static_cast<long long>(room::kLinkSilenceMs / 1000));
      closeLink(id, true);
    }
  }

  // One bounded read, then every whole frame it completed. False when the connection ended or sent
  // something the hub refused.
  bool readFrom(Link& l) {
    static uint8_t buffer[kReadBytes];
    const ssize_t got = ::recv(l.fd, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    l.heard = true;
    l.in.feed(buffer, static_cast<size_t>(got));
    room::Bytes body;
    const char* why = nullptr;
    for (;;) {
      const room::FrameStream::Result r = l.in.next(&body, &why);
      if (r == room::FrameStream::Result::More) return true;
      if (r == room::FrameStream::Result::Bad || !hub_.receive(l.id, body.data(), body.size(), &why)) {
        std::fprintf(stderr, "room: connection %u closed: %s\n", l.id, why ? why : "bad frame");
        return false;
      }
    }
  }

  void closeLink(uint32_t id, bool tellHub) {
    for (size_t i = 0; i < links_.size(); ++i) {
      if (links_[i].id != id) continue;
      ::close(links_[i].fd);
      links_.erase(links_.begin() + static_cast<long>(i));
      break;
    }
    if (tellHub) hub_.close(id);
  }

  void flush(int64_t now) {
    std::vector<uint32_t> ended;
    for (Link& l : links_) {
      if (!hub_.isOpen(l.id)) {
        ended.push_back(l.id);
        continue;
      }
      room::Bytes queued;
      hub_.take(l.id, &queued);
      l.out.append(std::move(queued));
      if (l.out.size() > kMaxQueuedBytes) {
        std::fprintf(stderr, "room: connection %u dropped: it reads nothing\n", l.id);
        ended.push_back(l.id);
        continue;
      }
      if (now < pausedUntil_) continue;
      l.out.sendTo(l.fd);
    }
    for (uint32_t id : ended) closeLink(id, true);
    dropSlowest();
  }

  // The queues of all connections together stay under their bound: the connection with the most
  // waiting goes first.
  void dropSlowest() {
    size_t total = 0;
    for (const Link& l : links_) total += l.out.size();
    while (total > kMaxQueuedTotalBytes && !links_.empty()) {
      const Link* slowest = &links_[0];
      for (const Link& l : links_)
        if (l.out.size() > slowest->out.size()) slowest = &l;
      const uint32_t id = slowest->id;
      total -= slowest->out.size();
      std::fprintf(stderr, "room: connection %u dropped: the slowest reader while %zu MB wait in all\n", id,
                   (total + slowest->out.size()) >> 20);
      closeLink(id, true);
    }
  }

  // The hello's user name is only what the connection says of itself: the seat goes by the ticket.
  static bool admits(void* context, const room::Text& roomName, const room::Text&, const room::Bytes& ticket) {
    char roomText[room::kMaxTextLength + 1];
    room::Narrow(roomName, roomText, sizeof roomText);
    const std::string bytes(ticket.begin(), ticket.end());
    return static_cast<RoomService*>(context)->guard_->admits(roomText, bytes);
  }

  const RoomGuard* guard_;
  bool warned_ = false;
  room::Hub hub_;
  std::vector<Link> links_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int64_t pausedUntil_ = 0;
  int64_t lastTurnMs_ = -1;
};

}  // namespace

std::unique_ptr<RelayService> MakeRoomService(const RoomGuard* guard) { return std::make_unique<RoomService>(guard); }
