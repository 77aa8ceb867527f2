// A small HTTP server for the client's tests, on 127.0.0.1: it takes one connection at a time,
// reads the request (headers and a Content-Length body) and answers with scripted pieces.
// Kept apart from the module's declarations: it uses the host's sockets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace httptest {

struct Reply {
  std::vector<std::string> pieces;  // sent in order, with a pause between them
  int pauseMs = 20;
  bool closeAfter = true;           // close once the pieces are out (else keep open until stop)
  bool silent = false;              // read the request and answer nothing
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const { return port_; }
  // The replies for the coming connections, in order; a connection beyond them is closed at once.
  void script(std::vector<Reply> replies);
  // The requests received so far, each as its bytes.
  std::vector<std::string> requests();
  void stop();

 private:
  struct State;
  State* state_;
  uint16_t port_ = 0;
};

// A listener whose queue is full: connects to it are never answered. Its port, or 0.
class Silent {
 public:
  Silent();
  ~Silent();
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

}  // namespace httptest
