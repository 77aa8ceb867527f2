// Threads, mutexes, condition variables, semaphores, keys and once-only calls over the thread
// extension. A mutex is the extension's lock plus an owner and a count kept here, so a relock by
// the owner is decided without blocking; a condition variable is a waiter count and a semaphore
// posted once per waiter.
//
// Lock order: the set-up lock (QxCrtInitLock) is held only around lazy set-up and never while
// another runtime lock is held; the key-table mutex is never nested and never held while code of
// the caller runs.
#include <cerrno>
#include <cstring>

#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

static_assert(EPERM == 1 && EBUSY == 16 && EINVAL == 22 && ETIMEDOUT == 110 && EOPNOTSUPP == 95,
              "the runtime's error numbers are the Linux ones");

namespace {

using qxcrt::pthread_cond_t;
using qxcrt::pthread_key_t;
using qxcrt::pthread_mutex_t;
using qxcrt::QxCrtKeyRecord;

// What the single-threaded module answers.
constexpr int kNoExtension = EOPNOTSUPP;
constexpr int32_t kOnlyThread = qxcrt::QXCRT_THREAD_FIRST;

constexpr int32_t kOnceNotRun = 0;
constexpr int32_t kOnceRunning = 1;
constexpr int32_t kOnceDone = 2;

constexpr int32_t kWaitForever = -1;
constexpr int32_t kTryOnce = 0;

struct CleanupRecord {
  void (*routine)(void*);
  void* argument;
  CleanupRecord* next;
};

struct ThreadsState {
  pthread_mutex_t keyTableMutex;
  QxCrtKeyRecord** keys;  // heap 7, grows by one
  int32_t keyCount;
  void** values[qxcrt::QXCRT_THREAD_SLOTS];  // per thread identifier: 128 values, heap 7
  pthread_mutex_t onceMutex;
  pthread_cond_t onceCondition;
  pthread_key_t allocatorKey;
  pthread_key_t cleanupKey;
};
constinit ThreadsState g_threads{};

bool available() { return QxCrtThreadExtAvailable(); }

// A runtime mutex around the runtime's own tables. Without the extension the module has one thread
// and goes on unlocked; a thread that holds the mutex already (a key destructor that makes a key)
// goes on under its own hold. Only a hold taken here is released.
class TableLock {
 public:
  explicit TableLock(pthread_mutex_t* mutex) : mutex_(mutex), held_(qxcrt::pthread_mutex_lock(mutex) == 0) {}
  ~TableLock() {
    if (held_) qxcrt::pthread_mutex_unlock(mutex_);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
  bool held_;
};

// Sets a zero-filled record up on first use; true when it is set up.
template <typename Record, typename SetUp>
bool ensure(Record* record, SetUp setUp) {
  if (__atomic_load_n(&record->initialised, __ATOMIC_ACQUIRE)) return true;
  const int32_t lock = QxCrtInitLock();
  if (lock) qxcrt::zyrThreadLockAcquire(lock, kWaitForever);
  if (!record->initialised) setUp(record);
  if (lock) qxcrt::zyrThreadLockRelease(lock);
  return __atomic_load_n(&record->initialised, __ATOMIC_ACQUIRE);
}

bool ensureMutex(pthread_mutex_t* mutex) {
  return ensure(mutex, [](pthread_mutex_t* m) { qxcrt::pthread_mutex_init(m, nullptr); });
}

bool ensureCondition(pthread_cond_t* condition) {
  return ensure(condition, [](pthread_cond_t* c) { qxcrt::pthread_cond_init(c, nullptr); });
}

int32_t ownerOf(const pthread_mutex_t* mutex) { return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED); }
void setOwner(pthread_mutex_t* mutex, int32_t owner) { __atomic_store_n(&mutex->owner, owner, __ATOMIC_RELAXED); }

int lockMutex(pthread_mutex_t* mutex, int32_t ms) {
  if (!available()) return -1;
  if (!mutex) return EINVAL;
  if (!ensureMutex(mutex)) return EINVAL;
  const int32_t me = qxcrt::zyrThreadGetCurrent();
  const int32_t owner = ownerOf(mutex);
  if (owner != 0 && owner == me) {
    if (mutex->kind != qxcrt::PTHREAD_MUTEX_RECURSIVE) return EBUSY;
    ++mutex->count;
    return 0;
  }
  if (qxcrt::zyrThreadLockAcquire(mutex->lock, ms) != 0) return EBUSY;
  setOwner(mutex, me);
  mutex->count = 1;
  return 0;
}

// The slot of the calling thread's per-thread values, or -1.
int currentSlot() {
  const int32_t slot = qxcrt::pthread_self() - qxcrt::QXCRT_THREAD_FIRST;
  return slot >= 0 && slot < qxcrt::QXCRT_THREAD_SLOTS ? slot : -1;
}

void** valuesOf(int slot) { return __atomic_load_n(&g_threads.values[slot], __ATOMIC_ACQUIRE); }

// Places a key record in the table: 0, -1 when the table is full, ENOMEM.
int placeKey(QxCrtKeyRecord* record) {
  if (g_threads.keyCount >= qxcrt::QXCRT_KEYS_MAX) return -1;
  auto* grown = static_cast<QxCrtKeyRecord**>(
      QxCrtHeapRealloc(g_threads.keys, (static_cast<size_t>(g_threads.keyCount) + 1) * sizeof(QxCrtKeyRecord*)));
  if (!grown) return ENOMEM;
  g_threads.keys = grown;
  record->index = g_threads.keyCount;
  grown[g_threads.keyCount++] = record;
  return 0;
}

int createKey(pthread_key_t* key, void (*destructor)(void*), bool lockTable) {
  if (!key) return EINVAL;
  auto* record = static_cast<QxCrtKeyRecord*>(QxCrtHeapAlloc(sizeof(QxCrtKeyRecord)));
  if (!record) return ENOMEM;
  *record = {-1, destructor};
  int result;
  if (lockTable) {
    TableLock lock(&g_threads.keyTableMutex);
    result = placeKey(record);
  } else {
    result = placeKey(record);
  }
  if (result != 0) {
    zyrFreeBase(record);
    return result;
  }
  *key = record;
  return 0;
}

}  // namespace

