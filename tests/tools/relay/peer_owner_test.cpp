// The relay serves the games of its own user only: a process of another user that connects to
// either of its ports gets one refusal that says why and is closed, while this user's connections
// are served as before. The owner of a connection's other end is the kernel's answer for its
// socket (its table of TCP sockets where it cannot be asked); the other user here is a child of
// this test that drops to the user "nobody", which takes root (as the test command runs in CI).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "peer_owner.h"
#include "support/loopback_socket.h"
#include "support/relay_process.h"

namespace {

constexpr uid_t kNobody = 65534;

// What comes on the connection until the relay closes it (or 5 s pass).
std::string untilClosed(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return got + "<still open>";
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

std::string storeHello(int fd) {
  const std::string line = "{\"op\":\"hello\",\"user\":76561197960265731,\"persona\":\"Ann\"}\n";
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  return untilClosed(fd);
}

// The other user's part: both ports answer with their refusal and close. Its exit code says which
// step failed (0: both refused it as they should).
int asAnotherUser(uint16_t roomPort, uint16_t storePort) {
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
  const int room = testsupport::ConnectLoopback(roomPort);
  if (room < 0) return 11;
  const std::string welcome = untilClosed(room);
  // A welcome frame (kind 64) whose error is "refused" (2007), then the close.
  int32_t error = 0;
  if (welcome.size() < 9 || static_cast<uint8_t>(welcome[4]) != 64) return 12;
  std::memcpy(&error, welcome.data() + 5, 4);
  if (error != 2007) return 13;
  ::close(room);
  const int store = testsupport::ConnectLoopback(storePort);
  if (store < 0) return 14;
  if (storeHello(store) != "{\"ok\":false,\"error\":\"the store serves the games of its own user only\"}\n") return 15;
  ::close(store);
  return 0;
}

TEST(RelayPeers, AProcessOfAnotherUserIsRefusedOnBothPortsAndThisUsersAreServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root (the test command runs as root)";
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM);
  ASSERT_TRUE(relay.ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(asAnotherUser(relay.roomPort(), relay.storePort()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed step of the other user";

  // This user's own connections: found in the kernel's table, and served.
  const int store = testsupport::ConnectLoopback(relay.storePort());
  ASSERT_GE(store, 0);
  long uid = -2;
  EXPECT_TRUE(PeerIsThisUser(store, &uid)) << "the test's own socket is this user's: " << uid;
  EXPECT_EQ(TablePeerUid(store), uid) << "the kernel's table names the owner the kernel's answer names";
  const std::string line = "{\"op\":\"hello\",\"user\":76561197960265731,\"persona\":\"Ann\"}\n";
  ASSERT_EQ(::send(store, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  char reply[16] = {};
  pollfd p{store, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 5000), 0);
  ASSERT_GT(::recv(store, reply, sizeof reply - 1, 0), 0);
  EXPECT_EQ(std::string(reply).rfind("{\"ok\":true", 0), 0u) << reply;
  ::close(store);
  EXPECT_EQ(relay.control("store users"), "ok 1");
}

}  // namespace
