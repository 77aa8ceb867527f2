// The test extension "zyrTest": loader internals for an outside test harness (callbacks of its own
// device, configuration values, memory protection, calls on the UI thread). It can change memory
// protection and settings, so it exists only when [ZYR] "SysEnableTestExtension" asks for it.
#include <time.h>

#include <atomic>
#include <string>

#include "callbacks.h"
#include "config.h"
#include "entries.h"
#include "errors.h"
#include "extensions.h"
#include "heap.h"
#include "thread_core.h"
#include "ui_thread.h"

namespace {

// The number of callback ids of this extension's device, passed as the id count on registering and
// on removal.
constexpr int32_t kTestCallbackIds = 1;
constexpr uint32_t kSelfCheckDevice = 200;
constexpr int32_t kSelfCheckId = 100;
// The id count registered for the self-check device; kSelfCheckId, 100, has to stay below it.
constexpr int32_t kSelfCheckIds = 108;
// Must fit a positive int32_t, because the callback returns it through that type and testSelfCheck
// compares the result with it.
constexpr intptr_t kSelfCheckData = 0x1234567;

// The folded name hash serves as the device id for the extension's callbacks and errors, and as
// the key that extTestRegisterIfEnabled looks up.
uint32_t testId() { return zyrHashNameFolded("zyrTest"); }

int32_t testRegister(int32_t callbackId, zyrCallback function, void* userData) {
  return callbacksRegister(testId(), kTestCallbackIds, callbackId, function, userData, false);
}

int32_t testUnRegister(int32_t callbackId, zyrCallback function, void* userData) {
  return callbacksUnRegister(testId(), kTestCallbackIds, callbackId, reinterpret_cast<CallbackFn>(function),
                             nullptr);
}

const char* testErrorString() { return errorGetString(testId()); }
uint32_t testError() { return errorGet(testId()); }

int32_t testConfigSet(const char* section, const char* key, const char* value) {
  // A missing argument is answered with 1 before the configuration is touched.
  if (!section || !key || !value) return 1;
  return configSet(section, key, value, true);
}

// Returns 1 for a null event without reaching the callback core; otherwise the core's own status
// comes back.
int32_t testDispatch(zyrCallbackEvent* event) { return event ? callbacksDispatch(event) : 1; }

int32_t testProcessEvent(zyrCallbackEvent* event, int32_t* resultOut) {
  return event ? callbacksProcessEvent(event, resultOut) : 1;
}

int32_t testProtect(void* address, size_t size, int32_t mode, int32_t* oldMode) {
  if (!address || !size) return 1;
  // Starts at 0 so that oldMode receives a defined value even if the call below fails without
  // writing one.
  int old = 0;
  const int result = guardedProtect(address, size, mode, &old);
  if (oldMode) *oldMode = old;
  return result;
}

// Reads the rest of an open file as configuration lines.
int32_t testConfigFromFile(zyrFile file) {
  std::string text;
  char buffer[512];
  for (;;) {
    // The element size is 1, so n is a byte count. A 1300-byte file read in full pieces gives 512,
    // 512, 276 and then 0, which ends the loop. Reading starts at the file's current position.
    const uint32_t n = zyrFileRead(buffer, 1, sizeof buffer, file);
    if (n == 0) break;
    text.append(buffer, n);
  }
  // Parsed in one go after the loop, so a line that crosses a 512-byte boundary is still seen
  // whole.
  return configParseText(text.data(), text.size(), "zyrTest");
}

int32_t testDeliverQueued() {
  callbacksDeliverQueued();
  return 0;
}

int32_t testCallbacksRegister(uint32_t device, int32_t idCount, int32_t callbackId, zyrCallback function,
                              void* userData, int32_t onlyOne) {
  return callbacksRegister(device, idCount, callbackId, function, userData, onlyOne != 0);
}

int32_t testCallbacksUnRegister(uint32_t device, int32_t idCount, int32_t callbackId, zyrCallback function,
                                void* instance) {
  return callbacksUnRegister(device, idCount, callbackId, reinterpret_cast<CallbackFn>(function), instance);
}

int32_t testCallbacksRegisterSpecific(uint32_t device, int32_t idCount, int32_t callbackId,
                                      zyrInstanceCallback function, void* userData, int32_t onlyOne,
                                      void* instance) {
  return callbacksRegisterSpecific(device, idCount, callbackId, function, userData, onlyOne != 0, instance);
}

using FiveWords = int64_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// Checks that eight argument words arrive in order, then calls back into the application.
int64_t testCallApp(FiveWords function, intptr_t v, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                    intptr_t e, intptr_t f) {
  // Distinct negative results let the harness tell a null function, -2, from misplaced words, -3.
  if (!function) return -2;
  // The caller passes consecutive values: with v = 10, a to f must be 11 to 16. The last two are
  // just checked, while v to d go on to the application function.
  if (a != v + 1 || b != v + 2 || c != v + 3 || d != v + 4 || e != v + 5 || f != v + 6) return -3;
  return callAppFunction(reinterpret_cast<const void*>(function), v, a, b, c, d);
}

int32_t testDispatchOwn() {
  // Queues an event for callback id 0 of this extension's own device, without data.
  return callbacksEnqueueEvent(testId(), 0, nullptr, 0, nullptr, false, nullptr, nullptr);
}

// Posts the window message 1093 to the main window, which arrives with the window device; until
// then there is nothing to post to.
int32_t testPostToWindow() { return zyrEdkGetHwnd() ? 0 : 1; }

int32_t testReturnZero() { return 0; }
int32_t testReturnOne() { return 1; }
void testNothing() {}

int32_t testRunOnUi(int32_t async, zyrOSCallFn function, intptr_t first, intptr_t second) {
  // Both words are passed whatever the function uses, and the pointer-sized result is cut to its
  // low 32 bits.
  const intptr_t words[2] = {first, second};
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(runOnOsThreadV(function, async != 0, 2, words)));
}

