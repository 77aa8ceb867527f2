// Threads of the runtime over a stand-in thread extension with real threads: mutex kinds and
// ownership, condition variables, semaphores, keys and their destructors, once, cleanup routines,
// and the single-threaded form without the extension.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_thread_ext.h"
#include "harness.h"
#include "qxcrt/qxcrt.h"
#include "qxcrt/zyr_api.h"

namespace {

using namespace std::chrono_literals;

// The clock the runtime sees. It stands still unless a test moves it, so an absolute deadline
// turns into an exact number of milliseconds to wait.
int64_t g_utcMs;
int64_t timerGetUTC() { return g_utcMs; }

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::resetModule();
    fakethreads::reset();
    g_utcMs = 1'700'000'000'000;
    testsupport::TestTable table = harness::fakeTable();
    table.set("zyrExtGetHash", &fakethreads::extGetHash).set("zyrTimerGetUTC", &timerGetUTC);
    ASSERT_EQ(QxAppBindLoaderTable(table.table()), nullptr);
    QxCrtStart();
  }
  void TearDown() override {
    // Threads still running may be inside the runtime, so they have to end before it is stopped
    // and reset.
    fakethreads::joinAll();
    QxCrtStop();
    harness::resetModule();
  }

  // Runs the function on a thread made by the runtime and waits for its end.
  template <typename Fn>
  static void onThread(Fn fn) {
    // The start routine is a lambda without captures, so the function reaches the new thread
    // through this static pointer. It points at a parameter of this call, which is why onThread
    // must not return before the thread has ended.
    static Fn* body;
    body = &fn;
    qxcrt::pthread_t thread = 0;
    ASSERT_EQ(qxcrt::pthread_create(&thread, nullptr, [](void*) -> void* { (*body)(); return nullptr; }, nullptr), 0);
    // The main thread is 4000 and created threads are numbered from 4001.
    EXPECT_GE(thread, 4001);
    fakethreads::joinAll();
  }
};

// ---- mutexes ----------------------------------------------------------------------------------

TEST_F(Threads, ANonRecursiveRelockByTheOwnerFailsAtOnceAndARecursiveOneCounts) {
  qxcrt::pthread_mutex_t plain;
  ASSERT_EQ(qxcrt::pthread_mutex_init(&plain, nullptr), 0);
  ASSERT_EQ(qxcrt::pthread_mutex_lock(&plain), 0);
  // The owner gets EBUSY at once where a plain lock would wait for itself forever.
  EXPECT_EQ(qxcrt::pthread_mutex_lock(&plain), EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_trylock(&plain), EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&plain), 0);

  qxcrt::pthread_mutexattr_t attributes;
  ASSERT_EQ(qxcrt::pthread_mutexattr_init(&attributes), 0);
  ASSERT_EQ(qxcrt::pthread_mutexattr_settype(&attributes, qxcrt::PTHREAD_MUTEX_RECURSIVE), 0);
  qxcrt::pthread_mutex_t recursive;
  ASSERT_EQ(qxcrt::pthread_mutex_init(&recursive, &attributes), 0);
  // Three locks need three unlocks: after two the mutex is still held and another thread gets
  // EBUSY, and the third sets it free.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qxcrt::pthread_mutex_lock(&recursive), 0);
  static qxcrt::pthread_mutex_t* shared;
  shared = &recursive;
  auto othersTry = [] {
    static int result;
    // The attempt has to come from another thread, since the owner's would simply count one more.
    // If it succeeds it is undone at once, so no ended thread is left as the owner.
    onThread([] { result = qxcrt::pthread_mutex_trylock(shared);
                  if (result == 0) qxcrt::pthread_mutex_unlock(shared); });
    return result;
  };
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&recursive), 0);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&recursive), 0);
  EXPECT_EQ(othersTry(), EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&recursive), 0);
  EXPECT_EQ(othersTry(), 0);
  EXPECT_EQ(qxcrt::pthread_mutex_destroy(&recursive), 0);
  EXPECT_EQ(qxcrt::pthread_mutex_destroy(&plain), 0);
}

