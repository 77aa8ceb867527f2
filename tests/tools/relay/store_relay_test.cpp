// The relay program hosts the store service: it names its port at start, answers the store's
// controls and serves store clients on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Reads one line from fd, waiting at most 5 s.
std::string readLine(int fd) {
  // Bytes are taken singly so that nothing past the newline is consumed and the next call starts
  // on the following line. A timeout, a closed pipe and an empty line all return what was
  // gathered, so an empty result can mean any of the three.
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') return line;
    line.push_back(c);
  }
}

TEST(StoreRelay, TheRelayProgramServesTheStoreAndItsControls) {
  int toRelay[2], fromRelay[2];
  ASSERT_EQ(::pipe(toRelay), 0);
  ASSERT_EQ(::pipe(fromRelay), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(toRelay[0], 0);
    ::dup2(fromRelay[1], 1);
    ::execl(VARNOK_RELAY_PROGRAM, "varnok_relay", "--room-port", "0", "--store-port", "0", "--test-controls",
            "--max-seconds", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toRelay[0]);
  ::close(fromRelay[1]);
  int port = 0;
  // Lines that do not match the pattern leave port as it was, so it still holds the announced
  // number when "ready" arrives. Zero afterwards means that no port was announced.
  for (std::string line; !(line = readLine(fromRelay[0])).empty() && line != "ready";)
    std::sscanf(line.c_str(), "store listening on 127.0.0.1:%d", &port);
  ASSERT_GT(port, 0);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Both requests go out in one write, so the program has to split them at the newlines.
  const std::string hello = "{\"op\":\"hello\",\"user\":5,\"persona\":\"Ann\"}\n{\"op\":\"createLobby\",\"lobbyType\":2,\"maxMembers\":2}\n";
  ASSERT_EQ(::write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  EXPECT_EQ(readLine(fd).rfind("{\"ok\":true", 0), 0u);
  EXPECT_EQ(readLine(fd).rfind("{\"ok\":true,\"call\":1", 0), 0u);

  // One lobby exists by now, hence "ok 1". Code 1 lies just below the accepted 2 to 11, and quit
  // must end the program with status 0.
  const std::string controls = "store lobbies\nstore fail-join 1\nquit\n";
  ASSERT_EQ(::write(toRelay[1], controls.data(), controls.size()), static_cast<ssize_t>(controls.size()));
  EXPECT_EQ(readLine(fromRelay[0]), "ok 1");
  EXPECT_EQ(readLine(fromRelay[0]), "error fail-join takes a code from 2 to 11");
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);
  ::close(toRelay[1]);
  ::close(fromRelay[0]);
}

}  // namespace
