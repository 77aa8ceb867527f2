// The loader's real socket device for the runtime's socket tests and the HTTP client's tests: the
// callbacks, the thread core, the timers and the Socket subsystem run in-process, and the test
// thread plays the application's main thread.
// Kept apart from the module's declarations: the loader and the module name their functions alike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/test_table.h"

namespace socketside {

// Starts the loader's side; false on failure.
bool start();
void stop();
// Binds the socket, name, timer and device entries of the table to the loader's own (the device's
// exit and property setter stay the harness's fakes).
void addEntries(testsupport::TestTable& table);
// A quit request of the environment, as closing the window makes one.
void requestQuit();
// The loader's own yield with no wait: it delivers what the device has queued.
int64_t loaderYield();

// Plain host sockets for the far end of a test, on 127.0.0.1. -1 on failure.
int listenLoopback(uint16_t* port);
// Waits up to two seconds for a connection.
int acceptPeer(int listener);
// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort();
bool sendAll(int fd, const void* data, size_t size);
// Reads until atMost bytes have come or ms milliseconds pass without any; the count read.
size_t receiveAll(int fd, size_t atMost, int ms);
void closeFd(int fd);

}  // namespace socketside
