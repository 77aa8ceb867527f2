// The Socket device: see sockets.h.
#include "sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "callbacks.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "subsystems.h"

namespace {

// Gives the application non-blocking IPv4 stream and datagram sockets, whose progress it learns
// through callbacks. Handles index a fixed table of records, and socketPoll, installed as a yield
// service by socketStart, retries open connects, tests readiness without blocking and dispatches
// the events. At its end it publishes the descriptors still of interest to a watcher thread, which
// sleeps on them and wakes yielding application threads when one is ready. Names are resolved
// either in the call or on a detached thread, whose answer the next poll delivers if its request
// number is still current. The socket table has no lock of its own; the two helper threads touch
// only g_lookup and g_watcher.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_SOCKET);
constexpr int kLookupNameMax = 127;
constexpr int kStringMax = 64;

struct zyrSocketRecord {
  // The operating system's descriptor, owned by the record: removeRecord closes it.
  int os;
  uint8_t type;            // 0 stream, 1 datagram
  uint8_t connectPending;  // a connect attempt is open
  // Set by bind, a successful connect, accept or the first send to an address. It blocks a second
  // bind and lets zyrSocketRecvFrom proceed.
  uint8_t bound;
  uint8_t accepting;       // the next readiness is an incoming connection
  zyrInetAddress remote;
  uint8_t inUse;
  uint32_t generation;     // raised at every close, so a poll in progress can tell
};

struct SocketGlobals {
  bool running;
  zyrSocketRecord records[SOCKET_COUNT];
  // Where freeSlot starts its next search: one past the slot it last gave out.
  uint32_t rolling;
  // Only the first activeCount entries count, and a slot in use stands there once, so the list
  // cannot outgrow the table.
  int active[SOCKET_COUNT];  // slot indices in the order the sockets were made
  int activeCount;
  char stringBuffer[kStringMax];
  // The look-up as the application side sees it.
  zyrInetAddress* lookupResult;  // the caller's record: written on the application side only
};
SocketGlobals g_sockets;

// What the look-up thread shares with the application side. Never cleared with the globals, since
// a look-up thread may still be running when the subsystem stops.
struct LookupShared {
  // Guards the three fields below, which the look-up thread and the application side both use.
  std::mutex lock;
  uint32_t request;     // raised for every look-up and every cancel
  // Zero means that no answer is waiting.
  uint32_t completed;   // the request whose answer waits in address
  uint32_t address;     // network order; 0 when nothing was found
};
LookupShared g_lookup;

// The watcher: wakes yielding application threads when a socket the last poll wanted is ready.
struct Watcher {
  // Guards wanted only; quit is atomic because the watcher reads it without the lock.
  std::mutex lock;
  std::vector<pollfd> wanted;
  // The watcher polls the first end together with the sockets, and a byte written to the second
  // ends its sleep. Both are -1 while there is no watcher.
  int pipe[2] = {-1, -1};
  pthread_t thread{};
  bool started = false;
  std::atomic<bool> quit{false};
};
Watcher g_watcher;

// ---- errors ------------------------------------------------------------------------------------------

uint32_t unavailable() { return errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr); }

// For refusals that need no text of their own; the priority separates a failed request from plain
// misuse such as a null pointer.
void paramError(uint32_t priority) { errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_PARAM, priority, nullptr); }

// Records an OS error: priority 0 for would-block, 1 otherwise.
void osError(int error) {
  // Only an error without a code of its own carries text, since the number and its description
  // would otherwise be lost.
  const uint32_t code = socketMapOsError(error);
  if (code == ZYR_ERR_GENERIC)
    errorRaise(ZYR_DEV_SOCKET, code, ZYR_PRI_FAILURE, "OS error %d (%s)", error, std::strerror(error));
  else
    errorRaise(ZYR_DEV_SOCKET, code,
               code == ZYR_SOCKET_ERR_WOULDBLOCK ? ZYR_PRI_EXPECTED : ZYR_PRI_FAILURE, nullptr);
}

// ---- records -----------------------------------------------------------------------------------------

void* instanceOf(zyrSocket handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }
// The inverse of the subtraction in recordOf. The same number, cast to a pointer by instanceOf, is
// the key under which a socket's callbacks are registered.
zyrSocket handleOf(int slot) { return SOCKET_HANDLE_BASE + slot; }

// The record of a valid handle, or null after recording the reason.
zyrSocketRecord* recordOf(zyrSocket handle) {
  if (!g_sockets.running) {
    unavailable();
    return nullptr;
  }
  // A handle below the base gives a negative slot and one past the table a slot of at least
  // SOCKET_COUNT; both are refused before the table is indexed. A closed socket's handle is
  // refused by inUse until its slot is given out again.
  const int slot = handle - SOCKET_HANDLE_BASE;
  if (slot < 0 || slot >= SOCKET_COUNT || !g_sockets.records[slot].inUse) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_PARAM, ZYR_PRI_MISUSE, "Invalid zyrSocket descriptor %#x",
               static_cast<unsigned>(handle));
    return nullptr;
  }
  return &g_sockets.records[slot];
}

// Works only for a pointer into the table itself, not for a copy of a record.
int slotOf(const zyrSocketRecord* record) { return static_cast<int>(record - g_sockets.records); }

// Searches round the table from rolling, so a slot just closed is normally not handed out again at
// once and a stale handle is more likely to be noticed. With slot 3 next, 3 in use and 4 free, it
// returns 4 and the next search starts at 5. It does not mark the slot; addRecord does.
int freeSlot() {
  for (int i = 0; i < SOCKET_COUNT; ++i) {
    const int slot = static_cast<int>((g_sockets.rolling + i) % SOCKET_COUNT);
    if (!g_sockets.records[slot].inUse) {
      g_sockets.rolling = static_cast<uint32_t>(slot + 1);
      return slot;
    }
  }
  return -1;
}

