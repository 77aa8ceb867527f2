// CPU exceptions of application code: see cpu_exceptions.h.
//
// The signal handler does nothing that is not async-signal-safe: it reads a thread-local pointer,
// stores the fault, and points the interrupted context at cpuCrashLanding on the thread's crash
// stack with the floating-point modes reset. Returning from the handler "calls" the landing as if
// the faulting instruction had done so, with no return address, so backtraces and the unwinder end
// there. Everything else (texts, files, the dialog, leaving the application) runs in the landing.
#include "cpu_exceptions.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "debug.h"
#include "device.h"
#include "drives.h"
#include "entries.h"
#include "errors.h"
#include "heap.h"
#include "loader.h"
#include "paths.h"
#include "report.h"
#include "table.h"
#include "thread_core.h"
#include "timers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZYR_CRASH_FIBER_ANNOTATIONS 1
#endif

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kPage = 4096;
constexpr size_t kAltStackSize = 64 * 1024;
// The landing runs the whole report (formatting, files, the dialog) on this stack.
constexpr size_t kCrashStackSize = 512 * 1024;
constexpr size_t kTextMax = 2048;
constexpr size_t kLogLineMax = 128;  // a formatted line of the log, terminator included

struct Fault {
  int signal;
  int code;
  const void* instruction;
  const void* accessed;
};

// One a thread that has run guarded code; lives until the thread ends (the main thread's until
// the process ends).
struct GuardThread {
  int active;                      // inside a guarded call
  volatile sig_atomic_t handling;  // a fault is being reported: a second one is not caught
  Fault fault;
  char* altStack;      // ours, or null when the thread had one already
  char* crashMapping;  // guard page and crash stack
  char* crashStack;
  void* sanitizerFakeStack;
};

thread_local GuardThread* t_guard;

struct Guards {
  std::atomic<bool> installed;
  pthread_mutex_t installLock;
  struct sigaction previous[65];
  pthread_key_t key;
  // Read as a guard begins; the landing reads them, the handler never does.
  std::atomic<bool> handleExceptions;
  std::atomic<bool> coreFile;
  std::atomic<const void*> appEntry;
};
Guards g_guards = {false, PTHREAD_MUTEX_INITIALIZER, {}, 0, {true}, {false}, {nullptr}};

extern "C" [[noreturn]] void cpuCrashLanding(GuardThread* guard);

// A fault that is not ours to report: the handler that was there before ours gets it. A fault of
// the CPU happens again when the instruction is retried; one sent by another process is sent again.
void passOn(int signal, const siginfo_t* info) {
  ::sigaction(signal, &g_guards.previous[signal], nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  GuardThread* guard = t_guard;
  if (!guard || !guard->active || guard->handling || info->si_code <= 0) {
    passOn(signal, info);
    errno = savedErrno;
    return;
  }
  guard->handling = 1;
  auto* uc = static_cast<ucontext_t*>(context);
  mcontext_t& m = uc->uc_mcontext;
  guard->fault.signal = signal;
  guard->fault.code = info->si_code;
  guard->fault.instruction = reinterpret_cast<const void*>(m.gregs[REG_RIP]);
  guard->fault.accessed = (signal == SIGSEGV || signal == SIGBUS) ? info->si_addr : nullptr;

  // The landing starts as a called function would: the stack 8 bytes below a 16-byte boundary,
  // where a zero return address ends every walk of the frames.
  uintptr_t sp = (reinterpret_cast<uintptr_t>(guard->crashStack) + kCrashStackSize) & ~uintptr_t{15};
  sp -= 16;
  *reinterpret_cast<uintptr_t*>(sp + 8) = 0;
  *reinterpret_cast<uintptr_t*>(sp) = 0;
  sp += 8;
  m.gregs[REG_RSP] = static_cast<greg_t>(sp);
  m.gregs[REG_RBP] = 0;
  m.gregs[REG_RIP] = reinterpret_cast<greg_t>(&cpuCrashLanding);
  m.gregs[REG_RDI] = reinterpret_cast<greg_t>(guard);
  // An unmasked floating-point exception that faulted once would fault again in the report.
  if (m.fpregs) {
    m.fpregs->mxcsr = 0x1F80;
    m.fpregs->cwd = 0x037F;
    m.fpregs->swd = 0;
  }
#ifdef ZYR_CRASH_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(&guard->sanitizerFakeStack, guard->crashStack, kCrashStackSize);
#endif
  errno = savedErrno;
}

void installHandlers() {
  if (g_guards.installed.load(std::memory_order_acquire)) return;
  pthread_mutex_lock(&g_guards.installLock);
  if (!g_guards.installed.load(std::memory_order_relaxed)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals) ::sigaction(signal, &action, &g_guards.previous[signal]);
    g_guards.installed.store(true, std::memory_order_release);
  }
  pthread_mutex_unlock(&g_guards.installLock);
}

