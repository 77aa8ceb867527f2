#include "table.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "reentrant_lock.h"
#include "subsystems.h"
#include "thread_core.h"
#include "zyr/zyr_gl.h"
#include "devices/egl_layer.h"
#include "devices/gl_library.h"

// The program binary functions are declared by GL ES 2's extension header, which does not go
// together with GL ES 1's: declared here for their types alone.
extern "C" {
GL_APICALL void GL_APIENTRY glGetProgramBinaryOES(GLuint program, GLsizei bufSize, GLsizei* length,
                                                  GLenum* binaryFormat, void* binary);
GL_APICALL void GL_APIENTRY glProgramBinaryOES(GLuint program, GLenum binaryFormat, const void* binary,
                                               GLint length);
}

// The switch lives with the application stacks (app_stack.cpp).
void callOnLoaderStack(void (*fn)(void*), void* context);
LoaderStackCall g_callOnLoaderStack = callOnLoaderStack;
zyrFn g_glResolved[ZYR_TABLE_GL_ENTRIES];
bool g_glesLibrariesLoaded = false;

namespace {

// ---- the list, expanded into the constant arrays --------------------------------------------

template <typename R>
constexpr uint8_t resultWidth() {
  if constexpr (std::is_void_v<R>) return 0;
  else if constexpr (std::is_same_v<R, GLboolean> || std::is_same_v<R, bool>) return 1;
  else return 4;  // integers and pointers alike: the width is table data, not a calling rule
}

template <typename F> struct Signature;
template <typename R, typename... A> struct Signature<R(A...)> {
  using Result = R;
};

constexpr uint8_t glFlags(uint8_t width, bool swapBuffers) {
  return static_cast<uint8_t>(ZYR_FLAG_GL | (swapBuffers ? 0 : ZYR_FLAG_NOLOCK) | width);
}

constexpr bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

constexpr uint8_t g_entryFlags[ZYR_TABLE_ENTRIES] = {
#define ZYR_GL_ENTRY(name) \
  glFlags(resultWidth<Signature<decltype(::name)>::Result>(), sameText(#name, "eglSwapBuffers")),
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) static_cast<uint8_t>(flags),
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};

namespace {

// ---- the entries' targets and wrappers --------------------------------------------------------

// What each wrapped entry calls: the loader function, or for GL entries while GL ES is
// unavailable a typed function that answers 0.
zyrFn g_targets[ZYR_TABLE_ENTRIES];

// ---- the loader lock ---------------------------------------------------------------------------

// The lock and the two facts every locked call asks before taking it, on one cache line.
struct LoaderLock {
  ReentrantLock lock;
  bool exists;
  bool noThunks;  // the start-up's verdict on the wrapper rule, so a call looks up no setting
};
LoaderLock g_lock;

inline bool lockActive() { return g_lock.exists && !g_lock.noThunks; }

// The enter and leave steps, inline for the wrappers: the lock (when the entry takes it), the
// cancellation point of locked calls, and the running function in the thread's record.
template <int LockMode>
inline void callEnter(const void* function) {
  if constexpr (LockMode != 0) {
    if (lockActive()) g_lock.lock.acquire();
    // Every locked call is a cancellation point for application threads.
    threadCancelPoint();
  }
  if (zyrThreadRecord* record = t_threadRecord) record->currentFunction = function;
}

template <int LockMode>
inline void callLeave() {
  if constexpr (LockMode != 0) {
    if (g_lock.exists) g_lock.lock.release();
  }
  if (zyrThreadRecord* record = t_threadRecord) record->currentFunction = nullptr;
}

template <typename L>
void invokeLambda(void* context) {
  (*static_cast<L*>(context))();
}

// A typed wrapper around the function Targets::at(I) hands it, taking the loader lock when
// LockMode is 1. The table's entries and the functions eglGetProcAddress hands out share it.
template <typename Targets, int I, int LockMode, typename Sig> struct Wrapper;
template <typename Targets, int I, int LockMode, typename R, typename... A>
struct Wrapper<Targets, I, LockMode, R(A...)> {
  using Fn = R (*)(A...);

  static R wrapped(A... args) {
    Fn target = reinterpret_cast<Fn>(Targets::at(I));
    // Loader workers are a handful of sound threads; every other caller falls straight through,
    // so the common path takes no branch before its call.
    if (t_stackCall.workerMark) [[unlikely]] return target(args...);
    callEnter<LockMode>(reinterpret_cast<const void*>(target));
    if constexpr (std::is_void_v<R>) {
      if (t_stackCall.switched) onLoaderStack(target, args...);
      else target(args...);
      callLeave<LockMode>();
    } else {
      const R result = t_stackCall.switched ? onLoaderStack(target, args...) : target(args...);
      callLeave<LockMode>();
      return result;
    }
  }

  // The call from an application stack, on the loader's side of the switch. Out of line, so that
  // the common path takes no argument's address and stays in registers.
  __attribute__((noinline)) static R onLoaderStack(Fn target, A... args) {
    if constexpr (std::is_void_v<R>) {
      auto call = [&] { target(args...); };
      runSwitched(call);
    } else {
      R result{};
      auto call = [&] { result = target(args...); };
      runSwitched(call);
      return result;
    }
  }

  template <typename L>
  static void runSwitched(L& call) {
    if (LoaderStackCall sw = g_callOnLoaderStack) sw(&invokeLambda<L>, &call);
    else call();
  }
};

struct TableTargets {
  static zyrFn at(int i) { return g_targets[i]; }
};

template <int I, typename Sig> struct Entry;
template <int I, typename R, typename... A>
struct Entry<I, R(A...)>
    : Wrapper<TableTargets, I, (g_entryFlags[I] & ZYR_FLAG_NOLOCK) ? 0 : 1, R(A...)> {
  // The loader function of a GL entry: the library's function, the libraries loaded first when
  // its slot is empty; nothing when neither library has it.
  static R forwardGl(A... args) {
    R (*f)(A...) = reinterpret_cast<R (*)(A...)>(glEntrySlot(I));
    if (f) return glLibraryCall(f, args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }

  static R unavailable(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// ---- the functions eglGetProcAddress hands out --------------------------------------------------

// Each listed name's position, and the library function last handed out under it.
enum ProcIndex : int {
#define ZYR_GL_PROC(name) PROC_##name,
#include "gl_proc_entries.inc"
#undef ZYR_GL_PROC
  PROC_COUNT
};
const char* const kProcNames[PROC_COUNT] = {
#define ZYR_GL_PROC(name) #name,
#include "gl_proc_entries.inc"
#undef ZYR_GL_PROC
};
zyrFn g_procLibrary[PROC_COUNT];

// The call through the GL library stack (the wrapper made when stack switching is off), which is
// also what the locked wrapper calls.
template <int J, typename Sig> struct Proc;
template <int J, typename R, typename... A> struct Proc<J, R(A...)> {
  static R throughLibraryStack(A... args) {
    return glLibraryCall(reinterpret_cast<R (*)(A...)>(g_procLibrary[J]), args...);
  }
  static zyrFn at(int) { return reinterpret_cast<zyrFn>(&throughLibraryStack); }
};

struct ProcFunctions {
  zyrFn direct[PROC_COUNT];  // through the GL library stack
  zyrFn locked[PROC_COUNT];  // onto the loader's stack, under the loader lock
};
const ProcFunctions kProcFunctions = {
    {
#define ZYR_GL_PROC(name) reinterpret_cast<zyrFn>(&Proc<PROC_##name, decltype(::name)>::throughLibraryStack),
#include "gl_proc_entries.inc"
#undef ZYR_GL_PROC
    },
    {
#define ZYR_GL_PROC(name) \
  reinterpret_cast<zyrFn>(&Wrapper<Proc<PROC_##name, decltype(::name)>, PROC_##name, 1, decltype(::name)>::wrapped),
#include "gl_proc_entries.inc"
#undef ZYR_GL_PROC
    }};

// Each entry's position in the table, by name.
enum EntryIndex : int {
#define ZYR_GL_ENTRY(name) IDX_##name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) IDX_##name,
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
  IDX_COUNT
};
static_assert(IDX_COUNT == ZYR_TABLE_ENTRIES, "one position per entry");

#define ZYR_AS_FN(...) reinterpret_cast<zyrFn>(__VA_ARGS__)

struct EntryFunctions {
  zyrFn loader[ZYR_TABLE_ENTRIES];       // the loader's own functions
  zyrFn wrapped[ZYR_TABLE_ENTRIES];      // their wrappers
  zyrFn unavailable[ZYR_TABLE_GL_ENTRIES];  // GL entries while GL ES is unavailable
};

EntryFunctions makeEntryFunctions() {
  EntryFunctions f{};
#define ZYR_GL_ENTRY(name)                                                   \
  f.wrapped[IDX_##name] = ZYR_AS_FN(&Entry<IDX_##name, decltype(::name)>::wrapped);     \
  f.loader[IDX_##name] = ZYR_AS_FN(&Entry<IDX_##name, decltype(::name)>::forwardGl);    \
  f.unavailable[IDX_##name] = ZYR_AS_FN(&Entry<IDX_##name, decltype(::name)>::unavailable);
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure)                         \
  f.wrapped[IDX_##name] = ZYR_AS_FN(&Entry<IDX_##name, decltype(::name)>::wrapped); \
  f.loader[IDX_##name] = ZYR_AS_FN(&::name);
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
  // The EGL layer's own functions, which call their slots themselves.
#define ZYR_EGL_LAYER(name, layer) f.loader[IDX_##name] = ZYR_AS_FN(&layer);
  ZYR_EGL_LAYER(eglCreateContext, eglLayerCreateContext)
  ZYR_EGL_LAYER(eglDestroyContext, eglLayerDestroyContext)
  ZYR_EGL_LAYER(eglGetDisplay, eglLayerGetDisplay)
  ZYR_EGL_LAYER(eglGetProcAddress, eglLayerGetProcAddress)
  ZYR_EGL_LAYER(eglInitialize, eglLayerInitialize)
  ZYR_EGL_LAYER(eglMakeCurrent, eglLayerMakeCurrent)
  ZYR_EGL_LAYER(eglSwapBuffers, eglLayerSwapBuffers)
  ZYR_EGL_LAYER(eglTerminate, eglLayerTerminate)
#undef ZYR_EGL_LAYER
  // Offered by the table, had by no library version.
  for (int i : {IDX_glCurrentPaletteMatrixOES, IDX_glMatrixIndexPointerOES, IDX_glWeightPointerOES})
    f.loader[i] = f.unavailable[i];
  return f;
}

const EntryFunctions& entryFunctions() {
  static const EntryFunctions f = makeEntryFunctions();
  return f;
}

#undef ZYR_AS_FN

}  // namespace

const char* const g_entryNames[ZYR_TABLE_ENTRIES] = {
#define ZYR_GL_ENTRY(name) #name,
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) #name,
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};

const uint32_t g_entryHashes[ZYR_TABLE_ENTRIES] = {
#define ZYR_GL_ENTRY(name) zyrHashName(#name),
#include "zyr/zyr_gl_entries.inc"
#undef ZYR_GL_ENTRY
#define ZYR_ENTRY(ret, name, params, flags, failure) zyrHashName(#name),
#include "zyr/zyr_entries.inc"
#undef ZYR_ENTRY
};

bool glesAvailable() { return subsystemIsStarted(SUBSYS_GL) && g_glesLibrariesLoaded; }

zyrFn tableGlZeroFunction(int index) {
  if (index < 0 || index >= static_cast<int>(ZYR_TABLE_GL_ENTRIES)) return nullptr;
  return entryFunctions().unavailable[index];
}

bool thunksInUse() {
  if (configGetBool("DisableThunks", false)) return false;
  if (configGetBool("SysErrorStrings", true)) return true;
  if (subsystemIsStarted(SUBSYS_THREADCORE) && !configGetBool("DisableThreads", false)) return true;
  return configGetBool("SysStackSwitch", true);
}

void tableBuild(zyrFunctionTable* table) {
  const EntryFunctions& f = entryFunctions();
  const bool gles = glesAvailable();
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i)
    g_targets[i] = (i < ZYR_TABLE_GL_ENTRIES && !gles) ? f.unavailable[i] : f.loader[i];
  zyrFn* functions = static_cast<zyrFn*>(std::malloc(sizeof(zyrFn) * ZYR_TABLE_ENTRIES));
  std::memcpy(functions, g_targets, sizeof(zyrFn) * ZYR_TABLE_ENTRIES);
  table->count = ZYR_TABLE_ENTRIES;
  table->names = nullptr;
  table->hashes = g_entryHashes;
  table->functions = functions;
  table->flags = g_entryFlags;
  table->unwrapped = functions;
}

void tableEvaluateThunkRule() { g_lock.noThunks = !thunksInUse(); }

void tableWrap(zyrFunctionTable* table) {
  tableBuild(table);
  tableEvaluateThunkRule();
  if (g_lock.noThunks) return;
  zyrFn* unwrapped = static_cast<zyrFn*>(std::malloc(sizeof(zyrFn) * ZYR_TABLE_ENTRIES));
  std::memcpy(unwrapped, table->functions, sizeof(zyrFn) * ZYR_TABLE_ENTRIES);
  table->unwrapped = unwrapped;
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i)
    table->functions[i] = makeLoaderThunk(unwrapped[i], 8, (g_entryFlags[i] & ZYR_FLAG_MARKER) != 0,
                                          (g_entryFlags[i] & ZYR_FLAG_NOLOCK) != 0);
}

void tableFree(zyrFunctionTable* table) {
  if (table->unwrapped && table->unwrapped != table->functions) std::free(table->unwrapped);
  std::free(table->functions);
  table->count = 0;
  table->names = nullptr;
  table->hashes = nullptr;
  table->functions = nullptr;
  table->flags = nullptr;
  table->unwrapped = nullptr;
}

zyrFn makeLoaderThunk(zyrFn target, int width, bool marker, bool noLock) {
  if (!target) return nullptr;
  if (!thunksInUse()) return target;
  // Every target the table holds has a wrapper compiled for it; its lock mode comes from the
  // entry's flags, as a wrapper made earlier for the same function would keep its own.
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i)
    if (g_targets[i] == target) return entryFunctions().wrapped[i];
  return target;
}

zyrFn tableGlProcFunction(const char* name, zyrFn library) {
  if (!name || !library) return library;
  for (int j = 0; j < PROC_COUNT; ++j)
    if (std::strcmp(kProcNames[j], name) == 0) {
      g_procLibrary[j] = library;
      // The start-up's verdict on the wrapper rule, as the wrapped entries take it: no setting is
      // read on the application's call.
      return stackSwitchEnabled() && !g_lock.noThunks ? kProcFunctions.locked[j] : kProcFunctions.direct[j];
    }
  return library;
}

int tableIndexOf(const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i)
    if (std::strcmp(g_entryNames[i], name) == 0) return static_cast<int>(i);
  return -1;
}

const char* tableNameOfFunction(const void* function) {
  if (!function) return nullptr;
  const EntryFunctions& f = entryFunctions();
  for (uint32_t i = 0; i < ZYR_TABLE_ENTRIES; ++i) {
    if (reinterpret_cast<const void*>(f.loader[i]) == function) return g_entryNames[i];
    if (i < ZYR_TABLE_GL_ENTRIES && reinterpret_cast<const void*>(f.unavailable[i]) == function)
      return g_entryNames[i];
  }
  for (int j = 0; j < PROC_COUNT; ++j)
    if (reinterpret_cast<const void*>(kProcFunctions.direct[j]) == function) return kProcNames[j];
  return nullptr;
}

void loaderLockCreate() {
  if (g_lock.exists) return;
  g_lock.lock.reset();
  g_lock.exists = true;
}

void loaderLockDestroy() {
  if (!g_lock.exists) return;
  g_lock.exists = false;
  g_lock.lock.releaseAll();
}

void loaderLockAcquire() {
  if (lockActive()) g_lock.lock.acquire();
}

void loaderLockRelease() {
  if (g_lock.exists) g_lock.lock.release();
}

bool loaderLockHeldByCurrentThread() { return g_lock.exists && g_lock.lock.heldByCurrentThread(); }

int loaderLockReleaseAll() { return g_lock.exists ? g_lock.lock.releaseAll() : 0; }

void loaderLockRestore(int depth) {
  if (lockActive()) g_lock.lock.restore(depth);
}

void loaderCallStart(int lockMode, const void* function) {
  if (lockMode) callEnter<1>(function);
  else callEnter<0>(function);
}

void loaderCallDone(int lockMode) {
  if (lockMode) callLeave<1>();
  else callLeave<0>();
}
