// A TCP proxy of the test's own on 127.0.0.1, put between a game (or a client) and a service:
// every connection it accepts is paired with one to the service, and the bytes pass both ways
// unless the test holds a direction (the connection stays open and carries nothing that way, as a
// stalled network does), delays it, or cuts every connection. A close on either side closes its
// pair, as a real network passes a close on. One thread of its own serves it; the controls are
// safe from the test's thread.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TcpProxy {
 public:
  enum Way { kToService = 0, kToClient = 1 };

  explicit TcpProxy(uint16_t servicePort) : servicePort_(servicePort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TcpProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Pair& p : pairs_) closePair(p);
    if (listener_ >= 0) ::close(listener_);
  }
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Bytes that way wait in the proxy while held; they pass on once the hold ends.
  void hold(Way way, bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    held_[way] = on;
  }
  void holdBoth(bool on) {
    std::lock_guard<std::mutex> lock(lock_);
    held_[0] = held_[1] = on;
  }
  // Each chunk is passed on this long after it came, both ways (0: at once).
  void delay(int ms) {
    std::lock_guard<std::mutex> lock(lock_);
    delayMs_ = ms;
  }
  // Closes every connection, both sides.
  void cut() {
    std::lock_guard<std::mutex> lock(lock_);
    cutRequested_ = true;
  }
  // Every byte that went that way, over all connections, in the order they passed.
  std::string passed(Way way) {
    std::lock_guard<std::mutex> lock(lock_);
    return passed_[way];
  }
  // Connections accepted so far.
  int accepted() {
    std::lock_guard<std::mutex> lock(lock_);
    return accepted_;
  }
  // Connections open now.
  int open() {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(pairs_.size());
  }

 private:
  struct Chunk {
    int64_t dueMs;
    std::string bytes;
  };
  struct Pair {
    int fd[2];                  // [kToService] the service's side, [kToClient] the client's side
    std::deque<Chunk> queue[2]; // bytes going that way, not yet written
    bool ended = false;
  };

  static int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  static void closePair(Pair& p) {
    for (int& fd : p.fd) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  void acceptAll() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      const int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(servicePort_);
      // The service is on this machine: its connect is immediate or refused.
      if (service < 0 || ::connect(service, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (service >= 0) ::close(service);
        ::close(client);
        continue;
      }
      const int flags = 1;
      ::setsockopt(service, IPPROTO_TCP, TCP_NODELAY, &flags, sizeof flags);
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &flags, sizeof flags);
      ::fcntl(service, F_SETFL, ::fcntl(service, F_GETFL) | O_NONBLOCK);
      Pair p;
      p.fd[kToService] = service;
      p.fd[kToClient] = client;
      pairs_.push_back(std::move(p));
      ++accepted_;
    }
  }

  // Reads what came from one side into the queue of the other way; false when that side ended.
  bool readSide(Pair& p, int from, Way way, int64_t now) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(p.fd[from], buffer, sizeof buffer, 0);
      if (n > 0) {
        p.queue[way].push_back({now + delayMs_, std::string(buffer, static_cast<size_t>(n))});
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
      return false;
    }
  }

  void writeWay(Pair& p, Way way, int64_t now) {
    if (held_[way]) return;
    std::deque<Chunk>& q = p.queue[way];
    while (!q.empty() && q.front().dueMs <= now) {
      Chunk& c = q.front();
      const ssize_t n = ::send(p.fd[way], c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        p.ended = true;
        return;
      }
      passed_[way].append(c.bytes, 0, static_cast<size_t>(n));
      c.bytes.erase(0, static_cast<size_t>(n));
      if (c.bytes.empty()) q.pop_front();
    }
  }

  void serve() {
    while (!stop_) {
      std::vector<pollfd> entries;
      {
        std::lock_guard<std::mutex> lock(lock_);
        entries.push_back({listener_, POLLIN, 0});
        for (const Pair& p : pairs_)
          for (int side = 0; side < 2; ++side) entries.push_back({p.fd[side], POLLIN, 0});
      }
      ::poll(entries.data(), entries.size(), 5);
      std::lock_guard<std::mutex> lock(lock_);
      const int64_t now = nowMs();
      if (cutRequested_) {
        for (Pair& p : pairs_) closePair(p);
        pairs_.clear();
        cutRequested_ = false;
        continue;
      }
      if (entries[0].revents & POLLIN) acceptAll();
      for (Pair& p : pairs_) {
        // A side that ended (closed or failed) ends its pair: the close passes on.
        if (!readSide(p, kToClient, kToService, now)) p.ended = true;
        if (!readSide(p, kToService, kToClient, now)) p.ended = true;
        writeWay(p, kToService, now);
        writeWay(p, kToClient, now);
      }
      for (size_t i = pairs_.size(); i-- > 0;)
        if (pairs_[i].ended) {
          closePair(pairs_[i]);
          pairs_.erase(pairs_.begin() + static_cast<long>(i));
        }
    }
  }

  uint16_t servicePort_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Pair> pairs_;
  bool held_[2] = {false, false};
  int delayMs_ = 0;
  bool cutRequested_ = false;
  std::string passed_[2];
  int accepted_ = 0;
};

}  // namespace testsupport
