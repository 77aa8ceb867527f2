// The thread core: the table of application threads and the per-thread state every subsystem
// attaches to them, the loader's lock and semaphore primitives, the hand-over of calls to the UI
// thread, holding the other application threads while the loader pauses, cancellation, and the
// wait for the remaining threads when the application ends.
//
// Three kinds of threads meet here. Application threads (the loader's main thread, which runs the
// application's main function, and the threads the application creates) have a table entry and
// a zyrThreadRecord. The UI thread and the loader's service threads have neither; calls they make
// run directly, and errors they raise wait in the early-error store.
//
// Lock order: the loader lock before the table lock or the hand-over lock; the table lock is never
// held across a wait.
// Settings read: [ZYR] SysStackSize (for threads created with stack size 0).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_types.h"

// ---- locks and semaphores -----------------------------------------------------------------------

// A re-entrant lock that knows its owning thread.
struct zyrLock;
zyrLock* lockCreate();
void lockDestroy(zyrLock* lock);
// ms 0 tries once, a negative ms waits without limit, a positive ms waits at most that long.
// 0 when acquired. A time-out returns 1 and, on an application thread, records the thread
// extension's error 1000 "ZYR_THREAD_ERR_TIMEOUT" with priority 0.
int lockAcquire(zyrLock* lock, int32_t ms);
// Leaves one level when the calling thread owns the lock; otherwise changes nothing. Returns 0.
int lockRelease(zyrLock* lock);
bool lockHeldByCurrentThread(const zyrLock* lock);

// A counting semaphore (at most 2,147,483,647 units), waited on with the monotonic clock.
struct zyrSemaphore;
zyrSemaphore* semaphoreCreate(int32_t initialCount);
void semaphoreDestroy(zyrSemaphore* semaphore);
// 0 when a unit was taken within ms (0 tries once, negative waits without limit), 1 otherwise.
int semaphoreWait(zyrSemaphore* semaphore, int32_t ms);
int semaphorePost(zyrSemaphore* semaphore);
// The current count: a unit taken without waiting and put back counts as one more than the count
// before the put-back; 0 when none could be taken. Advisory while others wait and post.
int32_t semaphorePeek(zyrSemaphore* semaphore);

// ---- the thread table ---------------------------------------------------------------------------

constexpr int THREAD_TABLE_SIZE = 128;       // application threads, the main thread included
constexpr int32_t THREAD_HANDLE_BASE = 4000;  // the handle of entry i is 4000 + i

// The thread extension's error slot is its registry record's, named by this id.
uint32_t threadExtensionId();
constexpr uint32_t THREAD_ERR_TIMEOUT = 1000;

struct zyrThreadEntry;

// What a thread keeps in its thread-local slot.
struct zyrThreadLocal {
  zyrThreadEntry* entry;
  struct zyrThreadRecord* record;
  void* appStack;  // the application-stack record of the stack switch
};

struct zyrThreadEntry {
  uint32_t osThreadId;
  uint8_t detached;         // never joined; reclaimed once finished
  uint8_t cancelRequested;
  uint8_t cancelling;       // the cancellation is being carried out
  uint8_t finished;         // ended; exitValue is valid
  uint8_t waiting;          // parked or blocked where other threads may run
  int32_t exitValue;
  void (*exitCallback)();   // called once, with no arguments, when the thread ends
  zyrThreadLocal* local;
  // Bookkeeping of this loader.
  uint8_t inUse;
  uint8_t hasOsThread;      // osThread is a thread this core started and must join
  unsigned long osThread;   // pthread_t
};

int32_t threadHandleOf(const zyrThreadEntry* entry);
// The entry of an in-use handle, or null.
zyrThreadEntry* threadFromHandle(int32_t handle);
// The calling thread's entry, or null when the core does not run or the thread has none.
zyrThreadEntry* threadCurrent();
zyrThreadLocal* threadLocalCurrent();

