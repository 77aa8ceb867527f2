#include "table.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "config.h"
#include "entries.h"
#include "errors.h"
#include "subsystems.h"
#include "thread_core.h"
#include "zyr/zyr_gl.h"
#include "devices/egl_layer.h"
#include "devices/gl_library.h"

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

template <typename L>
void invokeLambda(void* context) {
  (*static_cast<L*>(context))();
}

template <typename L>
inline void runOnLoaderStack(L& call) {
  LoaderStackCall sw = g_callOnLoaderStack;
  if (sw) sw(&invokeLambda<L>, &call);
  else call();
}

template <int I, typename Sig> struct Entry;
template <int I, typename R, typename... A> struct Entry<I, R(A...)> {
  using Fn = R (*)(A...);

  static R wrapped(A... args) {
    Fn target = reinterpret_cast<Fn>(g_targets[I]);
    if (stackSwitchState() == 2) return target(args...);
    const int lockMode = (g_entryFlags[I] & ZYR_FLAG_NOLOCK) ? 0 : 1;
    loaderCallStart(lockMode, reinterpret_cast<const void*>(target));
    if constexpr (std::is_void_v<R>) {
      auto call = [&] { target(args...); };
      runOnLoaderStack(call);
      loaderCallDone(lockMode);
    } else {
      R result{};
      auto call = [&] { result = target(args...); };
      runOnLoaderStack(call);
      loaderCallDone(lockMode);
      return result;
    }
  }

  // The loader function of a GL entry: the library's function, the libraries loaded first when
  // its slot is empty; nothing when neither library has it.
  static R forwardGl(A... args) {
    Fn f = reinterpret_cast<Fn>(glEntrySlot(I));
    if (f) return glLibraryCall(f, args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }

  static R unavailable(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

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

// ---- the loader lock ---------------------------------------------------------------------------

struct LoaderLock {
  pthread_mutex_t mutex;
  std::atomic<pthread_t> owner;
  std::atomic<bool> ownerValid;
  int depth;  // only touched by the owner
  bool exists;
};
LoaderLock g_lock;

// The start-up's verdict on the wrapper rule, kept so the per-call lock costs no settings look-up.
bool g_noThunks;

bool lockActive() { return g_lock.exists && !g_noThunks; }

bool ownedByMe() {
  return g_lock.ownerValid.load(std::memory_order_acquire) &&
         pthread_equal(g_lock.owner.load(std::memory_order_relaxed), pthread_self());
}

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

void tableEvaluateThunkRule() { g_noThunks = !thunksInUse(); }

void tableWrap(zyrFunctionTable* table) {
  tableBuild(table);
  tableEvaluateThunkRule();
  if (g_noThunks) return;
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
  return nullptr;
}

void loaderLockCreate() {
  if (g_lock.exists) return;
  pthread_mutex_init(&g_lock.mutex, nullptr);
  g_lock.ownerValid.store(false);
  g_lock.depth = 0;
  g_lock.exists = true;
}

void loaderLockDestroy() {
  if (!g_lock.exists) return;
  g_lock.exists = false;
  if (ownedByMe()) {
    g_lock.ownerValid.store(false);
    g_lock.depth = 0;
    pthread_mutex_unlock(&g_lock.mutex);
  }
  pthread_mutex_destroy(&g_lock.mutex);
}

void loaderLockAcquire() {
  if (!lockActive()) return;
  if (ownedByMe()) {
    ++g_lock.depth;
    return;
  }
  pthread_mutex_lock(&g_lock.mutex);
  g_lock.owner.store(pthread_self(), std::memory_order_relaxed);
  g_lock.ownerValid.store(true, std::memory_order_release);
  g_lock.depth = 1;
}

void loaderLockRelease() {
  if (!g_lock.exists || !ownedByMe()) return;
  if (--g_lock.depth > 0) return;
  g_lock.ownerValid.store(false, std::memory_order_release);
  pthread_mutex_unlock(&g_lock.mutex);
}

bool loaderLockHeldByCurrentThread() { return g_lock.exists && ownedByMe(); }

int loaderLockReleaseAll() {
  if (!g_lock.exists || !ownedByMe()) return 0;
  int depth = g_lock.depth;
  g_lock.depth = 1;
  loaderLockRelease();
  return depth;
}

void loaderLockRestore(int depth) {
  if (depth <= 0) return;
  loaderLockAcquire();
  if (ownedByMe()) g_lock.depth = depth;
}

void loaderCallStart(int lockMode, const void* function) {
  if (lockMode) {
    loaderLockAcquire();
    // Every locked call is a cancellation point for application threads.
    threadCancelPoint();
  }
  if (zyrThreadRecord* record = threadRecordCurrent()) record->currentFunction = function;
}

void loaderCallDone(int lockMode) {
  if (lockMode) loaderLockRelease();
  if (zyrThreadRecord* record = threadRecordCurrent()) record->currentFunction = nullptr;
}
