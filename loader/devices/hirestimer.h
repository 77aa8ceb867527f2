// The high-resolution timer extension "zyrHighResTimer": one function, the loader's nanosecond
// counter (the same reading the timers offer).
// Depends on: the timers (timerNowNs), the extension registry.
#pragma once
#include <cstdint>

void hiResTimerRegister();
int64_t hiResTimerNanoseconds();
