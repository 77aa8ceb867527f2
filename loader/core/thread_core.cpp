// The thread core: see thread_core.h.
#include "thread_core.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app_stack.h"
#include "callbacks.h"
#include "config.h"
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "report.h"
#include "subsystems.h"
#include "table.h"
#include "ui_thread.h"
#include "zyr/zyr_table.h"

// ---- locks and semaphores -----------------------------------------------------------------------

struct zyrLock {
  pthread_mutex_t mutex;
  // Meaningful only while owned is true. A release leaves the old id here, so ownedByMe tests the
  // flag first.
  std::atomic<pthread_t> owner;
  std::atomic<bool> owned;
  int depth;  // touched by the owner only
};

// Wraps sem_t so that a null pointer can stand for a semaphore that could not be created. The
// functions below accept null: a wait or post on it reports 1 and a peek reports 0.
struct zyrSemaphore {
  sem_t sem;
};

namespace {

// The acquire load pairs with the release store in lockAcquire: a thread that sees owned set by
// another thread also sees that thread's id, so it cannot mistake its own stale id for current
// ownership.
bool ownedByMe(const zyrLock* lock) {
  return lock->owned.load(std::memory_order_acquire) &&
         pthread_equal(lock->owner.load(std::memory_order_relaxed), pthread_self());
}

// Absolute monotonic time for the timed waits, so a change of the wall clock does not move it.
// With ms 2500 and a clock at 10 s + 700000000 ns, the sum is 12 s + 1200000000 ns, and the carry
// makes it 13 s + 200000000 ns. One carry is enough because both parts are below a second.
timespec deadlineAfter(int32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

int64_t nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

zyrLock* lockCreate() {
  auto* lock = static_cast<zyrLock*>(std::calloc(1, sizeof(zyrLock)));
  if (!lock) return nullptr;
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    std::free(lock);
    return nullptr;
  }
  lock->owned.store(false);
  return lock;
}

// The calling thread may still hold the lock, at any depth: it is unlocked first, since destroying
// a locked mutex is undefined. No other thread may hold it or wait for it.
void lockDestroy(zyrLock* lock) {
  if (!lock) return;
  if (ownedByMe(lock)) {
    lock->owned.store(false);
    pthread_mutex_unlock(&lock->mutex);
  }
  pthread_mutex_destroy(&lock->mutex);
  std::free(lock);
}

// Returns 0 once the lock is held and 1 otherwise. A zero ms tries once, a negative one waits
// without limit, a positive one is a timeout. The mutex itself is not recursive, so the owner must
// be recognised before it is touched; a second pthread_mutex_lock by the owner could hang.
int lockAcquire(zyrLock* lock, int32_t ms) {
  if (!lock) return 1;
  if (ownedByMe(lock)) {
    ++lock->depth;
    return 0;
  }
  int rc;
  if (ms == 0) {
    rc = pthread_mutex_trylock(&lock->mutex);
  } else if (ms < 0) {
    rc = pthread_mutex_lock(&lock->mutex);
  } else {
    const timespec deadline = deadlineAfter(ms);
    rc = pthread_mutex_clocklock(&lock->mutex, CLOCK_MONOTONIC, &deadline);
  }
  if (rc == 0) {
    // The id goes in before the flag, the order that ownedByMe relies on.
    lock->owner.store(pthread_self(), std::memory_order_relaxed);
    lock->owned.store(true, std::memory_order_release);
    lock->depth = 1;
    return 0;
  }
  // The error is recorded for threads with a table entry; others, such as a service thread, learn
  // of the failure from the return value alone. Tries with ms 0 record it too.
  if (threadCurrent()) {
    errorSetDetail("ZYR_THREAD_ERR_TIMEOUT");
    errorSet(threadExtensionId(), THREAD_ERR_TIMEOUT, ZYR_PRI_EXPECTED);
  }
  return 1;
}

// A release by a thread that is not the owner changes nothing and still answers 0, so the result
// does not tell whether the lock was given up.
int lockRelease(zyrLock* lock) {
  if (!lock || !ownedByMe(lock)) return 0;
  if (--lock->depth > 0) return 0;
  // Cleared while the mutex is still held. After the unlock it could wipe out the flag that the
  // next owner has just set.
  lock->owned.store(false, std::memory_order_release);
  pthread_mutex_unlock(&lock->mutex);
  return 0;
}

bool lockHeldByCurrentThread(const zyrLock* lock) { return lock && ownedByMe(lock); }

zyrSemaphore* semaphoreCreate(int32_t initialCount) {
  auto* s = static_cast<zyrSemaphore*>(std::calloc(1, sizeof(zyrSemaphore)));
  if (!s) return nullptr;
  // A negative initial count is taken as 0; cast directly to unsigned it would become a huge
  // value.
  if (sem_init(&s->sem, 0, initialCount > 0 ? static_cast<unsigned>(initialCount) : 0) != 0) {
    std::free(s);
    return nullptr;
  }
  return s;
}

void semaphoreDestroy(zyrSemaphore* s) {
  if (!s) return;
  sem_destroy(&s->sem);
  std::free(s);
}

// Answers 0 when a unit was taken, 1 on timeout, failure or null, with the same meaning of ms as
// lockAcquire. A signal handler can interrupt a wait with EINTR, which is no result, so the wait
// is repeated.
int semaphoreWait(zyrSemaphore* s, int32_t ms) {
  if (!s) return 1;
  int rc;
  if (ms == 0) {
    do rc = sem_trywait(&s->sem);
    while (rc != 0 && errno == EINTR);
  } else if (ms < 0) {
    do rc = sem_wait(&s->sem);
    while (rc != 0 && errno == EINTR);
  } else {
    // Computed once, outside the loop: because it is absolute, repeated interruptions do not
    // lengthen the wait.
    const timespec deadline = deadlineAfter(ms);
    do rc = sem_clockwait(&s->sem, CLOCK_MONOTONIC, &deadline);
    while (rc != 0 && errno == EINTR);
  }
  return rc == 0 ? 0 : 1;
}

int semaphorePost(zyrSemaphore* s) { return s && sem_post(&s->sem) == 0 ? 0 : 1; }

// Takes a unit, reads what is left and puts the unit back, hence the + 1: with 3 units the wait
// leaves 2, the post restores 3 and the answer is 3. For a moment another thread sees one unit
// fewer.
int32_t semaphorePeek(zyrSemaphore* s) {
  if (!s || sem_trywait(&s->sem) != 0) return 0;
  int value = 0;
  sem_getvalue(&s->sem, &value);
  sem_post(&s->sem);
  return value + 1;
}

// ---- the core's state ---------------------------------------------------------------------------

namespace {

// One request for the UI thread. The arguments are copied in by value, but whatever they point to
// must live until the function has run, which for an async request can be after the requester has
// gone on.
struct HandOver {
  zyrOSCallFn function;
  intptr_t args[OS_CALL_ARGS];
  void* result;
  bool async;
  bool pending;
  zyrThreadEntry* requester;
};

struct Core {
  bool running;
  pthread_mutex_t tableLock;  // guards the table; never held across a wait
  zyrThreadEntry entries[THREAD_TABLE_SIZE];
  uint32_t nextEntry;         // rolling start of the search for a free entry
  int32_t count;              // see threadCount
  // Holds nest: threads stay parked until each threadsHold has been matched by a threadsRelease.
  std::atomic<int32_t> holds;
  zyrSemaphore* threadEnded;  // posted at every thread's end
  zyrSemaphore* turn;         // posted once per entry when the last hold is released
  zyrSemaphore* parked;       // posted when a thread parks while a hold is active
  uint32_t mainOsId;
  bool mainLeft;              // the main thread left with threadLeave and no end of the others
  // The hand-over to the UI thread: one request at a time.
  zyrLock* handOverLock;
  zyrSemaphore* requestDone;
  pthread_mutex_t requestLock;  // the request's fields between requester and UI thread
  HandOver request;
  // The last request was async and its requestDone unit has not been taken yet. Read and written
  // under handOverLock.
  bool previousAsync;
  std::atomic<zyrSemaphore*> uiWaiting;  // the semaphore the UI thread waits on, if any
  std::atomic<zyrThreadEntry*> serving;  // requester of the request being run
};
Core g_core;

// Outlive the core's start and stop.
std::atomic<uint32_t> g_uiOsId;
ThreadStageFn g_stageAttach[THREAD_STAGE_COUNT];
ThreadStageFn g_stageDetach[THREAD_STAGE_COUNT];
ThreadLeaveAppFn g_leaveApp;
void (*g_pauseStep)();

// The same object that the thread's entry points to as local. The entry's reclaim frees it, so
// threadFinish merely drops this pointer.
thread_local zyrThreadLocal* t_local;

// Entry flags are read without the table lock in places. Acquire here and release in storeFlag
// mean that whoever sees finished set also sees the exit value written before it.
inline uint8_t loadFlag(const uint8_t& f) { return __atomic_load_n(&f, __ATOMIC_ACQUIRE); }
inline void storeFlag(uint8_t& f, uint8_t v) { __atomic_store_n(&f, v, __ATOMIC_RELEASE); }

struct TableGuard {
  TableGuard() { pthread_mutex_lock(&g_core.tableLock); }
  ~TableGuard() { pthread_mutex_unlock(&g_core.tableLock); }
};

int indexOf(const zyrThreadEntry* e) { return static_cast<int>(e - g_core.entries); }
bool isMainEntry(const zyrThreadEntry* e) { return e == &g_core.entries[0]; }

// Calls application code (an exit callback) where application code runs.
void callApplication(void (*fn)()) {
  // The callback travels as the context pointer, and the lambda, which captures nothing and so
  // converts to a plain function pointer, casts it back.
  callAppClosure([](void* f) { reinterpret_cast<void (*)()>(f)(); }, reinterpret_cast<void*>(fn));
}

void runStage(int stage, bool attach) {
  ThreadStageFn fn = attach ? g_stageAttach[stage] : g_stageDetach[stage];
  if (fn) fn();
}

// Frees the entry (table lock held). The OS thread, when this core started it, is returned for
// joining once the table lock is released.
bool reclaimLocked(zyrThreadEntry* e, pthread_t* join) {
  bool mustJoin = false;
  if (e->local) {
    // A thread that reclaims its own entry must lose its pointer too, or threadCurrent would read
    // freed memory.
    if (e->local == t_local) t_local = nullptr;
    std::free(e->local);
  }
  if (e->hasOsThread && !pthread_equal(static_cast<pthread_t>(e->osThread), pthread_self())) {
    *join = static_cast<pthread_t>(e->osThread);
    mustJoin = true;
  } else if (e->hasOsThread) {
    // A thread cannot join itself, so its own OS thread is detached and the system frees it at its
    // end.
    pthread_detach(static_cast<pthread_t>(e->osThread));
  }
  // Zeroing clears inUse, which makes the slot free for threadCreate at once. Anything needed from
  // the entry, such as the exit value, must be read before.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  return mustJoin;
}

void joinAll(pthread_t* threads, int n) {
  for (int i = 0; i < n; ++i) pthread_join(threads[i], nullptr);
}

// The end-of-application pass over every other thread (table lock taken here).
void endOthersPass() {
  pthread_t joins[THREAD_TABLE_SIZE];
  int n = 0;
  zyrThreadEntry* wake[THREAD_TABLE_SIZE];
  int w = 0;
  {
    TableGuard guard;
    const zyrThreadLocal* self = t_local;
    for (zyrThreadEntry& e : g_core.entries) {
      if (!e.inUse || (self && &e == self->entry)) continue;
      if (loadFlag(e.finished)) {
        // Finished but never joined, so it still counts. It is marked detached, uncounted and
        // reclaimed here, since no join is expected any more.
        if (!e.detached) {
          e.detached = 1;
          --g_core.count;
          if (reclaimLocked(&e, &joins[n])) ++n;
        } else {
          storeFlag(e.cancelRequested, 1);
        }
        continue;
      }
      // Still running: once detached, it takes itself off the count in threadFinish and leaves its
      // entry to threadReap.
      e.detached = 1;
      if (!loadFlag(e.cancelRequested)) {
        storeFlag(e.cancelRequested, 1);
        wake[w++] = &e;
      }
    }
  }
  joinAll(joins, n);
  // Done after the guard has gone, because threadWake takes the table lock itself and that lock is
  // not recursive.
  for (int i = 0; i < w; ++i) threadWake(wake[i]);
}

// Counts from the table by the same rule that g_core.count follows: an entry is alive until it is
// both finished and detached. The second figure leaves out finished threads that merely wait for a
// join.
int32_t aliveCount(int* unfinished) {
  int32_t alive = 0;
  *unfinished = 0;
  TableGuard guard;
  for (const zyrThreadEntry& e : g_core.entries) {
    if (!e.inUse) continue;
    const bool finished = loadFlag(e.finished);
    if (!finished) ++*unfinished;
    if (!finished || !e.detached) ++alive;
  }
  return alive;
}

// The caller must have given up the loader lock, or the thread that holds the others could not go
// on. The limit of 100 ms makes the loop look at the hold count again, so a unit taken by another
// thread costs a short delay and not a hang.
void waitTurnUnlocked() {
  const zyrThreadRecord* record = threadRecordCurrent();
  if (record && record->inPauseService) return;
  while (g_core.holds.load() > 0) semaphoreWait(g_core.turn, 100);
}

// What a started thread receives.
struct StartRecord {
  zyrThreadEntry* entry;
  ThreadFunction function;
  void* userData;
  size_t stackSize;  // of the stack the function runs on
};

void* threadMain(void* arg) {
  // The record is on the heap because threadCreate may return before this thread reads it.
  // Ownership passes to this thread when pthread_create succeeds.
  StartRecord start = *static_cast<StartRecord*>(arg);
  std::free(arg);
  loaderLockAcquire();
  storeFlag(start.entry->waiting, 0);
  // threadAttach finds the entry by this id, so it has to be stored first.
  __atomic_store_n(&start.entry->osThreadId, threadOsIdCurrent(), __ATOMIC_RELEASE);
  threadAttach();
  errorRecordingPush();
  loaderLockReleaseAll();
  // On a stack of its own, so that a thread that leaves (an exit, a cancellation, a fault) comes
  // back here without unwinding the application's frames.
  int32_t result = 0;
  if (!threadStackRun(start.function, start.userData, start.stackSize, &result))
    result = start.function(start.userData);
  threadFinish(result);
  coroutineThreadDetach();
  return nullptr;
}

}  // namespace

// Identifies the thread functions as the source of an error, as in the errorSet call of
// lockAcquire.
uint32_t threadExtensionId() { return zyrHashNameFolded("zyrThread"); }

void threadCoreSetStage(ThreadStage stage, ThreadStageFn attach, ThreadStageFn detach) {
  if (stage < 0 || stage >= THREAD_STAGE_COUNT) return;
  g_stageAttach[stage] = attach;
  g_stageDetach[stage] = detach;
}

void threadCoreSetLeaveApp(ThreadLeaveAppFn leave) { g_leaveApp = leave; }
void threadCoreSetPauseStep(void (*step)()) { g_pauseStep = step; }

uint32_t threadOsIdCurrent() { return static_cast<uint32_t>(::gettid()); }

int threadCoreRunning() { return g_core.running ? 1 : 0; }

// ---- start and stop -------------------------------------------------------------------------------

int threadCoreStart() {
  // Stays false until everything below exists, since the other functions use this flag to decide
  // whether the locks and semaphores may be touched.
  g_core.running = false;
  std::memset(static_cast<void*>(g_core.entries), 0, sizeof g_core.entries);
  // Entry 0 belongs to the main thread, so the search for a free one begins behind it.
  g_core.nextEntry = 1;
  g_core.count = 0;
  g_core.holds.store(0);
  g_core.mainLeft = false;
  g_core.request = {};
  g_core.previousAsync = false;
  g_core.uiWaiting.store(nullptr);
  g_core.serving.store(nullptr);
  pthread_mutex_init(&g_core.tableLock, nullptr);
  pthread_mutex_init(&g_core.requestLock, nullptr);
  g_core.threadEnded = semaphoreCreate(0);
  g_core.turn = semaphoreCreate(0);
  g_core.parked = semaphoreCreate(0);
  g_core.handOverLock = lockCreate();
  g_core.requestDone = semaphoreCreate(0);
  if (!g_core.threadEnded || !g_core.turn || !g_core.parked || !g_core.handOverLock ||
      !g_core.requestDone) {
    // Whichever creations failed left null, which both destroy functions accept, so one path
    // undoes any partial start.
    semaphoreDestroy(g_core.requestDone);
    lockDestroy(g_core.handOverLock);
    semaphoreDestroy(g_core.parked);
    semaphoreDestroy(g_core.turn);
    semaphoreDestroy(g_core.threadEnded);
    pthread_mutex_destroy(&g_core.requestLock);
    pthread_mutex_destroy(&g_core.tableLock);
    return 1;
  }
  g_core.mainOsId = threadOsIdCurrent();
  zyrThreadEntry& main = g_core.entries[0];
  main.inUse = 1;
  main.osThreadId = g_core.mainOsId;
  // Nobody joins the main thread. Its entry starts out detached and counts because it is
  // unfinished.
  main.detached = 1;
  g_core.count = 1;
  g_core.running = true;
  // Needs running to be true and the entry above to carry this thread's OS id; with either lacking
  // it would attach nothing.
  threadAttach();
  loaderLockCreate();
  loaderLockAcquire();
  return 0;
}

void threadCoreStop() {
  if (!g_core.running) return;
  pthread_t joins[THREAD_TABLE_SIZE];
  int n = 0;
  zyrThreadEntry* self = threadCurrent();
  // Before the guard below, because threadDetach takes the same lock.
  if (self) threadDetach();
  {
    TableGuard guard;
    for (zyrThreadEntry& e : g_core.entries) {
      if (!e.inUse) continue;
      // Threads still running cannot be reclaimed; their entries are dropped with the table.
      if (&e == self || loadFlag(e.finished)) {
        if (reclaimLocked(&e, &joins[n])) ++n;
      }
    }
    g_core.running = false;
  }
  // The joins come before the locks and semaphores go: a thread marked finished may still be
  // posting threadEnded and releasing the loader lock in threadFinish.
  joinAll(joins, n);
  t_local = nullptr;
  loaderLockDestroy();
  semaphoreDestroy(g_core.requestDone);
  lockDestroy(g_core.handOverLock);
  semaphoreDestroy(g_core.parked);
  semaphoreDestroy(g_core.turn);
  semaphoreDestroy(g_core.threadEnded);
  g_core.requestDone = g_core.parked = g_core.turn = g_core.threadEnded = nullptr;
  g_core.handOverLock = nullptr;
  pthread_mutex_destroy(&g_core.requestLock);
  pthread_mutex_destroy(&g_core.tableLock);
}

// ---- attach and detach --------------------------------------------------------------------------

void threadAttach() {
  if (!g_core.running) return;
  // Allocated before the table lock is taken and freed again when no entry carries this OS id, as
  // on a service thread. Such a thread stays unattached and threadCurrent answers null for it.
  auto* local = static_cast<zyrThreadLocal*>(std::calloc(1, sizeof(zyrThreadLocal)));
  if (!local) return;
  const uint32_t osId = threadOsIdCurrent();
  {
    TableGuard guard;
    for (zyrThreadEntry& e : g_core.entries)
      if (e.inUse && !loadFlag(e.finished) && __atomic_load_n(&e.osThreadId, __ATOMIC_ACQUIRE) == osId) {
        if (e.local) std::free(e.local);
        e.local = local;
        local->entry = &e;
        break;
      }
  }
  if (!local->entry) {
    std::free(local);
    return;
  }
  // Set before the stages run, so that their attach functions can already find the current thread
  // through threadCurrent.
  t_local = local;
  runStage(THREAD_STAGE_FIBRE, true);
  runStage(THREAD_STAGE_STACK, true);
  zyrThreadRecord* record = threadRecordAttach();
  if (record && !record->semaphore) record->semaphore = semaphoreCreate(0);
  local->record = record;
  // These parts attach only when their subsystem is already started.
  if (subsystemIsStarted(SUBSYS_TIMER)) runStage(THREAD_STAGE_TIMER, true);
  if (subsystemIsStarted(SUBSYS_MEMORY)) threadMemoryAttach();
  if (subsystemIsStarted(SUBSYS_GL)) runStage(THREAD_STAGE_GL, true);
}

void threadDetach() {
  zyrThreadLocal* local = t_local;
  if (!local) return;
  // Held through all the stages, so threadWake cannot reach for the record's semaphore while it is
  // being destroyed. The detach functions therefore must not call threadWake, threadCount or
  // anything else here that takes the table lock.
  TableGuard guard;
  runStage(THREAD_STAGE_CALLBACKS, false);
  threadMemoryDetach();
  runStage(THREAD_STAGE_GL, false);
  runStage(THREAD_STAGE_TIMER, false);
  runStage(THREAD_STAGE_STACK, false);
  runStage(THREAD_STAGE_FIBRE, false);
  if (zyrThreadRecord* record = threadRecordCurrent()) {
    semaphoreDestroy(static_cast<zyrSemaphore*>(record->semaphore));
    record->semaphore = nullptr;
  }
  threadRecordDetach();
  // threadWake skips entries without a record. The local block itself stays until the entry is
  // reclaimed, so threadCurrent still works after a detach.
  local->record = nullptr;
}

// ---- queries --------------------------------------------------------------------------------------

int32_t threadHandleOf(const zyrThreadEntry* entry) {
  return entry ? THREAD_HANDLE_BASE + indexOf(entry) : 0;
}

// The reverse of threadHandleOf: THREAD_HANDLE_BASE + 3 is entry 3 and the base itself is the main
// thread. Handles outside the table and free entries give null.
zyrThreadEntry* threadFromHandle(int32_t handle) {
  if (!g_core.running || handle < THREAD_HANDLE_BASE ||
      handle >= THREAD_HANDLE_BASE + THREAD_TABLE_SIZE)
    return nullptr;
  zyrThreadEntry* e = &g_core.entries[handle - THREAD_HANDLE_BASE];
  return e->inUse ? e : nullptr;
}

zyrThreadEntry* threadCurrent() {
  if (!g_core.running || !t_local) return nullptr;
  return t_local->entry;
}

zyrThreadLocal* threadLocalCurrent() { return g_core.running ? t_local : nullptr; }

int32_t threadCount() {
  if (!g_core.running) return 0;
  TableGuard guard;
  return g_core.count;
}

bool threadsMoreThanOne() { return threadCount() > 1; }
uint32_t threadMainOsId() { return g_core.mainOsId; }
uint32_t threadUiOsId() { return g_uiOsId.load(); }
void threadSetUiOsId(uint32_t osId) { g_uiOsId.store(osId); }
int32_t threadsHoldCount() { return g_core.holds.load(); }

// ---- wake, park and hold ----------------------------------------------------------------------------

void threadWake(zyrThreadEntry* target) {
  // A null target wakes every attached thread that is not finished. Threads that wait for an event
  // are woken whatever the target is, and wakeFlag tells them so.
  if (!g_core.running) return;
  TableGuard guard;
  for (zyrThreadEntry& e : g_core.entries) {
    if (!e.inUse || loadFlag(e.finished) || !e.local || !e.local->record) continue;
    zyrThreadRecord* record = e.local->record;
    auto* sem = static_cast<zyrSemaphore*>(record->semaphore);
    const bool untilEvent = __atomic_load_n(&record->untilEventDepth, __ATOMIC_ACQUIRE) > 0;
    if (untilEvent) __atomic_store_n(&record->wakeFlag, 1, __ATOMIC_RELEASE);
    // Posted only at zero, so repeated wakes of a thread that has not waited yet collapse into one
    // unit instead of making several later waits return at once.
    if ((untilEvent || !target || target == &e) && semaphorePeek(sem) <= 0) semaphorePost(sem);
  }
}

void threadSetSuspended() {
  zyrThreadEntry* e = threadCurrent();
  if (!e) return;
  // Set before the post: threadsHold counts again as soon as it gets the unit and must then see
  // this thread as parked.
  storeFlag(e->waiting, 1);
  if (g_core.holds.load() > 0) semaphorePost(g_core.parked);
}

void threadSetResumed() {
  zyrThreadEntry* e = threadCurrent();
  if (!e) return;
  // The flag stays set while a hold lasts, so the holder never sees this thread as running. The
  // loader lock must not be held here, as threadJoin shows by restoring it afterwards.
  waitTurnUnlocked();
  storeFlag(e->waiting, 0);
}

void appThreadWaitTurn() {
  zyrThreadEntry* e = threadCurrent();
  if (!e) return;
  const zyrThreadRecord* record = threadRecordCurrent();
  if (record && record->inPauseService) return;
  // One parked unit per stay is enough to make the holder count again; the loop may come round
  // many times while the hold lasts.
  bool posted = false;
  while (g_core.holds.load() > 0) {
    storeFlag(e->waiting, 1);
    if (!posted) {
      semaphorePost(g_core.parked);
      posted = true;
    }
    // The holder needs the loader lock to go on, so all levels are given back for the wait and
    // taken again at the same depth.
    const int depth = loaderLockReleaseAll();
    semaphoreWait(g_core.turn, 100);
    storeFlag(e->waiting, 0);
    loaderLockRestore(depth);
  }
}

void threadsHold(int32_t ms) {
  if (!g_core.running) return;
  g_core.holds.fetch_add(1);
  // Units left over from an earlier release would let threads through their first wait of this
  // hold for nothing.
  while (semaphoreWait(g_core.turn, 0) == 0) {
  }
  // -1 stands for no limit. The hold stays in force when the time runs out, so threadsRelease is
  // due in either case.
  const int64_t deadline = ms < 0 ? -1 : nowMs() + ms;
  zyrThreadEntry* self = threadCurrent();
  while (g_core.holds.load() > 0) {
    int running = 0;
    {
      TableGuard guard;
      for (zyrThreadEntry& e : g_core.entries)
        if (e.inUse && &e != self && !loadFlag(e.finished) && !loadFlag(e.waiting)) ++running;
    }
    if (running == 0) return;
    int32_t left = -1;
    if (deadline >= 0) {
      const int64_t now = nowMs();
      if (now >= deadline) return;
      left = static_cast<int32_t>(deadline - now);
    }
    // Threads that are blocked on the loader lock must be able to get it, or they would never
    // reach a place where they park.
    const int depth = loaderLockReleaseAll();
    semaphoreWait(g_core.parked, left);
    loaderLockRestore(depth);
  }
}

void threadsRelease() {
  if (!g_core.running) return;
  int32_t holds = g_core.holds.load();
  // Lowers the count but never below 0. From 2 it goes to 1 and the threads stay held; from 1 it
  // goes to 0 and they are let go.
  while (holds > 0 && !g_core.holds.compare_exchange_weak(holds, holds - 1)) {
  }
  if (g_core.holds.load() != 0) return;
  int inUse = 0;
  {
    TableGuard guard;
    for (const zyrThreadEntry& e : g_core.entries)
      if (e.inUse) ++inUse;
  }
  // One unit for each entry in use, the caller included, so there are enough for every parked
  // thread. The next threadsHold takes away what is left over.
  for (int i = 0; i < inUse; ++i) semaphorePost(g_core.turn);
}

// ---- creating, ending and reclaiming -------------------------------------------------------------

int32_t threadCreate(ThreadFunction function, void* userData, void (*exitCallback)(),
                     size_t stackSize) {
  // Returns the handle of the new thread, or 0 on failure. Dead detached entries are reclaimed
  // first, so a table full of them does not make the creation fail.
  if (!g_core.running || !function) return 0;
  threadReap();
  zyrThreadEntry* entry = nullptr;
  {
    TableGuard guard;
    // Counted before an entry is found; both failure paths below take it back.
    ++g_core.count;
    for (int i = 0; i < THREAD_TABLE_SIZE; ++i) {
      // The search goes once round the table. The modulo also covers a nextEntry equal to the
      // table size, which results when the last entry was handed out.
      const uint32_t index = (g_core.nextEntry + i) % THREAD_TABLE_SIZE;
      if (!g_core.entries[index].inUse) {
        entry = &g_core.entries[index];
        g_core.nextEntry = index + 1;
        break;
      }
    }
    if (!entry) {
      --g_core.count;
      return 0;
    }
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    entry->inUse = 1;
    entry->exitCallback = exitCallback;
    entry->waiting = 1;  // until it runs, a hold need not wait for it
  }
  if (stackSize == 0) stackSize = static_cast<size_t>(configGetIntDefault("SysStackSize", 32768));
  auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The loader's frames of the application's calls share the function's stack; the OS thread's
  // own stack, of the same size, holds the start and the end of the thread (and the function
  // itself when no stack of its own could be had).
  size_t osStack = stackSize + 256 * 1024;
  if (osStack < static_cast<size_t>(PTHREAD_STACK_MIN)) osStack = PTHREAD_STACK_MIN;
  // Rounds up to whole 4096-byte units. A stackSize of 50000 gives 312144 with the addition above,
  // and this makes it 315392, which is 77 units.
  pthread_attr_setstacksize(&attr, (osStack + 4095) & ~static_cast<size_t>(4095));
  pthread_t thread;
  bool started = false;
  // The new thread attaches under the table lock, so it finds its entry complete.
  TableGuard guard;
  if (start) {
    *start = {entry, function, userData, osStack};
    started = pthread_create(&thread, &attr, threadMain, start) == 0;
  }
  pthread_attr_destroy(&attr);
  if (!started) {
    // No thread took over the record, so it is freed here; free accepts the null of a failed
    // malloc.
    std::free(start);
    std::memset(static_cast<void*>(entry), 0, sizeof *entry);
    --g_core.count;
    return 0;
  }
  entry->osThread = static_cast<unsigned long>(thread);
  entry->hasOsThread = 1;
  return threadHandleOf(entry);
}

void threadFinish(int32_t exitValue) {
  zyrThreadEntry* e = threadCurrent();
  if (!e) return;
  if (void (*callback)() = e->exitCallback) {
    // Cleared before the call, so a callback that itself leaves the thread and comes back through
    // threadFinish is not run a second time.
    e->exitCallback = nullptr;
    const bool held = loaderLockHeldByCurrentThread();
    if (!held) loaderLockAcquire();
    callApplication(callback);
    if (!held) loaderLockRelease();
  }
  loaderLockAcquire();
  e->exitValue = exitValue;
  if (g_pauseStep) g_pauseStep();
  threadDetach();
  {
    TableGuard guard;
    // Tested under the same lock that sets finished. threadDetachEntry does the mirror image, so
    // whichever of the two comes second lowers the count, and it is lowered once.
    if (e->detached) --g_core.count;
    storeFlag(e->waiting, 1);
    storeFlag(e->finished, 1);
  }
  // From here on the entry may be reclaimed by another thread.
  t_local = nullptr;
  // Posted after finished is set, so threadsWaitForEnd sees this end when the unit wakes it.
  semaphorePost(g_core.threadEnded);
  loaderLockReleaseAll();
}

void threadLeave(int32_t exitValue, bool endOthers) {
  zyrThreadEntry* e = threadCurrent();
  // For a started thread this does not return: it goes back to threadMain through its own stack or
  // ends in place. For the main thread it returns when there is nothing to leave.
  if (!e) return;
  if (endOthers) endOthersPass();
  if (isMainEntry(e)) {
    if (!g_leaveApp) return;
    // Tells threadsWaitForEnd to let the other threads run to their own end instead of cancelling
    // them.
    if (!endOthers) g_core.mainLeft = true;
    const int depth = loaderLockReleaseAll();
    g_leaveApp(exitValue);
    // Still here: there was no main function to leave.
    loaderLockRestore(depth);
    return;
  }
  loaderLockReleaseAll();
  threadStackLeave(exitValue);
  // Not on a stack of its own (none could be had): the OS thread ends where it is.
  threadFinish(exitValue);
  pthread_exit(nullptr);
}

void threadsWaitForEnd() {
  if (!g_core.running) return;
  zyrThreadEntry* self = threadCurrent();
  if (!g_core.mainLeft) endOthersPass();
  for (;;) {
    // Units are taken before counting: an end after the count posts one the wait below sees.
    while (semaphoreWait(g_core.threadEnded, 0) == 0) {
    }
    int unfinished = 0;
    const int32_t alive = aliveCount(&unfinished);
    // One alive is the calling main thread itself. With two finished but unjoined threads beside
    // it, alive is 3 and unfinished is 1; the pass below reclaims both and the next round counts
    // 1.
    if (alive < 2) break;
    if (unfinished <= 1) {
      // Only this thread still runs; the others wait to be joined, which nobody will do now.
      endOthersPass();
      continue;
    }
    const int depth = loaderLockReleaseAll();
    // While it waits here this thread counts as parked for a hold, and an active holder is told to
    // count again.
    if (self) storeFlag(self->waiting, 1);
    if (g_core.holds.load() > 0) semaphorePost(g_core.parked);
    semaphoreWait(g_core.threadEnded, -1);
    waitTurnUnlocked();
    if (self) storeFlag(self->waiting, 0);
    loaderLockRestore(depth);
  }
  threadReap();
  g_core.mainLeft = false;
}

void threadReap() {
  if (!g_core.running) return;
  pthread_t joins[THREAD_TABLE_SIZE];
  int n = 0;
  {
    TableGuard guard;
    const zyrThreadLocal* self = t_local;
    for (zyrThreadEntry& e : g_core.entries)
      if (e.inUse && !isMainEntry(&e) && (!self || &e != self->entry) && e.detached &&
          loadFlag(e.finished))
        if (reclaimLocked(&e, &joins[n])) ++n;
  }
  joinAll(joins, n);
}

int threadJoin(zyrThreadEntry* e, int32_t* exitValue) {
  // Refuses detached threads, whose entry may be reclaimed at any time, and the main thread, which
  // this core did not start and so has no OS thread on record.
  if (!g_core.running || !e || !e->inUse || e->detached || !e->hasOsThread) return 1;
  const pthread_t thread = static_cast<pthread_t>(e->osThread);
  if (pthread_equal(thread, pthread_self())) return 1;
  // The thread being joined needs the loader lock to finish, so keeping it across the join would
  // deadlock.
  const int depth = loaderLockReleaseAll();
  threadSetSuspended();
  const int rc = pthread_join(thread, nullptr);
  threadSetResumed();
  loaderLockRestore(depth);
  if (rc != 0) return 1;
  TableGuard guard;
  if (exitValue) *exitValue = e->exitValue;
  --g_core.count;
  // The OS thread is already joined. With this still set, reclaimLocked would hand it out for a
  // second join, which is undefined.
  e->hasOsThread = 0;
  pthread_t unused;
  reclaimLocked(e, &unused);
  return 0;
}

// Answers 1 for a thread that is already detached. A running one gets the mark and cleans up
// later; a finished one is uncounted and reclaimed at once.
int threadDetachEntry(zyrThreadEntry* e) {
  if (!g_core.running || !e || !e->inUse) return 1;
  pthread_t join;
  bool mustJoin = false;
  {
    TableGuard guard;
    if (e->detached) return 1;
    e->detached = 1;
    if (loadFlag(e->finished)) {
      --g_core.count;
      mustJoin = reclaimLocked(e, &join);
    }
  }
  if (mustJoin) pthread_join(join, nullptr);
  return 0;
}

// Only asks: the target ends when it next reaches threadCancelPoint. The flag is set before the
// wake, so a thread woken from a wait finds it.
void threadCancelRequest(zyrThreadEntry* e) {
  if (!e) return;
  storeFlag(e->cancelRequested, 1);
  threadWake(e);
}

void threadCancelPoint() {
  zyrThreadEntry* e = threadCurrent();
  if (!e || !loadFlag(e->cancelRequested) || loadFlag(e->cancelling)) return;
  // Keeps a cancel point that is reached during the exit, for instance in the exit callback, from
  // starting to leave again.
  storeFlag(e->cancelling, 1);
  threadLeave(0, false);
}

// ---- calls on the UI thread -----------------------------------------------------------------------

void* runOnOsThreadV(zyrOSCallFn function, bool async, int32_t argCount, const intptr_t* args) {
  if (!function) return nullptr;
  // Zeroed, so arguments that were not passed arrive as 0. Arguments beyond OS_CALL_ARGS are
  // dropped.
  intptr_t words[OS_CALL_ARGS] = {};
  if (argCount > OS_CALL_ARGS) argCount = OS_CALL_ARGS;
  for (int i = 0; i < argCount; ++i) words[i] = args[i];
  zyrThreadEntry* self = threadCurrent();
  // A thread without an entry (the UI thread itself, a service thread) calls directly, and so
  // does everyone while there is no UI thread to hand over to.
  if (!self || !uiThreadRunning() || uiThreadIsCurrent()) {
    return function(words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7],
                    words[8], words[9], words[10], words[11]);
  }
  // Held until the result has been read, so requests from several threads go through one after
  // another.
  lockAcquire(g_core.handOverLock, -1);
  if (g_core.previousAsync) {
    // The earlier async request left its requestDone unit untaken. Taking it here waits for that
    // run to end before its fields are overwritten, and keeps this call from mistaking the old
    // unit for its own.
    semaphoreWait(g_core.requestDone, -1);
    g_core.previousAsync = false;
  }
  errorEarlyClear();
  pthread_mutex_lock(&g_core.requestLock);
  g_core.request.function = function;
  std::memcpy(g_core.request.args, words, sizeof words);
  g_core.request.async = async;
  g_core.request.requester = self;
  g_core.request.pending = true;
  pthread_mutex_unlock(&g_core.requestLock);
  if (!uiThreadPostMessage(UI_MSG_RUN_OS_CALL, 0, 0)) {
    const int error = errno;
    // A failed post does not matter while the UI thread sits in semaphoreWaitServicingOsCalls,
    // since the semaphore post below wakes it to run the request.
    zyrSemaphore* waiting = g_core.uiWaiting.load();
    if (!waiting) {
      // Nobody would ever run the request: withdraw it and run it here rather than wait forever.
      pthread_mutex_lock(&g_core.requestLock);
      g_core.request.pending = false;
      pthread_mutex_unlock(&g_core.requestLock);
      lockRelease(g_core.handOverLock);
      loaderError("PostThreadMessage error=%d", error);
      debugBreakIfAttached();
      return function(words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                      words[7], words[8], words[9], words[10], words[11]);
    }
  }
  // A UI thread blocked on a semaphore does not get to its messages, so it is woken through that
  // semaphore as well.
  if (zyrSemaphore* waiting = g_core.uiWaiting.load()) semaphorePost(waiting);
  if (!async) semaphoreWait(g_core.requestDone, -1);
  else g_core.previousAsync = true;
  errorEarlyHandOver();
  pthread_mutex_lock(&g_core.requestLock);
  // A synchronous caller gets its own result, stored before requestDone was posted. An async
  // caller gets whatever the record holds at this moment, which need not come from its request.
  void* result = g_core.request.result;
  pthread_mutex_unlock(&g_core.requestLock);
  lockRelease(g_core.handOverLock);
  return result;
}