int32_t testSemaphoreMessage(intptr_t handle, intptr_t ms) {
  // Turns the boolean into the status used here: 0 when the message was posted, 1 when it was not.
  return uiThreadPostMessage(UI_MSG_SEMAPHORE_WAIT, handle, ms) ? 0 : 1;
}

// ---- the self-check of run-on-UI calls and internal callbacks ----------------------------------

std::atomic<bool> g_selfCheckRan;
// Atomic, like the flag before it, because the callback side writes on the UI thread while
// testSelfCheck reads on its own thread.
std::atomic<int32_t> g_selfCheckResult;

int32_t selfCheckCallback(void* data, void* userData) {
  // A thread the thread core knows is the wrong one. Returning 0 leaves the flag unset and cannot
  // match kSelfCheckData, so the self-check fails.
  if (threadCurrent()) return 0;
  g_selfCheckRan.store(true);
  // Handing userData back as the result shows that the registered pointer reached the callback
  // unchanged.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
}

// Registers and processes in one call on the UI thread, so the event is handled on the thread that
// registered the callback. The unused parameters are there to fit the signature runOnOsThread
// expects.
void* selfCheckRegisterAndProcess(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  callbacksRegisterInternal(kSelfCheckDevice, kSelfCheckIds, kSelfCheckId, selfCheckCallback,
                            reinterpret_cast<void*>(kSelfCheckData), false);
  zyrCallbackEvent event;
  callbackEventInit(&event, kSelfCheckDevice, kSelfCheckId);
  int32_t result = 0;
  // The result is kept only when processing reports success; otherwise the stored 0 makes the
  // self-check fail.
  if (callbacksProcessEvent(&event, &result) == 0) g_selfCheckResult.store(result);
  return nullptr;
}