void QxCrtThreadsStart() {
  // Made before any other thread of the module exists, so without the key-table mutex; a mutex
  // set up now would be the first lock the extension hands out after the runtime's own three.
  if (!g_threads.allocatorKey) createKey(&g_threads.allocatorKey, QxCrtAllocatorRecordRelease, false);
  if (!g_threads.cleanupKey) createKey(&g_threads.cleanupKey, nullptr, false);
}

qxcrt::pthread_key_t QxCrtAllocatorKey() { return g_threads.allocatorKey; }

void QxCrtThreadsReset() {
  for (void**& values : g_threads.values)
    if (values) zyrFreeBase(values);
  for (int i = 0; i < g_threads.keyCount; ++i) zyrFreeBase(g_threads.keys[i]);
  if (g_threads.keys) zyrFreeBase(g_threads.keys);
  g_threads = {};
}

void QxCrtThreadExit() {
  if (g_threads.cleanupKey) {
    while (auto* top = static_cast<CleanupRecord*>(qxcrt::pthread_getspecific(g_threads.cleanupKey))) {
      qxcrt::pthread_setspecific(g_threads.cleanupKey, top->next);
      top->routine(top->argument);
      QxCrtThreadFree(top);
    }
  }
  const int slot = currentSlot();
  if (slot < 0) return;
  void** values = valuesOf(slot);
  if (!values) return;
  // The destructors run outside the key-table mutex, so one that waits for another thread cannot
  // hold up a thread that makes a key. Keys are never deleted, so the copy stays valid.
  QxCrtKeyRecord* keys[qxcrt::QXCRT_KEYS_MAX];
  int count;
  {
    TableLock lock(&g_threads.keyTableMutex);
    count = g_threads.keyCount;
    if (count > 0) std::memcpy(keys, g_threads.keys, static_cast<size_t>(count) * sizeof keys[0]);
  }
  for (int i = 0; i < count; ++i) {
    if (keys[i] == g_threads.allocatorKey) continue;
    if (keys[i]->destructor && values[keys[i]->index]) keys[i]->destructor(values[keys[i]->index]);
  }
  // The allocator record goes last: the other destructors may still free what it handed out.
  const qxcrt::pthread_key_t allocator = g_threads.allocatorKey;
  if (allocator && values[allocator->index]) allocator->destructor(values[allocator->index]);
  __atomic_store_n(&g_threads.values[slot], nullptr, __ATOMIC_RELEASE);
  std::memset(values, 0, qxcrt::QXCRT_KEYS_MAX * sizeof(void*));
  zyrFreeBase(values);
}

