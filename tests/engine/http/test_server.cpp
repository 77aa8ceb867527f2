/*
 * Plays the server side of an HTTP exchange on loopback, with the answers decided beforehand by
 * the test. The constructor lets the kernel pick a port and starts one thread, which accepts a
 * connection, takes the next reply, reads and records the request, then sends the pieces. The
 * test's thread and that thread share the reply list and the recorded requests under one mutex,
 * while an atomic flag asks the thread to end. Stopping joins the thread before descriptors are
 * closed. The second class runs no thread: it merely fills a listen queue.
 */
#include "test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace httptest {

struct Server::State {
  int listener = -1;
  std::thread thread;
  std::atomic<bool> quit{false};
  std::mutex lock;
  std::vector<Reply> replies;
  size_t next = 0;
  std::vector<std::string> requests;
  std::vector<int> open;
};

namespace {

// Reads one request: the headers and a Content-Length body. Gives up after two seconds.
std::string readRequest(int fd, const std::atomic<bool>& quit) {
  std::string bytes;
  size_t need = std::string::npos;
  const auto start = std::chrono::steady_clock::now();
  while (!quit.load()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) break;
    const size_t end = bytes.find("\r\n\r\n");
    if (end != std::string::npos && need == std::string::npos) {
      // The total length is fixed once, when the blank line arrives. With that line at offset 40,
      // the headers take 44 bytes; a Content-Length of 5 makes the total 49. Without the header
      // the body counts as empty.
      need = end + 4;
      const size_t at = bytes.find("Content-Length: ");
      if (at != std::string::npos && at < end) need += std::stoul(bytes.substr(at + 16));
    }
    if (need != std::string::npos && bytes.size() >= need) break;
    pollfd p{fd, POLLIN, 0};
    // The short wait lets the loop look again at the quit flag and the deadline even when the peer
    // sends nothing.
    if (::poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

Server::Server() : state_(new State) {
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(state_->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
  // below reads back the choice.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(state_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(state_->listener, 8);
  ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  // The thread holds the bare state pointer, so the state must outlive it. The destructor ensures
  // this by calling stop, which joins, before the delete.
  state_->thread = std::thread([s = state_] {
    while (!s->quit.load()) {
      pollfd p{s->listener, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Reply reply;
      bool have = false;
      {
        std::lock_guard<std::mutex> hold(s->lock);
        if (s->next < s->replies.size()) {
          reply = s->replies[s->next++];
          have = true;
        }
      }
      if (!have) {
        ::close(fd);
        continue;
      }
      const std::string request = readRequest(fd, s->quit);
      {
        std::lock_guard<std::mutex> hold(s->lock);
        s->requests.push_back(request);
      }
      if (!reply.silent) {
        for (size_t i = 0; i < reply.pieces.size(); ++i) {
          if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
          const std::string& piece = reply.pieces[i];
          ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        }
      }
      if (reply.closeAfter && !reply.silent) {
        ::close(fd);
      } else {
        std::lock_guard<std::mutex> hold(s->lock);
        s->open.push_back(fd);
      }
    }
  });
}

Server::~Server() {
  stop();
  delete state_;
}

void Server::script(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->replies = std::move(replies);
  state_->next = 0;
}

std::vector<std::string> Server::requests() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->requests;
}

void Server::stop() {
  // The exchange lets one call through, so the destructor after an explicit stop does not close
  // the descriptors twice.
  if (state_->quit.exchange(true)) return;
  if (state_->thread.joinable()) state_->thread.join();
  for (int fd : state_->open) ::close(fd);
  ::close(state_->listener);
}

Silent::Silent() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 0);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  // Fill the accept queue; further connects get no answer to their SYN.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers_.push_back(fd);
  }
  // The connects above return at once, so the kernel gets a moment to finish the handshakes before
  // a test relies on the full queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

Silent::~Silent() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace httptest
