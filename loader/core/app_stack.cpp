#include "app_stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "cpu_exceptions.h"
#include "device.h"
#include "entries.h"
#include "errors.h"
#include "report.h"
#include "table.h"
#include "thread_core.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define ZYR_FIBER_ANNOTATIONS 1
#endif

extern "C" {
// Comes back true (in the coroutine that is resumed, whichever it is).
bool zyr_stack_switch(void** saveSp, void* newSp);
void zyr_stack_call(void* newSp, void (*fn)(void*), void* context, void** spOut);
void zyr_coroutine_boot();
void zyr_coroutine_start();
}

struct Coroutine {
  void* savedSp;     // where the coroutine was suspended; null once it can never be resumed
  char* stackBase;   // lowest address of its stack
  size_t stackSize;
  bool ownsStack;    // the mapping below is released with the slot
  char* mapping;     // guard page and stack
  size_t mappingSize;
  CoroutineEntry entry;
  void* argument;
  int32_t result;
  bool finished;
  Coroutine* parent;  // the coroutine that was running when this one was made
  void* sanitizerFakeStack;
  // The stack a call across stacks made by this coroutine runs on now (limit 0: its own). Kept
  // with the coroutine, so that a switch has nothing to update for stackBoundsCurrent.
  StackBounds crossing;
};

thread_local constinit StackCallThread t_stackCall = {};

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kGlStackSize = 2 * 1024 * 1024;
// Bytes left alone below a suspended stack pointer before frames of another call start there.
constexpr uintptr_t kGap = 256;

// One a thread: its coroutine record and its stack-switch record.
struct ThreadStacks {
  Coroutine* current;
  Coroutine* main;  // the thread's own stack
  uint8_t used[COROUTINE_SLOTS];
  Coroutine slots[COROUTINE_SLOTS];
  uint32_t counter;  // picks the next slot
  Coroutine* switchedFrom;  // kept for the sanitizer's view of the thread's own stack only
  void* deadSp;             // where a finishing coroutine's switch stores its stack pointer
  Coroutine* switchedOn;    // calls switch stacks while this one runs (see refreshSwitched)

  Coroutine* app;  // the application's coroutine while appStackRun runs
  Coroutine* threadRun;  // the thread function's coroutine while threadStackRun runs
  void* appSp;     // application stack pointer of the loader call in progress
  void* loaderSp;  // loader code called from the application starts below this
  bool onLoaderStack;
};

thread_local ThreadStacks* t_stacks;
thread_local const void* t_lastCallSp;

struct AppStacks {
  bool switchEnabled;
};
AppStacks g_stacks = {true};

// The GL library stack: one for the process, meant for the thread that owns the GL context.
struct GlStack {
  std::atomic<bool> busy;
  char* mapping;
  char* base;
};
GlStack g_gl;

// The latest application stack; kept for crash reports and tests after the run has ended.
StackBlock g_lastBlock;

inline void fiberLeave(void** fakeStackSave, const void* bottom, size_t size) {
#ifdef ZYR_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#endif
}

inline void fiberArrive(void* fakeStack, const void** oldBottom, size_t* oldSize) {
#ifdef ZYR_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#endif
}

// A stack of size bytes (whole pages) with a no-access page below it. Never executable.
bool mapStack(size_t size, char** mapping, char** base) {
  const size_t total = size + kPage;
  void* p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  if (::mprotect(p, kPage, PROT_NONE) != 0) {
    ::munmap(p, total);
    return false;
  }
  *mapping = static_cast<char*>(p);
  *base = *mapping + kPage;
  return true;
}

void unmapStack(char* mapping, size_t total) {
#ifdef ZYR_FIBER_ANNOTATIONS
  // Frames left on a stack that was abandoned keep their poisoning; the next mapping at this
  // address must not inherit it.
  __asan_unpoison_memory_region(mapping + kPage, total - kPage);
#endif
  ::munmap(mapping, total);
}

ThreadStacks* threadStacks() {
  if (!t_stacks) t_stacks = static_cast<ThreadStacks*>(std::calloc(1, sizeof(ThreadStacks)));
  return t_stacks;
}

int slotIndex(const ThreadStacks* t, const Coroutine* c) {
  for (int i = 0; i < COROUTINE_SLOTS; ++i)
    if (c == &t->slots[i]) return i;
  return -1;
}

bool live(const ThreadStacks* t, const Coroutine* c) {
  const int i = c ? slotIndex(t, c) : -1;
  return i >= 0 && t->used[i];
}