namespace qxcrt {

// ---- threads ----------------------------------------------------------------------------------

pthread_t pthread_self() { return available() ? zyrThreadGetCurrent() : kOnlyThread; }

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  if (!start) return EINVAL;
  if (!available()) return kNoExtension;
  const pthread_attr_t plain{};
  const pthread_attr_t& a = attributes ? *attributes : plain;
  const int32_t handle = zyrThreadCreate(start, argument, QxCrtThreadExit, a.stackSize, a.stackMemory);
  if (handle == 0) return -1;
  if (thread) *thread = handle;
  if (a.detached) zyrThreadDetach(handle);
  return 0;
}

int pthread_attr_init(pthread_attr_t* attributes) {
  if (!attributes) return EINVAL;
  *attributes = {};
  return 0;
}

int pthread_attr_setdetachstate(pthread_attr_t* attributes, int state) {
  if (!attributes || (state != PTHREAD_CREATE_JOINABLE && state != PTHREAD_CREATE_DETACHED)) return EINVAL;
  attributes->detached = state;
  return 0;
}

int pthread_attr_setstacksize(pthread_attr_t* attributes, size_t size) {
  if (!attributes || size > UINT32_MAX) return EINVAL;
  attributes->stackSize = static_cast<uint32_t>(size);
  return 0;
}

// ---- mutexes ----------------------------------------------------------------------------------

int pthread_mutexattr_init(pthread_mutexattr_t* attributes) {
  if (!attributes) return EINVAL;
  attributes->kind = PTHREAD_MUTEX_NORMAL;
  return 0;
}

int pthread_mutexattr_destroy(pthread_mutexattr_t* attributes) { return attributes ? 0 : EINVAL; }

int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int kind) {
  if (!available()) return -1;
  if (!attributes || kind < PTHREAD_MUTEX_NORMAL || kind > PTHREAD_MUTEX_ERRORCHECK) return EINVAL;
  attributes->kind = kind;
  return 0;
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  if (!available()) return -1;
  if (!mutex) return EINVAL;
  *mutex = {};
  if (attributes) {
    if (attributes->kind < PTHREAD_MUTEX_NORMAL || attributes->kind > PTHREAD_MUTEX_ERRORCHECK) return EINVAL;
    mutex->kind = attributes->kind;
  }
  mutex->lock = zyrThreadLockCreate();
  if (mutex->lock == 0) return EAGAIN;
  __atomic_store_n(&mutex->initialised, 1, __ATOMIC_RELEASE);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  if (!available()) return -1;
  if (!mutex) return EINVAL;
  if (!ensureMutex(mutex)) return EINVAL;
  zyrThreadLockDestroy(mutex->lock);
  *mutex = {};
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) { return lockMutex(mutex, kWaitForever); }
int pthread_mutex_trylock(pthread_mutex_t* mutex) { return lockMutex(mutex, kTryOnce); }

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  if (!available()) return -1;
  if (!mutex) return EINVAL;
  if (!ensureMutex(mutex)) return EINVAL;
  const int32_t me = zyrThreadGetCurrent();
  const int32_t owner = ownerOf(mutex);
  if (owner != me) return EPERM;
  if (mutex->kind == PTHREAD_MUTEX_RECURSIVE && --mutex->count > 0) return 0;
  setOwner(mutex, 0);
  if (zyrThreadLockRelease(mutex->lock) != 0) {
    setOwner(mutex, owner);
    mutex->count = 1;
    return EPERM;
  }
  mutex->count = 0;
  return 0;
}

