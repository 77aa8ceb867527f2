// The extension registry: registration, look-up with first-use start, the wrappers of extension
// functions, the loading of extension modules, the Ext subsystem's start and stop and the small
// built-in extensions that live here (library, debug heap, the window host's three functions).
#include "extensions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "device.h"
#include "devices/camera.h"
#include "devices/clipboard.h"
#include "devices/compass.h"
#include "devices/contacts.h"
#include "devices/hirestimer.h"
#include "devices/image_picker.h"
#include "devices/location.h"
#include "devices/os_exec.h"
#include "devices/text_entry.h"
#include "devices/window.h"
#include "drives.h"
#include "entries.h"
#include "heap.h"
#include "loader.h"
#include "paths.h"
#include "report.h"
#include "subsystems.h"
#include "table.h"

namespace {

// Turns the subsystem's flag bit into its bit position (a flag of 0x8 would give 3), so SUBSYS_EXT
// has to be one single, nonzero bit. zeroGlobalsOnce and zeroGlobals take this index.
constexpr int kSubsystemIndex = __builtin_ctz(SUBSYS_EXT);
constexpr uint32_t kDefaultDebugHeapSize = 5242880;

// The Ext subsystem's globals block: cleared at its first start and at its stop.
struct ExtGlobals {
  // Filled from the front and emptied only in extStop, so the index of a record and a pointer to
  // it stay valid until the registry stops.
  zyrExtensionRecord records[EXT_MAX_RECORDS];
  // Zero also means "nothing registered yet": lookUp and extStart both use it to decide whether
  // the built-ins still have to be registered.
  int count;
  // Allocated by the first successful debugHeapGet and released by extStop with guardedFree.
  void* debugHeap;
};
ExtGlobals g_ext;

// Outlive the subsystem's restarts.
std::string g_moduleFolder;  // empty: beside the loader program
std::atomic<void*> g_mainWindow;

// Table sizes travel in bytes. With 8-byte pointers, the 19-entry thread table is 152 bytes and
// gives 19 slots.
uint32_t slotsOf(uint32_t size) { return size / static_cast<uint32_t>(sizeof(void*)); }

// Installed by extStart as the look-up for error slots, which is how errors raised under an
// extension's id land in that extension's own record. An id without a record yields null.
zyrErrorSlot* extensionSlot(uint32_t id) {
  zyrExtensionRecord* record = extFindByHash(id);
  return record ? &record->errorSlot : nullptr;
}

void extError(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// For errors of the registry itself. They are filed under ZYR_DEV_EXT, not under the extension
// concerned, which may have no record at all.
void extError(uint32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  errorRaiseV(ZYR_DEV_EXT, code, ZYR_PRI_FAILURE, format, args);
  va_end(args);
}

// Also used on a half-built record whose flags were never allocated, so loaderHeapFree has to
// accept null. The pointers are cleared so that the record cannot hand out freed memory.
void freeCopies(zyrExtensionRecord& record) {
  loaderHeapFree(record.table);
  loaderHeapFree(record.flags);
  record.table = nullptr;
  record.flags = nullptr;
}

// ---- wrappers of extension functions ---------------------------------------------------------------
//
// A fixed pool of wrappers compiled in advance, one per slot: each reads its slot's target and lock
// mode. A function wrapped twice (the same table under two names) shares one slot.

struct ResultWords {
  // A struct of two 64-bit integers comes back in the two integer result registers under the
  // common 64-bit calling conventions. A plain integer, a pointer or such a pair therefore passes
  // through a wrapper unchanged.
  uint64_t first;
  uint64_t second;  // both integer result registers come back, whatever the function returns
};
using WordFunction = ResultWords (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                     uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// A slot with a null target is free. Once a target is set it stays until thunksReset, which is why
// runThunk can read a slot without taking g_thunkLock.
struct ThunkSlot {
  std::atomic<zyrFn> target;
  // 1 when the wrapped function runs with the loader lock, 0 when it was registered with
  // ZYR_FLAG_NOLOCK.
  int lockMode;  // written before target is published
};
ThunkSlot g_thunks[EXT_THUNK_SLOTS];
std::mutex g_thunkLock;

// Gives a lambda the shape of a plain function with a context pointer, as the stack switch needs.
// The context is a local of runThunk, so the call has to finish before runThunk returns.
template <typename L>
void invokeCall(void* context) {
  (*static_cast<L*>(context))();
}

ResultWords runThunk(int slot, const uintptr_t* a) {
  // The acquire load pairs with the release store in extMakeThunk: whoever sees the target also
  // sees the lock mode written before it, so the target has to be read first.
  const auto target = reinterpret_cast<WordFunction>(g_thunks[slot].target.load(std::memory_order_acquire));
  const int lockMode = g_thunks[slot].lockMode;
  // In this state the target is called directly, with neither loaderCallStart and loaderCallDone
  // around it nor a change of stack.
  if (stackSwitchState() == 2) return target(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
  loaderCallStart(lockMode, reinterpret_cast<const void*>(target));
  ResultWords result{};
  // Captures the result and the argument words by reference, so the target's return value reaches
  // this frame even when the call itself runs on another stack.
  auto call = [&] {
    result = target(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
  };
  if (LoaderStackCall sw = g_callOnLoaderStack) sw(&invokeCall<decltype(call)>, &call);
  else call();
  // Uses the same local copy of the lock mode as loaderCallStart, so that the two calls match.
  loaderCallDone(lockMode);
  return result;
}

template <int I>
ResultWords thunk(uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                  uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10, uintptr_t a11) {
  // Twelve words are forwarded whatever the target really takes. A function with fewer parameters
  // ignores the rest; one with more than twelve integer words could not be wrapped this way.
  const uintptr_t words[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  return runThunk(I, words);
}

template <int... I>
constexpr std::array<zyrFn, sizeof...(I)> makeThunkArray(std::integer_sequence<int, I...>) {
  // Entry i holds the wrapper compiled for slot i. extMakeThunk depends on this match when it
  // turns a slot number into a function address.
  return {reinterpret_cast<zyrFn>(&thunk<I>)...};
}

const std::array<zyrFn, EXT_THUNK_SLOTS>& thunkFunctions() {
  // Built once, on first use. The addresses stay the same across restarts of the subsystem; only
  // the targets behind them change.
  static const std::array<zyrFn, EXT_THUNK_SLOTS> functions =
      makeThunkArray(std::make_integer_sequence<int, EXT_THUNK_SLOTS>{});
  return functions;
}

void thunksReset() {
  std::lock_guard<std::mutex> hold(g_thunkLock);
  // Wrapper addresses handed out earlier have no target after this, so applications must not call
  // them until a new look-up has filled the slots again.
  for (ThunkSlot& slot : g_thunks) slot.target.store(nullptr, std::memory_order_relaxed);
}

// ---- the built-in extensions of this file ----------------------------------------------------------

int32_t emptyInit() { return 0; }
void emptyTerminate() {}

const char* libraryLastError() { return ""; }

void* debugHeapGet() {
  // The heap is created on first request and shared by later callers. A failed attempt is not
  // remembered, so the next call tries again.
  if (g_ext.debugHeap) return g_ext.debugHeap;
  const int size = configGetIntDefault("MemSizeDebug", static_cast<int>(kDefaultDebugHeapSize));
  // A configured size of zero or less skips the allocation and ends in the same error message as
  // running out of memory.
  void* heap = size > 0 ? zyrMallocOSGuarded(static_cast<size_t>(size), "debugheap", true, 0) : nullptr;
  if (!heap) {
    loaderError("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
    return nullptr;
  }
  g_ext.debugHeap = heap;
  return heap;
}

// Reports the configured size and does not create the heap; it says nothing about whether
// debugHeapGet succeeded.
int32_t debugHeapSize() {
  return configGetIntDefault("MemSizeDebug", static_cast<int>(kDefaultDebugHeapSize));
}

// The window host's words: nothing in this system reads them.
intptr_t g_surfaceWords[3];
int32_t win32Surface(intptr_t first, intptr_t second, intptr_t third) {
  g_surfaceWords[0] = first;
  g_surfaceWords[1] = second;
  g_surfaceWords[2] = third;
  // Both subsystems are stopped, but only the keyboard is started again here.
  subsystemsStop(SUBSYS_KEYBOARD | SUBSYS_SURFACE);
  subsystemsStart(SUBSYS_KEYBOARD);
  return 0;
}

int32_t win32DataDirChange(const char* nativeFolder) { return fileDataDirChange(nativeFolder); }

template <size_t N>
void registerTable(const char* name, const zyrFn (&table)[N], const uint32_t* flags,
                   zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize) {
  // The array reference keeps the element count, so sizeof gives the whole table in bytes. The
  // flags arrive as a bare pointer: they must be null or hold N words, because registerRecord
  // copies one per slot.
  zyrEdkRegister(name, table, static_cast<uint32_t>(sizeof table), flags, init, terminate, globalsSize);
}

#define EXT_FN(f) reinterpret_cast<zyrFn>(f)

// In the order the loader has always registered them; a built-in whose device is not part of this
// loader yet keeps its place here as a comment.
void registerBuiltins() {
  // The same four functions appear twice, in slots 0 to 3 and again in 4 to 7.
  static const zyrFn kLibrary[] = {EXT_FN(zyrEdkLibraryOpen),      EXT_FN(zyrEdkLibraryClose),
                                   EXT_FN(libraryLastError),       EXT_FN(zyrEdkLibraryGetSymbol),
                                   EXT_FN(zyrEdkLibraryOpen),      EXT_FN(zyrEdkLibraryClose),
                                   EXT_FN(libraryLastError),       EXT_FN(zyrEdkLibraryGetSymbol)};
  static const uint32_t kLibraryFlags[8] = {};
  registerTable("zyrLibrary", kLibrary, kLibraryFlags, nullptr, nullptr, 0);
  // A second name for the same table. Its record has its own copies and start state, but wrapping
  // finds the existing targets, so the 16 entries under both names use only four wrapper slots.
  registerTable("zyrExtLoadLibaray", kLibrary, kLibraryFlags, nullptr, nullptr, 0);

  cameraRegister();
  extWindowRegister();

  static const zyrFn kVfs[] = {EXT_FN(zyrVFSGetErrorString), EXT_FN(zyrVFSGetError),
                               EXT_FN(zyrVFSAddDrive), EXT_FN(zyrVFSRemoveDrive)};
  static const uint32_t kVfsFlags[4] = {};
  registerTable("zyrVFS", kVfs, kVfsFlags, emptyInit, emptyTerminate, 0);

  contactsRegister();

  static const zyrFn kDebugHeap[] = {EXT_FN(debugHeapGet), EXT_FN(debugHeapSize)};
  static const uint32_t kDebugHeapFlags[2] = {};
  registerTable("zyrDebugHeap", kDebugHeap, kDebugHeapFlags, nullptr, nullptr, 0);
  registerTable("zyrExtDebugHeap", kDebugHeap, kDebugHeapFlags, nullptr, nullptr, 0);

  clipboardRegister();
  osExecRegister();
  hiResTimerRegister();
  textEntryRegister();
  cameraCaptureRegister();

  extThreadRegister();

  compassRegister();
  // zyrSocketOpt and zyrExtSocketOpt: registered by the socket device as it starts.
  imagePickerRegister();

  extTestRegisterIfEnabled();

  // zyrSoundRecord: with sound recording.
  locationRegister();

  static const zyrFn kSurface[] = {EXT_FN(win32Surface)};
  // Null flags count as zero for each slot, so the function is wrapped with the loader lock.
  registerTable("Win32Surface", kSurface, nullptr, nullptr, nullptr, 0);
  extWindowProcedureRegister();
  static const zyrFn kDataDir[] = {EXT_FN(win32DataDirChange)};
  registerTable("Win32DataDirChange", kDataDir, nullptr, nullptr, nullptr, 0);
}

#undef EXT_FN

// ---- look-up ---------------------------------------------------------------------------------------

bool mayWrap() {
  // Until the application runs, look-ups come from the loader and receive the plain functions.
  if (!g_appRunning) return false;
  // A thread without a record counts as an application thread. One with a nonzero internal depth
  // is inside loader work and must not trigger the wrapping.
  const zyrThreadRecord* record = threadRecordCurrent();
  return !record || record->internalDepth == 0;
}

int32_t lookUp(uint32_t hash, const char* name, void* target, uint32_t size) {
  // Lets a look-up work before the subsystem was started explicitly, by registering the built-ins
  // now.
  if (g_ext.count == 0) extStart();
  // Size zero with a null target is allowed: it copies nothing, but still finds and starts the
  // extension.
  if (size == 0 && target) {
    extError(ZYR_ERR_PARAM, "size is zero but target is non-null.");
    return 1;
  }
  zyrExtensionRecord* record = extFindByHash(hash);
  if (!record) {
    if (name) extError(ZYR_ERR_NOT_FOUND, "can't find extension: %s", name);
    else extError(ZYR_ERR_NOT_FOUND, "can't find extension: %#x", hash);
    return 1;
  }
  // A failed start is final until the registry is rebuilt. Later look-ups return 1 without running
  // init again and without raising a new error.
  if (record->failed) return 1;
  if (!record->started) {
    // The globals are allocated and cleared before init, so init can already reach them through
    // zyrEdkGlobalsGet.
    if (record->globalsSize) {
      record->globals = zyrMallocOS(record->globalsSize, true);
      if (!record->globals) {
        record->failed = 1;
        return 1;
      }
      std::memset(record->globals, 0, record->globalsSize);
    }
    // Only a return value of exactly 1 counts as failure. An extension without an init function
    // starts at once.
    if (record->init && record->init() == 1) {
      zyrFreeOS(record->globals);
      record->globals = nullptr;
      record->failed = 1;
      return 1;
    }
    // Set after init has returned, so zyrEdkIsInitialised still answers 0 while init is running.
    record->started = 1;
  }
  // Done once per record, at the first look-up that may wrap. The entries are replaced in place,
  // so the flag also stops a wrapper from being wrapped again, and later look-ups by the loader
  // get the wrappers too.
  if (!record->wrapped && mayWrap()) {
    const uint32_t slots = slotsOf(record->size);
    for (uint32_t i = 0; i < slots; ++i) {
      // In the thread table, slot 15 (zyrThreadSemWait) carries ZYR_FLAG_NOLOCK and gets lock mode
      // 0, while slot 3 (zyrThreadCreate) has flags 0 and gets lock mode 1.
      const uint32_t flags = record->flags ? record->flags[i] : 0;
      record->table[i] = extMakeThunk(record->table[i], (flags & ZYR_FLAG_NOLOCK) != 0);
    }
    record->wrapped = 1;
  }
  // The check comes after the start, so a request that is too large still leaves the extension
  // started.
  if (size > record->size) {
    extError(ZYR_ERR_PARAM, "Requested extension size (%u) for %s is too large, maximum is %d", size,
             record->name, static_cast<int>(record->size));
    return 1;
  }
  // A smaller size is fine and copies just the leading entries: 16 bytes give the first two 8-byte
  // pointers. This lets callers built against a shorter table keep working, as long as new
  // functions are added at the end.
  if (target && size) std::memcpy(target, record->table, size);
  return 0;
}

// ---- extension modules -----------------------------------------------------------------------------

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The length test comes first because the subtraction would wrap around for a text shorter than
  // the suffix. For "libx.so" the comparison starts at 7 - 3 = 4.
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

using QxMainFn = const char* (*)(zyrFunctionTable*);
using RegisterExtFn = void (*)();

// 1 when the module's _QxMain accepted the table.
int loadModule(const std::string& path) {
  // Opening the library and running its entry both execute module code, so they happen between
  // loaderCallLeave and loaderCallReturn. Each way out of this stretch has to call
  // loaderCallReturn.
  loaderCallLeave();
  void* library = extLibraryOpen(path.c_str());
  auto qxMain = library ? reinterpret_cast<QxMainFn>(::dlsym(library, "_QxMain")) : nullptr;
  if (!qxMain) {
    // A library without the entry stays loaded: it may be in use by one that has it.
    loaderCallReturn();
    return 0;
  }
  // The table is a local that ends with this function. A module that needs entries later has to
  // copy them during _QxMain.
  zyrFunctionTable table{};
  tableWrap(&table);
  const char* text = qxMain(&table);
  tableFree(&table);
  loaderCallReturn();
  // The entry returns null for success and a message for refusal.
  if (text) {
    loaderError("%s", text);
    return 0;
  }
  if (auto registerExt = reinterpret_cast<RegisterExtFn>(::dlsym(library, "RegisterExt"))) {
    // The count before the call shows whether RegisterExt added anything. The handle goes to the
    // newest record; extStop walks upwards, so the terminate functions of the module's earlier
    // records run before the library is closed.
    const int before = g_ext.count;
    registerExt();
    if (g_ext.count > before) g_ext.records[g_ext.count - 1].library = library;
  }
  return 1;
}

}  // namespace

// ---- registry ---------------------------------------------------------------------------------------

zyrExtensionRecord* extFindByHash(uint32_t hash) {
  // The first match wins, so among records with equal hashes the one registered earliest is used.
  for (int i = 0; i < g_ext.count; ++i)
    if (g_ext.records[i].hash == hash) return &g_ext.records[i];
  return nullptr;
}

int extRegistryCount() { return g_ext.count; }

zyrExtensionRecord* extRecordAt(int index) {
  return index >= 0 && index < g_ext.count ? &g_ext.records[index] : nullptr;
}

namespace {

// Shared by both ways of registering. The record is built in a local and appended only when all
// copies succeeded, so a failure leaves the registry as it was.
int32_t registerRecord(uint32_t hash, const char* name, const void* table, uint32_t size, const uint32_t* flags,
                       zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize) {
  if (!table && size) {
    extError(ZYR_ERR_PARAM, "function table of %s is null.", name);
    return 1;
  }
  // A full registry refuses the extension without raising an error; the return value is the only
  // sign.
  if (g_ext.count >= EXT_MAX_RECORDS) return 1;
  zyrExtensionRecord record{};
  record.hash = hash;
  // Only the pointer is kept, so the name has to outlive the record. String literals do, as long
  // as their module stays loaded.
  record.name = name;
  record.init = init;
  record.terminate = terminate;
  record.size = size;
  record.globalsSize = globalsSize;
  if (size) {
    record.table = static_cast<zyrFn*>(loaderHeapAlloc(size));
    if (!record.table) return 1;
    // A private copy is needed because wrapping overwrites the entries, while the caller's array
    // may be constant and shared by several registrations.
    std::memcpy(record.table, table, size);
  }
  // One 32-bit word per slot: a table of 64 bytes with 8-byte pointers has 8 slots and 32 bytes of
  // flags.
  const size_t flagBytes = slotsOf(size) * sizeof(uint32_t);
  if (flags && flagBytes) {
    record.flags = static_cast<uint32_t*>(loaderHeapAlloc(flagBytes));
    if (!record.flags) {
      freeCopies(record);
      return 1;
    }
    std::memcpy(record.flags, flags, flagBytes);
  }
  g_ext.records[g_ext.count++] = record;
  return 0;
}

}  // namespace

int32_t zyrEdkRegister(const char* name, const void* table, uint32_t size, const uint32_t* flags,
                       zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize) {
  if (!name) {
    extError(ZYR_ERR_PARAM, "extension name is null.");
    return 1;
  }
  // Unlike zyrEdkRegisterHash, this does not look for an existing record. A second registration of
  // a name takes up a place, but look-ups keep finding the first.
  return registerRecord(zyrHashNameFolded(name), name, table, size, flags, init, terminate, globalsSize);
}

// For an extension that applications look up by an id that is not the hash of any name it has.
// Look-ups find the first record of an id, so a second registration under it is never reached:
// it is refused and the first one kept.
int32_t zyrEdkRegisterHash(uint32_t id, const char* name, const void* table, uint32_t size, const uint32_t* flags,
                           zyrExtInitFn init, zyrExtTerminateFn terminate, uint32_t globalsSize) {
  if (!name) {
    extError(ZYR_ERR_PARAM, "extension name is null.");
    return 1;
  }
  if (extFindByHash(id)) {
    extError(ZYR_ERR_ALREADY_REG, "extension %#x is already registered; %s is not.", id, name);
    return 1;
  }
  return registerRecord(id, name, table, size, flags, init, terminate, globalsSize);
}

int32_t zyrExtGet(const char* name, void* target, uint32_t size) {
  if (!name) {
    extError(ZYR_ERR_PARAM, nullptr);
    return 1;
  }
  return lookUp(zyrHashNameFolded(name), name, target, size);
}

int32_t zyrExtGetHash(uint32_t hash, void* target, uint32_t size) {
  // No name is known here, so a failed look-up reports the hash instead.
  return lookUp(hash, nullptr, target, size);
}

// The loader's exported look-up forwards to the table's entry.
int32_t extGetForExport(const char* name, void* target, uint32_t size) {
  return zyrExtGet(name, target, size);
}

int32_t zyrEdkIsInitialised(uint32_t hash) {
  const zyrExtensionRecord* record = extFindByHash(hash);
  // An extension that is registered but was never looked up answers 0, since the start happens in
  // the first look-up.
  return record && record->started ? 1 : 0;
}

void* zyrEdkGlobalsGet(uint32_t hash) {
  const zyrExtensionRecord* record = extFindByHash(hash);
  // Null also for an extension that has not been started or asked for no globals.
  return record ? record->globals : nullptr;
}

// ---- wrappers ---------------------------------------------------------------------------------------

zyrFn extMakeThunk(zyrFn target, bool noLock) {
  if (!target) return nullptr;
  // With wrappers switched off the application gets the function itself, and the record is still
  // marked as wrapped.
  if (!thunksInUse()) return target;
  const auto& functions = thunkFunctions();
  // Held over search and claim, so two threads cannot take the same free slot or give one function
  // two slots.
  std::lock_guard<std::mutex> hold(g_thunkLock);
  int free = -1;
  for (int i = 0; i < EXT_THUNK_SLOTS; ++i) {
    const zyrFn existing = g_thunks[i].target.load(std::memory_order_relaxed);
    // A wrapper made earlier for the same function keeps its lock mode.
    if (existing == target) return functions[static_cast<size_t>(i)];
    // The first free slot is only remembered. The search goes on, because the function may already
    // have a wrapper in a later slot.
    if (!existing && free < 0) free = i;
  }
  if (free < 0) {
    loaderError("Out of dynamic callback space!");
    return nullptr;
  }
  // The lock mode has to be in place before the release store, since a wrapper may read both as
  // soon as the target is visible.
  g_thunks[free].lockMode = noLock ? 0 : 1;
  g_thunks[free].target.store(target, std::memory_order_release);
  return functions[static_cast<size_t>(free)];
}

// ---- libraries --------------------------------------------------------------------------------------

void* extLibraryOpen(const char* path) {
  if (!path || !*path) return nullptr;
  if (void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL)) return library;
  // Not a library by that name: try it as a drive path.
  char native[FILE_RAW_PATH_MAX + FILE_ROOT_SIZE];
  // When the translation yields the same path, a second attempt would only repeat the failed one.
  if (!drivePathToNative(path, native, sizeof native) || std::strcmp(native, path) == 0) return nullptr;
  return ::dlopen(native, RTLD_NOW | RTLD_LOCAL);
}

int32_t extLibraryClose(void* library) {
  if (!library) return 1;
  // Reduces dlclose's result to the loader's convention of 0 for success and 1 for failure.
  return ::dlclose(library) == 0 ? 0 : 1;
}

void* extLibraryGetSymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

void* zyrEdkLibraryOpen(const char* path) { return extLibraryOpen(path); }
int32_t zyrEdkLibraryClose(void* library) { return extLibraryClose(library); }
void* zyrEdkLibraryGetSymbol(void* library, const char* name) { return extLibraryGetSymbol(library, name); }
const char* zyrEdkLibraryError(void) { return libraryLastError(); }

// ---- the program and its window ---------------------------------------------------------------------

void* zyrEdkGetHinstance(void) {
  // The program's own module: its exports are found through it as through any library handle.
  static void* const self = ::dlopen(nullptr, RTLD_NOW);
  return self;
}

// The handle is kept outside ExtGlobals, so a restart of the subsystem does not lose the window.
void extSetMainWindow(void* handle) { g_mainWindow.store(handle); }
void* zyrEdkGetHwnd(void) { return g_mainWindow.load(); }

// ---- the kit's sleep --------------------------------------------------------------------------------

int32_t zyrEdkThreadSleep(int32_t ms) { return deviceThreadSleep(ms); }

// ---- extension modules ------------------------------------------------------------------------------

void extSetModuleFolder(const char* folder) { g_moduleFolder = folder ? folder : ""; }

bool extModuleFolder(char* out, size_t size) {
  std::string folder = g_moduleFolder;
  if (folder.empty()) {
    char program[4096];
    // readlink does not terminate its result; the byte held back by "- 1" leaves room for the zero
    // written below.
    const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0) return false;
    program[n] = 0;
    char* cut = std::strrchr(program, '/');
    if (!cut) cut = std::strrchr(program, '\\');
    // Cuts off the program's name: /opt/app/loader becomes /opt/app, and the folder is
    // /opt/app/extensions.
    if (cut) *cut = 0;
    else program[0] = 0;
    folder = std::string(program) + "/extensions";
  }
  // The folder must fit both the general limit and the caller's buffer including the terminating
  // zero. A path that is too long is refused, not cut.
  if (folder.size() > EXT_FOLDER_MAX || folder.size() + 1 > size) return false;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return true;
}

int extLoadModules() {
  // The settings were not read yet when the built-ins were registered.
  extTestRegisterIfEnabled();
  char folder[EXT_FOLDER_MAX + 1];
  if (!extModuleFolder(folder, sizeof folder)) return 0;
  struct stat info;
  // A missing folder is a normal case and simply means no modules, so nothing is reported.
  if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  if (info.st_mode & S_IWOTH) {
    // Anyone could place code here that the loader would run.
    loaderError("The extensions folder %s can be written by any user; its modules are not loaded.", folder);
    return 0;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  // readdir gives no fixed order. Sorting by name makes the order of loading repeatable, and with
  // it the registration order that decides which of two equal names is found.
  std::sort(names.begin(), names.end());
  int loaded = 0;
  for (const std::string& name : names) {
    const std::string path = std::string(folder) + "/" + name;
    struct stat file;
    // stat follows symbolic links, so a link to a regular file is accepted if the link's own name
    // ends in .so.
    const bool regular = ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (!regular || !endsWith(name, ".so")) {
      loaderError("%s in the extensions folder is not a shared object (.so); it is not loaded.", name.c_str());
      continue;
    }
    loaded += loadModule(path);
  }
  return loaded;
}

// ---- the Ext subsystem ------------------------------------------------------------------------------

int extStart() {
  // Has to come before the count is tested: clearing the block afterwards would wipe the records
  // just registered.
  zeroGlobalsOnce(kSubsystemIndex, &g_ext, sizeof g_ext);
  errorSetExtensionSlotLookup(extensionSlot);
  // Makes repeated starts harmless: with records present, nothing is registered a second time.
  if (g_ext.count == 0) registerBuiltins();
  return 0;
}

void extStop() {
  for (int i = 0; i < g_ext.count; ++i) {
    zyrExtensionRecord& record = g_ext.records[i];
    // terminate is the counterpart of init, so it is skipped for an extension that was never
    // started.
    if (record.started && record.terminate) {
      record.terminate();
      // Closed only after terminate has returned, because that function's code lives in the
      // library.
      if (record.library) ::dlclose(record.library);
    }
    // The record goes with the registry, so nothing can hand its globals or copies out again.
    zyrFreeOS(record.globals);
    freeCopies(record);
    record = {};
  }
  g_ext.count = 0;
  // The lock and semaphore tables belong to the thread extension, outside this block, so clearing
  // the block would not release them. It comes after the loop, when the terminate functions have
  // finished.
  extThreadTablesClear();
  if (g_ext.debugHeap) guardedFree(g_ext.debugHeap);
  g_ext.debugHeap = nullptr;
  zeroGlobals(kSubsystemIndex, &g_ext, sizeof g_ext);
  // The targets may lie in libraries closed above. A stale entry could match a new function loaded
  // at the same address and pass on the old lock mode.
  thunksReset();
}