// Whether target is a live, unfinished slot of the thread other than the running one. Asked on
// every switch, so it reads nothing the switch does not read anyway: a free or finished slot has
// no saved stack pointer. (Each further load here measured about a nanosecond a round trip.)
inline bool resumable(const ThreadStacks* t, const Coroutine* from, const Coroutine* target) {
  static_assert(COROUTINE_SLOTS == 3);
  const bool inSlots =
      (target == &t->slots[0]) | (target == &t->slots[1]) | (target == &t->slots[2]);
  return inSlots && target != from && target->savedSp != nullptr;
}

int slotTake(ThreadStacks* t) {
  for (int k = 0; k < COROUTINE_SLOTS; ++k) {
    const int i = static_cast<int>((t->counter + k) % COROUTINE_SLOTS);
    if (t->used[i]) continue;
    ++t->counter;
    t->used[i] = 1;
    std::memset(static_cast<void*>(&t->slots[i]), 0, sizeof(Coroutine));
    return i;
  }
  return -1;
}

void slotRelease(ThreadStacks* t, Coroutine* c) {
  if (c->ownsStack && c->mapping && c != t->current && c != t->main)
    unmapStack(c->mapping, c->mappingSize);
  const int i = slotIndex(t, c);
  std::memset(static_cast<void*>(c), 0, sizeof(Coroutine));
  t->used[i] = 0;
}

bool onApplicationStack(const ThreadStacks* t) {
  return t && t->app && t->current == t->app && !t->onLoaderStack;
}

// Called after every change of the thread's application, its side of a switched call or the
// switch setting. A coroutine switch changes only which coroutine runs, so it sets the answer
// from switchedOn alone.
void refreshSwitched(ThreadStacks* t) {
  if (!t) {
    t_stackCall.switched = false;
    return;
  }
  t->switchedOn = g_stacks.switchEnabled && !t->onLoaderStack ? t->app : nullptr;
  t_stackCall.switched = t->current != nullptr && t->current == t->switchedOn;
}

// Asking the system costs far more than a switch; it is done once a thread.
void learnMainBounds(Coroutine* m) {
  const StackBlock own = threadOwnStack();
  m->stackBase = reinterpret_cast<char*>(own.base);
  m->stackSize = own.size;
}

StackBounds blockBounds(const Coroutine* c) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(c->stackBase);
  return {base, base + c->stackSize};
}

// Everything a switch from one coroutine to another does before the stack moves. A dying
// coroutine is never resumed, so the sanitizer may drop what it keeps for it.
inline void switchBegin(ThreadStacks* t, Coroutine* from, Coroutine* to, bool fromDies) {
  t->current = to;
  t_stackCall.switched = to == t->switchedOn;
#ifdef ZYR_FIBER_ANNOTATIONS
  t->switchedFrom = from;
  fiberLeave(fromDies ? nullptr : &from->sanitizerFakeStack, to->stackBase, to->stackSize);
#else
  (void)from;
  (void)fromDies;
#endif
}

// Suspends from and resumes to. A dying coroutine keeps no stack pointer, so that no switch can
// resume it.
void switchTo(ThreadStacks* t, Coroutine* from, Coroutine* to, bool fromDies) {
  switchBegin(t, from, to, fromDies);
  if (fromDies) from->savedSp = nullptr;
  zyr_stack_switch(fromDies ? &t->deadSp : &from->savedSp, to->savedSp);
  fiberArrive(from->sanitizerFakeStack, nullptr, nullptr);
}

// ---- calls across the stacks --------------------------------------------------------------------

struct SideCall {
  void (*fn)(void*);
  void* context;
  bool recordSp;
  const void* backBottom;
  size_t backSize;
};

// Runs on the stack that was switched to.
void runSideCall(void* argument) {
  SideCall* call = static_cast<SideCall*>(argument);
  if (call->recordSp) t_lastCallSp = __builtin_frame_address(0);
  fiberArrive(nullptr, &call->backBottom, &call->backSize);
  call->fn(call->context);
  fiberLeave(nullptr, call->backBottom, call->backSize);
}

void crossStacks(uintptr_t newSp, const void* toBottom, size_t toSize, SideCall* call,
                 void** spOut) {
  void* fakeStack = nullptr;
  fiberLeave(&fakeStack, toBottom, toSize);
  zyr_stack_call(reinterpret_cast<void*>(newSp), runSideCall, call, spOut);
  fiberArrive(fakeStack, nullptr, nullptr);
}


// ---- the application's start ------------------------------------------------------------------

struct AppStart {
  AppEntryFn entry;
};

int32_t appStart(void* argument) {
  ThreadStacks* t = t_stacks;
  // Loader code called from the application runs on the loader's stack just below the point
  // where the loader switched here.
  t->loaderSp = t->current->parent->savedSp;
  guardedCall(static_cast<AppStart*>(argument)->entry);
  return 0;
}

}  // namespace