// Each argument is read as an intptr_t, so callers must pass words of that width; a plain int
// would not match where pointers are 64 bits wide.
void* runOnOsThread(zyrOSCallFn function, int32_t argCount, ...) {
  intptr_t words[OS_CALL_ARGS] = {};
  va_list list;
  va_start(list, argCount);
  for (int i = 0; i < argCount && i < OS_CALL_ARGS; ++i) words[i] = va_arg(list, intptr_t);
  va_end(list);
  return runOnOsThreadV(function, false, argCount, words);
}

// Differs from runOnOsThread in that it does not wait for the function to finish.
void* runOnOsThreadPacked(zyrOSCallFn function, int32_t argCount, ...) {
  intptr_t words[OS_CALL_ARGS] = {};
  va_list list;
  va_start(list, argCount);
  for (int i = 0; i < argCount && i < OS_CALL_ARGS; ++i) words[i] = va_arg(list, intptr_t);
  va_end(list);
  return runOnOsThreadV(function, true, argCount, words);
}

// Answers 1 when a request was run and 0 when there was none, so a message whose request was
// already served through the semaphore does nothing.
int runPendingOsCall() {
  if (!g_core.running) return 0;
  pthread_mutex_lock(&g_core.requestLock);
  if (!g_core.request.pending) {
    pthread_mutex_unlock(&g_core.requestLock);
    return 0;
  }
  // A copy, so the function runs without requestLock being held.
  const HandOver request = g_core.request;
  pthread_mutex_unlock(&g_core.requestLock);
  g_core.serving.store(request.requester);
  const intptr_t* a = request.args;
  void* result = request.function(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                  a[10], a[11]);
  g_core.serving.store(nullptr);
  pthread_mutex_lock(&g_core.requestLock);
  g_core.request.result = result;
  g_core.request.pending = false;
  g_core.request.requester = nullptr;
  pthread_mutex_unlock(&g_core.requestLock);
  // Last, after the result is stored, because the requester reads it as soon as it gets this unit.
  semaphorePost(g_core.requestDone);
  return 1;
}

