// The application's stacks. The application's main function runs on a stack of its own, made by a
// small per-thread coroutine package (three slots a thread: the thread's own stack and two more).
// With stack switching on, every wrapped system-layer call that the application makes moves onto
// the loader's side of the thread (the thread's own stack, just below the point where the loader
// switched to the application) and comes back; with it off, loader code runs on the application
// stack and only calls into the GL ES library move, onto a 2 MB stack of their own.
// Every stack made here has a no-access guard page below it, so an overflow faults at once instead
// of overwriting whatever lies below. The switches make no system call.
// Settings read: [ZYR] SysStackSwitch (written back as "1" or "0"), SysStackSize (by the run loop).
#pragma once
#include <cstddef>
#include <cstdint>

#include "zyr/zyr_table.h"

using AppEntryFn = const char* (*)(zyrFunctionTable*);

// ---- settings ------------------------------------------------------------------------------------

// Reads "SysStackSwitch" (default on) and writes the value used back into [ZYR] as "1" or "0", so
// later readers see the effective setting.
void stackSettingsRead();
bool stackSwitchEnabled();

// ---- running the application ---------------------------------------------------------------------

// Calls entry(nullptr) on a new application stack of stackSize bytes (a multiple of 4,096) and
// returns when it returns or when the application is left (leaveApp). Returns 1 without running
// anything, after a report, when no coroutine slot or stack could be had.
int appStackRun(AppEntryFn entry, size_t stackSize);

// Ends the application's main function at once, without unwinding its frames, and returns
// control to appStackRun as if the entry had returned. Does nothing outside an application.
// Fibre start hands this to the thread core as the way a leaving main thread goes.
void leaveApp();

// The other application threads run their function through this, on a stack of its own of
// stackSize bytes (whole pages, a guard page below), so that leaving the thread comes back here
// without unwinding the application's frames. The function's result, or the value it left with,
// goes to result. False, running nothing, when no stack could be had.
bool threadStackRun(int32_t (*entry)(void*), void* argument, size_t stackSize, int32_t* result);
// Ends the calling thread's threadStackRun at once with the value. Returns only when the calling
// thread is not inside one.
void threadStackLeave(int32_t value);

// ---- the coroutine package -----------------------------------------------------------------------

constexpr int COROUTINE_SLOTS = 3;

struct Coroutine;
using CoroutineEntry = int32_t (*)(void* argument);

// A new coroutine with a stack of stackSize bytes (rounded up to whole pages, with a guard page
// below), or on the given stack of stackSize bytes (not owned, no guard page), or null when the
// thread's three slots are taken or no stack could be had. The thread's own stack takes a slot as
// the main coroutine on first use.
Coroutine* coroutineCreate(CoroutineEntry entry, size_t stackSize, void* argument, void* stack);
// Suspends the running coroutine and resumes target. Returns false, doing nothing, when the target
// is not a live slot of this thread or is the running one.
bool coroutineSwitch(Coroutine* target);
// Ends the running coroutine with a result and resumes parent (null: its own parent, else the
// main coroutine). Returns only when that is not possible.
void coroutineFinish(Coroutine* parent, int32_t value);
// Runs the coroutine until it has finished, then releases its slot and stack; its result.
int32_t coroutineWait(Coroutine* coroutine);
Coroutine* coroutineCurrent();
Coroutine* coroutineMain();

// Stack block of a coroutine: lowest address and size in bytes.
struct StackBlock {
  uintptr_t base;
  size_t size;
};
StackBlock coroutineStack(const Coroutine* coroutine);

// The calling thread's coroutine record: made on first use, released here. A thread that used
// coroutines detaches before it ends.
void coroutineThreadDetach();

// ---- calls across the stacks ---------------------------------------------------------------------

// Runs fn(context) on the loader's side when the calling thread runs on its application stack with
// stack switching on; in place otherwise. The wrapped table entries call through this.
void callOnLoaderStack(void (*fn)(void*), void* context);
// The way back: runs fn(context) on the application stack below the application's frames when
// the calling thread is on the loader's side of a switched call; in place otherwise. Loader code
// that calls application code (callbacks, timers, user file systems) goes through this.
void callOnAppStack(void (*fn)(void*), void* context);
// Runs a GL ES or EGL library call: on the 2 MB GL library stack when stack switching is off and
// the thread runs on its application stack, in place otherwise. A second caller while the stack
// is in use is reported ("egl cdecl->stdcall wrapping ...") and runs in place.
void callOnGlStack(void (*fn)(void*), void* context);

// Marks the calling thread as a loader worker while non-null: its wrapped calls neither switch
// stacks nor lock nor record (the sound threads around their direct application callbacks).
void stackSwitchSetThreadRecord(void* mark);

// What every wrapped call asks of its thread before it does anything, kept current by this module
// whenever an answer changes, so that asking costs two loads.
struct StackCallThread {
  void* workerMark;  // non-null: a loader worker
  bool switched;     // calls move to the loader's side: the thread runs on its application stack,
                     // outside any switched call, with stack switching on
};
extern thread_local constinit StackCallThread t_stackCall;

// 2 for a loader worker (no switch, no lock, nothing recorded), 0 when calls switch stacks, else 1.
inline int stackSwitchState() {
  if (t_stackCall.workerMark) return 2;
  return t_stackCall.switched ? 0 : 1;
}

// ---- what a crash report or a test may ask ---------------------------------------------------------

// The stack the calling thread runs on now: limit (lowest address) and top.
struct StackBounds {
  uintptr_t limit;
  uintptr_t top;
};
StackBounds stackBoundsCurrent();
// The application stack of the latest run (kept after it ends).
StackBlock appStackLastBlock();
// Stack pointer at which the calling thread's latest switched call ran its target.
const void* stackSwitchLastCallSp();
// The calling thread's own stack as the system reports it.
StackBlock threadOwnStack();

// Fibre subsystem: the package's process-wide state. Stop releases the calling thread's
// coroutines and the GL library stack and turns stack switching off until it is read again.
int appStacksStart();
void appStacksStop();
