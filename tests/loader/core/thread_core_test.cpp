// The thread core: locks and semaphores, application threads with their entries, holds,
// cancellation, the end-of-application wait, and calls handed over to the UI thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app_stack.h"
#include "config.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "ui_thread.h"
#include "support/wait.h"

namespace {

using testsupport::Clock;
using testsupport::eventually;
using testsupport::msSince;

// The thread extension's error slot, which lives in its registry record.
zyrErrorSlot g_threadSlot;
// Answers for the thread extension's id alone. Errors of other extensions find no slot through
// this lookup.
zyrErrorSlot* threadSlotLookup(uint32_t id) { return id == threadExtensionId() ? &g_threadSlot : nullptr; }

// The loader's main thread as the application sees it: the thread core started (entry 4000), the
// loader lock given back as while application code runs, error recording on.
class ThreadCore : public ::testing::Test {
 protected:
  void SetUp() override {
    configStart();
    ASSERT_EQ(threadCoreStart(), 0);
    ASSERT_TRUE(loaderLockHeldByCurrentThread()) << "the main thread takes the loader lock";
    loaderLockReleaseAll();
    record_ = threadRecordCurrent();
    ASSERT_NE(record_, nullptr);
    // A depth above 0 turns error recording on for this thread. Without it the tests that read
    // slots would find nothing in them.
    record_->errorDepth = 1;
    g_threadSlot = {};
    errorSetExtensionSlotLookup(threadSlotLookup);
  }
  // The lookup goes first, so that nothing raised while stopping lands in the test's slot. The
  // configuration was started before the thread core and is therefore stopped after it.
  void TearDown() override {
    errorSetExtensionSlotLookup(nullptr);
    threadCoreStop();
    configStop();
  }
  zyrThreadRecord* record_ = nullptr;
};

// ---- locks and semaphores ---------------------------------------------------------------------------

TEST_F(ThreadCore, LockIsReentrantAndOnlyItsOwnerReleasesIt) {
  zyrLock* lock = lockCreate();
  ASSERT_NE(lock, nullptr);
  // Two acquisitions give depth 2, so two releases are needed below. A time-out of -1 waits
  // without limit and 0 tries once; the owner gets through with either.
  EXPECT_EQ(lockAcquire(lock, -1), 0);
  EXPECT_EQ(lockAcquire(lock, 0), 0);
  // A reentrant lock would let the same thread in again, so ownership can only be tested from a
  // second thread. Its release must leave the depth at 2, and its single try must fail with 1.
  std::thread other([lock] {
    EXPECT_EQ(lockRelease(lock), 0) << "releasing a lock another thread owns changes nothing";
    EXPECT_EQ(lockAcquire(lock, 0), 1);
  });
  other.join();
  EXPECT_TRUE(lockHeldByCurrentThread(lock));
  lockRelease(lock);
  EXPECT_TRUE(lockHeldByCurrentThread(lock)) << "one level is left";
  lockRelease(lock);
  EXPECT_FALSE(lockHeldByCurrentThread(lock));
  std::thread taker([lock] {
    EXPECT_EQ(lockAcquire(lock, 0), 0);
    lockRelease(lock);
  });
  taker.join();
  lockDestroy(lock);
}

TEST_F(ThreadCore, LockTimeOutGivesTheThreadExtensionsTimeoutWithPriorityZero) {
  zyrLock* lock = lockCreate();
  std::atomic<bool> held{false}, done{false};
  // The lock has to be held by another thread for the whole test, since the main thread's own
  // acquisition would simply nest. The flag held makes sure that the owner has it before the first
  // timed attempt.
  std::thread owner([&] {
    lockAcquire(lock, -1);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lockRelease(lock);
  });
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  const auto start = Clock::now();
  EXPECT_EQ(lockAcquire(lock, 80), 1);
  // The bound lies a little under 80 ms to allow for rounding of the clock. There is no upper
  // bound, because a busy machine may wake the thread late.
  EXPECT_GE(msSince(start), 75);
  EXPECT_EQ(g_threadSlot.code, THREAD_ERR_TIMEOUT);
  EXPECT_EQ(g_threadSlot.priority, ZYR_PRI_EXPECTED);
  EXPECT_NE(std::string(g_threadSlot.text).find("ZYR_THREAD_ERR_TIMEOUT"), std::string::npos)
      << g_threadSlot.text;
  // Cleared so that the error seen after the next attempt must come from that attempt and not from
  // the one before.
  g_threadSlot = {};
  EXPECT_EQ(lockAcquire(lock, 0), 1) << "0 tries once";
  EXPECT_EQ(g_threadSlot.code, THREAD_ERR_TIMEOUT);
  done = true;
  owner.join();
  EXPECT_EQ(lockAcquire(lock, 1000), 0);
  lockRelease(lock);
  lockDestroy(lock);
}

TEST_F(ThreadCore, SemaphoreWaitsPostsAndPeeks) {
  zyrSemaphore* s = semaphoreCreate(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(semaphorePeek(s), 2);
  // The count goes from 2 to 1 to 0. The second wait may use -1 because a unit is still there and
  // it returns at once; a third such wait would never end.
  EXPECT_EQ(semaphoreWait(s, 0), 0);
  EXPECT_EQ(semaphoreWait(s, -1), 0);
  EXPECT_EQ(semaphorePeek(s), 0);
  auto start = Clock::now();
  // Twenty tries that do not wait take far less than twenty waits of 50 ms, however busy the
  // machine is.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(semaphoreWait(s, 0), 1);
  EXPECT_LT(msSince(start), 500) << "0 does not wait";
  start = Clock::now();
  EXPECT_EQ(semaphoreWait(s, 50), 1);
  EXPECT_GE(msSince(start), 45);
  // The post comes 20 ms into a wait of up to 2000 ms, so the result 0 shows that a waiter already
  // blocked is woken by it.
  std::thread poster([s] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    semaphorePost(s);
  });
  EXPECT_EQ(semaphoreWait(s, 2000), 0);
  poster.join();
  semaphoreDestroy(s);
}

// ---- application threads -------------------------------------------------------------------------

TEST_F(ThreadCore, MainThreadIsEntry4000AndCounted) {
  zyrThreadEntry* self = threadCurrent();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(threadHandleOf(self), 4000);
  EXPECT_EQ(threadFromHandle(4000), self);
  EXPECT_TRUE(self->detached) << "the main thread cannot be joined";
  EXPECT_EQ(threadCount(), 1);
  EXPECT_FALSE(threadsMoreThanOne());
  EXPECT_EQ(threadMainOsId(), threadOsIdCurrent());
  // These are no valid handle, the numbers just outside 4000 to 4127 on either side, a free slot
  // inside that range, and a negative value. Each must give null and not an entry from next to the
  // table.
  for (int32_t bad : {0, 3999, 4001, 4128, -1}) EXPECT_EQ(threadFromHandle(bad), nullptr) << bad;
}

std::atomic<int> g_exitCallbacks;
void countExit() { ++g_exitCallbacks; }

// Runs on the created thread, so its checks see that thread's own entry and record. The result 7
// differs from the 0 that a cancelled thread ends with.
int32_t returnSeven(void*) {
  EXPECT_NE(threadCurrent(), nullptr);
  EXPECT_NE(threadRecordCurrent(), nullptr) << "attached: a record of its own";
  EXPECT_GT(threadRecordCurrent()->errorDepth, 0);
  return 7;
}

TEST_F(ThreadCore, CreatedThreadRunsAttachedAndJoinGivesItsExitValue) {
  g_exitCallbacks = 0;
  const int32_t handle = threadCreate(returnSeven, nullptr, countExit, 0);
  ASSERT_GE(handle, 4001);
  ASSERT_LE(handle, 4127);
  // Two is certain even if the new thread has already returned, because a finished thread is
  // counted until it is joined or detached.
  EXPECT_EQ(threadCount(), 2);
  int32_t value = 0;
  EXPECT_EQ(threadJoin(threadFromHandle(handle), &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(g_exitCallbacks.load(), 1);
  EXPECT_EQ(threadCount(), 1);
  EXPECT_EQ(threadFromHandle(handle), nullptr) << "joined: reclaimed";
}

TEST_F(ThreadCore, DetachingAFinishedThreadReclaimsItAtOnce) {
  const int32_t handle = threadCreate(returnSeven, nullptr, nullptr, 0);
  zyrThreadEntry* e = threadFromHandle(handle);
  // The field is written by the ending thread, hence the acquire load. The handle is looked up
  // again after the detach, because the entry behind e has then been given back and may serve
  // another thread.
  ASSERT_TRUE(eventually([&] { return __atomic_load_n(&e->finished, __ATOMIC_ACQUIRE) != 0; }));
  EXPECT_EQ(threadCount(), 2) << "finished but not joined still counts";
  EXPECT_EQ(threadDetachEntry(e), 0);
  EXPECT_EQ(threadFromHandle(handle), nullptr);
  EXPECT_EQ(threadCount(), 1);
}

zyrSemaphore* g_gate;
int32_t waitAtGate(void*) {
  // The suspended state must enclose the wait exactly: set before blocking and taken back before
  // the thread goes on.
  threadSetSuspended();
  semaphoreWait(g_gate, -1);
  threadSetResumed();
  return 0;
}

TEST_F(ThreadCore, FullTableRefusesTheNextThread) {
  g_gate = semaphoreCreate(0);
  int created = 0;
  // The main thread occupies one slot, so one thread fewer than the table size can be added.
  // threadCreate reports a full table with handle 0.
  for (int i = 0; i < THREAD_TABLE_SIZE - 1; ++i)
    if (threadCreate(waitAtGate, nullptr, nullptr, 64 * 1024)) ++created;
  EXPECT_EQ(created, THREAD_TABLE_SIZE - 1);
  EXPECT_EQ(threadCount(), THREAD_TABLE_SIZE);
  EXPECT_EQ(threadCreate(waitAtGate, nullptr, nullptr, 64 * 1024), 0);
  EXPECT_EQ(threadCount(), THREAD_TABLE_SIZE) << "a refused creation leaves the count";
  // One post lets one waiter through, so as many are needed as threads were created. The semaphore
  // may be destroyed only after threadsWaitForEnd, when none of them can still be using it.
  for (int i = 0; i < created; ++i) semaphorePost(g_gate);
  threadsWaitForEnd();
  EXPECT_EQ(threadCount(), 1);
  semaphoreDestroy(g_gate);
}

// ---- holds -------------------------------------------------------------------------------------------

std::atomic<bool> g_spin;
std::atomic<long> g_spins;
// Calls nothing of the loader and so never reaches a point where it could park. The counter only
// shows that the thread is running, for which relaxed order is enough.
int32_t busyLoop(void*) {
  while (g_spin.load()) g_spins.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

TEST_F(ThreadCore, HoldReturnsAfterItsTimeBesideABusyThread) {
  g_spin = true;
  const int32_t handle = threadCreate(busyLoop, nullptr, nullptr, 0);
  ASSERT_TRUE(eventually([] { return g_spins.load() > 0; }));
  const auto start = Clock::now();
  // The busy thread cannot park, so the hold has to give up after its 5000 ms. The hold counts as
  // active even then and must be released.
  threadsHold(5000);
  const int64_t took = msSince(start);
  EXPECT_GE(took, 4900);
  EXPECT_LT(took, 8000);  // a busy machine may be late; what matters is that it does return
  threadsRelease();
  // The loop ends on this flag alone, so the join below would never return if it were still set.
  g_spin = false;
  int32_t value = -1;
  EXPECT_EQ(threadJoin(threadFromHandle(handle), &value), 0);
}

TEST_F(ThreadCore, HoldReturnsOnceTheOthersParkAndReleaseLetsThemGoOn) {
  g_gate = semaphoreCreate(0);
  // Stage 0 means not yet running, 1 looping through wait points, and 2 told to finish. The thread
  // reads it through a pointer into this frame, so it must be joined before the test returns.
  std::atomic<int> stage{0};
  struct Args {
    std::atomic<int>* stage;
  } args{&stage};
  const int32_t handle = threadCreate(
      [](void* a) -> int32_t {
        auto* s = static_cast<Args*>(a)->stage;
        s->store(1);
        // appThreadWaitTurn is called with the loader lock held. The loop gives the lock back in
        // between so that other threads get their turn.
        loaderLockAcquire();
        while (s->load() == 1) {
          appThreadWaitTurn();  // a wait point: parks while a hold is active
          loaderLockRelease();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          loaderLockAcquire();
        }
        loaderLockRelease();
        return 0;
      },
      &args, nullptr, 0);
  ASSERT_TRUE(eventually([&] { return stage.load() == 1; }));
  const auto start = Clock::now();
  threadsHold(5000);
  // The hold could last 5000 ms. Coming back in under 2000 shows that it ended because the thread
  // parked and not because time ran out.
  EXPECT_LT(msSince(start), 2000) << "the other thread parked at its next wait point";
  EXPECT_TRUE(__atomic_load_n(&threadFromHandle(handle)->waiting, __ATOMIC_ACQUIRE));
  // Set while the thread is still parked, so that it finds the new stage as soon as it is let go
  // and leaves its loop.
  stage = 2;
  threadsRelease();
  int32_t value = -1;
  EXPECT_EQ(threadJoin(threadFromHandle(handle), &value), 0);
  semaphoreDestroy(g_gate);
}

// ---- cancellation and the end of the application --------------------------------------------------

std::atomic<bool> g_go;
std::atomic<int> g_afterCall;
// Spins without a single call into the loader, so a request to cancel has nowhere to take effect
// until g_go is set. The counter and the result 5 after the cancel point would both show if the
// thread had carried on.
int32_t cancelledAtLockedCall(void*) {
  while (!g_go.load()) {
  }  // pure application code: the request does not stop it here
  loaderLockAcquire();
  threadCancelPoint();  // what every locked system-layer call runs once it holds the lock
  loaderLockRelease();
  ++g_afterCall;
  return 5;
}

TEST_F(ThreadCore, CancelledThreadEndsAtItsNextLockedCallNotEarlier) {
  g_go = false;
  g_afterCall = 0;
  g_exitCallbacks = 0;
  const int32_t handle = threadCreate(cancelledAtLockedCall, nullptr, countExit, 0);
  zyrThreadEntry* e = threadFromHandle(handle);
  threadCancelRequest(e);
  // Gives a cancellation that acts too early 50 ms to become visible. Without the pause the check
  // below could pass merely because the thread had not yet got that far.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(__atomic_load_n(&e->finished, __ATOMIC_ACQUIRE)) << "still running its own code";
  g_go = true;
  int32_t value = -1;
  EXPECT_EQ(threadJoin(e, &value), 0);
  EXPECT_EQ(value, 0) << "a cancelled thread ends with 0";
  EXPECT_EQ(g_afterCall.load(), 0) << "nothing after the locked call ran";
  EXPECT_EQ(g_exitCallbacks.load(), 1);
}

// Has no other way out than the cancel point, which it reaches with the loader lock held. The
// ending thread must therefore give the lock back itself, or the other threads in the same loop
// could never take it.
int32_t loopUntilCancelled(void*) {
  for (;;) {
    loaderLockAcquire();
    threadCancelPoint();
    loaderLockRelease();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ThreadCore, EndOfApplicationCancelsTheOthersAndWaitsForThem) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(threadCreate(loopUntilCancelled, nullptr, nullptr, 0), 0);
  const int32_t finished = threadCreate(returnSeven, nullptr, nullptr, 0);  // never joined
  ASSERT_TRUE(eventually([&] {
    return __atomic_load_n(&threadFromHandle(finished)->finished, __ATOMIC_ACQUIRE) != 0;
  }));
  // The main thread, three loops and one thread that has finished but was never joined. The wait
  // has to cancel the loops and also reclaim the finished one, whose handle nobody will join.
  EXPECT_EQ(threadCount(), 5);
  threadsWaitForEnd();
  EXPECT_EQ(threadCount(), 1);
  for (int32_t h = 4001; h < 4128; ++h) EXPECT_EQ(threadFromHandle(h), nullptr) << h;
}

std::atomic<bool> g_leftMain;
void recordLeave(int32_t) { g_leftMain = true; }

std::atomic<int> g_ranToEnd;
int32_t runOnAfterMain(void*) {
  // The pause lets the main thread leave and begin its wait first, so that the cancel point is
  // passed at a time when a wrong cancellation would take effect.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loaderLockAcquire();
  threadCancelPoint();
  loaderLockRelease();
  ++g_ranToEnd;
  return 0;
}

TEST_F(ThreadCore, AfterTheMainThreadLeftItselfTheOthersRunToTheirEnd) {
  threadCoreSetLeaveApp(recordLeave);
  g_ranToEnd = 0;
  g_leftMain = false;
  ASSERT_NE(threadCreate(runOnAfterMain, nullptr, nullptr, 0), 0);
  // The hook only sets a flag and returns, so threadLeave returns too and the test can go on. With
  // the run loop's hook the main function would be left here.
  threadLeave(3, false);  // zyrThreadExit on the main thread
  EXPECT_TRUE(g_leftMain);
  loaderLockAcquire();
  // Called with the loader lock held, as the run loop does. The worker still needs that lock for
  // its last call, so the wait has to give it up meanwhile or neither thread could go on.
  threadsWaitForEnd();
  EXPECT_EQ(g_ranToEnd.load(), 1) << "not cancelled";
  EXPECT_EQ(threadCount(), 1);
  threadCoreSetLeaveApp(nullptr);
}

// ---- leaving the application through the thread core -------------------------------------------

// The loader's main thread running an application on its own stack, with the stack switch's way
// out of the main function handed to the thread core as the run loop has it.
class LeavingThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(subsystemsStart(SUBSYS_CONFIG | SUBSYS_FIBRE | SUBSYS_THREADCORE), 0);
    loaderLockReleaseAll();
    // The results outlive a single run, so an exit code left by an earlier test would otherwise be
    // seen by the next.
    appResults() = {};
  }
  void TearDown() override { subsystemsStop(0xFFFFFFFFu); }
  // What the run loop does after the main function: end the others and wait for them.
  void waitForTheOthers() {
    loaderLockAcquire();
    threadsWaitForEnd();
    loaderLockReleaseAll();
  }
};

std::atomic<int> g_unwound;  // destructors of frames that a leave must not unwind
std::atomic<bool> g_pastLeave;
// One of these lives in each frame of the recursion, so the counter tells how many frames were
// unwound.
struct Sentinel {
  ~Sentinel() { ++g_unwound; }
};

using LeaveFn = void (*)(int32_t);
LeaveFn g_leave;

// Builds 100 real frames with a live object in each before it leaves. The addition after the
// recursive call, the volatile local and noinline keep the compiler from folding the frames into
// one.
__attribute__((noinline)) int leaveAtDepth(int level, int32_t value) {
  Sentinel sentinel;
  volatile int here = level;
  if (level == 100) {
    g_leave(value);
    // Reached only if the leave function comes back, which it must not do while an application or
    // a worker is running.
    g_pastLeave = true;
    return here;
  }
  return leaveAtDepth(level + 1, value) + here;  // not a tail call
}

void threadExit(int32_t value) { threadLeave(value, false); }  // zyrThreadExit

int32_t workerLeavingDeep(void*) {
  leaveAtDepth(1, 9);
  // If the leave failed to end the thread, the join would give this 1 and not the 9 passed to
  // threadExit.
  return 1;
}

std::atomic<int> g_workerExits;
void countWorkerExit() { ++g_workerExits; }

TEST_F(LeavingThreads, AWorkerThatExitsDeepInsideEndsWithItsValueWithoutUnwinding) {
  g_leave = threadExit;
  g_unwound = 0;
  g_pastLeave = false;
  g_workerExits = 0;
  const int32_t handle = threadCreate(workerLeavingDeep, nullptr, countWorkerExit, 0);
  ASSERT_NE(handle, 0);
  int32_t value = -1;
  EXPECT_EQ(threadJoin(threadFromHandle(handle), &value), 0);
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(g_pastLeave);
  EXPECT_EQ(g_unwound.load(), 0) << "the application's frames are left, not unwound";
  EXPECT_EQ(g_workerExits.load(), 1);
  EXPECT_EQ(threadCount(), 1);
}

std::atomic<int> g_afterMain;
int32_t outliveMain(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  loaderLockAcquire();
  threadCancelPoint();
  loaderLockRelease();
  ++g_afterMain;
  return 0;
}

const char* mainExitingDeep(zyrFunctionTable*) {
  // The worker has to be created before the leave, since nothing after that runs in this function.
  threadCreate(outliveMain, nullptr, nullptr, 0);
  leaveAtDepth(1, 4);
  g_pastLeave = true;
  return nullptr;
}

TEST_F(LeavingThreads, TheMainThreadsExitLeavesTheMainFunctionAndTheOthersRunOn) {
  g_leave = threadExit;
  g_unwound = 0;
  g_pastLeave = false;
  g_afterMain = 0;
  // Leaving from deep inside still makes appStackRun return 0 to its caller, as an ordinary return
  // does. The 4 given to the thread exit does not become the exit code of the application.
  ASSERT_EQ(appStackRun(mainExitingDeep, 1 << 20), 0);
  EXPECT_FALSE(g_pastLeave);
  EXPECT_EQ(g_unwound.load(), 0);
  EXPECT_EQ(appResults().exitCode, 0) << "only an exit call or a fault sets the exit code";
  // The way out must lead back to the coroutine that called appStackRun, without the loader lock,
  // just as after a normal return.
  EXPECT_EQ(coroutineCurrent(), coroutineMain());
  EXPECT_FALSE(loaderLockHeldByCurrentThread());
  waitForTheOthers();
  EXPECT_EQ(g_afterMain.load(), 1) << "not cancelled";
  EXPECT_EQ(threadCount(), 1);
}

std::atomic<bool> g_mainLooping;
int32_t workerEndingTheApplication(void*) {
  while (!g_mainLooping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  zyrDeviceExit(6);
  return 1;
}

const char* mainMakingLockedCalls(zyrFunctionTable*) {
  threadCreate(workerEndingTheApplication, nullptr, nullptr, 0);
  g_mainLooping = true;
  const auto start = Clock::now();
  // The time limit only keeps a failing test from hanging. Running into it sets g_pastLeave, and
  // the caller's bound of 4000 ms lies below it.
  while (msSince(start) < 5000) {
    loaderLockAcquire();
    threadCancelPoint();  // every locked system-layer call
    loaderLockRelease();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  g_pastLeave = true;
  return nullptr;
}

TEST_F(LeavingThreads, AWorkersExitEndsTheMainFunctionAtItsNextLockedCall) {
  g_pastLeave = false;
  g_mainLooping = false;
  const auto start = Clock::now();
  ASSERT_EQ(appStackRun(mainMakingLockedCalls, 1 << 20), 0);
  EXPECT_FALSE(g_pastLeave);
  EXPECT_LT(msSince(start), 4000);
  // Unlike a thread exit, zyrDeviceExit does set the exit code, even when a worker calls it.
  EXPECT_EQ(appResults().exitCode, 6);
  waitForTheOthers();
  EXPECT_EQ(threadCount(), 1);
}

TEST_F(LeavingThreads, OutsideAnApplicationTheMainThreadStaysAndKeepsItsLock) {
  // Taken twice so that the depth can be checked as well. With no application to leave,
  // threadLeave returns, and it must put back both levels and not just ownership.
  loaderLockAcquire();
  loaderLockAcquire();
  threadLeave(2, false);
  EXPECT_TRUE(loaderLockHeldByCurrentThread());
  loaderLockRelease();
  EXPECT_TRUE(loaderLockHeldByCurrentThread()) << "both levels are back";
  loaderLockRelease();
}

// ---- wake ----------------------------------------------------------------------------------------------

TEST_F(ThreadCore, WakePostsTheThreadsOwnSemaphoreOnce) {
  auto* own = static_cast<zyrSemaphore*>(record_->semaphore);
  ASSERT_NE(own, nullptr) << "made with the record";
  // The first call brings the count from 0 to 1. The second, with null for no particular thread,
  // finds it above 0 and adds nothing, so repeated wakes do not pile up.
  threadWake(threadCurrent());
  threadWake(nullptr);
  EXPECT_EQ(semaphorePeek(own), 1) << "posted only while its count is not above 0";
  EXPECT_EQ(record_->wakeFlag, 0);
  record_->untilEventDepth = 1;
  // Takes the one unit back so that the count is 0 again; otherwise the next wake would not post.
  // The wake flag is set this time because the record now says the thread is waiting for an event.
  semaphoreWait(own, 0);
  threadWake(nullptr);
  EXPECT_EQ(record_->wakeFlag, 1) << "a thread waiting for an event is woken for any";
  EXPECT_EQ(semaphorePeek(own), 1);
  record_->untilEventDepth = 0;
}

// ---- calls on the UI thread -----------------------------------------------------------------------------

class UiHandOver : public ThreadCore {
 protected:
  void SetUp() override {
    ThreadCore::SetUp();
    uiThreadStart();
    ASSERT_TRUE(uiThreadRunning());
  }
  // The UI thread uses the thread core, so it must have ended before the base class stops the
  // core.
  void TearDown() override {
    uiThreadStop();
    ThreadCore::TearDown();
  }
};

std::atomic<uint32_t> g_ranOn;
// Takes the full twelve arguments and adds the last to the sum. A caller that passes fewer gets
// the expected result only if the rest arrive as 0: with three arguments 40 + 1 + 1 + 0 = 42.
void* answerOnUiThread(intptr_t a, intptr_t b, intptr_t c, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t last) {
  g_ranOn = threadOsIdCurrent();
  return reinterpret_cast<void*>(a + b + c + last);
}

TEST_F(UiHandOver, SynchronousCallRunsOnTheUiThreadAndReturnsItsResult) {
  g_ranOn = 0;
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 3, intptr_t{40}, intptr_t{1}, intptr_t{1}),
            reinterpret_cast<void*>(42));
  EXPECT_EQ(g_ranOn.load(), threadUiOsId());
  EXPECT_NE(g_ranOn.load(), threadOsIdCurrent());
}

TEST_F(UiHandOver, ThreadsWithoutAnEntryAndTheUiThreadItselfCallDirectly) {
  // A plain std::thread is not registered with the thread core, so it stands for a service thread
  // of the loader. The call has to run right there and not be handed over.
  std::thread service([] {
    g_ranOn = 0;
    EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{9}), reinterpret_cast<void*>(9));
    EXPECT_EQ(g_ranOn.load(), threadOsIdCurrent());
  });
  service.join();
  std::atomic<bool> done{false};
  // The posted function is a plain pointer, so its lambda can capture nothing and reaches the flag
  // through this static. The flag lives in this frame, which is why the test waits for it before
  // returning.
  static std::atomic<bool>* s_done;
  s_done = &done;
  ASSERT_TRUE(uiThreadPostCall(
      [](void*) {
        g_ranOn = 0;
        void* r = runOnOsThread(answerOnUiThread, 1, intptr_t{5});
        EXPECT_EQ(r, reinterpret_cast<void*>(5));
        EXPECT_EQ(g_ranOn.load(), threadOsIdCurrent()) << "ran at once on the UI thread";
        *s_done = true;
      },
      nullptr));
  EXPECT_TRUE(eventually([&] { return done.load(); }));
}