// The application's port order: host order for applications of version 2.0 to 2.4.
bool hostOrderPorts() {
  // Version 2.4 passes ports in host order, while 2.5, 3.0 and 1.9 pass them in network order.
  const AppVersion& v = appVersion();
  return v.major == 2 && v.minor <= 4;
}
// On a little-endian machine port 80 comes from a 2.4 application as 0x0050 and is swapped to
// 0x5000; a later application passes 0x5000 already, and it goes through unchanged.
uint16_t portToNet(uint16_t port) { return hostOrderPorts() ? htons(port) : port; }
uint16_t portFromNet(uint16_t port) { return hostOrderPorts() ? ntohs(port) : port; }

sockaddr_in toSockaddr(const zyrInetAddress* address) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  if (address) {
    out.sin_addr.s_addr = address->address;
    out.sin_port = portToNet(address->port);
  }
  return out;
}

void fillAddress(zyrInetAddress* out, const sockaddr_in& in) {
  if (!out) return;
  // Clearing the whole record also sets kind to 0, the form that zyrInetToString prints as address
  // and port.
  std::memset(out, 0, sizeof *out);
  out->address = in.sin_addr.s_addr;
  out->port = portFromNet(in.sin_port);
}

void applyNoDelay(int os) {
  // An unset option, or -1, leaves the system's default. The result of the call is not looked at,
  // so a datagram socket, which has no such option, is still set up.
  const int noDelay = configGetIntDefault("SockNoDelay", -1);
  if (noDelay == -1) return;
  ::setsockopt(os, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

// Non-blocking mode and the configured no-delay; false after recording the reason.
bool setUp(int os) {
  // The existing flags are read first so that adding O_NONBLOCK keeps them. Without it a receive
  // or accept with nothing waiting would stall the application instead of reporting would-block.
  const int flags = ::fcntl(os, F_GETFL);
  if (flags < 0 || ::fcntl(os, F_SETFL, flags | O_NONBLOCK) < 0) {
    // Saved before errorRaise, whose own calls could change errno.
    const int error = errno;
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE,
               "Socket initialisation failed with error code %d.", error);
    return false;
  }
  applyNoDelay(os);
  return true;
}

zyrSocket addRecord(int slot, int os, uint8_t type) {
  zyrSocketRecord& record = g_sockets.records[slot];
  // The generation survives the reset; if it started again from zero, a poll that remembers the
  // slot could take the new socket for the old one.
  const uint32_t generation = record.generation;
  record = {};
  record.os = os;
  record.type = type;
  record.inUse = 1;
  record.generation = generation;
  g_sockets.active[g_sockets.activeCount++] = slot;
  return handleOf(slot);
}

// Closes the descriptor and frees the slot, but leaves registered callbacks alone; zyrSocketClose
// removes those before it calls this.
void removeRecord(zyrSocketRecord* record) {
  const int slot = slotOf(record);
  for (int i = 0; i < g_sockets.activeCount; ++i) {
    if (g_sockets.active[i] != slot) continue;
    // The later entries move down one place, which keeps the order of creation: removing 5 from 2,
    // 5, 7 leaves 2, 7.
    for (int j = i + 1; j < g_sockets.activeCount; ++j) g_sockets.active[j - 1] = g_sockets.active[j];
    --g_sockets.activeCount;
    break;
  }
  ::close(record->os);
  // Raised by one and carried over the reset, so that code holding the old number sees the change
  // even when the slot is in use again.
  const uint32_t generation = record->generation + 1;
  *record = {};
  record->generation = generation;
}

// ---- callbacks ------------------------------------------------------------------------------------

// Removes registrations without leaving an error when there are none.
void unregisterQuietly(int32_t id, CallbackFn function, void* instance) {
  // The leave and return calls must stay paired round the unregister; they keep a missing
  // registration from being recorded as the application's error.
  loaderCallLeave();
  callbacksUnRegister(ZYR_DEV_SOCKET, SOCKET_CALLBACK_IDS, id, function, instance);
  loaderCallReturn();
}

bool registered(int32_t id, zyrSocket handle) {
  return callbacksIsRegistered(ZYR_DEV_SOCKET, id, instanceOf(handle), nullptr) != 0;
}

// A zero handle, used for look-up events, becomes a null instance, since a look-up belongs to no
// socket. Callbacks may close sockets, so callers check a record again before using it after this.
void dispatch(int32_t id, zyrSocket handle, void* data, uint32_t size) {
  callbacksEnqueueEvent(ZYR_DEV_SOCKET, id, data, size, handle ? instanceOf(handle) : nullptr, true,
                        nullptr, nullptr);
}

// The event's data is one integer: 0 when connected, 1 when the attempt failed.
void connectFinished(zyrSocket handle, int32_t outcome) {
  int32_t data = outcome;
  dispatch(SOCKET_CALLBACK_CONNECT, handle, &data, sizeof data);
}

// One connect attempt: true when connected. An attempt in progress stays open (pending) without an
// event; any other outcome ends it with a connect-finished event. Only a reporting attempt records
// what an open or successful attempt found; a failure is always recorded.
bool connectAttempt(zyrSocketRecord* record, bool report) {
  const zyrSocket handle = handleOf(slotOf(record));
  // Cleared first, so that just the branch for an attempt still in progress leaves it set.
  record->connectPending = 0;
  const sockaddr_in target = toSockaddr(&record->remote);
  const int result = ::connect(record->os, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  const int error = result == 0 ? 0 : errno;
  // Asking again after an attempt has completed in the background can give EISCONN, which
  // therefore counts as success.
  if (result == 0 || error == EISCONN) {
    record->bound = 1;
    if (report && error) osError(error);
    connectFinished(handle, 0);
    // Nothing may touch the record once connectFinished has been called, because the connect
    // callback may have closed the socket. The failure path below ends the same way.
    return true;
  }
  if (report) osError(error);
  if (error == EINPROGRESS || error == EAGAIN || error == EALREADY || error == EINTR) {
    record->connectPending = 1;
    return false;
  }
  // The reason stays in the slot of the thread that made the attempt, so the connect callback can
  // tell why (the event's data only says that it failed).
  if (!report) osError(error);
  connectFinished(handle, 1);
  return false;
}

// ---- the watcher -----------------------------------------------------------------------------------

void* watcherMain(void*) {
  // A private copy of the wanted list lets the thread sleep in poll without holding the lock, so
  // watcherPublish never waits for it.
  std::vector<pollfd> set;
  for (;;) {
    // The stop's wake-up byte may have been drained with an earlier one: look before sleeping.
    if (g_watcher.quit.load()) break;
    {
      std::lock_guard<std::mutex> hold(g_watcher.lock);
      set = g_watcher.wanted;
    }
    // The pipe goes in last, which is why set.back() below tells whether the wake-up came from it.
    set.push_back({g_watcher.pipe[0], POLLIN, 0});
    const int n = ::poll(set.data(), set.size(), -1);
    if (g_watcher.quit.load()) break;
    // An interrupted poll simply starts over with a fresh copy of the list.
    if (n < 0) continue;
    if (set.back().revents) {
      char drain[64];
      // Reads until the non-blocking pipe is empty. Several kicks may have piled up, and one pass
      // round the loop answers them all.
      while (::read(g_watcher.pipe[0], drain, sizeof drain) > 0) {
      }
      continue;
    }
    // Something the last poll wanted is ready: wake the yielding threads once, then wait until a
    // poll has run and said what it wants now.
    appThreadNotify(nullptr);
    {
      std::lock_guard<std::mutex> hold(g_watcher.lock);
      g_watcher.wanted.clear();
    }
    // Only the pipe is watched here. A socket stays ready until the application has read or
    // written it, so polling the sockets again at once would return immediately and spin.
    pollfd pipeOnly{g_watcher.pipe[0], POLLIN, 0};
    while (!g_watcher.quit.load() && ::poll(&pipeOnly, 1, -1) < 0) {
    }
    if (g_watcher.quit.load()) break;
    char drain[64];
    while (::read(g_watcher.pipe[0], drain, sizeof drain) > 0) {
    }
  }
  return nullptr;
}

// Just an interrupted write is repeated. A full pipe refuses the byte, which does no harm because
// the bytes already in it will wake the watcher.
void watcherKick() {
  if (g_watcher.pipe[1] < 0) return;
  const char byte = 1;
  while (::write(g_watcher.pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

// Replaces the whole list rather than adding to it; the kick follows so that the watcher drops its
// old copy.
void watcherPublish(std::vector<pollfd>&& wanted) {
  {
    std::lock_guard<std::mutex> hold(g_watcher.lock);
    g_watcher.wanted = std::move(wanted);
  }
  watcherKick();
}

bool watcherStart() {
  if (g_watcher.started) return true;
  // Both ends must be non-blocking: the drain loops end when a read finds nothing, and a kick must
  // not hang on a full pipe.
  if (::pipe2(g_watcher.pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  // Reset before the thread exists, since a flag left over from an earlier stop would end the new
  // watcher at once.
  g_watcher.quit.store(false);
  g_watcher.wanted.clear();
  if (::pthread_create(&g_watcher.thread, nullptr, watcherMain, nullptr) != 0) {
    ::close(g_watcher.pipe[0]);
    ::close(g_watcher.pipe[1]);
    g_watcher.pipe[0] = g_watcher.pipe[1] = -1;
    return false;
  }
  g_watcher.started = true;
  return true;
}

void watcherStop() {
  if (!g_watcher.started) return;
  // The flag is set before the kick, so the watcher finds it when the byte wakes it. The pipe may
  // be closed only after the join, as the thread reads from it until then.
  g_watcher.quit.store(true);
  watcherKick();
  ::pthread_join(g_watcher.thread, nullptr);
  ::close(g_watcher.pipe[0]);
  ::close(g_watcher.pipe[1]);
  g_watcher.pipe[0] = g_watcher.pipe[1] = -1;
  g_watcher.wanted.clear();
  g_watcher.started = false;
}

// ---- name look-up ---------------------------------------------------------------------------------

// The first IPv4 address of the name, network order; 0 when there is none.
uint32_t resolve(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &answer) != 0 || !answer) return 0;
  uint32_t address = 0;
  for (const addrinfo* a = answer; a && !address; a = a->ai_next)
    if (a->ai_family == AF_INET) address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(answer);
  return address;
}

// A heap block passed to the look-up thread, which frees it. The name is copied because the
// caller's string may be gone before the thread reads it.
struct LookupJob {
  char name[kLookupNameMax + 1];
  uint32_t request;
};

void* lookupMain(void* argument) {
  auto* job = static_cast<LookupJob*>(argument);
  const uint32_t address = resolve(job->name);
  {
    // The wake-up happens under the lock too: a stop raises the request number under it, so no
    // look-up thread reaches the thread core once the device has stopped.
    std::lock_guard<std::mutex> hold(g_lookup.lock);
    // A look-up started as request 5 finds 6 here if it was cancelled meanwhile. Its answer is
    // then dropped and nobody is woken.
    if (job->request == g_lookup.request) {
      g_lookup.address = address;
      g_lookup.completed = job->request;
      appThreadNotify(nullptr);
    }
  }
  std::free(job);
  return nullptr;
}

// Runs on the application side at the start of each poll, and is the one place where an answer
// from the look-up thread reaches the caller's record.
void deliverLookup() {
  uint32_t address = 0;
  {
    std::lock_guard<std::mutex> hold(g_lookup.lock);
    if (g_lookup.completed == 0 || g_lookup.completed != g_lookup.request) return;
    // Marks the answer as taken, so that the next poll does not deliver it again.
    g_lookup.completed = 0;
    address = g_lookup.address;
  }
  // The lock is released by now: it is not re-entrant, and a callback that starts or cancels a
  // look-up takes it. The pointer is cleared before the event for the same reason, so a look-up
  // begun in the callback keeps its own.
  zyrInetAddress* result = g_sockets.lookupResult;
  g_sockets.lookupResult = nullptr;
  if (address && result) result->address = address;
  dispatch(SOCKET_CALLBACK_LOOKUP, 0, address ? result : nullptr, sizeof(zyrInetAddress));
}

// ---- the options extension -----------------------------------------------------------------------

bool optionTarget(int32_t option, int* level, int* name) {
  switch (option) {
    case 1: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
    case 2: *level = SOL_SOCKET; *name = SO_KEEPALIVE; return true;
    case 3: *level = SOL_SOCKET; *name = SO_BROADCAST; return true;
    case 4: *level = IPPROTO_IP; *name = IP_ADD_MEMBERSHIP; return true;
    case 5: *level = IPPROTO_IP; *name = IP_DROP_MEMBERSHIP; return true;
    default: return false;
  }
}

// Returns 1 for a refusal and 0 for options 1 to 5 with usable arguments. Option 7 gets the plain
// parameter error, and option 0 with good arguments the one that names the number.
int32_t optionCheck(int32_t option, bool argumentsOk) {
  if (!argumentsOk || option >= 6) {
    paramError(ZYR_PRI_FAILURE);
    return 1;
  }
  if (option <= 0) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "Unhandled socket option: %d", option);
    return 1;
  }
  return 0;
}

void registerOptionsExtension() {
  // Does nothing when the extension subsystem is not running or the first name is already
  // registered, so a restart of the sockets does not register the pair twice.
  if (!subsystemIsStarted(SUBSYS_EXT) || extFindByHash(zyrHashNameFolded("zyrSocketOpt"))) return;
  // The order of the two functions is the layout the application sees: set first, then get. Both
  // names below share this table.
  static const zyrFn kTable[] = {reinterpret_cast<zyrFn>(zyrSocketOptSet),
                                 reinterpret_cast<zyrFn>(zyrSocketOptGet)};
  static const uint32_t kFlags[2] = {};
  zyrEdkRegister("zyrSocketOpt", kTable, sizeof kTable, kFlags, nullptr, nullptr, 0);
  zyrEdkRegister("zyrExtSocketOpt", kTable, sizeof kTable, kFlags, nullptr, nullptr, 0);
}

}  // namespace

// ---- error mapping and the poll ---------------------------------------------------------------------

uint32_t socketMapOsError(int osError) {
  switch (osError) {
    case 0: return ZYR_ERR_NONE;
    case EINVAL:
    case EBADF:
    case EADDRNOTAVAIL: return ZYR_ERR_PARAM;
    case EPIPE:
    case ESHUTDOWN: return ZYR_SOCKET_ERR_SHUTDOWN;
    case EACCES: return ZYR_ERR_UNAVAIL;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this case covers both.
    case EAGAIN: return ZYR_SOCKET_ERR_WOULDBLOCK;
    case EINPROGRESS: return ZYR_SOCKET_ERR_INPROGRESS;
    case EALREADY: return ZYR_SOCKET_ERR_ALREADY;
    case ENOTSOCK: return ZYR_SOCKET_ERR_NOTSOCK;
    case EPFNOSUPPORT:
    case EAFNOSUPPORT: return ZYR_ERR_UNSUPPORTED;
    case EMSGSIZE: return ZYR_SOCKET_ERR_MSGSIZE;
    case EADDRINUSE: return ZYR_SOCKET_ERR_ADDRINUSE;
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH: return ZYR_SOCKET_ERR_NETDOWN;
    case ECONNABORTED:
    case ECONNRESET: return ZYR_SOCKET_ERR_CONNRESET;
    case EISCONN: return ZYR_SOCKET_ERR_ISCONN;
    case ENOTCONN: return ZYR_SOCKET_ERR_NOTCONN;
    case ETIMEDOUT: return ZYR_SOCKET_ERR_TIMEDOUT;
    case ECONNREFUSED: return ZYR_SOCKET_ERR_CONNREFUSED;
    default: return ZYR_ERR_GENERIC;
  }
}

// One pass of the yield service: deliver a finished look-up, advance connects, test readiness,
// dispatch events and tell the watcher what is still wanted. It must run on the application side,
// since it uses the socket table without a lock.
void socketPoll() {
  if (!g_sockets.running) {
    unavailable();
    return;
  }
  deliverLookup();

  // Ties each entry of fds to the socket it was made for. The slot alone is not enough, because a
  // callback may close that socket and create another in its place.
  struct Polled {
    int slot;
    uint32_t generation;
  };
  Polled polled[SOCKET_COUNT];
  pollfd fds[SOCKET_COUNT];
  int count = 0;
  // Copied first: a connect callback may close sockets while the list is walked.
  int order[SOCKET_COUNT];
  const int activeCount = g_sockets.activeCount;
  std::memcpy(order, g_sockets.active, sizeof(int) * activeCount);
  uint32_t generations[SOCKET_COUNT];
  for (int i = 0; i < activeCount; ++i) generations[i] = g_sockets.records[order[i]].generation;

  for (int i = 0; i < activeCount; ++i) {
    // The reference stays valid through every callback, as the table never moves; only its
    // contents may change, which is what the generation checks detect.
    zyrSocketRecord& record = g_sockets.records[order[i]];
    if (!record.inUse || record.generation != generations[i]) continue;
    const zyrSocket handle = handleOf(order[i]);
    // Calling connect again is how the result of an attempt in progress is found. It runs
    // unreported, so an attempt still open does not record an error at every yield.
    if (record.connectPending || registered(SOCKET_CALLBACK_CONNECT, handle)) connectAttempt(&record, false);
    if (!record.inUse || record.generation != generations[i]) continue;
    short events = 0;
    if (record.accepting || registered(SOCKET_CALLBACK_READABLE, handle)) events |= POLLIN;
    if (registered(SOCKET_CALLBACK_WRITABLE, handle)) events |= POLLOUT;
    if (!events) continue;
    polled[count] = {order[i], record.generation};
    fds[count] = {record.os, events, 0};
    ++count;
  }

  if (count > 0) {
    // A timeout of zero makes this a look at the current state, so the service never delays the
    // yield that runs it.
    if (::poll(fds, static_cast<nfds_t>(count), 0) < 0) {
      osError(errno);
    } else {
      for (int i = 0; i < count; ++i) {
        zyrSocketRecord& record = g_sockets.records[polled[i].slot];
        const zyrSocket handle = handleOf(polled[i].slot);
        const short ready = fds[i].revents;
        if (!record.inUse || record.generation != polled[i].generation) continue;
        // An error or hang-up counts as ready too, so that the application's next send or receive
        // can learn the reason. The first test keeps such a result from producing an event that
        // was not asked for.
        if ((fds[i].events & POLLOUT) && (ready & (POLLOUT | POLLERR | POLLHUP)))
          dispatch(SOCKET_CALLBACK_WRITABLE, handle, nullptr, 0);
        // The writable callback may have closed the socket, so the record is checked again before
        // the read side is handled.
        if (!record.inUse || record.generation != polled[i].generation) continue;
        if ((fds[i].events & POLLIN) && (ready & (POLLIN | POLLERR | POLLHUP))) {
          if (record.accepting) {
            // Cleared before the event, because zyrSocketAccept sets it again when called from the
            // callback; clearing it afterwards would undo that and stop further accept events.
            record.accepting = 0;
            dispatch(SOCKET_CALLBACK_ACCEPT, handle, nullptr, 0);
          }
          if (record.inUse && record.generation == polled[i].generation)
            dispatch(SOCKET_CALLBACK_READABLE, handle, nullptr, 0);
        }
      }
    }
  }

  // Tell the watcher what is wanted now, after the callbacks had their say.
  std::vector<pollfd> wanted;
  // Built from the current table rather than from fds, because callbacks may have opened, closed
  // or re-armed sockets. A pending connect is watched for writing, the way its completion shows.
  for (int i = 0; i < g_sockets.activeCount; ++i) {
    const int slot = g_sockets.active[i];
    const zyrSocketRecord& record = g_sockets.records[slot];
    const zyrSocket handle = handleOf(slot);
    short events = 0;
    if (record.connectPending || registered(SOCKET_CALLBACK_CONNECT, handle)) events |= POLLOUT;
    if (record.accepting || registered(SOCKET_CALLBACK_READABLE, handle)) events |= POLLIN;
    if (registered(SOCKET_CALLBACK_WRITABLE, handle)) events |= POLLOUT;
    if (events) wanted.push_back({record.os, events, 0});
  }
  // Published even when empty: after a wake-up the watcher waits for this kick before it looks at
  // sockets again.
  watcherPublish(std::move(wanted));
}

// Unlike recordOf it records no error; a bad or closed handle just gives -1. The descriptor still
// belongs to the record, so the caller must not close it.
int socketOsHandle(zyrSocket socket) {
  const int slot = socket - SOCKET_HANDLE_BASE;
  if (slot < 0 || slot >= SOCKET_COUNT || !g_sockets.records[slot].inUse) return -1;
  return g_sockets.records[slot].os;
}

// ---- subsystem --------------------------------------------------------------------------------------

int socketStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_sockets, sizeof g_sockets);
  if (!watcherStart()) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, "Socket initialisation failed.");
    return 1;
  }
  {
    std::lock_guard<std::mutex> hold(g_lookup.lock);
    // Outdates any look-up thread still running from before an earlier stop, so its late answer is
    // not taken for one of this run.
    ++g_lookup.request;
    g_lookup.completed = 0;
  }
  // Must be set before the service is installed, since socketPoll records an error whenever it
  // finds the device not running.
  g_sockets.running = true;
  deviceSetYieldService(DEVICE_SERVICE_SOCKETS, socketPoll);
  registerOptionsExtension();
  return 0;
}