// A wait for the UI thread that keeps running handed-over calls. Without this, a thread that waits
// for such a call while the UI thread waits for that thread would deadlock both.
void semaphoreWaitServicingOsCalls(zyrSemaphore* semaphore, int32_t ms) {
  if (!semaphore) return;
  if (!g_core.running) {
    semaphoreWait(semaphore, ms);
    return;
  }
  const int64_t deadline = ms < 0 ? -1 : nowMs() + ms;
  runPendingOsCall();
  // Tried without blocking, because a requester keeps this lock until its call has been run, and
  // this thread is the one to run it.
  while (lockAcquire(g_core.handOverLock, 0) != 0) {
    runPendingOsCall();
    sched_yield();
  }
  runPendingOsCall();
  // Published under the hand-over lock after one more look for a request: an earlier request has
  // been run by now, and a later one finds the semaphore and posts it.
  g_core.uiWaiting.store(semaphore);
  lockRelease(g_core.handOverLock);
  for (;;) {
    int32_t left = -1;
    if (deadline >= 0) {
      const int64_t now = nowMs();
      // Once the deadline has passed, 0 gives one last try without waiting.
      left = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
    }
    if (semaphoreWait(semaphore, left) != 0) break;
    // A unit can mean a request or the awaited event. If a request was run, the unit is put down
    // to it and the wait goes on; otherwise it was the event, and surplus units are taken before
    // leaving.
    if (runPendingOsCall()) continue;
    while (semaphoreWait(semaphore, 0) == 0) {
    }
    break;
  }
  g_core.uiWaiting.store(nullptr);
}

