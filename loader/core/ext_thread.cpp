// The thread extension "zyrThread": threads of the thread core, and tables of locks (handles 5000 +
// slot) and semaphores (6000 + slot) for the application. Errors go to the extension's own slot.
// Lock, semaphore and get-current functions run without the loader lock, so a thread blocked in
// one of them does not stop the others; every blocking call marks its thread as waiting so a
// pause can hold the other threads.
#include <atomic>
#include <cstring>
#include <mutex>

#include "callbacks.h"
#include "config.h"
#include "cpu_exceptions.h"
#include "entries.h"
#include "errors.h"
#include "ext_thread.h"
#include "extensions.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"

namespace {

constexpr int kLockSlots = 4096;
constexpr int32_t kLockBase = THREAD_LOCK_HANDLE_BASE;
constexpr int kSemSlots = 4096;
constexpr int32_t kSemBase = THREAD_SEM_HANDLE_BASE;
constexpr uint32_t kErrOwnership = THREAD_ERR_OWNERSHIP;  // a lock used by the wrong thread
constexpr int32_t kCallIds = 2147483647;    // callback ids of the calls on threads
constexpr uint32_t kCallCounterMask = 0xFFFFFF;

struct LockSlot {
  std::atomic<uint8_t> inUse;
  zyrLock* lock;
  std::atomic<zyrThreadEntry*> owner;
};

struct SemSlot {
  std::atomic<uint8_t> inUse;
  zyrSemaphore* semaphore;
};

struct ThreadExtension {
  LockSlot locks[kLockSlots];
  uint32_t lockCounter;
  SemSlot semaphores[kSemSlots];
  uint32_t semCounter;
  uint32_t callCounter;  // callback id of the next call on a thread
};
ThreadExtension g_ext;
std::mutex g_tablesLock;  // allocation and freeing of slots

uint32_t id() { return threadExtensionId(); }

void fail(uint32_t code, uint32_t priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
void fail(uint32_t code, uint32_t priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zyrEdkErrorSetStringV(format, args);
  va_end(args);
  zyrEdkErrorSet(id(), code, priority);
}

void invalid(const char* kind, int32_t handle) {
  errorSetDetail("Invalid %s descriptor %#x", kind, static_cast<unsigned>(handle));
  errorSet(id(), ZYR_ERR_PARAM, ZYR_PRI_MISUSE);
}

zyrThreadEntry* threadOf(int32_t handle) {
  zyrThreadEntry* entry = threadFromHandle(handle);
  if (!entry) invalid("zyrThread", handle);
  return entry;
}

LockSlot* lockOf(int32_t handle) {
  if (handle >= kLockBase && handle < kLockBase + kLockSlots) {
    LockSlot* slot = &g_ext.locks[handle - kLockBase];
    if (slot->inUse.load(std::memory_order_acquire)) return slot;
  }
  invalid("zyrThreadLock", handle);
  return nullptr;
}

SemSlot* semOf(int32_t handle) {
  if (handle >= kSemBase && handle < kSemBase + kSemSlots) {
    SemSlot* slot = &g_ext.semaphores[handle - kSemBase];
    if (slot->inUse.load(std::memory_order_acquire)) return slot;
  }
  invalid("zyrThreadSem", handle);
  return nullptr;
}

// The UI thread's semaphore wait asks for thread-extension semaphores by handle.
zyrSemaphore* semaphoreByHandle(intptr_t handle) {
  if (handle < kSemBase || handle >= kSemBase + kSemSlots) return nullptr;
  SemSlot& slot = g_ext.semaphores[handle - kSemBase];
  return slot.inUse.load(std::memory_order_acquire) ? slot.semaphore : nullptr;
}

// Round-robin from a rolling counter, like the thread table. -1 when every slot is taken.
template <typename Slot, int N>
int takeSlot(Slot (&slots)[N], uint32_t& counter) {
  for (int i = 0; i < N; ++i) {
    const int index = static_cast<int>((counter + static_cast<uint32_t>(i)) % N);
    if (!slots[index].inUse.load(std::memory_order_relaxed)) {
      counter = static_cast<uint32_t>(index) + 1;
      return index;
    }
  }
  return -1;
}

int32_t threadInit() {
  // The same conditions decide whether application threads are in use at all.
  if (!thunksInUse() || !threadCoreRunning() || configGetBool("DisableThreads", false)) return 1;
  return 0;
}
void threadTerminate() {}

}  // namespace

// ---- the extension's functions, in slot order ------------------------------------------------------

const char* zyrThreadGetErrorString() { return errorGetString(id()); }

uint32_t zyrThreadGetError() { return errorGet(id()); }

int32_t zyrThreadGetCount() { return threadCount(); }

int32_t zyrThreadCreate(ThreadFunction function, void* userData, void (*exitCallback)(),
                        uint32_t stackSize, void* stackMemory) {
  // The thread core gives every thread a stack of its own of the requested size; memory offered by
  // the caller is not used.
  (void)stackMemory;
  // The thread's entry runs inside the CPU exception guard.
  void* start = guardedThreadStartRecord(function, userData);
  if (!start) return 0;
  const int32_t handle = threadCreate(guardedThreadEntry, start, exitCallback, stackSize);
  if (!handle) guardedThreadStartRecordFree(start);
  return handle;
}

int32_t zyrThreadGetCurrent() { return threadHandleOf(threadCurrent()); }

void zyrThreadExit(int32_t value) { threadLeave(value, false); }

int32_t zyrThreadDetach(int32_t handle) {
  zyrThreadEntry* entry = threadOf(handle);
  if (!entry) return 1;
  if (entry->detached) {
    fail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "thread already detached");
    return 1;
  }
  threadDetachEntry(entry);
  return 0;
}