TEST_F(Threads, UnlockingAMutexOwnedByAnotherThreadGivesOneAndLeavesItLocked) {
  static qxcrt::pthread_mutex_t mutex;
  // Statics keep their value when the test is repeated, so the mutex is put back to its
  // zero-filled state.
  mutex = {};
  ASSERT_EQ(qxcrt::pthread_mutex_lock(&mutex), 0);
  static int unlocked, tried;
  onThread([] {
    // The results go into statics and are checked on the main thread after onThread has joined.
    // The trylock shows that the refused unlock really left the mutex held.
    unlocked = qxcrt::pthread_mutex_unlock(&mutex);
    tried = qxcrt::pthread_mutex_trylock(&mutex);
  });
  EXPECT_EQ(unlocked, 1);
  EXPECT_EQ(tried, EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 0);
  // Unlocking a free mutex is refused the same way.
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 1);
}

TEST_F(Threads, AZeroFilledMutexIsSetUpOnFirstUseAsANonRecursiveOne) {
  // Never passed to pthread_mutex_init: the first lock has to set it up.
  qxcrt::pthread_mutex_t mutex{};
  EXPECT_EQ(qxcrt::pthread_mutex_lock(&mutex), 0);
  EXPECT_EQ(mutex.kind, 0);
  // A non-zero lock shows that the first call made a real one, while the kind stays 0 and still
  // behaves as non-recursive.
  EXPECT_NE(mutex.lock, 0);
  EXPECT_EQ(qxcrt::pthread_mutex_lock(&mutex), EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(qxcrt::pthread_mutex_trylock(&mutex), 0);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 0);
}

TEST_F(Threads, MutexKindsOutsideFiveToSevenAreRefused) {
  qxcrt::pthread_mutexattr_t attributes;
  qxcrt::pthread_mutexattr_init(&attributes);
  EXPECT_EQ(attributes.kind, qxcrt::PTHREAD_MUTEX_NORMAL);
  // 4 and 8 are the nearest values outside the accepted range.
  EXPECT_EQ(qxcrt::pthread_mutexattr_settype(&attributes, 4), EINVAL);
  EXPECT_EQ(qxcrt::pthread_mutexattr_settype(&attributes, 8), EINVAL);
  EXPECT_EQ(qxcrt::pthread_mutexattr_settype(&attributes, qxcrt::PTHREAD_MUTEX_ERRORCHECK), 0);
  // Written straight into the field, past the check in settype, so init must check the kind for
  // itself.
  attributes.kind = 9;
  qxcrt::pthread_mutex_t mutex;
  EXPECT_EQ(qxcrt::pthread_mutex_init(&mutex, &attributes), EINVAL);
  EXPECT_EQ(qxcrt::pthread_mutex_lock(nullptr), EINVAL);
}

// ---- condition variables and semaphores -------------------------------------------------------

TEST_F(Threads, ATimedWaitWhoseTimeHasPassedTimesOutAfterOneZeroWaitHoldingTheMutex) {
  static qxcrt::pthread_mutex_t mutex;
  mutex = {};
  qxcrt::pthread_cond_t condition{};
  ASSERT_EQ(qxcrt::pthread_mutex_lock(&mutex), 0);
  const timespec past{static_cast<time_t>(g_utcMs / 1000 - 5), 0};
  EXPECT_EQ(qxcrt::pthread_cond_timedwait(&condition, &mutex, &past), ETIMEDOUT);
  EXPECT_EQ(fakethreads::g_state->semWaits, std::vector<int32_t>{0});
  static int tried;
  // EBUSY on another thread shows that the timed-out wait took the mutex back before it returned.
  onThread([] { tried = qxcrt::pthread_mutex_trylock(&mutex); });
  EXPECT_EQ(tried, EBUSY);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 0);
  EXPECT_EQ(qxcrt::pthread_cond_destroy(&condition), 0);
}

