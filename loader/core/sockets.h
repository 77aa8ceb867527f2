// The Socket device: IPv4 stream and datagram sockets, host-name look-up, address helpers and the
// socket-options extension ("zyrSocketOpt", also registered as "zyrExtSocketOpt").
//
// Every OS socket is non-blocking. Readiness is found by polling: every yield runs socketPoll,
// which tries pending connects again and turns readiness into one-shot callbacks (device 12:
// 0 look-up finished, 1 connect finished, 2 incoming connection, 3 readable, 4 writable; ids 1 to 4
// carry the socket handle as their instance). So that a thread asleep in zyrDeviceYieldUntilEvent
// runs its poll promptly, a watcher thread waits in poll(2) on the sockets the last poll wanted
// and wakes the application threads once when one of them becomes ready.
//
// Host-name look-ups with a callback run on a thread of their own. The thread writes its answer
// into the device's own storage only; the poll (on an application thread, under the loader lock)
// copies it into the caller's record, and only while the request is still the current one, so a
// cancelled look-up can never write into a record the caller has let go.
//
// A connect attempt made by the poll records nothing while it is open or succeeds; when it fails,
// its reason is recorded in the polling thread's Socket slot before the connect-finished event,
// whose data says only that it failed, so the callback can read why.
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL). OS errors map onto the device's codes; an OS error that
// has no code of its own is recorded as ZYR_ERR_GENERIC with its number, never as "no error".
//
// Settings read: [ZYR] SockNoDelay. Environment read: AP_CLIENT_PORT.
#pragma once
#include <cstdint>

#include "zyr/zyr_types.h"

constexpr int SOCKET_COUNT = 32;
constexpr int32_t SOCKET_HANDLE_BASE = 3000;
constexpr int32_t SOCKET_CALLBACK_IDS = 5;

enum : int32_t {
  SOCKET_CALLBACK_LOOKUP = 0,
  SOCKET_CALLBACK_CONNECT = 1,
  SOCKET_CALLBACK_ACCEPT = 2,
  SOCKET_CALLBACK_READABLE = 3,
  SOCKET_CALLBACK_WRITABLE = 4,
};

// The Socket code for an OS error number (errno); 0 only for 0.
uint32_t socketMapOsError(int osError);

// One round of readiness polling: the look-up result, connect attempts, readable and writable
// events. Runs in every yield; the tests call it directly too.
void socketPoll();

// The socket-options extension's functions. option: 1 TCP no-delay, 2 keep-alive, 3 broadcast,
// 4 and 5 multicast membership add and drop. 0 on success, 1 on failure.
int32_t zyrSocketOptSet(zyrSocket socket, int32_t option, const void* value, int32_t length);
int32_t zyrSocketOptGet(zyrSocket socket, int32_t option, void* buffer, int32_t* length);

// The OS socket behind a handle, or -1 (for tests).
int socketOsHandle(zyrSocket socket);