void guardThreadRelease(void* value) {
  auto* guard = static_cast<GuardThread*>(value);
  if (!guard) return;
  if (guard->altStack) {
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == guard->altStack) {
      stack_t off;
      std::memset(&off, 0, sizeof off);
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
      ::munmap(guard->altStack - kPage, kAltStackSize + kPage);
    }
    // Someone else replaced our stack: whoever did so owns what is there now; ours stays mapped.
  }
  if (guard->crashMapping) ::munmap(guard->crashMapping, kCrashStackSize + kPage);
  if (t_guard == guard) t_guard = nullptr;
  std::free(guard);
}

pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
void makeKey() { pthread_key_create(&g_guards.key, guardThreadRelease); }

// A stack of size bytes with a no-access page below it, or null.
char* mapGuardedStack(size_t size, char** mapping) {
  void* p = ::mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (::mprotect(p, kPage, PROT_NONE) != 0) {
    ::munmap(p, size + kPage);
    return nullptr;
  }
  *mapping = static_cast<char*>(p);
  return static_cast<char*>(p) + kPage;
}

// The calling thread's guard record with its stacks, made on first use; null when the stacks
// cannot be had (the code then runs unguarded).
GuardThread* guardThreadPrepare() {
  if (t_guard) return t_guard;
  pthread_once(&g_keyOnce, makeKey);
  auto* guard = static_cast<GuardThread*>(std::calloc(1, sizeof(GuardThread)));
  if (!guard) return nullptr;
  guard->crashStack = mapGuardedStack(kCrashStackSize, &guard->crashMapping);
  if (!guard->crashStack) {
    std::free(guard);
    return nullptr;
  }
  // A thread that has an alternate signal stack already (a sanitizer's) keeps it: the handler
  // needs only a few hundred bytes of it.
  stack_t current;
  const bool hasOne = ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
                      current.ss_size >= 16 * 1024;
  if (!hasOne) {
    char* mapping = nullptr;
    char* alt = mapGuardedStack(kAltStackSize, &mapping);
    stack_t ours;
    std::memset(&ours, 0, sizeof ours);
    ours.ss_sp = alt;
    ours.ss_size = kAltStackSize;
    if (!alt || ::sigaltstack(&ours, nullptr) != 0) {
      if (alt) ::munmap(mapping, kAltStackSize + kPage);
      ::munmap(guard->crashMapping, kCrashStackSize + kPage);
      std::free(guard);
      return nullptr;
    }
    guard->altStack = alt;
  }
  t_guard = guard;
  pthread_setspecific(g_guards.key, guard);
  return guard;
}

void readSettings() {
  g_guards.handleExceptions.store(configGetBool("SysHandleCpuExceptions", true));
  g_guards.coreFile.store(configGetBool("SysCrashCoreFile", false));
}

template <typename Fn>
void runGuarded(Fn&& call) {
  installHandlers();
  GuardThread* guard = guardThreadPrepare();
  if (!guard) {
    loaderError("Couldn't guard the application against CPU exceptions: no memory for its stacks");
    call();
    return;
  }
  const int outer = guard->active;
  guard->active = 1;
  call();
  guard->active = outer;
}

// The exception filter: everything the loader does about a fault, on the crash stack. Returns
// only when the loader does not handle the fault.
void cpuExceptionFilter(const Fault& fault) {
  const int kind = cpuExceptionKindOf(fault.signal, fault.code);
  if (g_guards.handleExceptions.load() && !zyrDebugIsDebuggerPresent()) crashDumpWrite(&fault);
  // As a wrapped call would: the report runs under the loader lock.
  loaderLockAcquire();
  crashReport(kind, fault.instruction, kind == CPU_EXCEPTION_MEMORY ? fault.accessed : nullptr, nullptr);
  loaderLockRelease();
}

struct ThreadStart {
  GuardedThreadFn function;
  void* userData;
};

}  // namespace