TEST_F(Threads, ATimedSemaphoreWaitWaitsUntilTheAbsoluteTime) {
  qxcrt::sem_t semaphore;
  ASSERT_EQ(qxcrt::sem_init(&semaphore, 0, 1), 0);
  // The clock stands at exactly 1,700,000,000 seconds, so these nanoseconds lie 250 ms ahead of
  // it. The semaphore starts at 1, so this wait succeeds at once.
  const timespec later{static_cast<time_t>(g_utcMs / 1000), 250'000'000};
  EXPECT_EQ(qxcrt::sem_timedwait(&semaphore, &later), 0);
  QxCrtErrno() = 0;
  const timespec soon{static_cast<time_t>(g_utcMs / 1000), 20'000'000};
  // The count is now 0, so this one runs out after 20 ms. Semaphore calls return -1 and put the
  // reason in errno, while the pthread calls return the error itself.
  EXPECT_EQ(qxcrt::sem_timedwait(&semaphore, &soon), -1);
  EXPECT_EQ(QxCrtErrno(), ETIMEDOUT);
  EXPECT_EQ(fakethreads::g_state->semWaits, (std::vector<int32_t>{250, 20}));
  EXPECT_EQ(qxcrt::sem_post(&semaphore), 0);
  EXPECT_EQ(qxcrt::sem_wait(&semaphore), 0);
  EXPECT_EQ(qxcrt::sem_destroy(&semaphore), 0);
  // A destroyed semaphore is refused and not used again.
  EXPECT_EQ(qxcrt::sem_post(&semaphore), -1);
}

TEST_F(Threads, ABroadcastWakesEveryWaiter) {
  static qxcrt::pthread_mutex_t mutex;
  static qxcrt::pthread_cond_t condition;
  static int waiting, woken;
  static bool go;
  mutex = {};
  condition = {};
  waiting = woken = 0;
  go = false;
  auto waiter = [](void*) -> void* {
    qxcrt::pthread_mutex_lock(&mutex);
    ++waiting;
    // The flag is checked again after each wake-up, so a wake without a broadcast does no harm. A
    // failing wait leaves the loop instead of spinning in it.
    while (!go)
      if (qxcrt::pthread_cond_wait(&condition, &mutex) != 0) break;
    ++woken;
    qxcrt::pthread_mutex_unlock(&mutex);
    return nullptr;
  };
  // Nobody waits yet: this must succeed without being remembered for the waiters that come later.
  EXPECT_EQ(qxcrt::pthread_cond_broadcast(&condition), 0);
  ASSERT_EQ(qxcrt::pthread_create(nullptr, nullptr, waiter, nullptr), 0);
  ASSERT_EQ(qxcrt::pthread_create(nullptr, nullptr, waiter, nullptr), 0);
  // Gives the waiters about a second, 500 rounds of 2 ms. A waiter counts itself under the mutex
  // and lets go of it only by waiting, so once 2 is read here both are in the wait.
  for (int i = 0; i < 500; ++i) {
    qxcrt::pthread_mutex_lock(&mutex);
    const int now = waiting;
    qxcrt::pthread_mutex_unlock(&mutex);
    if (now == 2) break;
    std::this_thread::sleep_for(2ms);
  }
  qxcrt::pthread_mutex_lock(&mutex);
  // Set under the mutex, so that no waiter can test the flag, miss the change and then wait for a
  // broadcast already gone.
  go = true;
  EXPECT_EQ(qxcrt::pthread_cond_broadcast(&condition), 0);
  qxcrt::pthread_mutex_unlock(&mutex);
  fakethreads::joinAll();
  EXPECT_EQ(woken, 2);
}