int32_t zyrThreadJoin(int32_t handle, int32_t* exitValue) {
  zyrThreadEntry* entry = threadOf(handle);
  if (!entry) return 1;
  if (entry->detached) {
    fail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "attempt to join with detached thread");
    return 1;
  }
  // A thread waiting for its own end would wait forever.
  if (entry == threadCurrent()) {
    fail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "attempt to join self");
    return 1;
  }
  int32_t value = 0;
  if (threadJoin(entry, &value) != 0) {
    fail(ZYR_ERR_GENERIC, ZYR_PRI_FAILURE, "Join_platform failed");
    return 1;
  }
  if (exitValue) *exitValue = value;
  return 0;
}

int32_t zyrThreadCancel(int32_t handle) {
  zyrThreadEntry* entry = threadOf(handle);
  if (!entry) return 1;
  if (__atomic_load_n(&entry->cancelRequested, __ATOMIC_ACQUIRE)) {
    fail(ZYR_ERR_ALREADY_REG, ZYR_PRI_FAILURE, "thread already cancelled");
    return 1;
  }
  if (entry == threadCurrent()) {
    fail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "attempt to cancel self");
    return 1;
  }
  threadCancelRequest(entry);
  return 0;
}

int32_t zyrThreadLockCreate() {
  zyrLock* lock = lockCreate();
  if (!lock) return 0;
  std::lock_guard<std::mutex> hold(g_tablesLock);
  const int index = takeSlot(g_ext.locks, g_ext.lockCounter);
  if (index < 0) {
    lockDestroy(lock);
    return 0;
  }
  LockSlot& slot = g_ext.locks[index];
  slot.lock = lock;
  slot.owner.store(nullptr);
  slot.inUse.store(1, std::memory_order_release);
  return kLockBase + index;
}

int32_t zyrThreadLockDestroy(int32_t handle) {
  std::lock_guard<std::mutex> hold(g_tablesLock);
  LockSlot* slot = lockOf(handle);
  if (!slot) return 1;
  slot->inUse.store(0, std::memory_order_release);
  lockDestroy(slot->lock);
  slot->lock = nullptr;
  slot->owner.store(nullptr);
  return 0;
}

int32_t zyrThreadLockAcquire(int32_t handle, int32_t ms) {
  LockSlot* slot = lockOf(handle);
  if (!slot) return 1;
  zyrThreadEntry* self = threadCurrent();
  const zyrThreadEntry* owner = slot->owner.load(std::memory_order_acquire);
  if (owner && owner == self) {
    // These locks do not nest.
    fail(kErrOwnership, ZYR_PRI_FAILURE, "Attempt to acquire a lock already owned by the current thread");
    return 1;
  }
  threadSetSuspended();
  const int result = lockAcquire(slot->lock, ms);
  threadSetResumed();
  if (result == 0) slot->owner.store(self, std::memory_order_release);
  return result;
}

int32_t zyrThreadLockRelease(int32_t handle) {
  LockSlot* slot = lockOf(handle);
  if (!slot) return 1;
  zyrThreadEntry* self = threadCurrent();
  const zyrThreadEntry* owner = slot->owner.load(std::memory_order_acquire);
  // A thread without an entry owns a lock it holds although no entry is recorded.
  const bool mine = self ? owner == self : !owner && lockHeldByCurrentThread(slot->lock);
  if (mine) {
    slot->owner.store(nullptr, std::memory_order_release);
    lockRelease(slot->lock);
    return 0;
  }
  const void* shown = reinterpret_cast<const void*>(static_cast<intptr_t>(handle));
  if (owner) fail(kErrOwnership, ZYR_PRI_FAILURE, "Attempt to release a lock (%p) not owned by the current thread", shown);
  else fail(kErrOwnership, ZYR_PRI_FAILURE, "Attempt to release a lock (%p) which is not currently locked", shown);
  return 1;
}

int32_t zyrThreadSemCreate(int32_t initialCount) {
  zyrSemaphore* semaphore = semaphoreCreate(initialCount);
  if (!semaphore) return 0;
  std::lock_guard<std::mutex> hold(g_tablesLock);
  const int index = takeSlot(g_ext.semaphores, g_ext.semCounter);
  if (index < 0) {
    semaphoreDestroy(semaphore);
    return 0;
  }
  SemSlot& slot = g_ext.semaphores[index];
  slot.semaphore = semaphore;
  slot.inUse.store(1, std::memory_order_release);
  return kSemBase + index;
}

