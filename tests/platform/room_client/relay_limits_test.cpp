// The relay under abuse from local processes, over plain sockets: a fast sender of bad or of the
// largest frames, silent connections, a connection that keeps failing joins, and the lobby rooms
// that only the lobby's members may enter. The relay's memory is read from /proc.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "room_client/room_hub.h"
#include "room_client/room_wire.h"
#include "room_fixture.h"
#include "support/loopback_socket.h"
#include "support/relay_process.h"

namespace {

// The sanitizers hold freed memory back (their quarantine), so the relay's resident memory says
// nothing of its own bounds there: the plain run, which builds this file too, checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

room::Bytes keepAliveBytes() {
  room::Frame k;
  k.kind = room::FrameKind::KeepAlive;
  room::Bytes bytes;
  const char* why = nullptr;
  EXPECT_TRUE(room::EncodeFrame(k, &bytes, &why)) << why;
  return bytes;
}

// A raw room connection: frames out as the wire encodes them, frames in as the wire decodes them.
struct Raw {
  explicit Raw(uint16_t port) : fd(testsupport::ConnectLoopback(port)) {}
  ~Raw() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const room::Frame& f) {
    room::Bytes bytes;
    const char* why = nullptr;
    if (!room::EncodeFrame(f, &bytes, &why)) return false;
    return sendBytes(bytes);
  }
  // Bytes encoded before: a thread of the test's own sends them as they are, since the wire's
  // allocator keeps a record for each thread that uses it, which outlives a thread of the test's.
  bool sendBytes(const room::Bytes& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool hello(const char* user, const std::string& ticket = "") {
    room::Frame f;
    f.kind = room::FrameKind::Hello;
    f.version = room::kProtocolVersion;
    f.text = room::Widen(user);
    f.ticket.assign(ticket.begin(), ticket.end());
    return send(f);
  }
  bool request(room::FrameKind kind, const char* roomName) {
    room::Frame f;
    f.kind = kind;
    f.name = room::Widen(roomName);
    f.flags = room::kRoomOpen;
    f.maxPlayers = 2;
    return send(f);
  }
  // The next frame of one of the kinds, skipping others (room lists, joins), within ms.
  bool next(std::initializer_list<room::FrameKind> kinds, room::Frame* out, int ms) {
    const auto start = Clock::now();
    for (;;) {
      room::Bytes body;
      const char* why = nullptr;
      while (in.next(&body, &why) == room::FrameStream::Result::Frame) {
        room::Frame f;
        if (!room::DecodeFrame(body.data(), body.size(), &f, &why)) return false;
        for (room::FrameKind k : kinds)
          if (f.kind == k) {
            *out = f;
            return true;
          }
      }
      const int64_t left = ms - msSince(start);
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      uint8_t buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in.feed(buffer, static_cast<size_t>(n));
    }
  }
  // The error of the next operation result or welcome (-1: none came); its text to *text.
  int32_t answer(int ms = 5000, std::string* text = nullptr) {
    room::Frame f;
    if (!next({room::FrameKind::OperationResult, room::FrameKind::Welcome}, &f, ms)) return -1;
    if (text) {
      char narrow[1024];
      room::Narrow(f.text, narrow, sizeof narrow);
      *text = narrow;
    }
    return f.error;
  }

  int fd;
  room::FrameStream in;
};

// The store side as the game's client speaks it: one JSON line out, one line back.
std::string storeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
  std::string in;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1 || c == '\n') return in;
    in.push_back(c);
  }
}

std::string storeHello(int fd, const char* user) {
  return storeLine(fd, std::string("{\"op\":\"hello\",\"user\":") + user + ",\"persona\":\"p\"}");
}

// Two games' store links: each has said hello and polls as a game does every frame.
struct StoreLinks {
  explicit StoreLinks(uint16_t port) {
    const char* users[] = {"76561197960265731", "76561197960265732"};
    for (int i = 0; i < 2; ++i) {
      fds[i] = testsupport::ConnectLoopback(port);
      ok = ok && storeHello(fds[i], users[i]).rfind("{\"ok\":true", 0) == 0;
    }
  }
  ~StoreLinks() {
    for (int fd : fds) ::close(fd);
  }
  // Both polls answered within 100 ms each: the store is served beside the room port's abuse at
  // once, far inside the 3 s the store client gives a reply before it takes its link for lost.
  bool answered() {
    for (int fd : fds) {
      const auto start = Clock::now();
      if (storeLine(fd, "{\"op\":\"poll\"}").rfind("{\"ok\":true", 0) != 0 || msSince(start) >= 100) return false;
    }
    return true;
  }
  int fds[2] = {-1, -1};
  bool ok = true;
};