TEST_F(Threads, ABroadcastWhosePostFailsSaysSo) {
  static qxcrt::pthread_mutex_t mutex;
  static qxcrt::pthread_cond_t condition;
  mutex = {};
  condition = {};
  ASSERT_EQ(qxcrt::pthread_mutex_lock(&mutex), 0);
  // One second after the epoch, long past for the fixed clock, so the wait times out without
  // another thread.
  const timespec past{1, 0};
  EXPECT_EQ(qxcrt::pthread_cond_timedwait(&condition, &mutex, &past), ETIMEDOUT);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), 0);
  // The waiter that timed out is still counted, so the broadcast posts once, and that fails.
  fakethreads::g_state->failSemPost = true;
  QxCrtErrno() = 0;
  EXPECT_EQ(qxcrt::pthread_cond_broadcast(&condition), EINVAL);
}

// ---- threads, keys, once, cleanup ---------------------------------------------------------------

TEST_F(Threads, CreationHandsTheAttributesOverAndReportsFailure) {
  qxcrt::pthread_attr_t attributes;
  ASSERT_EQ(qxcrt::pthread_attr_init(&attributes), 0);
  ASSERT_EQ(qxcrt::pthread_attr_setdetachstate(&attributes, qxcrt::PTHREAD_CREATE_DETACHED), 0);
  EXPECT_EQ(qxcrt::pthread_attr_setdetachstate(&attributes, 5), EINVAL);
  qxcrt::pthread_t thread = 0;
  ASSERT_EQ(qxcrt::pthread_create(&thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr), 0);
  fakethreads::joinAll();
  EXPECT_EQ(fakethreads::g_state->detached, std::vector<int32_t>{thread});
  fakethreads::g_state->failCreate = true;
  // A failure of the extension gives -1, whereas a missing start routine is refused with EINVAL.
  EXPECT_EQ(qxcrt::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr), -1);
  EXPECT_EQ(qxcrt::pthread_create(&thread, nullptr, nullptr, nullptr), EINVAL);
  EXPECT_EQ(qxcrt::pthread_self(), 4000);
}

