// The LAN presence beacon on the loader's real sockets over loopback: on 127.0.0.1:50001 unless a
// setting names another address or turns it off; a port held by another instance is logged as ADDRINUSE and the beacon still goes
// out; a flood of unterminated 128-byte datagrams from 1,000 senders leaves a bounded peer table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "qxcrt/sockets.h"
#include "session_fixture.h"
#include "sockets_loader_side.h"

namespace {

using sessiontest::logged;
using sessiontest::loggedCount;

// A host UDP socket bound to the address (port 0: a free one); the port it took.
int udpBound(const char* address, uint16_t port, uint16_t* took) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  socklen_t length = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (took) *took = ntohs(a.sin_port);
  return fd;
}

class SessionLan : public sessiontest::SessionOnSockets {
 protected:

  // A loopback port that nothing holds.
  static uint16_t freePort() {
    uint16_t port = 0;
    ::close(udpBound("127.0.0.1", 0, &port));
    return port;
  }
  static void setAddress(const std::string& value) { harness::g_settings["ZYR/LanPresenceAddress"] = value; }
  // The beacon found the port held by the socket fd, said so, and greeted that socket with "me";
  // the socket is closed after.
  static void expectBeaconAt(int fd) {
    EXPECT_TRUE(logged(">>> ADDRINUSE"));
    EXPECT_TRUE(logged(">>> Sending my broadcast"));
    char got[16] = {};
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(fd, got, sizeof got, 0), 3);
    EXPECT_EQ(std::string(got, 3), std::string("me\0", 3));
    ::close(fd);
  }
};

// Without a setting the beacon binds 127.0.0.1:50001: a socket of this test holding that port
// makes the bind fail and receives the beacon's "me". "off" or an empty value turns it off, and a
// value that names no address is said.
TEST_F(SessionLan, WithoutASettingTheBeaconIsOnLoopbackPort50001AndASettingTurnsItOff) {
  harness::g_settings.erase("ZYR/LanPresenceAddress");
  int holder = -1;
  for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {  // another test's game may hold it a moment
    holder = udpBound("127.0.0.1", kLanPresencePort, nullptr);
    if (holder < 0) ::usleep(100000);
  }
  ASSERT_GE(holder, 0) << "port 50001 stayed held";
  CreateNetwork();
  expectBeaconAt(holder);

  struct Case {
    const char* value;
    const char* line;
  };
  for (const Case& c : {Case{"off", nullptr}, Case{"  ", nullptr},
                        Case{"not-an-address", ">>> LanPresenceAddress is not an IPv4 address: not-an-address"},
                        Case{"127.0.0.1:0", ">>> LanPresenceAddress has a bad port: 0"},
                        Case{"127.0.0.1:99999", ">>> LanPresenceAddress has a bad port: 99999"}}) {
    SessionReset();
    harness::g_output.clear();
    setAddress(c.value);
    CreateNetwork();
    for (int i = 0; i < 3; ++i) PollLanPresence();
    EXPECT_EQ(loggedCount(">>> Sending my broadcast"), 0u) << c.value;
    EXPECT_EQ(LanPeerCount(), 0u) << c.value;
    if (c.line) { EXPECT_TRUE(logged(c.line)) << c.value; }
  }
}

TEST_F(SessionLan, APortHeldByAnotherInstanceIsLoggedAndTheBeaconStillGoesOut) {
  uint16_t port = 0;
  const int other = udpBound("127.0.0.1", 0, &port);
  ASSERT_GE(other, 0);
  setAddress("127.0.0.1:" + std::to_string(port));
  CreateNetwork();
  EXPECT_TRUE(logged(">>> Failed to bind to the broadcast port"));
  expectBeaconAt(other);
}

TEST_F(SessionLan, ABoundBeaconHearsItselfOnceAndAFloodLeavesABoundedTable) {
  const uint16_t port = freePort();
  setAddress("127.0.0.1:" + std::to_string(port));
  CreateNetwork();
  ASSERT_TRUE(logged(">>> Successfully bound to the broadcast port " + std::to_string(port)));
  for (int i = 0; i < 5; ++i) PollLanPresence();
  EXPECT_EQ(LanPeerCount(), 1u);
  EXPECT_EQ(loggedCount("Newly joined by 100007f"), 1u);

  // 1,000 senders of 128 bytes without a terminating zero, each from an address of its own.
  sockaddr_in beacon{};
  beacon.sin_family = AF_INET;
  beacon.sin_port = htons(port);
  beacon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string filler(kLanDatagramBytes, 'A');
  int sent = 0;
  for (int batch = 0; batch < 10; ++batch) {
    for (int i = 0; i < 100; ++i) {
      const int n = batch * 100 + i;
      const std::string address = "127.1." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250);
      const int fd = udpBound(address.c_str(), 0, nullptr);
      ASSERT_GE(fd, 0) << address;
      sent += ::sendto(fd, filler.data(), filler.size(), 0, reinterpret_cast<sockaddr*>(&beacon), sizeof beacon) == 128;
      ::close(fd);
    }
    for (int frame = 0; frame < 40; ++frame) PollLanPresence();
  }
  EXPECT_EQ(sent, 1000);
  EXPECT_EQ(LanPeerCount(), kLanPeersMax);
  EXPECT_EQ(loggedCount("Newly joined by"), kLanPeersMax);
  EXPECT_EQ(loggedCount("LAN peer table full"), 1u);
}

}  // namespace
