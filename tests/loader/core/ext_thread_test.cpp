// The thread extension: threads, locks and semaphores by handle, their errors in the extension's
// own slot, and calls delivered in a thread's next yield.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "callbacks.h"
#include "clib.h"
#include "config.h"
#include "entries.h"
#include "errors.h"
#include "ext_thread.h"
#include "extensions.h"
#include "loader.h"
#include "subsystems.h"
#include "table.h"
#include "thread_core.h"
#include "support/wait.h"

namespace {

using testsupport::Clock;
using testsupport::eventually;
using testsupport::msSince;

// Drives the thread extension through its public calls, with real threads. The fixture starts
// configuration, callbacks, thread core and extension registry in that order and stops them in
// reverse. Threads, locks and semaphores are plain numbers from three tables starting at 4000,
// 5000 and 6000. A refused call returns 1 and leaves code, text and priority in one slot shared by
// all threads, so the main thread can check an error that another thread caused. Worker threads
// use data on the test's stack, so each test waits for them before it returns.
uint32_t extId() { return threadExtensionId(); }

// The loader's main thread while the application runs: thread core and callbacks started, the
// loader lock given back, errors recorded, the registry holding the built-ins.
class ThreadExt : public ::testing::Test {
 protected:
  void SetUp() override {
    configStart();
    ASSERT_EQ(callbacksStart(), 0);
    ASSERT_EQ(threadCoreStart(), 0);
    // Otherwise this thread would keep the loader lock, and created threads that need it could not
    // get on while the test waits for them.
    loaderLockReleaseAll();
    // Errors are recorded only at a depth above 0.
    threadRecordCurrent()->errorDepth = 1;
    ASSERT_EQ(extStart(), 0);
    ASSERT_EQ(zyrExtGet("zyrThread", nullptr, 0), 0) << "the extension starts";
    // Reading clears the code, so a code left over from start-up can't be taken for the test's
    // own.
    zyrThreadGetError();
  }
  void TearDown() override {
    // The call tests set this flag, so it is put back here for every test.
    g_appRunning = false;
    extStop();
    threadCoreStop();
    callbacksStop();
    configStop();
  }

  // The extension slot's text, and its priority.
  static std::string text() { return zyrThreadGetErrorString(); }
  // Read from the registry's record directly; fetching the code doesn't reset it.
  static uint32_t priority() { return extFindByHash(extId())->errorSlot.priority; }
  // Looks for the detail right after the separator but leaves its end open, so a message can be
  // matched without the descriptor number that follows it.
  static bool hasDetail(const char* detail) { return text().find(std::string(" - ") + detail) != std::string::npos; }
};

// Threads of the tests: wait until released, then end with their value.
struct Gate {
  // Atomic because the test's thread writes while workers poll. The gate must outlive every thread
  // waiting at it.
  std::atomic<bool> open{false};
  std::atomic<int32_t> value{0};
};

int32_t waitAtGate(void* data) {
  auto* gate = static_cast<Gate*>(data);
  while (!gate->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return gate->value.load();
}

// The number travels in the pointer itself, so the caller has no data to keep alive.
int32_t returnAtOnce(void* data) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(data)); }

// ---- threads -----------------------------------------------------------------------------------------

TEST_F(ThreadExt, CreateReturnsZeroWhenAll128EntriesAreInUse) {
  Gate gate;
  std::vector<int32_t> handles;
  // The main thread holds one of the 128 entries, so 127 more fill the table.
  for (int i = 0; i < THREAD_TABLE_SIZE - 1; ++i) {
    const int32_t handle = zyrThreadCreate(waitAtGate, &gate, nullptr, 0, nullptr);
    ASSERT_NE(handle, 0) << i;
    handles.push_back(handle);
  }
  EXPECT_EQ(zyrThreadGetCount(), THREAD_TABLE_SIZE);
  EXPECT_EQ(zyrThreadCreate(waitAtGate, &gate, nullptr, 0, nullptr), 0);
  EXPECT_EQ(zyrThreadGetError(), 0u) << "a full table records no error";
  // One flag releases all the workers; the joins then free their entries, leaving only the main
  // thread in the count.
  gate.open = true;
  for (int32_t handle : handles) EXPECT_EQ(zyrThreadJoin(handle, nullptr), 0);
  EXPECT_EQ(zyrThreadGetCount(), 1);
}

int32_t exitWithSeven(void*) {
  // Must not come back: if it did, the join would hand out 1 instead of 7.
  zyrThreadExit(7);
  return 1;
}