int32_t zyrThreadSemDestroy(int32_t handle) {
  std::lock_guard<std::mutex> hold(g_tablesLock);
  SemSlot* slot = semOf(handle);
  if (!slot) return 1;
  slot->inUse.store(0, std::memory_order_release);
  semaphoreDestroy(slot->semaphore);
  slot->semaphore = nullptr;
  return 0;
}

int32_t zyrThreadSemWait(int32_t handle, int32_t ms) {
  SemSlot* slot = semOf(handle);
  if (!slot) return 1;
  threadSetSuspended();
  const int result = semaphoreWait(slot->semaphore, ms);
  threadSetResumed();
  return result;
}

int32_t zyrThreadSemPost(int32_t handle) {
  SemSlot* slot = semOf(handle);
  if (!slot) return 1;
  return semaphorePost(slot->semaphore);
}

int32_t zyrThreadSemGetValue(int32_t handle, int32_t* count) {
  SemSlot* slot = semOf(handle);
  if (!slot) return 1;
  const int32_t value = semaphorePeek(slot->semaphore);
  if (count) *count = value;
  return 0;
}

int32_t zyrThreadCallOnThread(int32_t handle, zyrCallback function, void* userData) {
  zyrThreadEntry* entry = threadOf(handle);
  if (!entry) return 1;
  if (!function) {
    fail(ZYR_ERR_PARAM, ZYR_PRI_FAILURE, "NULL callback ptr");
    return 1;
  }
  // A one-shot event for a registration of the target thread: it runs in that thread's next yield
  // and its registration goes as it runs.
  const int32_t callId = static_cast<int32_t>(g_ext.callCounter);
  if (callbacksRegisterForThread(id(), kCallIds, callId, function, userData, false, entry) != 0) return 1;
  g_ext.callCounter = (g_ext.callCounter + 1) & kCallCounterMask;
  callbacksEnqueueEvent(id(), callId, nullptr, 0, nullptr, true, nullptr, nullptr);
  return 0;
}

// ---- registration and the tables' end ---------------------------------------------------------------

void extThreadRegister() {
  using F = zyrFn;
  static const zyrFn kTable[] = {
      reinterpret_cast<F>(zyrThreadGetErrorString), reinterpret_cast<F>(zyrThreadGetError),
      reinterpret_cast<F>(zyrThreadGetCount),       reinterpret_cast<F>(zyrThreadCreate),
      reinterpret_cast<F>(zyrThreadGetCurrent),     reinterpret_cast<F>(zyrThreadExit),
      reinterpret_cast<F>(zyrThreadDetach),         reinterpret_cast<F>(zyrThreadJoin),
      reinterpret_cast<F>(zyrThreadCancel),         reinterpret_cast<F>(zyrThreadLockCreate),
      reinterpret_cast<F>(zyrThreadLockDestroy),    reinterpret_cast<F>(zyrThreadLockAcquire),
      reinterpret_cast<F>(zyrThreadLockRelease),    reinterpret_cast<F>(zyrThreadSemCreate),
      reinterpret_cast<F>(zyrThreadSemDestroy),     reinterpret_cast<F>(zyrThreadSemWait),
      reinterpret_cast<F>(zyrThreadSemPost),        reinterpret_cast<F>(zyrThreadSemGetValue),
      reinterpret_cast<F>(zyrThreadCallOnThread)};
  static_assert(sizeof kTable / sizeof kTable[0] == 19);
  constexpr uint32_t kFree = ZYR_FLAG_NOLOCK;
  constexpr uint32_t kFreeMarked = ZYR_FLAG_NOLOCK | ZYR_FLAG_MARKER;
  static const uint32_t kFlags[19] = {0, 0, kFree, 0, kFreeMarked, 0, 0, 0, 0, 0,
                                      0, kFreeMarked, kFreeMarked, 0, 0, kFree, kFree, kFree, 0};
  zyrEdkRegister("zyrThread", kTable, sizeof kTable, kFlags, threadInit, threadTerminate, 0);
  uiThreadSetSemaphoreLookup(semaphoreByHandle);
}

void extThreadTablesClear() {
  std::lock_guard<std::mutex> hold(g_tablesLock);
  for (LockSlot& slot : g_ext.locks) {
    if (!slot.inUse.load()) continue;
    slot.inUse.store(0);
    lockDestroy(slot.lock);
    slot.lock = nullptr;
    slot.owner.store(nullptr);
  }
  for (SemSlot& slot : g_ext.semaphores) {
    if (!slot.inUse.load()) continue;
    slot.inUse.store(0);
    semaphoreDestroy(slot.semaphore);
    slot.semaphore = nullptr;
  }
  g_ext.lockCounter = 0;
  g_ext.semCounter = 0;
  g_ext.callCounter = 0;
}