// The yield service goes first, so that no poll runs on a table being emptied. The watcher is
// joined before the globals are cleared, while a look-up thread may outlive the stop and is only
// outdated.
void socketStop() {
  deviceSetYieldService(DEVICE_SERVICE_SOCKETS, nullptr);
  while (g_sockets.activeCount > 0) removeRecord(&g_sockets.records[g_sockets.active[0]]);
  {
    std::lock_guard<std::mutex> hold(g_lookup.lock);
    ++g_lookup.request;
    g_lookup.completed = 0;
  }
  watcherStop();
  zeroGlobals(kSubsystemIndex, &g_sockets, sizeof g_sockets);
}

// ---- entries: sockets ---------------------------------------------------------------------------------

zyrSocket zyrSocketCreate(int32_t type, int32_t reserved) {
  if (!g_sockets.running) return unavailable();
  if (type != 0 && type != 1) {
    paramError(ZYR_PRI_FAILURE);
    return 0;
  }
  // The slot is found before the system socket is made, so a full table leaves nothing to close.
  // It is not taken until addRecord, and a failure in between leaves it free.
  const int slot = freeSlot();
  if (slot < 0) return errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_TOO_MANY, ZYR_PRI_FAILURE, nullptr);
  if (reserved != 0) return errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
  const int os = type == 0 ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)
                           : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (os < 0) {
    osError(errno);
    return 0;
  }
  if (!setUp(os)) {
    ::close(os);
    return 0;
  }
  return addRecord(slot, os, static_cast<uint8_t>(type));
}