// The first code a coroutine runs on its own stack (entered from zyr_coroutine_boot).
extern "C" void zyr_coroutine_start() {
  ThreadStacks* t = t_stacks;
  Coroutine* self = t->current;
#ifdef ZYR_FIBER_ANNOTATIONS
  const void* fromBottom = nullptr;
  size_t fromSize = 0;
  __sanitizer_finish_switch_fiber(nullptr, &fromBottom, &fromSize);
  // The sanitizer's view of the thread's own stack is the one its checks use.
  if (t->switchedFrom == t->main && fromBottom && fromSize) {
    t->main->stackBase = static_cast<char*>(const_cast<void*>(fromBottom));
    t->main->stackSize = fromSize;
  }
#endif
  const int32_t result = self->entry(self->argument);
  coroutineFinish(nullptr, result);
  coroutineFinish(t->main, result);
  loaderError("A coroutine ended with nowhere to return to");
  std::abort();
}

// ---- settings ------------------------------------------------------------------------------------

void stackSettingsRead() {
  g_stacks.switchEnabled = configGetBool("SysStackSwitch", true);
  configSet("ZYR", "SysStackSwitch", g_stacks.switchEnabled ? "1" : "0", true);
  refreshSwitched(t_stacks);
}

bool stackSwitchEnabled() { return g_stacks.switchEnabled; }

// ---- the coroutine package -----------------------------------------------------------------------

Coroutine* coroutineCreate(CoroutineEntry entry, size_t stackSize, void* argument, void* stack) {
  ThreadStacks* t = threadStacks();
  if (!t || !entry) return nullptr;
  const int index = slotTake(t);
  if (index < 0) return nullptr;
  Coroutine* c = &t->slots[index];
  if (!t->main) {
    const int m = slotTake(t);
    if (m < 0) {
      slotRelease(t, c);
      return nullptr;
    }
    t->main = &t->slots[m];
    // Measured now, once, so that no switch has to ask.
    learnMainBounds(t->main);
    t->current = t->main;
  }
  if (stack) {
    if (stackSize < kPage) {
      slotRelease(t, c);
      return nullptr;
    }
    c->stackBase = static_cast<char*>(stack);
    c->stackSize = stackSize;
    std::memset(stack, 0, stackSize);
  } else {
    const size_t size = stackSize < kPage ? kPage : (stackSize + kPage - 1) & ~(kPage - 1);
    if (!mapStack(size, &c->mapping, &c->stackBase)) {
      slotRelease(t, c);
      return nullptr;
    }
    c->mappingSize = size + kPage;
    c->stackSize = size;
    c->ownsStack = true;
  }
  c->parent = t->current;
  c->entry = entry;
  c->argument = argument;

  // The first switch pops six zero registers and returns into the boot code.
  constexpr size_t kFrame = 7 * sizeof(uintptr_t);
  uintptr_t sp = (reinterpret_cast<uintptr_t>(c->stackBase) + c->stackSize - kGap) & ~uintptr_t{15};
  sp -= kFrame;
  unsigned char* frame = reinterpret_cast<unsigned char*>(sp);
  std::memset(frame, 0, kFrame);
  const uintptr_t boot = reinterpret_cast<uintptr_t>(&zyr_coroutine_boot);
  std::memcpy(frame + kFrame - sizeof boot, &boot, sizeof boot);
  c->savedSp = frame;
  return c;
}

// Starts a cache line, like the switch itself, so that its short path takes as few as it can.
__attribute__((aligned(64))) bool coroutineSwitch(Coroutine* target) {
  ThreadStacks* t = t_stacks;
  if (!t) return false;
  Coroutine* from = t->current;
  if (!resumable(t, from, target)) return false;
  switchBegin(t, from, target, false);
#ifdef ZYR_FIBER_ANNOTATIONS
  zyr_stack_switch(&from->savedSp, target->savedSp);
  fiberArrive(from->sanitizerFakeStack, nullptr, nullptr);
  return true;
#else
  // The switch is this function's last act (a jump, not a call), so the coroutine resumes
  // straight in our caller: every function return in between would be one that the processor
  // predicted for the other coroutine, and each such mistake costs more than the whole switch.
  return zyr_stack_switch(&from->savedSp, target->savedSp);
#endif
}