// Null unless a handed-over call is being run, so code inside such a call can find the thread it
// works for.
zyrThreadEntry* threadOsCallRequester() { return g_core.serving.load(); }

// ---- the extension kit's thread calls ---------------------------------------------------------

void* zyrEdkThreadRunOnOSV(zyrOSCallFn function, int32_t argCount, va_list args) {
  intptr_t words[OS_CALL_ARGS] = {};
  va_list list;
  // Reads from a copy, so the caller's own list is not advanced.
  va_copy(list, args);
  for (int i = 0; i < argCount && i < OS_CALL_ARGS; ++i) words[i] = va_arg(list, intptr_t);
  va_end(list);
  return runOnOsThreadV(function, false, argCount, words);
}

// The async form: returns without waiting for the function to finish, so its result is not to be
// relied on.
void* zyrEdkThreadRunOnOSAsyncV(zyrOSCallFn function, int32_t argCount, va_list args) {
  intptr_t words[OS_CALL_ARGS] = {};
  va_list list;
  va_copy(list, args);
  for (int i = 0; i < argCount && i < OS_CALL_ARGS; ++i) words[i] = va_arg(list, intptr_t);
  va_end(list);
  return runOnOsThreadV(function, true, argCount, words);
}

void zyrEdkThreadSetSuspended(void) { threadSetSuspended(); }
void zyrEdkThreadSetResumed(void) { threadSetResumed(); }
