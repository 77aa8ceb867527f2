// Process control of the runtime. The application is not the process: exit and abort leave the
// application through the system layer, and the loader goes on with its run loop.
#include "qxcrt/qxcrt.h"
#include "qxcrt/startup.h"
#include "qxcrt/zyr_api.h"

namespace {
// What getpid reports: the runtime's one process.
constexpr int kProcessId = 77;
constexpr int kAbortCode = 255;
}  // namespace

namespace qxcrt {

void exit(int code) {
  ExitRun();
  zyrDeviceExit(code);
}

void abort() { zyrDeviceExit(kAbortCode); }

int getpid() { return kProcessId; }

int kill(int process, int signal) { return -1; }

}  // namespace qxcrt
