// A re-entrant lock for a lock that is taken on every call but almost never contended. One word
// says free, held, or held with a thread waiting; the holder's identity and depth sit beside it.
// The holder taking it again pays no atomic operation, a first acquire one compare-and-swap and a
// release one exchange; only a thread that has to wait makes a system call (it sleeps on the word
// and the releasing thread wakes one sleeper).
#pragma once
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

class ReentrantLock {
 public:
  // The calling thread's identity: its thread pointer, distinct among live threads and one load.
  static uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

  void acquire() {
    const uintptr_t me = self();
    // Only this thread ever stores its own identity, so a relaxed look suffices to see it.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      wait(expected);
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  // False, doing nothing, when the calling thread does not hold the lock.
  bool release() {
    if (owner_.load(std::memory_order_relaxed) != self()) return false;
    if (--depth_ > 0) return true;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kContended) wake();
    return true;
  }

  bool heldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == self(); }

  // Every level the calling thread holds, released at once; the count (0 when it held none).
  int releaseAll() {
    if (!heldByCurrentThread()) return 0;
    const int depth = depth_;
    depth_ = 1;
    release();
    return depth;
  }

  // Back to free with no holder; only for a lock that no thread uses (being set up again).
  void reset() {
    state_.store(kFree, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    depth_ = 0;
  }

  // Takes the lock again at the depth releaseAll returned.
  void restore(int depth) {
    if (depth <= 0) return;
    acquire();
    depth_ = depth;
  }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

  // Marks the word contended and sleeps until a release hands it over free.
  void wait(uint32_t seen) {
    if (seen != kContended) seen = state_.exchange(kContended, std::memory_order_acquire);
    while (seen != kFree) {
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, kContended,
                nullptr, nullptr, 0);
      seen = state_.exchange(kContended, std::memory_order_acquire);
    }
  }

  void wake() {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
  }

  std::atomic<uint32_t> state_{kFree};
  std::atomic<uintptr_t> owner_{0};
  int depth_ = 0;  // only the holder touches it
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic");
