// Every process of a whole-game run stays on loopback: the game, the relay program and this test
// process (which hosts the store service, the game-server peer and the analytics collector) are
// watched through their connection lists while the game logs in, reports and plays; no socket of
// theirs is connected to, or listens on, an address outside 127.0.0.0/8. Each process ends by
// itself or by the driver, within its limit.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collector.h"
#include "game/e2e/saves_file.h"
#include "game/e2e/sockets_servers.h"
#include "support/game_instance.h"
#include "support/relay_process.h"
#include "support/store_host.h"

namespace {

using testsupport::GameInstance;

// An address of /proc/<pid>/net/{tcp,udp}[6]: 8 hexadecimal digits (IPv4) or 32 (IPv6), each
// 32-bit word in the machine's order, so its first byte in memory is the lowest of the word.
struct ProcAddress {
  bool any = true;        // all zeros: unbound or unconnected
  bool loopback = false;  // 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104
};

ProcAddress parseAddress(const std::string& hex) {
  std::vector<uint32_t> words;
  for (size_t at = 0; at + 8 <= hex.size(); at += 8) words.push_back(static_cast<uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16)));
  ProcAddress a;
  for (uint32_t w : words) a.any = a.any && w == 0;
  if (words.size() == 1) a.loopback = (words[0] & 0xFF) == 127;
  if (words.size() == 4 && words[0] == 0 && words[1] == 0)
    a.loopback = (words[2] == 0 && words[3] == 0x01000000u) || (words[2] == 0xFFFF0000u && (words[3] & 0xFF) == 127);
  return a;
}

struct SocketEntry {
  std::string table, local, remote, state;
};

std::set<std::string> socketInodes(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The process's own internet sockets, from its namespace's tables matched by inode.
std::vector<SocketEntry> socketsOf(pid_t pid) {
  const std::set<std::string> inodes = socketInodes(pid);
  std::vector<SocketEntry> entries;
  for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (inodes.count(inode)) entries.push_back({table, local, remote, state});
    }
  }
  return entries;
}

// Whether an entry stays on loopback: its peer is loopback or none, and a socket without a peer
// (a listener, an unconnected datagram socket) is bound to loopback.
bool staysOnLoopback(const SocketEntry& e) {
  const ProcAddress local = parseAddress(e.local.substr(0, e.local.find(':')));
  const ProcAddress remote = parseAddress(e.remote.substr(0, e.remote.find(':')));
  if (!remote.any) return remote.loopback;
  return local.loopback;
}

TEST(ParseProcAddress, TellsLoopbackFromOtherAddresses) {
  const struct {
    const char* hex;
    bool any, loopback;
  } cases[] = {
      {"0100007F", false, true},   // 127.0.0.1
      {"0500007F", false, true},   // 127.0.0.5
      {"00000000", true, false},   // 0.0.0.0
      {"0101A8C0", false, false},  // 192.168.1.1
      {"7F000001", false, false},  // 1.0.0.127
      {"00000000000000000000000001000000", false, true},  // ::1
      {"0000000000000000FFFF00000100007F", false, true},  // ::ffff:127.0.0.1
      {"0000000000000000FFFF00000101A8C0", false, false},  // ::ffff:192.168.1.1
      {"00000000000000000000000000000000", true, false},  // ::
      {"000080FE000000000000000001000000", false, false},  // fe80::1
  };
  for (const auto& c : cases) {
    const ProcAddress a = parseAddress(c.hex);
    EXPECT_EQ(a.any, c.any) << c.hex;
    EXPECT_EQ(a.loopback, c.loopback) << c.hex;
  }
}