extern "C" [[noreturn]] void cpuCrashLanding(GuardThread* guard) {
#ifdef ZYR_CRASH_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(guard->sanitizerFakeStack, nullptr, nullptr);
#endif
  const Fault fault = guard->fault;
  cpuExceptionFilter(fault);
  // Not handled here: the OS's default handling of the signal ends the process (or a debugger
  // takes it).
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(fault.signal, &byDefault, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, fault.signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(fault.signal);
  ::_exit(128 + fault.signal);
}

int cpuExceptionKindOf(int signal, int signalCode) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return CPU_EXCEPTION_MEMORY;
    case SIGILL:
      return CPU_EXCEPTION_ILLEGAL;
    case SIGFPE:
      return signalCode == FPE_FLTDIV ? CPU_EXCEPTION_FLOAT_DIVIDE : CPU_EXCEPTION_OTHER;
    default:
      return CPU_EXCEPTION_OTHER;
  }
}

void guardedCall(AppEntryFn entry) {
  if (!entry) return;
  readSettings();
  g_guards.appEntry.store(reinterpret_cast<const void*>(entry));
  runGuarded([entry] { entry(nullptr); });
}

void guardedCallLeft() {
  if (GuardThread* guard = t_guard) {
    guard->active = 0;
    guard->handling = 0;
  }
}

void* guardedThreadStartRecord(GuardedThreadFn function, void* userData) {
  auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
  if (start) *start = {function, userData};
  return start;
}

void guardedThreadStartRecordFree(void* startRecord) { std::free(startRecord); }

int32_t guardedThreadEntry(void* startRecord) {
  const ThreadStart start = *static_cast<ThreadStart*>(startRecord);
  std::free(startRecord);
  int32_t result = 0;
  runGuarded([&] { result = start.function(start.userData); });
  return result;
}

const void* crashAppEntryAddress() { return g_guards.appEntry.load(); }

void crashTextCompose(char* out, size_t size, int kind, const void* instruction, const void* accessed,
                      const char* backtrace, uint8_t* codeOut) {
  if (!out || size == 0) return;
  uint8_t code = appResults().exceptionCode;
  int n = 0;
  if (kind == CPU_EXCEPTION_MEMORY) {
    code = EXCEPTION_CODE_MEMORY;
    if (const GuardedRegion* region = accessed ? guardedFind(accessed) : nullptr)
      n = std::snprintf(out, size,
                        "Memory exception (%d) attempting to access %p which in or around guarded "
                        "region '%s'",
                        code, accessed, region->label);
    else
      n = std::snprintf(out, size, "Memory exception (%d) attempting to access: %p", code, accessed);
  } else {
    const char* what = "an exception";
    if (kind == CPU_EXCEPTION_FLOAT_DIVIDE) {
      code = EXCEPTION_CODE_FLOAT;
      what = "a floating point exception";
    } else if (kind == CPU_EXCEPTION_ILLEGAL) {
      code = EXCEPTION_CODE_ILLEGAL;
      what = "an llegal instruction exception";
    }
    if (g_appRunning) {
      const void* entry = crashAppEntryAddress();
      const unsigned offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(instruction) -
                                                    reinterpret_cast<uintptr_t>(entry));
      const zyrThreadRecord* record = threadRecordCurrent();
      const void* function = record ? record->currentFunction : nullptr;
      const char* name = function ? tableNameOfFunction(function) : nullptr;
      if (name)
        n = std::snprintf(out, size,
                          "App caused %s (%d) at %p which is %#x bytes from its load address %p "
                          "(current zyr function is %s)",
                          what, code, instruction, offset, entry, name);
      else
        n = std::snprintf(out, size,
                          "App caused %s (%d) at %p which is %#x bytes from its load address %p "
                          "(current zyr function address is %p)",
                          what, code, instruction, offset, entry, function);
    } else {
      n = std::snprintf(out, size, "Runtime caused %s (%d)", what, code);
    }
  }
  // Each piece is cut at the end of the buffer; what is cut stays cut.
  auto length = [size](int written, size_t at) {
    return written < 0                                ? at
           : at + static_cast<size_t>(written) < size ? at + static_cast<size_t>(written)
                                                      : size - 1;
  };
  size_t used = length(n, 0);
  if (instruction && used + 1 < size)
    used = length(std::snprintf(out + used, size - used, " [ip=%p]", instruction), used);
  // An address alone tells the player nothing; the module's file and the offset in it say which
  // file to check or replace.
  Dl_info where{}, entry{};
  const void* appEntry = crashAppEntryAddress();
  if (g_appRunning && instruction && appEntry && used + 1 < size && ::dladdr(instruction, &where) &&
      ::dladdr(appEntry, &entry) && where.dli_fbase == entry.dli_fbase && where.dli_fname)
    used = length(std::snprintf(out + used, size - used, "\nThe fault is in the module %s at offset %#zx",
                                where.dli_fname,
                                static_cast<size_t>(reinterpret_cast<uintptr_t>(instruction) -
                                                    reinterpret_cast<uintptr_t>(where.dli_fbase))),
                  used);
  if (backtrace && used + 1 < size) std::snprintf(out + used, size - used, "\nBacktrace:\n%s", backtrace);
  if (codeOut) *codeOut = code;
}