int32_t zyrSocketClose(zyrSocket socket) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  // Must come before the slot is freed: callbacks are keyed by the handle, and a later socket in
  // the same slot would otherwise inherit them.
  callbacksUnRegisterDevice(ZYR_DEV_SOCKET, instanceOf(socket));
  removeRecord(record);
  return 0;
}

int32_t zyrSocketBind(zyrSocket socket, const zyrInetAddress* address, int32_t reuseAddress) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  if (record->bound) {
    paramError(ZYR_PRI_FAILURE);
    return 1;
  }
  sockaddr_in local = toSockaddr(address);
  // Without a port from the caller, AP_CLIENT_PORT may supply one. It is always read as an
  // ordinary number and so converted with htons whatever the application's version; "8080" gives
  // port 8080, while "0", "70000" or "abc" leaves the choice to the system.
  if (local.sin_port == 0) {
    if (const char* port = std::getenv("AP_CLIENT_PORT")) {
      char* end = nullptr;
      const long value = std::strtol(port, &end, 10);
      if (end != port && value > 0 && value <= 65535) local.sin_port = htons(static_cast<uint16_t>(value));
    }
  }
  // Has to be set before bind, which is where the system checks whether the address may be reused.
  if (reuseAddress) {
    const int on = 1;
    ::setsockopt(record->os, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(record->os, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    osError(errno);
    return 1;
  }
  record->bound = 1;
  return 0;
}

int32_t zyrSocketListen(zyrSocket socket, int32_t backlog) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  // The backlog is narrowed to 16 bits: 128 stays 128, while 70000 becomes 4464.
  if (::listen(record->os, static_cast<int16_t>(backlog)) != 0) {
    osError(errno);
    return 1;
  }
  // From now on socketPoll looks for an incoming connection and sends the accept event.
  record->accepting = 1;
  return 0;
}

