// What the game uses of the loader core: the bound system layer (debug callbacks, the device's
// quit request, properties, callbacks and yield, files, sockets, heaps and timers), called by the
// entries' own names. The device reports OS number 3 and "WINDOWS"; the timers count from process
// start and are the only clocks the game reads.
#pragma once
#include "qxcrt/zyr_api.h"
