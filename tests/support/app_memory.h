// The application's Memory subsystem for tests of services that hand out application memory (the
// caller frees it with zyrFree): heap 0 comes straight from the process heap, so the leak checker
// sees every block an application would be left holding.
#pragma once
#include "config.h"
#include "subsystems.h"

namespace testsupport {

inline bool startAppMemoryOnProcessHeap() {
  configStart();
  configSet("ZYR", "MemFlags0", "OS_DIRECT", true);
  return subsystemsStart(SUBSYS_MEMORY) == 0;
}

inline void stopAppMemory() {
  subsystemsStop(SUBSYS_MEMORY);
  configStop();
}

}  // namespace testsupport
