// The store service run inside a test: its loopback server on a free port, served by a thread of
// its own, with its controls and its logic reachable from the test under one lock.
#pragma once
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store_service.h"

namespace testsupport {

class StoreHost {
 public:
  // Lobby serials count up from 1, as the relay's "--store-lobby-seed 1" makes them, so that tests
  // can name the first lobby.
  StoreHost() {
    server_.service().seedLobbySerials(1);
    ok_ = server_.start(0);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~StoreHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    server_.stop();
  }
  bool ok() const { return ok_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  // A control line's words; the reply (or the error) as the relay would print it.
  std::string control(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::lock_guard<std::mutex> hold(lock_);
    std::string reply;
    const bool done = server_.control(words, 0, &reply);
    return (done ? "ok " : "error ") + reply;
  }
  // A request line from a connection of the test's own (the game-server peer's, for instance).
  std::string request(uint32_t connection, const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    return server_.service().handle(connection, line);
  }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> entries;
      {
        std::lock_guard<std::mutex> hold(lock_);
        server_.collect(&entries, nowMs());
      }
      ::poll(entries.data(), entries.size(), 10);
      std::lock_guard<std::mutex> hold(lock_);
      server_.handle(entries.data(), entries.size(), nowMs());
    }
  }

  static int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  StoreServer server_;
  std::mutex lock_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
};

}  // namespace testsupport
