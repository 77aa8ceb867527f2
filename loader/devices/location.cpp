// Location: a service that is not available on this platform.
#include "location.h"

#include <cstring>
#include <initializer_list>

#include "entries.h"
#include "errors.h"
#include "ext_register.h"
#include "extensions.h"
#include "thread_core.h"
#include "zyr/zyr_table.h"

namespace {

constexpr char kName[] = "zyrLocation";
constexpr char kAlias[] = "Location";
// The globals, callbacks and errors below are all filed under this one id, hashed from kName at
// compile time.
constexpr uint32_t kId = zyrHashNameFolded(kName);
constexpr int32_t kCallbackIds = 1;
constexpr size_t kRecordSize = 48;

struct LocationGlobals {
  int32_t started;
  int32_t words[4];
};
// Five 32-bit words make 20 bytes. locationRegister passes this size on, so a changed field shows
// up here at build time.
static_assert(sizeof(LocationGlobals) == 20);

LocationGlobals* globals() {
  return static_cast<LocationGlobals*>(zyrEdkGlobalsGet(kId));
}

// Returns 1 so that an entry can raise the error and fail in a single return statement.
int32_t param() {
  errorRaise(kId, ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "ZYR_LOCATION_ERR_PARAM");
  return 1;
}

// Runs through runOnOsThread and is the one writer of started. Only the first argument is used,
// and without globals the store is skipped.
void* setStartedOnUi(intptr_t value, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, intptr_t) {
  if (LocationGlobals* g = globals()) g->started = static_cast<int32_t>(value);
  return nullptr;
}

int32_t locationInit() { return 1; }  // no service: never started
void locationTerminate() {}

}  // namespace

int32_t locationRegisterCallback(int32_t callbackId, zyrCallback function, void* userData) {
  return zyrEdkCallbacksRegister(kId, kCallbackIds, callbackId, function, userData, 0);
}

int32_t locationUnRegisterCallback(int32_t callbackId, zyrCallback function) {
  return zyrEdkCallbacksUnRegister(kId, kCallbackIds, callbackId, function, nullptr);
}

const char* locationGetErrorString() { return errorGetString(kId); }
uint32_t locationGetError() { return errorGet(kId); }

int32_t locationStart() {
  runOnOsThread(setStartedOnUi, 1, static_cast<intptr_t>(1));
  return 0;
}

int32_t locationStop() {
  runOnOsThread(setStartedOnUi, 1, static_cast<intptr_t>(0));
  return 0;
}

// The started check comes before the null check, so a null buffer raises the parameter error only
// while started is set. Each path returns 1; a started call with a buffer also clears its 48
// bytes.
int32_t locationGet(void* out48) {
  const LocationGlobals* g = globals();
  if (!g || !g->started) return 1;
  if (!out48) return param();
  std::memset(out48, 0, kRecordSize);
  return 1;  // no fix, ever
}

int32_t locationGetInt(int32_t property) {
  (void)property;
  return 0;
}

// Only 0 is refused, with the parameter error. Any other value, negative ones included, is
// accepted and dropped.
int32_t locationSetAccuracy(int32_t value) { return value ? 1 : param(); }
int32_t locationSetInterval(int32_t value) { return value ? 1 : param(); }

void locationRegister() {
  using F = zyrFn;
  // The order of the entries is the interface and must match the list in the header. Being static,
  // the array outlives this call.
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(locationRegisterCallback), reinterpret_cast<F>(locationUnRegisterCallback),
      reinterpret_cast<F>(locationGetErrorString),   reinterpret_cast<F>(locationGetError),
      reinterpret_cast<F>(locationStart),            reinterpret_cast<F>(locationStop),
      reinterpret_cast<F>(locationGet),              reinterpret_cast<F>(locationGetInt),
      reinterpret_cast<F>(locationSetAccuracy),      reinterpret_cast<F>(locationSetInterval)};
  for (const char* name : {kName, kAlias})
    extRegisterOnce(name, kTable, locationInit, locationTerminate, sizeof(LocationGlobals));
}
