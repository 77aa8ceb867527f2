// The one listening socket every service of the relay (and the store service's in-process
// server in tests) opens: TCP on 127.0.0.1, never another address.
#pragma once
#include <cstdint>

// Non-blocking; -1 on failure with the reason in errno. port 0 takes a free port; *bound receives
// the port taken.
int RelayListen(uint16_t port, uint16_t* bound);