zyrSocket zyrSocketAccept(zyrSocket socket, zyrInetAddress* address, zyrInstanceCallback callback,
                          void* userData) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 0;
  // Checked before accepting, so that with a full table the connection stays in the system's queue
  // and can be accepted later.
  const int slot = freeSlot();
  if (slot < 0) return errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_TOO_MANY, ZYR_PRI_FAILURE, nullptr);
  // Removes an earlier registration of the same callback, so that repeated calls do not add it
  // twice. It is registered again below only when no connection could be taken.
  if (callback) unregisterQuietly(SOCKET_CALLBACK_ACCEPT, reinterpret_cast<CallbackFn>(callback), instanceOf(socket));
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // The new descriptor does not inherit non-blocking mode from the listening one on Linux, so
  // setUp has to run on it as well.
  const int os = ::accept4(record->os, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (os < 0) {
    osError(errno);
    if (callback)
      callbacksRegisterSpecific(ZYR_DEV_SOCKET, SOCKET_CALLBACK_IDS, SOCKET_CALLBACK_ACCEPT, callback,
                                userData, false, instanceOf(socket));
    return 0;
  }
  if (!setUp(os)) {
    ::close(os);
    return 0;
  }
  fillAddress(address, peer);
  // Asks for the next event, which the poll had switched off when it announced this connection.
  record->accepting = 1;
  const zyrSocket handle = addRecord(slot, os, 0);
  // An accepted connection already has a local address, so a later bind on it is refused.
  g_sockets.records[slot].bound = 1;
  return handle;
}

