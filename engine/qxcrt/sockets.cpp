// Sockets of the engine's C runtime: see sockets.h.
#include "qxcrt/sockets.h"

#include <cerrno>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

// Slot i of the table serves descriptor kFirst + i, which keeps socket descriptors clear of
// descriptor 0, where poll looks for console input.
constexpr int kFirst = qxcrt::QXCRT_SOCKET_FD_FIRST;
constexpr uint32_t kWouldBlock = 1000;
constexpr uint32_t kInProgress = 1001;
// Pending must stay zero, because a freshly cleared record starts in this state.
constexpr int kConnectPending = 0;
constexpr int kConnected = 1;
constexpr int kConnectFailed = 2;

// State behind one descriptor. The readable and writable flags cache what the watch callbacks
// reported, and the armed flags mean a watch is still outstanding, so that a second one is not
// registered on top of it.
struct QxCrtSocketRecord {
  zyrSocket socket;
  int32_t descriptor;  // 0 when free
  int32_t connectState;
  uint8_t readable;
  uint8_t writable;
  uint8_t writableArmed;
  uint8_t readableArmed;
  uint8_t reuseAddress;
  uint8_t nonBlocking;
  // Points at the wake flag of a poll in progress. There is one slot per direction, so a later
  // poll on the same socket replaces the earlier one's pointer.
  int32_t* readableWaiter;
  int32_t* writableWaiter;
  // One byte that recv read past a full buffer; the next recv hands it out first.
  uint8_t lookAhead;
  uint8_t lookAheadHeld;
  int32_t connectError;  // errno of a failed connect, until getsockopt reports it
};

// Records never move, since their addresses are handed to the system layer as callback arguments.
QxCrtSocketRecord QxCrtSocketTable[qxcrt::QXCRT_SOCKETS];

// Holds the table lock for a scope. A zero handle means there is no lock, and both ends then do
// nothing.
class SocketTableLock {
 public:
  // The handle is fetched once and kept, so the destructor releases the very lock that was
  // acquired.
  SocketTableLock() : lock_(QxCrtSocketLock()) {
    if (lock_) qxcrt::zyrThreadLockAcquire(lock_, -1);
  }
  ~SocketTableLock() {
    if (lock_) qxcrt::zyrThreadLockRelease(lock_);
  }
  // A copy would release the same lock a second time.
  SocketTableLock(const SocketTableLock&) = delete;
  SocketTableLock& operator=(const SocketTableLock&) = delete;

 private:
  int32_t lock_;
};

int fail(int error) {
  QxCrtErrno() = error;
  return -1;
}

// Claims the first free record, or returns null when the table is full. The search and the claim
// share one lock, so two threads cannot get the same slot.
QxCrtSocketRecord* take() {
  SocketTableLock hold;
  for (int i = 0; i < qxcrt::QXCRT_SOCKETS; ++i) {
    QxCrtSocketRecord& record = QxCrtSocketTable[i];
    if (record.descriptor != 0) continue;
    record = {};
    record.descriptor = kFirst + i;
    return &record;
  }
  return nullptr;
}

// Clearing the record zeroes its descriptor, which is what marks the slot free for take.
void release(QxCrtSocketRecord* record) {
  SocketTableLock hold;
  *record = {};
}

// The index alone is not enough: a free slot holds descriptor 0, so comparing the stored value
// turns a closed descriptor into null.
QxCrtSocketRecord* recordOf(int descriptor) {
  const int index = descriptor - kFirst;
  if (index < 0 || index >= qxcrt::QXCRT_SOCKETS) return nullptr;
  QxCrtSocketRecord* record = &QxCrtSocketTable[index];
  return record->descriptor == descriptor ? record : nullptr;
}

// Ends a blocking wait: a quit request of the system layer.
bool quitRequested() { return zyrDeviceCheckQuitRequest(); }

// ---- readiness watches -----------------------------------------------------------------------------

int32_t onReadable(void*, void*, void* user) {
  auto* record = static_cast<QxCrtSocketRecord*>(user);
  record->readable = 1;
  // The watch is spent once it has fired; clearing this lets armReadable register a new one.
  record->readableArmed = 0;
  if (record->readableWaiter) *record->readableWaiter = 1;
  return 0;
}