TEST_F(Threads, OnceFromTwoThreadsRunsOnceAndTheLaterCallerWaitsForTheFirst) {
  // Statics, since the routines capture nothing; atomics where several threads touch them without
  // a lock.
  static qxcrt::pthread_once_t control;
  static std::atomic<int> runs;
  static std::atomic<bool> finished;
  static std::atomic<int> returnedEarly;
  control = 0;
  runs = 0;
  finished = false;
  returnedEarly = 0;
  auto caller = [](void*) -> void* {
    qxcrt::pthread_once(&control, [] {
      ++runs;
      // Keeps the routine running long enough for the other callers to arrive while it is
      // unfinished.
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    // Each caller must find the routine finished when pthread_once returns, whether it ran it or
    // only waited.
    if (!finished) ++returnedEarly;
    return nullptr;
  };
  ASSERT_EQ(qxcrt::pthread_create(nullptr, nullptr, caller, nullptr), 0);
  ASSERT_EQ(qxcrt::pthread_create(nullptr, nullptr, caller, nullptr), 0);
  // The main thread joins in as a third caller.
  caller(nullptr);
  fakethreads::joinAll();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(returnedEarly, 0);
  // 2 is the finished state, in which a later call returns 0 without running its routine.
  EXPECT_EQ(control, 2);
  EXPECT_EQ(qxcrt::pthread_once(&control, [] { ++runs; }), 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(Threads, The129thKeyIsRefused) {
  // The runtime holds keys of its own; the table holds 128 in all.
  int made = 0;
  // 126 succeed, so the runtime has taken two of the 128 places itself. The bound of 200 ends the
  // loop should no limit be met.
  qxcrt::pthread_key_t key;
  while (qxcrt::pthread_key_create(&key, nullptr) == 0 && made < 200) ++made;
  EXPECT_EQ(made, 126);
  EXPECT_EQ(qxcrt::pthread_key_create(&key, nullptr), -1);
}

TEST_F(Threads, KeysHoldAValuePerThread) {
  qxcrt::pthread_key_t key;
  ASSERT_EQ(qxcrt::pthread_key_create(&key, nullptr), 0);
  EXPECT_EQ(qxcrt::pthread_getspecific(key), nullptr);
  int mine = 1;
  ASSERT_EQ(qxcrt::pthread_setspecific(key, &mine), 0);
  static qxcrt::pthread_key_t shared;
  static void* seen;
  shared = key;
  onThread([] {
    // Read before anything is stored: the new thread must see null, not the value of its creator.
    // The value it then stores must not show up on the main thread.
    seen = qxcrt::pthread_getspecific(shared);
    static int theirs;
    qxcrt::pthread_setspecific(shared, &theirs);
  });
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(qxcrt::pthread_getspecific(key), &mine);
  EXPECT_EQ(qxcrt::pthread_setspecific(nullptr, &mine), EINVAL);
}

// Written on the created thread and read only after it has been joined, so it needs no lock.
std::vector<std::string> g_exitLog;
void destructorA(void* value) { g_exitLog.push_back("A " + std::to_string(*static_cast<int*>(value))); }
void destructorB(void*) { g_exitLog.push_back("B"); }
void cleanup(void* value) { g_exitLog.push_back("cleanup " + std::to_string(*static_cast<int*>(value))); }

TEST_F(Threads, AtAThreadsEndCleanupRoutinesRunThenDestructorsOnceForNonNullValues) {
  static qxcrt::pthread_key_t a, b, c;
  ASSERT_EQ(qxcrt::pthread_key_create(&a, destructorA), 0);
  ASSERT_EQ(qxcrt::pthread_key_create(&b, destructorB), 0);
  ASSERT_EQ(qxcrt::pthread_key_create(&c, nullptr), 0);
  g_exitLog.clear();
  onThread([] {
    // pop(1) runs "three" at once, and pop(0) drops the second "three" without running it. At the
    // thread's end the two left run last in, first out, as 2 and 1. Of the keys only a calls a
    // destructor: b holds null and c has none.
    static int seven = 7, one = 1, two = 2, three = 3;
    qxcrt::pthread_setspecific(a, &seven);
    qxcrt::pthread_setspecific(b, nullptr);
    qxcrt::pthread_setspecific(c, &seven);
    qxcrt::pthread_cleanup_push(cleanup, &one);
    qxcrt::pthread_cleanup_push(cleanup, &two);
    qxcrt::pthread_cleanup_push(cleanup, &three);
    qxcrt::pthread_cleanup_pop(1);
    qxcrt::pthread_cleanup_push(cleanup, &three);
    qxcrt::pthread_cleanup_pop(0);
  });
  EXPECT_EQ(g_exitLog, (std::vector<std::string>{"cleanup 3", "cleanup 2", "cleanup 1", "A 7"}));
}

// Tells frees through the custom record from those the harness counts.
int g_customFrees;
void* customAllocate(size_t size) { return std::malloc(size); }
void* customReallocate(void* p, size_t size) { return std::realloc(p, size); }
void customFree(void* p) {
  ++g_customFrees;
  std::free(p);
}
void freeValue(void* value) { qxcrt::free(value); }

TEST_F(Threads, EachThreadHasItsOwnAllocatorRecordReleasedAfterTheOtherDestructors) {
  static const QxCrtAllocatorRecord custom = {customAllocate, customReallocate, customFree};
  // Installed on the main thread first, so that a new thread inheriting it would show up in seen.
  QxCrtSetThreadAllocator(&custom);
  static qxcrt::pthread_key_t key;
  ASSERT_EQ(qxcrt::pthread_key_create(&key, freeValue), 0);
  static QxCrtAllocatorRecord seen;
  const int allocationsBefore = harness::g_allocations;
  const int freesBefore = harness::g_frees;
  g_customFrees = 0;
  onThread([] {
    // A new thread starts on the defaults, whatever the main thread installed.
    QxCrtGetThreadAllocator(&seen);
    QxCrtSetThreadAllocator(&custom);
    // Goes through the custom record just installed, so the harness does not count it. The key's
    // destructor frees it at the thread's end, which works as counted only while that record is
    // still in place.
    qxcrt::pthread_setspecific(key, qxcrt::malloc(24));
  });
  EXPECT_EQ(seen.allocate, zyrMallocBase);
  EXPECT_EQ(seen.free, zyrFreeBase);
  // The value was freed through the thread's own record, which still existed then.
  EXPECT_EQ(g_customFrees, 1);
  // The thread's record and its value array came from heap 7 and went back there.
  EXPECT_EQ(harness::g_allocations - allocationsBefore, 2);
  EXPECT_EQ(harness::g_frees - freesBefore, 2);
  // The main thread kept its own record; null restores the defaults.
  QxCrtAllocatorRecord mine;
  QxCrtGetThreadAllocator(&mine);
  EXPECT_EQ(mine.free, customFree);
  QxCrtSetThreadAllocator(nullptr);
  QxCrtGetThreadAllocator(&mine);
  EXPECT_EQ(mine.allocate, zyrMallocBase);
}

// ---- without the thread extension ---------------------------------------------------------------

class SingleThread : public ::testing::Test {
 protected:
  // Same as the fixture above, except that the harness's own zyrExtGetHash stays in the table, so
  // the runtime comes up without a thread extension.
  void SetUp() override {
    harness::resetModule();
    ASSERT_EQ(QxAppBindLoaderTable(harness::fakeTable().table()), nullptr);
    QxCrtStart();
  }
  void TearDown() override {
    QxCrtStop();
    harness::resetModule();
  }
};

TEST_F(SingleThread, EveryThreadCallFailsWithItsFixedResultAndNothingIsReported) {
  qxcrt::pthread_mutex_t mutex{};
  // The results differ by call and are fixed: locks, waits and sem_init give -1, create and once
  // give 95, and attribute set-up and condition destroy still succeed with 0.
  EXPECT_EQ(qxcrt::pthread_mutex_lock(&mutex), -1);
  EXPECT_EQ(qxcrt::pthread_mutex_unlock(&mutex), -1);
  EXPECT_EQ(qxcrt::pthread_mutex_init(&mutex, nullptr), -1);
  qxcrt::pthread_mutexattr_t attributes;
  EXPECT_EQ(qxcrt::pthread_mutexattr_init(&attributes), 0);
  EXPECT_EQ(qxcrt::pthread_mutexattr_settype(&attributes, qxcrt::PTHREAD_MUTEX_RECURSIVE), -1);
  qxcrt::pthread_cond_t condition{};
  EXPECT_EQ(qxcrt::pthread_cond_wait(&condition, &mutex), -1);
  EXPECT_EQ(qxcrt::pthread_cond_broadcast(&condition), -1);
  EXPECT_EQ(qxcrt::pthread_cond_destroy(&condition), 0);
  EXPECT_EQ(qxcrt::pthread_self(), 4000);
  EXPECT_EQ(qxcrt::pthread_create(nullptr, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 95);
  qxcrt::pthread_once_t once = 0;
  EXPECT_EQ(qxcrt::pthread_once(&once, [] {}), 95);
  qxcrt::sem_t semaphore;
  EXPECT_EQ(qxcrt::sem_init(&semaphore, 0, 0), -1);
  // The cleanup routine reads through its argument and would crash on this null, so the pop must
  // not run it although it is asked to.
  qxcrt::pthread_cleanup_push(cleanup, nullptr);
  qxcrt::pthread_cleanup_pop(1);
  // Keys work for the one thread.
  qxcrt::pthread_key_t key;
  ASSERT_EQ(qxcrt::pthread_key_create(&key, nullptr), 0);
  int value = 0;
  EXPECT_EQ(qxcrt::pthread_setspecific(key, &value), 0);
  EXPECT_EQ(qxcrt::pthread_getspecific(key), &value);
  // Searching backwards from position 0 matches only at the start, so this fails for events that
  // begin with AssertShow and not for those that merely contain it.
  for (const std::string& e : harness::g_events) EXPECT_EQ(e.rfind("AssertShow", 0), std::string::npos) << e;
  EXPECT_TRUE(harness::g_output.empty());
}

}  // namespace
