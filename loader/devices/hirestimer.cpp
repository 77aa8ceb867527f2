/*
 * Offers the loader's nanosecond counter as an extension with one function; registering does
 * nothing when an extension of that name is already there.
 */
#include "hirestimer.h"

#include "entries.h"
#include "extensions.h"
#include "timers.h"
#include "zyr/zyr_table.h"

int64_t hiResTimerNanoseconds() { return timerNowNs(); }

void hiResTimerRegister() {
  static constexpr char kName[] = "zyrHighResTimer";
  if (extFindByHash(zyrHashNameFolded(kName))) return;
  static const zyrFn kTable[] = {reinterpret_cast<zyrFn>(hiResTimerNanoseconds)};
  // The entry carries a flag, which extRegisterOnce would not pass on.
  static const uint32_t kFlags[1] = {ZYR_FLAG_MARKER};
  zyrEdkRegister(kName, kTable, sizeof kTable, kFlags, nullptr, nullptr, 0);
}