// Counterpart of onReadable: it caches the state, allows re-arming and wakes a waiting poll.
int32_t onWritable(void*, void*, void* user) {
  auto* record = static_cast<QxCrtSocketRecord*>(user);
  record->writable = 1;
  record->writableArmed = 0;
  if (record->writableWaiter) *record->writableWaiter = 1;
  return 0;
}

// Drops the cached readiness and makes sure a watch is outstanding to raise it again.
void armReadable(QxCrtSocketRecord* record) {
  record->readable = 0;
  if (record->readableArmed) return;
  // Set before registering, so a callback running inside the call can clear it without being
  // overwritten. A refused registration clears it too, which lets a later call try again.
  record->readableArmed = 1;
  if (zyrSocketReadable(record->socket, onReadable, record) != 0) record->readableArmed = 0;
}

void armWritable(QxCrtSocketRecord* record) {
  record->writable = 0;
  if (record->writableArmed) return;
  record->writableArmed = 1;
  if (zyrSocketWritable(record->socket, onWritable, record) != 0) record->writableArmed = 0;
}

// Finishes a connect that was started earlier. Missing outcome data counts as failure.
int32_t onConnect(void*, void* data, void* user) {
  auto* record = static_cast<QxCrtSocketRecord*>(user);
  const int32_t outcome = data ? *static_cast<const int32_t*>(data) : 1;
  if (outcome == 0) {
    record->connectState = kConnected;
    // Readiness tracking starts here; poll does not arm a read watch on a socket that is not
    // connected.
    armReadable(record);
    armWritable(record);
  } else {
    record->connectState = kConnectFailed;
    // The poll that found the failure left its reason in this thread's socket slot.
    const int error = QxCrtSocketErrno(zyrSocketGetError());
    // Must not be zero, because getsockopt takes zero as no stored failure. An unmapped code
    // therefore becomes ECONNREFUSED.
    record->connectError = error ? error : ECONNREFUSED;
    // As with the C library, a finished connect makes the socket writable, failed or not.
    record->writable = 1;
    if (record->writableWaiter) *record->writableWaiter = 1;
  }
  return 0;
}

}  // namespace

// ---- the runtime's own routines ---------------------------------------------------------------------

int QxCrtSocketErrno(uint32_t socketError) {
  switch (socketError) {
    case 1: return EINVAL;
    case 3:
    case 1002: return EALREADY;
    case 5: return EACCES;
    case 1000: return EAGAIN;
    case 1001: return EINPROGRESS;
    case 1003: return ENOTSOCK;
    case 1004: return EMSGSIZE;
    case 1005: return EADDRINUSE;
    case 1006: return ENETDOWN;
    case 1007: return ECONNRESET;
    case 1008: return EISCONN;
    case 1009: return ENOTCONN;
    case 1010: return ESHUTDOWN;
    case 1011: return ETIMEDOUT;
    case 1012: return ECONNREFUSED;
    // Unknown codes map to 0, so a caller that needs a real error has to supply its own fallback.
    default: return 0;
  }
}

int QxCrtSocketClose(int descriptor) {
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  // A record without a system socket closes successfully. The record is released below even when
  // the system close fails, so the descriptor is gone either way.
  const bool closed = record->socket == 0 || zyrSocketClose(record->socket) == 0;
  release(record);
  return closed ? 0 : fail(EBADF);
}

zyrSocket QxCrtSocketHandle(int descriptor) {
  const QxCrtSocketRecord* record = recordOf(descriptor);
  return record ? record->socket : 0;
}

// Only forgets the records: it closes no system socket and does not take the table lock.
void QxCrtSocketsReset() { std::memset(QxCrtSocketTable, 0, sizeof QxCrtSocketTable); }

void qxcrt::QxFdZero(fd_set* set) { std::memset(set->bits, 0, sizeof set->bits); }
// Descriptor 42 lands in byte 5, bit 2. Values outside 0 to 255 are ignored rather than written
// past the set.
void qxcrt::QxFdSet(int descriptor, fd_set* set) {
  if (descriptor >= 0 && descriptor < 256) set->bits[descriptor / 8] |= static_cast<uint8_t>(1u << (descriptor % 8));
}
void qxcrt::QxFdClear(int descriptor, fd_set* set) {
  if (descriptor >= 0 && descriptor < 256) set->bits[descriptor / 8] &= static_cast<uint8_t>(~(1u << (descriptor % 8)));
}
bool qxcrt::QxFdIsSet(int descriptor, const fd_set* set) {
  return descriptor >= 0 && descriptor < 256 && (set->bits[descriptor / 8] >> (descriptor % 8)) & 1u;
}

