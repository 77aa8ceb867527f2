// Vibra: the answers of a platform without a vibration motor.
#include "vibra.h"

#include "device.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

// Turns the subsystem's flag bit into its bit number; a flag of 8, for example, would give 3.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_VIBRA);
constexpr int32_t kProperties = 3;

struct VibraGlobals {
  int32_t enabled;
  int32_t threshold;
  int64_t stopAt;  // when a running vibration ends; none ever runs here
};
VibraGlobals g_vibra;

// Returns -1 for the getter to pass on; zyrVibraSetInt ignores that value and returns 1 itself.
int32_t outOfRange() {
  errorRaise(ZYR_DEV_VIBRA, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "enum out of range");
  return -1;
}

int32_t unavailable() {
  errorRaise(ZYR_DEV_VIBRA, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return 1;
}

}  // namespace

int vibraStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_vibra, sizeof g_vibra);
  // Set after the zeroing, which would otherwise wipe it.
  g_vibra.enabled = 1;
  deviceSetYieldService(DEVICE_SERVICE_VIBRA, vibraUpdate);
  // No motor: the device stays unavailable.
  return 1;
}

void vibraStop() {
  // The service is taken out before the globals are cleared.
  deviceSetYieldService(DEVICE_SERVICE_VIBRA, nullptr);
  zeroGlobals(kSubsystemIndex, &g_vibra, sizeof g_vibra);
}

// Nothing to advance, as no vibration runs; it only fills the yield service slot set in
// vibraStart.
void vibraUpdate() {}

int32_t zyrVibraGetInt(int32_t property) {
  switch (property) {
    case 0: return 0;
    case 1: return g_vibra.enabled;
    case 2: return g_vibra.threshold;
    default: return outOfRange();
  }
}

int32_t zyrVibraSetInt(int32_t property, int32_t value) {
  (void)value;
  // Checked first, so a bad property raises the range error and properties 0 to 2 raise the
  // unavailable one; neither stores the value.
  if (property < 0 || property >= kProperties) {
    outOfRange();
    return 1;
  }
  return unavailable();
}

int32_t zyrVibraVibrate(int32_t level, int32_t ms) {
  (void)level;
  (void)ms;
  return unavailable();
}

void zyrVibraStop(void) { unavailable(); }
