// Threads of the engine's C runtime: the POSIX thread interface (threads, mutexes, condition
// variables, semaphores, thread-specific keys, once-only initialisation, cleanup) under its usual
// names inside namespace qxcrt, on top of the loader's thread extension "zyrThread". Results are 0
// or an error number of the Linux numbering, with the exceptions stated.
//
// Without the thread extension (decided once, by a silent probe) the module is single-threaded:
// mutex and condition functions return -1, pthread_create and pthread_once 95, pthread_self 4000,
// and nothing waits. Keys still work for that one thread.
//
// A zero-filled mutex or condition variable is usable: it is set up on first use.
#pragma once
#include <cstdint>
#include <ctime>

namespace qxcrt {

using pthread_t = int32_t;  // the thread extension's handle; application threads from 4000

constexpr int PTHREAD_MUTEX_NORMAL = 5;
constexpr int PTHREAD_MUTEX_RECURSIVE = 6;
constexpr int PTHREAD_MUTEX_ERRORCHECK = 7;
constexpr int PTHREAD_CREATE_JOINABLE = 0;
constexpr int PTHREAD_CREATE_DETACHED = 1;
constexpr int QXCRT_KEYS_MAX = 128;
constexpr int32_t QXCRT_THREAD_FIRST = 4000;  // identifiers with per-thread values: 4000 to 4128
constexpr int QXCRT_THREAD_SLOTS = 129;

struct pthread_mutex_t {
  int32_t initialised;  // 0 = set up on first use
  int32_t kind;         // 5, 6, 7, or 0 (made without attributes: not recursive)
  int32_t count;        // recursion count
  int32_t owner;        // thread identifier, 0 when free
  int32_t lock;         // the extension's lock handle
};
struct pthread_mutexattr_t {
  int32_t kind;
};
struct pthread_attr_t {
  int32_t detached;
  uint32_t stackSize;  // bytes; 0 = the loader's default
  void* stackMemory;   // null = none
};
struct sem_t {
  int32_t handle;  // the extension's semaphore handle, 0 = none
};
struct pthread_cond_t {
  int32_t initialised;
  int32_t waiters;
  sem_t wake;    // posted once per waiter by a broadcast
  int32_t lock;  // guards the waiter count only
};
struct pthread_condattr_t {
  int32_t unused;
};
struct QxCrtKeyRecord {
  int32_t index;                    // -1 until placed in the key table
  void (*destructor)(void* value);  // may be null
};
using pthread_key_t = QxCrtKeyRecord*;
using pthread_once_t = int32_t;  // 0 not run, 1 running, 2 done

pthread_t pthread_self();
// 0; -1 when the system layer cannot make the thread; 95 without the extension.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument);
int pthread_attr_init(pthread_attr_t* attributes);
int pthread_attr_setdetachstate(pthread_attr_t* attributes, int state);
int pthread_attr_setstacksize(pthread_attr_t* attributes, size_t size);

int pthread_mutexattr_init(pthread_mutexattr_t* attributes);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attributes);
// EINVAL for a kind outside 5 to 7.
int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int kind);
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
// A relock by the owner never blocks: a recursive mutex counts, any other returns EBUSY.
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
// 1 (EPERM) when another thread owns the mutex, which stays locked.
int pthread_mutex_unlock(pthread_mutex_t* mutex);

int pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t* attributes);
int pthread_cond_destroy(pthread_cond_t* condition);
// The mutex is held again on return. A timed wait whose absolute time (UTC) passes returns
// ETIMEDOUT; a wake may be spurious.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex);
int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* time);
// Wakes every thread waiting at the time of the call.
int pthread_cond_broadcast(pthread_cond_t* condition);

// 0 or -1 (with QxCrtErrno for sem_init and sem_timedwait).
int sem_init(sem_t* semaphore, int shared, unsigned int value);
int sem_destroy(sem_t* semaphore);
int sem_wait(sem_t* semaphore);
int sem_timedwait(sem_t* semaphore, const struct timespec* time);
int sem_post(sem_t* semaphore);

// At most 128 keys (-1 after that); keys are never deleted.
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
// -1 on a thread without per-thread values (an identifier outside 4000 to 4128).
int pthread_setspecific(pthread_key_t key, const void* value);
void* pthread_getspecific(pthread_key_t key);

// Runs the function once for the control, whatever the number of callers; a caller that comes
// while it runs returns after it has finished.
int pthread_once(pthread_once_t* control, void (*function)());

// Cleanup routines of the calling thread, run last pushed first at the thread's end. The host's
// <pthread.h> makes these names macros that open and close a block; the module never uses the
// host's threads, so the runtime's functions take the names back (and are declared so that a
// macro defined later cannot reach the declarations).
#undef pthread_cleanup_push
#undef pthread_cleanup_pop
void(pthread_cleanup_push)(void (*routine)(void*), void* argument);
void(pthread_cleanup_pop)(int execute);

}  // namespace qxcrt

// The exit callback of every thread made by pthread_create, run on the ending thread: its cleanup
// routines, then its key destructors (for non-null values, in key order, the allocator record's
// last), then its per-thread values are released.
void QxCrtThreadExit();
// Makes the keys the runtime itself needs, once: the allocator records' and the cleanup routines'.
// The start-up runs it before any other thread of the module exists, so it takes no lock.
void QxCrtThreadsStart();
// Releases the key table and every per-thread value array (a new run of the module).
void QxCrtThreadsReset();