namespace qxcrt {

int socket(int domain, int type, int protocol) {
  if (domain != 2 && domain != 16) return -1;
  int32_t kind;
  if (type == 1) kind = 0;
  else if (type == 2 || type == 3) kind = 1;
  else return -1;
  QxCrtSocketRecord* record = take();
  if (!record) return -1;
  // This domain gets a descriptor but no system socket: ioctl accepts it, while connect, send and
  // recv answer EBADF.
  if (domain == 16) return record->descriptor;
  record->socket = zyrSocketCreate(kind, 0);
  if (record->socket == 0) {
    release(record);
    return -1;
  }
  // Request 1 with a zero value selects blocking mode, in which connect, send and recv wait.
  int32_t blocking = 0;
  ioctl(record->descriptor, 1, &blocking);
  record->lookAheadHeld = 0;
  return record->descriptor;
}

// Starts the connect and, on a blocking socket, waits for onConnect to record the outcome. A
// non-blocking caller gets EINPROGRESS and learns the result later through poll and getsockopt.
int connect(int descriptor, const sockaddr* address, socklen_t length) {
  if (!address || address->sa_family != 2) return -1;
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record || record->socket == 0) return fail(EBADF);
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  zyrInetAddress target;
  std::memset(&target, 0, sizeof target);
  target.address = in.sin_addr.s_addr;
  target.port = in.sin_port;
  // Discards an older error code, so the one read after the connect belongs to this call.
  zyrSocketGetError();
  // Both fields are reset before the connect starts, because onConnect writes them and its result
  // must not be overwritten.
  record->connectError = 0;
  record->connectState = kConnectPending;
  const int32_t result = zyrSocketConnect(record->socket, &target, onConnect, record);
  uint32_t error = zyrSocketGetError();
  if (result == 0) return 0;
  if (error == kInProgress && !record->nonBlocking) {
    while (record->connectState == kConnectPending && !quitRequested()) zyrDeviceYield(5);
    if (record->connectState == kConnected) return 0;
    if (record->connectState == kConnectFailed) {
      const int reason = record->connectError;
      // The reason is reported here, so getsockopt must not report it again.
      record->connectError = 0;
      return fail(reason);
    }
    // Reached when a quit request ended the wait with the connect still pending.
    error = zyrSocketGetError();
    return fail(error ? QxCrtSocketErrno(error) : EINTR);
  }
  return fail(QxCrtSocketErrno(error));
}

// Returns as soon as some bytes are accepted, so a caller must be ready for a short count. Only a
// refused send waits and retries.
ssize_t send(int descriptor, const void* buffer, size_t length, int flags) {
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record || record->socket == 0) return fail(EBADF);
  // Moves bit 15 of the flags to bit 0, so 0x8000 becomes 1; the other flags are dropped.
  const int32_t systemFlags = (flags >> 15) & 1;
  const uint32_t size = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(length);
  zyrSocketGetError();
  for (;;) {
    const int32_t sent = zyrSocketSend(record->socket, buffer, size, systemFlags);
    if (sent >= 0 && static_cast<uint32_t>(sent) == size) return sent;
    // Anything short of the full size means the socket has no more room for now, so writable drops
    // until the watch fires.
    armWritable(record);
    if (sent >= 0) return sent;
    const uint32_t error = zyrSocketGetError();
    if (error != kWouldBlock || record->nonBlocking) return fail(QxCrtSocketErrno(error));
    if (quitRequested()) return fail(EINTR);
    zyrDeviceYieldUntilEvent(0);
    // Checked on both sides of the wait: before it so a pending quit does not sleep, after it so a
    // quit that ended the sleep does not lead to another try.
    if (quitRequested()) return fail(EINTR);
  }
}

