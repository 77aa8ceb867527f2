// The accelerometer device: see accelerometer.h.
#include "accelerometer.h"

#include "entries.h"
#include "errors.h"
#include "subsystems.h"

namespace {

// Serves fixed readings in place of a sensor: the start entry writes them into one global block,
// the getters read them back, and 0 is answered while readings are off or the subsystem has not
// started.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_ACCELEROMETER);

struct AccelerometerGlobals {
  int32_t x;
  int32_t y;
  int32_t z;
  uint8_t reading;
};
AccelerometerGlobals g_acc;
bool g_sampling;

bool started() { return subsystemIsStarted(SUBSYS_ACCELEROMETER); }

bool unavailable() {
  if (started()) return false;
  errorRaise(ZYR_DEV_ACCELEROMETER, ZYR_ERR_UNAVAIL, ZYR_PRI_FAILURE, nullptr);
  return true;
}

// Takes a reference, so the field is read only after the subsystem check. The reading flag decides
// the answer, not the stored value: stopping leaves Z at -1000 in the block, yet the getter then
// gives 0.
int32_t reading(const int32_t& value) {
  if (unavailable()) return 0;
  return g_acc.reading ? value : 0;
}

}  // namespace

int accelerometerStart() {
  zeroGlobalsOnce(kSubsystemIndex, &g_acc, sizeof g_acc);
  return 0;
}

void accelerometerStop() {
  g_sampling = false;
  zeroGlobals(kSubsystemIndex, &g_acc, sizeof g_acc);
}

int32_t zyrAccelerometerStart(void) {
  if (unavailable()) return 1;
  // A second start succeeds and changes nothing.
  if (g_acc.reading) return 0;
  g_acc.x = 0;
  g_acc.y = 0;
  g_acc.z = ACCELEROMETER_FLAT_Z;
  g_sampling = true;
  g_acc.reading = 1;
  return 0;
}

void zyrAccelerometerStop(void) {
  if (unavailable()) return;
  if (!g_acc.reading) return;
  g_sampling = false;
  g_acc.reading = 0;
}

int32_t zyrAccelerometerGetX(void) { return reading(g_acc.x); }
int32_t zyrAccelerometerGetY(void) { return reading(g_acc.y); }
int32_t zyrAccelerometerGetZ(void) { return reading(g_acc.z); }

int32_t zyrAccelerometerGetInt(int32_t property) {
  if (property == 0) return 0;
  errorRaise(ZYR_DEV_ACCELEROMETER, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, nullptr);
  return -1;
}