int32_t zyrSocketConnect(zyrSocket socket, const zyrInetAddress* address, zyrInstanceCallback callback,
                         void* userData) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  if (!address) {
    paramError(ZYR_PRI_MISUSE);
    return 1;
  }
  // Registered before the attempt, because an attempt that ends at once sends its event from
  // within this call.
  if (callback) {
    unregisterQuietly(SOCKET_CALLBACK_CONNECT, reinterpret_cast<CallbackFn>(callback), instanceOf(socket));
    callbacksRegisterSpecific(ZYR_DEV_SOCKET, SOCKET_CALLBACK_IDS, SOCKET_CALLBACK_CONNECT, callback,
                              userData, false, instanceOf(socket));
  }
  // Kept in the record because every later attempt made by socketPoll needs the target, long after
  // the caller's address may be gone.
  std::memcpy(&record->remote, address, sizeof record->remote);
  record->connectPending = 1;
  // Returns 0 only when connected at once. An attempt still in progress also returns 1; the
  // recorded error, in-progress rather than a failure such as refused, tells the two apart.
  return connectAttempt(record, true) ? 0 : 1;
}

int32_t zyrSocketSend(zyrSocket socket, const void* data, uint32_t length, int32_t flags) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return -1;
  if (record->connectPending) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_SOCKET_ERR_NOTCONN, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as shutdown, instead of
  // a SIGPIPE that would by default end the process. The system may take fewer bytes than asked,
  // so the caller must go by the returned count.
  const ssize_t sent = ::send(record->os, data, length, MSG_NOSIGNAL);
  if (sent < 0) {
    osError(errno);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

int32_t zyrSocketRecv(zyrSocket socket, void* buffer, uint32_t size, int32_t flags) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return -1;
  if (record->connectPending) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_SOCKET_ERR_NOTCONN, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  // On a stream, 0 for a non-empty buffer means that the other side has finished sending; having
  // nothing to read yet gives -1 with would-block.
  const ssize_t got = ::recv(record->os, buffer, size, 0);
  if (got < 0) {
    osError(errno);
    return -1;
  }
  return static_cast<int32_t>(got);
}