// Per-thread work of other subsystems, run on attach in this order (after the thread record and
// before the memory record for the first two, after it for the others) and on detach in reverse.
enum ThreadStage : int {
  THREAD_STAGE_FIBRE,      // the coroutine record
  THREAD_STAGE_STACK,      // the stack-switch record
  THREAD_STAGE_TIMER,      // the thread's timers, when the Timer subsystem runs
  THREAD_STAGE_GL,         // the GL context record, when GL runs
  THREAD_STAGE_CALLBACKS,  // detach only: the thread's callback registrations
  THREAD_STAGE_COUNT
};
using ThreadStageFn = void (*)();
void threadCoreSetStage(ThreadStage stage, ThreadStageFn attach, ThreadStageFn detach);
// Leaves the application's main function with the value; set by the stack switch while its
// Fibre subsystem runs. Without it the main thread's leave does nothing. The other application
// threads run on stacks of their own and leave them through the stack switch directly.
using ThreadLeaveAppFn = void (*)(int32_t value);
void threadCoreSetLeaveApp(ThreadLeaveAppFn leave);
// The device's pending-pause step, run by every thread as it ends.
void threadCoreSetPauseStep(void (*step)());

// Attaches the calling thread to its entry (found by OS thread id) and makes its per-thread state.
void threadAttach();
void threadDetach();

int threadCoreRunning();
int32_t threadCount();
bool threadsMoreThanOne();
uint32_t threadMainOsId();
uint32_t threadUiOsId();
void threadSetUiOsId(uint32_t osId);
uint32_t threadOsIdCurrent();

// Wakes a thread's yield (null: every thread); see the device yield.
void threadWake(zyrThreadEntry* entry);

// Parking: a thread about to block marks itself waiting; afterwards it waits for its turn while
// the loader holds the application threads, then clears waiting.
void threadSetSuspended();
void threadSetResumed();
// With the loader lock held: parks while a hold is active, with the lock released.
void appThreadWaitTurn();
// Holds the other application threads: returns once every other thread is parked or waiting, or
// when ms (-1: no limit) have passed. Running threads park at their next wait point.
void threadsHold(int32_t ms);
void threadsRelease();
int32_t threadsHoldCount();

// ---- creating, ending and reclaiming threads ---------------------------------------------------

using ThreadFunction = int32_t (*)(void* userData);
// Starts an application thread running function(userData); its result ends the thread as its
// exit value. A stack size of 0 means "SysStackSize". Returns the handle, 0 when the table is
// full or the OS refuses (no error is recorded).
int32_t threadCreate(ThreadFunction function, void* userData, void (*exitCallback)(),
                     size_t stackSize);
// Ends the calling application thread (loader lock held): its exit callback, its per-thread
// state, its entry's exit value.
void threadFinish(int32_t exitValue);
// Leaves the calling application thread with the value; endOthers first ends every other thread.
// On the main thread without endOthers the other threads may run on after the main function.
// Does not return on threads this core started; on the main thread it returns only when the stack
// switch gave no way to leave the main function.
void threadLeave(int32_t exitValue, bool endOthers);
// After the application's main function has returned (main thread, loader lock held): ends the
// other threads (unless the main thread left with threadLeave) and waits until all have ended.
void threadsWaitForEnd();
// Reclaims every finished detached entry of another thread.
void threadReap();
// Joins a thread that is not detached: waits for its end (lock released), hands its exit value out
// and reclaims it. 1 for a detached or unknown entry.
int threadJoin(zyrThreadEntry* entry, int32_t* exitValue);
// Detaches: a finished thread is reclaimed at once. 1 when already detached.
int threadDetachEntry(zyrThreadEntry* entry);
// Requests a cancellation and wakes the thread; it ends at its next locked system-layer call.
void threadCancelRequest(zyrThreadEntry* entry);
// Called by every locked system-layer call once it holds the loader lock: ends the calling thread
// here when its cancellation was requested (once).
void threadCancelPoint();

// ---- calls on the UI thread ---------------------------------------------------------------------

constexpr int OS_CALL_ARGS = 12;

// Runs function with up to 12 argument words on the UI thread and, unless async, waits for its
// result (an asynchronous call returns the result word of an earlier request). Threads without an
// entry, and every thread while the core does not run, call the function directly.
void* runOnOsThreadV(zyrOSCallFn function, bool async, int32_t argCount, const intptr_t* args);
void* runOnOsThread(zyrOSCallFn function, int32_t argCount, ...);
void* runOnOsThreadPacked(zyrOSCallFn function, int32_t argCount, ...);
// On the UI thread: runs the pending request, if any. 1 when one ran.
int runPendingOsCall();
// On the UI thread: waits for a semaphore (ms -1: no limit) while still serving requests.
void semaphoreWaitServicingOsCalls(zyrSemaphore* semaphore, int32_t ms);
// The entry of the thread whose request the UI thread is running now, or null.
zyrThreadEntry* threadOsCallRequester();
