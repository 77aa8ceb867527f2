// The high-resolution timer extension "zyrHighResTimer": one function, the loader's nanosecond
// counter (the same reading the timers offer).
#pragma once
#include <cstdint>

void hiResTimerRegister();
int64_t hiResTimerNanoseconds();