int32_t zyrSocketSendTo(zyrSocket socket, const void* data, uint32_t length, int32_t flags,
                        const zyrInetAddress* to) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return -1;
  if (record->type != 1) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  if (!to) {
    paramError(ZYR_PRI_MISUSE);
    return -1;
  }
  // The system gives an unbound datagram socket a local port when it first sends, so replies can
  // be received without an explicit bind.
  record->bound = 1;
  const sockaddr_in target = toSockaddr(to);
  const ssize_t sent = ::sendto(record->os, data, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
  if (sent < 0) {
    osError(errno);
    return -1;
  }
  return static_cast<int32_t>(sent);
}

int32_t zyrSocketRecvFrom(zyrSocket socket, void* buffer, uint32_t size, int32_t flags, zyrInetAddress* from) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return -1;
  if (record->type != 1) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_ERR_UNSUPPORTED, ZYR_PRI_FAILURE, nullptr);
    return -1;
  }
  // Before a bind or a send the socket has no local port to which a datagram could come.
  if (!record->bound) {
    paramError(ZYR_PRI_FAILURE);
    return -1;
  }
  sockaddr_in sender{};
  socklen_t length = sizeof sender;
  const ssize_t got = ::recvfrom(record->os, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &length);
  if (got < 0) {
    osError(errno);
    return -1;
  }
  // The sender may be left out: fillAddress ignores a null record.
  fillAddress(from, sender);
  return static_cast<int32_t>(got);
}

int32_t zyrSocketGetPeerName(zyrSocket socket, zyrInetAddress* address) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // Fails with not-connected while a connect is still in progress, so it also shows whether the
  // connection stands.
  if (::getpeername(record->os, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    osError(errno);
    return 1;
  }
  fillAddress(address, peer);
  return 0;
}

// Tells the application which port the system chose after a bind with port 0.
int32_t zyrSocketGetLocalName(zyrSocket socket, zyrInetAddress* address) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(record->os, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    osError(errno);
    return 1;
  }
  fillAddress(address, local);
  return 0;
}

namespace {

// Shared by the readable and writable entries. The registration is the only state: socketPoll asks
// for it at each pass, so arming or disarming takes effect at the next yield. A null callback
// disarms.
int32_t armCallback(zyrSocket socket, int32_t id, zyrInstanceCallback callback, void* userData) {
  if (!recordOf(socket)) return 1;
  if (!callback) {
    unregisterQuietly(id, nullptr, instanceOf(socket));
    return 0;
  }
  return callbacksRegisterSpecific(ZYR_DEV_SOCKET, SOCKET_CALLBACK_IDS, id, callback, userData, false,
                                   instanceOf(socket));
}

}  // namespace

int32_t zyrSocketReadable(zyrSocket socket, zyrInstanceCallback callback, void* userData) {
  return armCallback(socket, SOCKET_CALLBACK_READABLE, callback, userData);
}

int32_t zyrSocketWritable(zyrSocket socket, zyrInstanceCallback callback, void* userData) {
  return armCallback(socket, SOCKET_CALLBACK_WRITABLE, callback, userData);
}

// An unknown property gives -1 with an error, a value that no known property has.
int32_t zyrSocketGetInt(int32_t property) {
  if (!g_sockets.running) return unavailable() - 1;
  switch (property) {
    case 0: return SOCKET_COUNT;
    case 1:
    case 2:
    case 6: return 1;
    default:
      paramError(ZYR_PRI_FAILURE);
      return -1;
  }
}

const char* zyrSocketGetString(int32_t property) {
  // All calls share this one buffer, so a caller must copy a result it wants to keep past the next
  // call.
  char* out = g_sockets.stringBuffer;
  out[0] = '\0';
  if (!g_sockets.running) {
    unavailable();
    return out;
  }
  char host[256] = {};
  switch (property) {
    case 3: {
      // One byte less than the buffer, which is zero-filled, so that a name cut by the system is
      // still terminated.
      if (::gethostname(host, sizeof host - 1) != 0) break;
      const uint32_t address = resolve(host);
      if (address == 0) break;
      // The shift leaves the first octet of the address; for 0.x.x.x the answer is an empty string
      // without an error.
      if ((ntohl(address) >> 24) == 0) return out;
      sockaddr_in in{};
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = address;
      char full[NI_MAXHOST] = {};
      if (::getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, full, sizeof full, nullptr, 0,
                        NI_NAMEREQD) != 0)
        break;
      // The domain is what follows the first dot: "box.example.org" gives "example.org", and a
      // name without a dot is returned whole.
      const char* dot = std::strchr(full, '.');
      // A longer name is cut to the string's size.
      std::snprintf(out, kStringMax, "%.*s", static_cast<int>(kStringMax - 1), dot ? dot + 1 : full);
      return out;
    }
    case 4:
      if (::gethostname(host, sizeof host - 1) != 0) break;
      std::snprintf(out, kStringMax, "%.*s", static_cast<int>(kStringMax - 1), host);
      return out;
    case 5: return out;
    default: break;
  }
  // The cases that break out of the switch end here, with an empty string and a parameter error.
  out[0] = '\0';
  paramError(ZYR_PRI_FAILURE);
  return out;
}

// ---- entries: names and addresses ---------------------------------------------------------------------