TEST_F(ThreadExt, JoinHandsOutTheExitValueAndFreesTheHandle) {
  EXPECT_EQ(zyrThreadGetCurrent(), THREAD_HANDLE_BASE) << "the main thread";
  const int32_t returning = zyrThreadCreate(returnAtOnce, reinterpret_cast<void*>(42), nullptr, 0, nullptr);
  const int32_t exiting = zyrThreadCreate(exitWithSeven, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(returning, 0);
  ASSERT_NE(exiting, 0);
  int32_t value = 0;
  EXPECT_EQ(zyrThreadJoin(returning, &value), 0);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(zyrThreadJoin(exiting, &value), 0);
  EXPECT_EQ(value, 7) << "zyrThreadExit ends the thread with its value";
  // The first join freed the entry, so the same number is now refused as an invalid descriptor.
  EXPECT_EQ(zyrThreadJoin(returning, &value), 1) << "a joined handle is no longer valid";
  EXPECT_TRUE(hasDetail("Invalid zyrThread descriptor")) << text();
}

struct SelfJoin {
  // -1 stands for "not called yet", as the calls give 0 or 1. The plain string beside it needs no
  // lock because the test reads it only after joining the thread.
  std::atomic<int32_t> result{-1};
  std::atomic<uint32_t> code{0};
  std::string text;
};

int32_t joinSelf(void* data) {
  auto* self = static_cast<SelfJoin*>(data);
  self->result = zyrThreadJoin(zyrThreadGetCurrent(), nullptr);
  // Text and code can be read in either order, since reading the code leaves the text in place.
  self->text = zyrThreadGetErrorString();
  self->code = zyrThreadGetError();
  return 3;
}

TEST_F(ThreadExt, JoiningOnesOwnThreadIsRefused) {
  SelfJoin self;
  const int32_t handle = zyrThreadCreate(joinSelf, &self, nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  int32_t value = 0;
  ASSERT_EQ(zyrThreadJoin(handle, &value), 0);
  EXPECT_EQ(value, 3) << "the thread went on after the refusal";
  EXPECT_EQ(self.result.load(), 1);
  EXPECT_EQ(self.code.load(), ZYR_ERR_PARAM);
  EXPECT_NE(self.text.find(" - attempt to join self"), std::string::npos) << self.text;
  // The main thread gets the same refusal as a detached one.
  EXPECT_EQ(zyrThreadJoin(THREAD_HANDLE_BASE, nullptr), 1) << "the main thread cannot be joined";
  EXPECT_TRUE(hasDetail("attempt to join with detached thread")) << text();
}

TEST_F(ThreadExt, DetachedThreadsCannotBeJoinedOrDetachedAgain) {
  Gate gate;
  const int32_t handle = zyrThreadCreate(waitAtGate, &gate, nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(zyrThreadDetach(handle), 0);
  EXPECT_EQ(zyrThreadJoin(handle, nullptr), 1);
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_PARAM);
  EXPECT_TRUE(hasDetail("attempt to join with detached thread")) << text();
  // A valid handle in the wrong state is filed as a failure; a number that names no thread is
  // filed as misuse.
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
  EXPECT_EQ(zyrThreadDetach(handle), 1);
  EXPECT_TRUE(hasDetail("thread already detached")) << text();
  gate.open = true;
  // A detached thread can't be joined, so the test polls the count. This also keeps the gate on
  // the stack until the thread has left the table.
  EXPECT_TRUE(eventually([&] { return zyrThreadGetCount() == 1; })) << "a detached thread leaves the count";
}

TEST_F(ThreadExt, DetachingAFinishedThreadReclaimsItsHandleAtOnce) {
  const int32_t handle = zyrThreadCreate(returnAtOnce, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  // Waits until the thread has ended but still holds its entry, so that the detach itself has to
  // free it. The flag is set on another thread and is therefore read atomically.
  ASSERT_TRUE(eventually([&] {
    const zyrThreadEntry* entry = threadFromHandle(handle);
    return entry && __atomic_load_n(&entry->finished, __ATOMIC_ACQUIRE);
  }));
  EXPECT_EQ(zyrThreadDetach(handle), 0);
  EXPECT_EQ(threadFromHandle(handle), nullptr);
  EXPECT_EQ(zyrThreadDetach(handle), 1);
  char detail[64];
  // The message gives the handle in hexadecimal: 4001, for example, appears as 0xfa1.
  std::snprintf(detail, sizeof detail, "Invalid zyrThread descriptor %#x", static_cast<unsigned>(handle));
  EXPECT_TRUE(hasDetail(detail)) << text();
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
}

struct SelfCancel {
  Gate gate;
  std::atomic<int32_t> result{-1};
};

int32_t cancelSelfThenWait(void* data) {
  auto* self = static_cast<SelfCancel*>(data);
  self->result = zyrThreadCancel(zyrThreadGetCurrent());
  return waitAtGate(&self->gate);
}

TEST_F(ThreadExt, CancelRefusesSelfAndASecondRequest) {
  SelfCancel self;
  const int32_t handle = zyrThreadCreate(cancelSelfThenWait, &self, nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  // The worker stores the result after its refused call, so once it changes from -1 the error is
  // already in the slot.
  ASSERT_TRUE(eventually([&] { return self.result.load() != -1; }));
  EXPECT_EQ(self.result.load(), 1);
  EXPECT_TRUE(hasDetail("attempt to cancel self")) << text();
  EXPECT_EQ(zyrThreadCancel(handle), 0);
  // The request is kept as a flag on the entry, which the handle still reaches until the join.
  EXPECT_TRUE(threadFromHandle(handle)->cancelRequested);
  // A second request is an error of its own kind, ALREADY_REG, and not an invalid descriptor.
  EXPECT_EQ(zyrThreadCancel(handle), 1);
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_ALREADY_REG);
  EXPECT_TRUE(hasDetail("thread already cancelled")) << text();
  self.gate.open = true;
  EXPECT_EQ(zyrThreadJoin(handle, nullptr), 0);
}

// ---- locks ---------------------------------------------------------------------------------------------

struct Release {
  int32_t lock;
  std::atomic<int32_t> result{-1};
};

int32_t releaseOther(void* data) {
  auto* release = static_cast<Release*>(data);
  release->result = zyrThreadLockRelease(release->lock);
  return 0;
}

TEST_F(ThreadExt, LocksDoNotNestAndOnlyTheirOwnerReleasesThem) {
  const int32_t lock = zyrThreadLockCreate();
  ASSERT_GE(lock, THREAD_LOCK_HANDLE_BASE);
  ASSERT_EQ(zyrThreadLockAcquire(lock, -1), 0);
  // Refused as an ownership error although the time limit is 0, so the owner check comes before
  // any time-out.
  EXPECT_EQ(zyrThreadLockAcquire(lock, 0), 1);
  EXPECT_EQ(zyrThreadGetError(), THREAD_ERR_OWNERSHIP);
  EXPECT_TRUE(hasDetail("Attempt to acquire a lock already owned by the current thread")) << text();

  Release release{lock};
  const int32_t other = zyrThreadCreate(releaseOther, &release, nullptr, 0, nullptr);
  // The join makes sure the other thread's refusal is in the shared slot before it is checked.
  ASSERT_EQ(zyrThreadJoin(other, nullptr), 0);
  EXPECT_EQ(release.result.load(), 1);
  // The handle in the place of the pointer, as the loader's formatter prints pointers.
  char detail[128];
  clibSnprintf(detail, sizeof detail, "Attempt to release a lock (%p) not owned by the current thread",
                reinterpret_cast<void*>(static_cast<intptr_t>(lock)));
  EXPECT_TRUE(hasDetail(detail)) << text();
  EXPECT_EQ(zyrThreadGetError(), THREAD_ERR_OWNERSHIP);

  EXPECT_EQ(zyrThreadLockRelease(lock), 0);
  // Releasing a free lock has its own message, distinct from releasing one that another thread
  // owns.
  EXPECT_EQ(zyrThreadLockRelease(lock), 1);
  clibSnprintf(detail, sizeof detail, "Attempt to release a lock (%p) which is not currently locked",
                reinterpret_cast<void*>(static_cast<intptr_t>(lock)));
  EXPECT_TRUE(hasDetail(detail)) << text();
  EXPECT_EQ(zyrThreadLockDestroy(lock), 0);
  EXPECT_EQ(zyrThreadLockAcquire(lock, 0), 1) << "a destroyed lock's handle is invalid";
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_PARAM);
}

struct Holder {
  int32_t lock;
  // Tells the test that the lock is taken. Without it the main thread could get there first, and
  // the timed acquire would succeed.
  std::atomic<bool> held{false};
  Gate gate;
};

int32_t holdLock(void* data) {
  auto* holder = static_cast<Holder*>(data);
  zyrThreadLockAcquire(holder->lock, -1);
  holder->held = true;
  waitAtGate(&holder->gate);
  // The release has to happen on this thread, the owner; its result reaches the test as the
  // thread's exit value.
  return zyrThreadLockRelease(holder->lock);
}

TEST_F(ThreadExt, LockAcquireTimesOutWhileAnotherThreadHoldsIt) {
  Holder holder;
  holder.lock = zyrThreadLockCreate();
  const int32_t thread = zyrThreadCreate(holdLock, &holder, nullptr, 0, nullptr);
  ASSERT_TRUE(eventually([&] { return holder.held.load(); }));
  const auto start = Clock::now();
  EXPECT_EQ(zyrThreadLockAcquire(holder.lock, 50), 1);
  // Five milliseconds below the requested 50, as room for rounding between clocks.
  EXPECT_GE(msSince(start), 45);
  EXPECT_EQ(zyrThreadGetError(), THREAD_ERR_TIMEOUT);
  EXPECT_FALSE(threadCurrent()->waiting) << "waiting is cleared after the wait";
  holder.gate.open = true;
  // Starts at -1 so that the 0 checked below must come from the thread.
  int32_t released = -1;
  EXPECT_EQ(zyrThreadJoin(thread, &released), 0);
  EXPECT_EQ(released, 0);
  // The earlier time-out must leave nothing behind that keeps the lock from being taken once it is
  // free.
  EXPECT_EQ(zyrThreadLockAcquire(holder.lock, 1000), 0);
  EXPECT_EQ(zyrThreadLockRelease(holder.lock), 0);
}

// ---- semaphores -----------------------------------------------------------------------------------------

TEST_F(ThreadExt, SemaphoreWaitWithZeroOnAnEmptySemaphoreReturnsOneAndRecordsNothing) {
  const int32_t semaphore = zyrThreadSemCreate(0);
  ASSERT_GE(semaphore, THREAD_SEM_HANDLE_BASE);
  // Handle 1 lies below the lock range, so the call files ZYR_ERR_PARAM, the code looked for after
  // the tries.
  zyrThreadLockRelease(1);  // leaves a known error in the slot
  const std::string before = text();
  // Twenty tries that do not wait take far less than twenty that waited even 50 ms each, however
  // busy the machine is.
  auto start = Clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(zyrThreadSemWait(semaphore, 0), 1);
  // Twenty waits of 50 ms would add up to 1000 ms, twice this limit.
  EXPECT_LT(msSince(start), 500);
  EXPECT_EQ(text(), before);
  // The read also sets the code to 0, which is what makes the time-out check further down
  // meaningful.
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_PARAM) << "still the earlier error";

  EXPECT_EQ(zyrThreadSemPost(semaphore), 0);
  EXPECT_EQ(zyrThreadSemPost(semaphore), 0);
  int32_t count = -1;
  EXPECT_EQ(zyrThreadSemGetValue(semaphore, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(zyrThreadSemWait(semaphore, 0), 0);
  // A wait without limit returns at once here because one of the two posts is still left.
  EXPECT_EQ(zyrThreadSemWait(semaphore, -1), 0);
  start = Clock::now();
  // Returns 1 like a failed try, but only after the time has passed, and it records nothing
  // either.
  EXPECT_EQ(zyrThreadSemWait(semaphore, 30), 1);
  EXPECT_GE(msSince(start), 25);
  EXPECT_EQ(zyrThreadGetError(), 0u) << "a time-out is no error";
  EXPECT_EQ(zyrThreadSemDestroy(semaphore), 0);
  EXPECT_EQ(zyrThreadSemPost(semaphore), 1);
}

struct HandleCase {
  const char* label;
  // Takes no arguments, so calls with different signatures fit one table; each wrapper below fixes
  // its own bad handle.
  int32_t (*call)();
  const char* detail;
};

int32_t semPostOnALockHandle() { return zyrThreadSemPost(THREAD_LOCK_HANDLE_BASE); }
// Lock handles run from 5000 to 9095, so 4999 is one too low and the 9096 below one too high.
int32_t lockReleaseBelowRange() { return zyrThreadLockRelease(4999); }
int32_t lockAcquireAboveRange() { return zyrThreadLockAcquire(9096, 0); }
int32_t semWaitAboveRange() { return zyrThreadSemWait(10096, 0); }
// 6001 is within the semaphore range, but the test creates only 6000, so the entry isn't in use.
int32_t semValueUnused() { return zyrThreadSemGetValue(6001, nullptr); }
int32_t joinBelowRange() { return zyrThreadJoin(3999, nullptr); }
int32_t detachAboveRange() { return zyrThreadDetach(4128); }
// 4100 is within the thread range of 4000 to 4127, but no thread was created for it.
int32_t cancelUnused() { return zyrThreadCancel(4100); }
// The function is null as well, yet the error names the descriptor: the handle is checked first.
int32_t callOnNoThread() { return zyrThreadCallOnThread(0, nullptr, nullptr); }

// Uses WithParamInterface because ThreadExt already derives from Test; TestWithParam would bring
// in a second Test base.
class ThreadExtHandles : public ThreadExt, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(ThreadExtHandles, AreCheckedAgainstTheirOwnTableOnly) {
  // Handle 5000 is a lock and 6000 a semaphore; 6000 to 9095 would be valid in both ranges.
  ASSERT_EQ(zyrThreadLockCreate(), THREAD_LOCK_HANDLE_BASE);
  // Creating one lock and one semaphore makes 5000 a live lock handle, so refusing it as a
  // semaphore shows that the tables are not mixed up.
  ASSERT_EQ(zyrThreadSemCreate(0), THREAD_SEM_HANDLE_BASE);
  EXPECT_EQ(GetParam().call(), 1);
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(priority(), ZYR_PRI_MISUSE);
  EXPECT_TRUE(hasDetail(GetParam().detail)) << text();
}

// The details hold the handles in hexadecimal: 5000 is 0x1388 and 10096 is 0x2770. Zero prints as
// a bare 0 without the prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadExtHandles,
    ::testing::Values(HandleCase{"LockHandleToSemaphore", semPostOnALockHandle, "Invalid zyrThreadSem descriptor 0x1388"},
                      HandleCase{"LockBelowRange", lockReleaseBelowRange, "Invalid zyrThreadLock descriptor 0x1387"},
                      HandleCase{"LockAboveRange", lockAcquireAboveRange, "Invalid zyrThreadLock descriptor 0x2388"},
                      HandleCase{"SemaphoreAboveRange", semWaitAboveRange, "Invalid zyrThreadSem descriptor 0x2770"},
                      HandleCase{"SemaphoreNotInUse", semValueUnused, "Invalid zyrThreadSem descriptor 0x1771"},
                      HandleCase{"ThreadBelowRange", joinBelowRange, "Invalid zyrThread descriptor 0xf9f"},
                      HandleCase{"ThreadAboveRange", detachAboveRange, "Invalid zyrThread descriptor 0x1020"},
                      HandleCase{"ThreadNotInUse", cancelUnused, "Invalid zyrThread descriptor 0x1004"},
                      HandleCase{"CallOnNoThread", callOnNoThread, "Invalid zyrThread descriptor 0"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- calls on threads ----------------------------------------------------------------------------------

struct CallRecord {
  std::atomic<int> calls{0};
  std::atomic<int32_t> ranOn{0};
  std::atomic<bool> sawNullData{false};
};

int32_t noteCall(void* systemData, void* userData) {
  auto* record = static_cast<CallRecord*>(userData);
  record->sawNullData = systemData == nullptr;
  record->ranOn = zyrThreadGetCurrent();
  // Counted last, so a thread that sees the count rise also finds the other fields filled in.
  ++record->calls;
  return 0;
}

TEST_F(ThreadExt, CallOnTheMainThreadRunsOnceInItsNextYield) {
  g_appRunning = true;
  CallRecord record;
  EXPECT_EQ(zyrThreadCallOnThread(THREAD_HANDLE_BASE, noteCall, &record), 0);
  // The call is only queued, even though the target is the calling thread itself.
  EXPECT_EQ(record.calls.load(), 0) << "nothing runs before the yield";
  zyrDeviceYield(0);
  EXPECT_EQ(record.calls.load(), 1);
  EXPECT_EQ(record.ranOn.load(), THREAD_HANDLE_BASE);
  EXPECT_TRUE(record.sawNullData.load());
  // Further yields must not deliver the same call again.
  zyrDeviceYield(0);
  zyrDeviceYield(0);
  EXPECT_EQ(record.calls.load(), 1) << "once";
  EXPECT_FALSE(callbacksIsRegistered(extId(), 0, nullptr, nullptr)) << "its registration went as it ran";
}

struct Yielder {
  CallRecord record;
};

int32_t yieldUntilCalled(void* data) {
  auto* yielder = static_cast<Yielder*>(data);
  while (yielder->record.calls.load() == 0) zyrDeviceYield(1);
  return 0;
}

TEST_F(ThreadExt, CallOnAnotherThreadRunsOnThatThread) {
  g_appRunning = true;
  Yielder yielder;
  const int32_t handle = zyrThreadCreate(yieldUntilCalled, &yielder, nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  // It doesn't matter whether the thread has begun to yield: the call waits for its next yield.
  // The record must stay alive until the join.
  EXPECT_EQ(zyrThreadCallOnThread(handle, noteCall, &yielder.record), 0);
  EXPECT_EQ(zyrThreadJoin(handle, nullptr), 0);
  EXPECT_EQ(yielder.record.calls.load(), 1);
  EXPECT_EQ(yielder.record.ranOn.load(), handle);
}

TEST_F(ThreadExt, CallOnThreadRefusesANullFunction) {
  // The handle is valid, so the check gets as far as the function, and the refusal counts as a
  // failure rather than misuse.
  EXPECT_EQ(zyrThreadCallOnThread(THREAD_HANDLE_BASE, nullptr, nullptr), 1);
  EXPECT_EQ(zyrThreadGetError(), ZYR_ERR_PARAM);
  EXPECT_EQ(priority(), ZYR_PRI_FAILURE);
  EXPECT_TRUE(hasDetail("NULL callback ptr")) << text();
}

// ---- registration ----------------------------------------------------------------------------------------

TEST_F(ThreadExt, RegistrationCarriesTheLockFreeAndMarkerFlags) {
  const zyrExtensionRecord* record = extFindByHash(zyrHashNameFolded("zyrThread"));
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->size, THREAD_EXT_SLOTS * sizeof(void*));
  for (int slot = 0; slot < THREAD_EXT_SLOTS; ++slot) {
    // Slots 4, 11 and 12 carry both flags, while 2 and 15 to 17 are lock-free without the marker.
    // The check covers every slot in both directions, so a flag that is missing or set by mistake
    // fails.
    const bool noLock = slot == 2 || slot == 4 || slot == 11 || slot == 12 || (slot >= 15 && slot <= 17);
    const bool marked = slot == 4 || slot == 11 || slot == 12;
    EXPECT_EQ((record->flags[slot] & ZYR_FLAG_NOLOCK) != 0, noLock) << slot;
    EXPECT_EQ((record->flags[slot] & ZYR_FLAG_MARKER) != 0, marked) << slot;
  }
  // Two fixed points near the ends of the table: an entry inserted or dropped between them would
  // shift slot 18.
  EXPECT_EQ(record->table[3], reinterpret_cast<zyrFn>(zyrThreadCreate));
  EXPECT_EQ(record->table[18], reinterpret_cast<zyrFn>(zyrThreadCallOnThread));
}

TEST_F(ThreadExt, ExtensionIsUnavailableWhenThreadsAreSwitchedOff) {
  // The extension already started in SetUp, so the registry is stopped and started again for the
  // new setting to count. The restart itself succeeds; only the request for zyrThread fails.
  extStop();
  configSet("ZYR", "DisableThreads", "1", true);
  ASSERT_EQ(extStart(), 0);
  EXPECT_EQ(zyrExtGet("zyrThread", nullptr, 0), 1);
  EXPECT_EQ(zyrExtGet("zyrThread", nullptr, 0), 1) << "and stays so";
  EXPECT_EQ(zyrEdkIsInitialised(zyrHashNameFolded("zyrThread")), 0);
}

TEST_F(ThreadExt, StopClosesTheLocksAndSemaphoresStillOpen) {
  const int32_t lock = zyrThreadLockCreate();
  const int32_t semaphore = zyrThreadSemCreate(1);
  extStop();
  ASSERT_EQ(extStart(), 0);
  // Checked before a new lock is made: the new one takes 5000 again, and the old number could then
  // name a valid lock.
  EXPECT_EQ(zyrThreadLockAcquire(lock, 0), 1);
  EXPECT_EQ(zyrThreadSemWait(semaphore, 0), 1);
  EXPECT_EQ(zyrThreadLockCreate(), THREAD_LOCK_HANDLE_BASE) << "the tables start again from the first slot";
}

}  // namespace
