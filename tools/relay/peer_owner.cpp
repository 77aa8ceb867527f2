#include "peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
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

// The kernel's answer for the one socket whose local address is `local` and remote address
// `remote` (the socket-diagnostics query by exact addresses, as `ss` makes): its owner's uid, -1
// when there is no such socket, -2 when the query itself cannot be made here. One lookup, however
// many sockets the machine has, where a read of the table costs a row for each.
long askKernel(const sockaddr_storage& local, const sockaddr_storage& remote) {
  const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (s < 0) return -2;
  const timeval limit{1, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 query;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.query.sdiag_family = static_cast<__u8>(local.ss_family);
  request.query.sdiag_protocol = IPPROTO_TCP;
  request.query.idiag_states = ~0u;
  inet_diag_sockid& id = request.query.id;
  if (local.ss_family == AF_INET) {
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in&>(remote);
    id.idiag_sport = l.sin_port;
    id.idiag_dport = r.sin_port;
    id.idiag_src[0] = l.sin_addr.s_addr;
    id.idiag_dst[0] = r.sin_addr.s_addr;
  } else {
    const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in6&>(remote);
    id.idiag_sport = l.sin6_port;
    id.idiag_dport = r.sin6_port;
    std::memcpy(id.idiag_src, &l.sin6_addr, sizeof id.idiag_src);
    std::memcpy(id.idiag_dst, &r.sin6_addr, sizeof id.idiag_dst);
  }
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long uid = -2;
  if (::sendto(s, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof request)) {
    alignas(nlmsghdr) char answer[8192];
    const ssize_t n = ::recv(s, answer, sizeof answer, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    if (n > 0 && NLMSG_OK(h, static_cast<size_t>(n))) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        uid = static_cast<long>(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid);
      } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // No such socket: the peer is gone. Any other refusal leaves the table to read.
        if (static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT) uid = -1;
      }
    }
  }
  ::close(s);
  return uid;
}

}  // namespace

namespace {

// The two ends of an accepted connection; false when either is unknown.
bool ends(int fd, sockaddr_storage* peer, sockaddr_storage* self) {
  socklen_t peerLength = sizeof *peer, selfLength = sizeof *self;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(peer), &peerLength) == 0 &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(self), &selfLength) == 0 && peer->ss_family == self->ss_family;
}

long readTable(const sockaddr_storage& peer, const sockaddr_storage& self) {
  char local[64], remote[64];
  tableAddress(peer, local, sizeof local);
  tableAddress(self, remote, sizeof remote);
  return findRow(peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", local, remote);
}

}  // namespace

long LoopbackPeerUid(int fd) {
  sockaddr_storage peer{}, self{};
  if (!ends(fd, &peer, &self)) return -1;
  const long asked = askKernel(peer, self);
  return asked != -2 ? asked : readTable(peer, self);
}

long TablePeerUid(int fd) {
  sockaddr_storage peer{}, self{};
  return ends(fd, &peer, &self) ? readTable(peer, self) : -1;
}

bool PeerIsThisUser(int fd, long* peerUid) {
  const long uid = LoopbackPeerUid(fd);
  if (peerUid) *peerUid = uid;
  return uid >= 0 && static_cast<uid_t>(uid) == ::geteuid();
}
