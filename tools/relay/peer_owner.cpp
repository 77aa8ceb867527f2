#include "peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// An address as the kernel's table writes it: the IPv4 address's four bytes as one hexadecimal
// word in this machine's byte order, an IPv6 address as four such words, then the port.
void tableAddress(const sockaddr_storage& a, char* out, size_t size) {
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    std::snprintf(out, size, "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
    return;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
  uint32_t words[4];
  std::memcpy(words, &v6.sin6_addr, sizeof words);
  std::snprintf(out, size, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3], ntohs(v6.sin6_port));
}

// The uid of the row whose local address is `local` and remote address `remote`, or -1.
long findRow(const char* path, const char* local, const char* remote) {
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[512];
  long uid = -1;
  if (!std::fgets(line, sizeof line, f)) {  // the header
    std::fclose(f);
    return -1;
  }
  while (uid < 0 && std::fgets(line, sizeof line, f)) {
    char rowLocal[64], rowRemote[64];
    long rowUid = -1;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %ld", rowLocal, rowRemote, &rowUid) != 3) continue;
    if (std::strcmp(rowLocal, local) == 0 && std::strcmp(rowRemote, remote) == 0) uid = rowUid;
  }
  std::fclose(f);
  return uid;
}

}  // namespace

long LoopbackPeerUid(int fd) {
  sockaddr_storage peer{}, self{};
  socklen_t peerLength = sizeof peer, selfLength = sizeof self;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 || peer.ss_family != self.ss_family)
    return -1;
  char local[64], remote[64];
  tableAddress(peer, local, sizeof local);
  tableAddress(self, remote, sizeof remote);
  return findRow(peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", local, remote);
}

bool PeerIsThisUser(int fd, long* peerUid) {
  const long uid = LoopbackPeerUid(fd);
  if (peerUid) *peerUid = uid;
  return uid >= 0 && static_cast<uid_t>(uid) == ::geteuid();
}