// Reads until the buffer is full or the socket runs dry, then settles the readable flag for the
// next poll. With five bytes waiting, a read of 4 returns 4 and holds the fifth back as the
// look-ahead byte.
ssize_t recv(int descriptor, void* buffer, size_t length, int flags) {
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record || record->socket == 0) return fail(EBADF);
  auto* out = static_cast<uint8_t*>(buffer);
  const size_t size = length > 0x7FFFFFFF ? 0x7FFFFFFF : length;
  size_t total = 0;
  bool deliveredLookAhead = false;
  if (record->lookAheadHeld && size > 0) {
    out[0] = record->lookAhead;
    record->lookAheadHeld = 0;
    total = 1;
    deliveredLookAhead = true;
  }
  while (total < size) {
    const uint32_t room = static_cast<uint32_t>(size - total);
    const int32_t got = zyrSocketRecv(record->socket, out + total, room, 0);
    if (got == 0) return static_cast<ssize_t>(total);
    if (got > 0) {
      total += static_cast<size_t>(got);
      // Less than was asked for means the queue is drained, so readiness has to be watched for
      // again.
      if (static_cast<uint32_t>(got) < room) {
        armReadable(record);
        return static_cast<ssize_t>(total);
      }
      break;
    }
    armReadable(record);
    // The held byte is already in the caller's buffer; waiting or failing now would lose it.
    if (deliveredLookAhead) return 1;
    const uint32_t error = zyrSocketGetError();
    if (error != kWouldBlock || record->nonBlocking) return fail(QxCrtSocketErrno(error));
    if (quitRequested()) return fail(EINTR);
    zyrDeviceYieldUntilEvent(0);
    if (quitRequested()) return fail(EINTR);
  }
  // A zero-length read must not go on to the probe, which takes a byte from the socket.
  if (total == 0) return 0;
  // The buffer is full: one byte more tells whether data is still waiting.
  uint8_t next = 0;
  if (zyrSocketRecv(record->socket, &next, 1, 0) == 1) {
    record->lookAhead = next;
    record->lookAheadHeld = 1;
    // The system may have nothing further to signal, so the held byte itself has to keep poll
    // reporting data.
    record->readable = 1;
  } else {
    armReadable(record);
  }
  return static_cast<ssize_t>(total);
}

// Works in three passes: check the cached flags and leave a pointer to wake where nothing is
// ready, sleep until a callback sets it, then collect the results from the flags.
int poll(pollfd* entries, uint32_t count, int timeout) {
  int32_t wake = 0;
  bool ready = false;
  for (uint32_t i = 0; i < count; ++i) {
    pollfd& entry = entries[i];
    entry.revents = 0;
    // Other descriptors take no part in the wait; console input on 0 is looked at in the last
    // pass.
    if (entry.fd < kFirst || entry.fd > QXCRT_SOCKET_FD_LAST) continue;
    QxCrtSocketRecord* record = recordOf(entry.fd);
    if (!record) return fail(EBADF);
    if (entry.events & QXCRT_POLLIN) {
      if (record->readable) {
        ready = true;
      } else {
        // Set before the watch is armed, so a callback that fires at once still reaches wake.
        record->readableWaiter = &wake;
        if (!record->readableArmed && record->connectState == kConnected && record->socket) {
          record->readableArmed = 1;
          if (zyrSocketReadable(record->socket, onReadable, record) != 0) record->readableArmed = 0;
        }
      }
    }
    if (entry.events & QXCRT_POLLOUT) {
      // No watch is armed here, because onConnect and send already arm one whenever writable
      // drops.
      if (record->writable) ready = true;
      else record->writableWaiter = &wake;
    }
  }
  // A fixed end time keeps early wake-ups from stretching the wait: with a timeout of 100 at 5000,
  // waking at 5030 leaves 70.
  const int64_t deadline = timeout < 0 ? -1 : zyrTimerGetMs() + timeout;
  if (!ready) {
    if (timeout == 0) {
      // Even a poll that does not wait yields once, and the last pass picks up whatever the
      // callbacks set meanwhile.
      zyrDeviceYield(0);
    } else {
      while (!wake && !quitRequested()) {
        if (deadline >= 0) {
          const int64_t left = deadline - zyrTimerGetMs();
          // Must leave before yielding, since a value of 0 is what the branch without a deadline
          // passes.
          if (left <= 0) break;
          zyrDeviceYieldUntilEvent(static_cast<int32_t>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
        } else {
          zyrDeviceYieldUntilEvent(0);
        }
      }
    }
  }
  int readyCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    pollfd& entry = entries[i];
    if (entry.fd == 0) {
      if ((entry.events & QXCRT_POLLIN) && QxCrtConsoleInputPending() > 0) entry.revents |= QXCRT_POLLIN;
    } else if (QxCrtSocketRecord* record = recordOf(entry.fd)) {
      // Removes only this call's own pointer; another poll may have put its flag there since.
      if (record->readableWaiter == &wake) record->readableWaiter = nullptr;
      if (record->writableWaiter == &wake) record->writableWaiter = nullptr;
      if ((entry.events & QXCRT_POLLIN) && record->readable) entry.revents |= QXCRT_POLLIN;
      if ((entry.events & QXCRT_POLLOUT) && record->writable) entry.revents |= QXCRT_POLLOUT;
    }
    if (entry.revents) ++readyCount;
  }
  // Drops any error code left by the wait. This is why onConnect saves its reason in the record.
  zyrSocketGetError();
  return readyCount;
}

