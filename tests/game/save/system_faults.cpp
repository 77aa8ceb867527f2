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

struct ShimState {
  char name[64];
  std::atomic<int> error;  // 0: disarmed; set after the name, so a thread that sees it sees the name
};
ShimState g_shim{};

bool failsHere(const char* path, int flags) {
  if (g_shim.error.load() == 0 || !(flags & O_CREAT) || !path) return false;
  const char* last = std::strrchr(path, '/');
  return std::strcmp(last ? last + 1 : path, g_shim.name) == 0;
}

// The open of the entry named, with the mode an open that may create a file passes.
int openThrough(const char* symbol, std::atomic<OpenEntry>& system, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  if (failsHere(path, flags)) {
    errno = g_shim.error.load();
    return -1;
  }
  if (!system.load()) system.store(reinterpret_cast<OpenEntry>(::dlsym(RTLD_NEXT, symbol)));
  return system.load()(path, flags, mode);
}

// The C library's entries, found at the first call.
std::atomic<OpenEntry> g_open{nullptr}, g_open64{nullptr};

}  // namespace

void failCreate(const char* name, int error) {
  g_shim.error.store(0);
  std::snprintf(g_shim.name, sizeof g_shim.name, "%s", name);
  g_shim.error.store(error);
}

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