void* failOnUiThread(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  // The UI thread has no thread record, so the error goes to a store shared outside the records.
  // The hand-over must move it from there into the requester's slot and leave the store empty.
  errorSet(ZYR_DEV_FILE, ZYR_ERR_NOT_FOUND, ZYR_PRI_FAILURE);  // no record here: the early store
  return nullptr;
}

TEST_F(UiHandOver, ErrorRaisedOnTheUiThreadReachesTheRequestersSlot) {
  record_->slots[ZYR_DEV_FILE] = {};
  runOnOsThread(failOnUiThread, 0);
  EXPECT_EQ(record_->slots[ZYR_DEV_FILE].code, static_cast<uint32_t>(ZYR_ERR_NOT_FOUND));
  EXPECT_EQ(record_->slots[ZYR_DEV_FILE].priority, ZYR_PRI_FAILURE);
  EXPECT_FALSE(errorEarlyPeek(nullptr, nullptr, nullptr)) << "the store is emptied";
}

std::atomic<bool> g_inNestedLoop;
std::atomic<bool> g_leaveNestedLoop;

// What a dialog does on the UI thread: a loop of its own that keeps serving the UI queue.
void nestedLoop(void*) {
  g_inNestedLoop = true;
  while (!g_leaveNestedLoop) {
    // The limit of 20 ms makes the loop look at its leave flag even when no call arrives; the flag
    // alone does not wake the descriptor.
    pollfd p = {uiThreadWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    uiThreadDispatchPending();
  }
  g_inNestedLoop = false;
}

TEST_F(UiHandOver, SynchronousCallIsServedWhileTheUiThreadRunsANestedLoop) {
  g_leaveNestedLoop = false;
  ASSERT_TRUE(uiThreadPostCall(nestedLoop, nullptr));
  ASSERT_TRUE(eventually([] { return g_inNestedLoop.load(); }));
  // The loop cannot end before the flag is set below, so an answer at this point can only come
  // from inside it.
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{42}), reinterpret_cast<void*>(42));
  EXPECT_TRUE(g_inNestedLoop.load()) << "answered from inside the loop";
  g_leaveNestedLoop = true;
  EXPECT_TRUE(eventually([] { return !g_inNestedLoop.load(); }));
}