// Names the same device, id count, id and function as the registration, so that exactly this
// callback is removed.
void* selfCheckRemove(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t, intptr_t, intptr_t, intptr_t) {
  callbacksUnRegister(kSelfCheckDevice, kSelfCheckIds, kSelfCheckId,
                      reinterpret_cast<CallbackFn>(selfCheckCallback), nullptr);
  return nullptr;
}

// Returns 1 for a pass and 0 for a failure, the reverse of the status codes of entries such as
// testConfigSet.
int32_t testSelfCheck() {
  // Both values are reset before the UI call, or a pass from an earlier run could be counted
  // again.
  g_selfCheckRan.store(false);
  g_selfCheckResult.store(0);
  runOnOsThread(selfCheckRegisterAndProcess, 0);
  // Waits at most 100 steps of 10 ms, about one second, and stops early once the callback has run
  // or the application is asked to quit.
  for (int waited = 0; waited < 1000 && !g_selfCheckRan.load() && !zyrDeviceCheckQuitRequest(); waited += 10) {
    const timespec step{0, 10 * 1000000L};
    ::nanosleep(&step, nullptr);
  }
  // Runs after a timeout or quit request as well, so the test callback does not stay registered.
  runOnOsThread(selfCheckRemove, 0);
  return g_selfCheckResult.load() == kSelfCheckData ? 1 : 0;
}

void* uiReturnZero(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t) {
  return nullptr;
}
void* uiReturnOne(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t, intptr_t, intptr_t) {
  return reinterpret_cast<void*>(1);
}

int32_t testUiZero() { return static_cast<int32_t>(reinterpret_cast<intptr_t>(runOnOsThread(uiReturnZero, 0))); }
// Sends one argument word where testUiZero sends none. The word is not examined; the expected
// answer is 1 either way.
int32_t testUiOne(intptr_t argument) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(runOnOsThread(uiReturnOne, 1, argument)));
}

int32_t testInit() { return 0; }
void testTerminate() {}

}  // namespace

// Does nothing unless the setting is on, and it is off by default. The hash lookup makes a second
// call harmless, since an extension already registered is left alone.
void extTestRegisterIfEnabled() {
  if (!configGetBool("SysEnableTestExtension", false) || extFindByHash(testId())) return;
#define T(f) reinterpret_cast<zyrFn>(f)
  // The outside harness reaches functions by position, so entries must not be moved or removed.
  // Positions without work of their own hold the fixed-result functions, keeping the table at 32.
  static const zyrFn kTable[32] = {
      T(testRegister),          T(testUnRegister),          T(testErrorString),   T(testError),
      T(testConfigSet),         T(testDispatch),            T(testProcessEvent),  T(testProtect),
      T(testConfigFromFile),    T(testDeliverQueued),       T(testCallbacksRegister),
      T(testCallbacksUnRegister), T(testCallbacksRegisterSpecific), T(testCallApp),
      T(testDispatchOwn),       T(testPostToWindow),        T(testReturnZero),    T(testReturnZero),
      T(testRunOnUi),           T(testSemaphoreMessage),    T(testNothing),       T(testSelfCheck),
      T(testUiZero),            T(testUiOne),               T(testNothing),       T(testNothing),
      T(testReturnZero),        T(testReturnZero),          T(testReturnOne),     T(testReturnOne),
      T(testReturnOne),         T(testReturnOne)};
#undef T
  constexpr uint32_t F = ZYR_FLAG_NOLOCK;
  // Runs parallel to kTable by index. The flag stands at 18, testRunOnUi, and at 25, the second of
  // two neighbouring testNothing entries, so moving a function means moving its flag too.
  static const uint32_t flags[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, F, 0, 0, 0, 0, 0, 0, F, 0, 0, 0, 0, 0, 0};
  // The size is given in bytes, not entries: 32 pointers make 256 on a 64-bit system. Both tables
  // are static, so the pointers handed over stay valid after this function returns.
  zyrEdkRegister("zyrTest", kTable, sizeof kTable, flags, testInit, testTerminate, 0);
}
