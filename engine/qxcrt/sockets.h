// Sockets of the engine's C runtime: BSD-style calls under their usual names inside namespace
// qxcrt, built on the system layer's asynchronous sockets. A blocking call waits by yielding to the
// system layer (so callbacks and timers keep arriving) until the readiness callback it needs has
// fired; every wait also ends when the system layer reports a quit request (EINTR). Descriptors
// run from 100 to 131; IPv4 only. Error numbers are the Linux ones (QxCrtErrno).
//
// Readiness: each record keeps a readable and a writable flag, set by the system layer's one-shot
// callbacks once a watch has been armed (a successful connect arms both; a recv that leaves its
// buffer unfilled or meets would-block re-arms readable; a send that does not send everything
// re-arms writable). select and poll report the flags. recv reads one byte ahead when it fills the
// caller's buffer, so that pending data keeps the socket readable.
//
// A connect that fails keeps its reason in the record: getsockopt (SOL_SOCKET, SO_ERROR) of that
// descriptor reports it once, and the socket turns writable, so a caller waiting in select for the
// connect to finish sees it end.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "zyr/zyr_types.h"

namespace qxcrt {

struct timeval;  // qxcrt.h

constexpr int QXCRT_SOCKETS = 32;

struct in_addr {
  uint32_t s_addr;  // network order
};
struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};
// The length argument that comes with an address is not examined.
struct sockaddr_in {
  uint16_t sin_family;  // 2
  uint16_t sin_port;    // network order
  in_addr sin_addr;
  uint8_t sin_zero[8];
};
using socklen_t = uint32_t;

struct pollfd {
  int32_t fd;
  int16_t events;
  int16_t revents;
};
constexpr int16_t QXCRT_POLLIN = 1;
constexpr int16_t QXCRT_POLLOUT = 4;
constexpr int16_t QXCRT_POLLPRI = 8;  // accepted, never reported

// 256 descriptors, bit i = descriptor i.
struct fd_set {
  uint8_t bits[32];
};
void QxFdZero(fd_set* set);
void QxFdSet(int descriptor, fd_set* set);
void QxFdClear(int descriptor, fd_set* set);
bool QxFdIsSet(int descriptor, const fd_set* set);

struct hostent {
  char* h_name;
  char** h_aliases;
  int32_t h_addrtype;
  int32_t h_length;
  char** h_addr_list;
};

// The interface records of ioctl 0x8912, 0x8913 and 0x891B: 32 bytes each.
struct ifreq {
  char ifr_name[16];
  union {
    sockaddr ifr_addr;
    sockaddr ifr_netmask;
    int16_t ifr_flags;
  };
};
struct ifconf {
  int32_t ifc_len;
  ifreq* ifc_req;
};

// domain 2 (IPv4) or 16 (a descriptor only, for the interface queries of ioctl); type 1 stream,
// 2 or 3 datagram. -1 without errno for anything else or when all 32 descriptors are taken.
int socket(int domain, int type, int protocol);
int connect(int descriptor, const sockaddr* address, socklen_t length);
// Bit 15 of the flags asks the system layer for its send flag 1; recv ignores its flags.
ssize_t send(int descriptor, const void* buffer, size_t length, int flags);
ssize_t recv(int descriptor, void* buffer, size_t length, int flags);
// Time-out in milliseconds, -1 without one, 0 looks once (after one yield).
int poll(pollfd* entries, uint32_t count, int timeout);
int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout);
// Requests: 1 non-blocking (argument: int32_t*), 2 readable flag into int32_t*, 0x8912 interface
// list (ifconf*), 0x8913 flags and 0x891B netmask (ifreq*). -1 without errno for any other.
int ioctl(int descriptor, unsigned long request, void* argument);
int setsockopt(int descriptor, int level, int name, const void* value, socklen_t length);
int getsockopt(int descriptor, int level, int name, void* value, socklen_t* length);
// The static host record, overwritten by the next call; null when the name is not found.
hostent* gethostbyname(const char* name);
int inet_aton(const char* text, in_addr* out);
uint32_t inet_addr(const char* text);
char* inet_ntoa(in_addr address);
uint32_t htonl(uint32_t value);
uint16_t htons(uint16_t value);

}  // namespace qxcrt

// The system layer's socket error as an errno value (0 for codes without one).
int QxCrtSocketErrno(uint32_t socketError);
// close of a socket descriptor (100 to 131): 0, or -1 with EBADF.
int QxCrtSocketClose(int descriptor);
// The system layer's socket behind a descriptor, or 0.
zyrSocket QxCrtSocketHandle(int descriptor);
// Forgets every record without closing anything (a new run of the module).
void QxCrtSocketsReset();
