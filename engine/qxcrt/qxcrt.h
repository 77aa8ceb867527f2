// The engine's C runtime: the C library's process-facing functions under their usual names inside
// namespace qxcrt, built on the system layer. Engine and game code call these for memory, files and
// streams, threads, console output, exit handlers and process control; pure functions (strlen,
// snprintf, sscanf, ...) come from the host. Nothing here ends the process: exit leaves the
// application and returns control to the loader.
// Error numbers (QxCrtErrno) follow the Linux numbering, so the host's E... constants name them.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <new>
#include <utility>

#include "qxcrt/extensions.h"
#include "qxcrt/files.h"
#include "qxcrt/threads.h"

namespace qxcrt {

// Memory through the calling thread's allocator record (QxCrtThreadAllocator). A failed request
// returns null; nothing retries or reports. Before the start-up's attach ends, a 520-byte malloc
// is served from a small static arena (QxCrtArenaAlloc); free and realloc recognise its blocks.
void* malloc(size_t size);
void* realloc(void* pointer, size_t size);
void* calloc(size_t count, size_t size);
void free(void* pointer);
char* strdup(const char* text);

// Standard containers of the module allocate through this, never through the host's allocator:
// std::vector<T, qxcrt::Allocator<T>>. A request that cannot be met writes "out of memory\n" and a
// newline to standard output and leaves the application with code 1; no handler retries.
[[noreturn]] void ContainerOutOfMemory();
template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) {}
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) ContainerOutOfMemory();
    // Qualified: elements of a std type would also find std::malloc and std::free by their
    // argument's namespace, and the call would be ambiguous.
    void* block = qxcrt::malloc(count * sizeof(T));
    if (!block) ContainerOutOfMemory();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { qxcrt::free(block); }
  template <typename U>
  bool operator==(const Allocator<U>&) const { return true; }
};

// Console output: the text goes to the debugger output of the system layer one line at a time.
// printf formats at most 511 characters (a longer text is cut to 507 and "..."); always 0.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);

// Registers an exit handler; handlers run last registered first when the application ends.
// 0, or non-zero when the list is full.
int atexit(void (*handler)());
// Runs the exit handlers, then leaves the application with the code (zyrDeviceExit). Returns
// only when the system layer did not take the application down.
void exit(int code);
// Leaves the application with code 255 at once, without handlers.
void abort();
// The runtime has one process and sends no signals: getpid is a fixed number and kill does
// nothing and fails.
int getpid();
int kill(int process, int signal);

// Formatted input over a text: the number of assignments, or -1 when the text ended before the
// first conversion. Number fields are cut at 255 characters; "ll", "L" and "q" store 64 bits.
int sscanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int vsscanf(const char* text, const char* format, va_list args);

// Number parsing. strtoull accepts a sign (a '-' negates modulo 2^64); on overflow the error number
// is ERANGE and the result has all bits set; end points after the last digit taken, or at the
// start of the text when none was. strtof is the platform's double conversion narrowed.
unsigned long long strtoull(const char* text, char** end, int base);
float strtof(const char* text, char** end);

// Time over the system layer's timers. time is 32-bit seconds since 1970 (UTC); localtime breaks
// the local time down into one shared record, its daylight-saving field -1; usleep yields to the
// device for microseconds / 1000 milliseconds (not at all for 0) and returns 0.
struct timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};
struct timezone {
  int32_t tz_minuteswest;
  int32_t tz_dsttime;
};
int32_t time(int32_t* out);
int gettimeofday(timeval* value, timezone* zone);
std::tm* localtime(const int32_t* seconds);
int usleep(uint32_t microseconds);

// The application's environment: only "HOME" (value "/") is set. A null name sets EINVAL.
char* getenv(const char* name);

// Float maths through the platform's double functions; roundf rounds halves up (-2.5 gives -2).
float sinf(float x);
float cosf(float x);
float tanf(float x);
float asinf(float x);
float acosf(float x);
float atanf(float x);
float atan2f(float y, float x);
float ceilf(float x);
float fmodf(float x, float y);
float logf(float x);
float log10f(float x);
float powf(float x, float y);
float roundf(float x);

// The engine's generator: 0 to 32,767, state 0 until srand.
void srand(unsigned seed);
int rand();

// Copies with a size limit: the destination is always terminated when size is not 0. strlcpy
// returns the source's length, strlcat the length the whole result would have.
size_t strlcpy(char* destination, const char* source, size_t size);
size_t strlcat(char* destination, const char* source, size_t size);
// The platform's case-insensitive comparisons; memcpy tolerates overlapping blocks.
int strcasecmp(const char* a, const char* b);
int strncasecmp(const char* a, const char* b, size_t count);
void* memcpy(void* destination, const void* source, size_t count);

}  // namespace qxcrt

// ---- the runtime's own routines ----------------------------------------------------------------