// Translates the sets into poll entries and back. The result counts bits, so a descriptor ready
// for both reading and writing counts twice.
int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, timeval* timeout) {
  pollfd entries[256];
  uint32_t used = 0;
  const int limit = count < 0 ? 0 : (count > 256 ? 256 : count);
  for (int fd = 0; fd < limit; ++fd) {
    const bool read = readSet && QxFdIsSet(fd, readSet);
    const bool write = writeSet && QxFdIsSet(fd, writeSet);
    const bool except = exceptSet && QxFdIsSet(fd, exceptSet);
    if (!read && !write && !except) continue;
    // A descriptor only in exceptSet gets no events and is never reported ready, but poll still
    // checks that it exists.
    entries[used++] = {fd, static_cast<int16_t>((read ? QXCRT_POLLIN : 0) | (write ? QXCRT_POLLOUT : 0)), 0};
  }
  // 2 s and 500,000 µs give 2500. Fractions of a millisecond are cut, so 999 µs becomes a poll
  // without waiting; a null timeout waits without limit.
  const int ms = timeout ? timeout->tv_sec * 1000 + timeout->tv_usec / 1000 : -1;
  const int result = poll(entries, used, ms);
  // The request now lives in entries, so the sets can be emptied and refilled with results. They
  // end up empty on timeout and error as well.
  for (fd_set* set : {readSet, writeSet, exceptSet})
    if (set) QxFdZero(set);
  if (result <= 0) return result;
  int bits = 0;
  for (uint32_t i = 0; i < used; ++i) {
    if ((entries[i].revents & QXCRT_POLLIN) && readSet) {
      QxFdSet(entries[i].fd, readSet);
      ++bits;
    }
    if ((entries[i].revents & QXCRT_POLLOUT) && writeSet) {
      QxFdSet(entries[i].fd, writeSet);
      ++bits;
    }
  }
  return bits;
}

int ioctl(int descriptor, unsigned long request, void* argument) {
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  switch (request) {
    case 1:
      record->nonBlocking = argument && *static_cast<const int32_t*>(argument) != 0;
      return 0;
    case 2:
      // Answers with a flag, 1 or 0, and not with a number of bytes.
      if (argument) *static_cast<int32_t*>(argument) = record->readable ? 1 : 0;
      return 0;
    case 0x8912: {
      auto* list = static_cast<ifconf*>(argument);
      if (!list) return -1;
      // Caps the reported length, which is also the return value; the single entry is written only
      // when the caller has room for it.
      if (list->ifc_len > 32) list->ifc_len = 32;
      if (list->ifc_req && list->ifc_len >= static_cast<int32_t>(sizeof(ifreq))) {
        std::memset(list->ifc_req, 0, sizeof(ifreq));
        std::strcpy(list->ifc_req->ifr_name, "en0");
        list->ifc_req->ifr_addr.sa_family = 2;
      }
      return list->ifc_len;
    }
    case 0x8913:
      if (argument) static_cast<ifreq*>(argument)->ifr_flags = 1;
      return 0;
    case 0x891B:
      if (argument) {
        sockaddr_in mask{};
        mask.sin_family = 2;
        // Stored low byte first in memory, this reads FF FF FF 00, the network order of the mask.
        mask.sin_addr.s_addr = 0x00FFFFFF;  // 255.255.255.0
        std::memcpy(&static_cast<ifreq*>(argument)->ifr_netmask, &mask, sizeof mask);
      }
      return 0;
    default:
      return -1;
  }
}

