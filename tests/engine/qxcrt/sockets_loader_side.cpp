/*
 * Runs the loader's subsystems inside the test process and supplies plain host sockets for the
 * other end of a connection. start must succeed before the entries that addEntries puts in a table
 * are used, since it brings up the subsystems and readies the calling thread's record; stop takes
 * that down again. The host helpers go straight to system calls and need nothing of the loader, so
 * they can run on another thread while the test thread waits in a loader call.
 */
#include "sockets_loader_side.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "device.h"
#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"

namespace socketside {

bool start() {
  if (subsystemsStart(SUBSYS_CONFIG | SUBSYS_CALLBACKS | SUBSYS_THREADCORE | SUBSYS_TIMER | SUBSYS_SOCKET) != 0)
    return false;
  loaderLockReleaseAll();
  zyrThreadRecord* record = threadRecordCurrent();
  if (!record) return false;
  record->errorDepth = 1;
  g_appRunning = true;
  appVersion() = {4, 36, ARCH_X86};
  return true;
}

void stop() {
  g_appRunning = false;
  subsystemsStop(0xFFFFFFFFu);
  appVersion() = {};
}

void addEntries(testsupport::TestTable& table) {
// Expanded once for each entry of the included list, so the choice is made by name at run time:
// zyrTimerGetMs matches the eight letters of zyrTimer and is set, zyrDeviceExit matches a prefix
// but is held back.
#define ZYR_ENTRY(ret, name, params, flags, failure)                                            \
  if ((std::strncmp(#name, "zyrSocket", 9) == 0 || std::strncmp(#name, "zyrInet", 7) == 0 ||   \
       std::strncmp(#name, "zyrTimer", 8) == 0 || std::strncmp(#name, "zyrDevice", 9) == 0) && \
      std::strcmp(#name, "zyrDeviceExit") != 0 && std::strcmp(#name, "zyrDeviceSetInt") != 0)  \
    table.set(#name, &::name);
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
}

void requestQuit() { zyrDeviceRequestQuit(); }

int64_t loaderYield() { return zyrDeviceYield(0); }

int listenLoopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays 0, so bind picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int acceptPeer(int listener) {
  pollfd p{listener, POLLIN, 0};
  // A time-out gives 0 and an error -1, so anything but 1 means there is no connection to accept.
  if (::poll(&p, 1, 2000) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The port was free a moment ago, so a connect to it is refused unless another process takes it
// meanwhile.
uint16_t closedPort() {
  uint16_t port = 0;
  const int fd = listenLoopback(&port);
  ::close(fd);
  return port;
}

bool sendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process. A send may take only part, hence the loop.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The time-out starts anew for each read, so ms bounds the silence and not the whole call.
size_t receiveAll(int fd, size_t atMost, int ms) {
  size_t total = 0;
  char buffer[65536];
  while (total < atMost) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace socketside
