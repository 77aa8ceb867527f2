#include "system_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace systemfaults {
namespace {

using OpenEntry = int (*)(const char*, int, ...);

enum Call { CALL_CREATE, CALL_SYNC, CALL_RENAME };

struct ShimState {
  Call call;
  char name[64];
  std::atomic<int> error;  // 0: disarmed; set after the call and name, so a thread that sees it sees them
};
ShimState g_shim{};

bool armedFor(Call call) { return g_shim.error.load() != 0 && g_shim.call == call; }

bool named(const char* path) {
  if (!path) return false;
  const char* last = std::strrchr(path, '/');
  return std::strcmp(last ? last + 1 : path, g_shim.name) == 0;
}

bool failsHere(const char* path, int flags) { return armedFor(CALL_CREATE) && (flags & O_CREAT) && named(path); }

void arm(Call call, const char* name, int error) {
  g_shim.error.store(0);
  g_shim.call = call;
  std::snprintf(g_shim.name, sizeof g_shim.name, "%s", name);
  g_shim.error.store(error);
}

// The C library's entry of that name, found at the first call.
template <typename Entry>
Entry systemEntry(std::atomic<Entry>& entry, const char* symbol) {
  if (!entry.load()) entry.store(reinterpret_cast<Entry>(::dlsym(RTLD_NEXT, symbol)));
  return entry.load();
}

// The open of the entry named, with the mode an open that may create a file passes.
int openThrough(const char* symbol, std::atomic<OpenEntry>& system, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  if (failsHere(path, flags)) {
    errno = g_shim.error.load();
    return -1;
  }
  return systemEntry(system, symbol)(path, flags, mode);
}

std::atomic<OpenEntry> g_open{nullptr}, g_open64{nullptr};

using SyncEntry = int (*)(int);
using RenameEntry = int (*)(const char*, const char*);
std::atomic<SyncEntry> g_fsync{nullptr};
std::atomic<RenameEntry> g_rename{nullptr};

}  // namespace

void failCreate(const char* name, int error) { arm(CALL_CREATE, name, error); }
void failSync(int error) { arm(CALL_SYNC, "", error); }
void failRename(const char* name, int error) { arm(CALL_RENAME, name, error); }

void disarm() { g_shim.error.store(0); }

}  // namespace systemfaults

// The program's own open, found before the C library's by every caller in the process.
extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = systemfaults::openThrough("open", systemfaults::g_open, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = systemfaults::openThrough("open64", systemfaults::g_open64, path, flags, args);
  va_end(args);
  return fd;
}

// The sync and the rename likewise: the file device calls the system's own through them.
extern "C" int fsync(int fd) {
  if (systemfaults::armedFor(systemfaults::CALL_SYNC)) {
    errno = systemfaults::g_shim.error.load();
    return -1;
  }
  return systemfaults::systemEntry(systemfaults::g_fsync, "fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  if (systemfaults::armedFor(systemfaults::CALL_RENAME) && systemfaults::named(from)) {
    errno = systemfaults::g_shim.error.load();
    return -1;
  }
  return systemfaults::systemEntry(systemfaults::g_rename, "rename")(from, to);
}