int setsockopt(int descriptor, int level, int name, const void* value, socklen_t length) {
  QxCrtSocketRecord* record = recordOf(descriptor);
  if (!record) return fail(EBADF);
  // These options are accepted without effect, so callers that set them carry on.
  if (level == 0 && (name == 2 || name == 8 || name == 32 || name == 33 || name == 35)) return 0;
  if (level == 1) {
    switch (name) {
      case 2:
        record->reuseAddress = value ? *static_cast<const uint8_t*>(value) : 0;
        return 0;
      case 6: {
        int32_t on = 0;
        // A value shorter than four bytes fills the low end of the zeroed integer, so a one-byte 1
        // is still read as 1.
        if (value) std::memcpy(&on, value, length < 4 ? length : 4);
        return zyrSocketOptSet(record->socket, 3, &on, sizeof on) == 0 ? 0 : -1;
      }
      case 7:
      case 8:
        QxCrtErrno() = EINVAL;
        return 0;
      case 13: return 0;
      default: break;
    }
  }
  return fail(EINVAL);
}

int getsockopt(int descriptor, int level, int name, void* value, socklen_t* length) {
  if (level == 1 && name == 4) {
    int32_t error = 0;
    QxCrtSocketRecord* record = recordOf(descriptor);
    // A stored connect failure comes first and is handed out once; a second query falls back to
    // the thread's socket error, with 0 for none.
    if (record && record->connectError) {
      error = record->connectError;
      record->connectError = 0;
    } else {
      error = QxCrtSocketErrno(zyrSocketGetError());
    }
    if (value) std::memcpy(value, &error, 4);
    if (length) *length = 4;
    return 0;
  }
  if (level == 1 && (name == 7 || name == 8)) {
    const int32_t size = 65536;
    if (value) std::memcpy(value, &size, 4);
    if (length) *length = 4;
    return 0;
  }
  return fail(EINVAL);
}

namespace {
// One shared result for the lookups: each gethostbyname overwrites the previous answer, so callers
// must copy what they keep.
zyrInetAddress g_hostAddress;
char* g_hostAddressList[2];
hostent g_host;
char g_ntoaText[32];
}  // namespace

hostent* gethostbyname(const char* name) {
  std::memset(&g_hostAddress, 0, sizeof g_hostAddress);
  if (zyrInetLookup(name, &g_hostAddress, nullptr, nullptr) == 1) return nullptr;
  g_hostAddressList[0] = reinterpret_cast<char*>(&g_hostAddress.address);
  g_hostAddressList[1] = nullptr;
  // Points at the caller's own string, so h_name is valid only as long as that string is.
  g_host.h_name = const_cast<char*>(name);
  g_host.h_aliases = nullptr;
  g_host.h_addrtype = 2;
  g_host.h_length = 4;
  g_host.h_addr_list = g_hostAddressList;
  return &g_host;
}

// Turns the system's 0 for success into 1, and leaves out untouched when the text does not parse.
int inet_aton(const char* text, in_addr* out) {
  uint32_t address = 0;
  if (zyrInetAton(&address, text) != 0) return 0;
  if (out) out->s_addr = address;
  return 1;
}

uint32_t inet_addr(const char* text) {
  uint32_t address = 0;
  return zyrInetAton(&address, text) == 0 ? address : 0xFFFFFFFFu;
}

// The text sits in one shared buffer, so two calls within one expression end up showing the same
// address. A failed conversion gives an empty string, not null.
char* inet_ntoa(in_addr address) {
  if (!zyrInetNtoa(address.s_addr, g_ntoaText, sizeof g_ntoaText)) g_ntoaText[0] = '\0';
  return g_ntoaText;
}

uint32_t htonl(uint32_t value) { return zyrInetHtonl(value); }
uint16_t htons(uint16_t value) { return zyrInetHtons(value); }

}  // namespace qxcrt