void coroutineFinish(Coroutine* parent, int32_t value) {
  ThreadStacks* t = t_stacks;
  if (!t || !t->current) return;
  Coroutine* self = t->current;
  if (!parent) parent = self->parent ? self->parent : t->main;
  if (!live(t, parent) || parent->finished || parent == self || self == t->main) return;
  self->result = value;
  self->finished = true;
  switchTo(t, self, parent, true);
}

int32_t coroutineWait(Coroutine* coroutine) {
  ThreadStacks* t = t_stacks;
  if (!t || !live(t, coroutine)) return 0;
  while (!coroutine->finished)
    if (!coroutineSwitch(coroutine)) break;
  const int32_t result = coroutine->result;
  if (coroutine != t->current && coroutine != t->main) slotRelease(t, coroutine);
  return result;
}

Coroutine* coroutineCurrent() { return t_stacks ? t_stacks->current : nullptr; }
Coroutine* coroutineMain() { return t_stacks ? t_stacks->main : nullptr; }

StackBlock coroutineStack(const Coroutine* coroutine) {
  if (!coroutine) return {0, 0};
  return {reinterpret_cast<uintptr_t>(coroutine->stackBase), coroutine->stackSize};
}

void coroutineThreadDetach() {
  ThreadStacks* t = t_stacks;
  if (!t) return;
  // Still running on a coroutine's stack: the record is in use.
  if (t->current && t->current != t->main) return;
  for (Coroutine& c : t->slots)
    if (live(t, &c) && &c != t->main) slotRelease(t, &c);
  std::free(t);
  t_stacks = nullptr;
  refreshSwitched(nullptr);
}

// ---- running the application ---------------------------------------------------------------------

int appStackRun(AppEntryFn entry, size_t stackSize) {
  stackSettingsRead();
  ThreadStacks* t = threadStacks();
  if (!t || t->app) {
    loaderError("The application is already running on this thread");
    return 1;
  }
  AppStart start{entry};
  Coroutine* app = coroutineCreate(appStart, stackSize, &start, nullptr);
  if (!app) {
    loaderError("Couldn't make an application stack of %zu bytes", stackSize);
    return 1;
  }
  t->app = app;
  t->appSp = nullptr;
  t->onLoaderStack = false;
  refreshSwitched(t);
  g_lastBlock = coroutineStack(app);
  coroutineWait(app);
  guardedCallLeft();
  // A leave from a further coroutine of the application leaves that one's slot behind.
  for (Coroutine& c : t->slots)
    if (live(t, &c) && &c != t->main && &c != t->current) slotRelease(t, &c);
  t->app = nullptr;
  t->appSp = nullptr;
  t->loaderSp = nullptr;
  t->onLoaderStack = false;
  refreshSwitched(t);
  // A call that left the application never reached its leave step.
  if (zyrThreadRecord* record = threadRecordCurrent()) record->currentFunction = nullptr;
  return 0;
}

namespace {

// Finishes the running coroutine and the outer one it runs in (they differ when the application
// is inside a further coroutine of its own) and resumes the one that waits for the outer one.
void leaveTo(ThreadStacks* t, Coroutine* outer, int32_t value) {
  Coroutine* self = t->current;
  Coroutine* back = outer->parent ? outer->parent : t->main;
  self->result = value;
  self->finished = true;
  outer->result = value;
  outer->finished = true;
  outer->savedSp = nullptr;
  t->onLoaderStack = false;
  refreshSwitched(t);
#ifdef ZYR_FIBER_ANNOTATIONS
  // The frames left behind are never unwound: clear their poisoning as a long jump would.
  __asan_handle_no_return();
#endif
  switchTo(t, self, back, true);
}

// The thread core's way out of the main function: the value is the entry's result, which the
// run loop does not use (the exit code is what the application or the exit call stored).
void leaveAppWith(int32_t value) {
  ThreadStacks* t = t_stacks;
  if (!t || !t->app || !t->current || t->current == t->main) return;
  leaveTo(t, t->app, value);
}

}  // namespace

void leaveApp() { leaveAppWith(0); }

bool threadStackRun(int32_t (*entry)(void*), void* argument, size_t stackSize, int32_t* result) {
  ThreadStacks* t = threadStacks();
  if (!t || t->app || t->threadRun) return false;
  Coroutine* c = coroutineCreate(entry, stackSize, argument, nullptr);
  if (!c) return false;
  t->threadRun = c;
  const int32_t value = coroutineWait(c);
  for (Coroutine& other : t->slots)
    if (live(t, &other) && &other != t->main && &other != t->current) slotRelease(t, &other);
  t->threadRun = nullptr;
  if (result) *result = value;
  return true;
}

void threadStackLeave(int32_t value) {
  ThreadStacks* t = t_stacks;
  if (!t || !t->threadRun || !t->current || t->current == t->main) return;
  leaveTo(t, t->threadRun, value);
}

