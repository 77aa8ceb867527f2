// The engine's C runtime: the C library's process-facing functions under their usual names inside
// namespace qxcrt, built on the system layer. Engine and game code call these for memory, console
// output, exit handlers and process control; pure functions (strlen, snprintf, sscanf, ...) come
// from the host. Nothing here ends the process: exit leaves the application and returns control
// to the loader.
// Depends on: the bound system layer (zyr_api.h), the start-up (startup.h).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qxcrt {

// Memory through the calling thread's allocator record (QxCrtThreadAllocator). A failed request
// returns null; nothing retries or reports.
void* malloc(size_t size);
void* realloc(void* pointer, size_t size);
void* calloc(size_t count, size_t size);
void free(void* pointer);
char* strdup(const char* text);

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
// Copies three functions into the calling thread's record (null restores the defaults).
int QxCrtSetThreadAllocator(const QxCrtAllocatorRecord* record);
int QxCrtGetThreadAllocator(QxCrtAllocatorRecord* out);
// Allocation on heap 7, the runtime's own bookkeeping; reports "CRT out of memory (%d)".
void* QxCrtHeapAlloc(size_t size);

// Writes bytes to standard output (error false) or standard error (error true).
void QxCrtConsoleWrite(bool error, const char* bytes, size_t count);
// Forgets what the console holds (a new run of the module).
void QxCrtConsoleReset();
// The engine's error report: at most 2,047 characters through the system layer's error display
// (an empty or null format shows "Error").
void QxCrtErrorShow(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The thread extension, probed silently: true when the loader offers it.
bool QxCrtThreadExtAvailable();
// Its lock wrappers: a lock handle or 0; 0 or 1.
int32_t zyrThreadLockCreate();
int32_t zyrThreadLockDestroy(int32_t lock);
// Forgets the extension's table (a new run of the module).
void QxCrtThreadExtReset();

// Module start-up and exit, in this order: QxCrtStart (locks, the thread's allocator record),
// QxCrtAttach (every registered start-up step), the game, QxCrtExit (exit code, locks, exit
// handlers).
void QxCrtStart();
void QxCrtAttach();
void QxCrtExit(int result);
void QxCrtStop();
// True from the end of the attach until the exit.
bool QxCrtIsAttached();