zyrSemaphore* g_release;
std::atomic<int> g_asyncDone;
void* blockUntilReleased(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                         intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  semaphoreWait(g_release, -1);
  ++g_asyncDone;
  return reinterpret_cast<void*>(1);
}

TEST_F(UiHandOver, AsynchronousCallReturnsAtOnceAndCompletesBeforeTheNext) {
  g_release = semaphoreCreate(0);
  g_asyncDone = 0;
  runOnOsThreadPacked(blockUntilReleased, 0);
  // The call cannot have finished, however the threads are scheduled, because its semaphore has
  // not been posted yet.
  EXPECT_EQ(g_asyncDone.load(), 0) << "did not wait";
  // The post must come from a third thread: the main thread is about to block in the synchronous
  // call, which waits behind the request that holds up the UI thread.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    semaphorePost(g_release);
  });
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{3}), reinterpret_cast<void*>(3));
  EXPECT_EQ(g_asyncDone.load(), 1) << "the asynchronous request completed first";
  releaser.join();
  semaphoreDestroy(g_release);
}

zyrSemaphore* g_waitedOn;
zyrSemaphore* lookupTestSemaphore(intptr_t handle) { return handle == 6000 ? g_waitedOn : nullptr; }

TEST_F(UiHandOver, SemaphoreWaitOfTheUiThreadKeepsServingCalls) {
  g_waitedOn = semaphoreCreate(0);
  uiThreadSetSemaphoreLookup(lookupTestSemaphore);
  ASSERT_TRUE(uiThreadPostMessage(UI_MSG_SEMAPHORE_WAIT, 6000, -1));
  // Lets the UI thread enter its wait, so that the next two calls are served from within it. The
  // call after the post shows that it works on normally once the wait is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{11}), reinterpret_cast<void*>(11));
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{12}), reinterpret_cast<void*>(12));
  semaphorePost(g_waitedOn);  // ends the UI thread's wait
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{13}), reinterpret_cast<void*>(13));
  // The UI thread may still be taking the semaphore's last units: only a stopped UI thread is
  // surely done with it.
  uiThreadStop();
  // The lookup hands out the semaphore, so it is removed only after the UI thread has stopped and
  // before the semaphore is destroyed. TearDown stops the UI thread once more, which has to be
  // harmless.
  uiThreadSetSemaphoreLookup(nullptr);
  semaphoreDestroy(g_waitedOn);
}

// Uses the plain fixture, in which no UI thread is started. A request put in a queue would never
// be answered, so the call has to run on the calling thread.
TEST_F(ThreadCore, WithoutAUiThreadTheCallRunsHereInsteadOfWaitingForever) {
  ASSERT_FALSE(uiThreadRunning());
  g_ranOn = 0;
  EXPECT_EQ(runOnOsThread(answerOnUiThread, 1, intptr_t{8}), reinterpret_cast<void*>(8));
  EXPECT_EQ(g_ranOn.load(), threadOsIdCurrent());
}

}  // namespace
