// The thread core as far as the loader's own main thread needs it: the loader lock and the
// main thread's record.
#include "errors.h"
#include "subsystems.h"
#include "table.h"

int threadCoreStart() {
  loaderLockCreate();
  threadRecordAttach();
  loaderLockAcquire();
  return 0;
}

void threadCoreStop() {
  loaderLockDestroy();
  threadRecordDetach();
}
