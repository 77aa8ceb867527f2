#include "device.h"

#include <cstring>

#include "entries.h"
#include "errors.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"

namespace {

struct DeviceCore {
  int32_t state;
  AppResults results;
  AppVersion version;
};
DeviceCore g_core;
// The results outlive the core: they carry one application's exit code into the next run.
AppResults g_results;

}  // namespace

void deviceCoreStart() {
  g_core.state = DEVICE_RUNNING;
  threadRecordAttach();
}

void deviceCoreStop() {
  const AppVersion version = g_core.version;
  g_core = {};
  g_core.version = version;
}

void deviceNoteYieldTime() {}

int32_t deviceState() { return g_core.state; }
void deviceSetState(int32_t state) { g_core.state = state; }
AppResults& appResults() { return g_results; }
AppVersion& appVersion() { return g_core.version; }
int32_t deviceFreeMemoryKb() { return -1; }

int32_t zyrDeviceGetInt(int32_t property) {
  switch (property) {
    case 5: return g_core.state;
    case 15: return g_results.previousExitCode;
    case 23: return g_results.previousExceptionCode;
    default:
      errorSetDetail(nullptr);
      errorSet(ZYR_DEV_DEVICE, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
      return -1;
  }
}

int32_t zyrDeviceSetInt(int32_t property, int32_t value) {
  switch (property) {
    case 15:
      g_results.exitCode = static_cast<int8_t>(value);
      return 0;
    default:
      errorSetDetail(nullptr);
      errorSet(ZYR_DEV_DEVICE, ZYR_ERR_PARAM, ZYR_PRI_FAILURE);
      return 1;
  }
}

int32_t zyrDeviceExecPushNext(const char* name, const char* prependConfig, const char* appendConfig) {
  // Applications older than 4.8 did not know the two texts and may pass anything there.
  const AppVersion& v = g_core.version;
  if (v.major < 4 || (v.major == 4 && v.minor < 8)) prependConfig = appendConfig = nullptr;
  return execPushModule(name, nullptr, prependConfig, appendConfig);
}

void zyrDeviceLoaderCallStart(int32_t lockMode, void* function) { loaderCallStart(lockMode, function); }
void zyrDeviceLoaderCallDone(int32_t lockMode, void* function) { loaderCallDone(lockMode); }

int32_t zyrEdkGetAppVersionMajor() { return g_core.version.major; }
int32_t zyrEdkGetAppVersionMinor() { return g_core.version.minor; }
