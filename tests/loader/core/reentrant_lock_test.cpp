// The re-entrant lock behind the loader lock: re-entry by its holder, no effect from a thread that
// does not hold it, the whole depth given back and taken again, and mutual exclusion when
// threads really do wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "reentrant_lock.h"

namespace {

TEST(ReentrantLock, HolderReentersAndOnlyTheLastReleaseFreesIt) {
  ReentrantLock lock;
  lock.acquire();
  lock.acquire();
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(lock.heldByCurrentThread()) << "one level is still held";
  bool otherGotIt = false;
  std::thread([&] {
    EXPECT_FALSE(lock.heldByCurrentThread());
    EXPECT_FALSE(lock.release()) << "a thread that does not hold it cannot release it";
  }).join();
  EXPECT_TRUE(lock.heldByCurrentThread());
  EXPECT_TRUE(lock.release());
  EXPECT_FALSE(lock.heldByCurrentThread());
  EXPECT_FALSE(lock.release()) << "releasing a free lock does nothing";
  std::thread([&] {
    lock.acquire();
    otherGotIt = lock.heldByCurrentThread();
    lock.release();
  }).join();
  EXPECT_TRUE(otherGotIt) << "another thread can take it once it is free";
}

TEST(ReentrantLock, ReleaseAllGivesBackEveryLevelAndRestoreTakesThemAgain) {
  ReentrantLock lock;
  EXPECT_EQ(lock.releaseAll(), 0) << "nothing held, nothing given back";
  for (int i = 0; i < 3; ++i) lock.acquire();
  EXPECT_EQ(lock.releaseAll(), 3);
  EXPECT_FALSE(lock.heldByCurrentThread());
  // While it is given back, another thread can take and release it.
  std::thread([&] {
    lock.acquire();
    lock.release();
  }).join();
  lock.restore(3);
  EXPECT_TRUE(lock.heldByCurrentThread());
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(lock.release());
  EXPECT_FALSE(lock.heldByCurrentThread()) << "exactly three levels were restored";
}

// Several threads increment a plain counter under the lock, re-entering it on the way; a lost
// update or two holders at once shows as a wrong total or an overlap.
TEST(ReentrantLock, ExcludesOtherThreadsWhileTheyWait) {
  ReentrantLock lock;
  constexpr int kThreads = 4, kRounds = 20000;
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.acquire();
        if (inside.fetch_add(1) != 0) overlap = true;
        lock.acquire();
        ++counter;
        lock.release();
        // Now and then hold it a little longer, so that others go to sleep on it.
        if (i % 1024 == 0) std::this_thread::yield();
        inside.fetch_sub(1);
        lock.release();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_FALSE(overlap);
  EXPECT_FALSE(lock.heldByCurrentThread());
}

}  // namespace