// ---- condition variables ---------------------------------------------------------------------

int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t*) {
  if (!available()) return -1;
  if (!condition) return EINVAL;
  *condition = {};
  if (sem_init(&condition->wake, 0, 0) != 0) return -1;
  condition->lock = zyrThreadLockCreate();
  if (condition->lock == 0) {
    sem_destroy(&condition->wake);
    return -1;
  }
  __atomic_store_n(&condition->initialised, 1, __ATOMIC_RELEASE);
  return 0;
}

int pthread_cond_destroy(pthread_cond_t* condition) {
  if (!condition) return EINVAL;
  if (condition->initialised) {
    sem_destroy(&condition->wake);
    zyrThreadLockDestroy(condition->lock);
  }
  *condition = {};
  return 0;
}

namespace {

int waitCondition(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* time) {
  if (!available()) return -1;
  if (!condition || !mutex) return EINVAL;
  if (!ensureCondition(condition)) return -1;
  zyrThreadLockAcquire(condition->lock, kWaitForever);
  ++condition->waiters;
  zyrThreadLockRelease(condition->lock);
  if (pthread_mutex_unlock(mutex) != 0) return -1;
  // A waiter that times out stays counted; the wake a later broadcast posts for it lets some later
  // waiter return at once, as a spurious wake-up.
  const int waited = time ? sem_timedwait(&condition->wake, time) : sem_wait(&condition->wake);
  const int relocked = pthread_mutex_lock(mutex);
  if (waited == 0) return relocked == 0 ? 0 : -1;
  return time ? ETIMEDOUT : -1;
}

}  // namespace

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  return waitCondition(condition, mutex, nullptr);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* time) {
  if (!time) return EINVAL;
  return waitCondition(condition, mutex, time);
}

int pthread_cond_broadcast(pthread_cond_t* condition) {
  if (!available()) return -1;
  if (!condition) return EINVAL;
  if (!ensureCondition(condition)) return -1;
  if (zyrThreadLockAcquire(condition->lock, kWaitForever) != 0) return EINVAL;
  const int32_t waiters = condition->waiters;
  condition->waiters = 0;
  if (zyrThreadLockRelease(condition->lock) != 0) return EINVAL;
  int result = 0;
  // A failed post is reported as such, whatever the thread's error number happens to hold.
  for (int32_t i = 0; i < waiters; ++i)
    if (sem_post(&condition->wake) != 0) result = EINVAL;
  return result;
}

// ---- semaphores -------------------------------------------------------------------------------
// They fail without the extension, and say nothing about it: the runtime never reports a missing
// thread extension.

int sem_init(sem_t* semaphore, int, unsigned int value) {
  if (!semaphore || value > INT32_MAX || !available()) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  semaphore->handle = zyrThreadSemCreate(static_cast<int32_t>(value));
  if (semaphore->handle == 0) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  return 0;
}

int sem_destroy(sem_t* semaphore) {
  if (!semaphore) return -1;
  if (available() && semaphore->handle) zyrThreadSemDestroy(semaphore->handle);
  semaphore->handle = 0;
  return 0;
}

int sem_wait(sem_t* semaphore) {
  if (!semaphore || !available()) return -1;
  return zyrThreadSemWait(semaphore->handle, kWaitForever) == 0 ? 0 : -1;
}

