// The device core: the device state, the results of the application runs, and the bookkeeping
// that the subsystem starts share.
#pragma once
#include <cstdint>

enum DeviceState : int32_t { DEVICE_PAUSING = 3, DEVICE_QUITTING = 4, DEVICE_RUNNING = 5 };

void deviceCoreStart();
void deviceCoreStop();
// Records the current time as the time of the last yield.
void deviceNoteYieldTime();

int32_t deviceState();
void deviceSetState(int32_t state);

// Results of the running application and of the one before it (device properties 15 and 23).
struct AppResults {
  int8_t exitCode;
  uint8_t exceptionCode;
  int8_t previousExitCode;
  uint8_t previousExceptionCode;
};
AppResults& appResults();

// Version of the running application's module (0 when it exports none) and its architecture.
struct AppVersion {
  uint8_t major;
  uint8_t minor;
  int32_t architecture;
};
AppVersion& appVersion();
constexpr int32_t ARCH_X86 = 9;

// Free memory of the device in KB, or -1 when the platform does not tell.
int32_t deviceFreeMemoryKb();
