// An analytics collector for tests and for trying the game by hand: plain HTTP on 127.0.0.1, one
// connection at a time, served on a thread of its own. It takes both services' requests:
//   - collect: POST /collect/api/<id>/bulk/hash/<md5> with a body {"eventList":[...]}: the id must
//     be one of the configured ids and <md5> the MD5 of the body followed by the salt;
//   - REST: POST /1/<game key>/<category> with a JSON array of objects whose members are all
//     strings, and an "Authentication" header holding the MD5 of the body followed by the signing
//     key.
// Every body is parsed; the events of accepted requests are kept for the test to look at, each as
// compact JSON with its members in the order they came. A request that fails a check is answered
// 400, 401 or 404 and noted with its reason. A test can script the coming answers (a 500, or a hang:
// the request is read and never answered) and refuse connections (the listener closes).
// The MD5 here is wolfSSL's, not the game's, so that the two sides check each other.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace collector {

struct Options {
  uint16_t port = 0;  // 0: a free port
  std::string salt;
  std::string restKey;
  std::string gameKey;
  std::vector<std::string> collectIds;
  int maxSeconds = 60;  // the collector stops by itself after this
};

enum class Answer { Normal, ServerError, Hang };

struct Request {
  std::string service;   // "collect", "rest" or "" for a path of neither
  std::string path;
  std::string body;
  std::string authentication;
  std::string contentType;
  std::string category;  // REST
  std::string verdict;   // "ok", or why the request was refused
  int status = 0;        // the status answered; 0 for a hang
  std::vector<std::string> events;  // the events it carried, compact, when it passed the checks
};

// The MD5 of the text as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& text);

class Collector {
 public:
  Collector() = default;
  ~Collector() { Stop(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Listens and starts serving; false (with the reason on standard error) when it cannot.
  bool Start(const Options& options);
  void Stop();
  uint16_t Port() const { return port_; }

  // The answers of the coming requests, in order; requests beyond them get the normal answer.
  void Script(std::vector<Answer> answers);
  // Closes the listener (connects are refused) or listens again on the same port.
  bool Refuse(bool refuse);
  // Closes the connections of hung requests without an answer.
  void ReleaseHung();

  std::vector<Request> Requests() const;
  // The events of every accepted collect request, in order.
  std::vector<std::string> Events() const;
  // The objects of every accepted REST request of that category, in order.
  std::vector<std::string> RestEvents(const std::string& category) const;
  // Waits up to ms milliseconds until at least count requests have been read.
  bool WaitForRequests(size_t count, int ms) const;

 private:
  void serve();
  void handle(int fd);
  Request judge(const std::string& path, const std::string& body, Request request);

  Options options_;
  uint16_t port_ = 0;
  std::atomic<int> listener_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<Request> requests_;
  std::vector<std::string> events_;
  std::vector<std::pair<std::string, std::string>> restEvents_;
  std::vector<int> hung_;  // connections left open without an answer
};

}  // namespace collector
