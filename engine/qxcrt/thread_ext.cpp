// The loader's thread extension "zyrThread", fetched on first need into a table of the module's
// own. The runtime probes for it silently before it calls any of these wrappers, so a missing
// thread extension is never reported by them.
#include "qxcrt/extensions.h"
#include "qxcrt/zyr_api.h"

namespace {

// Slots of the extension's table that the runtime calls.
constexpr int kSlotCreate = 3;
// Positions in the extension's own table. Each must be below kSlots, because slotOf indexes the
// table without a check; the highest one used here is 16 against 19 entries.
constexpr int kSlotGetCurrent = 4;
constexpr int kSlotDetach = 6;
constexpr int kSlotLockCreate = 9;
constexpr int kSlotLockDestroy = 10;
constexpr int kSlotLockAcquire = 11;
constexpr int kSlotLockRelease = 12;
constexpr int kSlotSemCreate = 13;
constexpr int kSlotSemDestroy = 14;
constexpr int kSlotSemWait = 15;
constexpr int kSlotSemPost = 16;
constexpr uint32_t kSlots = 19;

// The binder holds a pointer to the table beside it, so the two belong together and the record
// must stay where it is.
struct ThreadExtState {
  zyrFn table[kSlots];
  QxCrtExtBinder binder;
};
// Set up at compile time, so a static constructor that runs before this module's own can already
// probe or load the extension.
constinit ThreadExtState g_threadExt{{}, {"zyrThread", zyrHashNameFolded("zyrThread"), kSlots, g_threadExt.table, false, false, false}};

// Loads the extension on first need and returns the entry cast to Fn, or null when it cannot be
// loaded. The cast is unchecked, so Fn has to match the signature that the slot really has.
template <typename Fn>
Fn slotOf(int slot) {
  if (!QxCrtExtLoad(&g_threadExt.binder)) return nullptr;
  return reinterpret_cast<Fn>(g_threadExt.table[slot]);
}

using HandleFn = int32_t (*)(int32_t);

}  // namespace

bool QxCrtThreadExtAvailable() { return QxCrtExtProbe(&g_threadExt.binder); }
bool QxCrtLoadThreadExt() { return QxCrtExtLoad(&g_threadExt.binder); }
void QxCrtThreadExtReset() { QxCrtExtForget(&g_threadExt.binder); }

namespace qxcrt {

int32_t zyrThreadCreate(QxCrtThreadStart function, void* argument, void (*exitCallback)(),
                        uint32_t stackSize, void* stackMemory) {
  auto fn = slotOf<int32_t (*)(QxCrtThreadStart, void*, void (*)(), uint32_t, void*)>(kSlotCreate);
  // 0 stands for "no handle" in the functions that create something; pthread_create turns it into
  // -1.
  return fn ? fn(function, argument, exitCallback, stackSize, stackMemory) : 0;
}

int32_t zyrThreadGetCurrent() {
  auto fn = slotOf<int32_t (*)()>(kSlotGetCurrent);
  return fn ? fn() : 0;
}

int32_t zyrThreadDetach(int32_t thread) {
  auto fn = slotOf<HandleFn>(kSlotDetach);
  // 1 is the failure result of the functions that return a status, where the callers in
  // threads.cpp take 0 as success.
  return fn ? fn(thread) : 1;
}

int32_t zyrThreadLockCreate() {
  auto fn = slotOf<int32_t (*)()>(kSlotLockCreate);
  return fn ? fn() : 0;
}

int32_t zyrThreadLockDestroy(int32_t lock) {
  auto fn = slotOf<HandleFn>(kSlotLockDestroy);
  return fn ? fn(lock) : 1;
}

int32_t zyrThreadLockAcquire(int32_t lock, int32_t ms) {
  auto fn = slotOf<int32_t (*)(int32_t, int32_t)>(kSlotLockAcquire);
  // A failure here makes lockMutex answer EBUSY and leave the owner unset.
  return fn ? fn(lock, ms) : 1;
}

int32_t zyrThreadLockRelease(int32_t lock) {
  auto fn = slotOf<HandleFn>(kSlotLockRelease);
  return fn ? fn(lock) : 1;
}

int32_t zyrThreadSemCreate(int32_t initialCount) {
  auto fn = slotOf<HandleFn>(kSlotSemCreate);
  return fn ? fn(initialCount) : 0;
}

int32_t zyrThreadSemDestroy(int32_t semaphore) {
  auto fn = slotOf<HandleFn>(kSlotSemDestroy);
  return fn ? fn(semaphore) : 1;
}

int32_t zyrThreadSemWait(int32_t semaphore, int32_t ms) {
  auto fn = slotOf<int32_t (*)(int32_t, int32_t)>(kSlotSemWait);
  return fn ? fn(semaphore, ms) : 1;
}

int32_t zyrThreadSemPost(int32_t semaphore) {
  auto fn = slotOf<HandleFn>(kSlotSemPost);
  return fn ? fn(semaphore) : 1;
}

}  // namespace qxcrt