// The per-thread allocator record behind malloc, realloc and free. The default record is the
// system layer's base heap functions.
struct QxCrtAllocatorRecord {
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* pointer, size_t size);
  void (*free)(void* pointer);
};
QxCrtAllocatorRecord* QxCrtThreadAllocator();
void* QxCrtThreadMalloc(size_t size);
void* QxCrtThreadRealloc(void* pointer, size_t size);
void QxCrtThreadFree(void* pointer);
// Copies three functions into the calling thread's record (null restores the defaults); only the
// calling thread is affected. 0.
int QxCrtSetThreadAllocator(const QxCrtAllocatorRecord* record);
// Copies the calling thread's three functions out (out may be null). 0.
int QxCrtGetThreadAllocator(QxCrtAllocatorRecord* out);
// The key under which threads other than the first keep their record (made by the start-up), and
// its destructor, which releases the record when a thread created through the runtime ends.
qxcrt::pthread_key_t QxCrtAllocatorKey();
void QxCrtAllocatorRecordRelease(void* record);
// Allocation on heap 7, the runtime's own bookkeeping: the thread's current heap is restored
// afterwards; a failure reports "CRT out of memory (%d)" with the size (and breaks into an
// attached debugger) and returns null. Released with zyrFreeBase.
void* QxCrtHeapAlloc(size_t size);
void* QxCrtHeapRealloc(void* pointer, size_t size);
// The start-up arena: 5,000 static bytes handed out in order; null once a request would reach the
// end (the count grows even then, so the arena serves nothing more).
void* QxCrtArenaAlloc(size_t size);
// Empties the arena (a new run of the module).
void QxCrtArenaReset();

// Objects of the module's own classes come from the calling thread's record: a class derives from
// this, or code uses QxCrtNew / QxCrtDelete. A request that fails builds no object and yields null.
// The global operator new is never replaced.
struct QxCrtAllocated {
  static void* operator new(size_t size) noexcept { return QxCrtThreadMalloc(size); }
  static void* operator new[](size_t size) noexcept { return QxCrtThreadMalloc(size); }
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* pointer) noexcept {
    if (pointer) QxCrtThreadFree(pointer);
  }
  static void operator delete[](void* pointer) noexcept {
    if (pointer) QxCrtThreadFree(pointer);
  }
};
template <typename T, typename... Args>
T* QxCrtNew(Args&&... args) {
  static_assert(alignof(T) <= 16, "blocks are 16-byte aligned");
  void* block = QxCrtThreadMalloc(sizeof(T));
  return block ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void QxCrtDelete(T* object) {
  if (!object) return;
  object->~T();
  QxCrtThreadFree(object);
}

// The engine's memory router for arrays: every operation goes to the calling thread's record; the
// element size is accepted and ignored. One module-wide object, built on first use; destroying it
// makes the next QxCrtDefaultMalloc build a new one.
class CQxDefaultMallocRouter : public QxCrtAllocated {
 public:
  virtual ~CQxDefaultMallocRouter();
  virtual void* Allocate(size_t size, size_t elementSize);
  virtual void Free(void* pointer, size_t elementSize);
  virtual void* Reallocate(void* pointer, size_t size, size_t elementSize);
};
// The router, or null when it cannot be built.
CQxDefaultMallocRouter* QxCrtDefaultMalloc();
// Frees the router at the end of a run (the module may be run again, or unloaded).
void QxCrtDefaultMallocRelease();
void* QxCrtRouterRealloc(void* pointer, size_t size, size_t elementSize);
void QxCrtRouterFree(void* pointer, size_t elementSize);

// A monotonic clock in milliseconds (zyrTimerGetUST).
int64_t QxCrtClockMs();

// A node of an intrusive doubly linked ring; the first field belongs to the node's user.
struct QxListNode {
  void* owner;
  QxListNode* previous;
  QxListNode* next;
};
// Links b in after a.
void QxListNodeInsertAfter(QxListNode* a, QxListNode* b);
// Takes n out of its ring; n keeps its own links. The list is not used.
void QxListNodeUnlink(QxListNode* list, QxListNode* n);

// The calling thread's error number (errno of the C library).
int& QxCrtErrno();

// The runtime's three locks of the thread extension; 0 without it (every use is then skipped).
int32_t QxCrtInitLock();    // lazy set-up of mutexes and condition variables
int32_t QxCrtFdLock();      // the file descriptor table
int32_t QxCrtSocketLock();  // the socket table

// Writes bytes to standard output (error false) or standard error (error true).
void QxCrtConsoleWrite(bool error, const char* bytes, size_t count);
// Reads console input (descriptor 0) into the buffer; the number of bytes delivered.
size_t QxCrtConsoleRead(void* buffer, size_t count);
// Forgets what the console holds (a new run of the module).
void QxCrtConsoleReset();
// Sets the console up from the settings ("SysConsole" of "ZYR"; "SysStdOut", "SysStdErr" and
// "SysStdIn" of "zyr"); reads and writes do it on first use.
void QxCrtConsoleInit();
// Typed bytes of the on-screen console waiting to be read.
size_t QxCrtConsoleInputPending();
// The on-screen console's character callback (system data: one 16-bit character).
int32_t QxCrtConsoleCharacter(void* systemData, void* userData);
// The engine's error report: at most 2,047 characters through the system layer's error display
// (an empty or null format shows "Error").
void QxCrtErrorShow(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The short form: at most 127 characters.
void QxCrtErrorShowBrief(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Clears the error report's text.
void QxCrtErrorReset();

// Module start-up and exit, in this order: QxCrtStart (locks, keys, the standard streams, the
// thread's allocator record), QxCrtAttach (every registered start-up step), the game, QxCrtExit
// (exit code, locks, the stream table, exit handlers).
void QxCrtStart();
void QxCrtAttach();
void QxCrtExit(int result);
void QxCrtStop();
// True from the end of the attach until the exit.
bool QxCrtIsAttached();