bool crashLogWrite(const char* text, char* pathOut, size_t pathSize) {
  char name[64];
  std::snprintf(name, sizeof name, "crashlog-%lld.txt", static_cast<long long>(timerNowMs()));
  const std::string& folder = dataFolder();
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", folder.empty() ? "." : folder.c_str(), name);
  if (pathOut && pathSize) std::snprintf(pathOut, pathSize, "%s", path);
  const int fd = fileNativeCreate(path, O_WRONLY, 0600);
  if (fd < 0) return false;
  // An older file of that name keeps no wider mode than a new one.
  ::fchmod(fd, 0600);
  FILE* file = ::fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    return false;
  }
  char line[kLogLineMax];
  std::fputs("ZYR runtime Crashlog\n", file);
  std::fputs("--------------------\n\n", file);
  std::fputs("System Information:\n\n", file);
  // The device's own answers, with no error left behind for the application.
  loaderCallLeave();
  std::snprintf(line, sizeof line, "   SDK Version    : %s (ZYR ABI v%d.%d.0)\n", zyrDeviceGetString(19),
                ZYR_VERSION_MAJOR, ZYR_VERSION_MINOR);
  std::fputs(line, file);
  std::snprintf(line, sizeof line, "   OS             : %s (%d)\n", zyrDeviceGetString(0),
                static_cast<int>(zyrDeviceGetInt(0)));
  std::fputs(line, file);
  const int32_t version = zyrDeviceGetInt(13);
  std::snprintf(line, sizeof line, "   OS Version     : %s (%d.%d)\n", zyrDeviceGetString(13),
                version > 0 ? version >> 16 : 0, version > 0 ? version & 0xFFFF : 0);
  std::fputs(line, file);
  std::snprintf(line, sizeof line, "   Device ID      : %s (%d)\n", zyrDeviceGetString(2),
                static_cast<int>(zyrDeviceGetInt(2)));
  std::fputs(line, file);
  std::snprintf(line, sizeof line, "   Device Class   : %s (%d)\n", zyrDeviceGetString(1),
                static_cast<int>(zyrDeviceGetInt(1)));
  std::fputs(line, file);
  std::snprintf(line, sizeof line, "   Phone Number   : %s\n", zyrDeviceGetString(3));
  std::fputs(line, file);
  loaderCallReturn();
  std::fputs("\nCrash Information:\n\n", file);
  std::fputs(text ? text : "", file);
  std::fputs("\n", file);
  return std::fclose(file) == 0;
}

int crashDumpWrite(const void* faultInformation) {
  (void)faultInformation;
  if (!g_guards.coreFile.load()) return 0;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    loaderError("Unhandled exception occurred. Couldn't start the process copy for the core file");
    return 0;
  }
  if (child == 0) {
    // The copy holds the whole memory of the process; its death by SIGABRT leaves the core file.
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (::chdir(dataFolder().empty() ? "." : dataFolder().c_str()) != 0) ::_exit(127);
    ::signal(SIGABRT, SIG_DFL);
    ::abort();
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFSIGNALED(status) || !WCOREDUMP(status))
    loaderError("Unhandled exception occurred. Couldn't write the core file in %s", dataFolder().c_str());
  return 0;
}

void crashReport(int kind, const void* instruction, const void* accessed, const char* backtrace) {
  char text[kTextMax];
  uint8_t code = 0;
  crashTextCompose(text, sizeof text, kind, instruction, accessed, backtrace, &code);
  if (backtrace) {
    std::printf("%s", backtrace);
    std::fflush(stdout);
  }
  zyrDebugOutputString(text);
  const bool debugger = zyrDebugIsDebuggerPresent();
  if (debugger || !g_guards.handleExceptions.load()) {
    zyrDebugOutputString("ZYR runtime is not handling this exception");
    return;
  }
  crashLogWrite(text);
  if (!debugger && debugAutoStopMs() < 0) loaderError("%s", text);
  if (!g_appRunning) {
    std::fflush(nullptr);
    ::_exit(kind);
  }
  AppResults& results = appResults();
  results.exitCode = static_cast<int8_t>(kind);
  results.exceptionCode = code;
  // The next fault on this thread, in the next application, is reported again.
  guardedCallLeft();
  threadLeave(kind, true);
  leaveApp();
  // Nothing to leave to: the faulting code must not run on.
  std::fflush(nullptr);
  ::_exit(kind);
}
