// Time of the runtime over the system layer's timers: wall-clock time from zyrTimerGetUTC, the
// local offset from zyrTimerGetLocaltimeOffset, a monotonic clock from zyrTimerGetUST. Sleeping
// yields to the device so the application thread keeps serving the loader.
#include <ctime>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {
// localtime hands out one record, as the C library's does.
std::tm g_brokenDown;
}  // namespace

namespace qxcrt {

int32_t time(int32_t* out) {
  const int32_t seconds = static_cast<int32_t>(zyrTimerGetUTC() / 1000);
  if (out) *out = seconds;
  return seconds;
}

int gettimeofday(timeval* value, timezone* zone) {
  const int64_t ms = zyrTimerGetUTC();
  if (value) {
    value->tv_sec = static_cast<int32_t>(ms / 1000);
    value->tv_usec = static_cast<int32_t>(ms % 1000) * 1000;
  }
  if (zone) *zone = {};
  return 0;
}

std::tm* localtime(const int32_t* seconds) {
  if (!seconds) return nullptr;
  const int64_t utcMs = static_cast<int64_t>(*seconds) * 1000;
  const int64_t offsetMs = zyrTimerGetLocaltimeOffset(&utcMs);
  const std::time_t local = static_cast<std::time_t>(*seconds + offsetMs / 1000);
  if (!gmtime_r(&local, &g_brokenDown)) return nullptr;
  g_brokenDown.tm_isdst = -1;
  return &g_brokenDown;
}

int usleep(uint32_t microseconds) {
  if (microseconds) zyrDeviceYield(static_cast<int32_t>(microseconds / 1000));
  return 0;
}

}  // namespace qxcrt

int64_t QxCrtClockMs() { return zyrTimerGetUST(); }
