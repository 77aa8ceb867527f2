// The system-layer function table and its wrapped entries. Every call from a module into the
// loader goes through a wrapped entry: onto the loader's stack, under the loader lock (unless the
// entry is flagged to run without it), with the running function recorded for error texts.
// The wrappers are typed C++ generated at compile time from one list; no code is made at run time.
#pragma once
#include <cstdint>

#include "app_stack.h"
#include "zyr/zyr_table.h"

extern const char* const g_entryNames[ZYR_TABLE_ENTRIES];
extern const uint32_t g_entryHashes[ZYR_TABLE_ENTRIES];
extern const uint8_t g_entryFlags[ZYR_TABLE_ENTRIES];

void tableBuild(zyrFunctionTable* table);
void tableWrap(zyrFunctionTable* table);
void tableFree(zyrFunctionTable* table);

// The wrapped form of a loader function that is a table entry; the function itself when wrappers
// are not in use or it is no entry (callers that hand out other callbacks wrap them at the site).
zyrFn makeLoaderThunk(zyrFn target, int width, bool marker, bool noLock);

// Wrappers are in use unless "DisableThunks"; otherwise when error strings, application threads or
// stack switching need them.
bool thunksInUse();
// Evaluates the rule once and keeps the verdict for the loader lock (the start-up does this after
// reading the stack settings; wrapping a table does it again).
void tableEvaluateThunkRule();

// What eglGetProcAddress hands out for the library's function of that name: for a name of the
// module's fixed list (gl_proc_entries.inc) its compiled wrapper, which with stack switching on
// moves to the loader's stack under the loader lock and otherwise calls through the GL library
// stack; for any other name the library's function itself.
zyrFn tableGlProcFunction(const char* name, zyrFn library);

// Index of an entry by name, or -1; name of an entry by its loader function's address, or null.
int tableIndexOf(const char* name);
const char* tableNameOfFunction(const void* function);

// The loader lock: one re-entrant lock that serialises loader code between threads.
void loaderLockCreate();
void loaderLockDestroy();
void loaderLockAcquire();
void loaderLockRelease();
bool loaderLockHeldByCurrentThread();
// Releases every level the calling thread holds and returns the count, so the lock can be given
// back to application code and taken again with loaderLockRestore.
int loaderLockReleaseAll();
void loaderLockRestore(int depth);

// The enter and leave steps of every wrapped call.
void loaderCallStart(int lockMode, const void* function);
void loaderCallDone(int lockMode);

// The stack switch that wrapped calls run their target through; null runs it in place.
using LoaderStackCall = void (*)(void (*fn)(void*), void* context);
extern LoaderStackCall g_callOnLoaderStack;

// stackSwitchState (app_stack.h) is 2 while a loader worker thread calls application code
// directly (no switch, no bracket).

// GL ES: the library functions resolved by name, one slot per GL/EGL entry, and whether GL ES can
// be had at all (set by the GL start when there is a display to render on). While GL ES is
// unavailable the GL entries answer 0 and do nothing.
extern zyrFn g_glResolved[ZYR_TABLE_GL_ENTRIES];
extern bool g_glesLibrariesLoaded;
bool glesAvailable();
// The typed function of a GL entry that does nothing and answers 0 (the slot of a name that the
// GL ES version in use lacks).
zyrFn tableGlZeroFunction(int index);