int sem_post(sem_t* semaphore) {
  if (!semaphore || !available()) return -1;
  return zyrThreadSemPost(semaphore->handle) == 0 ? 0 : -1;
}

int sem_timedwait(sem_t* semaphore, const struct timespec* time) {
  if (!semaphore || !time || !available()) {
    QxCrtErrno() = EINVAL;
    return -1;
  }
  int64_t ms = static_cast<int64_t>(time->tv_sec) * 1000 + time->tv_nsec / 1000000 - zyrTimerGetUTC();
  if (ms < 0) ms = 0;
  if (ms > INT32_MAX) ms = INT32_MAX;
  if (zyrThreadSemWait(semaphore->handle, static_cast<int32_t>(ms)) != 0) {
    QxCrtErrno() = ETIMEDOUT;
    return -1;
  }
  return 0;
}

// ---- keys ---------------------------------------------------------------------------------------

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) { return createKey(key, destructor, true); }

int pthread_setspecific(pthread_key_t key, const void* value) {
  if (!key || key->index < 0) return EINVAL;
  const int slot = currentSlot();
  if (slot < 0) return -1;
  void** values = valuesOf(slot);
  if (!values) {
    TableLock lock(&g_threads.keyTableMutex);
    values = valuesOf(slot);
    if (!values) {
      values = static_cast<void**>(QxCrtHeapAlloc(QXCRT_KEYS_MAX * sizeof(void*)));
      if (!values) return ENOMEM;
      std::memset(values, 0, QXCRT_KEYS_MAX * sizeof(void*));
      __atomic_store_n(&g_threads.values[slot], values, __ATOMIC_RELEASE);
    }
  }
  values[key->index] = const_cast<void*>(value);
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  if (!key || key->index < 0) return nullptr;
  const int slot = currentSlot();
  if (slot < 0) return nullptr;
  void** values = valuesOf(slot);
  return values ? values[key->index] : nullptr;
}

// ---- once and cleanup -------------------------------------------------------------------------

int pthread_once(pthread_once_t* control, void (*function)()) {
  if (!available()) return kNoExtension;
  if (!control || !function) return EINVAL;
  if (__atomic_load_n(control, __ATOMIC_ACQUIRE) == kOnceDone) return 0;
  pthread_mutex_lock(&g_threads.onceMutex);
  while (__atomic_load_n(control, __ATOMIC_ACQUIRE) == kOnceRunning)
    pthread_cond_wait(&g_threads.onceCondition, &g_threads.onceMutex);
  if (__atomic_load_n(control, __ATOMIC_ACQUIRE) == kOnceNotRun) {
    __atomic_store_n(control, kOnceRunning, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_threads.onceMutex);
    function();
    pthread_mutex_lock(&g_threads.onceMutex);
    __atomic_store_n(control, kOnceDone, __ATOMIC_RELEASE);
    pthread_cond_broadcast(&g_threads.onceCondition);
  }
  pthread_mutex_unlock(&g_threads.onceMutex);
  return 0;
}

void(pthread_cleanup_push)(void (*routine)(void*), void* argument) {
  if (!available() || !routine || !g_threads.cleanupKey) return;
  auto* record = static_cast<CleanupRecord*>(QxCrtThreadMalloc(sizeof(CleanupRecord)));
  if (!record) return;
  *record = {routine, argument, static_cast<CleanupRecord*>(pthread_getspecific(g_threads.cleanupKey))};
  if (pthread_setspecific(g_threads.cleanupKey, record) != 0) QxCrtThreadFree(record);
}

void(pthread_cleanup_pop)(int execute) {
  if (!available() || !g_threads.cleanupKey) return;
  auto* top = static_cast<CleanupRecord*>(pthread_getspecific(g_threads.cleanupKey));
  if (!top) return;
  pthread_setspecific(g_threads.cleanupKey, top->next);
  if (execute) top->routine(top->argument);
  QxCrtThreadFree(top);
}

}  // namespace qxcrt
