// A stand-in for the loader's thread extension "zyrThread" over the standard library: real threads,
// locks that do not nest and know their owner, counting semaphores with time limits. It records
// what the runtime asked of it so tests can check the calls, and can be told to fail.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "zyr/zyr_table.h"

namespace fakethreads {

constexpr int kSlots = 19;
// Handles run from 5000 to 5511 for locks and from 6000 to 6511 for semaphores. The two ranges
// must not meet, so the pool has to stay at or below 1000.
constexpr int kPool = 512;

struct Lock {
  std::timed_mutex mutex;
  // 0 means nobody holds it, which works because no thread has the id 0. It is atomic because
  // lockAcquire and lockRelease read it before they know whether they hold the mutex.
  std::atomic<int32_t> owner{0};
  std::atomic<bool> inUse{false};
};

struct Semaphore {
  std::mutex mutex;
  std::condition_variable changed;
  int32_t count = 0;
  std::atomic<bool> inUse{false};
};

struct State {
  std::array<Lock, kPool> locks;
  std::array<Semaphore, kPool> semaphores;
  std::mutex tables;  // slot hand-out, the thread list and the records below
  std::vector<std::thread> threads;
  std::vector<int32_t> semWaits;  // the milliseconds of every semaphore wait
  std::vector<int32_t> detached;
  std::atomic<int32_t> nextThread{4001};
  std::atomic<int> fetches{0};
  std::atomic<int> lockCreates{0};
  // While set, create() makes no thread and returns 0.
  std::atomic<bool> failCreate{false};
  std::atomic<bool> failSemPost{false};
};

// Replaced as a whole by reset(), so a pointer into it must not be kept across that call.
inline State* g_state = new State;
// Stays 0 in a thread that create() did not make, and current() then answers 4000 for it.
inline thread_local int32_t t_id = 0;

// The thread the test runs on is the application's main thread, 4000.
inline int32_t current() { return t_id ? t_id : 4000; }

// The id is drawn before the thread starts, so the thread knows it from its first step. The
// function may already be running, or done, when the caller gets the id.
inline int32_t create(void* (*function)(void*), void* argument, void (*exitCallback)(), uint32_t, void*) {
  if (g_state->failCreate) return 0;
  const int32_t id = g_state->nextThread++;
  std::lock_guard<std::mutex> hold(g_state->tables);
  g_state->threads.emplace_back([=] {
    t_id = id;
    function(argument);
    if (exitCallback) exitCallback();
  });
  return id;
}

inline int32_t getCurrent() { return current(); }

// Only records the request. The thread stays in the list, so joinAll() still waits for it.
inline int32_t detach(int32_t thread) {
  std::lock_guard<std::mutex> hold(g_state->tables);
  g_state->detached.push_back(thread);
  return 0;
}

// Hands out the first free entry as base plus index, so the third lock is 5002 and a destroyed
// handle is used again. Returns 0 when all are taken.
template <typename Pool>
int32_t take(Pool& pool, int32_t base) {
  std::lock_guard<std::mutex> hold(g_state->tables);
  for (int i = 0; i < kPool; ++i)
    if (!pool[i].inUse) {
      pool[i].inUse = true;
      return base + i;
    }
  return 0;
}

// Turns a handle back into its entry, 5123 into index 123; null when it is out of range or not in
// use.
inline Lock* lockOf(int32_t handle) {
  const int32_t i = handle - 5000;
  return i >= 0 && i < kPool && g_state->locks[i].inUse ? &g_state->locks[i] : nullptr;
}

inline Semaphore* semOf(int32_t handle) {
  const int32_t i = handle - 6000;
  return i >= 0 && i < kPool && g_state->semaphores[i].inUse ? &g_state->semaphores[i] : nullptr;
}

inline int32_t lockCreate() {
  ++g_state->lockCreates;
  return take(g_state->locks, 5000);
}

// Only frees the entry; the mutex itself lives on for the next user of the slot, so the lock has
// to be released first.
inline int32_t lockDestroy(int32_t handle) {
  Lock* lock = lockOf(handle);
  if (!lock) return 1;
  lock->inUse = false;
  return 0;
}

// A negative time waits without limit, 0 tries once and a positive one waits that many
// milliseconds. The owner is turned away before the mutex is touched, because locking a
// std::timed_mutex again from the same thread is undefined.
inline int32_t lockAcquire(int32_t handle, int32_t ms) {
  Lock* lock = lockOf(handle);
  if (!lock || lock->owner == current()) return 1;
  bool taken;
  if (ms < 0) {
    lock->mutex.lock();
    taken = true;
  } else if (ms == 0) {
    taken = lock->mutex.try_lock();
  } else {
    taken = lock->mutex.try_lock_for(std::chrono::milliseconds(ms));
  }
  if (!taken) return 1;
  lock->owner = current();
  return 0;
}

inline int32_t lockRelease(int32_t handle) {
  Lock* lock = lockOf(handle);
  if (!lock || lock->owner != current()) return 1;
  // Cleared before the unlock: afterwards another thread may already have entered its own id, and
  // a late 0 would wipe it.
  lock->owner = 0;
  lock->mutex.unlock();
  return 0;
}

inline int32_t semCreate(int32_t initial) {
  const int32_t handle = take(g_state->semaphores, 6000);
  // A reused entry still has its last user's count, so it is set anew here.
  if (handle) semOf(handle)->count = initial;
  return handle;
}

inline int32_t semDestroy(int32_t handle) {
  Semaphore* s = semOf(handle);
  if (!s) return 1;
  s->inUse = false;
  return 0;
}

inline int32_t semWait(int32_t handle, int32_t ms) {
  {
    // Recorded before the handle is checked, so failed waits are listed too. The lock ends with
    // this block, as holding it through the wait would stop the other threads from using the
    // tables.
    std::lock_guard<std::mutex> hold(g_state->tables);
    g_state->semWaits.push_back(ms);
  }
  Semaphore* s = semOf(handle);
  if (!s) return 1;
  std::unique_lock<std::mutex> hold(s->mutex);
  // Tested again after each wake-up, so a spurious one, or one where another thread took the count
  // first, goes back to waiting.
  auto ready = [s] { return s->count > 0; };
  if (ms < 0)
    s->changed.wait(hold, ready);
  else if (!s->changed.wait_for(hold, std::chrono::milliseconds(ms), ready))
    return 1;
  --s->count;
  return 0;
}

inline int32_t semPost(int32_t handle) {
  Semaphore* s = semOf(handle);
  if (!s || g_state->failSemPost) return 1;
  {
    std::lock_guard<std::mutex> hold(s->mutex);
    ++s->count;
  }
  // Wakes all waiters, but only as many get through as the count allows; the rest see 0 and wait
  // on.
  s->changed.notify_all();
  return 0;
}

inline int32_t unused() { return 0; }

// zyrExtGetHash that offers the thread extension and nothing else.
inline int32_t extGetHash(uint32_t hash, void* target, uint32_t size) {
  // Any other name or table size is refused without touching the target, and such a request is not
  // counted in fetches.
  if (hash != zyrHashNameFolded("zyrThread") || size != kSlots * sizeof(zyrFn)) return 1;
  ++g_state->fetches;
  zyrFn* slots = static_cast<zyrFn*>(target);
  // Every slot gets a harmless function first, so one the tests do not model answers 0 instead of
  // being null.
  for (int i = 0; i < kSlots; ++i) slots[i] = reinterpret_cast<zyrFn>(&unused);
  slots[3] = reinterpret_cast<zyrFn>(&create);
  slots[4] = reinterpret_cast<zyrFn>(&getCurrent);
  slots[6] = reinterpret_cast<zyrFn>(&detach);
  slots[9] = reinterpret_cast<zyrFn>(&lockCreate);
  slots[10] = reinterpret_cast<zyrFn>(&lockDestroy);
  slots[11] = reinterpret_cast<zyrFn>(&lockAcquire);
  slots[12] = reinterpret_cast<zyrFn>(&lockRelease);
  slots[13] = reinterpret_cast<zyrFn>(&semCreate);
  slots[14] = reinterpret_cast<zyrFn>(&semDestroy);
  slots[15] = reinterpret_cast<zyrFn>(&semWait);
  slots[16] = reinterpret_cast<zyrFn>(&semPost);
  return 0;
}

// Waits for every thread made so far.
inline void joinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(g_state->tables);
    // The list is taken over under the lock but joined outside it. A running thread may need the
    // same lock, for a semaphore wait for example, and joining while holding it would never end.
    threads.swap(g_state->threads);
  }
  for (std::thread& t : threads) t.join();
}

// Joins what runs and starts over with fresh tables.
inline void reset() {
  // Running threads still use the old state, so they must be finished before it is deleted.
  joinAll();
  delete g_state;
  g_state = new State;
}

}  // namespace fakethreads