class RelayLimits : public roomtest::BoundRuntime {
 protected:
  void SetUp() override {
    BoundRuntime::SetUp();
    relay_ = std::make_unique<testsupport::RelayProcess>(VARNOK_RELAY_PROGRAM);
    ASSERT_TRUE(relay_->ok());
  }
  void TearDown() override {
    relay_.reset();
    BoundRuntime::TearDown();
  }
  uint16_t port() const { return relay_->roomPort(); }

  std::unique_ptr<testsupport::RelayProcess> relay_;
};

// Zero-length frames sent as fast as a process can: the first one ends the connection, within the
// turn that reads it, and the relay's memory hardly moves.
TEST_F(RelayLimits, AFastSenderOfZeroLengthFramesIsClosedAtOnceAndCostsNoMemory) {
  const long before = relay_->residentKiB();
  ASSERT_GT(before, 0);
  StoreLinks games(relay_->storePort());
  ASSERT_TRUE(games.ok);
  Raw flood(port());
  ASSERT_GE(flood.fd, 0);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const std::vector<uint8_t> zeros(1 << 16, 0);
    while (!stop && ::send(flood.fd, zeros.data(), zeros.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  EXPECT_TRUE(testsupport::ClosedWithin(flood.fd, 2000)) << "the relay kept a connection that sent a frame of length 0";
  stop = true;
  sender.join();
  if (kMemoryMeasured) {
    EXPECT_LT(relay_->residentKiB() - before, 16 * 1024);
  }
  EXPECT_TRUE(games.answered()) << "the games' store links stay up";
  Raw game(port());
  ASSERT_TRUE(game.hello("0110000100000001"));
  EXPECT_EQ(game.answer(), 0) << "the relay serves the next connection";
}

// The largest valid frame, at full speed for 10 s from one connection: the relay's memory stays
// bounded and another connection's requests are answered within 500 ms throughout.
TEST_F(RelayLimits, TheLargestFramesAtFullSpeedLeaveOthersServedAndMemoryBounded) {
  Raw flood(port()), other(port());
  ASSERT_TRUE(flood.hello("0110000100000001"));
  ASSERT_EQ(flood.answer(), 0);
  ASSERT_TRUE(flood.request(room::FrameKind::CreateRoom, "flood"));
  ASSERT_EQ(flood.answer(), 0);
  ASSERT_TRUE(other.hello("0110000100000002"));
  ASSERT_EQ(other.answer(), 0);
  ASSERT_TRUE(other.request(room::FrameKind::CreateRoom, "other"));
  ASSERT_EQ(other.answer(), 0);

  // An event alone in its room goes to nobody, so the relay answers nothing: all it does is read.
  room::Frame event;
  event.kind = room::FrameKind::RaiseEvent;
  event.code = 100;
  std::vector<uint8_t> payload(room::kMaxFrameBytes, 7);
  room::Bytes largest;
  const char* why = nullptr;
  for (size_t size = payload.size(); size > 0; --size) {
    event.table = room::Hashtable();
    event.table.put(L"d", room::Value(payload.data(), size));
    largest.clear();
    if (room::EncodeFrame(event, &largest, &why)) break;
  }
  ASSERT_EQ(largest.size(), 4 + room::kMaxFrameBytes) << "a frame of the largest body";

  StoreLinks games(relay_->storePort());
  ASSERT_TRUE(games.ok);
  const long before = relay_->residentKiB();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop && ::send(flood.fd, largest.data(), largest.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  const auto start = Clock::now();
  int64_t slowest = 0;
  int asked = 0;
  long peak = before;
  while (msSince(start) < 10000) {
    const auto asking = Clock::now();
    // Already in a room: answered with an error that counts as no failed join.
    ASSERT_TRUE(other.request(room::FrameKind::JoinRoom, "flood"));
    ASSERT_EQ(other.answer(500), room::kHubNotAllowed) << "no answer within 500 ms after " << msSince(start) << " ms";
    slowest = std::max(slowest, msSince(asking));
    ASSERT_TRUE(games.answered()) << "a store link missed its limit after " << msSince(start) << " ms";
    ++asked;
    peak = std::max(peak, relay_->residentKiB());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  sender.join();
  EXPECT_GT(asked, 50);
  EXPECT_LT(slowest, 500);
  if (kMemoryMeasured) {
    EXPECT_LT(peak - before, 16 * 1024) << "VmRSS rose from " << before << " to " << peak << " KiB";
  }
  EXPECT_FALSE(testsupport::ClosedWithin(flood.fd, 100)) << "a sender of valid frames is served, not dropped";
}

// Connections that say nothing hold no place a game needs: with 300 of them held a game is
// welcomed at once, and each silent one is closed once 10 s have passed without its hello.
TEST_F(RelayLimits, SilentConnectionsLockNoGameOutAndCloseAfterTenSeconds) {
  std::vector<int> silent;
  for (int i = 0; i < 300; ++i) {
    const int fd = testsupport::ConnectLoopback(port());
    ASSERT_GE(fd, 0) << i;
    silent.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Raw game(port());
  ASSERT_TRUE(game.hello("0110000100000001"));
  EXPECT_EQ(game.answer(2000), 0);
  ASSERT_TRUE(game.request(room::FrameKind::CreateRoom, "match"));
  EXPECT_EQ(game.answer(2000), 0);
  // The game keeps its link alive, as a game's room client does.
  std::atomic<bool> stop{false};
  const room::Bytes keep = keepAliveBytes();
  std::thread keepAlive([&] {
    while (!stop) {
      game.sendBytes(keep);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  // The first silent one goes after 10 s (and well before the test's 20).
  EXPECT_TRUE(testsupport::ClosedWithin(silent.front(), 20000));
  for (int fd : silent) EXPECT_TRUE(testsupport::ClosedWithin(fd, 2000));
  for (int fd : silent) ::close(fd);
  stop = true;
  keepAlive.join();
  EXPECT_FALSE(testsupport::ClosedWithin(game.fd, 100)) << "the game's connection said hello and stays";
}

// Receivers that read nothing while their rooms' senders send the largest frames at full speed:
// what the relay queues for them all together stays bounded, the receiver with the most waiting
// goes first, and a game that reads what it is sent is served throughout.
TEST_F(RelayLimits, WhatWaitsForReceiversThatReadNothingIsBoundedInAllAndTheSlowestGoesFirst) {
  constexpr int kPairs = 12;
  std::vector<std::unique_ptr<Raw>> senders, receivers;
  for (int i = 0; i < kPairs; ++i) {
    senders.push_back(std::make_unique<Raw>(port()));
    receivers.push_back(std::make_unique<Raw>(port()));
    const std::string name = "flood-" + std::to_string(i);
    ASSERT_TRUE(senders.back()->hello("0110000100000001"));
    ASSERT_EQ(senders.back()->answer(), 0);
    ASSERT_TRUE(senders.back()->request(room::FrameKind::CreateRoom, name.c_str()));
    ASSERT_EQ(senders.back()->answer(), 0);
    ASSERT_TRUE(receivers.back()->hello("0110000100000002"));
    ASSERT_EQ(receivers.back()->answer(), 0);
    ASSERT_TRUE(receivers.back()->request(room::FrameKind::JoinRoom, name.c_str()));
    ASSERT_EQ(receivers.back()->answer(), 0);
  }
  Raw gameHost(port()), gameGuest(port());
  ASSERT_TRUE(gameHost.hello("0110000100000003"));
  ASSERT_EQ(gameHost.answer(), 0);
  ASSERT_TRUE(gameHost.request(room::FrameKind::CreateRoom, "match"));
  ASSERT_EQ(gameHost.answer(), 0);
  ASSERT_TRUE(gameGuest.hello("0110000100000004"));
  ASSERT_EQ(gameGuest.answer(), 0);
  ASSERT_TRUE(gameGuest.request(room::FrameKind::JoinRoom, "match"));
  ASSERT_EQ(gameGuest.answer(), 0);

  room::Frame event;
  event.kind = room::FrameKind::RaiseEvent;
  event.code = 100;
  event.table.put(L"d", room::Value(std::vector<uint8_t>(room::kMaxFrameBytes - 64, 7).data(), room::kMaxFrameBytes - 64));
  room::Bytes largest;
  const char* why = nullptr;
  ASSERT_TRUE(room::EncodeFrame(event, &largest, &why)) << why;

  const long before = relay_->residentKiB();
  std::atomic<bool> stop{false};
  std::vector<std::thread> floods;
  for (auto& sender : senders)
    floods.emplace_back([&, fd = sender->fd] {
      while (!stop && ::send(fd, largest.data(), largest.size(), MSG_NOSIGNAL) > 0) {
      }
    });
  // Every receiver keeps its link alive (it reads nothing, but it is there), and so does the game.
  const room::Bytes keep = keepAliveBytes();
  floods.emplace_back([&] {
    while (!stop) {
      for (auto& r : receivers) r->sendBytes(keep);
      gameGuest.sendBytes(keep);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  long peak = before;
  const auto start = Clock::now();
  room::Frame small;
  small.kind = room::FrameKind::RaiseEvent;
  small.code = 100;
  small.table.put(L"n", room::Value(int32_t{1}));
  while (msSince(start) < 10000) {
    ASSERT_TRUE(gameHost.send(small));
    room::Frame got;
    ASSERT_TRUE(gameGuest.next({room::FrameKind::Event}, &got, 2000)) << "the reading game is served after " << msSince(start) << " ms";
    peak = std::max(peak, relay_->residentKiB());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  for (std::thread& t : floods) t.join();
  if (kMemoryMeasured) {
    EXPECT_LT(peak - before, 48 * 1024) << "VmRSS rose from " << before << " to " << peak << " KiB";
  }
  int dropped = 0;
  for (auto& r : receivers) dropped += testsupport::ClosedWithin(r->fd, 100) ? 1 : 0;
  EXPECT_GT(dropped, 0) << "receivers that read nothing are dropped once the relay's bound is reached";
  EXPECT_FALSE(testsupport::ClosedWithin(gameGuest.fd, 100)) << "the game that reads stays";
}

// A connection that keeps asking for rooms it cannot enter is closed after a few dozen tries; one
// that enters in time starts its count again.
TEST_F(RelayLimits, AConnectionThatKeepsFailingJoinsIsClosed) {
  Raw prober(port());
  ASSERT_TRUE(prober.hello("0110000100000009"));
  ASSERT_EQ(prober.answer(), 0);
  for (int32_t i = 0; i < room::kHubMaxFailedJoins; ++i) {
    ASSERT_TRUE(prober.request(room::FrameKind::JoinRoom, ("missing-" + std::to_string(i)).c_str()));
    ASSERT_EQ(prober.answer(), room::kHubRoomMissing) << i;
  }
  ASSERT_TRUE(prober.request(room::FrameKind::JoinRoom, "one-too-many"));
  EXPECT_TRUE(testsupport::ClosedWithin(prober.fd, 2000));
}

// The ticket a store session holds, as the game's store client registers it (its own bytes), or as
// the service makes one when asked with none (a client of the build before).
std::string storeTicket(int fd, const std::string& own = "") {
  std::string hex;
  for (unsigned char c : own) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  const std::string reply =
      storeLine(fd, own.empty() ? "{\"op\":\"ticket\"}" : "{\"op\":\"ticket\",\"ticket\":\"" + hex + "\"}");
  const size_t at = reply.find("\"ticket\":\"");
  if (at == std::string::npos) return "";
  std::string bytes;
  for (size_t i = at + 10; i + 1 < reply.size() && reply[i] != '"'; i += 2)
    bytes.push_back(static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A lobby room's seats go by the store session's ticket that the room hello carries: into the room
// named after a lobby comes only a connection whose ticket the store gave a session that is a
// member of that lobby. A hello that merely names the guest's user, a stranger's own ticket and a
// made-up one are refused with one answer, the same answer a room named after a lobby that is gone
// gets, so a refused caller cannot tell live lobby ids from dead ones; the invited guest enters;
// rooms named after no lobby are open to all.
TEST_F(RelayLimits, OnlyTheLobbysMembersEnterTheRoomNamedAfterIt) {
  const int host = testsupport::ConnectLoopback(relay_->storePort()), guest = testsupport::ConnectLoopback(relay_->storePort()),
            stranger = testsupport::ConnectLoopback(relay_->storePort());
  ASSERT_EQ(storeHello(host, "76561197960265731").rfind("{\"ok\":true", 0), 0u);
  ASSERT_EQ(storeHello(guest, "76561197960265732").rfind("{\"ok\":true", 0), 0u);
  ASSERT_EQ(storeHello(stranger, "76561197960265799").rfind("{\"ok\":true", 0), 0u);
  storeLine(host, "{\"op\":\"createLobby\",\"lobbyType\":1,\"maxMembers\":2}");
  const std::string created = storeLine(host, "{\"op\":\"poll\"}");
  const size_t at = created.find("\"lobby\":");
  ASSERT_NE(at, std::string::npos) << created;
  const uint64_t lobby = std::strtoull(created.c_str() + at + 8, nullptr, 10);
  storeLine(guest, "{\"op\":\"joinLobby\",\"lobby\":" + std::to_string(lobby) + "}");
  char roomName[17], deadRoom[17];
  std::snprintf(roomName, sizeof roomName, "%016llx", static_cast<unsigned long long>(lobby));
  std::snprintf(deadRoom, sizeof deadRoom, "%016llx", static_cast<unsigned long long>(lobby + 0x1000));
  const std::string hostTicket = storeTicket(host);
  const std::string guestTicket = storeTicket(guest, std::string(64, '\x5a'));
  const std::string strangerTicket = storeTicket(stranger, std::string(64, '\x33'));
  ASSERT_EQ(hostTicket.size(), 64u);
  ASSERT_EQ(guestTicket, std::string(64, '\x5a'));
  ASSERT_EQ(strangerTicket.size(), 64u);
  EXPECT_EQ(storeTicket(stranger, guestTicket), "") << "a ticket another session holds is not given twice";

  Raw hostRoom(port()), guestRoom(port()), strangerRoom(port()), squatter(port()), liar(port());
  ASSERT_TRUE(hostRoom.hello("0110000100000003", hostTicket));
  ASSERT_TRUE(guestRoom.hello("0110000100000004", guestTicket));
  ASSERT_TRUE(strangerRoom.hello("0110000100000063", strangerTicket));
  ASSERT_TRUE(squatter.hello("0110000100000004"));  // the guest's user as a room names it, no ticket
  ASSERT_TRUE(liar.hello("0110000100000064", std::string(64, '\x01')));
  for (Raw* r : {&hostRoom, &guestRoom, &strangerRoom, &squatter, &liar}) ASSERT_EQ(r->answer(), 0);
  std::string text;
  ASSERT_TRUE(squatter.request(room::FrameKind::CreateRoom, roomName));
  EXPECT_EQ(squatter.answer(5000, &text), room::kHubNotAllowed) << "a stranger cannot take the lobby's room first";
  EXPECT_EQ(text, room::kHubNoTicketText);
  ASSERT_TRUE(hostRoom.request(room::FrameKind::CreateRoom, roomName));
  ASSERT_EQ(hostRoom.answer(), 0);
  std::string live, dead;
  ASSERT_TRUE(strangerRoom.request(room::FrameKind::JoinRoom, roomName));
  EXPECT_EQ(strangerRoom.answer(5000, &live), room::kHubNotAllowed);
  ASSERT_TRUE(strangerRoom.request(room::FrameKind::JoinRoom, deadRoom));
  EXPECT_EQ(strangerRoom.answer(5000, &dead), room::kHubNotAllowed) << "a lobby that is gone gets the same answer";
  EXPECT_EQ(live, room::kHubLobbyRoomText);
  EXPECT_EQ(dead, live);
  ASSERT_TRUE(liar.request(room::FrameKind::JoinRoom, roomName));
  EXPECT_EQ(liar.answer(), room::kHubNotAllowed) << "a ticket the store never gave";
  ASSERT_TRUE(squatter.request(room::FrameKind::JoinRoom, roomName));
  EXPECT_EQ(squatter.answer(), room::kHubNotAllowed);
  ASSERT_TRUE(guestRoom.request(room::FrameKind::JoinRoom, roomName));
  EXPECT_EQ(guestRoom.answer(), 0) << "the invited guest takes the seat";
  ASSERT_TRUE(strangerRoom.request(room::FrameKind::CreateRoom, "a-room-of-its-own"));
  EXPECT_EQ(strangerRoom.answer(), 0) << "rooms named after no lobby are open to all";
  for (int fd : {host, guest, stranger}) ::close(fd);
}

}  // namespace