// ---- calls across the stacks ---------------------------------------------------------------------

void callOnLoaderStack(void (*fn)(void*), void* context) {
  if (stackSwitchState() != 0) {
    fn(context);
    return;
  }
  ThreadStacks* t = t_stacks;
  Coroutine* loader = t->app->parent;
  void* const outerAppSp = t->appSp;
  t->onLoaderStack = true;
  t->switchedOn = nullptr;
  t_stackCall.switched = false;
  t->app->crossing = blockBounds(loader);
  SideCall call{fn, context, true, nullptr, 0};
  const uintptr_t sp = reinterpret_cast<uintptr_t>(t->loaderSp) - kGap;
  crossStacks(sp, loader->stackBase, loader->stackSize, &call, &t->appSp);
  if (!t->onLoaderStack) loaderError("stack switch error");
  t->onLoaderStack = false;
  refreshSwitched(t);
  t->appSp = outerAppSp;
  t->app->crossing = {};
}

void callOnAppStack(void (*fn)(void*), void* context) {
  ThreadStacks* t = t_stacks;
  if (t_stackCall.workerMark || !t || !t->app || !t->onLoaderStack) {
    fn(context);
    return;
  }
  void* const outerLoaderSp = t->loaderSp;
  t->onLoaderStack = false;
  refreshSwitched(t);
  t->app->crossing = {};
  SideCall call{fn, context, false, nullptr, 0};
  const uintptr_t sp = reinterpret_cast<uintptr_t>(t->appSp) - kGap;
  crossStacks(sp, t->app->stackBase, t->app->stackSize, &call, &t->loaderSp);
  t->loaderSp = outerLoaderSp;
  t->onLoaderStack = true;
  t->switchedOn = nullptr;
  t_stackCall.switched = false;
  t->app->crossing = blockBounds(t->app->parent);
}

void callOnGlStack(void (*fn)(void*), void* context) {
  ThreadStacks* t = t_stacks;
  if (g_stacks.switchEnabled || t_stackCall.workerMark || !onApplicationStack(t)) {
    fn(context);
    return;
  }
  if (g_gl.busy.exchange(true)) {
    loaderError("egl cdecl->stdcall wrapping has gone wrong - multithreaded calls to egl?");
    // Two callers on one stack would overwrite each other's frames: this one stays where it is.
    fn(context);
    return;
  }
  if (!g_gl.base && !mapStack(kGlStackSize, &g_gl.mapping, &g_gl.base)) {
    g_gl.busy.store(false);
    fn(context);
    return;
  }
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_gl.base);
  t->app->crossing = {base, base + kGlStackSize};
  SideCall call{fn, context, false, nullptr, 0};
  void* unused = nullptr;
  crossStacks(base + kGlStackSize - 16, g_gl.base, kGlStackSize, &call, &unused);
  t->app->crossing = {};
  g_gl.busy.store(false);
}

void stackSwitchSetThreadRecord(void* mark) { t_stackCall.workerMark = mark; }

// ---- what a crash report or a test may ask ---------------------------------------------------------

StackBounds stackBoundsCurrent() {
  const ThreadStacks* t = t_stacks;
  if (t && t->current && t->current != t->main)
    return t->current->crossing.limit ? t->current->crossing : blockBounds(t->current);
  const StackBlock own = threadOwnStack();
  return {own.base, own.base + own.size};
}

StackBlock appStackLastBlock() { return g_lastBlock; }
const void* stackSwitchLastCallSp() { return t_lastCallSp; }

StackBlock threadOwnStack() {
  StackBlock block{0, 0};
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return block;
  void* address = nullptr;
  size_t size = 0;
  if (::pthread_attr_getstack(&attr, &address, &size) == 0)
    block = {reinterpret_cast<uintptr_t>(address), size};
  ::pthread_attr_destroy(&attr);
  return block;
}

// ---- the Fibre subsystem's part ------------------------------------------------------------------

int appStacksStart() {
  g_stacks = {};
  refreshSwitched(t_stacks);
  threadCoreSetLeaveApp(leaveAppWith);
  return 0;
}

void appStacksStop() {
  threadCoreSetLeaveApp(nullptr);
  g_stacks.switchEnabled = false;
  refreshSwitched(t_stacks);
  coroutineThreadDetach();
  if (g_gl.mapping && !g_gl.busy.exchange(true)) {
    unmapStack(g_gl.mapping, kGlStackSize + kPage);
    g_gl.mapping = nullptr;
    g_gl.base = nullptr;
    g_gl.busy.store(false);
  }
}
