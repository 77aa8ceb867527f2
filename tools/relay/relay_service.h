// A service of the relay program: one listening socket on 127.0.0.1 and the connections it
// accepts, driven by the program's one poll loop on one thread.
//
// The program hosts every service that MakeRelayServices (relay_services.cpp) returns. A new
// service lives in source files of its own in this folder (the build takes every .cpp here) and
// adds one line there; the main loop then gives it its port option ("--<name>-port N"), its
// test controls (the stdin line "<name> <control> ...") and its share of the time bound.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_listen.h"

class RelayService {
 public:
  virtual ~RelayService() = default;
  // The name used in options, control lines and messages.
  virtual const char* name() const = 0;
  virtual uint16_t defaultPort() const = 0;
  // Listens on 127.0.0.1 and the port (0: any free one). False with a message on standard error.
  virtual bool start(uint16_t port) = 0;
  // The port it listens on.
  virtual uint16_t port() const = 0;
  // Appends the descriptors it waits on; handle() gets exactly these entries back, with their
  // results, after the poll. nowMs is a monotonic clock in milliseconds.
  virtual void collect(std::vector<pollfd>* entries, int64_t nowMs) = 0;
  virtual void handle(const pollfd* entries, size_t count, int64_t nowMs) = 0;
  // An option of its own, "--<name>-<option> VALUE" (the port aside). False with the reason for
  // one it does not know or a value it refuses.
  virtual bool option(const std::string& option, const char* value, std::string* why) {
    (void)value;
    *why = "unknown option --" + std::string(name()) + "-" + option;
    return false;
  }
  // A test control (the words after the service's name). False for one it does not know; the
  // reply says what was done or what was wrong.
  virtual bool control(const std::vector<std::string>& words, int64_t nowMs, std::string* reply) = 0;
  // Closes every socket.
  virtual void stop() = 0;
};

// Who may enter a room named after a store lobby: the store service answers for its own lobbies,
// by the ticket of the store session that the room connection's hello carried.
class RoomGuard {
 public:
  virtual ~RoomGuard() = default;
  // room as the room service has it; ticket: the hello's ticket bytes (empty: none).
  virtual bool admits(std::string_view room, std::string_view ticket) const = 0;
};

// Every service of the program, in the order they start.
std::vector<std::unique_ptr<RelayService>> MakeRelayServices();