// The watch itself: a datagram socket of this process connected outside loopback (connecting one
// sends nothing) is seen and refused, one connected to loopback passes. A machine with no route
// off loopback cannot connect the first (ENETUNREACH): that row is left out with a line saying so,
// and the loopback row still holds.
TEST(SocketsLoopback, TheWatchFindsThisProcesssSocketsAndTellsWhereTheyConnect) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {{"192.0.2.1", false}, {"127.0.0.1", true}};
  for (const auto& c : cases) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, c.address, &to.sin_addr);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (result != 0 && errno == ENETUNREACH && !c.loopback) {
      std::printf("SocketsLoopback: the row of %s is left out: this machine has no route off loopback (ENETUNREACH)\n",
                  c.address);
      ::close(fd);
      continue;
    }
    ASSERT_EQ(result, 0) << c.address << ": " << std::strerror(errno);
    std::vector<SocketEntry> connected;
    for (const SocketEntry& e : socketsOf(::getpid()))
      if (e.remote != "00000000:0000") connected.push_back(e);
    ::close(fd);
    ASSERT_EQ(connected.size(), 1u) << c.address;
    EXPECT_EQ(staysOnLoopback(connected[0]), c.loopback) << c.address;
  }
}

TEST(SocketsLoopback, NoProcessOfAWholeGameRunConnectsOutsideLoopbackAndEachEndsInItsLimit) {
  testsupport::StoreHost store;
  ASSERT_TRUE(store.ok());
  gsp::Peer peer;
  ASSERT_TRUE(peer.Start(e2e::PeerOptions(store.address(), {{"off", "true"}, {"sta", "false"}})));
  collector::Collector analytics;
  collector::Options collect;
  collect.salt = "Sk93ta";
  collect.collectIds = {"50000000000000000000000000000005"};
  ASSERT_TRUE(analytics.Start(collect));
  testsupport::RelayProcess relay(VARNOK_RELAY_PROGRAM, 150);
  ASSERT_TRUE(relay.ok());

  GameInstance game;
  ASSERT_TRUE(e2e::MakeReturningPlayerSave(game));
  game.append("app.qcf", e2e::GameServerSettings(peer.Port()) + "AnalyticsCollectUrl = \"http://127.0.0.1:" +
                             std::to_string(analytics.Port()) +
                             "\"\nAnalyticsCollectSalt = Sk93ta\nAnalyticsCollectIdLive = 50000000000000000000000000000005\n"
                             "RoomRelay = \"" + relay.roomAddress() + "\"\n[connection]\nusehttpproxy = 0\n");
  ASSERT_TRUE(game.start(e2e::StoreEnvironment(store.address()), 120));
  const std::vector<std::pair<std::string, pid_t>> processes = {
      {"game", game.pid()}, {"test", ::getpid()}, {"relay", relay.pid()}};
  std::set<std::string> outside;
  std::set<uint16_t> gamePeers;  // the ports the game was seen connected to
  const auto watch = [&] {
    for (const auto& [name, pid] : processes) {
      if (pid <= 0) continue;
      for (const SocketEntry& e : socketsOf(pid)) {
        if (!staysOnLoopback(e)) outside.insert(name + " " + e.table + " " + e.local + " -> " + e.remote);
        if (name == "game") gamePeers.insert(static_cast<uint16_t>(std::stoul(e.remote.substr(e.remote.find(':') + 1), nullptr, 16)));
      }
    }
  };
  // Watched while it logs in, reports its start and plays; then closed as a desktop closes it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (game.waitExit(20) == GameInstance::kStillRunning && std::chrono::steady_clock::now() < deadline &&
         !(peer.Saw("LOGIN_V2") && !analytics.Events().empty()))
    watch();
  game.signal(SIGINT);
  while (game.waitExit(20) == GameInstance::kStillRunning) watch();
  EXPECT_EQ(game.waitExit(0), 0) << game.output();
  EXPECT_FALSE(game.timedOut()) << "the game did not end within its limit";
  EXPECT_TRUE(outside.empty()) << [&] {
    std::string all;
    for (const std::string& s : outside) all += s + "\n";
    return all;
  }();
  // The watch saw the game talk to the game server and the store service.
  const uint16_t storePort = static_cast<uint16_t>(std::stoul(store.address().substr(store.address().find(':') + 1)));
  EXPECT_EQ(gamePeers.count(peer.Port()), 1u);
  EXPECT_EQ(gamePeers.count(storePort), 1u);
  EXPECT_TRUE(peer.Saw("LOGIN_V2")) << game.output();
  EXPECT_FALSE(analytics.Events().empty()) << game.log();
}

}  // namespace