int32_t zyrInetLookup(const char* name, zyrInetAddress* result, zyrCallback callback, void* userData) {
  if (!g_sockets.running) return unavailable() + 1;
  if (!name || !result) {
    paramError(ZYR_PRI_MISUSE);
    return 1;
  }
  // The registered callback itself marks a look-up in progress, so only one can run at a time.
  if (callbacksIsRegistered(ZYR_DEV_SOCKET, SOCKET_CALLBACK_LOOKUP, nullptr, nullptr)) {
    errorRaise(ZYR_DEV_SOCKET, ZYR_SOCKET_ERR_ALREADY, ZYR_PRI_FAILURE, "DNS lookup already in progress");
    return 1;
  }
  std::memset(result, 0, sizeof *result);
  if (!callback) {
    const uint32_t address = resolve(name);
    if (address) {
      result->address = address;
      dispatch(SOCKET_CALLBACK_LOOKUP, 0, result, sizeof *result);
      return 0;
    }
    dispatch(SOCKET_CALLBACK_LOOKUP, 0, nullptr, 0);
    errorRaise(ZYR_DEV_SOCKET, ZYR_SOCKET_ERR_UNKNOWN_HOST, ZYR_PRI_FAILURE, nullptr);
    return 1;
  }
  if (callbacksRegister(ZYR_DEV_SOCKET, SOCKET_CALLBACK_IDS, SOCKET_CALLBACK_LOOKUP, callback, userData, false) != 0)
    return 1;
  auto* job = static_cast<LookupJob*>(std::calloc(1, sizeof(LookupJob)));
  if (!job) return 1;
  std::snprintf(job->name, sizeof job->name, "%s", name);
  {
    std::lock_guard<std::mutex> hold(g_lookup.lock);
    g_lookup.completed = 0;
    // Numbered before the thread starts, so the thread compares against its own request and any
    // older one is outdated.
    job->request = ++g_lookup.request;
  }
  g_sockets.lookupResult = result;
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Detached because nobody joins it: stopping or cancelling never has to wait for a slow
  // resolver.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const int started = ::pthread_create(&thread, &attributes, lookupMain, job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    // No thread took over the job, so it is still owned here.
    std::free(job);
    g_sockets.lookupResult = nullptr;
    return 1;
  }
  return 0;
}

// The resolver cannot be interrupted, so the thread runs on; raising the request number makes it
// discard its answer. Afterwards result is no longer written and the caller may free it.
void zyrInetLookupCancel(void) {
  if (!g_sockets.running) return;
  unregisterQuietly(SOCKET_CALLBACK_LOOKUP, nullptr, nullptr);
  std::lock_guard<std::mutex> hold(g_lookup.lock);
  ++g_lookup.request;
  g_lookup.completed = 0;
  g_sockets.lookupResult = nullptr;
}

int32_t zyrInetAton(uint32_t* address, const char* text) {
  if (!address || !text) return 1;
  in_addr parsed{};
  if (::inet_aton(text, &parsed) == 0 || parsed.s_addr == INADDR_NONE) return 1;
  *address = parsed.s_addr;
  return 0;
}

char* zyrInetNtoa(uint32_t address, char* buffer, uint32_t size) {
  if (!buffer) return nullptr;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (n < 0 || static_cast<uint32_t>(n) >= size) return nullptr;
  std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
  return buffer;
}

char* zyrInetToString(zyrInetAddress* address) {
  if (!address) return nullptr;
  // The text lives inside the address record, so it lasts as long as the record and is overwritten
  // by the next call on it.
  char* out = address->text;
  if (address->kind == 0) {
    char dotted[16];
    zyrInetNtoa(address->address, dotted, sizeof dotted);
    // Going through portToNet and back gives the ordinary number for either port order, so port 80
    // prints as 80 for every application version.
    std::snprintf(out, sizeof address->text, "%s:%d", dotted, static_cast<int>(ntohs(portToNet(address->port))));
  } else if (address->shortName) {
    std::snprintf(out, sizeof address->text, "@%.6s", address->name);
  } else {
    std::snprintf(out, sizeof address->text, "%.127s", address->name);
  }
  return out;
}

// These four swap unconditionally, which is the right conversion on a little-endian machine:
// 0x01020304 becomes 0x04030201. A swap undoes itself, so each pair shares one form.
uint32_t zyrInetHtonl(uint32_t value) { return __builtin_bswap32(value); }
uint32_t zyrInetNtohl(uint32_t value) { return __builtin_bswap32(value); }
uint16_t zyrInetHtons(uint16_t value) { return __builtin_bswap16(value); }
uint16_t zyrInetNtohs(uint16_t value) { return __builtin_bswap16(value); }

// ---- the options extension ------------------------------------------------------------------------------

int32_t zyrSocketOptSet(zyrSocket socket, int32_t option, const void* value, int32_t length) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  if (optionCheck(option, value && length > 0)) return 1;
  int level = 0;
  int name = 0;
  // The result needs no check, since optionCheck has let through only 1 to 5, the numbers that
  // optionTarget knows.
  optionTarget(option, &level, &name);
  // The value goes to the system as it is, so it must have the layout setsockopt expects: an int
  // for options 1 to 3, a multicast request for 4 and 5. A refusal by the system returns 1 without
  // recording an error.
  return ::setsockopt(record->os, level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : 1;
}

int32_t zyrSocketOptGet(zyrSocket socket, int32_t option, void* buffer, int32_t* length) {
  zyrSocketRecord* record = recordOf(socket);
  if (!record) return 1;
  if (optionCheck(option, buffer && length && *length > 0)) return 1;
  int level = 0;
  int name = 0;
  optionTarget(option, &level, &name);
  // The length works both ways: the buffer's size going in, the number of bytes written coming
  // out. It is left unchanged when the call fails.
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockopt(record->os, level, name, buffer, &size) != 0) return 1;
  *length = static_cast<int32_t>(size);
  return 0;
}
